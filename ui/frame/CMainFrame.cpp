/*
 * Implements the main frame window. Its registered class binds the CMainFrame passed at creation
 * and routes each message to a handler, and a child DD window shows the lists above the softkey
 * bar. PreTranslateMessage takes the keyboard, wheel and softkey messages of the frame and its
 * child windows before dispatch. It turns them into list moves, channel or service switches and
 * softkey commands through the view manager, then presents the screen at once. LoadedMenu owns a
 * loaded menu and destroys it when it is replaced or goes away.
 */
#include "ui/frame/CMainFrame.h"

#include "platform/window/WindowServer.h"

#include "platform/controls/FileDialog.h"
#include "platform/controls/MenuBar.h"
#include "platform/kernel/Process.h"
#include "platform/res/Menu.h"
#include "platform/res/Resource.h"
#include "platform/text/Text.h"
#include "platform/window/CrossProcess.h"
#include "platform/window/Cursor.h"
#include "platform/window/MessageBox.h"
#include "platform/window/WindowServer.h"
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
#include "ui/dialogs/CWaitCursor.h"
#include "ui/frame/FrameDialogs.h"
#include "ui/screens/DDMessages.h"
#include "ui/screens/DDViewManager.h"

#include "ui/frame/MainFrameSupport.h"
#include <algorithm>
#include <climits>
#include <cstdlib>

using namespace mainframe;

// ---- LoadedMenu ----------------------------------------------------------------------------------

LoadedMenu::~LoadedMenu() {
    // The handle is owned here and destroyed unless Release has handed it off.
    if (menu_)
        DestroyMenu(menu_);
}

// The held menu is destroyed before the other's is taken; self-assignment leaves the menu
// untouched.
LoadedMenu& LoadedMenu::operator=(LoadedMenu&& other) noexcept {
    if (this != &other) {
        if (menu_)
            DestroyMenu(menu_);
        menu_ = other.Release();
    }
    return *this;
}

// The rows are the loaded menu's first submenu; null when no menu is held.
HMENU LoadedMenu::Rows() const {
    return menu_ ? GetSubMenu(menu_, 0) : nullptr;
}

// Gives up ownership: the caller destroys the menu from then on.
HMENU LoadedMenu::Release() {
    HMENU menu = menu_;
    menu_ = nullptr;
    return menu;
}

// ---- creation ------------------------------------------------------------------------------------

CMainFrame::CMainFrame() : settings_(&CRegData::GetInstance()) {}

// The listener is removed first, so no shell notification reaches a frame being torn down; the
// window is destroyed if it still exists, and the settings are saved last.
CMainFrame::~CMainFrame() {
    ShellAgent::GetInstance().RemoveListener(this);
    if (m_hWnd && IsWindow(m_hWnd))
        ::DestroyWindow(m_hWnd);
    settings_->Save();
}

std::unique_ptr<IMainFrame> MakeMainFrame() {
    return std::make_unique<CMainFrame>();
}

// Registered once per process: a class already known is left as it is. Only the procedure and the
// name are set, and every other field is zero.
void CMainFrame::RegisterFrameClass() {
    WNDCLASS wc;
    if (GetClassInfo(nullptr, kClassName, &wc))
        return;
    wc = WNDCLASS{};
    wc.lpfnWndProc = &CMainFrame::StaticProc;
    wc.lpszClassName = kClassName;
    RegisterClass(&wc);
}

HWND CMainFrame::LoadFrame() {
    RegisterFrameClass();
    // The frame's pointer goes as the creation parameter, and StaticProc picks it up on
    // WM_NCCREATE.
    return CreateWindowEx(0, kClassName, APP_TITLE, 0, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                          CW_USEDEFAULT, nullptr, nullptr, nullptr, this);
}

// Before binding, only WM_NCCREATE can supply the frame; any earlier message goes to
// DefWindowProc.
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
    // Unbound after the last message, so anything later carrying this handle goes to
    // DefWindowProc.
    if (msg == WM_NCDESTROY) {
        self->window_ = nullptr;
        self->Detach();
    }
    return result;
}

// Any nonzero flag marks the start as made by a sync; zero leaves the start state alone.
void CMainFrame::MarkSyncLaunch(int flag) {
    if (flag)
        SyncManager::GetInstance().SetStartState(SYNC_START_BY_SYNC);
}

// Example: a 320-pixel height with a 26-pixel bar gives 294; a bar taller than the height gives 0.
int CMainFrame::DDWindowHeight(int height) {
    // The softkey bar lies over the bottom of the screen; the lists end above it.
    return std::max(height - GetMenuBarHeight(), 0);
}

LRESULT CMainFrame::OnCreate() {
    RECT client{};
    ::GetClientRect(m_hWnd, &client);
    client.bottom = client.top + DDWindowHeight(client.bottom - client.top);

    ddWindow_.SetSettings(settings_);
    // Answering -1 to WM_CREATE makes the frame's creation fail.
    if (!ddWindow_.Create(m_hWnd, client, IDC_DDWINDOW))
        return -1;
    ::EnableWindow(ddWindow_.GetSafeHwnd(), TRUE);

    // With low storage the user may stop the start; OK carries on as normal.
    if (!HasFreeStorage() && Ask(IDS_CONTINUE_LOW_STORAGE, 0, MB_OKCANCEL | MB_ICONQUESTION) != IDOK) {
        // Closed without compaction, and nothing more is started here: the window goes as soon as
        // the loop runs, taking the view manager with it.
        closingAtStart_ = true;
        ::PostMessage(m_hWnd, WM_CLOSE, 0, 0);
        return 0;
    }
    if (DDViewManager* vm = ViewManager())
        vm->ShowStartup(VIEW_STARTUP);
    UpdateMenuBar();
    return 0;
}

// ---- the window procedure --------------------------------------------------------------------------

LRESULT CMainFrame::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
    // WM_COMMAND answers 0 when handled and 1 otherwise; messages not listed go to DefWindowProc.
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
        OnFrameSize(wParam, LOWORD(static_cast<DWORD_PTR>(lParam)), HIWORD(static_cast<DWORD_PTR>(lParam)));
        return 0;
    case WM_COPYDATA:
        return OnCopyData(reinterpret_cast<const COPYDATASTRUCT*>(lParam));
    case WM_COMMAND:
        return OnCommand(wParam, lParam) ? 0 : 1;
    case WM_DESTROY:
        OnDestroyFrame();
        return 0;
    case WM_ENABLE:
        // When the frame is enabled again and menuBarDue_ is set, the menu bar is rebuilt.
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
        return OnListSelect(static_cast<uint32_t>(wParam), lParam == 1);
    case WM_LIST_OPEN:
        return OnListOpen(static_cast<uint32_t>(wParam), static_cast<LONG>(lParam));
    case WM_VIEW_TAPHOLD:
        return OnViewTapHold(reinterpret_cast<HWND>(wParam), reinterpret_cast<const POINT*>(lParam));
    // A swipe posts an arrow key to the frame, which PreTranslateMessage and HandleKey treat as a
    // key press: left becomes Right, right becomes Left.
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
        return OnShellNotify(reinterpret_cast<ShellNotify*>(wParam));
    case WM_ENTER_MAINVIEW:
        EnterMainView();
        return 0;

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

// Stops the refresh timer and zeroes its period, destroys the menu bar and the task list bar's
// menu, then ends the message loop.
void CMainFrame::OnDestroyFrame() {
    KillTimer(m_hWnd, ID_TIMER_AUTOREFRESH);
    refreshPeriod_ = 0;
    if (HWND bar = SHFindMenuBar(m_hWnd); bar && IsWindow(bar))
        ::DestroyWindow(bar);
    taskListBar_ = LoadedMenu();
    PostQuitMessage(0);
}

// Climbs from the message's window through its parents while each is a child window. The message
// belongs to the frame only when the climb reaches the frame; a top-level window such as a dialog
// stops the climb.
bool CMainFrame::IsFrameMessage(const MSG& msg) const {
    if (!m_hWnd || !msg.hwnd)
        return false;
    HWND hwnd = msg.hwnd;
    while (hwnd && hwnd != m_hWnd && (GetWindowLong(hwnd, GWL_STYLE) & WS_CHILD))
        hwnd = ::GetParent(hwnd);
    return hwnd == m_hWnd;
}

BOOL CMainFrame::PreTranslateMessage(MSG* msg) {
    return msg && PreTranslateMessage(*msg);
}

bool CMainFrame::PreTranslateMessage(MSG& msg) {
    if (!TakeFrameMessage(msg))
        return false;
    // A message taken here is not dispatched, and so not followed by the present a dispatch makes:
    // what it drew (the wheel's or a key's new highlight) shows now, not at the next event.
    WindowServer::Instance().Present();
    return true;
}

bool CMainFrame::TakeFrameMessage(MSG& msg) {
    if (!IsFrameMessage(msg))
        return false;
    DDViewManager* vm = ViewManager();
    if (msg.message == WM_SETTINGCHANGE) {
        RECT frame{};
        ::GetWindowRect(m_hWnd, &frame);
        // Only a width change resizes the display; the message is taken either way, so it is never
        // dispatched.
        if (vm && vm->IsReady() && frame.right - frame.left != vm->GetDisplayRect().right) {
            frame.bottom = frame.top + DDWindowHeight(frame.bottom - frame.top);
            vm->ResizeDisplay(frame);
            vm->Redraw();
        }
        return true;
    }
    // While a modal window of the frame is up the lists take no keys.
    if (!IsWindowEnabled(m_hWnd))
        return false;
    // The wheel stands for the device's Up and Down keys, a key press a notch.
    if (msg.message == WM_MOUSEWHEEL) {
        // Each full notch is one key: a delta of 240 gives two Up presses, -120 one Down, and a
        // delta under 120 gives none.
        const int notches = GET_WHEEL_DELTA_WPARAM(msg.wParam) / WHEEL_DELTA;
        for (int i = 0; i < std::abs(notches); ++i)
            HandleKey(notches > 0 ? VK_UP : VK_DOWN);
        return true;
    }
    if (msg.message != WM_KEYDOWN)
        return false;
    const UINT vk = static_cast<UINT>(msg.wParam);
    // The two softkeys act on every screen as a tap on their half of the bar does.
    if (vk == VK_F1 || vk == VK_F2)
        return TranslateSoftKey(m_hWnd, vk);
    return HandleKey(vk);
}

bool CMainFrame::HandleKey(UINT vk) {
    DDViewManager* vm = ViewManager();
    Service* service = ServiceAgent::GetInstance().GetCurrent();
    // No key is handled without a current service, or while the view manager is not ready for
    // input or is animating; the key then goes on to normal dispatch.
    if (!service || !vm || !vm->IsInputReady() || vm->IsAnimating())
        return false;
    ListHandleManager& lists = service->GetListHandleManager();
    switch (vk) {
    case VK_RIGHT:
    case VK_LEFT: {
        const bool forward = vk == VK_RIGHT;
        const int mode = vm->GetViewMode();
        // The menu and task detail views take left and right and do nothing with them.
        if (mode == VIEW_MENU || mode == VIEW_TASKDETAIL)
            return true;
        // In an entry list the keys step through channels; at channel level they step through
        // services, and the tab follows.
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
        // Forward passes 1 and back passes 2.
        SwitchService(next->GetId(), forward ? 1 : 2, false);
        return true;
    }
    case VK_DOWN:
    case VK_UP:
        vm->MoveSelection(vk == VK_DOWN);
        return true;
    case VK_NEXT:
    case VK_PRIOR:
        vm->MoveSelectionLines(vk == VK_NEXT ? vm->GetActiveListPage() : -vm->GetActiveListPage());
        return true;
    case VK_HOME:
    case VK_END:
        // A count far beyond any list's length moves the selection to the end or to the start.
        vm->MoveSelectionLines(vk == VK_END ? INT_MAX / 2 : -INT_MAX / 2);
        return true;
    case VK_RETURN:
        vm->OpenSelection();
        return true;
    case VK_F10:
        // F10 without Shift is not taken; GetKeyState is negative only while Shift is down.
        if (GetKeyState(VK_SHIFT) >= 0)
            return false;
        [[fallthrough]];
    case VK_APPS: {
        // The menu key and Shift+F10 open the selected row's menu, as a held pen on that row does.
        const int mode = vm->GetViewMode();
        if (mode == VIEW_CHANNELS || mode == VIEW_NEWS || mode == VIEW_PODITEMS || mode == VIEW_LIBITEMS) {
            POINT atSelection{-1, -1};
            OnViewTapHold(ddWindow_.GetSafeHwnd(), &atSelection);
        }
        // In any other view the key is still taken, and nothing happens.
        return true;
    }
    case VK_ESCAPE:
    case VK_BACK: {
        // Where the left softkey steps back (an entry list's Back, the popup menu's Cancel, the task
        // list's Back) these keys do as it does; on the channel list it hides the tab bar, which
        // they leave alone.
        const UINT left = SoftKeyCommand(m_hWnd, 0);
        // Elsewhere, such as on the channel list, the key is taken and ignored.
        if (left == IDM_BACK || left == IDM_CANCEL_MENU)
            TranslateSoftKey(m_hWnd, VK_F1);
        return true;
    }
    default:
        return false;
    }
}

// The tab index for a service kind; every kind not listed maps to tab 0.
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

void CMainFrame::OnFrameSize(WPARAM type, int cx, int cy) {
    // Minimizing brings the frame back to the front and asks whether to exit.
    if (type == SIZE_MINIMIZED) {
        SetForegroundWindow(m_hWnd);
        ConfirmExit();
        return;
    }
    DDViewManager* vm = ViewManager();
    // Only the DD window's size follows, with the softkey bar's height taken off; nothing is
    // resized before the view manager is ready.
    if (vm && vm->IsReady() && ddWindow_.GetSafeHwnd())
        ::SetWindowPos(ddWindow_.GetSafeHwnd(), nullptr, 0, 0, cx, DDWindowHeight(cy), SWP_NOZORDER);
}
