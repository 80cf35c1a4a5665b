// The one object behind the DirectDraw screen: DirectDraw set-up on the DirectDraw window, the
// shared back buffer, the panels and which of them are shown, presenting, blits that recover from
// lost surfaces, stylus routing, the running animations, the image cache, the view modes, filling
// the lists from the services' list managers, the popup menu and task list overlays, the task strip
// and display size changes.
#pragma once

#include "platform/gfx/DirectDraw.h"
#include "platform/gfx/Gdi.h"
#include "platform/window/Window.h"
#include "ui/screens/DDMessages.h"
#include "ui/screens/DDViewHost.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class CRegData;
class DDAnimation;
class DDrawPanel;
class CViewMainTab;
class CViewTip;
class CViewStartup;
class CViewLockScreen;
class CViewList;
class CViewChannelList;
class CViewNewsList;
class CViewPodItemList;
class CViewLibItemList;
class CViewMenuList;
class CViewTaskDetail;
class ListHandleManager;
struct TaskProgress;

class DDViewManager final : public DDViewHost {
public:
    // Commands to the scheduler (WM_TASK_COUNT, WM_TASK_PROGRESS), answered as SendAgentCommand
    // answers them: 0 when carried out.
    using AgentCommand = std::function<LONG(UINT message, WPARAM wParam)>;

    // Popup-menu rows whose icon shows the item's check mark.
    static constexpr UINT kCheckedMenuIds[] = {32878, 32854, 32903};

    // Made on first use; deleted by the DirectDraw window's destruction.
    static DDViewManager* Instance();
    static bool HasInstance();
    static void DeleteInstance();

    ~DDViewManager();
    DDViewManager(const DDViewManager&) = delete;
    DDViewManager& operator=(const DDViewManager&) = delete;

    void SetSettings(CRegData* settings) { settings_ = settings; }
    CRegData* GetSettings() const { return settings_; }
    // DirectDraw, the primary surface with its clipper, the back buffer and the views; true when ready.
    bool Initialize(HWND window, HINSTANCE instance, const RECT& rect);
    bool IsReady() const { return ready_; }
    bool IsInputReady() const { return ready_ && !inputBlocked_; }
    void SetInputBlocked(bool blocked) { inputBlocked_ = blocked; }
    // The start-up screen is over: input is taken and the start-up panel deleted.
    void EndStartup();
    HWND GetDDWindow() const override { return ddWindow_; }
    HWND GetFrameWindow() const override { return frameWindow_; }
    void SetFrameWindow(HWND frame) { frameWindow_ = frame; }
    // Tests answer the scheduler's commands themselves; none restores the scheduler.
    void SetAgentCommand(AgentCommand command) { agentCommand_ = std::move(command); }

    float GetScale() const override { return scale_; }
    RECT GetDisplayRect() const override { return displayRect_; }

    // Panels: every created panel is owned here; the shown ones are drawn in order.
    DDrawPanel* AddPanel(std::unique_ptr<DDrawPanel> panel);
    void DeletePanel(DDrawPanel* panel);
    void SetShownPanels(std::vector<DDrawPanel*> panels) { shown_ = std::move(panels); }
    const std::vector<DDrawPanel*>& GetShownPanels() const override { return shown_; }
    DDrawPanel* GetActiveView() const { return activeView_; }
    void SetActiveView(DDrawPanel* view) { activeView_ = view; }
    // The panel that takes stylus input before the active view (the tab bar).
    DDrawPanel* GetMainTab() const { return mainTab_; }
    void SetMainTab(DDrawPanel* tab) { mainTab_ = tab; }
    int GetViewMode() const { return viewMode_; }
    // Releases the images of every panel, then shows the panels of the mode (see the mode table).
    void SetViewMode(int mode);
    bool GetOverlayLock() const { return overlayLock_; }
    // Clears or sets the overlay lock; clearing it shows every shown panel and resets every panel.
    void SetOverlayLock(bool lock);
    bool IsFlingActive() const { return flingActive_; }
    void SetFlingActive(bool on) override { flingActive_ = on; }

    // The views made by CreateViews (none before, or after ReleaseAll).
    CViewMainTab* GetTabBar() const { return tabBar_; }
    CViewTip* GetSectionTip() const { return sectionTip_; }
    CViewTip* GetTitleBar() const { return titleBar_; }
    CViewStartup* GetStartup() const { return startup_; }
    CViewLockScreen* GetLockScreen() const { return lockScreen_.get(); }
    CViewChannelList* GetChannelList() const { return channelList_; }
    CViewNewsList* GetNewsList() const { return newsList_; }
    CViewPodItemList* GetPodItemList() const { return podItemList_; }
    CViewLibItemList* GetLibItemList() const { return libItemList_; }
    CViewTaskDetail* GetTaskDetail() const { return taskDetail_; }
    CViewMenuList* GetPopupMenu() const { return popupMenu_.get(); }

    // Animations, owned from the start until they end or are stopped.
    bool IsAnimating() const;
    DDAnimation* StartAnimation(std::unique_ptr<DDAnimation> animation) override;
    void StopAnimations(DDrawPanel* target) override;
    bool StopFirstStoppable();
    // One frame of every animation. The end of the start-up screen is reported to the frame last,
    // after this manager is done with itself: the frame may destroy the window, and this manager
    // with it, while it handles the message.
    void Tick();

    void Redraw() override;
    void Present(DDrawPanel* panel) override;
    HRESULT Blt(DirectDrawSurface* dst, const RECT* dstRect, DirectDrawSurface* src, const RECT* srcRect,
                DWORD flags, const DDBLTFX* fx = nullptr) override;
    HRESULT AlphaBlt(DirectDrawSurface* dst, const RECT* dstRect, DirectDrawSurface* src, const RECT* srcRect,
                     BYTE alpha, DWORD flags = 0) override;
    bool RestoreSurfaces();

    // Stylus input in DirectDraw-window coordinates.
    void OnLButtonDown(int x, int y);
    void OnLButtonUp(int x, int y);
    void OnMouseMove(int x, int y);
    // The pen was taken away during a press: the press ends as cancelled.
    void OnPressCancelled();
    void OnTapAndHold(int x, int y);
    bool HitTestActiveList(int x, int y) const;

    // The lists, filled from a service's list manager (reasons and directions of CViewList::SetRows).
    void ShowChannels(ListHandleManager* list, int reason, int direction);
    void ShowItems(ListHandleManager* list, int reason, int direction);
    void UpdateObjectRow(uint32_t handle);
    void MoveSelection(bool down);
    // Moves the active list's selection and view by whole lines (a page is GetVisibleLines()); the
    // ends of the list stop it, so a very large count reaches the first or last row.
    void MoveSelectionLines(int lines);
    // The active list's page in lines; 0 with no list shown.
    int GetActiveListPage() const;
    void MoveChannelSelection(bool down);
    void OpenSelection();

    // The popup menu over a dimmed picture of the screen; its rows are the menu's commands.
    void ShowPopupMenu(uint32_t handle, HMENU menu);
    // The background-task list over the entry or channel list.
    void ShowTaskList(uint32_t handle);
    // Back from the popup menu or the task list to the saved mode.
    void CloseOverlay() override;
    // Where a popup menu of `rows` rows is drawn: at least one row high, at most four (three on a
    // short screen), centred; each row as high as a list row.
    RECT PopupMenuRect(int rows, int textWidth, bool icons) const;
    // `textWidth`: the widest row text in pixels; the menu grows beyond its usual width to show it
    // whole, up to the screen's width.
    static RECT PopupMenuRectFor(int rows, int rowHeight, const RECT& display, float scale, int dpi,
                                 int textWidth = 0, bool icons = false);
    // The width of a single line of `text` in the lists' font.
    int MeasureTextWidth(const std::u16string& text);
    // The height of a list row: three text lines and a little space, within 48 to 144 design pixels.
    int GetRowHeight() const { return RowHeightFor(textHeight_, scale_); }
    static int RowHeightFor(int textHeight, float scale);

    // The start-up screen (mode VIEW_STARTUP) with its looping animation.
    void ShowStartup(int mode);

    // To the tab bar unless an animation runs.
    void SelectTab(int code);
    bool IsTabBarCollapsed() const;
    // Scale(100), or Scale(50) while the tab bar is folded.
    int GetTabBarHeight() const override;

    // The task strip of the lists: the summary of the unfinished background work.
    void SetTaskSummary(const TaskProgress& summary);
    void UpdateTaskDetail(const TaskProgress& record);
    void SetSyncMode(bool on);
    bool IsSyncMode() const { return syncMode_; }
    bool IsTaskStripShown() const { return strip_.shown; }
    bool IsTaskStripExpanded() const { return strip_.expanded; }
    // A list's strip box folds or unfolds the strip; the next list shown takes the same state.
    void SetTaskStripExpanded(bool expanded) override { strip_.expanded = expanded; }
    int GetTaskStripTotal() const { return strip_.total; }
    int GetTaskStripFinished() const { return strip_.finished; }
    const std::vector<LONG>& GetTaskStripGroups() const { return strip_.groups; }

    // A display size change. The new surfaces are made first: when any of them cannot be made, the
    // old ones stay in use, the manager stays ready and the answer is false.
    bool ResizeDisplay(const RECT& rect);

    DirectDraw* GetDirectDraw() const override { return dd_.get(); }
    const DDSurfacePtr& GetBackBuffer() const override { return backBuffer_; }
    const DDSurfacePtr& GetPrimarySurface() const { return primary_; }
    // A colour-keyed off-screen surface; none on failure.
    DDSurfacePtr CreateSurface(int width, int height) override;

    // Images of the current image set, decoded onto transparent and cached by id (also a failure).
    HBITMAP GetImage(int id, const char16_t* name) override;
    void FreeImage(int id) override;
    // An image decoded onto a colour as a surface of its size; none on failure.
    DDSurfacePtr LoadImageSurface(int id, const char16_t* name, COLORREF background) override;

    void MeasureText();
    int GetTextHeight() const override { return textHeight_; }
    int GetAverageCharWidth() const { return averageCharWidth_; }

    // Every panel deleted and DirectDraw released (the tab bar's button is kept for the next views);
    // then the cached images freed.
    void ReleaseAll();
    void FreeImages();

private:
    struct Surfaces {
        DDSurfacePtr primary;
        std::shared_ptr<DirectDrawClipper> clipper;
    };
    struct TaskStrip {
        bool shown = false;
        bool expanded = true;
        int total = 0;
        int finished = 0;
        std::vector<LONG> groups;
    };

    DDViewManager() = default;
    bool CreatePrimarySurface();
    // The primary surface with its clipper on the DirectDraw window; a failing step shows its box.
    bool MakePrimarySurface(Surfaces& out);
    bool CreateViews();
    template <class P> P* MakePanel(std::unique_ptr<P> panel, const RECT& rect);
    std::u16string ImagePath(const char16_t* name) const;
    HRESULT Recover(HRESULT hr);
    void Route(DDrawPanel* panel, int x, int y, void (DDrawPanel::*handler)(int, int));
    LONG SendToAgent(UINT message, WPARAM wParam) const;
    // Queued and running tasks of a category; 0 when the scheduler cannot say.
    LONG CountTasks(LONG category) const;
    // A looping start-up animation at its loop's end: true when the start-up work is over.
    bool CheckStartupDone(const DDAnimation* animation) const;
    void ClearShownPanels();
    CViewList* AsList(DDrawPanel* panel) const;
    // The list a mode shows and makes active; none for the start-up mode.
    DDrawPanel* ListOfMode(int mode) const;
    void UpdateSyncStrip();
    void HandTaskStrip();
    void DeletePopupMenu();

    HWND ddWindow_ = nullptr;
    HWND frameWindow_ = nullptr;
    HINSTANCE instance_ = nullptr;
    CRegData* settings_ = nullptr;
    AgentCommand agentCommand_;
    RECT windowRect_{};
    RECT displayRect_{};
    POINT windowOrigin_{};
    bool ready_ = false;
    bool inputBlocked_ = true;
    bool flingActive_ = false;
    bool overlayLock_ = false;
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
    bool startupDone_ = false;

    CViewMainTab* tabBar_ = nullptr;
    CViewTip* sectionTip_ = nullptr; // owned by the tab bar
    CViewTip* titleBar_ = nullptr;
    CViewStartup* startup_ = nullptr;
    int savedTab_ = 0;
    CViewChannelList* channelList_ = nullptr;
    CViewNewsList* newsList_ = nullptr;
    CViewPodItemList* podItemList_ = nullptr;
    CViewLibItemList* libItemList_ = nullptr;
    CViewTaskDetail* taskDetail_ = nullptr;
    // The popup menu lives outside the panel list: made on demand, kept while its size fits.
    std::unique_ptr<CViewMenuList> popupMenu_;
    std::unique_ptr<CViewLockScreen> lockScreen_;
    int savedMode_ = 0;
    uint32_t savedObject_ = 0;
    std::u16string savedTitle_;
    std::u16string savedSubtitle_;
    TaskStrip strip_;
    bool syncMode_ = false;

    int textHeight_ = 0;
    int averageCharWidth_ = 0;
    std::shared_ptr<DirectDraw> dd_;
    DDSurfacePtr primary_;
    std::shared_ptr<DirectDrawClipper> clipper_;
    DDSurfacePtr backBuffer_;
    std::map<int, HBITMAP> images_;
};
