/*
 * Keeps one process-wide connection-manager handle that all requests share, with a count of its
 * users, both guarded by one mutex. EnsureInternetConnection tries the Internet destination first
 * and falls back to ConnectAnyDestination; on success it counts the caller as a user. Each true
 * answer must be matched by one ReleaseInternetConnection, which gives the handle back when the
 * count reaches zero. ConfirmCellularConnection asks before a connected cellular network is used,
 * until the person agrees once. ReportError turns a failure code into the request's final status
 * and, when the request allows it, a message box.
 */
#include "acquisition/InternetConnection.h"

#include "acquisition/HttpHooks.h"
#include "acquisition/HttpRequest.h"
#include "platform/net/ConnMgr.h"
#include "platform/window/MessageBox.h"
#include "platform/kernel/Time.h"
#include "resources/StringTable.h"

#include <mutex>
#include <string>
#include <vector>

namespace {

// Each blocking establish call may take up to 20 seconds.
constexpr DWORD kConnectTimeoutMs = 20000;
// A destination that is still waiting is polled at most 301 times, 100 ms apart, so for about 30
// seconds.
constexpr int kMaxWaitPolls = 300;
constexpr DWORD kPollIntervalMs = 100;

// The shared connection and its users. Requests on several threads use it, hence the lock.
std::mutex g_mutex;
// Only this handle is ever held. g_users counts the callers whose EnsureInternetConnection
// returned true and who have not yet released.
HANDLE g_connection = nullptr;
int g_users = 0;
// Cleared once the person accepts a cellular network. ReportError sets it again after a connect
// failure.
bool g_askBeforeCellular = true;

// Failures inside the connection functions are thrown as texts and end as false.
using ConnectionFailure = std::u16string;

// Asks for the given destination network, allows the HTTP, WAP, SOCKS4 and SOCKS5 proxy kinds, and
// uses user-interactive priority.
CONNMGR_CONNECTIONINFO ConnectionRecord(const GUID& destination) {
    CONNMGR_CONNECTIONINFO info;
    info.dwParams = CONNMGR_PARAM_GUIDDESTNET;
    info.dwFlags = CONNMGR_FLAG_PROXY_HTTP | CONNMGR_FLAG_PROXY_WAP | CONNMGR_FLAG_PROXY_SOCKS4 |
                   CONNMGR_FLAG_PROXY_SOCKS5;
    info.dwPriority = CONNMGR_PRIORITY_USERINTERACTIVE;
    info.guidDestNet = destination;
    return info;
}

// Establishes into the shared handle. A new handle replaces the previous one, which is given back
// (the new one keeps the network up for every user), so the process holds at most one.
HRESULT Establish(const GUID& destination, DWORD& status) {
    CONNMGR_CONNECTIONINFO info = ConnectionRecord(destination);
    HANDLE h = nullptr;
    // The lock is taken only after this blocking call, so other threads are not held up for as
    // long as kConnectTimeoutMs.
    HRESULT hr = ConnMgrEstablishConnectionSync(&info, &h, kConnectTimeoutMs, &status);
    std::lock_guard lock(g_mutex);
    // A failed attempt can return no handle, and then the shared one stays as it is. If the same
    // handle comes back again, it is not released.
    if (h) {
        if (g_connection && g_connection != h)
            ConnMgrReleaseConnection(g_connection, 0);
        g_connection = h;
    }
    return hr;
}

HANDLE CurrentConnection() {
    std::lock_guard lock(g_mutex);
    return g_connection;
}

// Negative HRESULTs are failures, the same test that FAILED applies.
bool Failed(HRESULT hr) {
    return hr < 0;
}

} // namespace

// Tries destinations by index until enumeration fails, which gives false. A destination whose
// establish failed is skipped unless it reports that it is waiting. A disconnected, unknown or
// no-path status ends the whole search with false and tries no later destination.
bool ConnectAnyDestination() {
    for (int i = 0;; ++i) {
        CONNMGR_DESTINATION_INFO dest;
        if (Failed(ConnMgrEnumDestinations(i, &dest)))
            return false;
        DWORD status = CONNMGR_STATUS_UNKNOWN;
        HRESULT hr = Establish(dest.guid, status);
        if (Failed(hr) && status != CONNMGR_STATUS_WAITINGCONNECTION)
            continue;
        try {
            switch (status) {
            case CONNMGR_STATUS_CONNECTED:
                return true;
            case CONNMGR_STATUS_DISCONNECTED:
                throw ConnectionFailure(u"create network connection failed~!");
            case CONNMGR_STATUS_UNKNOWN:
                throw ConnectionFailure(u"connection error!");
            case CONNMGR_STATUS_NOPATHTODESTINATION:
                throw ConnectionFailure(u"cannot create connection~");
            case CONNMGR_STATUS_WAITINGCONNECTION: {
                for (int polls = 0; status == CONNMGR_STATUS_WAITINGCONNECTION; ++polls) {
                    if (polls > kMaxWaitPolls)
                        break;
                    Sleep(kPollIntervalMs);
                    // Polls the status of the shared handle that Establish just stored. If the
                    // query fails, the poll stops and the next destination is tried.
                    if (Failed(ConnMgrConnectionStatus(CurrentConnection(), &status)))
                        break;
                }
                if (status == CONNMGR_STATUS_CONNECTED)
                    return true;
                continue;
            }
            default:
                continue;
            }
        } catch (const ConnectionFailure&) {
            return false;
        }
    }
}

// An exclusive conflict, or any status not handled below, counts as up, so the caller becomes a
// user even though no connection was confirmed.
bool EnsureInternetConnection() {
    bool up = false;
    try {
        DWORD status = CONNMGR_STATUS_UNKNOWN;
        HRESULT hr = Establish(IID_DestNetInternet, status);
        if (Failed(hr) && status != CONNMGR_STATUS_EXCLUSIVECONFLICT) {
            if (!ConnectAnyDestination())
                throw ConnectionFailure(u"create network connection failed~!");
            up = true;
        } else {
            switch (status) {
            case CONNMGR_STATUS_UNKNOWN:
                throw ConnectionFailure(u"connection error!");
            case CONNMGR_STATUS_DISCONNECTED:
                if (!ConnectAnyDestination())
                    throw ConnectionFailure(u"create network connection failed~!");
                up = true;
                break;
            case CONNMGR_STATUS_NOPATHTODESTINATION:
                throw ConnectionFailure(u"cannot create connection~");
            default:
                up = true;
                break;
            }
        }
    } catch (const ConnectionFailure&) {
        up = false;
    }
    // On failure the handle is released only when no other caller is using it, so another
    // request's connection is never taken away.
    std::lock_guard lock(g_mutex);
    if (up)
        ++g_users;
    else if (g_users == 0 && g_connection) {
        // Nobody uses the failed attempt's connection.
        ConnMgrReleaseConnection(g_connection, 0);
        g_connection = nullptr;
    }
    return up;
}

void ReleaseInternetConnection() {
    std::lock_guard lock(g_mutex);
    // The g_users > 0 test keeps an unmatched release from driving the count below zero.
    if (g_users > 0 && --g_users == 0 && g_connection) {
        ConnMgrReleaseConnection(g_connection, 0);
        g_connection = nullptr;
    }
}

// Every query problem answers true. That includes a status query that does not ask for a buffer,
// or a zero size. In those cases the person is not asked.
bool ConfirmCellularConnection() {
    {
        std::lock_guard lock(g_mutex);
        if (!g_askBeforeCellular)
            return true;
    }
    DWORD size = 0;
    // The first call, with no buffer, only learns the size needed for the linked list of records.
    if (ConnMgrQueryDetailedStatus(nullptr, &size) != CONNMGR_E_INSUFFICIENT_BUFFER || size == 0)
        return true;
    std::vector<unsigned char> buffer(size);
    auto* first = reinterpret_cast<CONNMGR_CONNECTION_DETAILED_STATUS*>(buffer.data());
    if (Failed(ConnMgrQueryDetailedStatus(first, &size)))
        return true;
    for (auto* rec = first; rec; rec = rec->pNext) {
        if (rec->dwType != CM_CONNTYPE_CELLULAR || rec->dwConnectionStatus != CONNMGR_STATUS_CONNECTED)
            continue;
        std::u16string text = LoadLocalizedString(IDS_CELLULAR_DETECTED);
        std::u16string caption = LoadLocalizedString(IDS_INTERNET_CONNECTION);
        // No is the default button. Any answer other than Yes refuses.
        int answer = MessageBox(GetNetOwnerWindow(), text.c_str(), caption.c_str(),
                                MB_YESNO | MB_DEFBUTTON2 | MB_ICONINFORMATION);
        if (answer != IDYES)
            return false;
        std::lock_guard lock(g_mutex);
        // After Yes, later calls return true without asking again.
        g_askBeforeCellular = false;
    }
    return true;
}

// Only COMM_ERR_ABORTED gives HTTPREQ_STATUS_ABORTED. Every other code gives
// HTTPREQ_STATUS_FAILED.
void ReportError(CHttpRequest& request, int code) {
    request.SetStatus(code == COMM_ERR_ABORTED ? HTTPREQ_STATUS_ABORTED : HTTPREQ_STATUS_FAILED);
    UINT text = 0;
    switch (code) {
    case COMM_ERR_CONNECT:
        // A failed connect means the next connection asks again before using a cellular network.
        SetAskBeforeCellular(true);
        text = IDS_UNABLE_TO_CONNECT;
        break;
    case COMM_ERR_CELLULAR_DECLINED:
    case COMM_ERR_ABORTED:
        // A declined cellular connection or an abort needs no box: the person already knows.
        return;
    case COMM_ERR_SEND:
        text = IDS_CONNECTING_ERROR;
        break;
    case COMM_ERR_NO_STORAGE:
        text = IDS_NOT_ENOUGH_STORAGE;
        break;
    // Unlisted codes, such as COMM_ERR_FILE_WRITE, show the unable-to-connect text.
    default:
        text = IDS_UNABLE_TO_CONNECT;
        break;
    }
    if (request.GetShowErrors()) {
        std::u16string message = LoadLocalizedString(text);
        std::u16string caption = LoadLocalizedString(IDS_INTERNET_CONNECTION);
        MessageBox(GetNetOwnerWindow(), message.c_str(), caption.c_str(), MB_OK | MB_ICONEXCLAMATION);
    }
}

bool GetAskBeforeCellular() {
    std::lock_guard lock(g_mutex);
    return g_askBeforeCellular;
}

void SetAskBeforeCellular(bool ask) {
    std::lock_guard lock(g_mutex);
    g_askBeforeCellular = ask;
}

int GetInternetConnectionUsers() {
    std::lock_guard lock(g_mutex);
    return g_users;
}
