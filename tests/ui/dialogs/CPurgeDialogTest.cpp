// The purge dialog as a person uses it: no condition, no channel and a channel in use are refused
// with the dialog left open; a purge by age over all news channels and one by count in the selected
// podcast channel remove what they should, with the episodes' files, and say how many went.
#include "DialogTestSupport.h"

#include "platform/kernel/Time.h"
#include "resources/AppTitle.h"
#include "runtime/PodService.h"
#include "ui/dialogs/CPurgeDialog.h"

namespace {

using namespace dlgtest;

constexpr int64_t kDay = 86400;

using Links = std::vector<std::u16string>;

class PurgeTest : public DialogTest {
protected:
    // A channel of the service whose entries are `ages` days old ("<title>-<age>" each).
    uint32_t MakeChannel(uint32_t kind, const std::u16string& title, const std::vector<int>& ages) {
        ::Channel* channel =
            kind == KIND_PODCAST ? new PodChannel() : new ::Channel(); // the service takes it over
        channel->SetTitle(title);
        channel->SetXmlUrl(u"http://" + title + u".test/rss");
        if (auto* show = dynamic_cast<PodChannel*>(channel))
            show->SetFilePath(title);
        const int64_t now = GetWallTime();
        for (int age : ages) {
            const std::u16string name = title + u"-" + Utf8ToWide(std::to_string(age));
            Item* entry = kind == KIND_PODCAST ? new PodItem() : new Item(); // owned by the channel
            entry->SetTitle(name);
            entry->SetLink(u"http://" + title + u".test/" + name);
            entry->SetCreateTime(now - age * kDay);
            entry->SetLastUpdateTime(now - age * kDay);
            if (auto* episode = dynamic_cast<PodItem*>(entry)) {
                episode->SetEnclosureLink(u"http://media.test/" + name + u".mp3");
                episode->SetPreloaded(true);
                WriteFile(EpisodeFile(title, name));
            }
            channel->AddItem(entry);
        }
        return Subscribe(ServiceOf(kind), channel->GetHandle());
    }
    fs::path EpisodeFile(const std::u16string& folder, const std::u16string& name) const {
        return Host("Podcast/" + WideToUtf8(folder) + "/" + WideToUtf8(name) + ".mp3");
    }
    // Runs the dialog for the service; `drive` gets it in front.
    INT_PTR Run(uint32_t kind, const std::function<void(HWND)>& drive, std::u16string* title = nullptr) {
        CPurgeDialog dialog(ServiceOf(kind));
        const INT_PTR result = RunDriven([&] { return dialog.DoModal(); },
                                         [&] {
                                             HWND d = WaitForFront(u"Purge Data");
                                             ASSERT_TRUE(d);
                                             drive(d);
                                         });
        if (title)
            *title = dialog.GetTitle();
        return result;
    }
    // Waits for the next box and checks it; the dialog is still open afterwards.
    void ExpectBox(HWND dialog, size_t count, const std::u16string& text, const std::u16string& caption) {
        ASSERT_TRUE(WaitFor([&] { return boxes_.Count() == count; }));
        const auto box = boxes_.Boxes().back();
        EXPECT_EQ(box.text, text);
        EXPECT_EQ(box.caption, caption);
        EXPECT_EQ(box.flags & MB_ICONMASK, MB_ICONEXCLAMATION);
        EXPECT_TRUE(IsWindow(dialog));
    }
};

TEST_F(PurgeTest, NoChannelThenNoConditionLeaveTheDialogOpen) {
    struct {
        bool selectedTicked = false, byDayClear = false, byCountTicked = false;
        std::u16string days, count;
    } start;
    std::u16string title;
    const INT_PTR result = Run(
        KIND_RSS,
        [&](HWND d) {
            start.selectedTicked = IsChecked(d, IDC_PURGE_SELECTED);
            start.byDayClear = !IsChecked(d, IDC_PURGE_BY_DAY);
            start.byCountTicked = IsChecked(d, IDC_PURGE_BY_COUNT);
            start.days = GetDlgItemTextString(d, IDC_PURGE_DAYS);
            start.count = GetDlgItemTextString(d, IDC_PURGE_COUNT);
            Softkey(1);
            ExpectBox(d, 1, u"Purge 0 news.", u"Purge Data");
            Tap(d, IDC_PURGE_BY_COUNT);
            ASSERT_TRUE(WaitFor([&] { return !IsChecked(d, IDC_PURGE_BY_COUNT); }));
            Softkey(1);
            ExpectBox(d, 2, u"Select purge conditions.", u"Purge Data");
            Softkey(0);
        },
        &title);
    EXPECT_EQ(result, IDCANCEL);
    EXPECT_EQ(title, u"Purge Data(News Reader)");
    EXPECT_TRUE(start.selectedTicked);
    EXPECT_TRUE(start.byDayClear);
    EXPECT_TRUE(start.byCountTicked);
    EXPECT_EQ(start.days, u"14");
    EXPECT_EQ(start.count, u"20");
    EXPECT_TRUE(recorder_.Kinds().empty());
}

TEST_F(PurgeTest, AChannelInUseIsNotPurged) {
    const uint32_t busy = MakeChannel(KIND_RSS, u"busy", {40, 30, 1});
    ResourcePool::GetInstance().LockData(busy);
    const INT_PTR result = Run(KIND_RSS, [&](HWND d) {
        Tap(d, IDC_PURGE_BY_DAY);
        ASSERT_TRUE(WaitFor([&] { return IsChecked(d, IDC_PURGE_BY_DAY); }));
        Softkey(1);
        ExpectBox(d, 1, u"Data in use, please try later.", APP_TITLE);
        Softkey(0);
    });
    ResourcePool::GetInstance().UnlockData(busy);
    EXPECT_EQ(result, IDCANCEL);
    EXPECT_EQ(StoredLinks(ServiceOf(KIND_RSS), busy).size(), 3u);
}

// By age only, over every channel: entries older than 14 days go, whatever their number.
TEST_F(PurgeTest, ByDaysInAllChannels) {
    const uint32_t a = MakeChannel(KIND_RSS, u"a", {1, 2, 20, 30});
    const uint32_t b = MakeChannel(KIND_RSS, u"b", {15, 3});
    recorder_.Clear();
    const INT_PTR result = Run(KIND_RSS, [&](HWND d) {
        Tap(d, IDC_PURGE_ALL);
        Tap(d, IDC_PURGE_BY_DAY);
        Tap(d, IDC_PURGE_BY_COUNT);
        ASSERT_TRUE(WaitFor([&] {
            return IsChecked(d, IDC_PURGE_ALL) && IsChecked(d, IDC_PURGE_BY_DAY) &&
                   !IsChecked(d, IDC_PURGE_BY_COUNT);
        }));
        Softkey(1);
    });
    EXPECT_EQ(result, IDOK);
    ASSERT_EQ(boxes_.Count(), 1u);
    EXPECT_EQ(boxes_.Boxes()[0].text, u"Purge 3 news.");
    EXPECT_EQ(boxes_.Boxes()[0].caption, u"Purge Data");
    EXPECT_EQ(StoredLinks(ServiceOf(KIND_RSS), a), (Links{u"http://a.test/a-1", u"http://a.test/a-2"}));
    EXPECT_EQ(StoredLinks(ServiceOf(KIND_RSS), b), (Links{u"http://b.test/b-3"}));
    EXPECT_EQ(As<::Channel>(a)->GetTotalCount(), 2);
    EXPECT_EQ(recorder_.Kinds(), (std::vector<int>{NOTIFY_CHANNELS_RELOADED}));
}

// By count only, in the selected channel: the newest five stay, the rest go with their files; the
// other channel is left alone.
TEST_F(PurgeTest, ByCountInTheSelectedPodcastChannelTakesTheFilesAlong) {
    const uint32_t show = MakeChannel(KIND_PODCAST, u"show", {1, 2, 3, 4, 5, 6, 7});
    const uint32_t other = MakeChannel(KIND_PODCAST, u"other", {1, 2, 3, 4, 5, 6, 7});
    OpenChannel(ServiceOf(KIND_PODCAST), show);
    std::u16string title;
    const INT_PTR result = Run(
        KIND_PODCAST,
        [&](HWND d) {
            SendDlgItemMessage(d, IDC_PURGE_COUNT, CB_SETCURSEL, 0, 0); // "5"
            ASSERT_EQ(GetDlgItemTextString(d, IDC_PURGE_COUNT), u"5");
            Softkey(1);
        },
        &title);
    EXPECT_EQ(result, IDOK);
    EXPECT_EQ(title, u"Purge Data(Podcast Reader)");
    ASSERT_EQ(boxes_.Count(), 1u);
    EXPECT_EQ(boxes_.Boxes()[0].text, u"Purge 2 news.");
    EXPECT_EQ(StoredLinks(ServiceOf(KIND_PODCAST), show).size(), 5u);
    EXPECT_EQ(StoredLinks(ServiceOf(KIND_PODCAST), other).size(), 7u);
    for (int age = 1; age <= 7; ++age) {
        const std::u16string name = u"show-" + Utf8ToWide(std::to_string(age));
        EXPECT_EQ(fs::exists(EpisodeFile(u"show", name)), age <= 5) << age;
        EXPECT_TRUE(fs::exists(EpisodeFile(u"other", u"other-" + Utf8ToWide(std::to_string(age)))));
    }
    // The open channel shows what is left.
    HandleList rows;
    ServiceOf(KIND_PODCAST).GetListHandleManager().GetItemHandles(rows);
    EXPECT_EQ(rows.size(), 5u);
}

} // namespace
