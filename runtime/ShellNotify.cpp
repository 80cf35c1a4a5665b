#include "runtime/ShellNotify.h"

#include "runtime/ShellListenerList.h"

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

int ShellNotify::Execute() {
    ShellListenerList::GetInstance().NotifyAll(*this);
    return CTaskItem::Execute();
}
