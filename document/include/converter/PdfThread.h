// CPdfThread: one background conversion of a document's jobs to PDF, and the status record
// through which its progress is read: a 20-byte block in a named shared memory under a
// named mutex, so that the document window, or any other process that knows the names,
// sees how far the conversion got. Each thread has a record of its own.
#pragma once

#include <win/types.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "PdfConverter.h"
#include "WorkerThread.h"

// The status record as it lies in the shared memory (little-endian).
#pragma pack(push, 1)
struct PdfConvStatus {
    WORD shownVersion;  // major << 8 | minor: the level fixed by the user, else the automatic one
    WORD autoVersion;   // the version the converter would choose by itself
    int encrypted;
    int bytesDone;   // progress in spool-file bytes
    int bytesTotal;  // the spool files' sizes plus a quarter for closing the PDF
    int state;       // PDF_STATE_*

    // done x 100 / total in 64 bits; 0 without a total.
    int Percent() const;
};
#pragma pack(pop)
static_assert(sizeof(PdfConvStatus) == 20, "the status record is 20 bytes");

#define PDF_STATE_NONE 0
#define PDF_STATE_RUNNING 1
#define PDF_STATE_FINISHED 2
#define PDF_STATE_FAILED 3

// Size of the shared memory that holds the record.
#define PDF_STATUS_MEMORY_SIZE 1024

// The output file of a conversion. ResolveOutputPath: the requested path, unless it is
// empty or not to be used (UsableOutputFile); then DefaultOutputPath.
// DefaultOutputPath: the user's auto-save folder (else TEMP) with a name made from the
// title, shortened to fit the path limits, and unique; with `claim` it is created empty so
// that the name is taken, else only found free (for a writer that moves a whole file into
// place without replacing one). Both give the length, 0 when no path can be made.
int ResolveOutputPath(LPCSTR requested, LPCSTR title, LPSTR output, BOOL claim = TRUE);
int DefaultOutputPath(LPCSTR title, LPSTR output, BOOL claim = TRUE);
// Moves a finished file into place under the name DefaultOutputPath(title, ..., FALSE)
// gave, never over another file: when that name was taken meanwhile, under the next free
// one, which `target` then holds. FALSE with the last error when it cannot be moved.
// `beforeRename` is told each name just before the file is renamed to it. With `folderFd`
// (the folder of `finished` and `target`, opened by CDocumentFolder) the file is renamed in
// that folder, and a name taken meanwhile gives way to the next free one of that folder.
BOOL MoveIntoFreeName(LPCSTR finished, LPCSTR title, LPSTR target,
                      const std::function<void(LPCSTR)>& beforeRename = {}, int folderFd = -1);

// The folder a PDF is written into, judged on the way there and held open from the making of
// its working file to the rename that names the PDF (OpenDocumentFolder): Fd() is -1 where
// the folder is not to be used, `why` saying why.
class CDocumentFolder {
public:
    CDocumentFolder(LPCSTR folder, std::string& why);
    ~CDocumentFolder();
    CDocumentFolder(const CDocumentFolder&) = delete;
    CDocumentFolder& operator=(const CDocumentFolder&) = delete;
    int Fd() const { return fd_; }

private:
    int fd_;
};

class CPdfThread : public CWorkerThread {
public:
    // Copies the jobs, the settings and the link style (optional); the output is
    // ResolveOutputPath of `requested` (null: the default path) and the settings' title.
    CPdfThread(const std::vector<PdfConvJob>& jobs, LPCSTR requested, const PdfDocSettings* settings,
               const PdfLinkStyle* linkStyle, LPCSTR printerName);
    // Stops the conversion first: Run works on this object's members.
    ~CPdfThread() override;

    // Creates this thread's status record (shared memory and mutex), zeroed with state 1.
    // Without it the thread still runs; GetStatus then answers 0.
    BOOL CreateStatus();
    // Copies the record under its lock; 0 when there is no record.
    BOOL GetStatus(PdfConvStatus* status);
    // Writes the progress into the record.
    void PublishStatus(const PdfConvProgress& progress);
    // The converter's progress, written into the record (on the conversion thread); its
    // end is told by Run once the PDF is in place.
    void ReportProgress(PdfConvProgress progress);
    // The names by which another process opens the record (ReadPdfStatus).
    LPCSTR GetStatusMemoryName() const { return memoryName_; }
    LPCSTR GetStatusMutexName() const { return mutexName_; }

    int Run() override;
    UINT Finish() override;

    // The PDF's name: the one it is to have while it runs, the one it got once it is in
    // place (a name made from the title may have been taken meanwhile); empty once the
    // conversion failed.
    std::string GetOutputPath() const;
    // The file beside it that the PDF is written into, which exists (held open) from
    // construction until the conversion ends.
    const std::string& GetWorkingPath() const { return working_; }
    // Non-zero when the last run succeeded.
    int GetResult() const { return result_; }
    // The job files the PDF is made of that the document owns (set before the start): each
    // records where its PDF goes before the PDF is put in place (CPlacedJobList), so that a
    // start after this process was killed finds the jobs made and does not make them again.
    void SetPlacedJobs(std::vector<std::string> jobFiles) { placedJobs_ = std::move(jobFiles); }
    // After a failed conversion: the job file that could not be read or played, else empty.
    const std::string& GetUnreadableJob() const { return converter_.GetUnreadableJob(); }
    // Why the conversion failed: the converter's reason, else why no PDF file could be
    // made or put in place.
    const std::string& GetErrorText() const {
        if (!writtenFailure_.empty()) return writtenFailure_;
        return converter_.GetErrorText().empty() ? failure_ : converter_.GetErrorText();
    }

private:
    std::vector<PdfConvJob> jobs_;
    std::vector<std::string> placedJobs_;
    mutable std::mutex outputLock_;
    std::string output_, working_, title_;
    std::string failure_;  // why no PDF file could be made or put in place
    std::string writtenFailure_;  // the converter's reason, naming the working file by its path
    // Held open from its making until the PDF is in place, so that a start clearing the
    // files of killed conversions passes over it.
    HANDLE workingHold_ = INVALID_HANDLE_VALUE;
    void ReleaseWorkingFile();
    std::unique_ptr<CDocumentFolder> folder_;  // where working_ lies, judged and held
    bool named_ = false;
    std::atomic<bool> placed_{false};  // the run has ended, the PDF in place or given up
    PdfDocSettings settings_;
    BOOL hasLinkStyle_ = FALSE;
    PdfLinkStyle linkStyle_{};
    CPdfConverter converter_;
    volatile int result_ = 0;
    CSharedCounter status_;
    char memoryName_[ORV_OBJECT_NAME_SIZE] = {};
    char mutexName_[ORV_OBJECT_NAME_SIZE] = {};
};

// Reads a conversion's status record from any process; 0 when it cannot be opened.
BOOL ReadPdfStatus(LPCSTR memoryName, LPCSTR mutexName, PdfConvStatus* status);
