// Recursive critical sections and interlocked operations.
#include "platform/kernel/Kernel.h"

#include <atomic>
#include <mutex>

// Each section owns a heap-allocated recursive mutex, so the thread holding it may enter again. It
// must be initialized before any other call on it.
void InitializeCriticalSection(CRITICAL_SECTION* cs) {
    cs->impl = new std::recursive_mutex;
}

void DeleteCriticalSection(CRITICAL_SECTION* cs) {
    // Afterwards impl is null: deleting again does nothing, but the section must be initialized
    // again before it is entered.
    delete static_cast<std::recursive_mutex*>(cs->impl);
    cs->impl = nullptr;
}

void EnterCriticalSection(CRITICAL_SECTION* cs) {
    static_cast<std::recursive_mutex*>(cs->impl)->lock();
}

void LeaveCriticalSection(CRITICAL_SECTION* cs) {
    static_cast<std::recursive_mutex*>(cs->impl)->unlock();
}

BOOL TryEnterCriticalSection(CRITICAL_SECTION* cs) {
    // TRUE only when the caller now holds the section, including a thread that already held it.
    return static_cast<std::recursive_mutex*>(cs->impl)->try_lock() ? TRUE : FALSE;
}

LONG InterlockedIncrement(volatile LONG* v) {
    // Returns the value after the change, so a decrement returning 0 means this call made the
    // count zero.
    return __atomic_add_fetch(const_cast<LONG*>(v), 1, __ATOMIC_SEQ_CST);
}

LONG InterlockedDecrement(volatile LONG* v) {
    return __atomic_sub_fetch(const_cast<LONG*>(v), 1, __ATOMIC_SEQ_CST);
}

LONG InterlockedExchange(volatile LONG* v, LONG value) {
    // Returns the value held before the store.
    return __atomic_exchange_n(const_cast<LONG*>(v), value, __ATOMIC_SEQ_CST);
}
