// The sender's side of one print job at the dispatcher: registration (code 1), the job
// file's name (request 200), the user's key name (request 201), hand-over (code 2) and
// withdrawal (code 3). Answers that name files or keys are checked before they are used:
// the pipe's server is another process.
#pragma once

#include <win/printdc.h>

#include <string>

class CDispatcherJob {
public:
    // The longest answer the dispatcher sends to requests 200 and 201, in UTF-16 units.
    static constexpr int kReplyChars = 260;

    CDispatcherJob() = default;
    ~CDispatcherJob();
    CDispatcherJob(const CDispatcherJob&) = delete;
    CDispatcherJob& operator=(const CDispatcherJob&) = delete;

    int Connect(bool mayStart);
    // Registers the job; 1 when the dispatcher accepted it (its id is then kept). What is
    // done with the finished file (ShowDlg, PdfAction, Exec) comes from the printer's
    // effective settings for the printing user merged with the job's record (may be
    // null). From the spooler the user is the dispatcher's, else the caller's; only a
    // caller outside the spooler may start the dispatcher. A dispatcher that goes away
    // before it answers (killed) is replaced once by the one that runs then or is started.
    int StartDoc(HANDLE printer, bool fromSpooler, LPCWSTR printerName, const DEVMODEW* jobSettings, DWORD jobId,
                 LPCWSTR documentName);
    // The same with what is done with the file given by a caller that composed the
    // settings itself.
    int StartDoc(HANDLE printer, bool fromSpooler, LPCWSTR printerName, const std::string& exec, WORD showDlg,
                 WORD pdfAction, DWORD jobId, LPCWSTR documentName);
    // The user's key name under HKEY_USERS, empty when there is none or it is not one.
    int GetUserHiveName(std::u16string& out);
    // A new empty file for the job: the dispatcher's, when it names a "~OR*.tmp" file in
    // this user's temporary folder, else one made here.
    int GetJobFileName(std::u16string& out);
    // Hands the finished file over; 1 when delivered. A dispatcher that went away since the
    // job started is connected to again (started when none runs, as StartDoc may) and the
    // job registered anew. A file nobody took stays, on the user's TempFiles list, so the
    // next start of the dispatcher offers it; the last error then says why. The job id is
    // forgotten either way.
    int EndDoc(LPCWSTR path);
    // Withdraws a registered job (code 3); nothing without one.
    void Abort();
    // Tells the user that the document ended without a page, so that no PDF is made of it.
    void TellNoPages() const;
    void Close();

    DWORD JobId() const { return jobId_; }
    bool IsConnected() const { return pipe_ != nullptr || window_ != nullptr; }

    // The test a request-200 answer passes: a "~OR...tmp" file directly in `folder`.
    static bool IsAcceptableJobFile(const std::u16string& path, const std::u16string& folder);

    // The number of this build, sent with every job.
    static WORD BuildNumber();

private:
    // One attempt, waiting up to pipeWait for the dispatcher's pipe.
    int ConnectWithin(DWORD pipeWait);
    // Sets the last error of a job no dispatcher takes.
    static void NoDispatcher();
    // A request answered by UTF-16 text; empty on any failure or malformed answer.
    std::u16string RequestText(DWORD code);
    // Registers the job (code 1); a dispatcher gone before it answers is replaced once when
    // `mayReplace`.
    int Register(bool fromSpooler, LPCWSTR printerName, const std::string& exec, WORD showDlg, WORD pdfAction,
                 DWORD jobId, LPCWSTR documentName, bool mayReplace);

    int SendEndDoc(LPCWSTR path);

    HWND window_ = nullptr;
    HANDLE pipe_ = nullptr;
    DWORD jobId_ = 0;
    // The registration, for registering the job again with another dispatcher.
    bool fromSpooler_ = false;
    std::u16string printerName_, documentName_;
    std::string exec_;
    WORD showDlg_ = 0, pdfAction_ = 0;
    bool unanswered_ = false;  // the last hand-over found the dispatcher not answering
    bool gone_ = false;        // the last request found the dispatcher gone (not merely slow)
};
