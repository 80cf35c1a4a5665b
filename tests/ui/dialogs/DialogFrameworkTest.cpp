// The reader's dialog framework: the settings sheet's OK handshake, the scrolling page container,
// the menu helpers, and the title header of the small dialogs.
#include "platform/controls/ControlsTestSupport.h"

#include "platform/controls/Edit.h"
#include "platform/controls/MenuBar.h"
#include "resources/ResourceIds.h"
#include "runtime/DialogTitle.h"
#include "storage/Channel.h"
#include "ui/dialogs/CAboutDialog.h"
#include "ui/dialogs/CChannelPropertiesDialog.h"
#include "ui/dialogs/CMUIPropertySheet.h"
#include "ui/dialogs/CPageContainer.h"
#include "ui/dialogs/CScrollPropertyPage.h"
#include "ui/dialogs/MenuItems.h"

#include <thread>

using namespace ctltest;

namespace {

// The three sheet pages take 700 to 702; the tall and short container pages follow at 710 and 711.
constexpr UINT kPage = 700, kTallPage = 710, kShortPage = 711;

// Builds an in-memory resource module: three like pages titled "Setting" with one edit each, a
// 1200-high child page with edits near its top and its bottom, and a 200-high copy of it.
ResourceModule Pages() {
    ResourceModule m;
    for (UINT i = 0; i < 3; ++i) {
        DialogTemplate d;
        d.id = kPage + i;
        d.title = u"Setting";
        d.items = {Control(WC_EDIT, 10, u"", RECT{16, 70, 464, 118}, WS_TABSTOP)};
        m.dialogs[d.id] = d;
    }
    DialogTemplate tall;
    tall.id = kTallPage;
    tall.height = 1200;
    tall.style = WS_CHILD;
    tall.items = {Control(WC_EDIT, 20, u"top", RECT{16, 8, 400, 56}, WS_TABSTOP),
                  Control(WC_EDIT, 21, u"bottom", RECT{16, 1100, 400, 1148}, WS_TABSTOP)};
    m.dialogs[kTallPage] = tall;
    DialogTemplate small = tall;
    small.id = kShortPage;
    small.height = 200;
    // Only the "top" edit is kept, since the "bottom" one at 1100 would lie outside a 200-high
    // page.
    small.items.resize(1);
    m.dialogs[kShortPage] = small;
    return m;
}

// Counts the OK calls it gets, so the sheet test can tell which pages were asked to save;
// SetTemplateInstance makes it load its template from the test module.
struct SavingPage : CNuvraPropertyPage {
    SavingPage(UINT id, HINSTANCE module) : CNuvraPropertyPage(id, u"Setting") {
        SetTemplateInstance(module);
    }
    void OnOK() override { ++saves; }
    int saves = 0;
};

// Waits for the window's menu bar and taps 40 pixels inside its left end for side 0, or inside its
// right end otherwise, halfway down the bar.
void TapSoftkey(HWND window, int side) {
    HWND bar = nullptr;
    WaitFor([&] { return (bar = SHFindMenuBar(window)) != nullptr; });
    RECT r{};
    GetWindowRect(bar, &r);
    WindowServer::Instance().Tap(side == 0 ? r.left + 40 : r.right - 40, (r.top + r.bottom) / 2);
}

struct SheetCase {
    const char* name;
    // Tab indexes tapped in order after the sheet shows, out of the three tabs 0 to 2.
    std::vector<int> tabsOpened; // beyond the first, which shows at once
    int softkey;                 // 0 Cancel, 1 OK
    // The OK calls each of the three pages is expected to have had, in the order a, b, d.
    std::vector<int> saves;      // per page
};

void PrintTo(const SheetCase& c, std::ostream* os) {
    *os << c.name;
}

class SettingsSheet : public ::testing::TestWithParam<SheetCase> {};

} // namespace

// Only pages that were created get OnOK: the first exists from the start, so OK alone saves it
// once, and Cancel saves none, however many pages were opened.
TEST_P(SettingsSheet, SavesOnlyThePagesThatWereOpenedAndCancelSavesNothing) {
    const SheetCase& c = GetParam();
    ScopedModule module(Pages());
    SavingPage a(kPage, module.Handle()), b(kPage + 1, module.Handle()), d(kPage + 2, module.Handle());
    CMUIPropertySheet sheet;
    for (SavingPage* p : {&a, &b, &d}) {
        sheet.AddPage(p);
        sheet.AddPageToList(p);
    }
    sheet.SetPageTitle(0, u"General");
    sheet.SetPageTitle(1, u"Contents");
    sheet.SetPageTitle(2, u"Save");
    std::u16string firstTab;
    bool closed = false;
    RunDriven([&] { return sheet.DoModal(); },
              [&] {
                  HWND window = WaitForDialog(u"Setting");
                  ASSERT_TRUE(window) << "the sheet never showed";
                  // PSM_GETTABCONTROL gives the sheet's tab control, whose first label must be the
                  // title set for page 0.
                  HWND tabs = reinterpret_cast<HWND>(SendMessage(window, PSM_GETTABCONTROL, 0, 0));
                  firstTab = TabText(tabs, 0);
                  for (int tab : c.tabsOpened) {
                      RECT r{};
                      GetWindowRect(tabs, &r);
                      const HWND before = CurrentPage(window);
                      // Taps the middle of the tab's third of the strip: for tab 2, at (2*2+1)/6,
                      // five sixths across.
                      WindowServer::Instance().Tap(r.left + (r.right - r.left) * (2 * tab + 1) / 6,
                                                   (r.top + r.bottom) / 2);
                      // The page shown before the tap is passed in, so the wait ends only once
                      // another page has replaced it.
                      WaitForOtherPage(window, before); // which pages opened shows in their saves
                  }
                  TapSoftkey(window, c.softkey);
                  // The sheet must be gone before the counts are compared; closed records whether
                  // it went.
                  closed = WaitFor([&] { return !IsWindow(window); });
              });
    EXPECT_EQ(u"General", firstTab);
    EXPECT_TRUE(closed);
    EXPECT_EQ(c.saves, (std::vector<int>{a.saves, b.saves, d.saves}));
}

const SheetCase kSheetCases[] = {
    {"OkWithOnlyTheFirstPageOpened", {}, 1, {1, 0, 0}},
    {"OkAfterOpeningTheThirdPage", {2}, 1, {1, 0, 1}},
    {"CancelAfterOpeningEveryPage", {1, 2}, 0, {0, 0, 0}},
};

INSTANTIATE_TEST_SUITE_P(Cases, SettingsSheet, ::testing::ValuesIn(kSheetCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Range 0 to 1000 with a 300 page gives a largest position of 700. A line is 8 and a page is 300,
// both stopping at 0 and 700: 695 plus a line gives 700 and 600 plus a page gives 700. A position
// already at 1000 is left where it is. Thumb tracking takes the thumb's 444, but SB_THUMBPOSITION
// keeps the current 10.
TEST(PageContainer, ScrollArithmetic) {
    SCROLLINFO info;
    info.nMin = 0;
    info.nMax = 1000;
    info.nPage = 300;
    struct Case {
        UINT code;
        int pos;
        int thumb;
        int expected;
    };
    const Case cases[] = {
        {SB_LINEUP, 0, 0, 0},          {SB_LINEUP, 5, 0, 0},
        {SB_LINEUP, 100, 0, 92},       {SB_LINEDOWN, 0, 0, 8},
        {SB_LINEDOWN, 695, 0, 700},    {SB_LINEDOWN, 700, 0, 700},
        {SB_LINEDOWN, 1000, 0, 1000},  {SB_PAGEUP, 0, 0, 0},
        {SB_PAGEUP, 100, 0, 0},        {SB_PAGEUP, 500, 0, 200},
        {SB_PAGEDOWN, 0, 0, 300},      {SB_PAGEDOWN, 600, 0, 700},
        {SB_THUMBTRACK, 10, 444, 444}, {SB_THUMBPOSITION, 10, 444, 10},
        {SB_TOP, 600, 0, 0},           {SB_BOTTOM, 0, 0, 700},
        {SB_ENDSCROLL, 123, 0, 123},
    };
    for (const Case& c : cases) {
        info.nPos = c.pos;
        EXPECT_EQ(c.expected, CPageContainer::ScrollPositionFor(c.code, c.thumb, info))
            << "code " << c.code << " from " << c.pos;
    }
    // A focused control out of view pulls the page by its distance and 2 pixels more.
    EXPECT_EQ(-12, CPageContainer::FocusCorrection(-10, 30, 300));
    // A control spanning 250 to 320 in a 300-high view overhangs by 20, so the correction is 22.
    EXPECT_EQ(22, CPageContainer::FocusCorrection(250, 320, 300));
    // A control from 10 to 300 ends exactly at the view's bottom and needs no correction.
    EXPECT_EQ(0, CPageContainer::FocusCorrection(10, 300, 300));
}

TEST(PageContainer, ATallPageScrollsAndAShortOneDoesNot) {
    ScopedModule module(Pages());
    wintest::Handlers keep;
    HWND host = wintest::MakeWindow(keep, nullptr, nullptr, RECT{0, 0, 480, 500}, WS_VISIBLE, u"Host");
    auto pageTop = [](CPropertyPage& page) {
        RECT r{};
        GetWindowRect(page.m_hWnd, &r);
        POINT p{r.left, r.top};
        ScreenToClient(GetParent(page.m_hWnd), &p);
        return static_cast<int>(p.y);
    };
    CPropertyPage tall(kTallPage);
    CPageContainer container;
    // The page is handed over before Create, so the container makes it as it is created.
    container.SetPage(&tall);
    ASSERT_TRUE(container.Create(WS_CHILD | WS_VISIBLE, RECT{0, 0, 480, 400}, host, 1001));
    ASSERT_TRUE(tall.m_hWnd);
    EXPECT_EQ(container.m_hWnd, GetParent(tall.m_hWnd));
    // After the resize the bar's range is the page's 1200 and its page is the container's new
    // height of 420.
    container.MoveWindow(0, 0, 480, 420); // WM_SIZE
    SCROLLINFO si;
    si.fMask = SIF_ALL;
    ASSERT_TRUE(GetScrollInfo(container.m_hWnd, SB_VERT, &si));
    EXPECT_EQ(1200, si.nMax);
    EXPECT_EQ(420u, si.nPage);
    // A line down moves the page up by 8; the bottom moves it up by 1200 - 420 = 780.
    SendMessage(container.m_hWnd, WM_VSCROLL, SB_LINEDOWN, 0);
    EXPECT_EQ(-8, pageTop(tall));
    SendMessage(container.m_hWnd, WM_VSCROLL, SB_BOTTOM, 0);
    EXPECT_EQ(-(1200 - 420), pageTop(tall));
    EXPECT_EQ(-(1200 - 420), container.GetPageOffsetY());
    // The container's own bar scrolls it too.
    SendMessage(container.m_hWnd, WM_VSCROLL, SB_TOP, 0);
    EXPECT_EQ(0, pageTop(tall));

    CPropertyPage small(kShortPage);
    CPageContainer other;
    ASSERT_TRUE(other.Create(WS_CHILD | WS_VISIBLE, RECT{0, 0, 480, 400}, host, 1002));
    other.SetPage(&small); // made at once in an existing container
    ASSERT_TRUE(small.m_hWnd);
    other.MoveWindow(0, 0, 480, 410);
    si.fMask = SIF_ALL;
    GetScrollInfo(other.m_hWnd, SB_VERT, &si);
    // A page shorter than its container gets no range, and a line down leaves it at 0.
    EXPECT_EQ(0, si.nMax);
    SendMessage(other.m_hWnd, WM_VSCROLL, SB_LINEDOWN, 0);
    EXPECT_EQ(0, pageTop(small));
    // Destroying the host takes both containers and their pages along.
    DestroyWindow(host);
}

TEST(MenuItems, ReplaceByIdByPositionAndAnUnknownIdChangesNothing) {
    HMENU menu = CreatePopupMenu();
    AppendMenu(menu, MF_STRING, 100, u"Refresh");
    AppendMenu(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenu(menu, MF_STRING, 200, u"Delete");
    EXPECT_EQ(3, CountMenuItems(menu));
    // An unknown id finds nothing to replace, returns false and leaves all three items as they
    // were.
    EXPECT_FALSE(ReplaceMenuItem(menu, 999, MF_STRING, 300, u"Nothing"));
    EXPECT_EQ(3, CountMenuItems(menu));
    EXPECT_EQ(100u, GetMenuItemID(menu, 0));
    EXPECT_EQ(200u, GetMenuItemID(menu, 2));
    // Replaced by id, the item keeps its position 2 and takes the new id and text.
    EXPECT_TRUE(ReplaceMenuItem(menu, 200, MF_STRING, 201, u"Remove"));
    EXPECT_EQ(201u, GetMenuItemID(menu, 2));
    char16_t text[32] = {};
    GetMenuString(menu, 2, text, 32, MF_BYPOSITION);
    EXPECT_EQ(std::u16string(u"Remove"), text);
    // With MF_BYPOSITION the 0 is a position, and the MF_GRAYED flag is carried onto the new item.
    EXPECT_TRUE(ReplaceMenuItem(menu, 0, MF_BYPOSITION | MF_STRING | MF_GRAYED, 101, u"Refresh All"));
    EXPECT_EQ(101u, GetMenuItemID(menu, 0));
    EXPECT_TRUE(GetMenuState(menu, 0, MF_BYPOSITION) & MF_GRAYED);
    EXPECT_EQ(3, CountMenuItems(menu));
    // After 300 more appends the count is 256, not 303, so the menu holds at most 256 items.
    for (int i = 0; i < 300; ++i)
        AppendMenu(menu, MF_STRING, 1000 + i, u"x");
    EXPECT_EQ(256, CountMenuItems(menu));
    DestroyMenu(menu);
}

namespace {

// Reads the screen colour under a point given in the window's client coordinates.
COLORREF Pixel(HWND window, int x, int y) {
    POINT p{x, y};
    ClientToScreen(window, &p);
    return ScreenColor(p.x, p.y);
}

} // namespace

// At both screen sizes, each time with a screenshot to look at.
TEST(AboutDialog, ShowsTheVersionUnderTheTitleHeaderAndOkCloses) {
    Screen& screen = Screen::Instance();
    // The mode in use is kept so it can be restored after both sizes have been tried.
    const ScreenMode original{screen.Width(), screen.Height(), screen.Dpi()};
    for (const ScreenMode mode : {ScreenMode{480, 640, 192}, ScreenMode{240, 320, 96}}) {
        screen.Resize(mode);
        const std::string size = std::to_string(mode.width) + "x" + std::to_string(mode.height);
        CAboutDialog about;
        std::u16string version;
        bool lineBlack = false, titleDrawn = false;
        const INT_PTR answer = RunDriven(
            [&] { return about.DoModal(); },
            [&] {
                HWND window = WaitForDialog(u"About");
                ASSERT_TRUE(window) << "the dialog never showed";
                version = GetWindowTextString(GetDlgItem(window, IDC_ABOUT_VERSION));
                WaitFor([&] {
                    const int h = GetTitleBitmapHeight();
                    // The row at the title bitmap's height, five eighths across, must be black;
                    // both colours go through On565 before they are compared.
                    lineBlack = h > 0 && On565(Pixel(window, mode.width * 5 / 8, h)) == On565(RGB(0, 0, 0));
                    titleDrawn = WindowShows(window, RGB(0, 0, 0));
                    return lineBlack && titleDrawn;
                });
                // The screen is presented a moment after it is drawn after a resize.
                EXPECT_TRUE(
                    WaitFor([&] { return screen.SaveScreenPng(ShotPath("about-" + size + ".png")); }));
                WindowServer::Instance().KeyPress(VK_F1); // the only softkey: "OK"
            });
        EXPECT_EQ(IDOK, answer) << size;
        // The version label must read the same at both sizes.
        EXPECT_EQ(u"Nuvra Zavive 2.0.0.0001", version) << size;
        EXPECT_TRUE(lineBlack) << size;
        EXPECT_TRUE(titleDrawn) << size;
        EXPECT_EQ(u"About", about.GetTitle()) << size;
    }
    // Restores the mode saved at the start.
    screen.Resize(original);
}

TEST(ChannelPropertiesDialog, ShowsTheChannelReadOnlyAndDoneCloses) {
    Channel channel;
    channel.SetTitle(u"Loopback News");
    channel.SetXmlUrl(u"http://news.example/feed.xml");
    CChannelPropertiesDialog dialog(&channel);
    std::u16string url, title;
    bool readOnly = false;
    const INT_PTR answer =
        RunDriven([&] { return dialog.DoModal(); },
                  [&] {
                      HWND window = WaitForDialog(u"Properties");
                      ASSERT_TRUE(window) << "the dialog never showed";
                      url = GetWindowTextString(GetDlgItem(window, IDC_CHANNEL_URL));
                      title = GetWindowTextString(GetDlgItem(window, IDC_CHANNEL_TITLE));
                      readOnly =
                          (GetWindowLong(GetDlgItem(window, IDC_CHANNEL_URL), GWL_STYLE) & ES_READONLY) &&
                          (GetWindowLong(GetDlgItem(window, IDC_CHANNEL_TITLE), GWL_STYLE) & ES_READONLY);
                      // Text typed while the dialog is open must change neither the read-only
                      // fields nor the channel's title.
                      WindowServer::Instance().TypeText(u"typed");
                      TapSoftkey(window, 0); // "Done"
                  });
    EXPECT_EQ(IDOK, answer);
    EXPECT_EQ(u"http://news.example/feed.xml", url);
    EXPECT_EQ(u"Loopback News", title);
    EXPECT_TRUE(readOnly);
    EXPECT_EQ(u"Properties", dialog.GetTitle());
    EXPECT_EQ(u"Loopback News", channel.GetTitle());
}
