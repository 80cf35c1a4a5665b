/*
 * Shows the start-up screen on its own surface or on the owner's back buffer. Layout centres a
 * logo box and places a spinner column. Draw paints the gradient, logo and version line, then
 * copies the clean background under the spinner into a second surface. While loading, each
 * animation step restores that copy and blends the next of ten frames over it, presenting only the
 * spinner's rectangle.
 */
#include "ui/screens/CViewStartup.h"

#include "platform/kernel/Debug.h"
#include "runtime/ModuleVersion.h"
#include "ui/screens/DDAnimation.h"
#include "ui/screens/DDDrawing.h"
#include "ui/screens/DDViewHost.h"

namespace {
constexpr int kSaveSurface = 1;
}

CViewStartup::CViewStartup(DDViewHost* owner) : DDrawPanel(owner) {}

CViewStartup::~CViewStartup() {
    DebugTrace(u"CViewStartup::~CViewStartup. \n");
    // Both images are given back to the owner's cache.
    if (owner_) {
        owner_->FreeImage(kLogoId);
        owner_->FreeImage(kSpinnerId);
    }
}

bool CViewStartup::Create(int left, int top, int right, int bottom) {
    if (!owner_ || !DDrawPanel::Create(left, top, right, bottom))
        return false;
    productName_ = ::GetProductName();
    versionText_ = u"Version " + GetProductVersion();
    textHeight_ = owner_->GetTextHeight();
    LoadImages();
    // Without a surface of its own, the screen draws straight into the owner's back buffer.
    if (!ownSurface_)
        SetSurface(owner_->GetBackBuffer());
    return Layout();
}

bool CViewStartup::LoadImages() {
    if (!owner_)
        return true;
    logo_ = owner_->GetImage(kLogoId, kLogoName);
    spinner_ = owner_->GetImage(kSpinnerId, kSpinnerName);
    return true;
}

void CViewStartup::ReleaseImages() {
    if (owner_)
        owner_->FreeImage(kLogoId);
    logo_ = nullptr;
}

void CViewStartup::Resize(DDSurfacePtr shared, int dx, int dy) {
    DDrawPanel::Resize(std::move(shared), dx, dy);
    Layout();
}

bool CViewStartup::Layout() {
    const int w = owner_->Scale(420), h = owner_->Scale(80);
    // The logo box is centred in rect_. For example, an 800x600 rect where Scale returns its
    // argument gives a left of 190 and a top of 260.
    const int left = rect_.left + ((rect_.right - rect_.left) - w) / 2;
    const int top = rect_.top + ((rect_.bottom - rect_.top) - h) / 2;
    logoRect_ = RECT{left, top, left + w, top + h};
    // The spinner column is 30 by 150. It starts 140 right of the logo box's left edge and 90
    // above its top, so it overlaps the box's upper 60.
    spinnerRect_.left = left + owner_->Scale(140);
    spinnerRect_.top = top - owner_->Scale(90);
    spinnerRect_.right = spinnerRect_.left + owner_->Scale(30);
    spinnerRect_.bottom = spinnerRect_.top + owner_->Scale(150);
    // The background under the spinner is taken again by the next draw.
    saved_ = false;
    // Every layout replaces the save surface with a new one of the spinner's size.
    SetSurface(owner_->CreateSurface(owner_->Scale(30), owner_->Scale(150)), kSaveSurface);
    return GetSurface(kSaveSurface) != nullptr;
}

void CViewStartup::Draw() {
    DirectDrawSurface* surface = GetSurface().get();
    if (!drawable_ || !owner_ || !surface)
        return;
    HDC hdc = nullptr;
    if (surface->GetDC(&hdc) != DD_OK)
        return;
    const RECT& r = drawRect_;
    GradientFillRect(hdc, r.left, r.top, r.right, r.bottom, kGradientTop, kGradientBottom, true);
    if (logo_) {
        BITMAP info{};
        GetObject(logo_, sizeof(info), &info);
        AlphaBlendBitmap(hdc, logo_, logoRect_, RECT{0, 0, info.bmWidth, info.bmHeight});
    }
    // The version takes one text line starting 8 below the logo box, centred across the panel's
    // full width.
    RECT text{r.left, logoRect_.bottom + owner_->Scale(8), r.right,
              logoRect_.bottom + owner_->Scale(8) + textHeight_};
    const COLORREF oldColor = SetTextColor(hdc, RGB(255, 255, 255));
    const int oldMode = SetBkMode(hdc, TRANSPARENT);
    DrawText(hdc, versionText_.c_str(), static_cast<int>(versionText_.size()), &text,
             DT_CENTER | DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
    // The DC's colour and mode are restored before the DC goes back to the surface.
    SetTextColor(hdc, oldColor);
    SetBkMode(hdc, oldMode);
    surface->ReleaseDC(hdc);

    // saved_ turns true only when the copy succeeds, so a failed Blt is tried again on the next
    // Draw.
    if (!saved_ && GetSurface(kSaveSurface)) {
        RECT to{0, 0, spinnerRect_.right - spinnerRect_.left, spinnerRect_.bottom - spinnerRect_.top};
        RECT from = spinnerRect_;
        saved_ = owner_->Blt(GetSurface(kSaveSurface).get(), &to, surface, &from, DDBLT_WAIT) == DD_OK;
    }
}

void CViewStartup::StartAnimation() {
    if (!owner_)
        return;
    // The owner takes ownership of the looping animation.
    auto animation = std::make_unique<DDAnimation>(this, kLoopFrames, kAnimationKind);
    animation->SetLooping(true);
    owner_->StartAnimation(std::move(animation));
}

void CViewStartup::OnAnimationStep(DDAnimation* animation) {
    if (!animation || animation->GetKind() != kAnimationKind || !loading_)
        return;
    // Cycles through 1 to 10: 0 becomes 1, 4 becomes 5, and 10 wraps to 1.
    frame_ = frame_ % kSpinnerFrames + 1;
    DrawSpinnerFrame();
}

void CViewStartup::DrawSpinnerFrame() {
    DirectDrawSurface* surface = GetSurface().get();
    // Nothing is drawn until Draw has saved the background under the spinner.
    if (!owner_ || !surface || !saved_)
        return;
    RECT from{0, 0, spinnerRect_.right - spinnerRect_.left, spinnerRect_.bottom - spinnerRect_.top};
    RECT to = spinnerRect_;
    // Copying the saved background back first erases the previous frame.
    owner_->Blt(surface, &to, GetSurface(kSaveSurface).get(), &from, DDBLT_WAIT);
    HDC hdc = nullptr;
    if (spinner_ && surface->GetDC(&hdc) == DD_OK) {
        const int w = owner_->Scale(30);
        AlphaBlendBitmap(hdc, spinner_, spinnerRect_,
                         RECT{(frame_ - 1) * w, 0, frame_ * w, owner_->Scale(150)});
        surface->ReleaseDC(hdc);
    }
    // Only the spinner changed.
    const RECT presentRect = presentRect_;
    // The present rectangle is narrowed to the spinner for this one present and then put back, so
    // later presents of the panel are unchanged.
    const bool byRects = presentByRects_;
    presentRect_ = spinnerRect_;
    presentByRects_ = false;
    owner_->Present(this);
    presentRect_ = presentRect;
    presentByRects_ = byRects;
}
