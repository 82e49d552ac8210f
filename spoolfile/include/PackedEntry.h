// Entries of a packed job container "VANC": counting them, and extracting one to a
// temporary file that then opens as an ordinary spool file.
#pragma once

#include <windows.h>

class CUiProgressWnd;
class CVtFile;

// The entry count; 0 when the container's version is not 1 or 2 or a read fails.
DWORD GetPackedEntryCount(HANDLE container);
// Writes entry `index` to a new temporary file ("~ORV" in the TEMP folder) and puts its
// path into outPath (MAX_PATH chars); the length of the path, 0 on failure (no file is left).
int ExtractPackedEntry(HANDLE container, DWORD index, char* outPath, CUiProgressWnd* progress);

// Serves a caller that opened a container through a CVtFile (Open with an entry count):
// it takes over the container handle and opens entries in the kept reader.
class CVtContainerReader {
public:
    CVtContainerReader() = default;
    ~CVtContainerReader();
    CVtContainerReader(const CVtContainerReader&) = delete;
    CVtContainerReader& operator=(const CVtContainerReader&) = delete;

    BOOL Attach(CVtFile* file);
    BOOL OpenEntry(int entry, BOOL readWrite, BOOL deleteOnClose);
    DWORD GetEntryCount() const { return entryCount_; }

private:
    HANDLE container_ = INVALID_HANDLE_VALUE;
    char path_[MAX_PATH] = {};
    DWORD entryCount_ = 0;
    CVtFile* file_ = nullptr;
};
