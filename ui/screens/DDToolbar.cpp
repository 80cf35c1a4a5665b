/*
 * Runs a row of image buttons and a pin button for a panel. Create takes the image strip, lets the
 * subclass make the buttons, and places the spinner from the pin's rectangle. A press goes through
 * OnLButtonDown, OnMouseMove and OnLButtonUp. These keep selected_ on the button under the pen,
 * selectedBeforePress_ as the choice to restore, and lastSelected_ as the last clicked button;
 * CancelPress rolls a press back. A kKindFold animation blits part of the strip and turns the
 * spinner on each frame, and Draw paints the buttons unless the row is collapsed.
 */
#include "ui/screens/DDToolbar.h"

#include "platform/kernel/Debug.h"
#include "ui/screens/DDAnimation.h"
#include "ui/screens/DDDrawing.h"
#include "ui/screens/DDViewHost.h"
#include "ui/screens/DDrawPanel.h"

#include <algorithm>

namespace {

constexpr int kSpinnerFrames = 8;

// Underline colours by the selected button (0x00BBGGRR).
constexpr COLORREF kUnderlineFirst = 0xECAF3B;
constexpr COLORREF kUnderlineSecond = 0x458CE7;
constexpr COLORREF kUnderlineThird = 0x77BA9A;

} // namespace

void DDToolbar::BrushDeleter::operator()(GdiBrush* brush) const {
    DeleteObject(brush);
}

DDToolbar::~DDToolbar() {
    DebugTrace(u"DDToolbar::~DDToolbar. \n");
    DestroyButtons();
}

bool DDToolbar::Create(DDrawPanel* owner, int mode, DDSurfacePtr strip, DDSurfacePtr loading) {
    if (!owner || !strip || !loading)
        return false;
    owner_ = owner;
    strip_ = std::move(strip);
    loading_ = std::move(loading);
    if (mode == 1) {
        rect_ = owner->GetDrawRect();
        height_ = rect_.bottom - rect_.top;
    }
    // A second creation replaces the buttons instead of adding a second set.
    DestroyButtons();
    brush_.reset(CreateSolidBrush(RGB(0, 0, 0)));
    const RECT pin = CreateButtons();
    // CreateButtons sets default_ through SetDefaultButton, so the three selections can only be
    // taken from it afterwards.
    selected_ = selectedBeforePress_ = lastSelected_ = default_;
    // The spinner is a 50-by-50 (scaled) square, set 5 in from the pin's right edge and 25 below
    // its top.
    spinnerRect_.right = pin.right - Scale(5);
    spinnerRect_.left = spinnerRect_.right - Scale(50);
    spinnerRect_.top = pin.top + Scale(25);
    spinnerRect_.bottom = spinnerRect_.top + Scale(50);
    return true;
}

void DDToolbar::DestroyButtons() {
    brush_.reset();
    // The selection pointers point into buttons_, so they are cleared along with it.
    selected_ = selectedBeforePress_ = lastSelected_ = default_ = nullptr;
    buttons_.clear();
    pin_.reset();
}

DDControl* DDToolbar::AddButton(std::unique_ptr<DDControl> button) {
    buttons_.push_back(std::move(button));
    return buttons_.back().get();
}

DDToolbarPinBtn* DDToolbar::SetPinButton(std::unique_ptr<DDToolbarPinBtn> pin) {
    pin_ = std::move(pin);
    return pin_.get();
}

DDControl* DDToolbar::FindButton(int id) const {
    for (const auto& b : buttons_)
        if (b->GetId() == id)
            return b.get();
    return nullptr;
}

bool DDToolbar::IsButton(const DDControl* control) const {
    return control &&
           std::any_of(buttons_.begin(), buttons_.end(), [&](const auto& b) { return b.get() == control; });
}

int DDToolbar::PinWidth() const {
    return pin_ ? pin_->GetRect().right - pin_->GetRect().left : 0;
}

void DDToolbar::Move(int dx, int /*dy*/) {
    // The bar stays at the top of its panel: a height change moves neither the pin nor the spinner.
    if (pin_) {
        RECT r = pin_->GetRect();
        OffsetRect4(r, dx, 0);
        pin_->SetRect(r);
    }
    rect_.right += dx;
    OffsetRect4(spinnerRect_, dx, 0);
}

int DDToolbar::GetSelectedId() const {
    return selected_ ? selected_->GetId() : 0;
}

void DDToolbar::SelectDefault() {
    if (selected_)
        selected_->SetPressed(false);
    selected_ = selectedBeforePress_ = lastSelected_ = default_;
    if (default_)
        default_->SetPressed(true);
}

bool DDToolbar::SelectById(int id) {
    DDControl* button = FindButton(id);
    if (!button)
        return false;
    // Both the current and the last clicked button lose their pressed look, since the two can
    // differ.
    if (selected_)
        selected_->SetPressed(false);
    if (lastSelected_)
        lastSelected_->SetPressed(false);
    // A press under way that does not click goes back to this choice.
    selected_ = selectedBeforePress_ = lastSelected_ = button;
    button->SetPressed(true);
    return true;
}

void DDToolbar::SetCollapsed(bool collapsed) {
    collapsed_ = collapsed;
    if (pin_)
        pin_->SetPinned(collapsed);
}

void DDToolbar::Draw(DirectDrawSurface* surface) {
    if (!pin_ || !surface)
        return;
    // The blits come first: the surface's DC is taken only after them and is held until the end.
    if (!collapsed_) {
        for (const auto& b : buttons_)
            b->Draw(surface, 0);
    }
    pin_->Draw(surface, 0);
    HDC hdc = nullptr;
    if (surface->GetDC(&hdc) != DD_OK)
        return;
    if (!collapsed_) {
        DrawUnderline(hdc);
        for (const auto& b : buttons_)
            b->DrawText(hdc);
    }
    pin_->DrawText(hdc);
    surface->ReleaseDC(hdc);
}

void DDToolbar::DrawUnderline(HDC hdc) const {
    // The line covers the bottom 8 (scaled) pixels of the bar and leaves a gap of width w at
    // offset id times w. For id 1 it covers x0 to x0+w and x0+2w to the right edge. Other ids draw
    // no line.
    const int w = Scale(140);
    const int x0 = rect_.left, x1 = rect_.right;
    const int bottom = rect_.bottom, top = bottom - Scale(8);
    auto span = [&](int left, int right, COLORREF color) {
        if (right > left)
            FillSolidRect(hdc, RECT{left, top, right, bottom}, color);
    };
    switch (GetSelectedId()) {
    case 0:
        span(x0 + w, x1, kUnderlineFirst);
        break;
    case 1:
        span(x0, x0 + w, kUnderlineSecond);
        span(x0 + 2 * w, x1, kUnderlineSecond);
        break;
    case 2:
        span(x0, x0 + 2 * w, kUnderlineThird);
        span(x0 + 3 * w, x1, kUnderlineThird);
        break;
    default:
        break;
    }
}

bool DDToolbar::OnLButtonDown(int x, int y) {
    // It is saved before the pin or collapsed check can return, so CancelPress can restore the
    // choice after any press.
    selectedBeforePress_ = selected_;
    if (!pin_ || pin_->OnLButtonDown(x, y) || collapsed_)
        return false;
    pressed_ = false;
    // Every button sees the press. With DDControl's handling, the one under the pen takes it and
    // becomes selected_, and the rest dim. A press beside all of them dims the whole row and
    // leaves pressed_ false.
    for (const auto& b : buttons_)
        if (b->OnLButtonDown(x, y)) {
            pressed_ = true;
            selected_ = b.get();
        }
    return pressed_;
}

void DDToolbar::SlideTo(int x, int y, bool& changed) {
    changed = false;
    if (collapsed_ || !pressed_)
        return;
    // Points over the pin's strip at the right end, or outside the bar, leave the selection where
    // it is.
    if (x < rect_.left || x >= rect_.right - PinWidth() || y < rect_.top || y >= rect_.bottom)
        return;
    for (const auto& b : buttons_) {
        if (b.get() == selected_ || !b->Contains(x, y))
            continue;
        // The held look follows the pen, so the release picks the button under it.
        if (selected_) {
            selected_->SetPressed(false);
            selected_->SetDimmed(true);
        }
        b->SetPressed(true);
        b->SetDimmed(false);
        selected_ = b.get();
        changed = true;
        return;
    }
}

bool DDToolbar::OnMouseMove(int x, int y) {
    bool changed;
    SlideTo(x, y, changed);
    return changed;
}

bool DDToolbar::OnLButtonUp(int x, int y) {
    // A pin click toggles collapsed_ and makes the pin the selected control; the buttons' states
    // are left as they are.
    if (pin_ && pin_->OnLButtonUp(x, y)) {
        pressed_ = false;
        selected_ = pin_.get();
        collapsed_ = !collapsed_;
        return true;
    }
    if (collapsed_) {
        pressed_ = false;
        return false;
    }
    bool moved;
    // SlideTo needs pressed_ still set, so it runs before pressed_ is cleared.
    SlideTo(x, y, moved);
    // Only a press that a button took can end in a click.
    const bool held = pressed_;
    pressed_ = false;
    bool clicked = false;
    for (const auto& b : buttons_)
        if (b->OnLButtonUp(x, y) && held) {
            selected_ = lastSelected_ = b.get();
            clicked = true;
        }
    // A press beside every button took the selected button's look away: give it back.
    if (!clicked && IsButton(selected_))
        selected_->SetPressed(true);
    return clicked;
}

void DDToolbar::CancelPress() {
    constexpr int kNowhere = -100000;
    if (pin_)
        pin_->OnLButtonUp(kNowhere, kNowhere); // lets go of its hold without toggling
    pressed_ = false;
    // While the pin is the selected control, the chosen button still shows as chosen.
    const DDControl* chosen = IsButton(selectedBeforePress_) ? selectedBeforePress_ : lastSelected_;
    // Each button gets a release, which ends its dimming, and then only the chosen one keeps the
    // pressed look.
    for (const auto& b : buttons_) {
        b->OnLButtonUp(kNowhere, kNowhere);
        b->SetPressed(b.get() == chosen);
    }
    if (selectedBeforePress_)
        selected_ = selectedBeforePress_;
}

void DDToolbar::OnAnimationStep(DirectDrawSurface* surface, DDAnimation* animation) {
    if (!animation)
        return;
    animating_ = true;
    const int kind = animation->GetKind();
    // A show animation draws only on its last frame; kinds other than show and fold are ignored.
    if (kind == kKindShow) {
        if (animation->IsLastFrame()) {
            Draw(surface);
            animating_ = false;
        }
        return;
    }
    if (kind != kKindFold)
        return;
    if (animation->IsLastFrame()) {
        // The last frame moves the selection from the pin back to the last clicked button and
        // resets the spinner.
        selected_ = lastSelected_;
        Draw(surface);
        animating_ = false;
        spinnerFrame_ = 0;
        return;
    }
    const int s = animation->Step();
    const int edge = rect_.right - PinWidth();
    const int limit = Scale(420);
    int left, right;
    // Step gives the cumulative distance s. When not collapsed, the span grows leftwards from the
    // pin's edge: with edge 600, s 100 and limit 420 it runs from 500 to 600. When collapsed, its
    // left edge moves right by s from the bar's left. Either way it is at most limit wide.
    if (!collapsed_) {
        left = std::max(edge - s, static_cast<int>(rect_.left));
        right = std::min(edge, left + limit);
    } else {
        left = rect_.left + s;
        right = std::min(left + limit, edge);
    }
    if (right > left && surface && strip_) {
        // The strip's leftmost columns, as many as the span is wide, are copied over the bar's top
        // 100 (scaled) rows.
        RECT src{0, 0, right - left, Scale(100)};
        RECT dst{left, rect_.top, right, rect_.top + Scale(100)};
        DDViewHost::Current()->Blt(surface, &dst, strip_.get(), &src, DDBLT_WAIT);
    }
    DrawSpinner(surface, animation);
}

void DDToolbar::DrawSpinner(DirectDrawSurface* surface, DDAnimation* animation) {
    // The spinner turns on every third frame (3, 6, 9 and so on), forward while collapsed and
    // backward otherwise. From frame 0, a backward step wraps to 7.
    if (animation->GetElapsedFrames() % 3 != 0)
        return;
    spinnerFrame_ += collapsed_ ? 1 : -1;
    spinnerFrame_ = (spinnerFrame_ + kSpinnerFrames) % kSpinnerFrames;
    HBITMAP frames = DDViewHost::Current()->GetImage(kLoadingImageId, kLoadingImageName);
    HDC hdc = nullptr;
    if (!frames || !surface || surface->GetDC(&hdc) != DD_OK)
        return;
    const int size = Scale(50);
    // The image stacks the frames vertically, each size by size: frame 3 reads rows 3*size to
    // 4*size.
    AlphaBlendBitmap(hdc, frames, spinnerRect_,
                     RECT{0, spinnerFrame_ * size, size, (spinnerFrame_ + 1) * size});
    surface->ReleaseDC(hdc);
}
