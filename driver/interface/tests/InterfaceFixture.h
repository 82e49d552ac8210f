// A test machine with the product's driver installed in the spooler stand-in: the
// graphics driver, the interface library and the resource library in the printer-driver
// folder, a printer on a test port, and the interface library loaded by the test.
#pragma once

#include <gtest/gtest.h>
#include <windows.h>
#include <win/spool.h>

#include <cstdlib>
#include <string>

#include "TestMachine.h"
#include "Xdm.h"
#include "XdmRegistry.h"

namespace orv::test {

const char16_t kPrinter[] = u"Orbisk Interface Test";

class InterfaceTest : public MachineTest {
protected:
    void SetUp() override {
        UseRealClock();
        // The library keeps the machine root of its first use: this test's.
        setenv("ORV2_ROOT", machine.Root().c_str(), 1);
        std::string drivers = machine.DriveC("Windows/System32/spool/drivers/w32x86/");
        TestMachine::WriteFile(drivers + "orvgraf2-2K.so", TestMachine::ReadFile(ORV_GRAPHICS_DRIVER));
        TestMachine::WriteFile(drivers + "orvint2-2K.so", TestMachine::ReadFile(ORV_INTERFACE_LIBRARY));
        TestMachine::WriteFile(drivers + "orvr232.so", TestMachine::ReadFile(ORV_RESOURCE_LIBRARY));
        TestMachine::WriteFile(machine.DriveC("Windows/System32/testmon.so"), TestMachine::ReadFile(ORV_TEST_MONITOR));
        std::u16string monitor = u"Test Monitor", monitorLibrary = u"testmon.dll";
        MONITOR_INFO_2W monitorInfo{monitor.data(), nullptr, monitorLibrary.data()};
        ASSERT_TRUE(AddMonitorW(nullptr, 2, reinterpret_cast<LPBYTE>(&monitorInfo))) << GetLastError();
        std::u16string name = u"Orbisk Driver", env = u"Windows NT x86", graphics = u"orvgraf2-2K.dll",
                       ui = u"orvint2-2K.dll";
        DRIVER_INFO_3W driver{};
        driver.cVersion = 3;
        driver.pName = name.data();
        driver.pEnvironment = env.data();
        driver.pDriverPath = graphics.data();
        driver.pDataFile = graphics.data();
        driver.pConfigFile = ui.data();
        // The libraries find their resources beside them.
        std::u16string dependent = std::u16string(u"orvr232.dll") + u'\0';
        driver.pDependentFiles = dependent.data();
        ASSERT_TRUE(AddPrinterDriverW(nullptr, 3, reinterpret_cast<LPBYTE>(&driver))) << GetLastError();
        std::u16string printer = kPrinter, port = u"TEST1:", processor = u"winprint", type = u"RAW";
        PRINTER_INFO_2W info{};
        info.pPrinterName = printer.data();
        info.pPortName = port.data();
        info.pDriverName = name.data();
        info.pPrintProcessor = processor.data();
        info.pDatatype = type.data();
        HANDLE handle = AddPrinterW(nullptr, 2, reinterpret_cast<LPBYTE>(&info));
        ASSERT_TRUE(handle) << GetLastError();
        ClosePrinter(handle);
        library = LoadLibraryA(ORV_INTERFACE_LIBRARY);
        ASSERT_TRUE(library);
    }
    void TearDown() override {
        if (library) FreeLibrary(library);
        unsetenv("ORV2_ROOT");
    }

    template <typename F>
    F Export(const char* name) {
        return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(library, name)));
    }

    static XDM Settings(WORD resolution) {
        XDM xdm;
        InitXdmDefaults(kPrinter, &xdm);
        xdm.xp.Resolution = resolution;
        xdm.dm.dmPrintQuality = xdm.dm.dmYResolution = SHORT(resolution);
        return xdm;
    }

    HMODULE library = nullptr;
};

}  // namespace orv::test
