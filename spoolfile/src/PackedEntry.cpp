// Packed job container entries.
#include "PackedEntry.h"

#include <cstring>

#include "Codec.h"
#include "File.h"
#include "ProgressWnd.h"
#include "TextUtil.h"
#include "VtFile.h"

namespace {

// The container is read through a file object that only borrows its handle.
class Borrowed : public File {
public:
    explicit Borrowed(HANDLE handle) { Attach(handle); }
    ~Borrowed() override { Detach(); }

    bool ReadU32(DWORD& value) {
        BYTE b[4];
        if (!Read(b, 4)) return false;
        value = b[0] | b[1] << 8 | b[2] << 16 | static_cast<DWORD>(b[3]) << 24;
        return true;
    }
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

int ExtractPackedEntry(HANDLE container, DWORD index, char* outPath, CUiProgressWnd* progress) {
    outPath[0] = 0;
    Borrowed in(container);
    DWORD version = 0, count = 0;
    if (!in.ReadHead(version, count) || index >= count) return 0;
    DWORD offset = 0, codec = 0, length = 0, size = 0;
    const uint64_t entryAt = 12 + uint64_t{version == 1 ? 8u : 16u} * index;
    if (entryAt > 0x7FFFFFF0u || !in.Seek(static_cast<LONG>(entryAt), FILE_BEGIN)) return 0;
    bool ok = in.ReadU32(offset) &&
              (version == 1 ? in.ReadU32(length) : in.ReadU32(codec) && in.ReadU32(length) && in.ReadU32(size));
    if (!ok) return 0;
    // The entry must lie wholly inside the container: one that runs past its end would be
    // extracted short.
    const DWORD containerSize = GetFileSize(container, nullptr);
    if (containerSize == INVALID_FILE_SIZE || uint64_t{offset} + length > containerSize) return 0;

    File out;
    if (!out.Create(nullptr)) return 0;  // a new "~ORV" file in the TEMP folder
    if (codec == 0) {
        CCopyProgressWnd copyProgress(progress);
        ok = out.CopyRange(container, offset, length, progress ? &copyProgress : nullptr);
    } else {
        int produced = 0;
        ok = CCodecList::Instance().DecompressToFile(static_cast<int>(codec), container, offset, length,
                                                     out.GetHandle(), &produced, size, progress) &&
             static_cast<DWORD>(produced) == size && in.Seek(static_cast<LONG>(offset + length), FILE_BEGIN);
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

BOOL CVtContainerReader::Attach(CVtFile* file) {
    if (container_ != INVALID_HANDLE_VALUE) CloseHandle(container_);
    lstrcpynA(path_, file->GetFileName(), MAX_PATH);
    container_ = file->DetachHandle();
    file_ = file;
    entryCount_ = container_ == INVALID_HANDLE_VALUE ? 0 : GetPackedEntryCount(container_);
    return entryCount_ != 0;
}

BOOL CVtContainerReader::OpenEntry(int entry, BOOL readWrite, BOOL deleteOnClose) {
    if (!file_ || container_ == INVALID_HANDLE_VALUE || entry < 0) return FALSE;
    char path[MAX_PATH];
    if (!ExtractPackedEntry(container_, static_cast<DWORD>(entry), path, nullptr)) return FALSE;
    if (file_->Open(path, readWrite, deleteOnClose)) return TRUE;
    // The extracted copy is ours; the container still holds the entry.
    DeleteFileA(path);
    return FALSE;
}
