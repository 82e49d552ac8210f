// Logon starts as XDG autostart entries. The entry runs the program with ORV2_ROOT set,
// since a session knows nothing of machine roots; every argument is quoted by the rules
// of the Exec key, so blanks, quotes and field codes in a path reach the program as they are.
// An entry names only a program no other user could have placed (NoOtherUserCouldPlace).
#include <win/error.h>
#include <win/file.h>
#include <win/process.h>

#include <win/logon.h>
#include <win/places.h>
#include <win/durable.h>

#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

namespace orv {
namespace {

// Set by the logon entry for the program it starts: its name.
constexpr char kLogonStartVariable[] = "ORV2_LOGON_START";

// One argument of the Exec key: quoted, with the characters the quotes keep special
// escaped, then escaped again as a desktop-entry string value; "%" is a field code.
// Control characters cannot be written at all.
bool AppendExecArgument(std::string& exec, const std::string& argument) {
    std::string quoted = "\"";
    for (char c : argument) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return false;
        if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
        quoted += c;
    }
    quoted += '"';
    if (!exec.empty()) exec += ' ';
    for (char c : quoted) {
        if (c == '\\') exec += "\\\\";
        else if (c == '%') exec += "%%";
        else exec += c;
    }
    return true;
}

// Each missing folder of the path, made for the user alone.
bool MakeFolders(const std::string& folder) {
    for (size_t slash = folder.find('/', 1);; slash = folder.find('/', slash + 1)) {
        std::string part = folder.substr(0, slash);
        if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
        if (slash == std::string::npos) return true;
    }
}

// A program of the system's, named by its full path where one lies in a place only root
// writes: the session's search path is not consulted.
std::string SystemProgram(std::initializer_list<const char*> places, const char* bare) {
    std::string why;
    for (const char* place : places)
        if (access(place, X_OK) == 0 && NoOtherUserCouldPlace(place, why)) return place;
    return bare;
}

// False with errno saying why.
bool WriteWhole(const std::string& path, const std::string& text) {
    errno = 0;
    std::string temporary = path + ".XXXXXX";
    int fd = mkstemp(temporary.data());
    if (fd < 0) return false;
    bool ok = fchmod(fd, 0600) == 0;
    for (size_t done = 0; ok && done < text.size();) {
        ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        ok = n > 0;
        if (ok) done += size_t(n);
    }
    ok = close(fd) == 0 && ok;
    if (ok && orv::RenameIntoPlace(temporary, path)) return true;
    const int error = errno ? errno : EIO;
    unlink(temporary.c_str());
    errno = error;
    return false;
}

}  // namespace

bool SetLogonStart(const std::string& name, const std::string& commandLine) {
    std::vector<std::string> arguments = SplitCommandLine(commandLine);
    std::string program;
    if (arguments.empty() || !ToNativePath(arguments[0], program)) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return false;
    }
    // "x.exe" is the native program "x", as CreateProcess finds it.
    if (access(program.c_str(), X_OK) != 0 && program.size() > 4 &&
        strcasecmp(program.c_str() + program.size() - 4, ".exe") == 0 &&
        access(program.substr(0, program.size() - 4).c_str(), X_OK) == 0)
        program.resize(program.size() - 4);
    std::error_code error;
    std::string root = std::filesystem::absolute(MachineRoot(), error).string();
    std::string exec;
    bool writable = AppendExecArgument(exec, SystemProgram({"/usr/bin/env", "/bin/env"}, "env")) &&
                    AppendExecArgument(exec, std::string(kLogonStartVariable) + "=" + name) &&
                    AppendExecArgument(exec, "ORV2_ROOT=" + root);
    // env takes any word with a "=" for a setting, also a program's path; the shell then
    // starts such a program by its name.
    if (writable && program.find('=') != std::string::npos)
        writable = AppendExecArgument(exec, SystemProgram({"/bin/sh", "/usr/bin/sh"}, "sh")) &&
                   AppendExecArgument(exec, "-c") && AppendExecArgument(exec, "exec \"$0\" \"$@\"");
    writable = writable && AppendExecArgument(exec, program);
    for (size_t i = 1; writable && i < arguments.size(); ++i) writable = AppendExecArgument(exec, arguments[i]);
    std::string file = LogonStartFile(name);
    if (!writable || file.empty() || name.find_first_of("\r\n") != std::string::npos) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    // The entry outlives the session, and the machine root may not: a program in a place
    // another user can write (or make again, once it is gone) would run as this user at a
    // later logon.
    std::string why;
    if (!NoOtherUserCouldPlace(program, why)) {
        std::fprintf(stderr, "orbisk2: no logon start for %s: %s\n", program.c_str(), why.c_str());
        unlink(file.c_str());  // an earlier entry names the same place
        SetLastError(ERROR_ACCESS_DENIED);
        return false;
    }
    if (!MakeFolders(LogonStartFolder())) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return false;
    }
    std::string text = "[Desktop Entry]\nType=Application\nName=" + name + "\nComment=Machine root " + root +
                       "\nExec=" + exec + "\nNoDisplay=true\nTerminal=false\nX-GNOME-Autostart-enabled=true\n";
    if (!WriteWhole(file, text)) {
        orv::SetLastErrorFromErrno();
        return false;
    }
    return true;
}

bool LogonStartStillSafe(const std::string& program, std::string& why) {
    const char* entry = std::getenv(kLogonStartVariable);
    if (!entry) return true;
    const std::string name = entry;
    // The machine root is judged first, while the process still knows its entry: a root
    // refused ends the process and takes the entry along.
    MachineRoot();
    // What this process starts was not started by the logon start.
    unsetenv(kLogonStartVariable);
    std::string running = program;
    if (running.empty() || running[0] != '/') {
        std::error_code error;
        running = std::filesystem::read_symlink("/proc/self/exe", error).string();
    }
    if (!running.empty() && NoOtherUserCouldPlace(running, why)) return true;
    if (running.empty()) why = "the program's own path cannot be told";
    // Whatever another user may put there now would run at every later logon.
    if (!name.empty()) RemoveLogonStart(name);
    return false;
}

}  // namespace orv
