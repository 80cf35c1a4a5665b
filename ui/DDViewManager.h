// The one object behind the DirectDraw screen: DirectDraw set-up on the DirectDraw window, the
// shared back buffer, the panels and which of them are shown, presenting, blits that recover from
// lost surfaces, stylus routing, the running animations and the image cache.
#pragma once

#include "platform/gfx/DirectDraw.h"
#include "platform/gfx/Gdi.h"
#include "ui/DDMessages.h"

#include <map>
#include <memory>
#include <vector>

class CRegData;
class DDAnimation;
class DDrawPanel;

class DDViewManager {
public:
    // Made on first use; deleted by the DirectDraw window's destruction.
    static DDViewManager* Instance();
    static bool HasInstance();
    static void DeleteInstance();

    ~DDViewManager();
    DDViewManager(const DDViewManager&) = delete;
    DDViewManager& operator=(const DDViewManager&) = delete;

    void SetSettings(CRegData* settings) { settings_ = settings; }
    CRegData* GetSettings() const { return settings_; }
    // DirectDraw, the primary surface with its clipper, the back buffer; true when ready.
    bool Initialize(HWND window, HINSTANCE instance, const RECT& rect);
    bool IsReady() const { return ready_; }
    bool IsInputReady() const { return ready_ && !inputBlocked_; }
    void SetInputBlocked(bool blocked) { inputBlocked_ = blocked; }
    HWND GetDDWindow() const { return ddWindow_; }
    HWND GetFrameWindow() const { return frameWindow_; }
    void SetFrameWindow(HWND frame) { frameWindow_ = frame; }

    float GetScale() const { return scale_; }
    int Scale(int designPixels) const { return static_cast<int>(designPixels * scale_); }
    RECT GetDisplayRect() const { return displayRect_; }

    // Panels: every created panel is owned here; the shown ones are drawn in order.
    DDrawPanel* AddPanel(std::unique_ptr<DDrawPanel> panel);
    void DeletePanel(DDrawPanel* panel);
    void SetShownPanels(std::vector<DDrawPanel*> panels) { shown_ = std::move(panels); }
    const std::vector<DDrawPanel*>& GetShownPanels() const { return shown_; }
    DDrawPanel* GetActiveView() const { return activeView_; }
    void SetActiveView(DDrawPanel* view) { activeView_ = view; }
    DDrawPanel* GetMainTab() const { return mainTab_; }
    void SetMainTab(DDrawPanel* tab) { mainTab_ = tab; }
    int GetViewMode() const { return viewMode_; }
    void SetViewMode(int mode) { viewMode_ = mode; }
    bool GetOverlayLock() const { return overlayLock_; }
    // Clears or sets the overlay lock; clearing it shows every shown panel and resets every panel.
    void SetOverlayLock(bool lock);
    bool IsFlingActive() const { return flingActive_; }
    void SetFlingActive(bool on) { flingActive_ = on; }

    // Animations, owned from the start until they end or are stopped.
    bool IsAnimating() const;
    DDAnimation* StartAnimation(std::unique_ptr<DDAnimation> animation);
    void StopAnimations(DDrawPanel* target);
    bool StopFirstStoppable();
    void Tick();

    void Redraw();
    void Present(DDrawPanel* panel);
    HRESULT Blt(DirectDrawSurface* dst, const RECT* dstRect, DirectDrawSurface* src, const RECT* srcRect,
                DWORD flags, const DDBLTFX* fx = nullptr);
    HRESULT AlphaBlt(DirectDrawSurface* dst, const RECT* dstRect, DirectDrawSurface* src, const RECT* srcRect,
                     BYTE alpha, DWORD flags = 0);
    bool RestoreSurfaces();

    // Stylus input in DirectDraw-window coordinates.
    void OnLButtonDown(int x, int y);
    void OnLButtonUp(int x, int y);
    void OnMouseMove(int x, int y);
    void OnTapAndHold(int x, int y);
    bool HitTestActiveList(int x, int y) const;

    DirectDraw* GetDirectDraw() const { return dd_.get(); }
    const DDSurfacePtr& GetBackBuffer() const { return backBuffer_; }
    const DDSurfacePtr& GetPrimarySurface() const { return primary_; }
    // A colour-keyed off-screen surface; none on failure.
    DDSurfacePtr CreateSurface(int width, int height);

    // Images of the current image set, decoded onto transparent and cached by id (also a failure).
    HBITMAP GetImage(int id, const char16_t* name);
    void FreeImage(int id);
    // An image decoded onto a colour as a surface of its size; none on failure.
    DDSurfacePtr LoadImageSurface(int id, const char16_t* name, COLORREF background);

    void MeasureText();
    int GetTextHeight() const { return textHeight_; }
    int GetAverageCharWidth() const { return averageCharWidth_; }

    // What the lists ask of the view manager.
    // The tab bar's height above the channel list: Scale(100), or Scale(50) while it is folded.
    int GetTabBarHeight() const { return Scale(tabBarCollapsed_ ? 50 : 100); }
    bool IsTabBarCollapsed() const { return tabBarCollapsed_; }
    void SetTabBarCollapsed(bool collapsed) { tabBarCollapsed_ = collapsed; }
    // The task strip's fold state, toggled from a list's strip and handed to the next active list.
    bool IsTaskStripExpanded() const { return taskStripExpanded_; }
    void SetTaskStripExpanded(bool expanded) { taskStripExpanded_ = expanded; }
    // Leaves the popup menu or task list overlay: the overlay lock is cleared and the frame is told
    // (WM_LIST_SELECT with lParam 1) to rebuild its menu for the list underneath.
    void CloseOverlay();

    // Every panel deleted and DirectDraw released; then the cached images freed.
    void ReleaseAll();
    void FreeImages();

private:
    DDViewManager() = default;
    bool CreatePrimarySurface();
    bool CreateViews();
    std::u16string ImagePath(const char16_t* name) const;
    HRESULT Recover(HRESULT hr);
    void Route(DDrawPanel* panel, int x, int y, void (DDrawPanel::*handler)(int, int));

    HWND ddWindow_ = nullptr;
    HWND frameWindow_ = nullptr;
    HINSTANCE instance_ = nullptr;
    CRegData* settings_ = nullptr;
    RECT windowRect_{};
    RECT displayRect_{};
    POINT windowOrigin_{};
    bool ready_ = false;
    bool inputBlocked_ = true;
    bool flingActive_ = false;
    bool overlayLock_ = false;
    bool tabBarCollapsed_ = false;
    bool taskStripExpanded_ = true;
    int viewMode_ = 0;
    float scale_ = 1.0f;
    std::vector<std::unique_ptr<DDrawPanel>> panels_;
    std::vector<DDrawPanel*> shown_;
    DDrawPanel* activeView_ = nullptr;
    DDrawPanel* mainTab_ = nullptr;
    std::vector<std::unique_ptr<DDAnimation>> animations_;
    // Animations stopped while a tick runs them: deleted once the tick is over.
    std::vector<std::unique_ptr<DDAnimation>> stopped_;
    bool ticking_ = false;
    int textHeight_ = 0;
    int averageCharWidth_ = 0;
    std::shared_ptr<DirectDraw> dd_;
    DDSurfacePtr primary_;
    std::shared_ptr<DirectDrawClipper> clipper_;
    DDSurfacePtr backBuffer_;
    std::map<int, HBITMAP> images_;
};

// Design pixels in device pixels at the view manager's scale, truncated.
int Scale(int designPixels);
