#include "ui/screens/CViewMainTab.h"

#include "platform/kernel/Debug.h"
#include "platform/window/Window.h"
#include "ui/screens/CViewChannelList.h"
#include "ui/screens/DDAnimation.h"
#include "ui/screens/DDDrawing.h"
#include "ui/screens/DDMessages.h"
#include "ui/screens/DDViewHost.h"

#include <algorithm>

CViewMainTab::CViewMainTab(DDViewHost* owner) : DDrawPanel(owner) {}

CViewMainTab::~CViewMainTab() {
    DebugTrace(u"CViewMainTab::~CViewMainTab. \n");
}

bool CViewMainTab::Create(int left, int top, int right, int bottom) {
    if (!owner_ || !DDrawPanel::Create(left, top, right, bottom))
        return false;
    if (!ownSurface_ && !GetSurface())
        SetSurface(owner_->GetBackBuffer());
    mainStrip_ = owner_->LoadImageSurface(kMainStripId, kMainStripName, 0);
    syncStrip_ = owner_->LoadImageSurface(kSyncStripId, kSyncStripName, 0);
    loading_ = owner_->LoadImageSurface(DDToolbar::kLoadingImageId, DDToolbar::kLoadingImageName, 0);
    // A missing strip leaves its row out; the tab bar itself still works.
    mainBar_.Create(this, 1, mainStrip_, loading_);
    syncBar_.Create(this, 1, syncStrip_, loading_);
    syncShown_ = savedTab_ >= CBarSyncTab::kBack;
    current_ = syncShown_ ? static_cast<DDToolbar*>(&syncBar_) : &mainBar_;
    current_->SelectById(savedTab_);
    if (tip_)
        tip_->SetSection(current_->GetSelectedId());
    return true;
}

void CViewMainTab::SetSectionTip(std::unique_ptr<CViewTip> tip) {
    tip_ = std::move(tip);
    if (tip_)
        tip_->SetSection(current_->GetSelectedId());
}

void CViewMainTab::ReleaseSurfaces() {
    DDrawPanel::ReleaseSurfaces();
    if (tip_)
        tip_->ReleaseSurfaces();
}

bool CViewMainTab::RestoreSurfaces() {
    bool ok = DDrawPanel::RestoreSurfaces();
    for (const DDSurfacePtr& s : {mainStrip_, syncStrip_, loading_})
        if (s && s->IsLost() != DD_OK && s->Restore() != DD_OK)
            ok = false;
    if (tip_ && !tip_->RestoreSurfaces())
        ok = false;
    return ok;
}

void CViewMainTab::Resize(DDSurfacePtr shared, int dx, int /*dy*/) {
    if (tip_)
        tip_->Resize(shared, dx, 0);
    DDrawPanel::Resize(std::move(shared), dx, 0);
    mainBar_.Move(dx, 0);
    syncBar_.Move(dx, 0);
}

bool CViewMainTab::IsCollapsed() const {
    return current_->IsCollapsed();
}

int CViewMainTab::GetSelectedTab() const {
    return current_->GetSelectedId();
}

bool CViewMainTab::Inside(int x, int y) const {
    // Folded, the bar is only its title line; the channel list lies below it.
    const int bottom = IsCollapsed() ? rect_.top + owner_->Scale(50) : rect_.bottom;
    return x >= rect_.left && x < rect_.right && y >= rect_.top && y < bottom;
}

bool CViewMainTab::IsShownNow() const {
    if (!owner_)
        return false;
    const auto& shown = owner_->GetShownPanels();
    return std::find(shown.begin(), shown.end(), this) != shown.end();
}

int CViewMainTab::SectionId() const {
    // While the pin is the selected control, the section is still the last chosen button's.
    const DDControl* c = current_->GetSelected();
    if (!c || c == current_->GetPinButton())
        c = current_->GetLastSelected();
    return c ? c->GetId() : -1;
}

void CViewMainTab::FillBackground() {
    if (GetSurface())
        FillSurface(GetSurface().get(), drawRect_, kBackground);
}

void CViewMainTab::Draw() {
    DirectDrawSurface* surface = GetSurface().get();
    if (!drawable_ || !owner_ || !surface)
        return;
    const int section = SectionId();
    if (!current_->IsCollapsed()) {
        FillBackground();
        current_->Draw(surface);
    } else {
        const RECT title{drawRect_.left, drawRect_.top, drawRect_.right - owner_->Scale(50),
                         drawRect_.top + owner_->Scale(50)};
        CViewTip::DrawTitleBar(owner_, surface, tip_ ? tip_->GetBarImage().get() : nullptr, title,
                               CViewTip::SectionText(section), u"");
        current_->Draw(surface); // the pin alone
    }
    if (!tip_)
        return;
    if (pressed_)
        tip_->ShowSection(section);
    else
        tip_->SetSection(section);
}

void CViewMainTab::OnLButtonDown(int x, int y) {
    pressInside_ = Inside(x, y);
    if (!pressInside_)
        return;
    const bool taken = current_->OnLButtonDown(x, y);
    if (taken) {
        pressed_ = true;
        current_->SetAnimating(false);
    }
    // Also a press beside the buttons: the row shows them dimmed until the release.
    Redraw();
    if (taken)
        SendToFrame(WM_TAB_BUTTONDOWN, 0);
}

void CViewMainTab::OnMouseMove(int x, int y) {
    if (current_->IsAnimating() || current_->IsCollapsed() || !pressInside_ || !Inside(x, y))
        return;
    if (current_->OnMouseMove(x, y))
        Redraw();
}

void CViewMainTab::OnLButtonUp(int x, int y) {
    if (current_->IsAnimating() || !pressInside_)
        return;
    // The pin needs the point inside, the buttons a held press.
    Release(x, y, Inside(x, y) || pressed_);
}

void CViewMainTab::OnPressCancelled() {
    if (!pressInside_)
        return;
    Release(0, 0, false);
}

void CViewMainTab::Release(int x, int y, bool counts) {
    const bool tipShown = pressed_;
    pressed_ = pressInside_ = false;
    // A release that does not count ends the holds and clicks nothing: the bar shows the button
    // chosen before the press, whichever button the press held.
    bool clicked = false;
    if (counts)
        clicked = current_->OnLButtonUp(x, y);
    else
        current_->CancelPress();
    if (!clicked) {
        // The tooltip lay over the list: everything shown is drawn again.
        if (tipShown)
            owner_->Redraw();
        else
            Redraw();
        return;
    }
    Act(current_->GetSelectedId());
}

void CViewMainTab::ResetState() {
    pressed_ = false;
    pressInside_ = false;
}

void CViewMainTab::SelectTab(int code) {
    if (code == kToggleCode || code == kToggleCodeSync) {
        current_->SetCollapsed(!current_->IsCollapsed());
        Act(CBarMainTab::kPin);
        return;
    }
    if (!current_->SelectById(code)) {
        if (mainBar_.SelectById(code)) {
            current_ = &mainBar_;
            syncShown_ = false;
        } else if (syncBar_.SelectById(code)) {
            current_ = &syncBar_;
            syncShown_ = true;
        }
    }
    Redraw();
}

void CViewMainTab::Act(int id) {
    switch (id) {
    case CBarMainTab::kSynched:
    case CBarSyncTab::kBack:
        syncShown_ = !syncShown_;
        StartBarAnimation(1, kKindSwitch);
        SendToFrame(WM_TAB_SLIDE, 0);
        break;
    case CBarMainTab::kPin:
    case CBarSyncTab::kPin: {
        const bool folded = current_->IsCollapsed();
        SetFolded(folded);
        StartBarAnimation(kFoldFrames, DDToolbar::kKindFold);
        if (!folded) {
            // The list is in its place before the frame hears of the change (it may repaint).
            MoveChannelList(false);
            SendToFrame(WM_TAB_BARCHANGED, 0);
        }
        break;
    }
    default:
        StartBarAnimation(1, kKindSelect);
        SendToFrame(WM_TAB_SLIDE, 0);
        SendToFrame(WM_TAB_SELECT, static_cast<WPARAM>(id));
        break;
    }
}

void CViewMainTab::StartBarAnimation(int frames, int kind) {
    current_->SetAnimating(true);
    auto animation = std::make_unique<DDAnimation>(this, frames, kind);
    animation->SetDistance((rect_.right - rect_.left) - owner_->Scale(60));
    owner_->StartAnimation(std::move(animation));
    if (HWND window = owner_->GetDDWindow())
        SendMessage(window, WM_DDTIMER_FAST, 0, 0);
}

void CViewMainTab::SetFolded(bool folded) {
    mainBar_.SetCollapsed(folded);
    syncBar_.SetCollapsed(folded);
}

void CViewMainTab::OnAnimationStep(DDAnimation* animation) {
    if (!animation)
        return;
    // A bar that is not on the screen changes state without drawing.
    const bool shown = IsShownNow();
    if (shown)
        FillBackground();
    if (animation->GetKind() == kKindSwitch) {
        current_ = syncShown_ ? static_cast<DDToolbar*>(&syncBar_) : &mainBar_;
        current_->SelectDefault();
        if (tip_)
            tip_->SetSection(SectionId());
        mainBar_.SetAnimating(false);
        syncBar_.SetAnimating(false);
        if (shown)
            Redraw();
        SendToFrame(WM_TAB_SELECT, static_cast<WPARAM>(current_->GetSelectedId()));
        return;
    }
    current_->OnAnimationStep(shown ? GetSurface().get() : nullptr, animation);
    if (shown)
        PresentOnly();
    if (animation->GetKind() == DDToolbar::kKindFold && animation->IsLastFrame() && current_->IsCollapsed()) {
        // The list moves up first, then everything shown is drawn in the new layout: the frame's
        // menu-bar change may repaint the screen meanwhile, and a list drawn before its move would
        // stay where it was until something else redrew it.
        MoveChannelList(true);
        SendToFrame(WM_TAB_BARCHANGED, 1);
        if (shown && IsShownNow())
            owner_->Redraw();
    }
}

void CViewMainTab::MoveChannelList(bool folded) {
    if (channelList_)
        channelList_->SetTabBarFolded(folded);
}

void CViewMainTab::SendToFrame(UINT message, WPARAM wParam) const {
    if (owner_ && owner_->GetFrameWindow())
        SendMessage(owner_->GetFrameWindow(), message, wParam, 0);
}
