/*
 * Carries the platform's HTTP client calls over to libcurl's multi interface, driven synchronously
 * on the calling thread. Session, connection and request objects live on the heap; their addresses
 * serve as handles and are kept in a registry set, so a closed or foreign handle is refused. Each
 * level copies its parent's settings and time-outs when it is opened. HttpSendRequestW builds a
 * curl transfer and pumps it until the final answer's headers and first body bytes arrive or the
 * transfer ends; curl's header and body callbacks fill the Request. InternetReadFile keeps pumping
 * as it takes bytes, inflating gzip or deflate bodies with zlib on demand. The pump and the
 * progress callback give up the transfer when a process-wide closing flag, a per-thread flag or
 * any per-thread scope flag is set.
 */
#include "platform/net/Internet.h"

#include "platform/text/Text.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <curl/curl.h>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>
#include <zlib.h>

namespace {

// Sets the thread's last error and returns FALSE, so error paths fit on one line.
BOOL Fail(DWORD error) {
    SetLastError(error);
    return FALSE;
}

// Zero means no cap; otherwise InternetReadFile shortens every read to this many bytes.
std::atomic<DWORD> g_readLimit{0};
// Not owned: the flag must outlive the time it is installed on this thread.
thread_local const std::atomic<bool>* t_cancel = nullptr;
// The flags of the scopes open on this thread, innermost last.
thread_local std::vector<const std::atomic<bool>*> t_scopes;
std::atomic<bool> g_closing{false};

// True when the whole program is closing, when this thread's flag is set, or when any open scope's
// flag is set.
bool Cancelled() {
    if (g_closing.load() || (t_cancel && t_cancel->load()))
        return true;
    return std::any_of(t_scopes.begin(), t_scopes.end(),
                       [](const std::atomic<bool>* f) { return f->load(); });
}

DWORD ReadLimit() {
    return g_readLimit.load();
}

std::mutex g_caMutex;
std::string g_caFile;

// Returns a copy taken under the lock, so the path cannot change halfway through being read.
std::string CaFile() {
    std::lock_guard lock(g_caMutex);
    return g_caFile;
}

// curl_global_init runs once per process. Both InternetOpenW and SetupTransfer call this, so a
// request works whichever is reached first.
void GlobalInit() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

enum class Kind { Session, Connection, Request };

// The defaults apply at the session level and are copied downward when children open. A zero
// low-speed setting or zero total leaves that curl limit unset.
struct Timeouts {
    DWORD connectMs = 30000;
    DWORD sendMs = 30000;
    DWORD receiveMs = 30000;
    DWORD lowSpeedBytes = 0;
    DWORD lowSpeedMs = 0;
    DWORD totalMs = 0;
};

// The kind tag lets LookupAs check a handle's type before the static_cast.
struct InternetObject {
    explicit InternetObject(Kind k) : kind(k) {}
    virtual ~InternetObject() = default;
    Kind kind;
    Timeouts timeouts;
};

struct Session : InternetObject {
    Session() : InternetObject(Kind::Session) {}
    std::string agent;
    // Set only for INTERNET_OPEN_TYPE_DIRECT; then curl is told to use no proxy for any host.
    bool direct = false; // no proxy at all
};

// Copied whole into each request at open, so changing a connection afterwards does not reach
// requests already opened from it.
struct Connection : InternetObject {
    Connection() : InternetObject(Kind::Connection) {}
    std::string agent;
    bool direct = false;
    std::string host;
    INTERNET_PORT port = 0;
    std::string user;
    std::string password;
    DWORD service = INTERNET_SERVICE_HTTP;
};

struct Header {
    std::string name;
    std::string value;
};

// ASCII case-insensitive comparison: "content-type" matches "Content-Type". Bytes outside A–Z must
// match exactly.
bool SameName(const std::string& a, const std::string& b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z')
            x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = static_cast<char>(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    return true;
}

std::string Trim(std::string_view s) {
    return std::string(TrimBlanks(s));
}

// Deleters that let unique_ptr free curl's handles and header list.
struct CurlEasyDeleter {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct CurlMultiDeleter {
    void operator()(CURLM* m) const { curl_multi_cleanup(m); }
};
struct CurlListDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

// The decoding of a compressed body, done as the reads ask for bytes: a body that decodes to far
// more than it is long costs only what the reader takes of it.
struct Decoder {
    Decoder() = default;
    // inflateEnd runs only after a successful inflateInit2, which is what started records.
    ~Decoder() {
        if (started)
            inflateEnd(&stream);
    }
    // Not copyable, because the z_stream refers to zlib state that only one owner may end.
    Decoder(const Decoder&) = delete;
    Decoder& operator=(const Decoder&) = delete;

    // Unknown stands for any content coding other than identity, gzip, x-gzip or deflate; such a
    // body cannot be read while decoding is on.
    enum Coding { None, Gzip, Deflate, Unknown };
    Coding coding = None;
    z_stream stream{};
    bool started = false;
    bool betweenMembers = false; // a gzip stream ended; another may follow
    bool trailing = false;       // what follows the last member: read and ignored
    // Sticky: once a decode has failed, every later read fails without touching zlib again.
    bool failed = false;
};

// Bytes kept ahead of the reader before the transfer is paused.
constexpr size_t kBufferLimit = 256 * 1024;

// One opened request together with its latest transfer. The open-time fields survive Reset, so
// sending again starts a fresh transfer with the same verb, object, headers and options.
struct Request : InternetObject {
    Request() : InternetObject(Kind::Request) {}
    ~Request() override { Reset(); }

    // Set at open.
    Connection conn;
    std::string verb;
    std::string object;
    DWORD flags = 0;
    std::vector<Header> headers;
    bool decoding = false; // INTERNET_OPTION_HTTP_DECODING

    // Transfer state.
    std::unique_ptr<CURLM, CurlMultiDeleter> multi;
    std::unique_ptr<CURL, CurlEasyDeleter> easy;
    std::unique_ptr<curl_slist, CurlListDeleter> headerList;
    // True while the easy handle sits in the multi handle; Reset must take it out before either is
    // cleaned up.
    bool added = false;
    bool done = false;
    CURLcode result = CURLE_OK;
    // Set when OnBody refused data because too much was unread; WaitForBody resumes the transfer.
    bool paused = false;
    bool sawBody = false;
    bool headersComplete = false;
    // Time of the last header, body byte or byte-count change; Pump measures idleness from it.
    std::chrono::steady_clock::time_point lastActivity;
    bool activitySeen = false;
    curl_off_t lastUp = 0;
    curl_off_t lastDown = 0;

    // The final answer.
    DWORD status = 0;
    std::string statusLine;
    std::vector<Header> answerHeaders;
    std::string body;
    // Bytes before bodyPos have been handed to the reader; body.size() - bodyPos is what remains
    // unread.
    size_t bodyPos = 0;
    std::unique_ptr<Decoder> decoder; // made at the first read of a decoded answer

    // Order matters: the easy handle leaves the multi handle before either is cleaned up, and the
    // header list is freed only after the easy handle that points at it.
    void Reset() {
        if (multi && easy && added)
            curl_multi_remove_handle(multi.get(), easy.get());
        added = false;
        easy.reset();
        multi.reset();
        headerList.reset();
        done = false;
        result = CURLE_OK;
        paused = false;
        sawBody = false;
        headersComplete = false;
        activitySeen = false;
        lastUp = lastDown = 0;
        status = 0;
        statusLine.clear();
        answerHeaders.clear();
        body.clear();
        bodyPos = 0;
        decoder.reset();
    }

    // Restarts the idle clock. After the first call, Pump no longer adds the connect time-out.
    void Touch() {
        lastActivity = std::chrono::steady_clock::now();
        activitySeen = true;
    }
};

std::mutex g_handlesMutex;
std::set<InternetObject*> g_handles;

// Ownership passes to the registry; only InternetCloseHandle deletes the object.
HINTERNET Register(std::unique_ptr<InternetObject> obj) {
    std::lock_guard lock(g_handlesMutex);
    InternetObject* raw = obj.release();
    g_handles.insert(raw);
    return raw;
}

// The handle is tested for membership in the set before it is used as an object, so a stale or
// foreign pointer is reported as invalid instead of being read.
InternetObject* Lookup(HINTERNET h) {
    std::lock_guard lock(g_handlesMutex);
    auto* obj = static_cast<InternetObject*>(h);
    return g_handles.count(obj) ? obj : nullptr;
}

// An unknown handle gives ERROR_INVALID_HANDLE; a handle of the wrong level gives
// ERROR_INTERNET_INCORRECT_HANDLE_TYPE.
template <class T> T* LookupAs(HINTERNET h, Kind kind) {
    InternetObject* obj = Lookup(h);
    if (!obj) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    if (obj->kind != kind) {
        SetLastError(ERROR_INTERNET_INCORRECT_HANDLE_TYPE);
        return nullptr;
    }
    return static_cast<T*>(obj);
}

std::string Narrow(LPCWSTR s) {
    return s ? WideToUtf8(s) : std::string();
}

// A length of (DWORD)-1 means the text is zero-terminated; any other length takes exactly that
// many UTF-16 units.
std::string Narrow(LPCWSTR s, DWORD length) {
    if (!s)
        return {};
    if (length == static_cast<DWORD>(-1))
        return WideToUtf8(s);
    return WideToUtf8(std::u16string_view(s, length));
}

// Splits "A: 1\r\nB: 2" into headers; lines without a colon are ignored.
std::vector<Header> ParseHeaderLines(const std::string& text) {
    std::vector<Header> out;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        std::string line = text.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
        pos = end == std::string::npos ? text.size() : end + 1;
        // Only the first colon splits, so "Date: 12:00" gives the name "Date" and, after trimming,
        // the value "12:00". A line with an empty name is dropped.
        size_t colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        std::string name = Trim(line.substr(0, colon));
        if (!name.empty())
            out.push_back({name, Trim(line.substr(colon + 1))});
    }
    return out;
}

// curl calls this once per header line of every answer, including the status line and the blank
// line that ends each block. Returning n tells curl the line was consumed.
size_t OnHeader(char* data, size_t size, size_t count, void* user) {
    auto* req = static_cast<Request*>(user);
    size_t n = size * count;
    std::string line(data, n);
    req->Touch();
    if (line.rfind("HTTP/", 0) == 0) {
        // A new answer begins (after a redirect, an authentication round or 100 Continue):
        // only the last one counts.
        req->answerHeaders.clear();
        req->headersComplete = false;
        req->statusLine = Trim(line);
        size_t sp = req->statusLine.find(' ');
        // The status is the number after the first space: "HTTP/1.1 404 Not Found" gives 404, and
        // a line with no space gives 0.
        req->status =
            sp == std::string::npos ? 0 : static_cast<DWORD>(std::atoi(req->statusLine.c_str() + sp + 1));
        return n;
    }
    std::string trimmed = Trim(line);
    // The blank line closes this answer's headers. If a later answer follows, its "HTTP/" line
    // clears the flag again.
    if (trimmed.empty()) {
        req->headersComplete = true;
        return n;
    }
    // One line goes through the general parser; a line without a colon adds nothing.
    auto parsed = ParseHeaderLines(trimmed);
    req->answerHeaders.insert(req->answerHeaders.end(), parsed.begin(), parsed.end());
    return n;
}

// With 256 KiB unread, the chunk is refused with a pause and not appended; after the pause is
// lifted, curl delivers the same data again.
size_t OnBody(char* data, size_t size, size_t count, void* user) {
    auto* req = static_cast<Request*>(user);
    size_t n = size * count;
    if (req->body.size() - req->bodyPos >= kBufferLimit) {
        req->paused = true;
        return CURL_WRITEFUNC_PAUSE;
    }
    // Drop what the reader has taken, so a long transfer does not pile up in memory.
    if (req->bodyPos > 0 && (req->bodyPos == req->body.size() || req->bodyPos >= 64 * 1024)) {
        req->body.erase(0, req->bodyPos);
        req->bodyPos = 0;
    }
    req->body.append(data, n);
    req->sawBody = true;
    req->Touch();
    return n;
}

// A non-zero return makes curl end the transfer with CURLE_ABORTED_BY_CALLBACK. The idle clock is
// touched only when the byte counts change, so progress calls alone do not keep a stalled transfer
// alive.
int OnProgress(void* user, curl_off_t, curl_off_t dlnow, curl_off_t, curl_off_t ulnow) {
    auto* req = static_cast<Request*>(user);
    if (Cancelled())
        return 1; // curl gives the transfer up, whatever phase it is in
    if (dlnow != req->lastDown || ulnow != req->lastUp) {
        req->lastDown = dlnow;
        req->lastUp = ulnow;
        req->Touch();
    }
    return 0;
}

// Any curl code not listed becomes ERROR_INTERNET_INTERNAL_ERROR.
DWORD MapCurlError(CURLcode code) {
    switch (code) {
    case CURLE_OK:
        return 0;
    case CURLE_UNSUPPORTED_PROTOCOL:
        return ERROR_INTERNET_UNRECOGNIZED_SCHEME;
    case CURLE_URL_MALFORMAT:
        return ERROR_INTERNET_INVALID_URL;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
        return ERROR_INTERNET_NAME_NOT_RESOLVED;
    case CURLE_COULDNT_CONNECT:
        return ERROR_INTERNET_CANNOT_CONNECT;
    case CURLE_OPERATION_TIMEDOUT:
        return ERROR_INTERNET_TIMEOUT;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
        return ERROR_INTERNET_INVALID_CA;
    case CURLE_SSL_CONNECT_ERROR:
        return ERROR_INTERNET_SECURE_FAILURE;
    case CURLE_TOO_MANY_REDIRECTS:
        return ERROR_HTTP_REDIRECT_FAILED;
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
        return ERROR_INTERNET_CONNECTION_ABORTED;
    default:
        return ERROR_INTERNET_INTERNAL_ERROR;
    }
}

// Escapes what a URL cannot carry as it stands: blanks, controls and bytes above ASCII.
std::string EscapeObject(const std::string& object) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : object) {
        // Only bytes 0x20 and below and 0x7F and above are escaped: a space becomes %20 and byte
        // 0xC3 becomes %C3. A '%' passes through, so an object that is already escaped stays as it
        // is.
        if (c <= 0x20 || c >= 0x7F) {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

std::string BuildUrl(const Request& req) {
    bool secure = (req.flags & INTERNET_FLAG_SECURE) != 0;
    std::string url = secure ? "https://" : "http://";
    url += req.conn.host;
    INTERNET_PORT defaultPort = secure ? INTERNET_DEFAULT_HTTPS_PORT : INTERNET_DEFAULT_HTTP_PORT;
    if (req.conn.port != 0 && req.conn.port != defaultPort)
        url += ":" + std::to_string(req.conn.port);
    std::string object = EscapeObject(req.object);
    if (object.empty() || object[0] != '/')
        url += '/';
    url += object;
    return url;
}

// Drives the transfer until `ready` holds, the transfer ends, or nothing moved for too long.
template <class Ready> bool Pump(Request& req, Ready ready) {
    using namespace std::chrono;
    // Returns ready() at the end, so the caller can tell whether the condition was met or the loop
    // stopped because the transfer ended, failed, timed out or was cancelled; each of those sets
    // done and result.
    while (!req.done && !ready()) {
        if (Cancelled()) {
            req.done = true;
            req.result = CURLE_ABORTED_BY_CALLBACK;
            break;
        }
        int running = 0;
        CURLMcode mc = curl_multi_perform(req.multi.get(), &running);
        if (mc != CURLM_OK) {
            req.done = true;
            req.result = CURLE_RECV_ERROR;
            break;
        }
        int queued = 0;
        // Drains every queued message. Only the single easy handle can finish, so a DONE message
        // carries the final curl result.
        while (CURLMsg* msg = curl_multi_info_read(req.multi.get(), &queued)) {
            if (msg->msg == CURLMSG_DONE) {
                req.done = true;
                req.result = msg->data.result;
            }
        }
        // Checked right after performing, so a condition already met does not wait out a poll.
        if (req.done || ready())
            break;
        // Nothing sent or received for the receive time-out fails the transfer; before the
        // first byte the connect time-out is allowed as well.
        DWORD limit = req.timeouts.receiveMs;
        if (!req.activitySeen)
            limit += req.timeouts.connectMs;
        auto idle = steady_clock::now() - req.lastActivity;
        if (idle > milliseconds(limit)) {
            req.done = true;
            req.result = CURLE_OPERATION_TIMEDOUT;
            break;
        }
        // Waits at most 100 ms for socket activity, so cancellation and idleness are checked at
        // least that often.
        curl_multi_poll(req.multi.get(), nullptr, 0, 100, nullptr);
    }
    return ready();
}

// Starts with Reset, so sending again discards the previous answer and any unread body. Returns
// false only when the curl handles cannot be made or added; the results of the setopt calls are
// not checked.
bool SetupTransfer(Request& req, const std::vector<Header>& extra, const void* optional,
                   DWORD optionalLength) {
    GlobalInit();
    req.Reset();
    req.multi.reset(curl_multi_init());
    req.easy.reset(curl_easy_init());
    if (!req.multi || !req.easy)
        return false;
    CURL* c = req.easy.get();
    bool secure = (req.flags & INTERNET_FLAG_SECURE) != 0;
    std::string url = BuildUrl(req);

    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    // A secure request follows redirects only to https, so it never falls back to plain http.
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, secure ? "https" : "http,https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
    // Credentials are not sent on to another host that a redirect leads to.
    curl_easy_setopt(c, CURLOPT_UNRESTRICTED_AUTH, 0L);
    // curl then avoids signals, which a multithreaded program needs for time-outs to work.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    std::string ca = CaFile();
    if (!ca.empty())
        curl_easy_setopt(c, CURLOPT_CAINFO, ca.c_str());
    // "*" bypasses proxies for every host, including proxies named by environment variables.
    if (req.conn.direct)
        curl_easy_setopt(c, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(req.timeouts.connectMs));
    // The idle time-out alone lets a server that trickles single bytes hold the transfer for ever.
    if (req.timeouts.lowSpeedBytes != 0 && req.timeouts.lowSpeedMs != 0) {
        curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, static_cast<long>(req.timeouts.lowSpeedBytes));
        // curl takes the low-speed window in whole seconds, so milliseconds are rounded up with a
        // minimum of 1: 1500 becomes 2, and 200 becomes 1.
        curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME,
                         static_cast<long>(std::max<DWORD>(1, (req.timeouts.lowSpeedMs + 999) / 1000)));
    }
    if (req.timeouts.totalMs != 0)
        curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(req.timeouts.totalMs));
    if (!req.conn.agent.empty())
        curl_easy_setopt(c, CURLOPT_USERAGENT, req.conn.agent.c_str());
    if (req.decoding) {
        // curl asks for the encodings; the reads decode, as far as the reader goes.
        curl_easy_setopt(c, CURLOPT_ACCEPT_ENCODING, "gzip, deflate");
        // Content decoding is turned off, so the body arrives still compressed and ReadDecoded
        // inflates it only as far as the reader asks.
        curl_easy_setopt(c, CURLOPT_HTTP_CONTENT_DECODING, 0L);
    }
    if (!req.conn.user.empty()) {
        curl_easy_setopt(c, CURLOPT_USERNAME, req.conn.user.c_str());
        curl_easy_setopt(c, CURLOPT_PASSWORD, req.conn.password.c_str());
        // curl picks Basic or Digest according to what the server's challenge offers.
        curl_easy_setopt(c, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC | CURLAUTH_DIGEST));
    }

    if (req.verb == "GET") {
        curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
    } else if (req.verb == "HEAD") {
        curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
    } else {
        // The size must be set before COPYPOSTFIELDS, which copies that many bytes, so the
        // caller's data need not outlive the call. A POST without data sends an empty body.
        if (req.verb == "POST" || optional) {
            curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE, static_cast<long>(optional ? optionalLength : 0));
            curl_easy_setopt(c, CURLOPT_COPYPOSTFIELDS, optional ? static_cast<const char*>(optional) : "");
        }
        // Any verb other than POST, including one carrying data, replaces the method word curl
        // would send.
        if (req.verb != "POST")
            curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, req.verb.c_str());
    }

    // Header lines: the request's own, then the ones given to the send. A Host header naming
    // the connection's host is left to curl, which adds the port and drops it on a redirect to
    // another host.
    curl_slist* list = nullptr;
    auto add = [&](const Header& h) {
        // Compared without regard to case, so a Host header that merely repeats the connection's
        // host is skipped.
        if (SameName(h.name, "Host") && SameName(h.value, req.conn.host))
            return;
        // An empty value is written as "Name;", the form curl sends as a header with an empty
        // value.
        std::string line = h.name + (h.value.empty() ? ";" : ": " + h.value);
        // If appending fails, the list is left as it was and that header is dropped.
        if (curl_slist* next = curl_slist_append(list, line.c_str()))
            list = next;
    };
    for (const auto& h : req.headers)
        add(h);
    for (const auto& h : extra)
        add(h);
    // Without this curl would wait for 100 Continue on larger bodies.
    if (curl_slist* next = curl_slist_append(list, "Expect:"))
        list = next;
    // The request owns the list; it must live as long as the easy handle, which keeps pointing at
    // it.
    req.headerList.reset(list);
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, list);

    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, OnHeader);
    // The callbacks receive the Request's address, so the Request must stay at one place in memory
    // for the life of the transfer; the registry's heap objects ensure this.
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &req);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, OnBody);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &req);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, OnProgress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &req);
    // Without this, curl would never call the progress function, and cancellation would be seen
    // only between polls.
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    // A transfer that may be given up (any, once the program closes) does not wait for a name
    // lookup in progress when it ends: the lookup finishes on its own.
    curl_easy_setopt(c, CURLOPT_QUICK_EXIT, 1L);

    if (curl_multi_add_handle(req.multi.get(), c) != CURLM_OK)
        return false;
    req.added = true;
    // The idle clock starts now. activitySeen is still false after Reset, so the connect time-out
    // is added until the first activity.
    req.lastActivity = std::chrono::steady_clock::now();
    return true;
}

// Returns the first answer header whose name matches, ignoring case.
const Header* FindHeader(const Request& req, const std::string& name) {
    for (const auto& h : req.answerHeaders)
        if (SameName(h.name, name))
            return &h;
    return nullptr;
}

// With decoding off, the body is handed over as it arrived. "GZIP" gives Gzip; "br" gives Unknown.
Decoder::Coding AnswerCoding(const Request& req) {
    if (!req.decoding)
        return Decoder::None;
    const Header* h = FindHeader(req, "Content-Encoding");
    const std::string coding = h ? Trim(h->value) : std::string();
    if (coding.empty() || SameName(coding, "identity"))
        return Decoder::None;
    if (SameName(coding, "gzip") || SameName(coding, "x-gzip"))
        return Decoder::Gzip;
    if (SameName(coding, "deflate"))
        return Decoder::Deflate;
    return Decoder::Unknown;
}

// Lets the transfer run until `wanted` bytes are there to read, or it has ended.
void WaitForBody(Request& r, size_t wanted) {
    // A body paused with nothing left unread is resumed straight away, since the reader is waiting
    // for more.
    if (r.bodyPos == r.body.size() && r.paused) {
        r.paused = false;
        curl_easy_pause(r.easy.get(), CURLPAUSE_CONT);
    }
    // Ready once wanted bytes are unread. Otherwise a pause is lifted on each check, so the pump
    // keeps the transfer moving until it ends.
    Pump(r, [&r, wanted] {
        if (r.body.size() - r.bodyPos >= wanted)
            return true;
        if (r.paused) {
            // The pause leaves nothing to wait for: let the transfer deliver again.
            r.paused = false;
            curl_easy_pause(r.easy.get(), CURLPAUSE_CONT);
        }
        return false;
    });
}

// Starts the inflater once the body's first bytes show what "deflate" holds: most servers send
// the zlib format, some the bare deflate data.
bool StartDecoder(Request& r, Decoder& d) {
    // 15 + 16 makes inflate expect the gzip format.
    int windowBits = 15 + 16;
    if (d.coding == Decoder::Deflate) {
        WaitForBody(r, 2);
        const size_t available = r.body.size() - r.bodyPos;
        const auto* b = reinterpret_cast<const unsigned char*>(r.body.data() + r.bodyPos);
        // Tests for a zlib header: the low nibble of the first byte is 8, and the first two bytes,
        // read as a big-endian number, divide by 31. For 0x78 0x9C, 0x789C = 30876 = 31 × 996, so
        // zlib (15) is used; anything else, or fewer than 2 bytes, is raw deflate (−15).
        const bool zlibHeader = available >= 2 && (b[0] & 0x0F) == 8 && (b[0] * 256 + b[1]) % 31 == 0;
        windowBits = zlibHeader ? 15 : -15;
    }
    // If initialisation fails, started stays false, and the destructor does not call inflateEnd.
    d.started = inflateInit2(&d.stream, windowBits) == Z_OK;
    return d.started;
}

// Decodes up to `toRead` bytes of the body into `out`; false when it cannot be decoded.
bool ReadDecoded(Request& r, Decoder& d, char* out, DWORD toRead, DWORD& produced) {
    produced = 0;
    // An unknown coding, or an inflater that cannot start, fails the read, and the caller then
    // marks the decoder failed.
    if (d.coding == Decoder::Unknown || (!d.started && !StartDecoder(r, d)))
        return false;
    // Keeps decoding until the request is filled or the transfer has nothing more to deliver.
    while (produced < toRead) {
        if (r.bodyPos == r.body.size()) {
            WaitForBody(r, 1);
            if (r.bodyPos == r.body.size())
                break; // the transfer is over
        }
        if (d.betweenMembers) {
            // Another member opens with the gzip magic. Anything else after a whole member (zero
            // padding, a line end, stray bytes that some servers add) is no part of the body, as
            // gzip tools read it; so is what follows a deflate stream.
            if (d.coding == Decoder::Gzip && !d.trailing) {
                WaitForBody(r, 2);
                const std::string_view next(r.body.data() + r.bodyPos, r.body.size() - r.bodyPos);
                // Only the two gzip magic bytes open another member. Anything else sets trailing,
                // which is sticky, so the rest of the transfer is skipped.
                d.trailing = !next.starts_with("\x1F\x8B");
                if (!d.trailing) {
                    if (inflateReset(&d.stream) != Z_OK)
                        return false;
                    d.betweenMembers = false;
                }
            }
            if (d.betweenMembers) {
                // Skipped input is consumed without decoding; the loop waits for the transfer to
                // end and discards what arrives.
                r.bodyPos = r.body.size();
                continue;
            }
        }
        z_stream& z = d.stream;
        const size_t available = r.body.size() - r.bodyPos;
        z.next_in = reinterpret_cast<Bytef*>(r.body.data() + r.bodyPos);
        // The cap keeps the count within uInt; the rest is fed on the next pass.
        z.avail_in = static_cast<uInt>(std::min<size_t>(available, 1u << 30));
        z.next_out = reinterpret_cast<Bytef*>(out + produced);
        z.avail_out = toRead - produced;
        const int rc = inflate(&z, Z_NO_FLUSH);
        // Input that inflate consumed moves the read position, and output is counted from the
        // space it used.
        r.bodyPos += available - z.avail_in;
        produced = toRead - z.avail_out;
        // Z_BUF_ERROR means no progress was possible with the buffers given, not a fault, so the
        // loop waits for more input.
        if (rc == Z_STREAM_END)
            d.betweenMembers = true;
        else if (rc != Z_OK && rc != Z_BUF_ERROR)
            return false;
    }
    // A stream the transfer left unfinished is a body cut short.
    return produced > 0 || d.betweenMembers || !r.done || r.result != CURLE_OK || d.stream.total_in == 0;
}

// The size asked for includes the terminator, but the size reported on success does not: "OK"
// needs 6 bytes and reports 4.
BOOL AnswerText(const std::string& text, void* buffer, DWORD* bufferLength) {
    std::u16string wide = Utf8ToWide(text);
    DWORD needed = static_cast<DWORD>((wide.size() + 1) * sizeof(char16_t));
    if (!buffer || *bufferLength < needed) {
        *bufferLength = needed;
        return Fail(ERROR_INSUFFICIENT_BUFFER);
    }
    auto* out = static_cast<char16_t*>(buffer);
    std::copy(wide.begin(), wide.end(), out);
    out[wide.size()] = u'\0';
    *bufferLength = static_cast<DWORD>(wide.size() * sizeof(char16_t));
    return TRUE;
}

// The buffer is checked first, so a short buffer reports sizeof(DWORD) even for text that is not a
// number.
BOOL AnswerNumber(const std::string& text, void* buffer, DWORD* bufferLength) {
    if (!buffer || *bufferLength < sizeof(DWORD)) {
        *bufferLength = sizeof(DWORD);
        return Fail(ERROR_INSUFFICIENT_BUFFER);
    }
    std::string t = Trim(text);
    // Only plain decimal digits count; a sign or any other character is reported as a missing
    // header.
    if (t.empty() || t.find_first_not_of("0123456789") != std::string::npos)
        return Fail(ERROR_HTTP_HEADER_NOT_FOUND);
    // At most 19 digits are parsed, which always fits in 64 bits; larger values are clamped, so
    // "5000000000" gives 0xFFFFFFFF.
    unsigned long long v = std::stoull(t.substr(0, 19));
    DWORD d = v > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<DWORD>(v);
    std::memcpy(buffer, &d, sizeof d);
    *bufferLength = sizeof(DWORD);
    return TRUE;
}

} // namespace

// The proxy arguments and flags are ignored; only the direct access type changes behaviour.
HINTERNET InternetOpenW(LPCWSTR agent, DWORD accessType, LPCWSTR, LPCWSTR, DWORD) {
    GlobalInit();
    auto s = std::make_unique<Session>();
    s->agent = Narrow(agent);
    s->direct = accessType == INTERNET_OPEN_TYPE_DIRECT;
    return Register(std::move(s));
}

// Takes the session's agent, proxy choice and time-outs as they stand now; session options set
// later do not reach this connection.
HINTERNET InternetConnectW(HINTERNET session, LPCWSTR serverName, INTERNET_PORT port, LPCWSTR userName,
                           LPCWSTR password, DWORD service, DWORD, DWORD_PTR) {
    auto* s = LookupAs<Session>(session, Kind::Session);
    if (!s)
        return nullptr;
    std::string host = Narrow(serverName);
    if (host.empty()) {
        SetLastError(ERROR_INTERNET_INVALID_URL);
        return nullptr;
    }
    auto c = std::make_unique<Connection>();
    c->timeouts = s->timeouts;
    c->agent = s->agent;
    c->direct = s->direct;
    c->host = host;
    c->port = port;
    c->user = Narrow(userName);
    c->password = Narrow(password);
    c->service = service;
    return Register(std::move(c));
}

// Every option reads one DWORD. Time-outs can be set on any level, but a child copies them only
// when it is opened after the change.
BOOL InternetSetOptionW(HINTERNET handle, DWORD option, const void* buffer, DWORD bufferLength) {
    InternetObject* obj = Lookup(handle);
    if (!obj)
        return Fail(ERROR_INVALID_HANDLE);
    if (!buffer || bufferLength < sizeof(DWORD))
        return Fail(ERROR_INVALID_PARAMETER);
    DWORD value = 0;
    std::memcpy(&value, buffer, sizeof value);
    switch (option) {
    case INTERNET_OPTION_CONNECT_TIMEOUT:
        obj->timeouts.connectMs = value;
        return TRUE;
    case INTERNET_OPTION_SEND_TIMEOUT:
        obj->timeouts.sendMs = value;
        return TRUE;
    case INTERNET_OPTION_RECEIVE_TIMEOUT:
        obj->timeouts.receiveMs = value;
        return TRUE;
    case INTERNET_OPTION_LOW_SPEED_LIMIT:
        obj->timeouts.lowSpeedBytes = value;
        return TRUE;
    case INTERNET_OPTION_LOW_SPEED_TIME:
        obj->timeouts.lowSpeedMs = value;
        return TRUE;
    case INTERNET_OPTION_TOTAL_TIMEOUT:
        obj->timeouts.totalMs = value;
        return TRUE;
    case INTERNET_OPTION_HTTP_DECODING:
        if (obj->kind != Kind::Request)
            return Fail(ERROR_INTERNET_INCORRECT_HANDLE_TYPE);
        // Takes effect at the next send, which asks for compressed answers, and at the first read,
        // which decodes them.
        static_cast<Request*>(obj)->decoding = value != 0;
        return TRUE;
    default:
        return Fail(ERROR_INVALID_PARAMETER);
    }
}

// Only HTTP connections can open requests; a null or empty verb means GET.
HINTERNET HttpOpenRequestW(HINTERNET connection, LPCWSTR verb, LPCWSTR objectName, LPCWSTR, LPCWSTR, LPCWSTR*,
                           DWORD flags, DWORD_PTR) {
    auto* c = LookupAs<Connection>(connection, Kind::Connection);
    if (!c)
        return nullptr;
    if (c->service != INTERNET_SERVICE_HTTP) {
        SetLastError(ERROR_INTERNET_INCORRECT_HANDLE_TYPE);
        return nullptr;
    }
    auto r = std::make_unique<Request>();
    r->timeouts = c->timeouts;
    // The request gets its own copy of the connection's fields.
    r->conn = *c;
    r->verb = verb && *verb ? Narrow(verb) : "GET";
    r->object = Narrow(objectName);
    r->flags = flags;
    return Register(std::move(r));
}

BOOL HttpAddRequestHeadersW(HINTERNET request, LPCWSTR headers, DWORD headersLength, DWORD modifiers) {
    auto* r = LookupAs<Request>(request, Kind::Request);
    if (!r)
        return FALSE;
    // A text that yields no "name: value" line is rejected.
    auto parsed = ParseHeaderLines(Narrow(headers, headersLength));
    if (parsed.empty())
        return Fail(ERROR_INVALID_PARAMETER);
    for (auto& h : parsed) {
        auto it = std::find_if(r->headers.begin(), r->headers.end(),
                               [&](const Header& e) { return SameName(e.name, h.name); });
        bool exists = it != r->headers.end();
        // REPLACE on an existing header changes the first header of that name, or removes it when
        // the new value is empty. Without an existing header, REPLACE adds one only together with
        // ADD or ADD_IF_NEW.
        if (modifiers & HTTP_ADDREQ_FLAG_REPLACE) {
            if (exists) {
                if (h.value.empty())
                    r->headers.erase(it);
                else
                    it->value = h.value;
                continue;
            }
            if (!(modifiers & (HTTP_ADDREQ_FLAG_ADD | HTTP_ADDREQ_FLAG_ADD_IF_NEW)))
                return Fail(ERROR_HTTP_HEADER_NOT_FOUND);
            r->headers.push_back(h);
        } else if (modifiers & HTTP_ADDREQ_FLAG_ADD_IF_NEW) {
            // ADD_IF_NEW refuses a name that is already present. Headers added earlier in the same
            // call stay added.
            if (exists)
                return Fail(ERROR_INVALID_PARAMETER);
            r->headers.push_back(h);
        } else {
            // With no modifier, duplicates are kept and each one is sent.
            r->headers.push_back(h);
        }
    }
    return TRUE;
}

// The headers given here apply to this send only; headers added to the request apply to every
// send.
BOOL HttpSendRequestW(HINTERNET request, LPCWSTR headers, DWORD headersLength, const void* optional,
                      DWORD optionalLength) {
    auto* r = LookupAs<Request>(request, Kind::Request);
    if (!r)
        return FALSE;
    std::vector<Header> extra = ParseHeaderLines(Narrow(headers, headersLength));
    if (!SetupTransfer(*r, extra, optional, optionalLength))
        return Fail(ERROR_INTERNET_INTERNAL_ERROR);
    // The answer is ready once its headers are complete and its body has begun (bodies of
    // redirects and challenges never reach us), or the transfer has ended.
    Pump(*r, [r] { return r->headersComplete && r->sawBody; });
    // A transfer that ended in failure before a final answer fails here; one that failed within
    // the body of a final answer reports the failure to the reads.
    bool finalAnswer = r->headersComplete && r->status >= 200 && !(r->status >= 300 && r->status < 400);
    // A refused connection fails here with its mapped error, as does a redirect limit hit while a
    // 3xx was current. A 200 whose body breaks off succeeds, and its reads report the failure.
    if (r->done && r->result != CURLE_OK && !finalAnswer) {
        DWORD err = MapCurlError(r->result);
        r->Reset();
        return Fail(err);
    }
    // The transfer ended without any status line, though curl reported no error.
    if (r->status == 0) {
        r->Reset();
        return Fail(ERROR_INTERNET_CONNECTION_ABORTED);
    }
    return TRUE;
}

// Only the first instance of a header can be queried; on success the index moves to 1, so a loop
// over instances stops.
BOOL HttpQueryInfoW(HINTERNET request, DWORD infoLevel, void* buffer, DWORD* bufferLength, DWORD* index) {
    auto* r = LookupAs<Request>(request, Kind::Request);
    if (!r)
        return FALSE;
    if (!bufferLength)
        return Fail(ERROR_INVALID_PARAMETER);
    if (r->status == 0)
        return Fail(ERROR_HTTP_HEADER_NOT_FOUND);
    if (index && *index > 0)
        return Fail(ERROR_HTTP_HEADER_NOT_FOUND);
    bool number = (infoLevel & HTTP_QUERY_FLAG_NUMBER) != 0;
    // The low 16 bits select what to answer; modifier flags such as HTTP_QUERY_FLAG_NUMBER sit in
    // the bits above.
    DWORD level = infoLevel & 0xFFFF;
    std::string text;
    switch (level) {
    case HTTP_QUERY_STATUS_CODE:
        text = std::to_string(r->status);
        break;
    case HTTP_QUERY_STATUS_TEXT: {
        // The reason text follows the second space: "HTTP/1.1 404 Not Found" gives "Not Found". A
        // status line with no reason gives an empty text.
        size_t sp = r->statusLine.find(' ');
        sp = sp == std::string::npos ? sp : r->statusLine.find(' ', sp + 1);
        text = sp == std::string::npos ? std::string() : r->statusLine.substr(sp + 1);
        break;
    }
    case HTTP_QUERY_RAW_HEADERS:
    case HTTP_QUERY_RAW_HEADERS_CRLF: {
        // The NUL-separated form ends with an extra NUL, and the CRLF form ends with a blank line.
        std::string separator =
            level == HTTP_QUERY_RAW_HEADERS_CRLF ? std::string("\r\n") : std::string(1, '\0');
        std::string s = r->statusLine + separator;
        for (const auto& h : r->answerHeaders)
            s += h.name + ": " + h.value + separator;
        s += separator;
        text = s;
        break;
    }
    default: {
        std::string name;
        switch (level) {
        case HTTP_QUERY_CONTENT_TYPE:
            name = "Content-Type";
            break;
        case HTTP_QUERY_CONTENT_LENGTH:
            name = "Content-Length";
            break;
        case HTTP_QUERY_LOCATION:
            name = "Location";
            break;
        case HTTP_QUERY_CUSTOM:
            if (!buffer)
                return Fail(ERROR_INVALID_PARAMETER);
            // The buffer carries the header name in and receives the value out.
            name = WideToUtf8(static_cast<const char16_t*>(buffer));
            break;
        default:
            return Fail(ERROR_HTTP_HEADER_NOT_FOUND);
        }
        const Header* h = FindHeader(*r, name);
        // For a body that will be decoded, Content-Length counts the compressed bytes, so it is
        // reported as missing.
        if (!h || (level == HTTP_QUERY_CONTENT_LENGTH && AnswerCoding(*r) != Decoder::None))
            return Fail(ERROR_HTTP_HEADER_NOT_FOUND);
        text = h->value;
    }
    }
    if (index)
        *index = 1;
    return number ? AnswerNumber(text, buffer, bufferLength) : AnswerText(text, buffer, bufferLength);
}

// Without a live transfer (never sent, or reset by a failed send) the read fails with
// ERROR_INTERNET_INCORRECT_HANDLE_TYPE.
BOOL InternetReadFile(HINTERNET request, void* buffer, DWORD toRead, DWORD* read) {
    auto* r = LookupAs<Request>(request, Kind::Request);
    if (!r || !read)
        return r ? Fail(ERROR_INVALID_PARAMETER) : FALSE;
    *read = 0;
    if (!r->easy)
        return Fail(ERROR_INTERNET_INCORRECT_HANDLE_TYPE);
    if (toRead == 0)
        return TRUE;
    DWORD limit = ReadLimit();
    if (limit != 0 && limit < toRead)
        toRead = limit;
    // The decoder is made on the first read, from the final answer's headers, and keeps that
    // coding for the rest of the body.
    if (!r->decoder && AnswerCoding(*r) != Decoder::None) {
        r->decoder = std::make_unique<Decoder>();
        r->decoder->coding = AnswerCoding(*r);
    }
    if (r->decoder) {
        if (r->decoder->failed)
            return Fail(ERROR_INTERNET_DECODING_FAILED);
        DWORD produced = 0;
        const bool decoded = ReadDecoded(*r, *r->decoder, static_cast<char*>(buffer), toRead, produced);
        r->decoder->failed = !decoded;
        *read = produced;
        // Bytes already decoded are handed over even if decoding then failed; the failed flag
        // makes the next read report it.
        if (produced > 0)
            return TRUE;
        if (r->done && r->result != CURLE_OK)
            return Fail(MapCurlError(r->result));
        return decoded ? TRUE : Fail(ERROR_INTERNET_DECODING_FAILED);
    }
    // Like the platform's synchronous reads: the whole amount unless the body ends first.
    WaitForBody(*r, toRead);
    // Short only when the body has ended or the transfer gave up; success with zero bytes read
    // marks the end of the body.
    size_t available = r->body.size() - r->bodyPos;
    if (available > 0) {
        DWORD n = static_cast<DWORD>(std::min<size_t>(available, toRead));
        std::memcpy(buffer, r->body.data() + r->bodyPos, n);
        r->bodyPos += n;
        *read = n;
        return TRUE;
    }
    if (r->done && r->result != CURLE_OK)
        return Fail(MapCurlError(r->result));
    return TRUE;
}

// Removed from the registry under the lock and deleted outside it. Only this object goes; handles
// opened from it keep working, because they hold copies of what they need.
BOOL InternetCloseHandle(HINTERNET handle) {
    InternetObject* obj = nullptr;
    {
        std::lock_guard lock(g_handlesMutex);
        auto it = g_handles.find(static_cast<InternetObject*>(handle));
        if (it == g_handles.end())
            return Fail(ERROR_INVALID_HANDLE);
        obj = *it;
        g_handles.erase(it);
    }
    delete obj; // the registry owned it
    return TRUE;
}

void SetInternetCaFile(const std::string& pemPath) {
    std::lock_guard lock(g_caMutex);
    g_caFile = pemPath;
}

// Stores the pointer for this thread only; nullptr removes it.
void SetInternetThreadCancelFlag(const std::atomic<bool>* flag) {
    t_cancel = flag;
}

// Scopes nest on their thread; each destructor removes the innermost flag, so scopes must end in
// reverse order of creation.
InternetCancelScope::InternetCancelScope(const std::atomic<bool>& flag) {
    t_scopes.push_back(&flag);
}

InternetCancelScope::~InternetCancelScope() {
    t_scopes.pop_back();
}

// Seen by every thread's transfers at their next pump step or progress call.
void SetInternetClosing(bool closing) {
    g_closing.store(closing);
}

bool IsInternetClosing() {
    return g_closing.load();
}

// 0 lifts the cap.
void SetInternetReadLimit(DWORD maxBytesPerRead) {
    g_readLimit.store(maxBytesPerRead);
}
