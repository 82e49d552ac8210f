// A machine root with the spooler's test libraries installed as a setup installs a driver:
// the test monitor, a driver of the test graphics and interface libraries, and printers.
#pragma once

#include <win/types.h>
#include <string>
#include <vector>

#include "TestMachine.h"

namespace orv::test {

// The built test libraries (native paths); an empty hook is not installed.
struct TestLibraries {
    std::string graphics, interface, monitor, hook;
};

// Copies the libraries into the machine's driver folder ("testgraf.so", "testint.so",
// "testhook.so"; the graphics library also under each name of `graphicsCopies`) and the
// monitor into the system folder, and adds the monitor "Test Monitor". Reports a gtest
// failure when something cannot be done.
void InstallTestLibraries(const TestMachine& machine, const TestLibraries& libraries,
                          const std::vector<std::string>& graphicsCopies = {});
// Copies a port monitor (native path) into the system folder as `fileName` and adds it
// under `name`.
void InstallMonitor(const TestMachine& machine, const std::string& library, const std::string& fileName,
                    const std::u16string& name);
// Adds a version-3 driver (unless one of that name is there) whose graphics file is
// `graphics` and whose interface is the test library, and a printer of it on the port.
void AddTestPrinter(const std::u16string& driver, const std::u16string& graphics, const std::u16string& printer,
                    const std::u16string& port = u"TEST1:");

// ---- the product's driver (docwin3) -------------------------------------------------------
// The product's own driver libraries (native paths of the built ones).
struct ProductDriverLibraries {
    std::string graphics, interface, resources;
};
// Copies them into the machine's driver folder under their installed names
// ("orvgraf2-2K.so", "orvint2-2K.so", "orvr232.so") and adds a version-3 driver `driver`
// of them, the resource library a dependent file beside them and the platform's libraries
// of their build folder linked beside them. The monitor and its port
// come from InstallTestLibraries; AddDriverPrinter then adds printers of the driver.
void InstallProductDriver(const TestMachine& machine, const ProductDriverLibraries& libraries,
                          const std::u16string& driver);
// A printer of an installed driver on the port.
void AddDriverPrinter(const std::u16string& driver, const std::u16string& printer,
                      const std::u16string& port = u"TEST1:");
// ---- end of the product's driver ----------------------------------------------------------

}  // namespace orv::test
