// The dispatcher job client.
#include "DispatcherJob.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "DispatcherClient.h"
#include "ErrorReport.h"
#include "Identity.h"
#include "OsLevels.h"
#include "PathFunctions.h"
#include "ProductSettings.h"
#include "ProductIdentity.h"
#include "StringIds.h"
#include "XdmRegistry.h"

#include <win/regbatch.h>
#include <win/error.h>
#include <win/file.h>
#include <win/spool.h>
#include <win/user.h>

namespace {

constexpr DWORD kPipeConnectWait = 3000;
constexpr DWORD kStartedConnectWait = 60000;
constexpr UINT kBuildNumberId = IDS_BUILD_NUMBER;
constexpr int kLevelWindows2000 = 2;

char16_t Lower(char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c; }

bool EqualNoCase(const std::u16string& a, const std::u16string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char16_t x, char16_t y) {
               return Lower(x) == Lower(y);
           });
}

std::u16string TempFolder() {
    WCHAR folder[MAX_PATH] = {};
    DWORD n = GetTempPathW(MAX_PATH, folder);
    if (n == 0 || n >= MAX_PATH) return {};
    return std::u16string(folder, n);
}

}  // namespace

CDispatcherJob::~CDispatcherJob() { Close(); }

void CDispatcherJob::Close() {
    if (pipe_) CloseHandle(pipe_);
    pipe_ = nullptr;
    window_ = nullptr;
}

int CDispatcherJob::Connect(bool mayStart) {
    if (IsConnected()) return 1;
    if (ConnectWithin(kPipeConnectWait)) return 1;
    // StartDispatcher returns once the started process serves (or has ended); its pipe may
    // still be busy with another sender for a while on a loaded machine, and a job that
    // gave up here would only wait on the list of kept jobs.
    return mayStart && StartDispatcher(nullptr, nullptr) && ConnectWithin(kStartedConnectWait);
}

void CDispatcherJob::NoDispatcher() {
    // A dispatcher that could not start for want of shared memory (which any user can fill),
    // or of a folder it can write, leaves that cause; otherwise there is no dispatcher to take
    // the job.
    if (!IsMachineStateError(GetLastError())) SetLastError(ERROR_SERVICE_NOT_ACTIVE);
}

int CDispatcherJob::ConnectWithin(DWORD pipeWait) {
    bool connected = false;
    CTerminalServices terminalServices;
    if (terminalServices.IsAvailable()) {
        // Sessions exist: the dispatcher may run in another session than the caller (the
        // spooler's), where its window cannot be reached, so its pipe is the transport.
        connected = ConnectDispatcherEx(nullptr, ORV_DISPATCHER_PIPE, pipeWait, &window_, &pipe_);
        int level9x = 0, levelNT = 0;
        GetOsVersion(&level9x, &levelNT, nullptr, nullptr);
        if (levelNT > 0 && levelNT <= kLevelWindows2000) SetSilentMode(TRUE);
    } else {
        // The dispatcher's window in this session, else its pipe; a dispatcher found
        // running is not waited for.
        connected = ConnectDispatcher(pipeWait == kPipeConnectWait ? 0 : pipeWait, &window_, &pipe_);
    }
    return connected ? 1 : 0;
}

int CDispatcherJob::StartDoc(HANDLE printer, bool fromSpooler, LPCWSTR printerName, const DEVMODEW* jobSettings,
                             DWORD jobId, LPCWSTR documentName) {
    if (!Connect(!fromSpooler)) {
        NoDispatcher();
        return 0;
    }
    std::u16string hive;
    bool replaced = false;
    if (fromSpooler && !GetUserHiveName(hive) && gone_) {
        // The dispatcher went away before it answered (killed, or ended with its session):
        // the one that runs now is asked, once.
        Close();
        replaced = true;
        if (!Connect(false)) {
            NoDispatcher();
            return 0;
        }
        GetUserHiveName(hive);
    }
    XDM settings;
    GetPrinterXdm(printer, hive.empty() ? nullptr : hive.c_str(), printerName ? printerName : u"", jobSettings,
                  &settings);
    const std::string exec(settings.xp.Exec, strnlen(settings.xp.Exec, sizeof settings.xp.Exec));
    return Register(fromSpooler, printerName, exec, settings.xp.ShowDlg, settings.xp.PdfAction, jobId, documentName,
                    !replaced);
}

int CDispatcherJob::StartDoc(HANDLE, bool fromSpooler, LPCWSTR printerName, const std::string& exec, WORD showDlg,
                             WORD pdfAction, DWORD jobId, LPCWSTR documentName) {
    return Register(fromSpooler, printerName, exec, showDlg, pdfAction, jobId, documentName, true);
}

int CDispatcherJob::Register(bool fromSpooler, LPCWSTR printerName, const std::string& exec, WORD showDlg,
                             WORD pdfAction, DWORD jobId, LPCWSTR documentName, bool mayReplace) {
    std::unique_ptr<VtStartDoc> record(NewVtStartDoc());
    if (!record) return 0;
    record->SetJobId(jobId);
    record->SetKind(1);
    record->SetReserved(BuildNumber());
    record->SetShowDlg(showDlg);
    record->SetPdfAction(pdfAction);
    record->SetDocNameW(documentName ? documentName : u"");
    record->SetPrinterNameW(printerName ? printerName : u"");
    record->SetHandlerNameW(Identity().handlerFile ? Identity().handlerFile : u"");
    record->SetExec(exec.c_str());
    int result = 0, sent = 0;
    for (bool again = !mayReplace;; again = true) {
        if (!Connect(!fromSpooler)) {
            NoDispatcher();
            return 0;
        }
        sent = SendToDispatcher(DISPATCHER_START_DOC, record->Data(), record->GetSize(), &result, window_, pipe_);
        if (sent != DISPATCHER_SENT && GetLastError() == ERROR_TIMEOUT) {
            // Stopped or hung: the print ends now, and the user learns why nothing was
            // printed. A dispatcher waiting for the registry another program keeps locked, as
            // this program found it, is told as that.
            Close();
            ErrorBoxId(orv::RegistryLockedByAnother() ? IDS_PRINT_REGISTRY_LOCKED : IDS_PRINT_DISPATCHER_NOT_ANSWERING,
                       printerName ? printerName : u"", documentName ? documentName : u"");
            SetLastError(ERROR_TIMEOUT);
            return 0;
        }
        if (sent == DISPATCHER_SENT || again) break;
        // The dispatcher went away before it answered (killed, or ended with its session):
        // another one, started if need be, takes the job, as at its hand-over; once.
        Close();
    }
    if (sent != DISPATCHER_SENT || result != 1) {
        // A dispatcher that refused for want of descriptors or memory answers with that cause
        // (and ends, so that the next print starts one that serves).
        const bool shortage = sent == DISPATCHER_SENT && result > 1 && IsMachineStateError(static_cast<DWORD>(result));
        SetLastError(sent != DISPATCHER_SENT ? ERROR_PIPE_NOT_CONNECTED
                     : shortage              ? static_cast<DWORD>(result)
                                             : ERROR_PRINT_CANCELLED);
        return 0;
    }
    jobId_ = jobId;
    fromSpooler_ = fromSpooler;
    printerName_ = printerName ? printerName : u"";
    documentName_ = documentName ? documentName : u"";
    exec_ = exec;
    showDlg_ = showDlg;
    pdfAction_ = pdfAction;
    return 1;
}

WORD CDispatcherJob::BuildNumber() {
    WCHAR text[16] = {};
    if (LoadStringW(Identity().resourceInstance, kBuildNumberId, text, 16) <= 0) return 0;
    DWORD number = 0;
    for (const WCHAR* c = text; *c >= u'0' && *c <= u'9' && number <= 0xFFFF; ++c) number = number * 10 + (*c - u'0');
    return number <= 0xFFFF ? WORD(number) : 0;
}

std::u16string CDispatcherJob::RequestText(DWORD code) {
    if (!pipe_) return {};
    // One unit more than the longest answer, so that a longer one shows as such.
    char16_t reply[kReplyChars + 1] = {};
    DWORD replied = 0;
    gone_ = false;
    if (!PipeTransact(pipe_, code, nullptr, 0, reply, sizeof reply, &replied)) {
        gone_ = GetLastError() != ERROR_TIMEOUT;
        return {};
    }
    // Whole UTF-16 units ending in the terminator; anything else is not an answer.
    if (replied < sizeof(char16_t) || replied > kReplyChars * sizeof(char16_t) || replied % sizeof(char16_t))
        return {};
    size_t units = replied / sizeof(char16_t);
    if (reply[units - 1] != 0) return {};
    std::u16string text(reply);
    return text.size() == units - 1 ? text : std::u16string();
}

int CDispatcherJob::GetUserHiveName(std::u16string& out) {
    out = RequestText(DISPATCHER_USER_HIVE);
    // A user's key under HKEY_USERS is a SID: "S-1-" and digits and dashes.
    bool sid = out.size() > 4 && out.compare(0, 4, u"S-1-") == 0 &&
               std::all_of(out.begin() + 4, out.end(), [](char16_t c) { return c == u'-' || (c >= u'0' && c <= u'9'); });
    if (!sid) out.clear();
    return static_cast<int>(out.size());
}

bool CDispatcherJob::IsAcceptableJobFile(const std::u16string& path, const std::u16string& folder) {
    if (folder.empty() || path.size() <= folder.size()) return false;
    if (!EqualNoCase(path.substr(0, folder.size()), folder)) return false;
    std::u16string name = path.substr(folder.size());
    if (name.find_first_of(u"\\/:") != std::u16string::npos) return false;
    // Temporary file names keep three characters of their prefix: "~OR".
    if (name.size() < 8 || !EqualNoCase(name.substr(0, 3), u"~or") || !EqualNoCase(name.substr(name.size() - 4), u".tmp"))
        return false;
    return name.find(u"..") == std::u16string::npos;
}

int CDispatcherJob::GetJobFileName(std::u16string& out) {
    out = RequestText(DISPATCHER_JOB_FILE_NAME);
    if (!out.empty()) {
        // The dispatcher made the file: it must be there, in this user's temporary folder.
        DWORD attributes = GetFileAttributesW(out.c_str());
        if (!IsAcceptableJobFile(out, TempFolder()) || attributes == INVALID_FILE_ATTRIBUTES ||
            (attributes & FILE_ATTRIBUTE_DIRECTORY))
            out.clear();
    }
    if (out.empty()) {
        WCHAR name[MAX_PATH] = {};
        if (GetTempFileNameDefault(name)) out = name;
    }
    return static_cast<int>(out.size());
}

int CDispatcherJob::SendEndDoc(LPCWSTR path) {
    std::unique_ptr<VtEndDoc> record(NewVtEndDoc());
    if (!record || !IsConnected()) return 0;
    record->SetJobId(jobId_);
    record->SetEndFlag(1);
    record->SetDeleteFlag(1);
    record->SetPathW(path);
    // Only a dispatcher that answers 1 has taken the job: 0 is a refusal, and the job is still ours.
    int result = 0;
    const int sent = SendToDispatcher(DISPATCHER_END_DOC, record->Data(), record->GetSize(), &result, window_, pipe_);
    unanswered_ = sent != DISPATCHER_SENT && GetLastError() == ERROR_TIMEOUT;
    return sent == DISPATCHER_SENT && result != 0;
}

int CDispatcherJob::EndDoc(LPCWSTR path) {
    const DWORD jobId = jobId_;
    unanswered_ = false;
    bool delivered = SendEndDoc(path);
    if (!delivered && unanswered_) {
        // The dispatcher does not answer (stopped or hung): nobody else is started or asked
        // beside it. The complete job stays on the list of kept jobs; should that dispatcher
        // take it when it runs again, the list's entry goes with its PDF, and otherwise the
        // next start offers it: the job is made once either way.
        jobId_ = 0;
        Close();
        if (path && *path) {
            CTempFileList kept;
            kept.Add(path, 0, TRUE, TRUE);
        }
        ErrorBoxId(orv::RegistryLockedByAnother() ? IDS_PRINT_REGISTRY_LOCKED_KEPT : IDS_PRINT_DISPATCHER_NOT_ANSWERING_KEPT,
                   printerName_.c_str(), documentName_.c_str(), path ? path : u"");
        SetLastError(ERROR_TIMEOUT);
        return 0;
    }
    if (!delivered && jobId) {
        // The dispatcher that took the start is gone (killed, or ended with its session):
        // another one, started if need be, takes the whole job.
        Close();
        const std::u16string printer = printerName_, document = documentName_;
        const std::string exec = exec_;
        delivered = StartDoc(nullptr, fromSpooler_, printer.c_str(), exec, showDlg_, pdfAction_, jobId, document.c_str()) &&
                    SendEndDoc(path);
    }
    if (delivered) {
        // Handed over: a later Abort on this object must not withdraw it.
        jobId_ = 0;
        Close();
        return 1;
    }
    Abort();
    // A complete job nobody took is never deleted: it waits on the list of old jobs.
    if (path && *path) {
        CTempFileList kept;
        kept.Add(path, 0, TRUE, TRUE);
    }
    SetLastError(ERROR_SERVICE_NOT_ACTIVE);
    return 0;
}

void CDispatcherJob::TellNoPages() const {
    InfoBoxId(IDS_PRINT_NO_PAGES, printerName_.c_str(), documentName_.c_str());
}

void CDispatcherJob::Abort() {
    if (!jobId_) return;
    BYTE id[4] = {BYTE(jobId_), BYTE(jobId_ >> 8), BYTE(jobId_ >> 16), BYTE(jobId_ >> 24)};
    int result = 0;
    if (window_ || pipe_) SendToDispatcher(DISPATCHER_ABORT_DOC, id, sizeof id, &result, window_, pipe_);
    jobId_ = 0;
    Close();
}
