// Refreshes one news or podcast channel: download, parse, merge, trim, with the channel's data
// state moving through the steps so that its row can show progress.
#pragma once

#include "runtime/BackgroundTask.h"

#include <string>

class RefreshChannelTask : public BackgroundTask {
public:
    // showErrors: the user refreshed this one channel, so failures get their message boxes.
    explicit RefreshChannelTask(bool showErrors);

    int Execute() override;
    // Unless cancelled: the channel's state, posted to the UI.
    void SetChannelState(int state);
    // 1 after a failure, otherwise the merge's result (2 when new entries were stored).
    int RefreshChannel(const std::u16string& address);

    bool GetShowErrors() const { return showErrors_ != 0; }

private:
    // Stores the state where the UI reads it; false when the target is no channel.
    bool StoreChannelState(int state);

    BYTE showErrors_;
};
