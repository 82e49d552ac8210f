// Packed job container entries.
#include "PackedEntry.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "Codec.h"
#include "ErrorReport.h"
#include "VtFile.h"

namespace {

bool SeekTo(HANDLE h, DWORD offset) {
    LONG high = 0;
    SetLastError(NO_ERROR);
    DWORD low = SetFilePointer(h, static_cast<LONG>(offset), &high, FILE_BEGIN);
    return !(low == INVALID_SET_FILE_POINTER && GetLastError() != NO_ERROR);
}

bool ReadU32(HANDLE h, DWORD& value) {
    BYTE b[4];
    DWORD got = 0;
    if (!ReadFile(h, b, 4, &got, nullptr) || got != 4) return false;
    value = b[0] | b[1] << 8 | b[2] << 16 | static_cast<DWORD>(b[3]) << 24;
    return true;
}

bool ReadHead(HANDLE h, DWORD& version, DWORD& count) {
    return SeekTo(h, 4) && ReadU32(h, version) && (version == 1 || version == 2) && ReadU32(h, count);
}

// interim: the foundation's File::CopyRange; copies length bytes from offset of `in` to
// the current position of `out`.
bool CopyRange(HANDLE in, DWORD offset, DWORD length, HANDLE out) {
    if (!SeekTo(in, offset)) {
        ApiErrorBox("SetFilePointer");
        return false;
    }
    constexpr DWORD kChunk = 65536;
    std::unique_ptr<BYTE[]> buffer(new (std::nothrow) BYTE[kChunk]);
    if (!buffer) return false;
    while (length > 0) {
        DWORD want = std::min(length, kChunk), got = 0, written = 0;
        if (!ReadFile(in, buffer.get(), want, &got, nullptr) || got != want) {
            ApiErrorBox("ReadFile");
            return false;
        }
        if (!WriteFile(out, buffer.get(), got, &written, nullptr) || written != got) {
            ApiErrorBox("WriteFile");
            return false;
        }
        length -= got;
    }
    return true;
}

}  // namespace

DWORD GetPackedEntryCount(HANDLE container) {
    DWORD version = 0, count = 0;
    return ReadHead(container, version, count) ? count : 0;
}

int ExtractPackedEntry(HANDLE container, DWORD index, char* outPath, CUiProgressWnd* progress) {
    outPath[0] = 0;
    DWORD version = 0, count = 0;
    if (!ReadHead(container, version, count) || index >= count) return 0;
    DWORD offset = 0, codec = 0, length = 0, size = 0;
    DWORD entrySize = version == 1 ? 8 : 16;
    if (uint64_t{12} + uint64_t{entrySize} * index > 0xFFFFFFF0u || !SeekTo(container, 12 + entrySize * index))
        return 0;
    bool ok = ReadU32(container, offset) &&
              (version == 1 ? ReadU32(container, length)
                            : ReadU32(container, codec) && ReadU32(container, length) && ReadU32(container, size));
    if (!ok) return 0;

    // interim: the foundation's temporary-file naming; "~ORV" in the TEMP folder.
    char folder[MAX_PATH], path[MAX_PATH];
    if (!GetTempPathA(MAX_PATH, folder) || !GetTempFileNameA(folder, "~ORV", 0, path)) {
        ApiErrorBox("GetTempFileName");
        return 0;
    }
    HANDLE out = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (out == INVALID_HANDLE_VALUE) {
        ErrorBoxId(10011, path, GetLastErrorText());
        DeleteFileA(path);
        return 0;
    }
    if (codec == 0) {
        ok = CopyRange(container, offset, length, out);
    } else {
        int produced = 0;
        ok = CCodecList::Instance().DecompressToFile(static_cast<int>(codec), container, offset, length, out, &produced,
                                                     size, progress) &&
             SeekTo(container, offset + length);
    }
    CloseHandle(out);
    if (!ok) {
        DeleteFileA(path);
        return 0;
    }
    std::strncpy(outPath, path, MAX_PATH - 1);
    outPath[MAX_PATH - 1] = 0;
    return static_cast<int>(std::strlen(outPath));
}

CVtContainerReader::~CVtContainerReader() {
    if (container_ != INVALID_HANDLE_VALUE) CloseHandle(container_);
}

BOOL CVtContainerReader::Attach(CVtFile* file) {
    if (container_ != INVALID_HANDLE_VALUE) CloseHandle(container_);
    std::strncpy(path_, file->GetFileName(), MAX_PATH - 1);
    container_ = file->DetachHandle();
    file_ = file;
    entryCount_ = container_ == INVALID_HANDLE_VALUE ? 0 : GetPackedEntryCount(container_);
    return entryCount_ != 0;
}

BOOL CVtContainerReader::OpenEntry(int entry, BOOL readWrite, BOOL deleteOnClose) {
    if (!file_ || container_ == INVALID_HANDLE_VALUE || entry < 0) return FALSE;
    char path[MAX_PATH];
    if (!ExtractPackedEntry(container_, static_cast<DWORD>(entry), path, nullptr)) return FALSE;
    return file_->Open(path, readWrite, deleteOnClose);
}
