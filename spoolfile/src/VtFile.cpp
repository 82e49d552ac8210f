// CVtFile: opening, record reading, trailer and table of contents, names, brushes and
// fonts. The play loop is in VtPlay.cpp, mapping and text services in VtServices.cpp.
#include "VtFile.h"

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

#include "Codec.h"
#include "PackedEntry.h"
#include "PaperList.h"
#include "PrinterResolution.h"
#include "CodePageText.h"
#include "TitleUtil.h"
#include "Ttf.h"
#include "ErrorReport.h"
#include "MemoryShortage.h"
#include "VtBytes.h"
#include "VtText.h"
#include "StringIds.h"

namespace {

// Deflate cannot expand data by more than about 1032:1, so no honest record unpacks to
// more than this; it keeps a lying length from sizing a huge buffer.
uint64_t MaxInflated(DWORD stored) { return uint64_t{stored} * 1032 + 1024; }

// Anything past 511 characters is cut: vsnprintf writes no further than the array and terminates
// it, so a long path shortens a message but cannot overrun the buffer.
std::string Format(const char* format, ...) {
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return text;
}

// The system's text for the last error, without trailing line breaks and full stop.
std::string SystemErrorText() {
    // The last error is fetched before anything else, as later system calls may overwrite it. With
    // no error, or one the system has no text for, the result is empty, and ReportError then
    // leaves out its system part.
    DWORD code = GetLastError();
    if (code == 0) return {};
    char text[256] = {};
    if (!FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, text,
                        sizeof text, nullptr))
        return {};
    std::string s = text;
    while (!s.empty() && (s.back() == '\r' || s.back() == '\n')) s.pop_back();
    if (!s.empty() && s.back() == '.') s.pop_back();
    return s;
}

void CopyBounded(char* out, size_t size, const char* text) { StrCopyBounded(out, static_cast<int>(size), text); }

}  // namespace

CVtFile::CVtFile(BOOL measurementContext, BOOL fontFileOption) : fontFileOption_(fontFileOption) {
    // The screen DC belongs to the reader object, not to the open file: Close leaves it alone, so
    // several files can be opened one after another with it. The destructor gives it back.
    if (measurementContext) measureDc_ = GetDC(nullptr);
    char host[64] = {};
    // The length passed is one short of the array, which starts zeroed, so the last byte stays
    // zero and a host name that fills the room is still terminated.
    if (gethostname(host, sizeof host - 1) == 0) CopyBounded(computerName_, sizeof computerName_, host);
    ResetState();
}

CVtFile::~CVtFile() {
    Close();
    ReleaseMeasureFont();
    if (measureDc_) ReleaseDC(nullptr, measureDc_);
}

// Puts back what belongs to one open file. Close calls it last, because it clears path_ and
// emptyOpen_, which Close still needs for deleting the file. The last error texts, the notices,
// readWrite_ and insideContainer_ are left alone: a caller can still read why Open failed, and the
// container guard outlives the nested Open.
void CVtFile::ResetReader() {
    emptyOpen_ = false;
    path_[0] = 0;
    shown_.clear();
    version_ = versionFlags_ = 0;
    driverVersion_ = 0;
    unicode_ = FALSE;
    toc_.reset();
    deletedPages_ = 0;
    jobName_[0] = printToFile_[0] = auxName_[0] = 0;
    appData_.clear();
    // Swapping with a temporary gives the memory back, where clear() could keep the capacity of a
    // huge record. It leaves record_.payload pointing at nothing, so record_ is reset just below.
    // points_ is emptied the same way.
    LargeBuffer().swap(buffer_);
    packed_.Clear();
    record_ = VtRecord{};
    std::vector<POINT>().swap(points_);
    objectsScanned_ = FALSE;
    docState_ = 0;
    currentPage_ = -1;
    pageEntry_ = VtTocPage{};
    stop_ = FALSE;
    InitXdmDefaults(nullptr, &settings_);
    settings_.xp.AppName[0] = 0;  // the job's application is unknown until the file names it
    stats_ = VtOpcodeStats{};
    brushes_.clear();
    ReleaseMeasureFont();
    fonts_.clear();
    fontReferences_.clear();
    currentFont_ = -1;
    // The fonts the job carried go with it.
    RemoveEmbeddedFontFiles(DetachEmbeddedFonts());
    recordCallback_ = nullptr;
    recordUser_ = 0;
    textCallback_ = nullptr;
    textUser_ = 0;
    strings_.clear();
    firstFontAliasRecord_ = 0;
    trailerStale_ = FALSE;
    busy_ = 0;
    keptTrailer_.clear();
    fileSize_ = 0;
    undecodableTold_ = false;
}

// The handle is closed before the file is deleted. An empty file has no handle by now, so
// emptyOpen_ stands in for it and lets delete-on-close work there too. Calling this with nothing
// open does no harm: no handle is closed, no file is deleted and the fields are reset again.
void CVtFile::Close() {
    readAhead_.Reset();
    if (file_ != INVALID_HANDLE_VALUE) CloseHandle(file_);
    if ((file_ != INVALID_HANDLE_VALUE || emptyOpen_) && deleteMode_ == 2 && path_[0]) DeleteFileA(path_);
    file_ = INVALID_HANDLE_VALUE;
    deleteMode_ = 0;
    ResetReader();
}

// Hands the open file to the caller, who must close the handle. It is taken out of file_, and the
// delete mode dropped, before Close runs; otherwise Close would shut the handle and might delete
// the file.
HANDLE CVtFile::DetachHandle() {
    HANDLE h = file_;
    file_ = INVALID_HANDLE_VALUE;
    deleteMode_ = 0;
    Close();
    return h;
}

// Asks the system for the present size, unlike fileSize_, which Open stores for the bounds checks.
// No open file and a failed query both give 0, so 0 does not prove that the file is empty.
DWORD CVtFile::GetFileSize() {
    if (file_ == INVALID_HANDLE_VALUE) return 0;
    DWORD size = ::GetFileSize(file_, nullptr);
    return size == INVALID_FILE_SIZE ? 0 : size;
}

// Closes the previous file, then reads signature and version, the trailer with its table of
// contents, and the objects if they are needed at once; a trailer rewrite put off meanwhile comes
// last. The path must not be this object's own path_, because Close empties that before the path
// is used.
BOOL CVtFile::Open(const char* path, BOOL readWrite, BOOL deleteOnClose, unsigned* entryCount) {
    if (entryCount) *entryCount = 0;
    Close();
    lastErrorCode_ = 0;
    lastErrorText_.clear();
    lastErrorMessage_.clear();
    silentEof_ = false;
    readWrite_ = readWrite;
    file_ = CreateFileA(path, GENERIC_READ | (readWrite ? GENERIC_WRITE : 0), FILE_SHARE_READ | FILE_SHARE_WRITE,
                        nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    // Messages name the file as its user knows it, by its Linux path, not as "Z:\..." or "C:\...".
    std::string native;
    shown_ = orv::ToNativePath(std::string(path), native) ? native : std::string(path);
    if (file_ == INVALID_HANDLE_VALUE) {
        std::string system = SystemErrorText();
        lastErrorCode_ = 4;
        lastErrorText_ = lastErrorMessage_ = Format("could not open %s: %s", shown_.c_str(), system.c_str());
        ErrorBoxId(IDS_FILE_OPEN_FAILED, shown_.c_str(), ::GetLastErrorText());
        return FALSE;
    }
    CopyBounded(path_, sizeof path_, path);
    BOOL ok = FALSE;
    DWORD size = ::GetFileSize(file_, nullptr);
    if (size == INVALID_FILE_SIZE) {
        ReportFileError(3);
    } else if (size == 0) {
        // An empty file opens successfully but without a handle or a table of contents, so the
        // page queries report no pages. emptyOpen_ remembers it for Close.
        CloseHandle(file_);
        file_ = INVALID_HANDLE_VALUE;
        emptyOpen_ = true;
        deleteMode_ = deleteOnClose ? 2 : 0;
        return TRUE;
    } else {
        fileSize_ = size;
        int start = ReadSignatureAndVersion(entryCount);
        // Both results are finished already. A container left open keeps the delete mode 0 that
        // Close set, so it survives closing. For an extracted entry the nested Open has done the
        // whole job and set delete mode 2; going on would replace that with the caller's choice
        // for the container and leave the extracted file behind.
        if (start == kContainerLeftOpen || start == kEntryOpened) return TRUE;
        // While busy_ is above zero, UpdateDeletedState marks the trailer as stale but does not
        // rewrite it. FinishPendingRewrite does that below, once the count is back down and the
        // reading is over.
        ++busy_;
        ok = start && ReadTrailer();
        // With VT_TOC_OFFSET_IDS set the scan of all objects is skipped here, and a brush is
        // fetched by EnsureBrush when a state record first refers to it. Without the flag the
        // objects are gathered before any page is asked for.
        if (ok && toc_ && !(toc_->flags & VT_TOC_OFFSET_IDS)) ok = ParseObjects();
        --busy_;
        if (ok) ok = FinishPendingRewrite();
    }
    if (!ok) {
        // ReadRecord notes the end of the file at a record boundary without showing it. Here that
        // made the open fail, so the stored text is shown now. Other read errors have been shown
        // already and have cleared silentEof_, which keeps the user from seeing two boxes.
        if (silentEof_) ShowError(lastErrorCode_, lastErrorText_);
        // A file that cannot be read is kept, whatever the caller asked, so that nothing
        // is lost with it.
        deleteMode_ = 0;
        Close();
        return FALSE;
    }
    deleteMode_ = deleteOnClose ? 2 : 0;
    return TRUE;
}

// Returns FALSE on failure, TRUE for a spool file, or one of the two container codes that Open
// treats as finished. Reading the signature leaves the position at offset 4, where the version
// record must start, so ReadRecord can follow without a seek.
int CVtFile::ReadSignatureAndVersion(unsigned* entryCount) {
    BYTE signature[4];
    if (!Seek(0) || !ReadExact(signature, 4)) return FALSE;
    // The number is little-endian. The top byte is widened to DWORD before the shift, since a byte
    // of 0x80 or more shifted by 24 would not fit a signed int. The other 32-bit fields put
    // together by hand are read the same way.
    DWORD value = signature[0] | signature[1] << 8 | signature[2] << 16 | static_cast<DWORD>(signature[3]) << 24;
    if (value == VT_CONTAINER_SIGNATURE) return OpenContainer(entryCount);
    if (value != VT_SIGNATURE) {
        ReportError(6, shown_.c_str(), "the file signature is incorrect");
        return FALSE;
    }
    const bool read = ReadRecord(VT_READ_WHOLE);
    // An error that was shown already ends it here. The silent end of file goes on to the version
    // message: in a file of just the four signature bytes, ReadRecord finds offset 4 equal to the
    // file size, and the user is told that the version is missing.
    if (!read && !silentEof_) return FALSE;
    if (!read || record_.opcode != VTOP_VERSION || record_.bytesRead < 4) {
        ReportError(6, shown_.c_str(), "missing or incorrect version number");
        return FALSE;
    }
    VtBytes in(record_.payload, record_.bytesRead);
    DWORD word = 0;
    in.U32(word);
    // One word holds both the version number and flag bits, split here by the mask. version_ must
    // be set before the next record is read, because ReadRecord decides by it whether a long
    // header has a codec byte and an unpacked length.
    version_ = word & VT_VERSION_MASK;
    versionFlags_ = word & ~VT_VERSION_MASK;
    unicode_ = (word & VT_VERSION_UNICODE) != 0;
    // The driver version is optional: a payload of 4 or 5 bytes leaves it at the 0 set by
    // ResetReader.
    if (record_.bytesRead >= 6) in.U16(driverVersion_);
    return TRUE;
}

// A packed job container: with an entry count asked for, the container stays open for a
// CVtContainerReader; otherwise its first entry is extracted and opened in its place, and
// the extracted file is deleted when the reader closes. The container itself is kept.
int CVtFile::OpenContainer(unsigned* entryCount) {
    DWORD count = GetPackedEntryCount(file_);
    if (count == 0) return FALSE;
    if (entryCount) {
        *entryCount = count;
        return kContainerLeftOpen;
    }
    char entry[MAX_PATH];
    // An entry is a spool file; a container inside a container is refused, so that a
    // crafted file cannot nest without end.
    if (insideContainer_ || !ExtractPackedEntry(file_, 0, entry, nullptr)) {
        ReportError(6, shown_.c_str(), "could not extract file");
        return FALSE;
    }
    CloseHandle(file_);
    file_ = INVALID_HANDLE_VALUE;
    // The nested Open begins with Close, which does not touch this flag, so it still holds when
    // the entry's signature is read. An entry that is itself a container is then refused instead
    // of being extracted.
    insideContainer_ = true;
    BOOL opened = Open(entry, readWrite_, TRUE);
    insideContainer_ = false;
    if (!opened) {
        // A failed Open keeps its file and drops the delete mode. This one is a copy extracted
        // above, so it is removed here.
        DeleteFileA(entry);
        return FALSE;
    }
    return kEntryOpened;
}

// ---------------------------------------------------------------------------------------
// Errors

void CVtFile::ReportError(int code, const char* text1, const char* text2) {
    // Codes 1 and 5 fix the cause themselves. Other codes take nextErrorCause_, which
    // ReportFileError sets just before calling. It serves for one report and goes back to Bytes,
    // so that a later damage report is not taken for a system error.
    lastErrorCause_ = code == 1 ? ErrorCause::Memory : code == 5 ? ErrorCause::System : nextErrorCause_;
    nextErrorCause_ = ErrorCause::Bytes;
    std::string text = Format("VtFile error %d occurred in CVtFile.", code);
    if (text1 && *text1) text += std::string("\n\nDescription: ") + text1;
    if (text2 && *text2) text += std::string("\n\nSystem error: ") + text2;
    // The one-line form names the file, and the record being read when the text does not.
    std::string message = text1 && *text1 ? text1 : shown_.c_str();
    // When the first text is merely the file name, the offset is added to show where reading
    // stopped. For "job.spl" and a record at 0x4a0 the message becomes "job.spl, record at offset
    // 000004a0: the file ends inside a record". Texts that name their record, as those of
    // BadRecord do, are left as they are.
    if (std::strcmp(message.c_str(), shown_.c_str()) == 0 && record_.recordOffset != 0)
        message += Format(", record at offset %08x", record_.recordOffset);
    if (text2 && *text2) message += std::string(": ") + text2;
    silentEof_ = false;
    lastErrorMessage_ = message;
    ShowError(code, text);
}

void CVtFile::ShowError(int code, const std::string& text) {
    silentEof_ = false;
    lastErrorCode_ = code;
    lastErrorText_ = text;
    // A damaged file is no internal error: the box says what is wrong with which file
    // first, in the words the tools use, and the reader's error number after it.
    if (lastErrorMessage_.empty()) {
        ErrorBoxText(text.c_str());
        return;
    }
    // Memory that ran short is said as such (or left to the caller that tells it).
    if (lastErrorCause_ == ErrorCause::Memory) {
        ReportNoMemory(lastErrorMessage_.c_str());
        return;
    }
    const std::string box = lastErrorMessage_ + "\n\n(VtFile error " + std::to_string(code) + ")";
    ShowMessageBox(box.c_str(), MB_ICONERROR);
}

void CVtFile::ReportFileError(int code) {
    // The system's text is collected before the message is built, while the last error still
    // belongs to the call that failed.
    std::string system = SystemErrorText();
    nextErrorCause_ = ErrorCause::System;
    ReportError(code, shown_.c_str(), system.c_str());
}

// For trouble with another file while this one is open: the message names both, first the spool
// file, then the file at path with what happened to it.
void CVtFile::ReportFileError(int code, const char* path, const char* what) {
    std::string system = SystemErrorText();
    nextErrorCause_ = ErrorCause::System;
    ReportError(code, Format("%s: the file %s %s", shown_.c_str(), path, what).c_str(), system.c_str());
}

// Each text is shown once per reader object. Close does not empty notices_, so the same text is
// not shown again for a file opened later with this object.
void CVtFile::Notice(const std::string& text) {
    if (std::find(notices_.begin(), notices_.end(), text) != notices_.end()) return;
    notices_.push_back(text);
    ShowMessageBox(text.c_str(), MB_ICONWARNING);
}

// Always returns FALSE, so a check can report and fail in one statement. Opcode and offset come
// from record_, which must therefore still be the record at fault: in ConvertOldToc that may be a
// STARTDOC or STARTPAGE record read on the way.
BOOL CVtFile::BadRecord(const char* what) {
    std::string text = Format("%s: %s record at offset %08x is damaged", shown_.c_str(), VtOpcodeName(record_.opcode),
                              record_.recordOffset);
    if (what && *what) text += std::string(" (") + what + ")";
    ReportError(6, text.c_str(), nullptr);
    return FALSE;
}

// ---------------------------------------------------------------------------------------
// File access

BOOL CVtFile::Seek(DWORD offset) {
    // Passing a high half makes the offset an unsigned low half; without it, offsets from
    // 0x80000000 up would count as negative. The last error is cleared first because 0xFFFFFFFF
    // can be a valid position as well as the failure value, and the error code alone tells them
    // apart.
    LONG high = 0;
    SetLastError(NO_ERROR);
    DWORD low = SetFilePointer(file_, static_cast<LONG>(offset), &high, FILE_BEGIN);
    if (low == INVALID_SET_FILE_POINTER && GetLastError() != NO_ERROR) {
        ReportFileError(3);
        return FALSE;
    }
    return TRUE;
}

BOOL CVtFile::Tell(DWORD* offset) {
    LONG high = 0;
    SetLastError(NO_ERROR);
    DWORD low = SetFilePointer(file_, 0, &high, FILE_CURRENT);
    // Offsets are kept in 32 bits throughout the reader, so a position with a non-zero high half
    // is an error rather than something to cut short.
    if ((low == INVALID_SET_FILE_POINTER && GetLastError() != NO_ERROR) || high != 0) {
        ReportFileError(3);
        return FALSE;
    }
    *offset = low;
    return TRUE;
}

// Fills the whole buffer or fails. A failed read is reported with the system's text, a short one
// as a file that ends inside a record. Both are shown at once, so callers just return.
bool CVtFile::ReadExact(void* buffer, DWORD size) {
    DWORD got = 0;
    if (!readAhead_.Read(file_, buffer, size, &got)) {
        ReportFileError(4);
        return false;
    }
    if (got != size) {
        ReportError(4, shown_.c_str(), "the file ends inside a record");
        return false;
    }
    return true;
}

// Makes room for size bytes and points record_.payload at the buffer. Growing may move the buffer,
// so pointers taken from the payload earlier must not be used after this call. The buffer does not
// shrink between records; ResetReader frees it.
bool CVtFile::EnsureBuffer(uint64_t size) {
    if (size > 0xFFFFFFFFu) return BadRecord("it claims more than 4 GB");
    if (size > buffer_.size()) {
        // Growing keeps what was read: a record read in parts (a bitmap's head, then its
        // bits) must find its head where it left it.
        try {
            buffer_.resize(size);
        } catch (const std::bad_alloc&) {
            ReportError(1, Format("could not allocate opcode data buffer of %u bytes", static_cast<DWORD>(size)).c_str(),
                        nullptr);
            return false;
        }
    }
    record_.payload = buffer_.data();
    return true;
}

// Reads count more payload bytes behind those already read, and keeps four zero bytes
// behind them so that every string of the payload is terminated.
bool CVtFile::ReadPayload(DWORD count) {
    // For a payload stored unpacked, bytesRead and bytesLeft add up to the stored length, and this
    // keeps it so. Several calls append to each other: reading 40 and then 60 bytes of a 100-byte
    // record leaves bytesRead at 100 and bytesLeft at 0.
    if (count > record_.bytesLeft) return BadRecord("its contents are longer than the record");
    if (!EnsureBuffer(uint64_t{record_.bytesRead} + count + 4)) return false;
    if (count && !ReadExact(record_.payload + record_.bytesRead, count)) return false;
    record_.bytesRead += count;
    record_.bytesLeft -= count;
    std::memset(record_.payload + record_.bytesRead, 0, 4);
    return true;
}

// Expects the file position at the start of a record. The header is decoded and checked against
// the file size first; the manner then decides how much of the payload is loaded. After a partial
// read bytesLeft tells what is still in the file, and payloadOffset where the payload starts. Each
// call replaces record_ and reuses the buffer of the record before.
BOOL CVtFile::ReadRecord(VtReadManner manner) {
    record_ = VtRecord{};
    DWORD offset = 0;
    if (!Tell(&offset)) return FALSE;
    record_.recordOffset = offset;
    if (offset >= fileSize_) {
        // The end of the file at a record boundary: noted for the caller, shown only when
        // an open fails on it (a play that runs off the end is the caller's doing).
        lastErrorCode_ = 4;
        lastErrorText_ = Format("VtFile error 4 occurred in CVtFile.\n\nDescription: %s\n\nSystem error: the file "
                                "ends before its end record",
                                shown_.c_str());
        lastErrorMessage_ = Format("%s, offset %08x: the file ends before its end record", shown_.c_str(), offset);
        silentEof_ = true;
        return FALSE;
    }
    BYTE head[2];
    if (!ReadExact(head, 2)) return FALSE;
    record_.opcode = head[0];
    DWORD stored = head[1];
    DWORD headerSize = 2;
    BYTE lengthClass = 0;
    // A length byte up to 253 is the length itself, 254 announces a 16-bit length and 255 a 32-bit
    // one. The bytes 254, 0x2C, 0x01 after the opcode give 300 bytes behind a 4-byte header. The
    // longest header, packed in version 10 or later, has 2 + 1 + 4 + 4 = 11 bytes.
    if (head[1] == 254) {
        BYTE b[2];
        if (!ReadExact(b, 2)) return FALSE;
        stored = b[0] | b[1] << 8;
        headerSize += 2;
        lengthClass = 1;
    } else if (head[1] == 255) {
        BYTE b[4];
        if (version_ > 7) {
            if (!ReadExact(b, 1)) return FALSE;
            record_.codec = b[0];
            headerSize += 1;
        }
        if (!ReadExact(b, 4)) return FALSE;
        stored = b[0] | b[1] << 8 | b[2] << 16 | static_cast<DWORD>(b[3]) << 24;
        headerSize += 4;
        if (version_ > 9 && record_.codec != 0) {
            if (!ReadExact(b, 4)) return FALSE;
            record_.unpackedLength = b[0] | b[1] << 8 | b[2] << 16 | static_cast<DWORD>(b[3]) << 24;
            headerSize += 4;
        }
        // The class follows the size and not the form used, because the 32-bit form may carry a
        // short length, as it must for a small packed record. A 200-byte payload written that way
        // counts as class 0.
        lengthClass = stored <= 253 ? 0 : stored <= 65535 ? 1 : 2;
    }
    record_.lengthClass = lengthClass;
    record_.storedLength = stored;
    // The statistics count the bytes as stored, so packed records enter with their packed size.
    // They are taken from the header, before the bounds check and whatever the manner, and a
    // record read twice counts twice.
    stats_.opcode[record_.opcode].count++;
    stats_.opcode[record_.opcode].bytes += stored;
    stats_.lengthClass[lengthClass].count++;
    stats_.lengthClass[lengthClass].bytes += stored;

    record_.payloadOffset = offset + headerSize;
    record_.bytesLeft = stored;
    // The sum is taken in 64 bits. In 32 bits, a payload at 0xFFFFFF00 with a length of 0x200
    // would wrap to 0x100 and pass as lying inside the file.
    if (uint64_t{record_.payloadOffset} + stored > fileSize_) {
        ReportError(4, shown_.c_str(), Format("the record at offset %08x runs past the end of the file", offset).c_str());
        return FALSE;
    }
    // Even when no payload is read, record_.payload points at four zero bytes, so after a
    // successful read it is never null and reads as an empty string.
    if (!EnsureBuffer(4)) return FALSE;
    std::memset(record_.payload, 0, 4);
    if (manner == VT_READ_HEADER) return TRUE;
    // The object scan passes over the drawing: it lists a job's fonts without inflating or
    // reading its pages' records.
    if (manner == VT_READ_OBJECTS && !recordCallback_ && !VtIsObjectRecord(record_.opcode)) return TRUE;
    if (record_.codec != 0) {
        // If the short read does not apply or does not work out, the record is read whole below,
        // by file offset, so the failed attempt costs nothing but time.
        if (manner == VT_READ_OBJECTS && record_.opcode == VTOP_FONTFILE && ReadPackedCollectionHead()) return TRUE;
        return ReadPackedPayload();
    }

    const bool play = manner == VT_READ_PLAY || manner == VT_READ_OBJECTS;
    // For a play or an object scan just the head of a JPEG is loaded, or the whole record if it is
    // shorter. The rest stays in the file, counted in bytesLeft.
    if (play && record_.opcode == VTOP_JPEG) return ReadPayload(std::min(stored, VT_JPEG_HEAD_SIZE));
    if (play && record_.opcode == VTOP_DIB && stored >= VT_DIB_HEAD_SIZE) {
        if (!ReadPayload(VT_DIB_HEAD_SIZE)) return FALSE;
        VtDibHead head;
        ParseBitmapHead(record_.payload, record_.bytesRead, head, true);
        if (head.header.compression == 0) return ReadPayload(record_.bytesLeft);
        // A run-length bitmap leaves its coded bits in the file for the bitmap handler.
        if (head.header.sizeImage > record_.bytesLeft) return BadRecord("its image size exceeds the record");
        // Reads up to the coded bits, which are the last sizeImage bytes of the record. With 900
        // bytes left after the head and an image of 700, 200 are read now and 700 remain in
        // bytesLeft. The check above keeps the subtraction from wrapping.
        return ReadPayload(record_.bytesLeft - head.header.sizeImage);
    }
    return ReadPayload(stored);
}

// A compressed payload is inflated whole. Its size is bounded by the unpacked length of
// the header (format 10 and later) and by the table of contents' largest record, and it
// must come out at exactly that length: a short or damaged stream is an error.
BOOL CVtFile::ReadPackedPayload() {
    const DWORD stored = record_.storedLength;
    // The limit for the unpacked size comes from the table of contents, so a packed record cannot
    // be read before that table is known.
    if (!toc_) {
        ReportError(4, shown_.c_str(),
                    Format("the record at offset %08x is compressed, but no table of contents precedes it",
                           record_.recordOffset).c_str());
        return FALSE;
    }
    const bool knownLength = version_ > 9;
    if (knownLength && record_.unpackedLength > toc_->maxRecord)
        return BadRecord("it unpacks to more than the largest record of the file");
    // From version 10 on the header gives the length; before that there is just an upper limit,
    // the smaller of the largest record and what deflate could yield. For 100 stored bytes the
    // latter is 100 * 1032 + 1024 = 104224.
    uint64_t capacity = knownLength ? record_.unpackedLength : std::min<uint64_t>(toc_->maxRecord, MaxInflated(stored));
    if (capacity > MaxInflated(stored)) return BadRecord("its unpacked length cannot come from its data");
    // A record unpacked before is taken from packed_, found by offset, stored length and codec
    // together. It is copied into the buffer, so that payload, counts, closing zeros and file
    // position end up just as after a fresh unpacking.
    if (const std::vector<BYTE>* kept = packed_.Find(record_.recordOffset, stored, record_.codec)) {
        if (!EnsureBuffer(uint64_t{kept->size()} + 4)) return FALSE;
        std::memcpy(record_.payload, kept->data(), kept->size());
        record_.bytesRead = static_cast<DWORD>(kept->size());
        record_.bytesLeft = 0;
        std::memset(record_.payload + record_.bytesRead, 0, 4);
        return Seek(record_.payloadOffset + stored);
    }
    // One byte more than allowed shows a stream that runs on past its announced length.
    if (!EnsureBuffer(capacity + 1 + 4)) return FALSE;
    int produced = 0;
    if (!CCodecList::Instance().DecompressToBuffer(record_.codec, file_, record_.payloadOffset, stored,
                                                   record_.payload, static_cast<DWORD>(capacity + 1), &produced)) {
        ReportError(4, shown_.c_str(),
                    Format("the record at offset %08x could not be decompressed (codec %u)", record_.recordOffset,
                           record_.codec).c_str());
        return FALSE;
    }
    // Filling the extra byte means the stream was longer than allowed. Versions without an
    // announced length accept any size up to the limit, the others just the exact one.
    if (produced < 0 || static_cast<uint64_t>(produced) > capacity ||
        (knownLength && static_cast<DWORD>(produced) != record_.unpackedLength))
        return BadRecord("its data does not unpack to its length");
    record_.bytesRead = static_cast<DWORD>(produced);
    record_.bytesLeft = 0;
    // Kept only when the store has a limit other than 0. ResetReader clears the store, so an
    // offset cannot find data of a file opened earlier.
    if (packed_.GetLimit()) packed_.Keep(record_.recordOffset, stored, record_.codec, record_.payload, record_.bytesRead);
    std::memset(record_.payload + record_.bytesRead, 0, 4);
    // The decompressor works on the file handle itself, so the position is set explicitly to the
    // first byte after the packed data, where the next record starts.
    return Seek(record_.payloadOffset + stored);
}

// The objects need nothing of a font collection but its first bytes (a collection is
// passed over), and a job may carry one of many megabytes: of a packed one only the id,
// the size and the tag are inflated, when its announced lengths fit. Anything else is
// read whole, and reported as that finds it.
bool CVtFile::ReadPackedCollectionHead() {
    // The 12 bytes are a 4-byte id, a 4-byte size and the first 4 bytes of the font, where a
    // collection has the tag "ttcf".
    constexpr DWORD kHead = 12;
    const DWORD unpacked = record_.unpackedLength;
    if (!toc_ || version_ <= 9 || unpacked < kHead || unpacked > toc_->maxRecord ||
        unpacked > MaxInflated(record_.storedLength))
        return false;
    BYTE head[kHead];
    int produced = 0;
    if (!CCodecList::Instance().DecompressToBuffer(record_.codec, file_, record_.payloadOffset, record_.storedLength,
                                                   head, kHead, &produced) ||
        produced != int(kHead) || std::memcmp(head + 8, "ttcf", 4) != 0)
        return false;
    const DWORD size = head[4] | head[5] << 8 | head[6] << 16 | static_cast<DWORD>(head[7]) << 24;
    // Id and size take 8 of the unpacked bytes, so a record of 1000 can hold a font of at most
    // 992. The earlier check that unpacked is at least 12 keeps the subtraction from wrapping.
    if (size > unpacked - 8 || !EnsureBuffer(kHead + 4)) return false;
    std::memcpy(record_.payload, head, kHead);
    std::memset(record_.payload + kHead, 0, 4);
    // The record now looks complete with 12 bytes. The rest of the font is passed over, not
    // waiting to be read, so bytesLeft is 0 and the position moves behind the packed data.
    record_.bytesRead = kHead;
    record_.bytesLeft = 0;
    return Seek(record_.payloadOffset + record_.storedLength);
}

// ---------------------------------------------------------------------------------------
// Trailer and table of contents

BOOL CVtFile::ReadTrailer() {
    keptTrailer_.clear();
    readingTrailer_ = true;
    // From version 9 on the trailer records are run through Play; older files need the walk along
    // back-pointers. readingTrailer_ is set around both and makes ReadTrailerChain keep copies of
    // certain records. It is cleared on failure as well.
    BOOL ok = version_ >= 9 ? Play(VT_PLAY_TRAILER) : ReadTrailerChain();
    readingTrailer_ = false;
    return ok;
}

// Up to version 8 the trailer records are chained by back-pointers from the end of the
// file. Each link must point strictly before the one that led to it, so that a damaged
// chain ends instead of looping.
BOOL CVtFile::ReadTrailerChain() {
    if (fileSize_ < 8) {
        ReportError(4, shown_.c_str(), "the file is too short for a trailer");
        return FALSE;
    }
    DWORD limit = fileSize_ - 4;
    BYTE b[4];
    if (!Seek(limit) || !ReadExact(b, 4)) return FALSE;
    // The four bytes before each trailer record hold the offset of the next one to visit, so the
    // records are met from the last to the first. In a file of 1000 bytes the link at 996 may say
    // 900; after that record the link at 896 is read, which must be below 900. A link of 0 ends
    // the chain.
    for (;;) {
        DWORD link = b[0] | b[1] << 8 | b[2] << 16 | static_cast<DWORD>(b[3]) << 24;
        if (link == 0xFFFFFFFFu) return FALSE;
        if (link == 0) return TRUE;
        // A link below 8 is refused, so that link - 4 further down cannot wrap or reach into the
        // signature.
        if (link < 8 || link >= limit) {
            ReportError(3, shown_.c_str(), Format("the trailer chain points at offset %08x", link).c_str());
            return FALSE;
        }
        if (!Seek(link) || !ReadRecord(VT_READ_WHOLE)) return FALSE;
        if (readingTrailer_) KeepTrailerRecord(record_);
        if (!OnTrailerRecord(record_)) return FALSE;
        limit = link;
        if (!Seek(link - 4) || !ReadExact(b, 4)) return FALSE;
    }
}

BOOL CVtFile::OnTrailerRecord(const VtRecord& r) {
    // Hands a trailer record to its handler, whose FALSE ends the reading of the chain. An opcode
    // without a case here is passed over, so an unfamiliar record does not make the file
    // unreadable.
    switch (r.opcode) {
    case VTOP_TOC: return ReadToc(r.payload, r.bytesRead);
    case VTOP_AUXNAME: return OnAuxName(r.payload, r.bytesRead);
    case VTOP_DOCNAME: return OnDocName(r.payload, r.bytesRead);
    case VTOP_MODULENAME: return OnModuleName(r.payload, r.bytesRead);
    case VTOP_APPDATA_OLD: return OnAppDataOld(r.payload, r.bytesRead);
    case VTOP_PRINTTOFILE: return OnPrintToFile(r.payload, r.bytesRead);
    case VTOP_FONTALIASES: return OnFontAliases(r.payload, r.bytesRead);
    case VTOP_APPDATA: return OnAppData(r.payload, r.bytesRead);
    case VTOP_STRINGTABLE: return OnStringTable(r.payload, r.bytesRead);
    case VTOP_TRAILEREND: return OnTrailerEnd(r.payload, r.bytesRead);
    default: return TRUE;
    }
}

BOOL CVtFile::ReadToc(const BYTE* payload, DWORD length) {
    std::unique_ptr<VtToc> toc(new (std::nothrow) VtToc);
    // The table is parsed from a copy because ConvertOldToc reads STARTDOC and STARTPAGE records
    // on the way, and these overwrite or move the buffer that payload points into. If the copy
    // cannot be allocated, toc is dropped, so both failures meet in the one check below.
    std::vector<BYTE> copy;
    try {
        copy.assign(payload, payload + length);
    } catch (const std::bad_alloc&) {
        toc.reset();
    }
    if (!toc) {
        ReportError(1, "could not allocate TOC", nullptr);
        return FALSE;
    }
    if (version_ >= 5) {
        // From version 5 on the table starts with a format word of 2 to 5; a table too short to
        // hold it counts as 0 and is refused. Older files have no such word, so ConvertOldToc gets
        // 0 for them by a path of its own.
        WORD format = length >= 2 ? static_cast<WORD>(copy[0] | copy[1] << 8) : 0;
        if (format < 2 || format > 5) {
            ReportError(6, shown_.c_str(), "unsupported TOC format");
            return FALSE;
        }
        if (format == 5) {
            if (!ParseToc5(copy.data(), copy.size(), *toc)) return BadRecord("its page count exceeds its length");
        } else if (!ConvertOldToc(copy.data(), length, format, *toc)) {
            return FALSE;
        }
    } else if (!ConvertOldToc(copy.data(), length, 0, *toc)) {
        return FALSE;
    }
    // The size is taken before the call, because inside the argument list toc might already have
    // been moved away.
    DWORD size = static_cast<DWORD>(toc->FileSize());
    return OnToc(std::move(toc), size);
}

// Older layouts: format 0 stands for the layout of format versions 1 to 4. In each the
// STARTDOC offset and the page count are the last two fields before the page entries.
BOOL CVtFile::ConvertOldToc(const BYTE* data, DWORD length, int format, VtToc& toc) {
    // The headers of formats 2 and 3 differ by the 4-byte flags field, hence 58 and 62. A page
    // entry is a 4-byte offset, an 8-byte rectangle and 8 bytes that are skipped, 20 in all;
    // format 4 adds a byte of page flags.
    const DWORD entriesAt = format == 0 ? 44 : format == 2 ? 58 : 62;
    const DWORD entrySize = format == 4 ? 21 : 20;
    if (length < entriesAt) return BadRecord("it is shorter than its header");
    VtBytes in(data, length);
    if (format == 0) {
        in.U32(toc.brushes);
        in.U32(toc.fonts);
        in.U32(toc.fontFiles);
        in.U32(toc.maxPoints);
        in.U32(toc.maxRects);
        in.Rect(toc.portrait);
        // Format 0 has one content rectangle for the document, which then serves for both
        // orientations.
        toc.landscape = toc.portrait;
    } else {
        in.Skip(2);
        if (format >= 3) in.U32(toc.flags);
        for (DWORD* field : {&toc.maxRecord, &toc.brushes, &toc.fonts, &toc.fontFiles, &toc.maxPoints, &toc.maxRects})
            in.U32(*field);
        in.Rect(toc.portrait);
        in.Rect(toc.landscape);
    }
    toc.format = 5;
    VtBytes tail(data + entriesAt - 8, 8);
    DWORD startDoc = 0, count = 0;
    tail.U32(startDoc);
    tail.U32(count);
    // Dividing the room left avoids a product of count and entry size that could overflow. A
    // format 3 table of 162 bytes has room for (162 - 62) / 20 = 5 pages; a count of 6 is refused.
    if (count > (length - entriesAt) / entrySize) return BadRecord("its page count exceeds its length");

    // The old table has neither resolution nor paper, so both are fetched from the records it
    // points to. From here on a failure sets ok and carries on to the end instead of returning, so
    // that the position is restored in that case too.
    VtSavedPosition save;
    if (!SavePosition(&save)) return FALSE;
    BOOL ok = Seek(startDoc) && ReadRecord(VT_READ_WHOLE);
    if (ok && (record_.opcode != VTOP_STARTDOC || record_.bytesRead < 2)) ok = BadRecord("it is not a STARTDOC record");
    if (ok) toc.resolution = static_cast<WORD>(record_.payload[0] | record_.payload[1] << 8);
    // After a failure no pages are made, and the loop below has nothing to visit.
    toc.pages.resize(ok ? count : 0);
    VtBytes entries(data + entriesAt, length - entriesAt);
    for (VtTocPage& page : toc.pages) {
        entries.U32(page.offset);
        entries.Rect(page.content);
        entries.Skip(8);
        if (format == 4) entries.U8(page.flags);
        // Offset 0 marks a blank page, which has no STARTPAGE record to read. Its paper is filled
        // in after the loop, once the other pages have theirs.
        if (page.offset == 0) continue;
        if (!Seek(page.offset) || !ReadRecord(VT_READ_WHOLE)) {
            ok = FALSE;
            break;
        }
        // The fields read below take 2 bytes for the paper, 1 for the orientation and 8 for each
        // of two rectangles, 19 in all.
        if (record_.opcode != VTOP_STARTPAGE || record_.bytesRead < 19) {
            ok = BadRecord("a page entry does not lead to a STARTPAGE record");
            break;
        }
        VtBytes start(record_.payload, record_.bytesRead);
        SRECT paper{};
        start.I16(page.paper);
        start.U8(page.orientation);
        start.Rect(paper);
        start.Rect(page.printable);
        page.paperWidth = static_cast<SHORT>(paper.right - paper.left);
        page.paperHeight = static_cast<SHORT>(paper.bottom - paper.top);
    }
    if (!RestorePosition(&save, TRUE)) ok = FALSE;
    // The old layouts keep no paper for blank pages.
    if (ok) FillBlankPages(toc);
    return ok;
}

// A blank page takes the paper of the nearest page before it that is not deleted, else
// of the nearest one after it.
void CVtFile::FillBlankPages(VtToc& toc) {
    // Going upwards matters: a blank page that has been filled can serve the next one. Of three
    // pages where the last two are blank, the second takes its paper from the first and the third
    // from the second.
    for (size_t i = 0; i < toc.pages.size(); ++i)
        if (toc.pages[i].offset == 0) FillBlankPage(toc, i);
}

void CVtFile::FillBlankPage(VtToc& toc, size_t i) {
    auto usable = [&](size_t j) { return toc.pages[j].offset != 0 && !(toc.pages[j].flags & VT_PAGE_DELETED); };
    VtTocPage& page = toc.pages[i];
    const VtTocPage* from = nullptr;
    // Looks backwards first, and for page 0 not at all. An earlier blank page counts once it has
    // an orientation, which shows that it was filled. The search forwards accepts just pages with
    // an offset, since blank ones there have not been filled yet.
    for (size_t j = i; j-- > 0 && !from;)
        if (usable(j) || (toc.pages[j].offset == 0 && toc.pages[j].orientation != 0)) from = &toc.pages[j];
    for (size_t j = i + 1; j < toc.pages.size() && !from; ++j)
        if (usable(j)) from = &toc.pages[j];
    if (!from) {
        FallbackPaper(toc.resolution, &page);
        return;
    }
    page.paper = from->paper;
    page.orientation = from->orientation;
    page.paperWidth = from->paperWidth;
    page.paperHeight = from->paperHeight;
    page.printable = from->printable;
}

// The paper of the default settings record at the job's resolution.
void CVtFile::FallbackPaper(WORD resolution, VtTocPage* page) {
    XDM defaults;
    InitXdmDefaults(nullptr, &defaults);
    // A resolution of 0 means none is known, and the one of the default settings stays.
    if (resolution) defaults.xp.Resolution = resolution;
    int size[2];
    ::GetPaperSize(&defaults, defaults.xp.Resolution, size, nullptr);
    RECT printable;
    ::GetPrintableRect(&defaults, &printable);
    // The table holds 16-bit values. Clamping before the cast turns 40000 into 32767, where a bare
    // cast would make it negative.
    auto clamp = [](LONG v) { return static_cast<SHORT>(std::clamp<LONG>(v, 0, 32767)); };
    page->paper = defaults.dm.dmPaperSize;
    page->orientation = defaults.dm.dmOrientation;
    page->paperWidth = clamp(size[0]);
    page->paperHeight = clamp(size[1]);
    page->printable = SRECT{clamp(printable.left), clamp(printable.top), clamp(printable.right), clamp(printable.bottom)};
}

BOOL CVtFile::OnToc(std::unique_ptr<VtToc> toc, DWORD /*size*/) {
    toc_ = std::move(toc);
    currentFont_ = -1;
    // Tables are sized from the counts, but never beyond what the file could hold, so a
    // lying table cannot ask for gigabytes. They grow if more objects arrive.
    try {
        // A brush record takes at least 22 bytes, 2 of header and 20 of fixed fields. A table that
        // claims four million brushes in a file of 2200 bytes therefore reserves room for 100.
        brushes_.reserve(std::min<DWORD>(toc_->brushes, fileSize_ / 22));
        fonts_.reserve(std::min<DWORD>(toc_->fonts, fileSize_ / 66));
    } catch (const std::bad_alloc&) {
        ReportError(1, "could not allocate brushes", nullptr);
        return FALSE;
    }
    return UpdateDeletedState(TRUE);
}

BOOL CVtFile::UpdateDeletedState(BOOL recount, BOOL rewrite) {
    if (!toc_) return TRUE;
    // The flag is set first and cleared by the first page that is not deleted, so a document
    // without pages counts as wholly deleted. Without recount the loop may stop at that page and
    // deletedPages_ keeps its old value; a caller that changed page flags must ask for a recount
    // or keep the count itself.
    DWORD before = toc_->flags & VT_TOC_ALL_DELETED;
    toc_->flags |= VT_TOC_ALL_DELETED;
    DWORD count = 0;
    for (const VtTocPage& page : toc_->pages) {
        if (page.flags & VT_PAGE_DELETED) {
            ++count;
        } else {
            toc_->flags &= ~VT_TOC_ALL_DELETED;
            if (!recount) break;
        }
    }
    if (recount) deletedPages_ = count;
    // Files before version 5 keep a table without flags; their flag lives in memory only.
    if ((toc_->flags & VT_TOC_ALL_DELETED) == before || !readWrite_ || version_ < 5) return TRUE;
    // Marked before the rewrite is decided on, so a change that cannot be written now stays
    // pending for FinishPendingRewrite.
    trailerStale_ = TRUE;
    // Never while the trailer is being read or played: the rewrite would cut off the
    // records not yet read and move the file position under the reader.
    return busy_ || !rewrite ? TRUE : RewriteTrailer();
}

BOOL CVtFile::FinishPendingRewrite() {
    // Nothing pending, a file opened for reading and no open file all count as success; a FALSE
    // comes from the rewrite itself.
    return trailerStale_ && readWrite_ && file_ != INVALID_HANDLE_VALUE ? RewriteTrailer() : TRUE;
}

// The bytes are copied because r.payload points into the read buffer, which the next record
// overwrites. They are kept as they stand in the file, before any conversion to 8-bit text.
void CVtFile::KeepTrailerRecord(const VtRecord& r) {
    if (r.opcode == VTOP_FONTALIASES || r.opcode == VTOP_STRINGTABLE)
        keptTrailer_.emplace_back(r.opcode, std::vector<BYTE>(r.payload, r.payload + r.bytesRead));
}

// ---------------------------------------------------------------------------------------
// Page queries

namespace {
void ToRect(const SRECT& s, RECT* r) { *r = RECT{s.left, s.top, s.right, s.bottom}; }
}  // namespace

DWORD CVtFile::GetNumPages(BOOL includeDeleted) const {
    if (!toc_) return 0;
    DWORD n = static_cast<DWORD>(toc_->pages.size());
    // Taking the smaller of the two numbers keeps the unsigned subtraction from wrapping, should
    // deletedPages_ ever exceed the number of pages.
    return includeDeleted ? n : n - std::min(n, deletedPages_);
}

WORD CVtFile::GetResolution() const { return toc_ ? toc_->resolution : 0; }

void CVtFile::GetDocContent(int index, RECT* rect) const {
    *rect = RECT{};
    // Index 1 is portrait and 2 landscape, the same numbers dmOrientation uses; any other index
    // leaves the rectangle empty.
    if (toc_ && index == 1) ToRect(toc_->portrait, rect);
    if (toc_ && index == 2) ToRect(toc_->landscape, rect);
}

int CVtFile::GetOrientation(DWORD page) const {
    // A page outside the table is taken as portrait, which is 1 in dmOrientation.
    return toc_ && page < toc_->pages.size() ? toc_->pages[page].orientation : 1;
}

BYTE CVtFile::GetPageFlags(DWORD page) const { return toc_ && page < toc_->pages.size() ? toc_->pages[page].flags : 0; }

void CVtFile::GetPageContent(DWORD page, RECT* rect) const {
    *rect = RECT{};
    if (toc_ && page < toc_->pages.size()) ToRect(toc_->pages[page].content, rect);
}

void CVtFile::GetPageRect(DWORD page, RECT* rect) const {
    *rect = RECT{};
    if (toc_ && page < toc_->pages.size()) ToRect(toc_->pages[page].printable, rect);
}

void CVtFile::GetPaperRect(DWORD page, RECT* rect) const {
    *rect = RECT{};
    if (toc_ && page < toc_->pages.size()) *rect = RECT{0, 0, toc_->pages[page].paperWidth, toc_->pages[page].paperHeight};
}

void CVtFile::GetPaperSize(DWORD page, short* paper, int size[2]) const {
    bool in = toc_ && page < toc_->pages.size();
    // For an unknown page the paper is 1, DMPAPER_LETTER in Windows, but its size is reported as 0
    // by 0, so callers must be ready for an empty size. Either output may be null.
    if (paper) *paper = in ? toc_->pages[page].paper : 1;
    if (size) {
        size[0] = in ? toc_->pages[page].paperWidth : 0;
        size[1] = in ? toc_->pages[page].paperHeight : 0;
    }
}

// A page number outside the table counts as blank but, in IsDeletedPage, not as deleted.
BOOL CVtFile::IsBlankPage(DWORD page) const { return !toc_ || page >= toc_->pages.size() || toc_->pages[page].offset == 0; }

BOOL CVtFile::IsDeletedPage(DWORD page) const {
    return toc_ && page < toc_->pages.size() && (toc_->pages[page].flags & VT_PAGE_DELETED) != 0;
}

BOOL CVtFile::IsFileDeleted() const { return toc_ && (toc_->flags & VT_TOC_ALL_DELETED) != 0; }

// ---------------------------------------------------------------------------------------
// Names, application data and the string table

void CVtFile::PayloadToText(const BYTE* payload, DWORD length, char* out, size_t size) const {
    // The version record's Unicode flag decides how the bytes are read. The text is cut to size -
    // 1 before copying, so it fits together with its terminator; size must therefore be at least
    // 1.
    std::string text = unicode_ ? vt::WideToText(vt::PayloadWide(payload, length), CP_ACP)
                                : vt::PayloadNarrow(payload, length);
    vt::CutText(text, size - 1);
    std::memcpy(out, text.c_str(), text.size() + 1);
}

int CVtFile::GetModuleName(char* out, int size) const {
    if (!out || size <= 0) return 0;
    CopyBounded(out, static_cast<size_t>(size), settings_.xp.AppName);
    return static_cast<int>(std::strlen(out));
}

// The pointer belongs to the string table and is valid until the table is replaced or the file is
// closed. An unknown id gives null.
const char* CVtFile::GetString(WORD id) const {
    auto it = strings_.find(id);
    return it == strings_.end() ? nullptr : it->second.c_str();
}

// Replaces the block by a 4-byte key followed by the data. No data just empties it, which counts
// as success. The data must not lie in appData_ itself, because that is cleared first.
BOOL CVtFile::SetAppDataBlock(DWORD key, const void* data, DWORD size) {
    appData_.clear();
    if (!data || size == 0) return TRUE;
    try {
        appData_.resize(4 + size_t{size});
    } catch (const std::bad_alloc&) {
        return FALSE;
    }
    // The key is stored low byte first, as OnAppData reads it: 0x01020304 becomes the bytes 04 03
    // 02 01.
    for (int i = 0; i < 4; ++i) appData_[i] = static_cast<BYTE>(key >> (8 * i));
    std::memcpy(appData_.data() + 4, data, size);
    return TRUE;
}

// A damaged application-data record is passed over: it is not worth losing the job for.
BOOL CVtFile::OnAppData(const BYTE* payload, DWORD length) {
    if (length < 4) return TRUE;
    DWORD key = payload[0] | payload[1] << 8 | payload[2] << 16 | static_cast<DWORD>(payload[3]) << 24;
    return SetAppDataBlock(key, payload + 4, length - 4);
}

BOOL CVtFile::OnAppDataOld(const BYTE* payload, DWORD length) {
    // The old record has 2 leading bytes and 32 of data, hence 34, and no key, so 0 is stored.
    // Longer records lose what follows those 32 bytes.
    if (length < 34) return TRUE;
    return SetAppDataBlock(0, payload + 2, 32);
}

BOOL CVtFile::OnAuxName(const BYTE* payload, DWORD length) {
    char name[sizeof auxName_];
    PayloadToText(payload, length, name, sizeof name);
    return SetAuxName(name);
}

BOOL CVtFile::SetAuxName(const char* name) {
    CopyBounded(auxName_, sizeof auxName_, name);
    return TRUE;
}

BOOL CVtFile::OnDocName(const BYTE* payload, DWORD length) {
    char name[sizeof jobName_];
    PayloadToText(payload, length, name, sizeof name);
    return SetDocName(name);
}

BOOL CVtFile::SetDocName(const char* name) {
    CopyBounded(jobName_, sizeof jobName_, name);
    // The title is cleaned in the member itself, after the copy, so names from the file and names
    // set by a caller are treated alike.
    CleanDocumentTitle(jobName_);
    return TRUE;
}

BOOL CVtFile::OnModuleName(const BYTE* payload, DWORD length) {
    char name[MAX_PATH];
    PayloadToText(payload, length, name, sizeof name);
    return SetModuleName(name);
}

BOOL CVtFile::SetModuleName(const char* name) {
    // The name goes into the settings record, not into a field of its own; GetModuleName reads it
    // from there. ResetReader empties it for the next file.
    CopyBounded(settings_.xp.AppName, sizeof settings_.xp.AppName, name);
    return TRUE;
}

BOOL CVtFile::OnPrintToFile(const BYTE* payload, DWORD length) {
    char target[sizeof printToFile_];
    PayloadToText(payload, length, target, sizeof target);
    return SetPrintToFile(target);
}

BOOL CVtFile::SetPrintToFile(const char* target) {
    CopyBounded(printToFile_, sizeof printToFile_, target);
    return TRUE;
}

// A Unicode file's entries are converted to 8-bit text of at most 23 bytes each, cut
// before a double-byte character rather than through it.
BOOL CVtFile::OnStringTable(const BYTE* payload, DWORD length) {
    // An 8-bit table already has the layout that SetStringTable parses. A Unicode one is rebuilt
    // into it, so there is just one parser: id 5 with "Job" becomes 05 00 4A 6F 62 00.
    if (!unicode_) return SetStringTable(payload, length);
    std::vector<BYTE> converted;
    VtBytes in(payload, length);
    WORD id = 0;
    while (in.Left() >= 2 && in.U16(id)) {
        std::u16string wide;
        WORD unit = 0;
        while (in.U16(unit) && unit != 0) wide.push_back(static_cast<char16_t>(unit));
        std::string text = vt::WideToText(wide, CP_ACP);
        vt::CutText(text, 23);
        converted.push_back(static_cast<BYTE>(id));
        converted.push_back(static_cast<BYTE>(id >> 8));
        converted.insert(converted.end(), text.begin(), text.end());
        converted.push_back(0);
    }
    return SetStringTable(converted.data(), static_cast<DWORD>(converted.size()));
}

// Replaces the whole table with entries of a 2-byte id and a zero-terminated text. A last text
// without its zero runs to the end, a single byte left over is ignored, and an id that occurs
// twice keeps the later text.
BOOL CVtFile::SetStringTable(const BYTE* entries, DWORD length) {
    strings_.clear();
    size_t pos = 0;
    while (pos + 2 <= length) {
        WORD id = static_cast<WORD>(entries[pos] | entries[pos + 1] << 8);
        pos += 2;
        size_t end = pos;
        while (end < length && entries[end] != 0) ++end;
        try {
            strings_[id] = std::string(reinterpret_cast<const char*>(entries + pos), end - pos);
        } catch (const std::bad_alloc&) {
            return FALSE;
        }
        pos = end + 1;
    }
    return TRUE;
}

BOOL CVtFile::OnTrailerEnd(const BYTE*, DWORD) { return TRUE; }

// ---------------------------------------------------------------------------------------
// Brushes, fonts and font aliases

namespace {
// Searches from the front and returns the first match. The pointer leads into the vector, so
// adding an entry may invalidate it; the index stays good as long as entries are just appended.
// With no match the index is -1.
template <class Entry>
const Entry* FindById(const std::vector<Entry>& table, DWORD id, int* index) {
    for (size_t i = 0; i < table.size(); ++i)
        if (table[i].id == id) {
            if (index) *index = static_cast<int>(i);
            return &table[i];
        }
    if (index) *index = -1;
    return nullptr;
}
}  // namespace

const VtBrushEntry* CVtFile::FindBrush(DWORD id, int* index) const { return FindById(brushes_, id, index); }

BOOL CVtFile::GetBrushColor(DWORD reference, COLORREF* rgb) {
    static constexpr COLORREF stock[] = {0xFFFFFF, 0xC0C0C0, 0x808080, 0x404040, 0x000000};
    *rgb = 0;
    // A reference is a stock color, a direct color or a brush id, told apart by its flag bits. The
    // mask takes the flags off a stock reference, leaving 0 for white up to 4 for black; higher
    // numbers fail.
    if (reference & VT_COLOR_STOCK) {
        DWORD n = reference & 0x0FFFFFFF;
        if (n >= 5) return FALSE;
        *rgb = stock[n];
        return TRUE;
    }
    if (reference & VT_COLOR_RGB) {
        *rgb = reference & 0xFFFFFF;
        return TRUE;
    }
    const VtBrushEntry* brush = FindBrush(reference, nullptr);
    // A brush with a style other than 0 has no single color to give, so the caller gets FALSE,
    // with black left in rgb.
    if (!brush || brush->style != 0) return FALSE;
    *rgb = brush->color & 0xFFFFFF;
    return TRUE;
}

BOOL CVtFile::EnsureBrush(DWORD id) {
    // TRUE does not prove that the brush exists: once all objects were scanned, or for an id that
    // is not an offset, nothing is looked up. Such an unknown brush shows later, when
    // GetBrushColor returns FALSE.
    if (objectsScanned_ || !(id & VT_ID_IS_OFFSET) || FindBrush(id, nullptr)) return TRUE;
    if (!LoadObjectAt(id & VT_ID_OFFSET_MASK)) return FALSE;
    // The record found there must really define this brush.
    if (FindBrush(id, nullptr)) return TRUE;
    ReportError(6,
                Format("%s, record at offset %08x: the brush %08x is not defined", shown_.c_str(), record_.recordOffset,
                       id)
                    .c_str(),
                nullptr);
    return FALSE;
}

// The brush table grows when a file holds more brush records than its table of contents
// counted, instead of writing past its end.
BOOL CVtFile::OnBrush(const BYTE* payload, DWORD length) {
    VtBytes in(payload, length);
    VtBrushEntry entry;
    in.U32(entry.id);
    // The first definition of an id wins. A record met again, after being loaded on demand for
    // instance, adds no second entry and is no error.
    if (FindBrush(entry.id, nullptr)) return TRUE;
    in.U32(entry.style);
    in.U32(entry.color);
    in.U32(entry.hatch);
    in.U32(entry.background);
    try {
        // The five fields above take 20 bytes; what follows is the brush's pattern. A record of
        // exactly 20 bytes leaves it empty.
        if (length > 20) entry.pattern.assign(payload + 20, payload + length);
        brushes_.push_back(std::move(entry));
    } catch (const std::bad_alloc&) {
        ReportError(1, "could not allocate brushes", nullptr);
        return FALSE;
    }
    return TRUE;
}

BOOL CVtFile::OnFontAlias(const char*, const char*) { return TRUE; }

BOOL CVtFile::OnFontAliases(const BYTE* payload, DWORD length) {
    // Zero can stand for "none yet" because the signature occupies offset 0 and no record starts
    // there. In the back-pointer chain the record met first is the one nearest the end of the
    // file.
    if (firstFontAliasRecord_ == 0) firstFontAliasRecord_ = record_.recordOffset;
    return ForEachAliasPair(payload, length, [&](const std::string& name, const std::string& alias) {
        return OnFontAlias(name.c_str(), alias.c_str()) != FALSE;
    });
}

// ---------------------------------------------------------------------------------------
// Base handlers

BOOL CVtFile::SetCallback(unsigned index, void* callback, DWORD_PTR user) {
    // The pointer is cast without a check, so the callback must have the type that belongs to its
    // index. It has to be set after Open, which clears both by way of Close. A record callback
    // also makes the object scan load records that it would otherwise pass over.
    if (index == 0) {
        recordCallback_ = reinterpret_cast<VtRecordCallback>(callback);
        recordUser_ = user;
        return TRUE;
    }
    if (index == 1) {
        textCallback_ = reinterpret_cast<VtTextCallback>(callback);
        textUser_ = user;
        return TRUE;
    }
    return FALSE;
}

void CVtFile::ClearCallback(unsigned index) {
    if (index == 0) recordCallback_ = nullptr, recordUser_ = 0;
    if (index == 1) textCallback_ = nullptr, textUser_ = 0;
}

// Sets the drawing state a page starts with. It runs at construction and at both the start and the
// end of a page, so nothing set on one page reaches the next. The pen is black and one unit wide,
// the brush white: stock colors 4 and 0 in GetBrushColor.
void CVtFile::ResetState() {
    state_ = VtState{};
    state_.miterLimit = 10.0f;
    state_.penWidth = 1;
    state_.penColor = VT_COLOR_STOCK | 4;
    state_.mix = state_.mix2 = 13;
    state_.brush = VT_COLOR_STOCK | 0;
    state_.fillMode = 2;
    state_.fillBackMode = kVtOpaque;  // as a DC starts, and as jobs that do not say were drawn
    textState_ = VtTextState{};
    lastClipRecord_ = lastTextStateRecord_ = 0;
    currentFont_ = -1;
    ResetXor();
}

// These base handlers draw nothing and report success, so a plain CVtFile can go through a job
// just for its pages, names and objects.
BOOL CVtFile::RestoreClip() { return TRUE; }
BOOL CVtFile::SaveClip() { return TRUE; }
BOOL CVtFile::OnClipReset() { return TRUE; }
BOOL CVtFile::OnClipPath(const VtPath*) { return TRUE; }
BOOL CVtFile::OnClipPathEx(const VtPathEx*) { return TRUE; }
BOOL CVtFile::OnClipRects(const SRECT*, DWORD) { return TRUE; }
BOOL CVtFile::OnArc(const POINTS*) { return TRUE; }
BOOL CVtFile::OnChord(const POINTS*) { return TRUE; }
BOOL CVtFile::OnEllipse(const POINTS*) { return TRUE; }
BOOL CVtFile::OnEllipse2(const POINTS*) { return TRUE; }
BOOL CVtFile::OnPie(const POINTS*) { return TRUE; }
BOOL CVtFile::OnRectangle(const POINTS*) { return TRUE; }
BOOL CVtFile::OnRoundRect(const POINTS*) { return TRUE; }
BOOL CVtFile::OnPath(BYTE, const VtPath*) { return TRUE; }
BOOL CVtFile::OnPathEx(BYTE, const VtPathEx*) { return TRUE; }
BOOL CVtFile::OnPatBlt(const VtPatBlt*) { return TRUE; }
BOOL CVtFile::OnDib(const VtDibHead*, const BYTE*, DWORD) { return TRUE; }
BOOL CVtFile::OnJpeg(const VtDibHead*, DWORD) { return TRUE; }
BOOL CVtFile::OnDdb(const VtDdb*) { return TRUE; }
BOOL CVtFile::OnTextOut(const char*, int, POINTS, const int*) { return TRUE; }
int CVtFile::DrawMaskedBitmap(const VtRecord*, DWORD) { return 0; }
int CVtFile::OnRecord(VtRecord*) { return VT_RECORD_PLAY; }
BOOL CVtFile::OnRestoreClip() { return RestoreClip(); }
BOOL CVtFile::OnSaveClip() { return SaveClip(); }

BOOL CVtFile::OnState(const VtState* s) {
    // A state record holds changes: fields without their flag keep the value of earlier records.
    // The flags add up in state_.flags until ResetState, and so tell which fields have been set
    // since the page began.
    WORD f = s->flags;
    if (f & VT_STATE_LINECAP) state_.lineCap = s->lineCap;
    if (f & VT_STATE_LINEJOIN) state_.lineJoin = s->lineJoin;
    if (f & VT_STATE_MITER) state_.miterLimit = s->miterLimit;
    if (f & VT_STATE_PENWIDTH) state_.penWidth = s->penWidth;
    if (f & VT_STATE_PENCOLOR) state_.penColor = s->penColor;
    if (f & VT_STATE_MIX) state_.mix = s->mix;
    // This must come after the other pen width: if a record has both flags, the short width
    // replaces the one just stored in penWidth.
    if (f & VT_STATE_PENWIDTH_SHORT) state_.penWidth = state_.penWidthShort = s->penWidthShort;
    if (f & VT_STATE_DASH) state_.dash = s->dash;
    if (f & VT_STATE_BRUSH) state_.brush = s->brush;
    if (f & VT_STATE_MIX2) state_.mix2 = s->mix2;
    if (f & VT_STATE_FILLMODE) state_.fillMode = s->fillMode;
    if (f & VT_STATE_DASHLENGTHS) {
        state_.dashCount = s->dashCount;
        std::copy(s->dashLengths, s->dashLengths + kVtMaxDashLengths, state_.dashLengths);
    }
    if (f & VT_STATE_FILLBACKMODE) state_.fillBackMode = s->fillBackMode;
    state_.flags |= f;
    // Pen color and brush may be ids of brushes not loaded yet. Loading them here lets
    // GetBrushColor find them when something is drawn. On failure the new values are already in
    // state_.
    if ((f & VT_STATE_PENCOLOR) && !EnsureBrush(s->penColor)) return FALSE;
    if ((f & VT_STATE_BRUSH) && !EnsureBrush(s->brush)) return FALSE;
    return TRUE;
}

BOOL CVtFile::CheckShapeType(const BYTE* payload, DWORD length) {
    if (length < 1) return BadRecord(nullptr);
    // The range also protects OnShape, which uses this byte as an index into its table of eight
    // counts.
    if (payload[0] >= 1 && payload[0] <= 7) return TRUE;
    return BadRecord(Format("its sub-type %u is unknown", payload[0]).c_str());
}

BOOL CVtFile::OnShape(const BYTE* payload, DWORD length) {
    // Indexed by sub-type; entry 0 is a filler, as CheckShapeType refuses 0. Sub-type 7, for
    // instance, needs 3 points and goes to OnRoundRect, which is the only one left for the default
    // case below. Bytes after the needed points are ignored.
    static constexpr int pointCount[8] = {0, 4, 4, 2, 2, 4, 2, 3};
    if (!CheckShapeType(payload, length)) return FALSE;
    BYTE type = payload[0];
    POINTS points[4] = {};
    VtBytes in(payload + 1, length - 1);
    for (int i = 0; i < pointCount[type]; ++i)
        if (!in.Point(points[i])) return BadRecord("it holds too few points");
    switch (type) {
    case 1: return OnArc(points);
    case 2: return OnChord(points);
    case 3: return OnEllipse(points);
    case 4: return OnEllipse2(points);
    case 5: return OnPie(points);
    case 6: return OnRectangle(points);
    default: return OnRoundRect(points);
    }
}

BOOL CVtFile::OnEndDoc() {
    // docState_ is 0 outside a document, 1 inside one but between pages, and 2 on a page.
    docState_ = 0;
    return TRUE;
}

BOOL CVtFile::OnEndPage() {
    docState_ = 1;
    ResetState();
    return TRUE;
}

BOOL CVtFile::OnStartDoc() {
    if (!toc_) return NoToc();
    // OnStartPage uses this resolution to turn paper sizes from dots into tenths of a millimetre,
    // so it has to be set before the first page.
    settings_.xp.Resolution = toc_->resolution;
    docState_ = 1;
    return TRUE;
}

BOOL CVtFile::NoToc() {
    ReportError(6,
                Format("%s, record at offset %08x: the file has no table of contents", shown_.c_str(),
                       record_.recordOffset)
                    .c_str(),
                nullptr);
    return FALSE;
}

BOOL CVtFile::OnStartPage(const BYTE /*block*/[3]) {
    if (!toc_) return NoToc();
    // A page number outside the table, such as the -1 that ResetReader sets, gives an empty entry
    // instead of reading past the table.
    if (currentPage_ >= 0 && static_cast<size_t>(currentPage_) < toc_->pages.size())
        pageEntry_ = toc_->pages[currentPage_];
    else
        pageEntry_ = VtTocPage{};
    DEVMODE& dm = settings_.dm;
    dm.dmPaperSize = pageEntry_.paper;
    dm.dmFields |= DM_PAPERSIZE;
    // Paper numbers below 256 name predefined sizes, so explicit lengths are removed lest those of
    // an earlier page remain. From 256 on, DMPAPER_USER in Windows, the number alone says nothing
    // and the size must be given.
    if (pageEntry_.paper < 256) {
        dm.dmFields &= ~static_cast<DWORD>(DM_PAPERLENGTH | DM_PAPERWIDTH);
        dm.dmPaperLength = dm.dmPaperWidth = 0;
        SetFormNameFromPaperSize(&settings_);
    } else {
        dm.dmFields |= DM_PAPERLENGTH | DM_PAPERWIDTH;
        // The file's sizes are dots at its resolution; the record's tenths of a millimetre.
        const int dpi = settings_.xp.Resolution ? settings_.xp.Resolution : GetDefaultResolution();
        // At 600 dpi a height of 7016 dots gives 7016 * 254 / 600 = 2970, the 297 mm of A4. The
        // clamp keeps the result in a short and above 0, even for an entry without a size.
        dm.dmPaperLength = static_cast<short>(std::clamp(MulDiv(pageEntry_.paperHeight, 254, dpi), 1, SHRT_MAX));
        dm.dmPaperWidth = static_cast<short>(std::clamp(MulDiv(pageEntry_.paperWidth, 254, dpi), 1, SHRT_MAX));
    }
    dm.dmOrientation = pageEntry_.orientation;
    docState_ = 2;
    ResetState();
    // The clip is reset last, so a handler that replaces OnClipReset finds the page entry,
    // settings and drawing state of the new page in place. Its result decides whether the page
    // start succeeds.
    return OnClipReset();
}
