// Smoke test of the dialogs in the real SDL window on a virtual X display: the about box and a
// settings sheet with a scrolling page, each saved as a screenshot under build/screenshots for a
// person to look at. Skips when no display can be had.
#include "platform/controls/ControlsTestSupport.h"

#include "TestSupport.h"
#include "VirtualDisplay.h"
#include "platform/controls/Button.h"
#include "platform/controls/ComboBox.h"
#include "platform/controls/Edit.h"
#include "platform/controls/Static.h"
#include "platform/gfx/PngImage.h"
#include "platform/window/MessageBoxWindow.h"
#include "ui/dialogs/CAboutDialog.h"
#include "ui/dialogs/CMUIPropertySheet.h"
#include "ui/dialogs/CScrollPropertyPage.h"

#include <thread>

using namespace ctltest;

namespace {

// Shows the about box and a two-tab settings sheet in the real SDL window and saves a screenshot
// of each, skipping when the session cannot open. Each dialog runs modally through RunDriven while
// a driver waits for it, shoots, and closes it with a key. The sheet's pages come from a resource
// module built in memory: a general page whose two combo boxes GeneralPage fills, and a tall child
// page of twelve static lines that a scroll page holds. The two ids name the templates built
// below.
constexpr UINT kGeneral = 720, kContents = 721;

// Built fresh for each call. The combo box ids 1124 and 1087 here are the ones GeneralPage fills
// in OnInitDialog.
ResourceModule SheetPages() {
    ResourceModule m;
    DialogTemplate general;
    general.id = kGeneral;
    general.title = u"Setting";
    general.items = {Control(WC_STATIC, -1, u"Frequency (Hour):", RECT{16, 72, 464, 108}),
                     Control(WC_COMBOBOX, 1124, u"", RECT{16, 110, 464, 158}, CBS_DROPDOWNLIST | WS_TABSTOP),
                     Control(WC_STATIC, -1, u"By (Quantity):", RECT{16, 176, 464, 212}),
                     Control(WC_COMBOBOX, 1087, u"", RECT{16, 214, 464, 262}, CBS_DROPDOWNLIST | WS_TABSTOP),
                     Control(WC_BUTTON, 1122, u"Re-start Welcome to Nuvra Zavive next time",
                             RECT{16, 284, 464, 356}, BS_AUTOCHECKBOX | WS_TABSTOP)};
    m.dialogs[kGeneral] = general;
    DialogTemplate contents;
    contents.id = kContents;
    contents.style = WS_CHILD;
    contents.height = 900;
    // Lines sit 72 apart: i = 11 gives "Line L" from 16 + 792 = 808 down to 856, still inside the
    // template's height of 900.
    for (int i = 0; i < 12; ++i)
        contents.items.push_back(
            Control(WC_STATIC, -1, (u"Line " + std::u16string(1, static_cast<char16_t>(u'A' + i))).c_str(),
                    RECT{16, 16 + i * 72, 464, 64 + i * 72}));
    m.dialogs[kContents] = contents;
    return m;
}

struct GeneralPage : CNuvraPropertyPage {
    // Takes its template from the given module rather than the default one, so that module must
    // outlive the page.
    explicit GeneralPage(HINSTANCE module) : CNuvraPropertyPage(kGeneral, u"Setting") {
        SetTemplateInstance(module);
    }
    BOOL OnInitDialog() override {
        CNuvraPropertyPage::OnInitDialog();
        // The styles have no CBS_SORT, so strings keep this order: position 2 is "1" here, and
        // position 1 below is "100".
        for (LPCWSTR t : {u"Disable", u"1/2", u"1", u"2", u"4", u"8", u"12"})
            ::SendMessage(GetDlgItem(1124), CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(t));
        ::SendMessage(GetDlgItem(1124), CB_SETCURSEL, 2, 0);
        for (LPCWSTR t : {u"50", u"100", u"150", u"200", u"250"})
            ::SendMessage(GetDlgItem(1087), CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(t));
        ::SendMessage(GetDlgItem(1087), CB_SETCURSEL, 1, 0);
        return TRUE;
    }
};

// Saves the shown screen once a frame of it has come back from the display thread.
bool Shoot(const std::string& name) {
    // WaitFor keeps retrying and gives false on time-out; loading the file back checks that a
    // whole PNG was written, not only that a save was reported.
    return WaitFor([&] {
        const auto path = ShotPath(name);
        return WindowServer::Instance().SaveScreenPng(path) && PngImage::LoadFile(path) != nullptr;
    });
}

} // namespace

TEST(DialogsSdl, TheAboutBoxAndASettingsSheetInTheHostWindow) {
    nztest::SdlSession sdl;
    // Any non-empty reason from Open means no display, so the test skips rather than fails.
    if (const std::string why = sdl.Open("Nuvra Zavive dialogs"); !why.empty())
        GTEST_SKIP() << why;

    CAboutDialog about;
    bool aboutShot = false;
    // The left softkey (F1) the driver presses is what makes DoModal return IDOK.
    EXPECT_EQ(IDOK, RunDriven([&] { return about.DoModal(); },
                              [&] {
                                  ASSERT_TRUE(WaitForDialog(u"About")) << "the dialog never showed";
                                  // Gives the dialog time to paint before the screen is saved.
                                  Sleep(200);
                                  aboutShot = Shoot("about-sdl.png");
                                  WindowServer::Instance().KeyPress(VK_F1);
                              }));
    EXPECT_TRUE(aboutShot);

    // Declared before the pages, so it is destroyed after them and their template module stays
    // loaded while they exist.
    ScopedModule module(SheetPages());
    GeneralPage general(module.Handle());
    CScrollPropertyPage scroll(u"Setting");
    scroll.SetTemplateInstance(GetUiResourceModule());
    CPropertyPage contents(kContents);
    contents.SetTemplateInstance(module.Handle());
    scroll.GetContainer().SetPage(&contents);
    CMUIPropertySheet sheet;
    // Each page goes both into the sheet and into its page list, in this order, so titles 0 and 1
    // below name the general and the scroll page.
    for (CPropertyPage* p : {static_cast<CPropertyPage*>(&general), static_cast<CPropertyPage*>(&scroll)}) {
        sheet.AddPage(p);
        sheet.AddPageToList(p);
    }
    sheet.SetPageTitle(0, u"General");
    sheet.SetPageTitle(1, u"Contents");
    bool sheetShot = false, scrollShot = false;
    RunDriven([&] { return sheet.DoModal(); },
              [&] {
                  HWND window = WaitForDialog(u"Setting");
                  ASSERT_TRUE(window) << "the sheet never showed";
                  Sleep(200);
                  sheetShot = Shoot("sheet-sdl.png");
                  // A tap near the right end of the tab control, at its vertical middle, picks the
                  // second tab; the general page's window is recorded first so WaitForOtherPage
                  // can tell when another page has taken its place.
                  HWND tabs = reinterpret_cast<HWND>(SendMessage(window, PSM_GETTABCONTROL, 0, 0));
                  RECT r{};
                  GetWindowRect(tabs, &r);
                  const HWND general = CurrentPage(window);
                  WindowServer::Instance().Tap(r.right - 40, (r.top + r.bottom) / 2);
                  WaitForOtherPage(window, general);
                  Sleep(200);
                  scrollShot = Shoot("sheet-scroll-sdl.png");
                  // Escape closes the sheet; its result is not checked.
                  WindowServer::Instance().KeyPress(VK_ESCAPE);
              });
    EXPECT_TRUE(sheetShot);
    EXPECT_TRUE(scrollShot);
}
