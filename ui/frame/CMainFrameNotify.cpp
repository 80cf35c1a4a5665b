// The main frame's notifications from the services and the desktop-sync messages.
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
#include "ui/screens/DDMessages.h"
#include "ui/screens/DDViewManager.h"

#include "ui/frame/MainFrameSupport.h"
#include <algorithm>

using namespace mainframe;

// ---- notifications -------------------------------------------------------------------------------

void CMainFrame::Notify(ShellNotify& notification) {
    // Sent, not posted: the record belongs to the notification task until the UI thread is done.
    if (HWND hwnd = window_.load())
        ::SendMessage(hwnd, WM_SHELL_NOTIFY, reinterpret_cast<WPARAM>(&notification), 0);
}

// Returns 1 when it cannot act on the record (no window, record, current service or view manager,
// a record for another service, or a list kind without lists) and 0 otherwise; the record is read
// in place while the sender in Notify waits.
LRESULT CMainFrame::OnShellNotify(ShellNotify* record) {
    Service* service = ServiceAgent::GetInstance().GetCurrent();
    DDViewManager* vm = ViewManager();
    if (!m_hWnd || !record || !service || !vm)
        return 1;
    const int kind = record->GetKind();
    // A task summary updates the view and then goes on through the service check below like any
    // other kind, so it can still return 1 and otherwise ends by giving focus back to the lists;
    // task progress returns at once and leaves focus alone.
    if (kind == NOTIFY_TASK_SUMMARY) {
        if (const TaskProgress* summary = record->GetPayload())
            vm->SetTaskSummary(*summary);
    } else if (kind == NOTIFY_TASK_PROGRESS) {
        // Progress is applied only while the task detail view is showing; in any other view it is
        // dropped.
        if (const TaskProgress* progress = record->GetPayload();
            progress && vm->GetViewMode() == VIEW_TASKDETAIL)
            vm->UpdateTaskDetail(*progress);
        return 0;
    }
    // Records from a service other than the current one are refused, so work in another service
    // never redraws the lists on screen.
    if (record->GetServiceId() != service->GetId())
        return 1;

    ListHandleManager* lists = record->GetLists();
    const LONG arg = record->GetArg();
    // Kinds are tested as a numeric range, so any kind whose value lies between the reload and
    // item-view kinds must come with lists.
    if (!lists && kind >= NOTIFY_CHANNELS_RELOADED && kind <= NOTIFY_ITEM_VIEW_CHANGED)
        return 1;
    switch (kind) {
    case NOTIFY_CHANNELS_RELOADED:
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
    // A change at the level not on screen is ignored: channel changes redraw only at channel
    // level, item changes only below it.
    case NOTIFY_CHANNELS_CHANGED:
        if (lists && lists->IsChannelLevel())
            vm->ShowChannels(lists, 1, 0);
        break;
    case NOTIFY_ITEMS_CHANGED:
        if (lists && !lists->IsChannelLevel())
            vm->ShowItems(lists, 1, 0);
        break;
    case NOTIFY_LIST_CHANGED:
        // A general list change redraws whichever level the lists stand at now.
        if (lists && lists->IsChannelLevel())
            vm->ShowChannels(lists, 1, 0);
        else
            vm->ShowItems(lists, 1, 0);
        break;
    case NOTIFY_ITEM_VIEW_CHANGED:
        vm->ShowItems(lists, 1, 0);
        break;
    case NOTIFY_OBJECT_STATE:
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

// Redraws what an object's change touches at the current list level: at channel level only
// channels matter (a new one reloads the list, a changed one redraws its row); below it
// non-channel objects redraw their row, and the current channel in a finished state is reset and
// reloads its items.
void CMainFrame::UpdateObjectState(uint32_t handle, bool added) {
    Service* service = ServiceAgent::GetInstance().GetCurrent();
    DDViewManager* vm = ViewManager();
    Data* object = Object(handle);
    if (!object || !service || !vm)
        return;
    ListHandleManager& lists = service->GetListHandleManager();
    // Download and refresh workers change these states under the lists' lock.
    CSingleLock lock(lists.GetLock());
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

    if (object->GetKind() != KIND_POD_ITEM)
        return;
    const int32_t state = object->GetState();
    // Only a podcast entry that is idle or finished goes on; a queued or downloading one leaves
    // the reader's menu as it is.
    if (state != DATA_STATE_IDLE && state < DATA_STATE_FINISHED_MIN)
        return;
    if (handle == lists.GetCurrentItem())
        object->ResetState();
    if (readerWindow_)
        ::PostMessage(readerWindow_, WM_READER_REBUILDMENU, 0, 0);
}

// ---- desktop sync --------------------------------------------------------------------------------

LRESULT CMainFrame::OnSyncMessage(UINT msg) {
    DDViewManager* vm = ViewManager();
    // Start and end bracket the view's sync mode, dispatching first and setting or clearing the
    // mode after; only the check passes on the dispatcher's result, the other commands report
    // SYNC_OK.
    switch (msg) {
    case WM_SYNC_START:
        DispatchSyncCommand(WM_SYNC_START, u"");
        if (vm)
            vm->SetSyncMode(true);
        return SYNC_OK;
    case WM_SYNC_DATA:
    case WM_SYNC_UPDATE:
        DispatchSyncCommand(msg, u"");
        return SYNC_OK;
    case WM_SYNC_CHECK:
        return DispatchSyncCommand(WM_SYNC_CHECK, u"");
    case WM_SYNC_END:
    case WM_SYNC_CANCEL:
        DispatchSyncCommand(msg, u"");
        if (vm)
            vm->SetSyncMode(false);
        return SYNC_OK;
    case WM_SYNC_WAIT_START:
        return vm && vm->IsInputReady() ? SYNC_WAIT_READY : SYNC_WAIT_NOT_READY;
    case WM_SYNC_CHECK_CANCEL:
        return SYNC_CHECK_CANCEL_REPLY;
    case WM_SYNC_CLOSE:
    default:
        return SYNC_OK;
    }
}

LRESULT CMainFrame::OnCopyData(const COPYDATASTRUCT* data) {
    if (!data)
        return SYNC_OK;
    const UINT tag = static_cast<UINT>(data->dwData);
    switch (tag) {
    case WM_SYNC_DATA:
    case WM_SYNC_UPDATE:
    case WM_SYNC_FILE:
    case WM_SYNC_PROGRESS:
    case WM_SYNC_VER_CHECK:
        // Only these tags carry text, read up to the byte count or the first zero byte: six bytes
        // holding abc, a zero and de give abc.
        return DispatchSyncCommand(tag, CopyDataText(*data));
    default:
        return SYNC_OK;
    }
}
