// Processes over posix_spawn, their handles and the process list of /proc.
#include <win/error.h>
#include <win/handles.h>
#include <win/file.h>
#include <win/codepage.h>
#include <win/sync.h>
#include <win/process.h>
#include <win/nocore.h>
#include <win/startthread.h>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

#include "Waitable.h"

extern char** environ;

namespace orv {

std::vector<std::string> SplitCommandLine(const std::string& line) {
    std::vector<std::string> args;
    size_t i = 0, n = line.size();
    auto blank = [&](size_t at) { return line[at] == ' ' || line[at] == '\t'; };
    while (i < n && blank(i)) ++i;
    if (i >= n) return args;
    // The program name: no backslash rules.
    std::string program;
    if (line[i] == '"') {
        ++i;
        while (i < n && line[i] != '"') program += line[i++];
        if (i < n) ++i;
    } else {
        while (i < n && !blank(i)) program += line[i++];
    }
    args.push_back(program);
    for (;;) {
        while (i < n && blank(i)) ++i;
        if (i >= n) break;
        std::string arg;
        bool quoted = false;
        while (i < n && (quoted || !blank(i))) {
            if (line[i] == '\\') {
                size_t run = 0;
                while (i < n && line[i] == '\\') ++run, ++i;
                if (i < n && line[i] == '"') {
                    arg.append(run / 2, '\\');
                    if (run % 2) {
                        arg += '"';
                        ++i;
                    }
                } else {
                    arg.append(run, '\\');
                }
            } else if (line[i] == '"') {
                if (quoted && i + 1 < n && line[i + 1] == '"') {
                    arg += '"';
                    i += 2;
                } else {
                    quoted = !quoted;
                    ++i;
                }
            } else {
                arg += line[i++];
            }
        }
        args.push_back(arg);
    }
    return args;
}

namespace {

struct ChildState {
    bool reaped = false;
    DWORD exitCode = STILL_ACTIVE;
    bool terminated = false;
    DWORD terminationCode = 0;
};

// Children started by this process, by process id; guarded by WaitLock.
std::map<pid_t, std::shared_ptr<ChildState>>& Children() {
    static auto* children = new std::map<pid_t, std::shared_ptr<ChildState>>;
    return *children;
}

// The text of a /proc file; what was read when the process went away meanwhile (the read
// then fails with ESRCH, which a stream would throw).
std::string ReadText(const std::string& path) {
    std::string text;
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return text;
    char buffer[4096];
    for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(n));
    close(fd);
    return text;
}

bool ProcessGone(pid_t pid) {
    if (kill(pid, 0) != 0 && errno == ESRCH) return true;
    std::string text = ReadText("/proc/" + std::to_string(pid) + "/stat");
    size_t close = text.rfind(')');
    return close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'Z';
}

// Stores how a child ended, once reaped.
void RecordExit(ChildState& child, int status) {
    child.reaped = true;
    if (child.terminated)
        child.exitCode = child.terminationCode;
    else if (WIFEXITED(status))
        child.exitCode = static_cast<DWORD>(WEXITSTATUS(status));
    else
        child.exitCode = WTERMSIG(status) == SIGSEGV ? 0xC0000005u : 0xC000013Au;
}

// A child whose last handle closed before it ended is still reaped when it ends, so that
// no started program stays behind as a zombie while this process runs.
void ReapWhenEnded(pid_t pid, std::shared_ptr<ChildState> child) {
    // Without a thread to wait in (the thread limit reached) the child is left a zombie until
    // this process ends: that costs a slot of the process table, not the call.
    StartDetachedThread([pid, child] {
        int status = 0;
        pid_t r;
        do {
            r = waitpid(pid, &status, 0);
        } while (r < 0 && errno == EINTR);
        std::lock_guard<std::mutex> guard(WaitLock());
        if (r == pid && !child->reaped) RecordExit(*child, status);
        Children().erase(pid);
    });
}

class ProcessObject : public Waitable {
public:
    ProcessObject(pid_t pid, std::shared_ptr<ChildState> child) : pid(pid), child(std::move(child)) {}
    // A process of another parent tells no one when it ends.
    std::chrono::milliseconds RecheckAfter(pid_t) override { return std::chrono::milliseconds(2); }
    ~ProcessObject() override {
        // The children list holds one reference and this handle another: nobody else can
        // wait for the child any more.
        if (child && !child->reaped && child.use_count() <= 2 && pid != getpid()) ReapWhenEnded(pid, child);
    }
    bool IsSignalled(pid_t) override { return Ended(); }
    // WaitLock held.
    bool Ended() {
        if (pid == getpid()) return false;
        if (!child) return ProcessGone(pid);
        if (child->reaped) return true;
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) != pid) return false;
        RecordExit(*child, status);
        return true;
    }
    pid_t pid;
    std::shared_ptr<ChildState> child;
};

std::shared_ptr<ProcessObject> GetProcess(HANDLE h) {
    if (h == GetCurrentProcess()) return std::make_shared<ProcessObject>(getpid(), nullptr);
    auto p = LookupHandleAs<ProcessObject>(h);
    if (!p) SetLastError(ERROR_INVALID_HANDLE);
    return p;
}

bool IsRunnable(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

// The folders PATH names in full. Not the current folder, unlike Windows: a print started
// from a folder others may write (a shared project folder, /tmp) would run their
// "xdg-open" as the user. For the same reason a relative entry of PATH ("." or an empty
// one) counts for nothing. Without PATH, the system's folders, as the C library takes them.
std::vector<std::string> PathFolders() {
    const char* path = std::getenv("PATH");
    std::vector<std::string> folders;
    std::stringstream list(path ? path : "/bin:/usr/bin");
    for (std::string folder; std::getline(list, folder, ':');)
        if (!folder.empty() && folder[0] == '/') folders.push_back(folder);
    return folders;
}

// The native program file of a Windows program name; empty when there is none, with why in
// *error: no such file, or one that cannot be run (a folder, a file without the right to run it).
std::string FindProgram(const std::string& name, DWORD* error) {
    *error = ERROR_FILE_NOT_FOUND;
    auto variants = [](const std::string& path) {
        std::vector<std::string> v{path};
        if (path.size() > 4) {
            std::string ext = path.substr(path.size() - 4);
            for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            if (ext == ".exe") v.push_back(path.substr(0, path.size() - 4));
        }
        return v;
    };
    if (name.find('\\') != std::string::npos || name.find('/') != std::string::npos || name.find(':') != std::string::npos) {
        std::string native;
        if (!ToNativePath(name, native)) return {};
        for (const auto& v : variants(native)) {
            if (IsRunnable(v)) return v;
            struct stat st;
            if (stat(v.c_str(), &st) == 0) *error = ERROR_ACCESS_DENIED;
        }
        return {};
    }
    std::vector<std::string> folders;
    char exe[4096];
    ssize_t len = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (len > 0) {
        std::string self(exe, len);
        folders.push_back(self.substr(0, self.rfind('/')));
    }
    for (auto& folder : PathFolders()) folders.push_back(std::move(folder));
    for (const auto& folder : folders)
        for (const auto& v : variants(folder + "/" + name))
            if (IsRunnable(v)) return v;
    return {};
}

std::vector<std::string> EnvironmentBlock(const void* block, bool wide) {
    std::vector<std::string> env;
    if (wide) {
        for (auto* p = static_cast<const WCHAR*>(block); *p;) {
            std::u16string entry(p);
            env.push_back(WideToUtf8(entry));
            p += entry.size() + 1;
        }
    } else {
        for (auto* p = static_cast<const char*>(block); *p;) {
            std::string entry(p);
            env.push_back(AnsiToUtf8(entry));
            p += entry.size() + 1;
        }
    }
    return env;
}

// A child that inherits no handles gets no pipe or socket of ours as its standard streams: on
// Windows those are handles like any other. Otherwise a long-lived child (the dispatcher a
// print starts) holds the reading end of whoever captured our output open until it ends.
// Terminals and files stay, as a console does.
void DetachPipedStandardStreams(posix_spawn_file_actions_t& actions) {
    for (int fd = 0; fd <= 2; ++fd) {
        struct stat status{};
        if (fstat(fd, &status) == 0 && (S_ISFIFO(status.st_mode) || S_ISSOCK(status.st_mode)))
            posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
    }
}

// `programFd`, when not -1, holds the very file to start (`application` its native path, for
// the program's own name): it is run through the descriptor, not looked up again.
BOOL Spawn(const std::string& application, const std::string& commandLine, DWORD flags, const void* environment,
           bool wideEnvironment, bool inheritHandles, const std::string& directory, LPPROCESS_INFORMATION info,
           int programFd = -1) {
    std::vector<std::string> args = SplitCommandLine(commandLine);
    std::string programName = !application.empty() ? application : (args.empty() ? std::string() : args[0]);
    if (programName.empty() || !info) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    DWORD notFound = 0;
    std::string program = programFd >= 0 ? programName : FindProgram(programName, &notFound);
    if (program.empty()) {
        SetLastError(notFound);
        return FALSE;
    }
    // The program's own name is its native file, as a shell would start it: ps, top and the
    // window manager show that, not the Windows path the command line gave.
    if (args.empty()) args.push_back(program);
    else args[0] = program;
    // The child runs the file its own copy of the descriptor holds: a script's interpreter
    // then reads that same file through the name the kernel hands it (/proc/self/fd/N).
    if (programFd >= 0) program = "/proc/self/fd/" + std::to_string(programFd);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> envStrings;
    std::vector<char*> envp;
    if (environment) {
        envStrings = EnvironmentBlock(environment, wideEnvironment || (flags & CREATE_UNICODE_ENVIRONMENT));
        for (auto& e : envStrings) envp.push_back(e.data());
        envp.push_back(nullptr);
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!inheritHandles) DetachPipedStandardStreams(actions);
    // A descriptor duplicated onto itself loses its close-on-exec in the child alone.
    if (programFd >= 0) posix_spawn_file_actions_adddup2(&actions, programFd, programFd);
    std::string nativeDirectory;
    if (!directory.empty()) {
        if (!ToNativePath(directory, nativeDirectory)) {
            posix_spawn_file_actions_destroy(&actions);
            SetLastError(ERROR_DIRECTORY);
            return FALSE;
        }
        posix_spawn_file_actions_addchdir_np(&actions, nativeDirectory.c_str());
    }
    pid_t pid = 0;
    std::unique_lock<std::mutex> lock(WaitLock());  // the child is known before anyone can reap it
    int err = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environment ? envp.data() : environ);
    posix_spawn_file_actions_destroy(&actions);
    if (err != 0) {
        errno = err;
        SetLastError(err == ENOEXEC ? ERROR_BAD_EXE_FORMAT : Win32ErrorFromErrno(err));
        return FALSE;
    }
    auto child = std::make_shared<ChildState>();
    Children()[pid] = child;
    lock.unlock();
    info->hProcess = InsertHandle(std::make_shared<ProcessObject>(pid, child));
    info->hThread = InsertHandle(std::make_shared<ProcessObject>(pid, child));
    info->dwProcessId = static_cast<DWORD>(pid);
    info->dwThreadId = static_cast<DWORD>(pid);
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

class Snapshot : public KernelObject {
public:
    std::vector<PROCESSENTRY32W> entries;
    size_t next = 0;
};


std::string ExePath(pid_t pid) {
    char buf[4096];
    ssize_t n = readlink(("/proc/" + std::to_string(pid) + "/exe").c_str(), buf, sizeof buf - 1);
    return n > 0 ? std::string(buf, n) : std::string();
}

std::vector<pid_t> ProcessIds() {
    std::vector<pid_t> ids;
    if (DIR* d = opendir("/proc")) {
        while (dirent* e = readdir(d)) {
            char* end = nullptr;
            long id = std::strtol(e->d_name, &end, 10);
            if (end && *end == 0 && id > 0) ids.push_back(static_cast<pid_t>(id));
        }
        closedir(d);
    }
    return ids;
}

// The files mapped by a process, the program first, with the address of each one's first mapping.
std::vector<std::pair<ULONG_PTR, std::string>> ModulesOf(pid_t pid) {
    std::vector<std::pair<ULONG_PTR, std::string>> modules;
    std::string exe = ExePath(pid);
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    for (std::string line; std::getline(maps, line);) {
        size_t slash = line.find('/');
        if (slash == std::string::npos) continue;
        std::string path = line.substr(slash);
        bool known = false;
        for (const auto& m : modules) known = known || m.second == path;
        if (known) continue;
        ULONG_PTR start = std::strtoull(line.c_str(), nullptr, 16);
        if (path == exe)
            modules.insert(modules.begin(), {start, path});
        else if (path.find(".so") != std::string::npos)
            modules.push_back({start, path});
    }
    return modules;
}

template <typename Ch>
DWORD CopyTruncated(const std::basic_string<Ch>& text, Ch* buffer, DWORD size) {
    if (!buffer || size == 0) return 0;
    size_t n = std::min<size_t>(text.size(), size - 1);
    std::copy(text.begin(), text.begin() + n, buffer);
    buffer[n] = 0;
    if (text.size() >= size) SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return static_cast<DWORD>(n);
}

std::string ModuleFileOf(HANDLE process, HMODULE module) {
    pid_t pid = getpid();
    if (process != GetCurrentProcess()) {
        auto p = GetProcess(process);
        if (!p) return {};
        pid = p->pid;
    }
    std::string path;
    if (!module) {
        path = ExePath(pid);
    } else {
        for (const auto& m : ModulesOf(pid))
            if (m.first == reinterpret_cast<ULONG_PTR>(module)) path = m.second;
    }
    if (path.empty()) SetLastError(ERROR_INVALID_HANDLE);
    return path;
}

}  // namespace

BOOL StartProgramFile(int programFd, const std::string& programPath, const std::string& commandLine,
                      LPPROCESS_INFORMATION info) {
    if (programFd < 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return Spawn(programPath, commandLine, 0, nullptr, false, false, {}, info, programFd);
}

std::string ProgramFileOf(const std::string& name, DWORD* error) {
    DWORD none = 0;
    return FindProgram(name, error ? error : &none);
}

std::string FindToolOnPath(const std::string& name) {
    if (name.empty() || name.find('/') != std::string::npos) return {};
    for (const auto& folder : PathFolders())
        if (IsRunnable(folder + "/" + name)) return folder + "/" + name;
    return {};
}

bool GetProcessActivity(DWORD processId, ProcessActivity* activity) {
    if (!activity || processId == 0) return false;
    // "pid (name) state ppid ...": the name may hold blanks and parentheses, so the fields
    // are counted from its last closing parenthesis.
    const std::string text = ReadText("/proc/" + std::to_string(processId) + "/stat");
    const size_t close = text.rfind(')');
    if (close == std::string::npos) return false;
    std::istringstream fields(text.substr(close + 1));
    char state = 0;
    std::string skipped;
    unsigned long long user = 0, system = 0;
    fields >> state;
    // ppid, pgrp, session, tty, tpgid, flags, minflt, cminflt, majflt, cmajflt: then utime, stime.
    for (int i = 0; i < 10; ++i) fields >> skipped;
    fields >> user >> system;
    if (!fields || state == 'Z' || state == 'X' || state == 'x') return false;
    const long ticks = sysconf(_SC_CLK_TCK);
    activity->stopped = state == 'T' || state == 't';
    activity->cpuMilliseconds = (user + system) * 1000 / static_cast<unsigned long long>(ticks > 0 ? ticks : 100);
    return true;
}

}  // namespace orv

BOOL CreateProcessA(LPCSTR application, LPSTR commandLine, LPSECURITY_ATTRIBUTES, LPSECURITY_ATTRIBUTES,
                    BOOL inheritHandles, DWORD flags, LPVOID environment, LPCSTR directory, LPSTARTUPINFOA,
                    LPPROCESS_INFORMATION info) {
    return orv::Spawn(application ? orv::AnsiToUtf8(application) : std::string(),
                      commandLine ? orv::AnsiToUtf8(commandLine) : std::string(), flags, environment, false,
                      inheritHandles != FALSE,
                      directory ? orv::AnsiToUtf8(directory) : std::string(), info);
}

BOOL CreateProcessW(LPCWSTR application, LPWSTR commandLine, LPSECURITY_ATTRIBUTES, LPSECURITY_ATTRIBUTES,
                    BOOL inheritHandles, DWORD flags, LPVOID environment, LPCWSTR directory, LPSTARTUPINFOW,
                    LPPROCESS_INFORMATION info) {
    return orv::Spawn(application ? orv::WideToUtf8(application) : std::string(),
                      commandLine ? orv::WideToUtf8(commandLine) : std::string(), flags, environment, false,
                      inheritHandles != FALSE,
                      directory ? orv::WideToUtf8(directory) : std::string(), info);
}

HANDLE OpenProcess(DWORD, BOOL, DWORD processId) {
    pid_t pid = static_cast<pid_t>(processId);
    if (pid <= 0 || orv::ProcessGone(pid)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    std::shared_ptr<orv::ChildState> child;
    {
        std::lock_guard<std::mutex> guard(orv::WaitLock());
        auto it = orv::Children().find(pid);
        if (it != orv::Children().end()) child = it->second;
    }
    return orv::InsertHandle(std::make_shared<orv::ProcessObject>(pid, child));
}

BOOL TerminateProcess(HANDLE process, UINT exitCode) {
    if (process == GetCurrentProcess()) _exit(static_cast<int>(exitCode & 0xFF));
    auto p = orv::GetProcess(process);
    if (!p) return FALSE;
    std::lock_guard<std::mutex> guard(orv::WaitLock());
    if (p->Ended()) return TRUE;
    if (p->child && !p->child->terminated) {
        p->child->terminated = true;
        p->child->terminationCode = exitCode;
    }
    if (kill(p->pid, SIGKILL) != 0) {
        orv::SetLastErrorFromErrno();
        return FALSE;
    }
    return TRUE;
}

BOOL GetExitCodeProcess(HANDLE process, LPDWORD exitCode) {
    auto p = orv::GetProcess(process);
    if (!p || !exitCode) return FALSE;
    std::lock_guard<std::mutex> guard(orv::WaitLock());
    if (!p->Ended())
        *exitCode = STILL_ACTIVE;
    else
        *exitCode = p->child ? p->child->exitCode : 0;  // the code of another's child is not known here
    return TRUE;
}

HANDLE GetCurrentProcess() { return reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-1)); }
DWORD GetCurrentProcessId() { return static_cast<DWORD>(getpid()); }
DWORD GetProcessId(HANDLE process) {
    auto p = orv::GetProcess(process);
    return p ? static_cast<DWORD>(p->pid) : 0;
}
void ExitProcess(UINT exitCode) { std::exit(static_cast<int>(exitCode & 0xFF)); }

HANDLE CreateToolhelp32Snapshot(DWORD flags, DWORD) {
    if (!(flags & TH32CS_SNAPPROCESS)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    auto snapshot = std::make_shared<orv::Snapshot>();
    for (pid_t pid : orv::ProcessIds()) {
        std::string status = orv::ReadText("/proc/" + std::to_string(pid) + "/status");
        if (status.empty()) continue;
        PROCESSENTRY32W e{};
        e.dwSize = sizeof e;
        e.th32ProcessID = static_cast<DWORD>(pid);
        auto field = [&](const char* name) {
            size_t at = status.find(std::string("\n") + name + ":");
            return at == std::string::npos ? 0ul : std::strtoul(status.c_str() + at + std::strlen(name) + 2, nullptr, 10);
        };
        e.th32ParentProcessID = static_cast<DWORD>(field("PPid"));
        e.cntThreads = static_cast<DWORD>(field("Threads"));
        e.pcPriClassBase = 8;
        std::string exe = orv::ExePath(pid);
        std::string name = exe.empty() ? status.substr(6, status.find('\n') - 6) : exe.substr(exe.rfind('/') + 1);
        orv::CopyTruncated(orv::Utf8ToWide(name), e.szExeFile, MAX_PATH);
        snapshot->entries.push_back(e);
    }
    return orv::InsertHandle(snapshot);
}

static BOOL NextEntry(HANDLE h, LPPROCESSENTRY32W entry, bool first) {
    auto s = orv::LookupHandleAs<orv::Snapshot>(h);
    if (!s || !entry) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (first) s->next = 0;
    if (s->next >= s->entries.size()) {
        SetLastError(ERROR_NO_MORE_FILES);
        return FALSE;
    }
    *entry = s->entries[s->next++];
    return TRUE;
}

static BOOL NextEntryA(HANDLE h, LPPROCESSENTRY32 entry, bool first) {
    PROCESSENTRY32W w;
    if (!entry || !NextEntry(h, &w, first)) return FALSE;
    std::memcpy(entry, &w, offsetof(PROCESSENTRY32, szExeFile));
    entry->dwSize = sizeof *entry;
    orv::CopyTruncated(orv::Utf8ToAnsi(orv::WideToUtf8(w.szExeFile)), entry->szExeFile, MAX_PATH);
    return TRUE;
}

BOOL Process32First(HANDLE snapshot, LPPROCESSENTRY32 entry) { return NextEntryA(snapshot, entry, true); }
BOOL Process32Next(HANDLE snapshot, LPPROCESSENTRY32 entry) { return NextEntryA(snapshot, entry, false); }
BOOL Process32FirstW(HANDLE snapshot, LPPROCESSENTRY32W entry) { return NextEntry(snapshot, entry, true); }
BOOL Process32NextW(HANDLE snapshot, LPPROCESSENTRY32W entry) { return NextEntry(snapshot, entry, false); }

BOOL EnumProcesses(DWORD* ids, DWORD bytes, LPDWORD bytesNeeded) {
    if (!ids || !bytesNeeded) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    auto all = orv::ProcessIds();
    size_t n = std::min<size_t>(all.size(), bytes / sizeof(DWORD));
    for (size_t i = 0; i < n; ++i) ids[i] = static_cast<DWORD>(all[i]);
    *bytesNeeded = static_cast<DWORD>(n * sizeof(DWORD));  // as the platform: what was written
    return TRUE;
}

BOOL EnumProcessModules(HANDLE process, HMODULE* modules, DWORD bytes, LPDWORD bytesNeeded) {
    pid_t pid = getpid();
    if (process != GetCurrentProcess()) {
        auto p = orv::GetProcess(process);
        if (!p) return FALSE;
        pid = p->pid;
    }
    auto list = orv::ModulesOf(pid);
    if (list.empty()) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    if (bytesNeeded) *bytesNeeded = static_cast<DWORD>(list.size() * sizeof(HMODULE));
    for (size_t i = 0; modules && i < list.size() && (i + 1) * sizeof(HMODULE) <= bytes; ++i)
        modules[i] = reinterpret_cast<HMODULE>(list[i].first);
    return TRUE;
}

DWORD GetModuleFileNameExA(HANDLE process, HMODULE module, LPSTR buffer, DWORD size) {
    std::string path = orv::ModuleFileOf(process, module);
    return path.empty() ? 0 : orv::CopyTruncated(orv::Utf8ToAnsi(orv::WideToUtf8(orv::ToWindowsPathW(path))), buffer, size);
}

DWORD GetModuleFileNameExW(HANDLE process, HMODULE module, LPWSTR buffer, DWORD size) {
    std::string path = orv::ModuleFileOf(process, module);
    return path.empty() ? 0 : orv::CopyTruncated(orv::ToWindowsPathW(path), buffer, size);
}

namespace orv {

void KeepSecretsOutOfCores() {
    // Looked at each time: two calls cost nothing beside a secret's use.
    rlimit core{};
    if (getrlimit(RLIMIT_CORE, &core) != 0 || core.rlim_cur == 0) return;
    core.rlim_cur = 0;
    if (setrlimit(RLIMIT_CORE, &core) != 0)
        std::fprintf(stderr, "orbisk2: core dumps could not be switched off (%s)\n", std::strerror(errno));
}

}  // namespace orv
