#include "UserModeJob.h"

#include <win/error.h>
#include <win/file.h>
#include <win/wstring.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "ErrorReport.h"
#include "PathFunctions.h"
#include "ProductIdentity.h"
#include "XdmRegistry.h"
#include "StringIds.h"

namespace {

constexpr DWORD kSpoolSignature = 0x454E4156;  // "VANE"
constexpr DWORD kSpoolFormat = 0x8000000C;     // format flag and spool format version 12
constexpr BYTE kOpPatch = 32;
constexpr BYTE kOpTrailerEnd = 38;
constexpr size_t kNameChars = 260;

DWORD GetU32(const BYTE* at) { return at[0] | at[1] << 8 | at[2] << 16 | DWORD(at[3]) << 24; }
void PutU32(BYTE* at, DWORD value) {
    for (int i = 0; i < 4; ++i) at[i] = BYTE(value >> (8 * i));
}

std::u16string Cut(LPCWSTR text) {
    std::u16string s = text ? text : u"";
    if (s.size() >= kNameChars) s.resize(kNameChars - 1);
    return s;
}

void ShowVersionError(LPCWSTR found) {
    WCHAR what[256] = {};
    if (!found) {
        FormatResString(what, 256, IDS_JOB_HEADER);
        found = what;
    }
    ErrorBoxId(IDS_JOB_WRONG_VERSION, u"12", found, Identity().appTitle);
}

}  // namespace

CUserModeJob::~CUserModeJob() { Abort(); }

void CUserModeJob::Init(HANDLE printer, DWORD jobId) {
    printer_ = printer;
    jobId_ = jobId;
    DWORD needed = 0;
    GetPrinterW(printer, 2, nullptr, 0, &needed);
    if (needed >= sizeof(PRINTER_INFO_2W)) {
        std::vector<BYTE> buffer(needed);
        if (GetPrinterW(printer, 2, buffer.data(), needed, &needed))
            printerName_ = Cut(reinterpret_cast<PRINTER_INFO_2W*>(buffer.data())->pPrinterName);
    }
    needed = 0;
    GetJobW(printer, jobId, 2, nullptr, 0, &needed);
    if (needed >= sizeof(JOB_INFO_2W)) {
        std::vector<BYTE> buffer(needed);
        if (GetJobW(printer, jobId, 2, buffer.data(), needed, &needed))
            documentName_ = Cut(reinterpret_cast<JOB_INFO_2W*>(buffer.data())->pDocument);
    }
}

bool CUserModeJob::ReadPreFileHeader(const BYTE*& data, DWORD& size, DWORD* written, bool& failed) {
    while (headerCollected_ < 8 && size > 0) {
        headerStart_[headerCollected_++] = *data++;
        --size;
        ++*written;
    }
    if (headerCollected_ < 8) return false;
    if (preFileHeader_.empty()) {
        if (GetU32(headerStart_) != kPreFileHeaderSize || GetU32(headerStart_ + 4) != kPreFileHeaderVersion) {
            ShowVersionError(nullptr);
            failed = true;
            return false;
        }
        preFileHeader_.assign(kPreFileHeaderSize, 0);
        std::memcpy(preFileHeader_.data(), headerStart_, 8);
    }
    DWORD take = std::min(size, kPreFileHeaderSize - headerCollected_);
    std::memcpy(preFileHeader_.data() + headerCollected_, data, take);
    headerCollected_ += take;
    data += take;
    size -= take;
    *written += take;
    return headerCollected_ == kPreFileHeaderSize;
}

bool CUserModeJob::CreateJobFile() {
    // The mode, the after-save action and its command are the user's own settings: a
    // job's header, which whoever prints may write, does not choose a command to run.
    dispatcherJob_.Connect(false);
    if (!dispatcherJob_.StartDoc(printer_, true, printerName_.c_str(), nullptr, jobId_, documentName_.c_str()))
        return false;
    if (!dispatcherJob_.GetJobFileName(jobFilePath_)) return false;
    // A start may have removed the dispatcher's file as left over before it was held here
    // (its dispatcher was killed after making it): the job then takes one of its own.
    for (int attempt = 0; attempt < 2; ++attempt) {
        HANDLE file = CreateFileW(jobFilePath_.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                  CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) {
            ErrorBoxId(IDS_FILE_WRITE_FAILED, jobFilePath_.c_str(), GetLastErrorText());
            jobFilePath_.clear();
            return false;
        }
        jobFile_ = file;
        HANDLE hold = CreateFileW(jobFilePath_.c_str(), GENERIC_READ,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
        if (hold != INVALID_HANDLE_VALUE && HoldTemporaryFile(hold, jobFilePath_.c_str())) {
            jobHold_ = hold;
            return true;
        }
        // Any other failure to hold leaves the file written all the same, as before.
        const bool gone = hold == INVALID_HANDLE_VALUE ? GetLastError() == ERROR_FILE_NOT_FOUND : true;
        if (hold != INVALID_HANDLE_VALUE) CloseHandle(hold);
        if (!gone) return true;
        CloseJobFile();
        WCHAR own[MAX_PATH] = {};
        if (!GetTempFileNameDefault(own)) break;
        jobFilePath_ = own;
    }
    jobFilePath_.clear();
    return false;
}

bool CUserModeJob::CheckSpoolHeader(const BYTE* data, DWORD size) {
    DWORD take = std::min(size, kSpoolHeaderSize - spoolHeaderCollected_);
    std::memcpy(spoolHeader_ + spoolHeaderCollected_, data, take);
    spoolHeaderCollected_ += take;
    if (spoolHeaderCollected_ < kSpoolHeaderSize || GetU32(spoolHeader_) != kSpoolSignature) return true;
    DWORD format = GetU32(spoolHeader_ + 6);
    if (spoolHeader_[4] == 1 && format == kSpoolFormat) return true;
    WCHAR found[16];
    wsprintfW(found, u"%u", format & 0xFFFFFF);
    ShowVersionError(found);
    return false;
}

bool CUserModeJob::Write(const BYTE* data, DWORD size) {
    DWORD done = 0;
    if (!WriteFile(jobFile_, data, size, &done, nullptr) || done != size) {
        ErrorBoxId(IDS_FILE_WRITE_FAILED, jobFilePath_.c_str(), GetLastErrorText());
        return false;
    }
    bytesWritten_ += size;
    return true;
}

BOOL CUserModeJob::WritePrinter(const BYTE* buffer, DWORD size, DWORD* written) {
    DWORD local = 0;
    if (!written) written = &local;
    *written = 0;
    if (!jobId_ || (!buffer && size)) return FALSE;
    bool failed = false;
    if (bytesWritten_ == 0 && headerCollected_ < kPreFileHeaderSize) {
        if (!ReadPreFileHeader(buffer, size, written, failed)) return failed ? FALSE : TRUE;
    }
    if (!jobFile_ && !CreateJobFile()) return FALSE;
    if (size == 0) return TRUE;
    if (spoolHeaderCollected_ < kSpoolHeaderSize && !CheckSpoolHeader(buffer, size)) return FALSE;
    if (!Write(buffer, size)) return FALSE;
    *written += size;
    return TRUE;
}

bool CUserModeJob::ReadAt(DWORD offset, void* buffer, DWORD size) {
    DWORD done = 0;
    return SetFilePointer(jobFile_, static_cast<LONG>(offset), nullptr, FILE_BEGIN) != INVALID_SET_FILE_POINTER &&
           ReadFile(jobFile_, buffer, size, &done, nullptr) && done == size;
}

bool CUserModeJob::WriteAt(DWORD offset, const void* buffer, DWORD size) {
    DWORD done = 0;
    return SetFilePointer(jobFile_, static_cast<LONG>(offset), nullptr, FILE_BEGIN) != INVALID_SET_FILE_POINTER &&
           WriteFile(jobFile_, buffer, size, &done, nullptr) && done == size;
}

bool CUserModeJob::ApplyPatches(DWORD trailerOffset) {
    // Every offset comes from the stream: records, payloads and patched values must all
    // lie inside the file as it was written, so a patch never grows it.
    const DWORD fileSize = bytesWritten_;
    DWORD at = trailerOffset;
    DWORD firstPatch = 0;
    bool havePatch = false;
    bool ok = at >= kSpoolHeaderSize && at < fileSize;
    while (ok) {
        BYTE head[2];
        if (!ReadAt(at, head, 2)) break;
        DWORD recordStart = at;
        DWORD length = head[1];
        DWORD payload = at + 2;
        if (head[1] == 254) {
            BYTE b[2];
            if (!ReadAt(at + 2, b, 2)) break;
            length = b[0] | b[1] << 8;
            payload = at + 4;
        } else if (head[1] == 255) {
            BYTE b[5];
            if (!ReadAt(at + 2, b, 5)) break;
            length = GetU32(b + 1);
            payload = at + 7;
        }
        if (length > fileSize || payload > fileSize - length) break;
        if (head[0] == kOpPatch) {
            if (!havePatch) firstPatch = recordStart;
            havePatch = true;
            std::vector<BYTE> pairs(length / 8 * 8);
            if (!pairs.empty() && !ReadAt(payload, pairs.data(), static_cast<DWORD>(pairs.size()))) break;
            bool inside = true;
            for (size_t i = 0; i < pairs.size() && inside; i += 8) {
                DWORD offset = GetU32(pairs.data() + i);
                inside = offset <= fileSize - 4 && WriteAt(offset, pairs.data() + i + 4, 4);
            }
            if (!inside) break;
        } else if (head[0] == kOpTrailerEnd) {
            if (havePatch) {
                BYTE record[6] = {kOpTrailerEnd, 4};
                PutU32(record + 2, trailerOffset);
                if (!WriteAt(firstPatch, record, 6) || !SetEndOfFile(jobFile_)) break;
                bytesWritten_ = firstPatch + 6;
            }
            return true;
        }
        at = payload + length;
    }
    ErrorBoxText(u"error while patching file");
    return false;
}

void CUserModeJob::CloseJobFile() {
    if (jobFile_) CloseHandle(jobFile_);
    jobFile_ = nullptr;
}

void CUserModeJob::CancelSpoolerJob() {
    if (!jobId_) return;
    SetJobW(printer_, jobId_, 0, nullptr, JOB_CONTROL_CANCEL);
    jobId_ = 0;
}

BOOL CUserModeJob::EndDoc() {
    bool handedOver = false;
    if (jobFile_ && pagesStarted_ > 0 && bytesWritten_ >= kSpoolHeaderSize + 4) {
        BYTE last[4];
        if (ReadAt(bytesWritten_ - 4, last, 4) && ApplyPatches(GetU32(last))) {
            CloseJobFile();
            handedOver = dispatcherJob_.EndDoc(jobFilePath_.c_str());
            // Taken, or kept on the list of old jobs when no dispatcher took it: the whole
            // file is no longer this job's to delete.
            ForgetTemporaryFile(jobFilePath_.c_str());
            jobFilePath_.clear();
        }
    }
    if (jobId_) {
        SetJobW(printer_, jobId_, 0, nullptr, JOB_CONTROL_CANCEL);
        jobId_ = 0;
        if (!handedOver) dispatcherJob_.Abort();
    }
    Abort();
    // A job that brought no data (printed through the graphics library) has nothing to
    // hand over and ends well; one with data ends well only when it was handed over.
    return handedOver || bytesWritten_ == 0;
}

BOOL CUserModeJob::Abort() {
    CloseJobFile();
    if (jobHold_) {
        // Handed over, or about to be deleted: whoever has it now looks after it.
        if (!jobFilePath_.empty()) ForgetTemporaryFile(jobFilePath_.c_str());
        CloseHandle(jobHold_);
        jobHold_ = nullptr;
    }
    if (!jobFilePath_.empty()) {
        DeleteFileQuiet(jobFilePath_.c_str(), TRUE);
        jobFilePath_.clear();
    }
    if (jobId_) {
        CancelSpoolerJob();
        dispatcherJob_.Abort();
    }
    return TRUE;
}
