/*
 * Tests the connection-manager layer from the outside: the default destination, establishing and
 * releasing a connection, and the detailed status list. ConnMgrSetTestNetworks swaps in a list of
 * fake networks, and the queries then report that list's order, types and status progression.
 * TearDown resets the list, so each test starts from the default single network. Detailed() uses
 * the size-then-fill call pattern and copies each record out of the linked list in the returned
 * buffer.
 */
#include "platform/net/ConnMgr.h"

#include <gtest/gtest.h>
#include <vector>

namespace {

class ConnMgrTest : public ::testing::Test {
protected:
    // Runs after every test, pass or fail, so networks set by one test never leak into the next.
    void TearDown() override { ConnMgrResetTestNetworks(); }

    // Asks for a destination by GUID only; dwParams tells the manager which fields of the record
    // to read.
    static CONNMGR_CONNECTIONINFO Record(const GUID& dest) {
        CONNMGR_CONNECTIONINFO info;
        info.dwParams = CONNMGR_PARAM_GUIDDESTNET;
        info.dwPriority = CONNMGR_PRIORITY_USERINTERACTIVE;
        info.guidDestNet = dest;
        return info;
    }

    struct DetailedRecord {
        DWORD dwType;
        DWORD dwConnectionStatus;
        std::u16string description;
    };

    // The detailed status, copied out of the buffer it came in.
    static std::vector<DetailedRecord> Detailed() {
        DWORD size = 0;
        // A null buffer with size 0 must fail and report the needed size in bytes.
        EXPECT_EQ(ConnMgrQueryDetailedStatus(nullptr, &size), CONNMGR_E_INSUFFICIENT_BUFFER);
        std::vector<unsigned char> buffer(size);
        auto* first = reinterpret_cast<CONNMGR_CONNECTION_DETAILED_STATUS*>(buffer.data());
        EXPECT_EQ(ConnMgrQueryDetailedStatus(first, &size), S_OK);
        std::vector<DetailedRecord> out;
        // The records are chained through pNext inside that one buffer, so they are copied out
        // before the buffer is freed on return.
        for (auto* r = first; r; r = r->pNext)
            out.push_back({r->dwType, r->dwConnectionStatus, r->szDescription});
        return out;
    }
};

TEST_F(ConnMgrTest, DefaultIsOneConnectedNonCellularInternet) {
    CONNMGR_DESTINATION_INFO dest;
    ASSERT_EQ(ConnMgrEnumDestinations(0, &dest), S_OK);
    EXPECT_EQ(dest.guid, IID_DestNetInternet);
    // Index 1 failing means the default list holds exactly one destination.
    EXPECT_EQ(ConnMgrEnumDestinations(1, &dest), E_FAIL);

    auto info = Record(IID_DestNetInternet);
    HANDLE h = nullptr;
    DWORD status = 0;
    ASSERT_EQ(ConnMgrEstablishConnectionSync(&info, &h, 20000, &status), S_OK);
    EXPECT_EQ(status, CONNMGR_STATUS_CONNECTED);
    EXPECT_EQ(ConnMgrConnectionStatus(h, &status), S_OK);
    EXPECT_EQ(status, CONNMGR_STATUS_CONNECTED);
    EXPECT_EQ(ConnMgrReleaseConnection(h, 0), S_OK);
    // A released handle is no longer valid, so a second release is rejected rather than acted on
    // twice.
    EXPECT_EQ(ConnMgrReleaseConnection(h, 0), E_INVALIDARG);

    auto records = Detailed();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].dwType, CM_CONNTYPE_NIC);
    EXPECT_EQ(records[0].dwConnectionStatus, CONNMGR_STATUS_CONNECTED);
    EXPECT_EQ(records[0].description, u"The Internet");
}

TEST_F(ConnMgrTest, TestNetworksActOutOtherDevices) {
    GUID work{1, 2, 3, {4}};
    // Fields left out take their defaults; the detailed records come back in the order of the list
    // passed below.
    ConnMgrTestNetwork cell{IID_DestNetInternet, u"GPRS", CM_CONNTYPE_CELLULAR};
    // The trailing 2 makes this network start out waiting. The establish call and the first two
    // polls report waiting, and the third poll reports connected.
    ConnMgrTestNetwork slow{work, u"Work", CM_CONNTYPE_NIC, S_OK, CONNMGR_STATUS_CONNECTED, 2};
    ConnMgrSetTestNetworks({cell, slow});

    auto records = Detailed();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].dwType, CM_CONNTYPE_CELLULAR);
    EXPECT_EQ(records[1].dwConnectionStatus, CONNMGR_STATUS_WAITINGCONNECTION);

    auto info = Record(work);
    HANDLE h = nullptr;
    DWORD status = 0;
    ASSERT_EQ(ConnMgrEstablishConnectionSync(&info, &h, 20000, &status), S_OK);
    EXPECT_EQ(status, CONNMGR_STATUS_WAITINGCONNECTION);
    std::vector<DWORD> polled;
    for (int i = 0; i < 3; ++i) {
        ConnMgrConnectionStatus(h, &status);
        polled.push_back(status);
    }
    EXPECT_EQ(polled, (std::vector<DWORD>{CONNMGR_STATUS_WAITINGCONNECTION, CONNMGR_STATUS_WAITINGCONNECTION,
                                          CONNMGR_STATUS_CONNECTED}));

    // A GUID that matches no test network, so the establish call fails and reports that no path
    // leads to it.
    auto unknown = Record(GUID{9});
    EXPECT_EQ(ConnMgrEstablishConnectionSync(&unknown, &h, 20000, &status), E_FAIL);
    EXPECT_EQ(status, CONNMGR_STATUS_NOPATHTODESTINATION);
}

} // namespace
