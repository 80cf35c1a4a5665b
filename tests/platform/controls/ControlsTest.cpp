// The controls on a plain window of the test thread, driven by injected pen and key input.
#include "ControlsTestSupport.h"

#include "platform/controls/Button.h"
#include "platform/controls/ComboBox.h"
#include "platform/controls/Edit.h"
#include "platform/controls/ScrollBar.h"
#include "platform/controls/Static.h"
#include "platform/controls/TabControl.h"
#include "platform/controls/TreeView.h"

#include <optional>
#include <vector>

using namespace ctltest;

namespace {

// A window holding controls that records what they tell it.
struct Host {
    wintest::Handlers keep;
    std::vector<MSG> told; // WM_COMMAND, WM_NOTIFY (lParam: the code) and WM_VSCROLL
    HWND redLabel = nullptr;
    HWND window = nullptr;

    Host() {
        InitCommonControls();
        window = wintest::MakeWindow(
            keep,
            [this](HWND, UINT msg, WPARAM wParam, LPARAM lParam) -> std::optional<LRESULT> {
                if (msg == WM_COMMAND || msg == WM_VSCROLL)
                    told.push_back(MSG{nullptr, msg, wParam, lParam, 0});
                if (msg == WM_NOTIFY) {
                    const auto* header = reinterpret_cast<const NMHDR*>(lParam);
                    told.push_back(MSG{header->hwndFrom, msg, wParam, static_cast<LPARAM>(header->code), 0});
                }
                if (msg == WM_CTLCOLORSTATIC && reinterpret_cast<HWND>(lParam) == redLabel && redLabel) {
                    SetTextColor(reinterpret_cast<HDC>(wParam), RGB(255, 0, 0));
                    return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_WINDOW));
                }
                return std::nullopt;
            },
            nullptr, RECT{0, 0, 480, 560}, WS_VISIBLE, u"Controls");
        SetForegroundWindow(window);
    }
    ~Host() { DestroyWindow(window); }

    HWND Make(LPCWSTR cls, LPCWSTR text, DWORD style, RECT r, int id) {
        return CreateWindowEx(0, cls, text, style | WS_CHILD | WS_VISIBLE, r.left, r.top, r.right - r.left,
                              r.bottom - r.top, window, reinterpret_cast<HMENU>(static_cast<intptr_t>(id)),
                              nullptr, nullptr);
    }
    int Count(UINT msg, WORD code) const {
        int n = 0;
        for (const MSG& m : told)
            if (m.message == msg &&
                (msg == WM_NOTIFY
                     ? static_cast<UINT>(m.lParam) == static_cast<UINT>(static_cast<int16_t>(code)) ||
                           static_cast<UINT>(m.lParam) == code
                     : HIWORD(m.wParam) == code))
                ++n;
        return n;
    }
    int Notified(UINT code) const {
        int n = 0;
        for (const MSG& m : told)
            if (m.message == WM_NOTIFY && static_cast<UINT>(m.lParam) == code)
                ++n;
        return n;
    }
};

void Type(std::u16string_view text) {
    WindowServer::Instance().TypeText(text);
    Pump();
}

void Key(UINT vk) {
    WindowServer::Instance().KeyPress(vk);
    Pump();
}

} // namespace

TEST(Edit, TypedTextCaretBackspaceAndChangeNotes) {
    Host host;
    HWND edit = host.Make(WC_EDIT, u"", WS_TABSTOP, RECT{10, 10, 400, 58}, 100);
    TapWindow(edit);
    Pump();
    ASSERT_EQ(edit, GetFocus());
    Type(u"helo");
    Key(VK_LEFT);
    Type(u"l"); // typed at the caret, one to the left of the end
    EXPECT_EQ(u"hello", GetWindowTextString(edit));
    Key(VK_RIGHT);
    Key(VK_BACK);
    Key(VK_BACK);
    EXPECT_EQ(u"hel", GetWindowTextString(edit));
    EXPECT_EQ(7, host.Count(WM_COMMAND, EN_CHANGE)); // five characters typed, two taken away
    DWORD from = 9, to = 9;
    SendMessage(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&from), reinterpret_cast<LPARAM>(&to));
    EXPECT_EQ(3u, from);
    EXPECT_EQ(3u, to);
    // A selection is replaced by what is typed.
    SendMessage(edit, EM_SETSEL, 0, -1);
    Type(u"x");
    EXPECT_EQ(u"x", GetWindowTextString(edit));
}

TEST(Edit, ReadOnlyAtRunTimeRefusesTypingAndLooksGrey) {
    Host host;
    HWND edit = host.Make(WC_EDIT, u"fixed", WS_TABSTOP, RECT{10, 10, 400, 58}, 100);
    TapWindow(edit);
    Pump();
    EXPECT_TRUE(SendMessage(edit, EM_SETREADONLY, TRUE, 0));
    Type(u"abc");
    Key(VK_BACK);
    EXPECT_EQ(u"fixed", GetWindowTextString(edit));
    EXPECT_EQ(0, host.Count(WM_COMMAND, EN_CHANGE));
    UpdateWindow(edit);
    Pump();
    EXPECT_EQ(On565(controls::kReadOnlyField), On565(ScreenColor(CenterOf(edit).x, 14)));
    SendMessage(edit, EM_SETREADONLY, FALSE, 0);
    SendMessage(edit, EM_SETSEL, 5, 5);
    Type(u"!");
    EXPECT_EQ(u"fixed!", GetWindowTextString(edit));
}

TEST(Edit, PasswordStyleKeepsTheTextButShowsStars) {
    Host host;
    HWND plain = host.Make(WC_EDIT, u"", 0, RECT{10, 10, 400, 58}, 100);
    HWND secret = host.Make(WC_EDIT, u"", ES_PASSWORD, RECT{10, 70, 400, 118}, 101);
    SetWindowText(plain, u"****");
    SetWindowText(secret, u"abcd");
    EXPECT_EQ(u'*', static_cast<char16_t>(SendMessage(secret, EM_GETPASSWORDCHAR, 0, 0)));
    EXPECT_EQ(u"abcd", GetWindowTextString(secret));
    UpdateWindow(plain);
    UpdateWindow(secret);
    Pump();
    // The secret shows exactly what a field holding four stars shows.
    RECT a{}, b{};
    GetWindowRect(plain, &a);
    GetWindowRect(secret, &b);
    int differing = 0;
    for (int y = 0; y < a.bottom - a.top; ++y)
        for (int x = 0; x < a.right - a.left; ++x)
            differing += ScreenColor(a.left + x, a.top + y) != ScreenColor(b.left + x, b.top + y);
    EXPECT_EQ(0, differing);
}

// Copy and cut by the keys take a plain field's selection to the clipboard; a password field,
// whether made so or turned into one later, lets none of its text out and cut leaves it whole.
TEST(Edit, CopyAndCutNeverTakeAPasswordOut) {
    WindowServer& server = WindowServer::Instance();
    const std::u16string savedClipboard = server.ClipboardText();
    const struct {
        const char* what;
        DWORD style;
        bool setLater; // made plain, then given a password character
        char16_t key;
        std::u16string clipboard, left;
    } cases[] = {
        {"plain, copy", 0, false, u'C', u"hunter2", u"hunter2"},
        {"plain, cut", 0, false, u'X', u"hunter2", u""},
        {"password, copy", ES_PASSWORD, false, u'C', u"before", u"hunter2"},
        {"password, cut", ES_PASSWORD, false, u'X', u"before", u"hunter2"},
        {"password set later, copy", 0, true, u'C', u"before", u"hunter2"},
        {"password set later, cut", 0, true, u'X', u"before", u"hunter2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Host host;
        HWND edit = host.Make(WC_EDIT, u"hunter2", c.style | WS_TABSTOP, RECT{10, 10, 400, 58}, 100);
        if (c.setLater)
            SendMessage(edit, EM_SETPASSWORDCHAR, u'*', 0);
        TapWindow(edit);
        Pump();
        ASSERT_EQ(edit, GetFocus());
        server.SetClipboardText(u"before");
        server.KeyPress('A', VK_CONTROL);
        server.KeyPress(c.key, VK_CONTROL);
        Pump();
        EXPECT_EQ(c.clipboard, server.ClipboardText());
        EXPECT_EQ(c.left, GetWindowTextString(edit));
    }
    server.SetClipboardText(savedClipboard);
}

TEST(Button, CheckBoxAndRadioGroupsFollowTaps) {
    Host host;
    HWND box = host.Make(WC_BUTTON, u"Save", BS_AUTOCHECKBOX | WS_TABSTOP, RECT{10, 10, 300, 56}, 10);
    HWND a = host.Make(WC_BUTTON, u"A", BS_AUTORADIOBUTTON | WS_GROUP, RECT{10, 70, 300, 116}, 11);
    HWND b = host.Make(WC_BUTTON, u"B", BS_AUTORADIOBUTTON, RECT{10, 120, 300, 166}, 12);
    HWND c = host.Make(WC_BUTTON, u"C", BS_AUTORADIOBUTTON | WS_GROUP, RECT{10, 170, 300, 216}, 13);
    // Children made later lie first in z-order; the dialog layer puts them in template order.
    for (HWND h : {box, a, b, c})
        SetWindowPos(h, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    TapWindow(box);
    Pump();
    EXPECT_EQ(BST_CHECKED, static_cast<WPARAM>(SendMessage(box, BM_GETCHECK, 0, 0)));
    TapWindow(box);
    Pump();
    EXPECT_EQ(BST_UNCHECKED, static_cast<WPARAM>(SendMessage(box, BM_GETCHECK, 0, 0)));
    SendMessage(c, BM_SETCHECK, BST_CHECKED, 0);
    TapWindow(a);
    Pump();
    TapWindow(b);
    Pump();
    EXPECT_EQ(BST_UNCHECKED, static_cast<WPARAM>(SendMessage(a, BM_GETCHECK, 0, 0)));
    EXPECT_EQ(BST_CHECKED, static_cast<WPARAM>(SendMessage(b, BM_GETCHECK, 0, 0)));
    EXPECT_EQ(BST_CHECKED, static_cast<WPARAM>(SendMessage(c, BM_GETCHECK, 0, 0))); // another group
    EXPECT_EQ(4, host.Count(WM_COMMAND, BN_CLICKED));
    // A pen that leaves the button before it lifts does not click it.
    POINT p = CenterOf(box);
    WindowServer::Instance().PenDown(p.x, p.y);
    Pump();
    WindowServer::Instance().PenMove(p.x, p.y + 200);
    Pump();
    WindowServer::Instance().PenUp(p.x, p.y + 200);
    Pump();
    EXPECT_EQ(BST_UNCHECKED, static_cast<WPARAM>(SendMessage(box, BM_GETCHECK, 0, 0)));
}

TEST(Static, ParentsColourReachesTheText) {
    Host host;
    HWND plain = host.Make(WC_STATIC, u"MMMM", 0, RECT{10, 10, 300, 50}, 20);
    host.redLabel = host.Make(WC_STATIC, u"MMMM", 0, RECT{10, 60, 300, 100}, 21);
    InvalidateRect(host.redLabel, nullptr, TRUE);
    UpdateWindow(plain);
    UpdateWindow(host.redLabel);
    Pump();
    EXPECT_TRUE(WindowShows(host.redLabel, RGB(255, 0, 0)));
    EXPECT_FALSE(WindowShows(plain, RGB(255, 0, 0)));
    EXPECT_TRUE(WindowShows(plain, controls::kText));
}

TEST(ComboBox, PrefixFindSelectResetAndNoSelection) {
    Host host;
    HWND combo = host.Make(WC_COMBOBOX, u"", CBS_DROPDOWNLIST, RECT{10, 10, 300, 58}, 30);
    for (LPCWSTR text : {u"50", u"100", u"150", u"Disable", u"1/2"})
        SendMessage(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
    EXPECT_EQ(5, SendMessage(combo, CB_GETCOUNT, 0, 0));
    EXPECT_EQ(CB_ERR, SendMessage(combo, CB_GETCURSEL, 0, 0));
    struct Find {
        intptr_t start;
        LPCWSTR text;
        LRESULT found;
    };
    for (const Find& f : {Find{-1, u"1", 1}, Find{1, u"1", 2}, Find{2, u"1", 4}, Find{4, u"1", 1},
                          Find{-1, u"dis", 3}, Find{-1, u"2", CB_ERR}, Find{-1, u"", 0}})
        EXPECT_EQ(f.found, SendMessage(combo, CB_FINDSTRING, static_cast<WPARAM>(f.start),
                                       reinterpret_cast<LPARAM>(f.text)))
            << static_cast<int>(f.start);
    EXPECT_EQ(2,
              SendMessage(combo, CB_SELECTSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(u"15")));
    EXPECT_EQ(u"150", GetWindowTextString(combo));
    EXPECT_EQ(CB_ERR,
              SendMessage(combo, CB_SELECTSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(u"7")));
    EXPECT_EQ(2, SendMessage(combo, CB_GETCURSEL, 0, 0)); // a failed search keeps the selection
    char16_t text[16] = {};
    EXPECT_EQ(7, SendMessage(combo, CB_GETLBTEXT, 3, reinterpret_cast<LPARAM>(text)));
    EXPECT_EQ(std::u16string(u"Disable"), text);
    EXPECT_EQ(CB_ERR, SendMessage(combo, CB_SETCURSEL, static_cast<WPARAM>(-1), 0));
    EXPECT_EQ(CB_ERR, SendMessage(combo, CB_GETCURSEL, 0, 0));
    EXPECT_EQ(u"", GetWindowTextString(combo));
    SendMessage(combo, CB_RESETCONTENT, 0, 0);
    EXPECT_EQ(0, SendMessage(combo, CB_GETCOUNT, 0, 0));
    EXPECT_EQ(0, host.Count(WM_COMMAND, CBN_SELCHANGE)); // none of this was the user's doing
}

TEST(ComboBox, ATapOpensTheListAndATapOnAnItemChoosesIt) {
    Host host;
    HWND combo = host.Make(WC_COMBOBOX, u"", CBS_DROPDOWNLIST, RECT{10, 10, 300, 58}, 30);
    for (LPCWSTR text : {u"3", u"5", u"7"})
        SendMessage(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
    SendMessage(combo, CB_SETCURSEL, 0, 0);
    TapWindow(combo);
    Pump();
    ASSERT_TRUE(SendMessage(combo, CB_GETDROPPEDSTATE, 0, 0));
    RECT field{};
    GetWindowRect(combo, &field);
    const int row = controls::Scale(46);
    // The third row of the list below the field.
    WindowServer::Instance().Tap(field.left + 40, field.bottom + 2 * row + row / 2);
    Pump();
    EXPECT_FALSE(SendMessage(combo, CB_GETDROPPEDSTATE, 0, 0));
    EXPECT_EQ(2, SendMessage(combo, CB_GETCURSEL, 0, 0));
    EXPECT_EQ(1, host.Count(WM_COMMAND, CBN_SELCHANGE));
    // Opened again, a tap beside the list closes it and changes nothing.
    TapWindow(combo);
    Pump();
    WindowServer::Instance().Tap(460, 500);
    Pump();
    EXPECT_FALSE(SendMessage(combo, CB_GETDROPPEDSTATE, 0, 0));
    EXPECT_EQ(2, SendMessage(combo, CB_GETCURSEL, 0, 0));
    // Up and Down while it has the focus.
    Key(VK_UP);
    EXPECT_EQ(1, SendMessage(combo, CB_GETCURSEL, 0, 0));
    EXPECT_EQ(2, host.Count(WM_COMMAND, CBN_SELCHANGE));
}

namespace {

HTREEITEM AddItem(HWND tree, HTREEITEM parent, LPCWSTR text, LPARAM data, int image = 0) {
    TVINSERTSTRUCT insert;
    insert.hParent = parent;
    insert.hInsertAfter = TVI_LAST;
    insert.item.mask = TVIF_TEXT | TVIF_PARAM | TVIF_IMAGE | TVIF_SELECTEDIMAGE;
    insert.item.pszText = const_cast<LPWSTR>(text);
    insert.item.lParam = data;
    insert.item.iImage = insert.item.iSelectedImage = image;
    return TreeView_InsertItem(tree, &insert);
}

LPARAM DataOf(HWND tree, HTREEITEM item) {
    TVITEM it;
    it.mask = TVIF_PARAM | TVIF_HANDLE;
    it.hItem = item;
    return TreeView_GetItem(tree, &it) ? it.lParam : -1;
}

} // namespace

TEST(TreeView, WalksChecksExpandsAndDeletes) {
    Host host;
    HWND tree = host.Make(WC_TREEVIEW, u"", TVS_CHECKBOXES | TVS_HASBUTTONS | TVS_LINESATROOT,
                          RECT{0, 0, 480, 300}, 40);
    HTREEITEM news = AddItem(tree, TVI_ROOT, u"News", 1);
    HTREEITEM a = AddItem(tree, news, u"Alpha", 11);
    HTREEITEM b = AddItem(tree, news, u"Beta", 12);
    HTREEITEM pods = AddItem(tree, TVI_ROOT, u"Podcasts", 2);
    ASSERT_TRUE(news && a && b && pods);
    EXPECT_EQ(4u, TreeView_GetCount(tree));
    EXPECT_EQ(news, TreeView_GetRoot(tree));
    EXPECT_EQ(pods, TreeView_GetNextSibling(tree, news));
    EXPECT_EQ(nullptr, TreeView_GetNextSibling(tree, pods));
    EXPECT_EQ(a, TreeView_GetChild(tree, news));
    EXPECT_EQ(b, TreeView_GetNextSibling(tree, a));
    EXPECT_EQ(news, TreeView_GetParent(tree, b));
    EXPECT_EQ(nullptr, TreeView_GetChild(tree, pods));
    EXPECT_EQ(12, DataOf(tree, b));
    // New items of a check-box tree start unticked.
    EXPECT_FALSE(TreeView_GetCheckState(tree, a));
    TreeView_SetCheckState(tree, a, TRUE);
    EXPECT_TRUE(TreeView_GetCheckState(tree, a));
    EXPECT_FALSE(TreeView_GetCheckState(tree, b));
    // Collapsed children have no row; expanding gives them one.
    RECT r{};
    EXPECT_FALSE(TreeView_GetItemRect(tree, a, &r, TRUE));
    EXPECT_TRUE(TreeView_Expand(tree, news, TVE_EXPAND));
    EXPECT_TRUE(TreeView_GetItemState(tree, news, TVIS_EXPANDED));
    ASSERT_TRUE(TreeView_GetItemRect(tree, a, &r, TRUE));
    EXPECT_EQ(1, host.Notified(TVN_ITEMEXPANDED));
    EXPECT_TRUE(TreeView_DeleteAllItems(tree));
    EXPECT_EQ(0u, TreeView_GetCount(tree));
    EXPECT_EQ(nullptr, TreeView_GetRoot(tree));
    EXPECT_EQ(-1, DataOf(tree, a)); // the old handles name nothing
}

TEST(TreeView, HitTestTapsAndEnsureVisible) {
    Host host;
    HWND tree = host.Make(WC_TREEVIEW, u"", TVS_CHECKBOXES | TVS_HASBUTTONS | TVS_LINESATROOT,
                          RECT{0, 0, 480, 300}, 40);
    HIMAGELIST images = ImageList_Create(32, 32, ILC_COLOR32, 3, 0);
    HBITMAP strip = CreateCompatibleBitmap(nullptr, 96, 32);
    ASSERT_EQ(0, ImageList_Add(images, strip, nullptr));
    EXPECT_EQ(3, ImageList_GetImageCount(images));
    DeleteObject(strip);
    TreeView_SetImageList(tree, images, TVSIL_NORMAL);
    HTREEITEM folder = AddItem(tree, TVI_ROOT, u"Folder", 1);
    std::vector<HTREEITEM> kids;
    for (int i = 0; i < 12; ++i)
        kids.push_back(AddItem(tree, folder, u"Channel", 100 + i, 1));
    // Parts of the first row, found by hit tests along it.
    RECT label{};
    ASSERT_TRUE(TreeView_GetItemRect(tree, folder, &label, TRUE));
    auto hit = [&](int x, int y) {
        TVHITTESTINFO info;
        info.pt = POINT{x, y};
        TreeView_HitTest(tree, &info);
        return std::make_pair(info.flags, info.hItem);
    };
    const int mid = (label.top + label.bottom) / 2;
    EXPECT_EQ(std::make_pair(TVHT_ONITEMLABEL, folder), hit(label.left + 10, mid));
    EXPECT_EQ(std::make_pair(TVHT_ONITEMICON, folder), hit(label.left - 8 - 16, mid));
    EXPECT_EQ(TVHT_ONITEMSTATEICON, hit(label.left - 8 - 32 - 10 - 15, mid).first);
    EXPECT_EQ(TVHT_ONITEMBUTTON, hit(2 + controls::Scale(8) + 10, mid).first);
    EXPECT_EQ(TVHT_ONITEMRIGHT, hit(470, mid).first);
    EXPECT_EQ(TVHT_NOWHERE, hit(100, 290).first);
    // A tap on the check box ticks it; on the button opens the folder.
    TapWindow(tree, label.left - 8 - 32 - 10 - 15, mid);
    Pump();
    EXPECT_TRUE(TreeView_GetCheckState(tree, folder));
    TapWindow(tree, 2 + controls::Scale(8) + 10, mid);
    Pump();
    EXPECT_TRUE(TreeView_GetItemState(tree, folder, TVIS_EXPANDED));
    EXPECT_GE(host.Notified(NM_CLICK), 2);
    // The last child lies below the window until it is made visible.
    EXPECT_EQ(folder, TreeView_GetFirstVisible(tree));
    EXPECT_TRUE(TreeView_EnsureVisible(tree, kids.back()));
    RECT last{};
    ASSERT_TRUE(TreeView_GetItemRect(tree, kids.back(), &last, FALSE));
    EXPECT_GE(last.top, 0);
    EXPECT_LE(last.bottom, 300);
    EXPECT_NE(folder, TreeView_GetFirstVisible(tree));
    // Keys walk the selection.
    TreeView_SelectItem(tree, kids[0]);
    SetFocus(tree);
    Key(VK_DOWN);
    EXPECT_EQ(kids[1], TreeView_GetSelection(tree));
    Key(VK_SPACE);
    EXPECT_TRUE(TreeView_GetCheckState(tree, kids[1]));
    // End and Home reach the last and first rows, a page key moves a page less a row.
    Key(VK_END);
    EXPECT_EQ(kids.back(), TreeView_GetSelection(tree));
    Key(VK_HOME);
    EXPECT_EQ(folder, TreeView_GetSelection(tree));
    const int page = 300 / (last.bottom - last.top);
    Key(VK_NEXT);
    EXPECT_EQ(kids[static_cast<size_t>(page - 2)], TreeView_GetSelection(tree));
    Key(VK_PRIOR);
    EXPECT_EQ(folder, TreeView_GetSelection(tree));
    // The wheel over the tree scrolls it a row a notch; the selection stays.
    const POINT middle = CenterOf(tree);
    WindowServer::Instance().Wheel(middle.x, middle.y, -2);
    Pump();
    EXPECT_EQ(kids[1], TreeView_GetFirstVisible(tree));
    WindowServer::Instance().Wheel(middle.x, middle.y, 1);
    Pump();
    EXPECT_EQ(kids[0], TreeView_GetFirstVisible(tree));
    EXPECT_EQ(folder, TreeView_GetSelection(tree));
    ImageList_Destroy(images);
}

TEST(TabControl, TitlesAndTapsChangeTheTab) {
    Host host;
    HWND tabs = host.Make(WC_TABCONTROL, u"", TCS_BOTTOM, RECT{0, 400, 480, 460}, 50);
    for (int i = 0; i < 4; ++i) {
        TCITEM item;
        item.mask = TCIF_TEXT;
        item.pszText = const_cast<LPWSTR>(u"Setting");
        EXPECT_EQ(i, TabCtrl_InsertItem(tabs, i, &item));
    }
    TCITEM title;
    title.mask = TCIF_TEXT;
    title.pszText = const_cast<LPWSTR>(u"General");
    title.cchTextMax = 7;
    EXPECT_TRUE(TabCtrl_SetItem(tabs, 0, &title));
    EXPECT_EQ(u"General", TabText(tabs, 0));
    EXPECT_FALSE(TabCtrl_SetItem(tabs, 9, &title));
    EXPECT_EQ(0, TabCtrl_GetCurSel(tabs));
    TapWindow(tabs, 480 * 5 / 8, 30); // the third tab
    Pump();
    EXPECT_EQ(2, TabCtrl_GetCurSel(tabs));
    EXPECT_EQ(1, host.Notified(TCN_SELCHANGING));
    EXPECT_EQ(1, host.Notified(TCN_SELCHANGE));
}

// Titles too long for the strip: the short one keeps its width, the long ones share the rest.
TEST(TabControl, OnlyTitlesThatCannotFitAreCut) {
    Host host;
    HWND tabs = host.Make(WC_TABCONTROL, u"", TCS_BOTTOM, RECT{0, 400, 240, 460}, 50);
    for (LPCWSTR text : {u"A title far too long for its strip", u"OK", u"Another title that cannot fit"}) {
        TCITEM item;
        item.mask = TCIF_TEXT;
        item.pszText = const_cast<LPWSTR>(text);
        TabCtrl_InsertItem(tabs, TabCtrl_GetItemCount(tabs), &item);
    }
    RECT r[3]{};
    for (int i = 0; i < 3; ++i)
        SendMessage(tabs, TCM_GETITEMRECT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&r[i]));
    const int ok = controls::MeasureText(u"OK", controls::FontOf(tabs)).cx + 2 * controls::Scale(6);
    EXPECT_EQ(ok, r[1].right - r[1].left);
    EXPECT_LE(std::abs((r[0].right - r[0].left) - (r[2].right - r[2].left)), 1);
    EXPECT_EQ(0, r[0].left);
    EXPECT_EQ(r[0].right, r[1].left);
    EXPECT_EQ(r[1].right, r[2].left);
    EXPECT_EQ(240, r[2].right);
}

TEST(ScrollBar, InformationIsKeptInRangeAndTapsSendTheCodes) {
    Host host;
    HWND bar = host.Make(WC_SCROLLBAR, u"", SBS_VERT, RECT{440, 0, 470, 400}, 60);
    SCROLLINFO si;
    si.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
    si.nMin = 0;
    si.nMax = 999;
    si.nPage = 100;
    si.nPos = 5000;
    EXPECT_EQ(900, SetScrollInfo(bar, SB_CTL, &si, TRUE)); // no further than max - page + 1
    EXPECT_EQ(900, SetScrollPos(bar, SB_CTL, -4, TRUE));
    EXPECT_EQ(0, GetScrollPos(bar, SB_CTL));
    SetScrollPos(bar, SB_CTL, 450, TRUE);
    auto codes = [&] {
        std::vector<WORD> out;
        for (const MSG& m : host.told)
            if (m.message == WM_VSCROLL && m.lParam == reinterpret_cast<LPARAM>(bar))
                out.push_back(LOWORD(m.wParam));
        host.told.clear();
        return out;
    };
    TapWindow(bar, 15, 10); // the up arrow
    Pump();
    EXPECT_EQ((std::vector<WORD>{SB_LINEUP, SB_ENDSCROLL}), codes());
    TapWindow(bar, 15, 390);
    Pump();
    EXPECT_EQ((std::vector<WORD>{SB_LINEDOWN, SB_ENDSCROLL}), codes());
    TapWindow(bar, 15, 140); // the track above the thumb in the middle
    Pump();
    EXPECT_EQ((std::vector<WORD>{SB_PAGEUP, SB_ENDSCROLL}), codes());
    // Dragging the thumb to the bottom tracks and then sets the last position.
    POINT thumb{455, 200};
    WindowServer::Instance().PenDown(thumb.x, thumb.y);
    Pump();
    WindowServer::Instance().PenMove(thumb.x, 600);
    Pump();
    WindowServer::Instance().PenUp(thumb.x, 600);
    Pump();
    std::vector<WORD> dragged;
    int last = -1;
    for (const MSG& m : host.told)
        if (m.message == WM_VSCROLL) {
            dragged.push_back(LOWORD(m.wParam));
            if (LOWORD(m.wParam) == SB_THUMBPOSITION)
                last = HIWORD(m.wParam);
        }
    EXPECT_EQ((std::vector<WORD>{SB_THUMBTRACK, SB_THUMBPOSITION, SB_ENDSCROLL}), dragged);
    EXPECT_EQ(900, last);
}

TEST(ScrollBar, AWindowsOwnBarShowsOnlyWhenThereIsSomethingToScroll) {
    Host host;
    std::vector<WPARAM> scrolls;
    HWND pane = wintest::MakeWindow(
        host.keep,
        [&](HWND, UINT msg, WPARAM wParam, LPARAM lParam) -> std::optional<LRESULT> {
            if (msg == WM_VSCROLL && lParam == 0)
                scrolls.push_back(wParam);
            return std::nullopt;
        },
        host.window, RECT{0, 0, 300, 300}, WS_VISIBLE | WS_VSCROLL);
    SCROLLINFO si;
    si.fMask = SIF_RANGE | SIF_PAGE;
    si.nMax = 200;
    si.nPage = 300;
    SetScrollInfo(pane, SB_VERT, &si, TRUE);
    SCROLLINFO got;
    got.fMask = SIF_ALL;
    ASSERT_TRUE(GetScrollInfo(pane, SB_VERT, &got));
    EXPECT_EQ(200, got.nMax);
    EXPECT_EQ(201u, got.nPage); // no larger than the range
    const POINT right{295, 280};
    EXPECT_EQ(pane, WindowFromPoint(right)); // nothing to scroll: no bar
    si.nMax = 900;
    SetScrollInfo(pane, SB_VERT, &si, TRUE);
    HWND bar = WindowFromPoint(right);
    ASSERT_NE(pane, bar);
    EXPECT_EQ(pane, GetParent(bar));
    WindowServer::Instance().Tap(right.x, right.y); // its down arrow
    Pump();
    ASSERT_FALSE(scrolls.empty());
    EXPECT_EQ(SB_LINEDOWN, LOWORD(scrolls.front()));
}

// ---- a box that comes up while something holds the pen ----

// What holds the pen when a box comes up: a button the pen presses, a scroll bar's thumb the pen
// drags, or a combo box's open list (which takes every tap until it closes); and on which thread
// the box comes up: the controls' own (a box of the window the person uses) or a worker's (a
// failure a transfer reports).
struct HeldCase {
    const char* held; // "button", "thumb" or "list"
    bool boxOfWorker;
};

class BoxOverHeldPenTest : public testing::TestWithParam<HeldCase> {};

// The box takes the pen from what held it: the pressed thing lets go without acting (the button
// does not click under the box, wherever the pen is lifted), and the first tap on the box's button
// answers it.
TEST_P(BoxOverHeldPenTest, TheHeldThingLetsGoAndTheFirstTapOnTheBoxAnswersIt) {
    const HeldCase c = GetParam();
    const std::string held = c.held;
    struct ScreenBoxes {
        ScreenBoxes() : previous(UseScreenMessageBoxes()) {}
        ~ScreenBoxes() { SetMessageBoxHandler(std::move(previous)); }
        MessageBoxHandler previous;
    } boxes;
    constexpr UINT kOpenBox = WM_APP + 31;
    constexpr char16_t kCaption[] = u"Held pen";
    std::atomic<int> answer{0};
    Host host;
    // The button and the bar lie low on the window, clear of a box in the middle of the screen.
    const int bottom = std::min(560, GetSystemMetrics(SM_CYSCREEN)) - 20;
    HWND button = host.Make(WC_BUTTON, u"Add", BS_PUSHBUTTON, RECT{10, bottom - 60, 200, bottom}, 40);
    HWND bar = host.Make(WC_SCROLLBAR, u"", SBS_VERT, RECT{440, bottom - 150, 470, bottom}, 41);
    SCROLLINFO si;
    si.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
    si.nMin = 0;
    si.nMax = 100;
    si.nPage = 50;
    si.nPos = 0;
    SetScrollInfo(bar, SB_CTL, &si, TRUE);
    // Its list opens down the top of the screen, beside the box's buttons.
    HWND combo = host.Make(WC_COMBOBOX, u"", CBS_DROPDOWNLIST, RECT{220, 10, 420, 58}, 42);
    for (LPCWSTR text : {u"3", u"5", u"7"})
        SendMessage(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
    HWND opener = wintest::MakeWindow(
        host.keep,
        [&](HWND, UINT msg, WPARAM, LPARAM) -> std::optional<LRESULT> {
            if (msg != kOpenBox)
                return std::nullopt;
            answer = MessageBox(host.window, u"Connecting error!", kCaption, MB_OK | MB_ICONEXCLAMATION);
            return 0;
        },
        host.window, RECT{0, 0, 1, 1}, WS_VISIBLE);
    Pump();
    const POINT at = held == "button" ? CenterOf(button) : held == "thumb" ? POINT{455, bottom - 140} : CenterOf(combo);

    // The person, with the controls' thread serving its messages meanwhile.
    std::atomic<bool> done{false};
    bool firstTapAnswered = false;
    RECT boxRect{};
    std::thread worker;
    std::thread person([&] {
        WindowServer& server = WindowServer::Instance();
        server.PenDown(at.x, at.y);
        if (held == "list")
            server.PenUp(at.x, at.y);
        const auto settled = [](const std::function<bool()>& holds) {
            const DWORD start = GetTickCount();
            while (!holds() && GetTickCount() - start < wintest::kWaitMs)
                Sleep(5);
            return holds();
        };
        if (settled([] { return GetCapture() != nullptr; })) {
            if (c.boxOfWorker)
                worker = std::thread([&] {
                    answer = MessageBox(host.window, u"Connecting error!", kCaption, MB_OK | MB_ICONEXCLAMATION);
                });
            else
                PostMessage(opener, kOpenBox, 0, 0);
            if (HWND box = wintest::WaitForBox(kCaption)) {
                GetWindowRect(box, &boxRect);
                if (held != "list")
                    server.PenUp(at.x, at.y); // lifted where it went down
                const POINT ok = CenterOf(GetDlgItem(box, IDOK));
                server.Tap(ok.x, ok.y);
                firstTapAnswered = settled([&] { return answer != 0; });
                for (int more = 0; more < 3 && answer == 0; ++more) { // the person tries again
                    server.Tap(ok.x, ok.y);
                    settled([&] { return answer != 0; });
                }
            }
        }
        done = true;
    });
    EXPECT_TRUE(wintest::PumpUntil([&] { return done.load(); }, 4 * wintest::kWaitMs));
    person.join();
    if (worker.joinable())
        worker.join();
    Pump();
    EXPECT_FALSE(at.x >= boxRect.left && at.x < boxRect.right && at.y >= boxRect.top && at.y < boxRect.bottom)
        << "the held control lies under the box";
    EXPECT_EQ(IDOK, answer.load()) << "the box was not answered";
    EXPECT_TRUE(firstTapAnswered) << "the first tap on the box was swallowed";
    EXPECT_EQ(0, host.Count(WM_COMMAND, BN_CLICKED)) << "the button clicked under the box";
    EXPECT_FALSE(SendMessage(combo, CB_GETDROPPEDSTATE, 0, 0)) << "the list stays open";
    EXPECT_EQ(nullptr, GetCapture());
    DestroyWindow(opener);
}

INSTANTIATE_TEST_SUITE_P(Cases, BoxOverHeldPenTest,
                         testing::Values(HeldCase{"button", false}, HeldCase{"button", true},
                                         HeldCase{"thumb", false}, HeldCase{"list", false},
                                         HeldCase{"list", true}),
                         [](const testing::TestParamInfo<HeldCase>& info) {
                             return std::string(info.param.held) + (info.param.boxOfWorker ? "_worker" : "_own");
                         });
