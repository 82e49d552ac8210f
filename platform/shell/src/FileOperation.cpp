// SHFileOperation: copy, move, delete and rename of path lists, without any window.
#include <shlobj.h>
#include <win/error.h>
#include <win/codepage.h>

#include <filesystem>
#include <string>
#include <vector>

#include "WidePaths.h"

namespace {

using Path = std::u16string;
using orv::shell::IsFolder;
using orv::shell::Join;

// Each path ends in one NUL and an empty path ends the list: for "a\0b\0\0" the loop takes "a",
// steps 2 characters to "b", steps 2 more and stops on the last NUL. A null list gives no items,
// which Run tests for.
std::vector<Path> SplitList(LPCWSTR list) {
    std::vector<Path> items;
    for (const char16_t* at = list; at && *at; at += items.back().size() + 1) items.emplace_back(at);
    return items;
}

// Without a slash the result is empty, and Run relies on that to recognise a bare new name in a
// rename: "C:\docs\a.txt" gives "C:\docs", "a.txt" gives "".
Path FolderOf(const Path& path) {
    size_t slash = path.find_last_of(u"\\/");
    return slash == Path::npos ? Path() : path.substr(0, slash);
}

Path NameOf(const Path& path) {
    size_t slash = path.find_last_of(u"\\/");
    return slash == Path::npos ? path : path.substr(slash + 1);
}

bool Exists(const Path& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// The entries of a folder or of a wildcard pattern, without "." and "..".
std::vector<WIN32_FIND_DATAW> List(const Path& pattern) {
    // The listing is complete and the handle closed before the caller acts, so DeleteItem can
    // remove entries and recurse without disturbing a running search. A pattern that can't be
    // opened looks the same as one with no matches: an empty vector.
    std::vector<WIN32_FIND_DATAW> entries;
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW(pattern.c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) return entries;
    do {
        Path name = data.cFileName;
        if (name != u"." && name != u"..") entries.push_back(data);
    } while (FindNextFileW(find, &data));
    FindClose(find);
    return entries;
}

bool IsLink(const WIN32_FIND_DATAW& entry) { return entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT; }

// A link is copied or removed as the link itself, in the native file system.
DWORD CopyLink(const Path& from, const Path& to) {
    std::string nativeFrom, nativeTo;
    if (!orv::ToNativePath(from, nativeFrom) || !orv::ToNativePath(to, nativeTo)) return ERROR_PATH_NOT_FOUND;
    std::error_code error;
    // The error_code overload reports failure through error instead of throwing, so the caller
    // gets a Win32 code like those of the other steps.
    std::filesystem::copy_symlink(nativeFrom, nativeTo, error);
    return error ? orv::Win32ErrorFromErrno(error.value()) : ERROR_SUCCESS;
}

DWORD RemoveLink(const Path& path) {
    std::string native;
    if (!orv::ToNativePath(path, native)) return ERROR_PATH_NOT_FOUND;
    std::error_code error;
    // remove takes away a symbolic link without following it. A path that is already gone sets no
    // error and so counts as success.
    std::filesystem::remove(native, error);
    return error ? orv::Win32ErrorFromErrno(error.value()) : ERROR_SUCCESS;
}

// Callers take ERROR_SUCCESS, which is 0, to mean the step worked. A failed call that left no
// error code must therefore still return something nonzero.
DWORD LastError() {
    DWORD error = GetLastError();
    return error ? error : ERROR_GEN_FAILURE;
}

// The link test comes first because IsFolder on a link could lead the recursion into the folder it
// points to and empty that. A folder's entries go before the folder itself, since RemoveDirectoryW
// needs it empty. The first error ends the work, and what was deleted by then stays deleted.
DWORD DeleteItem(const Path& path, bool link) {
    if (link) return RemoveLink(path);
    if (!IsFolder(path)) {
        SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);  // a read-only file goes too
        return DeleteFileW(path.c_str()) ? ERROR_SUCCESS : LastError();
    }
    for (const auto& entry : List(Join(path, u"*"))) {
        DWORD error = DeleteItem(Join(path, entry.cFileName), IsLink(entry));
        if (error != ERROR_SUCCESS) return error;
    }
    return RemoveDirectoryW(path.c_str()) ? ERROR_SUCCESS : LastError();
}

DWORD CopyItem(const Path& from, const Path& to, bool link) {
    if (link) return CopyLink(from, to);
    // FALSE lets CopyFileW replace an existing file; whether replacing is allowed has been settled
    // in Run before this point.
    if (!IsFolder(from)) return CopyFileW(from.c_str(), to.c_str(), FALSE) ? ERROR_SUCCESS : LastError();
    // A target folder that already exists is kept and merged into: entries with the same name are
    // replaced, others in it are left alone.
    if (!IsFolder(to) && !CreateDirectoryW(to.c_str(), nullptr)) return LastError();
    for (const auto& entry : List(Join(from, u"*"))) {
        DWORD error = CopyItem(Join(from, entry.cFileName), Join(to, entry.cFileName), IsLink(entry));
        if (error != ERROR_SUCCESS) return error;
    }
    return ERROR_SUCCESS;
}

DWORD MoveItem(const Path& from, const Path& to, bool link) {
    if (!Exists(to) && MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_COPY_ALLOWED)) return ERROR_SUCCESS;
    // Onto an existing file, or a folder to another volume: a copy, then the source goes.
    DWORD error = CopyItem(from, to, link);
    // The source is deleted only after the whole copy succeeded. If the copy fails halfway, the
    // source is untouched and the part already copied remains at the target.
    return error == ERROR_SUCCESS ? DeleteItem(from, link) : error;
}

// "Copy of name", "Copy (2) of name", ... beside the target, the first that is free.
Path FreeName(const Path& target) {
    Path folder = FolderOf(target), name = NameOf(target);
    // For "C:\d\a.txt" this tries "C:\d\Copy of a.txt", then "C:\d\Copy (2) of a.txt", up to
    // number 999. If all are taken the result is an empty path, which Run turns into
    // ERROR_FILE_EXISTS.
    for (int i = 1; i < 1000; ++i) {
        std::string prefix = i == 1 ? "Copy of " : "Copy (" + std::to_string(i) + ") of ";
        Path candidate = Join(folder, Path(prefix.begin(), prefix.end()) + name);
        if (!Exists(candidate)) return candidate;
    }
    return Path();
}

// Only the last part of the path is searched, so a wildcard in a folder name doesn't count as one.
bool HasWildcard(const Path& path) { return NameOf(path).find_first_of(u"*?") != Path::npos; }

struct Source {
    Path path;
    // Recorded when the source is expanded and handed down to the copy, move or delete, which then
    // don't have to look it up.
    bool link;
};

// The items a source names: itself, or what its wildcard matches.
bool Expand(const Path& source, WORD flags, std::vector<Source>& items) {
    if (!HasWildcard(source)) {
        WIN32_FIND_DATAW data;
        // The search is used on a plain name to read the attributes of the entry and to learn
        // whether it exists; false here makes Run stop with ERROR_FILE_NOT_FOUND.
        HANDLE find = FindFirstFileW(source.c_str(), &data);
        if (find == INVALID_HANDLE_VALUE) return false;
        FindClose(find);
        items.push_back({source, IsLink(data)});
        return true;
    }
    // A wildcard without matches is no failure: it adds no items and still returns true.
    // FOF_FILESONLY filters only here, so a folder named outright is still processed.
    for (const auto& entry : List(source)) {
        bool folder = entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY;
        if (folder && (flags & FOF_FILESONLY)) continue;
        items.push_back({Join(FolderOf(source), entry.cFileName), IsLink(entry)});
    }
    return true;
}

int Run(SHFILEOPSTRUCTW& op) {
    op.fAnyOperationsAborted = FALSE;
    std::vector<Path> from = SplitList(op.pFrom), to = SplitList(op.pTo);
    if (from.empty()) return ERROR_INVALID_PARAMETER;
    const WORD flags = op.fFlags;
    if (op.wFunc == FO_RENAME) {
        if (from.size() != 1 || to.size() != 1 || HasWildcard(from[0])) return ERROR_INVALID_PARAMETER;
        // A bare new name stays in the source's folder.
        Path target = FolderOf(to[0]).empty() ? Join(FolderOf(from[0]), to[0]) : to[0];
        if (Exists(target)) return ERROR_ALREADY_EXISTS;
        return MoveFileExW(from[0].c_str(), target.c_str(), 0) ? ERROR_SUCCESS : static_cast<int>(LastError());
    }
    if (op.wFunc == FO_DELETE) {
        for (const auto& source : from) {
            std::vector<Source> items;
            // Sources are expanded one at a time, so when a later one is missing the earlier ones
            // have already been deleted.
            if (!Expand(source, flags, items)) return ERROR_FILE_NOT_FOUND;
            for (const auto& item : items)
                if (DWORD error = DeleteItem(item.path, item.link); error != ERROR_SUCCESS) return static_cast<int>(error);
        }
        return ERROR_SUCCESS;
    }
    if (op.wFunc != FO_COPY && op.wFunc != FO_MOVE) return ERROR_INVALID_PARAMETER;
    // With FOF_MULTIDESTFILES each source has its own destination at the same index, so the counts
    // must match. Otherwise every source goes to to[0].
    const bool multi = flags & FOF_MULTIDESTFILES;
    if (to.empty() || (multi && to.size() != from.size())) return ERROR_INVALID_PARAMETER;
    for (size_t i = 0; i < from.size(); ++i) {
        std::vector<Source> items;
        if (!Expand(from[i], flags, items)) return ERROR_FILE_NOT_FOUND;
        const Path& destination = multi ? to[i] : to[0];
        // One source onto a name that is no folder: the name is the target's own.
        bool intoFolder =
            IsFolder(destination) || items.size() > 1 || HasWildcard(from[i]) || (!multi && from.size() > 1);
        // Several items can't share one name, so a missing destination is created as a folder,
        // even for a wildcard that matched nothing. CreateDirectoryW makes one level only; the
        // parent must exist.
        if (intoFolder && !IsFolder(destination) && !CreateDirectoryW(destination.c_str(), nullptr))
            return static_cast<int>(LastError());
        for (const auto& item : items) {
            // With no folder "C:\b", copying "C:\a.txt" there makes a file "C:\b". Given two
            // sources, "C:\b" becomes a folder and the first lands at "C:\b\a.txt".
            Path target = intoFolder ? Join(destination, NameOf(item.path)) : destination;
            if (Exists(target)) {
                // Renaming is tested first, so it wins when FOF_NOCONFIRMATION is set as well.
                if (flags & FOF_RENAMEONCOLLISION) {
                    target = FreeName(target);
                    if (target.empty()) return ERROR_FILE_EXISTS;
                } else if (!(flags & FOF_NOCONFIRMATION)) {
                    op.fAnyOperationsAborted = TRUE;  // nobody was asked, so nothing is replaced
                    // The loop goes on and Run can still return ERROR_SUCCESS, so a skipped item
                    // shows only in fAnyOperationsAborted.
                    continue;
                } else if (IsFolder(item.path) != IsFolder(target)) {
                    return ERROR_ALREADY_EXISTS;  // a file and a folder never replace each other
                }
            }
            DWORD error = op.wFunc == FO_COPY ? CopyItem(item.path, target, item.link)
                                              : MoveItem(item.path, target, item.link);
            if (error != ERROR_SUCCESS) return static_cast<int>(error);
        }
    }
    return ERROR_SUCCESS;
}

// The 8-bit form: a list of 8-bit texts as its UTF-16 list.
std::u16string WideList(LPCSTR list) {
    std::u16string wide;
    // Each text gets its own NUL, and the one that c_str() supplies after the string ends the
    // list: "a" and "b" become "a\0b\0" plus that last NUL. A null or empty list stays empty.
    for (const char* at = list; at && *at; at += std::char_traits<char>::length(at) + 1)
        wide += orv::AnsiToWide(at) + u'\0';
    return wide;
}

}  // namespace

int SHFileOperationW(LPSHFILEOPSTRUCTW operation) {
    if (!operation) return ERROR_INVALID_PARAMETER;
    return Run(*operation);
}

int SHFileOperationA(LPSHFILEOPSTRUCTA operation) {
    if (!operation) return ERROR_INVALID_PARAMETER;
    // The wide structure holds bare pointers into these two strings, so they must live until Run
    // has returned.
    std::u16string from = WideList(operation->pFrom), to = WideList(operation->pTo);
    SHFILEOPSTRUCTW wide{};
    wide.hwnd = operation->hwnd;
    wide.wFunc = operation->wFunc;
    wide.pFrom = from.c_str();
    wide.pTo = to.c_str();
    wide.fFlags = operation->fFlags;
    int result = Run(wide);
    // Copied back whatever the result, since items may have been skipped before a later one
    // failed.
    operation->fAnyOperationsAborted = wide.fAnyOperationsAborted;
    return result;
}
