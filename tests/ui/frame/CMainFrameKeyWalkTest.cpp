// The reader by keys alone, on the presented screen with its boxes on it: a row's context menu by
// Shift+F10 and by the menu key at the selected row, a channel's properties and its deletion (the
// question answered by a key), every page of the settings sheet by Control with Tab and Page Down
// and by the arrows on its tab strip, a change on its "Database" page saved, and the exit with the
// databases compacted.
#include "FrameTestSupport.h"

#include "platform/controls/Button.h"
#include "platform/controls/PropertySheet.h"
#include "platform/controls/TabControl.h"
#include "platform/window/MessageBoxWindow.h"
#include "platform/window/ScrollInfo.h"
#include "resources/ResourceIds.h"

namespace {

using namespace frametest;

const ScreenMode kModes[] = {ScreenMode{480, 640, 192}, ScreenMode{240, 320, 96}};

std::string ModeName(const ScreenMode& mode) {
    return std::to_string(mode.width) + "x" + std::to_string(mode.height);
}

class MainFrameKeyWalkTest : public testing::Test {
protected:
    void SetUp() override {
        previousBoxes_ = UseScreenMessageBoxes();
        Screen& screen = Screen::Instance();
        old_ = ScreenMode{screen.Width(), screen.Height(), screen.Dpi()};
    }
    void TearDown() override {
        app_.Stop();
        Screen::Instance().Resize(old_);
        SetMessageBoxHandler(std::move(previousBoxes_));
    }
    // A fresh reader on a screen of this mode, at its channel list.
    bool StartOn(const ScreenMode& mode) {
        app_.Stop();
        ForgetReaderData();
        if (!InstallPackageConfig())
            return false;
        WriteSetting(u"GFirstUse", 1);
        Screen::Instance().Resize(mode);
        return app_.Start() && app_.WaitForMainView();
    }
    // A key, with `held` down around it, handled by the reader before this returns.
    void Press(UINT vk, std::initializer_list<UINT> held = {}) {
        wintest::PressWith(vk, held);
        app_.Settle();
    }
    int Mode() {
        return app_.OnUi([] { return DDViewManager::Instance()->GetViewMode(); });
    }
    std::vector<std::u16string> Rows() {
        return app_.OnUi([] { return RowTitles(ShownList()); });
    }
    // Moves the shown list's selection to the row titled `text` by Home and Down; false without one.
    bool SelectByKeys(const std::u16string& text) {
        const auto rows = Rows();
        // A channel's row shows its count of entries after the title: "Alpha(1)".
        const auto at = std::find_if(rows.begin(), rows.end(), [&](const std::u16string& row) {
            return row == text || row.starts_with(text + u"(");
        });
        if (at == rows.end())
            return false;
        Press(VK_HOME);
        for (auto i = rows.begin(); i != at; ++i)
            Press(VK_DOWN);
        return app_.WaitUntil(
            [n = static_cast<int>(at - rows.begin())] { return ShownList()->GetSelection() == n; });
    }
    // The menu key's menu (or Shift+F10's) over the channel list; the row `text` taken by Enter.
    bool TakeFromContextMenu(const std::u16string& text, bool byShiftF10) {
        if (byShiftF10)
            Press(VK_F10, {VK_SHIFT});
        else
            Press(VK_APPS);
        return app_.WaitForMode(VIEW_MENU) && SelectByKeys(text) && (Press(VK_RETURN), true);
    }
    // The handle of the news channel titled `title`, 0 when the service lists none.
    uint32_t ChannelNamed(const std::u16string& title) {
        return app_.OnUi([&] {
            HandleList channels;
            ServiceAgent::GetInstance().GetService(KIND_RSS)->GetListHandleManager().GetChannelHandles(
                channels);
            for (uint32_t h : channels)
                if (Data* d = ResourcePool::GetInstance().GetDataByHandle(h); d && d->GetTitle() == title)
                    return h;
            return 0u;
        });
    }
    // The dialog in front of the reader (the frame is disabled under it); null on time-out.
    HWND FrontDialog() {
        HWND found = nullptr;
        app_.WaitUntil([&] {
            HWND front = GetForegroundWindow();
            char16_t kind[16] = {};
            if (!front || front == app_.FrameWindow() || !IsWindowVisible(front) ||
                !GetClassName(front, kind, 16) || std::u16string_view(kind) != WC_DIALOG)
                return false;
            found = front;
            return true;
        });
        return found;
    }
    // Answers the box with this caption by Enter (its default button); false when none came or it
    // stayed.
    bool AnswerByEnter(const std::u16string& caption) {
        HWND box = wintest::WaitForBox(caption.c_str());
        if (!box)
            return false;
        WindowServer::Instance().KeyPress(VK_RETURN);
        return wintest::PumpUntil([&] { return !IsWindow(box); });
    }

    // The scroll state of the "Contents" page's container.
    SCROLLINFO ContentsScroll(HWND sheet) {
        return app_.OnUi([&] {
            SCROLLINFO info;
            info.fMask = SIF_ALL;
            HWND shown = reinterpret_cast<HWND>(SendMessage(sheet, PSM_GETCURRENTPAGEHWND, 0, 0));
            GetScrollInfo(GetDlgItem(shown, IDC_PAGE_CONTAINER), SB_VERT, &info);
            return info;
        });
    }

    ReaderApp app_;
    ScreenMode old_;
    MessageBoxHandler previousBoxes_;
};

// On both screens: the context menu of the selected channel by Shift+F10 and by the menu key, the
// same menu a held pen gives that row, Escape closing it; and an episode's by the menu key.
TEST_F(MainFrameKeyWalkTest, TheSelectedRowsMenuByShiftF10AndByTheMenuKey) {
    for (const ScreenMode& mode : kModes) {
        SCOPED_TRACE(ModeName(mode));
        ASSERT_TRUE(StartOn(mode));
        ASSERT_NE(Subscribe(app_, u"Alpha", {u"one"}), 0u);
        const uint32_t beta = Subscribe(app_, u"Beta", {u"two", u"three"});
        ASSERT_NE(beta, 0u);
        ASSERT_TRUE(app_.WaitUntil([] { return RowTitles(ShownList()).size() == 2; }));
        ASSERT_TRUE(SelectByKeys(u"Beta"));
        for (const bool shiftF10 : {true, false}) {
            SCOPED_TRACE(shiftF10 ? "Shift+F10" : "menu key");
            if (shiftF10)
                Press(VK_F10, {VK_SHIFT});
            else
                Press(VK_APPS);
            ASSERT_TRUE(app_.WaitForMode(VIEW_MENU)) << "no menu came";
            const auto rows = Rows();
            for (const char16_t* row : {u"Refresh", u"Properties", u"Delete", u"Remove All"})
                EXPECT_NE(std::find(rows.begin(), rows.end(), row), rows.end()) << WideToUtf8(row);
            // The menu is the selected row's.
            EXPECT_EQ(app_.OnUi([] {
                return ServiceAgent::GetInstance()
                    .GetService(KIND_RSS)
                    ->GetListHandleManager()
                    .GetCurrentChannel();
            }),
                      beta);
            SaveScreenshot(std::string("context-menu-by-") + (shiftF10 ? "shift-f10-" : "menu-key-") +
                           ModeName(mode));
            Press(VK_ESCAPE);
            ASSERT_TRUE(app_.WaitForMode(VIEW_CHANNELS));
        }
        // F10 alone is no menu key.
        Press(VK_F10);
        EXPECT_EQ(Mode(), VIEW_CHANNELS);

        // An episode's menu in a podcast channel's list, by the menu key: what is not on the device
        // yet can be downloaded.
        ASSERT_NE((Subscribe<PodChannel, PodItem>(app_, u"Casts", {u"episode"})), 0u);
        const auto podcasts = [this] {
            return app_.OnUi(
                [] { return ServiceAgent::GetInstance().GetCurrent()->GetId() == KIND_PODCAST; });
        };
        // One tab at a time, each handled before the next is asked: a key still queued would move on
        // past the podcasts.
        for (int i = 0; i < 5 && !podcasts(); ++i) {
            Press(VK_RIGHT);
            ASSERT_TRUE(app_.Settle());
        }
        ASSERT_TRUE(app_.WaitUntil([] {
            return ServiceAgent::GetInstance().GetCurrent()->GetId() == KIND_PODCAST &&
                   RowTitles(ShownList()).size() == 1 && !DDViewManager::Instance()->IsAnimating();
        }));
        ASSERT_TRUE(SelectByKeys(u"Casts"));
        Press(VK_RETURN);
        ASSERT_TRUE(app_.WaitForMode(VIEW_PODITEMS));
        ASSERT_TRUE(app_.WaitUntil([] { return RowTitles(ShownList()).size() == 1; }));
        // The menu key opens the selected row's menu: the episode is chosen by keys first.
        Press(VK_HOME);
        ASSERT_TRUE(app_.WaitUntil([] { return ShownList()->GetSelection() == 0; }));
        Press(VK_APPS);
        ASSERT_TRUE(app_.WaitForMode(VIEW_MENU)) << "no menu came for the episode";
        const auto rows = Rows();
        for (const char16_t* row : {u"Download", u"Summary", u"Full Page"})
            EXPECT_NE(std::find(rows.begin(), rows.end(), row), rows.end()) << WideToUtf8(row);
        SaveScreenshot("episode-menu-by-menu-key-" + ModeName(mode));
        Press(VK_ESCAPE);
        EXPECT_TRUE(app_.WaitForMode(VIEW_PODITEMS));
    }
}

// A channel's properties and its deletion, every settings page, a change on "Database" saved, and
// the exit with the compaction it asked for: all by keys.
TEST_F(MainFrameKeyWalkTest, EveryCommandOfTheReaderByKeysAlone) {
    const ScreenMode& mode = kModes[0];
    ASSERT_TRUE(StartOn(mode));
    ASSERT_NE(Subscribe(app_, u"Alpha", {u"one"}), 0u);
    // Deleted, it leaves free pages that the compaction gives back.
    std::vector<std::u16string> many;
    for (int i = 0; i < 1500; ++i)
        many.push_back(u"entry " + IntToWide(i) + u" with a title long enough to take some room");
    ASSERT_NE(Subscribe(app_, u"Bulky", many), 0u);
    ASSERT_TRUE(app_.WaitUntil([] { return RowTitles(ShownList()).size() == 2; }));

    // Properties of "Bulky" by Shift+F10; the dialog closes by Enter.
    ASSERT_TRUE(SelectByKeys(u"Bulky"));
    ASSERT_TRUE(TakeFromContextMenu(u"Properties", true));
    HWND properties = FrontDialog();
    ASSERT_NE(properties, nullptr) << "no properties";
    EXPECT_EQ(app_.OnUi([&] { return GetDlgItemTextString(properties, IDC_CHANNEL_URL); }),
              u"http://feeds.test/Bulky");
    Press(VK_RETURN);
    ASSERT_TRUE(app_.WaitUntil([&] { return !IsWindow(properties); })) << "Enter left the properties open";

    // "Bulky" deleted by the menu key, the question answered by Enter.
    ASSERT_TRUE(app_.WaitForMode(VIEW_CHANNELS));
    ASSERT_TRUE(SelectByKeys(u"Bulky"));
    ASSERT_TRUE(TakeFromContextMenu(u"Delete", false));
    ASSERT_TRUE(AnswerByEnter(u"Delete Channel"));
    EXPECT_TRUE(
        app_.WaitUntil([] { return RowTitles(ShownList()) == std::vector<std::u16string>{u"Alpha(1)"}; }));
    EXPECT_EQ(ChannelNamed(u"Bulky"), 0u);
    EXPECT_NE(ChannelNamed(u"Alpha"), 0u);
    const fs::path rssDb = DevicePathToHost(CRegData::GetInstance().GetRssPath() + u"RSS.db");
    EXPECT_GT(FreePages(rssDb), 10);

    // The settings from the Menu softkey's key.
    Press(VK_F2);
    ASSERT_TRUE(app_.WaitForMode(VIEW_MENU));
    ASSERT_TRUE(SelectByKeys(u"Setting"));
    WindowServer::Instance().KeyPress(VK_RETURN);
    HWND sheet = FrontDialog();
    ASSERT_NE(sheet, nullptr) << "no settings";
    HWND tabs = reinterpret_cast<HWND>(SendMessage(sheet, PSM_GETTABCONTROL, 0, 0));
    auto page = [&] {
        return app_.OnUi([&] {
            HWND shown = reinterpret_cast<HWND>(SendMessage(sheet, PSM_GETCURRENTPAGEHWND, 0, 0));
            return shown && IsWindowVisible(shown) ? TabCtrl_GetCurSel(tabs) : -1;
        });
    };
    const char* names[] = {"general", "contents", "save", "database"};
    std::vector<int> pages;
    for (int i = 0; i < 4; ++i) {
        Press(VK_TAB, {VK_CONTROL});
        pages.push_back(page());
        SaveScreenshot("sheet-by-keys-" + std::string(names[(i + 1) % 4]) + "-" + ModeName(mode));
        if (i != 0)
            continue;
        // "Contents" holds no control: its statistics scroll by the keys, End to their foot.
        const SCROLLINFO before = ContentsScroll(sheet);
        ASSERT_GT(before.nMax, static_cast<int>(before.nPage)) << "the statistics fit: nothing to scroll";
        Press(VK_END);
        EXPECT_EQ(ContentsScroll(sheet).nPos, before.nMax - static_cast<int>(before.nPage));
        SaveScreenshot("sheet-by-keys-contents-end-" + ModeName(mode));
        Press(VK_HOME);
        EXPECT_EQ(ContentsScroll(sheet).nPos, 0);
        // Tab round: the strip, and back to the statistics.
        Press(VK_TAB);
        EXPECT_EQ(app_.OnUi([] { return GetFocus(); }), tabs);
        Press(VK_TAB);
        EXPECT_EQ(app_.OnUi([&] {
            HWND shown = reinterpret_cast<HWND>(SendMessage(sheet, PSM_GETCURRENTPAGEHWND, 0, 0));
            return GetFocus() == GetDlgItem(shown, IDC_PAGE_CONTAINER);
        }),
                  true);
    }
    for (int i = 0; i < 3; ++i) {
        Press(VK_NEXT, {VK_CONTROL});
        pages.push_back(page());
    }
    Press(VK_PRIOR, {VK_CONTROL});
    pages.push_back(page());
    EXPECT_EQ(pages, (std::vector<int>{1, 2, 3, 0, 1, 2, 3, 2}));
    // From the page's first control Shift+Tab goes back to the strip; there the arrows page.
    Press(VK_TAB, {VK_SHIFT});
    EXPECT_EQ(app_.OnUi([] { return GetFocus(); }), tabs);
    pages.clear();
    for (UINT vk : {VK_LEFT, VK_LEFT, VK_LEFT, VK_RIGHT, VK_RIGHT, VK_RIGHT}) {
        Press(vk);
        pages.push_back(page());
    }
    EXPECT_EQ(pages, (std::vector<int>{1, 0, 0, 1, 2, 3}));
    // "Database": Tab to its box, Space ticks it, the OK softkey's key saves.
    HWND database =
        app_.OnUi([&] { return reinterpret_cast<HWND>(SendMessage(sheet, PSM_GETCURRENTPAGEHWND, 0, 0)); });
    HWND atExit = GetDlgItem(database, IDC_REORG_AT_EXIT);
    for (int i = 0; i < 4 && app_.OnUi([] { return GetFocus(); }) != atExit; ++i)
        Press(VK_TAB);
    ASSERT_EQ(app_.OnUi([] { return GetFocus(); }), atExit);
    Press(VK_SPACE);
    EXPECT_EQ(app_.OnUi([&] { return IsDlgButtonChecked(database, IDC_REORG_AT_EXIT); }),
              static_cast<UINT>(BST_CHECKED));
    SaveScreenshot("sheet-by-keys-database-ticked-" + ModeName(mode));
    Press(VK_F2);
    ASSERT_TRUE(app_.WaitUntil([&] { return !IsWindow(sheet); })) << "OK left the settings open";
    EXPECT_EQ(app_.OnUi([] { return CRegData::GetInstance().GetCompactOnExit(); }), 1);

    // Exit from the menu by End and Enter; both questions answered by Enter.
    ASSERT_TRUE(app_.WaitForMode(VIEW_CHANNELS));
    Press(VK_F2);
    ASSERT_TRUE(app_.WaitForMode(VIEW_MENU));
    Press(VK_END);
    ASSERT_EQ(app_.OnUi([] {
        const CViewList* list = ShownList();
        const int at = list->GetSelection();
        return at >= 0 ? list->GetRows()[static_cast<size_t>(at)].title : std::u16string();
    }),
              u"Exit");
    WindowServer::Instance().KeyPress(VK_RETURN);
    ASSERT_TRUE(AnswerByEnter(u"Exit"));
    ASSERT_TRUE(AnswerByEnter(u"DB Compressing"));
    EXPECT_EQ(app_.Join(), 0);
    EXPECT_EQ(FreePages(rssDb), 0) << "the databases were not compacted";
}

} // namespace
