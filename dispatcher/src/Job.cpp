/*
 * Converts a print job between the byte records it travels in and the fields of CJob. A start
 * record is checked and unpacked into a job, the job is laid out as a fixed-size record for its
 * handler, and two fields are taken back from that record afterwards. Numbers are written byte by
 * byte and strings are bounded on both ways.
 */
#include "Job.h"
#include <win/resources.h>

#include <cstdlib>
#include <cstring>

#include "ByteStream.h"
#include "ErrorReport.h"
#include "StringIds.h"

namespace {

constexpr WORD kRecordVersion = 2;
constexpr WORD kProductVersion = 512;
// The fixed fields before the strings: 2+2+4+2+2+4+2 bytes.
constexpr DWORD kHeadSize = 18;
// Limits include the NUL, so a document name has at most 255 characters.
constexpr size_t kStringBounds[4] = {256, 260, 260, 260};

// A NUL-terminated string of at most `bound` bytes with its NUL, inside the reader's rest.
bool ReadBoundedString(ByteReader& reader, size_t bound, std::string& out) {
    const uint8_t* at = reader.current();
    size_t room = std::min(reader.remaining(), bound);
    // With no bytes left there is nothing to search, and the string counts as unterminated.
    const void* nul = room ? std::memchr(at, 0, room) : nullptr;
    if (!nul) return false;
    size_t length = static_cast<const uint8_t*>(nul) - at;
    out.assign(reinterpret_cast<const char*>(at), length);
    return reader.skip(length + 1);
}

void PutString(std::vector<BYTE>& record, size_t offset, size_t size, const std::string& text) {
    // Longer text is cut to leave room for the NUL: 300 bytes into a field of 260 keeps 259. A
    // size of 0 would wrap around here.
    size_t length = std::min(text.size(), size - 1);
    std::memcpy(record.data() + offset, text.data(), length);
    record[offset + length] = 0;
}

void PutU16(std::vector<BYTE>& record, size_t offset, WORD value) {
    // Low byte first: 512 is stored as 00 02.
    record[offset] = BYTE(value);
    record[offset + 1] = BYTE(value >> 8);
}

void PutU32(std::vector<BYTE>& record, size_t offset, DWORD value) {
    for (int i = 0; i < 4; ++i) record[offset + i] = BYTE(value >> (8 * i));
}

}  // namespace

CJob::CJob() : buildNumber(DispatcherBuildNumber()) {}

JobRecordError CJob::ParseStartDoc(const BYTE* record, DWORD size, CJob& job) {
    if (!record || size < 4) return JobRecordError::kTooShort;
    ByteReader reader(record, size);
    // Checked before the full head size, so a short record of another version reports kVersion,
    // not kTooShort.
    if (reader.u16() != kRecordVersion || reader.u16() != kProductVersion) return JobRecordError::kVersion;
    if (size < kHeadSize) return JobRecordError::kTooShort;
    job.jobId = reader.u32();
    job.kind = reader.u16();
    job.buildNumber = reader.u16();
    job.showDlg = reader.u32();
    job.pdfAction = reader.u16();
    std::string* strings[4] = {&job.documentName, &job.printerName, &job.handlerLibrary, &job.exec};
    // The fields above are already set when a string fails, so after kStrings the job is partly
    // filled.
    for (int i = 0; i < 4; ++i)
        if (!ReadBoundedString(reader, kStringBounds[i], *strings[i])) return JobRecordError::kStrings;
    return JobRecordError::kNone;
}

std::vector<BYTE> CJob::MakeVtJob() const {
    std::vector<BYTE> record(VTJOB_SIZE, 0);
    PutU32(record, VTJOB_OFFSET_VERSION, VTJOB_VERSION);
    PutU32(record, VTJOB_OFFSET_JOB_ID, jobId);
    PutU16(record, VTJOB_OFFSET_KIND, kind);
    PutU16(record, VTJOB_OFFSET_BUILD, buildNumber);
    PutU32(record, VTJOB_OFFSET_SHOWDLG, showDlg);
    PutU32(record, VTJOB_OFFSET_END_FLAG, endFlag);
    PutU32(record, VTJOB_OFFSET_DELETE_FLAG, deleteFlag);
    PutU32(record, VTJOB_OFFSET_HANDLER_WORD, handlerWord);
    PutString(record, VTJOB_OFFSET_DOC_NAME, VTJOB_DOC_NAME_SIZE, documentName);
    PutString(record, VTJOB_OFFSET_PRINTER, VTJOB_PATH_SIZE, printerName);
    PutString(record, VTJOB_OFFSET_SPOOL_FILE, VTJOB_PATH_SIZE, spoolFile);
    PutU16(record, VTJOB_OFFSET_PDF_ACTION, pdfAction);
    PutString(record, VTJOB_OFFSET_EXEC, VTJOB_PATH_SIZE, exec);
    return record;
}

void CJob::ReadBack(const std::vector<BYTE>& record) {
    ByteReader reader(record.data(), record.size());
    reader.seek(VTJOB_OFFSET_SHOWDLG);
    DWORD flags = reader.u32();
    reader.seek(VTJOB_OFFSET_HANDLER_WORD);
    DWORD word = reader.u32();
    // Both values are read before either is assigned, so a failed read leaves the job unchanged.
    if (!reader.ok()) return;
    showDlg = flags;
    handlerWord = word;
}

WORD DispatcherBuildNumber() {
    // Worked out on the first call and kept for the process, including the 0 of a failed load.
    static WORD number = [] {
        TCHAR text[32] = {};
        HINSTANCE resources = GetResourceInstance();
        if (!resources || !LoadString(resources, IDS_BUILD_NUMBER, text, 32)) return WORD(0);
        return static_cast<WORD>(std::strtoul(text, nullptr, 10));
    }();
    return number;
}
