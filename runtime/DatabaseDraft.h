// Database compaction: every database file of the RSS, podcast and scrapbook folders rebuilt
// with "VACUUM" on connections of its own, after checking that each folder's volume has room.
// It runs while background work is suspended, so the stores' connections are idle.
#pragma once

#include "runtime/TaskItem.h"

#include <string>
#include <string_view>

// Room a folder's volume must have beyond the folder's files for the rebuild.
constexpr ULONGLONG DB_COMPACT_ROOM_MARGIN = 0x80000;

// The compaction's own result, kept apart from the task state.
enum DraftResult : int {
    DRAFT_RESULT_NOT_RUN = -1, // the task did not run to its end (cancelled, no scheduler)
    DRAFT_RESULT_DONE = 0,     // every folder was compacted
    DRAFT_RESULT_NO_ROOM = 1,  // a folder lacked room: nothing was compacted
};

class DatabaseDraft : public CTaskItem {
public:
    // Category TASK_CAT_COMPACT, priority TASK_PRIORITY_URGENT.
    DatabaseDraft(std::u16string rssPath, std::u16string podcastPath, std::u16string scrapbookPath);
    ~DatabaseDraft() override;

    // Sets the result; the task state is TASK_STATE_DONE either way.
    int Execute() override;
    int GetResult() const { return result_; }

    // The folder's own files (not its sub-folders) plus the margin fit in the space free to the
    // caller on its volume.
    static bool HasRoom(std::u16string_view folder);
    // VACUUM of every "*.db" file directly in the folder; the per-file outcome is not reported.
    static void CompactFolder(std::u16string_view folder);
    // VACUUM of one database file on a connection of its own. A file that is not a database is
    // left as it is (never deleted here). False when the file could not be compacted.
    static bool CompactFile(std::u16string_view path);

private:
    std::u16string folders_[3];
    int result_ = DRAFT_RESULT_NOT_RUN;
};

// What the main frame calls: suspends background work (sync commands refused, only
// high-priority tasks handed out, the wait cursor shown), runs one DatabaseDraft on the settings' folders and
// waits for it without a time limit, resumes. Returns the compaction's result (DraftResult).
int CompactDatabases();
