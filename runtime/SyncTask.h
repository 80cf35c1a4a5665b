// Applies one data file of a desktop-sync session: reads the numbered copy that the sync manager
// made, hands its channels to the service the file belongs to, marks and announces every channel
// it added or changed, and deletes the copy.
#pragma once

#include "runtime/BackgroundTask.h"

#include <string>

class Service;

class SyncTask : public BackgroundTask {
public:
    // Category TASK_CAT_SYNC, group TASK_GROUP_SYNC, priority TASK_PRIORITY_NORMAL.
    SyncTask();
    ~SyncTask() override;

    void SetFilePath(std::u16string path) { filePath_ = std::move(path); }
    const std::u16string& GetFilePath() const { return filePath_; }

    // A copy that cannot be read, or that names no service, fails the task: nothing is applied
    // and the copy is deleted. A cancelled task keeps its copy.
    int Execute() override;

private:
    // Reads the copy into the handle list and picks the service; null (and nothing kept) when
    // the file cannot be used.
    Service* ReadCopy();
    // Channels of another kind than the service's cannot be stored by it: they are dropped.
    void KeepChannelsOf(const Service& service);
    void ReleaseParsed();

    std::u16string filePath_;
};
