// The program's only top-level window (titled APP_TITLE). It owns the DirectDraw child window, on
// which the view manager draws every list screen, and the softkey menu bar, and it is the one place
// where user commands become service calls: menu-bar commands, popup-menu and context-menu rows,
// list gestures, worker notifications and the desktop-sync commands all arrive here as window
// messages. It also runs the automatic refresh timer, the start-up sequence, the free-space
// question and the exit sequence.
#pragma once

#include "platform/controls/Wnd.h"
#include "runtime/IShell.h"
#include "runtime/NuvraApp.h"
#include "ui/reader/CRssNewsDialog.h"
#include "ui/screens/DDWindow.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

class CRegData;
struct COPYDATASTRUCT;
class Data;
class LibItem;
class PodItem;
class Service;

// Messages of the notification path and the start-up sequence (the item reader's are with it).
constexpr UINT WM_SHELL_NOTIFY = 0x4DB; // wParam: the ShellNotify record
constexpr UINT WM_ENTER_MAINVIEW = 0x4DC;

// The toggle code of DDViewManager::SelectTab that folds or unfolds the tab bar.
constexpr int TAB_TOGGLE_CODE = 3;

// A menu loaded from the resources, destroyed with its holder.
class LoadedMenu {
public:
    LoadedMenu() = default;
    explicit LoadedMenu(HMENU menu) : menu_(menu) {}
    ~LoadedMenu();
    LoadedMenu(LoadedMenu&& other) noexcept : menu_(other.Release()) {}
    LoadedMenu& operator=(LoadedMenu&& other) noexcept;
    LoadedMenu(const LoadedMenu&) = delete;
    LoadedMenu& operator=(const LoadedMenu&) = delete;

    HMENU Get() const { return menu_; }
    // The first sub-menu: the rows the popup and context menus show.
    HMENU Rows() const;
    HMENU Release();
    explicit operator bool() const { return menu_ != nullptr; }

private:
    HMENU menu_ = nullptr;
};

class CMainFrame : public CWnd, public IShell, public IMainFrame, public IReaderOwner {
public:
    static constexpr UINT_PTR ID_TIMER_AUTOREFRESH = 100;
    static constexpr UINT IDC_DDWINDOW = 1234;
    static constexpr char16_t kClassName[] = u"NuvraMainFrame";

    CMainFrame();
    // Removes the listener and saves the settings.
    ~CMainFrame() override;

    // ---- what the application needs ----
    IShell* GetShell() override { return this; }
    void MarkSyncLaunch(int flag) override;
    HWND LoadFrame() override;
    // Settings changes and the list keys of the frame's own windows; true consumes the message.
    bool PreTranslateMessage(MSG& msg) override;
    BOOL PreTranslateMessage(MSG* msg) override;

    // On the notification worker: hands the record to the UI thread and waits until it is applied.
    void Notify(ShellNotify& notification) override;

    // ---- the item reader's link to the frame ----
    HWND GetOwnerWindow() const override { return m_hWnd; }
    // Set by the reader when it opens; the frame clears it when the reader returns.
    void SetReaderWindow(HWND reader) override { readerWindow_ = reader; }
    HWND GetReaderWindow() const { return readerWindow_; }
    // The entry list is reloaded once the reader closes.
    void RequestListReload() override { reloadAfterReader_ = true; }

    // ---- commands and sequences (the menus reach them through WM_COMMAND) ----
    void EnterMainView();
    void ConfirmExit();
    void CompactOnExit(bool ask);
    void OpenCurrentItem();
    void UpdateMenuBar();
    void ShowContextMenu();
    void SwitchService(uint32_t serviceId, LONG direction, bool force);

    // The period the refresh timer was last armed with, in ms; 0 while it is not armed.
    UINT GetRefreshPeriod() const { return refreshPeriod_; }
    DDWindow& GetDDWindow() { return ddWindow_; }
    Service* GetCurrentService() const { return currentService_; }

    // ---- the rules behind the menus, open for tests ----
    // The context menu of an object: its kind's menu with the rows its state, enclosure, link and
    // the platform allow, the item view mode checked (a stale stored mode is reset first). Empty
    // for a kind without one.
    static LoadedMenu LoadContextMenu(HINSTANCE module, Data& object, int platformVersion,
                                      CRegData& settings);
    // The "Menu" softkey's menu id by list level and service id; 0 for an unknown service.
    static UINT SoftkeyMenuId(uint32_t serviceId, bool channelLevel);
    // The softkey bar's menu id by view mode and tab bar state; 0 for the run-time task-list bar,
    // -1 for an empty bar.
    static int MenuBarId(int viewMode, bool tabBarCollapsed);
    // The tab that shows a service.
    static int SelectTabForService(uint32_t serviceId);
    // The exit question's text for what is going on in the background.
    static std::u16string ExitQuestion(bool syncRunning, bool downloadRunning);
    // The DirectDraw window's height in a frame client area of `height`: the menu bar's room off.
    static int DDWindowHeight(int height);

protected:
    LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

private:
    // The frame's own handling of a message before it is dispatched; true when it took it.
    bool TakeFrameMessage(MSG& msg);
    static LRESULT StaticProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
    static void RegisterFrameClass();

    // Window messages.
    LRESULT OnCreate();
    void OnTimer(UINT_PTR id);
    void OnClose();
    void OnFrameSize(WPARAM type, int cx, int cy);
    LRESULT OnCopyData(const COPYDATASTRUCT* data);
    void OnDestroyFrame();
    bool HandleKey(UINT vk);
    bool IsFrameMessage(const MSG& msg) const;

    // Private messages.
    LRESULT OnTabBarChanged();
    LRESULT OnTabSelect(int code);
    LRESULT OnStartupDone();
    LRESULT OnListSelect(uint32_t handle, bool rebuild);
    LRESULT OnListOpen(uint32_t handle, LONG select);
    LRESULT OnViewTapHold(HWND sender, const POINT* point);
    LRESULT OnShowTaskList();
    LRESULT OnShellNotify(ShellNotify* record);
    void UpdateObjectState(uint32_t handle, bool added);

    // Sync messages.
    LRESULT OnSyncMessage(UINT msg);

    // Commands.
    void OnRefresh();
    void OnRefreshAll();
    void OnNewChannel();
    void OnProperties();
    void OnDeleteChannel();
    void OnRemoveAll();
    void OnSetting();
    void OnExportOpml();
    void OnAbout();
    void OnBack();
    void SetViewModeAndOpen(int mode);
    void OnFullPage();
    void OnDeleteItem();
    void OnNextChannel();
    void OnPreviousChannel();
    void OnPlayAll();
    void OnPurge();
    void OnDownload();
    void OnStopDownload();
    void OnShare();
    LRESULT OnCancelSync();
    void OnToggleTabBar();
    void OnMenuSoftkey();
    void OnCancelMenu();

    void PlayEnclosure(PodItem& item);
    void OpenDocument(LibItem& document);
    void ArmRefreshTimer();
    void ShowMenuBar(int menuId);
    // A message box owned by the frame.
    int Ask(UINT textId, UINT captionId, UINT flags);
    int Box(const std::u16string& text, const std::u16string& caption, UINT flags);

    DDWindow ddWindow_;
    Service* currentService_ = nullptr;
    CRegData* settings_;
    bool reloadAfterReader_ = false;
    HWND readerWindow_ = nullptr;
    bool closingAtStart_ = false;
    bool menuBarDue_ = false; // a rebuild waits for the modal window over the frame to go
    UINT refreshPeriod_ = 0;
    // The run-time bar of the task list; the bar reads it while it shows.
    LoadedMenu taskListBar_;
    // The window handle as the notification worker reads it.
    std::atomic<HWND> window_{nullptr};
};

// Makes the program's main frame: what the application's frame factory installs.
std::unique_ptr<IMainFrame> MakeMainFrame();
