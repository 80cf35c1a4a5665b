// The task list: rows rebuilt from each group's progress, the running tasks' objects under their
// group, and opening only episodes.
#include "ListTestSupport.h"

#include "storage/PodChannel.h"
#include "storage/PodItem.h"
#include "ui/screens/CViewTaskDetail.h"

#include <gtest/gtest.h>

using namespace listtest;
using ddtest::ScreenPixel;

namespace {

// Fixture that shows the task view from y 50 to the display's bottom-right under VIEW_TASKDETAIL
// and builds three objects whose handles later serve as running keys: a news channel, a podcast
// channel and an episode.
class TaskListTest : public ListFixture {
protected:
    void SetUp() override {
        ListFixture::SetUp();
        tasks = Show<CViewTaskDetail>(RECT{0, 50, kWidth, kHeight}, VIEW_TASKDETAIL);
        auto channel = std::make_unique<Channel>();
        channel->SetTitle(u"Tech");
        // The total count is what gives the channel's row the title "Tech(5)".
        channel->SetTotalCount(5);
        auto podcast = std::make_unique<PodChannel>();
        podcast->SetTitle(u"Radio");
        auto episode = std::make_unique<PodItem>();
        episode->SetTitle(u"Show 12");
        episode->SetEnclosureLink(u"http://example.com/12.mp3");
        // 3 * 1048576 bytes is the enclosure length that the episode's row shows as "3.000 MB",
        // since 3145728 / 1048576 = 3.000.
        episode->SetEnclosureLength(3 * 1048576);
        episode->SetState(4);
        // Each object is released from its unique_ptr, and only its handle is kept. The handles go
        // into the fixture's objects list and are what the progress records and the rows refer to.
        news = channel.release()->GetHandle();
        radio = podcast.release()->GetHandle();
        show = episode.release()->GetHandle();
        objects.insert(objects.end(), {news, radio, show});
    }
    // Builds one group's progress record, with total derived as queued + finished + running keys.
    // For example, Group(REFRESH, 3, 2, {news, 0xEFFFFF, radio}) gives a total of 3 + 2 + 3 = 8.
    TaskProgress Group(LONG group, LONG queued, LONG finished, std::vector<DWORD> keys) {
        TaskProgress p;
        p.group = group;
        p.queued = queued;
        p.finished = finished;
        // keys.size() is read here, before the next line moves the vector away, so the count
        // includes every running key.
        p.total = queued + finished + static_cast<LONG>(keys.size());
        p.runningKeys = std::move(keys);
        return p;
    }

    CViewTaskDetail* tasks = nullptr;
    // All three handles are zero until SetUp assigns them.
    uint32_t news = 0, radio = 0, show = 0;
};

// Two groups give five rows: the refresh header, its two held channels, the download header and
// its episode. Each header comes before its own objects.
TEST_F(TaskListTest, EachGroupHasAHeaderAndItsRunningObjects) {
    tasks->UpdateProgress(Group(TASK_GROUP_REFRESH, 3, 2, {news, 0xEFFFFF, radio}));
    tasks->UpdateProgress(Group(TASK_GROUP_DOWNLOAD, 0, 1, {show}));
    const auto& rows = tasks->GetRows();
    ASSERT_EQ(5u, rows.size());
    EXPECT_EQ(u"Channel Refresh", rows[0].title);
    EXPECT_EQ(u"Waiting:[3] Completed:[2]", rows[0].detail);
    EXPECT_EQ(CViewTaskDetail::ICON_REFRESH, rows[0].icon);
    EXPECT_FALSE(rows[0].indented);
    // Header rows carry handle 0, and the object rows below them carry their object's handle.
    EXPECT_EQ(0u, rows[0].handle);
    // The key no longer held is skipped.
    EXPECT_EQ(u"Tech(5)", rows[1].title);
    EXPECT_EQ(CViewTaskDetail::ICON_NEWS_CHANNEL, rows[1].icon);
    EXPECT_TRUE(rows[1].indented);
    EXPECT_EQ(news, rows[1].handle);
    EXPECT_EQ(CViewTaskDetail::ICON_PODCAST_CHANNEL, rows[2].icon);
    EXPECT_EQ(u"Episode Download", rows[3].title);
    EXPECT_EQ(u"Waiting:[0] Completed:[1]", rows[3].detail);
    EXPECT_EQ(CViewTaskDetail::ICON_DOWNLOAD, rows[3].icon);
    EXPECT_EQ(u"Show 12", rows[4].title);
    EXPECT_EQ(u"3.000 MB", rows[4].detail);
    EXPECT_EQ(CViewTaskDetail::ICON_EPISODE, rows[4].icon);

    // A group's new record replaces its old one; the rows keep their place.
    tasks->UpdateProgress(Group(TASK_GROUP_REFRESH, 0, 5, {}));
    // The refresh group's second record replaced the first, so there are still two records and not
    // three.
    ASSERT_EQ(2u, tasks->GetProgress().size());
    // With no running keys left, the refresh group keeps only its header. The rows are now the
    // refresh header, the download header and the episode.
    ASSERT_EQ(3u, tasks->GetRows().size());
    EXPECT_EQ(u"Waiting:[0] Completed:[5]", tasks->GetRows()[0].detail);
    EXPECT_EQ(u"Episode Download", tasks->GetRows()[1].title);
    tasks->UpdateProgress(Group(TASK_GROUP_SYNC, 1, 0, {}));
    // A new group's header goes after the existing groups: refresh 0, download 1, episode 2, sync
    // 3.
    EXPECT_EQ(u"Synchronization", tasks->GetRows()[3].title);
    EXPECT_EQ(CViewTaskDetail::ICON_SYNC, tasks->GetRows()[3].icon);
    tasks->ClearProgress();
    EXPECT_TRUE(tasks->GetProgress().empty());
}

TEST_F(TaskListTest, OnlyEpisodesOpen) {
    tasks->UpdateProgress(Group(TASK_GROUP_REFRESH, 0, 0, {news}));
    tasks->UpdateProgress(Group(TASK_GROUP_DOWNLOAD, 0, 0, {show}));
    // Taps aim at the middle of a row. The view starts at y 50, so row r is at y 50 + r * pitch +
    // pitch / 2.
    const int pitch = tasks->GetLinePitch();
    auto tap = [&](int row) {
        sent.clear();
        Down(200, 50 + row * pitch + pitch / 2);
        clock.Advance(100);
        Up(200, 50 + row * pitch + pitch / 2);
    };
    // Row 1 is the Tech channel. It is selected with its handle but not opened.
    tap(1);
    EXPECT_EQ((std::vector<Sent>{{WM_LIST_SELECT, news, 0}}), sent);
    // Row 2 is the download header, whose selection carries handle 0.
    tap(2);
    EXPECT_EQ((std::vector<Sent>{{WM_LIST_SELECT, 0, 0}}), sent);
    // Row 3 is the episode: a selection followed by an open, both with its handle.
    tap(3);
    EXPECT_EQ((std::vector<Sent>{{WM_LIST_SELECT, show, 0}, {WM_LIST_OPEN, show, 0}}), sent);
}

TEST_F(TaskListTest, HasNoStripAndNoEmptyText) {
    // The strip settings are taken but leave the strip's rectangle empty.
    tasks->SetTaskStrip(true, false, 4, 1, {1});
    EXPECT_EQ(RECT{}, tasks->GetTaskStripRect());
    tasks->SetRows({}, ROWS_REFRESH);
    // With no rows, the band from y 50 down 30 pixels plus two text heights, sampled every third
    // column, keeps the default background, so no empty-list text is drawn there.
    for (int y = 50; y < 50 + 30 + 2 * vm->GetTextHeight(); ++y)
        for (int x = 0; x < kWidth; x += 3)
            ASSERT_EQ(DDrawPanel::kDefaultBackground, ScreenPixel(x, y)) << x << "," << y;
    // Nor the landscape rule: a wide display keeps one column.
    tasks->Resize(vm->GetBackBuffer(), 800 - 480, 430 - 590);
    EXPECT_EQ(1, tasks->GetColumns());
}

} // namespace
