// The tree view (class "SysTreeView32"): items with text, images from an image list, item data and
// optional check boxes, in expandable levels, scrolled by its own vertical bar or by dragging. A
// tap on a check box toggles it, on the expand button opens or closes the item, on the item
// selects it; Up and Down move the selection, Right and Left open and close, Space toggles the
// check box. The parent hears of it through WM_NOTIFY (NM_CLICK, TVN_SELCHANGED,
// TVN_ITEMEXPANDED).
#pragma once

#include "platform/controls/ControlLook.h"
#include "platform/controls/ImageList.h"

// The class name that identifies this control, passed as the class to CreateWindowEx.
inline constexpr char16_t WC_TREEVIEW[] = u"SysTreeView32";

struct TREEITEM__;
using HTREEITEM = TREEITEM__*;
// Sentinel handles built from small negative integers, given in TVINSERTSTRUCT's hParent or
// hInsertAfter in place of real items; TreeView_DeleteAllItems below passes TVI_ROOT as the item
// to delete.
inline const HTREEITEM TVI_ROOT = reinterpret_cast<HTREEITEM>(static_cast<intptr_t>(-0x10000));
inline const HTREEITEM TVI_FIRST = reinterpret_cast<HTREEITEM>(static_cast<intptr_t>(-0x0FFFF));
inline const HTREEITEM TVI_LAST = reinterpret_cast<HTREEITEM>(static_cast<intptr_t>(-0x0FFFE));
inline const HTREEITEM TVI_SORT = reinterpret_cast<HTREEITEM>(static_cast<intptr_t>(-0x0FFFD));

// Style bits, ORed into the window style given at creation.
constexpr DWORD TVS_HASBUTTONS = 0x0001;
constexpr DWORD TVS_HASLINES = 0x0002;
constexpr DWORD TVS_LINESATROOT = 0x0004;
constexpr DWORD TVS_EDITLABELS = 0x0008;
constexpr DWORD TVS_DISABLEDRAGDROP = 0x0010;
constexpr DWORD TVS_SHOWSELALWAYS = 0x0020;
constexpr DWORD TVS_CHECKBOXES = 0x0100;
constexpr DWORD TVS_SINGLEEXPAND = 0x0400;
constexpr DWORD TVS_FULLROWSELECT = 0x1000;

// Mask bits of TVITEM: each names a field that the caller fills for TVM_SETITEM or TVM_INSERTITEM,
// or wants filled by TVM_GETITEM.
constexpr UINT TVIF_TEXT = 0x0001;
constexpr UINT TVIF_IMAGE = 0x0002;
constexpr UINT TVIF_PARAM = 0x0004;
constexpr UINT TVIF_STATE = 0x0008;
constexpr UINT TVIF_HANDLE = 0x0010;
constexpr UINT TVIF_SELECTEDIMAGE = 0x0020;
constexpr UINT TVIF_CHILDREN = 0x0040;

constexpr UINT TVIS_SELECTED = 0x0002;
constexpr UINT TVIS_BOLD = 0x0010;
constexpr UINT TVIS_EXPANDED = 0x0020;
// The state image index sits in bits 12 to 15 of the item state, apart from the plain state bits
// above.
constexpr UINT TVIS_STATEIMAGEMASK = 0xF000;
// Shifts an index into the state image bits: INDEXTOSTATEIMAGEMASK(2) is 2 << 12 = 0x2000, which
// falls inside TVIS_STATEIMAGEMASK.
constexpr UINT INDEXTOSTATEIMAGEMASK(UINT i) {
    return i << 12;
}

// One item's fields as exchanged with the control. Only the fields named in mask count, and within
// state only the bits also set in stateMask are read or changed.
struct TVITEM {
    UINT mask = 0;
    HTREEITEM hItem = nullptr;
    UINT state = 0;
    UINT stateMask = 0;
    LPWSTR pszText = nullptr;
    int cchTextMax = 0;
    int iImage = 0;
    int iSelectedImage = 0;
    int cChildren = 0;
    LPARAM lParam = 0;
};
using TVITEMW = TVITEM;

// The argument of TVM_INSERTITEM: the parent (TVI_ROOT for the top level), the sibling to follow
// or a TVI_ sentinel, and the new item's fields.
struct TVINSERTSTRUCT {
    HTREEITEM hParent = nullptr;
    HTREEITEM hInsertAfter = nullptr;
    TVITEM item;
};

constexpr UINT TVHT_NOWHERE = 0x0001;
constexpr UINT TVHT_ONITEMICON = 0x0002;
constexpr UINT TVHT_ONITEMLABEL = 0x0004;
constexpr UINT TVHT_ONITEMINDENT = 0x0008;
constexpr UINT TVHT_ONITEMBUTTON = 0x0010;
constexpr UINT TVHT_ONITEMRIGHT = 0x0020;
constexpr UINT TVHT_ONITEMSTATEICON = 0x0040;
// Any hit on the item's own parts (icon, label or state icon): 0x0002 | 0x0004 | 0x0040 = 0x0046,
// so one test covers all three.
constexpr UINT TVHT_ONITEM = TVHT_ONITEMICON | TVHT_ONITEMLABEL | TVHT_ONITEMSTATEICON;
constexpr UINT TVHT_ABOVE = 0x0100;
constexpr UINT TVHT_BELOW = 0x0200;
constexpr UINT TVHT_TORIGHT = 0x0400;
constexpr UINT TVHT_TOLEFT = 0x0800;

// pt is the input, in client coordinates; flags and hItem are filled by TVM_HITTEST.
struct TVHITTESTINFO {
    POINT pt;
    UINT flags = 0;
    HTREEITEM hItem = nullptr;
};

constexpr WPARAM TVE_COLLAPSE = 0x0001;
constexpr WPARAM TVE_EXPAND = 0x0002;
// Numerically TVE_COLLAPSE | TVE_EXPAND.
constexpr WPARAM TVE_TOGGLE = 0x0003;

// Relations passed as wParam of TVM_GETNEXTITEM, naming which item to return relative to the one
// in lParam.
constexpr WPARAM TVGN_ROOT = 0x0000;
constexpr WPARAM TVGN_NEXT = 0x0001;
constexpr WPARAM TVGN_PREVIOUS = 0x0002;
constexpr WPARAM TVGN_PARENT = 0x0003;
constexpr WPARAM TVGN_CHILD = 0x0004;
constexpr WPARAM TVGN_FIRSTVISIBLE = 0x0005;
constexpr WPARAM TVGN_NEXTVISIBLE = 0x0006;
constexpr WPARAM TVGN_PREVIOUSVISIBLE = 0x0007;
constexpr WPARAM TVGN_CARET = 0x0009;
constexpr WPARAM TVGN_LASTVISIBLE = 0x000A;

constexpr WPARAM TVSIL_NORMAL = 0;
// Selects the list whose images the state image bits index, as opposed to the normal item images.
constexpr WPARAM TVSIL_STATE = 2;

// Control messages, each an offset from TV_FIRST: TVM_INSERTITEM is 0x1100 + 50 = 0x1132.
constexpr UINT TV_FIRST = 0x1100;
constexpr UINT TVM_DELETEITEM = TV_FIRST + 1;
constexpr UINT TVM_EXPAND = TV_FIRST + 2;
constexpr UINT TVM_GETITEMRECT = TV_FIRST + 4;
constexpr UINT TVM_GETCOUNT = TV_FIRST + 5;
constexpr UINT TVM_GETINDENT = TV_FIRST + 6;
constexpr UINT TVM_GETIMAGELIST = TV_FIRST + 8;
constexpr UINT TVM_SETIMAGELIST = TV_FIRST + 9;
constexpr UINT TVM_GETNEXTITEM = TV_FIRST + 10;
constexpr UINT TVM_SELECTITEM = TV_FIRST + 11;
constexpr UINT TVM_GETVISIBLECOUNT = TV_FIRST + 16;
constexpr UINT TVM_HITTEST = TV_FIRST + 17;
constexpr UINT TVM_ENSUREVISIBLE = TV_FIRST + 20;
constexpr UINT TVM_GETITEMHEIGHT = TV_FIRST + 28;
constexpr UINT TVM_GETITEMSTATE = TV_FIRST + 39;
constexpr UINT TVM_INSERTITEM = TV_FIRST + 50;
constexpr UINT TVM_GETITEM = TV_FIRST + 62;
constexpr UINT TVM_SETITEM = TV_FIRST + 63;

// Notifications (WM_NOTIFY).
constexpr UINT TVN_FIRST = static_cast<UINT>(-400);
// TVN_FIRST is -400 wrapped to an unsigned value, so the codes count down from it: TVN_SELCHANGED
// is -451 as a UINT.
constexpr UINT TVN_SELCHANGING = TVN_FIRST - 50;
constexpr UINT TVN_SELCHANGED = TVN_FIRST - 51;
constexpr UINT TVN_ITEMEXPANDING = TVN_FIRST - 54;
constexpr UINT TVN_ITEMEXPANDED = TVN_FIRST - 55;
constexpr UINT TVN_KEYDOWN = TVN_FIRST - 12;

// Values of NMTREEVIEW's action: what caused a selection change.
constexpr UINT TVC_UNKNOWN = 0;
constexpr UINT TVC_BYMOUSE = 1;
constexpr UINT TVC_BYKEYBOARD = 2;

// What the parent receives with TVN_SELCHANGING, TVN_SELCHANGED and the expand notifications: the
// item before and after, and the cause in action.
struct NMTREEVIEW {
    NMHDR hdr;
    UINT action = 0;
    TVITEM itemOld;
    TVITEM itemNew;
    POINT ptDrag;
};

// The platform's helpers over the messages.
inline HTREEITEM TreeView_InsertItem(HWND tree, const TVINSERTSTRUCT* insert) {
    // The new item's handle comes back as the message result; null when insertion failed.
    return reinterpret_cast<HTREEITEM>(
        SendMessage(tree, TVM_INSERTITEM, 0, reinterpret_cast<LPARAM>(insert)));
}
inline BOOL TreeView_DeleteItem(HWND tree, HTREEITEM item) {
    return static_cast<BOOL>(SendMessage(tree, TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(item)));
}
inline BOOL TreeView_DeleteAllItems(HWND tree) {
    return TreeView_DeleteItem(tree, TVI_ROOT);
}
inline BOOL TreeView_Expand(HWND tree, HTREEITEM item, WPARAM code) {
    return static_cast<BOOL>(SendMessage(tree, TVM_EXPAND, code, reinterpret_cast<LPARAM>(item)));
}
inline HTREEITEM TreeView_GetNextItem(HWND tree, HTREEITEM item, WPARAM code) {
    return reinterpret_cast<HTREEITEM>(
        SendMessage(tree, TVM_GETNEXTITEM, code, reinterpret_cast<LPARAM>(item)));
}
inline HTREEITEM TreeView_GetRoot(HWND tree) {
    // The root needs no reference item, so null is sent.
    return TreeView_GetNextItem(tree, nullptr, TVGN_ROOT);
}
inline HTREEITEM TreeView_GetChild(HWND tree, HTREEITEM item) {
    return TreeView_GetNextItem(tree, item, TVGN_CHILD);
}
inline HTREEITEM TreeView_GetNextSibling(HWND tree, HTREEITEM item) {
    return TreeView_GetNextItem(tree, item, TVGN_NEXT);
}
inline HTREEITEM TreeView_GetPrevSibling(HWND tree, HTREEITEM item) {
    return TreeView_GetNextItem(tree, item, TVGN_PREVIOUS);
}
inline HTREEITEM TreeView_GetParent(HWND tree, HTREEITEM item) {
    return TreeView_GetNextItem(tree, item, TVGN_PARENT);
}
inline HTREEITEM TreeView_GetSelection(HWND tree) {
    // The selection is the TVGN_CARET relation, asked with no reference item.
    return TreeView_GetNextItem(tree, nullptr, TVGN_CARET);
}
inline HTREEITEM TreeView_GetFirstVisible(HWND tree) {
    return TreeView_GetNextItem(tree, nullptr, TVGN_FIRSTVISIBLE);
}
inline BOOL TreeView_SelectItem(HWND tree, HTREEITEM item) {
    // Selecting is the same caret relation, sent through TVM_SELECTITEM.
    return static_cast<BOOL>(SendMessage(tree, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(item)));
}
inline BOOL TreeView_EnsureVisible(HWND tree, HTREEITEM item) {
    return static_cast<BOOL>(SendMessage(tree, TVM_ENSUREVISIBLE, 0, reinterpret_cast<LPARAM>(item)));
}
inline BOOL TreeView_GetItem(HWND tree, TVITEM* item) {
    return static_cast<BOOL>(SendMessage(tree, TVM_GETITEM, 0, reinterpret_cast<LPARAM>(item)));
}
inline BOOL TreeView_SetItem(HWND tree, const TVITEM* item) {
    return static_cast<BOOL>(SendMessage(tree, TVM_SETITEM, 0, reinterpret_cast<LPARAM>(item)));
}
inline UINT TreeView_GetItemState(HWND tree, HTREEITEM item, UINT mask) {
    // Unlike the other helpers, this message takes the item in wParam and the mask in lParam.
    return static_cast<UINT>(SendMessage(tree, TVM_GETITEMSTATE, reinterpret_cast<WPARAM>(item), mask));
}
inline HTREEITEM TreeView_HitTest(HWND tree, TVHITTESTINFO* info) {
    return reinterpret_cast<HTREEITEM>(SendMessage(tree, TVM_HITTEST, 0, reinterpret_cast<LPARAM>(info)));
}
inline UINT TreeView_GetCount(HWND tree) {
    return static_cast<UINT>(SendMessage(tree, TVM_GETCOUNT, 0, 0));
}
inline HIMAGELIST TreeView_SetImageList(HWND tree, HIMAGELIST list, WPARAM which) {
    return reinterpret_cast<HIMAGELIST>(
        SendMessage(tree, TVM_SETIMAGELIST, which, reinterpret_cast<LPARAM>(list)));
}
// A null rect fails here, without sending anything.
inline BOOL TreeView_GetItemRect(HWND tree, HTREEITEM item, RECT* rect, BOOL textOnly) {
    if (!rect)
        return FALSE;
    *reinterpret_cast<HTREEITEM*>(rect) = item;
    return static_cast<BOOL>(SendMessage(tree, TVM_GETITEMRECT, textOnly, reinterpret_cast<LPARAM>(rect)));
}
// Check boxes keep their state in the state image: 1 unticked, 2 ticked.
inline BOOL TreeView_GetCheckState(HWND tree, HTREEITEM item) {
    // Shifting gives the state image index, and subtracting 1 maps it to a BOOL: index 2 gives 1
    // (ticked), index 1 gives 0.
    return static_cast<BOOL>((TreeView_GetItemState(tree, item, TVIS_STATEIMAGEMASK) >> 12) - 1);
}
inline BOOL TreeView_SetCheckState(HWND tree, HTREEITEM item, BOOL check) {
    TVITEM it;
    it.mask = TVIF_HANDLE | TVIF_STATE;
    it.hItem = item;
    // Only the state image bits are in stateMask, so the item's other state bits (selection,
    // expansion, bold) stay as they were.
    it.stateMask = TVIS_STATEIMAGEMASK;
    it.state = INDEXTOSTATEIMAGEMASK(check ? 2 : 1);
    return TreeView_SetItem(tree, &it);
}

namespace controls {
// Registers WC_TREEVIEW, so that windows of this class can be created.
void RegisterTreeViewClass();
}
