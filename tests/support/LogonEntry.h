// The command a desktop session runs for a logon entry (an XDG autostart file), read as a
// session reads it, so that a test starts the program as the session would.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace orv::test {

// A folder for machine roots beside the test program, where no other user can place a
// program: a root in the shared temporary folder gets no logon start.
inline std::string PrivateMachinesFolder() {
    char self[4096];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    return std::filesystem::path(std::string(self, n > 0 ? size_t(n) : 0)).parent_path().string() + "/logon-machines";
}

// The Exec value of the entry: desktop-entry string escapes undone, then "%%" as "%"; what
// is left is a command line with the shell's quoting. Empty without one.
inline std::string ExecOfLogonEntry(const std::string& file) {
    std::ifstream in(file);
    std::string line;
    bool found = false;
    while (!found && std::getline(in, line)) found = line.rfind("Exec=", 0) == 0;
    if (!found) return {};
    std::string value, command;
    for (size_t i = 5; i < line.size(); ++i) {
        if (line[i] != '\\' || i + 1 == line.size()) {
            value += line[i];
            continue;
        }
        char next = line[++i];
        value += next == 's' ? ' ' : next == 'n' ? '\n' : next == 't' ? '\t' : next;
    }
    for (size_t i = 0; i < value.size(); ++i) {
        command += value[i];
        if (value[i] == '%' && i + 1 < value.size() && value[i + 1] == '%') ++i;
    }
    return command;
}

}  // namespace orv::test
