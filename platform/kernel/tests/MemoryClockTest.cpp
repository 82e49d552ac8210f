#include <win/error.h>
#include <win/memory.h>
#include <win/time.h>
#include <win/environment.h>
#include <win/spool.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "TestMachine.h"

namespace {

TEST(GlobalMemoryApiTest, MoveableBlocksKeepContentsWhenTheyGrowAndMove) {
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, 16);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(GlobalSize(h), 16u);
    auto* p = static_cast<char*>(GlobalLock(h));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p[15], 0);
    std::memcpy(p, "contents", 9);
    EXPECT_EQ(GlobalHandle(p), h);
    EXPECT_EQ(GlobalFlags(h) & GMEM_LOCKCOUNT, 1u);
    EXPECT_EQ(GlobalReAlloc(h, 1 << 20, 0), nullptr);  // locked: it may not move
    EXPECT_EQ(GlobalReAlloc(h, 12, 0), h);               // nor when it shrinks
    EXPECT_EQ(GlobalSize(h), 12u);
    EXPECT_STREQ(p, "contents");                          // the locked pointer still holds the data
    GlobalUnlock(h);
    HGLOBAL grown = GlobalReAlloc(h, 1 << 20, 0);
    ASSERT_EQ(grown, h);  // the handle stays, the data may move
    EXPECT_EQ(GlobalSize(h), 1u << 20);
    p = static_cast<char*>(GlobalLock(h));
    EXPECT_STREQ(p, "contents");
    GlobalUnlock(h);
    EXPECT_EQ(GlobalFree(h), nullptr);
    EXPECT_EQ(GlobalLock(h), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST(GlobalMemoryApiTest, FixedBlocksAreTheirOwnAddress) {
    HGLOBAL h = GlobalAlloc(GMEM_FIXED, 8);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(GlobalLock(h), h);
    EXPECT_EQ(GlobalReAlloc(h, 4096, 0), nullptr);  // a fixed block cannot move without GMEM_MOVEABLE
    EXPECT_EQ(GlobalSize(h), 8u);
    std::memcpy(h, "fixed", 6);
    EXPECT_EQ(GlobalReAlloc(h, 6, 0), h);  // shrinking keeps the address
    EXPECT_EQ(GlobalSize(h), 6u);
    EXPECT_STREQ(static_cast<char*>(h), "fixed");
    EXPECT_EQ(GlobalFree(h), nullptr);
}

// The flags /proc/self/smaps gives the mapping that holds `address` ("hg": advised for
// large pages), empty when no mapping holds it.
std::string MappingFlags(uintptr_t address) {
    std::ifstream smaps("/proc/self/smaps");
    bool inside = false;
    for (std::string line; std::getline(smaps, line);) {
        unsigned long start = 0, end = 0;
        if (std::sscanf(line.c_str(), "%lx-%lx ", &start, &end) == 2 && line.find(':') > line.find('-')) {
            inside = address >= start && address < end;
        } else if (inside && line.rfind("VmFlags:", 0) == 0) {
            return line.substr(8) + " ";
        }
    }
    return {};
}

// Only the whole large pages inside a buffer are advised: its first and last partial
// pages belong to neighbouring blocks of the heap as well.
TEST(GlobalMemoryApiTest, LargeBufferAdviceStaysInsideTheBuffer) {
    if (access("/sys/kernel/mm/transparent_hugepage/enabled", F_OK) != 0) GTEST_SKIP() << "no large pages here";
    constexpr uintptr_t kLarge = uintptr_t{2} << 20;
    void* area = mmap(nullptr, 8 * kLarge, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(area, MAP_FAILED);
    const uintptr_t base = (reinterpret_cast<uintptr_t>(area) + kLarge - 1) & ~(kLarge - 1);
    // A buffer from half into the first large page to half into the fourth, and one of
    // less than a large page in the sixth.
    orv::AdviseLargeBuffer(reinterpret_cast<void*>(base + kLarge / 2), 3 * kLarge);
    orv::AdviseLargeBuffer(reinterpret_cast<void*>(base + 5 * kLarge), kLarge - 1);
    const struct {
        uintptr_t at;
        bool advised;
    } cases[] = {{base + kLarge / 2, false},  {base + kLarge - 1, false}, {base + kLarge, true},
                 {base + 3 * kLarge - 1, true}, {base + 3 * kLarge, false}, {base + 5 * kLarge, false}};
    for (const auto& c : cases) {
        const std::string flags = MappingFlags(c.at);
        ASSERT_FALSE(flags.empty()) << c.at - base;
        EXPECT_EQ(flags.find(" hg ") != std::string::npos, c.advised) << "offset " << c.at - base << ":" << flags;
    }
    munmap(area, 8 * kLarge);
}

TEST(ClockTest, FakeClockMovesOnlyWhenTold) {
    orv::test::TestMachine machine;  // starts the fake clock at 2026-01-02 03:04:05
    SYSTEMTIME t;
    GetLocalTime(&t);
    EXPECT_EQ(t.wYear, 2026);
    EXPECT_EQ(t.wMonth, 1);
    EXPECT_EQ(t.wDay, 2);
    EXPECT_EQ(t.wDayOfWeek, 5);
    EXPECT_EQ(t.wHour, 3);
    EXPECT_EQ(t.wSecond, 5);
    DWORD start = GetTickCount();
    Sleep(250);
    EXPECT_EQ(GetTickCount() - start, 250u);
    orv::AdvanceFakeClock(86400000);  // one day
    GetLocalTime(&t);
    EXPECT_EQ(t.wDay, 3);
    EXPECT_EQ(t.wDayOfWeek, 6);
}

TEST(ClockTest, FileTimeConversionsRoundTrip) {
    SYSTEMTIME in{2024, 2, 0, 29, 23, 59, 58, 999}, out{};
    FILETIME ft;
    ASSERT_TRUE(SystemTimeToFileTime(&in, &ft));
    ASSERT_TRUE(FileTimeToSystemTime(&ft, &out));
    EXPECT_EQ(out.wYear, 2024);
    EXPECT_EQ(out.wMonth, 2);
    EXPECT_EQ(out.wDay, 29);
    EXPECT_EQ(out.wDayOfWeek, 4);  // a Thursday
    EXPECT_EQ(out.wMilliseconds, 999);
    SYSTEMTIME bad{2023, 2, 0, 29, 0, 0, 0, 0};
    EXPECT_FALSE(SystemTimeToFileTime(&bad, &ft));
    SYSTEMTIME epoch{1601, 1, 0, 1, 0, 0, 0, 0};
    ASSERT_TRUE(SystemTimeToFileTime(&epoch, &ft));
    EXPECT_EQ(ft.dwLowDateTime, 0u);
    EXPECT_EQ(ft.dwHighDateTime, 0u);
}

TEST(ErrorTextTest, SystemTextsEndWithCrLf) {
    char buf[256];
    DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, ERROR_FILE_NOT_FOUND,
                             0, buf, sizeof buf, nullptr);
    EXPECT_STREQ(buf, "The system cannot find the file specified.\r\n");
    EXPECT_EQ(n, std::strlen(buf));
    EXPECT_EQ(FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, 0xDEAD, 0, buf, sizeof buf, nullptr), 0u);
}

// What the spooler, the windows and the environment fail with has words to tell a user.
TEST(ErrorTextTest, EveryFailureThePlatformReportsHasAText) {
    const DWORD codes[] = {ERROR_PRINT_CANCELLED, ERROR_BAD_DRIVER_LEVEL, ERROR_ENVVAR_NOT_FOUND,
                           ERROR_CAN_NOT_COMPLETE, ERROR_MESSAGE_SYNC_ONLY, ERROR_INVALID_MENU_HANDLE,
                           ERROR_INVALID_HOOK_HANDLE, ERROR_TLW_WITH_WSCHILD, ERROR_CANNOT_CREATE_WINDOW,
                           ERROR_CLASS_HAS_WINDOWS, ERROR_INVALID_INDEX, ERROR_CLIPBOARD_NOT_OPEN,
                           ERROR_CONTROL_ID_NOT_FOUND, ERROR_INVALID_THREAD_ID, ERROR_MENU_ITEM_NOT_FOUND,
                           ERROR_PRINTER_DRIVER_ALREADY_INSTALLED, ERROR_UNKNOWN_PORT, ERROR_UNKNOWN_PRINTPROCESSOR,
                           ERROR_INVALID_PRIORITY, ERROR_INVALID_PRINTER_COMMAND, ERROR_INVALID_ENVIRONMENT,
                           ERROR_INVALID_PRINTER_STATE, ERROR_BAD_DRIVER, ERROR_PRINTER_DRIVER_IN_USE,
                           ERROR_SPL_NO_STARTDOC, ERROR_PRINT_MONITOR_ALREADY_INSTALLED, ERROR_INVALID_PRINT_MONITOR,
                           ERROR_PRINT_MONITOR_IN_USE};
    for (DWORD code : codes) {
        char buf[256] = {};
        EXPECT_GT(FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, buf,
                                 sizeof buf, nullptr),
                  2u)
            << "error " << code;
    }
}

}  // namespace
