// Where the logon start's entries lie, and what a refused start does with its own.
#include <win/file.h>
#include <win/logon.h>

#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "Fnv64.h"
#include "LogonEntries.h"

namespace orv {
namespace {

// Set by the logon entry for the program it starts: its name.
constexpr char kLogonStartVariable[] = "ORV2_LOGON_START";

}  // namespace

// XDG_CONFIG_HOME counts only as an absolute path; otherwise the folder lies under HOME. With
// neither, the result is empty, which callers take as having no entry file.
std::string LogonStartFolder() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    if (config && config[0] == '/') return std::string(config) + "/autostart";
    const char* home = std::getenv("HOME");
    return home && *home ? std::string(home) + "/.config/autostart" : std::string();
}

// Characters of the name other than letters and digits become '-', so "My App" gives "My-App" and
// no slash can lead out of the folder. The root's hash keeps entries of different machine roots
// apart.
std::string LogonStartFileOf(const std::string& name, const std::string& root) {
    std::string folder = LogonStartFolder();
    if (folder.empty()) return {};
    // Sixteen hexadecimal digits and the terminating zero.
    char hash[17];
    std::snprintf(hash, sizeof hash, "%016llx", static_cast<unsigned long long>(Fnv64(root)));
    std::string file = "orbisk2-";
    for (char c : name) file += std::isalnum(static_cast<unsigned char>(c)) ? c : '-';
    return folder + "/" + file + "-" + hash + ".desktop";
}

std::string LogonStartFile(const std::string& name) { return LogonStartFileOf(name, MachineRoot()); }

// Succeeds when the entry is already gone or there is no folder for it, so it can be repeated.
bool RemoveLogonStart(const std::string& name) {
    std::string file = LogonStartFile(name);
    if (file.empty()) return true;
    return unlink(file.c_str()) == 0 || errno == ENOENT;
}

// Works from the root it is given, not through LogonStartFile, which would ask MachineRoot().
void RemoveRefusedLogonStart(const std::string& root) {
    const char* name = std::getenv(kLogonStartVariable);
    if (!name || !*name) return;
    const std::string file = LogonStartFileOf(name, root);
    // The message below appears only when this call really removed the file.
    if (file.empty() || unlink(file.c_str()) != 0) return;
    std::fprintf(stderr, "orbisk2: the logon start %s refused to run and is removed; once the folders are mended, "
                         "set the printer up again\n", file.c_str());
}

}  // namespace orv
