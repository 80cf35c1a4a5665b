// The background-task list: per task group a header row with its waiting and completed counts, and
// an indented row for each running task's channel or entry.
#pragma once

#include "runtime/TaskTypes.h"
#include "ui/screens/CViewList.h"

#include <vector>

class CViewTaskDetail : public CViewList {
public:
    explicit CViewTaskDetail(DDViewHost* owner = nullptr);
    ~CViewTaskDetail() override;

    // Detail text below the title.
    void DrawItemText(HDC hdc, const ListRow& row, const RECT& cell, int inset) override;
    // Opens only episode rows.
    void OpenCurrent() override;

    // A group's progress replaces the group's earlier record (else it is appended); the rows are
    // rebuilt from every record.
    void UpdateProgress(const TaskProgress& progress);
    void ClearProgress() { progress_.clear(); }
    const std::vector<TaskProgress>& GetProgress() const { return progress_; }

    // Row icons of the task strip image "task_detail.png".
    enum Icon : int {
        ICON_REFRESH = 0,
        ICON_DOWNLOAD = 1,
        ICON_SYNC = 2,
        ICON_NEWS_CHANNEL = 3,
        ICON_PODCAST_CHANNEL = 4,
        ICON_NEWS_ENTRY = 5,
        ICON_EPISODE = 6,
    };

private:
    std::vector<ListRow> BuildRows() const;

    std::vector<TaskProgress> progress_;
};
