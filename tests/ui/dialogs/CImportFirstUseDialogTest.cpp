// The welcome page's four choices and its Cancel, as they leave GFIRSTUSE and the channel lists; the
// service does not answer, so the local default lists serve.
#include "WizardTestSupport.h"

#include "ui/dialogs/CImportFirstUseDialog.h"

namespace {

using namespace dlgtest;

struct WelcomeCase {
    const char* name;
    int radio;   // 0: leave the first choice ticked
    int softkey; // 1 Next, 0 Cancel
    DWORD firstUse;
    LONG news;
    LONG podcasts;
};

void PrintTo(const WelcomeCase& c, std::ostream* os) {
    *os << c.name;
}

const WelcomeCase kWelcomeCases[] = {
    {"ImportAllChannels", 0, 1, 1, 13, 8},
    {"SelectImportChannels", IDC_FIRST_USE_SELECT, 1, 1, 0, 0},
    {"RemindMeLater", IDC_FIRST_USE_LATER, 1, 0, 0, 0},
    {"DontImport", IDC_FIRST_USE_NONE, 1, 1, 0, 0},
    {"Cancel", 0, 0, 0, 0, 0},
};

class WelcomeTest : public WizardTest, public testing::WithParamInterface<WelcomeCase> {
protected:
    void SetUp() override {
        WizardTest::SetUp();
        SetUiLanguageIdSource([] { return LANGID(0x409); });
        CRegData& settings = CRegData::GetInstance();
        savedFirstUse_ = settings.GetFirstUse();
        settings.SetFirstUse(0);
        settings.Save();
    }
    void TearDown() override {
        CRegData::GetInstance().SetFirstUse(savedFirstUse_);
        WizardTest::TearDown();
    }
    int savedFirstUse_ = 0;
};

TEST_P(WelcomeTest, TheChoiceAndWhatItLeaves) {
    const WelcomeCase& c = GetParam();
    bool firstTicked = false;
    std::u16string listTitle;
    CImportFirstUseDialog page;
    RunDriven([&] { return page.DoModal(); },
              [&] {
                  HWND d = WaitForFront(u"Welcome to Nuvra Zavive");
                  ASSERT_TRUE(d);
                  firstTicked = IsChecked(d, IDC_FIRST_USE_ALL);
                  if (c.radio) {
                      Tap(d, c.radio);
                      ASSERT_TRUE(WaitFor([&] { return IsChecked(d, c.radio); }));
                  }
                  Softkey(c.softkey);
                  if (c.radio == IDC_FIRST_USE_SELECT) {
                      HWND list = WaitForFront(u"Import News Channel");
                      ASSERT_TRUE(list);
                      listTitle = GetWindowTextString(list);
                      Softkey(0); // nothing picked after all
                  }
              });
    EXPECT_TRUE(firstTicked);
    if (c.radio == IDC_FIRST_USE_SELECT) {
        EXPECT_EQ(listTitle, u"Import News Channel");
    }
    DWORD stored = 99;
    RegReadDword(HKEY_CURRENT_USER, REG_KEY_SETTINGS, u"GFIRSTUSE", stored);
    EXPECT_EQ(stored, c.firstUse);
    EXPECT_EQ(CRegData::GetInstance().GetFirstUse(), static_cast<int>(c.firstUse));
    EXPECT_EQ(StoredChannels(KIND_RSS), c.news);
    EXPECT_EQ(StoredChannels(KIND_PODCAST), c.podcasts);
    EXPECT_EQ(boxes_.Count(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Choices, WelcomeTest, testing::ValuesIn(kWelcomeCases),
                         [](const auto& info) { return std::string(info.param.name); });

using WelcomeImportTest = WelcomeTest;

// "Import all channels" with long lists from the directory: the page's thread serves its messages
// while the news list is on its way, and both lists are stored whole.
TEST_F(WelcomeImportTest, LongDefaultListsAreStoredWholeWhileThePageKeepsServingItsMessages) {
    constexpr int kNews = 3000, kPodcasts = 1000;
    ServeDirectory("/remoting/zavive/findDefaultChannel.cmd", "/news.opml");
    ServeDirectory("/remoting/zavive/findDefaultPodcast.cmd", "/podcasts.opml");
    ServeHeld("/news.opml", GeneratedList(kNews));
    Serve("/podcasts.opml", GeneratedList(kPodcasts));
    UiTicks ticks;
    bool served = false;
    CImportFirstUseDialog page;
    const INT_PTR result = RunDriven([&] { return page.DoModal(); },
                                     [&] {
                                         ASSERT_TRUE(WaitForFront(u"Welcome to Nuvra Zavive"));
                                         Softkey(1); // Next, with "Import all channels" ticked
                                         if (WaitFor([&] { return HeldRequests() == 1; }))
                                             served = ticks.Advance();
                                         Softkey(1); // again, while the lists come: starts nothing
                                         ReleaseHeld();
                                     });
    EXPECT_TRUE(served) << "the UI thread served nothing while the news list was on its way";
    EXPECT_EQ(result, IDOK);
    EXPECT_EQ(StoredChannels(KIND_RSS), kNews);
    EXPECT_EQ(StoredChannels(KIND_PODCAST), kPodcasts);
    EXPECT_EQ(CRegData::GetInstance().GetFirstUse(), 1);
    EXPECT_EQ(boxes_.Count(), 0u);
}

// "Import all channels" stores the lists aside: while the store waits for the database, the page's
// thread still serves its messages.
TEST_F(WelcomeImportTest, TheListsAreStoredWhileThePageKeepsServingItsMessages) {
    ServeDirectory("/remoting/zavive/findDefaultChannel.cmd", "/news.opml");
    ServeDirectory("/remoting/zavive/findDefaultPodcast.cmd", "/podcasts.opml");
    Serve("/news.opml", GeneratedList(3));
    Serve("/podcasts.opml", GeneratedList(2));
    CImportFirstUseDialog page;
    const HeldStore seen = RunHoldingTheStore([&] { return page.DoModal(); },
                                              [&] {
                                                  ASSERT_TRUE(WaitForFront(u"Welcome to Nuvra Zavive"));
                                                  Softkey(1); // Next, with "Import all channels" ticked
                                              });
    EXPECT_TRUE(seen.stored) << "nothing was stored";
    EXPECT_TRUE(seen.served) << "the UI thread served nothing while the lists were stored";
    EXPECT_EQ(seen.result, IDOK);
    EXPECT_EQ(StoredChannels(KIND_RSS), 3);
    EXPECT_EQ(StoredChannels(KIND_PODCAST), 2);
    EXPECT_EQ(boxes_.Count(), 0u);
}

} // namespace
