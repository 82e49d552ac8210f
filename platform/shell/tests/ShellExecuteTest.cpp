// Opening a file with the desktop's opener.
#include <shellapi.h>
#include <win/user.h>

#include <gtest/gtest.h>

#include <string>

#include "PlantedTool.h"
#include "TestMachine.h"

namespace {

using ShellExecuteTest = orv::test::MachineTest;

// A print started from a folder others may write opens its PDF with the desktop's opener,
// never with one they left there, whatever PATH says.
TEST_F(ShellExecuteTest, TheOpenerIsNeverTakenFromTheCurrentFolder) {
    orv::test::TestMachine::WriteFile(machine.DriveC("report.pdf"), "%PDF-1.4\n");
    orv::test::PlantedTool tool(machine.Root(), "xdg-open");
    for (const auto& [path, runs] : tool.Cases()) {
        SCOPED_TRACE("PATH " + path);
        setenv("PATH", path.c_str(), 1);
        const auto answer = reinterpret_cast<INT_PTR>(ShellExecuteA(nullptr, "open", "C:\\report.pdf", nullptr, nullptr, SW_SHOWNORMAL));
        EXPECT_EQ(tool.TakeRan(), runs);
        EXPECT_EQ(answer > 32, !runs.empty()) << answer;
    }
}

}  // namespace
