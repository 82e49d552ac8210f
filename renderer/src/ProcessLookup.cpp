// FindProcessPath: a running process whose executable's file title fits a pattern.
#include "ProcessLookup.h"

#include <win/file.h>
#include <win/wstring.h>
#include <win/process.h>

#include <cstring>
#include <vector>

#include "TitleUtil.h"

namespace {

// The name without folder and extension.
std::string FileTitle(const char* path) {
    const char* name = path;
    for (const char* p = path; *p; ++p)
        if (*p == '\\' || *p == '/') name = p + 1;
    std::string title = name;
    size_t dot = title.rfind('.');
    if (dot != std::string::npos && dot > 0) title.resize(dot);
    return title;
}

}  // namespace

BOOL FindProcessPath(const char* pattern, char* out, int outSize) {
    if (out && outSize > 0) out[0] = '\0';
    if (!pattern) return FALSE;
    // The process list grows by 2000 bytes while it fills the whole buffer.
    std::vector<DWORD> ids;
    DWORD bytes = 0;
    for (size_t size = 2000;; size += 2000) {
        ids.assign(size / sizeof(DWORD), 0);
        if (!EnumProcesses(ids.data(), static_cast<DWORD>(ids.size() * sizeof(DWORD)), &bytes)) return FALSE;
        if (bytes != ids.size() * sizeof(DWORD)) break;
    }
    ids.resize(bytes / sizeof(DWORD));
    for (DWORD id : ids) {
        HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, id);
        if (!process) continue;  // another user's process, or one that has ended
        HMODULE modules[32];
        DWORD needed = 0;
        char path[MAX_PATH] = {};
        BOOL found = EnumProcessModules(process, modules, sizeof modules, &needed) && needed >= sizeof(HMODULE) &&
                     GetModuleFileNameExA(process, modules[0], path, MAX_PATH) > 0 &&
                     WildcardMatch(pattern, FileTitle(path).c_str());
        CloseHandle(process);
        if (found) {
            if (out && outSize > 0) lstrcpynA(out, path, outSize);
            return TRUE;
        }
    }
    return FALSE;
}
