// Working files as a start finds them: a conversion of another machine root of the same
// user writes into the same documents folder, and its file is neither this root's to
// remove while it is written nor after its writer was killed.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "FoundationTest.h"
#include "PathFunctions.h"

namespace {

using orv::test::T;

class WorkingFilesTest : public orv::test::MachineTest {};

TEST_F(WorkingFilesTest, AnotherRootsWorkingFileStaysHeldOrNot) {
    namespace fs = std::filesystem;
    const fs::path folder = machine.DriveC("Shared");
    fs::create_directories(folder);
    int toChild[2], fromChild[2];
    ASSERT_EQ(pipe(toChild) | pipe(fromChild), 0);
    const pid_t child = fork();
    if (child == 0) {
        close(toChild[1]);
        close(fromChild[0]);
        orv::SetMachineRoot(machine.Root() + "/other-root");
        TCHAR path[MAX_PATH] = {};
        HANDLE hold = INVALID_HANDLE_VALUE;
        const std::basic_string<TCHAR> shared = T(orv::ToWindowsPath(folder.string()));
        std::string native;
        if (!CreateWorkingFile(shared.c_str(), path, &hold) || !orv::ToNativePath(std::basic_string<TCHAR>(path), native))
            _exit(1);
        if (write(fromChild[1], native.data(), native.size()) != ssize_t(native.size())) _exit(2);
        close(fromChild[1]);
        char end;
        (void)!read(toChild[0], &end, 1);  // until the test lets it go; the hold is never closed
        _exit(0);
    }
    close(toChild[0]);
    close(fromChild[1]);
    std::string written;
    char buffer[512];
    for (ssize_t n; (n = read(fromChild[0], buffer, sizeof buffer)) > 0;) written.append(buffer, size_t(n));
    close(fromChild[0]);
    ASSERT_FALSE(written.empty()) << "the other root's conversion made no working file";
    ASSERT_TRUE(fs::exists(written));

    EXPECT_EQ(RemoveLeftWorkingFiles(TEXT("C:\\Shared")), 0);
    EXPECT_TRUE(fs::exists(written)) << "a working file another root writes went";

    close(toChild[1]);  // its writer ends without letting go
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_EQ(RemoveLeftWorkingFiles(TEXT("C:\\Shared")), 0);
    EXPECT_TRUE(fs::exists(written)) << "this root removed a working file it never made";
}

}  // namespace
