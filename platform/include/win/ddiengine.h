// The printer-driver engine as the rest of the platform and the tests see it: printers
// bound to driver libraries, and the log of every hook the engine called.
#pragma once

#include <string>
#include <vector>

namespace orv::ddi {

// interim: replaced by a printer added through the spooler. A printer is a name bound here
// to a driver library (a LoadLibrary name or path) and to a file that receives what the
// driver sends with EngWritePrinter; a bound name is found before the spooler's printers.
// Binding a name again replaces the binding.
bool BindPrinter(const std::string& printerName, const std::string& driverLibrary, const std::string& outputFile);
void UnbindPrinter(const std::string& printerName);

// One call of a driver hook: its name, a digest of its arguments, and its answer.
struct HookCall {
    std::string hook;
    std::string digest;
    std::string answer;
};

// Calls logged since the last ClearHookLog, oldest first.
std::vector<HookCall> HookLog();
void ClearHookLog();
// Also appends every call as a line "hook|digest|answer" to a file (empty: no file), so a
// test can read the log of a printing process.
void SetHookLogFile(const std::string& path);

}  // namespace orv::ddi
