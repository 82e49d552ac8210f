// One print job of the dispatcher: made from a sender's job-start record or from a file
// the dispatcher queues itself, and the record (`VtJob`) built from it for each call of a
// handler export.
#pragma once

#include <win/types.h>

#include <string>
#include <vector>

#include "HandlerExports.h"
#include "StringIds.h"

class CHandler;

// Why a job-start record was refused before a job was made.
enum class JobRecordError { kNone, kTooShort, kVersion, kStrings };

class CJob {
public:
    CJob();

    // Reads a job-start record of `size` bytes: the head (versions 2 and 512, job id, kind,
    // build number, ShowDlg, PdfAction) and four NUL-terminated strings, each within its
    // bound and within the record.
    static JobRecordError ParseStartDoc(const BYTE* record, DWORD size, CJob& job);

    // The 1066-byte record for one export call.
    std::vector<BYTE> MakeVtJob() const;
    // Takes back what a handler may change: the ShowDlg word and the handler word.
    void ReadBack(const std::vector<BYTE>& record);

    DWORD jobId = 0;
    WORD kind = 0;
    WORD buildNumber = 0;
    DWORD showDlg = 1;
    DWORD endFlag = 0;
    DWORD deleteFlag = 0;
    DWORD handlerWord = 0;
    std::string documentName;
    std::string printerName;
    std::string spoolFile;
    std::string handlerLibrary;
    CHandler* handler = nullptr;
    WORD pdfAction = 1;
    std::string exec;
};

// The build number of this program (resource string IDS_BUILD_NUMBER), 0 when unknown.
WORD DispatcherBuildNumber();
