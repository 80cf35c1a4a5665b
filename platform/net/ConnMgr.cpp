/*
 * Answers the connection-manager calls from one process-wide list of test networks, with a mutex
 * held for the whole of every call. A connect to a destination that is in the list hands out a new
 * numeric handle that maps to that network's index. Status queries look the handle up and count
 * down the network's pollsUntilConnected, so a network configured as connected first reports
 * waiting. The detailed-status query lays records and their description strings into the caller's
 * buffer. Replacing the networks drops every handle and zeroes the counters, so handles from
 * before a replacement then get E_INVALIDARG.
 */
#include "platform/net/ConnMgr.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <new>

namespace {

// Builds the single non-cellular Internet network. It is used both when the state is first built
// and by ConnMgrResetTestNetworks.
std::vector<ConnMgrTestNetwork> DefaultNetworks() {
    ConnMgrTestNetwork net;
    net.destination = IID_DestNetInternet;
    net.description = u"The Internet";
    net.type = CM_CONNTYPE_NIC;
    return {net};
}

// Built on the first call of any entry point. The connections map stores network indices, so it
// must be cleared whenever the network list is replaced.
struct State {
    std::mutex mutex;
    std::vector<ConnMgrTestNetwork> networks = DefaultNetworks();
    std::map<uintptr_t, size_t> connections; // handle -> network index
    // Starts at 1, so no handle is null. It is not reset with the networks, so a handle number is
    // never reused after a replacement.
    uintptr_t nextHandle = 1;
    ConnMgrCallCounts counts;
};

State& GetState() {
    static State state;
    return state;
}

// Only a network configured as connected is held at waiting while polls remain; any other
// configured status is reported as it is. With pollsUntilConnected 2: connect gives waiting, the
// first poll gives waiting (count goes to 1), the second gives waiting (count goes to 0), and the
// third gives connected.
DWORD CurrentStatus(const ConnMgrTestNetwork& net) {
    if (net.establishStatus == CONNMGR_STATUS_CONNECTED && net.pollsUntilConnected > 0)
        return CONNMGR_STATUS_WAITINGCONNECTION;
    return net.establishStatus;
}

} // namespace

HRESULT ConnMgrEnumDestinations(int index, CONNMGR_DESTINATION_INFO* info) {
    State& st = GetState();
    std::lock_guard lock(st.mutex);
    // Counted before the arguments are checked, so failed calls and calls past the end are counted
    // too.
    ++st.counts.enumerations;
    if (!info || index < 0 || static_cast<size_t>(index) >= st.networks.size())
        return E_FAIL;
    const auto& net = st.networks[index];
    *info = CONNMGR_DESTINATION_INFO{};
    info->guid = net.destination;
    // At most 127 characters are copied; the zeroing just before leaves the last element as the
    // terminator.
    size_t n = std::min(net.description.size(), std::size(info->szDescription) - 1);
    std::copy_n(net.description.data(), n, info->szDescription);
    return S_OK;
}

HRESULT ConnMgrEstablishConnectionSync(const CONNMGR_CONNECTIONINFO* info, HANDLE* connection, DWORD,
                                       DWORD* status) {
    State& st = GetState();
    std::lock_guard lock(st.mutex);
    ++st.counts.establishes;
    // The time-out is ignored, and a record whose cbSize differs from this build's struct is
    // refused.
    if (!info || !connection || !status || info->cbSize != sizeof(CONNMGR_CONNECTIONINFO))
        return E_INVALIDARG;
    // If several networks share a destination, the first one wins.
    auto it = std::find_if(st.networks.begin(), st.networks.end(),
                           [&](const ConnMgrTestNetwork& n) { return n.destination == info->guidDestNet; });
    if (it == st.networks.end()) {
        *status = CONNMGR_STATUS_NOPATHTODESTINATION;
        return E_FAIL;
    }
    // A handle is opened and counted even when the configured establishResult is a failure, so the
    // caller must still release it.
    uintptr_t h = st.nextHandle++;
    st.connections[h] = static_cast<size_t>(it - st.networks.begin());
    ++st.counts.openConnections;
    *connection = reinterpret_cast<HANDLE>(h);
    *status = CurrentStatus(*it);
    return it->establishResult;
}

HRESULT ConnMgrConnectionStatus(HANDLE connection, DWORD* status) {
    State& st = GetState();
    std::lock_guard lock(st.mutex);
    auto it = st.connections.find(reinterpret_cast<uintptr_t>(connection));
    // The index check rejects a handle whose network no longer exists.
    if (!status || it == st.connections.end() || it->second >= st.networks.size())
        return E_INVALIDARG;
    auto& net = st.networks[it->second];
    *status = CurrentStatus(net);
    // The countdown happens only here, after the status has been read, so connecting alone never
    // advances it.
    if (net.pollsUntilConnected > 0)
        --net.pollsUntilConnected;
    return S_OK;
}

HRESULT ConnMgrReleaseConnection(HANDLE connection, LONG) {
    State& st = GetState();
    std::lock_guard lock(st.mutex);
    // Releases of unknown handles are counted as well, but the open count drops only when a handle
    // was actually removed.
    ++st.counts.releases;
    if (st.connections.erase(reinterpret_cast<uintptr_t>(connection)) == 0)
        return E_INVALIDARG;
    --st.counts.openConnections;
    return S_OK;
}

HRESULT ConnMgrQueryDetailedStatus(CONNMGR_CONNECTION_DETAILED_STATUS* buffer, DWORD* size) {
    State& st = GetState();
    std::lock_guard lock(st.mutex);
    if (!size)
        return E_INVALIDARG;
    using Record = CONNMGR_CONNECTION_DETAILED_STATUS;
    // Size of every record plus its UTF-16 description and terminator. Each network then adds
    // alignof(Record) extra bytes, which covers the padding after an odd-length string. With "The
    // Internet", 12 characters give 26 bytes of text.
    size_t needed = 0;
    for (const auto& net : st.networks)
        needed += sizeof(Record) + (net.description.size() + 1) * sizeof(char16_t);
    // Keep every record aligned after the strings that follow the one before.
    needed += st.networks.size() * alignof(Record);
    // When the buffer is missing or too small, nothing is written and the caller learns the size
    // to allocate.
    if (!buffer || *size < needed) {
        *size = static_cast<DWORD>(needed);
        return CONNMGR_E_INSUFFICIENT_BUFFER;
    }
    auto* base = reinterpret_cast<unsigned char*>(buffer);
    size_t offset = 0;
    Record* previous = nullptr;
    for (const auto& net : st.networks) {
        // Rounds the offset up to the record alignment: an offset of 26 with 8-byte alignment
        // becomes 32.
        offset = (offset + alignof(Record) - 1) / alignof(Record) * alignof(Record);
        // The record is constructed in place in the caller's buffer. Its pNext starts null, so the
        // last record ends the chain.
        auto* rec = new (base + offset) Record{};
        offset += sizeof(Record);
        rec->dwType = net.type;
        rec->guidDestNet = net.destination;
        rec->dwConnectionStatus = CurrentStatus(net);
        auto* text = reinterpret_cast<char16_t*>(base + offset);
        std::copy(net.description.begin(), net.description.end(), text);
        text[net.description.size()] = u'\0';
        // The description points into the same buffer, so the strings stay valid only as long as
        // the caller's buffer does.
        rec->szDescription = text;
        offset += (net.description.size() + 1) * sizeof(char16_t);
        if (previous)
            previous->pNext = rec;
        previous = rec;
    }
    *size = static_cast<DWORD>(needed);
    return S_OK;
}

// Also drops every open handle and zeroes the counters, so counts begin afresh for each test
// setup.
void ConnMgrSetTestNetworks(std::vector<ConnMgrTestNetwork> networks) {
    State& st = GetState();
    std::lock_guard lock(st.mutex);
    st.networks = std::move(networks);
    st.connections.clear();
    st.counts = {};
}

void ConnMgrResetTestNetworks() {
    ConnMgrSetTestNetworks(DefaultNetworks());
}

ConnMgrCallCounts ConnMgrGetCallCounts() {
    State& st = GetState();
    std::lock_guard lock(st.mutex);
    return st.counts;
}
