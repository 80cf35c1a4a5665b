// The wizards at a desktop keyboard, at both screen sizes: Enter goes forward as the page's right
// softkey does and keeps what was typed, the arrows choose a radio button and the focus shows where
// the keys act, Tab and Shift+Tab move between fields and Space ticks a box, Escape steps back as the
// left softkey does, and the address field takes the clipboard's keys and the middle button.
#include "WizardTestSupport.h"

#include "platform/window/Screen.h"
#include "ui/dialogs/CImportChannelDialog.h"
#include "ui/dialogs/CImportFeedUrlDialog.h"
#include "ui/dialogs/CImportFirstUseDialog.h"
#include "ui/dialogs/CPurgeDialog.h"

namespace {

using namespace dlgtest;

const ScreenMode kModes[] = {ScreenMode{480, 640, 192}, ScreenMode{240, 320, 96}};

std::string ModeName(const ScreenMode& mode) {
    return std::to_string(mode.width) + "x" + std::to_string(mode.height);
}

// The screen in one mode for one scope.
class ScopedMode {
public:
    explicit ScopedMode(const ScreenMode& mode) {
        Screen& screen = Screen::Instance();
        old_ = ScreenMode{screen.Width(), screen.Height(), screen.Dpi()};
        screen.Resize(mode);
    }
    ~ScopedMode() { Screen::Instance().Resize(old_); }
    ScopedMode(const ScopedMode&) = delete;
    ScopedMode& operator=(const ScopedMode&) = delete;

private:
    ScreenMode old_;
};

// The clipboards the tests fill are emptied again.
class ScopedClipboard {
public:
    ScopedClipboard() { Clear(); }
    ~ScopedClipboard() { Clear(); }
    ScopedClipboard(const ScopedClipboard&) = delete;
    ScopedClipboard& operator=(const ScopedClipboard&) = delete;

private:
    static void Clear() {
        WindowServer::Instance().SetClipboardText(u"");
        WindowServer::Instance().SetClipboardText(u"", true);
    }
};

void Key(UINT vk) {
    WindowServer::Instance().KeyPress(vk);
}

HWND Focus() {
    GUITHREADINFO info;
    return GetGUIThreadInfo(0, &info) ? info.hwndFocus : nullptr;
}

bool FocusOn(HWND dialog, int id) {
    return WaitFor([&] { return Focus() == GetDlgItem(dialog, id); });
}

// The focused button is framed: the middle of its right edge shows the accent colour.
bool Framed(HWND dialog, int id) {
    RECT r{};
    GetWindowRect(GetDlgItem(dialog, id), &r);
    return ctltest::On565(ctltest::ScreenColor(r.right - 1, (r.top + r.bottom) / 2)) ==
           ctltest::On565(controls::kAccent);
}

bool FrameMovedTo(HWND dialog, int focused, int previous) {
    return WaitFor([&] { return Framed(dialog, focused) && !Framed(dialog, previous); });
}

// Lets the dialog in front paint, then saves what the screen shows.
bool Shoot(HWND dialog, const std::string& name) {
    PostMessage(dialog, WM_NULL, 0, 0);
    const fs::path folder = fs::path(NZ_BINARY_DIR) / "screenshots";
    fs::create_directories(folder);
    const fs::path path = folder / (name + ".png");
    fs::remove(path);
    return WaitFor([&] { return WindowServer::Instance().SaveScreenPng(path) && fs::file_size(path) > 0; });
}

using WizardKeysTest = WizardTest;

// The start page, the address and Add, with nothing but keys: Down picks the address page, each Enter
// goes on as Next (and then Add) does, and the address stays where it was typed.
TEST_F(WizardKeysTest, EnterGoesForwardAsTheRightSoftkeyAndKeepsTheAddress) {
    SetUiLanguageIdSource([] { return LANGID(0x409); });
    Serve("/world.xml", CorpusFile("feeds/real/0c1cef22da7ddc10.xml"));
    for (const ScreenMode& mode : kModes) {
        SCOPED_TRACE(ModeName(mode));
        ScopedMode screen(mode);
        ServiceOf(KIND_RSS).GetListHandleManager().SetChannels({});
        const size_t requestsBefore = Requests().size();
        std::u16string kept;
        CImportChannelDialog start;
        const INT_PTR result = RunDriven(
            [&] { return start.DoModal(); },
            [&] {
                HWND chooser = WaitForFront(u"New Channel");
                ASSERT_TRUE(chooser);
                Key(VK_DOWN);
                ASSERT_TRUE(WaitFor([&] { return IsChecked(chooser, IDC_IMPORT_FEED_URL); }));
                Key(VK_RETURN); // Next
                HWND page = WaitForFront(u"New Channel", chooser);
                ASSERT_TRUE(page) << "Enter did not open the address page";
                ASSERT_TRUE(FocusOn(page, IDC_FEED_URL));
                WindowServer::Instance().TypeText(WideUrl("/world.xml"));
                ASSERT_TRUE(WaitFor(
                    [&] { return GetDlgItemTextString(page, IDC_FEED_URL) == WideUrl("/world.xml"); }));
                Key(VK_RETURN); // Next: the feed is read, its title shown
                ASSERT_TRUE(WaitFor([&] { return IsWindowVisible(GetDlgItem(page, IDC_FEED_TITLE)); }))
                    << "Enter in the address field did not go on to the title";
                kept = GetDlgItemTextString(page, IDC_FEED_URL);
                EXPECT_TRUE(Shoot(page, "wizard-after-enter-" + ModeName(mode)));
                Key(VK_RETURN); // Add
            });
        EXPECT_EQ(result, IDOK);
        EXPECT_EQ(kept, WideUrl("/world.xml"));
        const auto requests = Requests();
        ASSERT_GT(requests.size(), requestsBefore);
        EXPECT_EQ(requests.back().path, "/world.xml");
        EXPECT_EQ(ListedAddresses(KIND_RSS), (std::vector<std::u16string>{WideUrl("/world.xml")}));
    }
}

// Arrows move the choice round the group (a tap would), the frame follows the focus, and the choice
// made by keys is what Next acts on.
struct ChoosePage {
    const char* name;
    int first, second, last;
};

const ChoosePage kChoosePages[] = {
    {"Welcome", IDC_FIRST_USE_ALL, IDC_FIRST_USE_SELECT, IDC_FIRST_USE_NONE},
    {"NewChannel", IDC_IMPORT_HIGHLIGHTS, IDC_IMPORT_FEED_URL, IDC_IMPORT_OPML_URL},
};

TEST_F(WizardKeysTest, ArrowsChooseWithinTheRadioGroupAndTheFocusShows) {
    SetUiLanguageIdSource([] { return LANGID(0x409); });
    CRegData& settings = CRegData::GetInstance();
    const int savedFirstUse = settings.GetFirstUse();
    for (const ScreenMode& mode : kModes)
        for (const ChoosePage& c : kChoosePages) {
            SCOPED_TRACE(ModeName(mode) + " " + c.name);
            ScopedMode screen(mode);
            settings.SetFirstUse(0);
            settings.Save();
            struct {
                bool secondChosen = false, framedSecond = false, thirdChosen = false, backToFirst = false;
                bool wrappedToLast = false, framedLast = false, onlyOne = false;
            } seen;
            HWND d = nullptr;
            auto drive = [&](std::u16string_view title) {
                d = WaitForFront(title);
                ASSERT_TRUE(d);
                ASSERT_TRUE(FocusOn(d, c.first));
                Key(VK_DOWN);
                seen.secondChosen = WaitFor([&] { return IsChecked(d, c.second) && !IsChecked(d, c.first); });
                seen.framedSecond = FocusOn(d, c.second) && FrameMovedTo(d, c.second, c.first);
                Key(VK_RIGHT);
                seen.thirdChosen = WaitFor([&] { return !IsChecked(d, c.second) && !IsChecked(d, c.first); });
                Key(VK_UP);
                Key(VK_LEFT);
                seen.backToFirst = WaitFor([&] { return IsChecked(d, c.first); });
                Key(VK_UP); // round the top to the last choice
                seen.wrappedToLast = WaitFor([&] { return IsChecked(d, c.last); });
                seen.framedLast = FocusOn(d, c.last) && FrameMovedTo(d, c.last, c.first);
                Key(VK_SPACE); // on a radio button: it stays chosen
                Key(VK_TAB);   // the group is the page's one stop: the focus stays on the choice
                seen.onlyOne = FocusOn(d, c.last) && IsChecked(d, c.last) && !IsChecked(d, c.first) &&
                               !IsChecked(d, c.second);
                Key(VK_F2); // Next
            };
            if (c.first == IDC_FIRST_USE_ALL) {
                CImportFirstUseDialog page;
                EXPECT_EQ(
                    RunDriven([&] { return page.DoModal(); }, [&] { drive(u"Welcome to Nuvra Zavive"); }),
                    IDOK);
                // "DON'T import": welcomed, and nothing imported.
                EXPECT_EQ(settings.GetFirstUse(), 1);
                EXPECT_EQ(StoredChannels(KIND_RSS), 0);
            } else {
                CImportChannelDialog page;
                bool opmlPage = false;
                EXPECT_EQ(RunDriven([&] { return page.DoModal(); },
                                    [&] {
                                        drive(u"New Channel");
                                        ASSERT_TRUE(d);
                                        // Next opened the last choice's page; Escape steps back as
                                        // its Back does, and again as the chooser's Cancel does.
                                        HWND opml = WaitForFront(u"New Channel", d);
                                        opmlPage = opml && GetDlgItem(opml, IDC_OPML_URL) != nullptr;
                                        Key(VK_ESCAPE);
                                        ASSERT_TRUE(WaitFor([&] { return GetForegroundWindow() != opml; }));
                                        ASSERT_TRUE(WaitForFront(u"New Channel", opml));
                                        Key(VK_ESCAPE);
                                    }),
                          IDCANCEL);
                EXPECT_TRUE(opmlPage);
            }
            EXPECT_TRUE(seen.secondChosen);
            EXPECT_TRUE(seen.framedSecond);
            EXPECT_TRUE(seen.thirdChosen);
            EXPECT_TRUE(seen.backToFirst);
            EXPECT_TRUE(seen.wrappedToLast);
            EXPECT_TRUE(seen.framedLast);
            EXPECT_TRUE(seen.onlyOne);
        }
    settings.SetFirstUse(savedFirstUse);
    settings.Save();
}

// Tab and Shift+Tab walk the fields in their order, Space ticks the focused box, and Escape leaves
// as Cancel does.
TEST_F(WizardKeysTest, TabAndShiftTabMoveTheFocusAndSpaceTicksTheFocusedBox) {
    SetUiLanguageIdSource([] { return LANGID(0x409); });
    for (const ScreenMode& mode : kModes) {
        SCOPED_TRACE(ModeName(mode));
        ScopedMode screen(mode);
        struct {
            bool onDay = false, dayFlipped = false, onCount = false, countFlipped = false, backOnDay = false;
            bool dayBack = false, aroundToScope = false;
        } seen;
        CPurgeDialog purge(ServiceOf(KIND_RSS));
        const INT_PTR result = RunDriven(
            [&] { return purge.DoModal(); },
            [&] {
                HWND d = WaitForFront(u"Purge Data");
                ASSERT_TRUE(d);
                const bool day = IsChecked(d, IDC_PURGE_BY_DAY), count = IsChecked(d, IDC_PURGE_BY_COUNT);
                Key(VK_TAB);
                seen.onDay =
                    FocusOn(d, IDC_PURGE_BY_DAY) && FrameMovedTo(d, IDC_PURGE_BY_DAY, IDC_PURGE_SELECTED);
                Key(VK_SPACE);
                seen.dayFlipped = WaitFor([&] { return IsChecked(d, IDC_PURGE_BY_DAY) != day; });
                Key(VK_TAB);
                Key(VK_TAB);
                seen.onCount = FocusOn(d, IDC_PURGE_BY_COUNT);
                Key(VK_SPACE);
                seen.countFlipped = WaitFor([&] { return IsChecked(d, IDC_PURGE_BY_COUNT) != count; });
                WindowServer::Instance().KeyPress(VK_TAB, VK_SHIFT);
                WindowServer::Instance().KeyPress(VK_TAB, VK_SHIFT);
                seen.backOnDay = FocusOn(d, IDC_PURGE_BY_DAY);
                Key(VK_SPACE);
                seen.dayBack = WaitFor([&] { return IsChecked(d, IDC_PURGE_BY_DAY) == day; });
                WindowServer::Instance().KeyPress(VK_TAB, VK_SHIFT); // back to the scope's choice
                seen.aroundToScope = FocusOn(d, IDC_PURGE_SELECTED);
                Key(VK_ESCAPE);
            });
        EXPECT_EQ(result, IDCANCEL);
        EXPECT_TRUE(seen.onDay);
        EXPECT_TRUE(seen.dayFlipped);
        EXPECT_TRUE(seen.onCount);
        EXPECT_TRUE(seen.countFlipped);
        EXPECT_TRUE(seen.backOnDay);
        EXPECT_TRUE(seen.dayBack);
        EXPECT_TRUE(seen.aroundToScope);
    }
}

// The address field takes the clipboard's keys: paste by Ctrl+V and Shift+Insert (the first line of
// what was copied), select all, copy and cut, and the middle button pastes the selection of another
// program where it is clicked.
TEST_F(WizardKeysTest, TheAddressFieldTakesTheClipboardKeysAndTheMiddleButton) {
    SetUiLanguageIdSource([] { return LANGID(0x409); });
    WindowServer& server = WindowServer::Instance();
    for (const ScreenMode& mode : kModes) {
        SCOPED_TRACE(ModeName(mode));
        ScopedMode screen(mode);
        ScopedClipboard clipboard;
        struct {
            std::u16string pasted, pastedAgain, afterCut, clipAfterCut, middle, copied;
        } seen;
        CImportFeedUrlDialog page;
        RunDriven([&] { return page.DoModal(); },
                  [&] {
                      HWND d = WaitForFront(u"New Channel");
                      ASSERT_TRUE(d);
                      ASSERT_TRUE(FocusOn(d, IDC_FEED_URL));
                      auto text = [&] { return GetDlgItemTextString(d, IDC_FEED_URL); };
                      server.SetClipboardText(u"http://feeds.test/a.xml\r\nsecond line");
                      server.KeyPress('V', VK_CONTROL);
                      WaitFor([&] { return !text().empty(); });
                      seen.pasted = text();
                      server.KeyPress(VK_INSERT, VK_SHIFT);
                      WaitFor([&] { return text().size() > seen.pasted.size(); });
                      seen.pastedAgain = text();
                      server.KeyPress('A', VK_CONTROL);
                      server.KeyPress('X', VK_CONTROL);
                      WaitFor([&] { return text().empty(); });
                      seen.afterCut = text();
                      seen.clipAfterCut = server.ClipboardText();
                      server.SetClipboardText(u"http://feeds.test/b.xml", true);
                      const POINT middle = ctltest::CenterOf(GetDlgItem(d, IDC_FEED_URL));
                      server.MiddleClick(middle.x, middle.y);
                      WaitFor([&] { return !text().empty(); });
                      seen.middle = text();
                      server.SetClipboardText(u"");
                      server.KeyPress('A', VK_CONTROL);
                      server.KeyPress('C', VK_CONTROL);
                      WaitFor([&] { return !server.ClipboardText().empty(); });
                      seen.copied = server.ClipboardText();
                      Softkey(0);
                  });
        EXPECT_EQ(seen.pasted, u"http://feeds.test/a.xml");
        EXPECT_EQ(seen.pastedAgain, u"http://feeds.test/a.xmlhttp://feeds.test/a.xml");
        EXPECT_EQ(seen.afterCut, u"");
        EXPECT_EQ(seen.clipAfterCut, u"http://feeds.test/a.xmlhttp://feeds.test/a.xml");
        EXPECT_EQ(seen.middle, u"http://feeds.test/b.xml");
        EXPECT_EQ(seen.copied, u"http://feeds.test/b.xml");
    }
}

} // namespace
