// A private machine root for one test: a temporary folder holding registry.db and
// drive_c/, the fake clock, and cleanup afterwards, so tests never touch a real home.
#pragma once

#include <gtest/gtest.h>

#include <string>

namespace orv::test {

class TestMachine {
public:
    TestMachine();
    ~TestMachine();
    TestMachine(const TestMachine&) = delete;
    TestMachine& operator=(const TestMachine&) = delete;

    // The native path of the machine root.
    const std::string& Root() const { return root_; }
    // The native path of a file below drive_c ("Windows/Temp/x" -> <root>/drive_c/Windows/Temp/x).
    std::string DriveC(const std::string& relative) const;
    // Writes a native file with the given bytes, creating its folders.
    static void WriteFile(const std::string& nativePath, const std::string& bytes);
    static std::string ReadFile(const std::string& nativePath);

private:
    std::string root_;
};

// Fixture for tests that need a machine: every test gets a fresh one.
class MachineTest : public ::testing::Test {
protected:
    TestMachine machine;
};

}  // namespace orv::test
