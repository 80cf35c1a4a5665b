// Boxes and dialogs that a background task raises, as a person meets them: while the refresh
// worker's error box or its login dialog is up, nothing behind it answers the pen or the keys
// (a tap on a row, the Menu softkey, a pen held on a row, the arrow and softkey keys), and once it
// is answered nothing of that opens late; the keys stay the box's when a box of the UI thread in
// front of it closes. A tab pressed when such a box comes up ends as cancelled: the tab bar shows
// the tab chosen before, as the list does.
#include "FrameTestSupport.h"
#include "HttpTestSupport.h"

#include "acquisition/HttpHooks.h"
#include "platform/window/MessageBoxWindow.h"
#include "platform/window/WindowInternal.h"
#include "resources/StringIds.h"
#include "resources/StringTable.h"
#include "ui/dialogs/AuthQueryDialog.h"
#include "ui/screens/CBarMainTab.h"
#include "ui/screens/CViewMainTab.h"

#include <atomic>
#include <memory>
#include <thread>

namespace {

using namespace frametest;

// A message box raised on a thread of its own, as a background task raises one ("Connecting
// error!"), owned by the frame. However the test ends, the box is answered and the thread joined.
class WorkerBox {
public:
    WorkerBox(HWND owner, std::u16string caption)
        : caption_(std::move(caption)), thread_([this, owner] {
              answer_ = MessageBox(owner, u"Connecting error!", caption_.c_str(), MB_OK);
          }),
          box_(WaitForModal(caption_)) {}
    ~WorkerBox() {
        if (!answer_)
            PostMessage(FindWindowOfThisProcess(kMessageBoxClass, caption_.c_str()), WM_COMMAND, IDOK, 0);
        thread_.join();
    }
    WorkerBox(const WorkerBox&) = delete;
    WorkerBox& operator=(const WorkerBox&) = delete;

    HWND Box() const { return box_; } // null when it did not come up
    int Answer() const { return answer_; }

private:
    // The box up in its modal run, in front of every other box. The UI thread may bring a window of
    // its own forward meanwhile (the frame's softkey bar made anew): the box holds the input all the
    // same, so the foreground is not what tells that it is up.
    static HWND WaitForModal(const std::u16string& caption) {
        HWND box = nullptr;
        const bool up = wintest::PumpUntil([&] {
            box = FindWindowOfThisProcess(kMessageBoxClass, caption.c_str());
            return box && IsWindowVisible(box) && wininternal::FrontModal() == box;
        });
        return up ? box : nullptr;
    }

    const std::u16string caption_;
    std::atomic<int> answer_{0};
    std::thread thread_;
    const HWND box_;
};

class ModalFromWorkerTest : public testing::Test {
protected:
    void SetUp() override {
        ForgetReaderData();
        ASSERT_TRUE(InstallPackageConfig());
        WriteSetting(u"GFirstUse", 1);
        previousBoxes_ = UseScreenMessageBoxes();
        InstallLoginPrompt();
        // A feed whose transfer breaks off half-way ("Connecting error!"), and one behind a login.
        server_->Get("/broken", [](const httplib::Request&, httplib::Response& res) {
            res.set_content_provider(4096, "application/rss+xml",
                                     [](size_t, size_t, httplib::DataSink& sink) {
                                         sink.write("<rss", 4);
                                         return false; // the connection ends short of the length it declared
                                     });
        });
        server_->Get("/private", [](const httplib::Request&, httplib::Response& res) {
            res.status = 401;
            res.set_header("WWW-Authenticate", "Basic realm=\"feeds\"");
        });
        server_.Start();
    }
    void TearDown() override {
        app_.Stop();
        UninstallLoginPrompt();
        SetMessageBoxHandler(std::move(previousBoxes_));
    }

    // The reader at its channel list with "Other" and a channel that refreshes from `path`.
    void StartWith(const std::string& path) {
        ASSERT_TRUE(app_.Start());
        ASSERT_TRUE(app_.WaitForMainView());
        ASSERT_NE(Subscribe(app_, u"Other", {u"one", u"two"}), 0u);
        const std::u16string url = Utf8ToWide(server_.Url(path));
        ASSERT_TRUE(app_.OnUi([&] {
            auto* channel = new Channel(); // the pool owns it; the service takes it over
            channel->SetTitle(u"Failing");
            channel->SetXmlUrl(url);
            ServiceAgent::GetInstance().GetService(KIND_RSS)->AddChannel(channel->GetHandle(), 1);
            return true;
        }));
        ASSERT_TRUE(app_.WaitUntil(
            [] { return RowTitles(ShownList()).size() == 2 && !DDViewManager::Instance()->IsAnimating(); }));
    }
    int RowOf(const std::u16string& title) { return frametest::RowOf(app_, title); }
    struct Behind {
        int mode = -1, selection = -1;
        bool operator==(const Behind&) const = default;
    };
    Behind Now() {
        return app_.OnUi([] {
            return Behind{DDViewManager::Instance()->GetViewMode(),
                          ShownList() ? ShownList()->GetSelection() : -1};
        });
    }

    // A point of row `row` where the pen meets the UI thread's window, beside whatever is up in
    // front; (-1, -1) when that covers the whole row.
    POINT RowBeside(int row) {
        const POINT mid = app_.OnUi([this, row] { return RowPoint(ShownList(), row); });
        for (int x = 2; x < Screen::Instance().Width(); x += 4) {
            const POINT p{x, mid.y};
            const HWND under = WindowFromPoint(p);
            if (under && GetWindowThreadProcessId(under, nullptr) == app_.UiThreadId() &&
                app_.OnUi([this, row, p] { return ShownList()->HitTest(p.x, p.y) == row; }))
                return p;
        }
        return POINT{-1, -1};
    }
    // Whether the pen at `p` meets a window of the UI thread (the frame or its softkey bar).
    bool UiWindowAt(POINT p) {
        const HWND under = WindowFromPoint(p);
        return under && GetWindowThreadProcessId(under, nullptr) == app_.UiThreadId();
    }

    // With `modal` up over the channel list: a tap on the other row, a tap on the Menu softkey, a
    // pen held on the other row (where the pen can reach them beside the modal window), and the
    // keys that move the selection and open the menu. Each would change what the list shows; none
    // may while the modal window is up.
    void TryEverythingBehind(HWND modal) {
        const Behind before = Now();
        if (const POINT other = RowBeside(RowOf(u"Other")); other.x >= 0) {
            TapAt(other);
            app_.Settle();
            EXPECT_EQ(Now(), before) << "a tap on a row behind the modal window reached it";
            HoldAt(other);
            app_.Settle();
            EXPECT_EQ(Now(), before) << "a pen held on a row behind the modal window opened its menu";
        }
        const int w = Screen::Instance().Width(), h = Screen::Instance().Height();
        if (const POINT menu{w * 3 / 4, h - GetMenuBarHeight() / 2}; UiWindowAt(menu)) {
            TapAt(menu);
            app_.Settle();
            EXPECT_EQ(Now(), before) << "the Menu softkey behind the modal window answered";
        }
        // F2 is the right softkey: the modal window's own when it has a bar.
        const bool ownBar = SHFindMenuBar(modal) != nullptr;
        for (const UINT key : {VK_DOWN, VK_UP, VK_F2}) {
            if (key == VK_F2 && ownBar)
                continue;
            WindowServer::Instance().KeyPress(key);
            app_.Settle();
        }
        EXPECT_EQ(Now(), before) << "keys reached the list behind the modal window";
        EXPECT_TRUE(IsWindow(modal));
    }
    // Once the modal window is gone: nothing that was tried behind it opens late.
    void NothingOpensAfter(const Behind& before) {
        ASSERT_TRUE(app_.Settle());
        ASSERT_TRUE(app_.WaitUntil([] { return !DDViewManager::Instance()->IsAnimating(); }));
        EXPECT_EQ(Now(), before);
        EXPECT_EQ(BarKeys(app_.FrameWindow()), "Hide|Menu");
    }

    ReaderApp app_;
    MessageBoxHandler previousBoxes_;
    nztest::LoopbackServer server_;
};

// On both screens: the box leaves parts of the rows and the softkey bar in reach of the pen.
TEST_F(ModalFromWorkerTest, TheRefreshWorkersErrorBoxHoldsThePenAndKeysFromTheListBehindIt) {
    Screen& screen = Screen::Instance();
    const ScreenMode old{screen.Width(), screen.Height(), screen.Dpi()};
    struct Restore {
        ScreenMode mode;
        ~Restore() { Screen::Instance().Resize(mode); }
    } restore{old};
    for (const ScreenMode& mode : {ScreenMode{480, 640, 192}, ScreenMode{240, 320, 96}}) {
        const std::string name = std::to_string(mode.width) + "x" + std::to_string(mode.height);
        SCOPED_TRACE(name);
        app_.Stop();
        ForgetReaderData();
        WriteSetting(u"GFirstUse", 1);
        screen.Resize(mode);
        ASSERT_NO_FATAL_FAILURE(StartWith("/broken"));
        ASSERT_TRUE(ContextCommand(app_, RowOf(u"Failing"), u"Refresh"));
        const std::u16string caption = LoadLocalizedString(IDS_INTERNET_CONNECTION);
        const HWND box = wintest::WaitForBox(caption.c_str());
        ASSERT_NE(box, nullptr) << "the refresh gave no box";
        ASSERT_NE(GetWindowThreadProcessId(box, nullptr), app_.UiThreadId()) << "the box is not the worker's";
        ASSERT_TRUE(app_.WaitForMode(VIEW_CHANNELS));
        const Behind before = Now();
        ASSERT_GE(RowBeside(RowOf(u"Other")).x, 0);
        ASSERT_TRUE(UiWindowAt(POINT{screen.Width() * 3 / 4, screen.Height() - 4}));
        TryEverythingBehind(box);
        EXPECT_TRUE(SaveScreenshot("worker-box-up-" + name));
        ASSERT_TRUE(AnswerBox(caption));
        NothingOpensAfter(before);
        EXPECT_TRUE(SaveScreenshot("worker-box-answered-" + name));
    }
}

TEST_F(ModalFromWorkerTest, TheRefreshWorkersLoginDialogHoldsThePenAndKeysFromTheListBehindIt) {
    ASSERT_NO_FATAL_FAILURE(StartWith("/private"));
    ASSERT_TRUE(ContextCommand(app_, RowOf(u"Failing"), u"Refresh"));
    HWND login = nullptr;
    ASSERT_TRUE(wintest::PumpUntil([&] {
        login = FindWindowOfThisProcess(nullptr, u"Login");
        return login && IsWindowVisible(login);
    })) << "the refresh asked for no login";
    ASSERT_NE(GetWindowThreadProcessId(login, nullptr), app_.UiThreadId())
        << "the dialog is not the worker's";
    ASSERT_TRUE(app_.WaitForMode(VIEW_CHANNELS));
    const Behind before = Now();
    TryEverythingBehind(login);
    EXPECT_TRUE(SaveScreenshot("worker-login-up"));
    // Escape is the dialog's: it cancels the login, and the refresh ends without one.
    WindowServer::Instance().KeyPress(VK_ESCAPE);
    ASSERT_TRUE(wintest::PumpUntil([&] { return !IsWindow(login); })) << "Escape did not reach the dialog";
    NothingOpensAfter(before);
}

// A worker's box is up when the UI thread asks something of its own, in front of it. Once that is
// answered, the frame is the foreground window again, yet the worker's box still stands over it:
// the keys are the box's (Enter answers it), and the list behind takes none.
TEST_F(ModalFromWorkerTest, KeysGoToAWorkersBoxStillUpWhenABoxOfTheUiThreadInFrontOfItCloses) {
    ASSERT_NO_FATAL_FAILURE(StartWith("/broken"));
    WorkerBox worker(app_.FrameWindow(), u"From the worker");
    ASSERT_NE(worker.Box(), nullptr) << "the worker's box did not come up";
    const Behind before = Now();
    auto own = std::make_shared<std::atomic<int>>(0);
    app_.OnUiLater(
        [own, frame = app_.FrameWindow()] { *own = MessageBox(frame, u"Go on?", u"From the UI", MB_OK); });
    const bool ownAnswered = AnswerBox(u"From the UI");
    EXPECT_TRUE(ownAnswered) << "the UI thread's box in front did not take its tap";
    ASSERT_TRUE(app_.Settle());
    for (const UINT key : {VK_DOWN, VK_DOWN}) {
        WindowServer::Instance().KeyPress(key);
        app_.Settle();
    }
    EXPECT_EQ(Now(), before) << "keys reached the list behind the worker's box";
    WindowServer::Instance().KeyPress(VK_RETURN);
    EXPECT_TRUE(wintest::PumpUntil([&] { return worker.Answer() != 0; }))
        << "Enter did not reach the worker's box";
    EXPECT_EQ(worker.Answer(), IDOK);
    NothingOpensAfter(before);
}

// The Podcasts tab is held when a worker's box comes up; the pen is lifted on it and the box
// answered: the list is still the news, and the tab bar shows News chosen, as before the press.
TEST_F(ModalFromWorkerTest, ATabHeldWhenABoxComesUpGoesBackToTheTabChosenBefore) {
    ASSERT_TRUE(app_.Start());
    ASSERT_TRUE(app_.WaitForMainView());
    CViewMainTab* tabs =
        app_.OnUi([] { return dynamic_cast<CViewMainTab*>(DDViewManager::Instance()->GetMainTab()); });
    ASSERT_NE(tabs, nullptr);
    const RECT bar = app_.OnUi([tabs] { return tabs->GetRect(); });
    const auto barPixels = [&] {
        Screen& screen = Screen::Instance();
        auto lock = screen.Lock();
        std::vector<uint32_t> pixels;
        for (int y = bar.top; y < bar.bottom; y += 2)
            for (int x = bar.left; x < bar.right; x += 2)
                pixels.push_back(raster::GetPixel(screen.Buffer(), x, y));
        return pixels;
    };
    ASSERT_TRUE(app_.WaitUntil([] { return !DDViewManager::Instance()->IsAnimating(); }));
    app_.OnUi([] { DDViewManager::Instance()->Redraw(); });
    const std::vector<uint32_t> chosenBefore = barPixels();

    WindowServer& server = WindowServer::Instance();
    const POINT podcasts{210, 50};
    const DWORD t = GetTickCount();
    server.PenDown(podcasts.x, podcasts.y, t);
    ASSERT_TRUE(app_.Settle());
    ASSERT_TRUE(app_.OnUi([tabs] { return tabs->IsPressed(); })) << "the tab did not take the press";
    {
        WorkerBox worker(app_.FrameWindow(), u"Held tab");
        ASSERT_NE(worker.Box(), nullptr) << "the box did not come up";
        server.PenUp(podcasts.x, podcasts.y, t + 300);
        app_.Settle();
        EXPECT_TRUE(AnswerBox(u"Held tab"));
    }
    ASSERT_TRUE(app_.Settle());
    ASSERT_TRUE(app_.WaitUntil([] { return !DDViewManager::Instance()->IsAnimating(); }));
    EXPECT_EQ(app_.OnUi([] { return ServiceAgent::GetInstance().GetCurrent()->GetId(); }), KIND_RSS);
    EXPECT_EQ(app_.OnUi([tabs] { return tabs->GetSelectedTab(); }), CBarMainTab::kNews);
    EXPECT_FALSE(app_.OnUi([tabs] { return tabs->IsPressed(); }));
    app_.OnUi([] { DDViewManager::Instance()->Redraw(); });
    EXPECT_TRUE(barPixels() == chosenBefore) << "the tab bar does not show News chosen as before the press";
    EXPECT_TRUE(SaveScreenshot("held-tab-after-box"));
}

} // namespace
