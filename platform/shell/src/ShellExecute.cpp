// ShellExecute over xdg-open, with a recorder for tests.
#include <shellapi.h>
#include <win/codepage.h>
#include <win/error.h>
#include <win/file.h>
#include <win/process.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>

// Opens a file or address with the desktop's handler by running xdg-open and waiting for its exit
// status. Both entry points convert their texts to UTF-8 and meet in Execute, which answers 42 for
// success and an SE_ERR_ code for failure. While recording is on, Execute stores the call and
// starts nothing. The switch and the records are shared between threads under g_lock.
extern char** environ;

namespace {

std::mutex g_lock;
bool g_recording = false;
std::vector<orv::ShellExecuteRecord> g_records;

// ShellExecute's result is a number dressed as a handle: above 32 means success, so 42 passes and
// the SE_ERR_ codes do not.
HINSTANCE Answer(int value) { return reinterpret_cast<HINSTANCE>(static_cast<INT_PTR>(value)); }

// "://" counts anywhere in the text, "mailto:" only at its start and in lower case. Whatever fails
// both tests must exist as a file.
bool IsAddress(const std::string& file) {
    return file.find("://") != std::string::npos || file.rfind("mailto:", 0) == 0;
}

HINSTANCE Execute(std::string operation, std::string file, std::string parameters, int show) {
    {
        std::lock_guard<std::mutex> guard(g_lock);
        // Comes before every check, so a recorded call answers 42 even for a missing file or an
        // unknown operation.
        if (g_recording) {
            g_records.push_back({operation, file, parameters, show});
            return Answer(42);
        }
    }
    if (!operation.empty() && operation != "open") return Answer(SE_ERR_NOASSOC);
    std::string target = file;
    if (!IsAddress(file)) {
        if (!orv::ToNativePath(orv::Utf8ToWide(file), target) || access(target.c_str(), F_OK) != 0) {
            SetLastError(ERROR_FILE_NOT_FOUND);
            return Answer(SE_ERR_FNF);
        }
    }
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display || std::getenv("ORV2_HEADLESS")) return Answer(SE_ERR_NOASSOC);
    // The target is one argument of its own: nothing in it reaches a shell. The tool is
    // looked up by the platform's rule, never in the current folder.
    const std::string tool = orv::FindToolOnPath("xdg-open");
    if (tool.empty()) return Answer(SE_ERR_NOASSOC);
    char program[] = "xdg-open";
    char* argv[] = {program, target.data(), nullptr};
    pid_t child = 0;
    if (posix_spawn(&child, tool.c_str(), nullptr, nullptr, argv, environ) != 0) return Answer(SE_ERR_NOASSOC);
    // xdg-open hands the file on and ends; its status says whether a handler was found.
    int status = 0;
    // Blocks the caller until xdg-open ends, which also reaps the child.
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return Answer(SE_ERR_NOASSOC);
    return Answer(42);
}

}  // namespace

HINSTANCE ShellExecuteA(HWND, LPCSTR operation, LPCSTR file, LPCSTR parameters, LPCSTR, int show) {
    return Execute(orv::AnsiToUtf8(operation ? operation : ""), orv::AnsiToUtf8(file ? file : ""),
                   orv::AnsiToUtf8(parameters ? parameters : ""), show);
}

HINSTANCE ShellExecuteW(HWND, LPCWSTR operation, LPCWSTR file, LPCWSTR parameters, LPCWSTR, int show) {
    return Execute(orv::WideToUtf8(operation ? operation : u""), orv::WideToUtf8(file ? file : u""),
                   orv::WideToUtf8(parameters ? parameters : u""), show);
}

namespace orv {

// Switching off keeps what was recorded until TakeShellExecutes fetches it.
void RecordShellExecutes(bool on) {
    std::lock_guard<std::mutex> guard(g_lock);
    g_recording = on;
}

std::vector<ShellExecuteRecord> TakeShellExecutes() {
    std::lock_guard<std::mutex> guard(g_lock);
    std::vector<ShellExecuteRecord> records;
    records.swap(g_records);
    return records;
}

}  // namespace orv
