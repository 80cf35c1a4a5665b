#include "platform/window/Gesture.h"

#include "platform/kernel/ThreadQueue.h"
#include "platform/kernel/Time.h"
#include "platform/window/WindowServer.h"

#include <cstdlib>

namespace {
constexpr DWORD kPlatformRecordSize = 20;
}

DWORD SHRecognizeGesture(SHRGINFO* info) {
    if (!info || (info->cbSize != sizeof(SHRGINFO) && info->cbSize != kPlatformRecordSize) ||
        !IsWindow(info->hwndClient))
        return 0;
    WindowServer& server = WindowServer::Instance();
    const DWORD hold = (info->dwFlags & SHRG_LONGDELAY) ? kLongTapAndHoldMs : kTapAndHoldMs;
    const int tolerance = server.HoldTolerance();
    // The press may have ended already when this thread gets to it: its release time tells.
    WindowServer::PenState pen = server.Pen();
    const uint64_t press = pen.presses;
    const DWORD start = pen.downTick;
    auto queue = ThreadQueue::Current();
    // The hold is measured by the pen's own times: a release that this thread reads late still
    // ends the press when it happened.
    for (;;) {
        const uint64_t seen = queue->WakeCount();
        pen = server.Pen();
        // A box that came up took the press (WindowServer::TakePen): it holds nothing any more.
        if (pen.presses != press || pen.taken == press || std::abs(pen.at.x - pen.downAt.x) > tolerance ||
            std::abs(pen.at.y - pen.downAt.y) > tolerance)
            return 0;
        if (!pen.down) {
            if (pen.upTick - start < hold)
                return 0;
            break;
        }
        // Looking without removing also serves messages sent to this thread's windows meanwhile.
        MSG waiting;
        if (PeekMessage(&waiting, nullptr, WM_LBUTTONUP, WM_LBUTTONUP, PM_NOREMOVE)) {
            if (waiting.time - start < hold)
                return 0;
            break;
        }
        const DWORD elapsed = GetTickCount() - start;
        if (elapsed >= hold)
            break;
        queue->WaitForWake(seen, hold - elapsed);
    }
    if (!(info->dwFlags & SHRG_RETURNCMD)) {
        POINT p = info->ptDown;
        ClientToScreen(info->hwndClient, &p);
        const HWND target = (info->dwFlags & SHRG_NOTIFYPARENT) && GetParent(info->hwndClient)
                                ? GetParent(info->hwndClient)
                                : info->hwndClient;
        SendMessage(target, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(info->hwndClient), MAKELPARAM(p.x, p.y));
    }
    return GN_CONTEXTMENU;
}
