// One HTTP or HTTPS request and its answer: kept in memory or streamed to a file.
//
// Execute never throws. It makes sure of a data connection, sends stored credentials, asks for
// new ones on a 401 when the request may show errors, and ends with 200, HTTPREQ_STATUS_ABORTED
// or HTTPREQ_STATUS_FAILED. A download is written under a name of its own (PartialDownloadPath)
// and takes the target's name only once complete; one that fails or is stopped leaves no file
// behind (an earlier complete file of the target's name stays), and a body
// that ends early (a dropped connection, fewer bytes than its Content-Length) is a failure; so
// is an answer too long to keep in memory (kMaxMemoryBody).
#pragma once

#include "acquisition/HttpHooks.h"
#include "platform/kernel/Kernel.h"
#include "platform/net/Internet.h"

#include <atomic>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

class Data;

// Failure codes, thrown by value inside a request.
enum COMM_COMPONENT_EXCEPTION_CODE : int {
    COMM_ERR_CONNECT = 1,
    COMM_ERR_CELLULAR_DECLINED = 2,
    COMM_ERR_ABORTED = 3,
    COMM_ERR_SEND = 4,
    COMM_ERR_NO_STORAGE = 5,
    COMM_ERR_FILE_WRITE = 6,
};

constexpr DWORD HTTPREQ_RESULT_MEMORY = 0;
constexpr DWORD HTTPREQ_RESULT_FILE = 1;
constexpr BYTE HTTPREQ_SERVICE_FTP = 1;
constexpr BYTE HTTPREQ_SERVICE_HTTP = 3;
constexpr DWORD HTTPREQ_FLAG_POST = 2;
constexpr DWORD HTTPREQ_FLAG_SECURE = 8;
constexpr WORD HTTPREQ_STATUS_ABORTED = 0;
constexpr WORD HTTPREQ_STATUS_FAILED = 0xFFFF;

class CHttpRequest {
public:
    // Reads are this size; file writes go out in blocks of at most kChunkSize bytes.
    static constexpr DWORD kReadSize = 1024;
    // An answer kept in memory is read in blocks of this size: a feed of megabytes in a few
    // hundred reads rather than thousands.
    static constexpr DWORD kMemoryReadSize = 65536;
    static constexpr DWORD kChunkSize = 16384;
    // Free space of the data volume is checked each time this many more bytes came in.
    static constexpr DWORD kSpaceCheckInterval = 512000;
    // An answer kept in memory (a feed, a page) may not be longer: far above any real feed, it
    // keeps an endless body from taking all memory. Longer answers fail with nothing kept. A
    // compressed answer is counted as it decodes, so a small one that decodes to more fails too.
    static constexpr DWORD kMaxMemoryBody = 64u * 1024 * 1024;
    // Every transfer slower than the floor for a whole window fails like a dropped connection, so
    // a server that trickles its answer cannot hold a worker for ever; an answer kept in memory
    // must also be complete within the deadline.
    static constexpr DWORD kLowSpeedBytesPerSecond = 1024;
    static constexpr DWORD kLowSpeedWindowSeconds = 60;
    static constexpr DWORD kMemoryDeadlineSeconds = 300;

    CHttpRequest();
    ~CHttpRequest();
    CHttpRequest(const CHttpRequest&) = delete;
    CHttpRequest& operator=(const CHttpRequest&) = delete;

    // Stores and splits the URL; an address without "http://", "https://" or "ftp:" gets
    // "http://" in front. User information ("user:password@") becomes the request's credentials
    // (stored ones win), an IPv6 literal stays the host with its brackets, and a port that is not
    // 1 to 65535 makes Execute fail without connecting. Adds the header ("HOST", host).
    void SetUrl(const std::u16string& url);
    // Required; also sent as header "User-Agent".
    void SetUserAgent(const std::u16string& agent);
    void AddHeader(const std::u16string& name, const std::u16string& value);
    void AddField(const std::u16string& name, const std::u16string& value);
    void SetFlags(DWORD bits) { flags_ |= bits; }
    // Stops the request at once, in whatever phase it is (a name lookup, the connection, a read);
    // callable from any thread. The request ends as HTTPREQ_STATUS_ABORTED, without a box, as
    // every request does once the program closes (SetInternetClosing).
    void Abort();

    // Settings that callers make before Execute.
    void SetShowErrors(bool on) { showErrors_ = on; }
    void SetCheckMime(bool on) { checkMime_ = on; }
    void SetResultMode(DWORD mode) { resultMode_ = mode; }
    void SetTargetFile(const std::u16string& devicePath) { targetFile_ = devicePath; }
    // The object whose data state shows a download's progress, and who reports it.
    void SetProgress(Data* item, IDownloadNotifier* notifier) {
        progressItem_ = item;
        notifier_ = notifier;
    }
    // Other limits than the k... constants above, for tests; 0 turns a limit off.
    void SetTransferLimits(DWORD lowSpeedBytesPerSecond, DWORD lowSpeedWindowSeconds,
                           DWORD memoryDeadlineSeconds) {
        lowSpeedBytes_ = lowSpeedBytesPerSecond;
        lowSpeedWindow_ = lowSpeedWindowSeconds;
        memoryDeadline_ = memoryDeadlineSeconds;
    }

    WORD Execute();
    // The body as text, decoded with the charset its byte-order mark or its declaration names, else
    // the Content-Type's charset (DecodeText); empty when there is no body.
    std::u16string GetResponseText() const;
    // The same text in UTF-8; a body that is well-formed UTF-8 already is handed on unconverted.
    std::string GetResponseUtf8() const;
    // GetResponseUtf8 that hands a UTF-8 body over instead of copying it; the request holds no
    // body afterwards.
    std::string TakeResponseUtf8();

    // What the request holds.
    const std::u16string& GetUrl() const { return url_; }
    const std::u16string& GetHost() const { return host_; }
    const std::u16string& GetPath() const { return path_; }
    WORD GetPort() const { return port_; }
    BYTE GetService() const { return service_; }
    DWORD GetFlags() const { return flags_; }
    WORD GetStatus() const { return status_; }
    void SetStatus(WORD status) { status_ = status; }
    // After a failed Execute: true when nothing is left for the caller to say, because a box said
    // what failed, the person declined the connection, or the request was stopped. A failure that
    // no box reported (an answer other than 200, an address the request refuses) leaves it false.
    bool FailureTold() const { return failureTold_; }
    bool GetShowErrors() const { return showErrors_; }
    DWORD GetContentLength() const { return contentLength_; }
    DWORD GetBytesReceived() const { return bytesReceived_; }
    std::span<const BYTE> GetBody() const {
        return {reinterpret_cast<const BYTE*>(body_.data()), body_.size()};
    }
    const std::u16string& GetContentType() const { return contentType_; }
    const std::u16string& GetRawHeaders() const { return rawHeaders_; }
    const std::vector<std::pair<std::u16string, std::u16string>>& GetHeaders() const { return headers_; }
    const std::u16string& GetUserName() const { return userName_; }

private:
    // Where a body that can go to the parser as it is begins (after a byte-order mark); none when
    // it must be decoded.
    std::optional<size_t> Utf8BodyStart() const;
    void CheckPreconditions();
    void ApplySavedCredentials();
    void SendWithAuthentication();
    void SendRequest();
    bool CheckMimeType() const;
    void ReadToMemory();
    void DownloadToFile();
    void ReportDownloadProgress(int& step);
    void CloseHandles();

    HINTERNET internet_ = nullptr;
    HINTERNET connection_ = nullptr;
    HINTERNET request_ = nullptr;
    bool holdsConnection_ = false;
    std::u16string userAgent_;
    std::u16string url_;
    std::u16string host_;
    std::u16string path_;
    std::u16string userName_;
    std::u16string password_;
    Data* progressItem_ = nullptr;
    IDownloadNotifier* notifier_ = nullptr;
    std::u16string targetFile_;
    DWORD bytesReceived_ = 0;
    DWORD contentLength_ = 0;
    DWORD resultMode_ = HTTPREQ_RESULT_MEMORY;
    bool checkMime_ = false;
    std::atomic<bool> abort_{false};
    bool showErrors_ = true;
    bool badUrl_ = false;
    bool failureTold_ = false;
    std::vector<std::pair<std::u16string, std::u16string>> headers_;
    std::vector<std::pair<std::u16string, std::u16string>> fields_;
    std::u16string rawHeaders_;
    std::u16string contentType_; // of the answer, parameters and all
    std::string body_;           // a string, so that a UTF-8 body can go to the parser without a copy
    BYTE service_ = HTTPREQ_SERVICE_HTTP;
    WORD timeout_ = 30;
    DWORD lowSpeedBytes_ = kLowSpeedBytesPerSecond;
    DWORD lowSpeedWindow_ = kLowSpeedWindowSeconds;
    DWORD memoryDeadline_ = kMemoryDeadlineSeconds;
    WORD port_ = INTERNET_DEFAULT_HTTP_PORT;
    WORD status_ = 0;
    DWORD flags_ = 0;
};

// The name a download to `target` is written under until it is complete: beside it, the target's
// name with ".part" added (its stem cut so that the name stays a valid one).
std::u16string PartialDownloadPath(std::u16string_view target);

// Fetches `url` as text with the user agent "Nuvra". True (and the text) only on 200; otherwise
// the text is left alone and `told`, when given, says whether the failure needs no further word
// (CHttpRequest::FailureTold).
bool DownloadXmlDoc(const std::u16string& url, std::u16string& text, bool showErrors, bool* told = nullptr);
// The same, with the text in UTF-8.
bool DownloadXmlUtf8(const std::u16string& url, std::string& text, bool showErrors, bool* told = nullptr);
// DownloadXmlUtf8 of a list a person keeps (OPML), read as ListAsUtf8 reads it.
bool DownloadListUtf8(const std::u16string& url, std::string& text, bool showErrors, bool* told = nullptr);
