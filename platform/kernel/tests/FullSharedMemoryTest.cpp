// Named objects on a shared-memory folder that is full: any user can fill /dev/shm, and a
// program that makes an object then must get a failed call, not end on its first write.
// A copy of the test program plays it on a small tmpfs in a mount namespace of its own.
#include <win/error.h>
#include <win/file.h>
#include <win/time.h>
#include <win/sync.h>
#include <win/process.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "PrivateMounts.h"
#include "TestMachine.h"

namespace {

constexpr size_t kSharedMemoryBytes = 256 << 10;

int PlayFullSharedMemory(const std::string& role, const std::vector<std::string>&) {
    if (role != "full-shared-memory") return -1;
    std::string why;
    if (!orv::test::EnterPrivateMounts(why) || !orv::test::MountSmallTmpfs("/dev/shm", kSharedMemoryBytes, why)) {
        std::fprintf(stderr, "%s\n", why.c_str());
        return 77;
    }
    // Small objects fit.
    HANDLE event = CreateEventA(nullptr, TRUE, FALSE, "Local\\Orv2Small");
    if (!event) return 10;
    // A mapping larger than what is left: refused, and nothing of it stays behind.
    HANDLE big = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4 * kSharedMemoryBytes,
                                    "Local\\Orv2Big");
    if (big) {
        // Before its space was taken, the mapping was made and its first write ended the program.
        if (void* view = MapViewOfFile(big, FILE_MAP_WRITE, 0, 0, 0)) std::memset(view, 1, 4 * kSharedMemoryBytes);
        return 11;
    }
    if (GetLastError() != ERROR_DISK_FULL) return 12;
    // The room the refused one would have taken is free: one that fits is still made.
    HANDLE fits = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, kSharedMemoryBytes / 2,
                                     "Local\\Orv2Fits");
    if (!fits) return 13;
    void* view = MapViewOfFile(fits, FILE_MAP_WRITE, 0, 0, 0);
    if (!view) return 14;
    std::memset(view, 1, kSharedMemoryBytes / 2);
    UnmapViewOfFile(view);
    for (HANDLE h : {event, fits}) CloseHandle(h);
    return 0;
}

const bool g_fullSharedMemoryRole = orv::test::RegisterRolePlayer(PlayFullSharedMemory);

TEST(FullSharedMemoryTest, AnObjectWithoutRoomFailsItsCallInsteadOfEndingTheProgram) {
    orv::test::TestMachine machine;
    orv::UseRealClock();
    HANDLE process = nullptr;
    ASSERT_TRUE(orv::test::StartCopy(machine, "full-shared-memory", "", &process));
    ASSERT_EQ(WaitForSingleObject(process, 60000), WAIT_OBJECT_0) << "the copy did not end";
    DWORD code = STILL_ACTIVE;
    GetExitCodeProcess(process, &code);
    CloseHandle(process);
    if (code == 77) GTEST_SKIP() << "this machine allows no mount namespace to the test";
    EXPECT_EQ(code, 0u) << "10: a small object was refused; 11: the large mapping was made (or its write ended the "
                           "program); 12: refused with another error than a full disk; 13/14: the room was not free "
                           "again";
}

}  // namespace
