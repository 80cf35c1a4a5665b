// The channel list under the tab bar, the lists' destructor traces, and a channel list and an entry
// list shown in the SDL window on a virtual display, saved as screenshots for a person to look at.
#include "ListTestSupport.h"
#include "ScopedEnv.h"
#include "TestSupport.h"
#include "VirtualDisplay.h"

#include "resources/ScreenImages.h"
#include "storage/PodChannel.h"
#include "storage/WatchChannel.h"
#include "ui/screens/CViewChannelList.h"
#include "ui/screens/CViewLibItemList.h"
#include "ui/screens/CViewMenuList.h"
#include "ui/screens/CViewNewsList.h"
#include "ui/screens/CViewPodItemList.h"
#include "ui/screens/CViewTaskDetail.h"

#include <gtest/gtest.h>

// The host's display libraries (D-Bus, which SDL starts) keep process-lifetime allocations that the
// leak checker would count against us.
extern "C" const char* __lsan_default_suppressions() {
    // One suppression rule per line, in the leak sanitizer's suppression format.
    return "leak:libdbus-1.so\n";
}

using namespace listtest;

namespace {

// Adds nothing to ListFixture. The tests use its vm, settings, clock, objects list and the Show,
// EntryRows, Down and Up helpers.
class ChannelListTest : public ListFixture {};

// The list starts at top 100 with a header offset of 50. Folding moves it to 50, and the visible
// lines are recomputed from the 590 pixels left. The scroll track stays 4 pixels below the panel's
// top. A second fold must not move it again, and unfolding restores both the top and the original
// line count.
TEST_F(ChannelListTest, FollowsTheTabBarWhenItFolds) {
    auto* list = Show<CViewChannelList>(RECT{0, 100, kWidth, kHeight}, VIEW_CHANNELS);
    list->SetRows(EntryRows(30), ROWS_RESET);
    EXPECT_EQ(50, list->GetHeaderOffset());
    const int visible = list->GetVisibleLines();
    list->SetTabBarFolded(true);
    EXPECT_TRUE(list->IsTabBarFolded());
    EXPECT_EQ(50, list->GetRect().top);
    EXPECT_EQ(50, list->GetDrawRect().top);
    EXPECT_EQ((590 / list->GetRowHeight()), list->GetVisibleLines());
    EXPECT_EQ(54, list->GetScrollTrack().top);
    list->SetTabBarFolded(true); // no second move
    EXPECT_EQ(50, list->GetRect().top);
    list->SetTabBarFolded(false);
    EXPECT_EQ(100, list->GetRect().top);
    EXPECT_EQ(visible, list->GetVisibleLines());
}

// The six lists are destroyed at the end of the inner block. Each class's trace must contain its
// own destructor line, then CViewList's, then DDrawPanel's, each ending in ". \n". Because only
// find is used, the order between the classes is not checked.
TEST_F(ChannelListTest, EachListWritesItsOwnDestructorLineFirst) {
    ddtest::DebugCapture capture;
    {
        CViewChannelList a;
        CViewNewsList b;
        CViewPodItemList c;
        CViewLibItemList d;
        CViewMenuList e;
        CViewTaskDetail f;
    }
    const std::string out = capture.Take();
    for (const char* name : {"CViewTaskDetail", "CViewMenuList", "CViewLibItemList", "CViewPodItemList",
                             "CViewNewsList", "CViewChannelList"}) {
        const std::string own =
            std::string(name) + "::~" + name + ". \nCViewList::~CViewList. \nDDrawPanel::~DDrawPanel. \n";
        EXPECT_NE(std::string::npos, out.find(own)) << name;
    }
}

// ---------------------------------------------------------------------------------------------
// Screenshots

std::filesystem::path ScreenshotDir() {
    // Creates the screenshot folder if missing; when it already exists nothing changes, so every
    // test can call this.
    auto dir = std::filesystem::path(NZ_SOURCE_DIR) / "build" / "screenshots";
    std::filesystem::create_directories(dir);
    return dir;
}

TEST_F(ChannelListTest, ScreenshotsOfAChannelListAndAnEntryList) {
    nztest::VirtualDisplay x;
    if (!x.Start())
        GTEST_SKIP() << "no Xvfb";
    // ScopedEnv puts both variables back when the test ends. TZ set to UTC keeps the times in the
    // rows the same on every host.
    nztest::ScopedEnv display("DISPLAY", x.Name().c_str());
    nztest::ScopedEnv zone("TZ", "UTC");
    Screen& screen = Screen::Instance();
    if (!screen.OpenDisplayPresenter("Nuvra Zavive lists"))
        GTEST_SKIP() << "SDL could not open a window on " << x.Name();
    const int64_t now = 1'752'000'000; // a Tuesday afternoon in July 2025
    // A fixed wall time makes the update times below, and anything shown relative to now, the same
    // on each run.
    clock.SetWallTime(now);
    // The reader's own images, in place of the stand-ins.
    ASSERT_TRUE(InstallScreenImages(settings.GetConfigFolder()));

    // Stand-ins for the bars above the lists, which other panels draw.
    auto band = [&](RECT r, WORD color) {
        // Each band is a plain panel added to vm and filled with one colour on the shared back
        // buffer.
        auto* p = vm->AddPanel(std::make_unique<DDrawPanel>());
        p->Create(r.left, r.top, r.right, r.bottom);
        p->SetSurface(vm->GetBackBuffer());
        p->SetBackground(color);
        return p;
    };

    // make is a factory, so a row can come from a Channel, WatchChannel or PodChannel. state goes
    // straight to SetState, and the plain values 3 and 0 are used as they stand.
    struct Feed {
        const char16_t* title;
        std::unique_ptr<Channel> (*make)();
        int total, state;
    };
    const Feed feeds[] = {
        {u"Ars Technica", [] { return std::unique_ptr<Channel>(std::make_unique<Channel>()); }, 40,
         DATA_STATE_DONE_NEW},
        {u"BBC News - World", [] { return std::unique_ptr<Channel>(std::make_unique<Channel>()); }, 58, 3},
        {u"Hacker News: Front Page", [] { return std::unique_ptr<Channel>(std::make_unique<Channel>()); }, 30,
         DATA_STATE_QUEUED},
        {u"NASA Image of the Day", [] { return std::unique_ptr<Channel>(std::make_unique<WatchChannel>()); },
         12, 0},
        {u"Planet Money", [] { return std::unique_ptr<Channel>(std::make_unique<PodChannel>()); }, 25,
         DATA_STATE_FAILED},
        {u"The Economist: Science and technology, with a title long enough to wrap",
         [] { return std::unique_ptr<Channel>(std::make_unique<Channel>()); }, 100, 0},
        {u"Weekly Tech Podcast", [] { return std::unique_ptr<Channel>(std::make_unique<PodChannel>()); }, 8,
         0},
    };
    std::vector<ListRow> channelRows;
    for (size_t i = 0; i < std::size(feeds); ++i) {
        // Only the released channel's handle is kept. It is also pushed onto the fixture's objects
        // list, and RefreshRowFromObject fills the row's shown fields from the object.
        auto channel = feeds[i].make();
        channel->SetTitle(feeds[i].title);
        channel->SetTotalCount(feeds[i].total);
        channel->SetState(feeds[i].state);
        // Each feed is updated 5400 seconds before the previous one, so the rows are 0, 1.5, 3 ...
        // hours old.
        channel->SetLastUpdateTime(now - static_cast<int64_t>(i) * 5400);
        ListRow row;
        row.handle = channel.release()->GetHandle();
        objects.push_back(row.handle);
        RefreshRowFromObject(row);
        channelRows.push_back(row);
    }
    auto* tab = band(RECT{0, 0, kWidth, 100}, 0x0000);
    auto* channels = Show<CViewChannelList>(RECT{0, 100, kWidth, kHeight}, VIEW_CHANNELS);
    vm->SetShownPanels({tab, channels});
    // Selects row 1 without scrolling, with no slide.
    channels->SetRows(std::move(channelRows), ROWS_SELECT_NO_SCROLL, SLIDE_NONE, 1);
    vm->Redraw();
    // The frame is presented and input pumped before saving, so the window shows what was just
    // drawn.
    screen.Present();
    screen.PumpInput();
    ASSERT_TRUE(screen.SaveScreenPng(ScreenshotDir() / "channel_list.png"));

    const char16_t* headlines[] = {
        u"Scientists map the deep ocean floor in unprecedented detail",
        u"New battery chemistry promises faster charging for phones",
        u"City council approves plan for car-free downtown streets",
        u"Open-source project reaches its one millionth contribution",
        u"Astronomers spot a comet that may be visible to the naked eye",
        u"Markets steady as central banks hold rates",
        u"How a small village became a hub for remote workers",
        u"Review: the latest e-reader gets the basics right",
        u"Rare bird returns to the wetlands after forty years",
        u"Ten tips for a better night's sleep",
        u"Inside the race to build quieter aircraft",
        u"Local library lends tools as well as books",
    };
    std::vector<ListRow> entryRows;
    for (size_t i = 0; i < std::size(headlines); ++i) {
        auto item = std::make_unique<Item>();
        item->SetTitle(headlines[i]);
        // Entries 2, 5, 8 and 11 are read, and 1, 5 and 9 are preloaded. Update times step back 7
        // hours per entry, and a separator follows the fourth row.
        item->SetRead(i % 3 == 2);
        item->SetPreloaded(i % 4 == 1);
        item->SetLastUpdateTime(now - static_cast<int64_t>(i) * 7 * 3600);
        ListRow row;
        row.handle = item.release()->GetHandle();
        objects.push_back(row.handle);
        RefreshRowFromObject(row);
        row.separatorAfter = i == 3;
        entryRows.push_back(row);
    }
    auto* title = band(RECT{0, 0, kWidth, 50}, 0x3186);
    auto* entries = Show<CViewNewsList>(RECT{0, 50, kWidth, kHeight}, VIEW_NEWS);
    vm->SetShownPanels({title, entries});
    // As in the task strip tests, 12 is the total, 5 the finished count and {1, 2} the groups.
    entries->SetTaskStrip(true, false, 12, 5, {1, 2});
    entries->SetRows(std::move(entryRows), ROWS_SELECT_NO_SCROLL, SLIDE_NONE, 2);
    vm->Redraw();
    screen.Present();
    screen.PumpInput();
    ASSERT_TRUE(screen.SaveScreenPng(ScreenshotDir() / "entry_list.png"));

    // The thumb held halfway down, with the date of the rows there.
    const RECT track = entries->GetScrollTrack();
    // Presses the thumb zone at the middle of the track, 8 pixels in from its right edge. The
    // press is held through the screenshot and released after it.
    Down(track.right - 8, (track.top + track.bottom) / 2);
    screen.Present();
    screen.PumpInput();
    ASSERT_TRUE(screen.SaveScreenPng(ScreenshotDir() / "entry_list_thumb.png"));
    Up(track.right - 8, (track.top + track.bottom) / 2);

    // A slide half-way in over the channel list.
    vm->SetShownPanels({tab, channels});
    vm->Redraw();
    vm->SetShownPanels({title, entries});
    entries->SetPositionText(u"2/7");
    // Reloads the same rows as a new vector. Fifteen ticks is half of the thirty-frame slide that
    // CViewListTest measures, and RunAnimations then finishes the slide.
    entries->SetRows(std::vector<ListRow>(entries->GetRows()), ROWS_RELOAD, SLIDE_FROM_RIGHT);
    for (int i = 0; i < 15; ++i)
        vm->Tick();
    screen.Present();
    screen.PumpInput();
    ASSERT_TRUE(screen.SaveScreenPng(ScreenshotDir() / "entry_list_slide.png"));
    RunAnimations();

    // Reads the first screenshot back to check it was written at the panel's full width.
    auto shot = PngImage::LoadFile(ScreenshotDir() / "entry_list.png");
    ASSERT_NE(nullptr, shot);
    EXPECT_EQ(kWidth, shot->Width());
    screen.UseMemoryPresenter(); // closes the window before the display goes
}

} // namespace
