// Packed job container entries.
#include "PackedEntry.h"

#include <win/wstring.h>

#include <cstring>

#include "Codec.h"
#include "CodePageText.h"
#include "File.h"
#include "ProgressWnd.h"
#include "VtFile.h"

static_assert(sizeof(DataLoc) == 8 && sizeof(DataLoc2) == 16, "the location entries as the file lays them out");

namespace {

// The container is read through a file object that only borrows its handle.
class Borrowed : public File {
public:
    explicit Borrowed(HANDLE handle) { Attach(handle); }
    ~Borrowed() override { Detach(); }

    // Little-endian: the bytes 10 02 00 00 give 0x210. The top byte is cast before its shift so
    // that it cannot run into the sign of an int.
    bool ReadU32(DWORD& value) {
        BYTE b[4];
        if (!Read(b, 4)) return false;
        value = b[0] | b[1] << 8 | b[2] << 16 | static_cast<DWORD>(b[3]) << 24;
        return true;
    }
    // The version stands at offset 4 and the count at 8, which leaves the file at the first entry,
    // offset 12. The seek is absolute, so the handle may arrive at any position.
    bool ReadHead(DWORD& version, DWORD& count) {
        return Seek(4, FILE_BEGIN) && ReadU32(version) && (version == 1 || version == 2) && ReadU32(count);
    }
};

}  // namespace

DWORD GetPackedEntryCount(HANDLE container) {
    Borrowed file(container);
    DWORD version = 0, count = 0;
    return file.ReadHead(version, count) ? count : 0;
}

// The location is cleared first, so a version 1 entry, which stores no codec, keeps codec 0 and is
// copied as it is. After a failure its fields may be partly filled.
bool ReadPackedLocation(HANDLE container, DWORD index, DataLoc2& location) {
    location = {};
    Borrowed in(container);
    DWORD version = 0, count = 0;
    if (!in.ReadHead(version, count) || index >= count) return false;
    // Entry 3 lies at 12 + 3 * 8 = 36 in version 1 and at 12 + 3 * 16 = 60 in version 2. The
    // 64-bit product cannot wrap, and the check below keeps the offset within a LONG.
    const uint64_t entryAt = 12 + uint64_t{version == 1 ? sizeof(DataLoc) : sizeof(DataLoc2)} * index;
    if (entryAt > 0x7FFFFFF0u || !in.Seek(static_cast<LONG>(entryAt), FILE_BEGIN)) return false;
    DataLoc2& l = location;
    bool ok = in.ReadU32(l.offset) && (version == 1 ? in.ReadU32(l.length)
                                                    : in.ReadU32(l.codec) && in.ReadU32(l.length) &&
                                                          in.ReadU32(l.unpackedLength));
    if (!ok) return false;
    if (version == 1) l.unpackedLength = l.length;
    // The entry must lie wholly inside the container: one that runs past its end would be
    // extracted short.
    const DWORD containerSize = GetFileSize(container, nullptr);
    // Added in 64 bits, because a large offset plus length could wrap to a small 32-bit sum and
    // pass.
    return containerSize != INVALID_FILE_SIZE && uint64_t{l.offset} + l.length <= containerSize;
}

// Returns the length of the path, or 0 with outPath empty. outPath must hold MAX_PATH characters.
// On success the new file stays on disk and is the caller's to remove.
int ExtractPackedEntry(HANDLE container, DWORD index, char* outPath, CUiProgressWnd* progress) {
    outPath[0] = 0;
    DataLoc2 location;
    if (!ReadPackedLocation(container, index, location)) return 0;
    const DWORD offset = location.offset, codec = location.codec, length = location.length;
    Borrowed in(container);
    bool ok = false;

    File out;
    if (!out.Create(nullptr)) return 0;  // a new "~ORV" file in the TEMP folder
    if (codec == 0) {
        CCopyProgressWnd copyProgress(progress);
        ok = out.CopyRange(container, offset, length, progress ? &copyProgress : nullptr);
    } else {
        int produced = 0;
        // Unpacking counts only if it yields exactly the length the entry promises. The sum in the
        // seek cannot wrap, as ReadPackedLocation has bounded it by the container size.
        ok = CCodecList::Instance().DecompressToFile(static_cast<int>(codec), container, offset, length,
                                                     out.GetHandle(), &produced, location.unpackedLength, progress) &&
             static_cast<DWORD>(produced) == location.unpackedLength &&
             in.Seek(static_cast<LONG>(offset + length), FILE_BEGIN);
    }
    if (!ok) {
        out.Delete(FALSE);
        return 0;
    }
    StrCopyBounded(outPath, MAX_PATH, out.GetPath());
    out.Close();
    return static_cast<int>(std::strlen(outPath));
}

CVtContainerReader::~CVtContainerReader() {
    if (container_ != INVALID_HANDLE_VALUE) CloseHandle(container_);
}

// Takes the handle over from file; it is closed by the next Attach or the destructor. Only a
// pointer to file is kept, so file must outlive the use of OpenEntry. FALSE also means a container
// without entries.
BOOL CVtContainerReader::Attach(CVtFile* file) {
    if (container_ != INVALID_HANDLE_VALUE) CloseHandle(container_);
    lstrcpynA(path_, file->GetFileName(), MAX_PATH);
    container_ = file->DetachHandle();
    file_ = file;
    entryCount_ = container_ == INVALID_HANDLE_VALUE ? 0 : GetPackedEntryCount(container_);
    return entryCount_ != 0;
}

// Opens the extracted copy in the same CVtFile that gave up the container handle. An index past
// the end needs no check here, since ReadPackedLocation refuses it.
BOOL CVtContainerReader::OpenEntry(int entry, BOOL readWrite, BOOL deleteOnClose) {
    if (!file_ || container_ == INVALID_HANDLE_VALUE || entry < 0) return FALSE;
    char path[MAX_PATH];
    if (!ExtractPackedEntry(container_, static_cast<DWORD>(entry), path, nullptr)) return FALSE;
    if (file_->Open(path, readWrite, deleteOnClose)) return TRUE;
    // The extracted copy is ours; the container still holds the entry.
    DeleteFileA(path);
    return FALSE;
}
