// The wizards as a person sees them: the welcome wizard walked in the SDL window on a virtual X
// display, and every page of the new-channel wizard and the purge dialog on both screen sizes. The
// screenshots go to <build>/screenshots for a person to look at.
#include "VirtualDisplay.h"
#include "WizardTestSupport.h"

#include "platform/controls/TreeView.h"
#include "platform/window/Cursor.h"
#include "platform/window/Screen.h"
#include "ui/dialogs/CImportChannelDialog.h"
#include "ui/dialogs/CImportFeedUrlDialog.h"
#include "ui/dialogs/CImportFileDialog.h"
#include "ui/dialogs/CImportFirstUseDialog.h"
#include "ui/dialogs/CImportOpmlUrlDialog.h"
#include "ui/dialogs/CPurgeDialog.h"

namespace {

using namespace dlgtest;

// Walks the reader's wizards and dialogs as a person would, each run modally through RunDriven
// while a driver taps, types and presses softkeys, saving a screenshot of every page. The first
// test starts a virtual X display, points DISPLAY at it and opens the SDL window, skipping if
// either fails; it then chooses the select option, ticks one channel on the news and on the
// podcast page, and checks that one of each is listed and the first-use flag is 1. The second test
// serves a feed, subscribes one channel, then for each of two screen modes shoots every wizard
// page and the purge dialog before leaving with the left softkey, and finally puts the old mode
// back. Every shot lands in the folder this method creates if missing.
fs::path ShotFolder() {
    const fs::path folder = fs::path(NZ_BINARY_DIR) / "screenshots";
    fs::create_directories(folder);
    return folder;
}

// Lets the dialog in front paint, then saves what the screen shows.
bool Shoot(HWND dialog, const std::string& name) {
    // The wait and the posted no-op message give the dialog's loop a chance to run pending
    // painting before the screen is read.
    Sleep(150);
    PostMessage(dialog, WM_NULL, 0, 0);
    const fs::path path = ShotFolder() / (name + ".png");
    // Removing an earlier shot first keeps the size check below from passing on a stale file.
    fs::remove(path);
    return WaitFor([&] { return WindowServer::Instance().SaveScreenPng(path) && fs::file_size(path) > 0; });
}

// Ticks the first channel of the tree's first folder with a tap on its label, once the list is
// loaded and the wait cursor gone, as a person waits before picking.
void TickFirstChannel(HWND tree) {
    HTREEITEM channel = nullptr;
    // Both must hold: a channel under the first folder means the list has loaded, and the arrow
    // cursor means the wait cursor is gone.
    ASSERT_TRUE(WaitFor([&] {
        const HTREEITEM folder = TreeView_GetRoot(tree);
        channel = folder ? TreeView_GetChild(tree, folder) : nullptr;
        return channel && GetCursor() == LoadCursor(nullptr, IDC_ARROW);
    }));
    RECT r{};
    // TRUE asks for the label's rectangle only, so the tap lands on the text.
    TreeView_GetItemRect(tree, channel, &r, TRUE);
    ctltest::TapWindow(tree, (r.left + r.right) / 2, (r.top + r.bottom) / 2);
    ASSERT_TRUE(WaitFor([&] { return TreeView_GetCheckState(tree, channel) == TRUE; }));
}

using ImportWizardScreens = WizardTest;

TEST_F(ImportWizardScreens, TheWelcomeWizardInTheSdlWindow) {
    nztest::VirtualDisplay x;
    if (!x.Start())
        GTEST_SKIP() << "no Xvfb";
    // Set before OpenDisplay so SDL connects to the virtual display rather than any other.
    setenv("DISPLAY", x.Name().c_str(), 1);
    WindowServer& server = WindowServer::Instance();
    if (!server.OpenDisplay("Nuvra Zavive welcome"))
        GTEST_SKIP() << "SDL could not open a window on " << x.Name();
    // A fixed US English language id makes the dialog titles match the English strings waited for
    // below.
    SetUiLanguageIdSource([] { return LANGID(0x409); });
    CImportFirstUseDialog welcome;
    RunDriven([&] { return welcome.DoModal(); },
              [&] {
                  HWND page = WaitForFront(u"Welcome to Nuvra Zavive");
                  ASSERT_TRUE(page);
                  EXPECT_TRUE(Shoot(page, "welcome-1-choices"));
                  Tap(page, IDC_FIRST_USE_SELECT);
                  // The option must be checked before the right softkey, or the wizard would not
                  // go on to the channel pages.
                  ASSERT_TRUE(WaitFor([&] { return IsChecked(page, IDC_FIRST_USE_SELECT); }));
                  Softkey(1);
                  HWND news = WaitForFront(u"Import News Channel");
                  ASSERT_TRUE(news);
                  TickFirstChannel(GetDlgItem(news, IDC_IMPORT_TREE));
                  EXPECT_TRUE(Shoot(news, "welcome-2-news"));
                  Softkey(1);
                  HWND podcasts = WaitForFront(u"Import Podcast Channel");
                  ASSERT_TRUE(podcasts);
                  TickFirstChannel(GetDlgItem(podcasts, IDC_IMPORT_TREE));
                  EXPECT_TRUE(Shoot(podcasts, "welcome-3-podcasts"));
                  Softkey(1);
              });
    server.CloseDisplay();
    // One channel was ticked on each page, so finishing the wizard leaves exactly one listed
    // channel per service.
    EXPECT_EQ(ListedTitles(KIND_RSS).size(), 1u);
    EXPECT_EQ(ListedTitles(KIND_PODCAST).size(), 1u);
    EXPECT_EQ(CRegData::GetInstance().GetFirstUse(), 1);
}

// Every page of the new-channel wizard and the purge dialog, at 480x640 and at 240x320.
TEST_F(ImportWizardScreens, EveryPageOnBothScreens) {
    SetUiLanguageIdSource([] { return LANGID(0x409); });
    Serve("/world.xml", CorpusFile("feeds/real/0c1cef22da7ddc10.xml"));
    Subscribe(ServiceOf(KIND_RSS), Feed(u"World", u"http://world.test/rss", GetWallTime()));
    Screen& screen = Screen::Instance();
    const ScreenMode old{screen.Width(), screen.Height(), screen.Dpi()};
    // The second mode is half the first in width, height and dpi; size becomes a suffix such as
    // "-240x320" on each shot name.
    for (const ScreenMode mode : {ScreenMode{480, 640, 192}, ScreenMode{240, 320, 96}}) {
        screen.Resize(mode);
        const std::string size = "-" + std::to_string(mode.width) + "x" + std::to_string(mode.height);
        CImportChannelDialog start;
        RunDriven([&] { return start.DoModal(); },
                  [&] {
                      HWND d = WaitForFront(u"New Channel");
                      ASSERT_TRUE(d);
                      EXPECT_TRUE(Shoot(d, "wizard-1-start" + size));
                      Softkey(0);
                  });
        CImportFeedUrlDialog feed;
        RunDriven([&] { return feed.DoModal(); },
                  [&] {
                      HWND d = WaitForFront(u"New Channel");
                      ASSERT_TRUE(d);
                      // The address points at the feed served above, so the right softkey can
                      // fetch it and reveal the title field.
                      ASSERT_TRUE(TypeInto(d, IDC_FEED_URL, WideUrl("/world.xml")));
                      EXPECT_TRUE(Shoot(d, "wizard-2-feed-address" + size));
                      Softkey(1);
                      ASSERT_TRUE(WaitFor([&] { return IsWindowVisible(GetDlgItem(d, IDC_FEED_TITLE)); }));
                      EXPECT_TRUE(Shoot(d, "wizard-3-feed-title" + size));
                      // The title field hides again once the address page is back; the second left
                      // softkey then leaves the wizard.
                      Softkey(0); // back to the address page
                      ASSERT_TRUE(WaitFor([&] { return !IsWindowVisible(GetDlgItem(d, IDC_FEED_TITLE)); }));
                      Softkey(0);
                  });
        CImportFileDialog file;
        RunDriven([&] { return file.DoModal(); },
                  [&] {
                      HWND d = WaitForFront(u"New Channel");
                      ASSERT_TRUE(d);
                      ASSERT_TRUE(TypeInto(d, IDC_OPML_FILE_PATH, u"\\My Documents\\channels.opml"));
                      EXPECT_TRUE(Shoot(d, "wizard-4-opml-file" + size));
                      Softkey(0);
                  });
        CImportOpmlUrlDialog address;
        RunDriven([&] { return address.DoModal(); },
                  [&] {
                      HWND d = WaitForFront(u"New Channel");
                      ASSERT_TRUE(d);
                      EXPECT_TRUE(Shoot(d, "wizard-5-opml-address" + size));
                      Softkey(0);
                  });
        CImportChannelListDialog list;
        list.SetWelcomeMode(true);
        FirstUseTwoStep = 0;
        RunDriven([&] { return list.DoModal(); },
                  [&] {
                      HWND d = WaitForFront(u"Import News Channel");
                      ASSERT_TRUE(d);
                      EXPECT_TRUE(Shoot(d, "wizard-6-channel-list" + size));
                      Softkey(0);
                  });
        CPurgeDialog purge(ServiceOf(KIND_RSS));
        RunDriven([&] { return purge.DoModal(); },
                  [&] {
                      HWND d = WaitForFront(u"Purge Data");
                      ASSERT_TRUE(d);
                      EXPECT_TRUE(Shoot(d, "purge" + size));
                      Softkey(0);
                  });
    }
    // Restores the mode read before the loop, so later tests see the screen they started with.
    screen.Resize(old);
}

} // namespace
