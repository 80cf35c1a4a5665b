// Clocks of the handheld platform, replaceable by a test clock.
#pragma once

#include "platform/kernel/Types.h"

#include <atomic>
#include <cstdint>

// Milliseconds since start, 32 bits, wrapping.
DWORD GetTickCount();
// Seconds since 1 January 1970 UTC.
int64_t GetWallTime();
// Current time in UTC and in local time (TZ database, honouring $TZ).
void GetSystemTime(SYSTEMTIME* st);
void GetLocalTime(SYSTEMTIME* st);
// Local <-> UTC conversions of seconds since 1970, using the current zone.
int64_t LocalToUtcSeconds(int64_t localSeconds);
int64_t UtcToLocalSeconds(int64_t utcSeconds);
// Bias of the current zone in minutes (UTC = local + bias), as the platform reports it.
LONG GetTimeZoneBiasMinutes(int64_t atUtcSeconds);
void Sleep(DWORD ms);

// The platform C library's pseudo-random numbers: 0..32767, per process.
int Rand15();
void Srand15(unsigned seed);
constexpr int RAND15_MAX = 0x7FFF;

// A test clock replaces GetTickCount, GetWallTime and the SYSTEMTIME calls. Sleep under a test
// clock advances the clock by the requested time (and yields) instead of waiting. Thread timers
// follow the test clock: they fire only as it advances. Implementations must be thread-safe.
class TestClock {
public:
    virtual ~TestClock() = default;
    virtual DWORD TickCount() = 0;
    virtual int64_t WallTime() = 0;
    virtual void Advance(DWORD ms) = 0;
};
// Installs (or, with nullptr, removes) the process-wide test clock. The caller keeps ownership;
// once SetTestClock(nullptr) returns, no thread is inside the old clock any more.
void SetTestClock(TestClock* clock);
bool IsTestClockInstalled();
// Tells waiting threads that the test clock moved (due timers fire). ManualTestClock and Sleep
// call it; a TestClock of one's own whose time moves otherwise calls it too.
void NotifyTestClockChanged();
// The kernel's hook for clock changes: `replaced` when a clock was installed or removed.
using ClockChangeListener = void (*)(bool replaced);
void SetClockChangeListener(ClockChangeListener listener);
// A simple manual test clock.
class ManualTestClock : public TestClock {
public:
    explicit ManualTestClock(int64_t wallSeconds = 1'200'000'000, DWORD tick = 1000)
        : wallMs_(wallSeconds * 1000), tick_(tick) {}
    DWORD TickCount() override;
    int64_t WallTime() override;
    void Advance(DWORD ms) override;
    void SetWallTime(int64_t seconds);

private:
    std::atomic<int64_t> wallMs_;
    std::atomic<DWORD> tick_;
};
