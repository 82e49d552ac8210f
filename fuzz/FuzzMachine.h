// One scratch machine root for a whole fuzzing or seed run, removed when the run ends.
#pragma once

#include <win/file.h>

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
            // The home and the user's folders inside the scratch root: a run writes nothing
            // into the real home.
            const std::string home = path + "/home";
            std::filesystem::create_directory(home);
            setenv("HOME", home.c_str(), 1);
            setenv("XDG_CONFIG_HOME", (path + "/config").c_str(), 1);
            setenv("XDG_DATA_HOME", (home + "/.local/share").c_str(), 1);
            setenv("XDG_CACHE_HOME", (home + "/.cache").c_str(), 1);
            setenv("XDG_DOCUMENTS_DIR", (path + "/Documents").c_str(), 1);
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
