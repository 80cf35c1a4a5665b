// The services of subscribed feeds (news and podcasts): refreshing channels through background
// tasks, merging a refreshed feed into its stored channel, and exporting the list as OPML.
#pragma once

#include "runtime/Operation.h"
#include "runtime/Service.h"
#include "runtime/TaskMakerSlot.h"

#include <functional>
#include <memory>
#include <string>

class FeedService : public Service {
public:
    using Service::Service;

    // Feed addresses equal, case-sensitive.
    bool IsSameChannel(const Data& listed, const Data& parsed) override;
    std::u16string ChannelKey(const Data& channel) override;

    // Queues a refresh of the current channel that shows its errors, at normal priority.
    void RefreshCurrentChannel();
    // Queues a quiet refresh of every listed channel at the task's own (low) priority.
    void RefreshAllChannels();
    // Merges the parsed feed into its stored channel and releases it: 2 when new entries were
    // stored, else 0. trimmed (when given) tells whether the merge also trimmed the channel to
    // its limit, so that the refresh need not trim it again.
    int MergeRefreshedChannel(uint32_t parsed, bool* trimmed = nullptr);
    // MergeRefreshedChannel without waiting for the database where nothing after the merge needs
    // it: a news feed with new entries (its trim is part of the merge's transaction) whose channel
    // is not the one shown. Then the merge is handed to the database worker and true comes back
    // at once; there, once the merge was committed (or failed), the parsed copy is released and
    // done(result) runs. Otherwise false: the merge ran as MergeRefreshedChannel runs it, with
    // its result and trim flag in the out-parameters.
    using MergeDone = std::function<void(int result)>;
    bool HandRefreshedChannel(uint32_t parsed, const MergeDone& done, int& result, bool& trimmed);
    // 0 when no listed channel has the feed's address (result untouched); else 3 when the
    // stored channel is the current one, 1 otherwise; 4 when the merge was handed over to the
    // database worker with `handOver` (given only by HandRefreshedChannel).
    int MergeParsedChannel(uint32_t parsed, int& result, bool* trimmed = nullptr,
                           const MergeDone* handOver = nullptr);
    void ExportOpml(const std::u16string& path);

    // The refresh task lives beside the services and installs how it is made (at start-up);
    // the service sets its target, service id and priority and submits it. Until one is
    // installed nothing is queued.
    using RefreshTaskMaker = TaskMakerSlot<bool>::Maker; // (show errors) -> new task
    static void SetRefreshTaskMaker(RefreshTaskMaker maker);

private:
    // Marks the channel queued and submits its refresh; false when nothing was queued.
    bool QueueRefresh(uint32_t channel, bool showErrors, int priority);
};
