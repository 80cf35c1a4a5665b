// Refreshes one news or podcast channel: download, parse, merge, trim, with the channel's data
// state moving through the steps so that its row can show progress.
#pragma once

#include "runtime/BackgroundTask.h"
#include "storage/AuthManager.h"

#include <atomic>
#include <memory>
#include <string>

class RefreshChannelTask : public BackgroundTask {
public:
    // showErrors: the user refreshed this one channel, so failures get their message boxes.
    explicit RefreshChannelTask(bool showErrors);

    int Execute() override;
    // Also keeps a merge handed to the database worker from setting the end state.
    void Cancel() override;
    // Unless cancelled: the channel's state, posted to the UI.
    void SetChannelState(int state);
    // 1 after a failure, otherwise the merge's result (2 when new entries were stored); -1 when
    // the merge was handed to the database worker, which sets the end state once it committed.
    int RefreshChannel(const std::u16string& address);

    bool GetShowErrors() const { return showErrors_ != 0; }

private:
    // Stores the state where the UI reads it; false when the target is no channel.
    bool StoreChannelState(int state);

    BYTE showErrors_;
    // The saved credentials of a refresh of many channels are read once for all of them.
    AuthManager::CachedRun credentials_;
    // Shared with the end of a merge that outlives the task.
    std::shared_ptr<std::atomic<bool>> cancelled_ = std::make_shared<std::atomic<bool>>(false);
};
