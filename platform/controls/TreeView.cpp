/*
 * A tree view window keeps its items in a map from ids to nodes and hands the ids out as HTREEITEM
 * handles. Each node lists its children's ids in display order, and the roots list holds the
 * top-level items. To draw, hit-test, scroll or move by key, the code flattens the expanded
 * branches into rows of equal height. Measure lays out one row; Paint, HitTest and TVM_GETITEMRECT
 * all build on it, and `top` picks the first row shown. Selection and expansion go through Select
 * and Expand, which let the parent veto with TVN_SELCHANGING or TVN_ITEMEXPANDING and then report
 * the change through WM_NOTIFY.
 */
#include "platform/controls/TreeView.h"

#include "platform/controls/ScrollBar.h"
#include "platform/text/Text.h"

#include <algorithm>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

using Id = uintptr_t;

// One item. It is owned by TreeState::nodes, and its id also sits in exactly one sibling list: its
// parent's kids, or roots.
struct Node {
    Id parent = 0; // 0: a top-level item
    std::vector<Id> kids;
    std::u16string text;
    int image = 0;
    int selectedImage = 0;
    int children = 0; // the item's own "has children" answer when it has none yet
    LPARAM param = 0;
    // Bits 12 and up hold the state image index: 1 means unchecked and 2 means checked, as
    // ToggleCheck and Paint read them. TVIS_SELECTED is stripped on the way in, because the
    // selection lives only in TreeState::selected.
    UINT state = 0; // TVIS_EXPANDED, TVIS_BOLD and the state image
};

// One shown line: the item and its depth, 0 for top-level items.
struct Row {
    Id id;
    int level;
};

// Per-window state, created at WM_NCCREATE and freed at WM_NCDESTROY.
struct TreeState {
    std::unordered_map<Id, Node> nodes;
    std::vector<Id> roots;
    // Ids start at 1 and only ever grow, even when everything is deleted. So 0 stays free to mean
    // "no item", and a deleted item's handle is not handed out again.
    Id next = 1;
    // 0 means nothing is selected.
    Id selected = 0;
    int top = 0; // first row shown
    HIMAGELIST images = nullptr;
    HIMAGELIST stateImages = nullptr;
    bool focused = false;
    // penDown runs from a WM_LBUTTONDOWN until the button comes up or capture is lost. dragging
    // turns on once the pen has moved past the threshold. penDownY and penDownTop record where the
    // drag started.
    bool penDown = false;
    bool dragging = false;
    int penDownY = 0;
    int penDownTop = 0;
};

// A handle is just the id cast to a pointer type; nothing is allocated for it.
HTREEITEM Handle(Id id) {
    return reinterpret_cast<HTREEITEM>(id);
}

Id IdOf(HTREEITEM item) {
    return reinterpret_cast<Id>(item);
}

DWORD Style(HWND hwnd) {
    return static_cast<DWORD>(GetWindowLong(hwnd, GWL_STYLE));
}

// Returns null for any handle that names no stored item, including null and TVI_ROOT.
Node* Get(TreeState& s, HTREEITEM item) {
    auto it = s.nodes.find(IdOf(item));
    return it == s.nodes.end() ? nullptr : &it->second;
}

// Precondition: id must be stored. Otherwise at() throws std::out_of_range.
std::vector<Id>& SiblingsOf(TreeState& s, Id id) {
    const Id parent = s.nodes.at(id).parent;
    return parent ? s.nodes.at(parent).kids : s.roots;
}

// A declared child count lets the expand button show before any children have been inserted.
bool HasChildren(const Node& n) {
    return !n.kids.empty() || n.children > 0;
}

// Depth-first and parent before children, descending only into expanded items. Example: root A is
// expanded with kids B and C, and B is collapsed with kid D. The rows are A at level 0, then B and
// C at level 1; D is left out.
void Flatten(const TreeState& s, const std::vector<Id>& ids, int level, std::vector<Row>& out) {
    for (Id id : ids) {
        out.push_back(Row{id, level});
        const Node& n = s.nodes.at(id);
        if ((n.state & TVIS_EXPANDED) && !n.kids.empty())
            Flatten(s, n.kids, level + 1, out);
    }
}

// Rebuilt from scratch on every call, so rows always reflect the current expansion; nothing is
// cached.
std::vector<Row> Rows(const TreeState& s) {
    std::vector<Row> rows;
    Flatten(s, s.roots, 0, rows);
    return rows;
}

// Linear search. Returns -1 for 0, or for an item hidden under a collapsed ancestor.
int RowIndex(const std::vector<Row>& rows, Id id) {
    for (size_t i = 0; i < rows.size(); ++i)
        if (rows[i].id == id)
            return static_cast<int>(i);
    return -1;
}

int RowHeight() {
    return controls::Scale(50);
}

int Indent() {
    return controls::Scale(36);
}

int ClientHeight(HWND hwnd) {
    RECT r;
    GetClientRect(hwnd, &r);
    return r.bottom - r.top;
}

// Counts only whole rows, and never returns fewer than 1. With a row height of 50 and a client
// height of 230 it gives 4.
int PageRows(HWND hwnd) {
    return std::max(1, ClientHeight(hwnd) / RowHeight());
}

// Width taken by the scroll bar when it shows.
int BarWidth(HWND hwnd, const TreeState& s) {
    // The bar shows exactly when the rows outnumber a page, which is the same case in which
    // UpdateScroll's range exceeds its page.
    return static_cast<int>(Rows(s).size()) > PageRows(hwnd) ? GetSystemMetrics(SM_CXVSCROLL) : 0;
}

// Keeps top within 0..rows-page. With 10 rows and a page of 4, top can go from 0 to 6. It then
// sets the bar to match and repaints the whole window. Callers change top or the row set first and
// rely on this clamp.
void UpdateScroll(HWND hwnd, TreeState& s) {
    const int rows = static_cast<int>(Rows(s).size());
    const int page = PageRows(hwnd);
    // The max(0, ...) keeps clamp's upper bound from dropping below 0 when every row fits on one
    // page.
    s.top = std::clamp(s.top, 0, std::max(0, rows - page));
    SCROLLINFO si;
    si.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
    si.nMin = 0;
    si.nMax = std::max(0, rows - 1);
    si.nPage = static_cast<UINT>(page);
    si.nPos = s.top;
    SetScrollInfo(hwnd, SB_VERT, &si, TRUE);
    InvalidateRect(hwnd, nullptr, FALSE);
}

// Where the parts of a row lie, in client coordinates.
struct RowParts {
    RECT row, button, check, icon, label;
    bool hasButton = false, hasCheck = false, hasIcon = false;
};

// Lays out the row left to right: indent by level, then the button slot, the checkbox, the icon
// and the label. A row's y comes from its distance to top, so rows above top get a negative y.
RowParts Measure(HWND hwnd, const TreeState& s, const Row& row, int index) {
    using namespace controls;
    RECT client;
    GetClientRect(hwnd, &client);
    RowParts p;
    // Example: with index 5 and top 2, the row starts three row heights down.
    const int top = (index - s.top) * RowHeight();
    p.row = RECT{0, top, client.right - BarWidth(hwnd, s), top + RowHeight()};
    int x = Scale(8) + row.level * Indent();
    const DWORD style = Style(hwnd);
    const Node& n = s.nodes.at(row.id);
    // The slot is reserved even when the item has no children (hasButton stays false), so its
    // label lines up with its siblings'. Top-level items get a slot only with TVS_LINESATROOT.
    if ((style & TVS_HASBUTTONS) && (row.level > 0 || (style & TVS_LINESATROOT))) {
        p.hasButton = HasChildren(n);
        p.button = RECT{x, top, x + Indent(), top + RowHeight()};
        x += Indent();
    }
    if (style & TVS_CHECKBOXES) {
        const int box = Scale(30);
        p.hasCheck = true;
        p.check = RECT{x, top + (RowHeight() - box) / 2, x + box, top + (RowHeight() - box) / 2 + box};
        x += box + Scale(10);
    }
    int cx = 0, cy = 0;
    // The icon is sized from the image list, so every row gets the same icon width whatever image
    // it uses.
    if (s.images && ImageList_GetIconSize(s.images, &cx, &cy)) {
        p.hasIcon = true;
        p.icon = RECT{x, top + (RowHeight() - cy) / 2, x + cx, top + (RowHeight() - cy) / 2 + cy};
        x += cx + Scale(8);
    }
    const SIZE text = MeasureText(n.text, (n.state & TVIS_BOLD) ? ControlFont(FontKind::Bold) : FontOf(hwnd));
    // The label is as wide as the text plus padding, but is cut at the row's right edge. The max
    // keeps its right from falling left of its left when the row is narrower than x.
    const int labelRight = std::min<int>(p.row.right, x + text.cx + Scale(16));
    p.label = RECT{x, top + Scale(4), std::max(x, labelRight), top + RowHeight() - Scale(4)};
    return p;
}

// A ticked box is filled with the accent colour and carries a white tick; an unticked box is
// field-coloured with a border ring.
void DrawCheck(HDC dc, const RECT& r, bool ticked) {
    using namespace controls;
    const COLORREF ring = ticked ? kAccent : kBorder;
    RoundBox(dc, r, Scale(5), ticked ? kAccent : kField, ring, Scale(2));
    if (ticked)
        DrawTick(dc, r, RGB(255, 255, 255));
}

// Paints rows from top downward and stops at the first row whose top is past the client's bottom.
// Rows above top are never measured.
void Paint(HWND hwnd, TreeState& s) {
    using namespace controls;
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    RECT client;
    GetClientRect(hwnd, &client);
    FillSolid(dc, client, GetSysColor(COLOR_WINDOW));
    const std::vector<Row> rows = Rows(s);
    const DWORD style = Style(hwnd);
    const bool enabled = IsWindowEnabled(hwnd);
    for (int i = s.top; i < static_cast<int>(rows.size()); ++i) {
        const RowParts p = Measure(hwnd, s, rows[static_cast<size_t>(i)], i);
        if (p.row.top >= client.bottom)
            break;
        const Node& n = s.nodes.at(rows[static_cast<size_t>(i)].id);
        const bool selected = rows[static_cast<size_t>(i)].id == s.selected;
        // The accent colour marks the selection only while the control has focus or has
        // TVS_SHOWSELALWAYS; otherwise the pressed-face colour is used.
        const bool strong = selected && (s.focused || (style & TVS_SHOWSELALWAYS));
        // A hairline under every row except the last, starting at the label rather than the row's
        // left edge.
        if (i + 1 < static_cast<int>(rows.size()))
            FillSolid(dc, RECT{p.label.left, p.row.bottom - 1, p.row.right, p.row.bottom},
                      RGB(234, 237, 241));
        if (selected) {
            const RECT band = (style & TVS_FULLROWSELECT) ? p.row : p.label;
            RoundBox(dc, band, Scale(6), strong ? kAccent : kFacePressed, strong ? kAccent : kFacePressed, 1);
        }
        if (p.hasButton) {
            const int inset = Scale(8);
            DrawArrow(dc,
                      RECT{p.button.left + inset, p.button.top + inset, p.button.right - inset,
                           p.button.bottom - inset},
                      (n.state & TVIS_EXPANDED) ? Arrow::Down : Arrow::Right, RGB(90, 98, 108));
        }
        if (p.hasCheck)
            DrawCheck(dc, p.check, ((n.state & TVIS_STATEIMAGEMASK) >> 12) == 2);
        if (p.hasIcon)
            ImageList_Draw(s.images, selected && n.selectedImage >= 0 ? n.selectedImage : n.image, dc,
                           p.icon.left, p.icon.top, ILD_TRANSPARENT);
        const RECT text{p.label.left + Scale(8), p.row.top, p.row.right - Scale(4), p.row.bottom};
        const COLORREF color = !enabled ? kGrayText : strong ? RGB(255, 255, 255) : kText;
        DrawLabel(dc, n.text, text, DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS,
                  (n.state & TVIS_BOLD) ? ControlFont(FontKind::Bold) : FontOf(hwnd), color);
    }
    EndPaint(hwnd, &ps);
}

// Copies the fields named by mask. Text is not handled here; TVM_GETITEM copies it itself. The
// caller must set out.stateMask first, because the reported state, with TVIS_SELECTED added from
// s.selected, is masked by it.
void FillItem(const TreeState& s, Id id, TVITEM& out, UINT mask) {
    const Node& n = s.nodes.at(id);
    out.hItem = Handle(id);
    if (mask & TVIF_IMAGE)
        out.iImage = n.image;
    if (mask & TVIF_SELECTEDIMAGE)
        out.iSelectedImage = n.selectedImage;
    if (mask & TVIF_PARAM)
        out.lParam = n.param;
    if (mask & TVIF_CHILDREN)
        out.cChildren = HasChildren(n) ? 1 : 0;
    if (mask & TVIF_STATE)
        out.state = (n.state | (id == s.selected ? TVIS_SELECTED : 0)) & out.stateMask;
}

// Describes only items that still exist, with every state bit reported. It returns the parent's
// answer, and for the *ING codes a nonzero answer vetoes the change.
LRESULT NotifyTree(HWND hwnd, TreeState& s, UINT code, UINT action, Id oldId, Id newId) {
    NMTREEVIEW nm;
    nm.action = action;
    const UINT all = TVIF_HANDLE | TVIF_PARAM | TVIF_STATE | TVIF_IMAGE | TVIF_SELECTEDIMAGE;
    nm.itemOld.stateMask = nm.itemNew.stateMask = 0xFFFFFFFFu;
    if (oldId && s.nodes.count(oldId))
        FillItem(s, oldId, nm.itemOld, all);
    if (newId && s.nodes.count(newId))
        FillItem(s, newId, nm.itemNew, all);
    return controls::SendNotify(hwnd, nm.hdr, code);
}

// Opens every ancestor directly, without TVN_ITEMEXPANDING. It then scrolls by the least amount
// that brings the row on screen. With a page of 4, top 0 and the row at index 6, top becomes 3.
void EnsureVisible(HWND hwnd, TreeState& s, Id id) {
    for (Id p = s.nodes.at(id).parent; p; p = s.nodes.at(p).parent)
        s.nodes.at(p).state |= TVIS_EXPANDED;
    const std::vector<Row> rows = Rows(s);
    const int index = RowIndex(rows, id);
    const int page = PageRows(hwnd);
    if (index < s.top)
        s.top = index;
    else if (index >= s.top + page)
        s.top = index - page + 1;
    UpdateScroll(hwnd, s);
}

// Returns true without notifying when id is already selected, and false when the parent vetoes.
// Passing 0 clears the selection without scrolling. The selection is changed and scrolled into
// view before TVN_SELCHANGED goes out.
bool Select(HWND hwnd, TreeState& s, Id id, UINT action) {
    if (id == s.selected)
        return true;
    if (NotifyTree(hwnd, s, TVN_SELCHANGING, action, s.selected, id))
        return false;
    const Id old = s.selected;
    s.selected = id;
    if (id)
        EnsureVisible(hwnd, s, id);
    InvalidateRect(hwnd, nullptr, FALSE);
    NotifyTree(hwnd, s, TVN_SELCHANGED, action, old, id);
    return true;
}

// True only for a strict ancestor; an item is not under itself.
bool IsUnder(const TreeState& s, Id id, Id ancestor) {
    for (Id p = s.nodes.at(id).parent; p; p = s.nodes.at(p).parent)
        if (p == ancestor)
            return true;
    return false;
}

// Only the low two bits of code are used. An unknown operation fails, and asking for the state the
// item is already in succeeds without any notification.
bool Expand(HWND hwnd, TreeState& s, Id id, WPARAM code, UINT action) {
    Node& n = s.nodes.at(id);
    const bool open = (n.state & TVIS_EXPANDED) != 0;
    const WPARAM op = code & 0x3;
    const bool want = op == TVE_TOGGLE ? !open : op == TVE_EXPAND;
    if (op != TVE_EXPAND && op != TVE_COLLAPSE && op != TVE_TOGGLE)
        return false;
    if (want == open)
        return true;
    if (NotifyTree(hwnd, s, TVN_ITEMEXPANDING, want ? TVE_EXPAND : TVE_COLLAPSE, 0, id))
        return false;
    if (want)
        n.state |= TVIS_EXPANDED;
    else
        n.state &= ~TVIS_EXPANDED;
    // Collapsing a branch that holds the selection moves the selection to the collapsed item, so
    // it stays on a shown row. If the parent vetoes that move, the selection stays hidden.
    if (!want && s.selected && IsUnder(s, s.selected, id))
        Select(hwnd, s, id, action);
    UpdateScroll(hwnd, s);
    NotifyTree(hwnd, s, TVN_ITEMEXPANDED, want ? TVE_EXPAND : TVE_COLLAPSE, 0, id);
    return true;
}

// Deletes the children before the item itself, iterating over a copy because each recursive Erase
// removes a child from this kids list. Sibling removal must come before nodes.erase, since
// SiblingsOf reads the node's parent. A deleted selection is cleared without notification.
void Erase(TreeState& s, Id id) {
    for (Id kid : std::vector<Id>(s.nodes.at(id).kids))
        Erase(s, kid);
    if (s.selected == id)
        s.selected = 0;
    std::erase(SiblingsOf(s, id), id);
    s.nodes.erase(id);
}

// Returns 0 when hParent names no stored item. A null or TVI_ROOT parent makes the item top-level.
Id Insert(HWND hwnd, TreeState& s, const TVINSERTSTRUCT& in) {
    Id parent = 0;
    if (in.hParent && in.hParent != TVI_ROOT) {
        if (!Get(s, in.hParent))
            return 0;
        parent = IdOf(in.hParent);
    }
    // References to unordered_map values survive rehashing, so list stays valid across the emplace
    // below.
    std::vector<Id>& list = parent ? s.nodes.at(parent).kids : s.roots;
    Node n;
    n.parent = parent;
    const TVITEM& item = in.item;
    if ((item.mask & TVIF_TEXT) && item.pszText)
        n.text = item.pszText;
    if (item.mask & TVIF_IMAGE)
        n.image = item.iImage;
    // Without TVIF_SELECTEDIMAGE, the selected image follows the normal image.
    n.selectedImage = (item.mask & TVIF_SELECTEDIMAGE) ? item.iSelectedImage : n.image;
    if (item.mask & TVIF_PARAM)
        n.param = item.lParam;
    if (item.mask & TVIF_CHILDREN)
        n.children = item.cChildren;
    if (item.mask & TVIF_STATE)
        n.state = item.state & item.stateMask & ~TVIS_SELECTED;
    // With checkboxes, an item given no state image starts unchecked (index 1).
    if ((Style(hwnd) & TVS_CHECKBOXES) && !(n.state & TVIS_STATEIMAGEMASK))
        n.state |= INDEXTOSTATEIMAGEMASK(1);
    size_t at = list.size();
    if (in.hInsertAfter == TVI_FIRST) {
        at = 0;
    } else if (in.hInsertAfter == TVI_SORT) {
        at = 0;
        while (at < list.size() && MakeLower(s.nodes.at(list[at]).text) <= MakeLower(n.text))
            ++at;
    } else if (in.hInsertAfter && in.hInsertAfter != TVI_LAST) {
        auto it = std::find(list.begin(), list.end(), IdOf(in.hInsertAfter));
        if (it != list.end())
            at = static_cast<size_t>(it - list.begin()) + 1;
    }
    const Id id = s.next++;
    s.nodes.emplace(id, std::move(n));
    list.insert(list.begin() + static_cast<ptrdiff_t>(at), id);
    UpdateScroll(hwnd, s);
    return id;
}

// Points outside the client get only the edge flags and no item. Below the last row the result is
// TVHT_NOWHERE, with hit left at 0.
UINT HitTest(HWND hwnd, TreeState& s, POINT pt, Id& hit) {
    hit = 0;
    RECT client;
    GetClientRect(hwnd, &client);
    UINT flags = 0;
    if (pt.y < 0)
        flags |= TVHT_ABOVE;
    if (pt.y >= client.bottom)
        flags |= TVHT_BELOW;
    if (pt.x < 0)
        flags |= TVHT_TOLEFT;
    if (pt.x >= client.right)
        flags |= TVHT_TORIGHT;
    if (flags)
        return flags;
    const std::vector<Row> rows = Rows(s);
    const int index = s.top + pt.y / RowHeight();
    if (index >= static_cast<int>(rows.size()))
        return TVHT_NOWHERE;
    const RowParts p = Measure(hwnd, s, rows[static_cast<size_t>(index)], index);
    hit = rows[static_cast<size_t>(index)].id;
    using controls::PointIn;
    if (p.hasButton && PointIn(p.button, pt.x, pt.y))
        return TVHT_ONITEMBUTTON;
    // The checkbox and the icon are matched by x alone, so a tap anywhere in the row's height
    // counts.
    if (p.hasCheck && pt.x >= p.check.left && pt.x < p.check.right)
        return TVHT_ONITEMSTATEICON;
    if (p.hasIcon && pt.x >= p.icon.left && pt.x < p.icon.right)
        return TVHT_ONITEMICON;
    if (pt.x >= p.label.left && pt.x < p.label.right)
        return TVHT_ONITEMLABEL;
    // Left of the first part shown counts as indent; anything else past the label counts as the
    // row's right.
    const int contentLeft = p.hasButton  ? p.button.left
                            : p.hasCheck ? p.check.left
                            : p.hasIcon  ? p.icon.left
                                         : p.label.left;
    return pt.x < contentLeft ? TVHT_ONITEMINDENT : TVHT_ONITEMRIGHT;
}

// Index 2 becomes 1, and any other index becomes 2. No notification is sent.
void ToggleCheck(HWND hwnd, TreeState& s, Id id) {
    Node& n = s.nodes.at(id);
    const UINT index = (n.state & TVIS_STATEIMAGEMASK) >> 12;
    n.state = (n.state & ~TVIS_STATEIMAGEMASK) | INDEXTOSTATEIMAGEMASK(index == 2 ? 1 : 2);
    InvalidateRect(hwnd, nullptr, FALSE);
}

// Takes focus and capture and records the drag start. It then acts on the press itself: toggling
// the check, toggling expansion, or selecting. A press in the indent only starts a possible drag.
void OnPenDown(HWND hwnd, TreeState& s, POINT pt) {
    if (GetFocus() != hwnd)
        SetFocus(hwnd);
    s.penDown = true;
    s.dragging = false;
    s.penDownY = pt.y;
    s.penDownTop = s.top;
    SetCapture(hwnd);
    Id id = 0;
    const UINT where = HitTest(hwnd, s, pt, id);
    if (!id)
        return;
    if (where == TVHT_ONITEMSTATEICON && (Style(hwnd) & TVS_CHECKBOXES))
        ToggleCheck(hwnd, s, id);
    else if (where == TVHT_ONITEMBUTTON)
        Expand(hwnd, s, id, TVE_TOGGLE, TVC_BYMOUSE);
    else if (where & (TVHT_ONITEM | TVHT_ONITEMRIGHT))
        Select(hwnd, s, id, TVC_BYMOUSE);
}

// index is -1 when nothing is selected or the selection is hidden. Up and Down then both land on
// row 0.
void OnKey(HWND hwnd, TreeState& s, UINT vk) {
    const std::vector<Row> rows = Rows(s);
    if (rows.empty())
        return;
    int index = RowIndex(rows, s.selected);
    switch (vk) {
    case VK_UP:
        Select(hwnd, s, rows[static_cast<size_t>(std::max(0, index - 1))].id, TVC_BYKEYBOARD);
        break;
    case VK_DOWN:
        Select(hwnd, s,
               rows[static_cast<size_t>(std::min<int>(static_cast<int>(rows.size()) - 1, index + 1))].id,
               TVC_BYKEYBOARD);
        break;
    // Right opens a closed item that has children. On an open item it moves to the first child, if
    // there is one.
    case VK_RIGHT:
        if (index >= 0) {
            Node& n = s.nodes.at(s.selected);
            if (!(n.state & TVIS_EXPANDED) && HasChildren(n))
                Expand(hwnd, s, s.selected, TVE_EXPAND, TVC_BYKEYBOARD);
            else if (!n.kids.empty())
                Select(hwnd, s, n.kids.front(), TVC_BYKEYBOARD);
        }
        break;
    // Left closes an open item, and otherwise moves to the parent.
    case VK_LEFT:
        if (index >= 0) {
            Node& n = s.nodes.at(s.selected);
            if (n.state & TVIS_EXPANDED)
                Expand(hwnd, s, s.selected, TVE_COLLAPSE, TVC_BYKEYBOARD);
            else if (n.parent)
                Select(hwnd, s, n.parent, TVC_BYKEYBOARD);
        }
        break;
    case VK_SPACE:
        if (index >= 0 && (Style(hwnd) & TVS_CHECKBOXES))
            ToggleCheck(hwnd, s, s.selected);
        break;
    case VK_PRIOR:
    case VK_NEXT:
    case VK_HOME:
    case VK_END: {
        // A page of rows, or the first or last row: the ends stop it.
        const int last = static_cast<int>(rows.size()) - 1;
        // A page move goes one row less than a page, so one row stays in view. Example: with 5
        // rows per page, PageDown from row 2 goes to row 6, or to the last row if there are fewer.
        const int page = std::max(1, PageRows(hwnd) - 1);
        const int to = vk == VK_HOME ? 0
                       : vk == VK_END
                           ? last
                           : std::clamp(std::max(index, 0) + (vk == VK_NEXT ? page : -page), 0, last);
        Select(hwnd, s, rows[static_cast<size_t>(to)].id, TVC_BYKEYBOARD);
        break;
    }
    default:
        break;
    }
}

// Moves top and leaves the range check to UpdateScroll. SB_BOTTOM sets top past the end and lets
// that clamp bring it back to the last page. Codes not listed return without repainting.
void OnScroll(HWND hwnd, TreeState& s, WORD code, int thumb) {
    const int page = PageRows(hwnd);
    switch (code) {
    case SB_LINEUP:
        --s.top;
        break;
    case SB_LINEDOWN:
        ++s.top;
        break;
    case SB_PAGEUP:
        s.top -= page;
        break;
    case SB_PAGEDOWN:
        s.top += page;
        break;
    case SB_THUMBTRACK:
    case SB_THUMBPOSITION:
        s.top = thumb;
        break;
    case SB_TOP:
        s.top = 0;
        break;
    case SB_BOTTOM:
        s.top = static_cast<int>(Rows(s).size());
        break;
    default:
        return;
    }
    UpdateScroll(hwnd, s);
}

// Until WM_NCCREATE has made the state, every message goes to DefWindowProc.
LRESULT TreeProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    TreeState* s = controls::StateOf<TreeState>(hwnd);
    if (!s && msg != WM_NCCREATE)
        return DefWindowProc(hwnd, msg, wParam, lParam);
    switch (msg) {
    case WM_NCCREATE:
        controls::MakeState<TreeState>(hwnd);
        // WS_VSCROLL is always added; UpdateScroll's page and range decide whether the bar is
        // usable.
        SetWindowLong(hwnd, GWL_STYLE, GetWindowLong(hwnd, GWL_STYLE) | WS_VSCROLL);
        return TRUE;
    case WM_NCDESTROY:
        controls::FreeState<TreeState>(hwnd);
        return 0;
    case WM_PAINT:
        Paint(hwnd, *s);
        return 0;
    case WM_SIZE:
        UpdateScroll(hwnd, *s);
        return 0;
    case WM_GETDLGCODE:
        // Asks the dialog manager to pass arrow keys and characters through instead of using them
        // for dialog navigation.
        return DLGC_WANTARROWS | DLGC_WANTCHARS;
    case WM_SETFOCUS:
    case WM_KILLFOCUS: {
        s->focused = msg == WM_SETFOCUS;
        InvalidateRect(hwnd, nullptr, FALSE);
        NMHDR nm;
        controls::SendNotify(hwnd, nm, s->focused ? NM_SETFOCUS : NM_KILLFOCUS);
        return 0;
    }
    case WM_LBUTTONDOWN:
        OnPenDown(hwnd, *s, POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
        return 0;
    case WM_MOUSEMOVE:
        if (s->penDown) {
            const int y = GET_Y_LPARAM(lParam);
            // A drag starts only after the pen moves more than the system drag distance or a third
            // of a row, whichever is larger, so a slightly shaky tap still counts as a tap.
            if (!s->dragging &&
                std::abs(y - s->penDownY) > std::max(GetSystemMetrics(SM_CYDRAG), RowHeight() / 3))
                s->dragging = true;
            if (s->dragging) {
                // The list follows the pen in whole rows. With 50-pixel rows, moving the pen up
                // 120 pixels shifts top down by 2 from where it was at the press.
                s->top = s->penDownTop + (s->penDownY - y) / RowHeight();
                UpdateScroll(hwnd, *s);
            }
        }
        return 0;
    case WM_LBUTTONUP:
        if (s->penDown) {
            s->penDown = false;
            ReleaseCapture();
            // NM_CLICK goes out only for a tap, not at the end of a drag.
            if (!s->dragging) {
                NMHDR nm;
                controls::SendNotify(hwnd, nm, NM_CLICK);
            }
            s->dragging = false;
        }
        return 0;
    // Losing capture to another window ends the press without NM_CLICK.
    case WM_CAPTURECHANGED:
        if (reinterpret_cast<HWND>(lParam) != hwnd)
            s->penDown = s->dragging = false;
        return 0;
    // The first click of the pair has already run OnPenDown. NM_DBLCLK is sent wherever the
    // double-click lands.
    case WM_LBUTTONDBLCLK: {
        Id id = 0;
        const UINT where = HitTest(hwnd, *s, POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)}, id);
        if (id && (where & (TVHT_ONITEMICON | TVHT_ONITEMLABEL)))
            Expand(hwnd, *s, id, TVE_TOGGLE, TVC_BYMOUSE);
        NMHDR nm;
        controls::SendNotify(hwnd, nm, NM_DBLCLK);
        return 0;
    }
    // TVN_KEYDOWN goes out before the key acts, and its answer is ignored.
    case WM_KEYDOWN: {
        struct {
            NMHDR hdr;
            WORD wVKey;
            UINT flags;
        } key{NMHDR{}, static_cast<WORD>(wParam), 0};
        controls::SendNotify(hwnd, key.hdr, TVN_KEYDOWN);
        OnKey(hwnd, *s, static_cast<UINT>(wParam));
        return 0;
    }
    case WM_VSCROLL:
        OnScroll(hwnd, *s, LOWORD(wParam), static_cast<int>(HIWORD(wParam)));
        return 0;
    case WM_MOUSEWHEEL: { // a row a notch, as the scroll bar's arrows move it
        // Partial notches (a delta under WHEEL_DELTA) truncate to 0 and are dropped.
        const int notches = GET_WHEEL_DELTA_WPARAM(wParam) / WHEEL_DELTA;
        for (int i = 0; i < std::abs(notches); ++i)
            OnScroll(hwnd, *s, notches > 0 ? SB_LINEUP : SB_LINEDOWN, 0);
        return 0;
    }
    // Returns null when lParam is null or the parent is unknown.
    case TVM_INSERTITEM:
        return lParam ? reinterpret_cast<LRESULT>(
                            Handle(Insert(hwnd, *s, *reinterpret_cast<const TVINSERTSTRUCT*>(lParam))))
                      : 0;
    case TVM_DELETEITEM: {
        const auto item = reinterpret_cast<HTREEITEM>(lParam);
        // A null handle or TVI_ROOT clears the whole tree without per-item notifications; next
        // keeps counting.
        if (!item || item == TVI_ROOT) {
            s->nodes.clear();
            s->roots.clear();
            s->selected = 0;
            s->top = 0;
        } else if (Get(*s, item)) {
            Erase(*s, IdOf(item));
        } else {
            return FALSE;
        }
        UpdateScroll(hwnd, *s);
        return TRUE;
    }
    case TVM_EXPAND: {
        const auto item = reinterpret_cast<HTREEITEM>(lParam);
        // An unknown item fails before Expand is reached.
        return Get(*s, item) && Expand(hwnd, *s, IdOf(item), wParam, TVC_UNKNOWN) ? TRUE : FALSE;
    }
    case TVM_GETITEMRECT: {
        auto* rect = reinterpret_cast<RECT*>(lParam);
        if (!rect)
            return FALSE;
        // On input, the caller puts the item's handle in the RECT's first bytes. A nonzero wParam
        // asks for the label's rectangle rather than the whole row's.
        const HTREEITEM item = *reinterpret_cast<HTREEITEM*>(rect);
        if (!Get(*s, item))
            return FALSE;
        const std::vector<Row> rows = Rows(*s);
        const int index = RowIndex(rows, IdOf(item));
        // Items hidden under a collapsed ancestor have no row, so they have no rectangle.
        if (index < 0)
            return FALSE;
        const RowParts p = Measure(hwnd, *s, rows[static_cast<size_t>(index)], index);
        *rect = wParam ? p.label : p.row;
        return TRUE;
    }
    case TVM_GETCOUNT:
        // Counts every stored item, collapsed branches included.
        return static_cast<LRESULT>(s->nodes.size());
    case TVM_GETINDENT:
        return Indent();
    case TVM_GETITEMHEIGHT:
        return RowHeight();
    case TVM_GETVISIBLECOUNT:
        return PageRows(hwnd);
    case TVM_GETIMAGELIST:
        return reinterpret_cast<LRESULT>(wParam == TVSIL_STATE ? s->stateImages : s->images);
    case TVM_SETIMAGELIST: {
        // Swaps in the new list and returns the previous one, which is left to the caller.
        HIMAGELIST& slot = wParam == TVSIL_STATE ? s->stateImages : s->images;
        const HIMAGELIST old = slot;
        slot = reinterpret_cast<HIMAGELIST>(lParam);
        InvalidateRect(hwnd, nullptr, FALSE);
        return reinterpret_cast<LRESULT>(old);
    }
    case TVM_GETNEXTITEM: {
        const auto item = reinterpret_cast<HTREEITEM>(lParam);
        Node* n = Get(*s, item);
        // The item's position among its siblings plus step, or 0 past either end or for an unknown
        // item.
        auto sibling = [&](int step) -> Id {
            if (!n)
                return 0;
            const std::vector<Id>& list = SiblingsOf(*s, IdOf(item));
            auto it = std::find(list.begin(), list.end(), IdOf(item));
            const ptrdiff_t at = (it - list.begin()) + step;
            return at >= 0 && at < static_cast<ptrdiff_t>(list.size()) ? list[static_cast<size_t>(at)] : 0;
        };
        const std::vector<Row> rows = Rows(*s);
        // Steps through the flattened rows. A hidden or unknown item gives 0.
        auto visible = [&](int step) -> Id {
            const int at = n ? RowIndex(rows, IdOf(item)) : -1;
            return at >= 0 && at + step >= 0 && at + step < static_cast<int>(rows.size())
                       ? rows[static_cast<size_t>(at + step)].id
                       : 0;
        };
        Id found = 0;
        switch (wParam) {
        case TVGN_ROOT:
            found = s->roots.empty() ? 0 : s->roots.front();
            break;
        case TVGN_NEXT:
            found = sibling(1);
            break;
        case TVGN_PREVIOUS:
            found = sibling(-1);
            break;
        case TVGN_PARENT:
            found = n ? n->parent : 0;
            break;
        case TVGN_CHILD:
            // A null or TVI_ROOT item asks for the first top-level item.
            if (!item || item == TVI_ROOT)
                found = s->roots.empty() ? 0 : s->roots.front();
            else
                found = n && !n->kids.empty() ? n->kids.front() : 0;
            break;
        case TVGN_FIRSTVISIBLE:
            found = s->top < static_cast<int>(rows.size()) ? rows[static_cast<size_t>(s->top)].id : 0;
            break;
        case TVGN_NEXTVISIBLE:
            found = visible(1);
            break;
        case TVGN_PREVIOUSVISIBLE:
            found = visible(-1);
            break;
        case TVGN_LASTVISIBLE:
            found = rows.empty() ? 0 : rows.back().id;
            break;
        case TVGN_CARET:
            found = s->selected;
            break;
        default:
            break;
        }
        return reinterpret_cast<LRESULT>(Handle(found));
    }
    case TVM_SELECTITEM: {
        const auto item = reinterpret_cast<HTREEITEM>(lParam);
        if (item && !Get(*s, item))
            return FALSE;
        // A null item with TVGN_CARET clears the selection.
        if (wParam == TVGN_CARET)
            return Select(hwnd, *s, IdOf(item), TVC_UNKNOWN) ? TRUE : FALSE;
        if (wParam == TVGN_FIRSTVISIBLE && item) {
            EnsureVisible(hwnd, *s, IdOf(item));
            // The item is put at the top, but UpdateScroll's clamp can pull it lower near the end.
            // With 10 rows and a page of 4, the item at row 8 gets top 6.
            s->top = RowIndex(Rows(*s), IdOf(item));
            UpdateScroll(hwnd, *s);
            return TRUE;
        }
        return FALSE;
    }
    case TVM_ENSUREVISIBLE: {
        const auto item = reinterpret_cast<HTREEITEM>(lParam);
        if (!Get(*s, item))
            return FALSE;
        EnsureVisible(hwnd, *s, IdOf(item));
        return TRUE;
    }
    case TVM_GETITEM: {
        auto* item = reinterpret_cast<TVITEM*>(lParam);
        Node* n = item ? Get(*s, item->hItem) : nullptr;
        if (!n)
            return FALSE;
        FillItem(*s, IdOf(item->hItem), *item, item->mask);
        if ((item->mask & TVIF_TEXT) && item->pszText && item->cchTextMax > 0) {
            // Copies at most cchTextMax-1 characters and always terminates, so longer text is cut.
            const size_t count = std::min<size_t>(n->text.size(), static_cast<size_t>(item->cchTextMax - 1));
            std::copy_n(n->text.begin(), count, item->pszText);
            item->pszText[count] = 0;
        }
        return TRUE;
    }
    case TVM_SETITEM: {
        const auto* item = reinterpret_cast<const TVITEM*>(lParam);
        Node* n = item ? Get(*s, item->hItem) : nullptr;
        if (!n)
            return FALSE;
        if (item->mask & TVIF_TEXT)
            n->text = item->pszText ? item->pszText : u"";
        if (item->mask & TVIF_IMAGE)
            n->image = item->iImage;
        if (item->mask & TVIF_SELECTEDIMAGE)
            n->selectedImage = item->iSelectedImage;
        if (item->mask & TVIF_PARAM)
            n->param = item->lParam;
        if (item->mask & TVIF_CHILDREN)
            n->children = item->cChildren;
        if (item->mask & TVIF_STATE) {
            // Selection cannot be set here, and TVIS_EXPANDED is applied without expansion
            // notifications. The UpdateScroll below covers any change that adds or removes rows.
            const UINT mask = item->stateMask & ~TVIS_SELECTED;
            n->state = (n->state & ~mask) | (item->state & mask);
        }
        UpdateScroll(hwnd, *s);
        return TRUE;
    }
    case TVM_GETITEMSTATE: {
        // wParam carries the item and lParam the state bits wanted; an unknown item reports 0.
        Node* n = Get(*s, reinterpret_cast<HTREEITEM>(wParam));
        if (!n)
            return 0;
        return static_cast<LRESULT>(
            (n->state | (IdOf(reinterpret_cast<HTREEITEM>(wParam)) == s->selected ? TVIS_SELECTED : 0)) &
            static_cast<UINT>(lParam));
    }
    case TVM_HITTEST: {
        auto* info = reinterpret_cast<TVHITTESTINFO*>(lParam);
        if (!info)
            return 0;
        Id id = 0;
        info->flags = HitTest(hwnd, *s, info->pt, id);
        info->hItem = Handle(id);
        // Returns the hit item as well, or null when the point is on no item.
        return reinterpret_cast<LRESULT>(info->hItem);
    }
    default:
        return controls::DefControlProc(hwnd, msg, wParam, lParam);
    }
}

} // namespace

namespace controls {
// The window class must be registered before any window of that class is created.
void RegisterTreeViewClass() {
    RegisterControlClass(WC_TREEVIEW, &TreeProc);
}
} // namespace controls
