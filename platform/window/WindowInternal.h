// What the window server, the gesture recogniser, message boxes and the cross-process link need
// from the window table beyond the public calls. Not for use outside platform/.
#pragma once

#include "platform/window/Window.h"

#include <cstdint>
#include <string>
#include <vector>

namespace wininternal {

// Sets up the hooks between the kernel, the drawing layer and the window table (once).
void EnsureInstalled();

DWORD OwnerThread(HWND hwnd); // 0 when the window is gone
// The top-level window a child lies in (the window itself when it is no child).
HWND TopLevelOf(HWND hwnd);
// Live top-level windows of this process, front first.
std::vector<HWND> TopLevelWindows();
// The oldest live top-level window that is not a popup (the frame of a program).
HWND OldestFrameWindow();
// Marks a top-level window as a box or dialog in its modal run, or no longer.
void SetModal(HWND hwnd, bool modal);
// The front-most shown modal window, of any thread; null when none is up.
HWND FrontModal();
// Whether the modal window up in front takes input meant for `hwnd` away from it: true for every
// window except that modal window, what it owns, and the windows of its thread in front of it (a
// list or menu it opened). Any thread's window is blocked so: a worker's box covers the UI too.
bool BlockedByModal(HWND hwnd);
// The focus window of a thread, null when it has none.
HWND ThreadFocus(DWORD threadId);

// Marks every window under a screen rectangle for repainting and paints the bare screen there.
void RepaintScreenArea(const RECT& screenArea);
// Moves and sizes a top-level window from outside its thread: WM_SIZE is sent when the caller
// owns the window and posted otherwise, so the screen's thread never waits on a busy program.
void ResizeFromServer(HWND hwnd, const RECT& rect);

// Windows of other processes are local stand-ins that forward to them.
HWND MakeRemoteWindow(const std::string& socketPath, uint64_t remoteHandle);
bool IsRemoteWindow(HWND hwnd);
bool RemoteAddress(HWND hwnd, std::string& socketPath, uint64_t& remoteHandle);

} // namespace wininternal
