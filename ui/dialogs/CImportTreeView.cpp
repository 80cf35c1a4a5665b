/*
 * Gives the tree's check boxes handling of their own. WindowProc swallows pen down, double taps
 * and focus changes, and hit-tests the item on pen up. That either expands a folder or calls
 * Toggle. Space on the selected item calls the same Toggle.
 */
#include "ui/dialogs/CImportTreeView.h"

bool CImportTreeView::IsChecked(HTREEITEM item) const {
    // Only a state equal to TRUE counts as ticked; any other value reads as false.
    return TreeView_GetCheckState(m_hWnd, item) == TRUE;
}

void CImportTreeView::SetChecked(HTREEITEM item, bool checked) {
    TreeView_SetCheckState(m_hWnd, item, checked ? TRUE : FALSE);
}

void CImportTreeView::OnLButtonUp(POINT pt) {
    TVHITTESTINFO hit;
    hit.pt = pt;
    HTREEITEM item = TreeView_HitTest(m_hWnd, &hit);
    if (!item)
        return;
    // An item with children opens or closes when the hit is on its label or icon. Any other hit on
    // an item, and every hit on a childless item, goes to Toggle.
    if (TreeView_GetChild(m_hWnd, item) && (hit.flags & (TVHT_ONITEMLABEL | TVHT_ONITEMICON))) {
        TreeView_Expand(m_hWnd, item, TVE_TOGGLE);
        return;
    }
    Toggle(item);
}

void CImportTreeView::Toggle(HTREEITEM item) {
    // The new state is the opposite of the item's own, and each direct child is set to that same
    // state rather than flipped. For example, an unticked folder with one ticked channel ends with
    // all of them ticked.
    const bool checked = !IsChecked(item);
    SetChecked(item, checked);
    for (HTREEITEM child = TreeView_GetChild(m_hWnd, item); child;
         child = TreeView_GetNextSibling(m_hWnd, child))
        SetChecked(child, checked);
}

LRESULT CImportTreeView::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
        return 0;
    case WM_LBUTTONUP:
        OnLButtonUp(POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
        return 0;
    case WM_KEYDOWN:
        // Space ticks as a tap on the box does: a folder with all its channels.
        if (wParam == VK_SPACE) {
            if (HTREEITEM item = TreeView_GetSelection(m_hWnd))
                Toggle(item);
            // Space is consumed even when nothing is selected.
            return 0;
        }
        return CWnd::WindowProc(msg, wParam, lParam);
    default:
        return CWnd::WindowProc(msg, wParam, lParam);
    }
}
