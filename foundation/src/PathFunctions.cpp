#include "PathFunctions.h"

#include "ErrorReport.h"

namespace {

template <typename Char>
const Char* FindExtensionT(const Char* path) {
    const Char* dot = nullptr;
    const Char* p = path;
    for (; *p; ++p) {
        if (*p == '.') dot = p;
        else if (*p == '\\') dot = nullptr;
    }
    return dot ? dot : p;
}

}  // namespace

LPCSTR FindExtension(LPCSTR path) { return FindExtensionT(path); }
LPCWSTR FindExtension(LPCWSTR path) { return FindExtensionT(path); }

BOOL DeleteFileQuiet(LPCTSTR path, BOOL quiet) {
    SetFileAttributes(path, FILE_ATTRIBUTE_NORMAL);
    if (DeleteFile(path) || GetLastError() == ERROR_FILE_NOT_FOUND) return 1;
    if (!quiet) ErrorBoxId(10017, path, GetLastErrorText());
    return 0;
}

int GetTempFileNameEx(LPCTSTR folder, LPTSTR output) {
    TCHAR temp[MAX_PATH];
    output[0] = 0;
    if (!folder) {
        DWORD n = GetTempPath(MAX_PATH, temp);
        if (n == 0 || n >= MAX_PATH) return 0;
        folder = temp;
    }
    if (!GetTempFileName(folder, TEXT("~ORV"), 0, output)) {
        output[0] = 0;
        return 0;
    }
    return lstrlen(output);
}

int GetTempFileNameDefault(LPTSTR output) { return GetTempFileNameEx(nullptr, output); }
