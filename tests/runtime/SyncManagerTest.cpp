// The sync manager driven as the main frame drives it: the command table, blocking during
// exclusive work, the numbered copies and the readiness answer, and the version check.
#include "runtime/SyncManager.h"

#include "MessageBoxRecorder.h"
#include "TaskTestSupport.h"
#include "TestSupport.h"

#include "platform/files/Device.h"
#include "platform/files/Files.h"
#include "platform/text/Text.h"
#include "resources/StringIds.h"
#include "resources/StringTable.h"
#include "runtime/DatabaseDraft.h"
#include "runtime/RegData.h"
#include "runtime/SyncTask.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>

namespace {

namespace fs = std::filesystem;
using namespace tasktest;

// Stands in for the applying task: holds its worker until the test lets it go.
class HeldSyncTask : public SyncTask {
public:
    explicit HeldSyncTask(std::shared_ptr<Latch> release) : release_(std::move(release)) {}
    int Execute() override {
        release_->Wait();
        return TASK_STATE_DONE;
    }

private:
    std::shared_ptr<Latch> release_;
};

class SyncManagerTest : public testing::Test {
protected:
    void SetUp() override {
        CRegData& settings = CRegData::GetInstance();
        saved_ = {settings.GetTempPath(), settings.GetRssPath(), settings.GetPodcastPath(),
                  settings.GetScrapbookPath()};
        const std::u16string root = u"\\SyncMgr\\" + Utf8ToWide(nztest::CurrentTestFolderName()) + u"\\";
        fs::remove_all(Host(root));
        temp_ = root + u"Temp\\";
        fs::create_directories(Host(temp_));
        settings.SetTempPath(temp_);
        settings.SetRssPath(root + u"RSS\\");
        settings.SetPodcastPath(root + u"Podcast\\");
        settings.SetScrapbookPath(root + u"Scrapbook\\");
        CTaskAgent::SetTickPeriod(10);
        manager_.SetTaskMaker([this] {
            releases_.push_back(std::make_shared<Latch>());
            return std::make_unique<HeldSyncTask>(releases_.back());
        });
    }
    void TearDown() override {
        for (auto& release : releases_)
            release->Open();
        SetDiskSpaceHook({});
        SetSyncCommandGate(nullptr);
        CTaskAgent::DestroyInstance();
        CTaskAgent::SetTickPeriod(AGENT_TICK_MS);
        CRegData& settings = CRegData::GetInstance();
        settings.SetTempPath(saved_[0]);
        settings.SetRssPath(saved_[1]);
        settings.SetPodcastPath(saved_[2]);
        settings.SetScrapbookPath(saved_[3]);
    }

    static fs::path Host(const std::u16string& devicePath) { return DevicePathToHost(devicePath); }
    void WriteDesktopFile(const std::string& text) {
        std::ofstream(Host(temp_) / "syncData.xml", std::ios::binary) << text;
    }
    fs::path Copy(int n) const {
        return Host(SyncManager::GetSyncTempFolder()) / ("syncData" + std::to_string(n) + ".xml");
    }

    SyncManager manager_;
    std::vector<std::shared_ptr<Latch>> releases_;
    std::u16string temp_;
    std::vector<std::u16string> saved_;
};

TEST_F(SyncManagerTest, CommandTableAnswersAndSessionState) {
    struct Case {
        UINT command;
        LONG answer;
        UINT stateAfter;
    };
    // Each row runs after the one before it: the state is the last state-setting command.
    const Case cases[] = {
        {WM_SYNC_START, SYNC_OK, WM_SYNC_START},   {WM_SYNC_PROGRESS, SYNC_OK, WM_SYNC_START},
        {WM_SYNC_FILE, SYNC_OK, WM_SYNC_FILE},     {WM_SYNC_UPDATE, SYNC_FAIL, WM_SYNC_FILE},
        {WM_SYNC_CLOSE, SYNC_FAIL, WM_SYNC_FILE},  {0x470, SYNC_FAIL, WM_SYNC_FILE},
        {WM_SYNC_END, SYNC_OK, WM_SYNC_END},       {WM_SYNC_START, SYNC_OK, WM_SYNC_START},
        {WM_SYNC_CANCEL, SYNC_OK, WM_SYNC_CANCEL},
    };
    EXPECT_EQ(manager_.GetLastCommand(), WM_SYNC_END);
    EXPECT_FALSE(manager_.IsSessionOpen());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        EXPECT_EQ(manager_.Dispatch(c.command, u"ignored"), c.answer);
        EXPECT_EQ(manager_.GetLastCommand(), c.stateAfter);
        EXPECT_EQ(manager_.IsSessionOpen(), c.stateAfter != WM_SYNC_END && c.stateAfter != WM_SYNC_CANCEL);
    }
    EXPECT_EQ(releases_.size(), 0u); // none of these queued a file
}

TEST_F(SyncManagerTest, TheFirstStartOfARunEmptiesTheSyncFolderLaterOnesKeepIt) {
    const fs::path folder = Host(SyncManager::GetSyncTempFolder());
    fs::create_directories(folder);
    std::ofstream(folder / "stale.xml") << "old";
    EXPECT_EQ(manager_.Dispatch(WM_SYNC_START, u""), SYNC_OK);
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_FALSE(fs::exists(folder / "stale.xml"));

    std::ofstream(folder / "kept.xml") << "new";
    EXPECT_EQ(manager_.Dispatch(WM_SYNC_END, u""), SYNC_OK);
    EXPECT_EQ(manager_.Dispatch(WM_SYNC_START, u""), SYNC_OK);
    EXPECT_TRUE(fs::exists(folder / "kept.xml"));
}

// The desktop posts its start but sends its data, so the data can come first: its copy is kept
// when the start follows, and the earlier run's copies still go.
TEST_F(SyncManagerTest, DataThatOvertookTheFirstStartOfARunKeepsItsCopy) {
    const fs::path folder = Host(SyncManager::GetSyncTempFolder());
    fs::create_directories(folder);
    std::ofstream(folder / "stale.xml") << "old";
    WriteDesktopFile("<opml/>");
    EXPECT_EQ(manager_.Dispatch(WM_SYNC_DATA, u""), SYNC_OK);
    EXPECT_EQ(manager_.Dispatch(WM_SYNC_START, u""), SYNC_OK);
    ASSERT_TRUE(fs::exists(Copy(1))) << "the start took the data's copy away";
    EXPECT_EQ(nztest::ReadFileBytes(Copy(1)), "<opml/>");
    EXPECT_FALSE(fs::exists(folder / "stale.xml"));
}

TEST_F(SyncManagerTest, TwoDataFilesMakeTwoCopiesAndTheCheckWaitsForAllButOne) {
    ASSERT_EQ(manager_.Dispatch(WM_SYNC_START, u""), SYNC_OK);
    WriteDesktopFile("first");
    ASSERT_EQ(manager_.Dispatch(WM_SYNC_DATA, u""), SYNC_OK);
    WriteDesktopFile("second");
    ASSERT_EQ(manager_.Dispatch(WM_SYNC_DATA, u""), SYNC_OK);
    EXPECT_EQ(manager_.GetLastCommand(), WM_SYNC_DATA);
    EXPECT_EQ(manager_.GetFileCounter(), 2);
    EXPECT_EQ(nztest::ReadFileBytes(Copy(1)), "first");
    EXPECT_EQ(nztest::ReadFileBytes(Copy(2)), "second");
    ASSERT_EQ(releases_.size(), 2u);

    // Both pending: the desktop must wait, and its file stays.
    EXPECT_EQ(manager_.Dispatch(WM_SYNC_CHECK, u""), SYNC_CHECK_BUSY);
    EXPECT_TRUE(fs::exists(Host(temp_) / "syncData.xml"));

    // One left: ready, and the desktop's file goes (the task reads its own copy).
    releases_[0]->Open();
    ASSERT_TRUE(WaitUntil([] { return CountTasks(TASK_CAT_SYNC) == 1; }));
    EXPECT_EQ(manager_.Dispatch(WM_SYNC_CHECK, u""), SYNC_CHECK_READY);
    EXPECT_FALSE(fs::exists(Host(temp_) / "syncData.xml"));

    // None left: ready, and a file the desktop wrote meanwhile is not touched.
    releases_[1]->Open();
    ASSERT_TRUE(WaitUntil([] { return CountTasks(TASK_CAT_SYNC) == 0; }));
    WriteDesktopFile("third");
    EXPECT_EQ(manager_.Dispatch(WM_SYNC_CHECK, u""), SYNC_CHECK_READY);
    EXPECT_TRUE(fs::exists(Host(temp_) / "syncData.xml"));

    // The counter runs on through later sessions of the same run.
    ASSERT_EQ(manager_.Dispatch(WM_SYNC_END, u""), SYNC_OK);
    ASSERT_EQ(manager_.Dispatch(WM_SYNC_START, u""), SYNC_OK);
    ASSERT_EQ(manager_.Dispatch(WM_SYNC_DATA, u""), SYNC_OK);
    EXPECT_EQ(nztest::ReadFileBytes(Copy(3)), "third");
}

TEST_F(SyncManagerTest, AMissingDesktopFileStillQueuesATaskButNeverAStaleCopy) {
    // A copy of the same number left by an earlier run (no start emptied the folder).
    fs::create_directories(Copy(1).parent_path());
    std::ofstream(Copy(1)) << "stale";
    ASSERT_EQ(manager_.Dispatch(WM_SYNC_DATA, u""), SYNC_OK);
    ASSERT_EQ(releases_.size(), 1u);
    EXPECT_FALSE(fs::exists(Copy(1)));
}

TEST_F(SyncManagerTest, VersionCheck) {
    nztest::MessageBoxRecorder boxes;
    const struct {
        const char16_t* text;
        LONG answer;
        UINT box; // 0: none
    } cases[] = {
        {u"2.5", SYNC_VER_COMPATIBLE, 0},
        {u"2.0", SYNC_VER_COMPATIBLE, 0},
        {u"3.0", SYNC_VER_DEVICE_TOO_OLD, IDS_SYNC_UPDATE_READER},
        {u"12.1", SYNC_VER_DEVICE_TOO_OLD, IDS_SYNC_UPDATE_READER},
        {u"1.9", SYNC_VER_DESKTOP_TOO_OLD, IDS_SYNC_UPDATE_DESKTOP},
        {u"x.1", SYNC_VER_DESKTOP_TOO_OLD, IDS_SYNC_UPDATE_DESKTOP}, // no number reads as 0
        {u"2", SYNC_FAIL, 0},
        {u"", SYNC_FAIL, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(WideToUtf8(c.text));
        const size_t before = boxes.Count();
        EXPECT_EQ(manager_.Dispatch(WM_SYNC_VER_CHECK, c.text), c.answer);
        ASSERT_EQ(boxes.Count(), before + (c.box ? 1 : 0));
        if (c.box) {
            const auto box = boxes.Boxes().back();
            EXPECT_EQ(box.text, LoadLocalizedString(c.box));
            EXPECT_EQ(box.caption, LoadLocalizedString(IDS_SYNC_CAPTION));
            EXPECT_EQ(box.flags, static_cast<UINT>(MB_OK | MB_ICONEXCLAMATION));
        }
    }
    EXPECT_EQ(manager_.GetLastCommand(), WM_SYNC_END); // no state change
}

TEST_F(SyncManagerTest, BlockedCommandsAreRefusedAndChangeNothing) {
    ASSERT_EQ(manager_.Dispatch(WM_SYNC_START, u""), SYNC_OK);
    EXPECT_EQ(manager_.EnableCommands(2), SYNC_FAIL);
    EXPECT_EQ(manager_.EnableCommands(-1), SYNC_FAIL);
    EXPECT_EQ(manager_.Dispatch(WM_SYNC_END, u""), SYNC_OK); // still accepted
    ASSERT_EQ(manager_.Dispatch(WM_SYNC_START, u""), SYNC_OK);

    EXPECT_EQ(manager_.EnableCommands(0), SYNC_OK);
    WriteDesktopFile("data");
    for (UINT command : {WM_SYNC_START, WM_SYNC_DATA, WM_SYNC_CHECK, WM_SYNC_END, WM_SYNC_FILE,
                         WM_SYNC_PROGRESS, WM_SYNC_VER_CHECK, WM_SYNC_CANCEL})
        EXPECT_EQ(manager_.Dispatch(command, u"2.0"), SYNC_FAIL) << command;
    EXPECT_EQ(manager_.GetLastCommand(), WM_SYNC_START);
    EXPECT_EQ(manager_.GetFileCounter(), 0);
    EXPECT_TRUE(fs::exists(Host(temp_) / "syncData.xml"));

    EXPECT_EQ(manager_.EnableCommands(1), SYNC_OK);
    EXPECT_EQ(manager_.Dispatch(WM_SYNC_VER_CHECK, u"2.0"), SYNC_VER_COMPATIBLE);
}

TEST_F(SyncManagerTest, CompactionRefusesEverySyncCommandWhileItRuns) {
    SetSyncCommandGate(&manager_);
    ASSERT_EQ(manager_.Dispatch(WM_SYNC_START, u""), SYNC_OK);
    ASSERT_EQ(manager_.Dispatch(WM_SYNC_FILE, u""), SYNC_OK);
    // The desktop keeps calling while the rebuild runs; its room check is the moment to ask.
    std::map<UINT, LONG> during;
    SetDiskSpaceHook([&](std::u16string_view, ULONGLONG* free, ULONGLONG* total, ULONGLONG* totalFree) {
        if (during.empty()) {
            for (UINT command : {WM_SYNC_START, WM_SYNC_DATA, WM_SYNC_CHECK, WM_SYNC_END, WM_SYNC_CANCEL})
                during[command] = manager_.Dispatch(command, u"");
        }
        for (ULONGLONG* out : {free, total, totalFree}) {
            if (out)
                *out = 1ULL << 32;
        }
        return TRUE;
    });
    EXPECT_EQ(CompactDatabases(), DRAFT_RESULT_DONE);
    ASSERT_EQ(during.size(), 5u);
    for (const auto& [command, answer] : during)
        EXPECT_EQ(answer, SYNC_FAIL) << command;
    // Afterwards the session is where it was and commands work again. The scheduler counts the
    // rebuild's worker busy until it has heard from it, a little after the rebuild told its end:
    // what is busy then is the session alone.
    EXPECT_EQ(manager_.GetLastCommand(), WM_SYNC_FILE);
    ASSERT_TRUE(WaitUntil([] { return CountTasks(TASK_CAT_ANY) == 0; }));
    EXPECT_TRUE(IsBackgroundBusy());
    EXPECT_EQ(manager_.Dispatch(WM_SYNC_END, u""), SYNC_OK);
    EXPECT_FALSE(IsBackgroundBusy());
}

TEST_F(SyncManagerTest, TheFrameReachesTheOneManagerThroughDispatchSyncCommand) {
    SyncManager& shared = SyncManager::GetInstance();
    EXPECT_EQ(DispatchSyncCommand(WM_SYNC_VER_CHECK, u"2.1"), SYNC_VER_COMPATIBLE);
    EXPECT_EQ(DispatchSyncCommand(WM_SYNC_PROGRESS, u""), SYNC_OK);
    EXPECT_EQ(shared.GetStartState(), SYNC_START_NORMAL);
    EXPECT_EQ(DispatchSyncCommand(WM_SYNC_UPDATE, u""), SYNC_FAIL);
}

} // namespace
