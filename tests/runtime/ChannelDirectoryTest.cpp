// The channel-directory request against a loopback service: the list asked for by mode and
// category, the language in the body, and what the answer gives.
#include "runtime/ChannelDirectory.h"

#include "HttpTestSupport.h"

#include "platform/text/Text.h"
#include "runtime/TextUtil.h"
#include "storage/Data.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>

namespace {

// Builds the answer shape the directory returns, with the address copied in exactly as given,
// spaces included.
std::string OpmlAnswer(const std::string& address) {
    return "<answer><result><opml><url>" + address + "</url></opml></result></answer>";
}

class ChannelDirectoryTest : public testing::Test {
protected:
    void SetUp() override {
        // The body is expected to carry this language id, 1031, as localeId.
        SetUiLanguageIdSource([] { return LANGID(1031); });
    }
    void TearDown() override { SetUiLanguageIdSource({}); }
};

TEST_F(ChannelDirectoryTest, EachModeAndCategoryAsksForItsListWithTheLanguage) {
    std::mutex mu;
    std::string path, body, agent, method;
    nztest::LoopbackServer server;
    // The handler runs on the server's thread, so it stores the path, body and agent under the
    // mutex that the test reads under.
    server->Post(R"(/remoting/zavive/.*)", [&](const httplib::Request& req, httplib::Response& res) {
        std::lock_guard lock(mu);
        path = req.path;
        body = req.body;
        agent = req.get_header_value("User-Agent");
        res.set_content(OpmlAnswer(" http://lists.example/" + req.path.substr(17) + " "), "text/xml");
    });
    server.Start();
    const std::u16string service = Utf8ToWide(server.Url(""));
    // welcome picks the default list and false picks the center list; the category picks the
    // channel or podcast variant.
    const struct {
        bool welcome;
        uint32_t category;
        const char* path;
    } cases[] = {
        {true, KIND_RSS, "/remoting/zavive/findDefaultChannel.cmd"},
        {true, KIND_PODCAST, "/remoting/zavive/findDefaultPodcast.cmd"},
        {false, KIND_RSS, "/remoting/zavive/findResCenterChannel.cmd"},
        {false, KIND_PODCAST, "/remoting/zavive/findMedCenterPodcast.cmd"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const ChannelDirectoryAnswer answer = RequestChannelDirectory(service, c.welcome, c.category);
        std::lock_guard lock(mu);
        EXPECT_EQ(path, c.path);
        EXPECT_EQ(body, "localeId=1031");
        EXPECT_EQ(agent, "Nuvra");
        EXPECT_TRUE(answer.answered);
        EXPECT_EQ(answer.listAddress, u"http://lists.example/" + Utf8ToWide(std::string(c.path).substr(17)));
    }
}

TEST_F(ChannelDirectoryTest, AnswersWithoutAListAndNoAnswerAtAll) {
    // A 200 reply counts as answered even when it is not XML or holds no address; only an error
    // status leaves answered false.
    const struct {
        const char* what;
        int status;
        std::string body;
        bool answered;
    } cases[] = {
        {"empty address", 200, OpmlAnswer(""), true},
        {"no opml element", 200, "<answer><result/></answer>", true},
        {"not XML", 200, "sorry", true},
        {"server error", 500, OpmlAnswer("http://lists.example/a.opml"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        nztest::LoopbackServer server;
        server->Post(R"(/remoting/zavive/.*)", [&](const httplib::Request&, httplib::Response& res) {
            res.status = c.status;
            res.set_content(c.body, "text/xml");
        });
        server.Start();
        const auto answer = RequestChannelDirectory(Utf8ToWide(server.Url("")), true, KIND_RSS);
        EXPECT_EQ(answer.answered, c.answered);
        EXPECT_TRUE(answer.listAddress.empty());
    }
    // A server started and stopped inside the block leaves a port that was just free, so the
    // request finds nothing listening there.
    int port = 0;
    {
        nztest::LoopbackServer closed;
        closed.Start();
        port = closed.Port();
    }
    const auto answer =
        RequestChannelDirectory(u"http://127.0.0.1:" + Utf8ToWide(std::to_string(port)), true, KIND_RSS);
    EXPECT_FALSE(answer.answered);
}

} // namespace
