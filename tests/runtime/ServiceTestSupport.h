// Services on the real task engine and stores: a data folder of its own per test, a listener that
// records every notification, a database processor that can make chosen operations fail, and
// small builders of parsed channels.
#pragma once

#include "TaskTestSupport.h"
#include "TestSupport.h"

#include "platform/text/Text.h"
#include "runtime/CredentialStoreAdapter.h"
#include "runtime/DBAgentProcessor.h"
#include "runtime/RegData.h"
#include "runtime/Service.h"
#include "runtime/ShellAgent.h"
#include "runtime/ShellNotify.h"
#include "storage/Channel.h"
#include "storage/DBAgent.h"
#include "storage/Item.h"
#include "storage/PodChannel.h"
#include "storage/PodItem.h"
#include "storage/ResourcePool.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace servicetest {

namespace fs = std::filesystem;

struct Note {
    int kind = 0;
    uint32_t service = 0;
    uint32_t object = 0;
    LONG arg = 0;
    bool operator==(const Note&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const Note& n) {
    return os << "{kind " << n.kind << ", service " << n.service << ", object " << n.object << ", arg "
              << n.arg << "}";
}

// What the notification worker delivered, in order. Kind 0 is the flush marker and not recorded.
class Recorder : public IShell {
public:
    void Notify(ShellNotify& n) override {
        if (n.GetKind() == 0)
            return;
        std::lock_guard<std::mutex> lock(mutex_);
        notes_.push_back({n.GetKind(), n.GetServiceId(), n.GetTarget(), n.GetArg()});
    }
    // Waits until every notification posted before the call has been delivered: the single
    // notification worker runs them in order.
    std::vector<Note> Flush() {
        auto marker = std::make_unique<ShellNotify>(0);
        marker->SetDeleteWhenDone(false);
        marker->SubmitAndWait(INFINITE);
        std::lock_guard<std::mutex> lock(mutex_);
        return notes_;
    }
    void Clear() {
        Flush();
        std::lock_guard<std::mutex> lock(mutex_);
        notes_.clear();
    }
    std::vector<int> Kinds() {
        std::vector<int> kinds;
        for (const Note& n : Flush())
            kinds.push_back(n.kind);
        return kinds;
    }

private:
    std::mutex mutex_;
    std::vector<Note> notes_;
};

// Passes operations to the real agent unless the predicate picks them to fail.
class FaultyProcessor : public IDBProcessor {
public:
    bool Process(AccessDB& operation) override {
        if (failWhen && failWhen(operation))
            return false;
        return real->Process(operation);
    }
    IDBProcessor* real = nullptr;
    std::function<bool(AccessDB&)> failWhen;
};

struct EntrySpec {
    std::u16string link;
    int64_t created = 0;
    std::u16string enclosure = {};
};

class ServiceTest : public testing::Test {
protected:
    void SetUp() override {
        const std::string safe = nztest::CurrentTestFolderName();
        root_ = u"\\Svc\\" + Utf8ToWide(safe) + u"\\";
        host_ = nztest::DeviceRoot() / "Svc" / safe;
        fs::remove_all(host_);
        CRegData& settings = CRegData::GetInstance();
        saved_ = {settings.GetRssPath(), settings.GetPodcastPath(), settings.GetScrapbookPath()};
        saved_limit_ = settings.GetChannelLimit();
        settings.SetRssPath(root_ + u"RSS\\");
        settings.SetPodcastPath(root_ + u"Podcast\\");
        settings.SetScrapbookPath(root_ + u"Scrapbook\\");
        StartEngine();
        ShellAgent::GetInstance().AddListener(&recorder_);
    }
    void TearDown() override {
        ShellAgent::GetInstance().RemoveListener(&recorder_);
        StopEngine();
        CRegData& settings = CRegData::GetInstance();
        settings.SetRssPath(saved_[0]);
        settings.SetPodcastPath(saved_[1]);
        settings.SetScrapbookPath(saved_[2]);
        settings.SetChannelLimit(saved_limit_);
        ResourcePool::GetInstance().ReleaseHandles(owned_);
    }

    void StartEngine() {
        DBAgentProcessor::Install();
        CredentialStoreAdapter::Install();
        faulty_.real = AccessDB::GetProcessor();
        AccessDB::SetProcessor(&faulty_);
        ASSERT_TRUE(DBAgent::GetInstance().CheckDatabases());
        ASSERT_TRUE(DBAgent::GetInstance().UpgradeDatabases());
    }
    // Closes the databases and ends the scheduler with its workers: what exit does.
    void StopEngine() {
        faulty_.failWhen = nullptr;
        DBAgent::GetInstance().CloseDatabases();
        CredentialStoreAdapter::Uninstall();
        DBAgentProcessor::Uninstall();
        CTaskAgent::DestroyInstance();
    }

    fs::path Host(const std::string& relative) const { return host_ / relative; }
    static void WriteFile(const fs::path& path, const std::string& bytes = "data") {
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << bytes;
    }

    // A parsed feed channel (news, or podcast with `T` = PodChannel) with its entries as children;
    // the caller hands it on to the service, which takes it over.
    template <class ChannelT = Channel, class ItemT = Item>
    static uint32_t Feed(const std::u16string& title, const std::u16string& url, int64_t pubDate,
                         const std::vector<EntrySpec>& entries = {}) {
        auto* channel = new ChannelT(); // the pool owns it; the service releases it
        channel->SetTitle(title);
        channel->SetXmlUrl(url);
        channel->SetPubDate(pubDate);
        for (const EntrySpec& spec : entries) {
            auto* entry = new ItemT(); // owned by the channel from AddItem on
            entry->SetTitle(spec.link);
            entry->SetLink(spec.link);
            entry->SetCreateTime(spec.created);
            entry->SetLastUpdateTime(spec.created);
            if constexpr (std::is_base_of_v<PodItem, ItemT>)
                entry->SetEnclosureLink(spec.enclosure);
            channel->AddItem(entry);
        }
        return channel->GetHandle();
    }

    // Adds one new channel to the service and returns its listed handle.
    static uint32_t Subscribe(Service& service, uint32_t parsed) {
        service.AddChannel(parsed, 0);
        return ResourcePool::GetInstance().GetDataByHandle(parsed) ? parsed : 0;
    }

    // Opens the channel as the user would and returns its entry rows.
    static HandleList OpenChannel(Service& service, uint32_t channel) {
        service.GetListHandleManager().SetCurrentChannel(channel);
        service.ReloadCurrentItems(0, NOTIFY_ITEMS_RELOADED, 0);
        HandleList rows;
        service.GetListHandleManager().GetItemHandles(rows);
        return rows;
    }
    // Opens the channel and makes the entry with the title current.
    static void Select(Service& service, uint32_t channel, const std::u16string& title) {
        for (uint32_t h : OpenChannel(service, channel)) {
            if (As<Data>(h)->GetTitle() == title)
                service.GetListHandleManager().SetCurrentItem(h);
        }
        ASSERT_NE(As<Data>(service.GetListHandleManager().GetCurrentItem()), nullptr);
        ASSERT_EQ(As<Data>(service.GetListHandleManager().GetCurrentItem())->GetTitle(), title);
    }

    template <class T> static T* As(uint32_t handle) {
        return dynamic_cast<T*>(ResourcePool::GetInstance().GetDataByHandle(handle));
    }

    // Entry links of a channel as stored, loaded into a fresh copy of the channel.
    static std::vector<std::u16string> StoredLinks(Service& service, uint32_t channel) {
        std::vector<std::u16string> links;
        auto copy = As<Channel>(channel)->Clone();
        auto* c = static_cast<Channel*>(copy.get());
        c->RemoveAllChildren();
        c->SetId(As<Channel>(channel)->GetId());
        service.RunOperationAs(service.GetId(), DBOP_LOAD_ITEMS, c->GetHandle());
        for (int i = 0; i < c->GetChildCount(); ++i)
            links.push_back(c->GetItemAt(i)->GetLink());
        std::sort(links.begin(), links.end());
        return links;
    }

    std::u16string root_;
    fs::path host_;
    Recorder recorder_;
    FaultyProcessor faulty_;
    HandleList owned_; // released at the end of the test
    std::vector<std::u16string> saved_;
    int saved_limit_ = 0;
};

} // namespace servicetest
