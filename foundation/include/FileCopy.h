// Copying files and folders on Windows paths of at most MAX_PATH characters; a target is
// never removed before its replacement is whole.
#pragma once

#include <win/types.h>

#include "StringIds.h"

// None of them removes an existing target before the new one is complete.
// CopyFile with fail-if-exists = !overwrite; a read-only target is made writable first
// when overwriting. Unless quiet, a failure shows message IDS_FILE_COPY_FAILED.
BOOL CopyFileQuiet(LPCTSTR source, LPCTSTR target, BOOL overwrite, BOOL quiet);
// 0 when the source file or the target folder is missing; else CopyFileQuiet of the
// joined paths (newName empty or null: the same name).
BOOL CopyFileBetween(LPCTSTR sourceFolder, LPCTSTR name, LPCTSTR targetFolder, LPCTSTR newName, BOOL overwrite,
                     BOOL quiet);
// Copies the files of a folder (or a pattern) into the target folder, with subfolders
// when asked; symbolic links to folders are not followed. The number of files copied,
// -1 on failure.
int CopyFiles(LPCTSTR source, LPCTSTR target, BOOL withSubfolders);
// Copies the file under a progress window of the given class (registered for the module
// when it is not yet), titled with the product's full title, whose status line is the
// resource text with the target's file name and whose Cancel stops the copy. The data
// goes into a new file beside the target, moved into place only when the copy is
// complete, so a failed or cancelled copy leaves an existing target as it was and no
// partial file behind. A cancelled copy answers 0 with ERROR_CANCELLED. It shows no message:
// a failure answers 0 with the cause as the last error, for the caller to tell once.
BOOL CopyFileWithProgress(LPCTSTR source, LPCTSTR target, LPCTSTR progressClass, UINT textId);
