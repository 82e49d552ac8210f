/*
 * Covers the system helpers: version resources, the program's folder, the driver search path,
 * waiting on several objects, and memory blocks. Output variables are often preset to junk such as
 * 9 or "old", so a check also proves that the function wrote them. The waiting tests run
 * WaitWithProgress on a second thread and move a fake clock from this one, with an atomic result
 * that stays at -1 while the wait is still running.
 */
#include <win/error.h>
#include <win/file.h>
#include <win/time.h>
#include <win/registry.h>
#include <win/sync.h>
#include <win/msgbox.h>
#include <gtest/gtest.h>

#include <tchar.h>

#include <cstdlib>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "Dll.h"
#include "FoundationTest.h"
#include "FileVersion.h"
#include "SystemUtil.h"
#include "Waiting.h"

namespace {

using orv::test::Utf8;

class SystemUtilTest : public orv::test::ResourceTest {};

TEST_F(SystemUtilTest, VersionFieldsOfTheResourceLibrary) {
    CDll library(TEXT("orvr232.dll"));
    ASSERT_NE(library.GetHandle(), nullptr);
    TCHAR name[VERSION_FIELD_CHARS], version[VERSION_FIELD_CHARS], company[VERSION_FIELD_CHARS];
    // The value 9 matches none of the expected results, so an output left untouched would show.
    WORD major = 9, minor = 9, packed = 9;
    DWORD fileVersion = 9;
    ASSERT_EQ(GetFileVersionFields(library.GetPath(), name, version, &major, &minor, company, &fileVersion, &packed), 1);
    EXPECT_EQ(Utf8(name), "Orbisk 2");
    EXPECT_EQ(Utf8(version), "2.0");
    EXPECT_EQ(Utf8(company), "Vantrel Software");
    EXPECT_EQ(major, 2);
    EXPECT_EQ(minor, 0);
    // The full version keeps the major number in the high word, so 2.0 is 0x20000; the packed form
    // uses the high byte and gives 0x200.
    EXPECT_EQ(fileVersion, 0x20000u);
    EXPECT_EQ(packed, 0x200);

    // A loaded module reads the same through its handle; null outputs are skipped.
    major = minor = 9;
    ASSERT_EQ(GetModuleVersionFields(library.GetHandle(), nullptr, version, &major, &minor), 1);
    EXPECT_EQ(Utf8(version), "2.0");
    EXPECT_EQ(major, 2);
    EXPECT_EQ(minor, 0);
}

TEST_F(SystemUtilTest, AFileWithoutAVersionLeavesEveryOutputEmpty) {
    orv::test::TestMachine::WriteFile(machine.DriveC("plain.txt"), "no resource");
    TCHAR name[VERSION_FIELD_CHARS] = TEXT("old"), version[VERSION_FIELD_CHARS] = TEXT("old"),
          company[VERSION_FIELD_CHARS] = TEXT("old");
    WORD major = 9, minor = 9, packed = 9;
    DWORD fileVersion = 9;
    // An existing file without a version resource and a missing file must behave the same: result
    // 0 and cleared outputs.
    for (LPCTSTR file : {TEXT("C:\\plain.txt"), TEXT("C:\\missing.dll")}) {
        EXPECT_EQ(GetFileVersionFields(file, name, version, &major, &minor, company, &fileVersion, &packed), 0);
        // The combined value is zero only if all three strings start with the terminator.
        EXPECT_EQ(name[0] | version[0] | company[0], 0);
        EXPECT_EQ(major | minor | packed, 0);
        EXPECT_EQ(fileVersion, 0u);
    }
    EXPECT_TRUE(BoxTexts().empty());
}

// Compares the folder with the program's full path: it must be the beginning of that path, and no
// further backslash may follow it.
TEST_F(SystemUtilTest, ModuleDirIsTheProgramsFolder) {
    TCHAR dir[MAX_PATH], program[MAX_PATH];
    int n = GetModuleDir(dir);
    // More than three characters rules out a bare drive root such as "C:\"; the returned length
    // includes the final backslash.
    ASSERT_GT(n, 3);
    EXPECT_EQ(dir[n - 1], TEXT('\\'));
    GetModuleFileName(nullptr, program, MAX_PATH);
    EXPECT_EQ(_tcsncmp(dir, program, n), 0);
    EXPECT_EQ(_tcschr(program + n, TEXT('\\')), nullptr);
}

// Stores the value as REG_EXPAND_SZ, so the %NAME% part stays unexpanded in the registry and
// GetDevicePath has to resolve it. The size is in bytes and includes the terminator.
void SetDevicePath(const std::basic_string<TCHAR>& value) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, TEXT("Software\\Microsoft\\Windows\\CurrentVersion"), 0, nullptr, 0,
                             KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    RegSetValueEx(key, TEXT("DevicePath"), 0, REG_EXPAND_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                  static_cast<DWORD>((value.size() + 1) * sizeof(TCHAR)));
    RegCloseKey(key);
}

TEST_F(SystemUtilTest, DevicePathIsTheFirstExpandedFolder) {
    TCHAR path[MAX_PATH] = TEXT("old");
    EXPECT_EQ(GetDevicePath(path), 0);  // no key
    EXPECT_EQ(path[0], 0);

    setenv("ORV_DRIVERS", "C:\\Drivers", 1);
    SetDevicePath(TEXT("%ORV_DRIVERS%\\inf;C:\\more"));
    // "C:\Drivers\inf" has 14 characters; the second folder after the semicolon is dropped.
    EXPECT_EQ(GetDevicePath(path), 14);
    EXPECT_EQ(Utf8(path), "C:\\Drivers\\inf");

    // An expansion that no longer fits a path is refused, not cut.
    setenv("ORV_DRIVERS", std::string(400, 'd').c_str(), 1);
    // The 400-character folder name alone is longer than MAX_PATH.
    EXPECT_EQ(GetDevicePath(path), 0);
    EXPECT_EQ(path[0], 0);
    // The environment belongs to the process and would otherwise carry over into later tests.
    unsetenv("ORV_DRIVERS");
}

// Takes the mutex and ends while still owning it, which makes Windows mark it as abandoned.
DWORD WINAPI HoldAndEnd(LPVOID mutex) {
    WaitForSingleObject(static_cast<HANDLE>(mutex), INFINITE);
    return 0;  // ends without releasing it
}

TEST_F(SystemUtilTest, WaitWithProgressCountsAbandonedObjectsAsSignalled) {
    // An empty set of objects counts as complete at once, even with a time-out of 0.
    EXPECT_EQ(WaitWithProgress(nullptr, 0, TRUE, 0, nullptr, nullptr, nullptr, nullptr), 1);
    HANDLE mutexes[] = {CreateMutex(nullptr, FALSE, nullptr), CreateMutex(nullptr, FALSE, nullptr)};
    for (HANDLE mutex : mutexes) {
        HANDLE thread = CreateThread(nullptr, 0, HoldAndEnd, mutex, 0, nullptr);
        // Waiting for the thread's end ensures that the mutex is already abandoned when the wait
        // below starts.
        ASSERT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
        CloseHandle(thread);
    }
    // Both owners died: the dispatcher's /kill waits for exactly this.
    EXPECT_EQ(WaitWithProgress(mutexes, 2, TRUE, 30000, nullptr, TEXT("t"), TEXT("x"), TEXT("Cancel")), 1);
    for (HANDLE mutex : mutexes) CloseHandle(mutex);
}

TEST_F(SystemUtilTest, WaitWithProgressTakesObjectsOneByOneAndTimesOut) {
    // Auto-reset events: the first wait uses up both signals, so the same two can serve as
    // unsignalled objects for the time-out part.
    HANDLE events[] = {CreateEvent(nullptr, FALSE, FALSE, nullptr), CreateEvent(nullptr, FALSE, FALSE, nullptr)};
    std::atomic<int> result{-1};
    std::thread waiter([&] { result = WaitWithProgress(events, 2, TRUE, 5000, nullptr, nullptr, nullptr, nullptr); });
    // The second event is signalled first, to show that the order of arrival does not matter when
    // all objects are required.
    SetEvent(events[1]);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(result, -1);  // one of two
    SetEvent(events[0]);
    waiter.join();
    EXPECT_EQ(result, 1);

    // Nothing comes: 0 once the fake clock has passed the time-out, and not before.
    result = -1;
    std::thread idle([&] { result = WaitWithProgress(events, 2, FALSE, 2500, nullptr, nullptr, nullptr, nullptr); });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // 2000 ms lies below the 2500 ms limit, so the wait must still be running after this step.
    orv::AdvanceFakeClock(2000);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(result, -1);
    // Under load the thread may read the clock only after the first step: the clock moves on
    // until the wait ends, so a late start delays the end instead of leaving the wait for good.
    const ::testing::AssertionResult ended =
        orv::test::WaitUntil([&] { orv::AdvanceFakeClock(600); return result != -1; }, "the wait's time-out");
    // Any one event satisfies this wait, so signalling it frees the thread and join cannot hang.
    if (!ended) SetEvent(events[0]);  // lets the thread end, so that the failure is told
    idle.join();
    EXPECT_TRUE(ended);
    EXPECT_EQ(result, 0);
    for (HANDLE event : events) CloseHandle(event);
}

// Guards the elapsed-time arithmetic of the wait where the 32-bit tick count starts again from
// zero.
TEST_F(SystemUtilTest, WaitWithProgressSurvivesTheTickCountWrapping) {
    SYSTEMTIME start{2026, 1, 0, 5, 12, 0, 0, 0};
    orv::UseFakeClock(start, 0xFFFFFFFFull - 500);  // the tick count wraps 500 ms into the wait
    HANDLE event = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    std::atomic<int> result{-1};
    std::thread waiter([&] { result = WaitWithProgress(&event, 1, FALSE, 3000, nullptr, nullptr, nullptr, nullptr); });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // The count now stands at 999, past the wrap, while just 1500 of the 3000 ms have gone by.
    // Unsigned subtraction of the start tick still gives 1500.
    orv::AdvanceFakeClock(1500);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(result, -1);  // a deadline past the wrap would have ended the wait
    // The wait has to end through the event, with result 1, and not through its time-out.
    SetEvent(event);
    waiter.join();
    EXPECT_EQ(result, 1);
    CloseHandle(event);
}

// TRUE asks for a zeroed block, which is checked byte by byte. FreeMem must also accept a null
// pointer.
TEST_F(SystemUtilTest, AllocMemZeroesWhenAsked) {
    auto* block = static_cast<unsigned char*>(AllocMem(64, TRUE));
    ASSERT_NE(block, nullptr);
    for (int i = 0; i < 64; ++i) ASSERT_EQ(block[i], 0);
    FreeMem(block);
    FreeMem(nullptr);
}

}  // namespace
