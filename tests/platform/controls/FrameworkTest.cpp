// The window framework: property sheets and their pages, pages inside other windows, the file
// dialogs, and how the controls look at both screen sizes.
#include "ControlsTestSupport.h"

#include "MessageBoxRecorder.h"
#include "platform/controls/Button.h"
#include "platform/controls/ComboBox.h"
#include "platform/controls/Edit.h"
#include "platform/controls/FileDialog.h"
#include "platform/controls/MenuBar.h"
#include "platform/controls/PropertySheet.h"
#include "platform/controls/Static.h"
#include "platform/files/File.h"
#include "platform/files/Files.h"

#include <memory>
#include <thread>

using namespace ctltest;

namespace {

constexpr UINT kPage = 500;

ResourceModule Pages() {
    ResourceModule m;
    for (UINT i = 0; i < 3; ++i) {
        DialogTemplate d;
        d.id = kPage + i;
        d.title = u"Page " + std::u16string(1, static_cast<char16_t>(u'A' + i));
        d.items = {Control(WC_EDIT, 10, u"", RECT{16, 16, 464, 64}, WS_TABSTOP)};
        m.dialogs[d.id] = d;
    }
    return m;
}

struct CountingPage : CPropertyPage {
    explicit CountingPage(UINT id) : CPropertyPage(id) {}
    BOOL OnInitDialog() override {
        ++inits;
        return CPropertyPage::OnInitDialog();
    }
    void OnOK() override { ++oks; }
    int inits = 0;
    int oks = 0;
};

} // namespace

// Three pages are added but only the first is shown at the start. The driver taps the third tab,
// then presses Return. The counts then show that the second page never got a window, was never
// initialized and was never asked to save.
TEST(PropertySheet, PagesAreMadeOnFirstShowAndOnlyOpenedPagesSave) {
    ScopedModule module(Pages());
    CountingPage a(kPage), b(kPage + 1), c(kPage + 2);
    CPropertySheet sheet(u"Sheet");
    for (CPropertyPage* p :
         {static_cast<CPropertyPage*>(&a), static_cast<CPropertyPage*>(&b), static_cast<CPropertyPage*>(&c)})
        sheet.AddPage(p);
    // These flags are filled in by the driver lambda and checked only after DoModal returns,
    // because an ASSERT inside the lambda only returns from the lambda.
    bool onlyFirst = false, retitled = false, thirdMade = false;
    HWND tabs = nullptr;
    // The first lambda runs the modal sheet and its result becomes answer. The second lambda
    // drives the sheet with taps and keys while it is showing.
    const INT_PTR answer = RunDriven(
        [&] { return sheet.DoModal(); },
        [&] {
            HWND window = WaitForDialog(u"Sheet");
            ASSERT_TRUE(window) << "the sheet never showed";
            // This is read as soon as the sheet appears. At that point only the first page should
            // have a window, since pages are made when first shown.
            onlyFirst = a.m_hWnd && !b.m_hWnd && !c.m_hWnd;
            // PSM_GETTABCONTROL returns the tab control as an LRESULT, which is cast back to a
            // window handle.
            tabs = reinterpret_cast<HWND>(SendMessage(window, PSM_GETTABCONTROL, 0, 0));
            TCITEM item;
            item.mask = TCIF_TEXT;
            // The third tab (index 2) is renamed through the tab control itself, so the check
            // reads the tab's own text rather than the template title "Page C".
            item.pszText = const_cast<LPWSTR>(u"Third");
            SendMessage(tabs, TCM_SETITEM, 2, reinterpret_cast<LPARAM>(&item));
            retitled = TabText(tabs, 2) == u"Third";
            RECT r{};
            GetWindowRect(tabs, &r);
            // The page showing before the tap is kept so the wait below can tell when a different
            // page has replaced it.
            const HWND first = CurrentPage(window);
            // The tap lands five-sixths of the way across the strip at half its height, which the
            // test takes to fall in the last tab. For example, a strip from 0 to 480 is tapped at
            // x = 400.
            WindowServer::Instance().Tap(r.left + (r.right - r.left) * 5 / 6, (r.top + r.bottom) / 2);
            // Which page that is, c's, shows in its counts below.
            thirdMade = WaitForOtherPage(window, first) != nullptr;
            // Return closes the sheet with OK. Only pages that have a window are expected to reach
            // OnOK.
            WindowServer::Instance().KeyPress(VK_RETURN);
        });
    EXPECT_EQ(IDOK, answer);
    EXPECT_TRUE(onlyFirst);
    EXPECT_TRUE(tabs);
    EXPECT_TRUE(retitled);
    EXPECT_TRUE(thirdMade);
    // Page a was shown first and page c was tapped open, so each saves once.
    EXPECT_EQ(1, a.oks);
    EXPECT_EQ(0, b.oks); // never opened: no window, no save
    EXPECT_EQ(1, c.oks);
    EXPECT_EQ(0, b.inits);
    EXPECT_EQ(1, c.inits);  // the page that was tapped open
    // After DoModal returns, the window handle of the first page is expected to be cleared.
    EXPECT_FALSE(a.m_hWnd); // gone with the sheet
}

// Escape ends the sheet with IDCANCEL. The shown page was initialized once, but OnOK never ran.
TEST(PropertySheet, EscapeClosesWithoutSaving) {
    ScopedModule module(Pages());
    CountingPage a(kPage);
    CPropertySheet sheet(u"Sheet");
    sheet.AddPage(&a);
    EXPECT_EQ(IDCANCEL, RunDriven([&] { return sheet.DoModal(); },
                                  [] {
                                      ASSERT_TRUE(WaitForDialog(u"Sheet")) << "the sheet never showed";
                                      WindowServer::Instance().KeyPress(VK_ESCAPE);
                                  }));
    EXPECT_EQ(1, a.inits);
    EXPECT_EQ(0, a.oks);
}

// The page is created straight into a plain window. It becomes a child of that window, initializes
// once and has no sheet. Its handle is cleared once the host window is destroyed.
TEST(PropertyPage, APageLivesInsideAnyWindow) {
    ScopedModule module(Pages());
    wintest::Handlers keep;
    HWND host = wintest::MakeWindow(keep, nullptr, nullptr, RECT{0, 0, 480, 300}, WS_VISIBLE, u"Host");
    CountingPage page(kPage + 1);
    ASSERT_TRUE(page.Create(host));
    EXPECT_EQ(host, GetParent(page.m_hWnd));
    EXPECT_TRUE(GetWindowLong(page.m_hWnd, GWL_STYLE) & WS_CHILD);
    EXPECT_EQ(1, page.inits);
    EXPECT_EQ(nullptr, page.GetSheet());
    // Control 10 is the edit in template kPage + 1, so finding it shows the template's items were
    // built.
    EXPECT_TRUE(page.GetDlgItem(10));
    // Destroying the host takes the child page with it.
    DestroyWindow(host);
    EXPECT_FALSE(page.m_hWnd);
}

namespace {

// The settings sheet's four pages.
ResourceModule SettingPages() {
    // The layout is the same as in Pages, but the four titles differ in length, so the tabs need
    // different widths.
    ResourceModule m;
    const LPCWSTR titles[] = {u"General", u"Contents", u"Save", u"Database"};
    for (UINT i = 0; i < 4; ++i) {
        DialogTemplate d;
        d.id = kPage + i;
        d.title = titles[i];
        d.items = {Control(WC_EDIT, 10, u"", RECT{16, 16, 464, 64}, WS_TABSTOP)};
        m.dialogs[d.id] = d;
    }
    return m;
}

// The tabs tile the strip, and each is wide enough for its text in the font it is drawn with (the
// chosen one bold) and the tab's inset on either side.
void ExpectWholeTitles(HWND tabs, const std::string& where) {
    // The loop walks the tabs left to right with x as the expected left edge. The first tab starts
    // at strip.left, each tab starts where the one before ended, and the last must end at
    // strip.right.
    RECT strip{};
    GetClientRect(tabs, &strip);
    const int chosen = TabCtrl_GetCurSel(tabs);
    int x = strip.left;
    for (int i = 0; i < TabCtrl_GetItemCount(tabs); ++i) {
        RECT r{};
        // A failed ASSERT here returns only from this helper, so the calling test goes on to its
        // other checks.
        ASSERT_TRUE(SendMessage(tabs, TCM_GETITEMRECT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&r)));
        const HFONT font =
            controls::ControlFont(i == chosen ? controls::FontKind::Bold : controls::FontKind::Normal);
        const int text = controls::MeasureText(TabText(tabs, i), font).cx;
        EXPECT_EQ(x, r.left) << where << " tab " << i;
        // Scale(6) is the inset on each side at the current DPI. For example, text 50 wide needs a
        // tab at least 50 + 2 * Scale(6) wide.
        EXPECT_GE(r.right - r.left, text + 2 * controls::Scale(6)) << where << " tab " << i;
        x = r.right;
    }
    EXPECT_EQ(strip.right, x) << where;
}

} // namespace

// The settings sheet's titles fit both screens, whichever tab is chosen.
TEST(TabControl, TitlesThatFitAreNeverCut) {
    ScopedModule module(SettingPages());
    Screen& screen = Screen::Instance();
    // The current mode is saved here and restored at the end of the test. The loop runs once at
    // 480x640 and 192 DPI, then at 240x320 and 96 DPI.
    const ScreenMode old{screen.Width(), screen.Height(), screen.Dpi()};
    for (const ScreenMode mode : {ScreenMode{480, 640, 192}, ScreenMode{240, 320, 96}}) {
        screen.Resize(mode);
        const std::string size = std::to_string(mode.width) + "x" + std::to_string(mode.height);
        // The pages are held through unique_ptr, so their addresses stay fixed while the vector
        // grows. The sheet is given raw pointers to them.
        std::vector<std::unique_ptr<CountingPage>> pages;
        // The sheet is declared after the pages, so it is destroyed before them when each loop
        // pass ends.
        CPropertySheet sheet(u"Setting");
        for (UINT i = 0; i < 4; ++i)
            sheet.AddPage(pages.emplace_back(std::make_unique<CountingPage>(kPage + i)).get());
        const INT_PTR answer = RunDriven(
            [&] { return sheet.DoModal(); },
            [&] {
                HWND window = WaitForDialog(u"Setting");
                ASSERT_TRUE(window) << "the sheet never showed";
                HWND tabs = reinterpret_cast<HWND>(SendMessage(window, PSM_GETTABCONTROL, 0, 0));
                for (int tab = 0; tab < 4; ++tab) {
                    RECT r{};
                    SendMessage(tabs, TCM_GETITEMRECT, static_cast<WPARAM>(tab),
                                reinterpret_cast<LPARAM>(&r));
                    // Each tab's center is tapped in turn. The test then waits for the selection
                    // to follow, since the dialog handles the tap on its own thread.
                    TapWindow(tabs, (r.left + r.right) / 2, (r.top + r.bottom) / 2);
                    ASSERT_TRUE(WaitFor([&] { return TabCtrl_GetCurSel(tabs) == tab; })) << "tab " << tab;
                    ExpectWholeTitles(tabs, size + " " + testing::PrintToString(TabText(tabs, tab)));
                    // Screenshots are taken only with Contents or Database chosen. Before each
                    // shot the test waits 100 ms and posts an empty message to the dialog. The
                    // save is retried until SaveScreenPng reports success, for example giving
                    // sheet-tabs-contents-480x640.png.
                    if (tab == 1 || tab == 3) {
                        Sleep(100);
                        PostMessage(window, WM_NULL, 0, 0);
                        const std::string name =
                            "sheet-tabs-" + std::string(tab == 1 ? "contents-" : "database-");
                        WaitFor([&] { return screen.SaveScreenPng(ShotPath(name + size + ".png")); });
                    }
                }
                WindowServer::Instance().KeyPress(VK_ESCAPE);
            });
        EXPECT_EQ(IDCANCEL, answer);
    }
    // The saved mode is restored so that later tests see the original screen.
    screen.Resize(old);
}

namespace {

// A failed write is reported, but ASSERT in a void helper returns only from the helper, so the
// calling test continues.
void MakeFile(const std::u16string& path) {
    ASSERT_TRUE(CFile::WriteAllBytes(path, "<opml/>"));
}

} // namespace

TEST(FileDialog, OpenWalksIntoAFolderAndTakesATappedFile) {
    CreateDirectoryTree(u"\\My Documents\\feeds");
    MakeFile(u"\\My Documents\\top.opml");
    MakeFile(u"\\My Documents\\notes.txt");
    MakeFile(u"\\My Documents\\feeds\\list.xml");
    CFileDialog dialog(TRUE, nullptr, nullptr, OFN_HIDEREADONLY, u"opml|*.opml|xml|*.xml||");
    bool txtHidden = false;
    const INT_PTR answer = RunDriven(
        [&] { return dialog.DoModal(); },
        [&] {
            HWND window = WaitForDialog(u"Open");
            ASSERT_TRUE(window) << "the dialog never showed";
            // The controls used are by id: 103 is the file list, read as a tree view; 102 is the
            // folder line; 105 is the name field; and 107 is the type combo box.
            HWND list = GetDlgItem(window, 103);
            // This check runs under the starting opml filter.
            txtHidden = FindTreeItem(list, u"top.opml") && !FindTreeItem(list, u"notes.txt");
            HTREEITEM folder = FindTreeItem(list, u"feeds");
            ASSERT_TRUE(folder) << "no row for the folder";
            TapTreeItem(list, folder);
            // The filter "xml" shows the file in the folder; a tap takes it.
            HWND type = GetDlgItem(window, 107);
            // The folder's line names the folder once it is open (the list had ".." before).
            ASSERT_TRUE(WaitFor([&] {
                return GetWindowTextString(GetDlgItem(window, 102)) == u"\\My Documents\\feeds\\";
            })) << "the folder never opened";
            // CB_SETCURSEL selects index 1 (xml) but sends no notification. The test therefore
            // sends CBN_SELCHANGE itself, as a user's choice would.
            SendMessage(type, CB_SETCURSEL, 1, 0);
            SendMessage(window, WM_COMMAND, MAKELONG(107, CBN_SELCHANGE), reinterpret_cast<LPARAM>(type));
            HTREEITEM file = nullptr;
            ASSERT_TRUE(WaitFor([&] { return (file = FindTreeItem(list, u"list.xml")) != nullptr; }))
                << "the filter never showed the file";
            TapTreeItem(list, file);
            ASSERT_TRUE(WaitFor([&] { return GetWindowTextString(GetDlgItem(window, 105)) == u"list.xml"; }))
                << "the tap never took the file";
            // The softkey is sent straight to the dialog, and an empty message is posted after it.
            TranslateSoftKey(window, VK_F2); // "Open"
            PostMessage(window, WM_NULL, 0, 0);
        });
    EXPECT_EQ(IDOK, answer);
    EXPECT_TRUE(txtHidden);
    // The path joins the opened folder with the tapped name, and the extension is returned without
    // its dot.
    EXPECT_EQ(u"\\My Documents\\feeds\\list.xml", dialog.GetPathName());
    EXPECT_EQ(u"xml", dialog.GetFileExt());
}

TEST(FileDialog, SaveAddsTheExtensionAndAsksBeforeReplacing) {
    CreateDirectoryTree(u"\\My Documents");
    MakeFile(u"\\My Documents\\Kept.opml");
    // The message boxes shown during the test are read back through Count and Boxes. Answer(IDNO)
    // sets the reply the test relies on to keep the dialog open.
    nztest::MessageBoxRecorder boxes;
    boxes.Answer(IDNO);
    CFileDialog dialog(FALSE, u"opml", u"Kept", OFN_OVERWRITEPROMPT, u"opml|*.opml|xml|*.xml||");
    const INT_PTR answer = RunDriven(
        [&] { return dialog.DoModal(); },
        [&] {
            HWND window = WaitForDialog(u"Save As");
            ASSERT_TRUE(window) << "the dialog never showed";
            WindowServer::Instance().KeyPress(VK_RETURN); // "Kept.opml" exists: the answer No keeps it open
            ASSERT_TRUE(WaitFor([&] { return boxes.Count() == 1; })) << "no question about the existing file";
            // The name is typed without an extension, so it becomes "New list.opml" in the
            // dialog's folder.
            SetWindowText(GetDlgItem(window, 105), u"New list");
            WindowServer::Instance().KeyPress(VK_RETURN);
        });
    EXPECT_EQ(IDOK, answer);
    ASSERT_EQ(1u, boxes.Count());
    // The question text names the existing file with its extension added.
    EXPECT_NE(std::u16string::npos, boxes.Boxes()[0].text.find(u"Kept.opml"));
    EXPECT_EQ(u"\\My Documents\\New list.opml", dialog.GetPathName());
}

// A person taps the name field, types a new name and presses the "Save" softkey at once: the keys
// follow the tap into the field even before the dialog's thread has handled the tap.
TEST(FileDialog, TypedNameReachesTheTappedField) {
    CreateDirectoryTree(u"\\My Documents");
    // With no starting name, the saved path can come only from the typed text.
    CFileDialog dialog(FALSE, u"opml", nullptr, OFN_OVERWRITEPROMPT, u"opml|*.opml||");
    const INT_PTR answer = RunDriven([&] { return dialog.DoModal(); },
                                     [&] {
                                         HWND window = WaitForDialog(u"Save As");
                                         ASSERT_TRUE(window) << "the dialog never showed";
                                         // There is no wait between the tap, the typing and the
                                         // softkey; the text must still land in the name field.
                                         TapWindow(GetDlgItem(window, 105));
                                         WindowServer::Instance().TypeText(u"Export");
                                         WindowServer::Instance().KeyPress(VK_F2); // "Save"
                                     });
    EXPECT_EQ(IDOK, answer);
    // The result is the typed name plus the default extension, in the dialog's folder.
    EXPECT_EQ(u"\\My Documents\\Export.opml", dialog.GetPathName());
}

namespace {

// Every kind of control in one dialog, for a person to look at.
ResourceModule Gallery() {
    ResourceModule m;
    DialogTemplate d;
    d.id = 600;
    d.title = u"Gallery";
    d.items = {Control(WC_STATIC, -1, u"User Name", RECT{16, 16, 464, 50}),
               Control(WC_EDIT, 101, u"reader", RECT{16, 52, 464, 100}, WS_TABSTOP),
               Control(WC_STATIC, -1, u"Password", RECT{16, 110, 464, 144}),
               Control(WC_EDIT, 102, u"secret", RECT{16, 146, 464, 194}, ES_PASSWORD | WS_TABSTOP),
               Control(WC_EDIT, 103, u"http://example.com/feed.xml", RECT{16, 204, 464, 252}, ES_READONLY),
               Control(WC_BUTTON, 104, u"Save my User Name and Password", RECT{16, 262, 464, 308},
                       BS_AUTOCHECKBOX | WS_TABSTOP),
               Control(WC_BUTTON, 105, u"News Reader", RECT{16, 312, 232, 358},
                       BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP),
               Control(WC_BUTTON, 106, u"Podcast Reader", RECT{240, 312, 464, 358}, BS_AUTORADIOBUTTON),
               Control(WC_COMBOBOX, 107, u"", RECT{16, 368, 300, 416}, CBS_DROPDOWNLIST | WS_TABSTOP),
               Control(WC_BUTTON, 108, u"Browse", RECT{312, 368, 464, 416}, BS_PUSHBUTTON | WS_TABSTOP),
               Control(WC_TREEVIEW, 109, u"", RECT{0, 426, 480, 588},
                       TVS_CHECKBOXES | TVS_HASBUTTONS | TVS_LINESATROOT | WS_TABSTOP)};
    m.dialogs[600] = d;
    MenuTemplate bar;
    bar.id = 601;
    bar.items = {Command(u"Cancel", 2), Popup(u"Menu", {Command(u"OK", 1)})};
    m.menus[601] = bar;
    return m;
}

// At WM_INITDIALOG the procedure fills the controls. It ticks box 104, picks radio button 105,
// fills the combo box and selects index 1 ("1"), and builds a two-level tree with "World
// headlines" checked. It then adds the menu bar from menu 601, whose commands 1 and 2 are IDOK and
// IDCANCEL and end the dialog below.
INT_PTR GalleryProc(HWND dialog, UINT msg, WPARAM wParam, LPARAM) {
    if (msg == WM_INITDIALOG) {
        CheckDlgButton(dialog, 104, BST_CHECKED);
        CheckDlgButton(dialog, 105, BST_CHECKED);
        HWND combo = GetDlgItem(dialog, 107);
        for (LPCWSTR t : {u"1/2", u"1", u"2"})
            SendMessage(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(t));
        SendMessage(combo, CB_SETCURSEL, 1, 0);
        HWND tree = GetDlgItem(dialog, 109);
        // One insert structure is reused. The mask and insert position are set once, and the
        // parent is switched to News for the two children.
        TVINSERTSTRUCT in;
        in.hInsertAfter = TVI_LAST;
        in.item.mask = TVIF_TEXT;
        in.hParent = TVI_ROOT;
        in.item.pszText = const_cast<LPWSTR>(u"News");
        HTREEITEM news = TreeView_InsertItem(tree, &in);
        in.hParent = news;
        in.item.pszText = const_cast<LPWSTR>(u"World headlines");
        // Setting a check state works here because the tree was made with TVS_CHECKBOXES.
        TreeView_SetCheckState(tree, TreeView_InsertItem(tree, &in), TRUE);
        in.item.pszText = const_cast<LPWSTR>(u"Science");
        TreeView_InsertItem(tree, &in);
        TreeView_Expand(tree, news, TVE_EXPAND);
        SHMENUBARINFO mbi;
        mbi.hwndParent = dialog;
        mbi.dwFlags = SHCMBF_HMENU;
        mbi.nToolBarId = 601;
        // The menu bar is loaded from the same resource handle as the dialog, which is where menu
        // 601 lives.
        mbi.hInstRes = GetResourceHandle();
        SHCreateMenuBar(&mbi);
        return TRUE;
    }
    // Escape in a dialog arrives as WM_COMMAND with IDCANCEL, so this is the branch that ends the
    // gallery.
    if (msg == WM_COMMAND && (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL)) {
        EndDialog(dialog, LOWORD(wParam));
        return TRUE;
    }
    return FALSE;
}

// The gallery is shown and the helper waits until the focused edit 101 and ticked box 104 show the
// accent color. It then saves a screenshot under name and closes the dialog with Escape.
void ShootGallery(const std::string& name) {
    const INT_PTR answer = RunDriven(
        [] { return DialogBoxParam(GetResourceHandle(), MAKEINTRESOURCE(600), nullptr, &GalleryProc, 0); },
        [&] {
            HWND window = WaitForDialog(u"Gallery");
            ASSERT_TRUE(window) << "the gallery never showed";
            // The edit with the focus draws its accent border; the check box is ticked in the accent.
            // The dialog paints on its own thread: the test waits for both to show.
            EXPECT_TRUE(WaitFor([&] {
                return WindowShows(GetDlgItem(window, 101), controls::kAccent) &&
                       WindowShows(GetDlgItem(window, 104), controls::kAccent);
            })) << "the focused edit's border or the ticked box never showed in the accent";
            // The result of this wait is not checked, so a failed screenshot does not fail the
            // test.
            WaitFor([&] { return Screen::Instance().SaveScreenPng(ShotPath(name)); });
            WindowServer::Instance().KeyPress(VK_ESCAPE);
        });
    EXPECT_EQ(IDCANCEL, answer);
}

} // namespace

// The gallery is shot at the large screen and then the small one, and the screen mode saved first
// is restored at the end.
TEST(ControlLook, GalleryAtBothScreenSizes) {
    ScopedModule module(Gallery());
    Screen& screen = Screen::Instance();
    const ScreenMode old{screen.Width(), screen.Height(), screen.Dpi()};
    screen.Resize(ScreenMode{480, 640, 192});
    ShootGallery("controls-480x640.png");
    screen.Resize(ScreenMode{240, 320, 96});
    ShootGallery("controls-240x320.png");
    screen.Resize(old);
}
