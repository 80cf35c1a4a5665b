// The feed address page against a loopback feed site: a web page is no feed, a news feed comes back
// with its title and goes to the news reader under the title typed (cut to 80), Return goes back to
// the address, a podcast feed goes to the podcast reader, and Return on the first step adds nothing.
#include "WizardTestSupport.h"

#include "platform/window/MessageBoxWindow.h"
#include "storage/PodItem.h"
#include "ui/dialogs/CImportFeedUrlDialog.h"

#include <algorithm>
#include <atomic>
#include <thread>

namespace {

using namespace dlgtest;

bool Visible(HWND dialog, int id) {
    return IsWindowVisible(GetDlgItem(dialog, id));
}

bool ReadOnly(HWND dialog, int id) {
    return (GetWindowLong(GetDlgItem(dialog, id), GWL_STYLE) & ES_READONLY) != 0;
}

// The second step has ended on the UI thread: its destination is ticked after the step shows,
// so a page read before that may see it half made.
bool SecondStepShown(HWND dialog) {
    return Visible(dialog, IDC_FEED_TITLE) &&
           (IsChecked(dialog, IDC_DESTINATION_NEWS) || IsChecked(dialog, IDC_DESTINATION_PODCAST));
}

using FeedUrlTest = WizardTest;

TEST_F(FeedUrlTest, AWebPageIsNoFeedThenAFeedIsAddedUnderTheTitleTyped) {
    Serve("/page.html", CorpusFile("pages/readability/001/source.html"), 200, "text/html");
    Serve("/world.xml", CorpusFile("feeds/real/0c1cef22da7ddc10.xml"));
    const std::u16string typed(100, u'T');
    struct {
        bool hiddenAtStart = false, shownAfterNext = false, hiddenAfterReturn = false;
        bool newsTicked = false, addressLocked = false, addressFreeAgain = false;
        std::u16string title;
    } seen;
    CImportFeedUrlDialog page;
    const INT_PTR result = RunDriven(
        [&] { return page.DoModal(); },
        [&] {
            HWND d = WaitForFront(u"New Channel");
            ASSERT_TRUE(d);
            seen.hiddenAtStart = !Visible(d, IDC_FEED_TITLE) && !Visible(d, IDC_DESTINATION_NEWS);
            ASSERT_TRUE(TypeInto(d, IDC_FEED_URL, WideUrl("/page.html")));
            Softkey(1);
            ASSERT_TRUE(WaitFor([&] { return boxes_.Count() == 1; }));
            ASSERT_TRUE(TypeInto(d, IDC_FEED_URL, WideUrl("/world.xml")));
            Softkey(1);
            ASSERT_TRUE(WaitFor([&] { return SecondStepShown(d); }));
            seen.shownAfterNext = Visible(d, IDC_DESTINATION_NEWS) && Visible(d, IDC_DESTINATION_PODCAST);
            seen.title = GetDlgItemTextString(d, IDC_FEED_TITLE);
            seen.newsTicked = IsChecked(d, IDC_DESTINATION_NEWS) && !IsChecked(d, IDC_DESTINATION_PODCAST);
            seen.addressLocked = ReadOnly(d, IDC_FEED_URL);
            Softkey(0); // Return: back to the address
            ASSERT_TRUE(WaitFor([&] { return !Visible(d, IDC_DESTINATION_PODCAST); })); // the last hidden
            seen.hiddenAfterReturn = !Visible(d, IDC_DESTINATION_NEWS);
            seen.addressFreeAgain = !ReadOnly(d, IDC_FEED_URL);
            Softkey(1);
            ASSERT_TRUE(WaitFor([&] { return Visible(d, IDC_FEED_TITLE); }));
            ASSERT_TRUE(TypeInto(d, IDC_FEED_TITLE, typed));
            Softkey(1); // Add
        });
    EXPECT_EQ(result, IDOK);
    const auto shown = boxes_.Boxes();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, u"Invalid RSS Feed.");
    EXPECT_EQ(shown[0].caption, u"Internet Connection");
    EXPECT_EQ(shown[0].flags & MB_ICONMASK, MB_ICONEXCLAMATION);
    EXPECT_TRUE(seen.hiddenAtStart);
    EXPECT_TRUE(seen.shownAfterNext);
    EXPECT_EQ(seen.title, u"World - CBSNews.com");
    EXPECT_TRUE(seen.newsTicked);
    EXPECT_TRUE(seen.addressLocked);
    EXPECT_TRUE(seen.hiddenAfterReturn);
    EXPECT_TRUE(seen.addressFreeAgain);
    EXPECT_EQ(ListedTitles(KIND_RSS), (std::vector<std::u16string>{std::u16string(80, u'T') + u"..."}));
    EXPECT_EQ(ListedAddresses(KIND_RSS), (std::vector<std::u16string>{WideUrl("/world.xml")}));
    EXPECT_EQ(StoredChannels(KIND_RSS), 1);
    LONG entries = 0;
    ServiceOf(KIND_RSS).CountItems(entries);
    EXPECT_GT(entries, 0);
    EXPECT_EQ(recorder_.Kinds(), (std::vector<int>{NOTIFY_CHANNELS_RELOADED}));
}

TEST_F(FeedUrlTest, APodcastFeedGoesToThePodcastReader) {
    Serve("/show.xml", CorpusFile("feeds/podcastparser/itunes_type_serial.rss"));
    bool podcastTicked = false;
    CImportFeedUrlDialog page;
    const INT_PTR result = RunDriven([&] { return page.DoModal(); },
                                     [&] {
                                         HWND d = WaitForFront(u"New Channel");
                                         ASSERT_TRUE(d);
                                         ASSERT_TRUE(TypeInto(d, IDC_FEED_URL, WideUrl("/show.xml")));
                                         Softkey(1);
                                         ASSERT_TRUE(WaitFor([&] { return SecondStepShown(d); }));
                                         podcastTicked = IsChecked(d, IDC_DESTINATION_PODCAST);
                                         Softkey(1);
                                     });
    EXPECT_EQ(result, IDOK);
    EXPECT_TRUE(podcastTicked);
    EXPECT_EQ(boxes_.Count(), 0u);
    EXPECT_EQ(ListedTitles(KIND_PODCAST), (std::vector<std::u16string>{u"HTML Podcast with ITunes type"}));
    EXPECT_TRUE(ListedTitles(KIND_RSS).empty());
}

// A feed that is not well-formed but whole and plainly readable (a stray '&', an entity nobody
// declared, a channel left open) is added as a refresh would read it, with the entries the reading
// keeps; its charset is the server's, not an entry's quoted meta tag.
TEST_F(FeedUrlTest, AReadableFeedThatIsNotWellFormedIsAdded) {
    Serve("/broken.xml",
          "<?xml version=\"1.0\"?><rss version=\"2.0\"><channel><title>Fish & Chips &mdash; Daily</title>"
          "<item><title>Caf\xC3\xA9 one</title><link>http://example.org/1</link>"
          "<description>&lt;meta charset=iso-8859-1&gt;first</description></item>"
          "<item><title>Two &nbsp;here</title><link>http://example.org/2</link></item>"
          "<item><title>Three</title><link>http://example.org/3</link></item></rss>",
          200, "application/rss+xml; charset=utf-8");
    std::u16string title;
    CImportFeedUrlDialog page;
    const INT_PTR result = RunDriven([&] { return page.DoModal(); },
                                     [&] {
                                         HWND d = WaitForFront(u"New Channel");
                                         ASSERT_TRUE(d);
                                         ASSERT_TRUE(TypeInto(d, IDC_FEED_URL, WideUrl("/broken.xml")));
                                         Softkey(1);
                                         ASSERT_TRUE(WaitFor([&] { return SecondStepShown(d); }));
                                         title = GetDlgItemTextString(d, IDC_FEED_TITLE);
                                         Softkey(1);
                                     });
    EXPECT_EQ(result, IDOK);
    EXPECT_EQ(boxes_.Count(), 0u);
    EXPECT_EQ(title, u"Fish & Chips \u2014 Daily");
    HandleList channels;
    ServiceOf(KIND_RSS).GetListHandleManager().GetChannelHandles(channels);
    ASSERT_EQ(channels.size(), 1u);
    ASSERT_TRUE(ServiceOf(KIND_RSS).LoadItems(channels[0]));
    auto* channel = As<Channel>(channels[0]);
    ASSERT_EQ(channel->GetChildCount(), 3);
    std::vector<std::u16string> titles;
    for (int i = 0; i < channel->GetChildCount(); ++i)
        titles.push_back(channel->GetItemAt(i)->GetTitle());
    std::sort(titles.begin(), titles.end());
    EXPECT_EQ(titles, (std::vector<std::u16string>{u"Caf\u00E9 one", u"Three", u"Two \u00A0here"}));
}

// An episode whose link and file are named relative to the feed is stored under the addresses
// they name, read against the address the feed was added from.
TEST_F(FeedUrlTest, RelativeEpisodeAddressesAreStoredAgainstTheFeedsAddress) {
    Serve("/shows/relative.xml",
          "<rss version=\"2.0\"><channel><title>Show</title><item><title>One</title>"
          "<link>one.html</link><enclosure url=\"media/one.mp3\"/></item></channel></rss>");
    CImportFeedUrlDialog page;
    const INT_PTR result =
        RunDriven([&] { return page.DoModal(); },
                  [&] {
                      HWND d = WaitForFront(u"New Channel");
                      ASSERT_TRUE(d);
                      ASSERT_TRUE(TypeInto(d, IDC_FEED_URL, WideUrl("/shows/relative.xml")));
                      Softkey(1);
                      ASSERT_TRUE(WaitFor([&] { return Visible(d, IDC_FEED_TITLE); }));
                      Softkey(1);
                  });
    EXPECT_EQ(result, IDOK);
    HandleList channels;
    ServiceOf(KIND_PODCAST).GetListHandleManager().GetChannelHandles(channels);
    ASSERT_EQ(channels.size(), 1u);
    ASSERT_TRUE(ServiceOf(KIND_PODCAST).LoadItems(channels[0]));
    auto* channel = As<Channel>(channels[0]);
    ASSERT_EQ(channel->GetChildCount(), 1);
    const auto* episode = dynamic_cast<const PodItem*>(channel->GetItemAt(0));
    ASSERT_NE(episode, nullptr);
    EXPECT_EQ(episode->GetLink(), WideUrl("/shows/one.html"));
    EXPECT_EQ(episode->GetEnclosureLink(), WideUrl("/shows/media/one.mp3"));
}

// Next and Add read the address by one rule: an address without its web scheme is refused at
// Next as it would be at Add, before any request; one with the scheme in capitals and blanks around
// it passes both steps and is stored trimmed.
TEST_F(FeedUrlTest, BothStepsReadTheAddressByOneRule) {
    Serve("/world.xml", CorpusFile("feeds/real/0c1cef22da7ddc10.xml"));
    const std::string hostPath = Url("/world.xml").substr(std::string("http://").size());
    const std::u16string capitals = u"HTTP://" + Utf8ToWide(hostPath);
    struct {
        size_t requestsAfterBareNext = 99;
        bool secondStepAfterBareNext = true, secondStepAfterNext = false;
    } seen;
    CImportFeedUrlDialog page;
    const INT_PTR result = RunDriven([&] { return page.DoModal(); },
                                     [&] {
                                         HWND d = WaitForFront(u"New Channel");
                                         ASSERT_TRUE(d);
                                         ASSERT_TRUE(TypeInto(d, IDC_FEED_URL, Utf8ToWide(hostPath)));
                                         Softkey(1); // Next
                                         ASSERT_TRUE(WaitFor([&] { return boxes_.Count() == 1; }));
                                         seen.requestsAfterBareNext = Requests().size();
                                         seen.secondStepAfterBareNext = Visible(d, IDC_FEED_TITLE);
                                         ASSERT_TRUE(TypeInto(d, IDC_FEED_URL, u"  " + capitals + u" "));
                                         Softkey(1); // Next
                                         ASSERT_TRUE(WaitFor([&] { return Visible(d, IDC_FEED_TITLE); }));
                                         seen.secondStepAfterNext = true;
                                         Softkey(1); // Add
                                     });
    EXPECT_EQ(result, IDOK);
    const auto shown = boxes_.Boxes();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, u"Connecting error!");
    EXPECT_EQ(shown[0].caption, u"Internet Connection");
    EXPECT_EQ(seen.requestsAfterBareNext, 0u);
    EXPECT_FALSE(seen.secondStepAfterBareNext);
    EXPECT_TRUE(seen.secondStepAfterNext);
    EXPECT_EQ(Requests().size(), 1u);
    EXPECT_EQ(ListedAddresses(KIND_RSS), (std::vector<std::u16string>{capitals}));
}

// A tap on a softkey of the page's bar, as a person taps it.
void TapSoftkey(HWND page, int side) {
    RECT bar{};
    GetWindowRect(SHFindMenuBar(page), &bar);
    const int quarter = (bar.right - bar.left) / 4;
    WindowServer::Instance().Tap(side == 0 ? bar.left + quarter : bar.right - quarter,
                                 (bar.top + bar.bottom) / 2);
}

// While the error box of Next is up, the page behind it takes no taps: "Next" tapped three times
// behind the box sends no request and stacks no box, and once the box is answered the page works.
TEST_F(FeedUrlTest, TapsBehindTheErrorBoxReachNothing) {
    Serve("/broken.xml", "<html>Internal error</html>", 500, "text/html");
    std::atomic<int> shown{0};
    MessageBoxHandler recorder = SetMessageBoxHandler(
        [&](HWND owner, std::u16string_view text, std::u16string_view caption, UINT flags) {
            ++shown;
            return ShowScreenMessageBox(owner, text, caption, flags);
        });
    struct {
        bool boxShown = false, pageDisabled = false, boxesAnswered = false;
        size_t requestsBehind = 0;
        int boxesBehind = 0;
    } seen;
    std::atomic<bool> done{false};
    CImportFeedUrlDialog page;
    std::thread driver([&] {
        // Answers every box still up, front first; false when one stays.
        auto answerBoxes = [&] {
            for (int i = 0; i < 8; ++i) {
                HWND box = FindWindowOfThisProcess(kMessageBoxClass, nullptr);
                if (!box)
                    return true;
                ctltest::TapWindow(GetDlgItem(box, IDOK));
                WaitFor([&] { return !IsWindow(box); });
            }
            return FindWindowOfThisProcess(kMessageBoxClass, nullptr) == nullptr;
        };
        HWND d = WaitForFront(u"New Channel");
        if (d && TypeInto(d, IDC_FEED_URL, WideUrl("/broken.xml"))) {
            TapSoftkey(d, 1); // Next
            HWND box = wintest::WaitForBox(u"Internet Connection");
            seen.boxShown = box != nullptr;
            seen.pageDisabled = !IsWindowEnabled(d);
            if (box) {
                for (int i = 0; i < 3; ++i)
                    TapSoftkey(d, 1);
                const fs::path shot = fs::path(NZ_BINARY_DIR) / "screenshots" / "feed-url-error-box.png";
                fs::create_directories(shot.parent_path());
                WindowServer::Instance().SaveScreenPng(shot);
                // The box's OK comes after the three taps: they have been handled once it closes.
                ctltest::TapWindow(GetDlgItem(box, IDOK));
                WaitFor([&] { return !IsWindow(box); });
                seen.boxesAnswered = answerBoxes();
                seen.requestsBehind = Requests().size();
                seen.boxesBehind = shown.load();
            }
            TapSoftkey(d, 0); // Return
        }
        if (!WaitFor([&] { return done.load(); })) {
            answerBoxes();
            if (HWND front = GetForegroundWindow())
                PostMessage(front, WM_CLOSE, 0, 0);
        }
    });
    const INT_PTR result = page.DoModal();
    done = true;
    driver.join();
    SetMessageBoxHandler(std::move(recorder));
    EXPECT_EQ(result, IDCANCEL);
    ASSERT_TRUE(seen.boxShown) << "Next showed no box";
    EXPECT_TRUE(seen.pageDisabled);
    EXPECT_TRUE(seen.boxesAnswered);
    EXPECT_EQ(seen.requestsBehind, 1u);
    EXPECT_EQ(seen.boxesBehind, 1);
    EXPECT_EQ(StoredChannels(KIND_RSS), 0);
}

TEST_F(FeedUrlTest, ReturnOnTheAddressStepAddsNothing) {
    CImportFeedUrlDialog page;
    const INT_PTR result = RunDriven([&] { return page.DoModal(); },
                                     [&] {
                                         HWND d = WaitForFront(u"New Channel");
                                         ASSERT_TRUE(d);
                                         Softkey(1); // Next with no address: nothing is fetched
                                         Softkey(0);
                                     });
    EXPECT_EQ(result, IDCANCEL);
    EXPECT_EQ(boxes_.Count(), 0u);
    EXPECT_TRUE(Requests().empty());
    EXPECT_EQ(StoredChannels(KIND_RSS), 0);
}

} // namespace
