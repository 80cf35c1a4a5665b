// Windows across processes of the device, and the single-instance check.
//
// A process whose top-level window has a title listens on a Unix-domain socket in
// <device root>/.device/windows/<pid>.sock. Another process finds such a window with FindWindow
// (by title, optionally class) and gets a local stand-in handle; PostMessage, SendMessage (with the
// handler's 32-bit result), SetForegroundWindow and IsWindow on it reach the real window, whose
// owner thread handles them as any sent message, modal loops included. SetForegroundWindow on a
// stand-in also brings the other process's host window in front of the desktop's other windows,
// with the keyboard. Only WM_COPYDATA carries memory across: its tag and exactly cbData bytes.
#pragma once

#include "platform/window/Window.h"

#include <memory>
#include <string>
#include <string_view>
#include <utility>

struct COPYDATASTRUCT {
    DWORD_PTR dwData = 0;
    DWORD cbData = 0;
    void* lpData = nullptr;
};
// Larger WM_COPYDATA payloads are refused (the send answers 0).
constexpr DWORD kMaxCopyDataBytes = 16u << 20;
// Every call to another process (connecting, sending, reading the answer) ends within this time:
// one that is stopped or stuck fails the call (0 / FALSE / null) with last error ERROR_TIMEOUT
// instead of holding the caller. A caller that gave up is not served late.
constexpr DWORD kCrossProcessTimeoutMs = 10000;

// Within its scope, calls of this thread to other processes end `ms` from its making at the latest,
// so that a series of calls keeps to one time limit.
class CrossProcessDeadline {
public:
    explicit CrossProcessDeadline(DWORD ms);
    ~CrossProcessDeadline();
    CrossProcessDeadline(const CrossProcessDeadline&) = delete;
    CrossProcessDeadline& operator=(const CrossProcessDeadline&) = delete;
    bool Passed() const;

private:
    int64_t previous_;
};

// Starts listening for other processes (once per process; the window layer calls it when a
// top-level window gets a title).
void PublishWindowsToOtherProcesses();
// At the program's end: takes no more requests and waits up to `ms` for those being answered;
// true when none is left.
bool StopServingOtherProcesses(DWORD ms);
// A process that is closing keeps its windows from other processes: a finder finds none of them
// and a bring-to-front is refused, so that a second start waits for this process's end instead of
// raising a window about to go. Other requests are still served. False again once the close is over.
void SetClosingToOtherProcesses(bool closing);
// The last work of a process that is ending while its windows still show (the compaction at exit):
// a bring-to-front asked by another process is refused, so that a second start waits for the end,
// while the windows are still found and answer. Ends with the close (SetClosingToOtherProcesses(false)).
void RefuseBringToFrontFromOtherProcesses();
// A titled top-level window of another process, as a local stand-in; null when none answers.
HWND FindWindowOfOtherProcess(LPCWSTR className, LPCWSTR windowName);

// The forwarding behind the window calls on stand-ins.
LRESULT RemoteSendMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
BOOL RemotePostMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
BOOL RemoteIsWindow(HWND hwnd);
BOOL RemoteSetForegroundWindow(HWND hwnd);

// A lock that one process of the device holds under a name, released when that process ends
// (however it ends). The lock file is not inherited by started programs.
class SingleInstanceLock {
public:
    // Null (last error ERROR_ALREADY_EXISTS) when another process holds the name.
    static std::unique_ptr<SingleInstanceLock> TryAcquire(std::u16string_view name);
    ~SingleInstanceLock();
    SingleInstanceLock(const SingleInstanceLock&) = delete;
    SingleInstanceLock& operator=(const SingleInstanceLock&) = delete;

private:
    SingleInstanceLock(int fd, std::u16string name) : fd_(fd), name_(std::move(name)) {}
    int fd_;
    std::u16string name_;
};

// Finds the running instance's window by its title and brings it to the front, trying every
// `intervalMs` (the instance may still be creating its window) for `timeoutMs` in all; false when
// it did not answer by then.
bool BringInstanceToFront(LPCWSTR title, DWORD timeoutMs = kCrossProcessTimeoutMs, DWORD intervalMs = 250);

// The start of a single instance: takes the lock `name`, or brings the window titled `title` of the
// process that holds it to the front. A holder that shows no such window (it is starting, or
// closing) is waited for until it shows one or ends and lets the lock go, trying every `intervalMs`
// for `timeoutMs` in all; a holder that answers that it is closing is waited for as long as it keeps
// answering so, `timeoutMs` past its last answer. The lock when taken; otherwise null with `raised`
// set when the window came to the front, or with last error ERROR_TIMEOUT when the holder did not
// answer in time (any other last error: the lock could not be taken at all).
std::unique_ptr<SingleInstanceLock> TakeInstanceOrBringToFront(std::u16string_view name, LPCWSTR title,
                                                               bool& raised,
                                                               DWORD timeoutMs = kCrossProcessTimeoutMs,
                                                               DWORD intervalMs = 50);
