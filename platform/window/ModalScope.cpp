#include "platform/window/ModalScope.h"

#include "platform/window/WindowInternal.h"
#include "platform/window/WindowServer.h"

#include <vector>

namespace {

// The modal windows running on this thread, innermost last.
thread_local std::vector<HWND> t_modals;

bool OnThisThread(HWND hwnd) {
    return hwnd && GetWindowThreadProcessId(hwnd, nullptr) == GetCurrentThreadId();
}

} // namespace

ModalScope::ModalScope(HWND owner) : previousFocus_(GetFocus()) {
    // The window coming up takes the pen from whatever held it, on any thread: a pressed button
    // lets go without clicking under it, a dragged thumb stops, an open list closes, a held row
    // opens no menu, and the next tap reaches the modal window instead of what held the pen.
    WindowServer::Instance().TakePen();
    if (owner && !GetWindowThreadProcessId(owner, nullptr))
        owner = nullptr; // gone, or a stand-in for another process's window
    ownerHere_ = OnThisThread(owner);
    if (ownerHere_) {
        owner = wininternal::TopLevelOf(owner);
        // An owner that a modal window already blocks is not what the person is using: a box owned
        // by the main window while a wizard page runs over it blocks the page.
        if (!IsWindowEnabled(owner))
            for (auto it = t_modals.rbegin(); it != t_modals.rend(); ++it)
                if (IsWindow(*it)) {
                    owner = *it;
                    break;
                }
        disabled_ = IsWindowEnabled(owner) != FALSE;
        if (disabled_)
            EnableWindow(owner, FALSE);
    }
    owner_ = owner;
}

ModalScope::~ModalScope() {
    if (entered_ && !t_modals.empty()) {
        wininternal::SetModal(t_modals.back(), false);
        t_modals.pop_back();
    }
    if (disabled_ && IsWindow(owner_))
        EnableWindow(owner_, TRUE);
    if (ownerHere_ && IsWindow(owner_))
        SetForegroundWindow(owner_);
    if (OnThisThread(previousFocus_) && IsWindow(previousFocus_))
        SetFocus(previousFocus_);
}

void ModalScope::Enter(HWND modal) {
    if (!modal || entered_)
        return;
    t_modals.push_back(modal);
    entered_ = true;
    // From here on nothing behind it takes input, whichever thread it belongs to.
    wininternal::SetModal(modal, true);
}
