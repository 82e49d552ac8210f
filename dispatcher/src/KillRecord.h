// When a kill was sent, for the dispatcher starts it must reach. "/kill" records it in the
// user's registry before it looks for the session's dispatcher; a start whose process was
// made (forked) before the kill ends once it reads the record, also one made so shortly
// before that it had not yet run a line of its own when the kill came. Times are ticks of
// the clock the kernel dates process starts by (the boot clock, in the process table's
// ticks), within one boot, which its boot_id names.
#pragma once

#include <cstdint>
#include <string>

struct KillRecord {
    std::string boot;  // the boot_id, 36 characters
    uint64_t tick = 0;
};

// The record's text, "<boot> <tick>", and back; false when the text is not of that form.
std::string FormatKillRecord(const KillRecord& record);
bool ParseKillRecord(const char* text, KillRecord& record);
// The start of a process (the 22nd field) in the text of its /proc/<pid>/stat; 0 when the
// text has none.
uint64_t StartTickInStat(const char* text);
// Whether a kill recorded as `sent` reaches a process made at tick `start` of boot `boot`:
// one made in the kill's own tick does too (the kill ends no sooner than that tick does).
bool KillReaches(const KillRecord& sent, const std::string& boot, uint64_t start);

// This process's start, this boot's id, the clock now; each 0 or empty when it cannot be read.
uint64_t OwnStartTick();
std::string CurrentBootId();
uint64_t TickNow();
// Returns once the clock is past `tick`.
void WaitPastTick(uint64_t tick);

// The registry's record for this session (each session has its own); false when there is
// none or it is not of the record's form.
bool ReadKillRecord(KillRecord& record);
// Records `record` unless the one there is of the same boot and as late; false, with the
// last error, when it could not be written.
bool RecordKill(const KillRecord& record);
