/*
 * The reader's main window: it registers and creates itself, places the list window above the
 * softkey bar, and turns window messages, keys, list gestures and menu commands into calls on the
 * current Service from ServiceAgent and on the view manager. Selections are kept in the current
 * service's ListHandleManager; handlers read the current channel or item from it and resolve
 * handles through the resource pool, so a handle that is gone yields nullptr rather than a stale
 * object. Changes come back through Notify, which sends each ShellNotify record to the UI thread
 * as WM_SHELL_NOTIFY and redraws lists and the softkey bar. Menus are loaded from the translation
 * module when one is present and owned by LoadedMenu, which destroys them. Desktop-sync messages,
 * plain or carried by WM_COPYDATA, go to DispatchSyncCommand, and closing may compact the
 * databases before the window is destroyed.
 */
#include "ui/CMainFrame.h"

#include "platform/controls/FileDialog.h"
#include "platform/controls/MenuBar.h"
#include "platform/kernel/Process.h"
#include "platform/res/Menu.h"
#include "platform/res/Resource.h"
#include "platform/text/Text.h"
#include "platform/window/CrossProcess.h"
#include "platform/window/Cursor.h"
#include "platform/window/MessageBox.h"
#include "resources/AppTitle.h"
#include "resources/ResourceIds.h"
#include "resources/StringIds.h"
#include "resources/StringTable.h"
#include "runtime/DatabaseDraft.h"
#include "runtime/FeedService.h"
#include "runtime/FileUtil.h"
#include "runtime/LanguageManger.h"
#include "runtime/ListHandleManager.h"
#include "runtime/MainWindow.h"
#include "runtime/ModuleVersion.h"
#include "runtime/PlayService.h"
#include "runtime/PodService.h"
#include "runtime/RegData.h"
#include "runtime/RuntimeHooks.h"
#include "runtime/ServiceAgent.h"
#include "runtime/ShareLink.h"
#include "runtime/ShellAgent.h"
#include "runtime/ShellNotify.h"
#include "runtime/SyncManager.h"
#include "runtime/TaskAgent.h"
#include "runtime/TextUtil.h"
#include "storage/Channel.h"
#include "storage/DBAgent.h"
#include "storage/LibItem.h"
#include "storage/PodChannel.h"
#include "storage/PodItem.h"
#include "storage/ResourcePool.h"
#include "ui/CWaitCursor.h"
#include "ui/DDMessages.h"
#include "ui/DDViewManager.h"
#include "ui/FrameDialogs.h"

#include <algorithm>

namespace {

// The platform generation from which context menus offer "Share".
constexpr int kShareFromPlatform = 65;

ResourcePool& Pool() {
    return ResourcePool::GetInstance();
}

// Handle 0 stands for no selection and never reaches the pool, so an unset current channel or item
// simply resolves to nullptr.
Data* Object(uint32_t handle) {
    return handle ? Pool().GetDataByHandle(handle) : nullptr;
}

// Yields nullptr for handle 0, for a handle the pool no longer knows and for an object of another
// type; dynamic_cast of a null pointer is null.
template <class T> T* ObjectAs(uint32_t handle) {
    return dynamic_cast<T*>(Object(handle));
}

// Every caller tests the result for null, so handlers that run before or after the view manager
// exists do nothing instead of touching it.
DDViewManager* ViewManager() {
    return DDViewManager::HasInstance() ? DDViewManager::Instance() : nullptr;
}

// The module menus and texts come from: the translation library when one is loaded.
HINSTANCE MenuModule() {
    // A language manager that exists answers with its module; without one the program's own
    // resource module serves menus and texts.
    if (CLanguageManger* language = CLanguageManger::GetInstance())
        return language->GetResourceModule();
    return GetResourceHandle();
}

// Podcast and playlist entries can be played (mode 2) but not shown as text only (mode 1);
// LoadContextMenu and OpenCurrentItem branch on this.
bool IsPodcastOrPlaylistEntry(uint32_t kind) {
    return kind == KIND_POD_ITEM || kind == KIND_PLAY_ITEM;
}

// Searches only the top-level rows of the menu; GetMenuItemCount reports -1 on failure, clamped to
// 0 so the loop is skipped and -1 comes back.
int MenuPosition(HMENU menu, UINT command) {
    const int count = std::max(GetMenuItemCount(menu), 0);
    for (int i = 0; i < count; ++i)
        if (GetMenuItemID(menu, i) == command)
            return i;
    return -1;
}

// By command id, not position; a command that is not in the menu leaves it unchanged.
void RemoveCommand(HMENU menu, UINT command) {
    DeleteMenu(menu, command, MF_BYCOMMAND);
}

// Puts another command with another text in the place of a row.
void ReplaceCommand(HMENU menu, UINT command, UINT newCommand, UINT textId) {
    // The row's position is found first because the MF_BYPOSITION change below replaces both the
    // id and the text in place, keeping the row where it was.
    const int position = MenuPosition(menu, command);
    // A menu without the command is left alone rather than getting a new row.
    if (position < 0)
        return;
    const std::u16string text = LoadLocalizedString(textId);
    ModifyMenu(menu, static_cast<UINT>(position), MF_BYPOSITION | MF_STRING, newCommand, text.c_str());
}

// Queued and running tasks of a category; 0 when the scheduler cannot say.
LONG CountTasks(LONG category) {
    // The task scheduler fills query.value; a nonzero reply from SendAgentCommand is taken as no
    // answer.
    QueryValue query;
    query.category = category;
    if (SendAgentCommand(WM_TASK_COUNT, reinterpret_cast<WPARAM>(&query)) != 0)
        return 0;
    return query.value;
}

// The text of a WM_COPYDATA record: exactly its byte count, up to a terminator within it, in the
// ANSI code page.
std::u16string CopyDataText(const COPYDATASTRUCT& data) {
    // A missing buffer or a zero byte count gives an empty text.
    if (!data.lpData || data.cbData == 0)
        return {};
    const auto* bytes = static_cast<const char*>(data.lpData);
    // Example: cbData 6 over the bytes "abc", NUL, "xy" yields "abc"; with no NUL inside, find
    // returns npos and substr keeps all 6 bytes, so unterminated text is never read past its
    // count.
    const std::string_view all(bytes, data.cbData);
    return AnsiToWide(all.substr(0, all.find('\0')));
}

} // namespace

// ---- LoadedMenu ----------------------------------------------------------------------------------

LoadedMenu::~LoadedMenu() {
    // LoadedMenu owns one HMENU; destroying the top menu takes its submenus along.
    if (menu_)
        DestroyMenu(menu_);
}

// The menu held before is destroyed first, then the other's is taken and the other left empty;
// assigning to itself changes nothing.
LoadedMenu& LoadedMenu::operator=(LoadedMenu&& other) noexcept {
    if (this != &other) {
        if (menu_)
            DestroyMenu(menu_);
        menu_ = other.Release();
    }
    return *this;
}

// Menu resources here keep their rows under the first submenu, which is what popups show; an empty
// LoadedMenu gives nullptr.
HMENU LoadedMenu::Rows() const {
    return menu_ ? GetSubMenu(menu_, 0) : nullptr;
}

// Ownership passes to the caller, who must destroy the menu; this object then holds nothing.
HMENU LoadedMenu::Release() {
    HMENU menu = menu_;
    menu_ = nullptr;
    return menu;
}

// ---- creation ------------------------------------------------------------------------------------

CMainFrame::CMainFrame() : settings_(&CRegData::GetInstance()) {}

// Leaves the ShellAgent listeners before the window is destroyed, then stores the settings last,
// after any change made while closing.
CMainFrame::~CMainFrame() {
    ShellAgent::GetInstance().RemoveListener(this);
    if (m_hWnd && IsWindow(m_hWnd))
        ::DestroyWindow(m_hWnd);
    settings_->Save();
}

std::unique_ptr<IMainFrame> MakeMainFrame() {
    return std::make_unique<CMainFrame>();
}

// GetClassInfo succeeding means the class is registered already, so creating a second frame does
// not register it twice.
void CMainFrame::RegisterFrameClass() {
    WNDCLASS wc;
    if (GetClassInfo(nullptr, kClassName, &wc))
        return;
    // The failed lookup may have written into wc, so it is cleared; only the procedure and name
    // are set, everything else stays zero.
    wc = WNDCLASS{};
    wc.lpfnWndProc = &CMainFrame::StaticProc;
    wc.lpszClassName = kClassName;
    RegisterClass(&wc);
}

// Passes this as the creation parameter, which StaticProc picks up at WM_NCCREATE to bind the
// window to the frame.
HWND CMainFrame::LoadFrame() {
    RegisterFrameClass();
    return CreateWindowEx(0, kClassName, APP_TITLE, 0, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                          CW_USEDEFAULT, nullptr, nullptr, nullptr, this);
}

// Messages that come before WM_NCCREATE, or for a window with no frame bound, go to DefWindowProc.
LRESULT CMainFrame::StaticProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    auto* self = static_cast<CMainFrame*>(FromHandlePermanent(hwnd));
    if (!self && msg == WM_NCCREATE) {
        self = static_cast<CMainFrame*>(reinterpret_cast<const CREATESTRUCT*>(lParam)->lpCreateParams);
        if (self) {
            // Bound from the first message on, so modal loops offer the frame its messages too.
            self->Attach(hwnd);
            self->window_ = hwnd;
        }
    }
    if (!self)
        return ::DefWindowProc(hwnd, msg, wParam, lParam);
    const LRESULT result = self->WindowProc(msg, wParam, lParam);
    // WM_NCDESTROY is the window's last message: clearing window_ makes later Notify calls send
    // nothing, and Detach unbinds the handle.
    if (msg == WM_NCDESTROY) {
        self->window_ = nullptr;
        self->Detach();
    }
    return result;
}

// Only a nonzero flag marks the launch as started by sync; zero leaves the stored start state as
// it was.
void CMainFrame::MarkSyncLaunch(int flag) {
    if (flag)
        SyncManager::GetInstance().SetStartState(SYNC_START_BY_SYNC);
}

// Example: a client height of 320 with a 26-pixel softkey bar gives 294; a bar taller than the
// window gives 0, not a negative height.
int CMainFrame::DDWindowHeight(int height) {
    // The softkey bar lies over the bottom of the screen; the lists end above it.
    return std::max(height - GetMenuBarHeight(), 0);
}

// Returning -1 from WM_CREATE makes CreateWindowEx fail, so LoadFrame then returns a null handle.
LRESULT CMainFrame::OnCreate() {
    RECT client{};
    ::GetClientRect(m_hWnd, &client);
    // Only the height is cut; the list window starts at the client top and spans the full width.
    client.bottom = client.top + DDWindowHeight(client.bottom - client.top);

    // The list window gets the settings before Create, so it has them from its first message on.
    ddWindow_.SetSettings(settings_);
    if (!ddWindow_.Create(m_hWnd, client, IDC_DDWINDOW))
        return -1;
    ::EnableWindow(ddWindow_.GetSafeHwnd(), TRUE);

    // The question is asked only when storage is low; OK goes on with the normal start.
    if (!HasFreeStorage() && Ask(IDS_CONTINUE_LOW_STORAGE, 0, MB_OKCANCEL | MB_ICONQUESTION) != IDOK) {
        // Closed without compaction, and nothing more is started here: the window goes as soon as
        // the loop runs, taking the view manager with it.
        closingAtStart_ = true;
        ::PostMessage(m_hWnd, WM_CLOSE, 0, 0);
        return 0;
    }
    // The startup view stays until OnStartupDone and EnterMainView end it.
    if (DDViewManager* vm = ViewManager())
        vm->ShowStartup(VIEW_STARTUP);
    UpdateMenuBar();
    return 0;
}

// ---- the window procedure --------------------------------------------------------------------------

LRESULT CMainFrame::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
    // Messages handled here return without DefWindowProc; the rest fall through to it below the
    // switch.
    switch (msg) {
    case WM_CREATE:
        return OnCreate();
    case WM_TIMER:
        OnTimer(static_cast<UINT_PTR>(wParam));
        return 0;
    case WM_CLOSE:
        OnClose();
        return 0;
    case WM_SIZE:
        // The new client width and height travel in the low and high words of lParam.
        OnFrameSize(wParam, LOWORD(static_cast<DWORD_PTR>(lParam)), HIWORD(static_cast<DWORD_PTR>(lParam)));
        return 0;
    case WM_COPYDATA:
        return OnCopyData(reinterpret_cast<const COPYDATASTRUCT*>(lParam));
    case WM_COMMAND:
        // A command handled by OnCommand returns 0; an unknown one returns 1.
        return OnCommand(wParam, lParam) ? 0 : 1;
    case WM_DESTROY:
        OnDestroyFrame();
        return 0;
    // A nonzero wParam means the frame was enabled again after a modal window; the softkey bar
    // deferred by UpdateMenuBar is built now.
    case WM_ENABLE:
        if (wParam && menuBarDue_)
            UpdateMenuBar();
        return 0;

    case WM_TAB_BARCHANGED:
        return OnTabBarChanged();
    case WM_TAB_SELECT:
        return OnTabSelect(static_cast<int>(wParam));
    case WM_STARTUP_DONE:
        return OnStartupDone();
    case WM_LIST_SELECT:
        // lParam 1 asks for the softkey bar to be rebuilt as well.
        return OnListSelect(static_cast<uint32_t>(wParam), lParam == 1);
    case WM_LIST_OPEN:
        return OnListOpen(static_cast<uint32_t>(wParam), static_cast<LONG>(lParam));
    case WM_VIEW_TAPHOLD:
        return OnViewTapHold(reinterpret_cast<HWND>(wParam), reinterpret_cast<const POINT*>(lParam));
    // A left swipe acts as the right arrow key and a right swipe as the left one, going the same
    // way as a pressed key.
    case WM_LIST_SWIPELEFT:
        ::PostMessage(m_hWnd, WM_KEYDOWN, VK_RIGHT, 0);
        return 0;
    case WM_LIST_SWIPERIGHT:
        ::PostMessage(m_hWnd, WM_KEYDOWN, VK_LEFT, 0);
        return 0;
    case WM_LIST_SHOWTASKS:
        return OnShowTaskList();
    case WM_READER_DOWNLOAD:
        OnDownload();
        return 0;
    case WM_READER_DELETETASK:
        OnStopDownload();
        return 0;
    case WM_SHELL_NOTIFY:
        // wParam is the record Notify passed by address; it stays valid because Notify waits in
        // SendMessage.
        return OnShellNotify(reinterpret_cast<ShellNotify*>(wParam));
    case WM_ENTER_MAINVIEW:
        EnterMainView();
        return 0;

    // All nine sync requests share one handler, which returns the reply the caller receives.
    case WM_SYNC_START:
    case WM_SYNC_DATA:
    case WM_SYNC_CHECK:
    case WM_SYNC_END:
    case WM_SYNC_UPDATE:
    case WM_SYNC_CLOSE:
    case WM_SYNC_WAIT_START:
    case WM_SYNC_CANCEL:
    case WM_SYNC_CHECK_CANCEL:
        return OnSyncMessage(msg);
    default:
        break;
    }
    return ::DefWindowProc(m_hWnd, msg, wParam, lParam);
}

// Runs at WM_DESTROY; PostQuitMessage at the end stops the message loop.
void CMainFrame::OnDestroyFrame() {
    // refreshPeriod_ is zeroed with the timer, so nothing reads a period for a timer that no
    // longer runs.
    KillTimer(m_hWnd, ID_TIMER_AUTOREFRESH);
    refreshPeriod_ = 0;
    // The softkey bar is destroyed before the run-time task list menu it may read is released on
    // the next line.
    if (HWND bar = SHFindMenuBar(m_hWnd); bar && IsWindow(bar))
        ::DestroyWindow(bar);
    taskListBar_ = LoadedMenu();
    PostQuitMessage(0);
}

// Walks up through child windows until it reaches the frame or a window that is not a child; a
// message to the list window counts, one to a dialog does not.
bool CMainFrame::IsFrameMessage(const MSG& msg) const {
    if (!m_hWnd || !msg.hwnd)
        return false;
    HWND hwnd = msg.hwnd;
    while (hwnd && hwnd != m_hWnd && (GetWindowLong(hwnd, GWL_STYLE) & WS_CHILD))
        hwnd = ::GetParent(hwnd);
    return hwnd == m_hWnd;
}

// A null message is never taken.
BOOL CMainFrame::PreTranslateMessage(MSG* msg) {
    return msg && PreTranslateMessage(*msg);
}

// Messages outside the frame, such as those of an open dialog, are left to the normal loop.
bool CMainFrame::PreTranslateMessage(MSG& msg) {
    if (!IsFrameMessage(msg))
        return false;
    DDViewManager* vm = ViewManager();
    if (msg.message == WM_SETTINGCHANGE) {
        RECT frame{};
        ::GetWindowRect(m_hWnd, &frame);
        // The width is compared with the display's right edge; a change, such as a rotated screen,
        // resizes the lists above the softkey bar and redraws them.
        if (vm && vm->IsReady() && frame.right - frame.left != vm->GetDisplayRect().right) {
            frame.bottom = frame.top + DDWindowHeight(frame.bottom - frame.top);
            vm->ResizeDisplay(frame);
            vm->Redraw();
        }
        // Setting changes for the frame are always consumed, whether or not the size changed.
        return true;
    }
    // While a modal window of the frame is up the lists take no keys.
    if (msg.message != WM_KEYDOWN || !IsWindowEnabled(m_hWnd))
        return false;
    return HandleKey(static_cast<UINT>(msg.wParam));
}

// Keys go back unhandled while there is no service or view manager, input is not ready or an
// animation runs, so the caller's normal loop gets them.
bool CMainFrame::HandleKey(UINT vk) {
    DDViewManager* vm = ViewManager();
    Service* service = ServiceAgent::GetInstance().GetCurrent();
    if (!service || !vm || !vm->IsInputReady() || vm->IsAnimating())
        return false;
    ListHandleManager& lists = service->GetListHandleManager();
    switch (vk) {
    case VK_RIGHT:
    case VK_LEFT: {
        const bool forward = vk == VK_RIGHT;
        // The popup menu and task detail views swallow left and right so they do not switch lists
        // underneath.
        const int mode = vm->GetViewMode();
        if (mode == VIEW_MENU || mode == VIEW_TASKDETAIL)
            return true;
        // Inside a channel the arrows move to the next or previous channel; at channel level they
        // move between services and their tabs.
        if (!lists.IsChannelLevel()) {
            forward ? OnNextChannel() : OnPreviousChannel();
            return true;
        }
        ServiceAgent& agent = ServiceAgent::GetInstance();
        forward ? agent.Next() : agent.Previous();
        Service* next = agent.GetCurrent();
        if (!next)
            return true;
        vm->SelectTab(SelectTabForService(next->GetId()));
        // Direction 1 goes forward, 2 backward; force stays false, though SwitchService forces a
        // reload when the service changed.
        SwitchService(next->GetId(), forward ? 1 : 2, false);
        return true;
    }
    case VK_DOWN:
    case VK_UP:
        vm->MoveSelection(vk == VK_DOWN);
        return true;
    case VK_RETURN:
        vm->OpenSelection();
        return true;
    default:
        return false;
    }
}

// Tab codes match those OnTabSelect takes back; an unknown service shows tab 0, news.
int CMainFrame::SelectTabForService(uint32_t serviceId) {
    switch (serviceId) {
    case KIND_PODCAST:
        return 1;
    case KIND_WATCH:
        return 5;
    case KIND_PLAYLIST:
        return 6;
    case KIND_LIBRARY:
        return 7;
    default:
        return 0;
    }
}

// Minimizing is taken as a request to leave: the frame is brought forward so the exit question
// shows over it, and a cancel leaves it running.
void CMainFrame::OnFrameSize(WPARAM type, int cx, int cy) {
    if (type == SIZE_MINIMIZED) {
        SetForegroundWindow(m_hWnd);
        ConfirmExit();
        return;
    }
    DDViewManager* vm = ViewManager();
    // The list window follows the frame only once the view manager is ready, keeping its height
    // above the softkey bar.
    if (vm && vm->IsReady() && ddWindow_.GetSafeHwnd())
        ::SetWindowPos(ddWindow_.GetSafeHwnd(), nullptr, 0, 0, cx, DDWindowHeight(cy), SWP_NOZORDER);
}

// ---- start-up and the main view ---------------------------------------------------------------------

LRESULT CMainFrame::OnStartupDone() {
    // The database agent reported why; the program ends without a word of its own.
    if (!DBAgent::GetInstance().IsDatabasesReady()) {
        ::DestroyWindow(m_hWnd);
        // Nothing else is started, so no service loads channels from stores that are not open.
        return 0;
    }
    // A start by sync is marked handled here; EnterMainView counts both the marked and handled
    // states as a sync launch.
    SyncManager& sync = SyncManager::GetInstance();
    if (sync.GetStartState() == SYNC_START_BY_SYNC)
        sync.SetStartState(SYNC_START_HANDLED);
    ::PostMessage(m_hWnd, WM_ENTER_MAINVIEW, 0, 0);
    return 0;
}

// Reached by the message OnStartupDone posts, so the startup view finishes its current message
// first.
void CMainFrame::EnterMainView() {
    SyncManager& sync = SyncManager::GetInstance();
    bool syncLaunch = false;
    if (sync.GetStartState() == SYNC_START_BY_SYNC) {
        sync.SetStartState(SYNC_START_HANDLED);
        syncLaunch = true;
    } else if (sync.GetStartState() == SYNC_START_HANDLED) {
        syncLaunch = true;
    }
    // A launch by the desktop skips the welcome wizard, which only shows while GetFirstUse reports
    // false.
    if (!syncLaunch && !settings_->GetFirstUse()) {
        if (const auto& welcome = GetFrameDialogs().welcome)
            welcome();
    }
    // The welcome wizard runs its own loop: the window may have gone meanwhile.
    if (!m_hWnd)
        return;

    // The startup view ends only after the wizard, so the wizard does not show over half-built
    // lists.
    if (DDViewManager* vm = ViewManager())
        vm->EndStartup();
    ServiceAgent& agent = ServiceAgent::GetInstance();
    // Always opens on news; changed is true on the first entry or when currentService_ was another
    // service.
    agent.LoadAllChannels();
    agent.SetCurrent(KIND_RSS);
    Service* news = agent.GetCurrent();
    // Example: first entry with currentService_ null gives changed true and a full channel reload
    // with direction 0; a repeat with news current only redraws.
    const bool changed = currentService_ != news || !currentService_;
    currentService_ = news;
    if (news && changed)
        news->ReloadChannels(0, false);
    else if (DDViewManager* vm = ViewManager())
        vm->Redraw();
    // The entry view mode is reset to the summary on each entry to the main view.
    settings_->SetItemViewMode(0);
    ArmRefreshTimer();
}

// Minutes become milliseconds: 30 gives 1,800,000. Zero or a negative setting leaves the timer
// off, as does 35,792 minutes or more, which exceeds 0x7FFFFFFF.
void CMainFrame::ArmRefreshTimer() {
    KillTimer(m_hWnd, ID_TIMER_AUTOREFRESH);
    refreshPeriod_ = 0;
    const long long period = static_cast<long long>(settings_->GetRefreshFreq()) * 60000;
    if (period <= 0 || period > 0x7FFFFFFF)
        return;
    refreshPeriod_ = static_cast<UINT>(period);
    SetTimer(m_hWnd, ID_TIMER_AUTOREFRESH, refreshPeriod_, nullptr);
}

// Timer ids other than the refresh timer are ignored.
void CMainFrame::OnTimer(UINT_PTR id) {
    if (id != ID_TIMER_AUTOREFRESH)
        return;
    // Killed before refreshing and armed anew afterwards, so each period starts after the refresh
    // was queued and follows the current setting.
    KillTimer(m_hWnd, ID_TIMER_AUTOREFRESH);
    ServiceAgent& agent = ServiceAgent::GetInstance();
    auto* news = dynamic_cast<FeedService*>(agent.GetService(KIND_RSS));
    auto* podcasts = dynamic_cast<FeedService*>(agent.GetService(KIND_PODCAST));
    // News and podcasts refresh together, and only when both services exist; WM_TASK_PROGRESS 0
    // follows to report the new tasks.
    if (news && podcasts) {
        news->RefreshAllChannels();
        podcasts->RefreshAllChannels();
        SendAgentCommand(WM_TASK_PROGRESS, 0);
    }
    ArmRefreshTimer();
}

// ---- notifications -------------------------------------------------------------------------------

void CMainFrame::Notify(ShellNotify& notification) {
    // Sent, not posted: the record belongs to the notification task until the UI thread is done.
    if (HWND hwnd = window_.load())
        ::SendMessage(hwnd, WM_SHELL_NOTIFY, reinterpret_cast<WPARAM>(&notification), 0);
}

// Returns 1 for a record that was not applied and 0 once it was.
LRESULT CMainFrame::OnShellNotify(ShellNotify* record) {
    Service* service = ServiceAgent::GetInstance().GetCurrent();
    DDViewManager* vm = ViewManager();
    if (!m_hWnd || !record || !service || !vm)
        return 1;
    const int kind = record->GetKind();
    // Task summaries and progress are shown whatever service is current; progress reaches only an
    // open task detail view and returns before the focus is moved.
    if (kind == NOTIFY_TASK_SUMMARY) {
        if (const TaskProgress* summary = record->GetPayload())
            vm->SetTaskSummary(*summary);
    } else if (kind == NOTIFY_TASK_PROGRESS) {
        if (const TaskProgress* progress = record->GetPayload();
            progress && vm->GetViewMode() == VIEW_TASKDETAIL)
            vm->UpdateTaskDetail(*progress);
        return 0;
    }
    // List notifications of any service but the current one are dropped, since its lists are not
    // on screen.
    if (record->GetServiceId() != service->GetId())
        return 1;

    ListHandleManager* lists = record->GetLists();
    const LONG arg = record->GetArg();
    // The list notifications lie in the numeric range from NOTIFY_CHANNELS_RELOADED to
    // NOTIFY_ITEM_VIEW_CHANGED; any of them without lists is dropped.
    if (!lists && kind >= NOTIFY_CHANNELS_RELOADED && kind <= NOTIFY_ITEM_VIEW_CHANGED)
        return 1;
    switch (kind) {
    case NOTIFY_CHANNELS_RELOADED:
        // The record's argument is passed on to the view manager with the reloaded channels; the
        // softkey bar follows the new view.
        vm->ShowChannels(lists, 0, arg);
        vm->Redraw();
        UpdateMenuBar();
        break;
    case NOTIFY_ITEMS_RELOADED:
        vm->ShowItems(lists, 0, arg);
        UpdateMenuBar();
        break;
    case NOTIFY_BACK_TO_CHANNELS:
        vm->ShowChannels(lists, 2, 0);
        vm->Redraw();
        UpdateMenuBar();
        break;
    case NOTIFY_CHANNELS_CHANGED:
        // A change to the channel list only redraws while channels are shown; at item level
        // nothing is redrawn.
        if (lists && lists->IsChannelLevel())
            vm->ShowChannels(lists, 1, 0);
        break;
    case NOTIFY_ITEMS_CHANGED:
        if (lists && !lists->IsChannelLevel())
            vm->ShowItems(lists, 1, 0);
        break;
    case NOTIFY_LIST_CHANGED:
        if (lists && lists->IsChannelLevel())
            vm->ShowChannels(lists, 1, 0);
        else
            vm->ShowItems(lists, 1, 0);
        break;
    case NOTIFY_ITEM_VIEW_CHANGED:
        vm->ShowItems(lists, 1, 0);
        break;
    case NOTIFY_OBJECT_STATE:
        // A changed object updates its row; an added one may rebuild the list, as
        // UpdateObjectState decides.
        UpdateObjectState(record->GetTarget(), false);
        break;
    case NOTIFY_OBJECT_ADDED:
        UpdateObjectState(record->GetTarget(), true);
        break;
    default:
        break;
    }
    // Back to the lists, unless a modal dialog holds the keyboard (the frame is disabled then).
    if (ddWindow_.GetSafeHwnd() && IsWindowEnabled(m_hWnd))
        ::SetFocus(ddWindow_.GetSafeHwnd());
    return 0;
}

// Channel level: an added channel rebuilds the channel list, a changed one redraws its row,
// entries are ignored. Item level: entries redraw their row; the open channel, once finished, has
// its state reset and its entries reloaded.
void CMainFrame::UpdateObjectState(uint32_t handle, bool added) {
    Service* service = ServiceAgent::GetInstance().GetCurrent();
    DDViewManager* vm = ViewManager();
    Data* object = Object(handle);
    if (!object || !service || !vm)
        return;
    ListHandleManager& lists = service->GetListHandleManager();
    const bool channel = IsChannelKind(object->GetKind());
    if (lists.IsChannelLevel()) {
        if (channel && added)
            vm->ShowChannels(&lists, 6, 0);
        else if (channel)
            vm->UpdateObjectRow(handle);
    } else if (!channel) {
        vm->UpdateObjectRow(handle);
    } else if (handle == lists.GetCurrentChannel() && object->GetState() >= DATA_STATE_FINISHED_MIN) {
        object->ResetState();
        vm->ShowItems(&lists, 4, 0);
    }

    // Further steps are for podcast episodes only.
    if (object->GetKind() != KIND_POD_ITEM)
        return;
    const int32_t state = object->GetState();
    // Only idle or finished states go on; an episode whose download is under way returns here.
    if (state != DATA_STATE_IDLE && state < DATA_STATE_FINISHED_MIN)
        return;
    // The selected episode's finished state is reset, as OpenCurrentItem does on opening.
    if (handle == lists.GetCurrentItem())
        object->ResetState();
    // readerWindow_ is set only while the reader is open (OpenCurrentItem clears it afterwards);
    // its menu is rebuilt to show the new download state.
    if (readerWindow_)
        ::PostMessage(readerWindow_, WM_READER_REBUILDMENU, 0, 0);
}

// ---- list gestures -------------------------------------------------------------------------------

LRESULT CMainFrame::OnTabBarChanged() {
    // The softkey bar is only rebuilt once the view manager takes input, not during startup or
    // animations.
    if (DDViewManager* vm = ViewManager(); vm && vm->IsInputReady())
        UpdateMenuBar();
    return 0;
}

// Codes 0, 1, 5, 6 and 7 select a service, as SelectTabForService gives them; any other code only
// redraws.
LRESULT CMainFrame::OnTabSelect(int code) {
    uint32_t id = 0;
    switch (code) {
    case 0:
        id = KIND_RSS;
        break;
    case 1:
        id = KIND_PODCAST;
        break;
    case 5:
        id = KIND_WATCH;
        break;
    case 6:
        id = KIND_PLAYLIST;
        break;
    case 7:
        id = KIND_LIBRARY;
        break;
    default:
        if (DDViewManager* vm = ViewManager())
            vm->Redraw();
        return 0;
    }
    SwitchService(id, 0, false);
    return 0;
}

// Another service than the current one always forces a reload; the same service without force only
// redraws.
void CMainFrame::SwitchService(uint32_t serviceId, LONG direction, bool force) {
    if (!currentService_ || currentService_->GetId() != serviceId)
        force = true;
    ServiceAgent& agent = ServiceAgent::GetInstance();
    agent.SetCurrent(serviceId);
    Service* service = agent.GetCurrent();
    currentService_ = service;
    if (service && force)
        service->ReloadChannels(direction, false);
    else if (DDViewManager* vm = ViewManager())
        vm->Redraw();
    // Every switch puts the entry view mode back to the summary.
    settings_->SetItemViewMode(0);
}

// Returns 0 when the handle named an object, 1 otherwise.
LRESULT CMainFrame::OnListSelect(uint32_t handle, bool rebuild) {
    if (rebuild)
        UpdateMenuBar();
    Service* service = ServiceAgent::GetInstance().GetCurrent();
    DDViewManager* vm = ViewManager();
    if (!service || !vm)
        return 1;
    ListHandleManager& lists = service->GetListHandleManager();
    // In the task detail view only episodes become the current item; channels and other kinds
    // leave the selection unchanged there.
    const bool taskList = vm->GetViewMode() == VIEW_TASKDETAIL;
    if (Data* object = Object(handle)) {
        if (taskList) {
            if (object->GetKind() == KIND_POD_ITEM)
                lists.SetCurrentItem(handle);
        } else if (IsChannelKind(object->GetKind())) {
            lists.SetCurrentChannel(handle);
        } else {
            lists.SetCurrentItem(handle);
        }
        return 0;
    }
    // A handle that is 0 or gone clears the current channel and item at channel level, so later
    // commands find no selection.
    if (!taskList && lists.IsChannelLevel()) {
        lists.SetCurrentChannel(0);
        lists.SetCurrentItem(0);
    }
    return 1;
}

// Ignored during an animation; a channel opens its entries, an entry opens in the reader.
LRESULT CMainFrame::OnListOpen(uint32_t handle, LONG select) {
    Service* service = ServiceAgent::GetInstance().GetCurrent();
    DDViewManager* vm = ViewManager();
    Data* object = Object(handle);
    if (!object || !service || !vm || vm->IsAnimating())
        return 1;
    if (IsChannelKind(object->GetKind())) {
        CWaitCursor wait;
        // The select value is passed on to the reload; NOTIFY_ITEMS_RELOADED then shows the
        // entries.
        service->ReloadCurrentItems(select, NOTIFY_ITEMS_RELOADED, 1);
    } else if (IsItemKind(object->GetKind())) {
        OpenCurrentItem();
    }
    return 0;
}

// The view manager gets the point before the menu is built; ShowContextMenu reads the current
// channel or item afterwards.
LRESULT CMainFrame::OnViewTapHold(HWND sender, const POINT* point) {
    DDViewManager* vm = ViewManager();
    if (!sender || !point || !vm)
        return 1;
    vm->OnTapAndHold(point->x, point->y);
    ShowContextMenu();
    return 0;
}

// The task list shows the selected channel or entry, depending on the level.
LRESULT CMainFrame::OnShowTaskList() {
    Service* service = ServiceAgent::GetInstance().GetCurrent();
    DDViewManager* vm = ViewManager();
    if (!service || !vm)
        return 1;
    ListHandleManager& lists = service->GetListHandleManager();
    vm->ShowTaskList(lists.IsChannelLevel() ? lists.GetCurrentChannel() : lists.GetCurrentItem());
    // WM_TASK_PROGRESS 1 asks for progress reports, which reach the detail view through
    // OnShellNotify.
    SendAgentCommand(WM_TASK_PROGRESS, 1);
    UpdateMenuBar();
    return 0;
}

// ---- menus ---------------------------------------------------------------------------------------

int CMainFrame::MenuBarId(int viewMode, bool tabBarCollapsed) {
    // -1 stands for an empty bar, 0 for the task list bar built at run time, anything else for a
    // menu resource id.
    switch (viewMode) {
    case VIEW_MENU:
        return static_cast<int>(IDR_MENU_BAR_POPUP);
    case VIEW_CHANNELS:
        // A collapsed tab bar gets the channel bar with the other toggle command.
        return static_cast<int>(tabBarCollapsed ? IDR_MENU_BAR_CHANNELS_HIDDEN : IDR_MENU_BAR_CHANNELS);
    case VIEW_NEWS:
    case VIEW_PODITEMS:
    case VIEW_LIBITEMS:
        return static_cast<int>(IDR_MENU_BAR_ENTRIES);
    case VIEW_TASKDETAIL:
        return 0;
    default:
        return -1;
    }
}

// Called after most view changes; it reads the view mode from the view manager, so the bar always
// fits the view on screen.
void CMainFrame::UpdateMenuBar() {
    if (!m_hWnd)
        return;
    // A modal window is over the frame: a new bar now would lie over that window and take the
    // keys from it. The bar follows when the frame is enabled again.
    if (!IsWindowEnabled(m_hWnd)) {
        menuBarDue_ = true;
        return;
    }
    menuBarDue_ = false;
    DDViewManager* vm = ViewManager();
    // Without a view manager the bar is emptied.
    const int id = vm ? MenuBarId(vm->GetViewMode(), vm->IsTabBarCollapsed()) : -1;
    ShowMenuBar(id);
}

void CMainFrame::ShowMenuBar(int menuId) {
    SHMENUBARINFO info;
    // The platform's structure size, not sizeof, goes into cbSize.
    info.cbSize = SHMENUBARINFO_PLATFORM_SIZE;
    info.hwndParent = m_hWnd;
    info.hInstRes = MenuModule();
    LoadedMenu runTime;
    // Three kinds of bar: empty, a run-time menu, or a menu resource loaded from MenuModule.
    if (menuId < 0) {
        info.dwFlags = SHCMBF_EMPTYBAR;
    } else if (menuId == 0) {
        // The task list's bar is made here: one key that leaves the list.
        runTime = LoadedMenu(CreateMenu());
        const std::u16string back = LoadLocalizedString(IDS_BACK);
        AppendMenu(runTime.Get(), MF_STRING, IDM_CANCEL_MENU, back.c_str());
        info.dwFlags = SHCMBF_HMENU;
        // With SHCMBF_HMENU the menu handle rides in nToolBarId.
        info.nToolBarId = reinterpret_cast<UINT_PTR>(runTime.Get());
    } else {
        info.dwFlags = SHCMBF_HMENU;
        info.nToolBarId = static_cast<UINT_PTR>(menuId);
    }
    // On failure the old bar and its menu stay; runTime destroys the unused menu when it leaves
    // scope.
    if (!SHCreateMenuBar(&info))
        return;
    // The old bar is gone now; the run-time menu it read may go too.
    taskListBar_ = std::move(runTime);
}

// An unknown service gives 0, and OnMenuSoftkey then shows nothing.
UINT CMainFrame::SoftkeyMenuId(uint32_t serviceId, bool channelLevel) {
    switch (serviceId) {
    case KIND_RSS:
        return channelLevel ? IDR_MENU_NEWS_CHANNELS : IDR_MENU_NEWS_ENTRIES;
    case KIND_PODCAST:
        return channelLevel ? IDR_MENU_PODCAST_CHANNELS : IDR_MENU_PODCAST_ENTRIES;
    case KIND_WATCH:
        return channelLevel ? IDR_MENU_WATCH_CHANNELS : IDR_MENU_WATCH_ENTRIES;
    case KIND_PLAYLIST:
        return channelLevel ? IDR_MENU_PLAYLIST_CHANNELS : IDR_MENU_PLAYLIST_ENTRIES;
    case KIND_LIBRARY:
        return channelLevel ? IDR_MENU_LIBRARY_CHANNELS : IDR_MENU_LIBRARY_ENTRIES;
    default:
        return 0;
    }
}

// Nothing opens during an animation or without a current service.
void CMainFrame::OnMenuSoftkey() {
    DDViewManager* vm = ViewManager();
    Service* service = ServiceAgent::GetInstance().GetCurrent();
    if (!vm || !service || vm->IsAnimating())
        return;
    ListHandleManager& lists = service->GetListHandleManager();
    const UINT id = SoftkeyMenuId(service->GetId(), lists.IsChannelLevel());
    // The LoadedMenu destroys the loaded menu when this method returns.
    LoadedMenu menu(id ? LoadMenu(MenuModule(), MAKEINTRESOURCE(id)) : nullptr);
    if (!menu.Rows())
        return;
    // The popup is tied to the current channel at both levels.
    vm->ShowPopupMenu(lists.GetCurrentChannel(), menu.Rows());
    UpdateMenuBar();
}

// Kinds without a context menu, and resources that fail to load, give an empty LoadedMenu.
LoadedMenu CMainFrame::LoadContextMenu(HINSTANCE module, Data& object, int platformVersion,
                                       CRegData& settings) {
    const uint32_t kind = object.GetKind();
    UINT id = 0;
    switch (kind) {
    case KIND_RSS_CHANNEL:
    case KIND_POD_CHANNEL:
        id = IDR_CONTEXT_CHANNEL;
        break;
    case KIND_WATCH_CHANNEL:
        id = IDR_CONTEXT_WATCH;
        break;
    case KIND_PLAY_CHANNEL:
        id = IDR_CONTEXT_PLAYLIST;
        break;
    case KIND_LIB_CHANNEL:
        id = IDR_CONTEXT_FOLDER;
        break;
    case KIND_RSS_ITEM:
    case KIND_WATCH_ITEM:
        id = IDR_CONTEXT_ENTRY;
        break;
    case KIND_POD_ITEM:
    case KIND_PLAY_ITEM:
        id = IDR_CONTEXT_PODCAST;
        break;
    case KIND_LIB_ITEM:
        id = IDR_CONTEXT_DOCUMENT;
        break;
    default:
        return {};
    }
    LoadedMenu menu(LoadMenu(module, MAKEINTRESOURCE(id)));
    HMENU rows = menu.Rows();
    if (!rows)
        return {};

    const auto* entry = dynamic_cast<const Item*>(&object);
    // An entry whose link is READER_NULL_LINK has no web page, so Full page is removed below.
    const bool nullLink = entry && entry->GetLink() == READER_NULL_LINK;
    // The Play row of an episode: removed without an enclosure, Stop download while a download
    // runs, Download when nothing is on the device, kept when done.
    if (kind == KIND_POD_ITEM) {
        const auto* episode = dynamic_cast<const PodItem*>(&object);
        const int32_t state = object.GetState();
        if (!episode || episode->GetEnclosureLink().empty())
            RemoveCommand(rows, IDM_PLAY);
        else if (state > DATA_STATE_IDLE && state < DATA_STATE_DONE)
            ReplaceCommand(rows, IDM_PLAY, IDM_STOP_DOWNLOAD, IDS_STOP_DOWNLOAD);
        else if (state != DATA_STATE_DONE)
            // Nothing on the device (a failed download included; a downloaded episode reports the
            // done state): it can only be fetched.
            ReplaceCommand(rows, IDM_PLAY, IDM_DOWNLOAD, IDS_DOWNLOAD);
    }
    // Playlist entries never offer Share, whatever the platform.
    if (kind == KIND_PLAY_ITEM)
        RemoveCommand(rows, IDM_SHARE);
    if (nullLink)
        RemoveCommand(rows, IDM_FULL_PAGE);
    // Platforms before generation 65 lose Share from every context menu.
    if (platformVersion < kShareFromPlatform)
        RemoveCommand(rows, IDM_SHARE);

    // The stored view mode gets its check mark; a mode the entry cannot be opened in goes back to
    // the summary first.
    if (IsItemKind(kind)) {
        // Example: a news entry with mode 2 (play) stored gets mode 0 saved and Summary checked;
        // an episode with mode 1 (text only) likewise.
        int mode = settings.GetItemViewMode();
        const bool episodes = IsPodcastOrPlaylistEntry(kind);
        if ((!episodes && mode == 2) || (episodes && mode == 1)) {
            mode = 0;
            settings.SetItemViewMode(0);
        }
        UINT checked = 0;
        // Modes map to rows: 0 Summary, 1 Text only, 2 Play; another value checks nothing.
        if (mode == 0)
            checked = IDM_SUMMARY;
        else if (mode == 1)
            checked = IDM_TEXT_ONLY;
        else if (mode == 2)
            checked = IDM_PLAY;
        if (checked)
            CheckMenuItem(rows, checked, MF_BYCOMMAND | MF_CHECKED);
    }
    // Ownership of the menu passes to the caller.
    return menu;
}

void CMainFrame::ShowContextMenu() {
    DDViewManager* vm = ViewManager();
    Service* service = ServiceAgent::GetInstance().GetCurrent();
    // Nothing opens while the view manager holds its overlay lock.
    if (!vm || !service || vm->GetOverlayLock())
        return;
    ListHandleManager& lists = service->GetListHandleManager();
    // The menu belongs to the selected channel at channel level and to the selected entry
    // otherwise; no selection means no menu.
    const uint32_t handle = lists.IsChannelLevel() ? lists.GetCurrentChannel() : lists.GetCurrentItem();
    Data* object = Object(handle);
    if (!object)
        return;
    LoadedMenu menu = LoadContextMenu(MenuModule(), *object, GetPlatformVersion(), *settings_);
    if (!menu.Rows())
        return;
    vm->ShowPopupMenu(handle, menu.Rows());
    UpdateMenuBar();
}

// ---- commands ------------------------------------------------------------------------------------

BOOL CMainFrame::OnCommand(WPARAM wParam, LPARAM) {
    // The command id is the low word; an unknown one returns FALSE so DefWindowProc gets the
    // message.
    switch (LOWORD(static_cast<DWORD_PTR>(wParam))) {
    case IDM_REFRESH:
        OnRefresh();
        break;
    case IDM_REFRESH_ALL:
        OnRefreshAll();
        break;
    case IDM_NEW_CHANNEL:
        OnNewChannel();
        break;
    case IDM_PROPERTIES:
        OnProperties();
        break;
    case IDM_DELETE_CHANNEL:
        OnDeleteChannel();
        break;
    case IDM_REMOVE_ALL:
    case IDM_REMOVE_ALL_ENTRIES:
        OnRemoveAll();
        break;
    case IDM_SETTING:
        OnSetting();
        break;
    case IDM_EXPORT_OPML:
        OnExportOpml();
        break;
    case IDM_ABOUT:
        OnAbout();
        break;
    case IDM_EXIT:
        ConfirmExit();
        break;
    case IDM_BACK:
        OnBack();
        break;
    case IDM_TEXT_ONLY:
        // Text only, Summary and Play store view modes 1, 0 and 2 and then open the entry in that
        // mode.
        SetViewModeAndOpen(1);
        break;
    case IDM_SUMMARY:
        SetViewModeAndOpen(0);
        break;
    case IDM_PLAY:
        SetViewModeAndOpen(2);
        break;
    case IDM_FULL_PAGE:
        OnFullPage();
        break;
    case IDM_DELETE_ITEM:
        OnDeleteItem();
        break;
    case IDM_NEXT_CHANNEL:
        OnNextChannel();
        break;
    case IDM_PREVIOUS_CHANNEL:
        OnPreviousChannel();
        break;
    case IDM_PLAY_ALL:
        OnPlayAll();
        break;
    case IDM_PURGE:
        OnPurge();
        break;
    case IDM_DOWNLOAD:
        OnDownload();
        break;
    case IDM_STOP_DOWNLOAD:
        OnStopDownload();
        break;
    case IDM_SHARE:
        OnShare();
        break;
    case IDM_CANCEL_SYNC:
        OnCancelSync();
        break;
    case IDM_HIDE_TABS:
    case IDM_SHOW_TABS:
        OnToggleTabBar();
        break;
    case IDM_MENU:
        OnMenuSoftkey();
        break;
    case IDM_CANCEL_MENU:
        OnCancelMenu();
        break;
    default:
        return FALSE;
    }
    return TRUE;
}

// Modal over the frame, returning the button the user chose.
int CMainFrame::Box(const std::u16string& text, const std::u16string& caption, UINT flags) {
    return MessageBox(m_hWnd, text.c_str(), caption.c_str(), flags);
}

// A caption id of 0 uses the application title.
int CMainFrame::Ask(UINT textId, UINT captionId, UINT flags) {
    return Box(LoadLocalizedString(textId),
               captionId ? LoadLocalizedString(captionId) : std::u16string(APP_TITLE), flags);
}

// Only feed services refresh; others ignore the command. WM_TASK_PROGRESS 0 follows to report the
// queued work.
void CMainFrame::OnRefresh() {
    if (auto* feeds = dynamic_cast<FeedService*>(ServiceAgent::GetInstance().GetCurrent())) {
        feeds->RefreshCurrentChannel();
        SendAgentCommand(WM_TASK_PROGRESS, 0);
    }
}

void CMainFrame::OnRefreshAll() {
    if (auto* feeds = dynamic_cast<FeedService*>(ServiceAgent::GetInstance().GetCurrent())) {
        feeds->RefreshAllChannels();
        SendAgentCommand(WM_TASK_PROGRESS, 0);
    }
}

void CMainFrame::OnNewChannel() {
    if (const auto& newChannel = GetFrameDialogs().newChannel)
        newChannel();
}

// Needs both a current channel and a properties dialog; without either nothing opens.
void CMainFrame::OnProperties() {
    Service* service = ServiceAgent::GetInstance().GetCurrent();
    if (!service)
        return;
    auto* channel = ObjectAs<Channel>(service->GetListHandleManager().GetCurrentChannel());
    if (const auto& properties = GetFrameDialogs().properties; channel && properties)
        properties(*channel);
}

void CMainFrame::OnAbout() {
    if (const auto& about = GetFrameDialogs().about)
        about();
}

void CMainFrame::OnPurge() {
    Service* service = ServiceAgent::GetInstance().GetCurrent();
    if (const auto& purge = GetFrameDialogs().purge; service && purge)
        purge(*service);
}

// Caption and question depend on the service: watches, playlists and library folders have their
// own, the feeds share the channel texts.
void CMainFrame::OnDeleteChannel() {
    Service* service = ServiceAgent::GetInstance().GetCurrent();
    if (!service || !Object(service->GetListHandleManager().GetCurrentChannel()))
        return;
    UINT caption = IDS_DELETE_CHANNEL, question = IDS_DELETE_CHANNEL_QUESTION;
    switch (service->GetId()) {
    case KIND_WATCH:
        caption = IDS_DELETE_WATCH;
        question = IDS_DELETE_WATCH_QUESTION;
        break;
    case KIND_PLAYLIST:
        caption = IDS_DELETE_PLAYLIST;
        question = IDS_DELETE_PLAYLIST_QUESTION;
        break;
    case KIND_LIBRARY:
        caption = IDS_DELETE_FOLDER;
        question = IDS_DELETE_FOLDER_QUESTION;
        break;
    default:
        break;
    }
    // A locked channel only gets a notice, with no question asked.
    if (service->IsCurrentChannelLocked()) {
        Ask(IDS_DATA_IN_USE, IDS_DELETE_CHANNEL, MB_OK | MB_ICONEXCLAMATION);
        return;
    }
    if (Ask(question, caption, MB_OKCANCEL | MB_ICONQUESTION) != IDOK)
        return;
    CWaitCursor wait;
    service->DeleteCurrentChannel();
}

// Like deleting the channel, but only its entries are cleared, after the same lock check and a
// question.
void CMainFrame::OnRemoveAll() {
    Service* service = ServiceAgent::GetInstance().GetCurrent();
    if (!service || !Object(service->GetListHandleManager().GetCurrentChannel()))
        return;
    if (service->IsCurrentChannelLocked()) {
        Ask(IDS_DATA_IN_USE, IDS_REMOVE_ALL, MB_OK | MB_ICONEXCLAMATION);
        return;
    }
    if (Ask(IDS_CLEAR_CHANNEL_QUESTION, IDS_REMOVE_ALL, MB_OKCANCEL | MB_ICONQUESTION) != IDOK)
        return;
    CWaitCursor wait;
    service->ClearCurrentChannel();
}

// Deletes at once without a question; only a locked entry stops it with a notice.
void CMainFrame::OnDeleteItem() {
    Service* service = ServiceAgent::GetInstance().GetCurrent();
    if (!service || !Object(service->GetListHandleManager().GetCurrentItem()))
        return;
    if (service->IsCurrentItemLocked()) {
        Ask(IDS_DATA_IN_USE, IDS_CONFIRM_DELETION, MB_OK | MB_ICONEXCLAMATION);
        return;
    }
    CWaitCursor wait;
    service->DeleteCurrentItem();
}

// The settings sheet runs its own loop; the frame may be gone when it returns.
void CMainFrame::OnSetting() {
    const auto& sheet = GetFrameDialogs().settings;
    if (!sheet)
        return;
    const SettingSheetOutcome outcome = sheet();
    if (!m_hWnd)
        return;
    // moved makes the current service reload its channels with true as second argument and resets
    // the view mode to the summary.
    if (outcome.moved) {
        ServiceAgent& agent = ServiceAgent::GetInstance();
        if (Service* service = agent.GetCurrent()) {
            agent.SetCurrent(service->GetId());
            service->ReloadChannels(0, true);
        } else if (DDViewManager* vm = ViewManager()) {
            vm->Redraw();
        }
        settings_->SetItemViewMode(0);
    }
    // The page says whether the period changed: after its save the stored value is the new one
    // already, so comparing with it would never restart the timer.
    if (outcome.refreshFreqChanged)
        ArmRefreshTimer();
}

void CMainFrame::OnExportOpml() {
    auto* feeds = dynamic_cast<FeedService*>(ServiceAgent::GetInstance().GetCurrent());
    if (!feeds)
        return;
    const std::u16string name = LoadLocalizedString(IDS_MY_SUBSCRIBED_CHANNELS);
    CFileDialog dialog(FALSE, u"opml", name.c_str(), OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT,
                       u"opml|*.opml|xml|*.xml||", this);
    if (dialog.DoModal() != IDOK)
        return;
    CWaitCursor wait;
    feeds->ExportOpml(dialog.GetPathName());
}

// Leaving the channel is ignored during an animation.
void CMainFrame::OnBack() {
    DDViewManager* vm = ViewManager();
    Service* service = ServiceAgent::GetInstance().GetCurrent();
    if (vm && service && !vm->IsAnimating())
        service->LeaveChannel();
}

// The mode is stored first because OpenCurrentItem reads it from the settings.
void CMainFrame::SetViewModeAndOpen(int mode) {
    settings_->SetItemViewMode(mode);
    OpenCurrentItem();
}

// Library documents open in their own program; other entries go by view mode: 2 plays the
// enclosure, 0 and 1 open the reader.
void CMainFrame::OpenCurrentItem() {
    Service* service = ServiceAgent::GetInstance().GetCurrent();
    if (!service)
        return;
    Data* entry = Object(service->GetListHandleManager().GetCurrentItem());
    if (!entry)
        return;
    // The entry's state is reset before opening, such as a finished download mark.
    entry->ResetState();
    if (entry->GetKind() == KIND_LIB_ITEM) {
        if (auto* document = dynamic_cast<LibItem*>(entry))
            OpenDocument(*document);
        return;
    }
    const int mode = settings_->GetItemViewMode();
    if (mode == 2) {
        if (auto* episode = dynamic_cast<PodItem*>(entry))
            PlayEnclosure(*episode);
    } else if (mode == 0 || mode == 1) {
        // Text-only entries and episodes ask for the entry list to be refreshed once the reader
        // returns.
        if (mode == 1 || IsPodcastOrPlaylistEntry(entry->GetKind()))
            reloadAfterReader_ = true;
        if (const auto& reader = GetFrameDialogs().reader)
            reader(*service, *settings_, *this);
        // The reader has returned here, so its window is not posted to again.
        readerWindow_ = nullptr;
    }
    // The refresh waits until the reader is closed, and is skipped if the frame went away
    // meanwhile.
    if (reloadAfterReader_ && m_hWnd) {
        service->RefreshItemList();
        reloadAfterReader_ = false;
    }
}

// An episode not on the device cannot play; only one with an enclosure link gets a notice.
void CMainFrame::PlayEnclosure(PodItem& item) {
    if (!item.IsPreloaded()) {
        if (!item.GetEnclosureLink().empty())
            Ask(IDS_FILE_NOT_DOWNLOADED, 0, MB_OK | MB_ICONEXCLAMATION);
        return;
    }
    // The file path is the podcast folder followed by the episode's local path, quoted below so
    // spaces survive.
    const std::u16string path = FormatW(u"%s%s", settings_->GetPodcastPath(), item.GetLocalFilePath());
    if (!FileExists(path)) {
        Box(FormatW(u"%s\n%s", LoadLocalizedString(IDS_FILE_NOT_FOUND), item.GetFileName()), APP_TITLE,
            MB_OK | MB_ICONEXCLAMATION);
        return;
    }
    StartPlatformProgram(u"wmplayer.exe", u"\"" + path + u"\"");
}

// Scrapbook documents are checked for containment, their path built, and then opened.
void CMainFrame::OpenDocument(LibItem& document) {
    // The names come from the desktop: a document outside the scrapbook folder counts as lost.
    const bool contained = IsContainedRelativePath(document.GetFilePath(), true) &&
                           IsContainedRelativePath(document.GetFileName(), false);
    std::u16string path = FormatW(u"%s%s\\%s.%s", settings_->GetScrapbookPath(), document.GetFilePath(),
                                  document.GetFileName(), document.GetFileType());
    for (size_t at; (at = path.find(u"\\\\")) != std::u16string::npos;)
        path.erase(at, 1);
    if (!contained || !FileExists(path)) {
        Ask(IDS_DOCUMENT_LOST, 0, MB_OK | MB_ICONEXCLAMATION);
        return;
    }
    // HTML documents go to the browser first; if it does not start, the shell opens them as any
    // other file.
    if (document.GetFileType() == u"html" && StartPlatformProgram(u"iexplore.exe", path))
        return;
    SHELLEXECUTEINFO info;
    info.hwnd = m_hWnd;
    info.lpVerb = u"open";
    info.lpFile = path.c_str();
    info.nShow = SW_SHOWNORMAL;
    ShellExecuteEx(&info);
}

// Entries without a link, or with READER_NULL_LINK, open nothing.
void CMainFrame::OnFullPage() {
    Service* service = ServiceAgent::GetInstance().GetCurrent();
    auto* entry = service ? ObjectAs<Item>(service->GetListHandleManager().GetCurrentItem()) : nullptr;
    if (entry && !entry->GetLink().empty() && entry->GetLink() != READER_NULL_LINK)
        StartPlatformProgram(u"iexplore.exe", entry->GetLink());
}

// The view moves its selection only when the service moved to another channel; 1 is the forward
// direction, 2 the backward one.
void CMainFrame::OnNextChannel() {
    Service* service = ServiceAgent::GetInstance().GetCurrent();
    if (service && service->MoveToAdjacentChannel(true, 1))
        if (DDViewManager* vm = ViewManager())
            vm->MoveChannelSelection(true);
}

void CMainFrame::OnPreviousChannel() {
    Service* service = ServiceAgent::GetInstance().GetCurrent();
    if (service && service->MoveToAdjacentChannel(false, 2))
        if (DDViewManager* vm = ViewManager())
            vm->MoveChannelSelection(false);
}

// Only the playlist service plays a whole channel.
void CMainFrame::OnPlayAll() {
    if (auto* playlists = dynamic_cast<PlayService*>(ServiceAgent::GetInstance().GetCurrent()))
        playlists->PlayCurrentChannel();
}

// Only in the podcast service, with both a channel and an episode selected.
void CMainFrame::OnDownload() {
    auto* podcasts = dynamic_cast<PodService*>(ServiceAgent::GetInstance().GetCurrent());
    if (!podcasts)
        return;
    ListHandleManager& lists = podcasts->GetListHandleManager();
    auto* channel = ObjectAs<PodChannel>(lists.GetCurrentChannel());
    auto* episode = ObjectAs<PodItem>(lists.GetCurrentItem());
    if (!channel || !episode)
        return;
    const int32_t state = episode->GetState();
    // An episode already queued or in a download step is left alone.
    if (state >= DATA_STATE_QUEUED && state <= DATA_STATE_STEP_LAST)
        return;
    const std::u16string name = GetFileNameFromUrl(episode->GetEnclosureLink());
    const std::u16string caption = LoadLocalizedString(IDS_DOWNLOAD);
    if (Box(LoadLocalizedString(IDS_CONFIRM_DOWNLOAD) + u" " + name, caption,
            MB_OKCANCEL | MB_ICONEXCLAMATION) != IDOK)
        return;
    // The target is the podcast folder, the channel's folder and the file name from the enclosure
    // link; an existing file needs a second OK.
    const std::u16string target =
        FormatW(u"%s%s\\", settings_->GetPodcastPath(), channel->GetFilePath()) + name;
    if (FileExists(target) &&
        MessageBox(GetMainWindowHandle(), LoadLocalizedString(IDS_OVERWRITE_FILE).c_str(), caption.c_str(),
                   MB_OKCANCEL | MB_ICONEXCLAMATION) != IDOK)
        return;
    // The entry may have gone while the questions were open.
    episode = ObjectAs<PodItem>(lists.GetCurrentItem());
    // A downloaded episode is not fetched again; WM_TASK_PROGRESS 0 then reports the new task.
    if (!episode || episode->IsPreloaded())
        return;
    podcasts->DownloadItem(episode->GetHandle());
    SendAgentCommand(WM_TASK_PROGRESS, 0);
}

// Cancels the selected episode's download by its handle.
void CMainFrame::OnStopDownload() {
    Service* service = ServiceAgent::GetInstance().GetCurrent();
    auto* episode = service ? ObjectAs<PodItem>(service->GetListHandleManager().GetCurrentItem()) : nullptr;
    if (!episode)
        return;
    CWaitCursor wait;
    const uint32_t handle = episode->GetHandle();
    // A state before the first download step is put back to idle at once and its row redrawn; a
    // running download keeps its state here.
    if (episode->GetState() < DATA_STATE_STEP_FIRST) {
        episode->SetState(DATA_STATE_IDLE);
        UpdateObjectState(handle, false);
    }
    // The key is the episode handle; includeRunning 1 cancels a running download as well as a
    // queued one.
    QueryValue request;
    request.value = static_cast<LONG>(handle);
    request.includeRunning = 1;
    request.category = TASK_CAT_DOWNLOAD;
    SendAgentCommand(WM_TASK_CANCEL_BY_KEY, reinterpret_cast<WPARAM>(&request));
}

// Builds a share link and opens it in the browser.
void CMainFrame::OnShare() {
    Service* service = ServiceAgent::GetInstance().GetCurrent();
    if (!service)
        return;
    ListHandleManager& lists = service->GetListHandleManager();
    std::u16string link;
    if (!lists.IsChannelLevel()) {
        auto* entry = ObjectAs<Item>(lists.GetCurrentItem());
        if (!entry)
            return;
        // Podcast episodes share their enclosure with its media kind; other entries share their
        // page as a Link.
        if (auto* episode = dynamic_cast<PodItem*>(entry); episode && entry->IsKind(KIND_PODCAST))
            link = BuildShareLink(GetMediaKind(episode->GetEnclosureType()), episode->GetEnclosureLink(),
                                  entry->GetTitle(), entry->GetDescription());
        else
            link = BuildShareLink(u"Link", entry->GetLink(), entry->GetTitle(), entry->GetDescription());
    } else {
        auto* channel = ObjectAs<Channel>(lists.GetCurrentChannel());
        if (!channel)
            return;
        // Channels share their feed address as Podcast or RSS.
        link = BuildShareLink(channel->IsKind(KIND_PODCAST) ? u"Podcast" : u"RSS", channel->GetXmlUrl(),
                              channel->GetTitle(), channel->GetDescription());
    }
    StartPlatformProgram(u"iexplore.exe", link);
}

// Cancelling takes the same path as a cancel sent by the desktop.
LRESULT CMainFrame::OnCancelSync() {
    return DispatchSyncCommand(WM_SYNC_CANCEL, u"");
}

void CMainFrame::OnToggleTabBar() {
    if (DDViewManager* vm = ViewManager())
        vm->SelectTab(TAB_TOGGLE_CODE);
}

void CMainFrame::OnCancelMenu() {
    if (DDViewManager* vm = ViewManager(); vm && !vm->IsAnimating())
        vm->CloseOverlay();
}

// ---- desktop sync --------------------------------------------------------------------------------

LRESULT CMainFrame::OnSyncMessage(UINT msg) {
    // The return value is the reply the desktop's bridge receives.
    DDViewManager* vm = ViewManager();
    switch (msg) {
    case WM_SYNC_START:
        DispatchSyncCommand(WM_SYNC_START, u"");
        // Start and end switch the view's sync mode on and off, after dispatching.
        if (vm)
            vm->SetSyncMode(true);
        return SYNC_OK;
    case WM_SYNC_DATA:
    case WM_SYNC_UPDATE:
        DispatchSyncCommand(msg, u"");
        return SYNC_OK;
    case WM_SYNC_CHECK:
        // Only check passes the dispatcher's result back; start, data, update, end and cancel
        // always answer SYNC_OK.
        return DispatchSyncCommand(WM_SYNC_CHECK, u"");
    case WM_SYNC_END:
    case WM_SYNC_CANCEL:
        DispatchSyncCommand(msg, u"");
        if (vm)
            vm->SetSyncMode(false);
        return SYNC_OK;
    case WM_SYNC_WAIT_START:
        // Wait-start only answers whether the lists take input yet, without dispatching.
        return vm && vm->IsInputReady() ? SYNC_WAIT_READY : SYNC_WAIT_NOT_READY;
    case WM_SYNC_CHECK_CANCEL:
        return SYNC_CHECK_CANCEL_REPLY;
    case WM_SYNC_CLOSE:
    default:
        return SYNC_OK;
    }
}

// The record's dwData names the sync request; its bytes are the text.
LRESULT CMainFrame::OnCopyData(const COPYDATASTRUCT* data) {
    if (!data)
        return SYNC_OK;
    // Only requests that carry text are dispatched; any other tag answers SYNC_OK unhandled.
    const UINT tag = static_cast<UINT>(data->dwData);
    switch (tag) {
    case WM_SYNC_DATA:
    case WM_SYNC_UPDATE:
    case WM_SYNC_FILE:
    case WM_SYNC_PROGRESS:
    case WM_SYNC_VER_CHECK:
        return DispatchSyncCommand(tag, CopyDataText(*data));
    default:
        return SYNC_OK;
    }
}

// ---- exit ----------------------------------------------------------------------------------------

std::u16string CMainFrame::ExitQuestion(bool syncRunning, bool downloadRunning) {
    // Example: a running sync and download give the question followed by two bracketed lines, each
    // after CRLF.
    std::u16string text = LoadLocalizedString(IDS_EXIT_QUESTION);
    if (syncRunning)
        text += FormatW(u"\r\n[%s]", LoadLocalizedString(IDS_SYNC_IN_PROGRESS));
    if (downloadRunning)
        text += FormatW(u"\r\n[%s]", LoadLocalizedString(IDS_DOWNLOAD_IN_PROGRESS));
    return text;
}

// Running work is checked only when IsBackgroundBusy reports something.
void CMainFrame::ConfirmExit() {
    bool syncRunning = false, downloadRunning = false;
    if (IsBackgroundBusy()) {
        const UINT last = SyncManager::GetInstance().GetLastCommand();
        // A sync counts as running unless its last command was end or cancel.
        syncRunning = last != WM_SYNC_END && last != WM_SYNC_CANCEL;
        downloadRunning = CountTasks(TASK_CAT_DOWNLOAD) > 0;
    }
    if (Box(ExitQuestion(syncRunning, downloadRunning), LoadLocalizedString(IDS_EXIT),
            MB_OKCANCEL | MB_ICONQUESTION) != IDOK)
        return;
    // Compaction asks first, then the window is destroyed; a declined exit keeps everything
    // running.
    CompactOnExit(true);
    if (m_hWnd)
        ::DestroyWindow(m_hWnd);
}

// A close at start, after the low-storage question, skips compaction.
void CMainFrame::OnClose() {
    if (!closingAtStart_)
        CompactOnExit(false);
    if (m_hWnd)
        ::DestroyWindow(m_hWnd);
}

// Nothing happens unless compaction is due.
void CMainFrame::CompactOnExit(bool ask) {
    if (!settings_->IsCompactDue())
        return;
    // The mark is cleared before any question, so it is cleared whatever the answer.
    settings_->SetCompactOnExit(0);
    if (ask && Ask(IDS_COMPRESS_DB_QUESTION, IDS_DB_COMPRESSING, MB_OKCANCEL | MB_ICONINFORMATION) != IDOK)
        return;
    const int result = CompactDatabases();
    // A silent compaction, or one that finished, shows nothing.
    if (!ask || result == DRAFT_RESULT_DONE)
        return;
    // No room gets its own message; any other result gets the general error.
    Ask(result == DRAFT_RESULT_NO_ROOM ? IDS_DB_COMPRESS_NO_SPACE : IDS_DB_COMPRESS_ERROR, IDS_DB_COMPRESSING,
        MB_OK | MB_ICONEXCLAMATION);
}
