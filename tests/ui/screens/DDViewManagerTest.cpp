// The view manager: the views it makes, rotation and a failed display change, the popup menu's size,
// the task strip and sync mode, and the end of the start-up screen.
#include "MessageBoxRecorder.h"
#include "ViewManagerTestSupport.h"

#include "platform/res/Menu.h"
#include "runtime/ListHandleManager.h"
#include "runtime/TaskTypes.h"
#include "storage/Channel.h"
#include "storage/Item.h"
#include "storage/PlayChannel.h"
#include "storage/PlayItem.h"
#include "ui/screens/CViewChannelList.h"
#include "ui/screens/CViewMainTab.h"
#include "ui/screens/CViewMenuList.h"
#include "ui/screens/CViewNewsList.h"
#include "ui/screens/CViewPodItemList.h"
#include "ui/screens/CViewStartup.h"
#include "ui/screens/CViewTip.h"

#include <gtest/gtest.h>
#include <ostream>

using namespace ddtest;
using namespace viewtest;

namespace {

using DDViewManagerTest = ViewFixture;

// Counts matches that may overlap, because each search restarts one character after the last hit
// rather than after its end: "aa" is found 3 times in "aaaa".
int Occurrences(const std::string& text, const std::string& part) {
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

// Checks each edge with its own non-fatal EXPECT, so a wrong rectangle reports every edge that
// differs, not just the first.
void ExpectRect(const RECT& expected, const RECT& actual) {
    EXPECT_EQ(expected.left, actual.left);
    EXPECT_EQ(expected.top, actual.top);
    EXPECT_EQ(expected.right, actual.right);
    EXPECT_EQ(expected.bottom, actual.bottom);
}

// The fixture's display is 480 wide. The tab bar is 100 high and the title bar 50, both at the
// top. The section tooltip sits under the tab bar, inset 24 on each side, so its right edge is 480
// - 24 = 456.
TEST_F(DDViewManagerTest, SetUpMakesTheBarsAndTheStartupScreen) {
    CViewMainTab* tab = vm->GetTabBar();
    ASSERT_TRUE(tab);
    ExpectRect(RECT{0, 0, 480, 100}, tab->GetRect());
    ASSERT_TRUE(vm->GetTitleBar());
    ExpectRect(RECT{0, 0, 480, 50}, vm->GetTitleBar()->GetRect());
    // The tab bar and the manager hand out the very same tooltip object; the next test checks that
    // it is still destroyed only once.
    ASSERT_EQ(tab->GetSectionTip(), vm->GetSectionTip());
    ExpectRect(RECT{24, 100, 456, 150}, vm->GetSectionTip()->GetRect());
    ASSERT_TRUE(vm->GetStartup());
    // The tab bar takes input only in the channel view.
    EXPECT_FALSE(tab->IsVisible());
    EXPECT_EQ(0, tab->GetSelectedTab());
    EXPECT_EQ(100, vm->GetTabBarHeight());

    vm->EndStartup();
    EXPECT_FALSE(vm->GetStartup());
    EXPECT_TRUE(vm->IsInputReady());
}

TEST_F(DDViewManagerTest, TheSectionTooltipHasOneOwner) {
    DebugCapture capture;
    // Capture starts before ReleaseAll so every destructor trace of the teardown is counted; a
    // third CViewTip trace would mean the shared tooltip was deleted by both of its holders.
    vm->ReleaseAll();
    const std::string out = capture.Take();
    EXPECT_EQ(2, Occurrences(out, "CViewTip::~CViewTip")); // the title bar and the tooltip, each once
    EXPECT_NE(std::string::npos, out.find("CViewMainTab::~CViewMainTab"));
}

TEST_F(DDViewManagerTest, TheTabBarsButtonSurvivesReleasingTheViews) {
    // Tab 6 is chosen and the views are released and rebuilt on the same display rectangle; the
    // rebuilt tab bar must come back with tab 6 selected and its sync bar shown.
    vm->GetTabBar()->SelectTab(6);
    const RECT rect = vm->GetDisplayRect();
    vm->ReleaseAll();
    ASSERT_TRUE(vm->Initialize(window->GetSafeHwnd(), nullptr, rect));
    ASSERT_TRUE(vm->GetTabBar());
    EXPECT_EQ(6, vm->GetTabBar()->GetSelectedTab());
    EXPECT_TRUE(vm->GetTabBar()->IsSyncBarShown());
}

// Rotation: the panels follow the display, the bars keep their height, the tooltip grows once.
TEST_F(DDViewManagerTest, RotationAndBackKeepsEveryBarsHeight) {
    // Starts from the fixture's 480-wide portrait display and rotates twice, so a second landscape
    // pass catches sizes that drift or grow with each resize.
    vm->EndStartup();
    CViewMainTab* tab = vm->GetTabBar();
    // The spinner rectangle at width 480 is the reference: at 640 its right edge must sit 160
    // further right, at 480 back where it began.
    const RECT spinner = tab->GetMainBar().GetSpinnerRect();
    struct Step {
        int width, height;
    };
    for (const Step& step : {Step{640, 480}, Step{480, 640}, Step{640, 480}, Step{480, 640}}) {
        SCOPED_TRACE(step.width);
        // The simulated screen and the window are resized first, so ResizeDisplay finds them at
        // the new size.
        SetScreen(step.width, step.height, 192);
        MoveWindow(window->GetSafeHwnd(), 0, 0, step.width, step.height, FALSE);
        ASSERT_TRUE(vm->ResizeDisplay(RECT{0, 0, step.width, step.height}));
        ASSERT_TRUE(vm->IsReady());
        EXPECT_EQ(step.width, vm->GetBackBuffer()->Width());
        EXPECT_EQ(step.height, vm->GetBackBuffer()->Height());
        ExpectRect(RECT{0, 0, step.width, step.height}, vm->GetDisplayRect());
        ExpectRect(RECT{0, 0, step.width, 100}, tab->GetRect());
        ExpectRect(RECT{0, 0, step.width, 50}, vm->GetTitleBar()->GetRect());
        // The tooltip keeps its 24 inset on both sides: at 640 it spans 24 to 616.
        ExpectRect(RECT{24, 100, step.width - 24, 150}, vm->GetSectionTip()->GetRect());
        // After every resize the tab bar and tooltip must draw into the new back buffer, not a
        // surface from the previous size.
        EXPECT_EQ(vm->GetBackBuffer(), tab->GetSurface());
        EXPECT_EQ(vm->GetBackBuffer(), vm->GetSectionTip()->GetSurface());
        // The spinner and the pin follow the right edge only.
        EXPECT_EQ(spinner.top, tab->GetMainBar().GetSpinnerRect().top);
        EXPECT_EQ(step.width - 480, tab->GetMainBar().GetSpinnerRect().right - spinner.right);
        EXPECT_EQ(step.width, tab->GetSyncBar().GetPinButton()->GetRect().right);

        // Only the tab bar is shown, so the sampled pixels at y = 96, near the bottom of its 100
        // rows, come from it alone.
        vm->SetShownPanels({tab});
        vm->Redraw();
        // The news button is selected: the underline runs from its right edge to the display's.
        EXPECT_EQ(To565(0xECAF3B), ScreenPixel(step.width - 10, 96));
        EXPECT_EQ(To565(0xECAF3B), ScreenPixel(150, 96));
        if (step.width == 640)
            SaveScreenshot("tabbar_landscape");
    }
}

// The fixture's display is 480 wide by 640 high; after each failed change the size, both surfaces
// and the tab bar's surface must be exactly what they were.
TEST_F(DDViewManagerTest, AFailedDisplayChangeKeepsTheOldSurfacesInUse) {
    vm->EndStartup();
    CViewMainTab* tab = vm->GetTabBar();
    const DDSurfacePtr back = vm->GetBackBuffer();
    const DDSurfacePtr primary = vm->GetPrimarySurface();
    nztest::MessageBoxRecorder boxes;
    struct Failure {
        int failedCreates;
        RECT rect;
    };
    // The new primary surface cannot be made; then no back buffer can be made for an empty display.
    for (const Failure& f : {Failure{1, RECT{0, 0, 640, 480}}, Failure{0, RECT{0, 0, 0, 0}}}) {
        SCOPED_TRACE(f.failedCreates);
        // FailNextCreates makes the next creations fail; it is set back to 0 right after the call
        // so the checks below and later tests create normally. With 0 failures the empty rectangle
        // has to fail on its own.
        DirectDraw::FailNextCreates(f.failedCreates);
        EXPECT_FALSE(vm->ResizeDisplay(f.rect));
        DirectDraw::FailNextCreates(0);
        EXPECT_TRUE(vm->IsReady());
        EXPECT_EQ(back, vm->GetBackBuffer());
        EXPECT_EQ(primary, vm->GetPrimarySurface());
        ExpectRect(RECT{0, 0, 480, 640}, vm->GetDisplayRect());
        ExpectRect(RECT{0, 0, 480, 100}, tab->GetRect());
        EXPECT_EQ(back, tab->GetSurface());
    }
    // Across both failed attempts only one message box is shown.
    ASSERT_EQ(1u, boxes.Count());
    EXPECT_EQ(u"Unable to launch render acceleration function.(0)", boxes.Boxes()[0].text);
    // Still drawing with the old surfaces.
    vm->SetShownPanels({tab});
    vm->Redraw();
    // Drawing still reaches the screen through the kept surfaces.
    EXPECT_EQ(To565(0xECAF3B), ScreenPixel(300, 96));
}

// ---- Popup menu size ---------------------------------------------------------------------------

struct PopupCase {
    // Names the case in gtest output and in the generated test names.
    const char* name;
    int rows, textHeight, displayHeight;
    int height; // of the menu; its rows are the height less 2 x 16 margins
};
// Lets gtest print a failing parameter as its name instead of a dump of the struct's bytes.
void PrintTo(const PopupCase& c, std::ostream* os) {
    *os << c.name;
}

class PopupMenuSize : public ::testing::TestWithParam<PopupCase> {};

// With scale 1.0 and 192 dpi the menu is always 300 wide and centred: left = (480 - 300) / 2 = 90,
// top = (displayHeight - height) / 2. For OneRow that top is (640 - 120) / 2 = 260.
TEST_P(PopupMenuSize, AtLeastOneWholeRowOfTheListsRowHeight) {
    const PopupCase& c = GetParam();
    const int row = DDViewManager::RowHeightFor(c.textHeight, 1.0f);
    const RECT display{0, 0, 480, c.displayHeight};
    const RECT r = DDViewManager::PopupMenuRectFor(c.rows, row, display, 1.0f, 192);
    EXPECT_EQ(c.height, r.bottom - r.top);
    EXPECT_EQ(300, r.right - r.left);
    EXPECT_EQ(90, r.left);
    EXPECT_EQ((c.displayHeight - c.height) / 2, r.top);
    // The rows the list can show: never none.
    EXPECT_GE((r.bottom - r.top - 32) / row, 1);
}

// Text 28 high gives rows of 3 x 28 + 4 = 88; text 8 high would give 28 but a row is at least 48.
INSTANTIATE_TEST_SUITE_P(Cases, PopupMenuSize,
                         ::testing::Values(PopupCase{"OneRow", 1, 28, 640, 88 + 32},
                                           PopupCase{"FourRows", 4, 28, 640, 4 * 88 + 32},
                                           PopupCase{"MoreRowsShowFour", 9, 28, 640, 4 * 88 + 32},
                                           PopupCase{"NoRowsStillOne", 0, 28, 640, 88 + 32},
                                           PopupCase{"SmallTextOneRow", 1, 8, 640, 48 + 32},
                                           PopupCase{"SmallTextThreeRows", 3, 8, 640, 3 * 48 + 32},
                                           PopupCase{"ShortScreenShowsThree", 4, 28, 400, 3 * 88 + 32},
                                           PopupCase{"TinyWindow", 1, 8, 60, 3 * 48 + 32},
                                           PopupCase{"HugeText", 2, 60, 640, 2 * 144 + 32}),
                         [](const auto& info) { return std::string(info.param.name); });

// At scale 0.5 a row is 3 x 14 + 2 = 44 and the margins are 8 each, so 2 rows give 2 x 44 + 16 =
// 104. The width is 150 at 96 dpi and 180 at 128 dpi, centred on the 240-wide display as left =
// (240 - 180) / 2 = 30.
TEST(PopupMenuSizeAtLowDpi, HalfTheSizesAnd180WideAt128Dpi) {
    const int row = DDViewManager::RowHeightFor(14, 0.5f);
    EXPECT_EQ(3 * 14 + 2, row);
    RECT r = DDViewManager::PopupMenuRectFor(2, row, RECT{0, 0, 240, 320}, 0.5f, 96);
    EXPECT_EQ(150, r.right - r.left);
    EXPECT_EQ(2 * row + 16, r.bottom - r.top);
    r = DDViewManager::PopupMenuRectFor(2, row, RECT{0, 0, 240, 320}, 0.5f, 128);
    EXPECT_EQ(180, r.right - r.left);
    EXPECT_EQ(30, r.left);
}

// ---- Task strip and sync mode --------------------------------------------------------------------

TEST_F(DDViewManagerTest, SyncModeWithoutATaskShowsOnlyTheSyncGroupAndNothingDone) {
    // Sync mode alone shows the strip with just the sync group and zero counts, which is the case
    // the last test draws.
    vm->SetSyncMode(true);
    EXPECT_TRUE(vm->IsTaskStripShown());
    EXPECT_EQ(std::vector<LONG>{TASK_GROUP_SYNC}, vm->GetTaskStripGroups());
    EXPECT_EQ(0, vm->GetTaskStripTotal());
    EXPECT_EQ(0, vm->GetTaskStripFinished());
    // Once more changes nothing.
    vm->SetSyncMode(true);
    EXPECT_EQ(std::vector<LONG>{TASK_GROUP_SYNC}, vm->GetTaskStripGroups());

    // Off while a sync task still runs: the group stays until the scheduler has none.
    syncTasks = 1;
    vm->SetSyncMode(false);
    EXPECT_TRUE(vm->IsTaskStripShown());
    EXPECT_EQ(std::vector<LONG>{TASK_GROUP_SYNC}, vm->GetTaskStripGroups());
    syncTasks = 0;
    TaskProgress summary;
    summary.group = -1;
    summary.total = summary.finished = 3;
    summary.unfinishedGroups = {TASK_GROUP_SYNC};
    // The summary still lists the sync group as unfinished, yet the strip hides once the scheduler
    // has no sync task and every counted task is finished (3 of 3).
    vm->SetTaskSummary(summary);
    EXPECT_FALSE(vm->IsTaskStripShown());
    EXPECT_TRUE(vm->GetTaskStripGroups().empty());
}

// One summary to feed in, and whether the strip then shows with which counts.
struct SummaryCase {
    const char* name;
    LONG total, finished;
    bool shown;
    int stripTotal, stripFinished;
};

TEST_F(DDViewManagerTest, TheSummarySetsTheStrip) {
    // Only Running, with 2 of 5 done, shows the strip. Finished counts above the total, and
    // negative counts, are hidden and zeroed like a finished or empty summary.
    const SummaryCase cases[] = {
        {"AllDone", 4, 4, false, 0, 0},          {"Running", 5, 2, true, 5, 2},
        {"NothingYet", 0, 0, false, 0, 0},       {"MoreDoneThanAll", 2, 5, false, 0, 0},
        {"NegativeCounts", -3, -1, false, 0, 0},
    };
    for (const SummaryCase& c : cases) {
        SCOPED_TRACE(c.name);
        TaskProgress summary;
        summary.group = -1;
        summary.total = c.total;
        summary.finished = c.finished;
        summary.unfinishedGroups = {TASK_GROUP_REFRESH};
        vm->SetTaskSummary(summary);
        EXPECT_EQ(c.shown, vm->IsTaskStripShown());
        EXPECT_EQ(c.stripTotal, vm->GetTaskStripTotal());
        EXPECT_EQ(c.stripFinished, vm->GetTaskStripFinished());
        // For every case the strip never claims more finished tasks than it has in total.
        EXPECT_LE(vm->GetTaskStripFinished(), vm->GetTaskStripTotal());
    }
}

// ---- Start-up end --------------------------------------------------------------------------------

TEST_F(DDViewManagerTest, TheStartupScreenLoopsWhileTasksRunAndEndsAtTheNextLoopEnd) {
    // The fixture's scheduler reports two running tasks, which keeps the start-up screen looping.
    tasks = 2;
    vm->ShowStartup(VIEW_STARTUP);
    EXPECT_EQ(VIEW_STARTUP, vm->GetViewMode());
    ASSERT_TRUE(vm->IsAnimating());
    // At least one loop, and on while the scheduler reports tasks.
    for (int i = 0; i < 29; ++i)
        vm->Tick();
    // The first 29 ticks stay inside the first loop, so no command has been sent to the agent yet.
    EXPECT_TRUE(agentCommands.empty());
    for (int i = 0; i < 100; ++i)
        vm->Tick();
    EXPECT_TRUE(vm->IsAnimating());
    EXPECT_FALSE(log.Has(WM_STARTUP_DONE));
    // After 129 ticks at least three loops have ended, and a command was sent at each end.
    EXPECT_GE(agentCommands.size(), 3u); // asked at each loop's end
    tasks = 0;
    // With no tasks left the screen must end at the next loop end, within 31 ticks, and post
    // WM_STARTUP_DONE exactly once.
    const int ticks = TickUntilIdle();
    EXPECT_LE(ticks, 31);
    ASSERT_EQ(1u, Logged(WM_STARTUP_DONE).size());
    EXPECT_FALSE(vm->IsAnimating());
}

TEST_F(DDViewManagerTest, WithNoTasksTheStartupScreenStaysOneLoop) {
    // With no tasks, WM_STARTUP_DONE comes on exactly tick kLoopFrames: not one tick earlier.
    vm->ShowStartup(VIEW_STARTUP);
    for (int i = 0; i < CViewStartup::kLoopFrames - 1; ++i)
        vm->Tick();
    EXPECT_FALSE(log.Has(WM_STARTUP_DONE));
    vm->Tick();
    EXPECT_TRUE(log.Has(WM_STARTUP_DONE));
}

// The frame ends the screen when it hears the start-up is over: the manager must be done with
// itself by then. The animation of another panel, started first, still gets its frame of the tick.
TEST_F(DDViewManagerTest, AFrameThatDestroysItselfOnStartupDoneDeletesTheManagerSafely) {
    // This panel's animation is started before the start-up screen so it runs earlier within each
    // tick; the two numbers only set up that animation.
    auto* other = static_cast<RecordingPanel*>(vm->AddPanel(std::make_unique<RecordingPanel>()));
    vm->StartAnimation(std::make_unique<DDAnimation>(other, 100, 0));
    vm->ShowStartup(VIEW_STARTUP);
    // The fixture's frame will destroy itself, and with it the manager, when it gets
    // WM_STARTUP_DONE; frameHook records how many steps the other panel had by then.
    destroyOnStartupDone = true;
    size_t stepsAtDone = 0;
    frameHook = [&] { stepsAtDone = other->steps.size(); };
    // HasInstance is checked before each tick because Instance() has no manager to return once the
    // frame has deleted it.
    for (int i = 0; i < CViewStartup::kLoopFrames && DDViewManager::HasInstance(); ++i)
        DDViewManager::Instance()->Tick();
    EXPECT_TRUE(log.Has(WM_STARTUP_DONE));
    EXPECT_FALSE(IsWindow(frame));
    EXPECT_FALSE(DDViewManager::HasInstance());
    // The other panel stepped on every tick, the last one included, before the done message
    // destroyed the manager.
    EXPECT_EQ(static_cast<size_t>(CViewStartup::kLoopFrames), stepsAtDone);
}

// ---- With the lists ------------------------------------------------------------------------------

class DDViewManagerListsTest : public ViewFixture {
protected:
    // Start-up is ended at once so each test goes straight to the list views.
    void SetUp() override {
        ViewFixture::SetUp();
        vm->EndStartup();
    }
    // The lists are emptied before the fixture's own teardown runs.
    void TearDown() override {
        lists.ClearItems();
        lists.SetChannels({});
        ViewFixture::TearDown();
    }
    // A channel of the given class with `entries` entries of class E; listed in `lists`.
    template <class C, class E = Item> C* AddChannel(const char16_t* title, int entries, int read = 0) {
        // Channel and entries draw from one counter, so all ids differ: the first channel gets 1
        // and its three entries 2 to 4. Entries are titled by index, "Entry A", "Entry B" and so
        // on; the channel and its entries are released to their holders, not freed here.
        auto channel = std::make_unique<C>();
        channel->SetTitle(title);
        channel->SetId(++ids);
        channel->SetTotalCount(entries);
        channel->SetReadCount(read);
        for (int i = 0; i < entries; ++i) {
            auto entry = std::make_unique<E>();
            entry->SetTitle(u"Entry " + std::u16string(1, static_cast<char16_t>(u'A' + i)));
            entry->SetId(++ids);
            channel->AddItem(entry.release());
        }
        C* c = channel.release();
        lists.AddChannel(c->GetHandle());
        return c;
    }
    // Makes the channel current and opens its child handles as the item list that ShowItems reads.
    void Open(Channel* channel) {
        lists.SetCurrentChannel(channel->GetHandle());
        HandleList entries;
        channel->GetChildHandles(entries);
        lists.OpenItems(entries);
    }
    // The row titles in the order the list shows them.
    static std::vector<std::u16string> Titles(const CViewList* list) {
        std::vector<std::u16string> out;
        for (const ListRow& row : list->GetRows())
            out.push_back(row.title);
        return out;
    }
    // A null text makes a separator. Each menu is recorded in `menus`, and the tests destroy them
    // at their end.
    HMENU Menu(const std::vector<std::pair<UINT, const char16_t*>>& items) {
        HMENU menu = CreatePopupMenu();
        for (const auto& [id, text] : items)
            AppendMenu(menu, text ? MF_STRING : MF_SEPARATOR, id, text);
        menus.push_back(menu);
        return menu;
    }

    ListHandleManager lists;
    int ids = 0;
    std::vector<HMENU> menus;
};

struct ModeCase {
    int mode;
    bool tabShown;
};

TEST_F(DDViewManagerListsTest, EachModeShowsItsBarAndList) {
    // Channels come last again, so the tab bar must show once more after the other modes hid it.
    const ModeCase cases[] = {{VIEW_CHANNELS, true},  {VIEW_NEWS, false},       {VIEW_PODITEMS, false},
                              {VIEW_LIBITEMS, false}, {VIEW_TASKDETAIL, false}, {VIEW_CHANNELS, true}};
    for (const ModeCase& c : cases) {
        SCOPED_TRACE(c.mode);
        vm->SetViewMode(c.mode);
        EXPECT_EQ(c.mode, vm->GetViewMode());
        auto* list = dynamic_cast<CViewList*>(vm->GetActiveView());
        ASSERT_TRUE(list);
        EXPECT_EQ(c.mode, list->GetListType());
        // The shown panels are exactly two, the bar and then the list: the tab bar in channel
        // view, the title bar in every other mode.
        const std::vector<DDrawPanel*> bar{c.tabShown ? static_cast<DDrawPanel*>(vm->GetTabBar())
                                                      : static_cast<DDrawPanel*>(vm->GetTitleBar()),
                                           list};
        EXPECT_EQ(bar, vm->GetShownPanels());
        EXPECT_EQ(c.tabShown, vm->GetTabBar()->IsVisible());
        // The list's icons are loaded; the others' are not kept.
        EXPECT_TRUE(list->GetSurface(1));
    }
}

TEST_F(DDViewManagerListsTest, ChannelsThenTheEntriesOfOne) {
    AddChannel<Channel>(u"Gamma", 1);
    Channel* beta = AddChannel<Channel>(u"Beta", 3, 1);
    AddChannel<Channel>(u"Alpha", 0);
    lists.SetCurrentChannel(beta->GetHandle());
    // Each row shows the title with the total count; Beta is current, so row 1 is selected and its
    // handle is sent with WM_LIST_SELECT.
    vm->ShowChannels(&lists, ROWS_SELECT_NO_SCROLL, SLIDE_NONE);
    EXPECT_EQ(VIEW_CHANNELS, vm->GetViewMode());
    EXPECT_EQ((std::vector<std::u16string>{u"Alpha(0)", u"Beta(3)", u"Gamma(1)"}),
              Titles(vm->GetChannelList()));
    EXPECT_EQ(1, vm->GetChannelList()->GetSelection());
    ASSERT_FALSE(Logged(WM_LIST_SELECT).empty());
    EXPECT_EQ(beta->GetHandle(), Logged(WM_LIST_SELECT).back().wParam);
    vm->Redraw();
    SaveScreenshot("channels");

    // Beta is marked done first; showing its entries must put it back to idle.
    beta->SetState(DATA_STATE_DONE);
    Open(beta);
    vm->ShowItems(&lists, ROWS_RELOAD, SLIDE_FROM_RIGHT);
    EXPECT_EQ(VIEW_NEWS, vm->GetViewMode());
    EXPECT_EQ(DATA_STATE_IDLE, beta->GetStateField());
    EXPECT_EQ((std::vector<std::u16string>{u"Entry A", u"Entry B", u"Entry C"}), Titles(vm->GetNewsList()));
    // The list's position "2/3" is repeated in the title bar as the subtitle "(2/3)".
    EXPECT_EQ(u"2/3", vm->GetNewsList()->GetPositionText());
    EXPECT_EQ(u"Beta", vm->GetTitleBar()->GetTitle());
    EXPECT_EQ(u"(2/3)", vm->GetTitleBar()->GetSubtitle());
    TickUntilIdle();
    SaveScreenshot("entries");
}

TEST_F(DDViewManagerListsTest, APlaylistCountsAllItsEntriesAndShowsThemAsEpisodes) {
    // A playlist opens in the episode view, and its subtitle counts both entries although one is
    // read.
    PlayChannel* playlist = AddChannel<PlayChannel, PlayItem>(u"Mix", 2, 1);
    Open(playlist);
    vm->ShowItems(&lists, ROWS_RELOAD, SLIDE_NONE);
    EXPECT_EQ(VIEW_PODITEMS, vm->GetViewMode());
    EXPECT_EQ(2u, vm->GetPodItemList()->GetRows().size());
    EXPECT_EQ(u"(2)", vm->GetTitleBar()->GetSubtitle());
}

TEST_F(DDViewManagerListsTest, AnObjectsRowIsRebuiltWhereverItIs) {
    Channel* channel = AddChannel<Channel>(u"Old", 0);
    vm->ShowChannels(&lists, ROWS_RELOAD, SLIDE_NONE);
    channel->SetTitle(u"New");
    // The row is found by the object's handle and rebuilt with the new title.
    vm->UpdateObjectRow(channel->GetHandle());
    EXPECT_EQ(u"New(0)", vm->GetChannelList()->GetRows().at(0).title);
}

TEST_F(DDViewManagerListsTest, ThePopupMenuShowsItsCommandsOverTheDimmedScreen) {
    Channel* channel = AddChannel<Channel>(u"News", 2);
    vm->ShowChannels(&lists, ROWS_RELOAD, SLIDE_NONE);
    vm->Redraw();
    const WORD before = ScreenPixel(20, 600);
    HMENU menu = Menu({{32801, u"Refresh"}, {0, nullptr}, {32878, u"Show Read Entries"}, {32854, u"Sort"}});
    CheckMenuItem(menu, 32878, MF_BYCOMMAND | MF_CHECKED);
    // The log is cleared so the WM_LIST_SELECT checks after closing see only what the close sends.
    log.Clear();
    vm->ShowPopupMenu(channel->GetHandle(), menu);
    EXPECT_EQ(VIEW_MENU, vm->GetViewMode());
    CViewMenuList* popup = vm->GetPopupMenu();
    ASSERT_TRUE(popup);
    EXPECT_EQ(popup, vm->GetActiveView());
    ASSERT_TRUE(vm->GetLockScreen());
    // The separator makes no row of its own; it sets separatorAfter on the row before it, so four
    // menu items give three rows.
    ASSERT_EQ(3u, popup->GetRows().size());
    const auto& rows = popup->GetRows();
    EXPECT_EQ(u"Refresh", rows[0].title);
    EXPECT_EQ(32801, rows[0].id);
    EXPECT_EQ(channel->GetHandle(), rows[0].handle);
    EXPECT_TRUE(rows[0].separatorAfter);
    // Refresh gets no icon (-1); Show Read Entries, which is checked, gets icon 0 and Sort gets
    // icon 1.
    EXPECT_EQ(-1, rows[0].icon);
    EXPECT_EQ(0, rows[1].icon); // checked
    EXPECT_EQ(1, rows[2].icon); // not checked
    EXPECT_EQ(3, popup->GetVisibleLines());
    const RECT r = popup->GetMenuRect();
    EXPECT_EQ(3 * vm->GetRowHeight() + 32, r.bottom - r.top);
    // At least the usual 300 wide, and as wide as its longest text needs.
    EXPECT_GE(r.right - r.left, 300);
    for (const ListRow& row : rows)
        EXPECT_LE(vm->MeasureTextWidth(row.title), popup->GetTextSpace()) << WideToUtf8(row.title);
    TickUntilIdle(); // the rows come in
    vm->Redraw();
    // Around the menu the screen is dimmed.
    const WORD dimmed = ScreenPixel(20, 600);
    // Compares the top five bits, the red part of a 16-bit pixel. The dimmed red must fall below
    // the red before, or below 8 when it was already darker: white (31) must drop under 31, and
    // black must stay under 8.
    EXPECT_LT(dimmed >> 11, std::max(before >> 11, 8));
    SaveScreenshot("popup_menu");

    // The same number of rows: the same menu list; another number: a new one.
    vm->CloseOverlay();
    EXPECT_EQ(VIEW_CHANNELS, vm->GetViewMode());
    EXPECT_FALSE(vm->GetLockScreen());
    // The frame selects the object again and rebuilds its menu bar.
    ASSERT_FALSE(Logged(WM_LIST_SELECT).empty());
    EXPECT_EQ(channel->GetHandle(), Logged(WM_LIST_SELECT).back().wParam);
    // Closing reselects the channel, and WM_LIST_SELECT carries 1 in lParam.
    EXPECT_EQ(1, Logged(WM_LIST_SELECT).back().lParam);
    // Addresses come back after a deletion: count the menu lists deleted instead.
    auto deletedAfter = [&](HMENU next) {
        DebugCapture capture;
        vm->ShowPopupMenu(channel->GetHandle(), next);
        vm->CloseOverlay();
        return Occurrences(capture.Take(), "CViewMenuList::~");
    };
    // Three rows again, narrower: the same list, laid out anew.
    EXPECT_EQ(0, deletedAfter(Menu({{1, u"a"}, {2, u"b"}, {3, u"c"}})));
    // The narrow texts bring the reused list back to the 300 minimum width.
    EXPECT_EQ(300, vm->GetPopupMenu()->GetMenuRect().right - vm->GetPopupMenu()->GetMenuRect().left);
    // The row count changes from 3 to 1, so the list is rebuilt; the next one-row menu reuses it.
    EXPECT_EQ(1, deletedAfter(Menu({{1, u"a"}})));
    EXPECT_EQ(1, vm->GetPopupMenu()->GetVisibleLines());
    EXPECT_EQ(0, deletedAfter(Menu({{7, u"x"}})));
    // More than four rows show four and are made anew each time.
    const std::vector<std::pair<UINT, const char16_t*>> five{
        {1, u"a"}, {2, u"b"}, {3, u"c"}, {4, u"d"}, {5, u"e"}};
    // Five rows show four, with a scroll bar. The second five-row menu is rebuilt even though its
    // row count matches.
    EXPECT_EQ(1, deletedAfter(Menu(five)));
    EXPECT_EQ(4, vm->GetPopupMenu()->GetVisibleLines());
    EXPECT_TRUE(vm->GetPopupMenu()->IsScrollBarShown());
    EXPECT_EQ(1, deletedAfter(Menu(five)));
    // The tests made these menus, so they destroy them.
    for (HMENU m : menus)
        DestroyMenu(m);
}

TEST_F(DDViewManagerListsTest, EntriesReloadedUnderTheMenuStayUnderIt) {
    Channel* channel = AddChannel<Channel>(u"News", 2);
    Open(channel);
    vm->ShowItems(&lists, ROWS_RELOAD, SLIDE_NONE);
    vm->ShowPopupMenu(channel->GetHandle(), Menu({{1, u"a"}}));
    log.Clear();
    // A reload while the menu is open keeps the menu view and sends no WM_LIST_SELECT, yet the
    // news list beneath still gets both rows.
    vm->ShowItems(&lists, ROWS_RELOAD, SLIDE_NONE);
    EXPECT_EQ(VIEW_MENU, vm->GetViewMode());
    EXPECT_FALSE(log.Has(WM_LIST_SELECT));
    EXPECT_EQ(2u, vm->GetNewsList()->GetRows().size());
    vm->CloseOverlay();
    // Closing the menu returns to the reloaded entries, and their title is intact.
    EXPECT_EQ(VIEW_NEWS, vm->GetViewMode());
    EXPECT_EQ(u"News", vm->GetTitleBar()->GetTitle());
    for (HMENU m : menus)
        DestroyMenu(m);
}

TEST_F(DDViewManagerListsTest, ARotationClosesThePopupMenu) {
    Channel* channel = AddChannel<Channel>(u"News", 1);
    vm->ShowChannels(&lists, ROWS_RELOAD, SLIDE_NONE);
    vm->ShowPopupMenu(channel->GetHandle(), Menu({{1, u"a"}, {2, u"b"}}));
    SetScreen(640, 480, 192);
    MoveWindow(window->GetSafeHwnd(), 0, 0, 640, 480, FALSE);
    // A rotation under an open popup closes it and its lock screen, and returns to channel view.
    ASSERT_TRUE(vm->ResizeDisplay(RECT{0, 0, 640, 480}));
    EXPECT_EQ(VIEW_CHANNELS, vm->GetViewMode());
    EXPECT_FALSE(vm->GetPopupMenu());
    EXPECT_FALSE(vm->GetLockScreen());
    // The channel list fills the 640 x 480 display below the 100-high tab bar.
    ExpectRect(RECT{0, 100, 640, 480}, vm->GetChannelList()->GetRect());
    EXPECT_EQ(1, vm->GetChannelList()->GetColumns()); // 640 is not above 1.5 x (380 + 100)
    vm->Redraw();
    SaveScreenshot("channels_landscape");
    for (HMENU m : menus)
        DestroyMenu(m);
}

TEST_F(DDViewManagerListsTest, TheTaskListReturnsToItsListAndStopsTheDetailProgress) {
    Channel* channel = AddChannel<Channel>(u"News", 1);
    vm->ShowChannels(&lists, ROWS_RELOAD, SLIDE_NONE);
    log.Clear();
    // Opening the task list shows its own title and no subtitle.
    vm->ShowTaskList(channel->GetHandle());
    EXPECT_EQ(VIEW_TASKDETAIL, vm->GetViewMode());
    EXPECT_EQ(u"Task List", vm->GetTitleBar()->GetTitle());
    EXPECT_TRUE(vm->GetTitleBar()->GetSubtitle().empty());
    vm->CloseOverlay();
    EXPECT_EQ(VIEW_CHANNELS, vm->GetViewMode());
    ASSERT_FALSE(agentCommands.empty());
    // Closing it sends WM_TASK_PROGRESS as its last command to the agent and reselects the
    // channel, as closing the popup menu does.
    EXPECT_EQ(WM_TASK_PROGRESS, agentCommands.back());
    ASSERT_FALSE(Logged(WM_LIST_SELECT).empty());
    EXPECT_EQ(channel->GetHandle(), Logged(WM_LIST_SELECT).back().wParam);
    EXPECT_EQ(1, Logged(WM_LIST_SELECT).back().lParam);
}

// The strip's bar shows finished / total; with nothing counted yet (sync mode without a task) it is
// empty, where a division of 0 by 0 would draw garbage or nothing at all.
TEST_F(DDViewManagerListsTest, TheTaskStripBarIsEmptyInSyncModeWithoutATask) {
    AddChannel<Channel>(u"News", 1);
    vm->ShowChannels(&lists, ROWS_RELOAD, SLIDE_NONE);
    CViewList* list = vm->GetChannelList();
    vm->SetSyncMode(true);
    const RECT strip = list->GetTaskStripRect();
    // Each cell is 48 wide plus one pixel: two cells end at 2 x 48 + 1 = 97. The strip's bottom is
    // the display's bottom, 640.
    EXPECT_EQ(2 * 48 + 1, strip.right); // the task list's cell and the sync group's
    EXPECT_EQ(640, strip.bottom);
    // Two pixels inside the second cell; 0x545454 is its empty bar.
    const int x = strip.left + 48 + 2, y = strip.top + 2;
    EXPECT_EQ(To565(0x545454), ScreenPixel(x, y));
    SaveScreenshot("task_strip_sync");

    TaskProgress summary;
    summary.group = -1;
    summary.total = 2;
    summary.finished = 1;
    summary.unfinishedGroups = {TASK_GROUP_REFRESH};
    vm->SetTaskSummary(summary);
    // The refresh group comes before the sync group, so the sampled second cell now holds
    // refresh's bar at 1 of 2.
    EXPECT_EQ((std::vector<LONG>{TASK_GROUP_REFRESH, TASK_GROUP_SYNC}), vm->GetTaskStripGroups());
    EXPECT_NE(To565(0x545454), ScreenPixel(x, y)); // half done: the bar starts filled
    // The next list shown takes the same strip.
    vm->SetViewMode(VIEW_NEWS);
    // The news list has three cells: the task list's, refresh's and sync's, so its strip ends at 3
    // x 48 + 1 = 145.
    EXPECT_EQ(3 * 48 + 1, vm->GetNewsList()->GetTaskStripRect().right);
}

} // namespace
