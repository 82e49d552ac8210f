// CDispatcherApp, its job engine: job records to jobs, jobs to handler calls, kept jobs offered
// again. The application's start, run and end are in DispatcherApp.cpp.
#include <strings.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <set>

#include "DispatcherApp.h"
#include "DispatcherClient.h"
#include "DispatcherWnd.h"
#include "Housekeeping.h"
#include "ByteStream.h"
#include "ErrorReport.h"
#include "PathFunctions.h"
#include "PrinterList.h"
#include "ProductIdentity.h"
#include "ProductSettings.h"
#include "SettingsWatcher.h"
#include "StringIds.h"
#include "XdmRegistry.h"

namespace {

// A library that answers "restart" again after its fresh start is not restarted without end.
constexpr int kMaxRestarts = 1;
constexpr UINT kBusyRetryDelay = 50;
// A handler goes after each job saved without a window and with each closed window; jobs
// printed one after the other keep what the last one took for a moment.
constexpr UINT kRestDelay = 2000;

std::unique_ptr<CJob> TakeFirst(std::vector<std::unique_ptr<CJob>>& list, DWORD jobId) {
    auto it = std::find_if(list.begin(), list.end(), [&](const auto& job) { return job->jobId == jobId; });
    if (it == list.end()) return nullptr;
    std::unique_ptr<CJob> job = std::move(*it);
    list.erase(it);
    return job;
}

// The full path of a job file named on the command line or kept from before; empty when it
// does not fit a job record's path, which a cut path would fill with another file's name
// (under a code page of several bytes a character, a path of fewer characters may not fit).
// The user is told which file was left and why.
std::string FullPath(const std::string& path) {
    char full[MAX_PATH] = {};
    const DWORD n = GetFullPathNameA(path.c_str(), MAX_PATH, full, nullptr);
    if (n > 0 && n < MAX_PATH) return full;
    // A name with no place here goes on as given: its handler says that it cannot be read.
    if (n == 0 && path.size() < MAX_PATH) return path;
    const std::string length = std::to_string(n > 0 ? n - 1 : path.size());
    const std::string text = "The print job file " + PathForMessage(path.c_str()) + " was not taken: its path is " +
                             length + " bytes long, and at most " + std::to_string(MAX_PATH - 1) + " fit.";
    ErrorBoxText(text.c_str());
    return {};
}

std::string TrimSlash(std::string path) {
    while (path.size() > 3 && (path.back() == '\\' || path.back() == '/')) path.pop_back();
    return path;
}

// A job that reached its end but has no handler to take it is not dropped in silence: its
// file stays (a job file stays on the user's list and comes back with the next print or
// start), and the user learns why no PDF came.
void ReportJobWithoutHandler(const CJob& job) {
    // The files by the paths the user finds them under.
    const std::string library = PathForMessage(job.handlerLibrary.c_str()), file = PathForMessage(job.spoolFile.c_str());
    std::string text = "The print job \"" + job.documentName + "\" of printer \"" + job.printerName +
                       "\" was not converted: the handler library " + library +
                       " could not be loaded or made no handler for it. ";
    text += job.deleteFlag ? "The job is kept in " + file +
                                 " and is offered again with the next print or the next start of the dispatcher."
                           : "The file " + file + " was left as it is.";
    ErrorBoxText(text.c_str());
}

}  // namespace

void* DispatcherCallback(DWORD code, DWORD_PTR argument) {
    if (code == DISPATCHER_CALLBACK_JOB_WAIT_THREAD) return reinterpret_cast<void*>(&CreatePrinterJobWaitThread);
    if (code == DISPATCHER_CALLBACK_FIRST_TELLING) {
        // The session's news told so far (a kept job's shortage, say), for as long as this
        // dispatcher lives; a handler library loaded anew keeps nothing of its own.
        static std::mutex lock;
        static std::set<std::string> told;
        const char* news = reinterpret_cast<const char*>(argument);
        if (!news) return nullptr;
        std::lock_guard<std::mutex> guard(lock);
        return told.insert(news).second ? reinterpret_cast<void*>(1) : nullptr;
    }
    if (code == DISPATCHER_CALLBACK_DELETE_HANDLER) {
        CDispatcherApp* app = DispatcherApp();
        if (app && app->m_pMainWnd && app->m_pMainWnd->m_hWnd)
            ::PostMessageA(app->m_pMainWnd->m_hWnd, CDispatcherWnd::s_deleteHandlerMessage, argument, 0);
    }
    return nullptr;
}

bool IsDeletableSpoolPath(const std::string& path) {
    char temp[MAX_PATH] = {};
    DWORD n = GetTempPathA(MAX_PATH, temp);
    if (n == 0 || n >= MAX_PATH || path.empty() || path.size() >= MAX_PATH) return false;
    if (path.find("..") != std::string::npos) return false;
    char folder[MAX_PATH] = {};
    if (!GetDirectoryOf(path.c_str(), folder)) return false;
    if (strcasecmp(TrimSlash(folder).c_str(), TrimSlash(temp).c_str()) != 0) return false;
    // The system keeps the first three characters of the "~ORV" prefix in the names it makes.
    return strncasecmp(FindFileName(path.c_str()), "~OR", 3) == 0;
}

LRESULT CDispatcherApp::HandleJobMessage(DWORD code, const BYTE* data, DWORD size) {
    if (code == DISPATCHER_START_DOC) {
        auto job = std::make_unique<CJob>();
        JobRecordError error = CJob::ParseStartDoc(data, size, *job);
        if (error == JobRecordError::kVersion) {
            ErrorBoxId(IDS_DISP_WRONG_VERSION, Identity().appTitle);
            return 0;
        }
        if (error != JobRecordError::kNone) return 0;
        // The record only names the product's handler; the library loaded is always the
        // product's own file in the printer-driver folder.
        if (!IsProductHandlerName(job->handlerLibrary)) return 0;
        job->handlerLibrary = ProductHandlerPath();
        if (job->handlerLibrary.empty()) return 0;
        ApplyUserJobSettings(*job);
        job->endFlag = 1;
        job->deleteFlag = 1;
        CJob* started = job.get();
        pending_.push_back(std::move(job));
        // The job waits on the pending list while its start runs, so that an end or an
        // abort that arrives through a handler's own message loop finds it.
        if (StartJob(started)) {
            // A user who prints again gets the jobs kept from before offered as well (not
            // here: the sender waits for this answer).
            offerKept_ = true;
            StartReadyTimer();
            return 1;
        }
        auto it = std::find_if(pending_.begin(), pending_.end(), [&](const auto& j) { return j.get() == started; });
        if (it != pending_.end()) pending_.erase(it);
        // A refusal for want of descriptors or memory answers with that error, for the
        // printing program to name.
        return shortage_ ? static_cast<LRESULT>(shortage_) : 0;
    }
    if (code == DISPATCHER_END_DOC) {
        ByteReader reader(data, data ? size : 0);
        WORD version = reader.u16(), product = reader.u16();
        DWORD jobId = reader.u32(), endFlag = reader.u32(), deleteFlag = reader.u32();
        if (!reader.ok() || version != 2 || product != 512) return 0;
        const char* text = reinterpret_cast<const char*>(reader.current());
        size_t room = std::min<size_t>(reader.remaining(), MAX_PATH);
        const void* nul = room ? std::memchr(text, 0, room) : nullptr;
        if (!nul) return 0;
        std::unique_ptr<CJob> job = TakeFirst(pending_, jobId);
        if (!job) return 1;
        job->endFlag = endFlag;
        job->deleteFlag = deleteFlag ? 1 : 0;
        job->spoolFile.assign(text, static_cast<const char*>(nul) - text);
        // A file the handler is to delete must be one of this user's job files; any other
        // path is only read, never deleted.
        if (job->deleteFlag && !IsDeletableSpoolPath(job->spoolFile)) {
            AbortJob(job.get());
            return 0;
        }
        // Accepted, the job outlives this process: listed before the sender hears so, it
        // is offered again by the next start should this dispatcher end before its PDF is
        // whole.
        if (job->deleteFlag) CTempFileList().Add(job->spoolFile.c_str(), 0, job->endFlag != 0, TRUE);
        if (EndJob(job.get(), false) == 0) {
            ready_.push_back(std::move(job));
            StartReadyTimer();
        }
        return 1;
    }
    if (code == DISPATCHER_ABORT_DOC) {
        ByteReader reader(data, data ? size : 0);
        DWORD jobId = reader.u32();
        if (!reader.ok()) return 0;
        if (std::unique_ptr<CJob> job = TakeFirst(pending_, jobId)) AbortJob(job.get());
        return 1;
    }
    return 0;
}

void CDispatcherApp::ApplyUserJobSettings(CJob& job) {
    XDM xdm;
    HANDLE printer = nullptr;
    OpenPrinterA(const_cast<LPSTR>(job.printerName.c_str()), &printer, nullptr);
    GetPrinterXdm(printer, nullptr, job.printerName.c_str(), nullptr, &xdm);
    if (printer) ClosePrinter(printer);
    job.showDlg = xdm.xp.ShowDlg;
    job.pdfAction = xdm.xp.PdfAction;
    job.exec.assign(xdm.xp.Exec, strnlen(xdm.xp.Exec, sizeof xdm.xp.Exec));
}

int CDispatcherApp::StartJob(CJob* job) { return job->handlerLibrary.empty() ? 0 : CallStartDoc(job, false); }

int CDispatcherApp::EndJob(CJob* job, bool now) { return job->handlerLibrary.empty() ? 1 : CallEndDoc(job, now); }

int CDispatcherApp::AbortJob(CJob* job) { return job->handlerLibrary.empty() ? 1 : CallAbortDoc(job); }

bool CDispatcherApp::IsListed(const CHandler* handler) const {
    return std::any_of(handlers_.begin(), handlers_.end(), [&](const auto& h) { return h.get() == handler; });
}

CHandler* CDispatcherApp::FindOrCreateHandler(CJob* job, bool newHandler) {
    if (!newHandler) {
        for (auto& h : handlers_) {
            if (strcasecmp(h->printerName.c_str(), job->printerName.c_str()) == 0 &&
                strcasecmp(h->libraryPath.c_str(), job->handlerLibrary.c_str()) == 0) {
                job->handler = h.get();
                return h.get();
            }
        }
    }
    auto handler = std::make_unique<CHandler>();
    if (!handler->LoadHandler(job->printerName.c_str(), job->handlerLibrary.c_str())) return nullptr;
    handler->CreateHandler(&DispatcherCallback);
    // A library that made no handler object has nothing to take the job: its exports are
    // not called with a null handler.
    if (!handler->handlerId) return nullptr;
    job->handler = handler.get();
    handlers_.push_back(std::move(handler));
    return job->handler;
}

void CDispatcherApp::CallDocExport(CHandler* handler, PFN_OnDocA exportFunction, CJob* job, int* result,
                                   int* mayDelete) {
    if (!exportFunction) return;
    std::vector<BYTE> record = job->MakeVtJob();
    ++handler->callDepth;
    exportFunction(handler->handlerId, record.data(), result, mayDelete);
    --handler->callDepth;
    job->ReadBack(record);
    if (handler->deletePending && handler->callDepth == 0) {
        if (job->handler == handler) job->handler = nullptr;
        auto it = std::find_if(doomed_.begin(), doomed_.end(), [&](const auto& h) { return h.get() == handler; });
        if (it != doomed_.end()) {
            std::unique_ptr<CHandler> gone = std::move(*it);
            doomed_.erase(it);
        }
    }
}

void CDispatcherApp::ReleaseHandlerAfterCall(CHandler* handler, CJob* job, int mayDelete) {
    if (!IsListed(handler)) {
        // Deleted during its own call: already gone, or going as the call returned.
        if (job->handler == handler) job->handler = nullptr;
    } else if (mayDelete) {
        DeleteHandler(handler);
        job->handler = nullptr;
    }
}

int CDispatcherApp::CallStartDoc(CJob* job, bool newHandler) {
    CHandler* handler = FindOrCreateHandler(job, newHandler);
    if (!handler) {
        // Short of descriptors or memory, this dispatcher keeps its pipe and would refuse
        // every print for as long as it lives: it ends as one whose pipe is lost, so that the
        // next print starts one that serves, and the sender hears the shortage.
        const DWORD error = GetLastError();
        if (IsShortage(error) && !shortage_) {
            shortage_ = error;
            if (m_pMainWnd && m_pMainWnd->m_hWnd)
                ::PostMessageA(m_pMainWnd->m_hWnd, CDispatcherWnd::s_pipeLostMessage, error,
                               CDispatcherWnd::kHandlerLost);
        }
        return 0;
    }
    int result = 1, mayDelete = 0;
    CallDocExport(handler, handler->onStartDocA, job, &result, &mayDelete);
    ReleaseHandlerAfterCall(handler, job, mayDelete);
    return result;
}

int CDispatcherApp::CallEndDoc(CJob* job, bool now) {
    if (!now) return 0;
    for (int restarts = 0;; ++restarts) {
        CHandler* handler = job->handler ? job->handler : FindOrCreateHandler(job, false);
        if (!handler) {
            ReportJobWithoutHandler(*job);
            return 1;
        }
        int result = 1, mayDelete = 1;
        CallDocExport(handler, handler->onEndDocA, job, &result, &mayDelete);
        ReleaseHandlerAfterCall(handler, job, mayDelete);
        if (result != 2) return result;
        if (restarts >= kMaxRestarts) return 1;
        if (!CallStartDoc(job, true)) return 0;
    }
}

int CDispatcherApp::CallAbortDoc(CJob* job) {
    CHandler* handler = job->handler;
    if (!handler) return 1;
    int result = 1, mayDelete = 1;
    CallDocExport(handler, handler->onAbortDocA, job, &result, &mayDelete);
    ReleaseHandlerAfterCall(handler, job, mayDelete);
    return result;
}

void CDispatcherApp::DetachHandlerFromJobs(std::vector<std::unique_ptr<CJob>>& list, const CHandler* handler) {
    for (auto& job : list)
        if (job->handler == handler) job->handler = nullptr;
}

void CDispatcherApp::DeleteHandler(CHandler* handler) {
    auto it = std::find_if(handlers_.begin(), handlers_.end(), [&](const auto& h) { return h.get() == handler; });
    if (it == handlers_.end()) return;
    std::unique_ptr<CHandler> owned = std::move(*it);
    handlers_.erase(it);
    DetachHandlerFromJobs(pending_, handler);
    DetachHandlerFromJobs(ready_, handler);
    // A handler whose call is still in progress further up the stack goes when it returns.
    if (owned->callDepth > 0) {
        owned->deletePending = true;
        doomed_.push_back(std::move(owned));
    }
    StartRestTimer();
}

void CDispatcherApp::DeleteHandlerById(DWORD id) {
    for (auto& h : handlers_) {
        if (h->handlerId == id) {
            DeleteHandler(h.get());
            return;
        }
    }
}

void CDispatcherApp::StartReadyTimer(UINT delay) {
    if (m_pMainWnd && m_pMainWnd->m_hWnd) ::SetTimer(m_pMainWnd->m_hWnd, DISP_TIMER_READY, delay, nullptr);
}

void CDispatcherApp::OfferKeptJobs() {
    auto inHand = [&](const std::string& path) {
        auto names = [&](const auto& job) { return strcasecmp(job->spoolFile.c_str(), path.c_str()) == 0; };
        if (std::any_of(pending_.begin(), pending_.end(), names) || std::any_of(ready_.begin(), ready_.end(), names))
            return true;
        // Opened without sharing: a file a document window (or anyone) holds is refused.
        HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) return true;
        CloseHandle(file);
        return false;
    };
    // A whole job a program killed at its hand-over left (no process holds it now) is
    // offered with them, not only by the next start.
    ClearLeftTemporaryFiles();
    std::vector<OldJob> jobs = RecoverOldJobs(inHand);
    if (!jobs.empty()) QueueSpoolFiles({}, jobs, nullptr);
}

void CDispatcherApp::ProcessReadyJobs() {
    // A handler serves sent messages while it converts a job saved without a window, and a
    // wake-up another thread sends may be among them: the pass that runs further up the
    // stack takes the jobs in order, none inside another's conversion. (A document window's
    // own loop runs the posted timer's passes: jobs join the open window as before.)
    if (readyPassDepth_ > 0 && InSendMessage()) return;
    ++readyPassDepth_;
    struct PassEnd {
        int& depth;
        ~PassEnd() { --depth; }
    } passEnd{readyPassDepth_};
    if (offerKept_) {
        offerKept_ = false;
        OfferKeptJobs();
    }
    for (bool first = true; !ready_.empty(); first = false) {
        // A handler converts while it is called: a start, end or abort another program sent
        // meanwhile is answered before the next job's conversion, not after all of them.
        if (!first && (GetQueueStatus(QS_SENDMESSAGE) & QS_SENDMESSAGE)) {
            StartReadyTimer();
            return;
        }
        std::unique_ptr<CJob> job = std::move(ready_.front());
        ready_.erase(ready_.begin());
        if (EndJob(job.get(), true) == 0) {
            ready_.push_back(std::move(job));
            break;
        }
        ForgetConsumedJob(*job);
    }
    // What the jobs stored (the list of kept jobs, collections) goes into the registry's
    // file itself, not only its log, while this program runs on for the rest of the day.
    RegFlushKey(HKEY_CURRENT_USER);
    // A job left over is one its handler is still busy with: it is offered again shortly,
    // not in a loop that keeps the processor busy while the handler makes its window.
    if (!ready_.empty()) StartReadyTimer(kBusyRetryDelay);
}

void ForgetConsumedJob(const CJob& job) {
    // A file still there is the handler's to keep (its window holds it, or it was kept
    // for another try): its entry stays until the file goes.
    if (!job.deleteFlag || job.spoolFile.empty() || FileExists(job.spoolFile.c_str(), FALSE)) return;
    CTempFileList().Remove(job.spoolFile.c_str(), FALSE);
}

void CDispatcherApp::StartRestTimer() {
    if (m_pMainWnd && m_pMainWnd->m_hWnd) ::SetTimer(m_pMainWnd->m_hWnd, DISP_TIMER_AT_REST, kRestDelay, nullptr);
}

void CDispatcherApp::ReleaseMemoryAtRest() {
    if (!pending_.empty() || !ready_.empty() || !doomed_.empty() || IsAnyHandlerActive()) return;
    SetProcessWorkingSetSize(GetCurrentProcess(), SIZE_T(-1), SIZE_T(-1));
}

bool CDispatcherApp::IsAnyHandlerActive() {
    for (auto& h : handlers_)
        if (h->isHandlerActive && h->isHandlerActive(h->handlerId)) return true;
    return false;
}

std::string ProductPrinterForFiles() {
    CPrinterList printers;
    if (!printers.Load()) return {};
    printers.SelectByDriver(Identity().driverName);
    std::string first;
    for (int i = 0; i < printers.GetSelectedCount(); ++i) {
        LPCTSTR name = nullptr, port = nullptr, server = nullptr;
        if (!printers.GetSelected(i, &name, &port, &server) || !name) continue;
        if (strcasecmp(name, Identity().printerName) == 0) return name;
        if (first.empty()) first = name;
    }
    return first;
}

int CDispatcherApp::QueueSpoolFiles(const std::vector<std::string>& files, const std::vector<OldJob>& oldJobs,
                                    HWND) {
    if (files.empty() && oldJobs.empty()) return 0;
    std::string printer = ProductPrinterForFiles();
    if (printer.empty() && !oldJobs.empty()) {
        // The user asked for them: they learn why nothing is printed, and the jobs wait on
        // the list for a start that finds the printer set up again.
        CTempFileList list;
        for (const OldJob& job : oldJobs)
            list.Add(job.path.c_str(), int(job.flags & 0xFFFF), (job.flags & TEMPFILE_READ_WRITE) != 0,
                     (job.flags & TEMPFILE_DELETE) != 0);
        ErrorBoxId(registryLost_ ? IDS_DISP_OLD_JOBS_PRINTER_LOST : IDS_DISP_OLD_JOBS_NO_PRINTER, Identity().appTitle);
    }
    if (printer.empty()) return 0;
    return AddJobsForFiles(files, oldJobs, printer);
}

int CDispatcherApp::AddJobsForFiles(const std::vector<std::string>& files, const std::vector<OldJob>& oldJobs,
                                    const std::string& printer) {
    std::vector<std::unique_ptr<CJob>> jobs;
    DWORD nextId = 1;
    auto make = [&](const std::string& path, DWORD endFlag, DWORD deleteFlag) {
        std::string full = FullPath(path);
        if (full.empty()) return;
        auto job = std::make_unique<CJob>();
        job->jobId = nextId++;
        job->kind = 1;
        job->showDlg = 1;
        job->endFlag = endFlag;
        job->deleteFlag = deleteFlag;
        job->printerName = printer;
        job->handlerLibrary = ProductHandlerPath();
        job->spoolFile = std::move(full);
        job->documentName = path.substr(0, VTJOB_DOC_NAME_SIZE - 1);
        jobs.push_back(std::move(job));
    };
    for (const auto& file : files) make(file, 1, 0);
    for (const auto& old : oldJobs) make(old.path, (old.flags >> 16) & 1, (old.flags >> 17) & 1);
    int started = 0;
    for (auto& job : jobs) {
        if (!CallStartDoc(job.get(), false)) continue;
        CallEndDoc(job.get(), false);
        ready_.push_back(std::move(job));
        ++started;
    }
    if (started) StartReadyTimer();
    return started;
}

int CDispatcherApp::CallDispatcherStartup(int machine, int session, int dispatcher) {
    CHandler handler;
    // A machine without the handler library still gets its dispatcher.
    if (!handler.LoadHandler("", ProductHandlerPath().c_str(), TRUE)) return 1;
    return handler.onDispatcherStartup ? handler.onDispatcherStartup(&DispatcherCallback, machine, session, dispatcher)
                                       : 1;
}

void ForwardFilesToDispatcher(const std::vector<std::string>& files, HWND window, HANDLE pipe) {
    if (files.empty()) return;
    std::string printer = ProductPrinterForFiles();
    if (printer.empty()) return;
    std::unique_ptr<VtStartDoc> start(NewVtStartDoc());
    std::unique_ptr<VtEndDoc> end(NewVtEndDoc());
    if (!start || !end) return;
    for (size_t i = 0; i < files.size(); ++i) {
        const std::string full = FullPath(files[i]);
        if (full.empty()) continue;
        *start = VtStartDoc();
        start->SetJobId(static_cast<DWORD>(i + 1));
        start->SetKind(1);
        start->SetReserved(DispatcherBuildNumber());
        start->SetShowDlg(1);
        start->SetDocName(files[i].c_str());
        start->SetPrinterName(printer.c_str());
        start->SetHandlerName(Identity().handlerFile);
        int result = 0;
        if (SendToDispatcher(DISPATCHER_START_DOC, start->Data(), start->GetSize(), &result, window, pipe) !=
                DISPATCHER_SENT ||
            result != 1)
            continue;
        *end = VtEndDoc();
        end->SetJobId(static_cast<DWORD>(i + 1));
        end->SetEndFlag(1);
        end->SetDeleteFlag(0);
        end->SetPath(full.c_str());
        SendToDispatcher(DISPATCHER_END_DOC, end->Data(), end->GetSize(), &result, window, pipe);
    }
}
