// The platform's Connection Manager, as a stand-in: this host is always online, so it reports
// one connected destination network of a non-cellular kind. Tests replace the network list to
// act out other devices (a cellular connection, nothing connecting, a slow connection).
#pragma once

#include "platform/kernel/Types.h"

#include <string>
#include <vector>

struct GUID {
    DWORD Data1 = 0;
    WORD Data2 = 0;
    WORD Data3 = 0;
    BYTE Data4[8] = {};
    friend bool operator==(const GUID&, const GUID&) = default;
};

// The platform's Internet destination network.
constexpr GUID IID_DestNetInternet = {
    0x436EF144, 0xB4FB, 0x4863, {0xA0, 0x41, 0x8F, 0x90, 0x5A, 0x62, 0xC5, 0x72}};

constexpr DWORD CONNMGR_STATUS_UNKNOWN = 0x00;
constexpr DWORD CONNMGR_STATUS_CONNECTED = 0x10;
constexpr DWORD CONNMGR_STATUS_DISCONNECTED = 0x20;
constexpr DWORD CONNMGR_STATUS_NOPATHTODESTINATION = 0x24;
constexpr DWORD CONNMGR_STATUS_EXCLUSIVECONFLICT = 0x28;
constexpr DWORD CONNMGR_STATUS_WAITINGCONNECTION = 0x40;

constexpr DWORD CONNMGR_PARAM_GUIDDESTNET = 0x1;
constexpr DWORD CONNMGR_FLAG_PROXY_HTTP = 0x1;
constexpr DWORD CONNMGR_FLAG_PROXY_WAP = 0x2;
constexpr DWORD CONNMGR_FLAG_PROXY_SOCKS4 = 0x4;
constexpr DWORD CONNMGR_FLAG_PROXY_SOCKS5 = 0x8;
constexpr DWORD CONNMGR_PRIORITY_USERINTERACTIVE = 0x8000;

constexpr DWORD CM_CONNTYPE_UNKNOWN = 0;
constexpr DWORD CM_CONNTYPE_CELLULAR = 1;
constexpr DWORD CM_CONNTYPE_NIC = 2;

// The platform's "insufficient buffer" result of the detailed-status query.
constexpr HRESULT CONNMGR_E_INSUFFICIENT_BUFFER = static_cast<HRESULT>(0x8007007Au);

struct CONNMGR_DESTINATION_INFO {
    GUID guid;
    char16_t szDescription[128] = {};
    BOOL fSecure = FALSE;
};

struct CONNMGR_CONNECTIONINFO {
    DWORD cbSize = sizeof(CONNMGR_CONNECTIONINFO);
    DWORD dwParams = 0;
    DWORD dwFlags = 0;
    DWORD dwPriority = 0;
    BOOL bExclusive = FALSE;
    BOOL bDisabled = FALSE;
    GUID guidDestNet;
    HWND hWnd = nullptr;
    UINT uMsg = 0;
    LPARAM lParam = 0;
    ULONG ulMaxCost = 0;
    ULONG ulMinRcvBw = 0;
    ULONG ulMaxConnLatency = 0;
};

// One record of the detailed status; records are chained through pNext inside the caller's buffer.
struct CONNMGR_CONNECTION_DETAILED_STATUS {
    CONNMGR_CONNECTION_DETAILED_STATUS* pNext = nullptr;
    DWORD dwVer = 1;
    DWORD dwParams = 0;
    DWORD dwType = CM_CONNTYPE_UNKNOWN;
    DWORD dwSubtype = 0;
    DWORD dwFlags = 0;
    DWORD dwSecure = 0;
    GUID guidDestNet;
    GUID guidSourceNet;
    char16_t* szDescription = nullptr;
    char16_t* szAdapterName = nullptr;
    DWORD dwConnectionStatus = CONNMGR_STATUS_UNKNOWN;
};

// Enumerates the destination networks; fails (E_FAIL) past the last one.
HRESULT ConnMgrEnumDestinations(int index, CONNMGR_DESTINATION_INFO* info);
// Connects to the record's destination and waits up to `timeoutMs`; the status says how it went.
HRESULT ConnMgrEstablishConnectionSync(const CONNMGR_CONNECTIONINFO* info, HANDLE* connection,
                                       DWORD timeoutMs, DWORD* status);
HRESULT ConnMgrConnectionStatus(HANDLE connection, DWORD* status);
HRESULT ConnMgrReleaseConnection(HANDLE connection, LONG cacheTime);
// With no buffer (or one too small), answers CONNMGR_E_INSUFFICIENT_BUFFER and the size needed.
HRESULT ConnMgrQueryDetailedStatus(CONNMGR_CONNECTION_DETAILED_STATUS* buffer, DWORD* size);

// ---- for tests ----
// One network of the stand-in. `establishResult` and `establishStatus` are what a connect to it
// answers; while `pollsUntilConnected` > 0, status queries answer "waiting" and count it down.
struct ConnMgrTestNetwork {
    GUID destination;
    std::u16string description;
    DWORD type = CM_CONNTYPE_NIC;
    HRESULT establishResult = S_OK;
    DWORD establishStatus = CONNMGR_STATUS_CONNECTED;
    int pollsUntilConnected = 0;
};
// Replaces the networks (the first one is the Internet destination when its GUID says so).
void ConnMgrSetTestNetworks(std::vector<ConnMgrTestNetwork> networks);
// Back to the default: one connected, non-cellular Internet network.
void ConnMgrResetTestNetworks();
// Counters of calls since the last reset, so tests can see what was asked.
struct ConnMgrCallCounts {
    int enumerations = 0;
    int establishes = 0;
    int releases = 0;
    int openConnections = 0;
};
ConnMgrCallCounts ConnMgrGetCallCounts();
