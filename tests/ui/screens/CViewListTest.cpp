// The list panel on the in-memory screen, with the test clock and pen input through the DirectDraw
// window: gestures, scrolling, animations, metrics, the thumb, the task strip and what is drawn.
#include "ListTestSupport.h"
#include "ScopedEnv.h"

#include "ui/screens/CViewChannelList.h"
#include "ui/screens/CViewNewsList.h"

#include <gtest/gtest.h>
#include <ostream>

using namespace listtest;
using ddtest::PixelAt;
using ddtest::ScreenPixel;

namespace {

// A 480 by 590 entry area below a 50 pixel bar.
constexpr RECT kEntryArea{0, 50, 480, 640};
constexpr int kX = 200; // on the rows, away from the thumb zone

class ListTest : public ListFixture {
protected:
    using NewsList = Recording<CViewNewsList>;

    // A news list of n entries at the given top line, selection on the first row.
    NewsList* Entries(int n, int top = 0) {
        // Selecting row top + visible - 1 scrolls that row onto the last visible line, which makes
        // the top line equal top. Selecting row 0 without scrolling then leaves the top where it
        // is. With six visible lines and top 10, for example, row 15 is selected first.
        list = Show<NewsList>(kEntryArea, VIEW_NEWS);
        list->SetRows(EntryRows(n), ROWS_RESET);
        if (top > 0) {
            list->SetRows(std::vector<ListRow>(list->GetRows()), ROWS_SELECT_QUIET, SLIDE_NONE,
                          top + list->GetVisibleLines() - 1);
            list->SetRows(std::vector<ListRow>(list->GetRows()), ROWS_SELECT_NO_SCROLL, SLIDE_NONE, 0);
        }
        EXPECT_EQ(top, list->GetTopLine());
        // Clears the sent messages, so each test sees only the messages from its own steps.
        sent.clear();
        return list;
    }
    // The middle of the visible line.
    int LineY(int line) const {
        return kEntryArea.top + line * list->GetLinePitch() + list->GetLinePitch() / 2;
    }
    // The notification the list sends when the given row becomes selected.
    Sent Select(int row) const { return Sent{WM_LIST_SELECT, Handle(row), 0}; }

    NewsList* list = nullptr;
};

// ---------------------------------------------------------------------------------------------
// Gestures

struct PenStep {
    DWORD afterMs; // clock advance before the step
    char kind;     // 'd'own, 'm'ove, 'u'p
    int dx, dy;    // from the press point
};

// One row of the gesture table: pen steps relative to the middle of a visible line, the messages
// expected, and how the animations must end.
struct GestureCase {
    const char* name;
    int rows;
    int top;       // top line before the gesture
    int pressLine; // visible line pressed
    std::vector<PenStep> steps;
    std::vector<std::pair<UINT, int>> messages; // row indices for the handles
    int firstKind;                              // kind of the first animation frame, 0 for none
    bool bounced;                               // a bounce took over past 1.5 lines
    int finalTop;
    int frames; // -1: not checked
};
// Lets gtest print each case by its name.
void PrintTo(const GestureCase& c, std::ostream* os) {
    *os << c.name;
}

class GestureTest : public ListTest, public ::testing::WithParamInterface<GestureCase> {};

// Plays the steps with the test clock advanced before each one, then compares the messages sent.
// It then runs every animation to its end and checks the first frame's kind, any fling-to-bounce
// hand-over, the frame count and the final top line. Every case must end with no pixel offset and
// no fling running.
TEST_P(GestureTest, Table) {
    const GestureCase& c = GetParam();
    Entries(c.rows, c.top);
    // The cases' distances assume a pitch near the design's 98 pixels.
    ASSERT_GE(list->GetLinePitch(), 90);
    ASSERT_LE(list->GetLinePitch(), 110);
    const int x0 = kX, y0 = LineY(c.pressLine);
    for (const PenStep& s : c.steps) {
        clock.Advance(s.afterMs);
        if (s.kind == 'd')
            Down(x0 + s.dx, y0 + s.dy);
        else if (s.kind == 'm')
            Move(x0 + s.dx, y0 + s.dy);
        else
            Up(x0 + s.dx, y0 + s.dy);
    }
    std::vector<Sent> expected;
    for (const auto& [m, row] : c.messages)
        expected.push_back(Sent{m, row >= 0 ? Handle(row) : 0, 0});
    EXPECT_EQ(expected, sent);

    const int frames = RunAnimations();
    EXPECT_FALSE(vm->IsAnimating());
    EXPECT_EQ(c.firstKind, list->frames.empty() ? 0 : list->frames.front().kindBefore);
    bool bounced = false;
    // A bounce counts only where a frame goes from fling to bounce, and at that point the list
    // must be more than 1.5 pitches past its end.
    for (const auto& f : list->frames)
        if (f.kindBefore == ANIM_LIST_FLING && f.kind == ANIM_LIST_BOUNCE) {
            bounced = true;
            EXPECT_GT(std::abs(f.offset), 1.5 * list->GetLinePitch());
        }
    EXPECT_EQ(c.bounced, bounced);
    if (c.frames >= 0)
        EXPECT_EQ(c.frames, frames);
    EXPECT_EQ(c.finalTop, list->GetTopLine());
    EXPECT_EQ(0, list->GetPixelOffset());
    EXPECT_FALSE(list->IsFlingRunning());
}

// The table's boundaries: a 60 ms tap does nothing and 61 ms selects and opens. Row 0 is already
// selected by Entries, so tapping it only opens, even after a 5 pixel move. A sideways drag of 130
// pixels swipes only when fast, and 80 pixels never does. The FlingIntoTheBottom case ends at top
// 24, the last top line for 30 rows and six visible ones. With three rows nothing scrolls, and
// zero-time moves are taken over one millisecond.
INSTANTIATE_TEST_SUITE_P(
    OnThirtyRows, GestureTest,
    ::testing::Values(
        GestureCase{"TapOf60MsDoesNothing", 30, 0, 2, {{0, 'd', 0, 0}, {60, 'u', 0, 0}}, {}, 0, false, 0, 0},
        GestureCase{"TapOf61MsSelectsAndOpens",
                    30,
                    0,
                    2,
                    {{0, 'd', 0, 0}, {61, 'u', 0, 0}},
                    {{WM_LIST_SELECT, 2}, {WM_LIST_OPEN, 2}},
                    0,
                    false,
                    0,
                    0},
        GestureCase{"TapOnASelectedRowOnlyOpens",
                    30,
                    0,
                    0,
                    {{0, 'd', 0, 0}, {100, 'u', 5, 5}},
                    {{WM_LIST_OPEN, 0}},
                    0,
                    false,
                    0,
                    0},
        GestureCase{"SlowSidewaysDragDoesNothing",
                    30,
                    0,
                    2,
                    {{0, 'd', 0, 0}, {500, 'm', 40, 0}, {500, 'm', 130, 0}, {500, 'u', 130, 0}},
                    {},
                    0,
                    false,
                    0,
                    0},
        GestureCase{"ShortFastSidewaysDragDoesNothing",
                    30,
                    0,
                    2,
                    {{0, 'd', 0, 0}, {20, 'm', 40, 0}, {20, 'u', 80, 0}},
                    {},
                    0,
                    false,
                    0,
                    0},
        GestureCase{"FastDragRightSwipesRight",
                    30,
                    0,
                    2,
                    {{0, 'd', 0, 0}, {50, 'm', 60, 5}, {50, 'u', 130, 10}},
                    {{WM_LIST_SWIPERIGHT, -1}},
                    0,
                    false,
                    0,
                    0},
        GestureCase{"FastDragLeftSwipesLeft",
                    30,
                    3,
                    2,
                    {{0, 'd', 0, 0}, {50, 'm', -60, 0}, {50, 'u', -130, 0}},
                    {{WM_LIST_SWIPELEFT, -1}},
                    0,
                    false,
                    3,
                    0},
        GestureCase{"PullAtTheTopBouncesBackIn18Frames",
                    30,
                    0,
                    1,
                    {{0, 'd', 0, 0}, {100, 'm', 0, 40}, {100, 'm', 0, 100}, {100, 'u', 0, 150}},
                    {},
                    ANIM_LIST_BOUNCE,
                    false,
                    0,
                    18},
        GestureCase{"FlingIntoTheTopBounces",
                    30,
                    3,
                    1,
                    {{0, 'd', 0, 0}, {30, 'm', 0, 40}, {30, 'u', 0, 200}},
                    {},
                    ANIM_LIST_FLING,
                    true,
                    0,
                    -1},
        GestureCase{"FlingIntoTheBottomBounces",
                    30,
                    20,
                    4,
                    {{0, 'd', 0, 0}, {30, 'm', 0, -40}, {30, 'u', 0, -200}},
                    {},
                    ANIM_LIST_FLING,
                    true,
                    24,
                    -1},
        GestureCase{"SlowFlingRuns30FramesToWholeLines",
                    30,
                    15,
                    1,
                    {{0, 'd', 0, 0}, {120, 'm', 0, 40}, {120, 'u', 0, 120}},
                    {},
                    ANIM_LIST_FLING,
                    false,
                    11,
                    30},
        GestureCase{"ShortDragDownSettlesOnTheLineAbove",
                    30,
                    10,
                    1,
                    {{0, 'd', 0, 0}, {200, 'm', 0, 35}, {200, 'u', 0, 40}},
                    {},
                    ANIM_LIST_SETTLE,
                    false,
                    9,
                    15},
        GestureCase{"ShortDragUpSettlesOnTheLineBelow",
                    30,
                    10,
                    2,
                    {{0, 'd', 0, 0}, {200, 'm', 0, -35}, {200, 'u', 0, -40}},
                    {},
                    ANIM_LIST_SETTLE,
                    false,
                    11,
                    15},
        GestureCase{"RowsThatAllFitNeverScroll",
                    3,
                    0,
                    1,
                    {{0, 'd', 0, 0}, {30, 'm', 0, 60}, {30, 'm', 0, 150}, {30, 'u', 0, 200}},
                    {},
                    0,
                    false,
                    0,
                    0},
        GestureCase{"RowsThatAllFitNeverScrollUpEither",
                    3,
                    0,
                    2,
                    {{0, 'd', 0, 0}, {30, 'm', 0, -60}, {300, 'u', 0, -100}},
                    {},
                    0,
                    false,
                    0,
                    0},
        // Press, drag and release within one millisecond: the speed is taken over one millisecond.
        GestureCase{"DragInNoTimeFlings",
                    30,
                    10,
                    1,
                    {{0, 'd', 0, 0}, {0, 'm', 0, 150}, {0, 'u', 0, 150}},
                    {},
                    ANIM_LIST_FLING,
                    true,
                    0,
                    -1},
        GestureCase{"SwipeInNoTimeSwipes",
                    30,
                    0,
                    1,
                    {{0, 'd', 0, 0}, {0, 'm', -150, 0}, {0, 'u', -150, 0}},
                    {{WM_LIST_SWIPELEFT, -1}},
                    0,
                    false,
                    0,
                    0},
        // The last of three rows pressed, released below it: nothing is selected or opened.
        GestureCase{"ReleaseBelowTheLastRowDoesNothing",
                    3,
                    0,
                    2,
                    {{0, 'd', 0, 0}, {100, 'u', 0, 60}},
                    {},
                    0,
                    false,
                    0,
                    0}),
    [](const auto& info) { return std::string(info.param.name); });

// Starts the same fling as FlingIntoTheTopBounces, from top 15, and lets it run two ticks. A press
// then freezes it at that top line and offset. Releasing that press on another row sends nothing,
// and the remaining animations bring the offset back to 0.
TEST_F(ListTest, APressStopsAFlingAndItsReleaseIsNoTap) {
    Entries(30, 15);
    Down(kX, LineY(1));
    clock.Advance(30);
    Move(kX, LineY(1) + 40);
    clock.Advance(30);
    Up(kX, LineY(1) + 200);
    ASSERT_TRUE(list->IsFlingRunning());
    EXPECT_TRUE(vm->IsFlingActive());
    vm->Tick();
    vm->Tick();
    const int top = list->GetTopLine(), offset = list->GetPixelOffset();
    clock.Advance(100);
    Down(kX, LineY(2)); // stops it where it is
    EXPECT_FALSE(vm->IsAnimating());
    EXPECT_EQ(top, list->GetTopLine());
    EXPECT_EQ(offset, list->GetPixelOffset());
    clock.Advance(100);
    Up(kX, LineY(2));
    EXPECT_TRUE(sent.empty()); // no select, no open
    RunAnimations();
    EXPECT_EQ(0, list->GetPixelOffset());
}

// ---------------------------------------------------------------------------------------------
// Scrolling by top line and pixel offset

TEST_F(ListTest, ScrollToPixelKeepsTheContentUnderTheFingerAndStretchesAtTheEnds) {
    Entries(30, 10);
    Down(kX, LineY(1)); // the drag starts from line 10
    const int p = list->GetLinePitch();
    struct Case {
        int drag, top, offset;
    } cases[] = {
        {0, 10, 0},
        {-10, 10, -10},
        {-p - 10, 11, -10},
        {10, 9, 10 - p}, // a partial line above shows: one line up, the offset below it
        {2 * p + 10, 7, 10 - p},
        {10 * p + 30, 0, 30},  // past the top: line 0 and the rest as offset
        {-20 * p, 24, -6 * p}, // past the bottom (24 is the last top line)
    };
    for (const auto& c : cases) {
        list->ScrollToPixel(c.drag);
        EXPECT_EQ(c.top, list->GetTopLine()) << c.drag;
        EXPECT_EQ(c.offset, list->GetPixelOffset()) << c.drag;
    }
}

// Row height is 3 text heights plus 4, clamped to 48..144. The leftover height is shared out over
// the visible lines, rounded. With a text height of 30, the row is 94 and 590 / 94 gives 6 lines.
// The 26 pixels left over add trunc(4.33 + 0.5) = 4, so the pitch is 98.
TEST_F(ListTest, MetricsFollowTheTextHeightAndTheLandscapeRule) {
    Entries(30);
    const int th = vm->GetTextHeight();
    const int row = std::clamp(3 * th + 4, 48, 144);
    const int h = kEntryArea.bottom - kEntryArea.top;
    EXPECT_EQ(row, list->GetRowHeight());
    EXPECT_EQ(h / row, list->GetVisibleLines());
    EXPECT_EQ(row + static_cast<int>(std::trunc(static_cast<double>(h % row) / (h / row) + 0.5)),
              list->GetLinePitch());
    EXPECT_EQ(30, list->GetTotalLines());
    EXPECT_TRUE(list->IsScrollBarShown());
    EXPECT_EQ(480 - 24, list->GetCellWidth());
    // The track is 16 pixels wide and sits 4 pixels inside the panel's right, top and bottom
    // edges.
    EXPECT_EQ((RECT{460, 54, 476, 636}), list->GetScrollTrack());

    // Width against 1.5 times (height + the tab bar's 100): two columns only when wider, and above 300.
    list->SetRows(std::vector<ListRow>(list->GetRows()), ROWS_SELECT_QUIET, SLIDE_NONE, 19);
    const int top = list->GetTopLine();
    struct Case {
        // For 800x430, 1.5 × 530 = 795, so the list splits into 2 columns. For 796x431 the limit
        // is 796.5, so it stays at 1. For 301x100 the limit is exactly 300, and 301 is both wider
        // and above 300, giving 2. Two columns halve the top line, and one column takes it back as
        // top / 2 * 2.
        int width, height, columns, top;
    } cases[] = {{800, 430, 2, top / 2},
                 {796, 431, 1, top / 2 * 2},
                 {320, 190, 1, top / 2 * 2},
                 {301, 100, 2, top / 2},
                 {300, 100, 1, top / 2 * 2}};
    for (const auto& c : cases) {
        const RECT r = list->GetRect();
        // Resize takes the change in width and height, not the new size.
        list->Resize(vm->GetBackBuffer(), c.width - (r.right - r.left), c.height - (r.bottom - r.top));
        EXPECT_EQ(c.columns, list->GetColumns()) << c.width << "x" << c.height;
        EXPECT_EQ(std::min(c.top, std::max(0, list->GetTotalLines() - list->GetVisibleLines())),
                  list->GetTopLine())
            << c.width << "x" << c.height;
        // In two columns, 30 rows fill 15 lines.
        EXPECT_EQ(c.columns == 2 ? 15 : 30, list->GetTotalLines());
    }
}

TEST_F(ListTest, TwoColumnsHitAndDrawSideBySide) {
    Entries(30);
    list->Resize(vm->GetBackBuffer(), 800 - 480, 430 - 590);
    ASSERT_EQ(2, list->GetColumns());
    EXPECT_EQ(15, list->GetTotalLines());
    const int cell = list->GetCellWidth();
    EXPECT_EQ((800 - 24) / 2, cell);
    const int y = kEntryArea.top + list->GetLinePitch() + 5;
    EXPECT_EQ(2, list->HitTest(10, y));
    EXPECT_EQ(3, list->HitTest(cell + 10, y));
    EXPECT_EQ(-1, list->HitTest(2 * cell + 2, y)); // the scroll bar's strip
}

// The panel's top pixel already belongs to row 0, while x = 480 lies past the right edge. With
// three rows there is no scroll bar. With thirty, the thumb zone begins 60 pixels left of the
// track's right edge at 476.
TEST_F(ListTest, HitTestOutsideRowsGivesNoRow) {
    Entries(3);
    EXPECT_EQ(0, list->HitTest(kX, kEntryArea.top));
    EXPECT_EQ(2, list->HitTest(kX, LineY(2)));
    EXPECT_EQ(-1, list->HitTest(kX, LineY(3)));           // below the last row
    EXPECT_EQ(-1, list->HitTest(kX, kEntryArea.top - 1)); // above the panel
    EXPECT_EQ(-1, list->HitTest(480, LineY(0)));
    // Without a scroll bar the whole width is the row's.
    EXPECT_EQ(1, list->HitTest(470, LineY(1)));
    Entries(30);
    EXPECT_EQ(-1, list->HitTest(476 - 60, LineY(1))); // the thumb zone
    EXPECT_EQ(1, list->HitTest(476 - 61, LineY(1)));
}

// ---------------------------------------------------------------------------------------------
// Setting rows

struct ReasonCase {
    const char* name;
    int reason;
    int index;
    int top, selection; // expected; top -1: the selection on the last visible line
    bool notifies;
};
void PrintTo(const ReasonCase& c, std::ostream* os) {
    *os << c.name;
}

class SetRowsTest : public ListTest, public ::testing::WithParamInterface<ReasonCase> {};

// From top line 10 with row 14 selected, 30 rows are set again.
TEST_P(SetRowsTest, PositionsTheListAndNotifies) {
    const ReasonCase& c = GetParam();
    Entries(30, 10);
    list->SetRows(std::vector<ListRow>(list->GetRows()), ROWS_SELECT_NO_SCROLL, SLIDE_NONE, 14);
    sent.clear();
    list->SetRows(std::vector<ListRow>(list->GetRows()), c.reason, SLIDE_FROM_RIGHT, c.index);
    // A top of -1 means the selection must sit on the last visible line.
    EXPECT_EQ(c.top >= 0 ? c.top : c.selection - list->GetVisibleLines() + 1, list->GetTopLine());
    EXPECT_EQ(c.selection, list->GetSelection());
    EXPECT_EQ(c.notifies ? std::vector<Sent>{Select(c.selection)} : std::vector<Sent>{}, sent);
    EXPECT_EQ(c.reason == ROWS_RELOAD, vm->IsAnimating()); // only a reload animates
}

// Reload and Reset go to row 0 at the top, and only Reload notifies. Refresh and Back keep top 10
// and row 14, and only Refresh notifies. Select scrolls only when the row is out of view. The
// quiet variant does not notify, and the no-scroll variant keeps top 10 even with row 25 off
// screen. An index of 99 is limited to 29.
INSTANTIATE_TEST_SUITE_P(
    Reasons, SetRowsTest,
    ::testing::Values(ReasonCase{"Reload", ROWS_RELOAD, 20, 0, 0, true},
                      ReasonCase{"Refresh", ROWS_REFRESH, 20, 10, 14, true},
                      ReasonCase{"Back", ROWS_BACK, 20, 10, 14, false},
                      ReasonCase{"Reset", ROWS_RESET, 20, 0, 0, false},
                      ReasonCase{"SelectBelowScrollsItToTheLastLine", ROWS_SELECT, 25, -1, 25, true},
                      ReasonCase{"SelectAboveScrollsItToTheTop", ROWS_SELECT, 3, 3, 3, true},
                      ReasonCase{"SelectVisibleKeepsTheTop", ROWS_SELECT, 12, 10, 12, true},
                      ReasonCase{"SelectQuietly", ROWS_SELECT_QUIET, 25, -1, 25, false},
                      ReasonCase{"SelectWithoutScrolling", ROWS_SELECT_NO_SCROLL, 25, 10, 25, true},
                      ReasonCase{"SelectionBeyondTheRowsIsLimited", ROWS_SELECT, 99, -1, 29, true}),
    [](const auto& info) { return std::string(info.param.name); });

// From top 20 with row 22 selected, cutting to 22 rows limits the selection to 21 and puts the
// last row on the last line. Then an empty refresh gives top 0 and handle 0, and still sends a
// select message with handle 0.
TEST_F(ListTest, ARefreshWithFewerRowsMovesUpAndKeepsInside) {
    Entries(30, 20);
    list->SetRows(std::vector<ListRow>(list->GetRows()), ROWS_SELECT_NO_SCROLL, SLIDE_NONE, 22);
    std::vector<ListRow> fewer(list->GetRows().begin(), list->GetRows().begin() + 22);
    sent.clear();
    list->SetRows(std::move(fewer), ROWS_REFRESH);
    EXPECT_EQ(22 - list->GetVisibleLines(), list->GetTopLine());
    EXPECT_EQ(21, list->GetSelection());
    EXPECT_EQ((std::vector<Sent>{Select(21)}), sent);

    sent.clear();
    list->SetRows({}, ROWS_REFRESH);
    EXPECT_EQ(0, list->GetTopLine());
    EXPECT_EQ(0u, list->GetSelectedHandle());
    EXPECT_EQ((std::vector<Sent>{{WM_LIST_SELECT, 0, 0}}), sent);
}

// Moving down as many times as there are visible lines scrolls the list by one line. ScrollToPixel
// without a press moves the top 12 lines down. The next move then lands on the top line rather
// than stepping from the old selection. Forty moves either way stop at rows 29 and 0.
TEST_F(ListTest, MoveSelectionStepsAndScrollsAndFirstComesBackIntoView) {
    Entries(30);
    const int visible = list->GetVisibleLines();
    for (int i = 0; i < visible; ++i)
        list->MoveSelection(true, true);
    EXPECT_EQ(visible, list->GetSelection());
    EXPECT_EQ(1, list->GetTopLine());
    EXPECT_EQ(Select(visible), sent.back());
    list->MoveSelection(false, false);
    EXPECT_EQ(visible - 1, list->GetSelection());
    EXPECT_EQ(1, list->GetTopLine());
    // Scrolled away from the selection: the first move lands on the nearest visible row.
    list->ScrollToPixel(-12 * list->GetLinePitch());
    list->MoveSelection(true, false);
    EXPECT_EQ(list->GetTopLine(), list->GetSelection());
    for (int i = 0; i < 40; ++i)
        list->MoveSelection(true, false);
    EXPECT_EQ(29, list->GetSelection());
    for (int i = 0; i < 40; ++i)
        list->MoveSelection(false, false);
    EXPECT_EQ(0, list->GetSelection());
    EXPECT_EQ(0, list->GetTopLine());
}

TEST_F(ListTest, RefreshRowRebuildsItFromItsObjectAndVisibilityFollowsTheTopLine) {
    Entries(30);
    // Changes the pooled object behind row 3 directly, so only RefreshRow can bring the row up to
    // date.
    auto* item = static_cast<Item*>(ResourcePool::GetInstance().GetDataByHandle(Handle(3)));
    item->SetRead(true);
    item->SetTitle(u"Changed");
    EXPECT_TRUE(list->RefreshRow(Handle(3)));
    EXPECT_EQ(u"Changed", list->GetRows()[3].title);
    EXPECT_EQ(2, list->GetRows()[3].icon);
    // Handle 0 is in no row, so nothing is refreshed.
    EXPECT_FALSE(list->RefreshRow(0));
    EXPECT_TRUE(list->IsRowVisible(Handle(3)));
    EXPECT_FALSE(list->IsRowVisible(Handle(20)));
    list->ClearRows();
    EXPECT_TRUE(list->GetRows().empty());
    EXPECT_FALSE(list->IsRowVisible(Handle(3)));
}

// ---------------------------------------------------------------------------------------------
// Thumb

TEST_F(ListTest, DraggingTheThumbMovesTheTopLineAndShowsTheDateGroup) {
    // UTC keeps the date groups the same on every host.
    nztest::ScopedEnv zone{"TZ", "UTC"};
    const int64_t now = 1'200'000'000;
    clock.SetWallTime(now);
    list = Show<NewsList>(kEntryArea, VIEW_NEWS);
    // One entry a day, newest today.
    std::vector<ListRow> rows = EntryRows(30, now);
    // Each entry is one day older than the last, and its row is rebuilt after the time changes.
    for (int i = 0; i < 30; ++i) {
        static_cast<Item*>(ResourcePool::GetInstance().GetDataByHandle(Handle(i)))
            ->SetLastUpdateTime(now - i * 86400);
        RefreshRowFromObject(rows[static_cast<size_t>(i)]);
    }
    list->SetRows(std::move(rows), ROWS_RESET);
    const RECT track = list->GetScrollTrack();
    const int height = track.bottom - track.top;
    const int y = track.top + height / 2;
    Down(track.right - 8, y);
    EXPECT_TRUE(list->IsThumbDragging());
    const int expected = static_cast<int>(static_cast<double>(y - track.top) / height * 30);
    EXPECT_EQ(std::min(expected, 30 - list->GetVisibleLines()), list->GetTopLine());
    EXPECT_EQ(DateGroupText(list->GetRows()[static_cast<size_t>(list->GetTopLine())]),
              list->GetPositionText());
    EXPECT_FALSE(list->GetPositionText().empty());
    // The grip is drawn under the finger in place of the thumb, and the bubble left of it.
    EXPECT_EQ(Rgb565(0xF2C94C), ScreenPixel(track.right - 30, y - 40));
    EXPECT_EQ(Rgb565(0x1B1B1D), ScreenPixel(track.right - 60 - 30, y - 20));

    // Near the track's ends the position snaps to the first or last top line, and the bubble text
    // follows.
    Move(track.right - 8, track.top + 10); // the top zone snaps to the first line
    EXPECT_EQ(0, list->GetTopLine());
    EXPECT_EQ(u"Today", list->GetPositionText());
    Move(track.right - 8, track.bottom - 10); // the bottom zone to the last
    EXPECT_EQ(30 - list->GetVisibleLines(), list->GetTopLine());
    Up(track.right - 8, track.bottom - 10);
    EXPECT_FALSE(list->IsThumbDragging());
    EXPECT_FALSE(vm->IsAnimating());
    // A thumb drag sends no messages and starts no animation when released.
    EXPECT_TRUE(sent.empty());
    // The thumb is back, at the bottom of the track.
    EXPECT_EQ(track.bottom, list->GetThumbRect().bottom);
    EXPECT_EQ(To565(0xF3D776), ScreenPixel((track.left + track.right) / 2, track.bottom - 4));
}

TEST_F(ListTest, AThumbDragOverAZeroHeightTrackChangesNothing) {
    // An 8 pixel panel leaves a track of zero height, since it is inset 4 pixels at top and
    // bottom, and one visible line.
    list = Show<NewsList>(RECT{0, 100, 480, 108}, VIEW_NEWS);
    list->SetRows(EntryRows(30), ROWS_RESET);
    const RECT track = list->GetScrollTrack();
    ASSERT_TRUE(list->IsScrollBarShown());
    ASSERT_EQ(track.top, track.bottom);
    Down(track.right - 4, track.top);
    Move(track.right - 4, track.top);
    list->DragThumb(track.top + 50);
    Up(track.right - 4, track.top);
    EXPECT_EQ(0, list->GetTopLine());
    EXPECT_EQ(1, list->GetVisibleLines());
}

// ---------------------------------------------------------------------------------------------
// Drawing

TEST_F(ListTest, RowsSelectionSeparatorAndThumbAreDrawnWhereTheyBelong) {
    Entries(30);
    std::vector<ListRow> rows(list->GetRows());
    rows[1].separatorAfter = true;
    list->SetRows(std::move(rows), ROWS_SELECT_NO_SCROLL, SLIDE_NONE, 2);
    const int p = list->GetLinePitch();
    // The vertical inset that centres three text lines inside the pitch; it is never negative.
    const int inset = std::max(0, (p - 3 * vm->GetTextHeight()) / 2);
    auto lineTop = [&](int line) { return kEntryArea.top + line * p; };
    const WORD background = DDrawPanel::kDefaultBackground;
    // Between the icon and the text column, near the top of a row.
    EXPECT_EQ(background, ScreenPixel(60, lineTop(0) + 4));
    EXPECT_EQ(To565(CViewList::kSelectionBrush), ScreenPixel(60, lineTop(2) + 4));
    EXPECT_EQ(To565(CViewList::kSelectionPen), ScreenPixel(1, lineTop(2) + p / 2));
    EXPECT_EQ(background, ScreenPixel(1, lineTop(1) + p / 2));
    // The separator under row 1: grey at the middle, darker towards the ends.
    const WORD middle = ScreenPixel(228, lineTop(2) - 1);
    EXPECT_EQ(To565(0xABABAB), middle);
    EXPECT_NE(middle, ScreenPixel(40, lineTop(2) - 1));
    EXPECT_EQ(background, ScreenPixel(10, lineTop(2) - 1));
    // Icons: the unread badge (orange) on a row and on the selection strip.
    EXPECT_EQ(Rgb565(0xF08A24), ScreenPixel(8 + 10, lineTop(0) + inset + 24));
    EXPECT_EQ(Rgb565(0xF08A24), ScreenPixel(8 + 10, lineTop(2) + inset + 24));

    // The track and the thumb: at the top for line 0, 12/30 down for line 12.
    const RECT track = list->GetScrollTrack();
    const int cx = (track.left + track.right) / 2;
    // Thumb height is the track height times visible / 30, plus 1, truncated.
    const int th = static_cast<int>((track.bottom - track.top) * list->GetVisibleLines() / 30.0 + 1);
    EXPECT_EQ(To565(0xF3D776), ScreenPixel(cx, track.top + 3));
    EXPECT_EQ(To565(0x7E7E7F), ScreenPixel(cx, track.top + th + 3));
    // Quietly selecting row 17 puts it on the last visible line. That gives top 12 when six lines
    // show, which the assert requires.
    list->SetRows(std::vector<ListRow>(list->GetRows()), ROWS_SELECT_QUIET, SLIDE_NONE, 12 + 5);
    list->Redraw();
    ASSERT_EQ(12, list->GetTopLine());
    // The thumb's top is 12/30 of the track height below the track's top.
    const int thumbTop = track.top + static_cast<int>((track.bottom - track.top) * 12.0 / 30);
    EXPECT_EQ(thumbTop, list->GetThumbRect().top);
    EXPECT_EQ(To565(0x7E7E7F), ScreenPixel(cx, thumbTop - 3));
    EXPECT_EQ(To565(0xF3D776), ScreenPixel(cx, thumbTop + 3));
    EXPECT_EQ(To565(0x5E5E5F), ScreenPixel(cx, thumbTop + th / 2));
}

TEST_F(ListTest, AnEmptyListSaysSo) {
    list = Show<NewsList>(kEntryArea, VIEW_NEWS);
    list->SetRows({}, ROWS_RESET);
    // "No data." in white, centred below the top.
    bool white = false;
    for (int y = kEntryArea.top + 30; y < kEntryArea.top + 30 + vm->GetTextHeight() && !white; ++y)
        for (int x = 180; x < 300 && !white; ++x)
            white = ScreenPixel(x, y) == 0xFFFF;
    EXPECT_TRUE(white);
    EXPECT_EQ(DDrawPanel::kDefaultBackground, ScreenPixel(20, kEntryArea.top + 40));
}

// A reload starts offset by the full panel height of 590 pixels and rises to 0 in 18 frames, the
// offset never growing between frames. The channel list redraws on a reload without animating.
TEST_F(ListTest, AReloadRevealsFromBelowAndTheChannelListOnlyRedraws) {
    list = Show<NewsList>(kEntryArea, VIEW_NEWS);
    list->SetRows(EntryRows(30), ROWS_RELOAD);
    EXPECT_EQ(kEntryArea.bottom - kEntryArea.top, list->GetPixelOffset());
    EXPECT_EQ(18, RunAnimations());
    ASSERT_EQ(18u, list->frames.size());
    for (size_t i = 1; i < list->frames.size(); ++i)
        EXPECT_LE(list->frames[i].offset, list->frames[i - 1].offset);
    EXPECT_EQ(0, list->frames.back().offset);

    auto* channels = Show<Recording<CViewChannelList>>(RECT{0, 100, 480, 640}, VIEW_CHANNELS);
    channels->SetRows(EntryRows(5), ROWS_RELOAD);
    EXPECT_FALSE(vm->IsAnimating());
    EXPECT_EQ(0, channels->GetPixelOffset());
}

// The slide starts one panel width (480) to the right, and 15 of its 30 ticks leave the edge
// inside the panel. Left of the edge the old fill still shows, and at the edge the border colours
// begin. RunAnimations returns the remaining 15 ticks, and a slide from the left starts at -480.
TEST_F(ListTest, ASlideComesInOverTheOldScreenWithItsPositionBox) {
    list = Show<NewsList>(kEntryArea, VIEW_NEWS);
    constexpr WORD kOld = 0x001F;
    ddtest::Fill(*vm->GetBackBuffer(), kOld);
    list->SetPositionText(u"3/12");
    list->SetRows(EntryRows(30), ROWS_RELOAD, SLIDE_FROM_RIGHT);
    EXPECT_TRUE(list->IsSliding());
    EXPECT_EQ(480, list->GetSlideOffset());
    for (int i = 0; i < 15; ++i)
        vm->Tick();
    const int edge = list->GetSlideOffset();
    ASSERT_GT(edge, 20);
    ASSERT_LT(edge, 460);
    auto* back = vm->GetBackBuffer().get();
    const int y = kEntryArea.top + list->GetLinePitch() + 3;
    EXPECT_EQ(kOld, PixelAt(*back, edge - 5, y));
    EXPECT_EQ(To565(0xABABAB), PixelAt(*back, edge, y));
    EXPECT_EQ(To565(0x393839), PixelAt(*back, edge + 3, y));
    // The position box left of the track, centred.
    const int cy = (kEntryArea.top + kEntryArea.bottom) / 2;
    EXPECT_EQ(To565(0x0B0B0B), PixelAt(*back, list->GetScrollTrack().left - 140, cy - 25));
    EXPECT_EQ(30, RunAnimations() + 15);
    EXPECT_FALSE(list->IsSliding());
    EXPECT_EQ(0, list->GetSlideOffset());
    EXPECT_EQ(DDrawPanel::kDefaultBackground, PixelAt(*back, 60, kEntryArea.top + 4 + list->GetLinePitch()));

    list->SetRows(std::vector<ListRow>(list->GetRows()), ROWS_RELOAD, SLIDE_FROM_LEFT);
    EXPECT_EQ(-480, list->GetSlideOffset());
    EXPECT_EQ(30, RunAnimations());
    EXPECT_EQ(0, list->GetSlideOffset());
}

// With no panels shown, the rows are stored but neither drawn nor animated, so the fill stays.
TEST_F(ListTest, AHiddenListTakesRowsWithoutDrawingOrAnimating) {
    list = Show<NewsList>(kEntryArea, VIEW_NEWS);
    vm->SetShownPanels({});
    ddtest::Fill(*vm->GetBackBuffer(), 0x001F);
    list->SetRows(EntryRows(30), ROWS_RELOAD, SLIDE_FROM_RIGHT);
    EXPECT_FALSE(vm->IsAnimating());
    EXPECT_EQ(0x001F, PixelAt(*vm->GetBackBuffer(), 100, 100));
    EXPECT_EQ(30u, list->GetRows().size());
}

// ---------------------------------------------------------------------------------------------
// Task strip

class TaskStripTest : public ListTest {
protected:
    static constexpr uint32_t kIconColors[] = {0x102030, 0x203040, 0x304050, 0x405060, 0x506070};
    // Replaces task_progress.png with five 48x48 icons side by side. Each icon is one colour over
    // its inner 32 pixels, with a transparent 8 pixel border.
    void WriteImages() override {
        ListTest::WriteImages();
        // Icons of one colour each, with a clear border through which the bar shows.
        std::vector<uint32_t> argb(static_cast<size_t>(5 * 48) * 48, 0);
        for (int y = 8; y < 40; ++y)
            for (int x = 0; x < 5 * 48; ++x)
                if (x % 48 >= 8 && x % 48 < 40)
                    argb[static_cast<size_t>(y) * 5 * 48 + x] = 0xFF000000u | kIconColors[x / 48];
        WriteImage(settings, u"task_progress.png", argb, 5 * 48, 48);
    }
    // Every strip test starts from a 30 row news list.
    void SetUp() override {
        ListTest::SetUp();
        Entries(30);
    }
    RECT Strip() const { return list->GetTaskStripRect(); }
};

// With 5 of 10 done, the bar is half full. The strip starts at x = 1 along the panel's bottom,
// with one 48 pixel cell for the strip's own icon and one for each group.
TEST_F(TaskStripTest, ShowsOneCellPerUnfinishedGroupAndTheDoneShare) {
    list->SetTaskStrip(true, false, 10, 5, {1, 3});
    list->Redraw();
    const RECT s = Strip();
    EXPECT_EQ((RECT{1, 640 - 48, 1 + 3 * 48, 640}), s);
    EXPECT_EQ(To565(0x989898), ScreenPixel(s.left + 20, s.top));
    // The bar fills half of the space right of the first cell, light to dark.
    const int left = s.left + 48, right = s.right - 1, half = left + (right - left) / 2;
    EXPECT_EQ(To565(0xEED1AD), ScreenPixel(left, s.top + 2));
    EXPECT_EQ(To565(0x545454), ScreenPixel(half + 2, s.top + 2));
    // Icons: the strip's first in the first cell, then group 1's (icon 2) and group 3's (icon 4)
    // over the bar.
    EXPECT_EQ(Rgb565(kIconColors[0]), ScreenPixel(s.left + 24, s.top + 24));
    // Group g shows icon g + 1.
    EXPECT_EQ(Rgb565(kIconColors[2]), ScreenPixel(s.left + 48 + 24, s.top + 24));
    EXPECT_EQ(Rgb565(kIconColors[4]), ScreenPixel(s.left + 96 + 24, s.top + 24));
    EXPECT_EQ(To565(0xEED1AD), ScreenPixel(s.left + 48, s.top + 3));

    // No groups: nothing drawn unfolded.
    list->SetTaskStrip(true, false, 10, 5, {});
    EXPECT_EQ(RECT{}, Strip());
}

// With a total of 0, the bar stays empty at both ends whatever the finished count. With 9 finished
// of 4, the fill stops at the bar's last pixel.
TEST_F(TaskStripTest, AnUnknownTotalDrawsAnEmptyBar) {
    // Sync mode without a task: 0 of 0; a total not known yet with tasks already finished.
    for (const int finished : {0, 3}) {
        SCOPED_TRACE(finished);
        list->SetTaskStrip(true, false, 0, finished, {3});
        list->Redraw();
        const RECT s = Strip();
        EXPECT_EQ(To565(0x545454), ScreenPixel(s.left + 48 + 4, s.top + 2));
        EXPECT_EQ(To565(0x545454), ScreenPixel(s.right - 4, s.top + 2));
    }
    const RECT s = Strip();
    // More finished than total never paints beyond the bar.
    list->SetTaskStrip(true, false, 4, 9, {3});
    list->Redraw();
    EXPECT_EQ(To565(0x989898), ScreenPixel(s.right - 1, s.top + 2));
    EXPECT_EQ(DDrawPanel::kDefaultBackground, ScreenPixel(s.right + 1, s.top + 2));
}

// Tapping the first cell folds the strip to one 48 pixel cell. A release 30 pixels above the strip
// still counts, and it unfolds the strip and expands the task strip in vm. A tap 20 pixels past
// the strip's right edge sends WM_LIST_SHOWTASKS.
TEST_F(TaskStripTest, ItsFirstCellFoldsAndTheRestOpensTheTaskList) {
    list->SetTaskStrip(true, false, 10, 5, {1, 2});
    const RECT s = Strip();
    Down(s.left + 10, s.top + 10);
    Up(s.left + 10, s.top + 10);
    EXPECT_TRUE(list->IsTaskStripFolded());
    EXPECT_FALSE(vm->IsTaskStripExpanded());
    EXPECT_EQ((RECT{1, 640 - 48, 49, 640}), Strip());
    // Folded: one rounded cell with the second icon.
    EXPECT_EQ(Rgb565(kIconColors[1]), ScreenPixel(s.left + 24, s.top + 24));
    Down(s.left + 10, s.top + 10);
    // The release is 30 pixels above the strip's top but still inside its touch area, which is
    // twice the strip's height.
    Up(s.left + 10, s.top - 30); // the touch area is twice as high
    EXPECT_FALSE(list->IsTaskStripFolded());
    EXPECT_TRUE(vm->IsTaskStripExpanded());
    EXPECT_TRUE(sent.empty());

    Down(s.right + 20, s.top + 10); // up to a cell beyond the strip
    Up(s.right + 20, s.top + 10);
    EXPECT_EQ((std::vector<Sent>{{WM_LIST_SHOWTASKS, 0, 0}}), sent);

    // A release off the strip goes on as an ordinary release (here on a row: no tap, no drag).
    sent.clear();
    Down(s.left + 10, s.top + 10);
    clock.Advance(100);
    Up(kX, LineY(1));
    EXPECT_FALSE(list->IsTaskStripFolded());
    EXPECT_TRUE(sent.empty());
}

} // namespace
