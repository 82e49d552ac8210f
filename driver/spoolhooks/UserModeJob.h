// One spooler job as the spooler-hook library sees it: a spool-format stream arriving
// through WritePrinter (a pre-file header with the job's settings, then the spool file)
// is written into a job file named by the printing user's dispatcher, its patch records
// are applied at the end of the document and the file is handed to the dispatcher; the
// spooler's own job is cancelled, so nothing reaches the port.
#pragma once

#include <win/printdc.h>
#include <win/spool.h>

#include <string>
#include <vector>

#include "DispatcherJob.h"

class CUserModeJob {
public:
    static constexpr DWORD kPreFileHeaderSize = 848;
    static constexpr DWORD kPreFileHeaderVersion = 1;
    static constexpr DWORD kSpoolHeaderSize = 12;

    CUserModeJob() = default;
    ~CUserModeJob();
    CUserModeJob(const CUserModeJob&) = delete;
    CUserModeJob& operator=(const CUserModeJob&) = delete;

    void Init(HANDLE printer, DWORD jobId);
    BOOL WritePrinter(const BYTE* buffer, DWORD size, DWORD* written);
    void StartPage() { ++pagesStarted_; }
    // Hands the finished job over; 1 when the dispatcher has it.
    BOOL EndDoc();
    // Deletes an unfinished job file, cancels the spooler's job and withdraws the
    // dispatcher's (also the clean-up after EndDoc).
    BOOL Abort();

    // Applies the patch records of the trailer that begins at `trailerOffset` to the open
    // job file and cuts the records off; false when a record or a patch lies outside the file.
    bool ApplyPatches(DWORD trailerOffset);

    const std::u16string& JobFilePath() const { return jobFilePath_; }

private:
    bool ReadPreFileHeader(const BYTE*& data, DWORD& size, DWORD* written, bool& failed);
    bool CheckSpoolHeader(const BYTE* data, DWORD size);
    bool CreateJobFile();
    bool Write(const BYTE* data, DWORD size);
    bool ReadAt(DWORD offset, void* buffer, DWORD size);
    bool WriteAt(DWORD offset, const void* buffer, DWORD size);
    void CancelSpoolerJob();
    void CloseJobFile();

    HANDLE printer_ = nullptr;
    DWORD jobId_ = 0;
    std::u16string printerName_;
    std::u16string documentName_;
    std::u16string jobFilePath_;
    HANDLE jobFile_ = nullptr;
    // Held from the file's making until the job is handed over or deleted, so that a start
    // of the dispatcher meanwhile leaves it alone (and takes it for left over once this
    // process was killed).
    HANDLE jobHold_ = nullptr;
    DWORD bytesWritten_ = 0;
    DWORD pagesStarted_ = 0;
    DWORD headerCollected_ = 0;
    BYTE headerStart_[8] = {};
    std::vector<BYTE> preFileHeader_;
    DWORD spoolHeaderCollected_ = 0;
    BYTE spoolHeader_[kSpoolHeaderSize] = {};
    CDispatcherJob dispatcherJob_;
};
