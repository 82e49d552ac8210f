// The document object: jobs joining, the conversion started and stopped, the settings
// gathered for it and the stored values of the tabs.
#include "PdfPropSheet.h"
#include "PreviewTab.h"

#include <win/regbatch.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "DispatcherClient.h"
#include "ErrorReport.h"
#include "MemoryShortage.h"
#include "PathFunctions.h"
#include "ProductIdentity.h"
#include "ProductSettings.h"
#include "Installation.h"
#include "RegistryKey.h"

int g_unattended = 0;

namespace {

// A conversion into a named file on a thread of its own, waited for by the caller while it
// serves what other threads send it: the dispatcher's thread, converting a job saved
// without a window, still answers the programs that start or end a print meanwhile.
class CFileConversion : public CWorkerThread {
public:
    CFileConversion(LPCSTR printer, const std::vector<PdfConvJob>& jobs, LPCSTR path, const PdfDocSettings* settings,
                    const PdfLinkStyle* linkStyle)
        : converter_(printer), jobs_(jobs), path_(path), settings_(settings), linkStyle_(linkStyle) {}
    ~CFileConversion() override { WaitForEnd(); }

    // Runs the conversion to its end; on the calling thread when no thread can be made.
    BOOL RunAndWait() {
        if (Start(FALSE)) WaitForEnd();
        else Run();
        return ok_;
    }
    int Run() override {
        ok_ = converter_.Convert(jobs_, path_, nullptr, settings_, linkStyle_);
        return 0;
    }
    const std::string& GetErrorText() const { return converter_.GetErrorText(); }
    const std::string& GetUnreadableJob() const { return converter_.GetUnreadableJob(); }

private:
    CPdfConverter converter_;
    const std::vector<PdfConvJob>& jobs_;
    LPCSTR path_;
    const PdfDocSettings* settings_;
    const PdfLinkStyle* linkStyle_;
    BOOL ok_ = FALSE;
};

// A spool file opened, and its objects read (the fonts the tabs list), on a thread of its
// own, while the caller serves what other threads send it: a dispatcher taking a large job
// still answers the programs that print meanwhile.
class CJobOpening : public CWorkerThread {
public:
    explicit CJobOpening(LPCSTR path) : path_(path) {}
    ~CJobOpening() override { WaitForEnd(); }

    // The opened job, null when it cannot be opened; on the calling thread when no thread
    // can be made. Memory that ran short on the opening's thread is the caller's shortage: it
    // is reported again here, on the caller's thread, where the caller's catch takes it (or
    // a box tells it), and the job is not taken for a damaged one.
    std::unique_ptr<CSpoolFile> OpenAndWait() {
        if (Start(FALSE)) WaitForEnd();
        else Run();
        if (!job_ && !shortOf_.empty()) ReportNoMemory(shortOf_.c_str());
        return std::move(job_);
    }
    int Run() override {
        CMemoryShortageCatch memoryShortage;
        try {
            auto job = std::make_unique<CSpoolFile>();
            unsigned fonts = 0;
            if (job->Open(path_.c_str(), TRUE, FALSE)) {
                job->EnumFonts(nullptr, &fonts);
                job_ = std::move(job);
            }
        } catch (const std::bad_alloc&) {
            job_.reset();
            ReportNoMemory(TEXT("could not allocate the job's reader"));
        }
        // A job opened whole, whatever its font list could not hold, is kept open: only a
        // failed opening tells the shortage.
        if (memoryShortage.Failed())
            shortOf_ = memoryShortage.GetWhat().empty() ? std::string("memory for the job") : memoryShortage.GetWhat();
        return 0;
    }

private:
    std::string path_;
    std::unique_ptr<CSpoolFile> job_;
    std::string shortOf_;  // what could not be allocated while the job was opened
};

}  // namespace

const PdfSheetMessages& GetPdfSheetMessages() {
    static const PdfSheetMessages messages{
        RegisterWindowMessageA("Vo2Duv_WM_STARTCONVERSION"),  RegisterWindowMessageA("Vo2Duv_WM_CANCELCONVERSION"),
        RegisterWindowMessageA("Vo2Duv_WM_PAUSECONVERSION"),  RegisterWindowMessageA("Vo2Duv_WM_ADDBOOKMARK"),
        RegisterWindowMessageA("Vo2Duv_WM_SCANFONTS"),        RegisterWindowMessageA("Vo2Duv_WM_SCROLLCHANGED"),
        RegisterWindowMessageA("CPageDisplayEx_WM_PAGEDISPCHANGED")};
    return messages;
}

CPdfPropSheet::~CPdfPropSheet() {
    if (previewTab_) previewTab_->StopRedraw();
    // A modeless window still open goes first: its pages are members of this object.
    if (m_hWnd) DestroyWindow();
    CancelConversion(FALSE);
    if (lockIcon_) DestroyIcon(lockIcon_);
    delete statusBar_;
    DeleteJobFiles();
    delete previewTab_;
}

void DeleteMadeJobFiles(const std::vector<std::string>& paths) {
    // All deleted first: one flush of a folder then holds every deletion in it.
    std::vector<std::pair<std::string, std::string>> folders;  // folder, a job deleted from it
    for (const std::string& path : paths) {
        char folder[MAX_PATH] = {};
        if (!DeleteFileQuiet(path.c_str(), TRUE) || !GetDirectoryOf(path.c_str(), folder)) continue;
        if (std::none_of(folders.begin(), folders.end(),
                         [&](const auto& known) { return lstrcmpiA(known.first.c_str(), folder) == 0; }))
            folders.emplace_back(folder, path);
    }
    for (const auto& [folder, job] : folders)
        if (!FlushFolderOfFile(job.c_str()))
            std::fprintf(stderr,
                         "orbisk2: the folder %s could not be flushed to the disk after the print job %s, done with, "
                         "was deleted from it (%s): after a power cut the job may come back and be made again\n",
                         folder.c_str(), job.c_str(), SystemSentence(GetLastError()).c_str());
}

void CPdfPropSheet::DeleteJobFiles() {
    CPlacedJobList placed;
    const std::vector<std::string> files = ReleaseJobFiles();
    for (const std::string& path : files) placed.Forget(path.c_str());
    DeleteMadeJobFiles(files);
}

std::vector<std::string> CPdfPropSheet::ReleaseJobFiles() {
    jobs_.CloseAll(nullptr, TRUE);
    std::vector<std::string> files;
    files.swap(ownedFiles_);
    return files;
}

void CPdfPropSheet::LoadTabSettings() {
    // The settings of one moment, whole: a change stored meanwhile (a title and an author
    // set together) reaches the document all or not at all.
    orv::RegistryReadBatch batch;
    LoadDocTabSettings(DocLinks());
    linksTab_.LoadSettings(GetPrinterName());
    bookmarksTab_.LoadSettings(GetPrinterName());
}

DocTabLinks CPdfPropSheet::DocLinks() { return DocTabLinks{&docInfoTab_, &securityTab_, &settingsTab_, &fontsTab_, &jobs_}; }

void CPdfPropSheet::SaveTabSettings(BOOL exportIni) {
    fontsTab_.SaveEmbedList();
    docInfoTab_.SaveSettings(exportIni);
    if (securityAdded_) securityTab_.SaveSettings(exportIni);
    if (linksAdded_) linksTab_.SaveSettings();
    if (bookmarksAdded_) bookmarksTab_.SaveSettings();
    settingsTab_.SaveSettings();
    if (m_hWnd) SaveWindowRect();
    if (exportIni) ExportSettingsIni(TRUE);
}

std::vector<PdfConvJob> CPdfPropSheet::VisibleJobEntries() {
    std::vector<PdfConvJob> entries;
    const int n = jobs_.GetNumJobs(FALSE);
    for (int i = 0; i < n; ++i) entries.push_back(PdfConvJob{jobs_.GetJob(i, FALSE)->GetFileName(), nullptr});
    return entries;
}

std::string CPdfPropSheet::FirstJobName() {
    CSpoolFile* first = jobs_.GetJob(0, FALSE);
    return first ? std::string(first->GetJobName()) : std::string();
}

BOOL CPdfPropSheet::AddJob(LPCSTR path, BOOL deleteFlag) {
    if (previewTab_) previewTab_->StopRedraw();
    CancelConversion(TRUE);
    // The list does not delete the file itself: the document keeps it until it is saved,
    // so that a conversion that fails loses nothing. A spool file is read on a thread of its
    // own (busy meanwhile: a job that ends for this printer meanwhile is offered again); a
    // job container, which shows its progress, here.
    if (ReadJobFileSignature(path) == VT_SIGNATURE_VANE) {
        ++busy_;
        std::unique_ptr<CSpoolFile> job = CJobOpening(path).OpenAndWait();
        --busy_;
        if (!job) return FALSE;
        jobs_.AddOpenedJob(std::move(job));
    } else if (!jobs_.Open(path, TRUE, FALSE)) {
        return FALSE;
    }
    if (deleteFlag) ownedFiles_.push_back(path);
    if (closing_) jobJoinedWhileClosing_ = TRUE;
    if (jobs_.GetNumJobs(FALSE) == 1) {
        CDocInfoValues& info = docInfoTab_.Values();
        if (docInfoTab_.HasWindow()) docInfoTab_.SaveSettings(FALSE);
        if (info.Title.IsEmpty()) info.Title = jobs_.GetJob(0, TRUE)->GetJobName();
        if (info.Author.IsEmpty()) {
            char user[257] = {};
            DWORD size = sizeof user;
            if (GetUserNameA(user, &size)) info.Author = user;
        }
        if (docInfoTab_.HasWindow()) docInfoTab_.UpdateControls();
    }
    fontsTab_.FillLists(TRUE);
    if (bookmarksAdded_) bookmarksTab_.ScanFonts();
    if (previewTab_) previewTab_->GetPreviewDisplay().SetJobList(&jobs_);
    if (!m_hWnd) return TRUE;
    UpdateCaption(nullptr);
    if (previewTab_ && previewTab_->IsBookmarkEditMode()) previewTab_->SetBookmarkEditMode(FALSE, TRUE);
    else SetTimer(TIMER_DOC_DELAYED_START, 2000, nullptr);
    return TRUE;
}

void CPdfPropSheet::GatherSettings(PdfDocSettings* settings, const PdfLinkStyle** linkStyle) {
    GatherDocTabSettings(DocLinks(), settings);
    if (linkStyle) *linkStyle = linksTab_.GetLinkStyle();
    bookmarksTab_.GatherSettings(settings);
    settings->BookmarkList = previewTab_ ? previewTab_->GetUserBookmarkList() : &userBookmarks_;
    settings->OwnerWindow = m_hWnd ? this : nullptr;
}

BOOL CPdfPropSheet::StartConversion(LPCSTR path) {
    const bool background = !path || !*path;
    if (background) {
        if (!g_allowBackgroundConversion) return TRUE;
        if (m_hWnd) KillTimer(TIMER_DOC_DELAYED_START);
        // While a password differs from its repetition, or the one to open the document is
        // missing, no PDF is made with either: the conversion waits until they are set (a
        // command asks the user to correct them).
        if (securityAdded_ && securityTab_.PasswordsUnsettled()) {
            CancelConversion(TRUE);
            return TRUE;
        }
        // A PDF of the document as it stands (saved, its thread released) is kept.
        if (!thread_ && outputState_ >= OUTPUT_CONVERTED && !outputPath_.empty()) {
            if (FileExists(outputPath_.c_str(), FALSE)) return TRUE;
            outputPath_.clear();
            outputState_ = OUTPUT_TEMPORARY;
        }
        if (thread_) {
            if (ConversionOutputExists()) {
                if (thread_->IsPaused()) {
                    thread_->Resume();
                    if (m_hWnd) SetTimer(TIMER_DOC_STATUS, 250, nullptr);
                }
                return TRUE;
            }
            CancelConversion(TRUE);
        }
    }
    const std::vector<PdfConvJob> entries = VisibleJobEntries();
    if (entries.empty()) return TRUE;
    PdfDocSettings settings;
    const PdfLinkStyle* linkStyle = nullptr;
    GatherSettings(&settings, &linkStyle);
    if (previewTab_) previewTab_->ResetShownBookmarks();

    if (background) {
        thread_ = new (std::nothrow) CPdfThread(entries, nullptr, &settings, linkStyle, GetPrinterName());
        if (!thread_) {
            ReportNoMemory(TEXT("could not create CPdfThread"));
            return FALSE;
        }
        // The window's PDF and its kept jobs are one document: a start after this process
        // was killed with the PDF in place ends the jobs rather than making them again.
        thread_->SetPlacedJobs(ownedFiles_);
        outputPath_ = thread_->GetOutputPath();
        outputState_ = OUTPUT_TEMPORARY;
        held_ = FALSE;
        lastStatus_ = PdfConvStatus{};  // the PDF before is no longer what the window makes
        thread_->CreateStatus();
        thread_->Start(FALSE, THREAD_PRIORITY_BELOW_NORMAL);
        if (m_hWnd) SetTimer(TIMER_DOC_STATUS, 250, nullptr);
        return TRUE;
    }
    errorText_.clear();
    unreadableJob_.clear();
    // Busy meanwhile: a job that starts for this printer while the conversion runs leaves
    // it alone, and one that ends is offered again once it is done.
    ++busy_;
    CFileConversion conversion(GetPrinterName(), entries, path, &settings, linkStyle);
    const BOOL ok = conversion.RunAndWait();
    --busy_;
    if (!ok) {
        errorText_ = conversion.GetErrorText();
        unreadableJob_ = conversion.GetUnreadableJob();
    }
    return ok;
}

void CPdfPropSheet::StopThread() {
    // The converter may be inside a message it sends to this thread: the stop's wait
    // serves sent messages, so the converter sees the request and ends.
    thread_->Stop(FALSE);
    outputPath_ = thread_->GetResult() ? thread_->GetOutputPath() : std::string();
    delete thread_;
    thread_ = nullptr;
}

bool CPdfPropSheet::ConversionOutputExists() const {
    if (!thread_) return !outputPath_.empty() && FileExists(outputPath_.c_str(), FALSE);
    if (FileExists(thread_->GetWorkingPath().c_str(), FALSE)) return true;
    const std::string placed = thread_->GetOutputPath();
    return !placed.empty() && FileExists(placed.c_str(), FALSE);
}

void CPdfPropSheet::CancelConversion(BOOL deleteFlag) {
    if (m_hWnd) KillTimer(TIMER_DOC_DELAYED_START);
    if ((!thread_ && outputPath_.empty()) || cancelGuard_) return;
    cancelGuard_ = 1;
    if (m_hWnd) KillTimer(TIMER_DOC_STATUS);
    if (thread_) StopThread();
    if (deleteFlag && outputState_ < OUTPUT_SAVED && !outputPath_.empty()) {
        // The jobs' PDF goes: they are no longer made.
        CPlacedJobList placed;
        for (const std::string& path : ownedFiles_) placed.Forget(path.c_str());
        DeleteFileQuiet(outputPath_.c_str(), TRUE);
    }
    outputPath_.clear();
    outputState_ = OUTPUT_TEMPORARY;
    cancelGuard_ = 0;
    UpdateCaption(nullptr);
}

BOOL CPdfPropSheet::GetStatus(PdfConvStatus* status) {
    std::memset(status, 0, sizeof *status);
    // A conversion that failed has deleted its own output and keeps its failed state.
    if (thread_ && thread_->IsRunning() && !ConversionOutputExists()) CancelConversion(TRUE);
    if (thread_) {
        if (!thread_->GetStatus(status)) return FALSE;
        // Finished: the PDF is in place, perhaps under the next free name.
        if (status->state == PDF_STATE_FINISHED) outputPath_ = thread_->GetOutputPath();
        lastStatus_ = *status;
        return TRUE;
    }
    // The finished PDF the window kept after its thread was released (a save took it).
    if (outputState_ < OUTPUT_CONVERTED || outputPath_.empty()) return FALSE;
    if (!FileExists(outputPath_.c_str(), FALSE)) {
        outputPath_.clear();
        outputState_ = OUTPUT_TEMPORARY;
        return FALSE;
    }
    *status = lastStatus_;
    status->state = PDF_STATE_FINISHED;
    return TRUE;
}
