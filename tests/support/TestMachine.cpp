#include "TestMachine.h"

#include <windows.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace orv::test {

TestMachine::TestMachine() {
    std::string pattern = (fs::temp_directory_path() / "orv2test-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    root_ = pattern;
    orv::SetMachineRoot(root_);
    SYSTEMTIME start{2026, 1, 5, 2, 3, 4, 5, 0};  // Friday 2 January 2026, 03:04:05
    orv::UseFakeClock(start);
}

TestMachine::~TestMachine() {
    orv::UseRealClock();
    std::error_code ec;
    fs::remove_all(root_, ec);
}

std::string TestMachine::DriveC(const std::string& relative) const { return root_ + "/drive_c/" + relative; }

void TestMachine::WriteFile(const std::string& nativePath, const std::string& bytes) {
    fs::create_directories(fs::path(nativePath).parent_path());
    std::ofstream out(nativePath, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string TestMachine::ReadFile(const std::string& nativePath) {
    std::ifstream in(nativePath, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace orv::test
