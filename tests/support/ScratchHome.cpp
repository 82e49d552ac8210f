// Linked into every test program: it runs with HOME and the XDG folders in a scratch folder
// of its own, made before its tests and removed after them, so a test that needs no machine
// root (and any program it starts) writes nothing into the real home; the default machine
// root, a cache or a logon start land there. A test's machine root points the folders into
// itself while it lives (TestMachine). A copy of a test program that plays a role keeps the
// folders it was started with.
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace {

class ScratchHomeOfTheTestProgram {
public:
    ScratchHomeOfTheTestProgram() {
        if (getenv("ORV2_TEST_ROLE")) return;
        std::error_code error;
        std::string pattern = (std::filesystem::temp_directory_path(error) / "orv2home-XXXXXX").string();
        if (error || !mkdtemp(pattern.data())) return;
        folder_ = pattern;
        setenv("HOME", folder_.c_str(), 1);
        setenv("XDG_CONFIG_HOME", (folder_ + "/.config").c_str(), 1);
        setenv("XDG_DATA_HOME", (folder_ + "/.local/share").c_str(), 1);
        setenv("XDG_CACHE_HOME", (folder_ + "/.cache").c_str(), 1);
        setenv("XDG_DOCUMENTS_DIR", (folder_ + "/Documents").c_str(), 1);
    }
    ~ScratchHomeOfTheTestProgram() {
        std::error_code error;
        if (!folder_.empty()) std::filesystem::remove_all(folder_, error);
    }

private:
    std::string folder_;
};

const ScratchHomeOfTheTestProgram g_scratchHomeOfTheTestProgram;

}  // namespace
