// The channel wizards' tests: a loopback server that plays the maker's service (its locator and
// channel directory), the feed sites and the lists, with the program's settings pointing at it.
#pragma once

#include "DialogTestSupport.h"
#include "HttpTestSupport.h"

#include "runtime/LanguageManger.h"
#include "runtime/TextUtil.h"
#include "ui/dialogs/CImportChannelListDialog.h"

#include <condition_variable>
#include <map>
#include <mutex>

namespace dlgtest {

inline std::string CorpusFile(const std::string& relative) {
    return nztest::ReadFileBytes(nztest::CorpusDir() / relative);
}

// An OPML list of `count` feeds, each with its own address.
inline std::string GeneratedList(int count) {
    std::string text =
        "<?xml version=\"1.0\"?>\n<opml version=\"1.0\"><head><title>Many</title></head><body>\n";
    for (int i = 0; i < count; ++i) {
        const std::string n = std::to_string(i);
        text +=
            "<outline text=\"Feed " + n + "\" type=\"rss\" xmlUrl=\"http://feeds.test/" + n + "/rss\"/>\n";
    }
    return text + "</body></opml>\n";
}

// The ticks of a timer of the thread that makes it (the tests' UI thread), which come only while
// that thread serves its messages.
class UiTicks {
public:
    UiTicks() : timer_(SetTimer(nullptr, 0, 5, &Tick)) { count_ = 0; }
    ~UiTicks() { KillTimer(nullptr, timer_); }
    // True once the UI thread has served a few more ticks.
    bool Advance() {
        const int from = count_;
        return WaitFor([&] { return count_ >= from + 3; });
    }

private:
    static void Tick(HWND, UINT, UINT_PTR, DWORD) { ++count_; }
    static inline std::atomic<int> count_{0};
    UINT_PTR timer_ = 0;
};

class WizardTest : public DialogTest {
protected:
    struct Answer {
        int status = 200;
        std::string body;
        std::string type = "text/xml";
        bool held = false; // answered only once the test releases the held answers
    };
    struct Request {
        std::string method;
        std::string path;
        std::string body;
    };

    void SetUp() override {
        auto serve = [this](const httplib::Request& req, httplib::Response& res) {
            std::unique_lock lock(mu_);
            requests_.push_back({req.method, req.path, req.body});
            auto it = answers_.find(req.path);
            if (it == answers_.end()) {
                res.status = 404;
                return;
            }
            if (it->second.held) {
                ++heldRequests_;
                released_.wait(lock, [this] { return release_; });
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
        ReleaseHeld();
        server_.Stop();
        SetUiLanguageIdSource([] { return CLanguageManger::GetInstance()->GetLangId(); });
        FirstUseTwoStep = 1;
        DialogTest::TearDown();
        RegWriteString(HKEY_CURRENT_USER, REG_KEY_SETTINGS, u"GSERVERDOMAIN", savedHost_);
        CRegData::GetInstance().Load();
    }

    // What a page did while it stored a list.
    struct HeldStore {
        INT_PTR result = 0;
        bool stored = false; // a store of new channels began
        bool served = false; // meanwhile the page's thread served its messages
    };
    // Runs a page (`modal`) whose driver's `steps` end with the press that stores a list. Every
    // store of new channels waits at a gate on the database worker until the test has seen whether
    // the page's thread serves its messages meanwhile; the gate opens however the driver ends.
    template <class Modal, class Steps> HeldStore RunHoldingTheStore(Modal modal, Steps steps) {
        UiTicks ticks;
        tasktest::Latch reached, open;
        faulty_.failWhen = [&](AccessDB& operation) {
            if (operation.GetOpCode() == DBOP_BATCH_ADD_CHANNELS) {
                reached.Open();
                open.Wait();
            }
            return false;
        };
        HeldStore seen;
        seen.result = RunDriven(modal, [&] {
            struct OpenAtEnd {
                tasktest::Latch& gate;
                ~OpenAtEnd() { gate.Open(); }
            } opened{open};
            steps();
            if (::testing::Test::HasFatalFailure())
                return;
            seen.stored = reached.Wait(std::chrono::milliseconds(wintest::kWaitMs));
            seen.served = seen.stored && ticks.Advance();
        });
        faulty_.failWhen = nullptr;
        return seen;
    }

    void Serve(const std::string& path, std::string body, int status = 200, std::string type = "text/xml") {
        std::lock_guard lock(mu_);
        answers_[path] = Answer{status, std::move(body), std::move(type)};
    }
    // An answer that the server holds back, the request open, until ReleaseHeld.
    void ServeHeld(const std::string& path, std::string body) {
        std::lock_guard lock(mu_);
        answers_[path] = Answer{200, std::move(body), "text/xml", true};
    }
    int HeldRequests() {
        std::lock_guard lock(mu_);
        return heldRequests_;
    }
    void ReleaseHeld() {
        {
            std::lock_guard lock(mu_);
            release_ = true;
        }
        released_.notify_all();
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
    std::condition_variable released_;
    bool release_ = false;
    int heldRequests_ = 0;
    std::vector<Request> requests_;
    std::u16string savedHost_;
};

} // namespace dlgtest
