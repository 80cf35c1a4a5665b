// The new-channel wizard's start page: each source opens its page; a page that adds channels ends the
// wizard, one left with Back or Return brings the start page back.
#include "WizardTestSupport.h"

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

} // namespace
