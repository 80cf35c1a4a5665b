/*
 * Runs the popup menu. Its panel spans the display, and rect_ alone is the framed menu. The lock
 * screen or a flat fill paints behind the frame. A press outside the frame closes the overlay, and
 * opening a row closes it and sends the row's id to the frame window as a command.
 */
#include "ui/screens/CViewMenuList.h"

#include "platform/kernel/Debug.h"
#include "platform/window/Window.h"
#include "ui/screens/DDDrawing.h"
#include "ui/screens/DDMessages.h"
#include "ui/screens/DDViewHost.h"

#include <algorithm>

namespace {
constexpr COLORREF kFramePen = 0x858585;
constexpr COLORREF kWhite = 0xFFFFFF;
} // namespace

// The menu look: the menuicon.png strip, and no landscape rule, group tip, task strip or state
// icons.
CViewMenuList::CViewMenuList(DDViewHost* owner)
    : CViewList(VIEW_MENU, IconStrip{2037, 2038, u"menuicon.png", kRowColor, kSelectionBrush}, owner) {
    selectionBrush_ = kSelectionBrush;
    selectionPen_ = kSelectionPen;
    background_ = kBackground;
    menuLayout_ = true;
    landscapeRule_ = false;
    groupTipAllowed_ = false;
    taskStripAllowed_ = false;
    stateIconsShown_ = false;
}

CViewMenuList::~CViewMenuList() {
    DebugTrace(u"CViewMenuList::~CViewMenuList. \n");
}

RECT CViewMenuList::GetRect() const {
    return owner_ ? owner_->GetDisplayRect() : rect_;
}

RECT CViewMenuList::GetDrawRect() const {
    return GetRect();
}

bool CViewMenuList::Create(int left, int top, int right, int bottom) {
    if (!owner_)
        return false;
    // The frame gets the same margin on all four sides, set before the base class builds the list.
    const int margin = S(kMargin);
    margins_ = RECT{margin, margin, margin, margin};
    return CViewList::Create(left, top, right, bottom);
}

void CViewMenuList::Draw() {
    DirectDrawSurface* surface = GetSurface().get();
    if (!drawable_ || !owner_ || !surface)
        return;
    // When set, the snapshot panel paints the whole display under the frame; otherwise the flat
    // background fills it.
    if (lockScreen_)
        lockScreen_->Draw();
    else
        FillSurface(surface, GetDrawRect(), background_);
    DrawContent();
}

void CViewMenuList::DrawBackground(HDC hdc) {
    ScopedPenBrush pb(hdc, kFramePen, kRowColor, 2);
    // The rounded frame is drawn one pixel inside rect_ on each side.
    RoundRect(hdc, rect_.left + 1, rect_.top + 1, rect_.right - 1, rect_.bottom - 1, S(kMargin), S(kMargin));
}

void CViewMenuList::OnLButtonDown(int x, int y) {
    // The right and bottom edges are exclusive. A press there or beyond closes the menu and never
    // reaches the list.
    if (x < rect_.left || x >= rect_.right || y < rect_.top || y >= rect_.bottom) {
        ResetTouch();
        if (owner_)
            owner_->CloseOverlay();
        return;
    }
    CViewList::OnLButtonDown(x, y);
}

int CViewMenuList::TextLeft() const {
    // Texts line up after the icon column when any row has an icon (the check marks).
    const bool icons = std::any_of(rows_.begin(), rows_.end(), [](const ListRow& r) { return r.icon >= 0; });
    return S(icons ? kTextLeftAfterIcon : kTextLeft);
}

int CViewMenuList::GetTextSpace() const {
    // When any row has an icon, this is cellWidth_ minus S(64) minus S(16), the same bounds
    // DrawItemText uses.
    return cellWidth_ - TextLeft() - S(kTextRight);
}

void CViewMenuList::DrawItemText(HDC hdc, const ListRow& row, const RECT& cell, int /*inset*/) {
    RECT text{cell.left + TextLeft(), cell.top, cell.right - S(kTextRight), cell.bottom};
    SetTextColor(hdc, kWhite);
    DrawText(hdc, row.title.c_str(), -1, &text, DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS | DT_NOPREFIX);
}

void CViewMenuList::OpenCurrent() {
    // Without a valid selection or an owner, nothing is sent.
    if (selection_ < 0 || selection_ >= static_cast<int>(rows_.size()) || !owner_)
        return;
    // Closing the overlay may replace this menu's rows: keep what the command needs first.
    DDViewHost* owner = owner_;
    const auto command = static_cast<WPARAM>(rows_[selection_].id);
    owner->CloseOverlay();
    // SendMessage waits until the frame window has handled the command; without a frame window the
    // command is dropped.
    if (HWND frame = owner->GetFrameWindow())
        SendMessage(frame, WM_COMMAND, command, 0);
}
