/*
 * Forwards each registration, removal and delivery to the single ShellListenerList, so both names
 * share one list and one lock.
 */
#include "runtime/ShellAgent.h"

#include "runtime/ShellListenerList.h"

ShellAgent& ShellAgent::GetInstance() {
    static ShellAgent agent;
    return agent;
}

int ShellAgent::AddListener(IShell* listener) {
    return ShellListenerList::GetInstance().AddListener(listener);
}

void ShellAgent::RemoveListener(IShell* listener) {
    ShellListenerList::GetInstance().RemoveListener(listener);
}

void ShellAgent::NotifyAll(ShellNotify& notification) {
    ShellListenerList::GetInstance().NotifyAll(notification);
}
