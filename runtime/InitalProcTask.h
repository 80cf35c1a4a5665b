// The start-up task: checks (and repairs) the databases and, when that succeeded, upgrades their
// schema, on the notification worker while the main frame shows its start-up screen. The
// databases-ready flag of DBAgent then holds the outcome.
#pragma once

#include "runtime/TaskItem.h"

class CInitalProcTask : public CTaskItem {
public:
    // Category TASK_CAT_SHELL, priority TASK_PRIORITY_NORMAL.
    CInitalProcTask();
    ~CInitalProcTask() override;

    int Execute() override;

    // The outcome is known once the task ended (or will never run): the main frame waits for this
    // before it reads the databases-ready flag, so a slow repair is not taken for a failed one.
    // True when it ended within `ms` (INFINITE waits for ever).
    static bool WaitUntilDone(DWORD ms);
    static bool IsDone();
    // A new start-up: the outcome is unknown again (the application calls it before submitting).
    static void ResetDone();
};
