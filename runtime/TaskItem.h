// The base of every task: state, category, progress group, priority, the submit and release
// protocol that decides who owns a task, and its completion event.
#pragma once

#include "platform/kernel/Kernel.h"
#include "runtime/TaskTypes.h"

#include <string>

class CTaskWorker;

class CTaskItem {
public:
    CTaskItem();
    virtual ~CTaskItem();
    CTaskItem(const CTaskItem&) = delete;
    CTaskItem& operator=(const CTaskItem&) = delete;

    // Called once by the worker: Execute unless cancelled, then signal completion.
    virtual void Run();
    // The task's work; returns the new state. Overrides end with this default unless they
    // return a state of their own.
    virtual int Execute();
    // May be called from any thread.
    virtual void Cancel();
    // Submits and waits seconds x 1000 ms, or without a time-out for (DWORD)-1; returns the
    // state. The caller reads the outputs, then calls Release. A task the scheduler will never
    // run (it has shut down) ends TASK_STATE_CANCELLED; Release then frees it.
    virtual int SubmitAndWait(DWORD seconds);
    // SubmitAndWait without a time-out for the UI thread: while it waits, the messages that other
    // threads and processes send to the thread's windows are answered (posted ones stay queued),
    // so a long wait keeps nobody else waiting for it.
    int SubmitAndWaitAnswering();
    // Submits and lets go: from the call on the creator must not touch the task.
    virtual void Submit();
    // Key compared by WM_TASK_CANCEL_BY_KEY and the progress records.
    virtual DWORD GetCancelKey() const;

    void SetState(int state);
    int GetState();
    // Marks the task released: the scheduler deletes it once it has finished.
    void Release();
    bool IsReleased();
    bool IsCancelled();

    void SetName(std::u16string name) { name_ = std::move(name); }
    const std::u16string& GetName() const { return name_; }
    void SetCategory(int category) { category_ = category; }
    int GetCategory() const { return category_; }
    void SetGroup(int group) { group_ = group; }
    int GetGroup() const { return group_; }
    void SetPriority(int priority) { priority_ = priority; }
    int GetPriority() const { return priority_; }
    // Cleared: the scheduler does not keep the finished task and its creator destroys it.
    void SetDeleteWhenDone(bool keep) { deleteWhenDone_ = keep; }
    bool IsDeleteWhenDone() const { return deleteWhenDone_; }

private:
    friend class CTaskAgent;
    friend class CTaskWorker;

    // Lets the worker drop its reference before the event is signalled: a waiting creator may
    // free the task as soon as it wakes.
    void Complete();
    // Ends a task that will never run: cancelled, waiter released.
    void CompleteUnrun();
    // Submits without waiting for the scheduler's answer; false (the task ended as cancelled)
    // when the scheduler could not take it.
    bool Hand();
    // The scheduler gives a task it keeps up for good: a released task is deleted now, any
    // other one by its creator's Release.
    void Abandon();

    std::u16string name_ = u"DefaultTaskName";
    int state_ = 0;
    int category_ = TASK_CAT_GENERAL;
    int group_ = TASK_GROUP_NONE;
    int priority_ = TASK_PRIORITY_NORMAL;
    bool released_ = false;
    bool deleteWhenDone_ = true;
    bool orphaned_ = false; // guarded by lock_, like state_ and released_
    HANDLE completion_ = nullptr;
    CCriticalSection lock_;
    CTaskWorker* runner_ = nullptr; // set and read on the worker thread only
};
