// lpadmin-orv [--root DIR] COMMAND ...
// Sets printers up in a machine root through the spooler, as the setup will:
//   add-monitor NAME LIBRARY            copies the library into the system folder, registers it
//   remove-monitor NAME
//   add-driver NAME GRAPHICS INTERFACE [FILE...]
//                                       registers a driver (version 3) with its files
//   remove-driver NAME
//   add-printer NAME DRIVER PORT [--hook LIBRARY]
//                                       adds a printer; --hook names its spooler-hook library
//   remove-printer NAME
//   list                                printers, drivers, monitors and ports
// Files are native paths. Exit code 0 on success; a failure says what failed and why.
#include <win/error.h>
#include <win/file.h>
#include <win/codepage.h>
#include <win/spool.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ToolText.h"

namespace {

using WString = std::u16string;

// Names typed in the locale's encoding; one that is no text of it ends the program.
WString Wide(const std::string& s) {
    WString wide;
    std::string why;
    if (!orv::tool::ArgumentToWide(s, wide, why)) {
        std::fprintf(stderr, "lpadmin-orv: %s\n", why.c_str());
        // Ends with 2, as wrong usage does; 1 is kept for an operation that failed. Callers
        // therefore need no check of the result.
        std::exit(2);
    }
    return wide;
}
// Gives the locale's character set, whichever it is. A null field of a spooler record prints as an
// empty name.
std::string Utf8(const WCHAR* s) { return s ? orv::tool::WideToLocale(s) : std::string(); }

int Fail(const std::string& what) {
    // Read before anything else here, since FormatMessageA may replace it. Callers must likewise
    // let no other system call come between the failure and Fail.
    DWORD error = GetLastError();
    char text[512] = {};
    // System messages may hold placeholders such as %1; no arguments are passed for them, so they
    // have to be left as they are. When no message is found `text` stays empty, and the number
    // still tells the error.
    FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0, text, sizeof text,
                   nullptr);
    std::string reason = text;
    while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r')) reason.pop_back();
    fprintf(stderr, "lpadmin-orv: %s failed: %s (error %u)\n", what.c_str(), reason.c_str(), error);
    return 1;
}

// The Windows path of a native file that must exist.
bool WindowsFile(const std::string& native, WString& out) {
    // Reports a missing file itself, so callers return 1 directly and do not go through Fail.
    // `out` is set only on success.
    if (GetFileAttributesW(orv::ToWindowsPathW(native).c_str()) == INVALID_FILE_ATTRIBUTES) {
        fprintf(stderr, "lpadmin-orv: %s: no such file\n", native.c_str());
        return false;
    }
    out = orv::ToWindowsPathW(native);
    return true;
}

// For "C:\lib\mon.dll" the last separator is at 6 and the name starts at 7. Without a separator
// npos + 1 wraps to 0, and the whole path is the name.
WString FileName(const WString& path) { return path.substr(path.find_last_of(u"\\/") + 1); }

int AddMonitor(const std::string& name, const std::string& library) {
    WString source;
    if (!WindowsFile(library, source)) return 1;
    WString file = FileName(source), target = u"C:\\Windows\\System32\\" + file;
    CreateDirectoryW(u"C:\\Windows", nullptr);  // a fresh machine root has no system folder yet
    // CreateDirectoryW makes one level at a time, so the parent comes first. Both results are
    // ignored: the folders usually exist, and if one could not be made the copy fails and reports
    // it.
    CreateDirectoryW(u"C:\\Windows\\System32", nullptr);
    // FALSE lets the copy replace a library of that name already there.
    if (!CopyFileW(source.c_str(), target.c_str(), FALSE)) return Fail("copying " + library);
    WString monitor = Wide(name), env = u"Windows NT x86";
    // The monitor is registered by its bare file name, which is looked up in the system folder,
    // hence the copy first. The record only points into the strings, so they must outlive the
    // call.
    MONITOR_INFO_2W info{monitor.data(), env.data(), file.data()};
    if (!AddMonitorW(nullptr, 2, reinterpret_cast<LPBYTE>(&info))) return Fail("AddMonitor " + name);
    return 0;
}

int AddDriver(const std::string& name, const std::vector<std::string>& files) {
    // All files are resolved before anything is registered, so one missing file leaves the spooler
    // untouched. The first two are the graphics and interface libraries; main lets no shorter list
    // through, and the indexing below depends on that.
    std::vector<WString> paths;
    for (const std::string& f : files) {
        WString path;
        if (!WindowsFile(f, path)) return 1;
        paths.push_back(path);
    }
    WString driver = Wide(name), env = u"Windows NT x86", dependent;
    // A list of strings, each ended by a null, with one more null to end the list: two files give
    // "a\0b\0\0".
    for (size_t i = 2; i < paths.size(); ++i) dependent += paths[i] + u'\0';
    dependent += u'\0';
    DRIVER_INFO_3W info{};
    info.cVersion = 3;
    info.pName = driver.data();
    info.pEnvironment = env.data();
    info.pDriverPath = paths[0].data();
    // The command takes no data file of its own, so the graphics library is named for it too.
    info.pDataFile = paths[0].data();
    info.pConfigFile = paths[1].data();
    info.pDependentFiles = dependent.data();
    if (!AddPrinterDriverW(nullptr, 3, reinterpret_cast<LPBYTE>(&info))) return Fail("AddPrinterDriver " + name);
    return 0;
}

int AddPrinter(const std::string& name, const std::string& driver, const std::string& port, const std::string& hook) {
    // Named variables, because the record takes writable pointers that must stay valid until
    // AddPrinterW returns.
    WString printer = Wide(name), driverName = Wide(driver), portName = Wide(port), processor = u"winprint",
            datatype = u"RAW";
    PRINTER_INFO_2W info{};
    info.pPrinterName = printer.data();
    info.pDriverName = driverName.data();
    info.pPortName = portName.data();
    info.pPrintProcessor = processor.data();
    info.pDatatype = datatype.data();
    HANDLE handle = AddPrinterW(nullptr, 2, reinterpret_cast<LPBYTE>(&info));
    if (!handle) return Fail("AddPrinter " + name);
    if (!hook.empty()) {
        WString value = u"SPLUserModePrinterDriver", library = Wide(hook);
        // The size is in bytes and counts the terminating null: "hook.dll" has 8 characters and is
        // stored as 18 bytes.
        DWORD error = SetPrinterDataW(handle, value.data(), REG_SZ, reinterpret_cast<LPBYTE>(library.data()),
                                      static_cast<DWORD>((library.size() + 1) * sizeof(WCHAR)));
        if (error != ERROR_SUCCESS) {
            ClosePrinter(handle);
            // SetPrinterDataW returns its error instead of leaving it for GetLastError, where Fail
            // looks. It is set after ClosePrinter, which could overwrite it.
            SetLastError(error);
            return Fail("SetPrinterData SPLUserModePrinterDriver");
        }
    }
    ClosePrinter(handle);
    return 0;
}

int RemovePrinter(const std::string& name) {
    WString printer = Wide(name);
    // Deleting needs more than the right to print, which is what opening without defaults asks
    // for.
    PRINTER_DEFAULTSW defaults{nullptr, nullptr, PRINTER_ALL_ACCESS};
    HANDLE handle = nullptr;
    if (!OpenPrinterW(printer.data(), &handle, &defaults)) return Fail("OpenPrinter " + name);
    BOOL ok = DeletePrinter(handle);
    // Kept across ClosePrinter so that Fail reports why the deletion failed. The handle is closed
    // either way, as DeletePrinter does not close it.
    DWORD error = GetLastError();
    ClosePrinter(handle);
    SetLastError(error);
    return ok ? 0 : Fail("DeletePrinter " + name);
}

// Calls `fn` twice: with no buffer to learn the size in bytes, then with one that large. When
// nothing is there or the second call fails, `count` is 0 and the caller's loop prints nothing.
// The records at the start of the buffer point to strings further on in it, so the caller must
// keep the returned vector while it reads them; a copy's records would still point into the first
// buffer.
template <typename Fn>
std::vector<BYTE> Enumerate(Fn fn, DWORD& count) {
    DWORD needed = 0;
    count = 0;
    fn(nullptr, 0, &needed, &count);
    std::vector<BYTE> buffer(needed);
    if (!needed || !fn(buffer.data(), needed, &needed, &count)) count = 0;
    return buffer;
}

int List() {
    DWORD count = 0;
    // Each lambda fixes the level and the other arguments, which leaves the four that Enumerate
    // passes. The level must match the record type the buffer is cast to below: 2 goes with
    // PRINTER_INFO_2W, and 3 with DRIVER_INFO_3W for the drivers.
    auto printers = Enumerate(
        [](LPBYTE b, DWORD s, LPDWORD n, LPDWORD c) {
            return EnumPrintersW(PRINTER_ENUM_LOCAL | PRINTER_ENUM_CONNECTIONS, nullptr, 2, b, s, n, c);
        },
        count);
    for (DWORD i = 0; i < count; ++i) {
        const auto* p = reinterpret_cast<PRINTER_INFO_2W*>(printers.data()) + i;
        printf("printer \"%s\" driver \"%s\" port \"%s\"%s\n", Utf8(p->pPrinterName).c_str(),
               Utf8(p->pDriverName).c_str(), Utf8(p->pPortName).c_str(),
               (p->Attributes & PRINTER_ATTRIBUTE_DEFAULT) ? " default" : "");
    }
    auto drivers = Enumerate(
        [](LPBYTE b, DWORD s, LPDWORD n, LPDWORD c) { return EnumPrinterDriversW(nullptr, nullptr, 3, b, s, n, c); },
        count);
    for (DWORD i = 0; i < count; ++i) {
        const auto* d = reinterpret_cast<DRIVER_INFO_3W*>(drivers.data()) + i;
        // The two paths are those add-driver took as GRAPHICS and INTERFACE.
        printf("driver \"%s\" version %u graphics \"%s\" interface \"%s\"\n", Utf8(d->pName).c_str(), d->cVersion,
               Utf8(d->pDriverPath).c_str(), Utf8(d->pConfigFile).c_str());
    }
    auto monitors = Enumerate(
        [](LPBYTE b, DWORD s, LPDWORD n, LPDWORD c) { return EnumMonitorsW(nullptr, 2, b, s, n, c); }, count);
    for (DWORD i = 0; i < count; ++i) {
        const auto* m = reinterpret_cast<MONITOR_INFO_2W*>(monitors.data()) + i;
        printf("monitor \"%s\" library \"%s\"\n", Utf8(m->pName).c_str(), Utf8(m->pDLLName).c_str());
    }
    auto ports = Enumerate([](LPBYTE b, DWORD s, LPDWORD n, LPDWORD c) { return EnumPortsW(nullptr, 2, b, s, n, c); },
                           count);
    for (DWORD i = 0; i < count; ++i) {
        const auto* p = reinterpret_cast<PORT_INFO_2W*>(ports.data()) + i;
        printf("port \"%s\" monitor \"%s\"\n", Utf8(p->pPortName).c_str(), Utf8(p->pMonitorName).c_str());
    }
    return 0;
}

const char kUsage[] =
    "usage: lpadmin-orv [--root DIR] add-monitor NAME LIBRARY | remove-monitor NAME |\n"
    "       add-driver NAME GRAPHICS INTERFACE [FILE...] | remove-driver NAME |\n"
    "       add-printer NAME DRIVER PORT [--hook LIBRARY] | remove-printer NAME | list\n";

int Usage() {
    fputs(kUsage, stderr);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    // Comes before any name is read or printed, since Wide and Utf8 both depend on the character
    // set chosen here.
    orv::tool::UseLocaleEncoding();
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
        fputs(kUsage, stdout);
        return 0;
    }
    // Recognised only as the first argument, and applied before any command touches files or the
    // spooler. It is then removed, so "--root DIR list" leaves just "list" and the counts below
    // hold with or without it.
    if (args.size() >= 2 && args[0] == "--root") {
        orv::SetMachineRoot(args[1]);
        args.erase(args.begin(), args.begin() + 2);
    }
    if (args.empty()) return Usage();
    const std::string& command = args[0];
    // The same environment the add commands register under, so that the remove commands address
    // those entries.
    WString env = u"Windows NT x86";
    // Each command is matched together with its number of arguments; a known command with the
    // wrong number falls through to Usage and exit code 2.
    if (command == "add-monitor" && args.size() == 3) return AddMonitor(args[1], args[2]);
    if (command == "remove-monitor" && args.size() == 2) {
        WString name = Wide(args[1]);
        return DeleteMonitorW(nullptr, env.data(), name.data()) ? 0 : Fail("DeleteMonitor " + args[1]);
    }
    if (command == "add-driver" && args.size() >= 4)
        return AddDriver(args[1], std::vector<std::string>(args.begin() + 2, args.end()));
    if (command == "remove-driver" && args.size() == 2) {
        WString name = Wide(args[1]);
        return DeletePrinterDriverW(nullptr, env.data(), name.data()) ? 0 : Fail("DeletePrinterDriver " + args[1]);
    }
    // Four arguments, or six with "--hook" in fifth place; "--hook" without a library makes five
    // and is refused.
    if (command == "add-printer" && (args.size() == 4 || (args.size() == 6 && args[4] == "--hook")))
        return AddPrinter(args[1], args[2], args[3], args.size() == 6 ? args[5] : std::string());
    if (command == "remove-printer" && args.size() == 2) return RemovePrinter(args[1]);
    if (command == "list" && args.size() == 1) return List();
    return Usage();
}
