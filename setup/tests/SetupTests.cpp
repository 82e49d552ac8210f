// The setup program run as a user runs it: orvinst2 from a package folder on a fresh machine
// root, then the machine inspected through the spooler, the registry and the file system.
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <win/error.h>
#include <win/file.h>
#include <win/process.h>
#include <win/spool.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "../LibrarySearchPath.h"
#include "../SetupCommandLine.h"
#include "ChildProcess.h"
#include "LogonEntry.h"
#include "PrivateMounts.h"
#include "ProductPackage.h"
#include "ProductPaths.h"
#include "RegistryKey.h"
#include "SecretStore.h"
#include "FileVersion.h"
#include "TestPrinters.h"
#include "XdmRegistry.h"
#include "TestMachine.h"
#include "Waiting.h"

extern char** environ;

namespace fs = std::filesystem;
using orv::test::MachineTest;

namespace {


bool ExportsMonitorEntry(const std::string& library) {
    void* module = dlopen(library.c_str(), RTLD_LAZY | RTLD_LOCAL);
    if (!module) return false;
    bool found = dlsym(module, "InitializePrintMonitor") || dlsym(module, "InitializeMonitorEx");
    dlclose(module);
    return found;
}

struct RunResult {
    int code;
    std::string output;
};

class SetupTest : public MachineTest {
protected:
    void SetUp() override {
        package_ = machine.Root() + "/package";
        MakePackage(package_);
    }

    // A package folder as the build leaves it; the port monitor's stand-in takes the place
    // of a monitor library that has no entry point yet.
    static void MakePackage(const std::string& folder) {
        orv::test::MakeProductPackage(ORV_BIN_DIR, folder);
        if (!ExportsMonitorEntry(std::string(ORV_BIN_DIR) + "/orvmon2.so"))
            fs::copy_file(ORV_MONITOR_STAND_IN, fs::path(folder) / "orvmon2.so",
                          fs::copy_options::overwrite_existing);
    }

    RunResult Run(const std::string& program, const std::string& arguments) {
        std::string command = "ORV2_ROOT='" + machine.Root() + "' XDG_DOCUMENTS_DIR='" + Documents() +
                              "' XDG_CONFIG_HOME='" + Config() + "' ORV2_HEADLESS=1 '" + program + "' " + arguments + " 2>&1";
        RunResult result{-1, {}};
        FILE* pipe = popen(command.c_str(), "r");
        if (!pipe) return result;
        char buffer[4096];
        size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) result.output.append(buffer, n);
        int status = pclose(pipe);
        result.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return result;
    }
    RunResult RunSetup(const std::string& arguments) { return Run(package_ + "/orvinst2", arguments); }

    // The program as a user at a terminal without a display runs it: no DISPLAY, nor the
    // switch that makes tests headless. A run that hangs is ended once the wait runs out.
    struct TerminalRun {
        int code = -1;  // -1: it did not end in time (and was killed)
        std::string out, err;
    };
    TerminalRun RunWithoutDisplay(const std::string& program, const std::vector<std::string>& arguments) {
        std::vector<std::string> variables{"ORV2_ROOT=" + machine.Root(), "XDG_DOCUMENTS_DIR=" + Documents(),
                                           "XDG_CONFIG_HOME=" + Config()};
        for (char** v = environ; *v; ++v) {
            std::string variable = *v, name = variable.substr(0, variable.find('='));
            if (name != "DISPLAY" && name != "WAYLAND_DISPLAY" && name != "ORV2_HEADLESS" && name != "ORV2_ROOT" &&
                name != "XDG_DOCUMENTS_DIR" && name != "XDG_CONFIG_HOME")
                variables.push_back(variable);
        }
        std::vector<char*> env, argv{const_cast<char*>(program.c_str())};
        for (std::string& v : variables) env.push_back(v.data());
        env.push_back(nullptr);
        for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        const std::string out = machine.Root() + "/terminal.out", err = machine.Root() + "/terminal.err";
        posix_spawn_file_actions_t files;
        posix_spawn_file_actions_init(&files);
        posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&files, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&files, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        pid_t pid = 0;
        int spawned = posix_spawn(&pid, program.c_str(), &files, nullptr, argv.data(), env.data());
        posix_spawn_file_actions_destroy(&files);
        TerminalRun run;
        if (spawned != 0) {
            ADD_FAILURE() << "could not start " << program << ": " << std::strerror(spawned);
            return run;
        }
        int status = 0;
        ::testing::AssertionResult ended = orv::test::WaitUntil(
            [&] { return waitpid(pid, &status, WNOHANG) == pid; }, "the end of " + program + " run without a display");
        if (!ended) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            ADD_FAILURE() << ended.message() << ": it waited for an answer nobody can give without a display";
        } else {
            run.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        run.out = orv::test::TestMachine::ReadFile(out);
        run.err = orv::test::TestMachine::ReadFile(err);
        return run;
    }
    std::string Documents() const { return machine.Root() + "/documents"; }
    // The user's configuration folder, where the session's logon starts lie.
    std::string Config() const { return machine.Root() + "/config"; }
    size_t LogonStarts() const {
        std::error_code error;
        auto files = fs::directory_iterator(Config() + "/autostart", error);
        return error ? 0 : size_t(std::distance(files, fs::directory_iterator()));
    }

    std::string Drivers(const std::string& relative = "") const {
        return machine.DriveC("Windows/System32/spool/drivers/W32X86" + (relative.empty() ? "" : "/" + relative));
    }

    static bool KeyExists(HKEY root, const char* path) {
        HKEY key = nullptr;
        if (RegOpenKeyExA(root, path, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
        RegCloseKey(key);
        return true;
    }
    static std::string StringValue(HKEY root, const char* path, const char* name) {
        char text[1024] = {};
        DWORD size = sizeof text, type = 0;
        HKEY key = nullptr;
        if (RegOpenKeyExA(root, path, 0, KEY_READ, &key) != ERROR_SUCCESS) return "<no key>";
        LSTATUS status = RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<LPBYTE>(text), &size);
        RegCloseKey(key);
        return status == ERROR_SUCCESS ? std::string(text) : "<no value>";
    }
    static void SetString(HKEY root, const char* path, const char* name, const std::string& value) {
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExA(root, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr), ERROR_SUCCESS);
        RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()), DWORD(value.size() + 1));
        RegCloseKey(key);
    }

    // Printers, drivers and monitors as "printer NAME driver D port P" lines.
    static std::vector<std::string> SpoolerState() {
        std::vector<std::string> lines;
        DWORD needed = 0, count = 0;
        EnumPrintersA(PRINTER_ENUM_LOCAL | PRINTER_ENUM_CONNECTIONS, nullptr, 2, nullptr, 0, &needed, &count);
        std::vector<BYTE> block(needed + 1);
        if (needed && EnumPrintersA(PRINTER_ENUM_LOCAL | PRINTER_ENUM_CONNECTIONS, nullptr, 2, block.data(), needed,
                                    &needed, &count))
            for (DWORD i = 0; i < count; ++i) {
                auto* p = reinterpret_cast<PRINTER_INFO_2A*>(block.data()) + i;
                lines.push_back(std::string("printer ") + p->pPrinterName + " driver " + p->pDriverName + " port " +
                                p->pPortName);
            }
        needed = count = 0;
        EnumPrinterDriversA(nullptr, const_cast<LPSTR>("Windows NT x86"), 3, nullptr, 0, &needed, &count);
        block.assign(needed + 1, 0);
        if (needed && EnumPrinterDriversA(nullptr, const_cast<LPSTR>("Windows NT x86"), 3, block.data(), needed,
                                          &needed, &count))
            for (DWORD i = 0; i < count; ++i) {
                auto* d = reinterpret_cast<DRIVER_INFO_3A*>(block.data()) + i;
                lines.push_back(std::string("driver ") + d->pName + " version " + std::to_string(d->cVersion));
            }
        needed = count = 0;
        EnumMonitorsA(nullptr, 2, nullptr, 0, &needed, &count);
        block.assign(needed + 1, 0);
        if (needed && EnumMonitorsA(nullptr, 2, block.data(), needed, &needed, &count))
            for (DWORD i = 0; i < count; ++i)
                lines.push_back(std::string("monitor ") + (reinterpret_cast<MONITOR_INFO_2A*>(block.data()) + i)->pName);
        return lines;
    }

    // Every file below the folder whose name begins with "orv", relative to the folder.
    static std::vector<std::string> ProductFiles(const std::string& folder) {
        std::vector<std::string> files;
        std::error_code error;
        if (!fs::exists(folder, error)) return files;
        for (auto it = fs::recursive_directory_iterator(folder, error); it != fs::end(it); it.increment(error))
            if (it->path().filename().string().rfind("orv", 0) == 0)
                files.push_back(fs::relative(it->path(), folder).string());
        std::sort(files.begin(), files.end());
        return files;
    }

    std::string package_;
};

// Another user of the machine, whose hive lies beside the current user's.
std::string OtherUser(const std::string& path) { return "S-1-5-21-0-0-0-4242\\" + path; }

const std::vector<std::string> kInstalled = {"printer Vantrel Orbisk driver Orbisk 2 port ORV2:",
                                             "driver Orbisk 2 version 3", "monitor ORV2:"};

std::vector<std::string> Sorted(std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
}

// A program or library as the linker lays it out, by hand: the ELF header, two program
// headers (a load segment at a loaded address other than its file offset, the dynamic
// segment), the dynamic section (string table, its size, the search path, a library it
// needs) and the string table holding `searchPath` and `needed`. 64 or 32 bits, little or
// big endian.
struct ElfLayout {
    bool wide = true, big = false;
    uint64_t searchPathTag = 29;  // RUNPATH; 15 is RPATH
    std::string searchPath = "$ORIGIN";
    std::string needed = "libplatform_kernel.so";
    int searchPathTags = 1;  // dynamic entries naming the one search path
};

std::string ElfBytes(const ElfLayout& layout, const std::function<void(std::string&, size_t dynamic)>& spoil = {}) {
    const bool w = layout.wide;
    const size_t header = w ? 64 : 52, programHeader = w ? 56 : 32, entry = w ? 16 : 8;
    const size_t tagCount = 4 + static_cast<size_t>(layout.searchPathTags);
    const size_t dynamic = header + 2 * programHeader, strings = dynamic + tagCount * entry;
    const std::string table = std::string(1, '\0') + layout.searchPath + '\0' + layout.needed + '\0';
    const uint64_t base = 0x400000, size = strings + table.size();
    std::string bytes(size, '\0');
    auto put = [&](size_t at, uint64_t value, int count) {
        for (int i = 0; i < count; ++i) bytes[at + (layout.big ? count - 1 - i : i)] = char(value >> (8 * i));
    };
    const int word = w ? 8 : 4;
    bytes.replace(0, 4, "\x7f" "ELF");
    bytes[4] = w ? 2 : 1;
    bytes[5] = layout.big ? 2 : 1;
    bytes[6] = 1;
    put(16, 3, 2);                      // a shared object
    put(w ? 0x20 : 0x1c, header, word);  // program headers
    put(w ? 0x36 : 0x2a, programHeader, 2);
    put(w ? 0x38 : 0x2c, 2, 2);
    auto segment = [&](size_t at, uint32_t type, uint64_t offset, uint64_t fileSize) {
        put(at, type, 4);
        if (w) {
            put(at + 8, offset, 8), put(at + 16, base + offset, 8);
            put(at + 32, fileSize, 8), put(at + 40, fileSize, 8);
        } else {
            put(at + 4, offset, 4), put(at + 8, base + offset, 4), put(at + 16, fileSize, 4), put(at + 20, fileSize, 4);
        }
    };
    segment(header, 1, 0, size);
    segment(header + programHeader, 2, dynamic, tagCount * entry);
    std::vector<std::pair<uint64_t, uint64_t>> tags = {{5, base + strings}, {10, table.size()}};
    for (int i = 0; i < layout.searchPathTags; ++i) tags.push_back({layout.searchPathTag, 1});
    tags.push_back({1, layout.searchPath.size() + 2});
    tags.push_back({0, 0});
    for (size_t i = 0; i < tags.size(); ++i) {
        put(dynamic + i * entry, tags[i].first, word);
        put(dynamic + i * entry + word, tags[i].second, word);
    }
    bytes.replace(strings, table.size(), table);
    if (spoil) spoil(bytes, dynamic);
    return bytes;
}

}  // namespace

TEST(LibrarySearchPathTest, TheSearchPathIsReadAsTheLinkerReadsItAndOnlyTheFilesOwnFolderPasses) {
    orv::test::TestMachine machine;
    struct Case {
        const char* name;
        ElfLayout layout;
        std::vector<std::string> entries;
        const char* refusal;  // what the judgement says, empty when it passes
    };
    const Case cases[] = {
        {"its own folder", {}, {"$ORIGIN"}, ""},
        {"its own folder, 32-bit big-endian RPATH", {false, true, 15, "${ORIGIN}"}, {"${ORIGIN}"}, ""},
        {"a folder below", {true, false, 29, "$ORIGIN/lib"}, {"$ORIGIN/lib"}, "leads from the file's own folder"},
        {"through a link and back", {true, false, 29, "$ORIGIN/lnk/.."}, {"$ORIGIN/lnk/.."}, "leads from"},
        {"up out of the root", {true, false, 29, "$ORIGIN:$ORIGIN/../../../.."}, {"$ORIGIN", "$ORIGIN/../../../.."},
         "leads from"},
        {"a build's folder", {true, false, 29, "/work/build/bin"}, {"/work/build/bin"}, "outside the machine root"},
        {"an empty entry", {true, false, 29, "$ORIGIN:"}, {"$ORIGIN", ""}, "the current folder"},
        {"a relative entry", {false, false, 29, "lib"}, {"lib"}, "the current folder"},
        {"a folder the system picks", {true, true, 29, "$ORIGIN/$LIB"}, {"$ORIGIN/$LIB"}, "a folder the system picks"},
    };
    for (const Case& c : cases) {
        const std::string file = machine.Root() + "/library.so";
        orv::test::TestMachine::WriteFile(file, ElfBytes(c.layout));
        LibrarySearchPath path;
        std::string why;
        ASSERT_TRUE(ReadLibrarySearchPath(file, path, why)) << c.name << ": " << why;
        EXPECT_TRUE(path.executable) << c.name;
        EXPECT_EQ(path.entries, c.entries) << c.name;
        const bool passes = SearchPathIsOwnFolder(path.entries, why);
        EXPECT_EQ(passes, !*c.refusal) << c.name << ": " << why;
        if (!passes) {
            EXPECT_NE(why.find(c.refusal), std::string::npos) << c.name << ": " << why;
        }
    }
    // A dynamic section whose copy at its file offset is cut to its first entry: the linker
    // reads on at the loaded address, and so does the reader.
    const std::string cut = machine.Root() + "/cut.so";
    orv::test::TestMachine::WriteFile(cut, ElfBytes({true, false, 29, "/work/build/bin"}, [](std::string& b, size_t) {
                                          b[64 + 56 + 32] = 16;  // the dynamic segment's size in the file
                                      }));
    LibrarySearchPath cutPath;
    std::string why;
    ASSERT_TRUE(ReadLibrarySearchPath(cut, cutPath, why)) << why;
    EXPECT_EQ(cutPath.entries, std::vector<std::string>{"/work/build/bin"});
}

// A file the linker would read otherwise than the reader, or that would have the reader
// wait or read without end, is refused, saying which file and why.
TEST(LibrarySearchPathTest, AFileThatDoesNotHoldTogetherIsRefusedSayingWhere) {
    orv::test::TestMachine machine;
    const uint64_t w = 16;  // a dynamic entry of a 64-bit little-endian file
    auto at = [](std::string& bytes, size_t offset, uint64_t value) {
        for (int i = 0; i < 8; ++i) bytes[offset + i] = char(value >> (8 * i));
    };
    const size_t dynamicOffset = 64 + 56 + 8;  // the dynamic segment's file offset
    const struct {
        const char* name;
        ElfLayout layout;
        std::function<void(std::string&, size_t)> spoil;
        const char* said;
    } damaged[] = {
        {"program headers past the end", {}, [&](std::string& b, size_t) { at(b, 0x20, 1u << 30); }, "beyond its end"},
        {"cut short", {}, [](std::string& b, size_t) { b.resize(100); }, "beyond its end"},
        {"a dynamic section of a terabyte", {}, [&](std::string& b, size_t) { at(b, 64 + 56 + 32, 1ull << 40); },
         "dynamic section"},
        {"no such class", {}, [](std::string& b, size_t) { b[4] = 3; }, "which no ELF file has"},
        {"string table not loaded", {}, [&](std::string& b, size_t d) { at(b, d + 8, 0x10); }, "no part of the file"},
        {"search path past the table", {}, [&](std::string& b, size_t d) { at(b, d + 2 * w + 8, 100); }, "offset 100"},
        {"search path without its end", {}, [&](std::string& b, size_t d) { at(b, d + w + 8, 8); }, "does not end"},
        {"a library it needs named by its path", {true, false, 29, "$ORIGIN", "/tmp/x/libevil.so"}, {},
         "names the library \"/tmp/x/libevil.so\" by its path"},
        // The copy at the file offset is zeros, which end the section at once; the loaded
        // one names a build's folder.
        {"a zeroed copy of the dynamic section at its offset",
         {true, false, 29, "/work/build/bin"},
         [&](std::string& b, size_t d) {
             const size_t copy = b.size();
             b.resize(copy + 6 * w);
             at(b, dynamicOffset, copy);
             (void)d;
         },
         "differs from the one the linker loads"},
        {"a string read 60,000 times", {true, false, 29, std::string(1 << 20, 'a'), "libc.so.6", 60000}, {},
         "more than 65536 bytes"},
    };
    for (const auto& d : damaged) {
        const std::string file = machine.Root() + "/damaged.so";
        orv::test::TestMachine::WriteFile(file, ElfBytes(d.layout, d.spoil));
        LibrarySearchPath path;
        std::string why;
        EXPECT_FALSE(ReadLibrarySearchPath(file, path, why)) << d.name;
        EXPECT_NE(why.find(d.said), std::string::npos) << d.name << ": " << why;
        EXPECT_NE(why.find(file), std::string::npos) << d.name << ": " << why;
    }
    // A pipe is opened without waiting for a writer, and refused.
    const std::string pipe = machine.Root() + "/orvui2a.so";
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    LibrarySearchPath fromPipe;
    std::string why;
    EXPECT_FALSE(ReadLibrarySearchPath(pipe, fromPipe, why));
    EXPECT_NE(why.find(pipe + ": it is no regular file (a pipe)"), std::string::npos) << why;
    // A file that is no program loads nothing.
    orv::test::TestMachine::WriteFile(machine.Root() + "/licence.rtf", "{\\rtf1 the licence}");
    LibrarySearchPath text;
    ASSERT_TRUE(ReadLibrarySearchPath(machine.Root() + "/licence.rtf", text, why)) << why;
    EXPECT_FALSE(text.executable);
    EXPECT_TRUE(text.entries.empty());
}

TEST(SetupCommandLine, SwitchesAsTheSetupReadsThem) {
    struct Case {
        std::string line;
        int mode, quiet, reboot, safe;
        bool autodelete;
        std::string server;
    };
    const Case cases[] = {
        {"setup /quiet", 0, -1, -1, 0, false, ""},
        {"setup -quiet=0", 0, -1, -1, 0, false, ""},
        {"setup /silent", 0, -1, -1, 0, false, ""},
        {"setup /quietness=3", 0, -1, -1, 0, false, ""},  // any word that begins with "quiet"
        {"setup /quiet=5 /netreinstall=\\\\srv\\print$\\w32x86\\3", 1, 5, -1, 0, false, "\\\\srv\\print$\\w32x86\\3"},
        {"setup /UNINSTALL /reboot=0 /safe", 2, 0, 0, 1, false, ""},
        {"setup /uninstall? /reboot /safe=2 /autodelete", 3, 0, 1, 2, true, ""},
        {"setup \"/quiet\" install /uninstall /install", 0, 0, -1, 0, false, ""},  // quoted or bare: no switch
        {"setup /uninstall \"unterminated /quiet", 2, 0, -1, 0, false, ""},       // the rest is ignored
        {"setup /quiet=4 /quiet", 0, 4, -1, 0, false, ""},
    };
    for (const Case& c : cases) {
        CSetupCommandLine options;
        ParseCommandLine(c.line, options);
        EXPECT_EQ(options.mode, c.mode) << c.line;
        EXPECT_EQ(options.quiet, c.quiet) << c.line;
        EXPECT_EQ(options.reboot, c.reboot) << c.line;
        EXPECT_EQ(options.safe, c.safe) << c.line;
        EXPECT_EQ(options.autodelete, c.autodelete) << c.line;
        EXPECT_EQ(options.serverPath, c.server) << c.line;
    }
    EXPECT_EQ(SplitCommandLine("setup \"a \"\"b\"\" c\" d"), (std::vector<std::string>{"\"a \"\"b\"\" c\"", "d"}));
    // The restart run's command keeps a path with blanks whole.
    EXPECT_EQ(RunOnceCommand("C:\\Documents and Settings\\me\\Temp\\~ORV1.tmp\\orvinst2.exe", -1),
              "\"C:\\Documents and Settings\\me\\Temp\\~ORV1.tmp\\orvinst2.exe\" /autodelete /quiet");
    EXPECT_EQ(RunOnceCommand("C:\\T\\setup.exe", 5), "\"C:\\T\\setup.exe\" /autodelete /quiet=5");
}

TEST_F(SetupTest, InstallsDriverMonitorPrinterFilesAndRecords) {
    RunResult r = RunSetup("/quiet");
    ASSERT_EQ(r.code, 0) << r.output;
    EXPECT_EQ(Sorted(SpoolerState()), Sorted(kInstalled));
    for (const char* f : {"3/orvgraf2.so", "3/orvint2.so", "3/orvdis2a", "3/orvui2a.so", "3/orvdes2a.so",
                          "3/orvr232.so", "3/orvinst2", "3/orv2.ini", "3/orvuser2.so"})
        EXPECT_TRUE(fs::exists(Drivers(f))) << f;
    EXPECT_TRUE(fs::exists(machine.DriveC("Windows/System32/orvmon2.so")));
    EXPECT_TRUE(fs::exists(machine.DriveC("Windows/System32/orvr232.so")));
    EXPECT_EQ(ProductFiles(Drivers()).size(), 9u) << "only the version folder holds the driver's files";
    // The platform lies beside the programs and libraries, and each looks for what it loads
    // in its own folder: nothing installed loads from outside the machine root (the build's
    // folder, which may be deleted, or made again by another user).
    for (const char* f : {"libplatform_kernel.so", "libplatform_mfc.so", "mapi32.so"}) {
        EXPECT_TRUE(fs::exists(Drivers(std::string("3/") + f))) << f;
        EXPECT_TRUE(fs::exists(machine.DriveC(std::string("Windows/System32/") + f))) << f << " beside the monitor";
    }
    int programs = 0;
    for (const auto& e : fs::recursive_directory_iterator(machine.DriveC(""))) {
        LibrarySearchPath path;
        std::string why;
        if (!e.is_regular_file() || !ReadLibrarySearchPath(e.path().string(), path, why) || !path.executable) continue;
        ++programs;
        EXPECT_TRUE(SearchPathIsOwnFolder(path.entries, why)) << e.path() << " " << why;
    }
    EXPECT_GE(programs, 20) << "the driver's programs and libraries, the platform's, the monitor";
    // The licence agreement lies where the About page opens it.
    char licence[MAX_PATH] = {};
    ASSERT_GT(GetDriverDir("license.rtf", licence), 0);
    std::string licencePath;
    ASSERT_TRUE(orv::ToNativePath(std::string(licence), licencePath));
    EXPECT_EQ(licencePath, Drivers("3/license.rtf"));
    EXPECT_EQ(orv::test::TestMachine::ReadFile(licencePath),
              orv::test::TestMachine::ReadFile(std::string(ORV_BIN_DIR) + "/license.rtf"));
    // Every installed library carries the product's version of its own: the graphics
    // library's is what the next run finds version 2 by.
    for (const char* f : {"orvgraf2.dll", "orvint2.dll", "orvui2a.dll", "orvdes2a.dll", "orvuser2.dll", "orvr232.dll"}) {
        const std::string path = std::string("C:\\Windows\\System32\\spool\\drivers\\W32X86\\3\\") + f;
        char product[VERSION_FIELD_CHARS] = {}, shown[VERSION_FIELD_CHARS] = {};
        WORD major = 0, minor = 0;
        EXPECT_GT(GetFileVersionFields(path.c_str(), product, shown, &major, &minor, nullptr, nullptr, nullptr), 0) << f;
        EXPECT_STREQ(product, "Orbisk 2") << f;
        EXPECT_STREQ(shown, "2.0") << f;
        EXPECT_EQ(major, 2) << f;
    }
    DWORD version = 0, size = sizeof version;
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Vantrel Software\\Orbisk2", 0, KEY_READ, &key),
              ERROR_SUCCESS);
    RegQueryValueExA(key, "Version", nullptr, nullptr, reinterpret_cast<LPBYTE>(&version), &size);
    RegCloseKey(key);
    EXPECT_EQ(version, 512u);
    std::string uninstall =
        StringValue(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Vantrel Orbisk",
                    "UninstallString");
    EXPECT_EQ(uninstall, "\"C:\\Windows\\System32\\spool\\drivers\\W32X86\\3\\orvinst2.exe\" /uninstall");
}

// A file of the package that would load libraries from anywhere but beside it, or that
// cannot be read as the linker reads it, fails the installation, which leaves nothing.
TEST_F(SetupTest, AFileThatWouldLoadLibrariesFromElsewhereIsNotInstalled) {
    const struct {
        const char* name;
        std::function<void(const std::string&)> lay;
        std::vector<std::string> said;
    } cases[] = {
        {"a search path of a build's folder",
         [](const std::string& file) {
             orv::test::TestMachine::WriteFile(file, ElfBytes({true, false, 29, "$ORIGIN:/work/build/bin"}));
         },
         {"\"/work/build/bin\"", "outside the machine root"}},
        {"a library it needs by its path",
         [](const std::string& file) {
             orv::test::TestMachine::WriteFile(file, ElfBytes({true, false, 29, "$ORIGIN", "/tmp/x/libevil.so"}));
         },
         {"\"/tmp/x/libevil.so\" by its path"}},
        {"a pipe", [](const std::string& file) { ASSERT_EQ(mkfifo(file.c_str(), 0600), 0); }, {"a pipe"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string handler = package_ + "/orvui2a.so";
        fs::remove(handler);
        c.lay(handler);
        RunResult r = RunSetup("/quiet");
        EXPECT_EQ(r.code, 1) << r.output;
        for (const std::string& said : c.said)
            EXPECT_NE(r.output.find(said), std::string::npos) << said << " in " << r.output;
        EXPECT_NE(r.output.find("orvui2a"), std::string::npos) << r.output;
        EXPECT_TRUE(SpoolerState().empty());
        EXPECT_FALSE(fs::exists(Drivers("3/orvui2a.so")));
        EXPECT_FALSE(fs::exists(Drivers("orvui2a.so")));
    }
}

namespace {

// Runs `command` with the shell, its output to `log`; its exit code, or -1 (the process
// killed) when it did not end within the patience of the tests.
int RunUntilEnd(const std::string& command, const std::string& log, std::string& step) {
    const char* argv[] = {"/bin/sh", "-c", command.c_str(), nullptr};
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&files, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&files, 1, 2);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &files, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&files);
    if (spawned != 0) return -1;
    int status = 0;
    ::testing::AssertionResult ended =
        orv::test::WaitUntil([&] { return waitpid(pid, &status, WNOHANG) == pid; }, "the end of " + command);
    if (!ended) {
        step = ended.message();
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Plays the logon start's group cases in this (child) process, in a mount namespace of its
// own where the password and group databases are files of the test's; what went wrong on
// stderr. 0 when all held, 77 when the machine allows no namespace or no trusted view of the
// test's folder.
int PlayLogonStartGroups(const std::string& machineFolder) {
    std::string why;
    if (!orv::test::EnterPrivateMounts(why)) {
        std::fprintf(stderr, "skipped: %s\n", why.c_str());
        return 77;
    }
    // The installed product needs a disk's room, so the test's folder is bound where no
    // other user could place a program wherever the build lies, rather than copied there.
    const std::string folder = orv::test::TrustedViewOf(machineFolder, why);
    if (folder.empty()) {
        std::fprintf(stderr, "skipped: %s\n", why.c_str());
        return 77;
    }
    const std::string uid = std::to_string(getuid()), gid = std::to_string(getgid());
    const std::string passwd = folder + "/passwd", group = folder + "/group";
    std::ofstream(passwd) << "orvself:x:" << uid << ":" << gid << "::/:/bin/sh\norvsharer:x:4242:4343::/:/bin/false\n";
    if (mount(passwd.c_str(), "/etc/passwd", nullptr, MS_BIND, nullptr) != 0) {
        std::fprintf(stderr, "skipped: the password database cannot be laid over: %s\n", std::strerror(errno));
        return 77;
    }
    // The user's primary group, by the name and the members given; laid over the last one.
    int laid = 0;
    auto groups = [&](const std::string& line) {
        umount("/etc/group");
        const std::string file = group + "-" + std::to_string(++laid);
        std::ofstream(file) << line << "\norvsharers:x:4343:\n";
        return mount(file.c_str(), "/etc/group", nullptr, MS_BIND, nullptr) == 0;
    };
    // The machine root lies in a folder of the user's, as it lies in ~/.local/share.
    const std::string local = folder + "/local", root = local + "/orbisk2";
    const std::string package = folder + "/package", config = folder + "/config";
    if (mkdir(local.c_str(), 0700) != 0) return 90;
    orv::test::MakeProductPackage(ORV_BIN_DIR, package);
    if (!ExportsMonitorEntry(std::string(ORV_BIN_DIR) + "/orvmon2.so"))
        fs::copy_file(ORV_MONITOR_STAND_IN, package + "/orvmon2.so", fs::copy_options::overwrite_existing);
    setenv("ORV2_ROOT", root.c_str(), 1);
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    setenv("XDG_DOCUMENTS_DIR", (folder + "/documents").c_str(), 1);
    setenv("ORV2_HEADLESS", "1", 1);
    int failures = 0;
    auto fail = [&](const std::string& what, const std::string& log) {
        std::fprintf(stderr, "%s\n%s\n", what.c_str(), orv::test::TestMachine::ReadFile(log).c_str());
        ++failures;
    };
    auto entries = [&] {
        std::error_code error;
        std::vector<std::string> files;
        for (auto it = fs::directory_iterator(config + "/autostart", error); !error && it != fs::directory_iterator();
             it.increment(error))
            files.push_back(it->path().string());
        return files;
    };
    std::string step;
    const std::string setup = "'" + package + "/orvinst2' /quiet /nodisp", log = folder + "/setup.log";
    const std::string dispatcher = root + "/drive_c/Windows/System32/spool/drivers/W32X86/3/orvdis2a";
    const std::string mark = root + ".taken", logonLog = folder + "/logon.log";
    // Group write on the way, the user's own private group or not: an administrator may add
    // a member to either later, who could then lay out the way again with a library of
    // theirs beside the dispatcher, which the dynamic linker loads before any judgement.
    if (chmod(local.c_str(), 0770) != 0) return 90;
    for (const std::string owner : {"orvgroup", "orvself"}) {
        if (!groups(owner + ":x:" + gid + ":")) return 90;
        if (RunUntilEnd(setup, log, step) != 0) fail("the setup failed with the group " + owner + " " + step, log);
        const std::string said = orv::test::TestMachine::ReadFile(log);
        if (said.find("no logon start for") == std::string::npos || said.find(local) == std::string::npos ||
            said.find("a member added to it later") == std::string::npos)
            fail("the setup did not say why there is no logon start with the group " + owner, log);
        if (!groups(owner + ":x:" + gid + ":orvsharer")) return 90;
        fs::copy_file(ORV_TAKEN_AT_LOAD, fs::path(dispatcher).parent_path() / "libz.so.1",
                      fs::copy_options::overwrite_existing);
        for (const std::string& entry : entries()) {
            fail("a logon start was written with the way writable by the group " + owner, entry);
            RunUntilEnd(orv::test::ExecOfLogonEntry(entry), logonLog, step);
        }
        if (fs::exists(mark)) fail("the library laid beside the dispatcher ran at logon", logonLog);
        fs::remove(mark);
        fs::remove(fs::path(dispatcher).parent_path() / "libz.so.1");
    }
    // A way the user alone may write gets the entry. When a folder on it is opened to the
    // user's group later and a member added, whatever refuses the start at logon (the
    // machine root's own check, or the dispatcher's judgement of its way) removes the
    // entry and says why.
    const struct {
        std::string opened;
        const char* said;
    } later[] = {{local, "machine root"}, {root + "/drive_c/Windows", "logon start refused"}};
    for (const auto& c : later) {
        if (!groups("orvself:x:" + gid + ":") || chmod(local.c_str(), 0700) != 0) return 90;
        if (RunUntilEnd(setup, log, step) != 0) fail("the setup failed with a private way " + step, log);
        if (entries().size() != 1) return fail("no logon start with a way of the user's alone", log), failures;
        if (chmod(c.opened.c_str(), 0770) != 0 || !groups("orvself:x:" + gid + ":orvsharer")) return 90;
        const std::string entry = entries().front();
        const int code = RunUntilEnd(orv::test::ExecOfLogonEntry(entry), logonLog, step);
        const std::string refusal = orv::test::TestMachine::ReadFile(logonLog);
        if (code != 1) fail("the dispatcher started at logon ended with " + std::to_string(code) + " " + step, logonLog);
        for (const std::string& words : {std::string(c.said), c.opened, std::string("orvsharer, uid 4242"),
                                         std::string("removed")})
            if (refusal.find(words) == std::string::npos) fail("the refusal does not say " + words, logonLog);
        if (fs::exists(entry)) fail("the logon entry stayed after the refusal", logonLog);
        if (chmod(c.opened.c_str(), 0700) != 0) return 90;
    }
    groups("orvself:x:" + gid + ":");
    RunUntilEnd("'" + package + "/orvdis2a' /kill /silent", folder + "/kill.log", step);
    return failures;
}

}  // namespace

// The program the logon start runs must stay the user's alone long after the setup: group
// write on the way to it counts for others whatever the group, and a refusal at logon,
// wherever it comes from, removes the entry.
TEST(SetupLogonStartTest, GroupWriteOnTheWayGetsNoEntryAndARefusalAtLogonRemovesIt) {
    orv::test::TestMachine machine(orv::test::PrivateMachinesFolder());
    auto [status, said] = orv::test::InChild([&] { return PlayLogonStartGroups(machine.Root()); });
    if (status == 77) GTEST_SKIP() << said;
    EXPECT_EQ(status, 0) << said;
}

// A "$" in the machine root's path is a character of a folder's name: every file's own
// folder passes as a search path wherever it lies.
TEST(SetupRootTest, AMachineRootWithADollarInItsPathIsSetUp) {
    orv::test::TestMachine machine;
    const std::string root = machine.Root() + "/price $5/root", package = machine.Root() + "/package";
    orv::test::MakeProductPackage(ORV_BIN_DIR, package);
    if (!ExportsMonitorEntry(std::string(ORV_BIN_DIR) + "/orvmon2.so"))
        fs::copy_file(ORV_MONITOR_STAND_IN, package + "/orvmon2.so", fs::copy_options::overwrite_existing);
    const std::string environment = "ORV2_ROOT='" + root + "' XDG_CONFIG_HOME='" + machine.Root() +
                                    "/config' XDG_DOCUMENTS_DIR='" + machine.Root() + "/documents' ORV2_HEADLESS=1 ";
    const std::string log = machine.Root() + "/setup.log";
    std::string step;
    EXPECT_EQ(RunUntilEnd(environment + "'" + package + "/orvinst2' /quiet /nodisp", log, step), 0)
        << step << orv::test::TestMachine::ReadFile(log);
    EXPECT_TRUE(fs::exists(root + "/drive_c/Windows/System32/spool/drivers/W32X86/3/orvdis2a"))
        << orv::test::TestMachine::ReadFile(log);
    RunUntilEnd(environment + "'" + package + "/orvdis2a' /kill /silent", machine.Root() + "/kill.log", step);
}

TEST_F(SetupTest, PrintingThroughTheInstalledPrinterMakesAPdf) {
    ASSERT_EQ(RunSetup("/quiet").code, 0);
    RunResult print = Run(ORV_PRINTDEMO, "--printer 'Vantrel Orbisk' --pages 2");
    // The print started the installed dispatcher; it is stopped whatever the outcome.
    struct StopDispatcher {
        std::function<void()> stop;
        ~StopDispatcher() { stop(); }
    } stop{[this] { Run(package_ + "/orvdis2a", "/kill"); }};
    ASSERT_EQ(print.code, 0) << print.output;
    // The PDF is written in the background: it counts once it is whole.
    auto whole = [](const std::string& text) {
        return text.rfind("%PDF-", 0) == 0 && text.find("%%EOF", text.size() > 32 ? text.size() - 32 : 0) != std::string::npos;
    };
    std::string pdf;
    for (int i = 0; i < 600 && pdf.empty(); ++i) {
        std::error_code error;
        for (auto it = fs::recursive_directory_iterator(machine.Root(), error); it != fs::end(it); it.increment(error))
            if (it->path().extension() == ".pdf" && whole(orv::test::TestMachine::ReadFile(it->path().string())))
                pdf = it->path().string();
        if (pdf.empty()) usleep(100000);
    }
    ASSERT_FALSE(pdf.empty()) << "no whole PDF appeared in the machine root";
}

TEST_F(SetupTest, SecondInstallIsARepairThatKeepsSettings) {
    // Questions asked (headless, their default answers them), no licence, no final message.
    RunResult first = RunSetup("/quiet=14");
    ASSERT_EQ(first.code, 0) << first.output;
    EXPECT_NE(first.output.find("Do you want to install Vantrel Orbisk 2.0?"), std::string::npos) << first.output;
    const char* printerKey = "Software\\Vantrel Software\\Orbisk2\\Voridevoda\\Vantrel Orbisk";
    SetString(HKEY_CURRENT_USER, printerKey, "Title", "Quarterly report");
    SetString(HKEY_CURRENT_USER, "Software\\Vantrel Software\\Orbisk2", "JobsDir", "C:\\Jobs");
    // Another user's printer settings and marker: the settings stay, the marker goes so that
    // the dispatcher sets that user up again.
    SetString(HKEY_USERS, OtherUser("Printers\\DevModePerUser").c_str(), "Vantrel Orbisk", "their settings");
    SetString(HKEY_USERS, OtherUser("Software\\Vantrel Software\\Orbisk2").c_str(), "Installed", "1");
    fs::remove(Drivers("3/orvdes2a.so"));  // a damaged installation
    RunResult r = RunSetup("/quiet=2");
    ASSERT_EQ(r.code, 0) << r.output;
    // The same build installed already: the question is whether to repair it, and the last
    // box says it was repaired.
    EXPECT_NE(r.output.find("Vantrel Orbisk 2.0 is installed already. Do you want to repair it?"), std::string::npos)
        << r.output;
    EXPECT_EQ(r.output.find("Do you want to install"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("was repaired. Its printer is called"), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("was installed"), std::string::npos) << r.output;
    EXPECT_EQ(StringValue(HKEY_USERS, OtherUser("Printers\\DevModePerUser").c_str(), "Vantrel Orbisk"),
              "their settings");
    EXPECT_EQ(StringValue(HKEY_USERS, OtherUser("Software\\Vantrel Software\\Orbisk2").c_str(), "Installed"),
              "<no value>");
    EXPECT_EQ(Sorted(SpoolerState()), Sorted(kInstalled));
    EXPECT_TRUE(fs::exists(Drivers("3/orvdes2a.so")));
    EXPECT_EQ(StringValue(HKEY_CURRENT_USER, printerKey, "Title"), "Quarterly report");
    EXPECT_EQ(StringValue(HKEY_CURRENT_USER, "Software\\Vantrel Software\\Orbisk2", "JobsDir"), "C:\\Jobs");
}

// A file of the installed build waits for the restart: the upgrade that must replace the
// build first removes it and leaves the installing user a restart run of a copy of the
// package, quoted, in that user's own RunOnce entry.
TEST_F(SetupTest, UpgradeThatWaitsForTheRestartSchedulesTheUsersRestartRun) {
    ASSERT_EQ(RunSetup("/quiet").code, 0);
    ASSERT_TRUE(MoveFileExA("C:\\Windows\\System32\\spool\\drivers\\W32X86\\3\\orvdes2a.so", nullptr,
                            MOVEFILE_DELAY_UNTIL_REBOOT));
    RunResult r = RunSetup("/quiet /safe=2");
    ASSERT_EQ(r.code, 0) << r.output;
    const char* runOnce = "Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce";
    std::string command = StringValue(HKEY_CURRENT_USER, runOnce, "Orbisk");
    EXPECT_EQ(command.rfind("\"C:\\", 0), 0u) << command;
    EXPECT_NE(command.find("\\orvinst2\" /autodelete /quiet"), std::string::npos) << command;
    EXPECT_NE(StringValue(HKEY_LOCAL_MACHINE, runOnce, "Orbisk").rfind("<no ", 0), std::string::npos);
    EXPECT_TRUE(SpoolerState().empty()) << "the installed build is removed before the restart";
}

TEST_F(SetupTest, FailedInstallRollsBackWholeAndSaysWhy) {
    // A destination that cannot be written: a folder stands where the dispatcher goes.
    fs::create_directories(Drivers("orvdis2a"));
    RunResult r = RunSetup("/quiet");
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.output.find("orvdis2a"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("could not be copied"), std::string::npos) << r.output;
    EXPECT_TRUE(SpoolerState().empty());
    EXPECT_TRUE(ProductFiles(Drivers("3")).empty());
    EXPECT_EQ(ProductFiles(Drivers()), std::vector<std::string>{"orvdis2a"});
    EXPECT_FALSE(fs::exists(machine.DriveC("Windows/System32/orvmon2.so")));
    EXPECT_FALSE(fs::exists(machine.DriveC("Windows/System32/orvr232.so")));
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, "Software\\Vantrel Software"));
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Vantrel Orbisk"));
}

TEST_F(SetupTest, FailedRepairLeavesTheEarlierInstallationAsItWas) {
    ASSERT_EQ(RunSetup("/quiet").code, 0);
    const char* printerKey = "Software\\Vantrel Software\\Orbisk2\\Voridevoda\\Vantrel Orbisk";
    SetString(HKEY_CURRENT_USER, printerKey, "Title", "Kept");
    std::vector<std::string> filesBefore = ProductFiles(Drivers());
    fs::create_directories(Drivers("orvdis2a"));
    RunResult r = RunSetup("/quiet");
    EXPECT_EQ(r.code, 1) << r.output;
    EXPECT_EQ(Sorted(SpoolerState()), Sorted(kInstalled));
    std::vector<std::string> filesAfter = ProductFiles(Drivers());
    filesAfter.erase(std::remove(filesAfter.begin(), filesAfter.end(), "orvdis2a"), filesAfter.end());
    EXPECT_EQ(filesAfter, filesBefore);
    EXPECT_EQ(StringValue(HKEY_CURRENT_USER, printerKey, "Title"), "Kept");
    EXPECT_TRUE(fs::exists(machine.DriveC("Windows/System32/orvmon2.so")));
}

TEST_F(SetupTest, RemovalLeavesNothingOfTheProductButTheUsersFiles) {
    RunResult installed = RunSetup("/quiet");
    ASSERT_EQ(installed.code, 0) << installed.output;
    SetString(HKEY_CURRENT_USER, "Software\\Vantrel Software\\Orbisk2\\Voridevoda\\Vantrel Orbisk", "Title", "T");
    SetString(HKEY_USERS, OtherUser("Software\\Vantrel Software\\Orbisk2\\Voridevoda\\Vantrel Orbisk").c_str(), "Title",
              "theirs");
    SetString(HKEY_USERS, OtherUser("Printers\\DevModePerUser").c_str(), "Vantrel Orbisk", "their settings");
    SetString(HKEY_USERS, OtherUser("Printers\\DevModePerUser").c_str(), "Other Printer", "kept");
    std::string pdf = Documents() + "/Orbisk Jobs/report.pdf";
    orv::test::TestMachine::WriteFile(pdf, "%PDF-1.4 the user's own");
    // The setup makes the session start the dispatcher at logon, but not from a machine root
    // where another user could place a program (a root in the shared temporary folder).
    const bool shared = !orv::test::PlaceOthersMayWrite(machine.Root()).empty();
    EXPECT_EQ(LogonStarts(), shared ? 0u : 1u) << installed.output;
    if (shared) {
        EXPECT_NE(installed.output.find("no logon start for"), std::string::npos) << installed.output;
    }
    RunResult r = Run(Drivers("3/orvinst2"), "/uninstall /quiet /noini");
    ASSERT_EQ(r.code, 0) << r.output;
    EXPECT_EQ(LogonStarts(), 0u);
    EXPECT_TRUE(SpoolerState().empty());
    EXPECT_TRUE(ProductFiles(Drivers()).empty());
    EXPECT_TRUE(ProductFiles(machine.DriveC("Windows/System32")).empty());
    for (const auto& e : fs::recursive_directory_iterator(machine.DriveC("Windows/System32"))) {
        const std::string name = e.path().filename().string();
        EXPECT_TRUE(name.rfind("libplatform_", 0) != 0 && name != "mapi32.so") << e.path() << " stayed";
    }
    EXPECT_FALSE(fs::exists(Drivers("3/license.rtf")));
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, "Software\\Vantrel Software"));
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, "Software\\Vantrel Software"));
    EXPECT_FALSE(KeyExists(HKEY_USERS, OtherUser("Software\\Vantrel Software").c_str()));
    EXPECT_EQ(StringValue(HKEY_USERS, OtherUser("Printers\\DevModePerUser").c_str(), "Vantrel Orbisk"), "<no value>");
    EXPECT_EQ(StringValue(HKEY_USERS, OtherUser("Printers\\DevModePerUser").c_str(), "Other Printer"), "kept");
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Vantrel Orbisk"));
    EXPECT_EQ(orv::test::TestMachine::ReadFile(pdf), "%PDF-1.4 the user's own");
    // Nothing waits for a restart, so an unattended removal does not restart the machine.
    EXPECT_EQ(r.output.find("restart"), std::string::npos) << r.output;
}

// No to the removal question (its default) keeps everything, reports no failure and ends
// with the status of a cancelled run, which a script tells from a failure.
TEST_F(SetupTest, NoToTheRemovalIsNoFailureAndChangesNothing) {
    ASSERT_EQ(RunSetup("/quiet").code, 0);
    const std::vector<std::string> files = ProductFiles(Drivers());
    RunResult r = Run(Drivers("3/orvinst2"), "/uninstall /noini");
    EXPECT_EQ(r.code, 2) << r.output;
    EXPECT_NE(r.output.find("Do you want to remove Vantrel Orbisk and all of its printers?"), std::string::npos)
        << r.output;
    EXPECT_NE(r.output.find("Nothing of Orbisk was changed: the setup was cancelled."), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("failed"), std::string::npos) << r.output;
    EXPECT_EQ(Sorted(SpoolerState()), Sorted(kInstalled));
    EXPECT_EQ(ProductFiles(Drivers()), files);
    EXPECT_TRUE(fs::exists(Drivers("3/license.rtf")));
}

// At a terminal without a display the licence agreement cannot be answered: the setup
// declines it at once and says why, instead of waiting for ever, and changes nothing.
TEST_F(SetupTest, WithoutADisplayTheLicenceIsDeclinedAndNothingIsInstalled) {
    TerminalRun r = RunWithoutDisplay(package_ + "/orvinst2", {});
    EXPECT_EQ(r.code, 2) << r.err;
    EXPECT_NE(r.err.find("orvinst2: the licence agreement needs a display (DISPLAY) to be answered, so it was "
                         "declined; \"orvinst2 /quiet\" installs without questions\n"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("Nothing of Orbisk was changed: the setup was cancelled."), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("failed"), std::string::npos) << r.err;
    EXPECT_TRUE(SpoolerState().empty());
    EXPECT_TRUE(ProductFiles(Drivers()).empty());
    EXPECT_TRUE(ProductFiles(machine.DriveC("Windows/System32")).empty());
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, "Software\\Vantrel Software"));
    EXPECT_FALSE(
        KeyExists(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Vantrel Orbisk"));
    EXPECT_EQ(LogonStarts(), 0u);
}

TEST_F(SetupTest, InfOnlyWritesTheInfFilesIntoThePackage) {
    RunResult r = RunSetup("/inf");
    ASSERT_EQ(r.code, 0) << r.output;
    std::string inf = orv::test::TestMachine::ReadFile(package_ + "/orv2-NT.inf");
    EXPECT_NE(inf.find("[DEVICE1]\r\n\"Orbisk 2\"=INSTALL1\r\n"), std::string::npos) << inf;
    EXPECT_NE(inf.find("orvgraf2.dll,orvgraf2-2K.dll\r\n"), std::string::npos) << inf;
    EXPECT_EQ(inf.find("orvgraf2-NT.dll"), std::string::npos) << inf;
    EXPECT_TRUE(fs::exists(package_ + "/monitor.inf"));
    EXPECT_TRUE(SpoolerState().empty());
}

// On NT 4.0 (as kernelmode makes the run believe) the monitor file is the setup script
// that the system's monitor installer runs.
TEST_F(SetupTest, InfOnlyOnNt4WritesTheMonitorSetupScript) {
    RunResult r = RunSetup("/inf /kernelmode");
    ASSERT_EQ(r.code, 0) << r.output;
    std::string script = orv::test::TestMachine::ReadFile(package_ + "/monitor.inf");
    EXPECT_EQ(script.rfind(";\r\n; INF file for installing ORV2: on Windows NT/2000\r\n; file created on ", 0), 0u) << script;
    size_t at = 0;
    for (const char* section :
         {"[Identification]\r\n    OptionType = MONITOR\r\n", "[Options]\r\n    \"ORV2:\" = orvmon2\r\n", "[Identify]",
          "[ReturnOptions]", "[InstallOption]", "[Install-AddCopyOption]", "[Install-DoCopyOption]",
          "[Install-Configure]", "[ExternalInstallOption]", "[LoadSetupLibrary]", "[FreeSetupLibrary]",
          "[PlatformID]", "[UiVars]", "[Source Media Descriptions]\r\n    1 = \"", "[Signature]", "[GetSignature]",
          "[ProductType]",
          "[Files-PrinterMonitor]\r\n    orvmon2 = 1, orvmon2.dll, SIZE=999\r\n    orvr232 = 1, orvr232.dll, SIZE=999\r\n",
          "[LanguagesSupported]\r\n    ENG\r\n", "[OptionsTextENG]\r\n    \"ORV2:\" = \"ORV2:\"\r\n", "[StringsENG]",
          "[ProgressCopyENG]"}) {
        size_t found = script.find(section, at);
        ASSERT_NE(found, std::string::npos) << section << " missing or out of order";
        at = found;
    }
    EXPECT_NE(script.find("for Windows NT/2000 Install Disk\"\r\n"), std::string::npos);
    EXPECT_EQ(script.substr(script.size() - 26), "    ProText2     = \"To:\"\r\n");
    size_t bareLineFeeds = 0;
    for (size_t i = 0; i < script.size(); ++i) bareLineFeeds += script[i] == '\n' && (i == 0 || script[i - 1] != '\r');
    EXPECT_EQ(bareLineFeeds, 0u);
    std::string inf = orv::test::TestMachine::ReadFile(package_ + "/orv2-NT.inf");
    EXPECT_NE(inf.find("; INF file for installing Vantrel Orbisk"), std::string::npos) << inf;
    EXPECT_NE(inf.find(" on Windows NT 4.0\r\n"), std::string::npos) << inf;
}

// Asked by the settings file, the new printer takes the resolution and the margins of the
// default printer: the test driver's 300 dpi with margins of 50 dots (1/6 inch).
TEST_F(SetupTest, NewPrinterEmulatesTheDefaultPrinterWhenAsked) {
    ASSERT_NO_FATAL_FAILURE(orv::test::InstallTestLibraries(
        machine, {ORV_SPOOLER_TEST_GRAPHICS, ORV_SPOOLER_TEST_INTERFACE, ORV_SPOOLER_TEST_MONITOR, ""}));
    ASSERT_NO_FATAL_FAILURE(orv::test::AddTestPrinter(u"Test Driver", u"testgraf.dll", u"Test Printer"));
    SetString(HKEY_CURRENT_USER, "Software\\Microsoft\\Windows NT\\CurrentVersion\\Windows", "Device",
              "Test Printer,winspool,TEST1:");
    std::ofstream(package_ + "/orv2.ini") << "[Setup]\nEmulateDefaultPrinter=1\n";
    RunResult r = RunSetup("/quiet");
    ASSERT_EQ(r.code, 0) << r.output;
    XDM settings{};
    LoadUserXdm(nullptr, "Vantrel Orbisk", 0, &settings);
    EXPECT_EQ(settings.xp.Resolution, 300);
    EXPECT_EQ(settings.xp.MarginLeft, 166);
    EXPECT_EQ(settings.xp.MarginTop, 166);
}

// The printer INF carries the company name the removal compares with, also when the
// settings file overrides it, so that the removal finds the copy.
TEST_F(SetupTest, RemovalFindsThePrinterInfOfAnOverriddenCompanyName) {
    std::ofstream(package_ + "/orv2.ini")
        << "[Registry-NT]\nHKLM\\Software\\Vantrel Software\\Orbisk2\\CompanyName=\"\"Other \"Quoted\" Maker\"\"\n";
    SetString(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows\\CurrentVersion", "DevicePath", "C:\\Windows\\inf");
    fs::create_directories(machine.DriveC("Windows/inf"));
    ASSERT_EQ(RunSetup("/quiet").code, 0);
    std::string inf = machine.DriveC("Windows/inf/orv2-NT.inf");
    std::string text = orv::test::TestMachine::ReadFile(inf);
    EXPECT_NE(text.find("Provider=\"Other \"\"Quoted\"\" Maker\"\r\n"), std::string::npos) << text;
    ASSERT_EQ(Run(Drivers("3/orvinst2"), "/uninstall /quiet /noini").code, 0);
    EXPECT_FALSE(fs::exists(inf));
}

TEST_F(SetupTest, SettingsFileImportsOnlyTheProductsKeysAndNamesOnlyBareFiles) {
    std::ofstream(package_ + "/orv2.ini") << "[Setup]\nInstall=..\\..\\evil.txt\n"
                                             "[Registry-NT]\nHKLM\\Software\\Vantrel Software\\Orbisk2\\Flavour=plain\n"
                                             "HKLM\\Software\\Other\\Flavour=planted\n";
    std::ofstream(machine.Root() + "/evil.txt") << "not ours";
    RunResult r = RunSetup("/quiet");
    ASSERT_EQ(r.code, 0) << r.output;
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, "Software\\Other"));
    EXPECT_TRUE(ProductFiles(Drivers("3")).size() > 0);
    EXPECT_FALSE(fs::exists(Drivers("evil.txt")));
    EXPECT_FALSE(fs::exists(Drivers("3/evil.txt")));
}

TEST_F(SetupTest, ExtraFileOfTheSettingsFileIsInstalledWithTheDriverAndRemovedWithIt) {
    std::ofstream(package_ + "/orv2.ini") << "[Setup]\nInstall=notes.txt\n";
    std::ofstream(package_ + "/notes.txt") << "read me";
    ASSERT_EQ(RunSetup("/quiet").code, 0);
    EXPECT_EQ(orv::test::TestMachine::ReadFile(Drivers("3/notes.txt")), "read me");
    ASSERT_EQ(Run(Drivers("3/orvinst2"), "/uninstall /quiet /noini").code, 0);
    EXPECT_FALSE(fs::exists(Drivers("3/notes.txt")));
}

TEST_F(SetupTest, RemovalDeletesOnlyTheProductsOwnProgramFolder) {
    ASSERT_EQ(RunSetup("/quiet").code, 0);
    std::string other = machine.DriveC("Program Files/Other/keep.txt");
    orv::test::TestMachine::WriteFile(other, "keep");
    SetString(HKEY_LOCAL_MACHINE, "Software\\Vantrel Software\\Orbisk2", "AppDir", "C:\\Program Files");
    RunResult r = Run(Drivers("3/orvinst2"), "/uninstall /quiet /noini");
    ASSERT_EQ(r.code, 0) << r.output;
    EXPECT_TRUE(fs::exists(other));
}

// A machine with version 1: its driver, a printer, the user's settings and its uninstall entry.
class Version1Test : public SetupTest {
protected:
    void SetUp() override {
        SetupTest::SetUp();
        fs::create_directories(Drivers("3"));
        fs::create_directories(machine.DriveC("Windows/System32"));
        for (const char* f : {"orvgraf1.so", "orvint1.so"}) fs::copy_file(ORV_VERSION1_LIBRARY, Drivers(f));
        fs::copy_file(ORV_MONITOR_STAND_IN, machine.DriveC("Windows/System32/orvmon1.so"));
        MONITOR_INFO_2A monitor{const_cast<LPSTR>("ORV1:"), const_cast<LPSTR>("Windows NT x86"),
                                const_cast<LPSTR>("orvmon1.dll")};
        ASSERT_TRUE(AddMonitorA(nullptr, 2, reinterpret_cast<LPBYTE>(&monitor)));
        DRIVER_INFO_3A driver{};
        driver.cVersion = 3;
        driver.pName = const_cast<LPSTR>("Vantrel Orbisk");
        driver.pEnvironment = const_cast<LPSTR>("Windows NT x86");
        driver.pDriverPath = const_cast<LPSTR>("C:\\Windows\\System32\\spool\\drivers\\W32X86\\orvgraf1.dll");
        driver.pDataFile = driver.pDriverPath;
        driver.pConfigFile = const_cast<LPSTR>("C:\\Windows\\System32\\spool\\drivers\\W32X86\\orvint1.dll");
        ASSERT_TRUE(AddPrinterDriverA(nullptr, 3, reinterpret_cast<LPBYTE>(&driver))) << GetLastError();
        PRINTER_INFO_2A printer{};
        printer.pPrinterName = const_cast<LPSTR>("Vantrel Orbisk");
        printer.pDriverName = driver.pName;
        printer.pPortName = const_cast<LPSTR>("ORV1:");
        printer.pPrintProcessor = const_cast<LPSTR>("winprint");
        printer.pDatatype = const_cast<LPSTR>("RAW");
        HANDLE handle = AddPrinterA(nullptr, 2, reinterpret_cast<LPBYTE>(&printer));
        ASSERT_TRUE(handle) << GetLastError();
        ClosePrinter(handle);
        const char* v1 = "Software\\Vantrel Software\\Orbisk";
        SetString(HKEY_CURRENT_USER, v1, "Title", "Minutes");
        SetString(HKEY_CURRENT_USER, v1, "Keywords", "board");
        SetString(HKEY_CURRENT_USER, v1, "WindowRect", "0 0 10 10");
        SetString(HKEY_CURRENT_USER, v1, "JobsDir", "C:\\Old jobs");
        SetString(HKEY_CURRENT_USER, (std::string(v1) + "\\Fonts").c_str(), "Arial", "1");
        SetString(HKEY_CURRENT_USER, (std::string(v1) + "\\TempFiles").c_str(), "a", "b");
        SetString(HKEY_CURRENT_USER, v1, "BookmarksWidth", "180");
        SetString(HKEY_CURRENT_USER, v1, "OwnerPassword", "owner secret");
        SetString(HKEY_CURRENT_USER, v1, "UserPassword", "user secret");
        SetString(HKEY_USERS, OtherUser(v1).c_str(), "Title", "Their minutes");
        SetString(HKEY_USERS, OtherUser(v1).c_str(), "OwnerPassword", "their secret");
        const char* entry = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Vantrel Orbisk 1";
        SetString(HKEY_LOCAL_MACHINE, entry, "DisplayName", "Vantrel Orbisk 1");
        SetString(HKEY_LOCAL_MACHINE, entry, "UninstallString", "C:\\Windows\\orvinst1.exe /uninstall");
    }
};

TEST_F(Version1Test, UpgradeTakesOverSettingsAndMarksWhatRemainsOfVersion1) {
    RunResult r = RunSetup("/quiet");
    ASSERT_EQ(r.code, 0) << r.output;
    EXPECT_EQ(Sorted(SpoolerState()),
              Sorted({"printer Vantrel Orbisk (1.x) driver Vantrel Orbisk port ORV1:",
                      "printer Vantrel Orbisk driver Orbisk 2 port ORV2:", "driver Vantrel Orbisk version 3",
                      "driver Orbisk 2 version 3", "monitor ORV1:", "monitor ORV2:"}));
    const char* product = "Software\\Vantrel Software\\Orbisk2";
    const char* printer = "Software\\Vantrel Software\\Orbisk2\\Voridevoda\\Vantrel Orbisk";
    EXPECT_EQ(StringValue(HKEY_CURRENT_USER, printer, "Title"), "Minutes");
    EXPECT_EQ(StringValue(HKEY_CURRENT_USER, printer, "Keywords"), "board");
    EXPECT_EQ(StringValue(HKEY_CURRENT_USER, product, "Title"), "<no value>");
    EXPECT_EQ(StringValue(HKEY_CURRENT_USER, product, "WindowRect"), "<no value>");
    EXPECT_EQ(StringValue(HKEY_CURRENT_USER, product, "JobsDir"), "C:\\Old jobs");
    EXPECT_EQ(StringValue(HKEY_CURRENT_USER, (std::string(printer) + "\\Fonts").c_str(), "Arial"), "1");
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, "Software\\Vantrel Software\\Orbisk2\\Fonts"));
    // Version 1's list of temporary files is not taken over (the dispatcher the setup starts
    // may already keep a list of its own there).
    EXPECT_NE(StringValue(HKEY_CURRENT_USER, "Software\\Vantrel Software\\Orbisk2\\TempFiles", "a"), "b");
    EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE,
                          "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Vantrel Orbisk 1 (1.x)"));
    EXPECT_TRUE(fs::exists(Drivers("3/orvinst1")));
    EXPECT_TRUE(fs::exists(Drivers("3/orvr232-1.so")));
    // The width of version 1's bookmarks pane is its window's layout: not taken over.
    EXPECT_EQ(StringValue(HKEY_CURRENT_USER, printer, "BookmarksWidth"), "<no value>");
    EXPECT_EQ(StringValue(HKEY_CURRENT_USER, product, "BookmarksWidth"), "<no value>");
    // The other user's settings are taken over as well.
    EXPECT_EQ(StringValue(HKEY_USERS, OtherUser(printer).c_str(), "Title"), "Their minutes");
}

// Passwords are never carried in the clear: the current user's move sealed, another user's,
// which only that user's key could seal, are dropped.
TEST_F(Version1Test, UpgradeSealsThePasswordsOfTheUser) {
    RunResult r = RunSetup("/quiet");
    ASSERT_EQ(r.code, 0) << r.output;
    const char* product = "Software\\Vantrel Software\\Orbisk2";
    const char* printer = "Software\\Vantrel Software\\Orbisk2\\Voridevoda\\Vantrel Orbisk";
    CRegistryKey key;
    ASSERT_TRUE(key.OpenRead(HKEY_CURRENT_USER, printer));
    for (auto [name, clear] : {std::pair{"OwnerPassword", "owner secret"}, std::pair{"UserPassword", "user secret"}}) {
        std::string secret;
        EXPECT_TRUE(ReadSecret(key, name, &secret)) << name;
        EXPECT_EQ(secret, clear);
        BYTE data[512];
        DWORD size = sizeof data, type = 0;
        ASSERT_EQ(RegQueryValueExA(key.GetKey(), name, nullptr, &type, data, &size), ERROR_SUCCESS);
        EXPECT_EQ(type, static_cast<DWORD>(REG_BINARY));
        EXPECT_EQ(std::string(reinterpret_cast<char*>(data), size).find(clear), std::string::npos);
        EXPECT_EQ(StringValue(HKEY_CURRENT_USER, product, name), "<no value>");
    }
    EXPECT_EQ(StringValue(HKEY_USERS, OtherUser(printer).c_str(), "OwnerPassword"), "<no value>");
    EXPECT_EQ(StringValue(HKEY_USERS, OtherUser(product).c_str(), "OwnerPassword"), "<no value>");
    // The removal takes the key that sealed them.
    ASSERT_TRUE(fs::exists(SecretKeyFilePath()));
    ASSERT_EQ(Run(Drivers("3/orvinst2"), "/uninstall /quiet /noini").code, 0);
    EXPECT_FALSE(fs::exists(SecretKeyFilePath()));
}

TEST_F(Version1Test, RemovalTakesBothVersions) {
    ASSERT_EQ(RunSetup("/quiet").code, 0);
    RunResult r = Run(Drivers("3/orvinst2"), "/uninstall /quiet /noini");
    ASSERT_EQ(r.code, 0) << r.output;
    EXPECT_TRUE(SpoolerState().empty());
    EXPECT_TRUE(ProductFiles(Drivers()).empty());
    EXPECT_TRUE(ProductFiles(machine.DriveC("Windows/System32")).empty());
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, "Software\\Vantrel Software"));
    EXPECT_FALSE(KeyExists(HKEY_USERS, OtherUser("Software\\Vantrel Software").c_str()));
}

// The choice of the versions to remove is a dialog as well: without a display it is
// declined at once, and both versions stay.
TEST_F(Version1Test, WithoutADisplayTheChoiceOfVersionsIsDeclinedAndBothStay) {
    ASSERT_EQ(RunSetup("/quiet").code, 0);
    const std::vector<std::string> spooler = Sorted(SpoolerState()), files = ProductFiles(Drivers());
    TerminalRun r = RunWithoutDisplay(Drivers("3/orvinst2"), {"/uninstall", "/noini"});
    EXPECT_EQ(r.code, 2) << r.err;
    EXPECT_NE(r.err.find("orvinst2: the choice of the versions to remove needs a display (DISPLAY) to be answered, so "
                         "it was declined; \"orvinst2 /uninstall /quiet\" removes them without questions\n"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("Nothing of Orbisk was changed: the setup was cancelled."), std::string::npos) << r.err;
    EXPECT_EQ(Sorted(SpoolerState()), spooler);
    EXPECT_EQ(ProductFiles(Drivers()), files);
}

TEST_F(Version1Test, TheCopyLeftForVersion1RemovesVersion1Alone) {
    ASSERT_EQ(RunSetup("/quiet").code, 0);
    RunResult r = Run(Drivers("3/orvinst1"), "/quiet");
    ASSERT_EQ(r.code, 0) << r.output;
    EXPECT_EQ(Sorted(SpoolerState()), Sorted(kInstalled));
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, "Software\\Vantrel Software\\Orbisk"));
    EXPECT_EQ(StringValue(HKEY_CURRENT_USER, "Software\\Vantrel Software\\Orbisk2\\Voridevoda\\Vantrel Orbisk", "Title"),
              "Minutes");
}

// A print server in the machine root: its driver folder holds the installed files of a
// version-3 driver and it shares the product's printer.
class NetworkTest : public SetupTest {
protected:
    void SetUp() override {
        SetupTest::SetUp();
        ASSERT_EQ(RunSetup("/quiet").code, 0);
        server_ = machine.Root() + "/unc/srv/print$/w32x86/3";
        fs::create_directories(server_);
        for (const auto& entry : fs::directory_iterator(Drivers("3")))
            fs::copy_file(entry.path(), server_ + "/" + entry.path().filename().string());
        std::ofstream(server_ + "/orv2.ini") << "; the server's build\n";
        std::ofstream(machine.Root() + "/unc/srv/print$/printers.ini")
            << "[Vantrel Orbisk]\nDriver=Orbisk 2\nPort=ORV2:\nShare=ORBISK\n";
        ASSERT_TRUE(AddPrinterConnectionA(const_cast<LPSTR>("\\\\srv\\Vantrel Orbisk"))) << GetLastError();
        HANDLE printer = nullptr;
        PRINTER_DEFAULTSA defaults{nullptr, nullptr, PRINTER_ALL_ACCESS};
        ASSERT_TRUE(OpenPrinterA(const_cast<LPSTR>("Vantrel Orbisk"), &printer, &defaults));
        ASSERT_TRUE(DeletePrinter(printer));
        ClosePrinter(printer);
    }
    RunResult Reinstall(const std::string& switches) {
        return Run(server_ + "/orvinst2", switches + " '/netreinstall=\\\\srv\\print$\\w32x86\\3'");
    }
    std::string server_;
};

TEST_F(NetworkTest, ReinstallsFromTheServerAndKeepsItsFolder) {
    RunResult r = Reinstall("/quiet /autodelete");
    ASSERT_EQ(r.code, 0) << r.output;
    EXPECT_NE(r.output.find("from server \"srv\""), std::string::npos) << r.output;
    EXPECT_EQ(orv::test::TestMachine::ReadFile(Drivers("3/orv2.ini")), "; the server's build\n");
    // A connection needs no port monitor of its own: the removal took it and nothing adds it.
    EXPECT_EQ(Sorted(SpoolerState()), Sorted({"printer \\\\srv\\Vantrel Orbisk driver Orbisk 2 port ORV2:",
                                              "driver Orbisk 2 version 3"}));
    EXPECT_TRUE(fs::exists(server_ + "/orvr232.so")) << "a server's folder is never deleted";
}

TEST_F(NetworkTest, LoadsNothingWithoutTheUsersConsent) {
    // The dispatcher's switches: no other question, and the update question defaults to No.
    RunResult r = Reinstall("/quiet=5");
    EXPECT_EQ(r.code, 1) << r.output;
    EXPECT_NE(r.output.find("Would you like to update"), std::string::npos) << r.output;
    EXPECT_NE(orv::test::TestMachine::ReadFile(Drivers("3/orv2.ini")), "; the server's build\n");
}

TEST_F(NetworkTest, RefusesAServerThatHoldsAnotherProduct) {
    fs::copy_file(ORV_VERSION1_LIBRARY, server_ + "/orvr232.so", fs::copy_options::overwrite_existing);
    RunResult r = Reinstall("/quiet");
    EXPECT_EQ(r.code, 1) << r.output;
    EXPECT_NE(r.output.find("is not used"), std::string::npos) << r.output;
    EXPECT_NE(orv::test::TestMachine::ReadFile(Drivers("3/orv2.ini")), "; the server's build\n");
}
