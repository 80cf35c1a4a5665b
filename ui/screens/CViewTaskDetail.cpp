/*
 * Lists background tasks from progress records, kept one per task group. Each update rebuilds
 * every row: a header per known group with its waiting and completed counts, then an indented row
 * per running task whose object still exists, filled from that channel, episode or news entry.
 * Rows draw the title and detail on two lines, and only episode rows open.
 */
#include "ui/screens/CViewTaskDetail.h"

#include "platform/kernel/Debug.h"
#include "platform/text/Text.h"
#include "resources/StringTable.h"
#include "runtime/ServiceAgent.h"
#include "storage/Channel.h"
#include "storage/PodItem.h"
#include "storage/ResourcePool.h"
#include "ui/screens/DDMessages.h"
#include "ui/screens/DDViewHost.h"

namespace {
constexpr COLORREF kWhite = 0xFFFFFF;
constexpr COLORREF kDetailText = 0xA6A6A6;
} // namespace

CViewTaskDetail::CViewTaskDetail(DDViewHost* owner)
    : CViewList(VIEW_TASKDETAIL, IconStrip{2048, 2049, u"task_detail.png", kRowColor, kSelectionBrush},
                owner) {
    // This list has no landscape rule, no task strip and no empty-list text.
    landscapeRule_ = false;
    taskStripAllowed_ = false;
    emptyTextShown_ = false;
}

CViewTaskDetail::~CViewTaskDetail() {
    DebugTrace(u"CViewTaskDetail::~CViewTaskDetail. \n");
}

void CViewTaskDetail::UpdateProgress(const TaskProgress& progress) {
    // One record per group. For example, a second refresh record overwrites the first, while a
    // first download record is appended after it.
    auto same = std::find_if(progress_.begin(), progress_.end(),
                             [&](const TaskProgress& p) { return p.group == progress.group; });
    if (same != progress_.end())
        *same = progress;
    else
        progress_.push_back(progress);
    // Rows follow the order in which their groups first arrived.
    SetRows(BuildRows(), ROWS_REFRESH);
}

std::vector<ListRow> CViewTaskDetail::BuildRows() const {
    std::vector<ListRow> rows;
    // Loaded once per rebuild and reused for every header.
    const std::u16string waiting = LoadLocalizedString(IDS_TASK_WAITING);
    const std::u16string completed = LoadLocalizedString(IDS_TASK_COMPLETED);
    for (const TaskProgress& p : progress_) {
        ListRow header;
        switch (p.group) {
        case TASK_GROUP_REFRESH:
            header.icon = ICON_REFRESH;
            header.title = LoadLocalizedString(IDS_TASK_CHANNEL_REFRESH);
            break;
        case TASK_GROUP_DOWNLOAD:
            header.icon = ICON_DOWNLOAD;
            header.title = LoadLocalizedString(IDS_TASK_EPISODE_DOWNLOAD);
            break;
        case TASK_GROUP_SYNC:
            header.icon = ICON_SYNC;
            header.title = LoadLocalizedString(IDS_TASK_SYNCHRONIZATION);
            break;
        default:
            // An unknown group is skipped together with its running tasks; continue here leaves
            // the switch and moves to the next record.
            continue;
        }
        // Each count is formatted into its own localized string, and the two are joined by a
        // space.
        header.detail = FormatW(waiting, static_cast<int>(p.queued)) + u" " +
                        FormatW(completed, static_cast<int>(p.finished));
        rows.push_back(std::move(header));
        for (DWORD key : p.runningKeys) {
            // A task whose object is gone by now has nothing to show.
            Data* data = ResourcePool::GetInstance().GetDataByHandle(key);
            if (!data)
                continue;
            // Its task changes the object under the lists' lock of the service it belongs to.
            const ServiceListsLock lists(data->GetKind() & ~KIND_GROUP_MASK);
            ListRow row;
            row.handle = key;
            row.id = data->GetId();
            row.indented = true;
            const uint32_t kind = data->GetKind();
            // Playlist entries count as podcast ones, so they get the podcast channel or episode
            // look.
            const bool podcast = (kind & (KIND_PODCAST | KIND_PLAYLIST)) != 0;
            // Channels are checked first, then podcast items, then other items; any other kind
            // gets no row.
            if (IsChannelKind(kind)) {
                BuildChannelRow(row, static_cast<const Channel&>(*data));
                row.icon = podcast ? ICON_PODCAST_CHANNEL : ICON_NEWS_CHANNEL;
            } else if (podcast && IsItemKind(kind)) {
                BuildPodItemRow(row, static_cast<const PodItem&>(*data));
                row.icon = ICON_EPISODE;
            } else if (IsItemKind(kind)) {
                BuildItemRow(row, static_cast<const Item&>(*data));
                row.icon = ICON_NEWS_ENTRY;
            } else {
                continue;
            }
            rows.push_back(std::move(row));
        }
    }
    return rows;
}

void CViewTaskDetail::DrawItemText(HDC hdc, const ListRow& row, const RECT& cell, int inset) {
    const int textHeight = owner_->GetTextHeight();
    const int left = cell.left + S(64);
    // Text starts S(64) in and keeps at least S(8), or the inset if that is larger, from the right
    // edge.
    const int right = cell.right - std::max(inset, S(8));
    SetTextColor(hdc, kWhite);
    RECT title{left, cell.top + inset, right, cell.top + inset + textHeight};
    DrawText(hdc, row.title.c_str(), -1, &title, DT_SINGLELINE | DT_END_ELLIPSIS | DT_NOPREFIX);
    if (row.detail.empty())
        return;
    SetTextColor(hdc, kDetailText);
    // The detail is a second line, right-aligned in grey.
    RECT detail{left, title.bottom, right, title.bottom + textHeight};
    DrawText(hdc, row.detail.c_str(), -1, &detail, DT_SINGLELINE | DT_RIGHT | DT_END_ELLIPSIS | DT_NOPREFIX);
}

void CViewTaskDetail::OpenCurrent() {
    // Header, channel and news entry rows do nothing when opened.
    if (selection_ >= 0 && selection_ < static_cast<int>(rows_.size()) &&
        rows_[selection_].icon == ICON_EPISODE)
        CViewList::OpenCurrent();
}
