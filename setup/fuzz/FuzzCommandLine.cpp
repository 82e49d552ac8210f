// Fuzz target: setup's command line as the settings file's "Options" give it, split as
// Windows splits a command line and read switch by switch. Every part is a piece of the
// line (a quoted one whole with its quotes, another without blanks), and the restart
// command made from the quiet level read gives that level back.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "../SetupCommandLine.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string line(reinterpret_cast<const char*>(data), size);
    size_t from = 0;
    const auto parts = SplitCommandLine(line);
    for (const std::string& part : parts) {
        if (part.empty()) std::abort();
        const bool quoted = part[0] == '"';
        if (quoted ? part.size() < 2 || part.back() != '"' : part.find(' ') != std::string::npos) std::abort();
        const size_t at = line.find(part, from);
        if (at == std::string::npos) std::abort();  // not a piece of the line, in order
        from = at + part.size();
    }
    CSetupCommandLine options;
    ParseParts(parts, options);
    if (options.mode < kModeInstall || options.mode > kModeUninstallChoice) std::abort();

    CSetupCommandLine restart;
    ParseCommandLine(RunOnceCommand("C:\\Documents and Settings\\user\\Temp\\orvinst2.exe", options.quiet), restart);
    if (restart.quiet != options.quiet || !restart.autodelete || restart.mode != kModeInstall) std::abort();
    return 0;
}
