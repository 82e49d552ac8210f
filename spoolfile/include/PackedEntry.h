// Entries of a packed job container "VANC": counting them, and extracting one to a
// temporary file that then opens as an ordinary spool file.
#pragma once

#include <win/types.h>

class CUiProgressWnd;
class CVtFile;

// The location table follows the head ("VANC", version, entry count) at offset 12, one
// entry per packed spool file: version 1 DataLoc, version 2 DataLoc2, each of u32 fields.
struct DataLoc {
    DWORD offset;  // of the entry's bytes in the container
    DWORD length;
};
struct DataLoc2 {
    DWORD offset;
    DWORD codec;           // 0 stored as it is, else the codec the bytes are packed with
    DWORD length;          // of the bytes in the container
    DWORD unpackedLength;  // of the spool file once extracted
};

// The entry count; 0 when the container's version is not 1 or 2 or a read fails.
DWORD GetPackedEntryCount(HANDLE container);
// The location of entry `index`, a version-1 entry given as a stored DataLoc2; false when
// the head or the entry cannot be read or the entry's bytes run past the container's end.
// Leaves the file position after the entry's location.
bool ReadPackedLocation(HANDLE container, DWORD index, DataLoc2& location);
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
