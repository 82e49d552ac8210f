// A test machine with the product's driver installed in the spooler stand-in: the
// graphics driver, the interface library and the resource library in the printer-driver
// folder, a printer on the test monitor's port, and the interface library loaded by the test.
#pragma once

#include <gtest/gtest.h>
#include <win/time.h>
#include <win/module.h>
#include <win/spool.h>

#include <cstdlib>
#include <string>

#include "TestMachine.h"
#include "TestPrinters.h"
#include "Xdm.h"
#include "XdmRegistry.h"

namespace orv::test {

const char16_t kPrinter[] = u"Orbisk Interface Test";
const char16_t kDriver[] = u"Orbisk Driver";

class InterfaceTest : public MachineTest {
protected:
    void SetUp() override {
        UseRealClock();
        // The library keeps the machine root of its first use: this test's.
        setenv("ORV2_ROOT", machine.Root().c_str(), 1);
        ASSERT_NO_FATAL_FAILURE(InstallTestLibraries(
            machine, TestLibraries{ORV_GRAPHICS_DRIVER, ORV_INTERFACE_LIBRARY, ORV_TEST_MONITOR, ""}));
        ASSERT_NO_FATAL_FAILURE(InstallProductDriver(
            machine, ProductDriverLibraries{ORV_GRAPHICS_DRIVER, ORV_INTERFACE_LIBRARY, ORV_RESOURCE_LIBRARY}, kDriver));
        ASSERT_NO_FATAL_FAILURE(AddDriverPrinter(kDriver, kPrinter));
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
