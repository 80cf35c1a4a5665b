// The popup menu over the dimmed snapshot: its frame and rows, closing by a press outside, commands
// by a tap, and the smallest menus.
#include "ListTestSupport.h"

#include "ui/screens/CViewMenuList.h"
#include "ui/screens/CViewNewsList.h"

#include <gtest/gtest.h>

using namespace listtest;
using ddtest::ScreenPixel;

namespace {

constexpr WORD kSnapshot = 0x2104; // what the lock screen shows under the menu

class MenuTest : public ListFixture {
protected:
    // A menu of n commands (ids 32800 + i), the first with a check mark, sized as the view manager
    // sizes it: at most 4 rows high, 300 wide, centred.
    CViewMenuList* Open(int n, int rowsHigh = -1) {
        auto* snapshot = vm->AddPanel(std::make_unique<DDrawPanel>());
        snapshot->Create(0, 0, kWidth, kHeight);
        snapshot->SetSurface(vm->GetBackBuffer());
        snapshot->SetBackground(kSnapshot);
        menu = static_cast<CViewMenuList*>(vm->AddPanel(std::make_unique<CViewMenuList>()));
        const int row = std::clamp(3 * vm->GetTextHeight() + 4, 48, 144);
        const int height = row * (rowsHigh >= 0 ? rowsHigh : std::min(n, 4)) + 2 * 16;
        const int top = (kHeight - height) / 2;
        EXPECT_TRUE(menu->Create(90, top, 390, top + height));
        menu->SetLockScreen(snapshot);
        // Switching the mode releases every panel's images: this menu's come after.
        vm->SetViewMode(VIEW_MENU);
        menu->LoadImages();
        vm->SetActiveView(menu);
        vm->SetShownPanels({menu});
        std::vector<ListRow> rows;
        for (int i = 0; i < n; ++i) {
            ListRow r;
            r.id = 32800 + i;
            r.title = u"Command " + std::u16string(1, static_cast<char16_t>(u'A' + i));
            r.icon = i == 0 ? 0 : -1;
            r.separatorAfter = i == 1;
            rows.push_back(r);
        }
        menu->SetRows(std::move(rows), ROWS_RELOAD);
        RunAnimations(); // the rows rise into the frame
        sent.clear();
        return menu;
    }
    int RowY(int line) const {
        const RECT r = menu->GetMenuRect();
        return r.top + 16 + line * menu->GetLinePitch() + menu->GetLinePitch() / 2;
    }

    CViewMenuList* menu = nullptr;
};

TEST_F(MenuTest, DrawsItsFrameAndRowsOverTheSnapshotAcrossTheDisplay) {
    Open(3);
    EXPECT_EQ((RECT{0, 0, kWidth, kHeight}), menu->GetRect());
    EXPECT_EQ((RECT{0, 0, kWidth, kHeight}), menu->GetDrawRect());
    EXPECT_EQ(3, menu->GetVisibleLines());
    EXPECT_FALSE(menu->IsScrollBarShown());
    EXPECT_EQ(300 - 32, menu->GetCellWidth());
    menu->Redraw();
    const RECT r = menu->GetMenuRect();
    EXPECT_EQ(kSnapshot, ScreenPixel(20, 20));
    EXPECT_EQ(kSnapshot, ScreenPixel(r.left - 2, RowY(1)));
    EXPECT_EQ(To565(0x858585), ScreenPixel(r.left + 1, RowY(1))); // the 2-pixel frame
    EXPECT_EQ(To565(0x858585), ScreenPixel(r.left + 2, RowY(1)));
    EXPECT_EQ(To565(0x0B0B0B), ScreenPixel(r.left + 8, RowY(1)));
    // The first row is selected; its check mark is centred in the row.
    EXPECT_EQ(To565(0x785D3B), ScreenPixel(r.left + 16 + 60, RowY(0) - 20));
    EXPECT_EQ(To565(0x9E8E7D), ScreenPixel(r.left + 17, RowY(0)));
    EXPECT_EQ(Rgb565(0x3FA34D), ScreenPixel(r.left + 16 + 8 + 12, RowY(0)));
    EXPECT_EQ(To565(0x0B0B0B), ScreenPixel(r.left + 16 + 60, RowY(2) - 20));
}

TEST_F(MenuTest, ATapClosesTheMenuThenSendsTheCommand) {
    Open(3);
    Down(240, RowY(2));
    clock.Advance(100);
    Up(240, RowY(2));
    EXPECT_EQ((std::vector<Sent>{{WM_LIST_SELECT, 0, 0}, {WM_LIST_SELECT, 0, 1}, {WM_COMMAND, 32802, 0}}),
              sent);
}

TEST_F(MenuTest, APressOutsideClosesTheMenuAndSendsNoCommand) {
    Open(3);
    Down(30, 30);
    clock.Advance(100);
    Up(30, 30);
    EXPECT_EQ((std::vector<Sent>{{WM_LIST_SELECT, 0, 1}}), sent);
    // Inside the frame but off the rows (the margin): nothing.
    sent.clear();
    const RECT r = menu->GetMenuRect();
    Down(r.left + 4, r.top + 4);
    clock.Advance(100);
    Up(r.left + 4, r.top + 4);
    EXPECT_TRUE(sent.empty());
}

TEST_F(MenuTest, MoreThanFourRowsScrollInsideTheFrame) {
    Open(6);
    EXPECT_EQ(4, menu->GetVisibleLines());
    EXPECT_TRUE(menu->IsScrollBarShown());
    const RECT r = menu->GetMenuRect(), t = menu->GetScrollTrack();
    EXPECT_EQ(r.right - 4, t.right);
    EXPECT_EQ(r.top + 16 + 4, t.top);
    EXPECT_EQ(r.bottom - 16 - 4, t.bottom);
    Down(240, RowY(3));
    clock.Advance(200);
    Move(240, RowY(3) - 40);
    clock.Advance(200);
    Up(240, RowY(3) - 60);
    RunAnimations();
    EXPECT_EQ(1, menu->GetTopLine());
    EXPECT_TRUE(sent.empty());
}

TEST_F(MenuTest, AMenuTooShortForARowStillHasOneLine) {
    Open(1, 0); // only the margins: no room for a row
    EXPECT_EQ(1, menu->GetVisibleLines());
    EXPECT_GT(menu->GetLinePitch(), 0);
    menu->Redraw();
    const RECT r = menu->GetMenuRect();
    Down(240, r.top + 16);
    clock.Advance(100);
    Up(240, r.top + 16);
    menu->MoveSelection(true, true);
    menu->ScrollToPixel(-30);
    EXPECT_EQ(0, menu->GetTopLine());
}

TEST_F(MenuTest, AListUnderTheMenuTakesRowsQuietly) {
    auto* news = static_cast<CViewNewsList*>(vm->AddPanel(std::make_unique<CViewNewsList>()));
    ASSERT_TRUE(news->Create(0, 50, kWidth, kHeight));
    Open(3);
    menu->Redraw();
    news->SetRows(EntryRows(10), ROWS_SELECT_QUIET, SLIDE_NONE, 4);
    EXPECT_EQ(4, news->GetSelection());
    EXPECT_TRUE(sent.empty());
    EXPECT_FALSE(vm->IsAnimating());
    EXPECT_EQ(kSnapshot, ScreenPixel(20, 200)); // the menu's screen is untouched
}

} // namespace
