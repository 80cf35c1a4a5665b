// The OPML address page against a loopback list site: lists of the corpus, one that is no XML, one
// whole but not well-formed, one cut short, one in a charset nobody named, and an
// address that is refused before anything is fetched.
#include "WizardTestSupport.h"

#include "platform/controls/MenuBar.h"
#include "platform/window/Screen.h"
#include "ui/dialogs/CImportOpmlUrlDialog.h"

namespace {

using namespace dlgtest;

using OpmlUrlTest = WizardTest;

// One page is run per case in turn against the same store, so the expected counts add up from case
// to case: broken.opml and cut.opml each add a box and no feed, ampersand.opml brings the listed
// titles to 2, undeclared.opml to 3, states.opml leaves them at 3, and subscriptions.opml brings
// them to 16, where a second import of it leaves them.
TEST_F(OpmlUrlTest, TheListsFeedsAreAddedAndAListThatIsNoXmlIsRefused) {
    const std::string opml = "feeds/feedvalidator/opml/";
    Serve("/subscriptions.opml", CorpusFile(opml + "clean/subscriptionList.opml"));
    Serve("/states.opml", CorpusFile(opml + "clean/states.opml"));
    Serve("/broken.opml", "This is no list.\n");
    // Whole but not well-formed, as people's lists often are: read by recovery.
    Serve("/ampersand.opml", R"(<?xml version="1.0"?><opml version="1.1"><body>
<outline text="News & Politics" type="rss" xmlUrl="http://one.test/rss?a=1&b=2"/>
<outline text="Wait&hellip; &colon;" type="rss" xmlUrl="http://two.test/rss"/>
</body></opml>)");
    // Cut short: refused whole, not half imported.
    Serve("/cut.opml", R"(<?xml version="1.0"?><opml version="1.1"><body>
<outline text="Three" type="rss" xmlUrl="http://three.test/rss"/>
<outline text="Four" type="rss" xmlUrl="http://four.te)");
    // Neither labelled nor declared, in windows-1252.
    Serve("/undeclared.opml", "<opml version=\"1.0\"><body><outline text=\"Caf\xE9\" type=\"rss\" "
                              "xmlUrl=\"http://cafe.test/rss\"/></body></opml>");
    // The expected return of DoModal, then the news titles listed and the boxes shown so far in
    // the whole test, not by this case alone.
    const struct {
        const char* path;
        INT_PTR result;
        int listed;
        size_t boxes;
    } cases[] = {
        {"/broken.opml", IDCANCEL, 0, 1},
        {"/cut.opml", IDCANCEL, 0, 2},
        {"/ampersand.opml", IDOK, 2, 2},
        {"/undeclared.opml", IDOK, 3, 2},
        {"/states.opml", IDOK, 3, 2},
        {"/subscriptions.opml", IDOK, 16, 2},
        {"/subscriptions.opml", IDOK, 16, 2}, // again: nothing new
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        CImportOpmlUrlDialog page;
        const INT_PTR result =
            RunDriven([&] { return page.DoModal(); },
                      [&] {
                          // A fresh page opens with the news destination ticked, so every case
                          // imports into the news list.
                          HWND d = WaitForFront(u"New Channel");
                          ASSERT_TRUE(d);
                          EXPECT_TRUE(IsChecked(d, IDC_DESTINATION_NEWS));
                          ASSERT_TRUE(TypeInto(d, IDC_OPML_URL, WideUrl(c.path)));
                          // Taken before Import so that a refusal can be recognised by exactly one
                          // box more.
                          const size_t before = boxes_.Count();
                          Softkey(1);
                          // A refused list leaves the page open behind its box; only the Cancel
                          // softkey pressed after the box has appeared ends DoModal with IDCANCEL.
                          if (c.result == IDCANCEL) {
                              ASSERT_TRUE(WaitFor([&] { return boxes_.Count() == before + 1; }));
                              Softkey(0);
                          }
                      });
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(static_cast<int>(ListedTitles(KIND_RSS).size()), c.listed);
        EXPECT_EQ(boxes_.Count(), c.boxes);
    }
    // The no-XML list and the cut-short one are refused with the same message.
    for (const auto& box : boxes_.Boxes())
        EXPECT_EQ(box.text, u"Invalid OPML format!");
    // The store holds 16 news channels, as many as were listed, so the repeated import stored no
    // second copy.
    EXPECT_EQ(StoredChannels(KIND_RSS), 16);
    const std::vector<std::u16string> titles = ListedTitles(KIND_RSS);
    // The bare "&" is kept, "&hellip;" becomes U+2026 while "&colon;" stays as written, and the
    // undeclared byte comes out as U+00E9.
    for (const std::u16string title : {u"News & Politics", u"Wait\u2026 &colon;", u"Caf\u00E9"})
        EXPECT_NE(std::find(titles.begin(), titles.end(), title), titles.end()) << WideToUtf8(title);
    const std::vector<std::u16string> addresses = ListedAddresses(KIND_RSS);
    // The bare "&" in the address's query survives as a single "&".
    EXPECT_NE(std::find(addresses.begin(), addresses.end(), u"http://one.test/rss?a=1&b=2"), addresses.end());
}

TEST_F(OpmlUrlTest, ALongListIsStoredWholeWhileThePageKeepsServingItsMessages) {
    constexpr int kFeeds = 5000;
    // The answer is held back until ReleaseHeld, so the page stays busy for as long as the driver
    // needs.
    ServeHeld("/long.opml", GeneratedList(kFeeds));
    UiTicks ticks;
    bool served = false;
    CImportOpmlUrlDialog page;
    const INT_PTR result =
        RunDriven([&] { return page.DoModal(); },
                  [&] {
                      HWND d = WaitForFront(u"New Channel");
                      ASSERT_TRUE(d);
                      ASSERT_TRUE(TypeInto(d, IDC_OPML_URL, WideUrl("/long.opml")));
                      Softkey(1); // Import
                      // While the list is on its way the page's thread serves its messages
                      // (timer ticks come after the input posted before them), and an impatient
                      // second Import, a key or a tap on the softkey, starts nothing.
                      if (WaitFor([&] { return HeldRequests() == 1; }))
                          served = ticks.Advance();
                      // The busy page is saved as a picture under the build directory.
                      const fs::path shots = fs::path(NZ_BINARY_DIR) / "screenshots";
                      fs::create_directories(shots);
                      EXPECT_TRUE(WindowServer::Instance().SaveScreenPng(shots / "import-opml-url-busy.png"));
                      // The second Import goes through the softkey key path; the tap below goes
                      // through the screen, three quarters across and half a menu bar up from the
                      // bottom.
                      Softkey(1);
                      const int w = Screen::Instance().Width(), h = Screen::Instance().Height();
                      WindowServer::Instance().Tap(w * 3 / 4, h - GetMenuBarHeight() / 2);
                      // Ticks must advance again after both extra inputs, so served stays true
                      // only if the thread kept serving after them too.
                      served = served && ticks.Advance();
                      // Releasing the list lets the fetch finish; the page then stores it and
                      // closes with IDOK.
                      ReleaseHeld();
                  });
    EXPECT_TRUE(served) << "the UI thread served nothing while the list was on its way";
    EXPECT_EQ(result, IDOK);
    const auto requests = Requests();
    // A single request for the list shows that neither extra Import started a second fetch.
    EXPECT_EQ(std::ranges::count_if(requests, [](const Request& r) { return r.path == "/long.opml"; }), 1);
    EXPECT_EQ(StoredChannels(KIND_RSS), kFeeds);
    EXPECT_EQ(ListedTitles(KIND_RSS).size(), static_cast<size_t>(kFeeds));
    EXPECT_EQ(boxes_.Count(), 0u);
}

// A file: address is refused with a box before any request reaches the loopback site, and Cancel
// then closes the page.
TEST_F(OpmlUrlTest, AnAddressThatIsNoWebAddressFetchesNothing) {
    CImportOpmlUrlDialog page;
    const INT_PTR result = RunDriven([&] { return page.DoModal(); },
                                     [&] {
                                         HWND d = WaitForFront(u"New Channel");
                                         ASSERT_TRUE(d);
                                         ASSERT_TRUE(TypeInto(d, IDC_OPML_URL, u"file:///etc/passwd"));
                                         Softkey(1);
                                         ASSERT_TRUE(WaitFor([&] { return boxes_.Count() == 1; }));
                                         Softkey(0);
                                     });
    EXPECT_EQ(result, IDCANCEL);
    EXPECT_EQ(boxes_.Boxes()[0].text, u"Connecting error!");
    EXPECT_TRUE(Requests().empty());
}

} // namespace
