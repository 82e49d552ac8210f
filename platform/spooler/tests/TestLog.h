// What the spooler's test libraries share: a log of the calls they get, kept as lines in
// a file of the machine root so that a test in any process can read it.
#pragma once

#include <win/file.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace orv::spooler::test {

// Files go to the machine root of the process, the test's own temporary folder, which a
// test sets in the process and hands to the processes it starts.
inline std::string RootFile(const char* name) { return orv::MachineRoot() + "/" + name; }

inline std::string Narrow(const WCHAR* s) {
    std::string out;
    for (; s && *s; ++s) out.push_back(*s < 128 ? static_cast<char>(*s) : '?');
    return out;
}

inline void Append(const char* file, const void* data, size_t size) {
    if (FILE* f = fopen(RootFile(file).c_str(), "ab")) {
        fwrite(data, 1, size, f);
        fclose(f);
    }
}

inline void Log(const std::string& line) {
    std::string text = line + "\n";
    Append("spooler-calls.log", text.data(), text.size());
}

}  // namespace orv::spooler::test
