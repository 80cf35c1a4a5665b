// The feed-site login prompt: what it answers, its red failure line, and the whole way from a site
// answering 401 to a refresh worker's prompt, while the UI thread waits, to the stored credential.
#include "platform/controls/ControlsTestSupport.h"

#include "HttpTestSupport.h"
#include "runtime/BackgroundTestSupport.h"

#include "acquisition/HttpHooks.h"
#include "platform/controls/Button.h"
#include "resources/AppTitle.h"
#include "resources/ResourceIds.h"
#include "runtime/FeedService.h"
#include "runtime/RefreshChannelTask.h"
#include "storage/Channel.h"
#include "ui/dialogs/AuthQueryDialog.h"

#include <fstream>
#include <iterator>
#include <thread>

using namespace ctltest;

namespace {

// Taps an edit of a dialog of any thread, waits until it has that thread's focus, and types.
void TypeInto(HWND dialog, int id, std::u16string_view text) {
    // Taps the edit and then waits on the dialog's own thread (the refresh worker's, in the
    // end-to-end test) until that edit holds the keyboard focus, so the typed keys cannot land in
    // another window. The last wait expects the edit to hold exactly `text`, so it suits an edit
    // that starts empty.
    HWND edit = GetDlgItem(dialog, id);
    TapWindow(edit);
    const DWORD thread = GetWindowThreadProcessId(dialog, nullptr);
    ASSERT_TRUE(WaitFor([&] {
        GUITHREADINFO info;
        return GetGUIThreadInfo(thread, &info) && info.hwndFocus == edit;
    }));
    WindowServer::Instance().TypeText(text);
    ASSERT_TRUE(WaitFor([&] { return GetWindowTextString(edit) == text; }));
}

// Waits for the message label to show pure red; returns false if the wait runs out, so a label
// that never turns red reads as not red.
bool ShowsRed(HWND dialog) {
    HWND label = GetDlgItem(dialog, IDC_AUTH_MESSAGE);
    return WaitFor([&] { return WindowShows(label, RGB(255, 0, 0)); });
}

// One way of leaving the dialog: `act` drives the open dialog from the driver thread, and
// `accepted`, `user` and `save` are what IsAccepted, GetUserName and GetSaveFlag should then
// report.
struct AnswerCase {
    const char* name;
    std::function<void(HWND)> act;
    bool accepted;
    std::u16string user;
    bool save;
};

// Lets gtest print a case by its name rather than as raw bytes.
void PrintTo(const AnswerCase& c, std::ostream* os) {
    *os << c.name;
}

class LoginAnswers : public ::testing::TestWithParam<AnswerCase> {};

} // namespace

// DoModal runs on the test thread while the driver lambda works the dialog from another thread;
// the address field and the save box are read before `act` runs, so they show the dialog as it
// opened.
TEST_P(LoginAnswers, AsTheUserLeavesTheDialog) {
    const AnswerCase& c = GetParam();
    AuthQueryDialog dialog(nullptr);
    dialog.SetAddress(u"http://members.example/feed.xml");
    std::u16string address;
    bool ticked = false;
    RunDriven([&] { return dialog.DoModal(); },
              [&] {
                  HWND window = WaitForDialog(u"Login");
                  ASSERT_TRUE(window) << "the dialog never showed";
                  address = GetWindowTextString(GetDlgItem(window, IDC_AUTH_ADDRESS));
                  // Every case expects the save box ticked when the dialog opens.
                  ticked = SendMessage(GetDlgItem(window, IDC_AUTH_SAVE), BM_GETCHECK, 0, 0) == BST_CHECKED;
                  c.act(window);
              });
    EXPECT_EQ(u"http://members.example/feed.xml", address);
    EXPECT_TRUE(ticked);
    EXPECT_EQ(c.accepted, dialog.IsAccepted());
    EXPECT_EQ(c.user, dialog.GetUserName());
    // No case types a password, so it stays empty in each.
    EXPECT_EQ(u"", dialog.GetPassword());
    EXPECT_EQ(c.save, dialog.GetSaveFlag());
}

// F2 is the OK softkey's key and F1 the Cancel one's; on cancel the typed "ann" is not reported as
// the user name, yet the save flag keeps its ticked value.
const AnswerCase kAnswerCases[] = {
    {"OkWithEmptyFields", [](HWND) { WindowServer::Instance().KeyPress(VK_F2); }, true, u"", true},
    {"UntickedBoxBeforeOk",
     [](HWND w) {
         TapWindow(GetDlgItem(w, IDC_AUTH_SAVE));
         // Waiting for the box to read unchecked keeps the F2 press from overtaking the tap.
         WaitFor(
             [&] { return SendMessage(GetDlgItem(w, IDC_AUTH_SAVE), BM_GETCHECK, 0, 0) == BST_UNCHECKED; });
         WindowServer::Instance().KeyPress(VK_F2);
     },
     true, u"", false},
    {"CancelKeepsTheFlagButIsNoLogin",
     [](HWND w) {
         TypeInto(w, IDC_AUTH_USER, u"ann");
         WindowServer::Instance().KeyPress(VK_F1);
     },
     false, u"", true},
    {"EnterAcceptsAsOkDoes",
     [](HWND w) {
         TypeInto(w, IDC_AUTH_USER, u"ann");
         WindowServer::Instance().KeyPress(VK_RETURN);
     },
     true, u"ann", true},
};

// Names each instantiated test after its case, e.g.
// Cases/LoginAnswers.AsTheUserLeavesTheDialog/EnterAcceptsAsOkDoes.
INSTANTIATE_TEST_SUITE_P(Cases, LoginAnswers, ::testing::ValuesIn(kAnswerCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(LoginDialog, TheFailureLineIsRedAndOnlyThereWhenTheCallerSetsIt) {
    // For the empty message no change can be waited for, so it sleeps 50 ms and looks once for
    // red; for the set message it waits with ShowsRed.
    for (const std::u16string message : {std::u16string(), std::u16string(u"Login unsuccessful")}) {
        AuthQueryDialog dialog(nullptr);
        dialog.SetMessage(message);
        std::u16string shown;
        bool red = false;
        RunDriven([&] { return dialog.DoModal(); },
                  [&] {
                      HWND window = WaitForDialog(u"Login");
                      ASSERT_TRUE(window) << "the dialog never showed";
                      shown = GetWindowTextString(GetDlgItem(window, IDC_AUTH_MESSAGE));
                      red =
                          message.empty()
                              ? (Sleep(50), WindowShows(GetDlgItem(window, IDC_AUTH_MESSAGE), RGB(255, 0, 0)))
                              : ShowsRed(window);
                      WindowServer::Instance().KeyPress(VK_F1);
                  });
        EXPECT_EQ(message, shown);
        // Red must show exactly when a message was set.
        EXPECT_EQ(!message.empty(), red);
    }
}

namespace {

// The only pair the loopback server accepts; the password is also the text searched for in the
// stored files.
constexpr char kUser[] = "reader";
constexpr char kPassword[] = "Zq7-s3cret-pw";

class LoginEndToEnd : public bgtest::BackgroundTest {
protected:
    // The /private.xml route is registered before the server starts; the handler sets the two-item
    // feed as content only when CheckAuthorization passes.
    void SetUp() override {
        BackgroundTest::SetUp();
        InstallLoginPrompt();
        ServiceAgent::GetInstance().LoadAllChannels();
        service_ = dynamic_cast<FeedService*>(ServiceAgent::GetInstance().GetService(KIND_RSS));
        ASSERT_NE(service_, nullptr);
        server_->Get("/private.xml", [](const httplib::Request& req, httplib::Response& res) {
            if (nztest::CheckAuthorization(req, res, kUser, kPassword, false))
                res.set_content(
                    "<?xml version=\"1.0\"?><rss version=\"2.0\"><channel><title>Members</title>"
                    "<item><title>One</title><link>http://m.example/1</link></item>"
                    "<item><title>Two</title><link>http://m.example/2</link></item></channel></rss>",
                    "application/rss+xml");
        });
        server_.Start();
    }
    // Undoes SetUp in reverse order.
    void TearDown() override {
        server_.Stop();
        UninstallLoginPrompt();
        BackgroundTest::TearDown();
    }

    // Whether any file of the RSS folder holds the bytes (as UTF-8 or UTF-16).
    bool StoredInTheClear(const std::string& text) {
        // Builds the UTF-16 form by taking the char16_t buffer as raw bytes (two per unit, in
        // memory order), then scans each file whole and stops at the first file holding either
        // form.
        std::u16string wide = Utf8ToWide(text);
        const std::string utf16(reinterpret_cast<const char*>(wide.data()), wide.size() * 2);
        const auto folder = bgtest::HostPath(CRegData::GetInstance().GetRssPath());
        for (const std::string& name : bgtest::FilesUnder(folder)) {
            std::ifstream in(folder / name, std::ios::binary);
            const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            if (bytes.find(text) != std::string::npos || bytes.find(utf16) != std::string::npos)
                return true;
        }
        return false;
    }

    FeedService* service_ = nullptr;
    nztest::LoopbackServer server_;
};

} // namespace

// The UI thread owns the main window and then blocks inside refreshAndWait until the channel
// reaches an end state, so any login prompt has to come from the refresh worker on its own thread.
TEST_F(LoginEndToEnd, APromptFromTheRefreshWorkerWhileTheUiThreadWaitsStoresTheCredentialEncrypted) {
    wintest::Handlers keep;
    wintest::UiThread ui;
    HWND main = ui.Run([&] {
        return wintest::MakeWindow(keep, nullptr, nullptr, RECT{0, 0, CW_USEDEFAULT, 0}, WS_VISIBLE,
                                   APP_TITLE);
    });
    const std::string url = server_.Url("/private.xml");
    auto* channel = new Channel(); // owned by the pool
    channel->SetTitle(u"Members");
    channel->SetXmlUrl(Utf8ToWide(url));
    service_->AddChannel(channel->GetHandle(), 0);
    const DWORD handle = channel->GetHandle();

    HANDLE uiDone = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    std::function<void()> refreshAndWait = [&] {
        channel->SetState(DATA_STATE_QUEUED);
        // `release` leaves the task to Submit, so the unique_ptr does not delete it when the
        // lambda ends.
        auto task = std::make_unique<RefreshChannelTask>(true); // started by the user: 401 asks
        task->SetTarget(handle);
        task->SetServiceId(KIND_RSS);
        task.release()->Submit();
        WaitForEndState(handle); // the UI thread serves nothing meanwhile
        SetEvent(uiDone);
    };
    ui.RunLater(&refreshAndWait);

    HWND first = WaitForDialog(u"Login");
    ASSERT_TRUE(first);
    // The prompt's thread differs from the UI thread.
    EXPECT_NE(ui.Id(), GetWindowThreadProcessId(first, nullptr)); // the worker's own dialog
    EXPECT_EQ(Utf8ToWide(url), GetWindowTextString(GetDlgItem(first, IDC_AUTH_ADDRESS)));
    EXPECT_EQ(u"", GetWindowTextString(GetDlgItem(first, IDC_AUTH_MESSAGE)));
    TypeInto(first, IDC_AUTH_USER, u"reader");
    TypeInto(first, IDC_AUTH_PASSWORD, u"wrong");
    // A wrong password first, so the site answers 401 again.
    WindowServer::Instance().KeyPress(VK_F2); // "OK"

    // The site refuses: the prompt comes again, saying so in red.
    HWND second = nullptr;
    // Waits until a Login window other than the first exists and the first is gone, so the lookup
    // cannot return the closing first prompt.
    ASSERT_TRUE(WaitFor([&] {
        second = WaitForDialog(u"Login");
        return second && second != first && !IsWindow(first);
    }));
    EXPECT_EQ(u"Login unsuccessful", GetWindowTextString(GetDlgItem(second, IDC_AUTH_MESSAGE)));
    EXPECT_TRUE(ShowsRed(second));
    // The re-prompt comes with the password field empty.
    EXPECT_EQ(u"", GetWindowTextString(GetDlgItem(second, IDC_AUTH_PASSWORD)));
    TypeInto(second, IDC_AUTH_USER, u"reader");
    TypeInto(second, IDC_AUTH_PASSWORD, Utf8ToWide(kPassword));
    EXPECT_EQ(static_cast<LRESULT>(BST_CHECKED),
              SendMessage(GetDlgItem(second, IDC_AUTH_SAVE), BM_GETCHECK, 0, 0));
    WindowServer::Instance().KeyPress(VK_F2);

    // The UI thread signals only after WaitForEndState returns, so this bounds the whole refresh
    // by kWaitMs.
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(uiDone, wintest::kWaitMs));
    CloseHandle(uiDone);
    // The last recorded state is DATA_STATE_DONE_NEW, which this test expects once the site
    // accepts the second login.
    EXPECT_EQ(DATA_STATE_DONE_NEW, shell_.States(handle).back());
    std::u16string user, password;
    // The credential can be loaded back by URL as a feed login with both parts intact, yet the
    // password's bytes appear in no file of the RSS folder in either encoding.
    ASSERT_TRUE(GetCredentialStore()->LoadAuth(Utf8ToWide(url), AUTH_TYPE_FEED, user, password));
    EXPECT_EQ(u"reader", user);
    EXPECT_EQ(Utf8ToWide(kPassword), password);
    EXPECT_FALSE(StoredInTheClear(kPassword));
    // The prompts left the main window enabled.
    EXPECT_TRUE(IsWindowEnabled(main));
    // The window belongs to the UI thread, so it is destroyed there.
    ui.Run([&] { DestroyWindow(main); });
}
