#include "TestPrinters.h"

#include <gtest/gtest.h>
#include <win/error.h>
#include <win/file.h>
#include <win/codepage.h>
#include <win/spool.h>

#include <filesystem>

#include "ProductPackage.h"

namespace orv::test {

namespace {

// The native path of a Windows path of the machine, through the folders that already exist
// whatever their case (a driver folder made by the spooler may be "W32X86").
std::string Native(const std::string& windowsPath) {
    std::string native;
    EXPECT_TRUE(orv::ToNativePath(windowsPath, native)) << windowsPath;
    return native;
}

}  // namespace

void InstallTestLibraries(const TestMachine& machine, const TestLibraries& libraries,
                          const std::vector<std::string>& graphicsCopies) {
    const std::string drivers = Native("C:\\Windows\\System32\\spool\\drivers\\w32x86") + "/";
    const std::string graphics = TestMachine::ReadFile(libraries.graphics);
    TestMachine::WriteFile(drivers + "testgraf.so", graphics);
    for (const std::string& name : graphicsCopies) TestMachine::WriteFile(drivers + name, graphics);
    TestMachine::WriteFile(drivers + "testint.so", TestMachine::ReadFile(libraries.interface));
    if (!libraries.hook.empty()) TestMachine::WriteFile(drivers + "testhook.so", TestMachine::ReadFile(libraries.hook));
    InstallMonitor(machine, libraries.monitor, "testmon.so", u"Test Monitor");
}

void InstallMonitor(const TestMachine&, const std::string& library, const std::string& fileName,
                    const std::u16string& name) {
    TestMachine::WriteFile(Native("C:\\Windows\\System32") + "/" + fileName, TestMachine::ReadFile(library));
    // The spooler names the library as Windows does; the loader finds the ".so" beside it.
    std::u16string monitor = name, file = orv::Utf8ToWide(fileName.substr(0, fileName.rfind('.')) + ".dll");
    MONITOR_INFO_2W monitorInfo{monitor.data(), nullptr, file.data()};
    ASSERT_TRUE(AddMonitorW(nullptr, 2, reinterpret_cast<LPBYTE>(&monitorInfo))) << GetLastError();
}

namespace {

// Adds a version-3 driver of the machine's driver folder; false when the spooler refused it.
bool AddDriver(const std::u16string& driverName, const std::u16string& graphicsFile, const std::u16string& uiFile,
               const std::u16string& dependentFiles = {}) {
    std::u16string name = driverName, env = u"Windows NT x86", graphics = graphicsFile, ui = uiFile,
                   dependent = dependentFiles;
    DRIVER_INFO_3W driver{};
    driver.cVersion = 3;
    driver.pName = name.data();
    driver.pEnvironment = env.data();
    driver.pDriverPath = graphics.data();
    driver.pDataFile = graphics.data();
    driver.pConfigFile = ui.data();
    if (!dependent.empty()) driver.pDependentFiles = dependent.data();
    return AddPrinterDriverW(nullptr, 3, reinterpret_cast<LPBYTE>(&driver)) != FALSE;
}

}  // namespace

void AddTestPrinter(const std::u16string& driverName, const std::u16string& graphicsFile,
                    const std::u16string& printerName, const std::u16string& portName) {
    if (!AddDriver(driverName, graphicsFile, u"testint.dll")) {
        ASSERT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PRINTER_DRIVER_ALREADY_INSTALLED));
    }
    AddDriverPrinter(driverName, printerName, portName);
}

// ---- the product's driver (docwin3) -------------------------------------------------------

void InstallProductDriver(const TestMachine& machine, const ProductDriverLibraries& libraries,
                          const std::u16string& driverName) {
    const std::string drivers = machine.DriveC("Windows/System32/spool/drivers/w32x86/");
    TestMachine::WriteFile(drivers + "orvgraf2-2K.so", TestMachine::ReadFile(libraries.graphics));
    TestMachine::WriteFile(drivers + "orvint2-2K.so", TestMachine::ReadFile(libraries.interface));
    TestMachine::WriteFile(drivers + "orvr232.so", TestMachine::ReadFile(libraries.resources));
    // The libraries find their resources beside them, and the platform's libraries, as the
    // setup puts them there: a program that prints need not have loaded them all.
    ASSERT_TRUE(AddDriver(driverName, u"orvgraf2-2K.dll", u"orvint2-2K.dll", std::u16string(u"orvr232.dll") + u'\0'))
        << GetLastError();
    LinkPlatformLibraries(std::filesystem::path(libraries.graphics).parent_path().string(),
                          Native("C:\\Windows\\System32\\spool\\drivers\\w32x86\\3"));
}

void AddDriverPrinter(const std::u16string& driverName, const std::u16string& printerName,
                      const std::u16string& portName) {
    std::u16string name = driverName, printer = printerName, port = portName, processor = u"winprint", type = u"RAW";
    PRINTER_INFO_2W info{};
    info.pPrinterName = printer.data();
    info.pPortName = port.data();
    info.pDriverName = name.data();
    info.pPrintProcessor = processor.data();
    info.pDatatype = type.data();
    HANDLE handle = AddPrinterW(nullptr, 2, reinterpret_cast<LPBYTE>(&info));
    ASSERT_TRUE(handle) << GetLastError();
    ClosePrinter(handle);
}

// ---- end of the product's driver ----------------------------------------------------------

}  // namespace orv::test
