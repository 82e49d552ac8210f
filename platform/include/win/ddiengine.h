// The printer-driver engine as the rest of the platform and the tests see it: the log of
// every hook the engine called. Printers come from the spooler, each with its driver.
#pragma once

#include <string>
#include <vector>

namespace orv::ddi {

// One call of a driver hook: its name, a digest of its arguments, and its answer.
struct HookCall {
    std::string hook;
    std::string digest;
    std::string answer;
};

// Calls logged since the last ClearHookLog, oldest first. Nothing is logged until a caller
// asks for the log by clearing it or naming its file: a printing program that never looks
// at it keeps no call of a long document, nor spends the time to describe each.
std::vector<HookCall> HookLog();
void ClearHookLog();
// Also appends every call as a line "hook|digest|answer" to a file (empty: no file), so a
// test can read the log of a printing process.
void SetHookLogFile(const std::string& path);

}  // namespace orv::ddi
