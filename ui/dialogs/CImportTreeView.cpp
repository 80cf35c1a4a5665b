#include "ui/dialogs/CImportTreeView.h"

bool CImportTreeView::IsChecked(HTREEITEM item) const {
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
    HTREEITEM child = TreeView_GetChild(m_hWnd, item);
    if (!child) {
        SetChecked(item, !IsChecked(item));
        return;
    }
    if (hit.flags & (TVHT_ONITEMLABEL | TVHT_ONITEMICON)) {
        TreeView_Expand(m_hWnd, item, TVE_TOGGLE);
        return;
    }
    const bool checked = !IsChecked(item);
    SetChecked(item, checked);
    for (; child; child = TreeView_GetNextSibling(m_hWnd, child))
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
    default:
        return CWnd::WindowProc(msg, wParam, lParam);
    }
}
