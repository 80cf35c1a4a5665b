#include "acquisition/HttpRequest.h"

#include "FeedTestSupport.h"
#include "HttpTestSupport.h"
#include "PeerProcess.h"
#include "TestSupport.h"
#include "acquisition/InternetConnection.h"
#include "platform/files/Files.h"
#include "platform/net/ConnMgr.h"
#include "platform/text/Text.h"
#include "platform/window/MessageBox.h"
#include "storage/Item.h"

#include <atomic>
#include <csignal>
#include <deque>
#include <filesystem>
#include <future>
#include <gtest/gtest.h>
#include <map>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <zlib.h>

namespace {

struct Box {
    std::u16string text;
    std::u16string caption;
    UINT flags;
};

class FakeCredentialStore : public ICredentialStore {
public:
    bool LoadAuth(const std::u16string& tag, int32_t type, std::u16string& user,
                  std::u16string& password) override {
        auto it = stored.find(tag);
        if (type != AUTH_TYPE_FEED || it == stored.end())
            return false;
        user = it->second.first;
        password = it->second.second;
        return true;
    }
    bool SaveAuth(const std::u16string& tag, const std::u16string& user, const std::u16string& password,
                  int32_t type) override {
        EXPECT_EQ(type, AUTH_TYPE_FEED);
        stored[tag] = {user, password};
        return true;
    }
    std::map<std::u16string, std::pair<std::u16string, std::u16string>> stored;
};

class FakeLoginPrompt : public ILoginPrompt {
public:
    LoginAnswer Ask(const std::u16string& address, const std::u16string& message) override {
        addresses.push_back(address);
        messages.push_back(message);
        if (answers.empty())
            return {};
        LoginAnswer a = answers.front();
        answers.pop_front();
        return a;
    }
    std::deque<LoginAnswer> answers;
    std::vector<std::u16string> addresses;
    std::vector<std::u16string> messages;
};

class RecordingNotifier : public IDownloadNotifier {
public:
    void StoreProgressState(Data& item, int32_t state) override {
        item.SetState(state);
        states.push_back(item.GetStateField());
    }
    std::vector<int32_t> states;
};

std::string Pattern(size_t n) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i)
        s[i] = static_cast<char>((i * 31 + i / 7) % 256);
    return s;
}

// `text` compressed: windowBits 31 gives gzip, 15 the zlib format, -15 bare deflate data. With
// `repeat`, the compressed form of `text` follows that many times more (each one a block of its own),
// so that a small body decodes to a great many bytes.
std::string Compress(const std::string& text, int windowBits, size_t repeat = 0) {
    z_stream z{};
    EXPECT_EQ(deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, windowBits, 9, Z_DEFAULT_STRATEGY), Z_OK);
    std::string out;
    auto run = [&](int flush) {
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
        z.avail_in = static_cast<uInt>(text.size());
        std::string block;
        char buffer[65536];
        do {
            z.next_out = reinterpret_cast<Bytef*>(buffer);
            z.avail_out = sizeof buffer;
            deflate(&z, flush);
            block.append(buffer, sizeof buffer - z.avail_out);
        } while (z.avail_out == 0);
        return block;
    };
    if (repeat == 0) {
        out = run(Z_FINISH);
    } else {
        out = run(Z_FULL_FLUSH);
        const std::string block = run(Z_FULL_FLUSH); // refers to nothing before it
        for (size_t i = 1; i < repeat; ++i)
            out += block;
    }
    deflateEnd(&z);
    return out;
}

class HttpRequestTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetCredentialStore(&store);
        SetLoginPrompt(&prompt);
        previousBoxes = SetMessageBoxHandler(
            [this](HWND, std::u16string_view text, std::u16string_view caption, UINT flags) {
                boxes.push_back({std::u16string(text), std::u16string(caption), flags});
                return boxAnswer;
            });
        SetFileWriteRunner([this](const std::function<bool()>& write) {
            chunkCalls++;
            if (onChunk)
                onChunk();
            return write();
        });
    }

    void TearDown() override {
        SetCredentialStore(nullptr);
        SetLoginPrompt(nullptr);
        SetMessageBoxHandler(previousBoxes);
        SetFileWriteRunner({});
        SetDiskSpaceHook({});
        SetInternetReadLimit(0);
        ConnMgrResetTestNetworks();
        SetAskBeforeCellular(true);
    }

    std::u16string Url(const std::string& path) { return Utf8ToWide(server.Url(path)); }

    // Runs one request in memory mode; returns its status.
    WORD Get(const std::string& path, bool showErrors = true, CHttpRequest* out = nullptr) {
        CHttpRequest local;
        CHttpRequest& req = out ? *out : local;
        req.SetUrl(Url(path));
        req.SetUserAgent(u"Nuvra");
        req.SetShowErrors(showErrors);
        return req.Execute();
    }

    static std::filesystem::path HostFile(const char* name) { return nztest::DeviceRoot() / name; }

    // Prepares a download of `path` into the device file `\name`.
    void PrepareDownload(CHttpRequest& req, const std::string& path, const char* name) {
        req.SetUrl(Url(path));
        req.SetUserAgent(u"Nuvra");
        req.SetResultMode(HTTPREQ_RESULT_FILE);
        req.SetTargetFile(Utf8ToWide(std::string("\\") + name));
    }

    // Records the size of every block written for the device file `\name` (which is written under
    // its partial name until complete).
    static void RecordBlocks(const char* name, std::vector<size_t>& blocks) {
        const std::filesystem::path partial = HostFile((std::string(name) + ".part").c_str());
        SetFileWriteRunner([partial, &blocks](const std::function<bool()>& write) {
            std::error_code ec;
            auto before = std::filesystem::file_size(partial, ec);
            bool ok = write();
            blocks.push_back(std::filesystem::file_size(partial) - (ec ? 0 : before));
            return ok;
        });
    }

    FakeCredentialStore store;
    FakeLoginPrompt prompt;
    std::vector<Box> boxes;
    int boxAnswer = IDOK;
    std::atomic<int> chunkCalls{0};
    std::function<void()> onChunk;
    nztest::LoopbackServer server;
    MessageBoxHandler previousBoxes;
};

TEST(HttpRequestUrlTest, SetUrlSplitsAddresses) {
    struct Case {
        std::u16string in, url, host, path;
        WORD port;
        bool secure;
        BYTE service;
    } cases[] = {
        {u"http://a.example/feed.xml?x=1", u"http://a.example/feed.xml?x=1", u"a.example", u"/feed.xml?x=1",
         80, false, HTTPREQ_SERVICE_HTTP},
        {u"a.example/rss", u"http://a.example/rss", u"a.example", u"/rss", 80, false, HTTPREQ_SERVICE_HTTP},
        // A host that begins with "http" still needs the scheme, and "https..." is no secure scheme.
        {u"httpbin.example/feed", u"http://httpbin.example/feed", u"httpbin.example", u"/feed", 80, false,
         HTTPREQ_SERVICE_HTTP},
        {u"httpsfeeds.example/rss", u"http://httpsfeeds.example/rss", u"httpsfeeds.example", u"/rss", 80,
         false, HTTPREQ_SERVICE_HTTP},
        {u"HTTPS://A.example", u"HTTPS://A.example", u"A.example", u"", 443, true, HTTPREQ_SERVICE_HTTP},
        {u"https://a.example:8443/x", u"https://a.example:8443/x", u"a.example", u"/x", 8443, true,
         HTTPREQ_SERVICE_HTTP},
        {u"http://a.example:8080", u"http://a.example:8080", u"a.example", u"", 8080, false,
         HTTPREQ_SERVICE_HTTP},
        {u"ftp://f.example/pub", u"ftp://f.example/pub", u"f.example", u"/pub", 80, false,
         HTTPREQ_SERVICE_FTP},
        // User information is no host; IPv6 literals keep their brackets and their colons are no
        // port; the query or fragment may follow the host directly.
        {u"http://user:pw@a.example/feed", u"http://user:pw@a.example/feed", u"a.example", u"/feed", 80,
         false, HTTPREQ_SERVICE_HTTP},
        {u"https://me@a.example:8443", u"https://me@a.example:8443", u"a.example", u"", 8443, true,
         HTTPREQ_SERVICE_HTTP},
        {u"http://[::1]:8080/x", u"http://[::1]:8080/x", u"[::1]", u"/x", 8080, false, HTTPREQ_SERVICE_HTTP},
        {u"https://[2001:db8::1]/feed", u"https://[2001:db8::1]/feed", u"[2001:db8::1]", u"/feed", 443, true,
         HTTPREQ_SERVICE_HTTP},
        {u"http://a.example:/x", u"http://a.example:/x", u"a.example", u"/x", 80, false,
         HTTPREQ_SERVICE_HTTP},
        {u"http://a.example?q=a/b", u"http://a.example?q=a/b", u"a.example", u"?q=a/b", 80, false,
         HTTPREQ_SERVICE_HTTP},
        // A port above 65535 is refused, not wrapped into 16 bits (70000 would be 4464).
        {u"http://a.example:70000/x", u"http://a.example:70000/x", u"a.example", u"/x", 80, false,
         HTTPREQ_SERVICE_HTTP},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(WideToUtf8(c.in));
        CHttpRequest req;
        req.SetUrl(c.in);
        EXPECT_EQ(req.GetUrl(), c.url);
        EXPECT_EQ(req.GetHost(), c.host);
        EXPECT_EQ(req.GetPath(), c.path);
        EXPECT_EQ(req.GetPort(), c.port);
        EXPECT_EQ((req.GetFlags() & HTTPREQ_FLAG_SECURE) != 0, c.secure);
        EXPECT_EQ(req.GetService(), c.service);
        const auto& headers = req.GetHeaders();
        ASSERT_EQ(headers.size(), 2u);
        EXPECT_EQ(headers[0], (std::pair<std::u16string, std::u16string>{u"Accept", u"*/*"}));
        EXPECT_EQ(headers[1], (std::pair<std::u16string, std::u16string>{u"HOST", c.host}));
    }
}

TEST_F(HttpRequestTest, MemoryModeAnswers) {
    std::string posted;
    server->Get("/len", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("<a>1</a>", "text/xml");
    });
    server->Get("/chunked", [](const httplib::Request&, httplib::Response& res) {
        res.set_chunked_content_provider("text/xml", [n = 0](size_t, httplib::DataSink& sink) mutable {
            if (n++ < 2)
                sink.write("<b/>", 4);
            else
                sink.done();
            return true;
        });
    });
    server->Get("/empty",
                [](const httplib::Request&, httplib::Response& res) { res.set_content("", "text/plain"); });
    server->Get("/moved",
                [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/len", 301); });
    server->Get("/missing", [](const httplib::Request&, httplib::Response& res) { res.status = 404; });
    server->Get("/broken", [](const httplib::Request&, httplib::Response& res) { res.status = 500; });
    server->Get("/latin1", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><t>caf\xE9</t>", "text/xml");
    });
    server->Get("/bom-markup", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("\xEF\xBB\xBF<t/>", "text/xml");
    });
    server->Get("/bom-text", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("\xEF\xBB\xBFhi", "text/plain");
    });
    server->Get("/cp1252", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("<?xml version=\"1.0\" encoding=\"windows-1252\"?><t>caf\xE9 \x80</t>", "text/xml");
    });
    server->Get("/utf16", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(std::string("\xFF\xFE<\0t\0>\0\xE9\0<\0/\0t\0>\0", 18), "text/xml");
    });
    server->Get("/bad-utf8", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("<t>\xC3\x28</t>", "text/xml");
    });
    server->Post("/form", [&](const httplib::Request& req, httplib::Response& res) {
        posted = req.body;
        res.set_content("ok", "text/plain");
    });
    server.Start();

    struct Case {
        std::string path;
        WORD status;
        std::u16string text;
    } cases[] = {
        {"/len", 200, u"<a>1</a>"},
        {"/chunked", 200, u"<b/><b/>"},
        {"/empty", 200, u""},
        {"/moved", 200, u"<a>1</a>"},
        {"/missing", HTTPREQ_STATUS_FAILED, u""}, // never 404
        {"/broken", HTTPREQ_STATUS_FAILED, u""},
        {"/latin1", 200, u"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><t>caf\u00e9</t>"},
        {"/bom-markup", 200, u"<t/>"},
        {"/bom-text", 200, u"\xFEFFhi"},
        {"/bad-utf8", 200, u"<t>\uFFFD(</t>"},
        {"/cp1252", 200, u"<?xml version=\"1.0\" encoding=\"windows-1252\"?><t>caf\u00E9 \u20AC</t>"},
        {"/utf16", 200, u"<t>\u00E9</t>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        CHttpRequest req;
        EXPECT_EQ(Get(c.path, true, &req), c.status);
        if (c.status == 200) {
            EXPECT_EQ(req.GetResponseText(), c.text);
            // The UTF-8 form skips the conversion where it can, never changing the text.
            EXPECT_EQ(req.GetResponseUtf8(), WideToUtf8(req.GetResponseText()));
            EXPECT_NE(req.GetRawHeaders().find(u"HTTP/1.1 200"), std::u16string::npos);
            // Handed over instead of copied: the same text.
            EXPECT_EQ(req.TakeResponseUtf8(), WideToUtf8(c.text));
        }
    }
    EXPECT_TRUE(boxes.empty()); // failed answers show no box
    EXPECT_TRUE(prompt.messages.empty());

    CHttpRequest post;
    post.SetUrl(Url("/form"));
    post.SetUserAgent(u"Nuvra");
    post.AddField(u"a", u"1");
    post.AddField(u"b", u"x y");
    post.SetFlags(HTTPREQ_FLAG_POST);
    EXPECT_EQ(post.Execute(), 200);
    EXPECT_EQ(posted, "a=1&b=x y"); // joined without escaping

    std::u16string text = u"untouched";
    EXPECT_TRUE(DownloadXmlDoc(Url("/len"), text, false));
    EXPECT_EQ(text, u"<a>1</a>");
    text = u"untouched";
    EXPECT_FALSE(DownloadXmlDoc(Url("/missing"), text, true));
    EXPECT_EQ(text, u"untouched");
}

// A small feed of this title, after the declaration given (none when empty).
std::string TitledFeed(const std::string& declaration, const std::string& title) {
    return declaration + "<rss version=\"2.0\"><channel><title>" + title +
           "</title><link>http://a/</link><description>d</description></channel></rss>";
}

// A feed that declares no encoding and has no byte-order mark is in the charset its Content-Type
// names; a declaration or a mark in the document still wins over the header.
TEST_F(HttpRequestTest, TheContentTypeCharsetDecidesWhenTheDocumentSaysNothing) {
    struct Case {
        const char* name;
        const char* contentType;
        std::string body;
        std::u16string title;
    } cases[] = {
        {"cp1252", "application/rss+xml; charset=windows-1252", "caf\xE9 \x80", u"caf\u00E9 \u20AC"},
        {"koi8r", "application/rss+xml; charset=\"KOI8-R\"", "\xF0\xD2\xC9\xD7\xC5\xD4", u"Привет"},
        {"latin2", "text/xml;charset=iso-8859-2", "\xA3\xF3\x64\xBC", u"Łódź"},
        {"cp1251", "application/rss+xml; charset=windows-1251", "\xCF\xF0\xE8\xE2\xE5\xF2", u"Привет"},
        {"sjis", "application/rss+xml; charset=Shift_JIS", "\x93\xFA\x96\x7B\x8C\xEA", u"日本語"},
        {"unknown", "application/rss+xml; charset=x-no-such", "caf\xC3\xA9", u"caf\u00E9"},
        {"none", "application/rss+xml", "caf\xC3\xA9", u"caf\u00E9"},
    };
    for (const Case& c : cases)
        server->Get(std::string("/") + c.name, [&c](const httplib::Request&, httplib::Response& res) {
            res.set_content(TitledFeed("", c.body), c.contentType);
        });
    // The document's own word wins: a declaration where the type is no XML one (an XML type's
    // charset holds over it), a UTF-8 mark, a UTF-16 mark.
    server->Get("/declared", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(TitledFeed("<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>", "caf\xE9"),
                        "text/html; charset=koi8-r");
    });
    server->Get("/utf8-mark", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("\xEF\xBB\xBF" + TitledFeed("", "caf\xC3\xA9"),
                        "application/rss+xml; charset=windows-1251");
    });
    server->Get("/utf16-mark", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("\xFF\xFE" + nztest::EncodeWide(Utf8ToWide(TitledFeed("", "caf\xC3\xA9")), 2, false),
                        "application/rss+xml; charset=windows-1252");
    });
    server.Start();

    std::vector<std::pair<std::string, std::u16string>> expected;
    for (const Case& c : cases)
        expected.emplace_back(std::string("/") + c.name, c.title);
    expected.emplace_back("/declared", u"caf\u00E9");
    expected.emplace_back("/utf8-mark", u"caf\u00E9");
    expected.emplace_back("/utf16-mark", u"caf\u00E9");
    for (const auto& [path, title] : expected) {
        SCOPED_TRACE(path);
        std::string utf8;
        ASSERT_TRUE(DownloadXmlUtf8(Url(path), utf8, false));
        const nztest::ParsedChannel channel = nztest::ParseFeed(utf8, 0);
        ASSERT_NE(channel, nullptr);
        EXPECT_EQ(channel->GetTitle(), title);
        std::u16string text;
        ASSERT_TRUE(DownloadXmlDoc(Url(path), text, false));
        EXPECT_NE(text.find(title), std::u16string::npos);
    }
}

// What a feed's bytes plainly are wins over the server's label: UTF-16 and UTF-32 without a
// byte-order mark are known by their declaration, and well-formed UTF-8 labelled with a single-byte
// charset (an old server default) is read as UTF-8.
TEST_F(HttpRequestTest, WideAndMislabelledFeedsReadAsWritten) {
    const std::string wide =
        TitledFeed("<?xml version=\"1.0\" encoding=\"utf-16\"?>", "caf\xC3\xA9 \xE2\x82\xAC");
    const struct {
        const char* path;
        std::string body;
        const char* contentType;
        std::u16string title;
    } cases[] = {
        {"/utf16le", nztest::EncodeWide(Utf8ToWide(wide), 2, false), "application/rss+xml",
         u"caf\u00E9 \u20AC"},
        {"/utf16be", nztest::EncodeWide(Utf8ToWide(wide), 2, true), "text/xml; charset=iso-8859-1",
         u"caf\u00E9 \u20AC"},
        {"/utf32le", nztest::EncodeWide(Utf8ToWide(wide), 4, false), "text/xml", u"caf\u00E9 \u20AC"},
        {"/utf32be", nztest::EncodeWide(Utf8ToWide(wide), 4, true), "application/rss+xml; charset=utf-8",
         u"caf\u00E9 \u20AC"},
        {"/latin1-label",
         TitledFeed("", "\xE2\x80\x9C"
                        "dual-use\xE2\x80\x9D"),
         "application/rss+xml; charset=iso-8859-1", u"\u201Cdual-use\u201D"},
        {"/cp1252-label", TitledFeed("", "caf\xC3\xA9"), "text/xml; charset=windows-1252", u"caf\u00E9"},
    };
    for (const auto& c : cases)
        server->Get(c.path, [&c](const httplib::Request&, httplib::Response& res) {
            res.set_content(c.body, c.contentType);
        });
    server.Start();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        std::string utf8;
        ASSERT_TRUE(DownloadXmlUtf8(Url(c.path), utf8, false));
        const nztest::ParsedChannel channel = nztest::ParseFeed(utf8, FEED_MODE_NEWS);
        ASSERT_NE(channel, nullptr);
        EXPECT_EQ(channel->GetTitle(), c.title);
        std::u16string text;
        ASSERT_TRUE(DownloadXmlDoc(Url(c.path), text, false));
        EXPECT_NE(text.find(c.title), std::u16string::npos);
    }
}

TEST_F(HttpRequestTest, PreconditionAndProtocolFailures) {
    server->Get("/page.html",
                [](const httplib::Request&, httplib::Response& res) { res.set_content("x", "image/png"); });
    server->Get("/page", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("x", "Text/HTML; charset=utf-8");
    });
    server->Get("/image",
                [](const httplib::Request&, httplib::Response& res) { res.set_content("x", "image/png"); });
    server.Start();

    struct Case {
        std::string name;
        std::u16string url;
        std::u16string agent;
        bool checkMime;
        WORD status;
    } cases[] = {
        {"no user agent", Url("/page"), u"", false, HTTPREQ_STATUS_FAILED},
        {"ftp", u"ftp://127.0.0.1/x", u"Nuvra", false, HTTPREQ_STATUS_FAILED},
        {"line break in the address", Url("/page") + u"\r\nX-Evil: 1", u"Nuvra", false,
         HTTPREQ_STATUS_FAILED},
        {"mime by extension", Url("/page.html"), u"Nuvra", true, 200},
        {"mime by content type", Url("/page"), u"Nuvra", true, 200},
        {"wrong mime", Url("/image"), u"Nuvra", true, HTTPREQ_STATUS_FAILED},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CHttpRequest req;
        req.SetUrl(c.url);
        if (!c.agent.empty())
            req.SetUserAgent(c.agent);
        req.SetCheckMime(c.checkMime);
        EXPECT_EQ(req.Execute(), c.status);
    }
    EXPECT_TRUE(boxes.empty());
}

// Credentials in the address reach the server; a port out of range, or one that is no number, is
// refused without connecting (wrapped into 16 bits, 65536 + the server's port would reach it).
TEST_F(HttpRequestTest, AddressCredentialsAndRefusedPorts) {
    std::atomic<int> hits{0};
    server->Get("/auth", [&](const httplib::Request& req, httplib::Response& res) {
        ++hits;
        if (nztest::CheckAuthorization(req, res, "ann", "s@cret", false))
            res.set_content("<in/>", "text/xml");
    });
    server.Start();
    const std::u16string port = Utf8ToWide(std::to_string(server.Port()));
    const std::u16string wrapped = Utf8ToWide(std::to_string(server.Port() + 65536));

    CHttpRequest withCredentials;
    withCredentials.SetUrl(u"http://ann:s%40cret@127.0.0.1:" + port + u"/auth");
    withCredentials.SetUserAgent(u"Nuvra");
    EXPECT_EQ(withCredentials.Execute(), 200);
    EXPECT_EQ(withCredentials.GetResponseText(), u"<in/>");
    EXPECT_GE(hits.load(), 1);

    // Stored credentials win over stale ones written in the address.
    const std::u16string stale = u"http://ann:old@127.0.0.1:" + port + u"/auth";
    store.stored[stale] = {u"ann", u"s@cret"};
    CHttpRequest withStored;
    withStored.SetUrl(stale);
    withStored.SetUserAgent(u"Nuvra");
    EXPECT_EQ(withStored.Execute(), 200);
    EXPECT_TRUE(prompt.messages.empty());

    hits = 0;
    for (const std::u16string& address :
         std::vector<std::u16string>{u"http://127.0.0.1:" + wrapped + u"/auth", u"http://127.0.0.1:0/auth",
                                     u"http://127.0.0.1:-1/auth", u"http://127.0.0.1:" + port + u"x/auth",
                                     u"http://[::1/auth", u"http://[::1]x/auth"}) {
        SCOPED_TRACE(WideToUtf8(address));
        CHttpRequest req;
        req.SetUrl(address);
        req.SetUserAgent(u"Nuvra");
        EXPECT_EQ(req.Execute(), HTTPREQ_STATUS_FAILED);
    }
    EXPECT_EQ(hits.load(), 0);
    EXPECT_TRUE(boxes.empty());
}

TEST_F(HttpRequestTest, LoginTable) {
    server->Get("/private", [](const httplib::Request& req, httplib::Response& res) {
        if (nztest::CheckAuthorization(req, res, "ann", "right", false))
            res.set_content("<secret/>", "text/xml");
    });
    server.Start();
    const std::u16string url = Url("/private");
    auto answer = [](const char16_t* user, const char16_t* password, bool save) {
        return LoginAnswer{true, user, password, save};
    };

    struct Case {
        std::string name;
        bool showErrors;
        bool storedFirst;
        std::deque<LoginAnswer> answers;
        WORD status;
        std::vector<std::u16string> messages;
        bool savedAfter;
    } cases[] = {
        {"errors hidden: no prompt",
         false,
         false,
         {answer(u"ann", u"right", true)},
         HTTPREQ_STATUS_FAILED,
         {},
         false},
        {"cancel", true, false, {}, HTTPREQ_STATUS_FAILED, {u""}, false},
        {"wrong then right, saved",
         true,
         false,
         {answer(u"ann", u"wrong", true), answer(u"ann", u"right", true)},
         200,
         {u"", u"Login unsuccessful"},
         true},
        {"right, not saved", true, false, {answer(u"ann", u"right", false)}, 200, {u""}, false},
        {"wrong, then cancel",
         true,
         false,
         {answer(u"ann", u"wrong", true)},
         HTTPREQ_STATUS_FAILED,
         {u"", u"Login unsuccessful"},
         false},
        {"stored credentials, no prompt", true, true, {}, 200, {}, true},
        {"stored credentials, errors hidden", false, true, {}, 200, {}, true},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        store.stored.clear();
        if (c.storedFirst)
            store.stored[url] = {u"ann", u"right"};
        prompt = FakeLoginPrompt{};
        prompt.answers = c.answers;
        boxes.clear();
        EXPECT_EQ(Get("/private", c.showErrors), c.status);
        EXPECT_EQ(prompt.messages, c.messages);
        for (const auto& a : prompt.addresses)
            EXPECT_EQ(a, url);
        EXPECT_EQ(store.stored.count(url) == 1, c.savedAfter);
        if (c.savedAfter) {
            EXPECT_EQ(store.stored[url], (std::pair<std::u16string, std::u16string>{u"ann", u"right"}));
        }
        EXPECT_TRUE(boxes.empty()); // a refused login ends without a box
    }
}

TEST_F(HttpRequestTest, DownloadLandsByteExactInItsChunks) {
    const std::string body = Pattern(20000);
    server->Get("/ep.mp3", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content(body, "audio/mpeg");
    });
    server.Start();
    std::vector<size_t> chunks;
    RecordBlocks("ep.mp3", chunks);
    Item item;
    RecordingNotifier notifier;
    CHttpRequest req;
    PrepareDownload(req, "/ep.mp3", "ep.mp3");
    req.SetProgress(&item, &notifier);
    EXPECT_EQ(req.Execute(), 200);
    EXPECT_EQ(nztest::ReadFileBytes(HostFile("ep.mp3")), body);
    EXPECT_EQ(chunks, (std::vector<size_t>{1024, 16384, 2592}));
    // One step per block: 0 %, 82 % and 100 % each move one step.
    EXPECT_EQ(notifier.states, (std::vector<int32_t>{2, 3, 4}));
    EXPECT_EQ(req.GetBytesReceived(), 20000u);
}

TEST_F(HttpRequestTest, ShortReadsNeverOverrunAChunkAndProgressReachesTheEnd) {
    const std::string body = Pattern(300000);
    server->Get("/big", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content(body, "application/octet-stream");
    });
    server->Get("/nolength", [&](const httplib::Request&, httplib::Response& res) {
        res.set_chunked_content_provider("application/octet-stream",
                                         [&](size_t offset, httplib::DataSink& sink) {
                                             if (offset < 40000)
                                                 sink.write(body.data() + offset, 4000);
                                             else
                                                 sink.done();
                                             return true;
                                         });
    });
    server.Start();
    SetInternetReadLimit(999);

    struct Case {
        std::string path;
        size_t size;
        std::vector<int32_t> states;
    } cases[] = {
        {"/big", body.size(), {2, 3, 4, 5, 6}},
        {"/nolength", 40000, {}}, // no length: no percentages, and no division by zero
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        std::vector<size_t> chunks;
        RecordBlocks("dl.bin", chunks);
        Item item;
        RecordingNotifier notifier;
        CHttpRequest req;
        PrepareDownload(req, c.path, "dl.bin");
        req.SetProgress(&item, &notifier);
        EXPECT_EQ(req.Execute(), 200);
        EXPECT_EQ(nztest::ReadFileBytes(HostFile("dl.bin")), body.substr(0, c.size));
        for (size_t n : chunks)
            EXPECT_LE(n, CHttpRequest::kChunkSize);
        EXPECT_GT(chunks.size(), c.size / CHttpRequest::kChunkSize);
        EXPECT_EQ(notifier.states, c.states);
    }
}

TEST_F(HttpRequestTest, FailedOrStoppedDownloadsLeaveNoFile) {
    const std::string body = Pattern(600000);
    nztest::Gate slowGate;
    std::promise<void> firstPartSent;
    // The slow handler may still be writing to the aborted client when the test ends.
    const nztest::StopServerOnExit stopServer(server);
    server->Get("/file", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content(body, "application/octet-stream");
    });
    server->Get("/cut", [&](const httplib::Request&, httplib::Response& res) {
        // Promises the whole body, sends 30000 bytes, drops the connection.
        res.set_content_provider(body.size(), "application/octet-stream",
                                 [&](size_t offset, size_t, httplib::DataSink& sink) {
                                     if (offset >= 30000)
                                         return false;
                                     sink.write(body.data(), 30000);
                                     return true;
                                 });
    });
    server->Get("/cut-chunked", [&](const httplib::Request&, httplib::Response& res) {
        res.set_chunked_content_provider("application/octet-stream",
                                         [&](size_t offset, httplib::DataSink& sink) {
                                             if (offset >= 30000)
                                                 return false;
                                             sink.write(body.data(), 30000);
                                             return true;
                                         });
    });
    server->Get("/slow", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content_provider(body.size(), "application/octet-stream",
                                 [&, sent = false](size_t offset, size_t, httplib::DataSink& sink) mutable {
                                     if (!sent) {
                                         sent = true;
                                         sink.write(body.data(), 5000);
                                         return true;
                                     }
                                     slowGate.Wait();
                                     sink.write(body.data() + offset, 1000);
                                     return offset < body.size();
                                 });
    });
    server.Start();

    ULONGLONG freeBytes = ULONGLONG{1} << 40;
    int spaceQueries = 0;
    int lowAfter = 1 << 30;
    SetDiskSpaceHook(
        [&](std::u16string_view, ULONGLONG* freeToCaller, ULONGLONG* total, ULONGLONG* totalFree) {
            ULONGLONG value = ++spaceQueries > lowAfter ? 1048576 : freeBytes;
            for (ULONGLONG* p : {freeToCaller, total, totalFree})
                if (p)
                    *p = value;
            return TRUE;
        });

    bool abortOnFirstBlock = false;
    auto download = [&](const std::string& path, DWORD readLimit = 0) {
        SetInternetReadLimit(readLimit);
        CHttpRequest req;
        PrepareDownload(req, path, "part.bin");
        onChunk = [&] {
            if (abortOnFirstBlock)
                req.Abort();
        };
        WORD status = req.Execute();
        onChunk = nullptr;
        SetInternetReadLimit(0);
        return status;
    };
    const std::u16string noSpace = u"Not enough storage space.";
    const std::u16string connecting = u"Connecting error!";

    struct Case {
        std::string name;
        std::function<WORD()> run;
        WORD status;
        std::vector<std::u16string> boxTexts;
    } cases[] = {
        {"abort after the first block",
         [&] {
             abortOnFirstBlock = true;
             WORD s = download("/file");
             abortOnFirstBlock = false;
             return s;
         },
         HTTPREQ_STATUS_ABORTED,
         {}},
        {"connection dropped", [&] { return download("/cut"); }, HTTPREQ_STATUS_FAILED, {connecting}},
        {"chunked body dropped",
         [&] { return download("/cut-chunked"); },
         HTTPREQ_STATUS_FAILED,
         {connecting}},
        {"length above the free space",
         [&] {
             freeBytes = 1000;
             WORD s = download("/file");
             freeBytes = ULONGLONG{1} << 40;
             return s;
         },
         HTTPREQ_STATUS_FAILED,
         {noSpace}},
        // Queries: the length check, the check at 0, the check after 512000 bytes. Reads of 999
        // bytes never land on an exact multiple of 512000, yet the check still runs.
        {"space runs out midway",
         [&] {
             spaceQueries = 0;
             lowAfter = 2;
             WORD s = download("/file", 999);
             lowAfter = 1 << 30;
             return s;
         },
         HTTPREQ_STATUS_FAILED,
         {noSpace}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        boxes.clear();
        EXPECT_EQ(c.run(), c.status);
        EXPECT_FALSE(std::filesystem::exists(HostFile("part.bin")));
        EXPECT_FALSE(std::filesystem::exists(HostFile("part.bin.part")));
        std::vector<std::u16string> texts;
        for (const auto& b : boxes) {
            texts.push_back(b.text);
            EXPECT_EQ(b.caption, u"Internet Connection");
            EXPECT_EQ(b.flags, MB_OK | MB_ICONEXCLAMATION);
        }
        EXPECT_EQ(texts, c.boxTexts);
    }

    // A slow server, and an abort from another thread while a read waits for it.
    boxes.clear();
    auto result = std::async(std::launch::async, [&] {
        CHttpRequest req;
        PrepareDownload(req, "/slow", "part.bin");
        std::atomic<bool> aborted{false};
        onChunk = [&] {
            if (!aborted.exchange(true))
                firstPartSent.set_value();
        };
        std::thread stopper([&] {
            firstPartSent.get_future().wait();
            req.Abort();
            slowGate.Open();
        });
        WORD status = req.Execute();
        stopper.join();
        return status;
    });
    ASSERT_EQ(result.wait_for(std::chrono::seconds(120)), std::future_status::ready);
    EXPECT_EQ(result.get(), HTTPREQ_STATUS_ABORTED);
    EXPECT_FALSE(std::filesystem::exists(HostFile("part.bin")));
    EXPECT_TRUE(boxes.empty());
}

// A stop reaches a request in whatever phase it waits (for the answer's headers, or for more of its
// body), whether its caller aborts it or the program closes: it ends at once as stopped, with no
// box and no file, where it would otherwise wait out the server.
TEST_F(HttpRequestTest, AStopEndsARequestAtOnceInEveryPhase) {
    nztest::Gate testEnd;
    std::atomic<int> reached{0};
    const nztest::StopServerOnExit stopServer(server);
    server->Get("/no-answer", [&](const httplib::Request&, httplib::Response& res) {
        ++reached;
        testEnd.Wait();
        res.set_content("late", "text/xml");
    });
    server->Get("/held-body", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content_provider(100000, "text/xml", [&](size_t, size_t, httplib::DataSink& sink) {
            sink.write("<rss>", 5);
            ++reached;
            testEnd.Wait();
            return false;
        });
    });
    server.Start();
    struct Case {
        const char* path;
        bool toFile;
        bool byClose; // the program's close, else the request's own Abort
    } cases[] = {
        {"/no-answer", false, false}, {"/no-answer", true, true},  {"/held-body", false, false},
        {"/held-body", false, true},  {"/held-body", true, false}, {"/held-body", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.path) + (c.toFile ? " to a file" : " in memory") +
                     (c.byClose ? ", closing" : ", aborted"));
        boxes.clear();
        reached = 0;
        CHttpRequest req;
        if (c.toFile)
            PrepareDownload(req, c.path, "stopped.bin");
        else {
            req.SetUrl(Url(c.path));
            req.SetUserAgent(u"Nuvra");
        }
        auto result = std::async(std::launch::async, [&] { return req.Execute(); });
        while (reached == 0 && result.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready) {
        }
        if (c.byClose)
            SetInternetClosing(true);
        else
            req.Abort();
        // Only against a request that never stops: the server would hold it for a minute.
        const bool ended = result.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
        SetInternetClosing(false);
        if (!ended) {
            testEnd.Open();
            result.wait();
            ADD_FAILURE() << "the request did not stop";
            continue;
        }
        EXPECT_EQ(result.get(), HTTPREQ_STATUS_ABORTED);
        EXPECT_TRUE(boxes.empty());
        EXPECT_FALSE(std::filesystem::exists(HostFile("stopped.bin")));
        EXPECT_FALSE(std::filesystem::exists(HostFile("stopped.bin.part")));
    }
    testEnd.Open();
}

// The peer role of the killed-download test: downloads NZ_DOWNLOAD_PEER_URL into the device file
// NZ_DOWNLOAD_PEER_NAME of the device root NZ_DOWNLOAD_PEER_ROOT until it is killed.
int RunDownloadPeer() {
    std::error_code ec;
    std::filesystem::remove_all(nztest::DeviceRoot(), ec); // killed, it could not remove its own root
    setenv("NUVRA_DEVICE_ROOT", std::getenv("NZ_DOWNLOAD_PEER_ROOT"), 1);
    CHttpRequest req;
    req.SetUrl(Utf8ToWide(std::getenv("NZ_DOWNLOAD_PEER_URL")));
    req.SetUserAgent(u"Nuvra");
    req.SetResultMode(HTTPREQ_RESULT_FILE);
    req.SetTargetFile(Utf8ToWide(std::string("\\") + std::getenv("NZ_DOWNLOAD_PEER_NAME")));
    req.Execute();
    return 0;
}
[[maybe_unused]] const bool g_downloadPeer = nztest::AddPeerRole("download", &RunDownloadPeer);

// A process killed in the middle of a download (SIGKILL: nothing of it runs on) leaves no file
// under the download's name, only its partial file; the next download of that file removes it,
// even one that fails, and a complete one takes the name.
TEST_F(HttpRequestTest, KilledDownloadLeavesOnlyItsPartialFileWhichTheNextDownloadRemoves) {
    const std::string body = Pattern(200000);
    nztest::Gate release;
    const nztest::StopServerOnExit stopServer(server);
    server->Get("/stall.mp3", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content_provider(body.size(), "audio/mpeg",
                                 [&](size_t offset, size_t, httplib::DataSink& sink) {
                                     if (offset > 0) {
                                         release.Wait();
                                         return false;
                                     }
                                     return sink.write(body.data(), 65536);
                                 });
    });
    server->Get("/full.mp3", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content(body, "audio/mpeg");
    });
    server->Get("/missing.mp3", [](const httplib::Request&, httplib::Response& res) { res.status = 404; });
    server.Start();
    const auto target = HostFile("killed.mp3");
    const auto partial = HostFile("killed.mp3.part");

    // The downloading process is this program started again (a fork of a process with running
    // threads can deadlock before it writes a byte); it is killed however the test ends.
    struct Child {
        pid_t pid = -1;
        ~Child() {
            if (pid > 0) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, nullptr, 0);
            }
        }
    } child;
    child.pid = nztest::StartPeer("download", {"NZ_DOWNLOAD_PEER_URL=" + server.Url("/stall.mp3"),
                                               "NZ_DOWNLOAD_PEER_ROOT=" + nztest::DeviceRoot().string(),
                                               "NZ_DOWNLOAD_PEER_NAME=killed.mp3"});
    ASSERT_GT(child.pid, 0);
    // The child has written its first block when a file of it holds bytes.
    bool writing = false;
    for (int i = 0; i < 6000 && !writing; ++i) {
        for (const auto& file : {partial, target}) {
            std::error_code ec;
            const auto size = std::filesystem::file_size(file, ec);
            writing = writing || (!ec && size > 0);
        }
        if (!writing)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(writing) << "the child never began writing";
    ::kill(child.pid, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child.pid, &status, 0), child.pid);
    child.pid = -1;
    ASSERT_TRUE(WIFSIGNALED(status));
    release.Open();
    EXPECT_FALSE(std::filesystem::exists(target));
    EXPECT_TRUE(std::filesystem::exists(partial));

    struct Case {
        std::string path;
        WORD status;
        bool complete;
    } cases[] = {
        {"/missing.mp3", HTTPREQ_STATUS_FAILED, false},
        {"/full.mp3", 200, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        CHttpRequest req;
        PrepareDownload(req, c.path, "killed.mp3");
        req.SetShowErrors(false);
        EXPECT_EQ(req.Execute(), c.status);
        EXPECT_FALSE(std::filesystem::exists(partial));
        EXPECT_EQ(std::filesystem::exists(target), c.complete);
    }
    EXPECT_EQ(nztest::ReadFileBytes(target), body);
}

TEST_F(HttpRequestTest, MemoryModeFailsOnShortBodiesAndLowSpace) {
    server->Get("/cut", [](const httplib::Request&, httplib::Response& res) {
        res.set_content_provider(10000, "text/xml", [](size_t offset, size_t, httplib::DataSink& sink) {
            if (offset > 0)
                return false;
            sink.write("<rss>", 5);
            return true;
        });
    });
    server->Get("/big", [](const httplib::Request&, httplib::Response& res) {
        // A type the server sends uncompressed, so that the Content-Length counts all 5000 bytes.
        res.set_content(std::string(5000, 'x'), "application/octet-stream");
    });
    server.Start();
    EXPECT_EQ(Get("/cut"), HTTPREQ_STATUS_FAILED);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, u"Connecting error!");

    SetDiskSpaceHook([](std::u16string_view, ULONGLONG* f, ULONGLONG*, ULONGLONG*) {
        if (f)
            *f = 4999;
        return TRUE;
    });
    boxes.clear();
    EXPECT_EQ(Get("/big", false), HTTPREQ_STATUS_FAILED);
    EXPECT_TRUE(boxes.empty()); // errors hidden: no box
    EXPECT_EQ(Get("/big", true), HTTPREQ_STATUS_FAILED);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, u"Not enough storage space.");
}

// A body past the memory bound fails and keeps nothing, whether its length is announced or it
// just does not end; the server gives up after half as much again, so a client without the bound
// sees a complete answer and the test fails instead of filling the memory.
// Long answers kept in memory arrive byte for byte, with or without an announced length, in
// pieces that fit no read size, past what the transfer buffers before it waits for the reader.
TEST_F(HttpRequestTest, LongMemoryAnswersArriveWhole) {
    std::string body(700001, '\0');
    for (size_t i = 0; i < body.size(); ++i)
        body[i] = static_cast<char>('a' + (i * 7 + i / 4093) % 26);
    server->Get("/announced",
                [&](const httplib::Request&, httplib::Response& res) { res.set_content(body, "text/xml"); });
    server->Get("/pieces", [&](const httplib::Request&, httplib::Response& res) {
        res.set_chunked_content_provider("text/xml", [&](size_t offset, httplib::DataSink& sink) {
            if (offset >= body.size())
                sink.done();
            else
                sink.write(body.data() + offset, std::min<size_t>(3001, body.size() - offset));
            return true;
        });
    });
    server.Start();
    for (const char* path : {"/announced", "/pieces"}) {
        SCOPED_TRACE(path);
        CHttpRequest req;
        ASSERT_EQ(Get(path, true, &req), 200);
        const std::span<const BYTE> got = req.GetBody();
        ASSERT_EQ(got.size(), body.size());
        EXPECT_TRUE(std::equal(got.begin(), got.end(), body.begin(),
                               [](BYTE a, char b) { return a == static_cast<BYTE>(b); }));
    }
    for (const DWORD limit : {1u, 4093u}) { // reads cut short by the network layer
        SetInternetReadLimit(limit);
        CHttpRequest req;
        ASSERT_EQ(Get("/pieces", true, &req), 200);
        EXPECT_EQ(req.GetBody().size(), body.size()) << limit;
    }
    SetInternetReadLimit(0);
    EXPECT_TRUE(boxes.empty());
}

TEST_F(HttpRequestTest, MemoryModeRefusesBodiesPastTheBound) {
    const std::string block(65536, 'x');
    const size_t serverLimit = CHttpRequest::kMaxMemoryBody + CHttpRequest::kMaxMemoryBody / 2;
    const nztest::StopServerOnExit stopServer(server);
    server->Get("/endless", [&](const httplib::Request&, httplib::Response& res) {
        res.set_chunked_content_provider("text/xml", [&](size_t offset, httplib::DataSink& sink) {
            if (offset >= serverLimit)
                sink.done();
            else if (!sink.write(block.data(), block.size()))
                return false;
            return true;
        });
    });
    server->Get("/announced", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content_provider(serverLimit, "text/xml", [&](size_t, size_t, httplib::DataSink& sink) {
            return sink.write(block.data(), block.size());
        });
    });
    server.Start();
    for (const char* path : {"/endless", "/announced"}) {
        SCOPED_TRACE(path);
        CHttpRequest req;
        EXPECT_EQ(Get(path, true, &req), HTTPREQ_STATUS_FAILED);
        EXPECT_TRUE(req.GetBody().empty());
        EXPECT_TRUE(req.GetResponseText().empty());
    }
    EXPECT_TRUE(boxes.empty());
}

// Feeds sent compressed, asked for or not, are read decoded: gzip (in one or more members, followed
// by padding or other bytes or not), deflate in the zlib format or bare; a compressed body that is
// cut short, broken, or in an encoding that was not asked for fails. The request asks for gzip and
// deflate.
TEST_F(HttpRequestTest, CompressedAnswersAreReadDecoded) {
    std::string feed = "<?xml version=\"1.0\" encoding=\"utf-8\"?><rss version=\"2.0\"><channel>"
                       "<title>Zippé</title>";
    for (int i = 0; i < 200; ++i)
        feed += "<item><title>Entry " + std::to_string(i) + "</title></item>";
    feed += "</channel></rss>";
    const std::string gzip = Compress(feed, 31);
    const struct {
        const char* encoding;
        std::string body;
        bool read;
    } cases[] = {
        {"gzip", gzip, true},
        {"x-gzip", gzip, true},
        {"deflate", Compress(feed, 15), true},
        {"deflate", Compress(feed, -15), true},
        {"gzip", Compress(feed.substr(0, 1000), 31) + Compress(feed.substr(1000), 31), true},
        {"GZIP", gzip, true},
        {"gzip", gzip.substr(0, gzip.size() / 2), false},
        {"gzip", "<rss>not compressed at all</rss>", false},
        // Whatever follows a whole member and is no member is ignored, as gzip tools do; what
        // opens as a member must be one.
        {"gzip", gzip + std::string(64, '\0'), true},
        {"gzip", gzip + std::string(1, '\0'), true},
        {"gzip", gzip + std::string(64, '\0') + "x", true},
        {"gzip", gzip + std::string(64, '\0') + gzip, true},
        {"gzip", gzip + "trailing junk", true},
        {"gzip", gzip + "\x1F", true},
        {"gzip", gzip + "\x1F\x8B not a member", false},
        {"gzip", gzip + gzip.substr(0, gzip.size() / 2), false},
        {"br", gzip, false},
    };
    const nztest::StopServerOnExit stopServer(server);
    std::mutex mutex;
    std::string accepted;
    size_t index = 0;
    server->Get("/feed", [&](const httplib::Request& request, httplib::Response& res) {
        std::lock_guard lock(mutex);
        accepted = request.get_header_value("Accept-Encoding");
        res.set_header("Content-Encoding", cases[index].encoding);
        res.set_content(cases[index].body, "application/rss+xml");
    });
    server.Start();
    for (index = 0; index < std::size(cases); ++index) {
        const auto& c = cases[index];
        SCOPED_TRACE(std::string(c.encoding) + " case " + std::to_string(index));
        CHttpRequest req;
        SetInternetReadLimit(index % 2 ? 0 : 777); // decoded in reads of any size
        ASSERT_EQ(Get("/feed", false, &req), c.read ? 200 : HTTPREQ_STATUS_FAILED);
        std::lock_guard lock(mutex);
        EXPECT_EQ(accepted, "gzip, deflate");
        if (c.read) {
            EXPECT_EQ(req.GetResponseUtf8(), feed);
            EXPECT_EQ(WideToUtf8(req.GetResponseText()), feed);
        }
    }
    EXPECT_TRUE(boxes.empty());
}

// A small answer that decodes to more than an answer kept in memory may hold fails at that bound,
// having taken only what it needed of the server's bytes: it is never decoded whole.
TEST_F(HttpRequestTest, ACompressedAnswerPastTheBoundFailsWithoutDecodingItAll) {
    const std::string zeros(1 << 20, '\0');
    // 1024 times the bound once decoded (and past what the sockets buffer when compressed); the
    // server gives up after sending it all.
    const std::string bomb = Compress(zeros, 31, 1024 * (CHttpRequest::kMaxMemoryBody >> 20));
    const nztest::StopServerOnExit stopServer(server);
    std::atomic<size_t> sent{0};
    server->Get("/bomb", [&](const httplib::Request&, httplib::Response& res) {
        res.set_header("Content-Encoding", "gzip");
        res.set_chunked_content_provider("application/rss+xml", [&](size_t offset, httplib::DataSink& sink) {
            if (offset >= bomb.size()) {
                sink.done();
                return true;
            }
            const size_t n = std::min<size_t>(16384, bomb.size() - offset);
            sent = offset + n;
            return sink.write(bomb.data() + offset, n);
        });
    });
    server.Start();
    CHttpRequest req;
    EXPECT_EQ(Get("/bomb", false, &req), HTTPREQ_STATUS_FAILED);
    EXPECT_TRUE(req.GetBody().empty());
    EXPECT_LT(sent.load(), bomb.size() / 4);
    EXPECT_TRUE(boxes.empty());
}

// An episode is stored as the server's bytes: the download asks for no encoding, and one the server
// applies anyway is not undone.
TEST_F(HttpRequestTest, ADownloadIsStoredAsTheServerSentIt) {
    const std::string gzip = Compress(Pattern(30000), 31);
    std::mutex mutex;
    std::string accepted = "<none asked>";
    server->Get("/ep.mp3", [&](const httplib::Request& request, httplib::Response& res) {
        std::lock_guard lock(mutex);
        accepted = request.get_header_value("Accept-Encoding");
        res.set_header("Content-Encoding", "gzip");
        res.set_content(gzip, "audio/mpeg");
    });
    server.Start();
    CHttpRequest req;
    PrepareDownload(req, "/ep.mp3", "ep.mp3");
    EXPECT_EQ(req.Execute(), 200);
    EXPECT_EQ(nztest::ReadFileBytes(HostFile("ep.mp3")), gzip);
    EXPECT_EQ(req.GetContentLength(), gzip.size());
    std::lock_guard lock(mutex);
    EXPECT_EQ(accepted, "");
}

// A server that trickles its answer a byte at a time keeps the idle timer from ever running out:
// the speed floor fails the transfer, in memory and to a file alike, as a failed download. An
// answer kept in memory must also end within its deadline, however steadily it flows; a download
// to a file has no deadline. Each server answer ends after some seconds, so a client without the
// limits completes it and the test fails instead of hanging.
TEST_F(HttpRequestTest, TricklesAndOverlongAnswersFail) {
    const nztest::StopServerOnExit stopServer(server);
    server->Get("/trickle", [](const httplib::Request&, httplib::Response& res) {
        res.set_content_provider(400, "application/octet-stream",
                                 [](size_t, size_t, httplib::DataSink& sink) {
                                     std::this_thread::sleep_for(std::chrono::milliseconds(50));
                                     return sink.write("x", 1);
                                 });
    });
    const std::string block(1000, 'y');
    server->Get("/steady", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content_provider(40 * block.size(), "application/octet-stream",
                                 [&](size_t, size_t, httplib::DataSink& sink) {
                                     std::this_thread::sleep_for(std::chrono::milliseconds(50));
                                     return sink.write(block.data(), block.size());
                                 });
    });
    server.Start();

    struct Case {
        std::string path;
        bool toFile;
        WORD status;
        std::vector<std::u16string> boxTexts;
    } cases[] = {
        {"/trickle", false, HTTPREQ_STATUS_FAILED, {u"Connecting error!"}},
        {"/trickle", true, HTTPREQ_STATUS_FAILED, {u"Connecting error!"}},
        {"/steady", false, HTTPREQ_STATUS_FAILED, {u"Connecting error!"}},
        {"/steady", true, 200, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path + (c.toFile ? " to a file" : " in memory"));
        boxes.clear();
        CHttpRequest req;
        // A floor of 100 bytes a second over one second, and a deadline of one second.
        req.SetTransferLimits(100, 1, 1);
        if (c.toFile) {
            PrepareDownload(req, c.path, "slow.bin");
        } else {
            req.SetUrl(Url(c.path));
            req.SetUserAgent(u"Nuvra");
        }
        EXPECT_EQ(req.Execute(), c.status);
        if (c.toFile)
            EXPECT_EQ(std::filesystem::exists(HostFile("slow.bin")), c.status == 200);
        std::vector<std::u16string> texts;
        for (const auto& b : boxes)
            texts.push_back(b.text);
        EXPECT_EQ(texts, c.boxTexts);
    }
}

TEST_F(HttpRequestTest, HttpsWithTrustedCertificate) {
    nztest::TestCertificate cert = nztest::MakeSelfSignedCertificate();
    auto pem = nztest::DeviceRoot() / "https-ca.pem";
    cert.WritePem(pem);
    nztest::LoopbackServer tls(cert);
    tls->Get("/feed",
             [](const httplib::Request&, httplib::Response& res) { res.set_content("<rss/>", "text/xml"); });
    tls.Start();
    std::u16string text;
    EXPECT_FALSE(DownloadXmlDoc(Utf8ToWide(tls.Url("/feed", true)), text, false)); // not trusted
    SetInternetCaFile(pem.string());
    bool ok = DownloadXmlDoc(Utf8ToWide(tls.Url("/feed", true)), text, false);
    SetInternetCaFile("");
    EXPECT_TRUE(ok);
    EXPECT_EQ(text, u"<rss/>");
}

} // namespace
