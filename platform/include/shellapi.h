// Opening documents and addresses with the desktop's handler. On a display the file (a
// Windows path, which is mapped to its native path) or address goes to xdg-open as one
// argument, never through a shell; tests record the requests instead.
#pragma once

#include <win/types.h>

#include <string>
#include <vector>

#define SE_ERR_FNF 2
#define SE_ERR_NOASSOC 31

// Answers a value above 32 when the handler was started. Only the "open" (or null)
// operation is known; parameters are not passed on.
HINSTANCE ShellExecuteA(HWND owner, LPCSTR operation, LPCSTR file, LPCSTR parameters, LPCSTR directory, int show);
HINSTANCE ShellExecuteW(HWND owner, LPCWSTR operation, LPCWSTR file, LPCWSTR parameters, LPCWSTR directory,
                        int show);
#ifdef UNICODE
#define ShellExecute ShellExecuteW
#else
#define ShellExecute ShellExecuteA
#endif

namespace orv {
// One request as ShellExecute got it; texts in UTF-8.
struct ShellExecuteRecord {
    std::string operation;
    std::string file;
    std::string parameters;
    int show;
};
// While recording (tests), requests are kept and answered as started, and nothing runs.
void RecordShellExecutes(bool on);
std::vector<ShellExecuteRecord> TakeShellExecutes();
}  // namespace orv
