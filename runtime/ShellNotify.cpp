#include "runtime/ShellNotify.h"

#include "runtime/ShellListenerList.h"

#include <mutex>
#include <unordered_set>

namespace {

// The objects whose state notification is posted and not yet delivered.
std::mutex g_waitingLock;
std::unordered_set<DWORD> g_waiting;

} // namespace

ShellNotify::ShellNotify() {
    SetCategory(TASK_CAT_SHELL);
    SetPriority(TASK_PRIORITY_NORMAL);
}

ShellNotify::ShellNotify(int kind, DWORD serviceId, DWORD target, LONG arg) : ShellNotify() {
    kind_ = kind;
    arg_ = arg;
    SetServiceId(serviceId);
    SetTarget(target);
}

ShellNotify::~ShellNotify() {
    EndWaiting(); // one that never ran must not hold back the next
}

void ShellNotify::EndWaiting() {
    if (!waiting_)
        return;
    std::lock_guard lock(g_waitingLock);
    g_waiting.erase(GetTarget());
    waiting_ = false;
}

void ShellNotify::PostObjectState(DWORD serviceId, DWORD handle) {
    {
        std::lock_guard lock(g_waitingLock);
        if (!g_waiting.insert(handle).second)
            return;
    }
    auto notification = std::make_unique<ShellNotify>(NOTIFY_OBJECT_STATE, serviceId, handle);
    notification->waiting_ = true;
    notification.release()->Submit(); // the scheduler owns it from here on
}

int ShellNotify::Execute() {
    // Before the listeners read the state: a change after this posts a notification of its own.
    EndWaiting();
    ShellListenerList::GetInstance().NotifyAll(*this);
    return CTaskItem::Execute();
}
