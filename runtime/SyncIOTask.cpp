/*
 * Runs one write on the database worker, either through a given call or as a direct CFile write,
 * and keeps in done_ whether it succeeded. RunOnDatabaseWorker submits such a task, blocks until
 * it ends and reads that flag.
 */
#include "runtime/SyncIOTask.h"

#include "platform/files/File.h"

#include <memory>

SyncIOTask::SyncIOTask(CFile* file, const BYTE* buffer, DWORD length)
    : file_(file), buffer_(buffer), length_(length) {
    SetCategory(TASK_CAT_DATABASE);
}

SyncIOTask::SyncIOTask(std::function<bool()> write) : write_(std::move(write)) {
    SetCategory(TASK_CAT_DATABASE);
}

int SyncIOTask::Execute() {
    try {
        if (write_)
            done_ = write_() ? 1 : 0;
        else if (file_ && buffer_ && length_ > 0)
            done_ = file_->Write(buffer_, length_) ? 1 : 0;
    } catch (...) {
        done_ = 0; // the download stops with its write-failure code
    }
    return BackgroundTask::Execute();
}

bool SyncIOTask::RunOnDatabaseWorker(const std::function<bool()>& write) {
    auto task = std::make_unique<SyncIOTask>(write);
    // The wait has no time limit, so the calling thread blocks until the scheduler gives the task
    // a final state. Success needs both TASK_STATE_DONE and a write that answered true.
    const int state = task->SubmitAndWait(INFINITE);
    const bool done = state == TASK_STATE_DONE && task->IsDone();
    // From Release on the scheduler deletes the task.
    task.release()->Release();
    return done;
}
