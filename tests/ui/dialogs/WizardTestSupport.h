// The channel wizards' tests: a loopback server that plays the maker's service (its locator and
// channel directory), the feed sites and the lists, with the program's settings pointing at it.
#pragma once

#include "DialogTestSupport.h"
#include "HttpTestSupport.h"

#include "runtime/LanguageManger.h"
#include "runtime/TextUtil.h"
#include "ui/dialogs/CImportChannelListDialog.h"

#include <map>
#include <mutex>

namespace dlgtest {

inline std::string CorpusFile(const std::string& relative) {
    return nztest::ReadFileBytes(nztest::CorpusDir() / relative);
}

class WizardTest : public DialogTest {
protected:
    struct Answer {
        int status = 200;
        std::string body;
        std::string type = "text/xml";
    };
    struct Request {
        std::string method;
        std::string path;
        std::string body;
    };

    void SetUp() override {
        auto serve = [this](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard lock(mu_);
            requests_.push_back({req.method, req.path, req.body});
            auto it = answers_.find(req.path);
            if (it == answers_.end()) {
                res.status = 404;
                return;
            }
            res.status = it->second.status;
            res.set_content(it->second.body, it->second.type);
        };
        server_->Get(".*", serve);
        server_->Post(".*", serve);
        server_.Start();
        CRegData& settings = CRegData::GetInstance();
        settings.Load(); // stores the program folder, so the next load keeps the service host
        savedHost_ = settings.GetServerDomain();
        RegWriteString(HKEY_CURRENT_USER, REG_KEY_SETTINGS, u"GSERVERDOMAIN",
                       Utf8ToWide("127.0.0.1:" + std::to_string(server_.Port())));
        DialogTest::SetUp();
        CLanguageManger::GetInstance(); // it installs the language source the tests replace
        FirstUseTwoStep = 1;
    }
    void TearDown() override {
        server_.Stop();
        SetUiLanguageIdSource([] { return CLanguageManger::GetInstance()->GetLangId(); });
        FirstUseTwoStep = 1;
        DialogTest::TearDown();
        RegWriteString(HKEY_CURRENT_USER, REG_KEY_SETTINGS, u"GSERVERDOMAIN", savedHost_);
        CRegData::GetInstance().Load();
    }

    void Serve(const std::string& path, std::string body, int status = 200, std::string type = "text/xml") {
        std::lock_guard lock(mu_);
        answers_[path] = Answer{status, std::move(body), std::move(type)};
    }
    std::string Url(const std::string& path) const { return server_.Url(path); }
    std::u16string WideUrl(const std::string& path) const { return Utf8ToWide(Url(path)); }
    std::vector<Request> Requests() {
        std::lock_guard lock(mu_);
        return requests_;
    }

    // The locator names this server as the service, and the directory's list (by its path) names
    // `list` (a path on this server, or an empty address).
    void ServeDirectory(const std::string& directoryPath, const std::string& list) {
        Serve("/remoting/findServiceUrl.cmd", "<answer><result><service><memberSvcUrl>" + Url("") +
                                                  "</memberSvcUrl></service></result></answer>");
        Serve(directoryPath, "<answer><result><opml><url>" + (list.empty() ? "" : Url(list)) +
                                 "</url></opml></result></answer>");
    }

    nztest::LoopbackServer server_;
    std::mutex mu_;
    std::map<std::string, Answer> answers_;
    std::vector<Request> requests_;
    std::u16string savedHost_;
};

} // namespace dlgtest
