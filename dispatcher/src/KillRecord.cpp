/*
 * Turns a kill's boot id and clock tick into text and back, stores that text in the user's
 * registry, and decides whether a process is old enough for the kill to end it. Starts read from
 * /proc and readings of the boot clock both count sysconf(_SC_CLK_TCK) ticks since boot, which is
 * what lets KillReaches compare them.
 */
#include "KillRecord.h"

#include <unistd.h>
#include <win/process.h>
#include <win/security.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "RegistryKey.h"

namespace {

constexpr size_t kBootIdLength = 36;

bool IsBootId(const char* text, size_t length) {
    if (length != kBootIdLength) return false;
    for (size_t i = 0; i < length; ++i)
        if (!std::isxdigit(static_cast<unsigned char>(text[i])) && text[i] != '-') return false;
    return true;
}

// A decimal number that is the whole of `text` up to `end` (a space or the text's end).
bool ParseTick(const char* text, uint64_t& tick) {
    // strtoull would accept leading blanks and a sign, and turn "-1" into a huge tick, so the
    // first character must be a digit.
    if (!std::isdigit(static_cast<unsigned char>(*text))) return false;
    char* end = nullptr;
    errno = 0;
    const unsigned long long value = std::strtoull(text, &end, 10);
    if (errno != 0 || (*end != ' ' && *end != 0)) return false;
    tick = value;
    return true;
}

uint64_t TickNs() {
    const long perSecond = sysconf(_SC_CLK_TCK);
    return perSecond > 0 ? 1000000000ull / static_cast<uint64_t>(perSecond) : 0;
}

uint64_t BootClockNs() {
    timespec now{};
    if (clock_gettime(CLOCK_BOOTTIME, &now) != 0) return 0;
    return static_cast<uint64_t>(now.tv_sec) * 1000000000ull + static_cast<uint64_t>(now.tv_nsec);
}

std::string RecordName() {
    DWORD session = 0;
    if (!ProcessIdToSessionId(GetCurrentProcessId(), &session)) session = 0;
    return "DispatcherKillSent" + std::to_string(session);
}

}  // namespace

std::string FormatKillRecord(const KillRecord& record) { return record.boot + " " + std::to_string(record.tick); }

// The record is filled only once the whole text has passed, so a refused text leaves it unchanged.
// ParseTick accepts a space as the number's end; the search for a second space refuses "<boot> 12
// x".
bool ParseKillRecord(const char* text, KillRecord& record) {
    const char* space = std::strchr(text, ' ');
    uint64_t tick = 0;
    if (!space || !IsBootId(text, static_cast<size_t>(space - text)) || !ParseTick(space + 1, tick) ||
        std::strchr(space + 1, ' '))
        return false;
    record.boot.assign(text, kBootIdLength);
    record.tick = tick;
    return true;
}

uint64_t StartTickInStat(const char* text) {
    // The program's name, in parentheses, may hold spaces and parentheses of its own: the
    // fields count from the last ')', the start being the 20th after it.
    const char* field = std::strrchr(text, ')');
    // The first space after the ')' stands before field 3, so the 20th stands before field 22.
    // With fewer fields the loop ends on null and the result is 0.
    for (int i = 0; field && i < 20; ++i) field = std::strchr(field + 1, ' ');
    uint64_t tick = 0;
    return field && ParseTick(field + 1, tick) ? tick : 0;
}

bool KillReaches(const KillRecord& sent, const std::string& boot, uint64_t start) {
    // An unreadable start or boot id counts as not reached. A kill at tick 500 reaches a start at
    // 500, but not one at 501.
    return start != 0 && !boot.empty() && sent.boot == boot && sent.tick >= start;
}

uint64_t OwnStartTick() {
    FILE* file = std::fopen("/proc/self/stat", "re");
    if (!file) return 0;
    char text[1024];
    const size_t length = std::fread(text, 1, sizeof text - 1, file);
    std::fclose(file);
    text[length] = 0;
    return StartTickInStat(text);
}

std::string CurrentBootId() {
    FILE* file = std::fopen("/proc/sys/kernel/random/boot_id", "re");
    if (!file) return {};
    char text[64] = {};
    const bool read = std::fgets(text, sizeof text, file) != nullptr;
    std::fclose(file);
    size_t length = read ? std::strcspn(text, "\n") : 0;
    return IsBootId(text, length) ? std::string(text, length) : std::string();
}

uint64_t TickNow() {
    const uint64_t tickNs = TickNs(), now = BootClockNs();
    return tickNs && now ? now / tickNs : 0;
}

void WaitPastTick(uint64_t tick) {
    const uint64_t tickNs = TickNs();
    if (!tickNs) return;
    // With 10 ms ticks, tick 500 and the clock at 5.003 s, the quotient is 500 and the sleep lasts
    // until 5.010 s, 7 ms. The clock is read again afterwards because a signal can cut nanosleep
    // short.
    for (uint64_t now = BootClockNs(); now && now / tickNs <= tick; now = BootClockNs()) {
        const uint64_t rest = (tick + 1) * tickNs - now;
        timespec pause{static_cast<time_t>(rest / 1000000000ull), static_cast<long>(rest % 1000000000ull)};
        nanosleep(&pause, nullptr);
    }
}

bool ReadKillRecord(KillRecord& record) {
    CRegistryKey user;
    char text[128] = {};
    return user.OpenRead(HKEY_CURRENT_USER, "%s", ORV_PRODUCT_KEY_PATH) &&
           user.ReadString(RecordName().c_str(), text, sizeof text, FALSE) && ParseKillRecord(text, record);
}

bool RecordKill(const KillRecord& record) {
    KillRecord there;
    // A later kill of the same boot covers the earlier one, so 800 is not replaced by 750. Another
    // boot's record is replaced even if its tick is higher, since ticks start anew with each boot.
    if (ReadKillRecord(there) && there.boot == record.boot && there.tick >= record.tick) return true;
    CRegistryKey user;
    return user.Create(HKEY_CURRENT_USER, "%s", ORV_PRODUCT_KEY_PATH) &&
           user.SetString(RecordName().c_str(), FormatKillRecord(record).c_str());
}
