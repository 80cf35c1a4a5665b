/*
 * Drives the WinINet-style client against a local httplib server the way the HTTP client code
 * does. Fetch opens a session, a connection and a request, sends, and reads the status, length and
 * raw headers. It then reads the body to the end and closes the three handles. Each InternetTest
 * case registers routes on its LoopbackServer before Start and fetches from its port. The cases
 * cover fixed, large, chunked and empty bodies, outgoing headers and form data, redirects, Basic
 * and Digest challenges, cut and stalled transfers, refused connections, certificate checks and
 * misuse of handles.
 */
#include "platform/net/Internet.h"

#include "HttpTestSupport.h"
#include "TestSupport.h"
#include "platform/text/Text.h"

#include <gtest/gtest.h>

namespace {

// What one Fetch saw. Each error field holds GetLastError only when its step failed, and readOk
// stays true when the body ends cleanly.
struct Answer {
    bool sent = false;
    DWORD sendError = 0;
    DWORD status = 0;
    std::string body;
    bool readOk = true;
    DWORD readError = 0;
    bool hasLength = false;
    DWORD contentLength = 0;
    std::u16string rawHeaders;
};

// Per-request settings. An empty user or password is passed as null, and an empty postBody sends
// neither a body nor a content type.
struct Options {
    bool secure = false;
    std::u16string user;
    std::u16string password;
    std::u16string verb = u"GET";
    std::string postBody;
    std::vector<std::u16string> headers;
    DWORD receiveTimeoutMs = 30000;
};

// One request from open to the last read, through the calls the HTTP client makes.
Answer Fetch(int port, const std::u16string& path, const Options& opt = {}) {
    Answer a;
    HINTERNET session = InternetOpenW(u"NzTest", INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0);
    HINTERNET conn =
        InternetConnectW(session, u"127.0.0.1", static_cast<INTERNET_PORT>(port),
                         opt.user.empty() ? nullptr : opt.user.c_str(),
                         opt.password.empty() ? nullptr : opt.password.c_str(), INTERNET_SERVICE_HTTP, 0, 0);
    // Set on the connection before the request is opened; the stalled-transfer case relies on it
    // to bound each read.
    InternetSetOptionW(conn, INTERNET_OPTION_RECEIVE_TIMEOUT, &opt.receiveTimeoutMs, sizeof(DWORD));
    DWORD flags =
        INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE | (opt.secure ? INTERNET_FLAG_SECURE : 0);
    HINTERNET req =
        HttpOpenRequestW(conn, opt.verb.c_str(), path.c_str(), u"HTTP/1.1", nullptr, nullptr, flags, 0);
    for (const auto& h : opt.headers)
        HttpAddRequestHeadersW(req, h.c_str(), static_cast<DWORD>(-1),
                               HTTP_ADDREQ_FLAG_ADD_IF_NEW | HTTP_ADDREQ_FLAG_REPLACE);
    if (opt.postBody.empty())
        a.sent = HttpSendRequestW(req, nullptr, 0, nullptr, 0);
    else
        a.sent =
            HttpSendRequestW(req, u"Content-Type: application/x-www-form-urlencoded", static_cast<DWORD>(-1),
                             opt.postBody.data(), static_cast<DWORD>(opt.postBody.size()));
    if (!a.sent) {
        a.sendError = GetLastError();
    } else {
        DWORD size = sizeof(DWORD);
        HttpQueryInfoW(req, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &a.status, &size, nullptr);
        size = sizeof(DWORD);
        // Fails when the answer has no Content-Length, as on the chunked route, and hasLength
        // records that.
        a.hasLength = HttpQueryInfoW(req, HTTP_QUERY_CONTENT_LENGTH | HTTP_QUERY_FLAG_NUMBER,
                                     &a.contentLength, &size, nullptr);
        DWORD rawSize = 0;
        // With no buffer the call must fail with ERROR_INSUFFICIENT_BUFFER and set rawSize to the
        // byte count needed.
        EXPECT_FALSE(HttpQueryInfoW(req, HTTP_QUERY_RAW_HEADERS_CRLF, nullptr, &rawSize, nullptr));
        EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
        // rawSize is in bytes, so 200 bytes make room for 100 UTF-16 units. After the second call
        // rawSize holds the bytes written, and the substr trims off the rest.
        std::u16string raw(rawSize / 2, u'\0');
        if (HttpQueryInfoW(req, HTTP_QUERY_RAW_HEADERS_CRLF, raw.data(), &rawSize, nullptr))
            a.rawHeaders = raw.substr(0, rawSize / 2);
        char buf[1024];
        DWORD n = 0;
        // Reads until a call fails or returns 0 bytes. readOk keeps the last result, so it is true
        // only when the loop ended on a clean end of data.
        while ((a.readOk = InternetReadFile(req, buf, sizeof buf, &n)) && n > 0)
            a.body.append(buf, n);
        if (!a.readOk)
            a.readError = GetLastError();
    }
    // Closed in reverse order of opening: request, then connection, then session.
    InternetCloseHandle(req);
    InternetCloseHandle(conn);
    InternetCloseHandle(session);
    return a;
}

class InternetTest : public ::testing::Test {
protected:
    // Each test gets its own server, and its routes must be registered before Start.
    nztest::LoopbackServer server;
};

TEST_F(InternetTest, BodiesWithAndWithoutLengthArriveWhole) {
    // Byte i is i * 7 % 251; for example, byte 40 is 280 % 251 = 29. A dropped, doubled or shifted
    // block therefore changes the body and fails the comparison.
    std::string big(300000, '\0');
    for (size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<char>(i * 7 % 251);
    server->Get("/fixed", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("hello", "text/plain");
    });
    server->Get("/big", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content(big, "application/octet-stream");
    });
    server->Get("/chunked", [](const httplib::Request&, httplib::Response& res) {
        // The provider is called again after each write. n runs 0, 1, 2 for the three parts, and
        // the fourth call ends the stream. No length is given up front, so the answer carries no
        // Content-Length.
        res.set_chunked_content_provider("text/plain", [n = 0](size_t, httplib::DataSink& sink) mutable {
            if (n < 3) {
                std::string part = "part" + std::to_string(n++);
                sink.write(part.data(), part.size());
            } else {
                sink.done();
            }
            return true;
        });
    });
    server->Get("/empty",
                [](const httplib::Request&, httplib::Response& res) { res.set_content("", "text/plain"); });
    server.Start();

    struct Case {
        std::u16string path;
        std::string body;
        bool hasLength;
    } cases[] = {
        {u"/fixed", "hello", true},
        {u"/big", big, true}, // more than the client buffers ahead: the transfer pauses and resumes
        {u"/chunked", "part0part1part2", false},
        {u"/empty", "", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(WideToUtf8(c.path));
        Answer a = Fetch(server.Port(), c.path);
        ASSERT_TRUE(a.sent) << a.sendError;
        EXPECT_EQ(a.status, 200u);
        EXPECT_TRUE(a.readOk);
        EXPECT_EQ(a.body, c.body);
        EXPECT_EQ(a.hasLength, c.hasLength);
        if (c.hasLength) {
            EXPECT_EQ(a.contentLength, c.body.size());
        }
        // rfind at position 0 is a prefix test: the raw headers must start with the status line.
        EXPECT_EQ(a.rawHeaders.rfind(u"HTTP/1.1 200", 0), 0u);
    }
}

TEST_F(InternetTest, HeadersAndFormBodyGoOutAsGiven) {
    httplib::Headers seen;
    std::string seenBody;
    server->Post("/form", [&](const httplib::Request& req, httplib::Response& res) {
        seen = req.headers;
        seenBody = req.body;
        res.set_content("ok", "text/plain");
    });
    server.Start();
    Options opt;
    opt.verb = u"POST";
    opt.postBody = "a=1&b=x y";
    opt.headers = {u"Accept: */*", u"User-Agent: Nuvra", u"HOST: 127.0.0.1", u"X-Extra: \u00e9"};
    Answer a = Fetch(server.Port(), u"/form", opt);
    ASSERT_TRUE(a.sent);
    EXPECT_EQ(a.status, 200u);
    EXPECT_EQ(seenBody, "a=1&b=x y");
    auto header = [&](const char* name) {
        auto it = seen.find(name);
        return it == seen.end() ? std::string("<none>") : it->second;
    };
    EXPECT_EQ(header("User-Agent"), "Nuvra");
    EXPECT_EQ(header("Accept"), "*/*");
    // The content type comes from the header string Fetch passes to HttpSendRequestW whenever it
    // posts a body.
    EXPECT_EQ(header("Content-Type"), "application/x-www-form-urlencoded");
    // The host header keeps the port, so a server on another port still sees its own address.
    EXPECT_EQ(header("Host"), "127.0.0.1:" + std::to_string(server.Port()));
}

TEST_F(InternetTest, RedirectsAreFollowedToTheFinalAnswer) {
    server->Get("/old",
                [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/new", 302); });
    server->Get("/new", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("<rss/>", "application/xml");
    });
    server->Get("/loop",
                [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/loop", 301); });
    server.Start();

    Answer a = Fetch(server.Port(), u"/old");
    ASSERT_TRUE(a.sent);
    EXPECT_EQ(a.status, 200u);
    EXPECT_EQ(a.body, "<rss/>");
    // The raw headers belong to the final answer, not to the 302 that led to it.
    EXPECT_NE(a.rawHeaders.find(u"application/xml"), std::u16string::npos);

    Answer loop = Fetch(server.Port(), u"/loop");
    // /loop redirects to itself without end, so the client gives up and the send itself fails.
    EXPECT_FALSE(loop.sent);
    EXPECT_EQ(loop.sendError, ERROR_HTTP_REDIRECT_FAILED);
}

TEST_F(InternetTest, BasicAndDigestChallengesAreAnswered) {
    server->Get("/basic", [](const httplib::Request& req, httplib::Response& res) {
        if (nztest::CheckAuthorization(req, res, "ann", "s3cret", false))
            res.set_content("basic ok", "text/plain");
    });
    server->Get("/digest", [](const httplib::Request& req, httplib::Response& res) {
        if (nztest::CheckAuthorization(req, res, "ann", "s3cret", true))
            res.set_content("digest ok", "text/plain");
    });
    server.Start();

    struct Case {
        std::u16string path, user, password;
        DWORD status;
    } cases[] = {
        {u"/basic", u"ann", u"s3cret", 200},  {u"/basic", u"ann", u"wrong", 401},  {u"/basic", u"", u"", 401},
        {u"/digest", u"ann", u"s3cret", 200}, {u"/digest", u"ann", u"wrong", 401},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(WideToUtf8(c.path + u" " + c.user + u"/" + c.password));
        Options opt;
        opt.user = c.user;
        opt.password = c.password;
        Answer a = Fetch(server.Port(), c.path, opt);
        // A 401 is still a completed send, so sent is true in every case and only the status tells
        // the outcomes apart. The empty credentials reach InternetConnectW as null.
        ASSERT_TRUE(a.sent);
        EXPECT_EQ(a.status, c.status);
    }
}

TEST_F(InternetTest, TransferFailuresAreReported) {
    nztest::Gate release;
    server->Get("/cut", [](const httplib::Request&, httplib::Response& res) {
        // Promises 10000 bytes, sends 4000, then drops the connection.
        res.set_content_provider(10000, "application/octet-stream",
                                 [](size_t offset, size_t, httplib::DataSink& sink) {
                                     // The first call, at offset 0, writes 4000 bytes. The next
                                     // call comes at offset 4000, and returning false makes the
                                     // server drop the connection short of the 10000 bytes it
                                     // promised.
                                     if (offset >= 4000)
                                         return false;
                                     std::string part(4000, 'x');
                                     sink.write(part.data(), part.size());
                                     return true;
                                 });
    });
    server->Get("/stall", [&](const httplib::Request&, httplib::Response& res) {
        res.set_chunked_content_provider("text/plain",
                                         [&, sent = false](size_t, httplib::DataSink& sink) mutable {
                                             if (!sent) {
                                                 sent = true;
                                                 sink.write("first", 5);
                                                 return true;
                                             }
                                             // The second call blocks until the test opens the
                                             // gate, so the client gets "first" and then nothing
                                             // until its receive timeout expires.
                                             release.Wait();
                                             return false;
                                         });
    });
    server.Start();

    Answer cut = Fetch(server.Port(), u"/cut");
    ASSERT_TRUE(cut.sent);
    EXPECT_EQ(cut.status, 200u);
    EXPECT_EQ(cut.body.size(), 4000u); // every byte that came is delivered before the failure
    EXPECT_FALSE(cut.readOk);
    EXPECT_EQ(cut.readError, ERROR_INTERNET_CONNECTION_ABORTED);

    Options shortWait;
    // Long enough that a loaded machine still gets the head and first chunk across in time.
    shortWait.receiveTimeoutMs = 2000;
    Answer stalled = Fetch(server.Port(), u"/stall", shortWait);
    // Opened right after the fetch and before any ASSERT can return early. This lets the blocked
    // handler return before release, which it holds by reference, goes out of scope, and before
    // the server is stopped.
    release.Open();
    ASSERT_TRUE(stalled.sent);
    EXPECT_EQ(stalled.body, "first");
    EXPECT_FALSE(stalled.readOk);
    EXPECT_EQ(stalled.readError, ERROR_INTERNET_TIMEOUT);

    int closedPort = server.Port();
    // After Stop nothing listens on that port, so the connect step fails and the send reports the
    // failure.
    server.Stop();
    Answer refused = Fetch(closedPort, u"/");
    EXPECT_FALSE(refused.sent);
    EXPECT_EQ(refused.sendError, ERROR_INTERNET_CANNOT_CONNECT);
}

TEST(InternetTlsTest, CertificatesAreCheckedAndNoRedirectLeavesTls) {
    nztest::TestCertificate cert = nztest::MakeSelfSignedCertificate();
    auto pem = nztest::DeviceRoot() / "test-ca.pem";
    cert.WritePem(pem);
    nztest::LoopbackServer plain;
    plain->Get(
        "/", [](const httplib::Request&, httplib::Response& res) { res.set_content("plain", "text/plain"); });
    plain.Start();
    nztest::LoopbackServer tls(cert);
    tls->Get("/feed", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("secure", "text/plain");
    });
    // An http URL on the plain server; following a redirect there from the TLS server would leave
    // TLS.
    std::string downgrade = plain.Url("/");
    tls->Get("/down",
             [&](const httplib::Request&, httplib::Response& res) { res.set_redirect(downgrade, 302); });
    tls.Start();

    Options secure;
    secure.secure = true;
    // Without a CA file, the self-signed certificate has no trusted root and the send fails.
    Answer untrusted = Fetch(tls.Port(), u"/feed", secure);
    EXPECT_FALSE(untrusted.sent);
    EXPECT_EQ(untrusted.sendError, ERROR_INTERNET_INVALID_CA);

    SetInternetCaFile(pem.string());
    Answer trusted = Fetch(tls.Port(), u"/feed", secure);
    Answer down = Fetch(tls.Port(), u"/down", secure);
    // This call comes before the first ASSERT, because a failing ASSERT returns from the test and
    // would skip it, leaving the CA file set for later tests.
    SetInternetCaFile("");
    ASSERT_TRUE(trusted.sent) << trusted.sendError;
    EXPECT_EQ(trusted.status, 200u);
    EXPECT_EQ(trusted.body, "secure");
    // The redirect to the plain http server is refused, so the send fails.
    EXPECT_FALSE(down.sent);
}

TEST(InternetHandleTest, BadHandlesAndQueriesFailCleanly) {
    int local = 0;
    // A pointer the library never handed out is rejected instead of being used as a handle.
    EXPECT_FALSE(InternetCloseHandle(&local));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    HINTERNET session = InternetOpenW(u"NzTest", INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0);
    ASSERT_NE(session, nullptr);
    // A request needs a connection handle, and a session handle is the wrong type.
    EXPECT_EQ(HttpOpenRequestW(session, u"GET", u"/", nullptr, nullptr, nullptr, 0, 0), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INTERNET_INCORRECT_HANDLE_TYPE);
    HINTERNET ftp =
        InternetConnectW(session, u"example.invalid", 21, nullptr, nullptr, INTERNET_SERVICE_FTP, 0, 0);
    ASSERT_NE(ftp, nullptr); // connecting makes no network call
    // An FTP connection cannot carry an HTTP request.
    EXPECT_EQ(HttpOpenRequestW(ftp, u"GET", u"/", nullptr, nullptr, nullptr, 0, 0), nullptr);
    HINTERNET conn =
        InternetConnectW(session, u"127.0.0.1", 1, nullptr, nullptr, INTERNET_SERVICE_HTTP, 0, 0);
    // Port 1 is never contacted, because this request is never sent.
    HINTERNET req = HttpOpenRequestW(conn, u"GET", u"/", nullptr, nullptr, nullptr, 0, 0);
    DWORD status = 0, size = sizeof status;
    // Before a send there is no answer, so a status query fails.
    EXPECT_FALSE(
        HttpQueryInfoW(req, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status, &size, nullptr));
    // A header line without a colon is refused.
    EXPECT_FALSE(HttpAddRequestHeadersW(req, u"no colon here", static_cast<DWORD>(-1), HTTP_ADDREQ_FLAG_ADD));
    for (HINTERNET h : {req, conn, ftp, session})
        EXPECT_TRUE(InternetCloseHandle(h));
    EXPECT_FALSE(InternetCloseHandle(session)); // a second close is refused, not a double free
}

} // namespace
