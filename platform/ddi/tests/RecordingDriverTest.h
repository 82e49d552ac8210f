// What the engine's tests share about the recording driver: its switches and its log files.
#pragma once

#include <win/types.h>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace orv::test {

// The lines of a file the recording driver wrote.
inline std::vector<std::string> Lines(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Sets an environment switch of the recording driver for one scope.
struct DriverSwitch {
    const char* name;
    DriverSwitch(const char* name, const char* value) : name(name) { setenv(name, value, 1); }
    ~DriverSwitch() { unsetenv(name); }
    DriverSwitch(const DriverSwitch&) = delete;
    DriverSwitch& operator=(const DriverSwitch&) = delete;
};

}  // namespace orv::test
