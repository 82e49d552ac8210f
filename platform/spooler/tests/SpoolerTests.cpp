// The spooler over test libraries that record their calls: a monitor, a driver (the
// engine's recording graphics driver, a test interface library and a test hook library)
// and a printer added through the spooler; jobs from StartDocPrinter to the port, their
// cancelling and holding, from this process and from another; records packed into
// callers' buffers; printer data, default printer and WIN.INI; connections to a print
// server folder; settings and capabilities from the interface library; and printer
// device contexts that draw through the driver engine.
#include <win/error.h>
#include <win/file.h>
#include <win/codepage.h>
#include <win/time.h>
#include <win/user.h>
#include <win/printdc.h>
#include <win/profile.h>
#include <win/gdidraw.h>
#include <win/sync.h>
#include <win/process.h>
#include <win/spool.h>

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <win/regbatch.h>
#include <win/spoolfiles.h>

#include <csignal>
#include <cstring>
#include <fstream>
#include <sstream>

#include "TestMachine.h"
#include "Waiting.h"
#include <win/ddiengine.h>

namespace {

using orv::test::TestMachine;

std::string ReadAll(const std::string& path) {
    // A file that does not exist reads as an empty string, not as a failure. Tests that expect
    // nothing at the port rely on this, because the port's file may not have been made at all.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<std::string> LogLines(const TestMachine& machine) {
    // The log is read anew on each call, so a test can compare the counts before and after a step.
    std::istringstream in(ReadAll(machine.Root() + "/spooler-calls.log"));
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The logged calls whose names start with one of the prefixes, in order.
std::vector<std::string> Calls(const TestMachine& machine, std::initializer_list<const char*> prefixes) {
    std::vector<std::string> out;
    for (const std::string& line : LogLines(machine))
        for (const char* p : prefixes)
            if (line.rfind(p, 0) == 0) {
                out.push_back(line);
                // A line that matches two of the prefixes is listed once, which keeps the counts
                // and the compared lists exact.
                break;
            }
    return out;
}


// Reads an enumeration the way callers do: ask the size, then fill.
template <typename Fn>
std::vector<BYTE> Enumerate(Fn fn, DWORD& count) {
    DWORD needed = 0;
    count = 0;
    EXPECT_FALSE(fn(nullptr, 0, &needed, &count));
    // Zero bytes needed is taken as an empty list: `count` is 0, and no second call is made with a
    // buffer that has no storage.
    if (needed == 0) return {};
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
    std::vector<BYTE> buffer(needed);
    EXPECT_TRUE(fn(buffer.data(), needed, &needed, &count)) << GetLastError();
    return buffer;
}

// The length matters as well as the text: the test of the default printer expects 12 characters
// plus the terminator, 13 in all.
const char16_t kPrinter[] = u"Test Printer";

// SetUp only lays out library files; nothing is registered until a test calls Install or one of
// the Add helpers. Those helpers return the raw result and assert nothing, so tests of refusals
// can use them and then look at the last error.
class SpoolerTest : public orv::test::MachineTest {
protected:
    void SetUp() override {
        orv::UseRealClock();
        // The libraries where a setup would leave them: the driver's in the driver folder,
        // the monitor in the system folder.
        std::string drivers = machine.DriveC("Windows/System32/spool/drivers/w32x86/");
        // The files are written as .so while the records name .dll. The spooler finds them because
        // ExistingNativeFile tries the .so of the same name when there is no file with the .dll
        // name.
        TestMachine::WriteFile(drivers + "testgraf.so", TestMachine::ReadFile(ORV_SPOOLER_TEST_GRAPHICS));
        TestMachine::WriteFile(drivers + "testint.so", TestMachine::ReadFile(ORV_SPOOLER_TEST_INTERFACE));
        TestMachine::WriteFile(drivers + "testhook.so", TestMachine::ReadFile(ORV_SPOOLER_TEST_HOOK));
        TestMachine::WriteFile(machine.DriveC("Windows/System32/testmon.so"),
                               TestMachine::ReadFile(ORV_SPOOLER_TEST_MONITOR));
    }

    static BOOL AddTestMonitor() {
        // The record takes pointers to writable text, so the strings are local variables that live
        // until the call returns. The environment is left null, and the monitor is later expected
        // to be listed under "Windows NT x86".
        std::u16string name = u"Test Monitor", library = u"testmon.dll";
        MONITOR_INFO_2W info{name.data(), nullptr, library.data()};
        return AddMonitorW(nullptr, 2, reinterpret_cast<LPBYTE>(&info));
    }

    static BOOL AddTestDriver(const char16_t* graphics = u"testgraf.dll") {
        std::u16string name = u"Test Driver", env = u"Windows NT x86", driver = graphics, ui = u"testint.dll";
        // The length is given because a constructor without it would stop at the first terminator.
        // 12 characters of "testhook.dll" plus 2 terminators make 14, which is a complete list of
        // one file.
        std::u16string dependent(u"testhook.dll\0\0", 14);
        DRIVER_INFO_3W info{};
        // The version decides the folder the files are installed into: the installation test looks
        // for them in the folder "3" below the environment's folder.
        info.cVersion = 3;
        info.pName = name.data();
        info.pEnvironment = env.data();
        info.pDriverPath = driver.data();
        info.pDataFile = driver.data();
        info.pConfigFile = ui.data();
        info.pDependentFiles = dependent.data();
        return AddPrinterDriverW(nullptr, 3, reinterpret_cast<LPBYTE>(&info));
    }

    static HANDLE AddTestPrinter(const char16_t* printer = kPrinter, const char16_t* port = u"TEST1:",
                                 const char16_t* driver = u"Test Driver", const char16_t* datatype = u"RAW") {
        std::u16string name = printer, portName = port, driverName = driver, processor = u"winprint",
                       type = datatype;
        PRINTER_INFO_2W info{};
        info.pPrinterName = name.data();
        info.pPortName = portName.data();
        info.pDriverName = driverName.data();
        info.pPrintProcessor = processor.data();
        info.pDatatype = type.data();
        // On success the caller owns the returned handle. On a refusal it is null and the reason
        // is in the last error.
        return AddPrinterW(nullptr, 2, reinterpret_cast<LPBYTE>(&info));
    }

    // Monitor, driver and printer, with the hook library named in the printer's data.
    void Install() {
        // The order matters, because a printer is refused when its driver or port is unknown, and
        // the port TEST1: comes with the monitor. A failed ASSERT leaves only this method, so the
        // calling test goes on to its next line.
        ASSERT_TRUE(AddTestMonitor()) << GetLastError();
        ASSERT_TRUE(AddTestDriver()) << GetLastError();
        HANDLE printer = AddTestPrinter();
        ASSERT_TRUE(printer) << GetLastError();
        std::u16string hook = u"testhook.dll";
        std::u16string value = u"SPLUserModePrinterDriver";
        // The size is in bytes and includes the terminator: 12 characters and 1 terminator of 2
        // bytes each make 26.
        ASSERT_EQ(SetPrinterDataW(printer, value.data(), REG_SZ, reinterpret_cast<LPBYTE>(hook.data()),
                                  static_cast<DWORD>((hook.size() + 1) * 2)),
                  DWORD(ERROR_SUCCESS));
        ClosePrinter(printer);
    }

    static HANDLE Open(ACCESS_MASK access = PRINTER_ACCESS_USE, const char16_t* printer = kPrinter) {
        std::u16string name = printer;
        // The default access is enough to print. Tests that pause, purge, change or delete the
        // printer have to ask for PRINTER_ALL_ACCESS, as the rights are fixed when the handle is
        // opened.
        PRINTER_DEFAULTSW defaults{nullptr, nullptr, access};
        HANDLE handle = nullptr;
        EXPECT_TRUE(OpenPrinterW(name.data(), &handle, &defaults)) << GetLastError();
        return handle;
    }

    static DWORD StartJob(HANDLE printer, const char16_t* document = u"Report") {
        std::u16string name = document;
        // No output file is named, so the job goes to the printer's port, and no data type, so the
        // printer's own applies. The result is the job's id, or 0 on failure.
        DOC_INFO_1W doc{name.data(), nullptr, nullptr};
        return StartDocPrinterW(printer, 1, reinterpret_cast<LPBYTE>(&doc));
    }

    static bool Write(HANDLE printer, const std::string& bytes) {
        DWORD written = 0;
        // True only if the call succeeded and also reported every byte as written, so a short
        // write counts as a failure.
        return WritePrinter(printer, const_cast<char*>(bytes.data()), static_cast<DWORD>(bytes.size()), &written) &&
               written == bytes.size();
    }

    // The monitor library writes what a port receives into a file named after the port. Later jobs
    // add to it, so a test that prints twice compares the bytes of both.
    std::string PortBytes() const { return ReadAll(machine.Root() + "/port-TEST1.bin"); }
    std::string HookBytes() const { return ReadAll(machine.Root() + "/hook.bin"); }

    struct Job {
        DWORD id, status;
        std::u16string document;
    };
    // Asks for up to 100 jobs, starting with the first. The document names are copied into
    // strings, because the records point into a buffer that is gone once this method returns.
    static std::vector<Job> Jobs(HANDLE printer) {
        DWORD count = 0;
        auto buffer = Enumerate(
            [&](LPBYTE b, DWORD s, LPDWORD n, LPDWORD c) { return EnumJobsW(printer, 0, 100, 1, b, s, n, c); }, count);
        std::vector<Job> jobs;
        for (DWORD i = 0; i < count; ++i) {
            const auto* j = reinterpret_cast<JOB_INFO_1W*>(buffer.data()) + i;
            jobs.push_back({j->JobId, j->Status, j->pDocument});
        }
        return jobs;
    }
};

// A copy of the test program in a role: another process of the same machine.
int PlayRole(const std::string& role, const std::vector<std::string>& args) {
    if (role == "find-printer") {
        // Exit 0 when this process sees the printer with its port and driver.
        DWORD needed = 0, count = 0;
        // This call only asks for the size, and its failure is expected. A real failure shows in
        // the second call and ends the role with 2, while 3 means that the list was read but the
        // printer was not in it.
        EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 2, nullptr, 0, &needed, &count);
        std::vector<BYTE> buffer(needed);
        if (!EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 2, buffer.data(), needed, &needed, &count)) return 2;
        for (DWORD i = 0; i < count; ++i) {
            const auto* p = reinterpret_cast<PRINTER_INFO_2W*>(buffer.data()) + i;
            if (std::u16string(p->pPrinterName) == kPrinter && std::u16string(p->pPortName) == u"TEST1:" &&
                std::u16string(p->pDriverName) == u"Test Driver")
                return 0;
        }
        return 3;
    }
    if (role == "cancel-job" && args.size() == 1) {
        std::u16string name = kPrinter;
        HANDLE printer = nullptr;
        if (!OpenPrinterW(name.data(), &printer, nullptr)) return 2;
        // The new process opens its own handle and knows the job only by the id in its argument,
        // so the cancelling has to reach the writing process through what the two share.
        BOOL ok = SetJobW(printer, static_cast<DWORD>(std::stoul(args[0])), 0, nullptr, JOB_CONTROL_CANCEL);
        ClosePrinter(printer);
        return ok ? 0 : 4;
    }
    if (role == "set-default-paper" && args.size() == 1) {
        HKEY key = nullptr;
        DWORD paper = static_cast<DWORD>(std::stoul(args[0]));
        if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Software\\Spooler Test", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                            &key, nullptr) != ERROR_SUCCESS)
            return 2;
        // The value lies under a key of its own, outside the keys of the printer and the driver. A
        // reader that watched only those would miss the change.
        LSTATUS rc = RegSetValueExA(key, "Paper", 0, REG_DWORD, reinterpret_cast<BYTE*>(&paper), sizeof paper);
        RegCloseKey(key);
        return rc == ERROR_SUCCESS ? 0 : 3;
    }
    if (role == "killed-while-printing") {
        // Starts a job and is killed before it writes a byte, as a printing program killed
        // midway is.
        std::u16string name = kPrinter, document = u"Killed";
        HANDLE printer = nullptr;
        if (!OpenPrinterW(name.data(), &printer, nullptr)) return 2;
        DOC_INFO_1W doc{document.data(), nullptr, nullptr};
        if (!StartDocPrinterW(printer, 1, reinterpret_cast<LPBYTE>(&doc))) return 3;
        // SIGKILL lets no destructor or exit handler run, so neither the document nor the handle
        // is closed, and the job's record and file stay behind. The return below is reached only
        // if the signal did not end the process.
        raise(SIGKILL);
        return 4;
    }
    if (role == "move-printer-and-driver") {
        // Another location for the printer and another interface library for its driver,
        // written into the registry as any process may.
        auto set = [](const char* path, const char* name, const char* text) {
            HKEY key = nullptr;
            // Opening instead of creating makes a wrong path fail. Otherwise the value would land
            // in a stray key and the test would wait for a change that the spooler could not see.
            if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path, 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS) return false;
            LSTATUS rc = RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text),
                                        static_cast<DWORD>(std::strlen(text) + 1));
            RegCloseKey(key);
            return rc == ERROR_SUCCESS;
        };
        const bool moved =
            set("SYSTEM\\CurrentControlSet\\Control\\Print\\Printers\\Test Printer", "Location", "Second floor") &&
            set("SYSTEM\\CurrentControlSet\\Control\\Print\\Environments\\Windows NT x86\\Drivers\\Version-3\\"
                "Test Driver",
                "Configuration File", "otherint.dll");
        return moved ? 0 : 2;
    }
    // Reached for a role that is not known here, and also for a known one with the wrong number of
    // arguments.
    return -1;
}

// The variable exists for its initialiser, which registers the roles before main runs, so that a
// copy of the program started in a role can find them.
const bool g_spoolerRoles = orv::test::RegisterRolePlayer(PlayRole);

DWORD RunCopy(const TestMachine& machine, const std::string& role, const std::string& arguments) {
    void* process = nullptr;
    EXPECT_TRUE(orv::test::StartCopy(machine, role, arguments, &process));
    // 99 is none of the codes the roles return, so a copy that did not start cannot be mistaken
    // for one that ran and failed.
    if (!process) return 99;
    EXPECT_EQ(WaitForSingleObject(process, orv::test::kPatienceMs), WAIT_OBJECT_0);
    // If the wait ran out, the process is still running and the code stays STILL_ACTIVE. This does
    // not match what the callers expect either, so they fail too.
    DWORD code = STILL_ACTIVE;
    GetExitCodeProcess(process, &code);
    CloseHandle(process);
    return code;
}

}  // namespace

// A printer without stored settings hands out its driver's defaults: made once, by an
// interface library loaded once, and made again as soon as the registry changed, here by
// another process.
TEST_F(SpoolerTest, TheDriversDefaultsAreMadeAgainOnlyAfterTheRegistryChanged) {
    Install();
    HANDLE printer = Open();
    ASSERT_TRUE(printer);
    // Reads the printer's settings for all users at level 8 with two calls, as a program would. -1
    // stands for a failed call as well as for a record without settings, and no paper size here
    // has that value.
    auto paper = [&]() -> int {
        DWORD needed = 0;
        GetPrinterW(printer, 8, nullptr, 0, &needed);
        std::vector<BYTE> buffer(needed);
        if (needed < sizeof(PRINTER_INFO_8W) || !GetPrinterW(printer, 8, buffer.data(), needed, &needed)) return -1;
        const DEVMODEW* dm = reinterpret_cast<PRINTER_INFO_8W*>(buffer.data())->pDevMode;
        return dm ? dm->dmPaperSize : -1;
    };
    // Both counts are taken after the installation, because the steps so far may already have
    // loaded the library or asked for settings. The checks below look only at what was added
    // since.
    size_t loads = Calls(machine, {"testint loaded"}).size();
    size_t made = Calls(machine, {"DrvConvertDevMode"}).size();
    EXPECT_EQ(paper(), 9);
    EXPECT_EQ(paper(), 9);
    // Two reads may add one conversion only, so the second must have been answered from what the
    // first one kept.
    EXPECT_EQ(Calls(machine, {"DrvConvertDevMode"}).size(), made + 1) << "made again though nothing changed";
    // "At most one more" is enough, since the library may still be loaded from the installation,
    // in which case nothing is added.
    EXPECT_LE(Calls(machine, {"testint loaded"}).size(), loads + 1) << "the interface library was loaded again";
    ASSERT_EQ(RunCopy(machine, "set-default-paper", "1"), 0u);
    // The handle was opened before the change and is still the same, so the kept defaults must be
    // dropped without reopening the printer. The count of conversions then rises by exactly one
    // more.
    EXPECT_EQ(paper(), 1) << "another process's change was not seen";
    EXPECT_EQ(Calls(machine, {"DrvConvertDevMode"}).size(), made + 2);
    ClosePrinter(printer);
}

// What a printing program asks for on every page, its printer's and its driver's records,
// is read again once another process changed them.
TEST_F(SpoolerTest, PrinterAndDriverRecordsFollowAnotherProcesssChanges) {
    Install();
    HANDLE printer = Open();
    ASSERT_TRUE(printer);
    auto location = [&]() -> std::u16string {
        DWORD needed = 0;
        GetPrinterW(printer, 2, nullptr, 0, &needed);
        std::vector<BYTE> buffer(needed);
        // "?" marks a call that failed. A printer without a location gives an empty string
        // instead, so the two cannot be confused in the comparisons.
        if (needed < sizeof(PRINTER_INFO_2W) || !GetPrinterW(printer, 2, buffer.data(), needed, &needed)) return u"?";
        const auto* info = reinterpret_cast<PRINTER_INFO_2W*>(buffer.data());
        return info->pLocation ? info->pLocation : u"";
    };
    auto interfaceLibrary = [&]() -> std::u16string {
        DWORD needed = 0;
        GetPrinterDriverW(printer, nullptr, 3, nullptr, 0, &needed);
        std::vector<BYTE> buffer(needed);
        if (needed < sizeof(DRIVER_INFO_3W) || !GetPrinterDriverW(printer, nullptr, 3, buffer.data(), needed, &needed))
            return u"?";
        std::u16string path = reinterpret_cast<DRIVER_INFO_3W*>(buffer.data())->pConfigFile;
        // Only the file name is compared. Without a backslash, find_last_of returns npos, and
        // adding 1 wraps to 0, which keeps the whole string.
        return path.substr(path.find_last_of(u'\\') + 1);
    };
    // The settings' size, from the interface library the driver's record names.
    auto settingsSize = [&] {
        std::u16string name = kPrinter;
        return DocumentPropertiesW(nullptr, printer, name.data(), nullptr, nullptr, 0);
    };
    // The second round gives the spooler the chance to answer from kept records. Without it the
    // records might not yet be kept when the other process changes them, and the test would prove
    // less.
    for (int read = 0; read < 2; ++read) {
        EXPECT_EQ(location(), u"");
        EXPECT_EQ(interfaceLibrary(), u"testint.dll");
        EXPECT_GT(settingsSize(), 0);
    }
    ASSERT_EQ(RunCopy(machine, "move-printer-and-driver", ""), 0u);
    EXPECT_EQ(location(), u"Second floor") << "the printer's record was not read again";
    EXPECT_EQ(interfaceLibrary(), u"otherint.dll") << "the driver's record was not read again";
    // The size question has to go to the library that the changed record names. A positive size
    // would mean that testint.dll, which was loaded before, was still being used.
    EXPECT_LT(settingsSize(), 0) << "the interface library the record named before was used (there is no otherint.dll)";
    ClosePrinter(printer);
}

TEST_F(SpoolerTest, InstallingKeepsDriverMonitorAndPrinterInTheRegistryAndWinIni) {
    Install();
    // The monitor was initialised with its own key; the printer's interface library heard of it.
    EXPECT_EQ(Calls(machine, {"InitializePrintMonitor"}),
              std::vector<std::string>{
                  "InitializePrintMonitor SYSTEM\\CurrentControlSet\\Control\\Print\\Monitors\\Test Monitor"});
    // The number at the end is the event's code. In these tests 3 comes when a printer is added
    // and 4 when it is deleted, and 1 and 2 when a connection is made and removed.
    EXPECT_EQ(Calls(machine, {"DrvPrinterEvent"}), std::vector<std::string>{"DrvPrinterEvent Test Printer 3"});
    // The files went into the version folder, and the driver lists them there.
    std::string version = machine.DriveC("Windows/System32/spool/drivers/w32x86/3/");
    for (const char* file : {"testgraf.so", "testint.so", "testhook.so"})
        EXPECT_FALSE(TestMachine::ReadFile(version + file).empty()) << file;
    DWORD count = 0;
    auto drivers = Enumerate(
        [](LPBYTE b, DWORD s, LPDWORD n, LPDWORD c) { return EnumPrinterDriversW(nullptr, nullptr, 3, b, s, n, c); },
        count);
    ASSERT_EQ(count, 1u);
    const auto* d = reinterpret_cast<DRIVER_INFO_3W*>(drivers.data());
    EXPECT_EQ(d->cVersion, 3u);
    EXPECT_EQ(std::u16string(d->pConfigFile),
              u"C:\\Windows\\System32\\spool\\drivers\\W32X86\\3\\testint.dll");
    EXPECT_EQ(std::u16string(d->pDependentFiles), u"C:\\Windows\\System32\\spool\\drivers\\W32X86\\3\\testhook.dll");
    // A list ends with an empty string, so the unit after the first name's own terminator must be
    // zero too. This shows that the list holds one file and is closed properly.
    EXPECT_EQ(d->pDependentFiles[std::u16string(d->pDependentFiles).size() + 1], u'\0');

    // WIN.INI: the printer's device entries, and it became the default as the first printer.
    char text[256];
    // The default given for a missing entry is empty, so an entry that was not written would fail
    // the comparison.
    GetProfileStringA("Devices", "Test Printer", "", text, sizeof text);
    EXPECT_STREQ(text, "winspool,TEST1:");
    GetProfileStringA("PrinterPorts", "Test Printer", "", text, sizeof text);
    EXPECT_STREQ(text, "winspool,TEST1:,15,45");
    GetProfileStringA("windows", "Device", "", text, sizeof text);
    EXPECT_STREQ(text, "Test Printer,winspool,TEST1:");

    // Another process sees the same printer.
    EXPECT_EQ(RunCopy(machine, "find-printer", ""), 0u);
}

TEST_F(SpoolerTest, AddPrinterAndAddPrinterDriverRefuseWhatIsWrongOrThereAlready) {
    Install();
    struct Case {
        const char16_t *name, *port, *driver, *datatype;
        DWORD error;
    } cases[] = {
        {kPrinter, u"TEST1:", u"Test Driver", u"RAW", ERROR_PRINTER_ALREADY_EXISTS},
        {u"TEST PRINTER", u"TEST1:", u"Test Driver", u"RAW", ERROR_PRINTER_ALREADY_EXISTS},
        {u"Other", u"TEST1:", u"No Such Driver", u"RAW", ERROR_UNKNOWN_PRINTER_DRIVER},
        {u"Other", u"LPT9:", u"Test Driver", u"RAW", ERROR_UNKNOWN_PORT},
        {u"Other", u"TEST1:,LPT9:", u"Test Driver", u"RAW", ERROR_UNKNOWN_PORT},
        {u"Bad\\Name", u"TEST1:", u"Test Driver", u"RAW", ERROR_INVALID_PRINTER_NAME},
        {u"Bad,Name", u"TEST1:", u"Test Driver", u"RAW", ERROR_INVALID_PRINTER_NAME},
        {u"", u"TEST1:", u"Test Driver", u"RAW", ERROR_INVALID_PRINTER_NAME},
        {u"Other", u"TEST1:", u"Test Driver", u"EMF", ERROR_INVALID_DATATYPE},
    };
    // The table has the same name in another case, since names are compared without regard to
    // case, and a list of ports of which one is unknown. A comma is refused in a name because it
    // separates the fields of the WIN.INI entries.
    for (const Case& c : cases) {
        // Clearing the error first keeps the code of the previous case from passing for this one.
        SetLastError(0);
        EXPECT_EQ(AddTestPrinter(c.name, c.port, c.driver, c.datatype), nullptr);
        EXPECT_EQ(GetLastError(), c.error) << orv::WideToUtf8(c.name) << " " << orv::WideToUtf8(c.port);
    }
    EXPECT_FALSE(AddTestDriver());
    EXPECT_EQ(GetLastError(), DWORD(ERROR_PRINTER_DRIVER_ALREADY_INSTALLED));
    EXPECT_FALSE(AddTestMonitor());
    EXPECT_EQ(GetLastError(), DWORD(ERROR_PRINT_MONITOR_ALREADY_INSTALLED));

    // A driver whose file is missing is not registered.
    std::u16string name = u"Broken", driver = u"missing.dll", ui = u"testint.dll";
    // The environment stays null here, which stands for the NT environment, so the file that is
    // missing is the first fault in the record.
    DRIVER_INFO_3W info{};
    info.cVersion = 3;
    info.pName = name.data();
    info.pDriverPath = driver.data();
    info.pConfigFile = ui.data();
    EXPECT_FALSE(AddPrinterDriverW(nullptr, 3, reinterpret_cast<LPBYTE>(&info)));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));
    // The last part of this path is "..", which is a folder and cannot serve as the name of a
    // driver file. The expected error is therefore not that of a file that is missing.
    std::u16string escaping = u"C:\\Windows\\..";
    info.pDriverPath = escaping.data();
    EXPECT_FALSE(AddPrinterDriverW(nullptr, 3, reinterpret_cast<LPBYTE>(&info)));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
    info.cVersion = 7;
    // The driver path now names a library that exists, so the version is the one thing left to
    // refuse.
    info.pDriverPath = ui.data();
    EXPECT_FALSE(AddPrinterDriverW(nullptr, 3, reinterpret_cast<LPBYTE>(&info)));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_ENVIRONMENT));

    // Nothing is removed while it is in use.
    std::u16string env = u"Windows NT x86", driverName = u"Test Driver", monitor = u"Test Monitor", port = u"TEST1:";
    // Each thing is held by something else: the driver and the port by the printer, and the
    // monitor by its port. This fixes the order of the removal below, which begins with the
    // printer.
    EXPECT_FALSE(DeletePrinterDriverW(nullptr, env.data(), driverName.data()));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_PRINTER_DRIVER_IN_USE));
    EXPECT_FALSE(DeleteMonitorW(nullptr, env.data(), monitor.data()));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_PRINT_MONITOR_IN_USE));
    EXPECT_FALSE(DeletePortW(nullptr, nullptr, port.data()));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_BUSY));

    HANDLE printer = Open(PRINTER_ALL_ACCESS);
    // Deleting needs a handle with full access, and it does not close that handle, so ClosePrinter
    // is still called after it.
    ASSERT_TRUE(DeletePrinter(printer));
    ClosePrinter(printer);
    EXPECT_EQ(Calls(machine, {"DrvPrinterEvent"}).back(), "DrvPrinterEvent Test Printer 4");
    // The same two calls that were refused above succeed now that no printer uses the driver or
    // the port.
    EXPECT_TRUE(DeletePrinterDriverW(nullptr, env.data(), driverName.data())) << GetLastError();
    EXPECT_TRUE(DeleteMonitorW(nullptr, env.data(), monitor.data())) << GetLastError();
    DWORD count = 0;
    Enumerate([](LPBYTE b, DWORD s, LPDWORD n, LPDWORD c) { return EnumPrinterDriversW(nullptr, nullptr, 1, b, s, n, c); },
              count);
    EXPECT_EQ(count, 0u);
    // The default printer went with it.
    DWORD size = 0;
    // The deleted printer was the only one, so no other could take its place as the default.
    EXPECT_FALSE(GetDefaultPrinterW(nullptr, &size));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));
}

TEST_F(SpoolerTest, AJobsBytesReachTheHookAndThenThePortInOrder) {
    Install();
    HANDLE printer = Open();
    DWORD id = StartJob(printer, u"Quarterly report");
    ASSERT_NE(id, 0u) << GetLastError();
    ASSERT_TRUE(StartPagePrinter(printer));
    ASSERT_TRUE(Write(printer, "first page,"));
    // A large write beside a small one. The log further down must show it as one call of 200000
    // bytes, so the hook gets each write whole.
    ASSERT_TRUE(Write(printer, std::string(200000, 'x')));
    ASSERT_TRUE(EndPagePrinter(printer));

    // Every user of the machine spools into the folder; the job's bytes are its user's alone.
    char spool[16];
    // The job file's name is the id with at least five digits: job 7 spools into 00007.SPL.
    snprintf(spool, sizeof spool, "%05u.SPL", id);
    struct stat st;
    ASSERT_EQ(stat(machine.DriveC("Windows/System32/spool/PRINTERS").c_str(), &st), 0);
    // This is the mode that MakeFolders gives the spool folder: anyone may add files, and the
    // sticky bit keeps users from removing those of others.
    EXPECT_EQ(st.st_mode & 07777, 01777u) << "the spool folder";
    ASSERT_EQ(stat((machine.DriveC("Windows/System32/spool/PRINTERS/") + spool).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << "the spool file";

    // While it is written the job is listed with its document and owner.
    std::vector<Job> jobs = Jobs(printer);
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(jobs[0].id, id);
    EXPECT_EQ(jobs[0].document, u"Quarterly report");
    EXPECT_TRUE(jobs[0].status & JOB_STATUS_SPOOLING);

    ASSERT_TRUE(EndDocPrinter(printer));
    std::string ids = std::to_string(id);
    // All the hook's calls come before OpenPort, so the job is spooled completely before the port
    // is opened. "first page," has 11 bytes. WritePort is not among the prefixes, so the test does
    // not depend on how the bytes are divided on their way to the port.
    EXPECT_EQ(Calls(machine, {"DrvSpl", "OpenPort", "StartDocPort", "EndDocPort", "ClosePort"}),
              (std::vector<std::string>{"DrvSplStartDoc " + ids, "DrvSplStartPage", "DrvSplWritePrinter " + ids + " 11",
                                        "DrvSplWritePrinter " + ids + " 200000", "DrvSplEndPage", "DrvSplEndDoc",
                                        "DrvSplClose", "OpenPort TEST1:",
                                        "StartDocPort Test Printer " + ids + " Quarterly report", "EndDocPort",
                                        "ClosePort"}));
    std::string expected = "first page," + std::string(200000, 'x');
    EXPECT_EQ(HookBytes(), expected);
    EXPECT_EQ(PortBytes(), expected);
    // Sent jobs leave the queue and the spool folder.
    EXPECT_TRUE(Jobs(printer).empty());
    // A missing file reads as empty, so this passes once the spool file has been removed.
    EXPECT_TRUE(TestMachine::ReadFile(machine.DriveC("Windows/System32/spool/PRINTERS/") + spool).empty());

    // A job printed to a file goes there, not to the port.
    std::u16string document = u"To file", file = u"C:\\out.prn";
    DOC_INFO_1W toFile{document.data(), file.data(), nullptr};
    ASSERT_NE(StartDocPrinterW(printer, 1, reinterpret_cast<LPBYTE>(&toFile)), 0u);
    ASSERT_TRUE(Write(printer, "filed"));
    ASSERT_TRUE(EndDocPrinter(printer));
    EXPECT_EQ(ReadAll(machine.DriveC("out.prn")), "filed");
    // The port's file still holds only the first job's bytes, which shows that naming an output
    // file bypasses the port.
    EXPECT_EQ(PortBytes(), expected);
    // Accounts for the job that went to a file: with a first id of 1, that job had 2, and the next
    // one must get 3.
    id += 1;

    // The next job gets the next id; the hook library stayed loaded from the first job.
    DWORD second = StartJob(printer);
    EXPECT_EQ(second, id + 1);
    EXPECT_TRUE(AbortPrinter(printer));
    EXPECT_EQ(Calls(machine, {"DrvSplAbort"}).size(), 1u);
    // Three documents were started: the first, the one printed to a file and the one just aborted.
    // The hook therefore sees jobs that never reach a port.
    EXPECT_EQ(Calls(machine, {"DrvSplStartDoc"}).size(), 3u);
    EXPECT_EQ(Calls(machine, {"hook library loaded"}).size(), 1u);
    ClosePrinter(printer);
}

// The empty files of jobs whose program was killed before it wrote a byte go; a file a
// job record names, that someone holds, that holds bytes, that is new or that is no job
// file stays.
TEST_F(SpoolerTest, TheEmptyFilesOfAbandonedJobsGo) {
    Install();
    HANDLE printer = Open();
    // This job stays open and unwritten, so its file is empty like the abandoned ones, and its
    // record is what has to keep it.
    const DWORD running = StartJob(printer);
    ASSERT_NE(running, 0u) << GetLastError();
    char runningName[16];
    snprintf(runningName, sizeof runningName, "%05u.SPL", running);
    const std::string folder = machine.DriveC("Windows/System32/spool/PRINTERS/");
    struct Case {
        std::string name, bytes;
        bool old, held, removed;
    } cases[] = {
        {"00901.SPL", "", true, false, true},
        {"00902.spl", "", true, false, true},
        {runningName, "", true, false, false},
        {"00903.SPL", "spooled bytes", true, false, false},
        {"00904.SPL", "", false, false, false},
        {"00905.SPL", "", true, true, false},
        {"notes.SPL", "", true, false, false},
    };
    std::vector<HANDLE> held;
    for (const Case& c : cases) {
        const std::string path = folder + c.name;
        // The running job's own file is there already and must not be written over; the loop only
        // makes it look old.
        if (c.name != runningName) TestMachine::WriteFile(path, c.bytes);
        if (c.old) {
            // The access time is left alone and the modification time is set two hours back. It
            // has to happen after the file is written, since writing would make it new again.
            const struct timespec times[2] = {{0, UTIME_OMIT}, {time(nullptr) - 2 * 3600, 0}};
            ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << c.name;
        }
        if (c.held) {
            const std::string windows = "C:\\Windows\\System32\\spool\\PRINTERS\\" + c.name;
            // The handle stays open in `held` until the clean-up has run. The file is empty and
            // old, so the open handle is the only reason for it to stay.
            held.push_back(CreateFileA(windows.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
            ASSERT_NE(held.back(), INVALID_HANDLE_VALUE);
        }
    }
    TestMachine::WriteFile(folder + "00901.SHD", "");
    // The two are 00901.SPL and 00902.spl, so the extension counts in either case. The shadow file
    // that goes along with the first is not counted.
    EXPECT_EQ(orv::spooler::RemoveAbandonedJobFiles(), 2);
    // access returns nonzero for a file that is gone, so each result is compared directly with the
    // case's expectation.
    for (const Case& c : cases) EXPECT_EQ(access((folder + c.name).c_str(), F_OK) != 0, c.removed) << c.name;
    EXPECT_NE(access((folder + "00901.SHD").c_str(), F_OK), 0) << "the job's shadow file goes with it";
    for (HANDLE h : held) CloseHandle(h);
    EXPECT_TRUE(AbortPrinter(printer));
    ClosePrinter(printer);
}

// The job a printing program was writing when it was killed (its record and its empty
// file) goes at the next start, whenever that is; the job a living program writes stays.
TEST_F(SpoolerTest, TheJobOfAKilledPrintingProgramGoes) {
    Install();
    HANDLE printer = Open();
    const DWORD running = StartJob(printer);
    ASSERT_NE(running, 0u) << GetLastError();
    // The code is the one reported for a process ended by the signal. Any of the role's own codes,
    // 2, 3 or 4, would mean that it failed earlier or survived.
    EXPECT_EQ(RunCopy(machine, "killed-while-printing", ""), 0xC000013Au) << "the printing program was not killed";
    auto jobs = [&] {
        DWORD needed = 0, returned = 0;
        EnumJobsW(printer, 0, 10, 1, nullptr, 0, &needed, &returned);
        // The extra byte keeps the buffer from being empty when there are no jobs, so the second
        // call gets a real pointer.
        std::vector<BYTE> buffer(needed + 1);
        EXPECT_TRUE(EnumJobsW(printer, 0, 10, 1, buffer.data(), needed, &needed, &returned));
        std::vector<DWORD> ids;
        for (DWORD i = 0; i < returned; ++i) ids.push_back(reinterpret_cast<JOB_INFO_1W*>(buffer.data())[i].JobId);
        return ids;
    };
    const std::vector<DWORD> before = jobs();
    ASSERT_EQ(before.size(), 2u);
    // The order in the list is not relied on: whichever of the two jobs is not the running one
    // belongs to the killed program.
    const DWORD killed = before[0] == running ? before[1] : before[0];
    char name[16];
    snprintf(name, sizeof name, "%05u.SPL", killed);
    const std::string file = machine.DriveC("Windows/System32/spool/PRINTERS/") + name;
    // The file must be there before the clean-up, or its absence afterwards would prove nothing.
    ASSERT_EQ(access(file.c_str(), F_OK), 0);
    // This file is only moments old, yet it goes, while a new empty file without a record stays in
    // the test above. What decides here is that the program that wrote the job is no longer alive.
    EXPECT_EQ(orv::spooler::RemoveAbandonedJobFiles(), 1);
    // The killed job's record must have left the queue along with its file, and the living
    // program's job must still be listed.
    EXPECT_EQ(jobs(), std::vector<DWORD>{running});
    EXPECT_NE(access(file.c_str(), F_OK), 0) << "the killed job's file stayed";
    EXPECT_TRUE(AbortPrinter(printer));
    ClosePrinter(printer);
}

TEST_F(SpoolerTest, ACancelledJobSendsNothingToThePort) {
    Install();
    HANDLE printer = Open();
    DWORD id = StartJob(printer);
    ASSERT_TRUE(Write(printer, "before"));
    ASSERT_TRUE(SetJobW(printer, id, 0, nullptr, JOB_CONTROL_CANCEL));
    // Starts at 7 so that the 0 expected below must have been stored by the failing call itself.
    DWORD written = 7;
    char after[] = "after";
    EXPECT_FALSE(WritePrinter(printer, after, 5, &written));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_PRINT_CANCELLED));
    EXPECT_EQ(written, 0u);
    // Ending the document succeeds although the job was cancelled, so a program that closes its
    // job in the usual way sees no further error.
    EXPECT_TRUE(EndDocPrinter(printer));
    // The hook gets the bytes at the time of each write, so it has those from before the
    // cancelling. The port would have received them only after the end of the document.
    EXPECT_EQ(HookBytes(), "before");
    EXPECT_TRUE(Calls(machine, {"OpenPort", "WritePort"}).empty());
    EXPECT_EQ(PortBytes(), "");
    EXPECT_TRUE(Jobs(printer).empty());

    // Cancelled from another process while it is written: the same.
    id = StartJob(printer);
    ASSERT_TRUE(Write(printer, "other"));
    EXPECT_EQ(RunCopy(machine, "cancel-job", std::to_string(id)), 0u);
    EXPECT_TRUE(EndDocPrinter(printer));
    // The log covers the whole test, so this says that neither of the two cancelled jobs opened
    // the port.
    EXPECT_TRUE(Calls(machine, {"OpenPort", "WritePort"}).empty());
    ClosePrinter(printer);
}

TEST_F(SpoolerTest, APausedJobWaitsUntilItIsResumed) {
    Install();
    HANDLE printer = Open();
    DWORD id = StartJob(printer);
    ASSERT_TRUE(Write(printer, "held"));
    ASSERT_TRUE(SetJobW(printer, id, 0, nullptr, JOB_CONTROL_PAUSE));
    // The document ends without an error while the job is paused; the sending is what waits.
    ASSERT_TRUE(EndDocPrinter(printer));
    EXPECT_EQ(PortBytes(), "");

    DWORD needed = 0;
    EXPECT_FALSE(GetJobW(printer, id, 2, nullptr, 0, &needed));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
    std::vector<BYTE> buffer(needed);
    // One byte less than asked for must fail as a whole. The call stores the needed size again,
    // and the next call uses it.
    EXPECT_FALSE(GetJobW(printer, id, 2, buffer.data(), needed - 1, &needed));
    ASSERT_TRUE(GetJobW(printer, id, 2, buffer.data(), needed, &needed));
    const auto* job = reinterpret_cast<JOB_INFO_2W*>(buffer.data());
    // The status is compared as a whole, so the flag for spooling must be gone now that the
    // document has ended.
    EXPECT_EQ(job->Status, DWORD(JOB_STATUS_PAUSED));
    EXPECT_EQ(job->Size, 4u);
    EXPECT_EQ(std::u16string(job->pDriverName), u"Test Driver");
    ASSERT_TRUE(job->pDevMode);  // the driver's defaults
    // No settings were given with the job, so the record is the driver's own default with its 8
    // private bytes.
    EXPECT_EQ(job->pDevMode->dmDriverExtra, 8);

    ASSERT_TRUE(SetJobW(printer, id, 0, nullptr, JOB_CONTROL_RESUME));
    // The bytes are at the port as soon as the resuming call returns, so the test needs no
    // waiting.
    EXPECT_EQ(PortBytes(), "held");
    // A job that was sent leaves the queue, so its id is now as unknown as the made-up one below.
    EXPECT_FALSE(GetJobW(printer, id, 1, nullptr, 0, &needed));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
    EXPECT_FALSE(SetJobW(printer, 12345, 0, nullptr, JOB_CONTROL_CANCEL));
    ClosePrinter(printer);
}

TEST_F(SpoolerTest, APausedPrinterHoldsItsJobsAndAPurgeRemovesThem) {
    Install();
    HANDLE admin = Open(PRINTER_ALL_ACCESS);
    ASSERT_TRUE(SetPrinterW(admin, 0, nullptr, PRINTER_CONTROL_PAUSE));
    HANDLE printer = Open();
    // Reading and printing need fewer rights than controlling the printer. The refused call must
    // also leave the printer paused, as the empty port below shows.
    EXPECT_FALSE(SetPrinterW(printer, 0, nullptr, PRINTER_CONTROL_RESUME));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
    for (const char* text : {"one", "two"}) {
        ASSERT_NE(StartJob(printer), 0u);
        ASSERT_TRUE(Write(printer, text));
        ASSERT_TRUE(EndDocPrinter(printer));
    }
    EXPECT_EQ(PortBytes(), "");
    EXPECT_EQ(Jobs(printer).size(), 2u);
    ASSERT_TRUE(SetPrinterW(admin, 0, nullptr, PRINTER_CONTROL_RESUME));
    // Both jobs are sent within the resuming call, in the order in which they were spooled.
    EXPECT_EQ(PortBytes(), "onetwo");
    EXPECT_TRUE(Jobs(printer).empty());

    ASSERT_TRUE(SetPrinterW(admin, 0, nullptr, PRINTER_CONTROL_PAUSE));
    ASSERT_NE(StartJob(printer), 0u);
    ASSERT_TRUE(Write(printer, "three"));
    ASSERT_TRUE(EndDocPrinter(printer));
    ASSERT_TRUE(SetPrinterW(admin, 0, nullptr, PRINTER_CONTROL_PURGE));
    EXPECT_TRUE(Jobs(printer).empty());
    // Resuming after the purge would send any job that had survived it, so the unchanged port
    // shows that the third one is really gone.
    ASSERT_TRUE(SetPrinterW(admin, 0, nullptr, PRINTER_CONTROL_RESUME));
    EXPECT_EQ(PortBytes(), "onetwo");
    EXPECT_FALSE(SetPrinterW(admin, 0, nullptr, 77));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PRINTER_COMMAND));
    ClosePrinter(printer);
    ClosePrinter(admin);
}

TEST_F(SpoolerTest, JobCallsOutOfOrderAndWithoutRightsFail) {
    Install();
    HANDLE printer = Open();
    DWORD written = 0;
    char byte = 'x';
    // No document has been started on this handle, so the calls that write, end a document or
    // start a page must be refused.
    EXPECT_FALSE(WritePrinter(printer, &byte, 1, &written));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_SPL_NO_STARTDOC));
    EXPECT_FALSE(EndDocPrinter(printer));
    EXPECT_FALSE(StartPagePrinter(printer));
    std::u16string emf = u"NT EMF 1.008", doc = u"x";
    DOC_INFO_1W info{doc.data(), nullptr, emf.data()};
    EXPECT_EQ(StartDocPrinterW(printer, 1, reinterpret_cast<LPBYTE>(&info)), 0u);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_DATATYPE));
    // The same record with another level: the level is now reported, not the data type that the
    // record still gets wrong.
    EXPECT_EQ(StartDocPrinterW(printer, 2, reinterpret_cast<LPBYTE>(&info)), 0u);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_LEVEL));
    ASSERT_NE(StartJob(printer), 0u);
    // A handle carries one document at a time. The second start must fail without disturbing the
    // first, whose bytes still reach the port below.
    EXPECT_EQ(StartJob(printer), 0u);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PRINTER_STATE));
    // Closing the handle ends its document.
    ASSERT_TRUE(Write(printer, "end"));
    ClosePrinter(printer);
    EXPECT_EQ(PortBytes(), "end");
    // Handle values are not handed out again, so the closed handle is simply missing from the
    // table and cannot reach another printer.
    EXPECT_FALSE(WritePrinter(printer, &byte, 1, &written));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));

    // A user handle reads but does not change the printer.
    printer = Open(PRINTER_ACCESS_USE);
    std::u16string value = u"Test";
    DWORD zero = 0;
    EXPECT_EQ(SetPrinterDataW(printer, value.data(), REG_DWORD, reinterpret_cast<LPBYTE>(&zero), 4),
              DWORD(ERROR_ACCESS_DENIED));
    EXPECT_FALSE(DeletePrinter(printer));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
    ClosePrinter(printer);
    // Printers whose keys the user may not write cannot be administered.
    ASSERT_EQ(orv::SetRegistryKeyReadOnly(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Control\\Print", true),
              ERROR_SUCCESS);
    std::u16string name = kPrinter;
    PRINTER_DEFAULTSW admin{nullptr, nullptr, PRINTER_ALL_ACCESS};
    HANDLE denied = nullptr;
    // The missing right is reported when the printer is opened, before anything is changed. The
    // same printer can still be opened for use below, so a key that is read-only does not stop
    // printing.
    EXPECT_FALSE(OpenPrinterW(name.data(), &denied, &admin));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
    EXPECT_EQ(AddTestPrinter(u"Another"), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
    printer = Open(PRINTER_ACCESS_USE);
    EXPECT_NE(printer, nullptr);
    ClosePrinter(printer);
}

// A printer that went with a lost registry is told as that loss, which its user mends by
// setting the printer up again, by every call that looks for it, also once the loss was
// told; a name never set up is an unknown printer, and so is every name missing once a
// printer was set up again.
TEST_F(SpoolerTest, APrinterGoneWithALostRegistryIsToldAsTheLoss) {
    Install();
    std::u16string name = kPrinter, unknown = u"Never Set Up";
    auto openError = [](std::u16string& printer) {
        HANDLE handle = nullptr;
        if (OpenPrinterW(printer.data(), &handle, nullptr)) {
            ClosePrinter(handle);
            // The cast gives this return the same type as GetLastError, which the deduced return
            // type of the lambda requires.
            return DWORD(ERROR_SUCCESS);
        }
        return GetLastError();
    };
    EXPECT_EQ(openError(name), DWORD(ERROR_SUCCESS));
    EXPECT_EQ(openError(unknown), DWORD(ERROR_INVALID_PRINTER_NAME));

    const std::string database = machine.Root() + "/registry.db";
    // The database goes together with the two files SQLite keeps beside it. Changes not yet moved
    // into the main file are held in the first of them, so the loss is complete only without both.
    for (const char* file : {"", "-wal", "-shm"}) unlink((database + file).c_str());
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(openError(name), DWORD(ERROR_BADDB));
    // Without the registry nobody can tell whether this name was ever set up, so the unknown
    // printer gets the same answer as the lost one.
    EXPECT_EQ(openError(unknown), DWORD(ERROR_BADDB));
    EXPECT_EQ(CreateDCW(nullptr, name.c_str(), nullptr, nullptr), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_BADDB)) << "a printer device context";
    EXPECT_LT(DocumentPropertiesW(nullptr, nullptr, name.data(), nullptr, nullptr, 0), 0);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_BADDB)) << "the printer's settings";
    // What the spooler says about the loss is captured and must name the deleted database, so the
    // user learns which file went missing.
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find(database + " was deleted"), std::string::npos) << said;

    // Taking the notice tells the loss once, but it does not mend it. The next open must still
    // give the same error.
    EXPECT_NE(orv::TakeRegistryLossNotice(), "");
    EXPECT_EQ(openError(name), DWORD(ERROR_BADDB)) << "a print after the loss was told";
    ::testing::internal::CaptureStderr();
    // Setting a printer up again is what ends the state of loss. From then on a missing name is
    // again an unknown printer.
    Install();
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(openError(name), DWORD(ERROR_SUCCESS));
    EXPECT_EQ(openError(unknown), DWORD(ERROR_INVALID_PRINTER_NAME));
}

TEST_F(SpoolerTest, RecordsArePackedOnlyIntoBuffersLargeEnough) {
    Install();
    ASSERT_TRUE(AddTestPrinter(u"Second"));
    // Each level is tried with wide and with 8-bit records, because their structures and strings
    // need different sizes.
    for (DWORD level : {1u, 2u, 4u, 5u}) {
        for (bool wide : {true, false}) {
            DWORD needed = 0, count = 0;
            auto call = [&](LPBYTE b, DWORD s) {
                return wide ? EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, level, b, s, &needed, &count)
                            : EnumPrintersA(PRINTER_ENUM_LOCAL, nullptr, level, b, s, &needed, &count);
            };
            EXPECT_FALSE(call(nullptr, 0));
            EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
            DWORD asked = needed;
            // 64 guard bytes follow the space that was asked for. Only `asked` is passed as the
            // size, so a guard byte that no longer holds 0xAB shows a write past the end.
            std::vector<BYTE> buffer(asked + 64, 0xAB);
            EXPECT_FALSE(call(buffer.data(), asked - 1));
            // A buffer that is one byte short gets no records at all, not as many as would fit,
            // and the needed size is the same as before.
            EXPECT_EQ(count, 0u);
            EXPECT_EQ(needed, asked);
            ASSERT_TRUE(call(buffer.data(), asked)) << level;
            EXPECT_EQ(count, 2u);
            for (size_t i = asked; i < buffer.size(); ++i) ASSERT_EQ(buffer[i], 0xAB) << "written past the end";
        }
    }
    DWORD needed = 0, count = 0;
    EXPECT_FALSE(EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 3, nullptr, 0, &needed, &count));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_LEVEL));

    // 8-bit records carry 8-bit strings and 8-bit settings.
    HANDLE printer = Open();
    EXPECT_FALSE(GetPrinterA(printer, 2, nullptr, 0, &needed));
    std::vector<BYTE> buffer(needed);
    ASSERT_TRUE(GetPrinterA(printer, 2, buffer.data(), needed, &needed));
    const auto* p2 = reinterpret_cast<PRINTER_INFO_2A*>(buffer.data());
    EXPECT_STREQ(p2->pPrinterName, "Test Printer");
    EXPECT_STREQ(p2->pPortName, "TEST1:");
    EXPECT_TRUE(p2->Attributes & PRINTER_ATTRIBUTE_DEFAULT);
    ASSERT_TRUE(p2->pDevMode);
    EXPECT_EQ(p2->pDevMode->dmSize, sizeof(DEVMODEA));
    EXPECT_STREQ(reinterpret_cast<const char*>(p2->pDevMode->dmDeviceName), "Test Printer");
    // The driver's private bytes follow directly after the 8-bit public part, which is where
    // DevModeToAnsi puts them, and not at the offset they have in the wide record.
    EXPECT_EQ(std::memcmp(reinterpret_cast<const BYTE*>(p2->pDevMode) + sizeof(DEVMODEA), "TEST", 4), 0);
    // No settings of the user's own yet.
    EXPECT_FALSE(GetPrinterW(printer, 9, nullptr, 0, &needed));
    buffer.assign(needed, 0);
    ASSERT_TRUE(GetPrinterW(printer, 9, buffer.data(), needed, &needed));
    // The call succeeds with a null pointer, so having no settings of one's own is an answer and
    // not an error.
    EXPECT_EQ(reinterpret_cast<PRINTER_INFO_9W*>(buffer.data())->pDevMode, nullptr);
    EXPECT_FALSE(GetPrinterW(printer, 3, buffer.data(), needed, &needed));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_LEVEL));

    // The user's own settings (level 9) need no rights over the printer; everyone's (8) do.
    DEVMODEW mine{};
    mine.dmSize = sizeof mine;
    mine.dmFields = DM_ORIENTATION;
    mine.dmOrientation = DMORIENT_LANDSCAPE;
    PRINTER_INFO_9W p9{&mine};
    ASSERT_TRUE(SetPrinterW(printer, 9, reinterpret_cast<LPBYTE>(&p9), 0));
    // The same record serves for both levels, as each consists of one pointer to the settings.
    // Only the level, and with it the rights needed, differs.
    EXPECT_FALSE(SetPrinterW(printer, 8, reinterpret_cast<LPBYTE>(&p9), 0));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
    DEVMODEW broken = mine;
    // 12 bytes do not reach through dmFields, which is the least a record must hold, so
    // DevModeBytes gives nothing for it.
    broken.dmSize = 12;
    PRINTER_INFO_9W bad{&broken};
    EXPECT_FALSE(SetPrinterW(printer, 9, reinterpret_cast<LPBYTE>(&bad), 0));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
    EXPECT_FALSE(GetPrinterW(printer, 2, nullptr, 0, &needed));
    buffer.assign(needed, 0);
    ASSERT_TRUE(GetPrinterW(printer, 2, buffer.data(), needed, &needed));
    const auto* wide = reinterpret_cast<PRINTER_INFO_2W*>(buffer.data());
    ASSERT_TRUE(wide->pDevMode);
    EXPECT_EQ(wide->pDevMode->dmOrientation, DMORIENT_LANDSCAPE);  // level 2 answers the user's own
    // The user's record was stored without a private part. The driver's default would have shown 8
    // here, so this also tells which of the two was answered.
    EXPECT_EQ(wide->pDevMode->dmDriverExtra, 0);
    ClosePrinter(printer);
}

TEST_F(SpoolerTest, PrinterDataAndSettingsChangesAreKept) {
    Install();
    HANDLE printer = Open(PRINTER_ALL_ACCESS);
    std::u16string value = u"DefaultPaperSize";
    DWORD paper = 9, type = 0, needed = 0;
    ASSERT_EQ(SetPrinterDataW(printer, value.data(), REG_DWORD, reinterpret_cast<LPBYTE>(&paper), 4),
              DWORD(ERROR_SUCCESS));
    BYTE small[2];
    // A buffer that is too small is answered with an error and the full size, 4 bytes for a DWORD.
    EXPECT_EQ(GetPrinterDataW(printer, value.data(), &type, small, sizeof small, &needed), DWORD(ERROR_MORE_DATA));
    EXPECT_EQ(needed, 4u);
    DWORD read = 0;
    ASSERT_EQ(GetPrinterDataW(printer, value.data(), &type, reinterpret_cast<LPBYTE>(&read), 4, &needed),
              DWORD(ERROR_SUCCESS));
    EXPECT_EQ(type, DWORD(REG_DWORD));
    EXPECT_EQ(read, 9u);
    char narrowName[] = "SPLUserModePrinterDriver";
    char hook[32] = {};
    // The value was stored through the wide call. Reading it through the 8-bit one shows that
    // string data is converted, not just copied.
    ASSERT_EQ(GetPrinterDataA(printer, narrowName, &type, reinterpret_cast<LPBYTE>(hook), sizeof hook, &needed),
              DWORD(ERROR_SUCCESS));
    EXPECT_STREQ(hook, "testhook.dll");
    EXPECT_EQ(DeletePrinterDataW(printer, value.data()), DWORD(ERROR_SUCCESS));
    EXPECT_EQ(GetPrinterDataW(printer, value.data(), &type, nullptr, 0, &needed), DWORD(ERROR_FILE_NOT_FOUND));

    // Renamed, shared and moved to another port: the registry and WIN.INI follow.
    std::u16string port = u"TEST2:", monitor = u"Test Monitor";
    // The monitor chooses the name of the new port, TEST2:. The port has to exist before the
    // printer can be moved to it.
    ASSERT_TRUE(AddPortW(nullptr, nullptr, monitor.data()));
    EXPECT_FALSE(GetPrinterW(printer, 2, nullptr, 0, &needed));
    std::vector<BYTE> buffer(needed);
    ASSERT_TRUE(GetPrinterW(printer, 2, buffer.data(), needed, &needed));
    auto* p2 = reinterpret_cast<PRINTER_INFO_2W*>(buffer.data());
    std::u16string renamed = u"Renamed Printer", share = u"RENAMED";
    // The record just read is changed in place, so the fields not touched here go back as they
    // were. The new strings must stay alive until SetPrinterW returns.
    p2->pPrinterName = renamed.data();
    p2->pShareName = share.data();
    p2->pPortName = port.data();
    p2->Attributes |= PRINTER_ATTRIBUTE_SHARED;
    ASSERT_TRUE(SetPrinterW(printer, 2, buffer.data(), 0)) << GetLastError();
    char text[256];
    GetProfileStringA("windows", "Device", "", text, sizeof text);
    EXPECT_STREQ(text, "Renamed Printer,winspool,TEST2:");
    // The default "gone" comes back only when the entry is missing, so the old name must have been
    // removed and not just left empty.
    GetProfileStringA("Devices", "Test Printer", "gone", text, sizeof text);
    EXPECT_STREQ(text, "gone");
    GetProfileStringA("Devices", "Renamed Printer", "", text, sizeof text);
    EXPECT_STREQ(text, "winspool,TEST2:");
    DWORD count = 0;
    auto shared = Enumerate(
        [](LPBYTE b, DWORD s, LPDWORD n, LPDWORD c) {
            return EnumPrintersW(PRINTER_ENUM_LOCAL | PRINTER_ENUM_SHARED, nullptr, 2, b, s, n, c);
        },
        count);
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(std::u16string(reinterpret_cast<PRINTER_INFO_2W*>(shared.data())->pShareName), u"RENAMED");
    // The printer data moved with the printer.
    std::u16string hookValue = u"SPLUserModePrinterDriver";
    // Without a buffer, ERROR_MORE_DATA means that the value exists. A value that had stayed
    // behind under the old name would give ERROR_FILE_NOT_FOUND, as the deleted one did above.
    EXPECT_EQ(GetPrinterDataW(printer, hookValue.data(), &type, nullptr, 0, &needed), DWORD(ERROR_MORE_DATA));
    ClosePrinter(printer);
    HANDLE old = nullptr;
    std::u16string oldName = kPrinter;
    EXPECT_FALSE(OpenPrinterW(oldName.data(), &old, nullptr));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PRINTER_NAME));

    // A job on the new port reaches it.
    printer = Open(PRINTER_ACCESS_USE, u"Renamed Printer");
    ASSERT_NE(StartJob(printer), 0u);
    ASSERT_TRUE(Write(printer, "moved"));
    ASSERT_TRUE(EndDocPrinter(printer));
    ClosePrinter(printer);
    // Each port has its own file, so the bytes here show that the job took the new port.
    EXPECT_EQ(ReadAll(machine.Root() + "/port-TEST2.bin"), "moved");
}

TEST_F(SpoolerTest, TheDefaultPrinterIsWinInisDeviceKeptTrue) {
    Install();
    ASSERT_TRUE(AddTestPrinter(u"Second"));
    DWORD size = 3;
    char16_t small[3];
    EXPECT_FALSE(GetDefaultPrinterW(small, &size));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
    // The size counts characters and includes the terminator: 12 + 1 for "Test Printer", and 6 + 1
    // for "Second" further down.
    EXPECT_EQ(size, 13u);
    std::u16string second = u"Second";
    EXPECT_FALSE(SetDefaultPrinterW(u"Nobody"));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PRINTER_NAME));
    ASSERT_TRUE(SetDefaultPrinterW(second.c_str()));
    char name[64];
    size = sizeof name;
    ASSERT_TRUE(GetDefaultPrinterA(name, &size));
    EXPECT_STREQ(name, "Second");
    EXPECT_EQ(size, 7u);
    // An entry naming a printer that is gone is not answered.
    WriteProfileStringA("windows", "Device", "Vanished,winspool,LPT1:");
    size = sizeof name;
    EXPECT_FALSE(GetDefaultPrinterA(name, &size));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));
    char text[64];
    GetProfileStringA("windows", "Device", "", text, sizeof text);
    // Asking was enough to clear the stale entry, so programs that read WIN.INI directly do not
    // find the vanished printer either.
    EXPECT_STREQ(text, "");
}

TEST_F(SpoolerTest, ConnectionsComeFromAPrintServerFolder) {
    Install();
    // The server's printers, laid out by hand as the server keeps them.
    TestMachine::WriteFile(machine.Root() + "/unc/server/print$/printers.ini",
                           "[Office]\r\nShare=OFFICE\r\nDriver=Test Driver\r\nPort=TEST1:\r\nComment=2nd floor\r\n"
                           "[Old]\r\nDriver=Unknown Driver\r\nPort=LPT1:\r\n");
    DWORD count = 0;
    auto listed = Enumerate(
        [](LPBYTE b, DWORD s, LPDWORD n, LPDWORD c) {
            std::u16string server = u"\\\\server";
            return EnumPrintersW(PRINTER_ENUM_NAME, server.data(), 2, b, s, n, c);
        },
        count);
    // Both are listed, so an unknown driver matters only when a connection is made.
    ASSERT_EQ(count, 2u);
    EXPECT_EQ(std::u16string(reinterpret_cast<PRINTER_INFO_2W*>(listed.data())->pShareName), u"OFFICE");

    std::u16string byShare = u"\\\\server\\OFFICE", unknown = u"\\\\server\\Nobody", old = u"\\\\server\\Old";
    // Asked for by its share name, the printer is connected under its own name, as the event below
    // and the list after it show.
    ASSERT_TRUE(AddPrinterConnectionW(byShare.data())) << GetLastError();
    EXPECT_FALSE(AddPrinterConnectionW(unknown.data()));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PRINTER_NAME));
    EXPECT_FALSE(AddPrinterConnectionW(old.data()));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_UNKNOWN_PRINTER_DRIVER));
    EXPECT_EQ(Calls(machine, {"DrvPrinterEvent"}).back(), "DrvPrinterEvent \\\\server\\Office 1");

    auto connections = Enumerate(
        [](LPBYTE b, DWORD s, LPDWORD n, LPDWORD c) {
            return EnumPrintersW(PRINTER_ENUM_CONNECTIONS, nullptr, 4, b, s, n, c);
        },
        count);
    // The two refused attempts must leave no connection behind, so the list has just the one.
    ASSERT_EQ(count, 1u);
    const auto* p4 = reinterpret_cast<PRINTER_INFO_4W*>(connections.data());
    EXPECT_EQ(std::u16string(p4->pPrinterName), u"\\\\server\\Office");
    EXPECT_EQ(std::u16string(p4->pServerName), u"\\\\server");
    EXPECT_TRUE(p4->Attributes & PRINTER_ATTRIBUTE_NETWORK);
    HANDLE printer = Open(PRINTER_ACCESS_USE, u"\\\\server\\Office");
    ASSERT_TRUE(printer);
    ClosePrinter(printer);

    std::u16string full = u"\\\\server\\Office";
    ASSERT_TRUE(DeletePrinterConnectionW(full.data()));
    EXPECT_EQ(Calls(machine, {"DrvPrinterEvent"}).back(), "DrvPrinterEvent \\\\server\\Office 2");
    // The connection is gone after the first call, and deleting it again is an error, not a silent
    // success.
    EXPECT_FALSE(DeletePrinterConnectionW(full.data()));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PRINTER_NAME));
}

TEST_F(SpoolerTest, MonitorsAndPortsAnswerThroughTheMonitorLibrary) {
    Install();
    std::u16string monitor = u"Test Monitor", port2 = u"TEST2:";
    ASSERT_TRUE(AddPortW(nullptr, nullptr, monitor.data()));
    DWORD count = 0;
    auto ports = Enumerate([](LPBYTE b, DWORD s, LPDWORD n, LPDWORD c) { return EnumPortsA(nullptr, 2, b, s, n, c); },
                           count);
    // One port came with the monitor when it was installed and the other was added just now. The
    // checks below look at the second, which has index 1.
    ASSERT_EQ(count, 2u);
    const auto* p = reinterpret_cast<PORT_INFO_2A*>(ports.data());
    EXPECT_STREQ(p[1].pPortName, "TEST2:");
    EXPECT_STREQ(p[1].pMonitorName, "Test Monitor");
    EXPECT_EQ(p[1].fPortType, DWORD(PORT_TYPE_WRITE));
    ASSERT_TRUE(ConfigurePortW(nullptr, nullptr, port2.data()));
    ASSERT_TRUE(DeletePortW(nullptr, nullptr, port2.data()));
    EXPECT_FALSE(ConfigurePortW(nullptr, nullptr, port2.data()));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_UNKNOWN_PORT));
    // ConfigurePort is logged once although it was called twice: the call for the deleted port was
    // refused before it reached the monitor.
    EXPECT_EQ(Calls(machine, {"AddPort", "ConfigurePort", "DeletePort"}),
              (std::vector<std::string>{"AddPort Test Monitor TEST2:", "ConfigurePort TEST2:", "DeletePort TEST2:"}));

    auto monitors = Enumerate(
        [](LPBYTE b, DWORD s, LPDWORD n, LPDWORD c) { return EnumMonitorsW(nullptr, 2, b, s, n, c); }, count);
    ASSERT_EQ(count, 1u);
    const auto* m = reinterpret_cast<MONITOR_INFO_2W*>(monitors.data());
    EXPECT_EQ(std::u16string(m->pDLLName), u"testmon.dll");
    // The test added the monitor without an environment, so this is the default that the spooler
    // filled in.
    EXPECT_EQ(std::u16string(m->pEnvironment), u"Windows NT x86");

    // A library that is no monitor is refused.
    std::u16string name = u"Not A Monitor", library = u"testint.dll";
    // The library is put where monitors are looked for, so that it can be loaded. The refusal then
    // comes from what the library is and not from a missing file.
    TestMachine::WriteFile(machine.DriveC("Windows/System32/testint.so"),
                           TestMachine::ReadFile(ORV_SPOOLER_TEST_INTERFACE));
    MONITOR_INFO_2W info{name.data(), nullptr, library.data()};
    EXPECT_FALSE(AddMonitorW(nullptr, 2, reinterpret_cast<LPBYTE>(&info)));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PRINT_MONITOR));
    Enumerate([](LPBYTE b, DWORD s, LPDWORD n, LPDWORD c) { return EnumMonitorsW(nullptr, 1, b, s, n, c); }, count);
    EXPECT_EQ(count, 1u);
}

TEST_F(SpoolerTest, PortsAMonitorMisreportsAreNotRead) {
    ASSERT_TRUE(AddTestMonitor());
    // The variable tells the test monitor, which runs in this process, to report wrong sizes or
    // counts. The driver and the printer are not needed, so only the monitor is added.
    setenv("ORV_TEST_MONITOR_LIES", "1", 1);
    DWORD needed = 0, count = 0;
    EXPECT_TRUE(EnumPortsW(nullptr, 1, nullptr, 0, &needed, &count) || GetLastError() == ERROR_INSUFFICIENT_BUFFER);
    // One byte more than was asked for keeps the buffer from being empty, whatever size the
    // monitor led the spooler to report.
    std::vector<BYTE> buffer(needed + 1);
    bool listed = EnumPortsW(nullptr, 1, buffer.data(), static_cast<DWORD>(buffer.size()), &needed, &count);
    // Unset before the result is checked, so that a failure here does not leave the variable set
    // for the tests that follow in this process.
    unsetenv("ORV_TEST_MONITOR_LIES");
    EXPECT_TRUE(!listed || count == 0);
}

TEST_F(SpoolerTest, SettingsAndCapabilitiesComeFromTheInterfaceLibrary) {
    Install();
    HANDLE printer = Open();
    std::u16string name = kPrinter;
    LONG size = DocumentPropertiesW(nullptr, printer, name.data(), nullptr, nullptr, 0);
    // Asked without buffers, the call answers the size of the whole record: the public part and
    // the 8 private bytes of the test driver.
    ASSERT_EQ(size, LONG(sizeof(DEVMODEW) + 8));
    std::vector<BYTE> out(size);
    DEVMODEW in{};
    in.dmSize = sizeof in;
    in.dmFields = DM_ORIENTATION;
    in.dmOrientation = DMORIENT_LANDSCAPE;
    ASSERT_EQ(DocumentPropertiesW(nullptr, printer, name.data(), reinterpret_cast<DEVMODEW*>(out.data()), &in,
                                  DM_IN_BUFFER | DM_OUT_BUFFER),
              IDOK);
    // The input sets only the orientation, and the library merges it into its own settings, so the
    // change must come back in the full record.
    EXPECT_EQ(reinterpret_cast<DEVMODEW*>(out.data())->dmOrientation, DMORIENT_LANDSCAPE);

    char narrowName[] = "Test Printer";
    size = DocumentPropertiesA(nullptr, printer, narrowName, nullptr, nullptr, 0);
    ASSERT_EQ(size, LONG(sizeof(DEVMODEA) + 8));
    out.assign(size, 0);
    ASSERT_EQ(DocumentPropertiesA(nullptr, printer, narrowName, reinterpret_cast<DEVMODEA*>(out.data()), nullptr,
                                  DM_OUT_BUFFER),
              IDOK);
    const auto* a = reinterpret_cast<DEVMODEA*>(out.data());
    EXPECT_EQ(a->dmSize, sizeof(DEVMODEA));
    EXPECT_STREQ(reinterpret_cast<const char*>(a->dmDeviceName), "Test Printer");
    EXPECT_EQ(std::memcmp(out.data() + sizeof(DEVMODEA), "TEST", 4), 0);
    // An 8-bit record whose public part is longer than this platform's keeps the fields it
    // knows, and its private part is found after the whole public part.
    std::vector<BYTE> longer(sizeof(DEVMODEA) + 4 + 8, 0);
    auto* l = reinterpret_cast<DEVMODEA*>(longer.data());
    l->dmSize = sizeof(DEVMODEA) + 4;
    l->dmDriverExtra = 8;
    l->dmFields = DM_ORIENTATION;
    l->dmOrientation = DMORIENT_LANDSCAPE;
    std::memcpy(longer.data() + l->dmSize, "PRIV", 4);
    std::vector<BYTE> narrowOut(size, 0);
    ASSERT_EQ(DocumentPropertiesA(nullptr, printer, narrowName, reinterpret_cast<DEVMODEA*>(narrowOut.data()), l,
                                  DM_IN_BUFFER | DM_OUT_BUFFER),
              IDOK);
    EXPECT_EQ(reinterpret_cast<DEVMODEA*>(narrowOut.data())->dmOrientation, DMORIENT_LANDSCAPE);

    // Without an output buffer the call gives the number of papers, which tells a program how much
    // space to provide.
    EXPECT_EQ(DeviceCapabilitiesW(u"Test Printer", u"TEST1:", DC_PAPERS, nullptr, nullptr), 2);
    char names[2 * 64];
    // Each name has a field of 64 characters, so the second one starts at offset 64 however short
    // the first is.
    ASSERT_EQ(DeviceCapabilitiesA("Test Printer", "TEST1:", DC_PAPERNAMES, names, nullptr), 2);
    EXPECT_STREQ(names, "A4");
    EXPECT_STREQ(names + 64, "Letter");
    // -1 is the answer both for a question the interface library does not support and for a
    // printer that does not exist.
    EXPECT_EQ(DeviceCapabilitiesA("Test Printer", "TEST1:", DC_COPIES, nullptr, nullptr), -1);
    EXPECT_EQ(DeviceCapabilitiesA("Nobody", "TEST1:", DC_PAPERS, nullptr, nullptr), -1);
    EXPECT_TRUE(PrinterProperties(nullptr, printer));
    EXPECT_EQ(Calls(machine, {"PrinterProperties"}).size(), 1u);
    ClosePrinter(printer);
}

TEST_F(SpoolerTest, APrinterDcOfASpoolerPrinterDrawsThroughItsDriver) {
    Install();
    // The engine's log may hold calls from earlier drawing, and the search below takes in the
    // whole log.
    orv::ddi::ClearHookLog();
    HDC dc = CreateDCW(nullptr, kPrinter, nullptr, nullptr);
    ASSERT_TRUE(dc) << GetLastError();
    DOCINFOW doc{sizeof doc, u"Drawing", nullptr, nullptr, 0};
    // The result for a printer context is the spooler's job id, which is traced below through the
    // driver's log and the hook's log.
    int job = StartDocW(dc, &doc);
    ASSERT_GT(job, 0);
    EXPECT_GT(StartPage(dc), 0);
    EXPECT_TRUE(Rectangle(dc, 10, 10, 200, 100));
    EXPECT_GT(EndPage(dc), 0);
    EXPECT_GT(EndDoc(dc), 0);
    EXPECT_TRUE(DeleteDC(dc));
    std::vector<std::string> hooks;
    std::string startDoc;
    for (const auto& call : orv::ddi::HookLog()) {
        hooks.push_back(call.hook);
        // The digest describes the call's arguments. It is kept to check that the driver was given
        // the same job id that StartDocW returned.
        if (call.hook == "DrvStartDoc") startDoc = call.digest;
    }
    for (const char* hook : {"DrvEnablePDEV", "DrvStartDoc", "DrvStartPage", "DrvSendPage", "DrvEndDoc"})
        EXPECT_NE(std::find(hooks.begin(), hooks.end(), hook), hooks.end()) << hook;
    // The document was a spooler job: the driver got its id, and what it wrote passed the
    // hook on its way to the port.
    std::string ids = std::to_string(job);
    EXPECT_NE(startDoc.find("job=" + ids), std::string::npos) << startDoc;
    // The hook's write calls are left out of the prefixes, because their number and sizes depend
    // on how the driver puts out the page.
    EXPECT_EQ(Calls(machine, {"DrvSplStartDoc", "DrvSplStartPage", "DrvSplEndPage", "DrvSplEndDoc", "OpenPort"}),
              (std::vector<std::string>{"DrvSplStartDoc " + ids, "DrvSplStartPage", "DrvSplEndPage", "DrvSplEndDoc",
                                        "OpenPort TEST1:"}));
    EXPECT_FALSE(PortBytes().empty());
    // The port must get exactly what passed the hook. The line before makes sure that this is not
    // just two empty files being equal.
    EXPECT_EQ(PortBytes(), HookBytes());
    // The interface library heard of the context and the document with the spooler's
    // handle, each event its filter asked for (not STARTPAGE).
    EXPECT_EQ(Calls(machine, {"DrvDocumentEvent"}),
              (std::vector<std::string>{"DrvDocumentEvent 1", "DrvDocumentEvent 2", "DrvDocumentEvent 5",
                                        "DrvDocumentEvent 13 " + ids, "DrvDocumentEvent 7", "DrvDocumentEvent 8",
                                        "DrvDocumentEvent 12", "DrvDocumentEvent 10"}));

    // A context deleted in the middle of a document aborts its job.
    dc = CreateDCW(nullptr, kPrinter, nullptr, nullptr);
    ASSERT_TRUE(dc);
    ASSERT_GT(StartDocW(dc, &doc), 0);
    // No EndDoc or AbortDoc was called, so deleting the context has to end the job itself, and it
    // must do so by aborting, not by printing half a document.
    EXPECT_TRUE(DeleteDC(dc));
    EXPECT_EQ(Calls(machine, {"DrvSplAbort"}).size(), 1u);
    auto events = Calls(machine, {"DrvDocumentEvent"});
    ASSERT_GE(events.size(), 2u);
    // Event 10 also closed the complete run above, so it belongs to the deleting of the context.
    // Event 9 did not occur there and comes with the abort, which must be told first.
    EXPECT_EQ(events[events.size() - 2], "DrvDocumentEvent 9");
    EXPECT_EQ(events.back(), "DrvDocumentEvent 10");
    HANDLE printer = Open();
    // An aborted job leaves the queue at once, like one that was sent.
    EXPECT_TRUE(Jobs(printer).empty());
    ClosePrinter(printer);
    EXPECT_EQ(CreateDCW(nullptr, u"Nobody", nullptr, nullptr), nullptr);
}
