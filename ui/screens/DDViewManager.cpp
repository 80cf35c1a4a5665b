/*
 * Implements the DirectDraw screen's host. Initialize creates DirectDraw and the clipped primary
 * surface; CreateViews then makes the shared back buffer and every view, and MakePanel registers
 * each view in panels_. SetViewMode picks which owned panels go into shown_, Redraw draws each
 * shown panel, and Present blits it to the primary surface offset by the window origin. Stylus
 * events go to mainTab_ first and then to the active view, in each panel's own coordinates. Tick
 * advances the animations newest first over a snapshot and parks removed ones in stopped_ until
 * the outermost tick ends. Images are decoded and cached by id in images_ until they are freed.
 */
#include "ui/screens/DDViewManager.h"

#include "platform/files/Device.h"
#include "platform/gfx/PngImage.h"
#include "platform/res/Menu.h"
#include "platform/text/Text.h"
#include "platform/window/Screen.h"
#include "platform/window/Window.h"
#include "resources/StringTable.h"
#include "runtime/ListHandleManager.h"
#include "runtime/MainWindow.h"
#include "runtime/RegData.h"
#include "runtime/Service.h"
#include "runtime/ServiceAgent.h"
#include "runtime/TaskAgent.h"
#include "runtime/TaskTypes.h"
#include "storage/Channel.h"
#include "storage/Item.h"
#include "storage/LibItem.h"
#include "storage/PodItem.h"
#include "storage/ResourcePool.h"
#include "ui/screens/CViewLockScreen.h"
#include "ui/screens/CViewMainTab.h"
#include "ui/screens/CViewStartup.h"
#include "ui/screens/CViewTip.h"
#include "ui/screens/DDAnimation.h"
#include "ui/screens/DDDrawing.h"
#include "ui/screens/DDrawPanel.h"

#include "ui/screens/CViewChannelList.h"
#include "ui/screens/CViewLibItemList.h"
#include "ui/screens/CViewList.h"
#include "ui/screens/CViewMenuList.h"
#include "ui/screens/CViewNewsList.h"
#include "ui/screens/CViewPodItemList.h"
#include "ui/screens/CViewTaskDetail.h"
#include "ui/screens/ListRow.h"

#include <algorithm>
#include <optional>

namespace {

// A function-local static, so the owning pointer exists from first use. After DeleteInstance
// resets it, the next Instance call makes a fresh manager.
std::unique_ptr<DDViewManager>& Singleton() {
    static std::unique_ptr<DDViewManager> instance;
    return instance;
}

// Only 96 and 128 dpi count as low. Those get scale 0.5 in CreateViews and the res96 image set in
// ImagePath.
bool IsLowDpi() {
    const int dpi = Screen::Instance().Dpi();
    return dpi == 96 || dpi == 128;
}

// Takes the owner of item out of from. With keep, the object lives on in keep; without it, the
// object is deleted when owned goes out of scope. An item not found in from is ignored.
template <class T>
void RemoveOwned(std::vector<std::unique_ptr<T>>& from, T* item, std::vector<std::unique_ptr<T>>* keep) {
    auto it = std::find_if(from.begin(), from.end(), [&](const auto& p) { return p.get() == item; });
    if (it == from.end())
        return;
    // Moving the pointer out first lets keep take the object, so erase destroys only an empty
    // pointer.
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

// The panels and surfaces go first, then the cached bitmaps.
DDViewManager::~DDViewManager() {
    ReleaseAll();
    FreeImages();
}

DDViewHost* DDViewHost::Current() {
    return DDViewManager::Instance();
}

// With no manager this returns designPixels unscaled instead of creating one, as Current() would.
// At scale 0.5, Scale(25) is 12 after truncation.
int Scale(int designPixels) {
    return DDViewManager::HasInstance() ? DDViewManager::Instance()->Scale(designPixels) : designPixels;
}

// ---- Set-up ----------------------------------------------------------------------------------

bool DDViewManager::Initialize(HWND window, HINSTANCE instance, const RECT& rect) {
    // The display rect is the window rect moved to the origin: a window of {10,20,250,340} gives a
    // display of {0,0,240,320} and an origin of (10,20).
    ddWindow_ = window;
    instance_ = instance;
    windowRect_ = rect;
    displayRect_ = RECT{0, 0, rect.right - rect.left, rect.bottom - rect.top};
    windowOrigin_ = POINT{rect.left, rect.top};
    // ready_ stays false on every failure path below, so IsReady and IsInputReady both report
    // false.
    ready_ = false;
    // On failure dd_ is dropped, so later calls that check dd_, such as ResizeDisplay and
    // LoadImageSurface, fail as well.
    if (DirectDrawCreate(&dd_) != DD_OK || !dd_ || dd_->SetCooperativeLevel(window, DDSCL_NORMAL) != DD_OK) {
        dd_.reset();
        return false;
    }
    if (!CreatePrimarySurface())
        return false;
    // A view failure shows the render error box here. A primary-surface failure has already shown
    // its own box in MakePrimarySurface.
    if (!CreateViews()) {
        ShowRenderError();
        return false;
    }
    ready_ = true;
    return true;
}

bool DDViewManager::MakePrimarySurface(Surfaces& out) {
    DDSURFACEDESC desc;
    desc.dwFlags = DDSD_CAPS;
    desc.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE;
    // marker records how far the chain got and is passed to the error box: 0 means no primary, 1
    // means no surface description, 2 means no clipper, 3 means SetHWnd failed and 4 means
    // SetClipper failed.
    int marker = 0;
    if (dd_ && dd_->CreateSurface(&desc, &out.primary) == DD_OK && out.primary) {
        marker = 1;
        DDSURFACEDESC read;
        if (out.primary->GetSurfaceDesc(&read) == DD_OK) {
            marker = 2;
            if (dd_->CreateClipper(0, &out.clipper) == DD_OK && out.clipper) {
                marker = 3;
                if (out.clipper->SetHWnd(0, ddWindow_) == DD_OK) {
                    marker = 4;
                    if (out.primary->SetClipper(out.clipper) == DD_OK)
                        return true;
                }
            }
        }
    }
    // A partial result is discarded, so the caller never gets a primary surface without its
    // clipper.
    out = Surfaces{};
    ShowRenderError(marker);
    return false;
}

// Only a full success replaces primary_ and clipper_.
bool DDViewManager::CreatePrimarySurface() {
    Surfaces made;
    if (!MakePrimarySurface(made))
        return false;
    primary_ = std::move(made.primary);
    clipper_ = std::move(made.clipper);
    return true;
}

// The raw pointer is taken before the panel is moved. A panel whose Create fails is deleted with
// its unique_ptr, and nullptr is returned.
template <class P> P* DDViewManager::MakePanel(std::unique_ptr<P> panel, const RECT& rect) {
    P* p = panel.get();
    panel->SetOwner(this);
    panel->SetSurface(backBuffer_);
    if (!panel->Create(rect.left, rect.top, rect.right, rect.bottom))
        return nullptr;
    AddPanel(std::move(panel));
    return p;
}

bool DDViewManager::CreateViews() {
    // The scale must be set before MeasureText and the Scale calls below, which read it through
    // GetScale.
    scale_ = IsLowDpi() ? 0.5f : 1.0f;
    const int w = displayRect_.right, h = displayRect_.bottom;
    backBuffer_ = CreateBackBuffer(dd_.get(), w, h);
    if (!backBuffer_)
        return false;
    MeasureText();
    // At scale 0.5 these are 12, 25, 50 and 75 pixels.
    const int s24 = Scale(24), s50 = Scale(50), s100 = Scale(100), s150 = Scale(150);

    // The channel list starts below the full tab bar height, s100. The entry lists and the task
    // detail start below the title bar, at s50.
    channelList_ = MakePanel(std::make_unique<CViewChannelList>(this), RECT{0, s100, w, h});
    const RECT entries{0, s50, w, h};
    newsList_ = MakePanel(std::make_unique<CViewNewsList>(this), entries);
    podItemList_ = MakePanel(std::make_unique<CViewPodItemList>(this), entries);
    libItemList_ = MakePanel(std::make_unique<CViewLibItemList>(this), entries);
    taskDetail_ = MakePanel(std::make_unique<CViewTaskDetail>(this), entries);
    // A single failure abandons set-up. Panels already made stay in panels_ until ReleaseAll.
    if (!channelList_ || !newsList_ || !podItemList_ || !libItemList_ || !taskDetail_)
        return false;

    titleBar_ = MakePanel(std::make_unique<CViewTip>(this), RECT{0, 0, w, s50});
    // The section tooltip belongs to the tab bar alone, which resizes and deletes it.
    auto tip = std::make_unique<CViewTip>(this);
    // The tip is created directly rather than through MakePanel, so panels_ never holds it.
    tip->SetSurface(backBuffer_);
    if (!titleBar_ || !tip->Create(s24, s100, w - s24, s150))
        return false;
    // The raw pointer is kept before the tip is moved into the tab bar.
    sectionTip_ = tip.get();
    auto tab = std::make_unique<CViewMainTab>(this);
    // savedTab_ is the tab that ReleaseAll saved, so a rebuilt tab bar reopens on it.
    tab->SetSavedTab(savedTab_);
    tab->SetSectionTip(std::move(tip));
    tab->SetChannelList(channelList_);
    tabBar_ = MakePanel(std::move(tab), RECT{0, 0, w, s100});
    if (!tabBar_)
        return false;
    // The tab bar takes input only in the channel view.
    tabBar_->SetVisible(false);
    // mainTab_ starts as the tab bar, so stylus presses and releases reach it before the active
    // view.
    mainTab_ = tabBar_;

    // The start-up panel is made only while input is blocked, which is the default state.
    if (inputBlocked_) {
        startup_ = MakePanel(std::make_unique<CViewStartup>(this), RECT{0, 0, w, h});
        if (!startup_)
            return false;
    }
    activeView_ = channelList_;
    return true;
}

// Measures on the back buffer's DC and returns 0 when no DC can be had.
int DDViewManager::MeasureTextWidth(const std::u16string& text) {
    HDC dc = nullptr;
    if (!backBuffer_ || backBuffer_->GetDC(&dc) != DD_OK)
        return 0;
    RECT r{};
    ::DrawText(dc, text.c_str(), -1, &r, DT_SINGLELINE | DT_CALCRECT | DT_NOPREFIX);
    backBuffer_->ReleaseDC(dc);
    return r.right - r.left;
}

void DDViewManager::MeasureText() {
    HDC dc = nullptr;
    if (!backBuffer_ || backBuffer_->GetDC(&dc) != DD_OK)
        return;
    RECT r{};
    ::DrawText(dc, u"NUVRA", -1, &r, DT_SINGLELINE | DT_CALCRECT);
    backBuffer_->ReleaseDC(dc);
    // textHeight_ is the sample's line height. For the width below, a sample 100 pixels wide gives
    // (100 * 0.4) / 2 = 20.
    textHeight_ = r.bottom - r.top;
    // One of the five letters.
    averageCharWidth_ = static_cast<int>((r.right - r.left) * 0.4) / 2;
}

// ---- Panels and modes ------------------------------------------------------------------------

DDrawPanel* DDViewManager::AddPanel(std::unique_ptr<DDrawPanel> panel) {
    // A null panel is ignored. The owner is set again even for panels coming from MakePanel.
    if (!panel)
        return nullptr;
    panel->SetOwner(this);
    panels_.push_back(std::move(panel));
    return panels_.back().get();
}

// The panel's animations stop and it leaves shown_ and the role pointers below before it is
// deleted. A panel not held in panels_ is only unlinked.
void DDViewManager::DeletePanel(DDrawPanel* panel) {
    if (!panel)
        return;
    StopAnimations(panel);
    std::erase(shown_, panel);
    if (activeView_ == panel)
        activeView_ = nullptr;
    if (mainTab_ == panel)
        mainTab_ = nullptr;
    // The section tip is owned by the tab bar, so its pointer goes with the tab bar.
    if (tabBar_ == panel) {
        tabBar_ = nullptr;
        sectionTip_ = nullptr;
    }
    if (startup_ == panel)
        startup_ = nullptr;
    if (titleBar_ == panel)
        titleBar_ = nullptr;
    RemoveOwned<DDrawPanel>(panels_, panel, nullptr);
}

void DDViewManager::SetOverlayLock(bool lock) {
    // SetViewMode always clears the lock, so every mode change ends it.
    overlayLock_ = lock;
    if (lock)
        return;
    for (DDrawPanel* p : shown_)
        p->SetVisible(true);
    for (auto& p : panels_)
        p->ResetState();
    if (popupMenu_)
        popupMenu_->ResetState();
}

// The images of every panel are released, shown or not, along with the popup menu's images.
void DDViewManager::ClearShownPanels() {
    for (auto& p : panels_)
        p->ReleaseImages();
    if (popupMenu_)
        popupMenu_->ReleaseImages();
    shown_.clear();
}

// Returns nullptr for panels that are not lists.
CViewList* DDViewManager::AsList(DDrawPanel* panel) const {
    return dynamic_cast<CViewList*>(panel);
}

// VIEW_MENU is answered first because the popup menu is held apart from the list members. Any
// other mode not listed gives none.
DDrawPanel* DDViewManager::ListOfMode(int mode) const {
    if (mode == VIEW_MENU)
        return popupMenu_.get();
    switch (mode) {
    case VIEW_CHANNELS:
        return channelList_;
    case VIEW_NEWS:
        return newsList_;
    case VIEW_PODITEMS:
        return podItemList_;
    case VIEW_LIBITEMS:
        return libItemList_;
    case VIEW_TASKDETAIL:
        return taskDetail_;
    default:
        break;
    }
    return nullptr;
}

void DDViewManager::SetViewMode(int mode) {
    // With no active view the call does nothing.
    if (!activeView_)
        return;
    DDrawPanel* nextPanel = ListOfMode(mode);
    // Only a return to the channels from an entry list or the task detail stops and resets the
    // channel list. Coming back from the menu leaves its state as it was.
    if (mode == VIEW_CHANNELS && viewMode_ != VIEW_MENU && nextPanel) {
        // Back from the entries: a fling or bounce left on the channel list ends here.
        StopAnimations(nextPanel);
        nextPanel->ResetState();
    }
    viewMode_ = mode;
    // Every image is released before the new list loads its own.
    ClearShownPanels();
    // A mode without a list leaves shown_ empty and activeView_ unchanged.
    if (nextPanel) {
        nextPanel->LoadImages();
        activeView_ = nextPanel;
        switch (mode) {
        case VIEW_MENU:
            // The shown order is the draw order: the tab bar or title bar is drawn before the
            // list.
            shown_ = {nextPanel};
            break;
        case VIEW_CHANNELS:
            if (tabBar_)
                shown_.push_back(tabBar_);
            shown_.push_back(nextPanel);
            break;
        default:
            if (titleBar_)
                shown_.push_back(titleBar_);
            shown_.push_back(nextPanel);
            break;
        }
    }
    HandTaskStrip();
    SetOverlayLock(false);
    // The tab bar is visible, and so receives input through Route, only in the channel mode.
    if (tabBar_)
        tabBar_->SetVisible(mode == VIEW_CHANNELS);
}

// ---- Animations --------------------------------------------------------------------------------

bool DDViewManager::IsAnimating() const {
    return !animations_.empty();
}

DDAnimation* DDViewManager::StartAnimation(std::unique_ptr<DDAnimation> animation) {
    if (!animation)
        return nullptr;
    // SendMessage is synchronous, so the DirectDraw window handles WM_DDTIMER_SLOW before the
    // animation joins the list.
    if (ddWindow_)
        SendMessage(ddWindow_, WM_DDTIMER_SLOW, 0, 0);
    animations_.push_back(std::move(animation));
    return animations_.back().get();
}

// Pointers are gathered first because RemoveOwned changes animations_, which would otherwise be
// walked while it changes.
void DDViewManager::StopAnimations(DDrawPanel* target) {
    std::vector<DDAnimation*> doomed;
    for (const auto& a : animations_)
        if (a->GetTarget() == target)
            doomed.push_back(a.get());
    // While a tick runs, the animation being advanced may be among them: delete after the tick.
    for (DDAnimation* a : doomed)
        RemoveOwned(animations_, a, ticking_ ? &stopped_ : nullptr);
}

// The first stoppable animation found picks the target, but every animation of that target is
// stopped, whether stoppable or not.
bool DDViewManager::StopFirstStoppable() {
    for (const auto& a : animations_)
        if (a->IsStoppable()) {
            StopAnimations(a->GetTarget());
            return true;
        }
    return false;
}

LONG DDViewManager::SendToAgent(UINT message, WPARAM wParam) const {
    // A hook set by SetAgentCommand takes the place of SendAgentCommand.
    return agentCommand_ ? agentCommand_(message, wParam) : SendAgentCommand(message, wParam);
}

LONG DDViewManager::CountTasks(LONG category) const {
    QueryValue query;
    query.category = category;
    // A scheduler that cannot answer runs nothing.
    if (SendToAgent(WM_TASK_COUNT, reinterpret_cast<WPARAM>(&query)) != 0)
        return 0;
    // query.value is read only when the command answered 0.
    return query.value;
}

bool DDViewManager::CheckStartupDone(const DDAnimation* animation) const {
    // Only the start-up animation kind counts, and only when the count for any category is 0. A
    // failed count also reads as 0, and so as done.
    return animation->GetKind() == CViewStartup::kAnimationKind && CountTasks(TASK_CAT_ANY) == 0;
}

void DDViewManager::Tick() {
    // With nothing to run, the window is told to stop its timer and the tick ends.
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
    // A tick reached from inside another tick, through an animation's step, leaves ticking_,
    // stopped_ and the start-up report to the outer tick.
    const bool outer = !ticking_;
    ticking_ = true;
    auto alive = [this](DDAnimation* a) {
        return std::any_of(animations_.begin(), animations_.end(),
                           [&](const auto& p) { return p.get() == a; });
    };
    // Newest first.
    for (auto it = running.rbegin(); it != running.rend(); ++it) {
        DDAnimation* a = *it;
        if (!alive(a))
            continue;
        a->Advance();
        // Advance may have stopped its own animation. It then sits in stopped_ and is left alone.
        if (!alive(a))
            continue;
        // A one-shot animation ends once it is finished. A looping one ends only at a loop counter
        // of 0 with the start-up work done.
        if (!a->IsLooping()) {
            if (a->IsFinished())
                RemoveOwned(animations_, a, &stopped_);
        } else if (a->GetLoopCounter() == 0 && CheckStartupDone(a)) {
            RemoveOwned(animations_, a, &stopped_);
            startupDone_ = true;
        }
    }
    if (!outer)
        return;
    ticking_ = false;
    // Animations removed during the tick are deleted here, when no Advance can still be running
    // inside them.
    stopped_.clear();
    // Only the outer tick reports the end of start-up, and only once per detection.
    if (!startupDone_)
        return;
    startupDone_ = false;
    // Nothing of this manager may be touched after the send: the frame's handler may destroy the
    // window, which deletes this manager.
    if (HWND frame = frameWindow_)
        SendMessage(frame, WM_STARTUP_DONE, 0, 0);
}

// ---- Drawing -----------------------------------------------------------------------------------

void DDViewManager::Redraw() {
    // Iterates over a copy, so changes to shown_ while panels draw do not disturb the loop.
    for (DDrawPanel* p : std::vector<DDrawPanel*>(shown_)) {
        p->Draw();
        Present(p);
    }
}

void DDViewManager::Present(DDrawPanel* panel) {
    // Nothing is presented without a primary surface or a panel surface.
    if (!panel || !primary_ || !panel->GetSurface())
        return;
    RECT dst, src;
    // A panel that presents by rects maps its draw rect onto its own rect. Any other panel uses
    // its present rect as both source and target: {0,50,240,100} lands at {10,70,250,120} for a
    // window origin of (10,20).
    if (panel->PresentsByRects()) {
        dst = panel->GetRect();
        src = panel->GetDrawRect();
    } else {
        dst = src = panel->GetPresentRect();
    }
    OffsetRect4(dst, windowOrigin_.x, windowOrigin_.y);
    Blt(primary_.get(), &dst, panel->GetSurface().get(), &src, DDBLT_WAIT);
}

HRESULT DDViewManager::Recover(HRESULT hr) {
    // The lost contents come back with the next redraw; the blit itself is not repeated.
    if (hr == DDERR_SURFACELOST)
        RestoreSurfaces();
    return hr;
}

HRESULT DDViewManager::Blt(DirectDrawSurface* dst, const RECT* dstRect, DirectDrawSurface* src,
                           const RECT* srcRect, DWORD flags, const DDBLTFX* fx) {
    // A null target fails with DDERR_INVALIDPARAMS before any blit is attempted.
    if (!dst)
        return DDERR_INVALIDPARAMS;
    return Recover(BltWaiting(dst, dstRect, src, srcRect, flags, fx));
}

HRESULT DDViewManager::AlphaBlt(DirectDrawSurface* dst, const RECT* dstRect, DirectDrawSurface* src,
                                const RECT* srcRect, BYTE alpha, DWORD flags) {
    if (!dst)
        return DDERR_INVALIDPARAMS;
    return Recover(RepeatWhileDrawing([&] { return dst->AlphaBlt(dstRect, src, srcRect, alpha, flags); }));
}

bool DDViewManager::RestoreSurfaces() {
    // Stops at the first restore that fails. A surface that is not lost is left as it is.
    if (primary_ && primary_->IsLost() != DD_OK && primary_->Restore() != DD_OK)
        return false;
    if (backBuffer_ && backBuffer_->IsLost() != DD_OK && backBuffer_->Restore() != DD_OK)
        return false;
    for (auto& p : panels_)
        if (!p->RestoreSurfaces())
            return false;
    if (popupMenu_ && !popupMenu_->RestoreSurfaces())
        return false;
    return !lockScreen_ || lockScreen_->RestoreSurfaces();
}

// ---- Stylus --------------------------------------------------------------------------------------

void DDViewManager::Route(DDrawPanel* panel, int x, int y, void (DDrawPanel::*handler)(int, int)) {
    // Hidden panels get no input. Coordinates are made relative to the panel's input origin, so
    // (30,120) with an origin of (0,100) arrives as (30,20).
    if (!panel || !panel->IsVisible())
        return;
    const POINT o = panel->GetInputOrigin();
    (panel->*handler)(x - o.x, y - o.y);
}

void DDViewManager::OnLButtonDown(int x, int y) {
    // The tab bar sees the press first, then the active view, whatever the tab bar did with it.
    Route(mainTab_, x, y, &DDrawPanel::OnLButtonDown);
    Route(activeView_, x, y, &DDrawPanel::OnLButtonDown);
}

void DDViewManager::OnLButtonUp(int x, int y) {
    Route(mainTab_, x, y, &DDrawPanel::OnLButtonUp);
    Route(activeView_, x, y, &DDrawPanel::OnLButtonUp);
}

void DDViewManager::OnMouseMove(int x, int y) {
    // Moves go to every shown panel, not only the tab and the active view, walking a copy of
    // shown_.
    for (DDrawPanel* p : std::vector<DDrawPanel*>(shown_))
        Route(p, x, y, &DDrawPanel::OnMouseMove);
}

void DDViewManager::OnPressCancelled() {
    // Unlike Route, this gives the cancel to the tab and the active view even when they are
    // hidden.
    for (DDrawPanel* p : {mainTab_, activeView_})
        if (p)
            p->OnPressCancelled();
}

void DDViewManager::OnTapAndHold(int x, int y) {
    Route(activeView_, x, y, &DDrawPanel::OnTapAndHold);
}

bool DDViewManager::HitTestActiveList(int x, int y) const {
    // True when the point, in window coordinates, falls on a row of the active view, that is, when
    // HitTest gives 0 or more.
    if (!activeView_)
        return false;
    const POINT o = activeView_->GetInputOrigin();
    return activeView_->HitTest(x - o.x, y - o.y) >= 0;
}

// ---- Display size ------------------------------------------------------------------------------

bool DDViewManager::ResizeDisplay(const RECT& rect) {
    if (!dd_)
        return false;
    // Any open menu overlay is closed before the popup menu is deleted.
    if (viewMode_ == VIEW_MENU)
        CloseOverlay();
    DeletePopupMenu();

    // Everything new first; the old surfaces stay until the new ones exist.
    const int width = rect.right - rect.left, height = rect.bottom - rect.top;
    Surfaces made;
    if (!MakePrimarySurface(made))
        return false;
    DDSurfacePtr back = CreateBackBuffer(dd_.get(), width, height);
    if (!back)
        return false;
    // The old primary surface lets go of its clipper before it is released.
    if (primary_)
        primary_->SetClipper(nullptr);
    primary_ = std::move(made.primary);
    clipper_ = std::move(made.clipper);

    // Size changes reach the panels as deltas: going from 240x320 to 320x240 gives dx 80 and dy
    // -80.
    const int dx = width - (displayRect_.right - displayRect_.left);
    const int dy = height - (displayRect_.bottom - displayRect_.top);
    windowRect_ = rect;
    displayRect_ = RECT{0, 0, width, height};
    windowOrigin_ = POINT{rect.left, rect.top};
    backBuffer_ = std::move(back);
    for (auto& p : panels_)
        p->Resize(backBuffer_, dx, dy);
    return true;
}

// ---- Surfaces and images -------------------------------------------------------------------------

DDSurfacePtr DDViewManager::CreateSurface(int width, int height) {
    // Uses the same helper as the back buffer, at the requested size.
    return CreateBackBuffer(dd_.get(), width, height);
}

std::u16string DDViewManager::ImagePath(const char16_t* name) const {
    // settings_ must be set; both callers check it first. At low dpi, a name such as tab.png
    // becomes res96\s_tab.png under the config folder, and otherwise res192\tab.png.
    return settings_->GetConfigFolder() + (IsLowDpi() ? u"res96\\s_" : u"res192\\") + name;
}

HBITMAP DDViewManager::GetImage(int id, const char16_t* name) {
    // A cached null from a failed decode is returned too, so a failed decode is not retried until
    // FreeImage clears the entry.
    if (auto it = images_.find(id); it != images_.end())
        return it->second;
    if (!settings_ || !name)
        return nullptr;
    HBITMAP bitmap = DecodePngToBitmap(DevicePathToHost(ImagePath(name)));
    // The cache keeps the bitmap until FreeImage or FreeImages deletes it.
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
    // A cached bitmap is used as it is, and the background colour then has no effect.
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
        // When no surface can be made, the bitmap goes into the cache, and a freshly decoded one
        // is then freed along with the others.
        images_[id] = bitmap;
        return nullptr;
    }
    // On success the bitmap, cached or new, is copied into the surface, then dropped from the
    // cache and deleted, so a later GetImage call with this id decodes the image again.
    BlitBitmapToSurface(surface.get(), bitmap);
    images_.erase(id);
    DeleteObject(bitmap);
    return surface;
}

// ---- Tear-down -------------------------------------------------------------------------------------

void DDViewManager::ReleaseAll() {
    // The selected tab is kept for the tab bar that CreateViews makes next.
    if (tabBar_)
        savedTab_ = tabBar_->GetSelectedTab();
    // Animations go before the panels they target, and the role pointers are cleared before
    // panels_ deletes the panels they point at.
    animations_.clear();
    shown_.clear();
    activeView_ = nullptr;
    mainTab_ = nullptr;
    tabBar_ = nullptr;
    sectionTip_ = nullptr;
    titleBar_ = nullptr;
    startup_ = nullptr;
    channelList_ = nullptr;
    newsList_ = nullptr;
    podItemList_ = nullptr;
    libItemList_ = nullptr;
    taskDetail_ = nullptr;
    popupMenu_.reset();
    lockScreen_.reset();
    panels_.clear();
    backBuffer_.reset();
    // The clipper is detached from the primary surface before either is released, and DirectDraw
    // is released last.
    if (primary_)
        primary_->SetClipper(nullptr);
    primary_.reset();
    clipper_.reset();
    dd_.reset();
    ready_ = false;
}

void DDViewManager::FreeImages() {
    // Deletes every non-null cached bitmap; null entries are failed decodes.
    for (auto& [id, bitmap] : images_)
        if (bitmap)
            DeleteObject(bitmap);
    images_.clear();
}
