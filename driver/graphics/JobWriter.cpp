// The job file: record headers, deflated long records, size fields patched afterwards,
// the page table and the trailer; and the document and page hooks around them.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <new>
#include <string>
#include <vector>

#include "CodePageText.h"
#include "ErrorReport.h"
#include "PathFunctions.h"
#include "TitleUtil.h"
#include "VtPdev.h"

#include <win/durable.h>
#include <win/error.h>
#include <win/spool.h>
#include "StringIds.h"

namespace {

constexpr DWORD kFormatVersion = 0xC000000Cu;  // version 12, UTF-16 strings
constexpr WORD kProductVersion = 512;
constexpr DWORD kDeflateChunk = 16384;

// Writes straight to the file, past an open deflate stream (its output).
BOOL WriteFileBytes(VtPdev* pdev, const void* data, DWORD n) {
    VtJob& job = pdev->job;
    if (!job.jobFile || !job.jobFile->Write(data, static_cast<int>(n))) return FailJob(pdev);
    job.stats.fileOffset += n;
    return TRUE;
}

// Runs the open deflate stream over `data` (none and Z_FINISH at the end), writing each
// full output block.
BOOL Deflate(VtPdev* pdev, const void* data, DWORD n, int flush) {
    z_stream& z = pdev->job.deflater->z;
    BYTE out[kDeflateChunk];
    z.next_in = static_cast<Bytef*>(const_cast<void*>(data));
    z.avail_in = n;
    for (;;) {
        z.next_out = out;
        z.avail_out = sizeof out;
        int status = deflate(&z, flush);
        if (status == Z_STREAM_ERROR) return FailJob(pdev);
        DWORD produced = sizeof out - z.avail_out;
        if (produced && !WriteFileBytes(pdev, out, produced)) return FALSE;
        if (pdev->job.packCopy) pdev->job.packCopy->insert(pdev->job.packCopy->end(), out, out + produced);
        if (flush == Z_FINISH ? status == Z_STREAM_END : z.avail_in == 0 && z.avail_out != 0) return TRUE;
    }
}

void ClosePackStream(VtJob& job) { job.packing = false; }

// The job's deflate state, ready for a new record: the same bytes as a fresh one.
BOOL ReadyDeflater(VtJob& job) {
    if (!job.deflater) job.deflater = std::make_unique<VtDeflater>();
    VtDeflater& d = *job.deflater;
    if (d.ready) return deflateReset(&d.z) == Z_OK;
    d.z = z_stream{};
    d.ready = deflateInit2(&d.z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) == Z_OK;
    return d.ready;
}

SRECT Union(const SRECT& a, const SRECT& b) {
    if (b.left > b.right || b.top > b.bottom) return a;
    if (a.left > a.right || a.top > a.bottom) return b;
    return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right), std::max(a.bottom, b.bottom)};
}

// Holds the job file just made at `path`; false when a start removed it as left over
// before it was held (its dispatcher was killed after making it), so that the job takes
// another. A file that cannot be held is written all the same.
bool HoldJobFile(VtJob& job, const std::u16string& path) {
    HANDLE hold = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (hold == INVALID_HANDLE_VALUE) return GetLastError() != ERROR_FILE_NOT_FOUND;
    if (!HoldTemporaryFile(hold, path.c_str())) {
        CloseHandle(hold);
        return false;
    }
    job.jobFileHold.handle = hold;
    job.jobFileHold.path = path;
    return true;
}

// The job was handed over, listed to be kept, or its file is about to go: whoever has it
// now looks after it.
void ReleaseJobFile(VtJob& job) {
    VtJobFileHold& hold = job.jobFileHold;
    if (hold.handle == INVALID_HANDLE_VALUE) return;
    ForgetTemporaryFile(hold.path.c_str());
    CloseHandle(hold.handle);
    hold.handle = INVALID_HANDLE_VALUE;
    hold.path.clear();
}

void FreeJobFile(VtJob& job, bool remove) {
    if (!job.jobFile) return;
    if (remove) {
        ReleaseJobFile(job);
        job.jobFile->Delete(TRUE);
    } else {
        job.jobFile->Close();
    }
    job.jobFile.reset();
}

}  // namespace

BOOL FailJob(VtPdev* pdev) {
    pdev->job.failed = 1;
    return FALSE;
}

BOOL WriteSpoolBytes(VtPdev* pdev, const void* data, DWORD n) {
    VtJob& job = pdev->job;
    if (job.failed) return FALSE;
    if (n == 0) return TRUE;
    if (job.packing) {
        job.packUnpacked += n;
        return Deflate(pdev, data, n, Z_NO_FLUSH);
    }
    return WriteFileBytes(pdev, data, n);
}

BOOL WriteSpoolU8(VtPdev* pdev, BYTE value) { return WriteSpoolBytes(pdev, &value, 1); }
BOOL WriteSpoolU16(VtPdev* pdev, WORD value) {
    BYTE b[2];
    Put16(b, value);
    return WriteSpoolBytes(pdev, b, 2);
}
BOOL WriteSpoolU32(VtPdev* pdev, DWORD value) {
    BYTE b[4];
    Put32(b, value);
    return WriteSpoolBytes(pdev, b, 4);
}

BOOL BeginPackedRecord(VtPdev* pdev, BYTE opcode, BYTE codec, DWORD* sizeOffset) {
    BYTE head[3] = {opcode, 0xFF, codec};
    if (!WriteSpoolBytes(pdev, head, 3)) return FALSE;
    *sizeOffset = pdev->job.stats.fileOffset;
    pdev->job.lastOpcode = opcode;
    if (!WriteSpoolU32(pdev, 0)) return FALSE;
    return codec == kCodecNone || WriteSpoolU32(pdev, 0);
}

BOOL BeginRecord(VtPdev* pdev, BYTE opcode, DWORD n, BOOL noDeflate) {
    VtJob& job = pdev->job;
    if (job.failed) return FALSE;
    job.lastOpcode = opcode;
    job.stats.largestRecord = std::max(job.stats.largestRecord, n);
    if (n <= 253) {
        BYTE head[2] = {opcode, BYTE(n)};
        return WriteSpoolBytes(pdev, head, 2);
    }
    if (!noDeflate && (pdev->settings.Compression() & kSwitchDeflate)) {
        if (!BeginPackedRecord(pdev, opcode, kCodecDeflate, &job.packSizeOffset)) return FALSE;
        if (!ReadyDeflater(job)) return FailJob(pdev);
        job.packing = true;
        job.packUnpacked = 0;
        return TRUE;
    }
    if (n <= 0xFFFF) {
        BYTE head[4] = {opcode, 0xFE, BYTE(n), BYTE(n >> 8)};
        return WriteSpoolBytes(pdev, head, 4);
    }
    BYTE head[7] = {opcode, 0xFF, kCodecNone};
    Put32(head + 3, n);
    return WriteSpoolBytes(pdev, head, 7);
}

BOOL EndRecord(VtPdev* pdev) {
    VtJob& job = pdev->job;
    if (!job.packing) return !job.failed;
    DWORD start = job.packSizeOffset + 8;  // the packed bytes begin behind both size fields
    BOOL ok = !job.failed && Deflate(pdev, nullptr, 0, Z_FINISH);
    ClosePackStream(job);
    if (!ok) return FailJob(pdev);
    return PatchU32(pdev, job.packSizeOffset, job.stats.fileOffset - start) &&
           PatchU32(pdev, job.packSizeOffset + 4, job.packUnpacked);
}

BOOL WriteRecord(VtPdev* pdev, BYTE opcode, DWORD n, const void* payload) {
    return BeginRecord(pdev, opcode, n, FALSE) && WriteSpoolBytes(pdev, payload, n) && EndRecord(pdev);
}

namespace {

// The job is handed over whole: its bytes and its name are on the disk before the
// dispatcher may take it, so that no crash leaves a job said to be printed empty or
// without its name. A failure is reported as the job file's own writes report theirs.
BOOL FlushHandedOverJob(VtPdev* pdev) {
    VtJob& job = pdev->job;
    const int fd = orv::FileDescriptor(job.jobFile->GetHandle());
    std::string native;
    if (fd >= 0 && orv::FlushFileData(fd) && orv::ToNativePath(std::u16string(job.jobFile->GetPath()), native) &&
        orv::FlushFolderOf(native))
        return TRUE;
    orv::SetLastErrorFromErrno();
    ErrorBoxId(IDS_FILE_WRITE_FAILED, job.jobFile->GetPath(), GetLastErrorText());
    return FailJob(pdev);
}

// Appends `size` bytes of the open file `fd` from `offset` on to the job file, copied by
// the kernel where the file systems let it. A failure is reported as the job file's own
// writes report theirs.
BOOL CopyFileBytes(VtPdev* pdev, int fd, size_t offset, size_t size) {
    VtJob& job = pdev->job;
    auto fail = [&](DWORD error) {
        SetLastError(error);
        ErrorBoxId(IDS_FILE_WRITE_FAILED, job.jobFile ? job.jobFile->GetPath() : TEXT(""), GetLastErrorText());
        return FailJob(pdev);
    };
    HANDLE handle = job.jobFile ? job.jobFile->GetHandle() : INVALID_HANDLE_VALUE;
    const int out = handle == INVALID_HANDLE_VALUE ? -1 : orv::FileDescriptor(handle);
    LARGE_INTEGER at{}, zero{};
    if (out < 0 || !SetFilePointerEx(handle, zero, &at, FILE_CURRENT)) return fail(ERROR_INVALID_HANDLE);
    loff_t from = loff_t(offset), to = at.QuadPart;
    bool kernel = true;
    std::vector<BYTE> buffer;
    for (size_t left = size; left > 0;) {
        ssize_t n = kernel ? copy_file_range(fd, &from, out, &to, left, 0) : -1;
        if (n < 0 && kernel && (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP)) {
            kernel = false;  // across file systems that cannot: through a buffer
            buffer.resize(std::min<size_t>(size, 1 << 20));
        }
        if (!kernel) {
            n = pread(fd, buffer.data(), std::min(left, buffer.size()), from);
            if (n > 0) {
                const ssize_t wrote = pwrite(out, buffer.data(), size_t(n), to);
                if (wrote != n) return fail(wrote < 0 ? orv::Win32ErrorFromErrno(errno) : ERROR_HANDLE_DISK_FULL);
                from += n, to += n;
            }
        }
        // Nothing more to read: the kept file was cut short under us.
        if (n == 0) return fail(ERROR_HANDLE_EOF);
        if (n < 0) return fail(orv::Win32ErrorFromErrno(errno));
        left -= size_t(n);
    }
    at.QuadPart = to;
    if (!SetFilePointerEx(handle, at, nullptr, FILE_BEGIN)) return fail(GetLastError());
    job.stats.fileOffset += DWORD(size);
    return TRUE;
}

}  // namespace

BOOL WriteKeptRecord(VtPdev* pdev, BYTE opcode, const PackedParts& parts, const ORV_FILE_IDENTITY* file) {
    VtJob& job = pdev->job;
    DWORD n = 0;
    for (const auto& part : parts) n += DWORD(part.second);
    auto write = [&] {
        if (!BeginRecord(pdev, opcode, n, FALSE)) return FALSE;
        for (const auto& [data, size] : parts)
            if (!WriteSpoolBytes(pdev, data, DWORD(size))) return FALSE;
        return EndRecord(pdev);
    };
    if (n < kKeptRecordMin || n > kKeptRecordMax || !(pdev->settings.Compression() & kSwitchDeflate) || job.failed)
        return write();
    BOOL written = FALSE;
    // What BeginRecord and EndRecord would have written around the same bytes.
    auto writeHead = [&](size_t size) {
        BYTE head[11] = {opcode, 0xFF, kCodecDeflate};
        Put32(head + 3, DWORD(size));
        Put32(head + 7, n);
        job.lastOpcode = opcode;
        job.stats.largestRecord = std::max(job.stats.largestRecord, n);
        return WriteFileBytes(pdev, head, sizeof head);
    };
    if (file ? UseKeptFileRecord(parts, *file,
                                 [&](int fd, size_t offset, size_t size) {
                                     written = writeHead(size) && CopyFileBytes(pdev, fd, offset, size);
                                 })
             : UsePackedRecord(parts, [&](const BYTE* packed, size_t size) {
                   written = writeHead(size) && WriteFileBytes(pdev, packed, DWORD(size));
               }))
        return written;
    std::vector<BYTE> packed;
    job.packCopy = &packed;
    const BOOL ok = write();
    job.packCopy = nullptr;
    if (ok && file) KeepFileRecord(parts, *file, packed);
    else if (ok) KeepPackedRecord(parts, packed);
    return ok;
}

BOOL WriteStringRecordW(VtPdev* pdev, BYTE opcode, const std::u16string& text) {
    std::vector<BYTE> payload(2 * text.size() + 2, 0);
    for (size_t i = 0; i < text.size(); ++i) Put16(&payload[2 * i], text[i]);
    return WriteRecord(pdev, opcode, static_cast<DWORD>(payload.size()), payload.data());
}

BOOL PatchU32(VtPdev* pdev, DWORD offset, DWORD value) {
    File* file = pdev->job.jobFile.get();
    BYTE b[4];
    Put32(b, value);
    if (!file || !file->PushPosition()) return FailJob(pdev);
    BOOL ok = file->Seek(static_cast<LONG>(offset), FILE_BEGIN) && file->Write(b, 4);
    ok = file->PopPosition() && ok;
    return ok ? TRUE : FailJob(pdev);
}

// ---- document and pages ----

BOOL StartDocument(VtPdev* pdev, LPCWSTR name, DWORD jobId) {
    VtJob& job = pdev->job;
    if (name) {
        WCHAR title[256] = {};
        StrCopyBounded(title, 256, name);
        CleanDocumentTitle(title);
        job.documentName = title;
    }
    if (!job.dispatcherJob) job.dispatcherJob = std::make_unique<CDispatcherJob>();
    bool registered = job.dispatcherJob->StartDoc(pdev->printer, false, pdev->deviceName.c_str(),
                                                  &pdev->settings.xdm.dm, jobId, job.documentName.c_str());
    auto fail = [&]() -> BOOL {
        FreeJobFile(job, true);
        if (job.jobId) {
            job.dispatcherJob->Abort();
            job.jobId = 0;
        }
        return FailJob(pdev);
    };
    if (!registered) return fail();
    job.jobId = jobId;
    FreeJobFile(job, true);

    std::u16string path;
    job.dispatcherJob->GetJobFileName(path);
    auto file = std::make_unique<File>();
    if (path.empty() || !file->Create(path.c_str())) return fail();
    if (!HoldJobFile(job, path)) {
        WCHAR own[MAX_PATH] = {};
        if (!GetTempFileNameDefault(own) || !file->Create(own) || !HoldJobFile(job, own)) return fail();
    }
    file->SetWriteBuffer(1 << 16);
    job.jobFile = std::move(file);

    static DWORD serials = 0;
    if (++serials == 0) serials = 1;
    job.serial = serials;
    job.failed = 0;
    job.lastOpcode = 0;
    job.lastPatBltRect = {};
    job.lastRop = 0;
    job.stats = VtDocStats{};
    job.pageBlocks.clear();
    job.pageBlocks.push_back(std::make_unique<VtPageBlock>());
    job.curPageEntry = nullptr;

    BYTE version[6];
    Put32(version, kFormatVersion);
    Put16(version + 4, kProductVersion);
    if (!WriteSpoolU32(pdev, VT_SIGNATURE) || !WriteRecord(pdev, VTOP_VERSION, 6, version) ||
        !WriteRecord(pdev, VTOP_STARTDOC, 0, nullptr))
        return fail();
    job.docContentPortrait = kEmptyRect;
    job.docContentLandscape = kEmptyRect;
    // A path bracket an earlier job left open must not swallow this job's drawing.
    job.pathDepth = 0;
    job.documentOpen = 1;
    job.pageStart = 0;
    job.pageCount = 0;
    return TRUE;
}

BOOL StartPageRecord(VtPdev* pdev) {
    VtJob& job = pdev->job;
    // A job that never started (no name and no id) has no file and no page table.
    if (!job.documentOpen || !job.jobFile || job.pageBlocks.empty()) return FALSE;
    if (job.pageStart) return TRUE;  // a page is already open
    if (job.pageBlocks.back()->count == kPageBlockEntries) {
        auto block = std::unique_ptr<VtPageBlock>(new (std::nothrow) VtPageBlock);
        if (!block) {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return FailJob(pdev);
        }
        job.pageBlocks.push_back(std::move(block));
    }
    VtPageBlock& block = *job.pageBlocks.back();
    VtTocPage& entry = block.entries[block.count++];
    const DriverSettings& s = pdev->settings;
    LONG width = s.PaperWidthDev(), height = s.PaperHeightDev();
    RECT margins = s.MarginsDev();
    RECTL printable = {margins.left, margins.top, width - margins.right, height - margins.bottom};
    entry = VtTocPage{};
    entry.offset = job.stats.fileOffset;
    entry.paper = s.PaperNumber();
    entry.orientation = BYTE(s.Orientation());
    entry.paperWidth = ClampCoordinate(width);
    entry.paperHeight = ClampCoordinate(height);
    entry.printable = ToSrect(printable, true);
    entry.content = kEmptyRect;
    job.curPageEntry = &entry;
    job.pageBox = {0, 0, SHORT(entry.printable.right - entry.printable.left),
                   SHORT(entry.printable.bottom - entry.printable.top)};
    job.pageContent = kEmptyRect;
    if (!WriteRecord(pdev, VTOP_STARTPAGE, 0, nullptr)) return FALSE;
    job.pageStart = job.stats.fileOffset;
    ResetClipCache(pdev);
    job.curState = VtState{};
    job.curTextState = VtTextState{};
    return TRUE;
}

void EndPageRecord(VtPdev* pdev) {
    VtJob& job = pdev->job;
    if (!job.pageStart || !job.curPageEntry) return;
    job.pageCount += 1;
    job.pageStart = 0;
    // A page once ended is on disk, whatever becomes of the program afterwards.
    if (WriteRecord(pdev, VTOP_ENDPAGE, 0, nullptr) && !job.jobFile->Flush()) FailJob(pdev);
    job.curPageEntry->content = job.pageContent;
    if (pdev->settings.Orientation() == DMORIENT_PORTRAIT)
        job.docContentPortrait = Union(job.docContentPortrait, job.pageContent);
    else
        job.docContentLandscape = Union(job.docContentLandscape, job.pageContent);
    job.curPageEntry = nullptr;
}

namespace {

BOOL WriteTrailer(VtPdev* pdev) {
    VtJob& job = pdev->job;
    if (!WriteRecord(pdev, VTOP_ENDDOC, 0, nullptr) || !WriteRecord(pdev, VTOP_END, 0, nullptr)) return FALSE;
    DWORD tocOffset = job.stats.fileOffset;
    std::vector<BYTE> toc(VT_TOC_HEADER_SIZE + VT_TOC_PAGE_SIZE * job.pageCount);
    BYTE* p = toc.data();
    Put16(p, 5);
    Put32(p + 2, tocOffset < kReferenceLimit ? VT_TOC_OFFSET_IDS : 0);
    // The largest record counts the table itself and the trailer's records after it.
    WCHAR application[261] = {};
    if (std::string name = pdev->settings.Application(); !name.empty()) AnsiToWide(application, 261, name.c_str());
    DWORD largest = std::max<DWORD>(job.stats.largestRecord, DWORD(toc.size()));
    largest = std::max<DWORD>(largest, DWORD(2 * job.documentName.size() + 2));
    largest = std::max<DWORD>(largest, DWORD(2 * std::char_traits<char16_t>::length(application) + 2));
    for (const std::u16string& aliases : job.fontAliases) largest = std::max<DWORD>(largest, DWORD(2 * aliases.size()));
    Put32(p + 6, largest);
    Put32(p + 10, job.stats.brushes);
    Put32(p + 14, job.stats.fonts);
    Put32(p + 18, job.stats.fontFiles);
    Put32(p + 22, job.stats.largestPathPoints);
    Put32(p + 26, job.stats.largestClipRects);
    Put16(p + 30, pdev->settings.Resolution());
    PutSrect(p + 32, job.docContentPortrait);
    PutSrect(p + 40, job.docContentLandscape);
    Put32(p + 48, job.pageCount);
    BYTE* at = p + VT_TOC_HEADER_SIZE;
    DWORD listed = 0;
    for (const auto& block : job.pageBlocks)
        for (int i = 0; i < block->count && listed < job.pageCount; ++i, ++listed, at += VT_TOC_PAGE_SIZE) {
            const VtTocPage& e = block->entries[i];
            Put32(at, e.offset);
            Put16(at + 4, WORD(e.paper));
            at[6] = e.orientation;
            at[7] = e.flags;
            Put16(at + 8, WORD(e.paperWidth));
            Put16(at + 10, WORD(e.paperHeight));
            PutSrect(at + 12, e.printable);
            PutSrect(at + 20, e.content);
        }
    if (!WriteRecord(pdev, VTOP_TOC, static_cast<DWORD>(toc.size()), toc.data())) return FALSE;
    if (!job.documentName.empty() && !WriteStringRecordW(pdev, VTOP_DOCNAME, job.documentName)) return FALSE;
    if (application[0] && !WriteStringRecordW(pdev, VTOP_MODULENAME, application)) return FALSE;
    for (const std::u16string& aliases : job.fontAliases) {
        std::vector<BYTE> payload(2 * aliases.size());
        for (size_t i = 0; i < aliases.size(); ++i) Put16(&payload[2 * i], aliases[i]);
        if (!WriteRecord(pdev, VTOP_FONTALIASES, static_cast<DWORD>(payload.size()), payload.data())) return FALSE;
    }
    BYTE end[4];
    Put32(end, tocOffset);
    return WriteRecord(pdev, VTOP_TRAILEREND, 4, end) && job.jobFile->Flush() && FlushHandedOverJob(pdev);
}

}  // namespace

BOOL EndDocument(VtPdev* pdev) {
    VtJob& job = pdev->job;
    // The trailer is never deflated, so a reader finds record 38 at the end of the file.
    WORD compression = pdev->settings.Compression();
    pdev->settings.Compression() = 0;
    bool open = job.jobFile && job.documentOpen;
    bool ok = false;
    if (open && !job.failed) ok = WriteTrailer(pdev) && !job.failed;
    else if (job.jobFile && !job.documentOpen && !job.failed) ok = true;
    pdev->settings.Compression() = compression;

    ClosePackStream(job);
    std::u16string path = job.jobFile ? std::u16string(job.jobFile->GetPath()) : std::u16string();
    bool handOver = open && ok && job.pageCount > 0;
    const bool noPages = open && ok && job.pageCount == 0;
    // A job that failed, was cut off or has no page leaves no file behind.
    FreeJobFile(job, !handOver);

    job.pageBlocks.clear();
    job.curPageEntry = nullptr;
    for (VtFontFileEntry& entry : job.fontFiles) entry.reference = 0;
    job.stats = VtDocStats{};
    job.failed = 0;
    job.documentOpen = 0;
    job.pageStart = 0;
    job.pageCount = 0;

    BOOL result = ok;
    if (handOver) {
        // Not delivered, the complete job stays where it is, listed for the next start of
        // the dispatcher.
        if (job.dispatcherJob && job.dispatcherJob->EndDoc(path.c_str())) job.jobId = 0;
        else result = FALSE;
    }
    ReleaseJobFile(job);
    // A program that printed nothing reports success: its user learns why no PDF comes.
    if (noPages && job.dispatcherJob) job.dispatcherJob->TellNoPages();
    if (job.jobId) {
        if (job.dispatcherJob) job.dispatcherJob->Abort();
        job.jobId = 0;
    }
    return result;
}

void CleanupJob(VtPdev* pdev) {
    VtJob& job = pdev->job;
    if (job.jobId && job.dispatcherJob) job.dispatcherJob->Abort();
    job.jobId = 0;
    job.documentOpen = 0;
    EndDocument(pdev);
}

// ---- hooks ----

namespace {

// The document name of a spooler job (at most 255 characters); empty when the spooler
// has no such job or no name for it.
std::u16string SpoolerDocumentName(HANDLE printer, DWORD jobId) {
    if (!printer || !jobId) return {};
    DWORD needed = 0;
    GetJobW(printer, jobId, 2, nullptr, 0, &needed);
    if (needed < sizeof(JOB_INFO_2W)) return {};
    std::vector<BYTE> buffer(needed);
    if (!GetJobW(printer, jobId, 2, buffer.data(), needed, &needed)) return {};
    const auto* info = reinterpret_cast<const JOB_INFO_2W*>(buffer.data());
    if (!info->pDocument) return {};
    std::u16string name = info->pDocument;
    if (name.size() > 255) name.resize(255);
    return name;
}

}  // namespace

BOOL DrvStartDoc(SURFOBJ* surface, LPWSTR docName, DWORD jobId) {
    VtPdev* pdev = GetPdev(surface, true, true);
    if (!pdev) return FALSE;
    if (pdev->job.documentOpen) return TRUE;
    if ((!docName || !*docName) && !jobId) return TRUE;
    // The spooler's record of the job names the document as the spooler shows it.
    std::u16string spooled = SpoolerDocumentName(pdev->printer, jobId);
    if (!StartDocument(pdev, spooled.empty() ? docName : spooled.c_str(), jobId)) return FailJob(pdev);
    return TRUE;
}

BOOL DrvStartPage(SURFOBJ* surface) {
    VtPdev* pdev = GetPdev(surface, true, false);
    if (!pdev) return FALSE;
    if (!StartPageRecord(pdev)) return FailJob(pdev);
    return TRUE;
}

BOOL DrvSendPage(SURFOBJ* surface) {
    VtPdev* pdev = GetPdev(surface, true, false);
    if (!pdev) return FALSE;
    EndPageRecord(pdev);
    return TRUE;
}

BOOL DrvEndDoc(SURFOBJ* surface, FLONG flags) {
    VtPdev* pdev = GetPdev(surface, true, true);
    if (!pdev) return FALSE;
    if (flags & ED_ABORTDOC) pdev->job.failed = 1;
    DWORD jobId = pdev->job.jobId;
    BOOL ended = EndDocument(pdev);
    const DWORD error = GetLastError();
    // The job file went to the dispatcher (or waits for it): the spooler's job never
    // reaches the port.
    if (jobId && pdev->printer) SetJobW(pdev->printer, jobId, 0, nullptr, JOB_CONTROL_CANCEL);
    if (!ended) SetLastError(error);  // the printing program learns why its job was not taken
    // An abort asked for is done once the job is withdrawn: nothing of it failed.
    return (flags & ED_ABORTDOC) ? TRUE : ended;
}
