/*
 * Copies single files, groups of files chosen by a folder or pattern, and one file behind a
 * progress window that can be cancelled. The simple copies rest on the system's CopyFile, and
 * CopyFiles calls itself to take subfolders along. The progress copy runs through File::CopyRange
 * into a working file in the target's folder, which takes the target's place only once it is
 * complete. The functions differ in how they report: some show a message, while the progress copy
 * leaves the reason in the thread's last error.
 */
#include "FileCopy.h"

#include <win/module.h>

#include <unistd.h>

#include <string>

#include "ErrorReport.h"
#include "File.h"
#include "FolderEntries.h"
#include "PathFunctions.h"
#include "ProductIdentity.h"
#include "ProgressWnd.h"

namespace {

using orv::folder_entries::tstring;
using orv::folder_entries::Joined;
using orv::folder_entries::IsLink;
using orv::folder_entries::IsFolder;
using orv::folder_entries::ForEachEntry;

// The product icon of the progress window, as window and as large icon.
constexpr int kProgressIconId = 11;

}  // namespace

BOOL CopyFileQuiet(LPCTSTR source, LPCTSTR target, BOOL overwrite, BOOL quiet) {
    // The target stays until the copy replaces it: with overwrite off an existing target
    // is kept, and a failed copy leaves it as it was.
    if (overwrite) {
        // INVALID_FILE_ATTRIBUTES has every bit set, so it must be ruled out before the read-only
        // bit is tested. CopyFile refuses to replace a read-only target.
        DWORD attributes = GetFileAttributes(target);
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY))
            SetFileAttributes(target, FILE_ATTRIBUTE_NORMAL);
    }
    if (CopyFile(source, target, !overwrite)) return 1;
    if (!quiet) ErrorBoxId(IDS_FILE_COPY_FAILED, FindFileName(source), target);
    return 0;
}

// A null or empty newName keeps the old name. A missing source or target folder gives 0 without a
// message, even when quiet is off.
BOOL CopyFileBetween(LPCTSTR sourceFolder, LPCTSTR name, LPCTSTR targetFolder, LPCTSTR newName, BOOL overwrite,
                     BOOL quiet) {
    TCHAR source[MAX_PATH], target[MAX_PATH];
    if (!JoinPath(sourceFolder, name, source) || !FileExists(source, FALSE) || !IsDirectory(targetFolder)) return 0;
    if (!JoinPath(targetFolder, newName && *newName ? newName : name, target)) return 0;
    return CopyFileQuiet(source, target, overwrite, quiet);
}

// Returns the number of files copied, or -1 on failure; files copied before the failure stay.
// Existing targets are overwritten. Files come first and folders in a second pass, and the pattern
// picks both: *.txt descends only into folders whose own name matches.
int CopyFiles(LPCTSTR source, LPCTSTR target, BOOL withSubfolders) {
    tstring pattern = IsDirectoryPath(source) ? Joined(source, TEXT("*.*")) : tstring(source);
    if (pattern.size() >= MAX_PATH) return -1;
    // The part of the pattern before the file name, separator included, so entry names can be
    // appended directly.
    tstring sourceFolder(pattern.c_str(), FindFileName(pattern.c_str()));
    int count = 0;
    bool opened = false;
    bool ok = ForEachEntry(pattern, opened, [&](const WIN32_FIND_DATA& entry) {
        if (IsFolder(entry)) return true;
        tstring from = sourceFolder + entry.cFileName;
        tstring to = Joined(target, entry.cFileName);
        if (to.size() >= MAX_PATH || !CopyFile(from.c_str(), to.c_str(), FALSE)) {
            ErrorBoxId(IDS_FILE_COPY_FAILED, entry.cFileName, to.c_str());
            count = -1;
            return false;
        }
        ++count;
        return true;
    });
    if (!opened) return -1;
    if (count < 0) return -1;
    // A callback that stops the walk has set count to -1 and shown its message. If ok is false
    // without that, the enumeration itself broke off.
    if (!ok) {
        ApiErrorBox(TEXT("FindNextFile"));
        return -1;
    }
    if (!withSubfolders) return count;
    ok = ForEachEntry(pattern, opened, [&](const WIN32_FIND_DATA& entry) {
        // Links are left out so that the copy stays within the source tree and cannot run in
        // circles.
        if (!IsFolder(entry) || IsLink(entry)) return true;
        tstring to = Joined(target, entry.cFileName);
        // The result is not needed: the call also fails when the folder exists, and the copy then
        // merges into it.
        CreateDirectory(to.c_str(), nullptr);
        int copied = CopyFiles((sourceFolder + entry.cFileName).c_str(), to.c_str(), TRUE);
        if (copied < 0) {
            count = -1;
            return false;
        }
        count += copied;
        return true;
    });
    if (count < 0) return -1;
    if (opened && !ok) {
        ApiErrorBox(TEXT("FindNextFile"));
        return -1;
    }
    return count;
}

BOOL CopyFileWithProgress(LPCTSTR source, LPCTSTR target, LPCTSTR progressClass, UINT textId) {
    TCHAR folder[MAX_PATH], partial[MAX_PATH];
    if (!GetDirectoryOf(target, folder)) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return 0;
    }
    // The copy is written where its folder was judged, through the folder held open: made,
    // written and renamed there, wherever the folder's path leads meanwhile.
    std::string why;
    const int folderFd = OpenDocumentFolder(folder, why);
    if (folderFd < 0) return 0;
    HANDLE hold = INVALID_HANDLE_VALUE;
    // Set up before the working file exists, so it points at hold instead of copying its value.
    // Being declared ahead of the window and both File objects, it is destroyed after them.
    struct Release {
        int folder;
        HANDLE* file;
        ~Release() {
            // The caller reads why the copy failed: letting go says nothing over it.
            const DWORD error = GetLastError();
            if (*file != INVALID_HANDLE_VALUE) CloseHandle(*file);
            close(folder);
            SetLastError(error);
        }
    } release{folderFd, &hold};
    if (!CreateWorkingFileAt(folderFd, folder, partial, &hold, TRUE)) return 0;
    HINSTANCE module = Identity().moduleInstance ? Identity().moduleInstance : GetModuleHandle(nullptr);
    CUiProgressWnd window(module, GetResourceInstance(), progressClass, Identity().appTitleFull, kProgressIconId,
                          kProgressIconId, TRUE);
    CCopyProgressWnd progress(&window);
    window.SetTextId(textId, FindFileName(target));
    File input;
    File output;
    // Attach makes output the owner of hold. Detach must take it back before output is destroyed,
    // or the handle would be closed twice.
    output.Attach(hold);
    BOOL ok = input.OpenRead(source);
    DWORD size = 0;
    // Flush belongs to the test: bytes still pending could fail to reach the disk after the copy
    // had been judged good.
    ok = ok && input.GetSize(&size) && output.CopyRange(input.GetHandle(), 0, size, &progress) && output.Flush();
    // Taken before the cleanup below can change the last error. CopyRange sets no code when
    // cancelled, so the window is asked.
    DWORD error = ok ? 0 : window.IsCancelled() ? ERROR_CANCELLED : GetLastError();
    output.Detach();  // the hold stays open until the copy is in place
    window.Destroy();
    input.Close();
    if (ok) {
        DWORD attributes = GetFileAttributes(target);
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY))
            SetFileAttributes(target, FILE_ATTRIBUTE_NORMAL);
        GiveWorkingFileItsMode(hold);
        // Up to this point the old target's content is untouched, whatever went wrong before.
        ok = MoveWorkingFileAt(folderFd, partial, target, TRUE);
        if (!ok) error = GetLastError();
    }
    if (!ok) {
        DeleteWorkingFileAt(folderFd, partial);
        // Deleting the working file may change the last error, so the real reason is put back
        // after it.
        SetLastError(error);
    }
    return ok;
}
