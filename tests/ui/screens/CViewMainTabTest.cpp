// The tab bar: switching rows, sliding the finger along it, folding by the pin and by the "Hide"
// command, the section tooltip, dimming, and both image sets.
#include "ViewManagerTestSupport.h"

#include "ui/screens/CViewMainTab.h"

#include <gtest/gtest.h>
#include <ostream>

using namespace ddtest;
using namespace viewtest;

namespace {

constexpr COLORREF kBarColor = 0x312C31;     // the strips' background (0x3166 on the screen)
constexpr COLORREF kNewsColor = 0xECAF3B;    // underline while "News Reader" is selected
constexpr COLORREF kPodcastColor = 0x458CE7; // ... "Podcast Reader"
constexpr COLORREF kTooltipFrame = 0x989898;
constexpr COLORREF kTooltipFill = 0x050505;

class CViewMainTabTest : public ViewFixture {
protected:
    void SetUp() override {
        ViewFixture::SetUp();
        vm->EndStartup();
        tab = vm->GetTabBar();
        ASSERT_TRUE(tab);
        // The channel view's tab bar, without the channel list below it.
        tab->SetVisible(true);
        vm->SetShownPanels({tab});
        vm->Redraw();
    }
    // The (button id, argument) of every tab message the frame received, in order.
    std::vector<std::pair<UINT, WPARAM>> TabMessages() const {
        std::vector<std::pair<UINT, WPARAM>> out;
        for (const MSG& m : log.Entries())
            if (m.message >= WM_TAB_BUTTONDOWN && m.message <= WM_TAB_SELECT)
                out.emplace_back(m.message, m.wParam);
        return out;
    }
    int Scaled(int v) const { return vm->Scale(v); }

    CViewMainTab* tab = nullptr;
};

using Messages = std::vector<std::pair<UINT, WPARAM>>;

TEST_F(CViewMainTabTest, TheSelectedButtonOpensIntoTheUnderline) {
    EXPECT_EQ(0, tab->GetSelectedTab());
    // Under the selected button no underline: its own tab shape reaches the bottom.
    EXPECT_EQ(To565(kBarColor), ScreenPixel(2, 96));
    EXPECT_EQ(To565(kNewsColor), ScreenPixel(70, 96));
    EXPECT_EQ(To565(kNewsColor), ScreenPixel(300, 96));
    EXPECT_EQ(To565(kNewsColor), ScreenPixel(470, 96));
    EXPECT_NE(To565(kBarColor), ScreenPixel(70, 30));
    // The other buttons show their normal images on the bar's colour.
    EXPECT_EQ(To565(kBarColor), ScreenPixel(150, 10));
    SaveScreenshot("tabbar");
}

TEST_F(CViewMainTabTest, SynchedFolderSwitchesToWatchAndBackReturnsToNews) {
    Tap(350, 50);
    EXPECT_EQ((Messages{{WM_TAB_BUTTONDOWN, 0}, {WM_TAB_SLIDE, 0}}), TabMessages());
    TickUntilIdle();
    EXPECT_EQ((Messages{{WM_TAB_BUTTONDOWN, 0}, {WM_TAB_SLIDE, 0}, {WM_TAB_SELECT, 5}}), TabMessages());
    EXPECT_TRUE(tab->IsSyncBarShown());
    EXPECT_EQ(&tab->GetSyncBar(), tab->GetCurrentBar());
    EXPECT_EQ(5, tab->GetSelectedTab());
    EXPECT_EQ(5, vm->GetSectionTip()->GetSection());
    // "Watch Content" shows its selected image; the sync row draws no underline of its own.
    EXPECT_NE(To565(kBarColor), ScreenPixel(120, 20));
    EXPECT_EQ(To565(kBarColor), ScreenPixel(240, 20));
    SaveScreenshot("tabbar_sync");

    log.Clear();
    Tap(30, 50); // "Back"
    TickUntilIdle();
    EXPECT_EQ((Messages{{WM_TAB_BUTTONDOWN, 0}, {WM_TAB_SLIDE, 0}, {WM_TAB_SELECT, 0}}), TabMessages());
    EXPECT_FALSE(tab->IsSyncBarShown());
    EXPECT_EQ(0, tab->GetSelectedTab());
    EXPECT_EQ(To565(kNewsColor), ScreenPixel(300, 96));
}

TEST_F(CViewMainTabTest, SlidingAlongTheBarChoosesTheButtonUnderTheFingerAtRelease) {
    Pen(WM_LBUTTONDOWN, 70, 50);
    // While a button is held the tooltip below the bar names it.
    EXPECT_EQ(0, vm->GetSectionTip()->GetSection());
    EXPECT_EQ(To565(kTooltipFrame), ScreenPixel(25, 101));
    EXPECT_EQ(To565(kTooltipFill), ScreenPixel(27, 103));
    Pen(WM_MOUSEMOVE, 150, 50);
    Pen(WM_MOUSEMOVE, 210, 50);
    EXPECT_EQ(1, vm->GetSectionTip()->GetSection());
    EXPECT_EQ(u"Podcast Reader", vm->GetSectionTip()->GetTitle());
    EXPECT_TRUE(log.Entries().size() == 1); // the press only
    clock.Advance(200);
    Pen(WM_LBUTTONUP, 210, 50);
    EXPECT_EQ((Messages{{WM_TAB_BUTTONDOWN, 0}, {WM_TAB_SLIDE, 0}, {WM_TAB_SELECT, 1}}), TabMessages());
    TickUntilIdle();
    EXPECT_EQ(1, tab->GetSelectedTab());
    EXPECT_EQ(To565(kPodcastColor), ScreenPixel(70, 96));
    EXPECT_EQ(To565(kPodcastColor), ScreenPixel(300, 96));
    EXPECT_EQ(To565(kBarColor), ScreenPixel(142, 96));
}

struct FoldCase {
    const char* name;
    bool byCommand; // the "Hide" / "Show" softkey (tab code 3) instead of the pin
};
void PrintTo(const FoldCase& c, std::ostream* os) {
    *os << c.name;
}

class TabBarFold : public CViewMainTabTest, public ::testing::WithParamInterface<FoldCase> {
protected:
    void Toggle() {
        if (GetParam().byCommand)
            vm->SelectTab(CViewMainTab::kToggleCode);
        else
            Tap(450, 25);
    }
};

TEST_P(TabBarFold, FoldsAfterItsAnimationAndUnfoldsAtOnce) {
    Toggle();
    ASSERT_TRUE(vm->IsAnimating());
    EXPECT_TRUE(tab->IsCollapsed());
    EXPECT_FALSE(log.Has(WM_TAB_BARCHANGED)); // only once folded
    EXPECT_EQ(CViewMainTab::kFoldFrames, TickUntilIdle());
    EXPECT_EQ(1u, Logged(WM_TAB_BARCHANGED).size());
    EXPECT_EQ(1u, Logged(WM_TAB_BARCHANGED)[0].wParam);
    EXPECT_TRUE(tab->GetMainBar().IsCollapsed());
    EXPECT_TRUE(tab->GetSyncBar().IsCollapsed());
    EXPECT_TRUE(vm->IsTabBarCollapsed());
    EXPECT_EQ(50, vm->GetTabBarHeight());
    EXPECT_EQ(0, tab->GetSelectedTab());
    // Folded: the section's name on the title-bar image, and the pin's folded image at the right.
    EXPECT_EQ(To565(0x6E6E6E), ScreenPixel(200, 0));
    EXPECT_EQ(To565(0x141414), ScreenPixel(200, 49));
    EXPECT_EQ(To565(0x6E6E6E), ScreenPixel(470, 0));
    if (!GetParam().byCommand)
        SaveScreenshot("tabbar_folded");

    log.Clear();
    Toggle();
    // Unfolding tells the frame at once, so the list moves down while the bar slides in.
    ASSERT_EQ(1u, Logged(WM_TAB_BARCHANGED).size());
    EXPECT_EQ(0u, Logged(WM_TAB_BARCHANGED)[0].wParam);
    EXPECT_FALSE(tab->IsCollapsed());
    EXPECT_EQ(100, vm->GetTabBarHeight());
    TickUntilIdle();
    EXPECT_EQ(1u, Logged(WM_TAB_BARCHANGED).size());
    EXPECT_FALSE(log.Has(WM_TAB_SELECT));
    EXPECT_EQ(0, tab->GetSelectedTab());
    EXPECT_EQ(To565(kNewsColor), ScreenPixel(300, 96));
}

INSTANTIATE_TEST_SUITE_P(Ways, TabBarFold,
                         ::testing::Values(FoldCase{"Pin", false}, FoldCase{"HideCommand", true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CViewMainTabTest, TheFoldedBarTakesPressesOnlyOnItsTitleLine) {
    vm->SelectTab(CViewMainTab::kToggleCode);
    TickUntilIdle();
    log.Clear();
    Tap(100, 75); // below the title line: the channel list's
    Tap(100, 25); // on the title, beside the pin
    EXPECT_TRUE(TabMessages().empty());
    EXPECT_FALSE(vm->IsAnimating());
}

TEST_F(CViewMainTabTest, ATabCodeSelectsItsButtonInWhicheverRowHasItWithoutTellingTheFrame) {
    vm->SelectTab(6);
    EXPECT_TRUE(tab->IsSyncBarShown());
    EXPECT_EQ(6, tab->GetSelectedTab());
    vm->SelectTab(7);
    EXPECT_EQ(7, tab->GetSelectedTab());
    vm->SelectTab(1);
    EXPECT_FALSE(tab->IsSyncBarShown());
    EXPECT_EQ(1, tab->GetSelectedTab());
    vm->SelectTab(42); // no such button: the selection stays
    EXPECT_EQ(1, tab->GetSelectedTab());
    EXPECT_TRUE(TabMessages().empty());
    EXPECT_FALSE(vm->IsAnimating());
}

TEST_F(CViewMainTabTest, APressBesideEveryButtonDimsTheRowUntilTheRelease) {
    SetScreen(640, 480, 192);
    MoveWindow(window->GetSafeHwnd(), 0, 0, 640, 480, FALSE);
    ASSERT_TRUE(vm->ResizeDisplay(RECT{0, 0, 640, 480}));
    vm->Redraw();
    const WORD mic = ScreenPixel(210, 32);
    EXPECT_EQ(To565(kBarColor), ScreenPixel(500, 30)); // the gap before the pin
    Pen(WM_LBUTTONDOWN, 500, 50);
    EXPECT_NE(mic, ScreenPixel(210, 32));
    Pen(WM_LBUTTONUP, 500, 50);
    EXPECT_EQ(mic, ScreenPixel(210, 32));
    EXPECT_TRUE(TabMessages().empty());
    EXPECT_EQ(0, tab->GetSelectedTab());
}

// The half-size image set at 96 DPI.
class CViewMainTabLowDpiTest : public CViewMainTabTest {
protected:
    ScreenMode Mode() const override { return ScreenMode{240, 320, 96}; }
};

TEST_F(CViewMainTabLowDpiTest, TheHalfSizeSetDrawsAtHalfScale) {
    EXPECT_EQ(0.5f, vm->GetScale());
    EXPECT_EQ(50, tab->GetRect().bottom);
    EXPECT_EQ(To565(kNewsColor), ScreenPixel(150, 48));
    EXPECT_EQ(To565(kBarColor), ScreenPixel(1, 48));
    EXPECT_NE(To565(kBarColor), ScreenPixel(35, 15));
    SaveScreenshot("tabbar_96dpi");
    Tap(175, 25); // "Synched Folder"
    TickUntilIdle();
    EXPECT_EQ(5, tab->GetSelectedTab());
}

} // namespace
