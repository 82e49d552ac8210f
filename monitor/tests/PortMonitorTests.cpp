// The port monitor as the spooler loads it, and its two tables called directly.
#include <gtest/gtest.h>
#include <win/error.h>
#include <win/file.h>
#include <win/module.h>
#include <win/version.h>
#include <win/spool.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "ProductPackage.h"
#include "TestMachine.h"

namespace orv::test {
namespace {

// Checks the port monitor both through its function table and through the spooler. For each test
// the fixture copies the two builds and the resource library into the test machine's system
// directory, loads the wide build and keeps a copy of its table. The tests then call the table's
// slots directly, install the monitor with AddMonitorW and look for its port, or load the 8-bit
// build and inspect its raw slots. The copied function pointers are usable only until TearDown
// frees the library.
class PortMonitorTest : public MachineTest {
protected:
    void SetUp() override {
        char system[MAX_PATH] = {};
        GetSystemDirectoryA(system, MAX_PATH);
        std::string native;
        ASSERT_TRUE(orv::ToNativePath(std::string(system), native));
        TestMachine::WriteFile(native + "/orvmon2.so", TestMachine::ReadFile(ORV_MONITOR_WIDE));
        TestMachine::WriteFile(native + "/orvmon2a.so", TestMachine::ReadFile(ORV_MONITOR_ANSI));
        TestMachine::WriteFile(native + "/orvr232.so", TestMachine::ReadFile(ORV_RESOURCES));
        // The platform's libraries lie beside the monitor, as the setup puts them there.
        LinkPlatformLibraries(std::filesystem::path(ORV_MONITOR_WIDE).parent_path().string(), native);
        // The copies must be in place first: loading runs DllMain, and if the identity cannot be
        // set up there, the load returns null.
        wide = LoadLibraryA("C:\\Windows\\System32\\orvmon2.dll");
        ASSERT_NE(wide, nullptr);
        auto init = reinterpret_cast<PFN_InitializePrintMonitor>(reinterpret_cast<void*>(GetProcAddress(wide, "InitializePrintMonitor")));
        ASSERT_NE(init, nullptr);
        // A mutable string, because the parameter is a non-const LPWSTR; the monitor ignores its
        // content.
        std::u16string root = u"root";
        LPMONITOREX ex = init(root.data());
        ASSERT_NE(ex, nullptr);
        ASSERT_EQ(ex->dwMonitorSize, sizeof(MONITOR));
        table = ex->Monitor;
    }
    void TearDown() override {
        // TearDown also runs after a failed assertion in SetUp, when the library may never have
        // loaded.
        if (wide) FreeLibrary(wide);
    }

    HMODULE wide = nullptr;
    MONITOR table{};
};

TEST_F(PortMonitorTest, EnumPortsPacksTheOnePortAtTheBufferEnd) {
    // Level 1: the record and "ORV2:" with its NUL; level 2 also the title twice.
    for (DWORD level : {1u, 2u}) {
        // Starts at 7 so that the zero expected below proves the failing call wrote it.
        DWORD needed = 0, returned = 7;
        EXPECT_FALSE(table.pfnEnumPorts(nullptr, level, nullptr, 0, &needed, &returned));
        EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
        EXPECT_EQ(returned, 0u);
        std::vector<BYTE> buffer(needed);
        // One byte short still says how much is needed and returns nothing.
        DWORD again = 0;
        // The buffer has its full size, but the call is told one byte less, so the refusal rests
        // on the size passed in.
        EXPECT_FALSE(table.pfnEnumPorts(nullptr, level, buffer.data(), needed - 1, &again, &returned));
        EXPECT_EQ(again, needed);
        ASSERT_TRUE(table.pfnEnumPorts(nullptr, level, buffer.data(), needed, &needed, &returned));
        EXPECT_EQ(returned, 1u);
        if (level == 1) {
            auto* info = reinterpret_cast<PORT_INFO_1W*>(buffer.data());
            EXPECT_EQ(std::u16string(info->pName), u"ORV2:");
            // Six characters with the NUL, two bytes each, make 12 bytes after the record.
            EXPECT_EQ(needed, sizeof(PORT_INFO_1W) + 6 * 2);
            // The name starts 12 bytes before the end, so its NUL fills the last two bytes of the
            // buffer.
            EXPECT_EQ(reinterpret_cast<BYTE*>(info->pName) + 12, buffer.data() + needed);
        } else {
            auto* info = reinterpret_cast<PORT_INFO_2W*>(buffer.data());
            std::u16string title = info->pMonitorName;
            EXPECT_FALSE(title.empty());
            EXPECT_EQ(std::u16string(info->pDescription), title);
            EXPECT_EQ(info->fPortType, DWORD(PORT_TYPE_WRITE));
            // The port name takes 12 bytes, and each of the two title copies takes its length plus
            // a NUL, in two-byte characters.
            EXPECT_EQ(needed, sizeof(PORT_INFO_2W) + 6 * 2 + 2 * (title.size() + 1) * 2);
            // Port name last, monitor name before it, description before that.
            EXPECT_LT(reinterpret_cast<BYTE*>(info->pDescription), reinterpret_cast<BYTE*>(info->pMonitorName));
            EXPECT_LT(reinterpret_cast<BYTE*>(info->pMonitorName), reinterpret_cast<BYTE*>(info->pPortName));
        }
    }
    DWORD needed = 0, returned = 0;
    // Level 3 is refused before any size is worked out, so the error is the invalid level and not
    // the missing buffer.
    EXPECT_FALSE(table.pfnEnumPorts(nullptr, 3, nullptr, 0, &needed, &returned));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_LEVEL));
}

TEST_F(PortMonitorTest, ThePortTakesEveryByteAndGivesNone) {
    HANDLE port = nullptr;
    std::u16string name = u"ORV2:";
    ASSERT_TRUE(table.pfnOpenPort(name.data(), &port));
    std::vector<BYTE> data(1000, 7);
    // The nonzero start value of read shows that ReadPort itself sets it to 0.
    DWORD written = 0, read = 5;
    EXPECT_TRUE(table.pfnWritePort(port, data.data(), 1000, &written));
    EXPECT_EQ(written, 1000u);
    EXPECT_FALSE(table.pfnReadPort(port, data.data(), 10, &read));
    EXPECT_EQ(read, 0u);
    // No StartDocPort came before, so the record holds no printer; both calls must still succeed,
    // and ClosePort frees the record.
    EXPECT_TRUE(table.pfnEndDocPort(port));
    EXPECT_TRUE(table.pfnClosePort(port));
    // The single port is neither added to nor removed.
    EXPECT_FALSE(table.pfnAddPort(nullptr, nullptr, name.data()));
    EXPECT_FALSE(table.pfnDeletePort(nullptr, nullptr, name.data()));
    // Reads the error left by DeletePort, the last call that failed.
    EXPECT_EQ(GetLastError(), DWORD(ERROR_NOT_SUPPORTED));
    EXPECT_EQ(table.pfnOpenPortEx, nullptr);
    EXPECT_EQ(table.pfnXcvOpenPort, nullptr);
}

TEST_F(PortMonitorTest, TheSpoolerListsThePortOfTheInstalledMonitor) {
    std::u16string monitorName = u"Orbisk", library = u"orvmon2.dll";
    // The library is given by name alone; SetUp has put it in the system directory.
    MONITOR_INFO_2W info{monitorName.data(), nullptr, library.data()};
    ASSERT_TRUE(AddMonitorW(nullptr, 2, reinterpret_cast<LPBYTE>(&info))) << GetLastError();
    DWORD needed = 0, returned = 0;
    // The sizing call is expected to fail, so its result is ignored and only needed is used.
    EnumPortsW(nullptr, 2, nullptr, 0, &needed, &returned);
    std::vector<BYTE> buffer(needed);
    ASSERT_TRUE(EnumPortsW(nullptr, 2, buffer.data(), needed, &needed, &returned));
    bool found = false;
    // The list is searched rather than compared as a whole, since the spooler may also report
    // ports of other monitors.
    for (DWORD i = 0; i < returned; ++i)
        found |= std::u16string(reinterpret_cast<PORT_INFO_2W*>(buffer.data())[i].pPortName) == u"ORV2:";
    EXPECT_TRUE(found);
}

// The 8-bit build fills the 13 slots of the Windows 9x table.
TEST_F(PortMonitorTest, TheEightBitBuildFillsItsShorterTable) {
    HMODULE ansi = LoadLibraryA("C:\\Windows\\System32\\orvmon2a.dll");
    ASSERT_NE(ansi, nullptr);
    using Init = BOOL (*)(LPSTR, void**);
    auto init = reinterpret_cast<Init>(reinterpret_cast<void*>(GetProcAddress(ansi, "InitializeMonitorEx")));
    ASSERT_NE(init, nullptr);
    // One slot more than the table has. All start as 1, a value the monitor never stores, so a
    // slot left alone can be told from one set to null.
    void* slots[14];
    for (auto& s : slots) s = reinterpret_cast<void*>(1);
    ASSERT_TRUE(init(nullptr, slots));
    EXPECT_EQ(slots[13], reinterpret_cast<void*>(1));  // nothing written past the table
    EXPECT_EQ(slots[2], nullptr);
    EXPECT_EQ(slots[11], nullptr);
    EXPECT_EQ(slots[12], nullptr);
    // These are the slots with a function behind them; 2, 11 and 12 are OpenPortEx,
    // GetPrinterDataFromPort and SetPortTimeOuts.
    for (int i : {0, 1, 3, 4, 5, 6, 7, 8, 9, 10}) EXPECT_NE(slots[i], nullptr) << i;
    using Enum = BOOL (*)(LPSTR, DWORD, LPBYTE, DWORD, LPDWORD, LPDWORD);
    DWORD needed = 0, returned = 0;
    // Slot 0 is EnumPorts. The call fails for lack of a buffer but still reports the size.
    reinterpret_cast<Enum>(slots[0])(nullptr, 1, nullptr, 0, &needed, &returned);
    // The 8-bit build needs one byte per character, so the name takes 6 bytes here instead of 12.
    EXPECT_EQ(needed, sizeof(PORT_INFO_1A) + 6);
    // Comes after the last call through slots, whose pointers lead into this library.
    FreeLibrary(ansi);
}

}  // namespace
}  // namespace orv::test
