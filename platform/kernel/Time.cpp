// Clocks, local time and the 15-bit pseudo-random generator.
#include "platform/kernel/Time.h"

#include <chrono>
#include <ctime>
#include <mutex>
#include <shared_mutex>
#include <thread>

namespace {

std::atomic<TestClock*> g_clock{nullptr};
std::atomic<ClockChangeListener> g_listener{nullptr};

// Readers of the test clock hold it shared, so removing a clock waits for them to leave it.
std::shared_mutex& ClockMutex() {
    static std::shared_mutex m;
    return m;
}

// tzset and the conversions read process-wide zone state; tests change $TZ between calls.
std::mutex& ZoneMutex() {
    static std::mutex m;
    return m;
}

// Set while this thread is inside a clock call: a clock that notifies from Advance must not reach
// the listener then (Sleep notifies after leaving the clock; the listener takes other locks).
thread_local bool t_insideClock = false;

// Runs f on the installed test clock; false, without running it, when there is none.
template <class F> bool OnTestClock(F&& f) {
    if (!g_clock.load())
        return false;
    std::shared_lock lock(ClockMutex());
    TestClock* clock = g_clock.load();
    if (!clock)
        return false;
    t_insideClock = true;
    struct Reset {
        ~Reset() { t_insideClock = false; }
    } reset;
    f(clock);
    return true;
}

void NotifyListener(bool replaced) {
    if (t_insideClock)
        return;
    if (ClockChangeListener listener = g_listener.load())
        listener(replaced);
}

SYSTEMTIME FromTm(const std::tm& tm, int ms) {
    SYSTEMTIME st;
    st.wYear = static_cast<WORD>(tm.tm_year + 1900);
    st.wMonth = static_cast<WORD>(tm.tm_mon + 1);
    st.wDayOfWeek = static_cast<WORD>(tm.tm_wday);
    st.wDay = static_cast<WORD>(tm.tm_mday);
    st.wHour = static_cast<WORD>(tm.tm_hour);
    st.wMinute = static_cast<WORD>(tm.tm_min);
    st.wSecond = static_cast<WORD>(tm.tm_sec);
    st.wMilliseconds = static_cast<WORD>(ms);
    return st;
}

// Wall time in milliseconds; a test clock gives whole seconds.
int64_t WallMs() {
    int64_t seconds = 0;
    if (OnTestClock([&](TestClock* c) { seconds = c->WallTime(); }))
        return seconds * 1000;
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

int64_t FloorDiv(int64_t a, int64_t b) {
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)) ? 1 : 0);
}

// Offset of local time from UTC at a UTC instant, in seconds east of Greenwich.
long GmtOffset(int64_t utcSeconds) {
    std::lock_guard lock(ZoneMutex());
    tzset();
    std::time_t t = static_cast<std::time_t>(utcSeconds);
    std::tm tm{};
    if (!localtime_r(&t, &tm))
        return 0;
    return tm.tm_gmtoff;
}

std::atomic<uint32_t> g_randState{1};

} // namespace

DWORD GetTickCount() {
    DWORD tick = 0;
    if (OnTestClock([&](TestClock* c) { tick = c->TickCount(); }))
        return tick;
    using namespace std::chrono;
    return static_cast<DWORD>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

int64_t GetWallTime() {
    return FloorDiv(WallMs(), 1000);
}

namespace {
// The current wall time broken down in UTC or in the local zone.
SYSTEMTIME NowBrokenDown(bool local) {
    int64_t ms = WallMs();
    int64_t seconds = FloorDiv(ms, 1000);
    std::time_t t = static_cast<std::time_t>(seconds);
    std::tm tm{};
    if (local) {
        std::lock_guard lock(ZoneMutex());
        tzset();
        localtime_r(&t, &tm);
    } else {
        gmtime_r(&t, &tm);
    }
    return FromTm(tm, static_cast<int>(ms - seconds * 1000));
}
} // namespace

void GetSystemTime(SYSTEMTIME* st) {
    if (st)
        *st = NowBrokenDown(false);
}

void GetLocalTime(SYSTEMTIME* st) {
    if (st)
        *st = NowBrokenDown(true);
}

int64_t UtcToLocalSeconds(int64_t utcSeconds) {
    return utcSeconds + GmtOffset(utcSeconds);
}

int64_t LocalToUtcSeconds(int64_t localSeconds) {
    // Read the local clock face as broken-down time and let mktime find the instant; in a
    // repeated hour mktime picks one reading, in a skipped hour it moves forward.
    std::time_t asUtc = static_cast<std::time_t>(localSeconds);
    std::tm tm{};
    if (!gmtime_r(&asUtc, &tm))
        return localSeconds;
    tm.tm_isdst = -1;
    std::lock_guard lock(ZoneMutex());
    tzset();
    std::time_t t = mktime(&tm);
    if (t == static_cast<std::time_t>(-1))
        return localSeconds;
    return static_cast<int64_t>(t);
}

LONG GetTimeZoneBiasMinutes(int64_t atUtcSeconds) {
    return static_cast<LONG>(-GmtOffset(atUtcSeconds) / 60);
}

void Sleep(DWORD ms) {
    if (OnTestClock([&](TestClock* c) { c->Advance(ms); })) {
        NotifyListener(false);
        std::this_thread::yield();
        return;
    }
    if (ms == 0)
        std::this_thread::yield();
    else
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

int Rand15() {
    uint32_t state = g_randState.load(std::memory_order_relaxed);
    uint32_t next;
    do {
        next = state * 214013u + 2531011u;
    } while (!g_randState.compare_exchange_weak(state, next, std::memory_order_relaxed));
    return static_cast<int>((next >> 16) & RAND15_MAX);
}

void Srand15(unsigned seed) {
    g_randState.store(seed, std::memory_order_relaxed);
}

void SetTestClock(TestClock* clock) {
    {
        std::unique_lock lock(ClockMutex());
        g_clock.store(clock);
    }
    NotifyListener(true);
}

bool IsTestClockInstalled() {
    return g_clock.load() != nullptr;
}

void NotifyTestClockChanged() {
    NotifyListener(false);
}

void SetClockChangeListener(ClockChangeListener listener) {
    g_listener.store(listener);
}

DWORD ManualTestClock::TickCount() {
    return tick_.load();
}

int64_t ManualTestClock::WallTime() {
    return FloorDiv(wallMs_.load(), 1000);
}

void ManualTestClock::Advance(DWORD ms) {
    tick_.fetch_add(ms);
    wallMs_.fetch_add(ms);
    NotifyTestClockChanged();
}

void ManualTestClock::SetWallTime(int64_t seconds) {
    wallMs_.store(seconds * 1000);
    NotifyTestClockChanged();
}
