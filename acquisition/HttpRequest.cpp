/*
 * Carries one HTTP or HTTPS request through WinINet. SetUrl splits the address into host, port,
 * path and credentials, and Execute checks the preconditions and sends, repeating the send while
 * the login prompt answers a 401. It then reads the body into memory or streams it into a file. A
 * COMM_COMPONENT_EXCEPTION_CODE thrown on the way is handed to ReportError; any other exception
 * only turns the status into failed or aborted. A download is written to a ".part" file that takes
 * the target's name only once complete, and the response is decoded by its content type, with
 * UTF-8 bodies passed on without re-encoding.
 */
#include "acquisition/HttpRequest.h"

#include "acquisition/CodePage.h"
#include "acquisition/InternetConnection.h"
#include "platform/files/File.h"
#include "platform/files/Files.h"
#include "platform/net/UrlMon.h"
#include "platform/text/Text.h"
#include "resources/StringTable.h"
#include "storage/Data.h"
#include "storage/SafeFileName.h"

#include <algorithm>
#include <memory>
#include <string_view>

namespace {

// A failure that ends the request as HTTPREQ_STATUS_FAILED without a box.
struct RequestFailure {
    std::u16string text;
};

// Caught by Execute's catch-all, which does not read the text, so it reaches no box.
[[noreturn]] void Fail(std::u16string text) {
    throw RequestFailure{std::move(text)};
}

// substr clamps at the string's end, so a string shorter than the prefix just compares unequal.
bool StartsWith(std::u16string_view s, std::u16string_view prefix) {
    return s.substr(0, prefix.size()) == prefix;
}

// "%40" and the like in a URL's user information stand for their UTF-8 bytes.
std::u16string DecodePercentEscapes(std::u16string_view text) {
    // Works on the UTF-8 bytes, so "%C3%A9" comes back as one character and "a%40b" as "a@b".
    const std::string bytes = WideToUtf8(text);
    std::string out;
    auto hex = [](char c) {
        return c >= '0' && c <= '9'   ? c - '0'
               : c >= 'a' && c <= 'f' ? c - 'a' + 10
               : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                      : -1;
    };
    for (size_t i = 0; i < bytes.size(); ++i) {
        // Both hex digits must exist, so a '%' near the end or before non-hex characters ("%4",
        // "%zz") is kept as it stands.
        if (bytes[i] == '%' && i + 2 < bytes.size() && hex(bytes[i + 1]) >= 0 && hex(bytes[i + 2]) >= 0) {
            out += static_cast<char>(hex(bytes[i + 1]) * 16 + hex(bytes[i + 2]));
            i += 2;
        } else {
            out += bytes[i];
        }
    }
    return Utf8ToWide(out);
}

// A header added again replaces the earlier value, so when headers_ holds a name twice (HOST after
// a second SetUrl), the last entry wins.
constexpr DWORD kAddOrReplace = HTTP_ADDREQ_FLAG_REPLACE | HTTP_ADDREQ_FLAG_ADD_IF_NEW;
constexpr ULONGLONG kMinFreeStorage = 3ull * 1048576;

ULONGLONG FreeBytesOfDataVolume(bool& known) {
    ULONGLONG freeBytes = 0;
    // known is false when the volume cannot be queried; callers then treat free space as unknown,
    // not as none.
    known = GetDiskFreeSpaceEx(GetNetDataFolder(), &freeBytes, nullptr, nullptr) != FALSE;
    return freeBytes;
}

// At least 3 MB free, counted in whole megabytes.
bool HasFreeStorage() {
    bool known = false;
    ULONGLONG freeBytes = FreeBytesOfDataVolume(known);
    // Free space that cannot be learned counts as enough, so a failing query never stops a
    // download.
    return !known || (freeBytes / 1048576) * 1048576 >= kMinFreeStorage;
}

// The first call, with no buffer, only asks for the size; success there or a size of zero means
// there is no text. ok turns true only after the second call fills the buffer, which is then cut
// to the bytes returned.
std::u16string QueryText(HINTERNET request, DWORD level, bool& ok) {
    DWORD size = 0;
    ok = false;
    if (HttpQueryInfoW(request, level, nullptr, &size, nullptr) || size == 0)
        return {};
    std::u16string text(size / sizeof(char16_t) + 1, u'\0');
    DWORD bytes = static_cast<DWORD>(text.size() * sizeof(char16_t));
    if (!HttpQueryInfoW(request, level, text.data(), &bytes, nullptr))
        return {};
    ok = true;
    text.resize(bytes / sizeof(char16_t));
    return text;
}

} // namespace

// Every request starts with this header; a later AddHeader of the same name replaces it when sent.
CHttpRequest::CHttpRequest() {
    AddHeader(u"Accept", u"*/*");
}

// Releases the shared connection only when CheckPreconditions took it for this request.
CHttpRequest::~CHttpRequest() {
    CloseHandles();
    if (holdsConnection_)
        ReleaseInternetConnection();
}

void CHttpRequest::CloseHandles() {
    // Closes the request before its connection and the connection before the session, and nulls
    // each handle, so the repeated calls from SendRequest and the destructor are harmless.
    for (HINTERNET* h : {&request_, &connection_, &internet_}) {
        if (*h)
            InternetCloseHandle(*h);
        *h = nullptr;
    }
}

void CHttpRequest::SetUrl(const std::u16string& url) {
    url_ = url;
    std::u16string lower = MakeLower(url);
    // The scheme is matched on a lowercased copy, but url_ keeps the caller's case. An FTP address
    // is taken here and refused later by SendRequest.
    if (StartsWith(lower, u"ftp:")) {
        service_ = HTTPREQ_SERVICE_FTP;
    } else if (!StartsWith(lower, u"http://") && !StartsWith(lower, u"https://")) {
        // A host that merely begins with "http" ("httpbin.example/feed") has no scheme either.
        url_ = u"http://" + url_;
        service_ = HTTPREQ_SERVICE_HTTP;
    }
    // The HTTPS default port set here gives way to an explicit port parsed below.
    if (StartsWith(lower, u"https://")) {
        flags_ |= HTTPREQ_FLAG_SECURE;
        port_ = INTERNET_DEFAULT_HTTPS_PORT;
    }
    // Cleared so an earlier bad address given to this request does not stick to a good one.
    badUrl_ = false;
    size_t scheme = url_.find(u"://");
    size_t hostStart = scheme == std::u16string::npos ? 0 : scheme + 3;
    // The server part ends where the path, the query or the fragment begins.
    size_t end = url_.find_first_of(u"/?#", hostStart);
    if (end != std::u16string::npos)
        path_ = url_.substr(end);
    std::u16string_view server = std::u16string_view(url_).substr(
        hostStart, end == std::u16string::npos ? std::u16string::npos : end - hostStart);

    // "user:password@" in front of the host are credentials, never part of the host.
    if (size_t at = server.rfind(u'@'); at != std::u16string_view::npos) {
        std::u16string_view info = server.substr(0, at);
        size_t colon = info.find(u':');
        // The user name runs to the first colon and the password is the rest; with no colon the
        // password is empty.
        userName_ = DecodePercentEscapes(info.substr(0, colon));
        password_ = colon == std::u16string_view::npos ? std::u16string()
                                                       : DecodePercentEscapes(info.substr(colon + 1));
        server.remove_prefix(at + 1);
    }

    std::u16string_view host = server, port;
    bool hasPort = false;
    // "[::1]:8080" gives host "[::1]" and port "8080"; "[::1]x" and a missing ']' mark the address
    // bad.
    if (!server.empty() && server.front() == u'[') {
        // An IPv6 literal keeps its brackets, as addresses write it; its colons are no port.
        size_t close = server.find(u']');
        std::u16string_view rest =
            close == std::u16string_view::npos ? std::u16string_view() : server.substr(close + 1);
        if (close == std::u16string_view::npos || (!rest.empty() && rest.front() != u':'))
            badUrl_ = true;
        host = server.substr(0, close == std::u16string_view::npos ? server.size() : close + 1);
        hasPort = !rest.empty();
        port = hasPort ? rest.substr(1) : rest;
    } else if (size_t colon = server.find(u':'); colon != std::u16string_view::npos) {
        host = server.substr(0, colon);
        port = server.substr(colon + 1);
        hasPort = true;
    }
    // An empty port means the scheme's own; any other must be 1 to 65535 in digits, or the address
    // is refused rather than sent to some other port.
    if (hasPort && !port.empty()) {
        unsigned long value = 0;
        // The length and digit tests come first, so stoul only ever sees one to five digits and
        // cannot throw; "0" and "70000" are refused.
        if (port.size() > 5 || port.find_first_not_of(u"0123456789") != std::u16string_view::npos ||
            (value = std::stoul(WideToUtf8(port))) == 0 || value > 65535)
            badUrl_ = true;
        else
            port_ = static_cast<WORD>(value);
    }
    // host_ keeps IPv6 brackets, and this HOST entry is appended, so the last SetUrl's host is the
    // one sent.
    host_ = host;
    AddHeader(u"HOST", host_);
}

void CHttpRequest::SetUserAgent(const std::u16string& agent) {
    userAgent_ = agent;
    AddHeader(u"User-Agent", agent);
}

void CHttpRequest::AddHeader(const std::u16string& name, const std::u16string& value) {
    headers_.emplace_back(name, value);
}

void CHttpRequest::AddField(const std::u16string& name, const std::u16string& value) {
    fields_.emplace_back(name, value);
}

// Only sets the flag; Execute's InternetCancelScope and DownloadToFile's read loop are what act on
// it.
void CHttpRequest::Abort() {
    abort_ = true;
}

WORD CHttpRequest::Execute() {
    // What an earlier download of this file left when its process was killed goes first, whatever
    // becomes of this one.
    if (resultMode_ == HTTPREQ_RESULT_FILE && !targetFile_.empty())
        DeleteFile(PartialDownloadPath(targetFile_));
    // An abort reaches the transfer itself, not only the next read.
    const InternetCancelScope cancel(abort_);
    // A request given up, by its caller or by the program's close, failed for no fault to report.
    auto stopped = [this] { return abort_.load() || IsInternetClosing(); };
    // Reset per run, so an earlier run's answer never leaks into FailureTold.
    failureTold_ = false;
    try {
        CheckPreconditions();
        SendWithAuthentication();
        // Any other status, a 401 after a declined login included, becomes a RequestFailure, so
        // the caller gets FAILED rather than the server's code.
        if (status_ != 200)
            Fail(u"Connect Error!");
        if (resultMode_ == HTTPREQ_RESULT_FILE)
            DownloadToFile();
        else
            ReadToMemory();
        return status_;
    } catch (COMM_COMPONENT_EXCEPTION_CODE code) {
        // Whatever failure a cancel caused, a request that was stopped is reported as aborted.
        const COMM_COMPONENT_EXCEPTION_CODE reported = stopped() ? COMM_ERR_ABORTED : code;
        ReportError(*this, reported);
        // Every other code has its box, shown when this request may show one.
        failureTold_ = showErrors_ || reported == COMM_ERR_ABORTED || reported == COMM_ERR_CELLULAR_DECLINED;
        return status_;
    } catch (...) {
        // A failure of no code (RequestFailure and the like) has no box of its own.
    }
    // A failure without a code counts as told only when the request was stopped, since an abort
    // needs no box.
    failureTold_ = stopped();
    status_ = failureTold_ ? HTTPREQ_STATUS_ABORTED : HTTPREQ_STATUS_FAILED;
    return status_;
}

void CHttpRequest::CheckPreconditions() {
    // The shared connection is taken once per request object and kept across runs until the
    // destructor.
    if (!holdsConnection_) {
        if (!EnsureInternetConnection())
            throw COMM_ERR_CONNECT;
        holdsConnection_ = true;
    }
    if (!ConfirmCellularConnection())
        throw COMM_ERR_CELLULAR_DECLINED;
    if (userAgent_.empty())
        Fail(u"user agent is null!");
    if (url_.empty())
        Fail(u"url is null~");
    if (badUrl_)
        Fail(u"url is not valid~");
    // Runs after the URL checks, so stored credentials replace any written in the URL.
    ApplySavedCredentials();
}

void CHttpRequest::ApplySavedCredentials() {
    ICredentialStore* store = GetCredentialStore();
    std::u16string user, password;
    // Stored credentials apply only when both name and password are non-empty; the full URL is the
    // lookup tag.
    if (store && store->LoadAuth(url_, AUTH_TYPE_FEED, user, password) && !user.empty() &&
        !password.empty()) {
        userName_ = user;
        password_ = password;
    }
}

void CHttpRequest::SendWithAuthentication() {
    std::u16string label;
    bool save = false;
    // The first send goes without a label; each send after a rejected login shows the "login
    // unsuccessful" text. A request that shows no errors never prompts, so its 401 simply ends the
    // loop.
    for (bool first = true;; first = false) {
        if (!first)
            label = LoadLocalizedString(IDS_LOGIN_UNSUCCESSFUL);
        SendRequest();
        if (!showErrors_ || status_ != 401)
            break;
        ILoginPrompt* prompt = GetLoginPrompt();
        if (!prompt)
            break;
        LoginAnswer answer = prompt->Ask(url_, label);
        if (!answer.accepted)
            break;
        userName_ = answer.userName;
        password_ = answer.password;
        save = answer.save;
    }
    // Only the last answer's save choice counts, and only credentials that finally got a 200 are
    // stored.
    if (save && status_ == 200) {
        if (ICredentialStore* store = GetCredentialStore())
            store->SaveAuth(url_, userName_, password_, AUTH_TYPE_FEED);
    }
}

void CHttpRequest::SendRequest() {
    // Each attempt, every retry after a 401 included, starts from fresh handles carrying the
    // current user name and password.
    CloseHandles();
    internet_ = InternetOpenW(userAgent_.c_str(), INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0);
    if (!internet_)
        Fail(u"Internet open failed!");
    connection_ = InternetConnectW(internet_, host_.c_str(), port_, userName_.c_str(), password_.c_str(),
                                   service_, 0, 0);
    if (!connection_)
        Fail(u"Internet connection failed!");
    // timeout_ is in seconds; the three WinINet timeouts take milliseconds.
    DWORD ms = static_cast<DWORD>(timeout_) * 1000;
    for (DWORD option :
         {INTERNET_OPTION_CONNECT_TIMEOUT, INTERNET_OPTION_SEND_TIMEOUT, INTERNET_OPTION_RECEIVE_TIMEOUT})
        InternetSetOptionW(connection_, option, &ms, sizeof ms);
    // The memory deadline applies only to in-memory reads; a file download passes 0 instead.
    const DWORD deadlineMs = resultMode_ == HTTPREQ_RESULT_FILE ? 0 : memoryDeadline_ * 1000;
    const DWORD windowMs = lowSpeedWindow_ * 1000;
    InternetSetOptionW(connection_, INTERNET_OPTION_LOW_SPEED_LIMIT, &lowSpeedBytes_, sizeof lowSpeedBytes_);
    InternetSetOptionW(connection_, INTERNET_OPTION_LOW_SPEED_TIME, &windowMs, sizeof windowMs);
    InternetSetOptionW(connection_, INTERNET_OPTION_TOTAL_TIMEOUT, &deadlineMs, sizeof deadlineMs);
    if (service_ != HTTPREQ_SERVICE_HTTP)
        Fail(u"not support protocol~");

    bool post = (flags_ & HTTPREQ_FLAG_POST) != 0;
    // Reload and no cache write make WinINet fetch from the server each time and keep nothing in
    // its cache.
    DWORD openFlags = INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE;
    if (flags_ & HTTPREQ_FLAG_SECURE)
        openFlags |= INTERNET_FLAG_SECURE;
    request_ = HttpOpenRequestW(connection_, post ? u"POST" : u"GET", path_.c_str(), u"HTTP/1.1", nullptr,
                                nullptr, openFlags, 0);
    if (!request_)
        Fail(u"Open Request failed!");
    // A feed or a page may come compressed and is read decoded; a download is stored as sent.
    if (resultMode_ != HTTPREQ_RESULT_FILE) {
        const DWORD decode = 1;
        InternetSetOptionW(request_, INTERNET_OPTION_HTTP_DECODING, &decode, sizeof decode);
    }

    for (const auto& [name, value] : headers_) {
        // A line break would smuggle further header lines into the request.
        if (name.find_first_of(u"\r\n") != std::u16string::npos ||
            value.find_first_of(u"\r\n") != std::u16string::npos)
            Fail(u"add header item failed~");
        std::u16string line = name + u": " + value;
        if (!HttpAddRequestHeadersW(request_, line.c_str(), static_cast<DWORD>(-1), kAddOrReplace))
            Fail(u"add header item failed~");
    }

    BOOL sent = FALSE;
    if (post) {
        std::u16string body;
        // Names and values are joined as given, so callers must pass them already form-encoded.
        for (const auto& [name, value] : fields_) {
            if (!body.empty())
                body += u'&';
            body += name + u"=" + value;
        }
        std::string bytes = WideToUtf8(body);
        // A length of -1 tells WinINet that the header string ends at its terminating null.
        sent = HttpSendRequestW(request_, u"Content-Type: application/x-www-form-urlencoded",
                                static_cast<DWORD>(-1), bytes.data(), static_cast<DWORD>(bytes.size()));
    } else {
        sent = HttpSendRequestW(request_, nullptr, 0, nullptr, 0);
    }
    if (!sent)
        throw COMM_ERR_SEND;

    DWORD status = 0, size = sizeof status;
    if (!HttpQueryInfoW(request_, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status, &size, nullptr))
        Fail(u"failed to get server return code!");
    status_ = static_cast<WORD>(status);
    DWORD length = 0;
    size = sizeof length;
    // A missing or unreadable Content-Length gives 0, which later checks read as unknown.
    contentLength_ =
        HttpQueryInfoW(request_, HTTP_QUERY_CONTENT_LENGTH | HTTP_QUERY_FLAG_NUMBER, &length, &size, nullptr)
            ? length
            : 0;

    bool known = false;
    ULONGLONG freeBytes = FreeBytesOfDataVolume(known);
    // Refuses before a byte is read when the declared length exceeds the free space, for memory
    // reads as well as downloads.
    if (known && freeBytes < contentLength_)
        throw COMM_ERR_NO_STORAGE;

    DWORD rawSize = 0;
    // With no buffer the size query must fail to report a size; a success here leaves nothing to
    // read, so it counts as an error.
    if (HttpQueryInfoW(request_, HTTP_QUERY_RAW_HEADERS_CRLF, nullptr, &rawSize, nullptr))
        Fail(u"some error when getting header length");
    rawHeaders_.assign(rawSize / sizeof(char16_t) + 1, u'\0');
    DWORD rawBytes = static_cast<DWORD>(rawHeaders_.size() * sizeof(char16_t));
    if (!HttpQueryInfoW(request_, HTTP_QUERY_RAW_HEADERS_CRLF, rawHeaders_.data(), &rawBytes, nullptr))
        Fail(u"failed to get http header!");
    rawHeaders_.resize(rawBytes / sizeof(char16_t));
    bool typed = false;
    // Empty when the server sends no Content-Type; GetResponseText and the UTF-8 readers decode by
    // this value.
    contentType_ = QueryText(request_, HTTP_QUERY_CONTENT_TYPE, typed);

    if (checkMime_ && !CheckMimeType())
        Fail(u"Wrong Mime Type");
}

bool CHttpRequest::CheckMimeType() const {
    std::u16string mime;
    LPWSTR found = nullptr;
    // Asked from the URL alone, with no data; an answer here wins over the server's header.
    if (FindMimeFromData(nullptr, url_.c_str(), nullptr, 0, nullptr, 0, &found, 0) == S_OK && found) {
        mime = found;
        CoTaskMemFree(found);
    }
    if (mime.empty()) {
        bool ok = false;
        mime = QueryText(request_, HTTP_QUERY_CONTENT_TYPE, ok);
        if (!ok)
            return false;
        // Parameters and trailing spaces are dropped: "text/xml; charset=utf-8" becomes
        // "text/xml", which is then refused, since only the three types below pass.
        mime = mime.substr(0, mime.find(u';'));
        while (!mime.empty() && mime.back() == u' ')
            mime.pop_back();
    }
    return EqualsNoCase(mime, u"text/html") || EqualsNoCase(mime, u"text/plain") ||
           EqualsNoCase(mime, u"application/xml");
}

void CHttpRequest::ReadToMemory() {
    // A declared length over the cap fails before any read, and each append is checked too, so a
    // body without a length stays bounded.
    if (contentLength_ > kMaxMemoryBody)
        Fail(u"memory not enough~");
    std::string bytes;
    bytes.reserve(contentLength_); // grown by doubling, a large body would take up to twice its size
    const std::unique_ptr<char[]> block(new char[kMemoryReadSize]);
    char* buffer = block.get();
    for (;;) {
        DWORD n = 0;
        if (!InternetReadFile(request_, buffer, kMemoryReadSize, &n))
            throw COMM_ERR_SEND; // a transfer that broke off is no answer
        if (n == 0)
            break;
        if (bytes.size() + n > kMaxMemoryBody)
            Fail(u"memory not enough~");
        bytes.append(buffer, n);
    }
    // A body shorter than its declared length broke off and counts as a send failure.
    if (contentLength_ > 0 && bytes.size() < contentLength_)
        throw COMM_ERR_SEND;
    // body_ is replaced only after a complete read, so a failed read leaves it as it was.
    body_ = std::move(bytes);
}

std::u16string PartialDownloadPath(std::u16string_view target) {
    // "C:\x\ep.mp3" becomes "C:\x\" plus CutFileName("ep.mp3.part"); a target with no separator is
    // all leaf.
    const size_t slash = target.find_last_of(u"\\/");
    const size_t leaf = slash == std::u16string_view::npos ? 0 : slash + 1;
    // The suffix may not make a name the file system refuses: the stem gives way.
    return std::u16string(target.substr(0, leaf)) +
           CutFileName(std::u16string(target.substr(leaf)) + u".part");
}

void CHttpRequest::DownloadToFile() {
    // The transfer goes to a name of its own, and only a complete file takes the target's name:
    // a process killed on the way leaves no partial file that passes for the download.
    const std::u16string partial = PartialDownloadPath(targetFile_);
    CFile file;
    if (!file.Open(partial, GENERIC_WRITE, CREATE_ALWAYS))
        Fail(u"open file failed!");
    try {
        // Index into ReportDownloadProgress's thresholds; -1 once the last state is stored.
        int step = 0;
        std::vector<BYTE> pending;
        // Room for a full chunk plus one read, so the inserts below do not reallocate.
        pending.reserve(kChunkSize + kReadSize);
        BYTE buffer[kReadSize];
        // Marks instead of exact multiples, so reads of any size still trigger flushes and checks.
        ULONGLONG nextFlush = (bytesReceived_ + kChunkSize - 1) / kChunkSize * kChunkSize;
        ULONGLONG nextSpaceCheck =
            (bytesReceived_ + kSpaceCheckInterval - 1) / kSpaceCheckInterval * kSpaceCheckInterval;

        // Each write runs where the program serialises file writes and is waited for; the written
        // bytes then leave the front of pending and progress is reported.
        auto flush = [&](size_t count) {
            bool written =
                RunFileWrite([&] { return file.Write(pending.data(), static_cast<DWORD>(count)); });
            if (!written)
                throw COMM_ERR_FILE_WRITE;
            pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(count));
            ReportDownloadProgress(step);
        };

        for (;;) {
            // Checked once per read, so an abort takes effect after at most one read.
            if (abort_)
                throw COMM_ERR_ABORTED;
            DWORD n = 0;
            if (!InternetReadFile(request_, buffer, kReadSize, &n))
                throw COMM_ERR_SEND; // the partial file must not pass for a complete one
            if (n == 0) {
                // At the end of the stream the rest is written, then a total short of the declared
                // length counts as a broken transfer.
                if (!pending.empty())
                    flush(pending.size());
                if (contentLength_ > 0 && bytesReceived_ < contentLength_)
                    throw COMM_ERR_SEND;
                break;
            }
            pending.insert(pending.end(), buffer, buffer + n);
            if (bytesReceived_ >= nextSpaceCheck) {
                // The next check comes at the next multiple of kSpaceCheckInterval past the bytes
                // received.
                nextSpaceCheck = (bytesReceived_ / kSpaceCheckInterval + 1) * ULONGLONG{kSpaceCheckInterval};
                if (!HasFreeStorage())
                    throw COMM_ERR_NO_STORAGE;
            }
            bool mark = bytesReceived_ >= nextFlush;
            if (mark)
                nextFlush = (bytesReceived_ / kChunkSize + 1) * ULONGLONG{kChunkSize};
            // Full chunks are written as they build up; at a mark the remainder goes too, so the
            // file keeps pace with what has arrived.
            while (pending.size() >= kChunkSize)
                flush(kChunkSize);
            if (mark && !pending.empty())
                flush(pending.size());
            // Counted after the checks, so they see the total from before this read.
            bytesReceived_ += n;
        }
        // The file is flushed and closed before the rename, and the target is replaced only by a
        // complete file.
        if (!file.Flush())
            throw COMM_ERR_FILE_WRITE;
        file.Close();
        if (!MoveFileEx(partial, targetFile_, MOVEFILE_REPLACE_EXISTING))
            throw COMM_ERR_FILE_WRITE;
    } catch (...) {
        // On any failure the partial file is closed and deleted, and the exception goes on to
        // Execute.
        file.Close();
        DeleteFile(partial);
        throw;
    }
}

void CHttpRequest::ReportDownloadProgress(int& step) {
    // Five thresholds, so the states from DATA_STATE_STEP_FIRST to DATA_STATE_STEP_LAST must span
    // at most five.
    static constexpr unsigned kThresholds[] = {0, 20, 40, 60, 80};
    // Without a Content-Length there is no percentage to show.
    if (!notifier_ || !progressItem_ || step < 0 || contentLength_ == 0)
        return;
    // With 1000 declared bytes and 450 received the result is 45, which passes step 2's threshold
    // of 40 and stores DATA_STATE_STEP_FIRST + 2. Each call advances at most one step, so a jump
    // to 90% is told over several flushes.
    auto percent = static_cast<unsigned>(static_cast<double>(bytesReceived_) / contentLength_ * 100.0);
    if (kThresholds[step] > percent)
        return;
    notifier_->StoreProgressState(*progressItem_, DATA_STATE_STEP_FIRST + step);
    step = DATA_STATE_STEP_FIRST + step == DATA_STATE_STEP_LAST ? -1 : step + 1;
}

std::u16string CHttpRequest::GetResponseText() const {
    if (body_.empty())
        return {};
    // A body the content type cannot decode gives empty text.
    return DecodeBody(body_, WideToUtf8(contentType_)).value_or(std::u16string());
}

std::optional<size_t> CHttpRequest::Utf8BodyStart() const {
    // Most feeds are UTF-8: decoding them to UTF-16 and back would only copy them twice.
    return ::Utf8BodyStart(body_, WideToUtf8(contentType_));
}

std::string CHttpRequest::GetResponseUtf8() const {
    if (const std::optional<size_t> start = Utf8BodyStart())
        return body_.substr(*start);
    return WideToUtf8(GetResponseText());
}

// Moves the body out, so GetResponseText and GetBody find it empty afterwards; the clear gives the
// moved-from string a known state.
std::string CHttpRequest::TakeResponseUtf8() {
    const std::optional<size_t> start = Utf8BodyStart();
    if (!start)
        return WideToUtf8(GetResponseText());
    std::string text = std::move(body_);
    body_.clear();
    text.erase(0, *start);
    return text;
}

namespace {

template <class Text, class Read>
bool DownloadXml(const std::u16string& url, Text& text, bool showErrors, bool* told, Read read) {
    CHttpRequest request;
    request.SetUrl(url);
    request.SetUserAgent(u"Nuvra");
    request.SetShowErrors(showErrors);
    if (request.Execute() != 200) {
        if (told)
            *told = request.FailureTold();
        return false;
    }
    text = read(request);
    return true;
}

} // namespace

bool DownloadXmlDoc(const std::u16string& url, std::u16string& text, bool showErrors, bool* told) {
    return DownloadXml(url, text, showErrors, told,
                       [](const CHttpRequest& r) { return r.GetResponseText(); });
}

bool DownloadXmlUtf8(const std::u16string& url, std::string& text, bool showErrors, bool* told) {
    return DownloadXml(url, text, showErrors, told, [](CHttpRequest& r) { return r.TakeResponseUtf8(); });
}

bool DownloadListUtf8(const std::u16string& url, std::string& text, bool showErrors, bool* told) {
    // The list is taken as raw bytes and turned into UTF-8 by its content type.
    return DownloadXml(url, text, showErrors, told, [](const CHttpRequest& r) {
        const std::span<const BYTE> body = r.GetBody();
        return ListAsUtf8(std::string_view(reinterpret_cast<const char*>(body.data()), body.size()),
                          WideToUtf8(r.GetContentType()));
    });
}
