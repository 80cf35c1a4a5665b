// What a modal box or dialog does to the windows behind it while it runs. It is modal to the
// window the person is using on its thread: its owner, or, when the owner is disabled because a
// modal window of the thread is up over it (a dialog over the main window), the innermost such
// window. That window is disabled until the modal run ends, and so takes no pen and no keys:
// neither its controls nor its softkey bar (MenuBar.h) answer. Windows of other threads are not
// disabled, so that nothing here waits for a thread that may be waiting for this one; the window
// server keeps input from them instead, as from every window behind the modal one (a worker's box
// covers the UI thread's windows too: WindowServer.h).
#pragma once

#include "platform/window/Window.h"

class ModalScope {
public:
    // Picks and disables the window the modal run is modal to, remembering the focus.
    explicit ModalScope(HWND owner);
    // Enables that window again, brings it to the front and puts the focus back.
    ~ModalScope();
    ModalScope(const ModalScope&) = delete;
    ModalScope& operator=(const ModalScope&) = delete;

    // The owner for the modal window: the one picked, or the given owner when it belongs to another
    // thread; null when the given one is gone (or stands for another process's window).
    HWND Owner() const { return owner_; }
    // The modal window once it exists: modal runs that start while it is up are modal to it.
    void Enter(HWND modal);

private:
    HWND owner_ = nullptr;
    bool ownerHere_ = false;
    bool disabled_ = false;
    bool entered_ = false;
    HWND previousFocus_ = nullptr;
};
