// Path, file and folder functions on Windows paths of at most MAX_PATH characters:
// joining and splitting, tests, folder chains, deletion and temporary files with the
// product's "~ORV" prefix. Copies are in FileCopy.h, the shell's folders in ShellFolders.h.
// Failures are reported through the error report unless the caller asks for quiet; a
// path that would not fit MAX_PATH is refused (ERROR_FILENAME_EXCED_RANGE), never cut.
#pragma once

#include <win/types.h>
#include <string>

#include "StringIds.h"

// Paths.
// folder + "\" + name (no "\" after an empty folder or one that ends in "\"). A name
// holding ":" or "\" is already a path and comes back unchanged, so callers that join
// names from outside check them first (IsPlainFileName). Output and name may be the same
// buffer. Returns the length; 0 with an empty output when the result does not fit.
int JoinPath(LPCTSTR folder, LPCTSTR name, LPTSTR output);
// A name that stays inside the folder it is joined to: not empty, no ":", "\" or "/",
// and neither "." nor "..".
BOOL IsPlainFileName(LPCTSTR name);
// The position after the last "\" (the whole path when there is none).
LPCSTR FindFileName(LPCSTR path);
LPCWSTR FindFileName(LPCWSTR path);
// The position of the last "." when no "\" follows it, else the end of the path.
LPCSTR FindExtension(LPCSTR path);
LPCWSTR FindExtension(LPCWSTR path);
// The file name without folder and extension; returns the length.
int GetFileTitleOnly(LPCTSTR path, LPTSTR output);
// A folder path comes back unchanged; otherwise the folder of the full path, with the
// root's "\" kept (C:\x.txt gives C:\). Returns the length.
int GetDirectoryOf(LPCTSTR path, LPTSTR output);
// Makes the name unique in its folder: a.pdf, then a_1.pdf, a_2.pdf ... The name found is
// created empty at once (never over an existing file), so two processes asking at the
// same time get two names. 1 on success, 0 when no name fits MAX_PATH or the folder
// cannot take a file.
BOOL MakeUniqueFileName(LPTSTR path);
// The system folder joined with the name; the length.
int GetSystemFilePath(LPCTSTR name, LPTSTR output);

// Tests.
// A regular file; otherwise, when asked to report, message IDS_FILE_MISSING with the path.
BOOL FileExists(LPCTSTR path, BOOL report);
BOOL FileExistsIn(LPCTSTR folder, LPCTSTR name, BOOL report);
// Ends in "\" (the last character found double-byte aware) or names a folder.
BOOL IsDirectoryPath(LPCTSTR path);
BOOL IsDirectory(LPCTSTR path);
// The size of a regular file; else 0, message IDS_FILE_MISSING and size 0.
BOOL GetFileSizeOf(LPCTSTR path, ULONGLONG* size);

// Creating and changing.
// An existing folder counts as made; other failures show message IDS_FOLDER_CREATE_FAILED.
BOOL MakeDirectory(LPCTSTR path);
// Every missing level of the path (a UNC path's server and share are never made).
BOOL CreateDirectories(LPCTSTR path);
// 1 when no such file exists, or when it could be made writable and opens for writing.
BOOL MakeFileWritable(LPCTSTR path);

// Deleting.
// Makes the file writable and deletes it; a missing file counts as deleted. Unless quiet,
// a failure is reported (message IDS_FILE_DELETE_FAILED with the path).
BOOL DeleteFileQuiet(LPCTSTR path, BOOL quiet);
// Flushes the folder that holds the path, so that a file just deleted or renamed there
// stays so through a power cut. FALSE with the last error set when it could not be.
BOOL FlushFolderOfFile(LPCTSTR path);
// Deletes the folder with everything in it. Symbolic links inside are removed as links,
// never followed. Quiet mode deletes what it can and reports nothing; the folder stays
// when anything in it resisted, and the answer is then 0.
BOOL DeleteDirectoryTree(LPCTSTR path, BOOL quiet);

// Temporary files: a new empty "~ORV" file in the folder (the TEMP folder when null);
// the name's length, 0 with an empty output on failure.
int GetTempFileNameEx(LPCTSTR folder, LPTSTR output);
int GetTempFileNameDefault(LPTSTR output);
// The file a document is written into beside its name, a new empty "~OR" file in the
// folder, the user's alone (0600) while the document is written: GiveWorkingFileItsMode
// then gives it the mode of a file the user makes there, just before it is renamed into
// place. With `hold`, it stays open (every right shared) and locked until the caller
// closes the handle, and this machine root records it, so that RemoveLeftWorkingFiles
// passes over it while held and removes it once its writer was killed. A name whose file
// another process holds alone (locked before this writer could) is not taken: the file is
// left as it is and another name made. The name's length, 0 with an empty output.
int CreateWorkingFile(LPCTSTR folder, LPTSTR output, HANDLE* hold);
// The folder a document goes into, judged on the way there as the machine root is (no
// link or folder on the way that another user could change) and opened once: -1 with
// ERROR_ACCESS_DENIED and `why` where it is not to be used. The caller closes it. What is
// made and renamed through it lands in the folder judged, wherever its path leads later.
int OpenDocumentFolder(LPCTSTR folder, std::string& why);
// CreateWorkingFile in the folder `folderFd` opened (OpenDocumentFolder), `folder` being its
// path, the hold writable too when `writable`; MoveWorkingFileAt renames the working file to
// `target`, a name of the same folder, replacing a file there only when `replace`
// (ERROR_ALREADY_EXISTS otherwise); DeleteWorkingFileAt removes it from that folder.
int CreateWorkingFileAt(int folderFd, LPCTSTR folder, LPTSTR output, HANDLE* hold, BOOL writable = FALSE);
BOOL MoveWorkingFileAt(int folderFd, LPCTSTR working, LPCTSTR target, BOOL replace);
BOOL DeleteWorkingFileAt(int folderFd, LPCTSTR working);
// Gives the working file (held as `hold`) the mode of a file the user makes (what their
// umask leaves of 0666), so that the document renamed from it is theirs like any other.
BOOL GiveWorkingFileItsMode(HANDLE hold);
// Deletes the working files in the folder that a writer killed midway left: only those
// CreateWorkingFile made with a hold in this machine root (its names, "~OR<hex>.tmp", and
// the same file still), that no process of any machine root holds and that are no print
// jobs; a file of the user's of a like name stays. The number deleted.
int RemoveLeftWorkingFiles(LPCTSTR folder);

// Temporary files a writer holds from their making until it hands them on (a print job's
// file until the dispatcher took it, the PDF writer's scratch file until the PDF is
// whole): a start removes one whose writer was killed at once, not an hour later, and
// never one a live process holds or that holds a whole print job.
// A new empty "~OR" file in the TEMP folder, the user's alone, made and held in one step;
// the hold lasts until the caller closes `hold`. The name's length, 0 with an empty output.
int CreateTemporaryFile(LPTSTR output, HANDLE* hold);
// Holds the temporary file at `path` that the caller opened as `file`, for as long as
// that handle stays open. FALSE (ERROR_FILE_NOT_FOUND) when the path no longer names that
// file: a start removed it as left over before this writer took it, and the writer makes
// another; FALSE (ERROR_SHARING_VIOLATION) as well when another process holds it alone. A
// file that cannot be held is written all the same (TRUE): only a start an hour later takes
// it for left over.
BOOL HoldTemporaryFile(HANDLE file, LPCTSTR path);
// Ends the hold's record of a temporary file that was handed on or is deleted: whoever
// took it looks after it from then on.
void ForgetTemporaryFile(LPCTSTR path);
// What a start found of a temporary file and did with it.
enum class LeftTemporaryFile {
    Unrecorded,  // no holder recorded it: the caller judges it by its age
    Held,        // a live process holds it, or it is no longer there
    Removed,     // its holder is gone and it held no whole print job: deleted
    WholeJob,    // its holder is gone and it holds a whole print job: kept, to be offered
};
LeftTemporaryFile RemoveIfLeft(LPCTSTR path);
// Whether the open file holds a whole print job: "VANE" ending in its trailer's last
// record (a job whose writer stopped midway has none), or a job container "VANC".
BOOL IsWholeJobFile(HANDLE file);
