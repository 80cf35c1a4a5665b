// The new-channel wizard's start page: each source opens its page; a page that adds channels ends the
// wizard, one left with Back or Return brings the start page back, with the address it was left with.
// An address that fails says so in one box, whatever the failure was.
#include "WizardTestSupport.h"

#include "platform/window/Cursor.h"
#include "ui/dialogs/CImportChannelDialog.h"

namespace {

using namespace dlgtest;

using NewChannelTest = WizardTest;

TEST_F(NewChannelTest, EachSourceOpensItsPageAndAnAddingPageEndsTheWizard) {
    Serve("/subscriptions.opml", CorpusFile("feeds/feedvalidator/opml/clean/subscriptionList.opml"));
    std::vector<std::u16string> pages;
    bool highlightsTicked = false;
    CImportChannelDialog wizard;
    const INT_PTR result =
        RunDriven([&] { return wizard.DoModal(); },
                  [&] {
                      HWND start = WaitForFront(u"New Channel");
                      ASSERT_TRUE(start);
                      highlightsTicked = IsChecked(start, IDC_IMPORT_HIGHLIGHTS);
                      // The directory does not answer: the list says so and closes; the start page stays.
                      Softkey(1);
                      ASSERT_TRUE(WaitFor([&] { return boxes_.Count() == 1; }));
                      ASSERT_TRUE(WaitFor([&] { return GetForegroundWindow() == start; }));
                      for (int radio : {IDC_IMPORT_FEED_URL, IDC_IMPORT_OPML_FILE}) {
                          Tap(start, radio);
                          ASSERT_TRUE(WaitFor([&] { return IsChecked(start, radio); }));
                          Softkey(1);
                          HWND page = WaitForFront(u"New Channel", start);
                          ASSERT_TRUE(page);
                          pages.push_back(GetDlgItem(page, IDC_FEED_URL) ? u"feed" : u"file");
                          Softkey(0); // Return, Back
                          ASSERT_TRUE(WaitFor([&] { return GetForegroundWindow() == start; }));
                      }
                      Tap(start, IDC_IMPORT_OPML_URL);
                      ASSERT_TRUE(WaitFor([&] { return IsChecked(start, IDC_IMPORT_OPML_URL); }));
                      Softkey(1);
                      HWND page = WaitForFront(u"New Channel", start);
                      ASSERT_TRUE(page);
                      ASSERT_TRUE(TypeInto(page, IDC_OPML_URL, WideUrl("/subscriptions.opml")));
                      Softkey(1);
                  });
    EXPECT_EQ(result, IDOK);
    EXPECT_TRUE(highlightsTicked);
    EXPECT_EQ(pages, (std::vector<std::u16string>{u"feed", u"file"}));
    EXPECT_EQ(boxes_.Boxes().at(0).text, u"Please access online to connect to our services.");
    EXPECT_EQ(StoredChannels(KIND_RSS), 13);
}

// Opens the page of `source` from the start page in front, as a person does: the source's radio,
// then Next. The page, or null.
HWND OpenPage(HWND start, int source) {
    Tap(start, source);
    if (!WaitFor([&] { return IsChecked(start, source); }))
        return nullptr;
    Softkey(1);
    return WaitForFront(u"New Channel", start);
}

// Every way the fetch of a typed address can fail gives one box, the one that says what failed: a
// failed connection (closed port, unknown host, untrusted certificate) the request's own, an answer
// that is no feed or list the page's. Return and the same source again bring the page back with the
// address typed, on both address pages.
TEST_F(NewChannelTest, AFailedAddressGivesOneBoxAndComesBackAsTyped) {
    Serve("/empty.xml", "");
    nztest::TestCertificate cert = nztest::MakeSelfSignedCertificate();
    nztest::LoopbackServer tls(cert);
    tls->Get(".*", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("<rss version=\"2.0\"><channel><title>T</title></channel></rss>", "text/xml");
    });
    tls.Start();
    const std::u16string connecting = u"Connecting error!";
    const struct {
        int source, field;
        std::u16string address;
        std::u16string box;
    } cases[] = {
        {IDC_IMPORT_FEED_URL, IDC_FEED_URL, u"http://127.0.0.1:1/feed.xml", connecting},
        {IDC_IMPORT_FEED_URL, IDC_FEED_URL, u"http://nosuchhost.invalid/feed.xml", connecting},
        {IDC_IMPORT_FEED_URL, IDC_FEED_URL, Utf8ToWide(tls.Url("/feed.xml", true)), connecting},
        {IDC_IMPORT_FEED_URL, IDC_FEED_URL, WideUrl("/missing.xml"), u"Invalid RSS Feed."},
        {IDC_IMPORT_FEED_URL, IDC_FEED_URL, WideUrl("/empty.xml"), u"Invalid RSS Feed."},
        {IDC_IMPORT_OPML_URL, IDC_OPML_URL, u"http://127.0.0.1:1/list.opml", connecting},
        {IDC_IMPORT_OPML_URL, IDC_OPML_URL, Utf8ToWide(tls.Url("/list.opml", true)), connecting},
        {IDC_IMPORT_OPML_URL, IDC_OPML_URL, WideUrl("/missing.opml"), u"Invalid OPML format!"},
        {IDC_IMPORT_OPML_URL, IDC_OPML_URL, WideUrl("/empty.xml"), u"Invalid OPML format!"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(WideToUtf8(c.address));
        nztest::MessageBoxRecorder boxes;
        std::u16string shownAgain;
        CImportChannelDialog wizard;
        const INT_PTR result =
            RunDriven([&] { return wizard.DoModal(); },
                      [&] {
                          HWND start = WaitForFront(u"New Channel");
                          ASSERT_TRUE(start);
                          HWND page = OpenPage(start, c.source);
                          ASSERT_TRUE(page);
                          ASSERT_TRUE(TypeInto(page, c.field, c.address));
                          Softkey(1); // Next, Import
                          // The page takes keys again once its arrow is back.
                          ASSERT_TRUE(WaitFor([&] {
                              return boxes.Count() > 0 && GetCursor() == LoadCursor(nullptr, IDC_ARROW);
                          }));
                          Softkey(0); // Return, Back
                          ASSERT_TRUE(WaitFor([&] { return GetForegroundWindow() == start; }));
                          page = OpenPage(start, c.source);
                          ASSERT_TRUE(page);
                          shownAgain = GetDlgItemTextString(page, c.field);
                          Softkey(0);
                          ASSERT_TRUE(WaitFor([&] { return GetForegroundWindow() == start; }));
                          Softkey(0); // Cancel
                      });
        EXPECT_EQ(result, IDCANCEL);
        std::vector<std::u16string> texts;
        for (const auto& box : boxes.Boxes())
            texts.push_back(box.text);
        EXPECT_EQ(texts, std::vector<std::u16string>{c.box});
        EXPECT_EQ(shownAgain, c.address);
    }
    EXPECT_EQ(StoredChannels(KIND_RSS), 0);
    EXPECT_EQ(StoredChannels(KIND_PODCAST), 0);
}

} // namespace
