// Threads, message queues, timers, events and critical sections of the handheld platform.
//
// Every thread made by CreateThread has its message queue before its start routine runs, so a
// post right after creation is never lost. The queue also serves the window layer: messages for
// windows are kept in the same queue with their window handle.
#pragma once

#include "platform/kernel/Types.h"

// ---- messages ----
struct MSG {
    HWND hwnd = nullptr;
    UINT message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    DWORD time = 0;
};

constexpr UINT WM_NULL = 0x0000;
constexpr UINT WM_QUIT = 0x0012;
constexpr UINT WM_TIMER = 0x0113;
constexpr UINT WM_USER = 0x0400;
constexpr UINT WM_APP = 0x8000;

constexpr UINT PM_NOREMOVE = 0x0000;
constexpr UINT PM_REMOVE = 0x0001;

// Posts to a thread's queue. Never blocks; FALSE when the thread or its queue is gone.
BOOL PostThreadMessage(DWORD threadId, UINT msg, WPARAM wParam, LPARAM lParam);
// Blocks until a message arrives; FALSE when it is WM_QUIT, -1 on error.
BOOL GetMessage(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax);
// PM_REMOVE takes the message out; FALSE when none is waiting. WM_QUIT is returned as a message.
BOOL PeekMessage(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT removeFlags);
void PostQuitMessage(int exitCode);
// Whether a key was down as of the last key message this thread took from its queue (the high bit
// set when down), as the thread reads the keys in order: Shift and Control for now.
int16_t GetKeyState(int vk);
// Drops every message waiting in the calling thread's queue.
void DiscardThreadMessages();
// Creates the calling thread's queue if it has none (the main thread gets one on first use).
void EnsureThreadQueue();

// Thread timers (hwnd nullptr): the thread that set the timer gets WM_TIMER with wParam = the
// returned id and lParam = the callback, every period. At most one WM_TIMER per timer is pending
// at any time, and posted messages are read before it. SetTimer(nullptr, id) with the id of an
// existing timer of the thread gives it the new period; any other id makes a new timer with an
// id of the system's choosing (use the returned id). Under a test clock, timers follow that clock.
using TIMERPROC = void (*)(HWND, UINT, UINT_PTR, DWORD);
UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapseMs, TIMERPROC proc);
BOOL KillTimer(HWND hwnd, UINT_PTR id);
// Dispatches a thread message: calls the timer callback for a WM_TIMER that has one (only when
// wParam and lParam name a live timer of this thread with that callback).
LRESULT DispatchThreadMessage(const MSG* msg);

// ---- threads ----
using LPTHREAD_START_ROUTINE = DWORD (*)(void*);
constexpr DWORD CREATE_SUSPENDED = 0x4;

constexpr int THREAD_PRIORITY_TIME_CRITICAL = 0;
constexpr int THREAD_PRIORITY_HIGHEST = 1;
constexpr int THREAD_PRIORITY_ABOVE_NORMAL = 2;
constexpr int THREAD_PRIORITY_NORMAL = 3;
constexpr int THREAD_PRIORITY_BELOW_NORMAL = 4;
constexpr int THREAD_PRIORITY_LOWEST = 5;
constexpr int THREAD_PRIORITY_ABOVE_IDLE = 6;
constexpr int THREAD_PRIORITY_IDLE = 7;

HANDLE CreateThread(void* security, SIZE_T stackSize, LPTHREAD_START_ROUTINE start, void* param, DWORD flags,
                    DWORD* threadId);
DWORD ResumeThread(HANDLE thread);
DWORD GetCurrentThreadId();
DWORD GetThreadId(HANDLE thread);
BOOL SetThreadPriority(HANDLE thread, int priority); // recorded; the host scheduler may ignore it
int GetThreadPriority(HANDLE thread);
BOOL GetExitCodeThread(HANDLE thread, DWORD* code);
constexpr DWORD STILL_ACTIVE = 259;
constexpr int THREAD_PRIORITY_ERROR_RETURN = 0x7FFFFFFF;

// ---- waitable objects ----
constexpr DWORD WAIT_OBJECT_0 = 0;
constexpr DWORD WAIT_TIMEOUT = 258;
constexpr DWORD WAIT_FAILED = 0xFFFFFFFFu;
constexpr DWORD MAXIMUM_WAIT_OBJECTS = 64;

// Events: auto-reset releases one waiter and clears itself; a set before the wait persists.
HANDLE CreateEvent(void* security, BOOL manualReset, BOOL initialState, LPCWSTR name);
BOOL SetEvent(HANDLE event);
BOOL ResetEvent(HANDLE event);
// Threads are signalled when they end (join with a time-out), events when set.
DWORD WaitForSingleObject(HANDLE object, DWORD timeoutMs);
DWORD WaitForMultipleObjects(DWORD count, const HANDLE* objects, BOOL waitAll, DWORD timeoutMs);
BOOL CloseHandle(HANDLE object);

// ---- critical sections (recursive) ----
struct CRITICAL_SECTION {
    void* impl = nullptr;
};
void InitializeCriticalSection(CRITICAL_SECTION* cs);
void DeleteCriticalSection(CRITICAL_SECTION* cs);
void EnterCriticalSection(CRITICAL_SECTION* cs);
void LeaveCriticalSection(CRITICAL_SECTION* cs);
BOOL TryEnterCriticalSection(CRITICAL_SECTION* cs);

// RAII owner and guard of a critical section.
class CCriticalSection {
public:
    CCriticalSection() { InitializeCriticalSection(&cs_); }
    ~CCriticalSection() { DeleteCriticalSection(&cs_); }
    CCriticalSection(const CCriticalSection&) = delete;
    CCriticalSection& operator=(const CCriticalSection&) = delete;
    void Lock() { EnterCriticalSection(&cs_); }
    void Unlock() { LeaveCriticalSection(&cs_); }
    CRITICAL_SECTION* Get() { return &cs_; }

private:
    CRITICAL_SECTION cs_;
};

class CSingleLock {
public:
    explicit CSingleLock(CCriticalSection& cs) : cs_(cs) { cs_.Lock(); }
    ~CSingleLock() { cs_.Unlock(); }
    CSingleLock(const CSingleLock&) = delete;
    CSingleLock& operator=(const CSingleLock&) = delete;

private:
    CCriticalSection& cs_;
};

// Interlocked operations.
LONG InterlockedIncrement(volatile LONG* v);
LONG InterlockedDecrement(volatile LONG* v);
LONG InterlockedExchange(volatile LONG* v, LONG value);
