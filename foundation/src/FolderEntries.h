// The entries of a folder as the path, copy and deletion functions walk them: a folder and a
// name joined, links told from folders, and a listing visited entry by entry.
#pragma once

#include <win/error.h>
#include <win/file.h>

#include <string>

#include "FileList.h"

namespace orv::folder_entries {

using tstring = std::basic_string<TCHAR>;

inline tstring Joined(LPCTSTR folder, LPCTSTR name) {
    tstring result = folder ? folder : TEXT("");
    if (!result.empty() && result.back() != '\\') result += '\\';
    return result + (name ? name : TEXT(""));
}

// A symbolic link (or junction) is never entered: its target lies outside the tree.
inline bool IsLink(const WIN32_FIND_DATA& entry) { return entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT; }
inline bool IsFolder(const WIN32_FIND_DATA& entry) { return entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY; }

// Searches with FindFirstFile/FindNextFile; visit returns false to stop. Returns false
// for a failed search other than the end of the listing; the last error says why.
template <typename Visit>
bool ForEachEntry(const tstring& pattern, bool& opened, Visit visit) {
    WIN32_FIND_DATA entry;
    HANDLE find = FindFirstFile(pattern.c_str(), &entry);
    opened = find != INVALID_HANDLE_VALUE;
    if (!opened) return false;
    bool ok = true;
    for (;;) {
        if (!IsDots(entry.cFileName) && !visit(entry)) {
            ok = false;
            break;
        }
        if (!FindNextFile(find, &entry)) {
            ok = GetLastError() == ERROR_NO_MORE_FILES;
            break;
        }
    }
    DWORD error = GetLastError();
    FindClose(find);
    SetLastError(error);
    return ok;
}

}  // namespace orv::folder_entries
