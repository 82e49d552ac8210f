// One scratch machine root for a whole fuzzing or seed run, removed when the run ends.
#pragma once

#include <windows.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace orv::fuzz {

inline const std::string& ScratchMachineRoot() {
    struct Root {
        std::string path;
        Root() {
            char pattern[] = "/tmp/orv2fuzz-XXXXXX";
            if (!mkdtemp(pattern)) std::abort();
            path = pattern;
            orv::SetMachineRoot(path);
        }
        ~Root() {
            std::error_code ec;
            std::filesystem::remove_all(path, ec);
        }
    };
    static Root root;
    return root.path;
}

}  // namespace orv::fuzz
