// The main frame's list gestures, softkey bars and context menus.
#include "ui/frame/CMainFrame.h"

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
#include "ui/dialogs/CWaitCursor.h"
#include "ui/frame/FrameDialogs.h"
#include "ui/screens/CViewList.h"
#include "ui/screens/DDMessages.h"
#include "ui/screens/DDViewManager.h"

#include "ui/frame/MainFrameSupport.h"
#include <algorithm>

using namespace mainframe;

// ---- list gestures -------------------------------------------------------------------------------

LRESULT CMainFrame::OnTabBarChanged() {
    // The bar is rebuilt only once the view manager accepts input; a change that arrives earlier
    // leaves the bar as it is.
    if (DDViewManager* vm = ViewManager(); vm && vm->IsInputReady())
        UpdateMenuBar();
    return 0;
}

LRESULT CMainFrame::OnTabSelect(int code) {
    // Tab codes map to service ids: 0 RSS, 1 podcast, 5 watch, 6 playlist, 7 library. Any other
    // code, TAB_TOGGLE_CODE (3) among them, only redraws.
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

void CMainFrame::SwitchService(uint32_t serviceId, LONG direction, bool force) {
    // Picking a service other than the cached one always reloads, so the caller's force matters
    // only when the same service is picked again. For example, the RSS tab while on RSS with force
    // false only redraws.
    if (!currentService_ || currentService_->GetId() != serviceId)
        force = true;
    ServiceAgent& agent = ServiceAgent::GetInstance();
    // The cache takes whatever the agent reports after SetCurrent. That may be null, and then the
    // view is only redrawn.
    agent.SetCurrent(serviceId);
    Service* service = agent.GetCurrent();
    currentService_ = service;
    if (service && force)
        service->ReloadChannels(direction, false);
    else if (DDViewManager* vm = ViewManager())
        vm->Redraw();
    // Every switch resets the item view mode to summary.
    settings_->SetItemViewMode(0);
}

LRESULT CMainFrame::OnListSelect(uint32_t handle, bool rebuild) {
    // The bar is rebuilt first when asked, even if the selection below fails.
    if (rebuild)
        UpdateMenuBar();
    Service* service = ServiceAgent::GetInstance().GetCurrent();
    DDViewManager* vm = ViewManager();
    if (!service || !vm)
        return 1;
    ListHandleManager& lists = service->GetListHandleManager();
    const bool taskList = vm->GetViewMode() == VIEW_TASKDETAIL;
    // The method returns 0 when the handle resolves to an object and 1 otherwise. In the task list
    // only podcast items become current; other kinds change nothing but still return 0.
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
    // A handle with no object at channel level, for example in an empty list, clears both
    // selections. At item level the old selection stays.
    if (!taskList && lists.IsChannelLevel()) {
        lists.SetCurrentChannel(0);
        lists.SetCurrentItem(0);
    }
    return 1;
}

LRESULT CMainFrame::OnListOpen(uint32_t handle, LONG select) {
    Service* service = ServiceAgent::GetInstance().GetCurrent();
    DDViewManager* vm = ViewManager();
    Data* object = Object(handle);
    // An open during animation, or on a handle with no object, is refused with 1.
    if (!object || !service || !vm || vm->IsAnimating())
        return 1;
    if (IsChannelKind(object->GetKind())) {
        CWaitCursor wait;
        // Opening a channel loads its items, passing select through. An item kind opens the list
        // manager's current item, not the handle itself.
        service->ReloadCurrentItems(select, NOTIFY_ITEMS_RELOADED, 1);
    } else if (IsItemKind(object->GetKind())) {
        OpenCurrentItem();
    }
    return 0;
}

LRESULT CMainFrame::OnViewTapHold(HWND sender, const POINT* point) {
    DDViewManager* vm = ViewManager();
    if (!sender || !point || !vm)
        return 1;
    // (-1, -1): where the selection is (the menu key); a list without a selected row has no menu.
    if (point->x == -1 && point->y == -1) {
        const CViewList* list = dynamic_cast<const CViewList*>(vm->GetActiveView());
        if (!list || list->GetSelection() < 0 ||
            list->GetSelection() >= static_cast<int>(list->GetRows().size()))
            return 1;
    } else {
        // A real tap-and-hold lets the view manager act on that point first; the menu then uses
        // whatever selection the list manager holds.
        vm->OnTapAndHold(point->x, point->y);
    }
    ShowContextMenu();
    return 0;
}

LRESULT CMainFrame::OnShowTaskList() {
    Service* service = ServiceAgent::GetInstance().GetCurrent();
    DDViewManager* vm = ViewManager();
    if (!service || !vm)
        return 1;
    ListHandleManager& lists = service->GetListHandleManager();
    // The task list is shown for the current channel at channel level and for the current item
    // otherwise. The agent then gets WM_TASK_PROGRESS with 1, and the bar is rebuilt for the new
    // view.
    vm->ShowTaskList(lists.IsChannelLevel() ? lists.GetCurrentChannel() : lists.GetCurrentItem());
    SendAgentCommand(WM_TASK_PROGRESS, 1);
    UpdateMenuBar();
    return 0;
}

// ---- menus ---------------------------------------------------------------------------------------

int CMainFrame::MenuBarId(int viewMode, bool tabBarCollapsed) {
    // The result is a positive resource id, 0 for the task-detail bar built at run time, or -1 (an
    // empty bar) for any other view mode.
    switch (viewMode) {
    case VIEW_MENU:
        return static_cast<int>(IDR_MENU_BAR_POPUP);
    case VIEW_CHANNELS:
        // Only the channel list has two bars: one with the tab bar folded and one with it shown.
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

void CMainFrame::UpdateMenuBar() {
    if (!m_hWnd)
        return;
    // A modal window is over the frame: a new bar now would lie over that window and take the
    // keys from it. The bar follows when the frame is enabled again.
    if (!IsWindowEnabled(m_hWnd)) {
        // The pending rebuild is recorded here for when the frame is enabled again.
        menuBarDue_ = true;
        return;
    }
    menuBarDue_ = false;
    DDViewManager* vm = ViewManager();
    // Without a view manager the bar is empty.
    const int id = vm ? MenuBarId(vm->GetViewMode(), vm->IsTabBarCollapsed()) : -1;
    ShowMenuBar(id);
}

void CMainFrame::ShowMenuBar(int menuId) {
    SHMENUBARINFO info;
    info.cbSize = SHMENUBARINFO_PLATFORM_SIZE;
    info.hwndParent = m_hWnd;
    info.hInstRes = MenuModule();
    LoadedMenu runTime;
    // -1 gives an empty bar. 0 builds a one-row menu whose Back row sends IDM_CANCEL_MENU, which
    // closes the overlay. A positive id is used as the menu resource.
    if (menuId < 0) {
        info.dwFlags = SHCMBF_EMPTYBAR;
    } else if (menuId == 0) {
        // The task list's bar is made here: one key that leaves the list.
        runTime = LoadedMenu(CreateMenu());
        const std::u16string back = LoadLocalizedString(IDS_BACK);
        AppendMenu(runTime.Get(), MF_STRING, IDM_CANCEL_MENU, back.c_str());
        info.dwFlags = SHCMBF_HMENU;
        // With SHCMBF_HMENU, the menu handle travels in nToolBarId.
        info.nToolBarId = reinterpret_cast<UINT_PTR>(runTime.Get());
    } else {
        info.dwFlags = SHCMBF_HMENU;
        info.nToolBarId = static_cast<UINT_PTR>(menuId);
    }
    // On failure the old bar and taskListBar_ stay as they were, and the menu just built is
    // destroyed when runTime leaves scope.
    if (!SHCreateMenuBar(&info))
        return;
    // The old bar is gone now; the run-time menu it read may go too.
    taskListBar_ = std::move(runTime);
}

UINT CMainFrame::SoftkeyMenuId(uint32_t serviceId, bool channelLevel) {
    // Each service has a channel-level and an entry-level menu; an unknown id gives 0, and the
    // softkey then shows nothing.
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

void CMainFrame::OnMenuSoftkey() {
    DDViewManager* vm = ViewManager();
    Service* service = ServiceAgent::GetInstance().GetCurrent();
    if (!vm || !service || vm->IsAnimating())
        return;
    ListHandleManager& lists = service->GetListHandleManager();
    const UINT id = SoftkeyMenuId(service->GetId(), lists.IsChannelLevel());
    // Id 0 yields an empty holder. A menu without a first sub-menu ends the command, and the
    // holder destroys whatever was loaded.
    LoadedMenu menu(id ? LoadMenu(MenuModule(), MAKEINTRESOURCE(id)) : nullptr);
    if (!menu.Rows())
        return;
    // The popup is given the current channel handle at both list levels.
    vm->ShowPopupMenu(lists.GetCurrentChannel(), menu.Rows());
    // The bar is rebuilt after the popup so that it follows the view mode the popup leaves.
    UpdateMenuBar();
}

LoadedMenu CMainFrame::LoadContextMenu(HINSTANCE module, Data& object, int platformVersion,
                                       CRegData& settings) {
    const uint32_t kind = object.GetKind();
    UINT id = 0;
    // RSS and podcast channels share one context menu. Any kind not listed gets an empty result,
    // and no menu appears.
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
    // A resource without a first sub-menu gives an empty result; the holder destroys what was
    // loaded.
    if (!rows)
        return {};

    const auto* entry = dynamic_cast<const Item*>(&object);
    // Only Item objects can carry the null-link marker; for any other object this stays false.
    const bool nullLink = entry && entry->GetLink() == READER_NULL_LINK;
    // For a podcast item, the play row depends on its enclosure and state. With no enclosure link,
    // the row goes. With a state strictly between DATA_STATE_IDLE and DATA_STATE_DONE, it becomes
    // Stop download. With DATA_STATE_DONE it stays Play, and with any other state it becomes
    // Download.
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
    // Playlist items never offer Share; below kShareFromPlatform no kind does.
    if (kind == KIND_PLAY_ITEM)
        RemoveCommand(rows, IDM_SHARE);
    if (nullLink)
        RemoveCommand(rows, IDM_FULL_PAGE);
    if (platformVersion < kShareFromPlatform)
        RemoveCommand(rows, IDM_SHARE);

    // The stored view mode gets its check mark; a mode the entry cannot be opened in goes back to
    // the summary first.
    if (IsItemKind(kind)) {
        // For example, a podcast item with stored mode 1, or an RSS item with mode 2, resets the
        // stored mode to 0 and checks Summary.
        int mode = settings.GetItemViewMode();
        const bool episodes = IsPodcastOrPlaylistEntry(kind);
        if ((!episodes && mode == 2) || (episodes && mode == 1)) {
            mode = 0;
            settings.SetItemViewMode(0);
        }
        UINT checked = 0;
        if (mode == 0)
            checked = IDM_SUMMARY;
        else if (mode == 1)
            checked = IDM_TEXT_ONLY;
        else if (mode == 2)
            checked = IDM_PLAY;
        if (checked)
            CheckMenuItem(rows, checked, MF_BYCOMMAND | MF_CHECKED);
    }
    // The holder moves out to the caller, which keeps the menu alive while it is shown.
    return menu;
}

void CMainFrame::ShowContextMenu() {
    DDViewManager* vm = ViewManager();
    Service* service = ServiceAgent::GetInstance().GetCurrent();
    // While the view manager holds its overlay lock, no context menu opens.
    if (!vm || !service || vm->GetOverlayLock())
        return;
    ListHandleManager& lists = service->GetListHandleManager();
    // The object comes from the current channel at channel level, otherwise from the current item,
    // matching what the menu commands act on.
    const uint32_t handle = lists.IsChannelLevel() ? lists.GetCurrentChannel() : lists.GetCurrentItem();
    Data* object = Object(handle);
    if (!object)
        return;
    LoadedMenu menu = LoadContextMenu(MenuModule(), *object, GetPlatformVersion(), *settings_);
    if (!menu.Rows())
        return;
    vm->ShowPopupMenu(handle, menu.Rows());
    // As with the softkey menu, the bar is rebuilt after the popup is shown.
    UpdateMenuBar();
}
