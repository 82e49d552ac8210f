// The device block of the printer graphics library: one per printer device context, with
// the job being recorded, and the operations the hooks share (record writer, state,
// clip and colour references).
#pragma once

#include <win/file.h>
#include <win/gdirecords.h>
#include <win/ddi.h>
#include <zlib.h>

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "DispatcherJob.h"
#include "DriverSettings.h"
#include "File.h"
#include "VtFormat.h"

constexpr WORD kPdevSignature = 0x5456;
constexpr DWORD kNoColour = 0x80000005u;
constexpr DWORD kStockWhite = 0x80000000u;
constexpr DWORD kReferenceLimit = 0x10000000u;  // file offsets below this name records
constexpr int kPageBlockEntries = 100;
constexpr int kClipStackDepth = 8;
constexpr int kClipEnumLimit = 8000;
constexpr int kGlyphsPerRun = 255;
constexpr SRECT kEmptyRect = {32767, 32767, -32768, -32768};

struct VtDocStats {
    DWORD fileOffset = 0;
    DWORD tocFlags = 0;
    DWORD largestRecord = 0;
    DWORD brushes = 0;
    DWORD fonts = 0;
    DWORD fontFiles = 0;
    DWORD largestPathPoints = 0;
    DWORD largestClipRects = 0;
};

struct VtTextState {
    BYTE flags = 0;
    DWORD font = 0;
    DWORD textColour = 0;
    DWORD backColour = 0;
    DWORD codePage = 0;
    BYTE backMode = 0;
};

struct VtPathStats {
    DWORD size = 0;
    DWORD subpaths = 0;
    DWORD largestSubpath = 0;
    LONG left = 0, top = 0, right = 0, bottom = 0;
};

// An encoded path kept by the path escapes, with its mark as a clip still to be written
// and whether it is the clip in force (written as the clip and not yet restored away).
struct VtSavedPath {
    bool pendingClip = false;
    bool clipInForce = false;
    std::vector<BYTE> encoding;
    VtPathStats stats;
};

struct VtPageBlock {
    std::array<VtTocPage, kPageBlockEntries> entries{};
    int count = 0;
};

struct VtFontFileEntry {
    ULONG_PTR ttUniq = 0;
    DWORD reference = 0;  // of its record 28 in the current job; 0 when not written
    bool collection = false;
    const BYTE* data = nullptr;  // the engine's, valid during one DrvTextOut
    ULONG size = 0;
};

// What one job owns: moved whole from one block to another at DrvResetPDEV.
struct VtDeflater {
    z_stream z{};
    bool ready = false;
    VtDeflater() = default;
    VtDeflater(const VtDeflater&) = delete;
    VtDeflater& operator=(const VtDeflater&) = delete;
    ~VtDeflater() {
        if (ready) deflateEnd(&z);
    }
};

// A hold on the job file from its making until the job is handed over or its file
// deleted: a start of the dispatcher meanwhile leaves the file alone, and once the printing
// program was killed takes it for left over (removed when cut, offered when whole).
struct VtJobFileHold {
    HANDLE handle = INVALID_HANDLE_VALUE;
    std::u16string path;
    VtJobFileHold() = default;
    // A job moves to another device block (ResetDC) with its hold.
    VtJobFileHold(VtJobFileHold&& other) noexcept : handle(other.handle), path(std::move(other.path)) {
        other.handle = INVALID_HANDLE_VALUE;
    }
    VtJobFileHold& operator=(VtJobFileHold&& other) noexcept {
        if (this != &other) {
            if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
            handle = other.handle;
            path = std::move(other.path);
            other.handle = INVALID_HANDLE_VALUE;
        }
        return *this;
    }
    // A job given up without an end keeps its record: the next start judges its file.
    ~VtJobFileHold() {
        if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
    }
};

struct VtJob {
    DWORD failed = 0;
    DWORD documentOpen = 0;
    DWORD pageStart = 0;
    DWORD jobId = 0;
    // Names this job among the block's jobs for "already written in this job": never 0,
    // so a job whose id is 0 cannot pass for the zero-filled state of a fresh object.
    DWORD serial = 0;
    DWORD pageCount = 0;
    SRECT pageBox{};
    SRECT pageContent = kEmptyRect;
    SRECT docContentPortrait = kEmptyRect;
    SRECT docContentLandscape = kEmptyRect;
    BYTE lastOpcode = 0;
    RECTL lastPatBltRect{};
    BYTE lastRop = 0;
    VtDocStats stats;
    VtState curState;
    VtTextState curTextState;
    std::vector<std::unique_ptr<VtPageBlock>> pageBlocks;
    VtTocPage* curPageEntry = nullptr;
    std::vector<std::u16string> fontAliases;  // newest first
    std::vector<BYTE> pathBuffer;
    std::vector<BYTE> clipCache;  // kind, size, description of the clip written last
    int pathDepth = 0;
    std::shared_ptr<VtSavedPath> savedPath;
    struct ClipStackEntry {
        std::shared_ptr<VtSavedPath> path;
        bool clipInForce;
    };
    std::vector<ClipStackEntry> clipStack;
    // One deflate state for every long record of the job, reset between records: setting
    // one up allocates and clears a quarter of a megabyte.
    std::unique_ptr<VtDeflater> deflater;
    bool packing = false;  // a deflated record is open
    std::vector<BYTE>* packCopy = nullptr;  // when set, the open record's deflated bytes go here too
    DWORD packSizeOffset = 0;
    DWORD packUnpacked = 0;
    std::vector<RECTL> clipRects;
    std::vector<VtFontFileEntry> fontFiles;
    std::unique_ptr<File> jobFile;
    VtJobFileHold jobFileHold;
    std::unique_ptr<CDispatcherJob> dispatcherJob;
    std::u16string documentName;
};

struct VtPdev {
    WORD signature = kPdevSignature;
    VtJob job;
    std::u16string deviceName;
    DriverSettings settings;
    HPALETTE palette = nullptr;
    HANDLE printer = nullptr;
    HDEV engineDevice = nullptr;
    HSURF surface = nullptr;
};

// Little-endian fields of records.
inline void Put16(BYTE* at, WORD v) {
    at[0] = BYTE(v);
    at[1] = BYTE(v >> 8);
}
inline void Put32(BYTE* at, DWORD v) {
    for (int i = 0; i < 4; ++i) at[i] = BYTE(v >> (8 * i));
}
// A BITMAPINFOHEADER as records carry it (40 bytes; resolution and colour counts 0).
void PutBitmapInfoHeader(BYTE* at, const BITMAPINFOHEADER& header);

// The block of a surface, or null; see the flags of each hook.
VtPdev* GetPdev(SURFOBJ* surface, bool allowNoPage, bool allowFailed);

// ---- record writer ----
// A record's payload in pieces that follow one another.
using PackedParts = std::vector<std::pair<const BYTE*, size_t>>;
BOOL WriteSpoolBytes(VtPdev* pdev, const void* data, DWORD n);
BOOL WriteSpoolU8(VtPdev* pdev, BYTE value);
BOOL WriteSpoolU16(VtPdev* pdev, WORD value);
BOOL WriteSpoolU32(VtPdev* pdev, DWORD value);
BOOL BeginRecord(VtPdev* pdev, BYTE opcode, DWORD n, BOOL noDeflate);
// The codecs of a packed record.
constexpr BYTE kCodecNone = 0;
constexpr BYTE kCodecDeflate = 2;
BOOL BeginPackedRecord(VtPdev* pdev, BYTE opcode, BYTE codec, DWORD* sizeOffset);
BOOL EndRecord(VtPdev* pdev);
BOOL WriteRecord(VtPdev* pdev, BYTE opcode, DWORD n, const void* payload);
BOOL WriteStringRecordW(VtPdev* pdev, BYTE opcode, const std::u16string& text);
// A record whose payload is the parts one after another: a long one that would be
// deflated takes the bytes an earlier job kept for the same payload, and keeps its own.
// With `file`, the last part is the whole of that unchanged file: the kept bytes are
// found by its identity and the other parts, and the file's bytes are not read for it.
BOOL WriteKeptRecord(VtPdev* pdev, BYTE opcode, const PackedParts& parts, const ORV_FILE_IDENTITY* file = nullptr);
BOOL PatchU32(VtPdev* pdev, DWORD offset, DWORD value);
// Marks the job failed and answers FALSE.
BOOL FailJob(VtPdev* pdev);

// ---- deflated records kept between jobs ----
// Shorter payloads deflate faster than the kept bytes are checked; longer ones are
// deflated as they come rather than held in memory.
constexpr DWORD kKeptRecordMin = 1u << 20;
constexpr DWORD kKeptRecordMax = 64u << 20;
// Hands `use` the raw deflate stream kept for exactly these bytes, checked by their
// checksums and its own; false when none is.
bool UsePackedRecord(const PackedParts& parts, const std::function<void(const BYTE*, size_t)>& use);
void KeepPackedRecord(const PackedParts& parts, const std::vector<BYTE>& packed);
// The same for a record whose last part is the whole file `file` and whose other parts
// are short: found by the file's identity and the other parts' bytes. `use` gets the open
// kept file and where in it the stream lies.
bool UseKeptFileRecord(const PackedParts& parts, const ORV_FILE_IDENTITY& file,
                       const std::function<void(int fd, size_t offset, size_t size)>& use);
void KeepFileRecord(const PackedParts& parts, const ORV_FILE_IDENTITY& file, const std::vector<BYTE>& packed);
// Nothing recorded on the page yet.
inline bool PageIsEmpty(const VtPdev* pdev) { return pdev->job.stats.fileOffset == pdev->job.pageStart; }

// ---- job and pages ----
BOOL StartDocument(VtPdev* pdev, LPCWSTR name, DWORD jobId);
BOOL StartPageRecord(VtPdev* pdev);
void EndPageRecord(VtPdev* pdev);
BOOL EndDocument(VtPdev* pdev);
// Ends a job when the block goes away: registration withdrawn, file deleted.
void CleanupJob(VtPdev* pdev);

// ---- state, colours, clipping ----
DWORD StockOrSolid(ULONG colour);
DWORD BrushColour(VtPdev* pdev, BRUSHOBJ* brush);
BOOL WriteStateDelta(VtPdev* pdev, const VtState& state);
BOOL WriteClip(VtPdev* pdev, CLIPOBJ* clip, const RECTL* bounds);
// A rectangle filled with a brush through a raster operation that takes no source (record 14).
BOOL PatternFill(VtPdev* pdev, CLIPOBJ* clip, BRUSHOBJ* brush, const RECTL& rect, ROP4 rop4);
void ExtendPageContent(VtPdev* pdev, RECTL rect);
void MarkReadsDestination(VtPdev* pdev);
void ResetClipCache(VtPdev* pdev);
// Encodes a path into `out`; FALSE with ERROR_NOT_ENOUGH_MEMORY when it cannot be held.
BOOL EncodePath(PATHOBJ* path, std::vector<BYTE>& out, VtPathStats& stats);
// Writes a recorded path (record 33 to 36) whose encoding is given.
BOOL WritePathRecord(VtPdev* pdev, BYTE opcode, const std::vector<BYTE>& encoding, const VtPathStats& stats);
// The realised brush of the engine, as this library fills it.
struct VtRbrush {
    DWORD jobId;
    DWORD reference;
    DWORD kind;
    DWORD colour;
    DWORD hatch;
    DWORD hatchBackground;
    DWORD tableBytes;
    DWORD bitsBytes;
    BITMAPINFOHEADER header;
    RGBQUAD table[256];
    BYTE bits[1];
};
constexpr size_t kRbrushHeadSize = offsetof(VtRbrush, header);
DWORD RbrushReference(VtPdev* pdev, VtRbrush* brush);
// Clamps a device coordinate to what a 16-bit record field holds.
SHORT ClampCoordinate(LONG value);
SRECT ToSrect(const RECTL& rect, bool normalise);
void PutSrect(BYTE* at, const SRECT& rect);

// ---- bitmaps (pattern brushes use the same preparation) ----
struct VtPreparedBitmap {
    BITMAPINFOHEADER header{};
    RGBQUAD table[256]{};
    DWORD tableEntries = 0;
    std::vector<BYTE> owned;     // the library's copy of the bits, when it made one
    const BYTE* bits = nullptr;  // the bits to write: owned.data() or the engine's
    DWORD bitsSize = 0;
    RECTL source{};
};
BOOL PrepareBitmap(VtPdev* pdev, SURFOBJ* source, XLATEOBJ* xlate, const RECTL* sourceRect, LONG resolution,
                   VtPreparedBitmap& bitmap);

// ---- escapes ----
ULONG DoEscape(VtPdev* pdev, ULONG escape, ULONG sizeIn, PVOID in, ULONG sizeOut, PVOID out);

// ---- hooks of the other files, as the hook table names them ----
BOOL DrvStartDoc(SURFOBJ*, LPWSTR, DWORD);
BOOL DrvStartPage(SURFOBJ*);
BOOL DrvSendPage(SURFOBJ*);
BOOL DrvEndDoc(SURFOBJ*, FLONG);
BOOL DrvBitBlt(SURFOBJ*, SURFOBJ*, SURFOBJ*, CLIPOBJ*, XLATEOBJ*, RECTL*, POINTL*, POINTL*, BRUSHOBJ*, POINTL*, ROP4);
BOOL DrvStretchBlt(SURFOBJ*, SURFOBJ*, SURFOBJ*, CLIPOBJ*, XLATEOBJ*, COLORADJUSTMENT*, POINTL*, RECTL*, RECTL*,
                   POINTL*, ULONG);
BOOL DrvCopyBits(SURFOBJ*, SURFOBJ*, CLIPOBJ*, XLATEOBJ*, RECTL*, POINTL*);
BOOL DrvTextOut(SURFOBJ*, STROBJ*, FONTOBJ*, CLIPOBJ*, RECTL*, RECTL*, BRUSHOBJ*, BRUSHOBJ*, POINTL*, MIX);
void DrvDestroyFont(FONTOBJ*);
BOOL DrvStrokePath(SURFOBJ*, PATHOBJ*, CLIPOBJ*, XFORMOBJ*, BRUSHOBJ*, POINTL*, LINEATTRS*, MIX);
BOOL DrvFillPath(SURFOBJ*, PATHOBJ*, CLIPOBJ*, BRUSHOBJ*, POINTL*, MIX, FLONG);
BOOL DrvStrokeAndFillPath(SURFOBJ*, PATHOBJ*, CLIPOBJ*, XFORMOBJ*, BRUSHOBJ*, LINEATTRS*, BRUSHOBJ*, POINTL*, MIX,
                          FLONG);
BOOL DrvRealizeBrush(BRUSHOBJ*, SURFOBJ*, SURFOBJ*, SURFOBJ*, XLATEOBJ*, ULONG);

// ---- the library's exports and device-block hooks ----
extern "C" BOOL DrvEnableDriver(ULONG engineVersion, ULONG size, DRVENABLEDATA* data);
extern "C" BOOL DrvQueryDriverInfo(DWORD type, PVOID buffer, DWORD size, PDWORD needed);
extern "C" void DrvDisableDriver();
DHPDEV DrvEnablePDEV(DEVMODEW* devmode, LPWSTR, ULONG patternCount, HSURF* patterns, ULONG capsSize, GDIINFO* caps,
                     ULONG devInfoSize, DEVINFO* devInfo, HDEV, LPWSTR deviceName, HANDLE printer);
void DrvDisablePDEV(DHPDEV block);
BOOL DrvResetPDEV(DHPDEV oldBlock, DHPDEV newBlock);
