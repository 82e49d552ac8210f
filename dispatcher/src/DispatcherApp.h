// The dispatcher program: one instance per user session receives the print jobs of the
// session and hands them to the handler library; further instances hand their files to
// it and end. Its job engine runs on the main thread only.
#pragma once

#include <afxwin.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "DispatcherCommandLine.h"
#include "HandlerLibrary.h"
#include "Job.h"
#include "SharedCounter.h"
#include "StringIds.h"

class CDispatcherPipeServer;
class CUserSettingsWatcher;
class CTerminalServices;

// An old job of an earlier session: its spool file and its "TempFiles" flag word.
struct OldJob {
    std::string path;
    DWORD flags = 0;
};

class CDispatcherApp : public CWinApp {
public:
    CDispatcherApp();
    ~CDispatcherApp() override;

    // The program's arguments (without its name), before InitInstance.
    void SetArguments(std::vector<std::string> arguments) { arguments_ = std::move(arguments); }

    BOOL InitInstance() override;
    int Run() override;
    int ExitInstance() override;
    BOOL OnIdle(LONG count) override;

    BOOL ProcessCommandLine(CDispatcherCommandLineInfo& info);
    BOOL RunStartup(CDispatcherCommandLineInfo& info, CTerminalServices& services);
    BOOL CreateMainWindow(CTerminalServices& services, BOOL pipe);

    // Job records (codes 1 to 3) from the window's WM_COPYDATA; the answer is the reply.
    LRESULT HandleJobMessage(DWORD code, const BYTE* data, DWORD size);
    int StartJob(CJob* job);
    int EndJob(CJob* job, bool now);
    int AbortJob(CJob* job);
    int CallStartDoc(CJob* job, bool newHandler);
    int CallEndDoc(CJob* job, bool now);
    int CallAbortDoc(CJob* job);
    CHandler* FindOrCreateHandler(CJob* job, bool newHandler);
    void DeleteHandler(CHandler* handler);
    void DeleteHandlerById(DWORD id);
    void ProcessReadyJobs();
    // Offers the kept jobs of the user's list that are not in hand here or anywhere (the
    // job files no one holds open), as a start does; queued when the user says so.
    void OfferKeptJobs();
    bool IsAnyHandlerActive();
    // A program that runs all day holds at rest only what it needs to: once no job is in
    // hand and no handler works, what the jobs and windows took goes back to the system.
    void ReleaseMemoryAtRest();
    int QueueSpoolFiles(const std::vector<std::string>& files, const std::vector<OldJob>& oldJobs, HWND window);
    int AddJobsForFiles(const std::vector<std::string>& files, const std::vector<OldJob>& oldJobs,
                        const std::string& printer);
    int CallDispatcherStartup(int machine, int session, int dispatcher);

    size_t PendingCount() const { return pending_.size(); }
    size_t ReadyCount() const { return ready_.size(); }
    size_t HandlerCount() const { return handlers_.size(); }

private:
    // Descriptors or memory short: a handler library could not be loaded.
    static bool IsShortage(DWORD error) {
        return error == ERROR_TOO_MANY_OPEN_FILES || error == ERROR_NOT_ENOUGH_MEMORY || error == ERROR_OUTOFMEMORY;
    }
    // Calls one job export with a fresh record; the presets stand when the export is missing.
    void CallDocExport(CHandler* handler, PFN_OnDocA exportFunction, CJob* job, int* result, int* mayDelete);
    bool IsListed(const CHandler* handler) const;
    // After an export call: a may-delete answer deletes the handler; a handler deleted
    // during the call is no longer the job's.
    void ReleaseHandlerAfterCall(CHandler* handler, CJob* job, int mayDelete);
    void DetachHandlerFromJobs(std::vector<std::unique_ptr<CJob>>& list, const CHandler* handler);
    void StartReadyTimer(UINT delay = 0);
    // Lets go of memory a moment after a handler went, unless work came meanwhile.
    void StartRestTimer();
    // Records in the user's registry when this process sent a kill, for the starts it must
    // reach: those made before it that do not hold the session's mutex yet.
    void NoteKillSent();
    // Whether a kill was sent since this process was made (said once on the standard error).
    bool KilledSinceStart();
    // Takes the session's dispatcher mutex, unless a kill was sent since this process began.
    bool BecomeDispatcher();
    // Ends every modal loop of this thread once a kill is asked for, or an end signal comes
    // (see Run).
    void StartKillWatch();
    void StopKillWatch();
    // The user's own settings for the job's printer decide how the handler treats it.
    void ApplyUserJobSettings(CJob& job);

    std::vector<std::unique_ptr<CHandler>> handlers_;
    std::vector<std::unique_ptr<CHandler>> doomed_;  // deleted while one of their calls runs
    std::vector<std::unique_ptr<CJob>> pending_;
    std::vector<std::unique_ptr<CJob>> ready_;
    CDispatcherPipeServer* pipeServer_ = nullptr;
    CUserSettingsWatcher* watcher_ = nullptr;
    std::string setupCommand_;
    CSharedCounter runningCount_;
    HANDLE globalHouse_ = nullptr;
    HANDLE localHouse_ = nullptr;
    HANDLE localDisp_ = nullptr;
    HANDLE localKill_ = nullptr;
    HANDLE killWatchStop_ = nullptr;
    // A kill sent while this process started found no dispatcher: this start ends as it meant.
    bool killedAtStart_ = false;
    std::thread killWatch_;
    std::thread signalWatch_;  // SIGTERM, SIGHUP and SIGINT end the loop as a kill does
    HANDLE globalLastExit_ = nullptr;
    BOOL counted_ = FALSE;
    // Why the start failed, as the exit code the starting program reads (0: no such cause).
    DWORD startError_ = 0;
    // The shortage a handler library could not be loaded for; the dispatcher is ending.
    DWORD shortage_ = 0;
    BOOL ownsSessionMutex_ = FALSE;
    std::vector<std::string> arguments_;
    // A print began: the kept jobs are offered once the job engine is idle again.
    bool offerKept_ = false;
    // This start told that the registry was lost: its printers went with it.
    bool registryLost_ = false;
    // Passes over the ready jobs on the stack (see ProcessReadyJobs).
    int readyPassDepth_ = 0;
};

CDispatcherApp* DispatcherApp();

// What a handler may ask of the dispatcher (codes 202 and 204).
void* DispatcherCallback(DWORD code, DWORD_PTR argument);

// The product printer that queued files go to: the identity's printer name when a printer
// of that name uses the product's driver, else the first that does; empty when none.
std::string ProductPrinterForFiles();

// Hands files to a running dispatcher as jobs with delete flag 0.
void ForwardFilesToDispatcher(const std::vector<std::string>& files, HWND window, HANDLE pipe);

// Takes a job the handler is done with off the user's TempFiles list once its file is
// gone; a file the handler kept stays listed, to be offered again.
void ForgetConsumedJob(const CJob& job);

// A spool file named by a sender may be deleted after use only when it is a job file
// ("~OR" name, as made with the prefix "~ORV") directly in this user's temporary folder.
bool IsDeletableSpoolPath(const std::string& path);
