/*
 * A process-wide manager, created lazily by Instance and destroyed by DeleteInstance, whose
 * destructor releases every panel, animation, surface and cached bitmap. Initialize must run
 * before drawing: it creates DirectDraw, a primary surface clipped to the window and one back
 * buffer of the window's size, and only then marks the manager ready. Panels and animations are
 * owned through unique_ptr, while shown_, activeView_ and mainTab_ hold raw pointers into panels_,
 * so DeletePanel and ReleaseAll clear those pointers before anything is destroyed. Blits pass
 * lost-surface errors to RestoreSurfaces, and Tick advances animations while tolerating steps that
 * start or stop others.
 */
#include "ui/DDViewManager.h"

#include "platform/files/Device.h"
#include "platform/gfx/PngImage.h"
#include "platform/window/Screen.h"
#include "platform/window/Window.h"
#include "runtime/RegData.h"
#include "ui/DDAnimation.h"
#include "ui/DDDrawing.h"
#include "ui/DDrawPanel.h"

#include <algorithm>

namespace {

// Sole owner of the manager; empty until Instance first runs and again after DeleteInstance.
std::unique_ptr<DDViewManager>& Singleton() {
    static std::unique_ptr<DDViewManager> instance;
    return instance;
}

// True only at exactly 96 or 128 dpi; every other value selects scale 1.0 and the res192 images.
bool IsLowDpi() {
    const int dpi = Screen::Instance().Dpi();
    return dpi == 96 || dpi == 128;
}

// Moves the unique_ptr holding item out of from and erases its slot; with keep the object moves
// there, otherwise it is destroyed on return, already out of the vector. An item not in from is
// ignored.
template <class T>
void RemoveOwned(std::vector<std::unique_ptr<T>>& from, T* item, std::vector<std::unique_ptr<T>>* keep) {
    auto it = std::find_if(from.begin(), from.end(), [&](const auto& p) { return p.get() == item; });
    if (it == from.end())
        return;
    std::unique_ptr<T> owned = std::move(*it);
    from.erase(it);
    if (keep)
        keep->push_back(std::move(owned));
}

} // namespace

DDViewManager* DDViewManager::Instance() {
    auto& s = Singleton();
    if (!s)
        s.reset(new DDViewManager());
    return s.get();
}

bool DDViewManager::HasInstance() {
    return Singleton() != nullptr;
}

void DDViewManager::DeleteInstance() {
    Singleton().reset();
}

// ReleaseAll runs first so panels and animations die before the DirectDraw object is released;
// cached bitmaps are deleted last.
DDViewManager::~DDViewManager() {
    ReleaseAll();
    FreeImages();
}

int Scale(int designPixels) {
    // Checks HasInstance rather than calling Instance, which would create a manager; without one,
    // design pixels pass through at 1.0. Example: scale 0.5 and 75 design pixels give 37.5,
    // truncated to 37.
    const float scale = DDViewManager::HasInstance() ? DDViewManager::Instance()->GetScale() : 1.0f;
    return static_cast<int>(designPixels * scale);
}

bool DDViewManager::Initialize(HWND window, HINSTANCE instance, const RECT& rect) {
    ddWindow_ = window;
    instance_ = instance;
    windowRect_ = rect;
    displayRect_ = RECT{0, 0, rect.right - rect.left, rect.bottom - rect.top};
    windowOrigin_ = POINT{rect.left, rect.top};
    // Cleared before setup so IsReady and IsInputReady answer false after any failed return below.
    ready_ = false;
    if (DirectDrawCreate(&dd_) != DD_OK || !dd_ || dd_->SetCooperativeLevel(window, DDSCL_NORMAL) != DD_OK) {
        dd_.reset();
        return false;
    }
    if (!CreatePrimarySurface())
        return false;
    if (!CreateViews()) {
        ShowRenderError();
        return false;
    }
    ready_ = true;
    return true;
}

bool DDViewManager::CreatePrimarySurface() {
    DDSURFACEDESC desc;
    desc.dwFlags = DDSD_CAPS;
    desc.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE;
    // Counts completed steps from 0 to 4, so ShowRenderError learns how far setup got; a failing
    // SetHWnd, for instance, leaves 3.
    int marker = 0;
    if (dd_->CreateSurface(&desc, &primary_) == DD_OK && primary_) {
        marker = 1;
        DDSURFACEDESC read;
        if (primary_->GetSurfaceDesc(&read) == DD_OK) {
            marker = 2;
            if (dd_->CreateClipper(0, &clipper_) == DD_OK && clipper_) {
                marker = 3;
                if (clipper_->SetHWnd(0, ddWindow_) == DD_OK) {
                    marker = 4;
                    if (primary_->SetClipper(clipper_) == DD_OK)
                        return true;
                }
            }
        }
    }
    ShowRenderError(marker);
    return false;
}

bool DDViewManager::CreateViews() {
    // The scale is fixed here, 0.5 at the low DPI values and 1.0 otherwise; Scale and
    // GetTabBarHeight use it from then on.
    scale_ = IsLowDpi() ? 0.5f : 1.0f;
    backBuffer_ = CreateBackBuffer(dd_.get(), displayRect_.right, displayRect_.bottom);
    if (!backBuffer_)
        return false;
    MeasureText();
    return true;
}

void DDViewManager::MeasureText() {
    HDC dc = nullptr;
    // Without a back buffer or its DC, textHeight_ and averageCharWidth_ keep their previous
    // values.
    if (!backBuffer_ || backBuffer_->GetDC(&dc) != DD_OK)
        return;
    RECT r{};
    ::DrawText(dc, u"NUVRA", -1, &r, DT_SINGLELINE | DT_CALCRECT);
    backBuffer_->ReleaseDC(dc);
    // A measured box 50 wide and 16 high gives textHeight_ 16 and averageCharWidth_ 50 × 0.4 = 20,
    // halved to 10.
    textHeight_ = r.bottom - r.top;
    // One of the five letters.
    averageCharWidth_ = static_cast<int>((r.right - r.left) * 0.4) / 2;
}

// A null panel is refused; the returned pointer stays valid until DeletePanel or ReleaseAll.
DDrawPanel* DDViewManager::AddPanel(std::unique_ptr<DDrawPanel> panel) {
    if (!panel)
        return nullptr;
    panel->SetOwner(this);
    panels_.push_back(std::move(panel));
    return panels_.back().get();
}

void DDViewManager::DeletePanel(DDrawPanel* panel) {
    if (!panel)
        return;
    // Animations, the shown list and the active and tab pointers are cleared first, so nothing
    // still points at the panel once RemoveOwned destroys it.
    StopAnimations(panel);
    std::erase(shown_, panel);
    if (activeView_ == panel)
        activeView_ = nullptr;
    if (mainTab_ == panel)
        mainTab_ = nullptr;
    RemoveOwned<DDrawPanel>(panels_, panel, nullptr);
}

void DDViewManager::SetOverlayLock(bool lock) {
    overlayLock_ = lock;
    // Setting the lock changes no panel; only clearing it shows and resets them.
    if (lock)
        return;
    for (DDrawPanel* p : shown_)
        p->SetVisible(true);
    for (auto& p : panels_)
        p->ResetState();
}

void DDViewManager::CloseOverlay() {
    SetOverlayLock(false);
    if (frameWindow_)
        SendMessage(frameWindow_, WM_LIST_SELECT, 0, 1);
}

bool DDViewManager::IsAnimating() const {
    return !animations_.empty();
}

DDAnimation* DDViewManager::StartAnimation(std::unique_ptr<DDAnimation> animation) {
    if (!animation)
        return nullptr;
    // SendMessage completes the window's WM_DDTIMER_SLOW handling before the animation joins the
    // list.
    if (ddWindow_)
        SendMessage(ddWindow_, WM_DDTIMER_SLOW, 0, 0);
    animations_.push_back(std::move(animation));
    return animations_.back().get();
}

void DDViewManager::StopAnimations(DDrawPanel* target) {
    // Targets are collected first because RemoveOwned erases from animations_, which would break
    // iteration over it.
    std::vector<DDAnimation*> doomed;
    for (const auto& a : animations_)
        if (a->GetTarget() == target)
            doomed.push_back(a.get());
    // While a tick runs, the animation being advanced may be among them: delete after the tick.
    for (DDAnimation* a : doomed)
        RemoveOwned(animations_, a, ticking_ ? &stopped_ : nullptr);
}

bool DDViewManager::StopFirstStoppable() {
    for (const auto& a : animations_)
        if (a->IsStoppable()) {
            // Stops every animation of that target, not only the stoppable one, and returns at
            // once because animations_ has just changed.
            StopAnimations(a->GetTarget());
            return true;
        }
    return false;
}

void DDViewManager::Tick() {
    if (animations_.empty()) {
        if (ddWindow_)
            SendMessage(ddWindow_, WM_DDTIMER_STOP, 0, 0);
        return;
    }
    // The targets may start or stop animations from their steps: run over a copy, and only touch an
    // animation that is still in the list.
    std::vector<DDAnimation*> running;
    for (const auto& a : animations_)
        running.push_back(a.get());
    // Only the outermost call resets ticking_ and frees stopped_; a Tick nested inside a step
    // leaves both to it.
    const bool outer = !ticking_;
    ticking_ = true;
    auto alive = [this](DDAnimation* a) {
        return std::any_of(animations_.begin(), animations_.end(),
                           [&](const auto& p) { return p.get() == a; });
    };
    // Newest first. Example: with A and B running, B advances first; if its step stops A, A moves
    // to stopped_, alive(A) is false and A is skipped.
    for (auto it = running.rbegin(); it != running.rend(); ++it) {
        DDAnimation* a = *it;
        if (!alive(a))
            continue;
        a->Advance();
        // Rechecked because Advance may have stopped this very animation; finished ones go to
        // stopped_ rather than being destroyed, as an outer tick may still be inside their
        // Advance.
        if (alive(a) && !a->IsLooping() && a->IsFinished())
            RemoveOwned(animations_, a, &stopped_);
    }
    if (outer) {
        ticking_ = false;
        stopped_.clear();
    }
}

void DDViewManager::Redraw() {
    // Iterates a copy because Draw may change shown_; each panel is drawn and then blitted at
    // once, in shown order.
    for (DDrawPanel* p : std::vector<DDrawPanel*>(shown_)) {
        p->Draw();
        Present(p);
    }
}

void DDViewManager::Present(DDrawPanel* panel) {
    if (!panel || !primary_ || !panel->GetSurface())
        return;
    RECT dst, src;
    // Such panels blit their draw rect into their panel rect; the others copy the same present
    // rect on both sides.
    if (panel->PresentsByRects()) {
        dst = panel->GetRect();
        src = panel->GetDrawRect();
    } else {
        dst = src = panel->GetPresentRect();
    }
    // Only the destination moves by the window's top-left from Initialize, since the primary
    // surface covers the whole screen.
    OffsetRect4(dst, windowOrigin_.x, windowOrigin_.y);
    Blt(primary_.get(), &dst, panel->GetSurface().get(), &src, DDBLT_WAIT);
}

HRESULT DDViewManager::Recover(HRESULT hr) {
    // The lost contents come back with the next redraw; the blit itself is not repeated.
    if (hr == DDERR_SURFACELOST)
        RestoreSurfaces();
    // The original error is returned even after restoring, so callers still see that the blit
    // failed.
    return hr;
}

HRESULT DDViewManager::Blt(DirectDrawSurface* dst, const RECT* dstRect, DirectDrawSurface* src,
                           const RECT* srcRect, DWORD flags, const DDBLTFX* fx) {
    if (!dst)
        return DDERR_INVALIDPARAMS;
    return Recover(BltWaiting(dst, dstRect, src, srcRect, flags, fx));
}

HRESULT DDViewManager::AlphaBlt(DirectDrawSurface* dst, const RECT* dstRect, DirectDrawSurface* src,
                                const RECT* srcRect, BYTE alpha, DWORD flags) {
    if (!dst)
        return DDERR_INVALIDPARAMS;
    // Goes through the same lost-surface recovery as Blt.
    return Recover(RepeatWhileDrawing([&] { return dst->AlphaBlt(dstRect, src, srcRect, alpha, flags); }));
}

bool DDViewManager::RestoreSurfaces() {
    // Only lost surfaces are restored: the primary, then the back buffer, then each panel; the
    // first failed restore stops the rest and answers false.
    if (primary_ && primary_->IsLost() != DD_OK && primary_->Restore() != DD_OK)
        return false;
    if (backBuffer_ && backBuffer_->IsLost() != DD_OK && backBuffer_->Restore() != DD_OK)
        return false;
    for (auto& p : panels_)
        if (!p->RestoreSurfaces())
            return false;
    return true;
}

void DDViewManager::Route(DDrawPanel* panel, int x, int y, void (DDrawPanel::*handler)(int, int)) {
    if (!panel || !panel->IsVisible())
        return;
    // A null or hidden panel was skipped above. A tap at (100, 300) on a panel whose input origin
    // is (0, 200) reaches the handler as (100, 100).
    const POINT o = panel->GetInputOrigin();
    (panel->*handler)(x - o.x, y - o.y);
}

void DDViewManager::OnLButtonDown(int x, int y) {
    // The main tab gets each press before the active view, both translated from the same window
    // point.
    Route(mainTab_, x, y, &DDrawPanel::OnLButtonDown);
    Route(activeView_, x, y, &DDrawPanel::OnLButtonDown);
}

void DDViewManager::OnLButtonUp(int x, int y) {
    Route(mainTab_, x, y, &DDrawPanel::OnLButtonUp);
    Route(activeView_, x, y, &DDrawPanel::OnLButtonUp);
}

void DDViewManager::OnMouseMove(int x, int y) {
    // Every shown panel receives moves, over a copy in case a handler changes shown_.
    for (DDrawPanel* p : std::vector<DDrawPanel*>(shown_))
        Route(p, x, y, &DDrawPanel::OnMouseMove);
}

void DDViewManager::OnTapAndHold(int x, int y) {
    Route(activeView_, x, y, &DDrawPanel::OnTapAndHold);
}

bool DDViewManager::HitTestActiveList(int x, int y) const {
    if (!activeView_)
        return false;
    const POINT o = activeView_->GetInputOrigin();
    return activeView_->HitTest(x - o.x, y - o.y) >= 0;
}

DDSurfacePtr DDViewManager::CreateSurface(int width, int height) {
    return CreateBackBuffer(dd_.get(), width, height);
}

std::u16string DDViewManager::ImagePath(const char16_t* name) const {
    // settings_ must be set. Example: podicon.png at low DPI gives the config folder followed by
    // res96\s_podicon.png, otherwise res192\podicon.png.
    return settings_->GetConfigFolder() + (IsLowDpi() ? u"res96\\s_" : u"res192\\") + name;
}

HBITMAP DDViewManager::GetImage(int id, const char16_t* name) {
    // A cached id answers at once, even with a null bitmap from an earlier failed decode, so a
    // failure is not retried until FreeImage.
    if (auto it = images_.find(id); it != images_.end())
        return it->second;
    if (!settings_ || !name)
        return nullptr;
    HBITMAP bitmap = DecodePngToBitmap(DevicePathToHost(ImagePath(name)));
    images_[id] = bitmap;
    return bitmap;
}

void DDViewManager::FreeImage(int id) {
    if (auto it = images_.find(id); it != images_.end()) {
        if (it->second)
            DeleteObject(it->second);
        images_.erase(it);
    }
}

DDSurfacePtr DDViewManager::LoadImageSurface(int id, const char16_t* name, COLORREF background) {
    HBITMAP bitmap = nullptr;
    // A cached bitmap is used as it was decoded, so background is ignored for it.
    if (auto it = images_.find(id); it != images_.end())
        bitmap = it->second;
    else if (settings_ && name)
        bitmap = DecodePngToBitmap(DevicePathToHost(ImagePath(name)), background);
    if (!bitmap)
        return nullptr;
    BITMAP info;
    GetObject(bitmap, sizeof(info), &info);
    DDSURFACEDESC desc;
    desc.dwFlags = DDSD_CAPS | DDSD_HEIGHT | DDSD_WIDTH;
    desc.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN;
    desc.dwWidth = static_cast<DWORD>(info.bmWidth);
    desc.dwHeight = static_cast<DWORD>(info.bmHeight);
    DDSurfacePtr surface;
    if (!dd_ || dd_->CreateSurface(&desc, &surface) != DD_OK || !surface) {
        // On surface failure the bitmap, fresh or cached, stays cached under id so its handle is
        // not lost.
        images_[id] = bitmap;
        return nullptr;
    }
    // Once copied, the bitmap is dropped from the cache and deleted, so a later GetImage for this
    // id decodes again.
    BlitBitmapToSurface(surface.get(), bitmap);
    images_.erase(id);
    DeleteObject(bitmap);
    return surface;
}

void DDViewManager::ReleaseAll() {
    // Animations and raw panel pointers go before the panels they refer to, and surfaces before
    // the DirectDraw object. The clipper is detached from the primary before either is released.
    animations_.clear();
    shown_.clear();
    activeView_ = nullptr;
    mainTab_ = nullptr;
    panels_.clear();
    backBuffer_.reset();
    if (primary_)
        primary_->SetClipper(nullptr);
    primary_.reset();
    clipper_.reset();
    dd_.reset();
    ready_ = false;
}

void DDViewManager::FreeImages() {
    // Null entries are cached failures with no handle to delete.
    for (auto& [id, bitmap] : images_)
        if (bitmap)
            DeleteObject(bitmap);
    images_.clear();
}
