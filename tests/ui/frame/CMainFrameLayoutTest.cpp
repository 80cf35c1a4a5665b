// Nothing the reader lays out itself is cut or left behind: popup menus are as wide as their
// longest row, a channel row that must be cut keeps its count of entries, and the channel list is
// where it belongs the moment the tab bar has folded.
#include "FrameTestSupport.h"

#include "platform/controls/TabControl.h"
#include "platform/window/Cursor.h"
#include "platform/window/MessageBoxWindow.h"
#include "runtime/TaskAgent.h"
#include "storage/PodItem.h"
#include "ui/dialogs/CPageContainer.h"
#include "ui/screens/CViewMenuList.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using namespace frametest;

class LayoutTest : public testing::Test {
protected:
    void SetUp() override {
        ForgetReaderData();
        ASSERT_TRUE(InstallPackageConfig());
        WriteSetting(u"GFirstUse", 1);
        ASSERT_TRUE(app_.Start());
        ASSERT_TRUE(app_.WaitForMainView());
    }
    void TearDown() override {
        app_.Stop();
        CTaskAgent::SetTickPeriod(AGENT_TICK_MS);
        // Put back when this test replaced it, even when what it replaced was no handler at all.
        if (previousBoxes_)
            SetMessageBoxHandler(std::move(*previousBoxes_));
    }

    // Rows of the open popup menu whose text does not fit the room the menu gives it.
    static std::vector<std::u16string> CutMenuRows() {
        std::vector<std::u16string> cut;
        auto* menu = dynamic_cast<CViewMenuList*>(ShownList());
        if (!menu)
            return {u"(no menu)"};
        for (const ListRow& row : menu->GetRows())
            if (DDViewManager::Instance()->MeasureTextWidth(row.title) > menu->GetTextSpace())
                cut.push_back(row.title);
        return cut;
    }
    // The first window of `root`'s tree (children before their siblings' children) of this class.
    static HWND FindDescendantOfClass(HWND root, const std::u16string& cls) {
        for (HWND c = GetWindow(root, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
            char16_t name[64] = {};
            GetClassName(c, name, 64);
            if (name == cls)
                return c;
            if (HWND found = FindDescendantOfClass(c, cls))
                return found;
        }
        return nullptr;
    }
    // The screen as it is now.
    static std::vector<uint16_t> ScreenPixels() {
        Screen& screen = Screen::Instance();
        auto lock = screen.Lock();
        const PixelBuffer buf = screen.Buffer();
        std::vector<uint16_t> pixels;
        for (int y = 0; y < buf.height; ++y) {
            const auto* row = reinterpret_cast<const uint16_t*>(buf.Row(y));
            pixels.insert(pixels.end(), row, row + buf.width);
        }
        return pixels;
    }

    ReaderApp app_;
    std::optional<MessageBoxHandler> previousBoxes_; // set when a test shows boxes on the screen
};

// The "Menu" softkey's menu and an episode's menu while it downloads show every text whole.
TEST_F(LayoutTest, PopupMenusAreAsWideAsTheirLongestText) {
    Softkey(app_, true); // Menu
    ASSERT_TRUE(app_.WaitForMode(VIEW_MENU));
    const auto rows = app_.OnUi([] { return RowTitles(ShownList()); });
    ASSERT_NE(std::find(rows.begin(), rows.end(), u"About Nuvra Zavive"), rows.end());
    EXPECT_EQ(app_.OnUi(CutMenuRows), std::vector<std::u16string>{});
    EXPECT_LE(app_.OnUi([] { return dynamic_cast<CViewMenuList*>(ShownList())->GetMenuRect().right; }),
              Screen::Instance().Width());
    // Down to the About row, which scrolls into view.
    const int about =
        static_cast<int>(std::find(rows.begin(), rows.end(), u"About Nuvra Zavive") - rows.begin());
    for (int i = 0; i < about; ++i)
        WindowServer::Instance().KeyPress(VK_DOWN);
    ASSERT_TRUE(app_.WaitUntil([about] { return ShownList()->GetSelection() == about; }));
    SaveScreenshot("menu-main");
    Softkey(app_, false); // Cancel
    ASSERT_TRUE(app_.WaitForMode(VIEW_CHANNELS));

    // An episode that is on its way has "Stop Download" in its menu.
    ASSERT_NE((Subscribe<PodChannel, PodItem>(app_, u"Radio", {u"An episode", u"Another"})), 0u);
    ASSERT_TRUE(OpenTheOnePodcastChannel(app_));
    const int another = app_.OnUi([] {
        const auto titles = RowTitles(ShownList());
        return static_cast<int>(std::find(titles.begin(), titles.end(), u"Another") - titles.begin());
    });
    app_.OnUi([&] {
        CSingleLock lock(ServiceAgent::GetInstance().GetCurrent()->GetListHandleManager().GetLock());
        ResourcePool::GetInstance()
            .GetDataByHandle(ShownList()->GetRows()[another].handle)
            ->SetState(DATA_STATE_QUEUED);
    });
    HoldAt(app_.OnUi([&] { return RowPoint(ShownList(), another); }));
    ASSERT_TRUE(app_.WaitForMode(VIEW_MENU));
    const auto episodeRows = app_.OnUi([] { return RowTitles(ShownList()); });
    ASSERT_NE(std::find(episodeRows.begin(), episodeRows.end(), u"Stop Download"), episodeRows.end());
    EXPECT_EQ(app_.OnUi(CutMenuRows), std::vector<std::u16string>{});
    SaveScreenshot("menu-episode");
    Softkey(app_, false); // Cancel
    ASSERT_TRUE(app_.WaitForMode(VIEW_PODITEMS));
}

// A channel title too long for its row is cut before its "(n)", never the count itself.
TEST_F(LayoutTest, ALongChannelTitleIsCutBeforeItsCount) {
    const std::u16string title =
        u"The Extraordinarily Long Name Of A Channel That Never Seems To Come To Its End "
        u"Whatever The Width Of The Screen May Be";
    ASSERT_NE(Subscribe(app_, title, {u"one", u"two", u"three"}), 0u);
    ASSERT_TRUE(app_.WaitUntil([] { return RowTitles(ShownList()).size() == 1; }));
    const std::u16string shown = app_.OnUi([] {
        CViewList* list = ShownList();
        const RECT r = list->GetRect();
        // The room of the title: two lines beside the icon column, as wide as the row's text.
        const int lines = 2 * DDViewManager::Instance()->GetTextHeight();
        const RECT box{r.left + 64, r.top, r.left + list->GetCellWidth() - 8, r.top + lines};
        HDC dc = nullptr;
        DDViewManager::Instance()->GetBackBuffer()->GetDC(&dc);
        std::u16string text = CViewList::FitTitle(dc, list->GetRows()[0], box);
        DDViewManager::Instance()->GetBackBuffer()->ReleaseDC(dc);
        return text;
    });
    EXPECT_TRUE(shown.ends_with(u"\u2026(3)")) << WideToUtf8(shown);
    EXPECT_TRUE(title.starts_with(shown.substr(0, shown.size() - 4))) << WideToUtf8(shown);
    SaveScreenshot("channel-long-title");
}

// "Hide" folds the tab bar: once the fold has ended, the screen is what a full redraw gives, the
// channel list drawn right under the folded bar.
TEST_F(LayoutTest, TheChannelListMovesUpWithTheFoldedTabBarAtOnce) {
    std::vector<std::u16string> entries{u"a", u"b"};
    for (const char16_t* name : {u"Alpha", u"Beta", u"Gamma", u"Delta", u"Epsilon", u"Zeta", u"Eta"})
        ASSERT_NE(Subscribe(app_, name, entries), 0u);
    ASSERT_TRUE(app_.WaitUntil([] { return RowTitles(ShownList()).size() == 7; }));
    // The subscriptions' notifications are all in (each rebuilds the softkey bar).
    ASSERT_TRUE(app_.WaitUntil([] { return !IsBackgroundBusy(); }));
    ASSERT_TRUE(app_.Settle());
    ASSERT_TRUE(app_.WaitForMainView());
    Softkey(app_, false); // Hide
    ASSERT_TRUE(app_.WaitUntil([] {
        return DDViewManager::Instance()->IsTabBarCollapsed() && !DDViewManager::Instance()->IsAnimating();
    }));
    // The softkey bar follows the fold's notification: the screen is whole once it shows "Show".
    ASSERT_EQ(BarKeysOnceShowing(app_, "Show|Menu"), "Show|Menu");
    const std::vector<uint16_t> folded = app_.OnUi([&] {
        UpdateWindow(SHFindMenuBar(app_.FrameWindow()));
        return ScreenPixels();
    });
    EXPECT_EQ(app_.OnUi([] { return ShownList()->GetRect().top; }), DDViewManager::Instance()->Scale(50));
    app_.OnUi([] { DDViewManager::Instance()->Redraw(); });
    const std::vector<uint16_t> redrawn = app_.OnUi([] { return ScreenPixels(); });
    size_t differ = 0;
    for (size_t i = 0; i < folded.size() && i < redrawn.size(); ++i)
        differ += folded[i] != redrawn[i];
    EXPECT_EQ(differ, 0u) << "the screen after the fold was not the folded layout";
    SaveScreenshot("tab-bar-folded");
}

// The settings' "Contents" page is taller than the screen: a finger dragged up over it scrolls it,
// like the lists, and a drag back down returns it to its top.
TEST_F(LayoutTest, TheContentsSettingsPageScrollsUnderTheFinger) {
    Softkey(app_, true); // Menu
    ASSERT_TRUE(app_.WaitForMode(VIEW_MENU));
    const auto rows = app_.OnUi([] { return RowTitles(ShownList()); });
    const auto setting = std::find(rows.begin(), rows.end(), u"Setting");
    ASSERT_NE(setting, rows.end());
    TapAt(app_.OnUi([i = static_cast<int>(setting - rows.begin())] { return RowPoint(ShownList(), i); }));
    HWND sheet = nullptr;
    ASSERT_TRUE(
        app_.WaitUntil([&] { return (sheet = FindWindowOfThisProcess(nullptr, u"Setting")) != nullptr; }));
    // The "Contents" tab.
    RECT item{}, tabs{};
    const HWND tabControl = app_.OnUi([&] { return FindDescendantOfClass(sheet, WC_TABCONTROL); });
    ASSERT_NE(tabControl, nullptr);
    app_.OnUi([&] { SendMessage(tabControl, TCM_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&item)); });
    GetWindowRect(tabControl, &tabs);
    TapAt(POINT{tabs.left + (item.left + item.right) / 2, tabs.top + (item.top + item.bottom) / 2});
    CPageContainer* container = nullptr;
    ASSERT_TRUE(app_.WaitUntil([&] {
        HWND c = FindDescendantOfClass(sheet, u"PageContainer");
        container =
            c && IsWindowVisible(c) ? dynamic_cast<CPageContainer*>(CWnd::FromHandlePermanent(c)) : nullptr;
        return container != nullptr;
    }));
    // Where the page lies once the sheet has laid out the tab just shown.
    ASSERT_TRUE(app_.Settle());
    RECT box{};
    app_.OnUi([&] { GetWindowRect(container->GetSafeHwnd(), &box); });
    const int x = (box.left + box.right) / 2;
    const auto drag = [&](int from, int to) {
        WindowServer::Instance().PenDown(x, from);
        for (int step = 1; step <= 10; ++step)
            WindowServer::Instance().PenMove(x, from + (to - from) * step / 10);
        WindowServer::Instance().PenUp(x, to);
        return app_.Settle();
    };
    ASSERT_TRUE(drag(box.bottom - 20, box.bottom - 220));
    const int scrolled = app_.OnUi([&] { return container->GetPageOffsetY(); });
    EXPECT_LT(scrolled, -100) << "the page did not follow the finger";
    EXPECT_EQ(app_.OnUi([&] { return GetScrollPos(container->GetSafeHwnd(), SB_VERT); }), -scrolled);
    SaveScreenshot("settings-contents-dragged");
    ASSERT_TRUE(drag(box.top + 20, box.top + 420));
    EXPECT_EQ(app_.OnUi([&] { return container->GetPageOffsetY(); }), 0);
    Softkey(app_, false); // Cancel
    ASSERT_TRUE(app_.WaitUntil([] { return !FindWindowOfThisProcess(nullptr, u"Setting"); }));
}

// While the databases are compressed at exit the hourglass shows over the reader's screen, not over
// the question just answered: the boxes are gone from the screen before the work starts.
class ExitLayoutTest : public LayoutTest {
protected:
    void SetUp() override {
        previousBoxes_ = UseScreenMessageBoxes();
        LayoutTest::SetUp();
    }
};

TEST_F(ExitLayoutTest, TheHourglassDoesNotCoverTheAnsweredQuestions) {
    app_.OnUi([] { CRegData::GetInstance().SetCompactOnExit(1); });
    Softkey(app_, true); // Menu
    ASSERT_TRUE(app_.WaitForMode(VIEW_MENU));
    const auto rows = app_.OnUi([] { return RowTitles(ShownList()); });
    const auto exit = std::find(rows.begin(), rows.end(), u"Exit");
    ASSERT_NE(exit, rows.end());
    for (auto i = rows.begin(); i != exit; ++i)
        WindowServer::Instance().KeyPress(VK_DOWN);
    ASSERT_TRUE(app_.WaitUntil(
        [n = static_cast<int>(exit - rows.begin())] { return ShownList()->GetSelection() == n; }));
    WindowServer::Instance().KeyPress(VK_RETURN);
    ASSERT_TRUE(AnswerBox(u"Exit"));

    HWND box = wintest::WaitForBox(u"DB Compressing");
    ASSERT_NE(box, nullptr);
    RECT boxRect{};
    GetWindowRect(box, &boxRect);
    const std::vector<uint16_t> question = ScreenPixels();
    HeldRoomCheck held;
    ASSERT_TRUE(AnswerBox(u"DB Compressing"));
    ASSERT_TRUE(held.Reached()) << "the compaction did not start";
    ASSERT_EQ(GetCursor(), LoadCursor(nullptr, IDC_WAIT)) << "no hourglass while compressing";
    const std::vector<uint16_t> compressing = ScreenPixels();
    SaveScreenshot("exit-compressing");
    held.Release();
    const int width = Screen::Instance().Width();
    size_t same = 0, all = 0;
    for (int y = boxRect.top; y < boxRect.bottom; ++y)
        for (int x = boxRect.left; x < boxRect.right; ++x, ++all)
            same += question[y * width + x] == compressing[y * width + x];
    EXPECT_LT(same * 2, all) << "the answered question is still on the screen under the hourglass";
    EXPECT_EQ(app_.Join(), 0);
}

} // namespace
