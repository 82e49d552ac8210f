// A printer of the product's driver set up in the test machine's spooler as the setup
// does it ("Orbisk Probe" on a test port), a shell for the independent readers, and a page
// printed on it by a copy of the test program.
#pragma once

#include <win/error.h>
#include <win/file.h>
#include <win/time.h>
#include <win/printdc.h>
#include <win/sync.h>
#include <win/process.h>

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "ProductPackage.h"
#include "TestDispatcher.h"
#include "TestMachine.h"
#include "VtFormat.h"
#include "Waiting.h"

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

// The payload of a job file's table of contents; empty when the file is malformed or has none.
inline std::vector<BYTE> TocOf(const std::u16string& path) {
    bool clean = false;
    std::vector<BYTE> toc;
    for (Record& r : Walk(ReadWindowsFile(path), &clean))
        if (r.opcode == VTOP_TOC) toc = std::move(r.payload);
    return clean ? toc : std::vector<BYTE>{};
}

// Adds the port monitor, the driver and the printer "Orbisk Probe" with lpadmin-orv, the
// platform's libraries beside the driver; an empty string when all went well, else what
// failed.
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
    // The platform's libraries beside the driver's files, as the setup puts them there: a
    // program that prints need not have loaded them all.
    std::string drivers;
    if (!orv::ToNativePath(std::string("C:\\Windows\\System32\\spool\\drivers\\W32X86\\3"), drivers))
        return "the driver's version folder has no native path";
    LinkPlatformLibraries(std::filesystem::path(ORV_GRAPHICS_DRIVER).parent_path().string(), drivers);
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
// document of that name, `draw` on its one page, on a DC made from `devMode` (none: the
// printer's own settings). 0 when the job was ended whole; 2 when it could not start, 3 when
// the page or the job could not be ended. `refuse`, when given, looks at the DC first: what
// it answers other than 0 is the answer, and nothing is printed.
inline int PrintOneProbePage(const char16_t* documentName, const std::function<void(HDC)>& draw,
                             const DEVMODEW* devMode = nullptr, const std::function<int(HDC)>& refuse = {}) {
    HDC dc = CreateDCW(nullptr, u"Orbisk Probe", nullptr, devMode);
    if (const int refused = dc && refuse ? refuse(dc) : 0) {
        DeleteDC(dc);
        return refused;
    }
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

// Prints in a copy of this test program playing `role` (a role that prints with
// PrintOneProbePage) with its arguments, and gives the job file the dispatcher was handed;
// a failure says which step did not come.
inline ::testing::AssertionResult PrintInCopy(const TestMachine& machine, const char* role, std::u16string& file,
                                              const std::string& arguments = "") {
    TestDispatcher dispatcher;
    void* process = nullptr;
    if (!StartCopy(machine, role, arguments, &process))
        return ::testing::AssertionFailure() << "the printing copy (" << role << ") did not start: error "
                                             << GetLastError();
    const DWORD waited = WaitForSingleObject(process, kPatienceMs);
    DWORD code = 99;
    GetExitCodeProcess(process, &code);
    CloseHandle(process);
    if (waited != WAIT_OBJECT_0)
        return ::testing::AssertionFailure() << "the printing copy (" << role << ") did not end within "
                                             << kPatienceMs / 1000 << " s";
    if (code != 0)
        return ::testing::AssertionFailure() << "the printing copy (" << role << ") failed with " << code
                                             << (code == 2   ? ": the job or its page did not start"
                                                 : code == 3 ? ": the page or the job did not end"
                                                             : "");
    file = AwaitHandedOver(dispatcher);
    if (file.empty()) return ::testing::AssertionFailure() << "no job file was handed over (" << role << ")";
    return ::testing::AssertionSuccess();
}

// A test of a machine with the probe printer.
class ProbePrinterTest : public MachineTest {
protected:
    void SetUp() override { ASSERT_EQ(AddProbePrinter(machine), ""); }
};

#ifdef ORV_VT2PDF
// Converts the job file to `pdf` and reads the size of its first page, in points.
inline ::testing::AssertionResult ConvertedPageSize(const std::u16string& job, const std::string& pdf, double& width,
                                                    double& height) {
    std::string spool;
    if (!ToNativePath(job, spool)) return ::testing::AssertionFailure() << "the job file has no native path";
    int status = -1;
    std::string out = Shell(std::string(ORV_VT2PDF) + " -o '" + pdf + "' '" + spool + "'", &status);
    if (status != 0) return ::testing::AssertionFailure() << "vt2pdf failed: " << out;
    out = Shell("pdfinfo '" + pdf + "'", &status);
    const size_t at = out.find("Page size:");
    if (status != 0 || at == std::string::npos ||
        std::sscanf(out.c_str() + at, "Page size: %lf x %lf", &width, &height) != 2)
        return ::testing::AssertionFailure() << "pdfinfo gave no page size: " << out;
    return ::testing::AssertionSuccess();
}
#endif

#ifdef ORV_SCREENSHOT_DIR
// A small picture of the PDF's first page in the build tree's screenshots folder, as <name>.png.
inline ::testing::AssertionResult SavePagePicture(const std::string& pdf, const std::string& name) {
    CreateDirectoryA(ORV_SCREENSHOT_DIR, nullptr);
    int status = -1;
    const std::string out =
        Shell("pdftoppm -r 30 -png -singlefile '" + pdf + "' '" + ORV_SCREENSHOT_DIR + "/" + name + "'", &status);
    if (status != 0) return ::testing::AssertionFailure() << "pdftoppm failed: " << out;
    return ::testing::AssertionSuccess();
}
#endif

}  // namespace orv::test
