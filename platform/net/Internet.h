// The platform's HTTP client calls, carried out by libcurl.
//
// Handles form a tree: an Internet session, its connections (host, port, credentials) and their
// requests. HttpSendRequestW returns once the final answer's headers are in (redirects and
// authentication challenges are handled inside); InternetReadFile then streams the body and
// returns as soon as some bytes are there, so short reads are normal.
//
// Security: certificates and host names are always checked; redirects go to http and https only
// and never from https down to http; credentials are sent only to the connection's own host, as
// Basic or Digest answers to a challenge. Proxies come from the environment (http_proxy,
// https_proxy, no_proxy), which is how this system is configured.
#pragma once

#include "platform/kernel/Error.h"
#include "platform/kernel/Types.h"

#include <atomic>
#include <string>

using HINTERNET = void*;
using INTERNET_PORT = WORD;

constexpr DWORD INTERNET_OPEN_TYPE_PRECONFIG = 0;
constexpr DWORD INTERNET_OPEN_TYPE_DIRECT = 1;

constexpr INTERNET_PORT INTERNET_DEFAULT_HTTP_PORT = 80;
constexpr INTERNET_PORT INTERNET_DEFAULT_HTTPS_PORT = 443;

constexpr DWORD INTERNET_SERVICE_FTP = 1;
constexpr DWORD INTERNET_SERVICE_HTTP = 3;

// Options (milliseconds, a DWORD each). The receive time-out bounds any stretch in which
// nothing is sent or received; the send time-out is accepted and has no further effect.
constexpr DWORD INTERNET_OPTION_CONNECT_TIMEOUT = 2;
constexpr DWORD INTERNET_OPTION_SEND_TIMEOUT = 5;
constexpr DWORD INTERNET_OPTION_RECEIVE_TIMEOUT = 6;
// This layer's own options, set on a session, connection or request before the send: a transfer
// that moves fewer than LOW_SPEED_LIMIT bytes a second for LOW_SPEED_TIME ms on end fails as a
// time-out, however often single bytes arrive; so does one still running TOTAL_TIMEOUT ms after
// its send. 0 (the default) turns either off. A transfer paused because the reader has not taken
// what arrived is never too slow.
constexpr DWORD INTERNET_OPTION_LOW_SPEED_LIMIT = 0x7F000001u;
constexpr DWORD INTERNET_OPTION_LOW_SPEED_TIME = 0x7F000002u;
constexpr DWORD INTERNET_OPTION_TOTAL_TIMEOUT = 0x7F000003u;

// On a request, before the send (a DWORD, not 0 to turn it on): the answer may come compressed
// (gzip or deflate are asked for) and reads deliver its decoded bytes. The Content-Length of such an
// answer counts its encoded bytes, so the query for it then finds none; the raw headers keep it.
// Off (the default), a body is read as the server sent it, whatever its Content-Encoding.
constexpr DWORD INTERNET_OPTION_HTTP_DECODING = 65;

// Request flags.
constexpr DWORD INTERNET_FLAG_RELOAD = 0x80000000u;
constexpr DWORD INTERNET_FLAG_NO_CACHE_WRITE = 0x04000000u;
constexpr DWORD INTERNET_FLAG_SECURE = 0x00800000u;

// Header flags.
constexpr DWORD HTTP_ADDREQ_FLAG_ADD_IF_NEW = 0x10000000u;
constexpr DWORD HTTP_ADDREQ_FLAG_ADD = 0x20000000u;
constexpr DWORD HTTP_ADDREQ_FLAG_REPLACE = 0x80000000u;

// Queries. With HTTP_QUERY_FLAG_NUMBER the answer is a DWORD, otherwise wide text.
constexpr DWORD HTTP_QUERY_CONTENT_TYPE = 1;
constexpr DWORD HTTP_QUERY_CONTENT_LENGTH = 5;
constexpr DWORD HTTP_QUERY_STATUS_CODE = 19;
constexpr DWORD HTTP_QUERY_STATUS_TEXT = 20;
constexpr DWORD HTTP_QUERY_RAW_HEADERS = 21;
constexpr DWORD HTTP_QUERY_RAW_HEADERS_CRLF = 22;
constexpr DWORD HTTP_QUERY_LOCATION = 33;
constexpr DWORD HTTP_QUERY_CUSTOM = 65535;
constexpr DWORD HTTP_QUERY_FLAG_NUMBER = 0x20000000u;

// Error codes that GetLastError reports after a failed call below (with those of platform/kernel/Error.h).
constexpr DWORD ERROR_INTERNET_TIMEOUT = 12002;
constexpr DWORD ERROR_INTERNET_INTERNAL_ERROR = 12004;
constexpr DWORD ERROR_INTERNET_INVALID_URL = 12005;
constexpr DWORD ERROR_INTERNET_UNRECOGNIZED_SCHEME = 12006;
constexpr DWORD ERROR_INTERNET_NAME_NOT_RESOLVED = 12007;
constexpr DWORD ERROR_INTERNET_INCORRECT_HANDLE_TYPE = 12018;
constexpr DWORD ERROR_INTERNET_CANNOT_CONNECT = 12029;
constexpr DWORD ERROR_INTERNET_CONNECTION_ABORTED = 12030;
constexpr DWORD ERROR_INTERNET_INVALID_CA = 12045;
constexpr DWORD ERROR_HTTP_HEADER_NOT_FOUND = 12150;
constexpr DWORD ERROR_INTERNET_DECODING_FAILED = 12155;
constexpr DWORD ERROR_HTTP_REDIRECT_FAILED = 12156;
constexpr DWORD ERROR_INTERNET_SECURE_FAILURE = 12175;

HINTERNET InternetOpenW(LPCWSTR agent, DWORD accessType, LPCWSTR proxy, LPCWSTR proxyBypass, DWORD flags);
HINTERNET InternetConnectW(HINTERNET session, LPCWSTR serverName, INTERNET_PORT port, LPCWSTR userName,
                           LPCWSTR password, DWORD service, DWORD flags, DWORD_PTR context);
BOOL InternetSetOptionW(HINTERNET handle, DWORD option, const void* buffer, DWORD bufferLength);
HINTERNET HttpOpenRequestW(HINTERNET connection, LPCWSTR verb, LPCWSTR objectName, LPCWSTR version,
                           LPCWSTR referrer, LPCWSTR* acceptTypes, DWORD flags, DWORD_PTR context);
// `headers` holds one or more "Name: value" lines separated by CR LF; length -1 means terminated.
BOOL HttpAddRequestHeadersW(HINTERNET request, LPCWSTR headers, DWORD headersLength, DWORD modifiers);
BOOL HttpSendRequestW(HINTERNET request, LPCWSTR headers, DWORD headersLength, const void* optional,
                      DWORD optionalLength);
// Buffer length is in bytes, in and out. A buffer too small (or none) fails with
// ERROR_INSUFFICIENT_BUFFER and reports the size needed, terminator included.
BOOL HttpQueryInfoW(HINTERNET request, DWORD infoLevel, void* buffer, DWORD* bufferLength, DWORD* index);
// Reads `toRead` bytes, fewer only at the end of the body. TRUE with 0 bytes read is the end of
// the body; FALSE is a failed transfer (a dropped connection, a body cut short of its length, a
// time-out) after every byte that did arrive was delivered. A compressed body being decoded is
// decoded only as far as the reads ask; one that is not well-formed, ends early or uses another
// encoding fails with ERROR_INTERNET_DECODING_FAILED.
BOOL InternetReadFile(HINTERNET request, void* buffer, DWORD toRead, DWORD* read);
BOOL InternetCloseHandle(HINTERNET handle);

// Certificate authorities to trust in place of the system's (a PEM file); empty restores the
// system's. Meant for tests with a locally made certificate.
void SetInternetCaFile(const std::string& pemPath);
// Transfers made on the calling thread end at once, as failed, once `*flag` is set (a worker that
// must stop gives them up within a tenth of a second); null removes the flag.
void SetInternetThreadCancelFlag(const std::atomic<bool>* flag);
// The same for the transfers made on the calling thread while the scope lasts, besides the flags
// set already: one request's own stop.
class InternetCancelScope {
public:
    explicit InternetCancelScope(const std::atomic<bool>& flag);
    ~InternetCancelScope();
    InternetCancelScope(const InternetCancelScope&) = delete;
    InternetCancelScope& operator=(const InternetCancelScope&) = delete;
};
// The program is closing: every transfer of every thread ends the same way within a tenth of a
// second, and new ones fail at once, until it is turned off again (tests).
void SetInternetClosing(bool closing);
bool IsInternetClosing();
// For tests: caps every read at this many bytes, acting out a network that delivers in small
// pieces; 0 removes the cap.
void SetInternetReadLimit(DWORD maxBytesPerRead);
