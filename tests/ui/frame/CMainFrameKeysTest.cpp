// The reader's lists at a desktop keyboard and mouse, on both screens: Page Down and Up, End and Home
// move the list, the wheel stands for Up and Down, Escape and BackSpace step back where the left
// softkey does (and leave the channel list alone), a list of 5,000 channels keeps a scroll marker
// that the pen can drag, and a box that comes up during a press on a list ends the press.
#include "FrameTestSupport.h"

#include "platform/window/MessageBoxWindow.h"

#include <thread>

namespace {

using namespace frametest;

COLORREF ScreenColor(int x, int y) {
    Screen& screen = Screen::Instance();
    auto lock = screen.Lock();
    const uint32_t argb = raster::GetPixel(screen.Buffer(), x, y);
    return RGB((argb >> 16) & 0xFF, (argb >> 8) & 0xFF, argb & 0xFF);
}

const ScreenMode kModes[] = {ScreenMode{480, 640, 192}, ScreenMode{240, 320, 96}};

std::string ModeName(const ScreenMode& mode) {
    return std::to_string(mode.width) + "x" + std::to_string(mode.height);
}

class MainFrameKeysTest : public testing::Test {
protected:
    void SetUp() override {
        ForgetReaderData();
        ASSERT_TRUE(InstallPackageConfig());
        WriteSetting(u"GFirstUse", 1);
        Screen& screen = Screen::Instance();
        old_ = ScreenMode{screen.Width(), screen.Height(), screen.Dpi()};
    }
    void TearDown() override {
        app_.Stop();
        Screen::Instance().Resize(old_);
    }
    // A fresh reader on a screen of this mode, at its channel list.
    bool StartOn(const ScreenMode& mode) {
        app_.Stop();
        ForgetReaderData();
        WriteSetting(u"GFirstUse", 1);
        Screen::Instance().Resize(mode);
        return app_.Start() && app_.WaitForMainView();
    }
    void Press(UINT vk) {
        WindowServer::Instance().KeyPress(vk);
        app_.Settle();
    }
    struct Place {
        int selection = -1, top = -1, page = 0, rows = 0;
        bool operator==(const Place&) const = default;
    };
    Place Where() {
        return app_.OnUi([] {
            const CViewList* list = ShownList();
            return list ? Place{list->GetSelection(), list->GetTopLine(), list->GetVisibleLines(),
                                static_cast<int>(list->GetRows().size())}
                        : Place{};
        });
    }
    int Mode() {
        return app_.OnUi([] { return DDViewManager::Instance()->GetViewMode(); });
    }

    ReaderApp app_;
    ScreenMode old_;
};

TEST_F(MainFrameKeysTest, PageKeysAndTheWheelMoveTheListAndEscapeOrBackSpaceStepBack) {
    std::vector<std::u16string> entries;
    for (int i = 0; i < 60; ++i)
        entries.push_back(u"entry " + IntToWide(i));
    for (const ScreenMode& mode : kModes) {
        SCOPED_TRACE(ModeName(mode));
        ASSERT_TRUE(StartOn(mode));
        ASSERT_NE(Subscribe(app_, u"Alpha", entries), 0u);
        ASSERT_TRUE(app_.WaitUntil([] { return RowTitles(ShownList()).size() == 1; }));

        // On the channel list the left softkey hides the tab bar: Escape and BackSpace leave it.
        Press(VK_ESCAPE);
        Press(VK_BACK);
        EXPECT_EQ(Mode(), VIEW_CHANNELS);
        EXPECT_EQ(BarKeysOnceShowing(app_, "Hide|Menu"), "Hide|Menu");

        for (const UINT back : {VK_ESCAPE, VK_BACK}) {
            SCOPED_TRACE(back == VK_ESCAPE ? "Escape" : "BackSpace");
            TapAt(app_.OnUi([] { return RowPoint(ShownList(), 0); }));
            ASSERT_TRUE(app_.WaitForMode(VIEW_NEWS));
            ASSERT_TRUE(app_.WaitUntil([] { return RowTitles(ShownList()).size() == 60; }));
            const Place start = Where();
            ASSERT_EQ(start.selection, 0);
            const int page = start.page, last = 59, lastTop = 60 - page;
            Press(VK_NEXT);
            EXPECT_EQ(Where(), (Place{page, page, page, 60}));
            Press(VK_END);
            EXPECT_EQ(Where(), (Place{last, lastTop, page, 60}));
            Press(VK_PRIOR);
            EXPECT_EQ(Where(), (Place{last - page, lastTop - page, page, 60}));
            Press(VK_HOME);
            EXPECT_EQ(Where(), (Place{0, 0, page, 60}));
            // The wheel over the list: three notches down, one up.
            const POINT over = app_.OnUi([] { return RowPoint(ShownList(), 1); });
            WindowServer::Instance().Wheel(over.x, over.y, -3);
            app_.Settle();
            EXPECT_EQ(Where().selection, 3);
            WindowServer::Instance().Wheel(over.x, over.y, 1);
            app_.Settle();
            EXPECT_EQ(Where().selection, 2);
            // The menu closes on the key, and the key again goes back to the channels.
            Press(VK_F2);
            ASSERT_TRUE(app_.WaitForMode(VIEW_MENU));
            Press(back);
            EXPECT_TRUE(app_.WaitForMode(VIEW_NEWS)) << "the key did not close the menu";
            Press(back);
            ASSERT_TRUE(app_.WaitForMode(VIEW_CHANNELS)) << "the key did not go back to the channels";
            EXPECT_EQ(BarKeysOnceShowing(app_, "Hide|Menu"), "Hide|Menu");
        }
    }
}

// What moves the highlight shows at once: three wheel notches over the entry list, and with no other
// event the presented frame has the highlight on the fourth row (read without the UI thread, whose
// work would present); Enter then opens that entry.
TEST_F(MainFrameKeysTest, TheWheelsHighlightShowsAtOnceAndEnterOpensThatEntry) {
    std::vector<std::u16string> entries;
    for (int i = 0; i < 10; ++i)
        entries.push_back(u"entry " + IntToWide(i));
    ASSERT_TRUE(StartOn(kModes[0]));
    ASSERT_NE(Subscribe(app_, u"Alpha", entries), 0u);
    ASSERT_TRUE(app_.WaitUntil([] { return RowTitles(ShownList()).size() == 1; }));
    TapAt(app_.OnUi([] { return RowPoint(ShownList(), 0); }));
    ASSERT_TRUE(app_.WaitForMode(VIEW_NEWS));
    ASSERT_TRUE(app_.WaitUntil([] { return RowTitles(ShownList()).size() == 10; }));
    ASSERT_TRUE(app_.Settle());
    const POINT first = app_.OnUi([] { return RowPoint(ShownList(), 0); });
    const POINT fourth = app_.OnUi([] { return RowPoint(ShownList(), 3); });
    const uint32_t fourthEntry = app_.OnUi([] { return ShownList()->GetRows()[3].handle; });
    // One line of the presented frame across a row.
    const auto line = [](int y) {
        std::vector<uint32_t> pixels;
        int w = 0, h = 0;
        if (!Screen::Instance().ReadPresented(pixels, w, h) || y < 0 || y >= h)
            return std::vector<uint32_t>{};
        return std::vector<uint32_t>(pixels.begin() + static_cast<ptrdiff_t>(y) * w,
                                     pixels.begin() + static_cast<ptrdiff_t>(y + 1) * w);
    };
    // The screen's timer has stopped: nothing draws or presents but what the wheel does.
    ASSERT_TRUE(app_.WaitUntil([this] { return !app_.Frame()->GetDDWindow().IsTimerRunning(); }));
    const std::vector<uint32_t> firstLit = line(first.y), fourthPlain = line(fourth.y);
    ASSERT_FALSE(fourthPlain.empty());

    WindowServer::Instance().Wheel(first.x, first.y, -3);
    const DWORD start = GetTickCount();
    while (line(fourth.y) == fourthPlain || line(first.y) == firstLit) {
        ASSERT_LT(GetTickCount() - start, 20000u) << "the moved highlight was not drawn";
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(Where().selection, 3);

    WindowServer::Instance().KeyPress(VK_RETURN);
    ASSERT_TRUE(app_.WaitUntil([this] {
        const HWND reader = app_.Frame() ? app_.Frame()->GetReaderWindow() : nullptr;
        return reader && IsWindowVisible(reader);
    }));
    EXPECT_EQ(app_.OnUi([] {
        return ServiceAgent::GetInstance().GetService(KIND_RSS)->GetListHandleManager().GetCurrentItem();
    }),
              fourthEntry);
}

TEST_F(MainFrameKeysTest, AListOf5000ChannelsKeepsAMarkerThatThePenDrags) {
    constexpr int kChannels = 5000;
    for (const ScreenMode& mode : kModes) {
        SCOPED_TRACE(ModeName(mode));
        ASSERT_TRUE(StartOn(mode));
        // The channels go straight into the news list: the list, not the stores, is under test.
        HandleList channels = app_.OnUi([] {
            HandleList handles;
            for (int i = 0; i < kChannels; ++i) {
                auto* channel = new Channel(); // the pool owns it
                channel->SetTitle(u"Channel " + IntToWide(i));
                handles.push_back(channel->GetHandle());
            }
            ListHandleManager& lists =
                ServiceAgent::GetInstance().GetService(KIND_RSS)->GetListHandleManager();
            lists.SetChannels(handles);
            DDViewManager::Instance()->ShowChannels(&lists, ROWS_RELOAD, SLIDE_NONE);
            return handles;
        });
        ASSERT_TRUE(app_.WaitUntil([] {
            return ShownList() && ShownList()->GetRows().size() == kChannels &&
                   !DDViewManager::Instance()->IsAnimating();
        }));
        struct Marker {
            RECT track{}, thumb{};
            int least = 0;
        };
        auto marker = [&] {
            return app_.OnUi([] {
                CViewList* list = ShownList();
                list->Redraw();
                return Marker{list->GetScrollTrack(), list->GetThumbRect(),
                              CViewList::kMinThumbHeight * Screen::Instance().Dpi() / 192};
            });
        };
        const Marker atTop = marker();
        EXPECT_GE(atTop.thumb.bottom - atTop.thumb.top, atTop.least);
        EXPECT_EQ(atTop.thumb.top, atTop.track.top);
        const int cx = (atTop.track.left + atTop.track.right) / 2;
        const int thumbMiddle = (atTop.thumb.top + atTop.thumb.bottom) / 2;
        // The marker shows on the screen: its middle differs from the track below it.
        const COLORREF onThumb = ScreenColor(cx, thumbMiddle);
        const COLORREF onTrack = ScreenColor(cx, atTop.thumb.bottom + 4);
        EXPECT_NE(onThumb, onTrack) << "the marker does not show";
        SaveScreenshot("long-list-marker-" + ModeName(mode));

        // The pen takes the marker down to the middle of the track and lets it go there.
        const int middle = (atTop.track.top + atTop.track.bottom) / 2;
        const DWORD t = GetTickCount();
        WindowServer::Instance().PenDown(cx, thumbMiddle, t);
        for (int y = thumbMiddle; y <= middle; y += 8)
            WindowServer::Instance().PenMove(cx, y, t + 10 + (y - thumbMiddle));
        WindowServer::Instance().PenMove(cx, middle, t + 400);
        WindowServer::Instance().PenUp(cx, middle, t + 420);
        app_.Settle();
        const Place dragged = Where();
        const int maxTop = kChannels - dragged.page;
        EXPECT_NEAR(dragged.top, maxTop / 2, maxTop / 20) << "the drag left the list at " << dragged.top;
        const Marker after = marker();
        EXPECT_GE(after.thumb.bottom - after.thumb.top, after.least);
        EXPECT_NEAR((after.thumb.top + after.thumb.bottom) / 2, middle, after.least / 2 + 2);
        SaveScreenshot("long-list-marker-dragged-" + ModeName(mode));
        // End brings the marker to the foot of the track.
        Press(VK_END);
        EXPECT_EQ(Where().top, maxTop);
        EXPECT_EQ(marker().thumb.bottom, after.track.bottom);

        app_.OnUi([&] {
            ListHandleManager& lists =
                ServiceAgent::GetInstance().GetService(KIND_RSS)->GetListHandleManager();
            lists.SetChannels({});
            DDViewManager::Instance()->ShowChannels(&lists, ROWS_RELOAD, SLIDE_NONE);
            ResourcePool::GetInstance().ReleaseHandles(channels);
        });
    }
}

// A box that comes up while the pen is down on a list (a transfer's failure, from a worker) takes
// the pen: the press ends there as cancelled. A row pressed and let go beside the box opens
// nothing; a thumb pressed and let go on the box is drawn as the thumb again once the box is
// answered, without waiting for another tap.
TEST_F(MainFrameKeysTest, ABoxOverAPressOnTheListEndsThePressAsCancelled) {
    struct ScreenBoxes {
        ScreenBoxes() : previous(UseScreenMessageBoxes()) {}
        ~ScreenBoxes() { SetMessageBoxHandler(std::move(previous)); }
        MessageBoxHandler previous;
    } boxes;
    constexpr char16_t kCaption[] = u"Held list";
    WindowServer& server = WindowServer::Instance();
    for (const char* held : {"row", "thumb"}) {
        SCOPED_TRACE(held);
        const bool row = std::string(held) == "row";
        // A fresh reader for each: what one case leaves does not reach the next.
        ASSERT_TRUE(StartOn(kModes[0]));
        constexpr int kChannels = 30;
        for (int i = 0; i < kChannels; ++i)
            ASSERT_NE(Subscribe(app_, u"Channel " + IntToWide(i), {u"one"}), 0u);
        ASSERT_TRUE(app_.WaitUntil([] {
            return ShownList() && ShownList()->GetRows().size() == kChannels &&
                   ShownList()->IsScrollBarShown() && !DDViewManager::Instance()->IsAnimating();
        }));
        RECT thumb{};
        POINT at{-1, -1};
        COLORREF thumbLook = 0;
        DWORD t = 0;
        // The list may still take in what the stores told it (a reload ends a press): a press that
        // the list did not keep is lifted and made again.
        for (int attempt = 0; attempt < 5; ++attempt) {
            ASSERT_TRUE(app_.WaitUntil([] { return !DDViewManager::Instance()->IsAnimating(); }));
            thumb = app_.OnUi([] {
                ShownList()->Redraw();
                return ShownList()->GetThumbRect();
            });
            // Inside the thumb, clear of its grip line.
            thumbLook = ScreenColor((thumb.left + thumb.right) / 2, thumb.top + 3);
            at = row ? app_.OnUi([] { return RowPoint(ShownList(), 0); })
                     : POINT{(thumb.left + thumb.right) / 2, (thumb.top + thumb.bottom) / 2};
            ASSERT_GE(at.x, 0);
            t = GetTickCount();
            server.PenDown(at.x, at.y, t);
            if (row) {
                // Moved past what a hold allows and short of a drag: no context menu comes, and
                // the press would still be a tap.
                at.y += server.HoldTolerance() + 2;
                server.PenMove(at.x, at.y, t + 10);
            }
            ASSERT_TRUE(app_.Settle());
            if (row || app_.OnUi([] { return ShownList()->IsThumbDragging(); }))
                break;
            server.PenUp(at.x, at.y, t + 20);
            ASSERT_TRUE(app_.Settle());
            t = 0;
        }
        ASSERT_NE(t, 0u) << "the list never kept a press of its thumb";

        auto answer = std::make_shared<std::atomic<int>>(0);
        std::thread worker([answer, frame = app_.FrameWindow(), kCaption] {
            *answer = MessageBox(frame, u"Connecting error!", kCaption, MB_OK);
        });
        const HWND box = wintest::WaitForBox(kCaption);
        if (!box) {
            worker.detach();
            FAIL() << "the box did not come up";
        }
        RECT boxRect{};
        GetWindowRect(box, &boxRect);
        const auto inBox = [&](POINT p) {
            return p.x >= boxRect.left && p.x < boxRect.right && p.y >= boxRect.top && p.y < boxRect.bottom;
        };
        if (row) {
            ASSERT_FALSE(inBox(at)) << "the row lies under the box";
            server.PenUp(at.x, at.y, t + 200);
        } else {
            const POINT onBox{(boxRect.left + boxRect.right) / 2, boxRect.top + 4};
            server.PenMove(onBox.x, onBox.y, t + 100);
            server.PenUp(onBox.x, onBox.y, t + 200);
        }
        app_.Settle();
        const bool answered = AnswerBox(kCaption);
        EXPECT_TRUE(answered) << "the box did not take its tap";
        if (!answered)
            PostMessage(box, WM_COMMAND, IDOK, 0);
        worker.join();
        EXPECT_EQ(answer->load(), IDOK);
        ASSERT_TRUE(app_.Settle());
        ASSERT_TRUE(app_.WaitUntil([] { return !DDViewManager::Instance()->IsAnimating(); }));

        EXPECT_EQ(Mode(), VIEW_CHANNELS) << "the press opened a channel";
        const RECT after = app_.OnUi([] {
            ShownList()->Redraw();
            return ShownList()->GetThumbRect();
        });
        EXPECT_FALSE(app_.OnUi([] { return ShownList()->IsThumbDragging(); }));
        EXPECT_EQ(ScreenColor((after.left + after.right) / 2, after.top + 3), thumbLook)
            << "the thumb keeps its pressed look";
        SaveScreenshot(std::string("box-over-press-") + held);
    }
}

} // namespace
