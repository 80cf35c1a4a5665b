// Channel refreshes end to end: a loopback feed server, the real task engine, services and stores.
#include "runtime/RefreshChannelTask.h"

#include "BackgroundTestSupport.h"
#include "HttpTestSupport.h"

#include "acquisition/HttpHooks.h"
#include "acquisition/InternetConnection.h"
#include "platform/net/ConnMgr.h"
#include "runtime/FeedService.h"
#include "runtime/ServiceAgent.h"
#include "storage/Channel.h"
#include "storage/Item.h"

#include <atomic>

namespace {

using namespace bgtest;

// A channel that keeps every state it was given, in order, whoever set it.
class RecordingChannel : public Channel {
public:
    void SetState(int32_t state) override {
        {
            std::lock_guard lock(mutex_);
            states_.push_back(state);
        }
        Channel::SetState(state);
    }
    std::vector<int32_t> States() {
        std::lock_guard lock(mutex_);
        return states_;
    }
    void ClearStates() {
        std::lock_guard lock(mutex_);
        states_.clear();
    }

private:
    std::mutex mutex_;
    std::vector<int32_t> states_;
};

std::string Rss(int entries) {
    std::string xml = "<?xml version=\"1.0\"?><rss version=\"2.0\"><channel><title>Loopback News</title>"
                      "<link>http://news.example/</link><description>d</description>";
    for (int i = 1; i <= entries; ++i)
        xml += "<item><title>Story " + std::to_string(i) + "</title><link>http://news.example/" +
               std::to_string(i) + "</link><description>Text " + std::to_string(i) +
               "</description><pubDate>Mon, 0" + std::to_string(i) +
               " Jun 2026 10:00:00 GMT</pubDate></item>";
    return xml + "</channel></rss>";
}

class RefreshChannelTaskTest : public BackgroundTest {
protected:
    void SetUp() override {
        BackgroundTest::SetUp();
        ServiceAgent::GetInstance().LoadAllChannels(); // the fresh, empty store
        service_ = dynamic_cast<FeedService*>(ServiceAgent::GetInstance().GetService(KIND_RSS));
        ASSERT_NE(service_, nullptr);
        server_->Get("/feed.xml", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(Rss(2), "application/rss+xml");
        });
        server_->Get("/page.html", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("<html><head><title>Not a feed</title></head><body><p>Hello</p></body></html>",
                            "text/html");
        });
        // Entries that give their addresses relative to where the feed is.
        server_->Get("/news/rss.xml", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("<rss version=\"2.0\"><channel><title>R</title><item><title>One</title>"
                            "<link>story/1</link></item></channel></rss>",
                            "application/rss+xml");
        });
        server_->Get("/news/atom.xml", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(
                "<feed xmlns=\"http://www.w3.org/2005/Atom\"><title>A</title><entry><title>One</title>"
                "<link href=\"story/1\"/></entry></feed>",
                "application/atom+xml");
        });
        server_->Get("/private.xml", [this](const httplib::Request& req, httplib::Response& res) {
            ++privateRequests_;
            if (nztest::CheckAuthorization(req, res, "reader", "s3cret", false))
                res.set_content(Rss(2), "application/rss+xml");
        });
        server_.Start();
    }

    void TearDown() override {
        server_.Stop();
        BackgroundTest::TearDown();
    }

    // Subscribes a channel of the address; the service's list holds it.
    RecordingChannel& Subscribe(const std::string& url) {
        auto* channel = new RecordingChannel(); // owned by the pool
        channel->SetTitle(u"Loopback News");
        channel->SetXmlUrl(Utf8ToWide(url));
        service_->AddChannel(channel->GetHandle(), 0);
        EXPECT_EQ(service_->FindChannel(channel->GetHandle()), channel->GetHandle());
        channel->ClearStates();
        return *channel;
    }

    // Queues the refresh as the service does, with or without message boxes, and waits for the
    // channel's end state.
    int32_t Refresh(RecordingChannel& channel, bool showErrors) {
        shell_.Clear();
        channel.SetState(DATA_STATE_QUEUED);
        auto task = std::make_unique<RefreshChannelTask>(showErrors);
        task->SetTarget(channel.GetHandle());
        task->SetServiceId(KIND_RSS);
        task.release()->Submit();
        EXPECT_TRUE(WaitForEndState(channel.GetHandle()));
        return channel.States().back();
    }

    LONG StoredEntries(const Channel& channel) {
        LONG n = -1;
        EXPECT_TRUE(service_->CountChannelItems(channel.GetHandle(), n));
        return n;
    }

    FeedService* service_ = nullptr;
    nztest::LoopbackServer server_;
    std::atomic<int> privateRequests_{0};
};

TEST_F(RefreshChannelTaskTest, NewEntriesEndInDoneNewThroughEveryStepAndASecondRefreshInDone) {
    RecordingChannel& channel = Subscribe(server_.Url("/feed.xml"));

    EXPECT_EQ(Refresh(channel, false), DATA_STATE_DONE_NEW);
    EXPECT_EQ(channel.States(), (std::vector<int32_t>{1, 2, 3, 4, 5, 6, 10}));
    EXPECT_EQ(StoredEntries(channel), 2);
    // Every step reached the UI as a state notification of the channel.
    EXPECT_TRUE(tasktest::WaitUntil([&] { return shell_.States(channel.GetHandle()).size() == 6; }));

    channel.ClearStates();
    EXPECT_EQ(Refresh(channel, false), DATA_STATE_DONE);
    EXPECT_EQ(channel.States(), (std::vector<int32_t>{1, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(StoredEntries(channel), 2);
    EXPECT_EQ(boxes_.Count(), 0u);
}

// Failed refreshes end in 8; only a refresh the user started on an answer that is no feed says so,
// once. Unreachable servers show nothing when every channel is refreshed.
TEST_F(RefreshChannelTaskTest, FailuresEndInFailedWithOneBoxOnlyWhenErrorsAreShown) {
    struct Case {
        std::string url;
        bool showErrors;
        std::vector<std::u16string> boxes;
    };
    const std::string closed = "http://127.0.0.1:1/feed.xml";
    const Case cases[] = {
        {server_.Url("/page.html?shown"), true, {u"Invalid RSS Feed."}},
        {server_.Url("/page.html?quiet"), false, {}},
        {server_.Url("/missing.xml"), true, {}},
        {closed, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url + (c.showErrors ? " shown" : " quiet"));
        const size_t before = boxes_.Count();
        RecordingChannel& channel = Subscribe(c.url);
        EXPECT_EQ(Refresh(channel, c.showErrors), DATA_STATE_FAILED);
        EXPECT_EQ(StoredEntries(channel), 0);
        const auto boxes = boxes_.Boxes();
        std::vector<std::u16string> texts;
        for (size_t i = before; i < boxes.size(); ++i) {
            texts.push_back(boxes[i].text);
            EXPECT_EQ(boxes[i].caption, u"Internet Connection");
        }
        EXPECT_EQ(texts, c.boxes);
    }
}

// Offline, a refresh of every channel fails each of them quietly: no box, whatever the cause.
TEST_F(RefreshChannelTaskTest, RefreshingAllWhileOfflineFailsEveryChannelWithoutABox) {
    RecordingChannel& first = Subscribe(server_.Url("/feed.xml?a"));
    RecordingChannel& second = Subscribe(server_.Url("/feed.xml?b"));
    ConnMgrSetTestNetworks({ConnMgrTestNetwork{IID_DestNetInternet, u"none", CM_CONNTYPE_NIC, E_FAIL,
                                               CONNMGR_STATUS_UNKNOWN, 0}});
    shell_.Clear();
    service_->RefreshAllChannels();
    EXPECT_TRUE(WaitForEndState(first.GetHandle()));
    EXPECT_TRUE(WaitForEndState(second.GetHandle()));
    ConnMgrResetTestNetworks();
    SetAskBeforeCellular(true);

    for (RecordingChannel* channel : {&first, &second}) {
        EXPECT_EQ(channel->States().back(), DATA_STATE_FAILED);
        EXPECT_EQ(StoredEntries(*channel), 0);
    }
    EXPECT_EQ(boxes_.Count(), 0u);
}

// A relative entry address is stored as the address it names, read against the feed's own.
TEST_F(RefreshChannelTaskTest, RelativeEntryAddressesAreStoredAbsolute) {
    for (const char* path : {"/news/rss.xml", "/news/atom.xml"}) {
        SCOPED_TRACE(path);
        RecordingChannel& channel = Subscribe(server_.Url(path));
        EXPECT_EQ(Refresh(channel, false), DATA_STATE_DONE_NEW);
        ASSERT_TRUE(service_->LoadItems(channel.GetHandle()));
        ASSERT_EQ(channel.GetChildCount(), 1);
        EXPECT_EQ(channel.GetItemAt(0)->GetLink(), Utf8ToWide(server_.Url("/news/story/1")));
    }
}

TEST_F(RefreshChannelTaskTest, StoredCredentialsAnswerTheSitesLoginWithoutAsking) {
    const std::string url = server_.Url("/private.xml");
    ASSERT_NE(GetCredentialStore(), nullptr);
    ASSERT_TRUE(GetCredentialStore()->SaveAuth(Utf8ToWide(url), u"reader", u"s3cret", AUTH_TYPE_FEED));
    RecordingChannel& channel = Subscribe(url);

    EXPECT_EQ(Refresh(channel, true), DATA_STATE_DONE_NEW);
    EXPECT_EQ(StoredEntries(channel), 2);
    EXPECT_GE(privateRequests_.load(), 1);
    EXPECT_EQ(boxes_.Count(), 0u);
}

TEST_F(RefreshChannelTaskTest, TargetThatIsNoChannelFailsTheTaskAndPostsNothing) {
    auto* entry = new Item(); // owned by the pool; released below
    auto task = std::make_unique<RefreshChannelTask>(true);
    task->SetTarget(entry->GetHandle());
    task->SetServiceId(KIND_RSS);
    EXPECT_EQ(task->SubmitAndWait(INFINITE), TASK_STATE_FAILED);
    task.release()->Release();
    EXPECT_EQ(entry->GetStateField(), DATA_STATE_IDLE);
    EXPECT_TRUE(shell_.States(entry->GetHandle()).empty());
    ResourcePool::GetInstance().ReleaseHandle(entry->GetHandle());
}

} // namespace
