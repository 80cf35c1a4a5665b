#include "runtime/TaskItem.h"

#include "runtime/TaskAgent.h"
#include "runtime/TaskWorker.h"

#include <utility>

CTaskItem::CTaskItem() : completion_(CreateEvent(nullptr, FALSE, FALSE, nullptr)) {}

CTaskItem::~CTaskItem() {
    if (completion_)
        CloseHandle(completion_);
}

void CTaskItem::Run() {
    if (GetState() != TASK_STATE_CANCELLED) {
        SetState(TASK_STATE_RUNNING);
        SetState(Execute());
    }
    Complete();
}

int CTaskItem::Execute() {
    return IsCancelled() ? TASK_STATE_CANCELLED : TASK_STATE_DONE;
}

void CTaskItem::Cancel() {
    SetState(TASK_STATE_CANCELLED);
}

bool CTaskItem::Hand() {
    // The scheduler's answer is not waited for: a task it refuses later it ends itself, which
    // releases a waiter as a run would.
    if (PostAgentSubmit(this))
        return true;
    CompleteUnrun();
    Abandon();
    return false;
}

int CTaskItem::SubmitAndWait(DWORD seconds) {
    if (!Hand())
        return TASK_STATE_CANCELLED;
    DWORD ms = INFINITE;
    if (seconds != INFINITE)
        ms = seconds >= (INFINITE - 1) / 1000 ? INFINITE - 1 : seconds * 1000;
    WaitForSingleObject(completion_, ms);
    return GetState();
}

int CTaskItem::SubmitAndWaitAnswering() {
    constexpr DWORD kAnswerPeriodMs = 20;
    if (!Hand())
        return TASK_STATE_CANCELLED;
    while (WaitForSingleObject(completion_, kAnswerPeriodMs) == WAIT_TIMEOUT) {
        MSG msg;
        PeekMessage(&msg, nullptr, 0, 0, PM_NOREMOVE); // answers the sent messages only
    }
    return GetState();
}

void CTaskItem::Submit() {
    Hand();
    Release();
}

DWORD CTaskItem::GetCancelKey() const {
    return 0;
}

void CTaskItem::SetState(int state) {
    CSingleLock lock(lock_);
    state_ = state;
}

int CTaskItem::GetState() {
    CSingleLock lock(lock_);
    return state_;
}

void CTaskItem::Release() {
    bool selfOwned = false;
    {
        CSingleLock lock(lock_);
        released_ = true;
        selfOwned = orphaned_;
    }
    // The scheduler gave the task up while its creator still held it: the creator's release
    // is the last use, so the task owns itself here.
    if (selfOwned)
        delete this;
}

bool CTaskItem::IsReleased() {
    CSingleLock lock(lock_);
    return released_;
}

bool CTaskItem::IsCancelled() {
    return GetState() == TASK_STATE_CANCELLED;
}

void CTaskItem::Complete() {
    if (CTaskWorker* worker = std::exchange(runner_, nullptr))
        worker->Detach(this);
    SetEvent(completion_);
}

void CTaskItem::CompleteUnrun() {
    SetState(TASK_STATE_CANCELLED);
    SetEvent(completion_);
}

void CTaskItem::Abandon() {
    if (!deleteWhenDone_)
        return; // its creator destroys it
    bool deleteNow = false;
    {
        CSingleLock lock(lock_);
        deleteNow = released_;
        orphaned_ = !released_;
    }
    if (deleteNow)
        delete this;
}
