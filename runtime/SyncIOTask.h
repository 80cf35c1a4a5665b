// One block write of a download, run on the database worker so that every file write of the
// downloads happens on one thread, between database operations.
#pragma once

#include "runtime/BackgroundTask.h"

#include <functional>

class CFile;

class SyncIOTask : public BackgroundTask {
public:
    // The file stays open and owned by the caller; the buffer must live until the task ran.
    SyncIOTask(CFile* file, const BYTE* buffer, DWORD length);
    // A block write given as a call (the HTTP client's flush): done when it answers true.
    explicit SyncIOTask(std::function<bool()> write);

    // Writes when file, buffer and length (or the call) are all set; done tells whether it did.
    int Execute() override;
    bool IsDone() const { return done_ != 0; }

    // The HTTP client's file-write runner: submits the write and waits for it. A write that never
    // ran (the scheduler has shut down) counts as failed.
    static bool RunOnDatabaseWorker(const std::function<bool()>& write);

private:
    BYTE done_ = 0;
    CFile* file_ = nullptr;
    const BYTE* buffer_ = nullptr;
    DWORD length_ = 0;
    std::function<bool()> write_;
};
