// Share links against a loopback service locator: the host it names or the fallback, the five
// keys in order, and values that survive any character.
#include "runtime/ShareLink.h"

#include "HttpTestSupport.h"

#include "platform/files/Registry.h"
#include "platform/text/Text.h"
#include "runtime/RegData.h"
#include "runtime/TextUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <utility>
#include <vector>

namespace {

using Query = std::vector<std::pair<std::string, std::string>>;

// Undoes only %XX escapes, reading the two hex digits as one byte. A '+' stays a '+', and a '%'
// without two characters after it is kept as it is.
std::string Unescape(const std::string& value) {
    std::string out;
    for (size_t i = 0; i < value.size(); ++i) {
        if (value[i] == '%' && i + 2 < value.size()) {
            out += static_cast<char>(std::stoi(value.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += value[i];
        }
    }
    return out;
}

// Splits the link into its host part and its decoded query, the way a web server reads it.
std::pair<std::string, Query> Split(const std::u16string& link) {
    const std::string text = WideToUtf8(link);
    const size_t question = text.find('?');
    Query query;
    if (question == std::string::npos)
        return {text, query};
    size_t start = question + 1;
    // Looping while start equals the size means a trailing '&' adds an empty last pair. A pair
    // without '=' gets an empty value, and keys are never decoded.
    while (start <= text.size()) {
        size_t end = text.find('&', start);
        if (end == std::string::npos)
            end = text.size();
        const std::string pair = text.substr(start, end - start);
        const size_t eq = pair.find('=');
        query.emplace_back(pair.substr(0, eq), eq == std::string::npos ? "" : Unescape(pair.substr(eq + 1)));
        start = end + 1;
    }
    return {text.substr(0, question), query};
}

// Each test points the settings at its own locator host, and the domain read in SetUp is written
// back in TearDown.
class ShareLinkTest : public testing::Test {
protected:
    void SetUp() override {
        CRegData& settings = CRegData::GetInstance();
        settings.Load(); // stores the program folder, so the next load keeps the domain
        saved_ = settings.GetServerDomain();
    }
    void TearDown() override { UseServiceHost(WideToUtf8(saved_)); }

    // Writes the host to the user settings key and reloads the settings, asserting that the reload
    // read it back.
    static void UseServiceHost(const std::string& host) {
        ASSERT_TRUE(RegWriteString(HKEY_CURRENT_USER, REG_KEY_SETTINGS, u"GSERVERDOMAIN", Utf8ToWide(host)));
        CRegData::GetInstance().Load();
        ASSERT_EQ(CRegData::GetInstance().GetServerDomain(), Utf8ToWide(host));
    }
    // A locator that answers with this body and status, counting its calls.
    void StartLocator(std::string body, int status = 200) {
        // Body and status are captured by value, so every call gets the same answer. The handler
        // also records the caller's User-Agent and counts the calls.
        server_->Get("/remoting/findServiceUrl.cmd",
                     [this, body, status](const httplib::Request& req, httplib::Response& res) {
                         agent_ = req.get_header_value("User-Agent");
                         ++calls_;
                         res.status = status;
                         res.set_content(body, "text/xml");
                     });
        server_.Start();
        UseServiceHost("127.0.0.1:" + std::to_string(server_.Port()));
    }
    // Wraps the host in the element path where the share host is expected.
    static std::string Answer(const std::string& host) {
        return "<answer><result><service><memberSvcUrl>" + host +
               "</memberSvcUrl></service></result></answer>";
    }

    nztest::LoopbackServer server_;
    std::atomic<int> calls_{0};
    std::string agent_;
    std::u16string saved_;
};

TEST_F(ShareLinkTest, TheLocatorNamesTheShareHost) {
    StartLocator(Answer("http://share.example:8080/"));
    const auto [host, query] = Split(BuildShareLink(u"RSS", u"http://feed.example/rss", u"Feed", u"About"));
    // The share page path is appended to the host from the answer, and the five keys come in a
    // fixed order with the device language last. The locator is asked exactly once, with the
    // expected user agent.
    EXPECT_EQ(host, "http://share.example:8080/share/mshare.jsp");
    EXPECT_EQ(query, (Query{{"mediaType", "RSS"},
                            {"url", "http://feed.example/rss"},
                            {"title", "Feed"},
                            {"description", "About"},
                            {"language_gui", WideToUtf8(GetDeviceLanguageIdText())}}));
    EXPECT_EQ(calls_.load(), 1);
    EXPECT_EQ(agent_, "Nuvra");
}

TEST_F(ShareLinkTest, WithoutAUsableLocatorAnswerTheWebServiceHostServes) {
    // Each case gets a new loopback server and port. The link must then use the configured host
    // itself, with the same share page path, and still carry all five keys.
    const struct {
        const char* what;
        std::string body;
        int status;
    } cases[] = {
        {"status other than 200", Answer("http://share.example/"), 500},
        {"empty answer", "", 200},
        {"no service address", "<answer><result/></answer>", 200},
        {"not a web address", Answer("javascript:alert(1)"), 200},
        {"not XML", "share.example", 200},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        nztest::LoopbackServer server;
        server->Get("/remoting/findServiceUrl.cmd", [&](const httplib::Request&, httplib::Response& res) {
            res.status = c.status;
            res.set_content(c.body, "text/xml");
        });
        server.Start();
        UseServiceHost("127.0.0.1:" + std::to_string(server.Port()));
        const auto [host, query] = Split(BuildShareLink(u"Link", u"http://a/", u"T", u"D"));
        EXPECT_EQ(host, "http://127.0.0.1:" + std::to_string(server.Port()) + "/share/mshare.jsp");
        EXPECT_EQ(query.size(), 5u);
    }
}

TEST_F(ShareLinkTest, AnUnreachableLocatorStillGivesTheWholeLink) {
    int port = 0;
    {
        nztest::LoopbackServer closed;
        closed.Start();
        port = closed.Port();
    }
    UseServiceHost("127.0.0.1:" + std::to_string(port));
    const auto [host, query] = Split(BuildShareLink(u"Audio", u"http://a/e.mp3", u"Episode", u"Text"));
    EXPECT_EQ(host, "http://127.0.0.1:" + std::to_string(port) + "/share/mshare.jsp");
    std::vector<std::string> keys;
    for (const auto& [key, value] : query)
        keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"mediaType", "url", "title", "description", "language_gui"}));
}

TEST_F(ShareLinkTest, EveryValueArrivesAsItWasWhateverItHolds) {
    StartLocator(Answer("http://share.example"));
    const struct {
        const char* what;
        std::u16string address;
        std::u16string title;
    } cases[] = {
        {"ampersand and question mark", u"http://a/?x=1&y=2", u"Tom & Jerry?"},
        {"hash", u"http://a/page#part", u"Issue #5"},
        {"percent", u"http://a/100%25", u"100% sure"},
        {"plus and equals", u"http://a/?q=a+b", u"1+1=2"},
        {"non-ASCII", u"http://a/caf\u00e9", u"Caf\u00e9 \u4e2d\u6587 \U0001F600"},
        {"blanks and quotes", u"http://a/ b", u"\"quoted\" 'text' <b>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::u16string link = BuildShareLink(u"Link", c.address, c.title, c.title);
        // Nothing in the link itself can end a value or start a fragment.
        EXPECT_EQ(std::count(link.begin(), link.end(), u'?'), 1);
        EXPECT_EQ(std::count(link.begin(), link.end(), u'&'), 4);
        EXPECT_EQ(link.find_first_of(u"# +\""), std::u16string::npos);
        EXPECT_TRUE(
            std::all_of(link.begin(), link.end(), [](char16_t ch) { return ch > 0x20 && ch < 0x7F; }));
        const auto [host, query] = Split(link);
        ASSERT_EQ(query.size(), 5u);
        // Decoded with Split, the url and title come back unchanged, and the description equals
        // the title passed through StripMarkup.
        EXPECT_EQ(query[1].second, WideToUtf8(c.address));
        EXPECT_EQ(query[2].second, WideToUtf8(c.title));
        EXPECT_EQ(query[3].second, WideToUtf8(StripMarkup(c.title)));
    }
}

TEST_F(ShareLinkTest, TheDescriptionLosesItsMarkupAndIsCutToFiftyCharacters) {
    StartLocator(Answer("http://share.example"));
    const std::u16string text =
        u"<p>Twelve <b>words</b> [img] of text</p> that go on for longer than fifty characters";
    const auto [host, query] = Split(BuildShareLink(u"Link", u"http://a/", u"T", text));
    ASSERT_EQ(query.size(), 5u);
    // The expected description is the stripped text cut to 50 UTF-16 units, and the text is long
    // enough that exactly 50 remain.
    const std::u16string expected = StripMarkup(text).substr(0, 50);
    EXPECT_EQ(Utf8ToWide(query[3].second), expected);
    EXPECT_EQ(expected.size(), 50u);
    // A character outside the basic plane is never cut in half.
    const std::u16string emoji = std::u16string(49, u'a') + u"\U0001F600";
    const auto [host2, query2] = Split(BuildShareLink(u"Link", u"http://a/", u"T", emoji));
    EXPECT_EQ(query2[3].second, std::string(49, 'a'));
}

} // namespace
