// Codec operations over "wgz" streams and the codec list.
#include "Codec.h"

#include <libdeflate.h>

#include <algorithm>
#include <memory>
#include <new>

#include "ErrorReport.h"
#include "MemoryShortage.h"
#include "LargeBuffer.h"
#include "ProgressWnd.h"
#include "wgz.h"

namespace {

constexpr DWORD kChunk = 32767;

// n rounded up to a multiple of `step`, in 64 bits so that no size wraps.
uint64_t RoundUp(DWORD n, DWORD step) { return (static_cast<uint64_t>(n) + step - 1) / step * step; }

std::unique_ptr<BYTE[]> TransferBuffer(DWORD size) { return std::unique_ptr<BYTE[]>(new (std::nothrow) BYTE[size]); }

void SetOut(int* out, int value) {
    if (out) *out = value;
}

// Closes a write stream; a failed final flush fails the compression, since the output
// would be a cut stream.
BOOL CloseWrite(WgzStream* stream, BOOL ok, int* outSize) {
    int totalOut = 0;
    int status = wgzClose(stream, nullptr, &totalOut);
    if (status != 0) {
        if (ok) ErrorBoxText("wgzClose failed");
        return FALSE;
    }
    SetOut(outSize, totalOut);
    return ok;
}

// A read stream over the range; a failure is told, memory that ran short as a shortage (the
// job is sound and is read once there is memory), anything else as the stream's failure.
WgzStream* OpenRead(HANDLE in, DWORD offset, DWORD length, int type) {
    SetLastError(ERROR_SUCCESS);
    WgzStream* stream = wgzOpenRead(in, offset, offset + length, type);
    if (!stream && GetLastError() == ERROR_NOT_ENOUGH_MEMORY)
        ReportNoMemory("could not set up the unpacking of a print job's record");
    else if (!stream)
        ErrorBoxText("wgzOpenRead failed");
    return stream;
}

// Tells a failed wgzRead (a negative count).
void TellReadFailure(int n) {
    if (n == -3)
        ReportNoMemory("could not unpack a print job's record");
    else
        ErrorBoxText("wgzRead failed");
}

}  // namespace

BOOL CCodec::CompressBuffer(const void*, DWORD, HANDLE, int*) { return FALSE; }
BOOL CCodec::CompressToMemory(const void*, DWORD, std::vector<BYTE>*) { return FALSE; }
BOOL CCodec::CompressFile(HANDLE, HANDLE, int*, int*, CUiProgressWnd*) { return FALSE; }
BOOL CCodec::DecompressToBuffer(HANDLE, DWORD, DWORD, void*, DWORD, int*) { return FALSE; }
BOOL CCodec::DecompressToFile(HANDLE, DWORD, DWORD, HANDLE, int*, DWORD, CUiProgressWnd*) { return FALSE; }

BOOL CWgzCodec::CompressFile(HANDLE in, HANDLE out, int* inSize, int* outSize, CUiProgressWnd* progress) {
    SetOut(inSize, 0);
    SetOut(outSize, 0);
    DWORD size = GetFileSize(in, nullptr);
    if (size == INVALID_FILE_SIZE) {
        ApiErrorBox("GetFileSize");
        return FALSE;
    }
    SetOut(inSize, static_cast<int>(size));
    if (size == 0) return TRUE;
    if (SetFilePointer(in, 0, nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER) {
        ApiErrorBox("SetFilePointer");
        return FALSE;
    }
    DWORD chunk = std::min(size, kChunk);
    auto buffer = TransferBuffer(chunk);
    if (!buffer) {
        ReportNoMemory("could not allocate transfer buffer");
        return FALSE;
    }
    WgzStream* stream = wgzOpenWrite(out, streamType);
    if (!stream) {
        ErrorBoxText("wgzOpenWrite failed");
        return FALSE;
    }
    // The bar runs over the input a chunk a step; compressing is not cancelled.
    if (progress) progress->SetRange(0, static_cast<int>(std::min<uint64_t>(RoundUp(size, chunk), 0x7FFFFFFF)),
                                     static_cast<int>(chunk));
    BOOL ok = TRUE;
    for (DWORD remaining = size; remaining > 0;) {
        if (progress) progress->StepIt();
        DWORD want = std::min(remaining, chunk), got = 0;
        if (!ReadFile(in, buffer.get(), want, &got, nullptr) || got != want) {
            ApiErrorBox("ReadFile");
            ok = FALSE;
            break;
        }
        if (wgzWrite(stream, buffer.get(), got) != static_cast<int>(got)) {
            ErrorBoxText("wgzWrite failed");
            ok = FALSE;
            break;
        }
        remaining -= got;
    }
    return CloseWrite(stream, ok, outSize);
}

namespace {

// Feeds the data to a write stream in transfer-sized pieces and closes it.
BOOL CompressInto(WgzStream* stream, const void* data, DWORD n, int* outSize) {
    if (!stream) {
        ErrorBoxText("wgzOpenWrite failed");
        return FALSE;
    }
    BOOL ok = TRUE;
    const BYTE* p = static_cast<const BYTE*>(data);
    for (DWORD remaining = n; remaining > 0;) {
        DWORD piece = std::min(remaining, kChunk);
        if (wgzWrite(stream, p, piece) != static_cast<int>(piece)) {
            ErrorBoxText("wgzWrite failed");
            ok = FALSE;
            break;
        }
        p += piece;
        remaining -= piece;
    }
    return CloseWrite(stream, ok, outSize);
}

}  // namespace

BOOL CWgzCodec::CompressBuffer(const void* data, DWORD n, HANDLE out, int* outSize) {
    SetOut(outSize, 0);
    if (n == 0) return TRUE;
    return CompressInto(wgzOpenWrite(out, streamType), data, n, outSize);
}

BOOL CWgzCodec::CompressToMemory(const void* data, DWORD n, std::vector<BYTE>* out) {
    out->clear();
    if (n == 0) return TRUE;
    return CompressInto(wgzOpenWriteMemory(out, streamType), data, n, nullptr);
}

BOOL CWgzCodec::DecompressToFile(HANDLE in, DWORD offset, DWORD length, HANDLE out, int* outSize,
                                 DWORD expectedSize, CUiProgressWnd* progress) {
    SetOut(outSize, 0);
    if (length == 0) return TRUE;
    if (length > 0xFFFFFFFFu - offset) return FALSE;  // the range would wrap
    auto buffer = TransferBuffer(kChunk);
    if (!buffer) {
        ReportNoMemory("could not allocate transfer buffer");
        return FALSE;
    }
    WgzStream* stream = OpenRead(in, offset, length, streamType);
    if (!stream) return FALSE;
    // With a size to expect the bar runs over it a read a step.
    if (!expectedSize) progress = nullptr;
    if (progress) progress->SetRange(0, static_cast<int>(std::min<uint64_t>(RoundUp(expectedSize, kChunk), 0x7FFFFFFF)),
                                     static_cast<int>(kChunk));
    BOOL ok = TRUE;
    uint64_t unpacked = 0;
    for (;;) {
        int n = wgzRead(stream, buffer.get(), kChunk);
        if (n < 0) {
            TellReadFailure(n);
            ok = FALSE;
            break;
        }
        if (n == 0) break;
        if (progress) progress->StepIt();
        // The caller's size is the most the data may unpack to: a stream that claims to be
        // small and unpacks without end is refused before it fills the disk.
        unpacked += static_cast<DWORD>(n);
        if (unpacked > expectedSize) {
            ErrorBoxText("the data unpacks to more than its stated size");
            ok = FALSE;
            break;
        }
        DWORD written = 0;
        if (!WriteFile(out, buffer.get(), static_cast<DWORD>(n), &written, nullptr) ||
            written != static_cast<DWORD>(n)) {
            ApiErrorBox("WriteFile");
            ok = FALSE;
            break;
        }
    }
    int totalOut = 0;
    if (wgzClose(stream, nullptr, &totalOut) != 0) ok = FALSE;
    if (ok) SetOut(outSize, totalOut);
    return ok;
}

namespace {

// Raw deflate data of a whole record into a buffer that holds all of it, as the spool
// reader asks for a packed record, is inflated by libdeflate in one call (about twice as
// fast as a zlib stream, without reading in slices): the compressed bytes are read at
// once. Anything else, and whatever libdeflate does not decode to its end (a buffer too
// small, a damaged or cut stream), goes through the stream, which answers as it always
// did, also with its partial output and its error report.
constexpr DWORD kWholeInflateFrom = 64 * 1024;

bool InflateWhole(HANDLE in, DWORD offset, DWORD length, void* buffer, DWORD bufferSize, int* produced) {
    // Deflate data never runs more than a few bytes in 64 KB longer than what it holds: a
    // range longer than that (damaged, or with data behind the stream) is left to the
    // stream, which does not read it whole.
    if (bufferSize < kWholeInflateFrom || bufferSize > 0x7FFFFFFFu || length > bufferSize + bufferSize / 16 + 4096)
        return false;
    std::unique_ptr<libdeflate_decompressor, decltype(&libdeflate_free_decompressor)> inflater(
        libdeflate_alloc_decompressor(), &libdeflate_free_decompressor);
    if (!inflater) return false;
    LargeBuffer packed;
    try {
        packed.resize(length);
    } catch (const std::bad_alloc&) {
        return false;
    }
    DWORD got = 0;
    LONG high = 0;
    if (SetFilePointer(in, static_cast<LONG>(offset), &high, FILE_BEGIN) != offset ||
        !ReadFile(in, packed.data(), length, &got, nullptr) || got != length)
        return false;
    size_t out = 0;
    if (libdeflate_deflate_decompress_ex(inflater.get(), packed.data(), length, buffer, bufferSize, nullptr, &out) !=
        LIBDEFLATE_SUCCESS)
        return false;
    *produced = static_cast<int>(out);
    return true;
}

}  // namespace

BOOL CWgzCodec::DecompressToBuffer(HANDLE in, DWORD offset, DWORD length, void* buffer, DWORD bufferSize,
                                   int* outSize) {
    SetOut(outSize, 0);
    if (length == 0) return TRUE;
    if (length > 0xFFFFFFFFu - offset) return FALSE;
    int whole = 0;
    if (streamType == WGZ_RAW && InflateWhole(in, offset, length, buffer, bufferSize, &whole)) {
        SetOut(outSize, whole);
        return TRUE;
    }
    WgzStream* stream = OpenRead(in, offset, length, streamType);
    if (!stream) return FALSE;
    int n = wgzRead(stream, buffer, bufferSize);
    if (n < 0) TellReadFailure(n);
    int totalOut = 0;
    int status = wgzClose(stream, nullptr, &totalOut);
    if (n < 0 || status != 0) return FALSE;
    SetOut(outSize, n);
    return TRUE;
}

CGzipCodec::CGzipCodec() : CWgzCodec(CODEC_GZIP, WGZ_GZIP) {}
CDeflateCodec::CDeflateCodec() : CWgzCodec(CODEC_DEFLATE, WGZ_RAW) {}
CZlibCodec::CZlibCodec() : CWgzCodec(CODEC_ZLIB, WGZ_ZLIB) {}

CCodecList& CCodecList::Instance() {
    static CCodecList list;
    return list;
}

BOOL CCodecList::Add(CCodec* codec) {
    try {
        codecs_.push_back(codec);
    } catch (const std::bad_alloc&) {
        ReportNoMemory("could not create a new codec");
        return FALSE;
    }
    return TRUE;
}

CCodec* CCodecList::Find(int id) const {
    for (CCodec* codec : codecs_)
        if (codec && codec->id == id) return codec;
    return nullptr;
}

BOOL CCodecList::CompressFile(int id, HANDLE in, HANDLE out, int* inSize, int* outSize, CUiProgressWnd* progress) {
    CCodec* codec = Find(id);
    return codec ? codec->CompressFile(in, out, inSize, outSize, progress) : FALSE;
}

BOOL CCodecList::CompressBuffer(int id, const void* data, DWORD n, HANDLE out, int* outSize) {
    CCodec* codec = Find(id);
    return codec ? codec->CompressBuffer(data, n, out, outSize) : FALSE;
}

BOOL CCodecList::CompressToMemory(int id, const void* data, DWORD n, std::vector<BYTE>* out) {
    CCodec* codec = Find(id);
    return codec ? codec->CompressToMemory(data, n, out) : FALSE;
}

BOOL CCodecList::DecompressToFile(int id, HANDLE in, DWORD offset, DWORD length, HANDLE out, int* outSize,
                                  DWORD expectedSize, CUiProgressWnd* progress) {
    CCodec* codec = Find(id);
    return codec ? codec->DecompressToFile(in, offset, length, out, outSize, expectedSize, progress) : FALSE;
}

BOOL CCodecList::DecompressToBuffer(int id, HANDLE in, DWORD offset, DWORD length, void* buffer, DWORD bufferSize,
                                    int* outSize) {
    CCodec* codec = Find(id);
    return codec ? codec->DecompressToBuffer(in, offset, length, buffer, bufferSize, outSize) : FALSE;
}

BOOL RegisterStandardCodecs() {
    static CGzipCodec gzip;
    static CDeflateCodec deflate;
    static CZlibCodec zlib;
    CCodecList& list = CCodecList::Instance();
    if (list.Find(CODEC_GZIP)) return TRUE;
    return list.Add(&gzip) && list.Add(&deflate) && list.Add(&zlib);
}
