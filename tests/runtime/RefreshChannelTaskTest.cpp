// Channel refreshes end to end: a loopback feed server, the real task engine, services and stores.
#include "runtime/RefreshChannelTask.h"

#include "BackgroundTestSupport.h"
#include "HttpTestSupport.h"

#include "acquisition/FeedParser.h"
#include "acquisition/HttpHooks.h"
#include "acquisition/InternetConnection.h"
#include "platform/net/ConnMgr.h"
#include "runtime/FeedService.h"
#include "runtime/RegData.h"
#include "runtime/ServiceAgent.h"
#include "storage/AuthManager.h"
#include "storage/Channel.h"
#include "storage/Item.h"
#include "storage/PodChannel.h"
#include "storage/PodDB.h"
#include "storage/PodItem.h"

#include <algorithm>
#include <atomic>
#include <fstream>
#include <iterator>
#include <map>
#include <tuple>
#include <type_traits>
#include <zlib.h>

namespace {

using namespace bgtest;

// A channel that keeps every state it was given, in order, whoever set it.
template <class Base> class Recording : public Base {
public:
    void SetState(int32_t state) override {
        {
            std::lock_guard lock(mutex_);
            states_.push_back(state);
        }
        Base::SetState(state);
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
using RecordingChannel = Recording<Channel>;
using RecordingPodChannel = Recording<PodChannel>;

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

// `text` as one gzip member.
std::string Gzip(const std::string& text) {
    z_stream z{};
    EXPECT_EQ(deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, 31, 9, Z_DEFAULT_STRATEGY), Z_OK);
    std::string out(deflateBound(&z, static_cast<uLong>(text.size())), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    z.avail_in = static_cast<uInt>(text.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// UTF-16LE code unit by code unit, lone surrogates and all, without a byte-order mark.
std::string Utf16Le(std::u16string_view text) {
    std::string out;
    for (char16_t c : text) {
        out += static_cast<char>(c & 0xFF);
        out += static_cast<char>(c >> 8);
    }
    return out;
}

std::string RssOf(const std::string& rootAttributes, const std::string& items) {
    return "<rss version=\"2.0\"" + rootAttributes + "><channel><title>F</title>" + items +
           "</channel></rss>";
}

// Stored entries: title, address and description each.
using Stored = std::vector<std::tuple<std::u16string, std::u16string, std::u16string>>;

std::string ItemOf(const std::string& title, const std::string& link, const std::string& more = {}) {
    return "<item><title>" + title + "</title><link>" + link + "</link>" + more + "</item>";
}

// A feed as a server answers it, and the entries a refresh stores of it, (title, link) in order of
// title; a link that starts with "@" stands for the server's address followed by the rest.
struct ServedFeed {
    const char* name; // its path on the server
    const char* contentType;
    const char* contentEncoding;
    std::string body;
    std::vector<std::pair<std::u16string, std::u16string>> stored;
};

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

    // Reads the run's saved credentials, then holds the database worker until `release` opens (or,
    // with `cancelOpensGate`, until the scheduler ends): merges handed to it wait behind.
    static std::shared_ptr<tasktest::Probe> HoldTheDatabase(tasktest::Latch& release, bool cancelOpensGate) {
        std::u16string user, password;
        AuthManager::GetInstance().LoadAuth(u"http://none.example/", AUTH_TYPE_FEED, user, password);
        tasktest::TaskSpec blocker;
        blocker.category = TASK_CAT_DATABASE;
        blocker.gate = &release;
        blocker.cancelOpensGate = cancelOpensGate;
        return tasktest::SubmitProbe(blocker);
    }

    // Subscribes a channel of the address, a podcast in the podcast service's list; the service's
    // list holds it.
    template <class Recorded = RecordingChannel> Recorded& Subscribe(const std::string& url) {
        auto* channel = new Recorded(); // owned by the pool
        channel->SetTitle(u"Loopback News");
        channel->SetXmlUrl(Utf8ToWide(url));
        FeedService& service = ServiceOf(*channel);
        service.AddChannel(channel->GetHandle(), 0);
        EXPECT_EQ(service.FindChannel(channel->GetHandle()), channel->GetHandle());
        channel->ClearStates();
        return *channel;
    }

    static FeedService& ServiceOf(const Channel& channel) {
        const uint32_t kind = dynamic_cast<const PodChannel*>(&channel) ? KIND_PODCAST : KIND_RSS;
        return *dynamic_cast<FeedService*>(ServiceAgent::GetInstance().GetService(kind));
    }

    // Queues the refresh as the service does, with or without message boxes, and waits for the
    // channel's end state.
    template <class Recorded> int32_t Refresh(Recorded& channel, bool showErrors) {
        shell_.Clear();
        channel.SetState(DATA_STATE_QUEUED);
        auto task = std::make_unique<RefreshChannelTask>(showErrors);
        task->SetTarget(channel.GetHandle());
        task->SetServiceId(std::is_base_of_v<PodChannel, Recorded> ? KIND_PODCAST : KIND_RSS);
        task.release()->Submit();
        EXPECT_TRUE(WaitForEndState(channel.GetHandle()));
        return channel.States().back();
    }

    // The stored entries' titles and addresses, in order of title.
    std::vector<std::pair<std::u16string, std::u16string>> StoredTitlesAndLinks(Channel& channel) {
        std::vector<std::pair<std::u16string, std::u16string>> out;
        for (const auto& [title, link, description] : StoredTexts(channel))
            out.emplace_back(title, link);
        return out;
    }

    // The stored entries' titles, addresses and descriptions, in order of title.
    Stored StoredTexts(Channel& channel) {
        EXPECT_TRUE(ServiceOf(channel).LoadItems(channel.GetHandle()));
        Stored out;
        for (int i = 0; i < channel.GetChildCount(); ++i) {
            const Item& item = *channel.GetItemAt(i);
            out.emplace_back(item.GetTitle(), item.GetLink(), item.GetDescription());
        }
        std::sort(out.begin(), out.end());
        return out;
    }

    // Serves the feeds (with the handlers already set) and refreshes a channel of each: every one
    // ends with new entries, those the feed says.
    void ExpectStoredAsServed(nztest::LoopbackServer& fixtures, const std::vector<ServedFeed>& feeds) {
        for (const ServedFeed& f : feeds)
            fixtures->Get(std::string("/") + f.name, [&f](const httplib::Request&, httplib::Response& res) {
                if (*f.contentEncoding)
                    res.set_header("Content-Encoding", f.contentEncoding);
                res.set_content(f.body, f.contentType);
            });
        fixtures.Start();
        const std::u16string server = Utf8ToWide(fixtures.Url(""));
        for (const ServedFeed& f : feeds) {
            SCOPED_TRACE(f.name);
            RecordingChannel& channel = Subscribe(fixtures.Url(std::string("/") + f.name));
            EXPECT_EQ(Refresh(channel, false), DATA_STATE_DONE_NEW);
            auto expected = f.stored;
            for (auto& [title, link] : expected)
                if (link.starts_with(u"@"))
                    link = server + link.substr(1);
            EXPECT_EQ(StoredTitlesAndLinks(channel), expected);
        }
    }

    // Serves each case's body as a feed at "/" and its name.
    template <class Cases> static void ServeBodies(nztest::LoopbackServer& fixtures, const Cases& cases) {
        for (const auto& c : cases)
            fixtures->Get(std::string("/") + c.name, [&c](const httplib::Request&, httplib::Response& res) {
                res.set_content(c.body, "application/rss+xml");
            });
        fixtures.Start();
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
    // The steps reached the UI in order as state notifications of the channel, the end state
    // last; steps taken while a notification still waited were told by it.
    const std::vector<int32_t> seen = shell_.States(channel.GetHandle());
    ASSERT_FALSE(seen.empty());
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    EXPECT_EQ(seen.back(), DATA_STATE_DONE_NEW);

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

// Feeds as servers send them and other readers read them: the charset an XML type's answer names,
// a meta tag only where it belongs, a bad character costing that character, a feed that is not
// well-formed read as far as it goes, gzip padding, xml:base that is too long or no web address,
// and alternate links typed with parameters.
TEST_F(RefreshChannelTaskTest, FeedsAreStoredAsTheirServersAndWritersMeantThem) {
    const std::string longPath(CFeedParser::kMaxAddress + 100, 'a');
    const std::string cdataPage = "<description><![CDATA[<html><head><meta "
                                  "charset=\"iso-8859-1\"></head><p>x</p></html>]]></description>";
    const std::vector<ServedFeed> cases = {
        {"utf8-served-declared-latin1",
         "application/rss+xml; charset=utf-8",
         "",
         "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>" +
             RssOf("", ItemOf("Caf\xC3\xA9", "http://n.example/1")),
         {{u"Caf\u00E9", u"http://n.example/1"}}},
        {"meta-in-an-entry",
         "application/rss+xml",
         "",
         "<?xml version=\"1.0\" encoding=\"utf-8\"?>" +
             RssOf("", ItemOf("Caf\xC3\xA9", "http://n.example/1", cdataPage)),
         {{u"Caf\u00E9", u"http://n.example/1"}}},
        {"meta-in-an-entry-served-as-html",
         "text/html",
         "",
         RssOf("", ItemOf("Caf\xC3\xA9", "http://n.example/1", cdataPage)),
         {{u"Caf\u00E9", u"http://n.example/1"}}},
        {"utf16-lone-surrogate",
         "application/rss+xml",
         "",
         Utf16Le(u"<?xml version=\"1.0\" encoding=\"utf-16\"?><rss version=\"2.0\"><channel><title>F</title>"
                 u"<item><title>A\xD800"
                 u"B</title><link>http://n.example/1</link></item>"
                 u"<item><title>Two</title><link>http://n.example/2</link></item></channel></rss>"),
         {{u"A\uFFFDB", u"http://n.example/1"}, {u"Two", u"http://n.example/2"}}},
        {"shift-jis-bad-pairs",
         "application/rss+xml",
         "",
         "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>" +
             RssOf("", ItemOf("\x93\xFA\x85\x81\x96\x7B", "http://n.example/1") +
                           ItemOf(std::string("X\x81\0Y", 4), "http://n.example/2")),
         {{u"X\uFFFD\uFFFDY", u"http://n.example/2"}, {u"\u65E5\uFFFD\u672C", u"http://n.example/1"}}},
        {"not-well-formed",
         "application/rss+xml",
         "",
         RssOf("", ItemOf("Q&A", "http://n.example/1?a=1&b=2") + ItemOf("Caf&eacute;", "http://n.example/2") +
                       ItemOf("Cut", "http://n.example/3")),
         {{u"Caf\u00E9", u"http://n.example/2"},
          {u"Cut", u"http://n.example/3"},
          {u"Q&A", u"http://n.example/1?a=1&b=2"}}},
        {"gzip-padded",
         "application/rss+xml",
         "gzip",
         Gzip(RssOf("", ItemOf("Zipped", "http://n.example/z"))) + std::string(64, '\0'),
         {{u"Zipped", u"http://n.example/z"}}},
        {"long-base-and-link",
         "application/rss+xml",
         "",
         RssOf(" xml:base=\"http://n.example/" + longPath + "/\"",
               ItemOf("Near", "story/1") +
                   ItemOf("Far", "http://n.example/" + longPath, "<guid>http://n.example/p</guid>")),
         {{u"Far", u"http://n.example/p"}, {u"Near", u"@/story/1"}}},
        {"script-base",
         "application/rss+xml",
         "",
         RssOf(" xml:base=\"javascript:alert(1)//\"", ItemOf("Near", "story/2")),
         {{u"Near", u"@/story/2"}}},
        {"typed-alternates",
         "application/atom+xml",
         "",
         "<feed xmlns=\"http://www.w3.org/2005/Atom\"><title>A</title><entry><title>Paper</title>"
         "<link rel=\"alternate\" type=\"Text/HTML; charset=utf-8\" href=\"http://n.example/p.html\"/>"
         "<link rel=\"alternate\" type=\"application/pdf\" href=\"http://n.example/p.pdf\"/></entry></feed>",
         {{u"Paper", u"http://n.example/p.html"}}},
    };
    nztest::LoopbackServer fixtures;
    const nztest::StopServerOnExit stop(fixtures);
    // A page that is not well-formed either is still no feed.
    fixtures->Get("/page", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("<html><body><p>Q&A<br></body></html>", "text/html");
    });
    ExpectStoredAsServed(fixtures, cases);
    RecordingChannel& page = Subscribe(fixtures.Url("/page"));
    EXPECT_EQ(Refresh(page, false), DATA_STATE_FAILED);
    EXPECT_EQ(StoredEntries(page), 0);
}

// A whole feed that is not well-formed is stored as its writer wrote it: every reference after
// the first error is the character it stands for (a name nobody knows as written), a '<' or '&'
// that opens nothing is text, and markup left open inside an entry costs that entry's markup at
// most: the entries after it keep their own titles and addresses.
TEST_F(RefreshChannelTaskTest, RecoveredFeedsKeepEveryReferenceAndEveryEntry) {
    const std::string escapedHtml =
        "<description>&lt;p&gt;one &lt;b&gt;bold&lt;/b&gt;&lt;/p&gt;</description>";
    const auto three = [](const std::string& first) {
        return first + ItemOf("Two &amp; more", "http://n.example/2") + ItemOf("Three", "http://n.example/3");
    };
    const Stored twoAndThree = {{u"Three", u"http://n.example/3", u""},
                                {u"Two & more", u"http://n.example/2", u""}};
    const auto withFirst = [&](std::u16string description) {
        Stored stored = twoAndThree;
        stored.insert(stored.begin(), {u"One", u"http://n.example/1", std::move(description)});
        return stored;
    };
    const struct Case {
        const char* name;
        std::string body;
        Stored stored;
    } cases[] = {
        {"references-after-an-unknown-one",
         RssOf("", ItemOf("Colon&colon; Caf&eacute;", "http://n.example/1") +
                       ItemOf("Second &amp; more", "http://n.example/2", escapedHtml)),
         {{u"Colon&colon; Caf\u00E9", u"http://n.example/1", u""},
          {u"Second & more", u"http://n.example/2", u"<p>one <b>bold</b></p>"}}},
        {"references-to-characters-xml-cannot-carry",
         RssOf("", ItemOf("Zero&#0;x &#xD800;y &#x110000;z &#1;!", "http://n.example/1") +
                       ItemOf("Second &amp; more", "http://n.example/2")),
         {{u"Second & more", u"http://n.example/2", u""},
          {u"Zero\uFFFDx \uFFFDy \uFFFDz \uFFFD!", u"http://n.example/1", u""}}},
        {"text-that-looks-like-markup",
         RssOf("", ItemOf("1 < 2", "http://n.example/1", "<description>AT&T;s &lt;i&gt;</description>") +
                       ItemOf("Q &amp; A", "http://n.example/2", escapedHtml)),
         {{u"1 < 2", u"http://n.example/1", u"AT&T;s <i>"},
          {u"Q & A", u"http://n.example/2", u"<p>one <b>bold</b></p>"}}},
        {"unclosed-bold",
         RssOf("", three(ItemOf("One", "http://n.example/1", "<description><b>bold</description>"))),
         withFirst(u"bold")},
        {"paragraph-and-break",
         RssOf("", three(ItemOf("One", "http://n.example/1", "<description><p>one<br>two</description>"))),
         withFirst(u"onetwo")},
        {"item-without-its-end",
         RssOf(
             "",
             three(
                 "<item><title>One</title><link>http://n.example/1</link><description>first</description>")),
         withFirst(u"first")},
        {"atom-entry-without-its-end",
         "<feed xmlns=\"http://www.w3.org/2005/Atom\"><title>A</title>"
         "<entry><title>One</title><link href=\"http://n.example/1\"/><content>first</content>"
         "<entry><title>Two &amp; more</title><link href=\"http://n.example/2\"/></entry>"
         "<entry><title>Three</title><link href=\"http://n.example/3\"/></entry></feed>",
         withFirst(u"first")},
        // Sections left open: a CDATA section ends with its element, as do a comment and a
        // processing instruction, whose text is no entry's; so it does where a later section
        // closes the one left open (well-formed, it would run over the entries between).
        {"cdata-left-open",
         RssOf("", three(ItemOf("One", "http://n.example/1", "<description><![CDATA[<p>one</description>"))),
         withFirst(u"<p>one")},
        {"cdata-left-open-before-closed-ones",
         RssOf("",
               ItemOf("One", "http://n.example/1", "<description><![CDATA[<p>one</description>") +
                   ItemOf("Two", "http://n.example/2", "<description><![CDATA[<b>two</b>]]></description>") +
                   ItemOf("Three", "http://n.example/3", "<description><![CDATA[three]]></description>")),
         {{u"One", u"http://n.example/1", u"<p>one"},
          {u"Three", u"http://n.example/3", u"three"},
          {u"Two", u"http://n.example/2", u"<b>two</b>"}}},
        {"comment-left-open",
         RssOf("", three(ItemOf("One", "http://n.example/1", "<description>one <!-- note</description>"))),
         withFirst(u"one")},
        {"instruction-left-open",
         RssOf("", three(ItemOf("One", "http://n.example/1", "<description>one <?php echo 1</description>"))),
         withFirst(u"one")},
        // A channel or feed closed early: the entries after its end are its entries still.
        {"channel-closed-early", RssOf("", three(ItemOf("One", "http://n.example/1") + "</channel>")),
         withFirst(u"")},
        {"footer-written-twice", RssOf("", three(ItemOf("One", "http://n.example/1") + "</channel></rss>")),
         withFirst(u"")},
        {"atom-feed-closed-early",
         "<feed xmlns=\"http://www.w3.org/2005/Atom\"><title>A</title>"
         "<entry><title>One</title><link href=\"http://n.example/1\"/><content>first</content></entry></feed>"
         "<entry><title>Two &amp; more</title><link href=\"http://n.example/2\"/></entry>"
         "<entry><title>Three</title><link href=\"http://n.example/3\"/></entry></feed>",
         withFirst(u"first")},
    };
    nztest::LoopbackServer fixtures;
    const nztest::StopServerOnExit stop(fixtures);
    ServeBodies(fixtures, cases);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingChannel& channel = Subscribe(fixtures.Url(std::string("/") + c.name));
        EXPECT_EQ(Refresh(channel, false), DATA_STATE_DONE_NEW);
        EXPECT_EQ(StoredTexts(channel), c.stored);
    }
}

// Damaged feeds are read as their writers meant them, as a whole refresh stores them: an end tag
// closes the element it names in any case, spaced or misspelt; a section left open ends at the
// first end tag of an element open in its entry; nesting past the parser's bound is closed; a feed
// written twice is read once; a '<' inside a quoted value is a character; damage in the channel's
// header leaves its entries be; and a field of text left open ends where the next field starts.
TEST_F(RefreshChannelTaskTest, DamagedFeedsAreStoredAsTheirWritersMeantThem) {
    const std::string date = "<pubDate>Mon, 01 Dec 2026 10:00:00 GMT</pubDate>";
    const auto three = [](const std::string& first, const std::string& header = {}) {
        return RssOf("", header + first + ItemOf("Two", "http://n.example/2") +
                             ItemOf("Three", "http://n.example/3", "<description><b>3</b></description>"));
    };
    const auto withFirst = [](std::u16string title, std::u16string description) {
        return Stored{{std::move(title), u"http://n.example/1", std::move(description)},
                      {u"Three", u"http://n.example/3", u"3"},
                      {u"Two", u"http://n.example/2", u""}};
    };
    const std::string one = ItemOf("One", "http://n.example/1", "<description>Text 1</description>");
    const std::string paragraphs = [] {
        std::string text;
        for (int i = 0; i < 300; ++i)
            text += "<p>a";
        return "<description>" + text + " & b</description>";
    }();
    const struct Case {
        const char* name;
        std::string body;
        Stored stored;
    } cases[] = {
        {"end-tag-in-another-case",
         three("<item><Title>One</title><link>http://n.example/1</link><description>Text "
               "1</description></item>"),
         withFirst(u"One", u"Text 1")},
        {"end-tag-with-a-space",
         three("<item><title>One</ title><link>http://n.example/1</link><description>Text "
               "1</description></item>"),
         withFirst(u"One", u"Text 1")},
        {"end-tag-misspelt",
         three("<item><title>One</titel><link>http://n.example/1</link><description>Text "
               "1</description></item>"),
         withFirst(u"One", u"Text 1")},
        {"date-end-tag-in-lower-case",
         three("<item><title>One</title><link>http://n.example/1</link><pubDate>Mon, 01 Dec 2026 10:00:00 "
               "GMT</pubdate><description>Text 1</description></item>"),
         withFirst(u"One", u"Text 1")},
        {"comment-left-open-in-bold",
         three(ItemOf("One", "http://n.example/1", "<description>Intro <b>bold <!-- more</description>")),
         withFirst(u"One", u"Intro bold")},
        {"cdata-left-open-in-paragraph",
         three(ItemOf("One", "http://n.example/1", "<description><p>one <![CDATA[cut</description>")),
         withFirst(u"One", u"one cut")},
        {"comment-left-open-after-image",
         three(ItemOf("One", "http://n.example/1",
                      "<description>x<img src=\"a.png\"><!-- caption</description>")),
         withFirst(u"One", u"x")},
        {"comment-opening-in-an-address",
         three(ItemOf("One", "http://n.example/1",
                      "<enclosure url=\"http://e.com/a<!--b.jpg\" type=\"image/jpeg\"/>")),
         withFirst(u"One", u"")},
        {"three-hundred-unclosed-paragraphs", three(ItemOf("One", "http://n.example/1", paragraphs)),
         withFirst(u"One", std::u16string(300, u'a') + u" & b")},
        {"feed-written-twice",
         "<?xml version=\"1.0\"?>" + three(one) + "\n<?xml version=\"1.0\"?>" +
             RssOf("", ItemOf("Four", "http://n.example/4")),
         withFirst(u"One", u"Text 1")},
        {"entries-after-the-feeds-end",
         RssOf("", one) + ItemOf("Two", "http://n.example/2") +
             ItemOf("Three", "http://n.example/3", "<description><b>3</b></description>"),
         withFirst(u"One", u"Text 1")},
        {"entries-after-the-feeds-end-cut-in-a-tag",
         three(one) + "<item><title>Four</title><enclosure url=\"http://n.example/4.mp3",
         withFirst(u"One", u"Text 1")},
        {"image-left-open",
         three(one, "<image><url>http://n.example/i.png</url><title>F</title><link>http://n.example/</link>"),
         withFirst(u"One", u"Text 1")},
        {"text-input-left-open", three(one, "<textInput><title>Search</title><name>q</name>"),
         withFirst(u"One", u"Text 1")},
        {"cloud-left-open",
         three(one, "<cloud domain=\"n.example\" port=\"80\" path=\"/rpc\" registerProcedure=\"\" "
                    "protocol=\"xml-rpc\">"),
         withFirst(u"One", u"Text 1")},
        {"channel-description-left-open", three(one, "<description>About the feed"),
         withFirst(u"One", u"Text 1")},
        {"self-link-left-open",
         RssOf(" xmlns:atom=\"http://www.w3.org/2005/Atom\"",
               "<atom:link href=\"http://n.example/rss\" rel=\"self\" type=\"application/rss+xml\">" + one +
                   ItemOf("Two", "http://n.example/2") +
                   ItemOf("Three", "http://n.example/3", "<description><b>3</b></description>")),
         withFirst(u"One", u"Text 1")},
        {"link-left-open",
         three("<item><title>One</title><link>http://n.example/1" + date +
               "<description>Text 1</description></item>"),
         withFirst(u"One", u"Text 1")},
        {"guid-left-open",
         three("<item><title>One</title><link>http://n.example/1</link><guid>http://n.example/1"
               "<description>Text 1</description></item>"),
         withFirst(u"One", u"Text 1")},
        {"date-left-open",
         three("<item><title>One</title><link>http://n.example/1</link><pubDate>Mon, 01 Dec 2026 10:00:00 GMT"
               "<description>Text 1</description></item>"),
         withFirst(u"One", u"Text 1")},
        // A '<' before an address opens no tag: the address is the link, without its bracket.
        {"address-in-angle-brackets",
         three("<item><title>One</title><link><http://n.example/1</link><description>Text "
               "1</description></item>"),
         withFirst(u"One", u"Text 1")},
        {"address-in-both-angle-brackets",
         three("<item><title>One</title><link><http://n.example/1></link><description>Text "
               "1</description></item>"),
         withFirst(u"One", u"Text 1")},
        // A field whose start tag is misspelt ends at the end tag it was meant to have, and the
        // fields after it are the entry's still; a reference in a later entry keeps its character.
        {"start-tag-misspelt",
         RssOf("", "<item><title>One</title><descroption>Text 1</description><link>http://n.example/1</link>"
                   "</item>" +
                       ItemOf("Two &amp; more", "http://n.example/2") +
                       ItemOf("Three", "http://n.example/3", "<description><b>3</b></description>")),
         Stored{{u"One", u"http://n.example/1", u""},
                {u"Three", u"http://n.example/3", u"3"},
                {u"Two & more", u"http://n.example/2", u""}}},
    };
    nztest::LoopbackServer fixtures;
    const nztest::StopServerOnExit stop(fixtures);
    for (const Case& c : cases)
        fixtures->Get(std::string("/") + c.name, [&c](const httplib::Request&, httplib::Response& res) {
            res.set_content(c.body, "application/rss+xml");
        });
    // Episodes whose enclosure gives a '<' in a value before its address, closed or left open.
    const std::string episode = "<item><title>Live</title><enclosure title=\"Q&A <live>\" "
                                "url=\"http://m.example/1.mp3\" length=\"1\" type=\"audio/mpeg\"";
    const std::string tail =
        "<description>Text 1</description><itunes:duration>0:01:00</itunes:duration></item>";
    const std::string podcasts[] = {RssOf("", episode + "/>" + tail), RssOf("", episode + ">" + tail)};
    for (size_t i = 0; i < std::size(podcasts); ++i)
        fixtures->Get("/podcast" + std::to_string(i),
                      [&podcasts, i](const httplib::Request&, httplib::Response& res) {
                          res.set_content(podcasts[i], "application/rss+xml");
                      });
    fixtures.Start();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingChannel& channel = Subscribe(fixtures.Url(std::string("/") + c.name));
        EXPECT_EQ(Refresh(channel, false), DATA_STATE_DONE_NEW);
        EXPECT_EQ(StoredTexts(channel), c.stored);
    }
    for (size_t i = 0; i < std::size(podcasts); ++i) {
        SCOPED_TRACE(podcasts[i]);
        RecordingPodChannel& show =
            Subscribe<RecordingPodChannel>(fixtures.Url("/podcast" + std::to_string(i)));
        EXPECT_EQ(Refresh(show, false), DATA_STATE_DONE_NEW);
        EXPECT_TRUE(ServiceOf(show).LoadItems(show.GetHandle()));
        std::vector<std::tuple<std::u16string, std::u16string, int64_t>> episodes;
        for (int e = 0; e < show.GetChildCount(); ++e)
            if (const auto* stored = dynamic_cast<const PodItem*>(show.GetItemAt(e)))
                episodes.emplace_back(stored->GetEnclosureLink(), stored->GetDescription(),
                                      stored->GetDuration());
        EXPECT_EQ(episodes, (std::vector<std::tuple<std::u16string, std::u16string, int64_t>>{
                                {u"http://m.example/1.mp3", u"Text 1", 60}}));
    }
}

// A real feed with one reference XML does not know ("&colon;") stores the entries its channel keeps
// as the same feed with that reference escaped is read: with their escaped markup.
TEST_F(RefreshChannelTaskTest, ARealFeedWithAnUnknownReferenceKeepsItsEntriesMarkup) {
    std::ifstream in(nztest::CorpusDir() / "feeds/real/3d13901a267083a8.xml", std::ios::binary);
    ASSERT_TRUE(in);
    const std::string feed{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::string escaped = feed;
    const size_t unknown = escaped.find("&colon;");
    ASSERT_NE(unknown, std::string::npos);
    escaped.replace(unknown, 1, "&amp;");

    CFeedParser reference;
    ASSERT_TRUE(reference.LoadXmlUtf8(escaped)); // well-formed: read without recovery
    Channel* read = reference.Parse();
    ASSERT_NE(read, nullptr);
    std::map<std::u16string, std::pair<std::u16string, std::u16string>> byLink;
    for (int i = 0; i < read->GetChildCount(); ++i) {
        const Item& item = *read->GetItemAt(i);
        byLink[item.GetLink()] = {item.GetTitle(), item.GetDescription()};
    }
    ResourcePool::GetInstance().ReleaseData(read);

    nztest::LoopbackServer fixtures;
    const nztest::StopServerOnExit stop(fixtures);
    fixtures->Get("/atom.xml", [&feed](const httplib::Request&, httplib::Response& res) {
        res.set_content(feed, "application/atom+xml");
    });
    fixtures.Start();
    RecordingChannel& channel = Subscribe(fixtures.Url("/atom.xml"));
    EXPECT_EQ(Refresh(channel, false), DATA_STATE_DONE_NEW);
    const auto stored = StoredTexts(channel);
    EXPECT_EQ(stored.size(), std::min<size_t>(byLink.size(), CRegData::GetInstance().GetChannelLimit()));
    std::vector<std::string> unlike; // the addresses of entries stored otherwise
    for (const auto& [title, link, description] : stored)
        if (!byLink.contains(link) || byLink[link] != std::pair(title, description) ||
            description.find(u"<p>") == std::u16string::npos)
            unlike.push_back(WideToUtf8(link));
    EXPECT_EQ(unlike, std::vector<std::string>());
}

// An answer without a length whose connection closes early is no feed: nothing of it is stored,
// and the next refresh reads the feed whole, every entry as written.
TEST_F(RefreshChannelTaskTest, AFeedCutShortFailsAndTheNextRefreshReadsItWhole) {
    const std::string whole = RssOf(
        "", ItemOf("Newest", "http://n.example/3", "<description>All of the newest</description>") +
                ItemOf("Middle", "http://n.example/2/long/address", "<description>Middle</description>") +
                ItemOf("Oldest", "http://n.example/1", "<description>Oldest</description>"));
    const Stored expected = {
        {u"Middle", u"http://n.example/2/long/address", u"Middle"},
        {u"Newest", u"http://n.example/3", u"All of the newest"},
        {u"Oldest", u"http://n.example/1", u"Oldest"},
    };
    const struct Case {
        const char* name;
        size_t cut; // where the first answer ends
    } cases[] = {
        {"inside-a-description", whole.find("of the newest")},
        {"after-the-first-entry", whole.find("<item>", whole.find("</item>"))},
        {"inside-a-link", whole.find("/long/address")},
        {"before-the-root-closes", whole.find("</rss>")},
    };
    std::atomic<int> requests{0};
    const Case* serving = nullptr;
    nztest::LoopbackServer fixtures;
    const nztest::StopServerOnExit stop(fixtures);
    fixtures->set_keep_alive_max_count(1); // the connection closes as soon as the answer is out
    fixtures->Get("/feed", [&](const httplib::Request&, httplib::Response& res) {
        // The first answer of each feed ends early; neither has a length, so only the closed
        // connection ends them.
        const std::string body = requests++ % 2 == 0 ? whole.substr(0, serving->cut) : whole;
        res.set_content_provider("application/rss+xml", [body](size_t, httplib::DataSink& sink) {
            sink.write(body.data(), body.size());
            sink.done();
            return true;
        });
    });
    fixtures.Start();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        serving = &c;
        RecordingChannel& channel = Subscribe(fixtures.Url(std::string("/feed?") + c.name));
        EXPECT_EQ(Refresh(channel, false), DATA_STATE_FAILED);
        EXPECT_EQ(StoredEntries(channel), 0);
        EXPECT_EQ(Refresh(channel, false), DATA_STATE_DONE_NEW);
        EXPECT_EQ(StoredTexts(channel), expected);
    }
}

// The feeds' own charsets and compressed tails, refreshed from a server: each feed's one entry is
// stored with its title as written ("Café", "Привет") however the answer names or wraps it.
//  - any single-byte label, "us-ascii" among them, gives way to the declaration where the body
//    holds bytes it has no character for, and stands where the body fits it; an ASCII label on
//    such a body without a declaration is read as windows-1252, as browsers read it;
//  - a UTF-8 byte-order mark decides before the server's label and the declaration;
//  - UTF-16 labelled so, without a mark or a declaration, is known by its first tag;
//  - a whole gzip member followed by other bytes is read, the rest ignored;
//  - a feed without a declaration that opens with a comment or an internal DOCTYPE subset, served
//    as a page or plain bytes, is a feed: a meta tag quoted in an entry names no charset of it.
TEST_F(RefreshChannelTaskTest, CharsetLabelsMarksAndCompressedTailsGiveTheTitlesAsWritten) {
    const std::string cafe = "Caf\xC3\xA9";
    const std::string link = "http://n.example/1";
    const std::string metaEntry = ItemOf(cafe, link,
                                         "<description><![CDATA[<html><head><meta charset=\"iso-8859-1\">"
                                         "</head><p>x</p></html>]]></description>");
    const auto declared = [&link](const char* encoding, const std::string& title) {
        return "<?xml version=\"1.0\" encoding=\"" + std::string(encoding) + "\"?>" +
               RssOf("", ItemOf(title, link));
    };
    const std::string zipped = Gzip(declared("utf-8", cafe));
    const auto stored = [&link](std::u16string title) {
        return std::vector<std::pair<std::u16string, std::u16string>>{{std::move(title), Utf8ToWide(link)}};
    };
    const std::vector<ServedFeed> feeds = {
        {"ascii-label-1251", "application/rss+xml; charset=us-ascii", "",
         declared("windows-1251", "\xCF\xF0\xE8\xE2\xE5\xF2"),
         stored(u"\u041F\u0440\u0438\u0432\u0435\u0442")},
        {"ascii-label-1252", "text/xml; charset=ascii", "", declared("windows-1252", "Caf\xE9"),
         stored(u"Caf\u00E9")},
        {"ascii-label-undeclared", "application/rss+xml; charset=us-ascii", "",
         RssOf("", ItemOf("Caf\xE9", link)), stored(u"Caf\u00E9")},
        {"latin1-label-1251-unfit", "application/rss+xml; charset=iso-8859-1", "",
         declared("windows-1251", "\x81"), stored(u"\u0403")},
        {"latin1-label-1251-fits", "application/rss+xml; charset=iso-8859-1", "",
         declared("windows-1251", "Caf\xE9"), stored(u"Caf\u00E9")},
        {"mark-declared-latin1", "application/rss+xml", "", "\xEF\xBB\xBF" + declared("ISO-8859-1", cafe),
         stored(u"Caf\u00E9")},
        {"mark-shift-jis-label", "application/rss+xml; charset=shift_jis", "",
         "\xEF\xBB\xBF" + declared("ISO-8859-1", cafe), stored(u"Caf\u00E9")},
        {"utf16-label-without-mark-or-declaration", "application/rss+xml; charset=utf-16le", "",
         Utf16Le(u"<rss version=\"2.0\"><channel><title>F</title><item><title>Caf\u00E9</title>"
                 u"<link>http://n.example/1</link></item></channel></rss>"),
         stored(u"Caf\u00E9")},
        {"utf16-label-without-order-mark-or-declaration", "text/xml; charset=UTF-16", "",
         Utf16Le(u"\n<rss version=\"2.0\"><channel><title>F</title><item><title>Caf\u00E9</title>"
                 u"<link>http://n.example/1</link></item></channel></rss>"),
         stored(u"Caf\u00E9")},
        {"gzip-newline", "application/rss+xml", "gzip", zipped + "\n", stored(u"Caf\u00E9")},
        {"gzip-crlf", "application/rss+xml", "gzip", zipped + "\r\n", stored(u"Caf\u00E9")},
        {"gzip-garbage", "application/rss+xml", "gzip", zipped + "<html>502</html>", stored(u"Caf\u00E9")},
        {"comment-first-as-html", "text/html", "",
         "<!-- the feed -- of n.example -->\n" + RssOf("", metaEntry), stored(u"Caf\u00E9")},
        {"doctype-subset-as-text", "text/plain", "",
         "<!DOCTYPE rss [\n<!ENTITY sep \"&#x3E;\">\n<!-- '] > -->\n<!ATTLIST rss note CDATA "
         "\"a]>b\">\n]>\n" +
             RssOf("", metaEntry),
         stored(u"Caf\u00E9")},
        {"doctype-subset-as-bytes", "application/octet-stream", "",
         "<!DOCTYPE rss [<!ENTITY e 'x>y'>]>" + RssOf("", metaEntry), stored(u"Caf\u00E9")},
    };
    nztest::LoopbackServer fixtures;
    const nztest::StopServerOnExit stop(fixtures);
    ExpectStoredAsServed(fixtures, feeds);
}

// Entries and episodes keep their addresses as written, however long, up to a bound no real
// address reaches; past it an entry loses that address only and is kept by the usual rules, its id
// standing in where nothing else would know it. Bases as long are honoured.
TEST_F(RefreshChannelTaskTest, LongAddressesAreStoredAsWrittenAndOnlyPastTheBoundLeftOut) {
    const std::string longLink = "http://n.example/" + std::string(5000 - 17, 'a'); // 5,000 characters
    const std::string tooLong = "http://n.example/" + std::string(CFeedParser::kMaxAddress, 'z');
    const std::string relative(4090, 'r'); // past 4,096 once read against the feed's address
    const std::string longBase = "http://b.example/" + std::string(5000, 'b') + "/";
    const std::string atom = "<feed xmlns=\"http://www.w3.org/2005/Atom\"><title>A</title>";
    const std::vector<ServedFeed> feeds = {
        {"long-link",
         "application/rss+xml",
         "",
         RssOf("", ItemOf("Long", longLink)),
         {{u"Long", Utf8ToWide(longLink)}}},
        {"long-when-resolved",
         "application/rss+xml",
         "",
         RssOf("", ItemOf("Grown", relative)),
         {{u"Grown", u"@/" + Utf8ToWide(relative)}}},
        {"long-base",
         "application/rss+xml",
         "",
         RssOf(" xml:base=\"" + longBase + "\"", ItemOf("Based", "story/1")),
         {{u"Based", Utf8ToWide(longBase + "story/1")}}},
        {"atom-long-alternate-urn-id",
         "application/atom+xml",
         "",
         atom +
             "<entry><title>Alternate</title><id>urn:uuid:1225c695-cfb8-4ebb-aaaa-80da344efa6a</id>"
             "<link rel=\"alternate\" type=\"text/html\" href=\"" +
             longLink + "\"/></entry></feed>",
         {{u"Alternate", Utf8ToWide(longLink)}}},
        {"past-the-bound",
         "application/rss+xml",
         "",
         RssOf("", ItemOf("Guid", tooLong, "<guid isPermaLink=\"false\">tag:n.example,2026:7</guid>") +
                       ItemOf("Nothing else", tooLong) + ItemOf("Short", "http://n.example/s")),
         {{u"Guid", u"tag:n.example,2026:7"}, {u"Short", u"http://n.example/s"}}},
        {"atom-past-the-bound",
         "application/atom+xml",
         "",
         atom +
             "<entry><title>Urn</title><id>urn:uuid:1225c695-cfb8-4ebb-aaaa-80da344efa6b</id><link href=\"" +
             tooLong + "\"/></entry></feed>",
         {{u"Urn", u"urn:uuid:1225c695-cfb8-4ebb-aaaa-80da344efa6b"}}},
    };
    // Episodes: an enclosure of 5,004 characters without a link, and one past the bound whose
    // episode keeps its link.
    const std::string enclosure = "http://m.example/" + std::string(5004 - 21, 'e') + ".mp3";
    const std::string podcast =
        RssOf("", "<item><title>Long enclosure</title><enclosure url=\"" + enclosure +
                      "\" length=\"1\" type=\"audio/mpeg\"/></item>" +
                      ItemOf("Lost enclosure", "http://m.example/page",
                             "<enclosure url=\"" + tooLong + "\" type=\"audio/mpeg\"/>"));
    nztest::LoopbackServer fixtures;
    const nztest::StopServerOnExit stop(fixtures);
    fixtures->Get("/podcast", [&podcast](const httplib::Request&, httplib::Response& res) {
        res.set_content(podcast, "application/rss+xml");
    });
    ExpectStoredAsServed(fixtures, feeds);

    RecordingPodChannel& show = Subscribe<RecordingPodChannel>(fixtures.Url("/podcast"));
    EXPECT_EQ(Refresh(show, false), DATA_STATE_DONE_NEW);
    ASSERT_TRUE(ServiceOf(show).LoadItems(show.GetHandle()));
    std::vector<std::tuple<std::u16string, std::u16string, std::u16string>> episodes;
    for (int i = 0; i < show.GetChildCount(); ++i) {
        const auto* episode = dynamic_cast<const PodItem*>(show.GetItemAt(i));
        ASSERT_NE(episode, nullptr);
        episodes.emplace_back(episode->GetTitle(), episode->GetLink(), episode->GetEnclosureLink());
    }
    std::sort(episodes.begin(), episodes.end());
    EXPECT_EQ(episodes, (std::vector<std::tuple<std::u16string, std::u16string, std::u16string>>{
                            {u"Long enclosure", std::u16string(POD_NULL_LINK), Utf8ToWide(enclosure)},
                            {u"Lost enclosure", u"http://m.example/page", u""}}));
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

// A refresh worker hands its parsed feed to the database worker and goes on with the next one; each
// channel ends when its merge has committed. Two workers and a busy database: the third channel
// is refreshed while the first two merges wait, and none ends before the database takes them.
TEST_F(RefreshChannelTaskTest, WorkersGoOnWhileMergesWaitAndChannelsEndWhenTheirMergeCommits) {
    std::vector<RecordingChannel*> channels;
    for (const char* query : {"?a", "?b", "?c"})
        channels.push_back(&Subscribe(server_.Url(std::string("/feed.xml") + query)));
    // The refresh run's saved credentials are read before the database is held up.
    const AuthManager::CachedRun run;

    tasktest::Latch release;
    const auto busy = HoldTheDatabase(release, false);
    ASSERT_TRUE(busy->started.Wait());
    const auto reached = [](RecordingChannel* channel, int32_t state) {
        const std::vector<int32_t> states = channel->States();
        return std::find(states.begin(), states.end(), state) != states.end();
    };
    service_->RefreshAllChannels();
    const bool allMerging = tasktest::WaitUntil([&] {
        return std::all_of(channels.begin(), channels.end(), [&](auto* c) { return reached(c, 5); });
    });
    for (RecordingChannel* channel : channels)
        EXPECT_FALSE(reached(channel, 6));
    release.Open();
    ASSERT_TRUE(allMerging);
    for (RecordingChannel* channel : channels) {
        EXPECT_TRUE(WaitForEndState(channel->GetHandle()));
        EXPECT_EQ(channel->States().back(), DATA_STATE_DONE_NEW);
        EXPECT_EQ(StoredEntries(*channel), 2);
    }
}

// A merge handed to the database worker that the scheduler's end leaves unrun ends its channel
// all the same: the channel does not stay "merging" for ever.
TEST_F(RefreshChannelTaskTest, AHandedMergeTheSchedulerNeverRanEndsItsChannel) {
    RecordingChannel& channel = Subscribe(server_.Url("/feed.xml?unmerged"));
    ASSERT_NE(service_->GetListHandleManager().GetCurrentChannel(), channel.GetHandle());
    const AuthManager::CachedRun run;

    tasktest::Latch release;
    const auto busy = HoldTheDatabase(release, true); // the scheduler's end lets it go
    ASSERT_TRUE(busy->started.Wait());
    service_->RefreshAllChannels();
    // The refresh has ended, its merge waiting behind the busy database.
    const bool handed = tasktest::WaitUntil([&] {
        return tasktest::CountTasks(TASK_CAT_REFRESH) == 0 && tasktest::CountTasks(TASK_CAT_DATABASE) == 2;
    });
    CTaskAgent::DestroyInstance();
    release.Open();
    ASSERT_TRUE(handed);
    const std::vector<int32_t> states = channel.States();
    ASSERT_FALSE(states.empty());
    EXPECT_GE(states.back(), DATA_STATE_FINISHED_MIN);
    EXPECT_NE(states.back(), DATA_STATE_DONE_NEW); // nothing new was stored
}

// State notifications of one object fold into the one still waiting for the UI: the UI reads the
// state when it gets it. Once delivered, the next change is told again.
TEST_F(RefreshChannelTaskTest, StateNotificationsOfAnObjectFoldIntoTheOneWaiting) {
    RecordingChannel& channel = Subscribe(server_.Url("/feed.xml"));
    auto* other = new Channel(); // owned by the pool; released below
    tasktest::Latch held, release;
    struct Holder : IShell {
        DWORD target = 0;
        tasktest::Latch* held = nullptr;
        tasktest::Latch* release = nullptr;
        void Notify(ShellNotify& n) override {
            if (n.GetTarget() == target) {
                held->Open();
                release->Wait();
            }
        }
    } holder;
    holder.target = other->GetHandle();
    holder.held = &held;
    holder.release = &release;
    ShellListenerList::GetInstance().AddListener(&holder);
    shell_.Clear();
    ShellNotify::PostObjectState(KIND_RSS, other->GetHandle());
    const bool holding = held.Wait();
    for (int32_t state : {2, 3, 4}) {
        channel.SetState(state);
        ShellNotify::PostObjectState(KIND_RSS, channel.GetHandle());
    }
    release.Open();
    ASSERT_TRUE(holding);
    EXPECT_TRUE(tasktest::WaitUntil([&] { return !shell_.States(channel.GetHandle()).empty(); }));
    channel.SetState(5);
    ShellNotify::PostObjectState(KIND_RSS, channel.GetHandle());
    EXPECT_TRUE(tasktest::WaitUntil([&] { return shell_.States(channel.GetHandle()).size() >= 2; }));
    EXPECT_EQ(shell_.States(channel.GetHandle()), (std::vector<int32_t>{4, 5}));
    ShellListenerList::GetInstance().RemoveListener(&holder);
    ResourcePool::GetInstance().ReleaseHandle(other->GetHandle());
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

// A feed of 60 MB written without a line break, as generated feeds are, is read whole: each of its
// entries' long descriptions, the last ones too, as written. (libxml2 would look no more than
// 10 MB back in it through a converter, and refused such a feed near its end.)
TEST_F(RefreshChannelTaskTest, ASixtyMegabyteFeedWithoutLineBreaksIsStoredWhole) {
    constexpr int kEntries = 600;
    const auto description = [](int i) {
        std::string words;
        while (words.size() < 100'000)
            words += "Words of entry " + std::to_string(i) + ". ";
        return words;
    };
    std::string feed =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><rss version=\"2.0\"><channel><title>Big</title>";
    for (int i = 0; i < kEntries; ++i)
        feed += ItemOf("Entry " + std::to_string(i), "http://big.example/" + std::to_string(i),
                       "<description>" + description(i) + "</description><pubDate>Mon, 01 Jun 2026 10:00:" +
                           std::to_string(10 + i % 50) + " GMT</pubDate>");
    feed += "</channel></rss>";
    ASSERT_GT(feed.size(), 60'000'000u);
    ASSERT_EQ(feed.find('\n'), std::string::npos);

    nztest::LoopbackServer fixtures;
    const nztest::StopServerOnExit stop(fixtures);
    const struct {
        const char* name;
        const std::string& body;
    } served[] = {{"big.xml", feed}};
    ServeBodies(fixtures, served);
    RecordingChannel& channel = Subscribe(fixtures.Url("/big.xml"));
    EXPECT_EQ(Refresh(channel, false), DATA_STATE_DONE_NEW);
    const Stored stored = StoredTexts(channel);
    EXPECT_EQ(stored.size(), static_cast<size_t>(CRegData::GetInstance().GetChannelLimit()));
    for (const auto& [title, link, text] : stored) {
        const std::string n = WideToUtf8(title).substr(6);
        EXPECT_EQ(link, Utf8ToWide("http://big.example/" + n));
        EXPECT_EQ(text, Utf8ToWide(description(std::stoi(n))).substr(0, text.size()));
        EXPECT_GE(text.size(), 99'000u) << n; // whole, blanks at its end trimmed
    }
}

// Feeds that cost libxml2 quadratic work are read in work that grows with them, and read as far
// as their writers' meaning goes:
//  - a comment left open in every entry: the strict load stops at its first fatal error (it went
//    on, scanning to the end at each comment) and recovery reads every entry;
//  - many references to a declared entity: what they expand to stays within the feed's own size
//    (twice it once recovery has spelled some out), the entries kept;
//  - 40,000 attributes in one tag: the tag keeps its first 128, the entry is read;
//  - 200,000 entity declarations: the first 10,000 count, the entry is read with its reference.
TEST_F(RefreshChannelTaskTest, CostlyFeedsAreReadInLinearWork) {
    const auto entries = [](int n, const std::string& more) {
        std::string items;
        for (int i = 0; i < n; ++i)
            items += ItemOf("Entry " + std::to_string(i), "http://c.example/" + std::to_string(i),
                            "<description>Text " + std::to_string(i) + more + "</description>");
        return items;
    };
    std::string attributes;
    for (int i = 0; i < 40'000; ++i)
        attributes += " a" + std::to_string(i) + "=\"v\"";
    std::string declarations;
    for (int i = 0; i < 200'000; ++i)
        declarations += "<!ENTITY e" + std::to_string(i) + " \"word" + std::to_string(i) + "\">";
    std::string references;
    for (int i = 0; i < 100'000; ++i)
        references += "&e;";
    const std::string entity = "<!DOCTYPE rss [<!ENTITY e \"" + std::string(64, 'x') + "\">]>";
    const struct Case {
        const char* name;
        std::string body;
        size_t stored;
        std::u16string firstDescription; // of "Entry 0"; empty: its size is checked
    } cases[] = {
        {"comment-left-open-in-every-entry", RssOf("", entries(4000, " <!-- note")), 50, u"Text 0"},
        {"many-references", entity + RssOf("", entries(1, " " + references)), 1, u""},
        {"many-references-damaged", entity + RssOf("", entries(1, " & " + references)), 1, u""},
        {"many-attributes",
         RssOf("", "<item><title" + attributes +
                       ">Entry 0</title><link>http://c.example/0</link>"
                       "<description>Text 0</description></item>"),
         1, u"Text 0"},
        {"many-declarations", "<!DOCTYPE rss [" + declarations + "]>" + RssOf("", entries(1, " &e1;")), 1,
         u"Text 0 word1"},
    };
    nztest::LoopbackServer fixtures;
    const nztest::StopServerOnExit stop(fixtures);
    ServeBodies(fixtures, cases);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingChannel& channel = Subscribe(fixtures.Url(std::string("/") + c.name));
        EXPECT_EQ(Refresh(channel, false), DATA_STATE_DONE_NEW);
        const Stored stored = StoredTexts(channel);
        ASSERT_EQ(stored.size(), c.stored);
        for (const auto& [title, link, description] : stored) {
            const std::string n = WideToUtf8(title).substr(6);
            EXPECT_EQ(link, Utf8ToWide("http://c.example/" + n));
            if (!c.firstDescription.empty()) {
                EXPECT_EQ(description.substr(0, 5 + n.size()), Utf8ToWide("Text " + n));
                if (n == "0")
                    EXPECT_EQ(description, c.firstDescription);
            }
        }
        if (c.firstDescription.empty()) {
            const std::u16string& description = std::get<2>(stored.front());
            EXPECT_GT(description.size(), 64u * 1000);
            EXPECT_LE(description.size(), 2 * c.body.size());
            EXPECT_EQ(description.find_first_not_of(u"x& ", 7), std::u16string::npos);
        }
    }
}

} // namespace
