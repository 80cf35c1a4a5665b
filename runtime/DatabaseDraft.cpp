#include "runtime/DatabaseDraft.h"

#include "platform/window/Cursor.h"
#include "platform/kernel/Debug.h"
#include "platform/files/Device.h"
#include "platform/files/Files.h"
#include "runtime/FileUtil.h"
#include "runtime/RegData.h"
#include "runtime/TaskAgent.h"
#include "storage/SQLiteDatabase.h"

#include <sqlite3.h>

#include <memory>

namespace {

bool EndsWithBackslash(std::u16string_view folder) {
    return !folder.empty() && folder.back() == u'\\';
}

struct SqliteClose {
    void operator()(sqlite3* db) const { sqlite3_close(db); }
};

} // namespace

DatabaseDraft::DatabaseDraft(std::u16string rssPath, std::u16string podcastPath, std::u16string scrapbookPath)
    : folders_{std::move(rssPath), std::move(podcastPath), std::move(scrapbookPath)} {
    SetName(u"DatabaseDraft");
    SetCategory(TASK_CAT_COMPACT);
    SetPriority(TASK_PRIORITY_URGENT);
}

DatabaseDraft::~DatabaseDraft() = default;

int DatabaseDraft::Execute() {
    // All folders must have room before any is touched.
    for (const auto& folder : folders_) {
        if (!HasRoom(folder)) {
            result_ = DRAFT_RESULT_NO_ROOM;
            return CTaskItem::Execute();
        }
    }
    for (const auto& folder : folders_)
        CompactFolder(folder);
    result_ = DRAFT_RESULT_DONE;
    return CTaskItem::Execute();
}

bool DatabaseDraft::HasRoom(std::u16string_view folder) {
    return GetFolderSize(folder, false) + DB_COMPACT_ROOM_MARGIN < GetDiskSpace(folder, true);
}

void DatabaseDraft::CompactFolder(std::u16string_view folder) {
    const std::u16string base =
        EndsWithBackslash(folder) ? std::u16string(folder) : std::u16string(folder) + u"\\";
    for (const auto& entry : FindAllFiles(base + u"*.db")) {
        if (entry.IsDirectory())
            continue;
        const std::u16string path = base + entry.cFileName;
        if (!CompactFile(path))
            DebugTrace(u"DatabaseDraft: %s was not compacted\n", path);
    }
}

bool DatabaseDraft::CompactFile(std::u16string_view path) {
    const std::filesystem::path host = DevicePathToHost(path);
    if (host.empty())
        return false;
    // Read-write without create: a file that went away is not made again.
    sqlite3* raw = nullptr;
    const int opened = sqlite3_open_v2(host.c_str(), &raw, SQLITE_OPEN_READWRITE, nullptr);
    std::unique_ptr<sqlite3, SqliteClose> db(raw);
    if (!db || opened != SQLITE_OK || sqlite3_errcode(db.get()) != SQLITE_OK)
        return false;
    // A store operation still finishing when the work was suspended holds its lock briefly.
    sqlite3_busy_timeout(db.get(), static_cast<int>(BUSY_RETRY_WINDOW_MS));
    sqlite3_stmt* stmt = nullptr;
    static constexpr char16_t kVacuum[] = u"VACUUM";
    int result = sqlite3_prepare16_v2(db.get(), kVacuum, sizeof(kVacuum) - sizeof(char16_t), &stmt, nullptr);
    if (result == SQLITE_OK)
        result = sqlite3_step(stmt);
    sqlite3_finalize(stmt);
    // A file that is not a database fails here (SQLITE_NOTADB) and stays untouched.
    return IsSqliteOk(result);
}

int CompactDatabases() {
    const CRegData& settings = CRegData::GetInstance();
    auto task = std::make_unique<DatabaseDraft>(settings.GetRssPath(), settings.GetPodcastPath(),
                                                settings.GetScrapbookPath());
    SuspendBackgroundWork();
    // The rebuild can take a while and the user must not start anything meanwhile.
    SetCursor(LoadCursor(nullptr, IDC_WAIT));
    // Sync commands sent meanwhile hear their refusal at once instead of waiting for the end.
    const int state = task->SubmitAndWaitAnswering();
    const int result = state == TASK_STATE_DONE ? task->GetResult() : DRAFT_RESULT_NOT_RUN;
    SetCursor(LoadCursor(nullptr, IDC_ARROW));
    ResumeBackgroundWork();
    // From Release on the scheduler deletes the task.
    task.release()->Release();
    return result;
}
