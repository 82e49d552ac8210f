// The commands that act on the document's PDF: the wait for the conversion, Save, View,
// E-mail and open-with, and the Simple MAPI sender.
#include <mapi.h>
#include <sys/statvfs.h>

#include <cstring>
#include <memory>
#include <vector>

#include "BrowseDialogs.h"
#include "Dll.h"
#include "ErrorReport.h"
#include "FileCopy.h"
#include "PathFunctions.h"
#include "PdfPropSheet.h"
#include "PreviewTab.h"
#include "ProductIdentity.h"
#include "ProductPaths.h"
#include "ProgressWnd.h"
#include "RegistryKey.h"
#include "RunWithFile.h"
#include "StringLists.h"
#include "TitleUtil.h"
#include "WindowUtil.h"

#include <shlobj.h>

#include "ResourceText.h"
#include "StringIds.h"

namespace {

SaveCopyFunction g_saveCopy = CopyFileWithProgress;

// Why a file could not be written into `folder`, in the user's words: the folder's drive is
// read-only, the user may not write there, the disk is full; else the system's text.
std::string WriteFailureReason(LPCSTR folder, DWORD error) {
    if (error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL) return "the disk is full";
    if (error == ERROR_WRITE_PROTECT) return "the folder is on a drive that can only be read";
    if (error == ERROR_ACCESS_DENIED) {
        std::string native;
        struct statvfs volume {};
        if (orv::ToNativePath(std::string(folder), native) && statvfs(native.c_str(), &volume) == 0 &&
            (volume.f_flag & ST_RDONLY))
            return "the folder is on a drive that can only be read";
        return "you have no permission to write into its folder";
    }
    std::string text = ::GetErrorText(error);
    // ".\n\nThe system's sentence." as a clause.
    const size_t start = text.find_first_not_of(".\n ");
    text = start == std::string::npos ? std::string() : text.substr(start);
    if (!text.empty() && text.back() == '.') text.pop_back();
    return text.empty() ? "the file could not be written (error " + std::to_string(error) + ")" : text;
}

// The class of the document window's progress windows.
constexpr char kProgressClass[] = "Vo2Duv_ProgressWndClass";

std::unique_ptr<CUiProgressWnd> MakeProgressWindow() {
    auto window = std::make_unique<CUiProgressWnd>(GetModuleHandleA(nullptr), GetResourceInstance(),
                                                   kProgressClass, Identity().appTitle, 0, 0, TRUE);
    return window;
}

// The switch that allows background conversion, on for a scope and restored after it.
class BackgroundAllowed {
public:
    BackgroundAllowed() : saved_(g_allowBackgroundConversion.exchange(TRUE)) {}
    ~BackgroundAllowed() { g_allowBackgroundConversion = saved_; }

private:
    BOOL saved_;
};

}  // namespace

void SetSaveCopyFunction(SaveCopyFunction function) { g_saveCopy = function ? function : CopyFileWithProgress; }

BOOL CPdfPropSheet::FailedWait() {
    errorText_ = thread_ ? thread_->GetErrorText() : std::string();
    unreadableJob_ = thread_ ? thread_->GetUnreadableJob() : std::string();
    if (errorText_.empty()) errorText_ = "the PDF file could not be written";
    return FALSE;
}

BOOL CPdfPropSheet::WaitForConversion(LPCSTR name) {
    BackgroundAllowed allowed;
    errorText_.clear();
    unreadableJob_.clear();
    // The passwords must have been typed, twice alike; an auto-save asks nothing.
    if (securityAdded_ && !g_unattended && !securityTab_.Validate()) return FALSE;
    if (!StartConversion(nullptr)) return FALSE;
    if (outputPath_.empty()) return FailedWait();
    const std::string shown = name && *name ? name : outputPath_;
    if (thread_ && thread_->IsRunning()) {
        thread_->SetPriority(THREAD_PRIORITY_ABOVE_NORMAL);
        std::unique_ptr<CUiProgressWnd> progress;
        PdfConvStatus status{};
        if (thread_->GetStatus(&status)) {
            if (m_hWnd) KillTimer(TIMER_DOC_STATUS);
            UpdateCaption(nullptr);
            progress = MakeProgressWindow();
            progress->SetTextId(IDS_DOC_WRITING, FindFileName(shown.c_str()));
            progress->Show(TRUE);
        }
        bool ranged = false;
        int last = PDF_STATE_RUNNING;
        bool recorded = false;
        for (;;) {
            recorded = GetStatus(&status) != FALSE;
            if (!thread_) return FailedWait();
            last = status.state;
            if (progress && status.bytesTotal > 0) {
                if (!ranged) {
                    progress->SetRangeOnly(status.bytesDone, status.bytesTotal);
                    ranged = true;
                }
                progress->SetPos(status.bytesDone);
            }
            if (last == PDF_STATE_FINISHED || last == PDF_STATE_FAILED) break;
            if (last == PDF_STATE_NONE && !thread_->IsRunning()) break;
            Sleep(250);
            if (!CUiProgressWnd::Update(progress.get())) {
                // Cancelled: the conversion stops and its partial output goes.
                if (thread_) {
                    cancelGuard_ = 1;
                    StopThread();
                    cancelGuard_ = 0;
                    if (outputState_ < OUTPUT_SAVED) DeleteFileQuiet(outputPath_.c_str(), TRUE);
                    outputPath_.clear();
                    outputState_ = OUTPUT_TEMPORARY;
                }
                progress.reset();
                UpdateCaption(nullptr);
                errorText_ = "its conversion was stopped";
                return FALSE;
            }
            if (!thread_) return FailedWait();
        }
        progress.reset();
        // Without a status record only the thread's result tells.
        if (recorded && last != PDF_STATE_FINISHED) return FailedWait();
    }
    if (thread_) {
        thread_->WaitForEnd(FALSE);
        if (!thread_->GetResult()) return FailedWait();
        outputPath_ = thread_->GetOutputPath();
        thread_->GetStatus(&lastStatus_);
    }
    if (outputState_ == OUTPUT_TEMPORARY) outputState_ = OUTPUT_CONVERTED;
    return TRUE;
}

void CPdfPropSheet::Save() {
    // Passwords typed twice differently, or not at all, are told before a name is asked
    // for, not after.
    if (securityAdded_ && !g_unattended && !securityTab_.Validate()) return;
    // So is a document information the code page cannot keep, before it goes into the PDF.
    if (!g_unattended && !docInfoTab_.ConfirmTextKept()) return;
    if (!StartConversion(nullptr)) return;
    // The folder of the last save is proposed while it is there and fits a path here whole:
    // a cut one would be another folder. Else the next proposal follows, as for one gone.
    const std::string lastFolder = CUserProductKey(0).GetStringDefault("CurDir", "");
    char initial[MAX_PATH] = {};
    if (lastFolder.size() < MAX_PATH && IsDirectory(lastFolder.c_str())) lstrcpynA(initial, lastFolder.c_str(), MAX_PATH);
    char path[MAX_PATH] = {};
    if (outputState_ == OUTPUT_SAVED && !outputPath_.empty()) {
        GetDirectoryOf(outputPath_.c_str(), initial);
        lstrcpynA(path, outputPath_.c_str(), MAX_PATH);
    } else {
        if (!initial[0] && !GetUserJobsDir(initial)) SHGetFolderPathA(nullptr, CSIDL_PERSONAL, nullptr, 0, initial);
        char name[MAX_PATH] = {};
        MakeFileNameFromTitle(FirstJobName().c_str(), name);
        // The name proposed is one the dialog takes in the folder it shows: a long job name
        // is cut to what the folder leaves of a path.
        FitFileNameToFolder(name, initial, ".pdf");
        if (std::strlen(name) + 4 < MAX_PATH) std::strcat(name, ".pdf");
        lstrcpynA(path, name, MAX_PATH);
    }
    BrowseFileType type{};
    lstrcpynA(type.extension, "pdf", sizeof type.extension);
    CString description;
    description.LoadString(IDS_DOC_PDF_FILES);
    lstrcpynA(type.description, description, sizeof type.description);
    if (!BrowseSaveFile(m_hWnd, LoadText(IDS_DOC_SAVE_TITLE), initial, &type, 1, "pdf", nullptr, nullptr, nullptr,
                        0, path, nullptr))
        return;
    char folder[MAX_PATH] = {};
    GetDirectoryOf(path, folder);
    if (!WaitForConversion(path)) return;
    // The copy serves the window's messages, and a status poll among them sets the output
    // path anew: the copy reads from a path of its own.
    const std::string source = outputPath_;
    if (lstrcmpiA(path, source.c_str()) != 0) {
        SetLastError(0);
        if (!g_saveCopy(source.c_str(), path, kProgressClass, IDS_DOC_WRITING)) {
            const DWORD error = GetLastError();
            if (error == ERROR_CANCELLED) return;  // the user stopped it: the target is as it was
            // The output stays as it was, and so does every job: the user is told why, once,
            // of the file they chose; the folder is not proposed again.
            const std::string reason = WriteFailureReason(folder, error);
            errorText_ = "the file could not be written: " + reason;
            ErrorBoxId(IDS_DOC_SAVE_NOT_WRITTEN, path, reason.c_str());
            return;
        }
        if (outputState_ < OUTPUT_SAVED) DeleteFileQuiet(source.c_str(), TRUE);
        outputPath_ = path;
    }
    // The saved file is the document's PDF now: the finished thread that wrote the old
    // output is released, so no later status poll or start takes the file back.
    if (thread_) {
        thread_->GetStatus(&lastStatus_);
        delete thread_;
        thread_ = nullptr;
    }
    outputState_ = OUTPUT_SAVED;
    // The folder the PDF went into is the one the next save proposes.
    if (folder[0]) CUserProductKey(1).SetString("CurDir", folder);
    PdfConvStatus status{};
    GetStatus(&status);
    UpdateCaption(&status);
    ShowSavedNote(path);
}

void CPdfPropSheet::View() {
    if (!WaitForConversion(nullptr)) return;
    CWnd* button = m_hWnd ? GetDlgItem(ID_DOC_VIEW) : nullptr;
    if (button) button->EnableWindow(FALSE);
    const std::string pdf = outputPath_;  // the opener may serve messages that set it anew
    ShellOpen(pdf.c_str(), m_hWnd);
    if (button) button->EnableWindow(TRUE);
}

void CPdfPropSheet::Email() {
    if (!WaitForConversion(nullptr)) return;
    if (settingsTab_.HasWindow()) settingsTab_.TakeControls();
    const CSettingsValues& mail = settingsTab_.Values();
    const std::string pdf = outputPath_;  // the mail dialog serves messages that may set it anew
    SendPdfByMail(pdf.c_str(), mail.EmailTo, mail.EmailSubject, mail.EmailCc, mail.EmailBcc, mail.EmailMessage,
                  m_hWnd);
}

void CPdfPropSheet::OpenWith() {
    if (!WaitForConversion(nullptr)) return;
    const std::string pdf = outputPath_;
    RunWithFile(GetAutoActionText(), pdf.c_str());
}

// ---- Simple MAPI -------------------------------------------------------------------------

namespace {

// The Simple MAPI library and its entry points; usable when "MAPISendMail" was found.
class CSimpleMapi {
public:
    explicit CSimpleMapi(BOOL quiet) : dll_("mapi32.dll", quiet) {
        send_ = dll_.GetHandle() ? dll_.GetProc<LPMAPISENDMAIL>("MAPISendMail") : nullptr;
    }
    BOOL IsUsable() const { return send_ != nullptr; }
    ULONG Send(HWND parent, MapiMessage* message) {
        return send_(0, reinterpret_cast<ULONG_PTR>(parent), message, MAPI_LOGON_UI | MAPI_DIALOG, 0);
    }

private:
    CDll dll_;
    LPMAPISENDMAIL send_ = nullptr;
};

// A message under construction: every string an owned copy.
class MailMessage {
public:
    void Attach(LPCSTR path) {
        strings_.emplace_back(path);
        const char* name = FindFileName(path);
        strings_.emplace_back(name);
        files_.push_back(MapiFileDesc{0, 0, static_cast<ULONG>(-1), nullptr, nullptr, nullptr});
        fileStrings_.push_back({strings_.size() - 2, strings_.size() - 1});
    }
    void AddRecipients(LPCSTR list, ULONG kind) {
        CStringArray parts;
        SplitList(list, &parts);
        for (INT_PTR i = 0; i < parts.GetSize(); ++i) {
            if (parts[i].IsEmpty()) continue;
            strings_.emplace_back(parts[i].GetString());
            recips_.push_back(MapiRecipDesc{0, kind, nullptr, nullptr, 0, nullptr});
            recipStrings_.push_back(strings_.size() - 1);
        }
    }
    void SetSubject(LPCSTR text) { subject_ = text ? text : ""; }
    void SetText(LPCSTR text) { text_ = text ? text : ""; }
    // The message record; valid until the next change.
    MapiMessage* Get() {
        for (size_t i = 0; i < files_.size(); ++i) {
            files_[i].lpszPathName = strings_[fileStrings_[i].first].data();
            files_[i].lpszFileName = strings_[fileStrings_[i].second].data();
        }
        for (size_t i = 0; i < recips_.size(); ++i) recips_[i].lpszName = strings_[recipStrings_[i]].data();
        message_ = MapiMessage{};
        message_.lpszSubject = subject_.empty() ? nullptr : subject_.data();
        message_.lpszNoteText = text_.empty() ? nullptr : text_.data();
        message_.nRecipCount = static_cast<ULONG>(recips_.size());
        message_.lpRecips = recips_.empty() ? nullptr : recips_.data();
        message_.nFileCount = static_cast<ULONG>(files_.size());
        message_.lpFiles = files_.empty() ? nullptr : files_.data();
        return &message_;
    }

private:
    std::vector<std::string> strings_;
    std::vector<MapiFileDesc> files_;
    std::vector<std::pair<size_t, size_t>> fileStrings_;
    std::vector<MapiRecipDesc> recips_;
    std::vector<size_t> recipStrings_;
    std::string subject_, text_;
    MapiMessage message_{};
};

BOOL SendMessageByMapi(MailMessage& message, HWND parent) {
    CSimpleMapi mapi(FALSE);
    if (!mapi.IsUsable()) return FALSE;
    const ULONG result = mapi.Send(parent, message.Get());
    if (result == SUCCESS_SUCCESS || result == MAPI_USER_ABORT) return TRUE;
    char code[64];
    std::snprintf(code, sizeof code, "\n\nreturn code %lu", static_cast<unsigned long>(result));
    ErrorBoxId(IDS_SYSTEM_CALL_FAILED, "MAPISendMail", code);
    return FALSE;
}

}  // namespace

BOOL IsMapiAvailable() {
    if (GetProfileIntA("Mail", "MAPI", 0) == 0) return FALSE;
    return CSimpleMapi(TRUE).IsUsable();
}

BOOL SendFileByMail(LPCSTR path, HWND parent) {
    MailMessage message;
    message.Attach(path);
    return SendMessageByMapi(message, parent);
}

BOOL SendPdfByMail(LPCSTR path, LPCSTR to, LPCSTR subject, LPCSTR cc, LPCSTR bcc, LPCSTR text, HWND parent) {
    MailMessage message;
    message.Attach(path);
    message.AddRecipients(to, MAPI_TO);
    message.SetSubject(subject);
    message.AddRecipients(cc, MAPI_CC);
    message.AddRecipients(bcc, MAPI_BCC);
    message.SetText(text);
    return SendMessageByMapi(message, parent);
}
