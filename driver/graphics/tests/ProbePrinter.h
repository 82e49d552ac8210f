// A printer of the product's driver set up in the test machine's spooler as the setup
// does it ("Orbisk Probe" on a test port), a shell for the independent readers, and the
// records of a job file read by hand.
#pragma once

#include <windows.h>

#include <sys/wait.h>

#include <cstdio>
#include <string>
#include <vector>

#include "TestDispatcher.h"
#include "TestMachine.h"

namespace orv::test {

// Runs a command through the shell; its output (stderr too) and its exit status.
inline std::string Shell(const std::string& command, int* status) {
    std::string out;
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (!pipe) {
        *status = -1;
        return out;
    }
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    int raw = pclose(pipe);
    *status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return out;
}

// Adds the port monitor, the driver and the printer "Orbisk Probe" with lpadmin-orv;
// an empty string when all went well, else what failed.
inline std::string AddProbePrinter(const TestMachine& machine) {
    int status = -1;
    const std::string admin = std::string(ORV_LPADMIN) + " --root '" + machine.Root() + "' ";
    for (const char* step :
         {"add-monitor 'Test Monitor' " ORV_TEST_MONITOR,
          "add-driver 'Orbisk Driver' " ORV_GRAPHICS_DRIVER " " ORV_INTERFACE_LIBRARY " " ORV_RESOURCE_LIBRARY,
          "add-printer 'Orbisk Probe' 'Orbisk Driver' TEST1:"}) {
        std::string out = Shell(admin + step, &status);
        if (status != 0) return std::string(step) + ": " + out;
    }
    return {};
}

// The job file the dispatcher was handed, polled for until `deadline` milliseconds passed.
inline std::u16string AwaitHandedOver(TestDispatcher& dispatcher, DWORD deadline = 60000) {
    const DWORD start = GetTickCount();
    std::u16string file;
    while ((file = dispatcher.HandedOver()).empty() && GetTickCount() - start < deadline) Sleep(10);
    return file;
}

// What a role copy of a test program does to print one page through the probe printer: a
// document of that name, `draw` on its one page. 0 when the job was ended whole; 2 when it could
// not start, 3 when the page or the job could not be ended.
inline int PrintOneProbePage(const char16_t* documentName, void (*draw)(HDC)) {
    HDC dc = CreateDCW(nullptr, u"Orbisk Probe", nullptr, nullptr);
    DOCINFOW info{sizeof info, documentName, nullptr, nullptr, 0};
    if (!dc || StartDocW(dc, &info) <= 0 || StartPage(dc) <= 0) {
        if (dc) DeleteDC(dc);
        return 2;
    }
    draw(dc);
    bool ok = EndPage(dc) > 0 && EndDoc(dc) > 0;
    DeleteDC(dc);
    return ok ? 0 : 3;
}

}  // namespace orv::test
