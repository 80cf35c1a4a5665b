// Constants of the task engine and the two small records that cross the scheduler boundary.
#pragma once

#include "platform/kernel/Kernel.h"
#include "platform/kernel/Types.h"

#include <vector>

// Task states; 0 until the scheduler takes the task.
enum TaskState : int {
    TASK_STATE_QUEUED = 1,
    TASK_STATE_RUNNING = 2,
    TASK_STATE_DONE = 3,
    TASK_STATE_FAILED = 4,
    TASK_STATE_CANCELLED = 5,
};

// Categories select the worker thread that may run a task.
enum TaskCategory : int {
    TASK_CAT_ANY = -1, // filter of QueryValue: every category
    TASK_CAT_GENERAL = 0,
    TASK_CAT_DATABASE = 1, // one worker, so the stores are used by one thread at a time
    TASK_CAT_SHELL = 2,    // UI notifications
    TASK_CAT_PREEMPTIVE = 3,
    TASK_CAT_DYNAMIC_FIRST = 10, // from here on workers are made on demand
    TASK_CAT_REFRESH = 11,
    TASK_CAT_DOWNLOAD = 12,
    TASK_CAT_COMPACT = 13,
    TASK_CAT_SYNC = 14,
};

// Progress groups: the progress record that counts a task.
enum TaskGroup : int {
    TASK_GROUP_NONE = 0,
    TASK_GROUP_REFRESH = 1,
    TASK_GROUP_DOWNLOAD = 2,
    TASK_GROUP_SYNC = 3,
};

// Any value other than 0, 2 and 3 queues like TASK_PRIORITY_NORMAL.
enum TaskPriority : int {
    TASK_PRIORITY_LOW = 0,
    TASK_PRIORITY_NORMAL = 1,
    TASK_PRIORITY_HIGH = 2,
    TASK_PRIORITY_URGENT = 3, // front of the high queue
};

// Thread messages to the scheduler.
constexpr UINT WM_TASK_SUBMIT = WM_USER + 100; // 0x464
constexpr UINT WM_TASK_CANCEL_BY_KEY = WM_USER + 101;
constexpr UINT WM_TASK_CANCEL_CATEGORY = WM_USER + 102;
constexpr UINT WM_TASK_SHUTDOWN = WM_USER + 103;
constexpr UINT WM_TASK_CLEAR_ALL = WM_USER + 104;
constexpr UINT WM_TASK_PAUSE = WM_USER + 105;
constexpr UINT WM_TASK_RESUME = WM_USER + 106;
constexpr UINT WM_TASK_WORKER_READY = WM_USER + 107;
constexpr UINT WM_TASK_WORKER_DONE = WM_USER + 108;
constexpr UINT WM_TASK_FLUSH = WM_USER + 109;
constexpr UINT WM_TASK_COUNT = WM_USER + 110;
constexpr UINT WM_TASK_PROGRESS = WM_USER + 111; // 0x46F
// Thread message to a worker, on the worker's own queue.
constexpr UINT WM_WORKER_RUN = 0x46E;

constexpr UINT AGENT_TICK_MS = 1000;

// Request and result record of the synchronous scheduler commands. It lives on the sender's
// stack; the scheduler writes into it before it answers.
struct QueryValue {
    virtual ~QueryValue() = default;
    LONG value = 0;          // key for WM_TASK_CANCEL_BY_KEY, count written by WM_TASK_COUNT
    BYTE includeRunning = 0; // the cancel commands then also cancel running tasks
    LONG category = TASK_CAT_ANY;
};

// Progress record of one task group, kept by the scheduler and copied into notifications.
struct TaskProgress {
    LONG group = TASK_GROUP_NONE; // -1 in the summary record
    LONG total = 0;               // finished + running + queued
    LONG finished = 0;            // finished since the group last came to an end
    LONG queued = 0;
    BYTE done = 0; // detail progress reported complete; not posted again until reset
    std::vector<DWORD> runningKeys;
    std::vector<LONG> unfinishedGroups; // summary record only

    void Reset() {
        total = finished = queued = 0;
        done = 0;
        runningKeys.clear();
    }
    // The copy that goes out with a notification: group, counts and running keys.
    TaskProgress Copy() const {
        TaskProgress c;
        c.group = group;
        c.total = total;
        c.finished = finished;
        c.queued = queued;
        c.done = done;
        c.runningKeys = runningKeys;
        return c;
    }
};
