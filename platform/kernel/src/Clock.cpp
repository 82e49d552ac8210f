// The platform clock, real or fake.
#include <win/error.h>
#include <win/time.h>

#include <ctime>
#include <mutex>
#include <thread>

#include "Waitable.h"

namespace {

// While active, the time is the start plus elapsed milliseconds, for the tick count and the file
// time alike, so both move in step.
struct FakeClock {
    bool active = false;
    std::thread::id driver;  // the thread whose Sleep moves the clock
    ULONGLONG startTicks = 0;
    ULONGLONG elapsed = 0;
    ULONGLONG startFileTime = 0;  // 100-ns units since 1601, local = system on the fake clock
};

// Guards g_fake. It is not recursive, so code holding it must not call IsFakeClock or the time
// functions. It is released before WaitLock() is taken, so the two are not held together here.
std::mutex g_lock;
FakeClock g_fake;

constexpr ULONGLONG kTicksPerMs = 10000;
constexpr ULONGLONG kEpochDifference = 11644473600ULL * 10000000ULL;  // 1601 to 1970 in 100 ns

// Days since 1970-01-01 of a civil date (proleptic Gregorian).
long long DaysFromCivil(long long y, unsigned m, unsigned d) {
    // January and February count as the end of the previous year, which puts the leap day last and
    // makes month lengths regular. For 1970-01-01 this gives y 1969, era 4, year-of-era 369,
    // day-of-year 306 and day-of-era 135080; 4 * 146097 + 135080 - 719468 is 0.
    y -= m <= 2;
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<long long>(doe) - 719468;
}

// The inverse of DaysFromCivil, again with years that begin in March. Day 0 gives era 4,
// day-of-era 135080, year 369 and month index 10, which is January and so moves the year on to
// 1970.
void CivilFromDays(long long z, int& y, unsigned& m, unsigned& d) {
    z += 719468;
    const long long era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long long yy = static_cast<long long>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    y = static_cast<int>(yy + (m <= 2));
}

ULONGLONG ToFileTime(const FILETIME& ft) { return (static_cast<ULONGLONG>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime; }

FILETIME FromValue(ULONGLONG v) { return FILETIME{static_cast<DWORD>(v), static_cast<DWORD>(v >> 32)}; }

ULONGLONG RealUtcFileTime() {
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    return kEpochDifference + static_cast<ULONGLONG>(ts.tv_sec) * 10000000ULL + ts.tv_nsec / 100;
}

long long LocalOffsetSeconds(time_t at) {
    tm local;
    localtime_r(&at, &local);
    return local.tm_gmtoff;
}

}  // namespace

BOOL SystemTimeToFileTime(const SYSTEMTIME* t, LPFILETIME ft) {
    if (!t || !ft || t->wMonth < 1 || t->wMonth > 12 || t->wDay < 1 || t->wDay > 31 || t->wHour > 23 ||
        t->wMinute > 59 || t->wSecond > 59 || t->wMilliseconds > 999 || t->wYear < 1601 || t->wYear > 30827) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // The range checks must come first, as the arithmetic here does not reject a bad month or day.
    long long days = DaysFromCivil(t->wYear, t->wMonth, t->wDay);
    int y;
    unsigned m, d;
    // Converting back exposes days the month does not have: 31 April returns as 1 May, and 29
    // February of a common year as 1 March.
    CivilFromDays(days, y, m, d);
    if (m != t->wMonth) {  // 31 April and the like
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    long long seconds = days * 86400 + t->wHour * 3600 + t->wMinute * 60 + t->wSecond;
    // Seconds are negative before 1970. The unsigned sum wraps back into range once the epoch
    // difference is added, so 1601-01-01 gives 0.
    ULONGLONG v = kEpochDifference + static_cast<ULONGLONG>(seconds * 10000000LL) + t->wMilliseconds * kTicksPerMs;
    *ft = FromValue(v);
    return TRUE;
}

BOOL FileTimeToSystemTime(const FILETIME* ft, LPSYSTEMTIME t) {
    if (!ft || !t) return FALSE;
    ULONGLONG v = ToFileTime(*ft);
    // Values with the top bit set would turn negative in the signed arithmetic below.
    if (v >= 0x8000000000000000ULL) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    long long since1970 = static_cast<long long>(v) - static_cast<long long>(kEpochDifference);
    // Rounds down and not toward zero, so the remainder stays positive before 1970. One unit
    // before the epoch gives second -1 and remainder 9999999, which is 999 milliseconds. Days are
    // split the same way.
    long long seconds = since1970 >= 0 ? since1970 / 10000000 : -((-since1970 + 9999999) / 10000000);
    long long rem = since1970 - seconds * 10000000;
    long long days = seconds >= 0 ? seconds / 86400 : -((-seconds + 86399) / 86400);
    long long sod = seconds - days * 86400;
    int y;
    unsigned m, d;
    CivilFromDays(days, y, m, d);
    t->wYear = static_cast<WORD>(y);
    t->wMonth = static_cast<WORD>(m);
    t->wDay = static_cast<WORD>(d);
    // The remainder lies between -6 and 6, and adding 11 makes it positive. Day 0 gives 11 % 7 =
    // 4, Thursday with Sunday as 0.
    t->wDayOfWeek = static_cast<WORD>(((days % 7) + 11) % 7);  // 1970-01-01 was a Thursday
    t->wHour = static_cast<WORD>(sod / 3600);
    t->wMinute = static_cast<WORD>(sod % 3600 / 60);
    t->wSecond = static_cast<WORD>(sod % 60);
    t->wMilliseconds = static_cast<WORD>(rem / kTicksPerMs);
    return TRUE;
}

BOOL FileTimeToLocalFileTime(const FILETIME* ft, LPFILETIME local) {
    if (!ft || !local) return FALSE;
    ULONGLONG v = ToFileTime(*ft);
    if (orv::IsFakeClock()) {
        *local = *ft;
        return TRUE;
    }
    // The offset is the one in force at the converted moment, not now, so a summer date gets
    // summer time even in winter.
    time_t at = static_cast<time_t>((static_cast<long long>(v) - static_cast<long long>(kEpochDifference)) / 10000000);
    *local = FromValue(v + LocalOffsetSeconds(at) * 10000000LL);
    return TRUE;
}

LONG CompareFileTime(const FILETIME* a, const FILETIME* b) {
    ULONGLONG x = ToFileTime(*a), y = ToFileTime(*b);
    return x < y ? -1 : x > y ? 1 : 0;
}

// The lock covers the whole choice, so start and elapsed come from the same state of the fake
// clock.
void GetSystemTimeAsFileTime(LPFILETIME ft) {
    std::lock_guard<std::mutex> guard(g_lock);
    *ft = g_fake.active ? FromValue(g_fake.startFileTime + g_fake.elapsed * kTicksPerMs) : FromValue(RealUtcFileTime());
}

void GetSystemTime(LPSYSTEMTIME t) {
    FILETIME ft;
    GetSystemTimeAsFileTime(&ft);
    FileTimeToSystemTime(&ft, t);
}

// Goes through FileTimeToLocalFileTime, so on the fake clock local time equals system time and
// tests do not depend on the machine's zone.
void GetLocalTime(LPSYSTEMTIME t) {
    FILETIME ft, local;
    GetSystemTimeAsFileTime(&ft);
    FileTimeToLocalFileTime(&ft, &local);
    FileTimeToSystemTime(&local, t);
}

ULONGLONG GetTickCount64() {
    {
        std::lock_guard<std::mutex> guard(g_lock);
        if (g_fake.active) return g_fake.startTicks + g_fake.elapsed;
    }
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<ULONGLONG>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// Keeps the low 32 bits, so the value wraps after about 49.7 days. Compare two counts by unsigned
// subtraction.
DWORD GetTickCount() { return static_cast<DWORD>(GetTickCount64()); }

namespace orv {

// The calling thread becomes the driver, and elapsed restarts at 0 even if a fake clock was
// already running. A start that is no valid date leaves ft zero, which is 1601.
void UseFakeClock(const SYSTEMTIME& start, ULONGLONG startTicks) {
    FILETIME ft{};
    SystemTimeToFileTime(&start, &ft);
    std::lock_guard<std::mutex> guard(g_lock);
    g_fake.active = true;
    g_fake.driver = std::this_thread::get_id();
    g_fake.startTicks = startTicks;
    g_fake.elapsed = 0;
    g_fake.startFileTime = ToFileTime(ft);
}

// The clock moves before the waits are notified, so a woken thread reads the new time. Without a
// fake clock nothing happens.
void AdvanceFakeClock(ULONGLONG milliseconds) {
    {
        std::lock_guard<std::mutex> guard(g_lock);
        if (!g_fake.active) return;
        g_fake.elapsed += milliseconds;
    }
    std::lock_guard<std::mutex> guard(WaitLock());
    NotifyWaits();
}

// Clears all fake state, then wakes the waits, whose view of the time has just changed.
void UseRealClock() {
    {
        std::lock_guard<std::mutex> guard(g_lock);
        g_fake = FakeClock{};
    }
    std::lock_guard<std::mutex> guard(WaitLock());
    NotifyWaits();
}

bool FakeClockActive() { return IsFakeClock(); }

// True just for the thread that last called UseFakeClock, and while that clock is active.
bool OnClockThread() {
    std::lock_guard<std::mutex> guard(g_lock);
    return g_fake.active && g_fake.driver == std::this_thread::get_id();
}

ULONGLONG ClockTicks() { return GetTickCount64(); }

bool IsFakeClock() {
    std::lock_guard<std::mutex> guard(g_lock);
    return g_fake.active;
}

}  // namespace orv
