// Database compaction: room checks, which files are rebuilt, and the run on the scheduler while
// background work waits.
#include "runtime/DatabaseDraft.h"

#include "platform/window/Cursor.h"
#include "platform/files/Device.h"
#include "platform/files/Files.h"
#include "platform/text/Text.h"
#include "runtime/RegData.h"

#include "TaskTestSupport.h"
#include "TestSupport.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <map>

namespace {

namespace fs = std::filesystem;
using namespace tasktest;

constexpr ULONGLONG KiB = 1024;

class DatabaseDraftTest : public testing::Test {
protected:
    void SetUp() override {
        const std::string name = testing::UnitTest::GetInstance()->current_test_info()->name();
        base_ = u"\\Draft\\" + Utf8ToWide(name) + u"\\";
        fs::remove_all(DevicePathToHost(base_));
        for (const char16_t* folder : {u"RSS\\", u"Podcast\\", u"Scrapbook\\"}) {
            folders_.push_back(base_ + folder);
            fs::create_directories(DevicePathToHost(folders_.back()));
        }
    }
    void TearDown() override {
        SetDiskSpaceHook({});
        SetSyncCommandGate(nullptr);
        CTaskAgent::DestroyInstance();
        CTaskAgent::SetTickPeriod(AGENT_TICK_MS);
    }

    fs::path Host(std::u16string_view devicePath) const { return DevicePathToHost(devicePath); }

    // A database that held `rows` rows of 4 KiB, all deleted again: its freed pages stay until
    // it is rebuilt.
    fs::path HollowDatabase(const std::u16string& folder, const char* name, int rows = 100) {
        const fs::path path = Host(folder) / name;
        sqlite3* db = nullptr;
        EXPECT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
        // 100 rows of zeroblob(4096) fill roughly 400 KiB of pages. DELETE frees them but the file
        // keeps its size, so a rebuilt file drops below a tenth of it.
        const std::string sql =
            "CREATE TABLE t(x blob); WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 "
            "FROM n WHERE i<" +
            std::to_string(rows) + ") INSERT INTO t SELECT zeroblob(4096) FROM n; DELETE FROM t;";
        EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
        return path;
    }
    fs::path WriteFile(const std::u16string& folder, const char* name, size_t bytes) {
        const fs::path path = Host(folder) / name;
        // The file holds only 'x' bytes, so a .db name here does not make it a database.
        std::ofstream(path, std::ios::binary) << std::string(bytes, 'x');
        return path;
    }
    // Every volume reports this much free space.
    static void SetFreeSpace(ULONGLONG bytes) {
        // Each non-null out pointer receives the same value, and the query reports success.
        SetDiskSpaceHook(
            [bytes](std::u16string_view, ULONGLONG* free, ULONGLONG* total, ULONGLONG* totalFree) {
                for (ULONGLONG* out : {free, total, totalFree}) {
                    if (out)
                        *out = bytes;
                }
                return TRUE;
            });
    }
    DatabaseDraft NewDraft() const { return DatabaseDraft(folders_[0], folders_[1], folders_[2]); }
    void UseSettingsFolders() {
        CRegData& settings = CRegData::GetInstance();
        settings.SetRssPath(folders_[0]);
        settings.SetPodcastPath(folders_[1]);
        settings.SetScrapbookPath(folders_[2]);
    }

    std::u16string base_;
    std::vector<std::u16string> folders_;
};

TEST_F(DatabaseDraftTest, AFolderHasRoomWhenItsFilesAndTheMarginFit) {
    SetFreeSpace(1024 * KiB);
    const struct {
        size_t bytes;
        bool room;
    } cases[] = {
        {0, true},          {400 * KiB, true},  // 400 + 512 < 1024
        {511 * KiB, true},  {512 * KiB, false}, // 512 + 512 is not less than 1024
        {600 * KiB, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        fs::remove_all(Host(folders_[0]));
        fs::create_directories(Host(folders_[0]));
        // Splitting the bytes over a .db and a .txt file shows that every file of the folder
        // counts, not only databases.
        WriteFile(folders_[0], "a.db", c.bytes / 2);
        WriteFile(folders_[0], "b.txt", c.bytes - c.bytes / 2);
        // Sub-folders do not count.
        fs::create_directories(Host(folders_[0]) / "sub");
        // 2048 KiB alone exceeds the 1024 KiB free, so any case judged to have room proves the
        // sub-folder was skipped.
        WriteFile(folders_[0] + u"sub\\", "big.db", 2048 * KiB);
        EXPECT_EQ(DatabaseDraft::HasRoom(folders_[0]), c.room);
    }
    // A volume that cannot be asked has no room.
    SetDiskSpaceHook([](std::u16string_view, ULONGLONG*, ULONGLONG*, ULONGLONG*) { return FALSE; });
    EXPECT_FALSE(DatabaseDraft::HasRoom(folders_[1]));
}

TEST_F(DatabaseDraftTest, EveryDatabaseFileOfAFolderIsRebuiltAndNothingElse) {
    // RSS.db and Other.DB are databases, junk.db is plain text, keep.dbx has another extension,
    // and inner.db lies inside a directory named folder.db.
    const fs::path news = HollowDatabase(folders_[0], "RSS.db");
    const fs::path upper = HollowDatabase(folders_[0], "Other.DB");
    const fs::path notDb = WriteFile(folders_[0], "junk.db", 300 * KiB);
    const fs::path text = HollowDatabase(folders_[0], "keep.dbx");
    // A directory with a .db name must not be treated as a file to compact.
    fs::create_directories(Host(folders_[0]) / "folder.db");
    const fs::path nested = HollowDatabase(folders_[0] + u"folder.db\\", "inner.db");

    std::map<fs::path, uintmax_t> before;
    for (const fs::path& p : {news, upper, notDb, text, nested})
        before[p] = fs::file_size(p);
    const std::string junkBytes(300 * KiB, 'x');

    // The same files with and without the final backslash.
    std::u16string withoutSlash = folders_[0];
    withoutSlash.pop_back();
    // The second pass compacts files that are already compact, and they still pass the same
    // checks.
    for (const std::u16string& folder : {withoutSlash, folders_[0]}) {
        DatabaseDraft::CompactFolder(folder);
        EXPECT_LT(fs::file_size(news), before[news] / 10);
        EXPECT_LT(fs::file_size(upper), before[upper] / 10);
        // Not a database: neither deleted nor changed.
        ASSERT_TRUE(fs::exists(notDb));
        std::ifstream in(notDb, std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), junkBytes);
        EXPECT_EQ(fs::file_size(text), before[text]);
        EXPECT_EQ(fs::file_size(nested), before[nested]);
        // The rebuilt file is a sound database.
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(news.c_str(), &db), SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(db, "SELECT COUNT(*) FROM t", nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
    }
    // A folder without database files, and one that does not exist, pass without error.
    DatabaseDraft::CompactFolder(folders_[1]);
    DatabaseDraft::CompactFolder(base_ + u"Missing\\");
    // A missing file gives false and does not create its folder.
    EXPECT_FALSE(DatabaseDraft::CompactFile(base_ + u"Missing\\gone.db"));
    EXPECT_FALSE(fs::exists(Host(base_ + u"Missing")));
    // A file that is not a database also gives false.
    EXPECT_FALSE(DatabaseDraft::CompactFile(folders_[0] + u"junk.db"));
}

TEST_F(DatabaseDraftTest, ALackOfRoomInAnyFolderCompactsNothing) {
    const fs::path news = HollowDatabase(folders_[0], "RSS.db");
    const fs::path playlist = HollowDatabase(folders_[1], "Playlist.db");
    const uintmax_t newsSize = fs::file_size(news), playlistSize = fs::file_size(playlist);
    // The scrapbook folder, checked last, is the one without room.
    WriteFile(folders_[2], "RPT.db", 700 * KiB);
    // With 1024 KiB free, the roughly 400 KiB RSS and Podcast files fit under the 512 KiB margin,
    // but 700 + 512 exceeds 1024.
    SetFreeSpace(1024 * KiB);
    ASSERT_TRUE(DatabaseDraft::HasRoom(folders_[0]));
    ASSERT_TRUE(DatabaseDraft::HasRoom(folders_[1]));

    // The agent ticks every 10 instead of AGENT_TICK_MS, and TearDown restores the default.
    CTaskAgent::SetTickPeriod(10);
    UseSettingsFolders();
    // CompactDatabases takes the folders from the settings. Both hollow files keep their sizes, so
    // no folder is rebuilt before every folder has passed its check.
    EXPECT_EQ(CompactDatabases(), DRAFT_RESULT_NO_ROOM);
    EXPECT_EQ(fs::file_size(news), newsSize);
    EXPECT_EQ(fs::file_size(playlist), playlistSize);
}

TEST_F(DatabaseDraftTest, CompactionRunsWhileQueuedWorkWaits) {
    const fs::path news = HollowDatabase(folders_[0], "RSS.db");
    // 50 rows give a smaller hollow file of about 200 KiB.
    const fs::path library = HollowDatabase(folders_[2], "RPT.db", 50);
    const uintmax_t newsSize = fs::file_size(news), librarySize = fs::file_size(library);
    // 64 MiB free gives every folder room.
    SetFreeSpace(64 * 1024 * KiB);
    CTaskAgent::SetTickPeriod(10);
    RecordingGate gate;
    SetSyncCommandGate(&gate);
    // The database worker is up and idle before the work is suspended.
    auto warmUp = std::make_unique<ProbeTask>(TaskSpec{.category = TASK_CAT_DATABASE});
    ASSERT_EQ(warmUp->SubmitAndWait(INFINITE), TASK_STATE_DONE);
    warmUp.release()->Release();

    // Even with work suspended, the queued database probe waits while the compaction task still
    // runs to the end.
    SuspendBackgroundWork();
    auto waiting = SubmitProbe({.category = TASK_CAT_DATABASE, .priority = TASK_PRIORITY_NORMAL});
    auto draft = std::make_unique<DatabaseDraft>(folders_[0], folders_[1], folders_[2]);
    EXPECT_EQ(draft->GetCategory(), TASK_CAT_COMPACT);
    EXPECT_EQ(draft->SubmitAndWait(INFINITE), TASK_STATE_DONE);
    EXPECT_EQ(draft->GetResult(), DRAFT_RESULT_DONE);
    draft.release()->Release();
    EXPECT_LT(fs::file_size(news), newsSize / 10);
    EXPECT_LT(fs::file_size(library), librarySize / 10);
    // The probe has not run after the compaction finished; it starts only after the resume.
    EXPECT_FALSE(waiting->executed);
    ResumeBackgroundWork();
    EXPECT_TRUE(waiting->started.Wait());

    // The routine the main frame calls suspends and resumes around its own run.
    gate.calls.clear();
    HollowDatabase(folders_[1], "Playlist.db");
    const uintmax_t playlistSize = fs::file_size(Host(folders_[1]) / "Playlist.db");
    UseSettingsFolders();
    // The room check runs inside the task: the user sees the wait cursor until the run is over.
    std::vector<HCURSOR> cursorsDuringRun;
    SetDiskSpaceHook([&](std::u16string_view, ULONGLONG* free, ULONGLONG* total, ULONGLONG* totalFree) {
        cursorsDuringRun.push_back(GetCursor());
        for (ULONGLONG* out : {free, total, totalFree}) {
            if (out)
                *out = 64 * 1024 * KiB;
        }
        return TRUE;
    });
    EXPECT_EQ(CompactDatabases(), DRAFT_RESULT_DONE);
    EXPECT_LT(fs::file_size(Host(folders_[1]) / "Playlist.db"), playlistSize / 10);
    // The gate saw exactly two commands, 0 then 1.
    EXPECT_EQ(gate.calls, (std::vector<LONG>{0, 1}));
    // Three folders give three room checks, and each one ran under the wait cursor.
    EXPECT_EQ(cursorsDuringRun, std::vector<HCURSOR>(3, LoadCursor(nullptr, IDC_WAIT)));
    // Once the run is over, the arrow cursor is back.
    EXPECT_EQ(GetCursor(), LoadCursor(nullptr, IDC_ARROW));
}

TEST_F(DatabaseDraftTest, ACompactionThatCannotRunSaysSo) {
    // The agent has to exist before the shutdown command can reach it.
    CTaskAgent::GetInstance();
    SendAgentCommand(WM_TASK_SHUTDOWN, 0);
    UseSettingsFolders();
    SetFreeSpace(64 * 1024 * KiB);
    // With the agent shut down nothing runs the task, so the result is NOT_RUN, not NO_ROOM,
    // despite ample space.
    EXPECT_EQ(CompactDatabases(), DRAFT_RESULT_NOT_RUN);
}

} // namespace
