// The OPML address page against a loopback list site: lists of the corpus, one that is no XML, and an
// address that is refused before anything is fetched.
#include "WizardTestSupport.h"

#include "platform/controls/MenuBar.h"
#include "platform/window/Screen.h"
#include "ui/dialogs/CImportOpmlUrlDialog.h"

namespace {

using namespace dlgtest;

using OpmlUrlTest = WizardTest;

TEST_F(OpmlUrlTest, TheListsFeedsAreAddedAndAListThatIsNoXmlIsRefused) {
    const std::string opml = "feeds/feedvalidator/opml/";
    Serve("/subscriptions.opml", CorpusFile(opml + "clean/subscriptionList.opml"));
    Serve("/states.opml", CorpusFile(opml + "clean/states.opml"));
    Serve("/broken.opml", CorpusFile(opml + "errors/notwellformed.opml"));
    const struct {
        const char* path;
        INT_PTR result;
        int listed;
        size_t boxes;
    } cases[] = {
        {"/broken.opml", IDCANCEL, 0, 1},
        {"/states.opml", IDOK, 0, 1},
        {"/subscriptions.opml", IDOK, 13, 1},
        {"/subscriptions.opml", IDOK, 13, 1}, // again: nothing new
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        CImportOpmlUrlDialog page;
        const INT_PTR result =
            RunDriven([&] { return page.DoModal(); },
                      [&] {
                          HWND d = WaitForFront(u"New Channel");
                          ASSERT_TRUE(d);
                          EXPECT_TRUE(IsChecked(d, IDC_DESTINATION_NEWS));
                          ASSERT_TRUE(TypeInto(d, IDC_OPML_URL, WideUrl(c.path)));
                          const size_t before = boxes_.Count();
                          Softkey(1);
                          if (c.result == IDCANCEL) {
                              ASSERT_TRUE(WaitFor([&] { return boxes_.Count() == before + 1; }));
                              Softkey(0);
                          }
                      });
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(static_cast<int>(ListedTitles(KIND_RSS).size()), c.listed);
        EXPECT_EQ(boxes_.Count(), c.boxes);
    }
    EXPECT_EQ(boxes_.Boxes()[0].text, u"Invalid OPML format!");
    EXPECT_EQ(StoredChannels(KIND_RSS), 13);
}

TEST_F(OpmlUrlTest, ALongListIsStoredWholeWhileThePageKeepsServingItsMessages) {
    constexpr int kFeeds = 5000;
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
                      const fs::path shots = fs::path(NZ_BINARY_DIR) / "screenshots";
                      fs::create_directories(shots);
                      EXPECT_TRUE(WindowServer::Instance().SaveScreenPng(shots / "import-opml-url-busy.png"));
                      Softkey(1);
                      const int w = Screen::Instance().Width(), h = Screen::Instance().Height();
                      WindowServer::Instance().Tap(w * 3 / 4, h - GetMenuBarHeight() / 2);
                      served = served && ticks.Advance();
                      ReleaseHeld();
                  });
    EXPECT_TRUE(served) << "the UI thread served nothing while the list was on its way";
    EXPECT_EQ(result, IDOK);
    const auto requests = Requests();
    EXPECT_EQ(std::ranges::count_if(requests, [](const Request& r) { return r.path == "/long.opml"; }), 1);
    EXPECT_EQ(StoredChannels(KIND_RSS), kFeeds);
    EXPECT_EQ(ListedTitles(KIND_RSS).size(), static_cast<size_t>(kFeeds));
    EXPECT_EQ(boxes_.Count(), 0u);
}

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
