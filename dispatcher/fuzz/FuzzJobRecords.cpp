// Fuzz target: what a sender hands the dispatcher. The first byte picks the reader: a
// job-start record (its strings within their bounds, and the handler record made from it
// holding them terminated), a handler record read back, a spool path a sender asks to
// have deleted (never one outside this user's temporary folder), or a command line cut
// at NUL bytes.
#include <win/file.h>

#include <DispatcherApp.h>
#include <DispatcherCommandLine.h>
#include <Job.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "FuzzMachine.h"

namespace {

// The field of a handler record holds the text (cut to the field) and a NUL after it.
void CheckField(const std::vector<BYTE>& record, size_t offset, size_t size, const std::string& text) {
    const char* field = reinterpret_cast<const char*>(record.data() + offset);
    const size_t length = strnlen(field, size);
    if (length >= size) std::abort();
    if (std::string(field, length) != text.substr(0, std::min(text.size(), size - 1))) std::abort();
}

void StartRecord(const uint8_t* data, size_t size) {
    CJob job;
    if (CJob::ParseStartDoc(data, static_cast<DWORD>(size), job) != JobRecordError::kNone) return;
    const std::string* strings[] = {&job.documentName, &job.printerName, &job.handlerLibrary, &job.exec};
    const size_t bounds[] = {256, 260, 260, 260};
    for (int i = 0; i < 4; ++i)
        if (strings[i]->size() >= bounds[i] || strings[i]->find('\0') != std::string::npos) std::abort();
    job.spoolFile = job.exec + job.documentName;  // longer than its field at times
    const std::vector<BYTE> record = job.MakeVtJob();
    if (record.size() != VTJOB_SIZE) std::abort();
    CheckField(record, VTJOB_OFFSET_DOC_NAME, VTJOB_DOC_NAME_SIZE, job.documentName);
    CheckField(record, VTJOB_OFFSET_PRINTER, VTJOB_PATH_SIZE, job.printerName);
    CheckField(record, VTJOB_OFFSET_SPOOL_FILE, VTJOB_PATH_SIZE, job.spoolFile);
    CheckField(record, VTJOB_OFFSET_EXEC, VTJOB_PATH_SIZE, job.exec);
}

void HandlerRecord(const uint8_t* data, size_t size) {
    CJob job;
    job.showDlg = 7;
    job.ReadBack(std::vector<BYTE>(data, data + size));
    if (size < VTJOB_OFFSET_HANDLER_WORD + 4 && job.showDlg != 7) std::abort();  // a short record changes nothing
}

std::string Canonical(const std::string& windowsPath) {
    std::string native;
    if (!orv::ToNativePath(windowsPath, native)) return {};
    std::error_code ec;
    return std::filesystem::weakly_canonical(native, ec).string();
}

void DeletablePath(const uint8_t* data, size_t size) {
    const std::string path(reinterpret_cast<const char*>(data), strnlen(reinterpret_cast<const char*>(data), size));
    if (!IsDeletableSpoolPath(path)) return;
    char temp[MAX_PATH] = {};
    GetTempPathA(MAX_PATH, temp);
    const std::filesystem::path file = Canonical(path), folder = Canonical(temp);
    if (file.empty() || folder.empty() || file.parent_path() != folder) std::abort();
}

void CommandLine(const uint8_t* data, size_t size) {
    std::vector<std::string> arguments;
    const char* text = reinterpret_cast<const char*>(data);
    for (size_t at = 0; at <= size;) {
        const size_t length = strnlen(text + at, size - at);
        arguments.emplace_back(text + at, length);
        at += length + 1;
    }
    CDispatcherCommandLineInfo info;
    info.Parse(arguments);
    if (info.files.size() > arguments.size()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    orv::fuzz::ScratchMachineRoot();
    if (size < 2) return 0;
    // Each reader gets an exactly sized copy, so that a read past the end shows.
    const std::vector<uint8_t> rest(data + 1, data + size);
    const uint8_t* bytes = rest.data();
    switch (data[0] % 4) {
    case 0: StartRecord(bytes, rest.size()); break;
    case 1: HandlerRecord(bytes, rest.size()); break;
    case 2: DeletablePath(bytes, rest.size()); break;
    default: CommandLine(bytes, rest.size()); break;
    }
    return 0;
}
