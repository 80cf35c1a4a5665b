#include "runtime/RefreshChannelTask.h"

#include "acquisition/FeedParser.h"
#include "acquisition/HttpRequest.h"
#include "platform/window/MessageBox.h"
#include "resources/StringIds.h"
#include "resources/StringTable.h"
#include "runtime/FeedService.h"
#include "runtime/MainWindow.h"
#include "runtime/RegData.h"
#include "runtime/ServiceAgent.h"
#include "runtime/ShellNotify.h"
#include "storage/Channel.h"
#include "storage/ResourcePool.h"

namespace {

// The refresh's internal failure texts; caught in RefreshChannel, never shown.
struct RefreshFailure {
    std::u16string text;
};

[[noreturn]] void Fail(std::u16string text) {
    throw RefreshFailure{std::move(text)};
}

Channel* FindChannel(DWORD handle) {
    return dynamic_cast<Channel*>(ResourcePool::GetInstance().GetDataByHandle(handle));
}

// RefreshChannel's result when the merge was handed to the database worker, which ends the
// refresh there once it committed.
constexpr int kEndsAfterMerge = -1;

int EndState(int result) {
    return result == 2 ? DATA_STATE_DONE_NEW : result == 1 ? DATA_STATE_FAILED : DATA_STATE_DONE;
}

} // namespace

RefreshChannelTask::RefreshChannelTask(bool showErrors) : showErrors_(showErrors ? 1 : 0) {
    SetCategory(TASK_CAT_REFRESH);
    SetGroup(TASK_GROUP_REFRESH);
}

int RefreshChannelTask::Execute() {
    Channel* channel = FindChannel(GetTarget());
    if (!channel)
        return TASK_STATE_FAILED;
    if (!IsCancelled() && StoreChannelState(DATA_STATE_STEP_FIRST))
        PostNotify(NOTIFY_OBJECT_STATE, GetTarget());
    const int result = RefreshChannel(channel->GetXmlUrl());
    if (result != kEndsAfterMerge)
        SetChannelState(EndState(result));
    return BackgroundTask::Execute();
}

void RefreshChannelTask::SetChannelState(int state) {
    if (IsCancelled())
        return;
    if (StoreChannelState(state))
        PostNotify(NOTIFY_OBJECT_STATE, GetTarget());
}

void RefreshChannelTask::Cancel() {
    cancelled_->store(true);
    BackgroundTask::Cancel();
}

bool RefreshChannelTask::StoreChannelState(int state) {
    return ChangeTarget([state](Data& target) {
        auto* channel = dynamic_cast<Channel*>(&target);
        if (channel)
            channel->SetState(state);
        return channel != nullptr;
    });
}

int RefreshChannelTask::RefreshChannel(const std::u16string& address) {
    CFeedParser parser;
    parser.SetMode(GetServiceId() == KIND_RSS ? FEED_MODE_NEWS : FEED_MODE_PODCAST);
    parser.SetFeedUrl(address);
    try {
        if (IsCancelled())
            Fail(u"Terminate channel refresh task.");
        auto* service = dynamic_cast<FeedService*>(ServiceAgent::GetInstance().GetService(GetServiceId()));
        if (!service)
            Fail(u"GetService fail");

        std::string text;
        if (!DownloadXmlUtf8(address, text, GetShowErrors()))
            Fail(u"GetXmlDoc fail");
        SetChannelState(3);
        Pause();

        const bool loaded = parser.LoadFeedUtf8(text);
        std::string().swap(text); // the document holds what is needed from here on
        Channel* parsed = loaded ? parser.Parse() : nullptr;
        if (!parsed) {
            if (GetShowErrors()) {
                const std::u16string message = LoadLocalizedString(IDS_INVALID_RSS_FEED);
                const std::u16string caption = LoadLocalizedString(IDS_INTERNET_CONNECTION);
                MessageBox(GetMainWindowHandle(), message.c_str(), caption.c_str(),
                           MB_OK | MB_ICONEXCLAMATION);
            }
            Fail(u"parse feed fail");
        }
        parsed->SetXmlUrl(address);
        const uint32_t parsedHandle = parsed->GetHandle();

        SetChannelState(4);
        Pause();
        SetChannelState(5);
        if (IsCancelled()) {
            ResourcePool::GetInstance().ReleaseHandle(parsedHandle); // nothing else will
            Fail(u"Terminate channel refresh task.");
        }
        // Releases the parsed copy whatever it does. A merge handed to the database worker ends
        // the refresh there: this worker goes on with the next feed meanwhile.
        bool trimmed = false;
        int result = 0;
        const FeedService::MergeDone ended = [serviceId = GetServiceId(), target = GetTarget(),
                                              cancelled = cancelled_](int merged) {
            if (cancelled->load())
                return;
            for (const int state : {6, EndState(merged)})
                PostChannelState(serviceId, target, state);
        };
        if (service->HandRefreshedChannel(parsedHandle, ended, result, trimmed)) {
            Pause();
            return kEndsAfterMerge;
        }
        if (IsCancelled())
            Fail(u"Terminate channel refresh task.");
        Pause();
        // A merge that stored entries has trimmed in its own transaction: a second trim would
        // find nothing and cost a round trip to the database.
        if (!trimmed) {
            LONG removed = 0;
            service->TrimChannel(GetTarget(), 0, CRegData::GetInstance().GetChannelLimit(), removed, 0);
        }
        SetChannelState(6);
        return result;
    } catch (const RefreshFailure&) {
        return 1;
    } catch (...) {
        return 1; // whatever happens, the task must finish
    }
}
