// The view manager's lists, popup menu, task list and task strip, start-up screen and tab bar.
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

// Menu and task detail are the overlay modes. Showing a list while one is open refreshes that list
// quietly instead of switching to it, and opening an overlay saves the mode beneath it only once.
bool IsOverlayMode(int mode) {
    return mode == VIEW_MENU || mode == VIEW_TASKDETAIL;
}

bool SameRect(const RECT& a, const RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// In the entry modes the title bar shows the saved channel title and counts, which CloseOverlay
// puts back.
bool IsEntryMode(int mode) {
    return mode == VIEW_NEWS || mode == VIEW_PODITEMS || mode == VIEW_LIBITEMS;
}

} // namespace

// ---- Lists -------------------------------------------------------------------------------------

namespace {

// The row index of a handle; 0 when no row has it.
int IndexOf(const std::vector<ListRow>& rows, uint32_t handle) {
    // A linear scan; when handles repeat, the first matching row wins.
    for (size_t i = 0; i < rows.size(); ++i)
        if (rows[i].handle == handle)
            return static_cast<int>(i);
    return 0;
}

// A row is added only when the pool's object for the handle is a T. A stale handle, or one of
// another kind, is skipped, so rows can be fewer than handles and indexes must come from IndexOf,
// not from the handle list.
template <class T, class Build> void AddRow(std::vector<ListRow>& rows, uint32_t handle, Build build) {
    auto* object = dynamic_cast<T*>(ResourcePool::GetInstance().GetDataByHandle(handle));
    if (!object)
        return;
    ListRow row;
    row.id = object->GetId();
    row.handle = handle;
    build(row, *object);
    rows.push_back(std::move(row));
}

} // namespace

void DDViewManager::ShowChannels(ListHandleManager* list, int reason, int direction) {
    if (!list || !channelList_)
        return;
    // From an overlay the channel list is filled without becoming the view, so the menu or task
    // detail stays on top.
    if (IsOverlayMode(viewMode_))
        reason = ROWS_SELECT_QUIET;
    else
        SetViewMode(VIEW_CHANNELS);
    // Rows read the objects that refresh and download workers change under the lists' lock.
    CSingleLock lock(list->GetLock());
    HandleList handles;
    list->GetChannelHandles(handles);
    const uint32_t current = list->GetCurrentChannel();
    std::vector<ListRow> rows;
    for (uint32_t h : handles)
        AddRow<Channel>(rows, h, [](ListRow& row, const Channel& c) { BuildChannelRow(row, c); });
    // The selection follows the current channel; when no row has it, the first row is selected.
    const int index = IndexOf(rows, current);
    channelList_->SetPositionText(u"");
    channelList_->SetRows(std::move(rows), reason, direction, index);
}

void DDViewManager::ShowItems(ListHandleManager* list, int reason, int direction) {
    if (!list)
        return;
    // Rows read the objects that refresh and download workers change under the lists' lock.
    CSingleLock lock(list->GetLock());
    HandleList channels, items;
    list->GetChannelHandles(channels);
    list->GetItemHandles(items);
    const uint32_t currentChannel = list->GetCurrentChannel();
    const uint32_t currentItem = list->GetCurrentItem();
    // Item rows need the current channel's kind to pick the list and the row builder; without a
    // live channel nothing changes, not even the view mode.
    auto* channel = dynamic_cast<Channel*>(ResourcePool::GetInstance().GetDataByHandle(currentChannel));
    if (!channel)
        return;
    channel->ResetState();
    int mode = 0;
    CViewList* view = nullptr;
    // RSS and watch channels go to the news list, pod and play channels to the pod item list, and
    // library channels to the library list; any other kind leaves the screen as it was.
    switch (channel->GetKind()) {
    case KIND_RSS_CHANNEL:
    case KIND_WATCH_CHANNEL:
        mode = VIEW_NEWS;
        view = newsList_;
        break;
    case KIND_POD_CHANNEL:
    case KIND_PLAY_CHANNEL:
        mode = VIEW_PODITEMS;
        view = podItemList_;
        break;
    case KIND_LIB_CHANNEL:
        mode = VIEW_LIBITEMS;
        view = libItemList_;
        break;
    default:
        return;
    }
    if (!view)
        return;
    const bool stay = IsOverlayMode(viewMode_);
    if (stay)
        reason = ROWS_SELECT_QUIET;
    else
        SetViewMode(mode);

    std::vector<ListRow> rows;
    // A channel with no children gets an empty list, even when item handles are still held.
    if (channel->GetChildCount() > 0) {
        for (uint32_t h : items) {
            if (mode == VIEW_NEWS)
                AddRow<Item>(rows, h, [](ListRow& row, const Item& i) { BuildItemRow(row, i); });
            else if (mode == VIEW_PODITEMS)
                AddRow<PodItem>(rows, h, [](ListRow& row, const PodItem& i) { BuildPodItemRow(row, i); });
            else
                AddRow<LibItem>(rows, h, [](ListRow& row, const LibItem& i) { BuildLibItemRow(row, i); });
        }
    }
    const auto channelCount = static_cast<int>(channels.size());
    // find returns the end for a channel that is not listed, so the index equals the count and the
    // min below turns it into the last position. With five channels and the current one third, the
    // text reads "3/5".
    const auto channelIndex =
        static_cast<int>(std::find(channels.begin(), channels.end(), currentChannel) - channels.begin());
    view->SetPositionText(FormatW(u"%d/%d", std::min(channelIndex, channelCount - 1) + 1, channelCount));
    const int index = IndexOf(rows, currentItem);
    view->SetRows(std::move(rows), reason, direction, index);

    // The texts are kept so that CloseOverlay can restore them. A channel of 10 items with 4 read
    // gives "(6/10)"; a play channel gives just "(10)".
    const int all = channel->GetTotalCount();
    savedTitle_ = channel->GetTitle();
    savedSubtitle_ = channel->GetKind() == KIND_PLAY_CHANNEL
                         ? FormatW(u"(%d)", all)
                         : FormatW(u"(%d/%d)", all - channel->GetReadCount(), all);
    // While an overlay is open, its own title stays on the bar.
    if (!stay && titleBar_)
        titleBar_->SetTexts(savedTitle_, savedSubtitle_);
}

void DDViewManager::UpdateObjectRow(uint32_t handle) {
    // The row reads an object that refresh and download workers change under its service's lists lock.
    std::optional<CSingleLock> lock;
    // With no current service, the row is refreshed without a lock.
    if (Service* service = ServiceAgent::GetInstance().GetCurrent())
        lock.emplace(service->GetListHandleManager().GetLock());
    CViewList* active = AsList(activeView_);
    // An open menu's rows name the object they act on, but they are no row of it.
    if (active && active == popupMenu_.get())
        active = nullptr;
    // The active list is tried first. Only when it has no such row are the other lists tried, and
    // the first one that refreshes the row ends the search.
    if (!active || !active->RefreshRow(handle)) {
        for (CViewList* list :
             std::initializer_list<CViewList*>{channelList_, newsList_, podItemList_, libItemList_})
            if (list && list != active && list->RefreshRow(handle))
                break;
    }
    // Only a visible row of the on-screen list needs a redraw here.
    if (!IsOverlayMode(viewMode_) && active && active->IsRowVisible(handle))
        active->Redraw();
}

void DDViewManager::MoveSelection(bool down) {
    // An empty list is left alone, so no selection moves past its rows.
    if (CViewList* list = AsList(activeView_); list && !list->GetRows().empty())
        list->MoveSelection(down, true);
}

void DDViewManager::MoveSelectionLines(int lines) {
    if (CViewList* list = AsList(activeView_); list && !list->GetRows().empty())
        list->MoveSelectionLines(lines, true);
}

// The page size is the active list's visible line count, or 0 when the active view is not a list.
int DDViewManager::GetActiveListPage() const {
    const CViewList* list = AsList(activeView_);
    return list ? list->GetVisibleLines() : 0;
}

void DDViewManager::MoveChannelSelection(bool down) {
    if (channelList_ && !channelList_->GetRows().empty())
        channelList_->MoveSelection(down, false);
}

void DDViewManager::OpenSelection() {
    if (CViewList* list = AsList(activeView_))
        list->OpenCurrent();
}

void DDViewManager::ShowPopupMenu(uint32_t handle, HMENU menu) {
    if (!menu || !backBuffer_)
        return;
    // The panels are drawn into the back buffer first, so the lock screen's snapshot holds the
    // current screen behind the menu.
    for (DDrawPanel* p : shown_)
        p->Draw();
    // Any previous lock screen is dropped before a new one is made; when Create fails, the menu
    // opens with none.
    lockScreen_.reset();
    auto lock = std::make_unique<CViewLockScreen>(this);
    if (lock->Create(displayRect_.left, displayRect_.top, displayRect_.right, displayRect_.bottom)) {
        lock->Snapshot(backBuffer_.get());
        lockScreen_ = std::move(lock);
    }

    // Rows: every item with a command or a sub-menu; a separator marks the row before it.
    std::vector<ListRow> rows;
    const int count = std::max(GetMenuItemCount(menu), 0);
    for (int i = 0; i < count; ++i) {
        MENUITEMINFO info;
        info.fMask = MIIM_ID | MIIM_SUBMENU | MIIM_TYPE | MIIM_STATE;
        if (!GetMenuItemInfo(menu, static_cast<UINT>(i), TRUE, &info))
            continue;
        // Items with ID 0 and no sub-menu carry no action and are skipped like separators. A
        // leading separator has no row to mark, so it is dropped.
        if ((info.fType & MFT_SEPARATOR) || (info.wID == 0 && !info.hSubMenu)) {
            if ((info.fType & MFT_SEPARATOR) && !rows.empty())
                rows.back().separatorAfter = true;
            continue;
        }
        // The fixed buffer cuts texts to 255 characters.
        char16_t text[256] = {};
        GetMenuString(menu, static_cast<UINT>(i), text, 256, MF_BYPOSITION);
        ListRow row;
        row.title = text;
        row.id = static_cast<int32_t>(info.wID);
        row.handle = handle;
        // Only ids in kCheckedMenuIds get a check icon: 0 when checked, 1 when not. All other rows
        // keep ListRow's default icon.
        if (std::find(std::begin(kCheckedMenuIds), std::end(kCheckedMenuIds), info.wID) !=
            std::end(kCheckedMenuIds))
            row.icon = (info.fState & MFS_CHECKED) ? 0 : 1;
        rows.push_back(std::move(row));
    }

    const int n = static_cast<int>(rows.size());
    int textWidth = 0;
    for (const ListRow& row : rows)
        textWidth = std::max(textWidth, MeasureTextWidth(row.title));
    // The text is inset past an icon column only when some row has an icon of 0 or above.
    const bool icons =
        std::any_of(rows.begin(), rows.end(), [](const ListRow& row) { return row.icon >= 0; });
    const RECT r = PopupMenuRect(n, textWidth, icons);
    // A menu showing a different number of lines is rebuilt from scratch, since its height depends
    // on that number.
    if (popupMenu_ && popupMenu_->GetVisibleLines() != n)
        DeletePopupMenu();
    // The same rows in another width (other texts): the list is laid out again in place.
    if (popupMenu_ && !SameRect(r, popupMenu_->GetMenuRect()) &&
        !popupMenu_->Create(r.left, r.top, r.right, r.bottom))
        DeletePopupMenu();
    // If a new menu cannot be created, the call returns before the view mode changes.
    if (!popupMenu_) {
        auto popup = std::make_unique<CViewMenuList>(this);
        popup->SetSurface(backBuffer_);
        if (!popup->Create(r.left, r.top, r.right, r.bottom))
            return;
        popupMenu_ = std::move(popup);
    }
    popupMenu_->SetLockScreen(lockScreen_.get());
    // A menu opened over another overlay keeps the mode and object saved by the first one, so
    // closing returns to the list beneath both.
    if (!IsOverlayMode(viewMode_)) {
        savedMode_ = viewMode_;
        savedObject_ = handle;
    }
    SetViewMode(VIEW_MENU);
    popupMenu_->SetRows(std::move(rows), ROWS_RELOAD);
}

void DDViewManager::DeletePopupMenu() {
    if (!popupMenu_)
        return;
    // Animations on the menu are stopped, and the menu leaves the shown panels and the active view
    // before it is freed, so none of them keeps a pointer to it.
    StopAnimations(popupMenu_.get());
    std::erase(shown_, popupMenu_.get());
    if (activeView_ == popupMenu_.get())
        activeView_ = nullptr;
    popupMenu_.reset();
}

void DDViewManager::ShowTaskList(uint32_t handle) {
    if (!taskDetail_)
        return;
    // Old progress records are cleared and the list opens empty; rows then arrive through
    // UpdateTaskDetail.
    taskDetail_->ClearProgress();
    if (!IsOverlayMode(viewMode_)) {
        savedMode_ = viewMode_;
        savedObject_ = handle;
    }
    SetViewMode(VIEW_TASKDETAIL);
    if (titleBar_)
        titleBar_->SetTexts(LoadLocalizedString(IDS_TASK_LIST), u"");
    taskDetail_->SetRows({}, ROWS_REFRESH);
}

void DDViewManager::UpdateTaskDetail(const TaskProgress& record) {
    if (taskDetail_)
        taskDetail_->UpdateProgress(record);
}

void DDViewManager::HandTaskStrip() {
    // The strip's expanded flag is handed to the list inverted.
    if (CViewList* list = AsList(activeView_))
        list->SetTaskStrip(strip_.shown, !strip_.expanded, strip_.total, strip_.finished, strip_.groups);
}

// Three text lines plus a scaled 2-pixel pad at top and bottom, kept between 48 and 144 scaled
// pixels and never below 1. A text height of 20 at scale 1 gives 64; at scale 2 the same text
// gives 68, which is raised to the minimum of 96.
int DDViewManager::RowHeightFor(int textHeight, float scale) {
    auto scaled = [scale](int v) { return static_cast<int>(v * scale); };
    return std::max(std::clamp(3 * textHeight + 2 * scaled(2), scaled(48), scaled(144)), 1);
}

RECT DDViewManager::PopupMenuRect(int rows, int textWidth, bool icons) const {
    return PopupMenuRectFor(rows, GetRowHeight(), displayRect_, scale_, GetScreenDpi(), textWidth, icons);
}

RECT DDViewManager::PopupMenuRectFor(int rows, int rowHeight, const RECT& display, float scale, int dpi,
                                     int textWidth, bool icons) {
    // Sized from the row height the list itself uses, so every row shown fits whole and the menu
    // always has a line.
    auto scaled = [scale](int v) { return static_cast<int>(v * scale); };
    // A zero or negative row height is treated as 1.
    const int row = std::max(rowHeight, 1);
    const int w = display.right - display.left;
    const int h = display.bottom - display.top;
    // At most four rows show at once. When the rows shown would leave less than 100 scaled pixels
    // of the display, the count is set to 3.
    int shown = std::clamp(rows, 1, 4);
    if (row * shown > h - scaled(100))
        shown = 3;
    // The height is the shown rows plus the menu margin above and below. Four 64-pixel rows at
    // scale 1 give 256 plus twice kMargin.
    const int height = row * shown + 2 * scaled(CViewMenuList::kMargin);
    // The usual width, or as wide as the longest text needs (with the scroll bar when the rows do
    // not all show), but never wider than the screen less a small border.
    int width = dpi == 128 ? 180 : scaled(300);
    if (textWidth > 0) {
        const int needed = 2 * scaled(CViewMenuList::kMargin) +
                           scaled(icons ? CViewMenuList::kTextLeftAfterIcon : CViewMenuList::kTextLeft) +
                           textWidth + scaled(CViewMenuList::kTextRight) + (rows > shown ? scaled(24) : 0) +
                           1;
        width = std::max(width, std::min(needed, w - 2 * scaled(8)));
    }
    // The menu is centred in the display rectangle.
    const int left = display.left + (w - width) / 2;
    const int top = display.top + (h - height) / 2;
    return RECT{left, top, left + width, top + height};
}

void DDViewManager::CloseOverlay() {
    if (!IsOverlayMode(viewMode_))
        return;
    // Leaving task detail sends the agent WM_TASK_PROGRESS with 0. Leaving the menu first detaches
    // the lock screen from the popup, since the popup holds only a pointer to it.
    if (viewMode_ == VIEW_TASKDETAIL) {
        SendToAgent(WM_TASK_PROGRESS, 0);
    } else {
        if (popupMenu_)
            popupMenu_->SetLockScreen(nullptr);
        lockScreen_.reset();
    }
    // The saved mode and object are read before they are cleared, and cleared before the frame is
    // told, so a handler that opens a new overlay keeps the values it saves.
    const int mode = savedMode_;
    const uint32_t object = savedObject_;
    SetViewMode(mode);
    savedMode_ = 0;
    savedObject_ = 0;
    if (IsEntryMode(mode) && titleBar_)
        titleBar_->SetTexts(savedTitle_, savedSubtitle_);
    // The frame is sent the saved object in WM_LIST_SELECT.
    if (frameWindow_)
        SendMessage(frameWindow_, WM_LIST_SELECT, object, 1);
    // The frame's handler may have ended the screen.
    if (HasInstance() && Instance() == this)
        Redraw();
}

// ---- Start-up ------------------------------------------------------------------------------------

void DDViewManager::ShowStartup(int mode) {
    if (!startup_)
        return;
    // The mode is set directly, not through SetViewMode, and the shown panels are cleared, so the
    // start-up panel is drawn alone.
    viewMode_ = mode;
    shown_.clear();
    // The images are released and loaded again, so a repeated start-up screen begins from fresh
    // images.
    startup_->ReleaseImages();
    startup_->LoadImages();
    startup_->SetLoading(true);
    shown_.push_back(startup_);
    // The first frame is drawn before the animation starts.
    Redraw();
    startup_->StartAnimation();
}

void DDViewManager::EndStartup() {
    // Input is unblocked and the panel freed; the pointer is nulled so ShowStartup does nothing
    // afterwards.
    inputBlocked_ = false;
    DeletePanel(startup_);
    startup_ = nullptr;
}

// ---- Tab bar -------------------------------------------------------------------------------------

void DDViewManager::SelectTab(int code) {
    // Tab changes are ignored while any animation runs.
    if (tabBar_ && !IsAnimating())
        tabBar_->SelectTab(code);
}

bool DDViewManager::IsTabBarCollapsed() const {
    return tabBar_ && tabBar_->IsCollapsed();
}

int DDViewManager::GetTabBarHeight() const {
    // The height is 50 scaled pixels when collapsed and 100 when expanded; a missing tab bar
    // counts as expanded.
    return Scale(IsTabBarCollapsed() ? 50 : 100);
}

// ---- Task strip ----------------------------------------------------------------------------------

void DDViewManager::SetTaskSummary(const TaskProgress& summary) {
    // A negative total becomes 0, and finished is held within 0 to total. So 7 finished of 5
    // becomes 5 of 5, which hides the strip and zeroes both counts.
    strip_.total = std::max<int>(summary.total, 0);
    strip_.finished = std::clamp<int>(summary.finished, 0, strip_.total);
    if (strip_.total == strip_.finished) {
        strip_.shown = false;
        strip_.total = strip_.finished = 0;
    } else {
        strip_.shown = true;
    }
    strip_.groups = summary.unfinishedGroups;
    // Sync is applied after the counts, so sync mode can show the strip again even when every task
    // has finished.
    UpdateSyncStrip();
    HandTaskStrip();
    if (activeView_)
        activeView_->Redraw();
}

void DDViewManager::UpdateSyncStrip() {
    const auto sync = std::find(strip_.groups.begin(), strip_.groups.end(), TASK_GROUP_SYNC);
    const bool listed = sync != strip_.groups.end();
    // Out of sync mode, the sync group leaves the strip only once no sync tasks remain. In sync
    // mode it is added once, and the strip shows.
    if (!syncMode_ && listed) {
        if (CountTasks(TASK_CAT_SYNC) == 0) {
            strip_.shown = false;
            strip_.groups.erase(sync);
        }
    } else if (syncMode_ && !listed) {
        strip_.shown = true;
        strip_.groups.push_back(TASK_GROUP_SYNC);
    }
}

void DDViewManager::SetSyncMode(bool on) {
    const bool changed = on != syncMode_;
    syncMode_ = on;
    UpdateSyncStrip();
    HandTaskStrip();
    // Only a real change redraws, though the strip state is handed to the list either way.
    if (changed && activeView_)
        activeView_->Redraw();
}
