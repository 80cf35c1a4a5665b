/*
 * Checks how HTTP requests bring up, ask about and share the Internet connection, using fake
 * ConnMgr network records and a loopback server that answers 'ok' at '/'. Each test first loads
 * records with ConnMgrSetTestNetworks. It then calls EnsureInternetConnection or runs
 * CHttpRequest, and inspects the ConnMgr call counts, the connection user count and the captured
 * message boxes. The fixture answers every box with its answer field. After each test the fixture
 * resets the networks and the ask-before-cellular flag.
 */
#include "acquisition/InternetConnection.h"

#include "HttpTestSupport.h"
#include "acquisition/HttpRequest.h"
#include "platform/net/ConnMgr.h"
#include "platform/window/MessageBox.h"
#include "platform/text/Text.h"

#include <gtest/gtest.h>
#include <memory>

namespace {

// Two extra destination GUIDs, distinct from IID_DestNetInternet and from each other, for records
// beyond the Internet destination.
const GUID kOther{0x11111111, 1, 2, {3}};
const GUID kThird{0x22222222, 1, 2, {3}};

// Fake record with a fixed name. The polls count is nonzero only in the cases described as
// waiting.
ConnMgrTestNetwork Net(const GUID& g, DWORD type, HRESULT hr, DWORD status, int polls = 0) {
    return ConnMgrTestNetwork{g, u"net", type, hr, status, polls};
}

class InternetConnectionTest : public ::testing::Test {
protected:
    // Every box is logged and answered with answer, so a test sets answer before the request that
    // may ask.
    void SetUp() override {
        previousBoxes = SetMessageBoxHandler(
            [this](HWND, std::u16string_view text, std::u16string_view caption, UINT flags) {
                texts.emplace_back(text);
                captions.emplace_back(caption);
                lastFlags = flags;
                return answer;
            });
        server->Get("/", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("ok", "text/plain");
        });
        server.Start();
    }
    // Restores the previous handler, empties the fake networks and turns asking before cellular
    // back on, since two tests change that flag.
    void TearDown() override {
        SetMessageBoxHandler(previousBoxes);
        ConnMgrResetTestNetworks();
        SetAskBeforeCellular(true);
    }

    // Runs one fresh request to the server's '/' and returns Execute's status: 200 when it gets
    // through, HTTPREQ_STATUS_FAILED otherwise.
    WORD Request(bool showErrors = true) {
        CHttpRequest req;
        req.SetUrl(Utf8ToWide(server.Url("/")));
        req.SetUserAgent(u"Nuvra");
        req.SetShowErrors(showErrors);
        return req.Execute();
    }

    nztest::LoopbackServer server;
    MessageBoxHandler previousBoxes;
    std::vector<std::u16string> texts;
    std::vector<std::u16string> captions;
    int answer = IDNO;
    UINT lastFlags = 0;
};

TEST_F(InternetConnectionTest, EnsureConnectionByStatus) {
    const DWORD kConnected = CONNMGR_STATUS_CONNECTED;
    struct Case {
        std::string name;
        std::vector<ConnMgrTestNetwork> networks;
        bool up;
        bool enumerates;
    } cases[] = {
        {"already connected", {Net(IID_DestNetInternet, CM_CONNTYPE_NIC, S_OK, kConnected)}, true, false},
        {"exclusive conflict counts as connected",
         {Net(IID_DestNetInternet, CM_CONNTYPE_NIC, E_FAIL, CONNMGR_STATUS_EXCLUSIVECONFLICT)},
         true,
         false},
        {"waiting counts as up",
         {Net(IID_DestNetInternet, CM_CONNTYPE_NIC, S_OK, kConnected, 5)},
         true,
         false},
        {"unknown status",
         {Net(IID_DestNetInternet, CM_CONNTYPE_NIC, S_OK, CONNMGR_STATUS_UNKNOWN)},
         false,
         false},
        {"no path",
         {Net(IID_DestNetInternet, CM_CONNTYPE_NIC, S_OK, CONNMGR_STATUS_NOPATHTODESTINATION)},
         false,
         false},
        {"disconnected, another destination connects",
         {Net(IID_DestNetInternet, CM_CONNTYPE_NIC, S_OK, CONNMGR_STATUS_DISCONNECTED),
          Net(kOther, CM_CONNTYPE_NIC, S_OK, kConnected)},
         false, // the first destination in index order is the disconnected one
         true},
        {"failed, a later destination connects after waiting",
         {Net(IID_DestNetInternet, CM_CONNTYPE_NIC, E_FAIL, CONNMGR_STATUS_UNKNOWN),
          Net(kOther, CM_CONNTYPE_NIC, E_FAIL, CONNMGR_STATUS_DISCONNECTED),
          Net(kThird, CM_CONNTYPE_NIC, S_OK, kConnected, 2)},
         true,
         true},
        {"nothing connects",
         {Net(IID_DestNetInternet, CM_CONNTYPE_NIC, E_FAIL, CONNMGR_STATUS_UNKNOWN),
          Net(kOther, CM_CONNTYPE_NIC, E_FAIL, CONNMGR_STATUS_UNKNOWN)},
         false,
         true},
    };
    // A connection is released only when EnsureInternetConnection reported it up; afterwards no
    // user and no open connection may remain. The first five cases are settled by the Internet
    // destination alone. The last three also enumerate other destinations, and in the
    // exclusive-conflict case a failing HRESULT still counts as connected.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ConnMgrSetTestNetworks(c.networks);
        bool up = EnsureInternetConnection();
        EXPECT_EQ(up, c.up);
        EXPECT_EQ(ConnMgrGetCallCounts().enumerations > 0, c.enumerates);
        if (up)
            ReleaseInternetConnection();
        EXPECT_EQ(GetInternetConnectionUsers(), 0);
        EXPECT_EQ(ConnMgrGetCallCounts().openConnections, 0); // nothing held once nobody uses it
    }
}

// The quiet request shows nothing, yet the failure still turns asking back on. Only the request
// with errors shown produces the box.
TEST_F(InternetConnectionTest, NoConnectionShowsItsBoxWhenAllowed) {
    ConnMgrSetTestNetworks({Net(IID_DestNetInternet, CM_CONNTYPE_NIC, E_FAIL, CONNMGR_STATUS_UNKNOWN)});
    SetAskBeforeCellular(false);
    EXPECT_EQ(Request(false), HTTPREQ_STATUS_FAILED);
    EXPECT_TRUE(texts.empty());
    EXPECT_TRUE(GetAskBeforeCellular()); // a connection failure asks again next time
    EXPECT_EQ(Request(true), HTTPREQ_STATUS_FAILED);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0], u"Unable to connect to the Internet, please check your network setting!");
    EXPECT_EQ(captions[0], u"Internet Connection");
}

TEST_F(InternetConnectionTest, CellularQuestion) {
    const std::u16string question = u"GPRS/3G detected, would you like to continue?\nPlease note: it might "
                                    u"increase Internet connection cost.";
    // Two connected cellular records and one NIC record. Answering No fails each request right
    // after the question; Yes lets it reach the server.
    ConnMgrSetTestNetworks({Net(IID_DestNetInternet, CM_CONNTYPE_CELLULAR, S_OK, CONNMGR_STATUS_CONNECTED),
                            Net(kOther, CM_CONNTYPE_CELLULAR, S_OK, CONNMGR_STATUS_CONNECTED),
                            Net(kThird, CM_CONNTYPE_NIC, S_OK, CONNMGR_STATUS_CONNECTED)});

    // No: the request fails without a further box, even with errors shown, and the next asks again.
    answer = IDNO;
    EXPECT_EQ(Request(true), HTTPREQ_STATUS_FAILED);
    EXPECT_EQ(Request(true), HTTPREQ_STATUS_FAILED);
    EXPECT_EQ(texts, (std::vector<std::u16string>{question, question}));
    EXPECT_EQ(captions[0], u"Internet Connection");
    // MB_DEFBUTTON2 makes No the default button.
    EXPECT_EQ(lastFlags, MB_YESNO | MB_DEFBUTTON2 | MB_ICONINFORMATION);

    // Yes: every connected cellular record asks once, then no more questions.
    texts.clear();
    answer = IDYES;
    EXPECT_EQ(Request(false), 200); // asked whatever the show-errors flag says
    EXPECT_EQ(texts.size(), 2u);
    EXPECT_EQ(Request(true), 200);
    EXPECT_EQ(texts.size(), 2u);
    EXPECT_FALSE(GetAskBeforeCellular());
}

// The connection is held per live request object, not per Execute. It stays held after Execute
// returns and is released only when the last request object is destroyed: the user count is 2 with
// both alive, 1 once the inner one leaves scope, and 0 after reset.
TEST_F(InternetConnectionTest, SharedConnectionOutlivesEachRequest) {
    auto first = std::make_unique<CHttpRequest>();
    first->SetUrl(Utf8ToWide(server.Url("/")));
    first->SetUserAgent(u"Nuvra");
    ASSERT_EQ(first->Execute(), 200);
    {
        CHttpRequest second;
        second.SetUrl(Utf8ToWide(server.Url("/")));
        second.SetUserAgent(u"Nuvra");
        ASSERT_EQ(second.Execute(), 200);
        EXPECT_EQ(GetInternetConnectionUsers(), 2);
    }
    EXPECT_EQ(GetInternetConnectionUsers(), 1);
    EXPECT_EQ(ConnMgrGetCallCounts().openConnections, 1); // the first request's end has not come
    first.reset();
    EXPECT_EQ(GetInternetConnectionUsers(), 0);
    EXPECT_EQ(ConnMgrGetCallCounts().openConnections, 0);
}

} // namespace
