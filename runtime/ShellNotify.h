// A UI notification: run on the notification worker, delivered to every registered IShell.
#pragma once

#include "runtime/Operation.h"
#include "runtime/TaskTypes.h"

#include <memory>

class ListHandleManager;

enum NotifyKind : int {
    NOTIFY_CHANNELS_RELOADED = 1,
    NOTIFY_ITEMS_RELOADED = 2,
    NOTIFY_BACK_TO_CHANNELS = 3,
    NOTIFY_CHANNELS_CHANGED = 4,
    NOTIFY_ITEMS_CHANGED = 5,
    NOTIFY_LIST_CHANGED = 6,
    NOTIFY_ITEM_VIEW_CHANGED = 7,
    NOTIFY_OBJECT_STATE = 8,
    NOTIFY_OBJECT_ADDED = 9,
    NOTIFY_TASK_SUMMARY = 10,
    NOTIFY_TASK_PROGRESS = 11,
};

class ShellNotify : public Operation {
public:
    ShellNotify();
    explicit ShellNotify(int kind, DWORD serviceId = 0, DWORD target = 0, LONG arg = 0);

    ~ShellNotify() override;

    // Delivers to every registered listener, then ends with the default result.
    int Execute() override;

    // Posts NOTIFY_OBJECT_STATE of the object unless one is still waiting to be delivered: the
    // listeners read the object's state when they get it, so the waiting one tells the newer
    // state too and a worker's steps cost one hand-off to the UI while it is busy.
    static void PostObjectState(DWORD serviceId, DWORD handle);

    int GetKind() const { return kind_; }
    void SetKind(int kind) { kind_ = kind; }
    LONG GetArg() const { return arg_; }
    void SetArg(LONG arg) { arg_ = arg; }
    // The posting service's list state; not owned.
    ListHandleManager* GetLists() const { return lists_; }
    void SetLists(ListHandleManager* lists) { lists_ = lists; }
    // Progress record carried by NOTIFY_TASK_SUMMARY and NOTIFY_TASK_PROGRESS; owned.
    const TaskProgress* GetPayload() const { return payload_.get(); }
    void SetPayload(std::unique_ptr<TaskProgress> payload) { payload_ = std::move(payload); }

private:
    int kind_ = 0;
    LONG arg_ = 0;
    ListHandleManager* lists_ = nullptr;
    std::unique_ptr<TaskProgress> payload_;
    bool waiting_ = false; // a posted object state that later ones are folded into
    // Leaves the set of objects with a state notification waiting.
    void EndWaiting();
};
