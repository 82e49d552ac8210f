// The conversion driver: jobs and pages in order, progress, stop and pause, page start
// and end, success or failure.
#include "PdfConverter.h"
#include "PdfThread.h"

#include <GdiRenderer.h>

#include <ErrorReport.h>
#include <FileWriteFailure.h>
#include <MemoryShortage.h>
#include <PackedEntry.h>

#include <algorithm>

namespace {

// Opcodes before which an open text object is closed: everything that draws or clips.
bool EndsText(BYTE op) {
    return op == 11 || (op >= 13 && op <= 18) || op == 26 || op == 27 || op == 31 || (op >= 33 && op <= 36) ||
           op == 39;
}

BOOL FileSizeOf(const char* path, uint64_t* size) {
    HANDLE h = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return FALSE;
    DWORD high = 0;
    DWORD low = GetFileSize(h, &high);
    const BOOL ok = low != INVALID_FILE_SIZE || GetLastError() == NO_ERROR;
    CloseHandle(h);
    *size = static_cast<uint64_t>(high) << 32 | low;
    return ok;
}

}  // namespace

std::string CPdfConverter::SystemErrorReason(DWORD error) {
    std::string text = ::GetErrorText(error);
    text.erase(0, std::min(text.size(), text.find_first_not_of(".\r\n")));
    return text;
}

CPdfConverter::CPdfConverter(const char* printerName) : CVtFile(TRUE), printer_(printerName ? printerName : "") {
    // Consecutive runs on one baseline reach OnTextOutW as one run.
    mergeTextRuns = TRUE;
}

CPdfConverter::~CPdfConverter() {
    pdf_.DeselectFont();
    Close();
}

void CPdfConverter::ReportError(int code, const char* text1, const char* text2) {
    CVtFile::ReportError(code, text1, text2);
    if (errorText_.empty()) errorText_ = GetLastErrorMessage();
    // The reader's refusals are the job's: where it read, the file is at fault.
    if (unreadableJob_.empty() && LastErrorRefusedTheFile()) unreadableJob_ = playing_;
}

PdfConvProgress CPdfConverter::GetProgress() {
    std::lock_guard<std::mutex> lock(statusLock_);
    return progress_;
}

void CPdfConverter::SetProgress(int state, bool done) {
    {
        std::lock_guard<std::mutex> lock(statusLock_);
        progress_.state = state;
        progress_.shownVersion = pdf_.GetShownVersion();
        progress_.autoVersion = pdf_.GetAutoVersion();
        progress_.encrypted = pdf_.IsEncrypted() != 0;
        progress_.bytesTotal = static_cast<DWORD>(std::min<uint64_t>(total_, 0xFFFFFFFFu));
        if (done) progress_.bytesDone = progress_.bytesTotal;
    }
    PublishProgress(true);
}

void CPdfConverter::PublishProgress(bool force) {
    if (!thread_) return;
    if (!force && ++recordsSincePublish_ < 64) return;
    recordsSincePublish_ = 0;
    thread_->ReportProgress(GetProgress());
}

DWORD CPdfConverter::ProgressAt(uint64_t base, uint64_t reserve, int done, int total) {
    // 64-bit intermediates: a large job times many steps overflows 32 bits.
    const uint64_t part = total > 0 && done > 0 ? reserve * static_cast<uint64_t>(std::min(done, total)) / total : 0;
    return static_cast<DWORD>(std::min<uint64_t>(base + part, 0xFFFFFFFFu));
}

BOOL CPdfConverter::CloseProgress(int done, int total, void* value) {
    auto* self = static_cast<CPdfConverter*>(value);
    {
        std::lock_guard<std::mutex> lock(self->statusLock_);
        self->progress_.bytesDone = ProgressAt(self->progressBase_, self->reserve_, done, total);
    }
    self->PublishProgress(done >= total);
    return 1;
}

bool CPdfConverter::MachineFailed() const {
    return (writeFailure_ && writeFailure_->Failed()) || (memoryShortage_ && memoryShortage_->Failed()) ||
           (GetLastErrorCode() != 0 && !LastErrorRefusedTheFile());
}

namespace {

// "2,000" for 2000: a count as a reader takes it in at a glance.
std::string GroupedDigits(DWORD count) {
    std::string digits = std::to_string(count);
    for (size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, ",");
    return digits;
}

}  // namespace

// The first reason wins; the reader's own text is the reason when nothing was reported
// through ReportError (an open that failed, a play that ran off the end of the file).
BOOL CPdfConverter::Fail() {
    if (writeFailure_ && writeFailure_->Failed()) {
        // A file that could not be written (a full disk) is the reason, whatever the play
        // or the close made of it afterwards; the job itself is sound.
        const std::string& failed = writeFailure_->GetPath();
        std::string shown;
        if (!orv::ToNativePath(failed, shown)) shown = failed;
        const std::string cause = SystemErrorReason(writeFailure_->GetError());
        errorText_ = "the file " + shown + " could not be written" + (cause.empty() ? "" : ": " + cause);
        unreadableJob_.clear();
        return FALSE;
    }
    if (memoryShortage_ && memoryShortage_->Failed()) {
        // What ran short is the reason, named with the job it was needed for.
        std::string shown;
        if (!orv::ToNativePath(playing_, shown)) shown = playing_;
        // A job whose table of pages could not be read has no count to give.
        const std::string job = playingPages_ ? GroupedDigits(playingPages_) + "-page job " : "job ";
        errorText_ = std::string(kShortOfMemory) +
                     (playing_.empty() ? std::string(" to finish the PDF") : " to convert the " + job + shown) +
                     " (" + memoryShortage_->GetWhat() + ")";
        unreadableJob_.clear();
        return FALSE;
    }
    if (GetLastErrorCode() != 0 && unreadableJob_.empty() && LastErrorRefusedTheFile()) unreadableJob_ = playing_;
    if (!errorText_.empty()) return FALSE;
    errorText_ = GetLastErrorMessage();
    if (errorText_.empty() && !*GetShownName()) {
        // No job is open (the PDF failed as it was finished): the file named is the PDF.
        std::string shown;
        if (!orv::ToNativePath(output_, shown)) shown = output_;
        errorText_ = "the PDF " + shown + " could not be finished: the conversion failed";
    } else if (errorText_.empty()) {
        char text[4096 + 96];  // a native path may be longer than MAX_PATH
        const VtRecord& r = GetRecord();
        std::snprintf(text, sizeof text, "%s, record at offset %08x (%s): the conversion failed", GetShownName(),
                      r.recordOffset, VtOpcodeName(r.opcode));
        errorText_ = text;
    }
    return FALSE;
}

BOOL CPdfConverter::Convert(const std::vector<PdfConvJob>& jobs, const char* output, CPdfThread* thread,
                            const PdfDocSettings* settings, const PdfLinkStyle* linkStyle) {
    // Told here, once, with the file and the cause, instead of by the file as well.
    CFileWriteFailureCatch writeFailure;
    writeFailure_ = &writeFailure;
    CMemoryShortageCatch memoryShortage;
    memoryShortage_ = &memoryShortage;
    errorText_.clear();
    unreadableJob_.clear();
    playing_.clear();
    output_ = output ? output : "";
    thread_ = thread;
    settings_.CopyFrom(settings);
    pdf_.SetLinkStyle(linkStyle != nullptr, linkStyle);
    // The preview's user bookmark list; copied, so the window may change it meanwhile.
    userBookmarks_.clear();
    if (settings && settings->BookmarkList)
        userBookmarks_ = *static_cast<const BookmarkUserList*>(settings->BookmarkList);
    userUsed_.assign(userBookmarks_.size(), 0);
    outline_.clear();
    outlineIndex_.clear();
    shownIndex_.clear();
    ownerWindow_ = settings_.OwnerWindow ? settings_.OwnerWindow->m_hWnd : nullptr;
    lastLevel_ = -1;

    pending_.clear();
    BOOL ok = pdf_.Open(output, &settings_) && InsertUserBookmarks(-1);
    std::vector<uint64_t> sizes;
    if (ok) {
        progressBase_ = reserve_ = total_ = 0;
        for (const PdfConvJob& job : jobs) {
            uint64_t size = 0;
            if (!FileSizeOf(job.path.c_str(), &size)) {
                const DWORD error = GetLastError();
                std::string shown;
                if (!orv::ToNativePath(job.path, shown)) shown = job.path;
                errorText_ = "could not open " + shown + ": " + SystemErrorReason(error);
                unreadableJob_ = job.path;
                ok = FALSE;
                break;
            }
            sizes.push_back(size);
            total_ += size;
        }
    }
    if (ok) {
        reserve_ = total_ / 4;
        total_ += reserve_;
        std::lock_guard<std::mutex> lock(statusLock_);
        progress_ = PdfConvProgress{};
    }
    if (ok) SetProgress(1, false);
    if (ok && settings_.BookmarkEachJob) {
        int visible = CountVisibleJobs(jobs);
        if (visible < 0) ok = FALSE;
        if (visible == 0) settings_.BookmarkEachJob = 0;
    }
    if (ok) {
        pdf_.SetFullScreen(settings_.ViewerFullScreen);
        // The stored initial page is already counted from 0.
        ok = (settings_.ViewerShowPanel <= 2 || pdf_.RequireVersion(kPdfVersion15) == 1) &&
             pdf_.SetPageMode(settings_.ViewerShowPanel);
        if (ok) pdf_.SetPageLayout(settings_.ViewerPageLayout, settings_.ViewerContinuous, settings_.ViewerOddLeft);
        ok = ok && (!settings_.ViewerCaption || pdf_.RequireVersion(kPdfVersion14) == 1) &&
             pdf_.SetDisplayDocTitle(settings_.ViewerCaption);
        if (!ok && errorText_.empty()) errorText_ = "the viewer settings need a higher PDF version than the one set";
        pdf_.SetHideMenubar(settings_.ViewerHideMenuBar);
        pdf_.SetHideToolbar(settings_.ViewerHideToolbar);
        pdf_.SetHideWindowUI(settings_.ViewerHideWindowUI);
        pdf_.SetCenterWindow(settings_.ViewerCenterWindow);
        pdf_.SetFitWindow(settings_.ViewerResizeWindow);
        pdf_.SetInitialPage(settings_.ViewerInitialPage);
        pdf_.SetOpenZoom(settings_.ViewerZoomType, settings_.ViewerZoomValue);
        pdf_.SetExpandBookmarks(settings_.ExpandBookmarks);
    }
    for (size_t i = 0; ok && i < jobs.size(); ++i) {
        playing_ = jobs[i].path;
        playingPages_ = 0;
        if (PlayJob(jobs[i]) == 0) {
            ok = FALSE;
            // What fails while a job plays is the job's (a record the converter cannot take
            // as well as one the reader cannot read), unless the machine ran short meanwhile;
            // the PDF is written when it closes.
            if (unreadableJob_.empty() && !MachineFailed() && !(thread_ && thread_->IsStopRequested()))
                unreadableJob_ = jobs[i].path;
        }
        progressBase_ += sizes[i];
    }
    if (ok) playing_.clear();
    if (ok) ok = ResolvePendingReferences(-1);
    if (ok) {
        ok = pdf_.Close(&CPdfConverter::CloseProgress, this);
        if (!ok && errorText_.empty()) errorText_ = std::string("could not write ") + output;
    }
    // A write whose failure a caller let pass still leaves a damaged PDF.
    if (ok && writeFailure.Failed()) ok = FALSE;
    SetProgress(ok ? 2 : 3, true);
    progressBase_ = total_ = 0;
    if (!ok) {
        pdf_.Abort();
        Fail();
    }
    thread_ = nullptr;
    writeFailure_ = nullptr;
    memoryShortage_ = nullptr;
    return ok;
}

int CPdfConverter::CountVisibleJobs(const std::vector<PdfConvJob>& jobs) {
    int found = 0;
    for (const PdfConvJob& job : jobs) {
        bool visible = false;
        if (job.toc) {
            for (const VtTocPage& page : job.toc->pages) visible = visible || !(page.flags & VT_PAGE_DELETED);
        } else {
            CVtFile probe;
            unsigned entries = 0;
            CVtContainerReader container;
            bool opened = probe.Open(job.path.c_str(), FALSE, FALSE, &entries) &&
                          (entries == 0 || (container.Attach(&probe) && container.OpenEntry(0, FALSE, TRUE)));
            for (unsigned entry = 0; opened;) {
                for (DWORD p = 0; p < probe.GetNumPages(TRUE) && !visible; ++p) visible = !probe.IsDeletedPage(p);
                if (visible || ++entry >= entries) break;
                opened = container.OpenEntry(static_cast<int>(entry), FALSE, TRUE);
            }
            if (!opened) {
                errorText_ = probe.GetLastErrorText();
                return -1;
            }
        }
        if (visible && ++found >= 2) return 1;
    }
    return 0;
}

int CPdfConverter::PlayJob(const PdfConvJob& job) {
    unsigned entries = 0;
    if (!Open(job.path.c_str(), FALSE, FALSE, &entries)) return Fail();
    // A packed job container holds one job per entry; each is extracted to a temporary
    // file that goes when the reader closes it.
    std::unique_ptr<CVtContainerReader> container;
    if (entries > 0) {
        container = std::make_unique<CVtContainerReader>();
        if (!container->Attach(this) || !container->OpenEntry(0, FALSE, TRUE)) {
            Close();
            return Fail();
        }
    }
    int pages = 0;
    BOOL ok = PlayEntry(job, &pages);
    for (unsigned i = 1; ok && i < entries; ++i) ok = container->OpenEntry(static_cast<int>(i), FALSE, TRUE) && PlayEntry(job, &pages);
    if (ok && pages == 0) {
        ok = EmitBlankPage(0);
        pages = 1;
    }
    if (!ok) Fail();
    Close();
    return ok ? pages : 0;
}

BOOL CPdfConverter::PlayEntry(const PdfConvJob& job, int* pages) {
    // The composer reads the entry being played; it lets the file go with the entry.
    struct ComposerOfEntry {
        CPdfConverter* converter;
        ~ComposerOfEntry() { converter->CloseComposer(); }
    } composerOfEntry{this};
    if (!GetToc()) {
        ReportError(6, GetShownName(), GetFileSize() == 0 ? "the file is empty" : "the file has no table of contents");
        return FALSE;
    }
    playingPages_ += GetNumPages(TRUE);
    if (job.toc) {
        if (!MutableToc()) return FALSE;
        *MutableToc() = *job.toc;
    }
    if (!Play(VT_PLAY_PROLOGUE)) return FALSE;
    docName_ = GetJobName();
    jobBookmarkPending_ = settings_.BookmarkEachJob ? 1 : 0;
    const DWORD count = GetNumPages(TRUE);
    for (DWORD page = 0; page < count; ++page) {
        if (IsDeletedPage(page)) continue;
        if (IsBlankPage(page)) {
            if (!EmitBlankPage(static_cast<int>(page))) return FALSE;
        } else if (!Play(VT_PLAY_PAGE, page)) {
            return FALSE;
        }
        ++*pages;
    }
    return TRUE;
}

BOOL CPdfConverter::EmitBlankPage(int page) {
    blankPage_ = page;
    const BYTE block[3] = {};
    BOOL ok = OnStartPage(block) && OnEndPage();
    blankPage_ = -1;
    return ok;
}

int CPdfConverter::CurrentPage() const { return blankPage_ >= 0 ? blankPage_ : std::max(GetCurrentPage(), 0); }

int CPdfConverter::OnRecord(VtRecord* record) {
    if (thread_) {
        if (thread_->IsStopRequested()) {
            errorText_ = "the conversion was stopped";
            return VT_RECORD_FAIL;
        }
        if (thread_->IsPauseRequested()) {
            DWORD position = 0;
            if (!Tell(&position)) return VT_RECORD_FAIL;
            PublishProgress(true);
            thread_->Pause();
            if (!Seek(position)) return VT_RECORD_FAIL;
        }
    }
    {
        std::lock_guard<std::mutex> lock(statusLock_);
        progress_.shownVersion = pdf_.GetShownVersion();
        progress_.autoVersion = pdf_.GetAutoVersion();
        progress_.bytesDone = static_cast<DWORD>(std::min<uint64_t>(progressBase_ + record->recordOffset, 0xFFFFFFFFu));
    }
    PublishProgress(false);
    if (EndsText(record->opcode) && !pdf_.EndText(TRUE)) return VT_RECORD_FAIL;
    return VT_RECORD_PLAY;
}

BOOL CPdfConverter::OnToc(std::unique_ptr<VtToc> toc, DWORD size) {
    // Every page is written at the job's resolution; a table without one cannot be drawn.
    if (toc && toc->resolution == 0) {
        ReportError(6, GetShownName(), "the table of contents gives no resolution");
        return FALSE;
    }
    if (!CVtFile::OnToc(std::move(toc), size)) return FALSE;
    pdfFonts_.assign(GetToc() ? std::min<DWORD>(GetToc()->fonts, 65536) : 0, -1);
    return TRUE;
}

BOOL CPdfConverter::OnStartPage(const BYTE block[3]) {
    composed_ = ComposedPage{};
    pendingClip_ = 0;
    heldClip_.Reset();
    mix_ = 13;
    if (!CVtFile::OnStartPage(block)) return FALSE;
    const DWORD page = static_cast<DWORD>(CurrentPage());
    RECT paper{}, printable{};
    GetPaperRect(page, &paper);
    GetPageRect(page, &printable);
    if (paper.right <= paper.left || paper.bottom <= paper.top) {
        // A page without paper of its own (a job whose table lists no pages).
        VtTocPage fallback;
        FallbackPaper(GetResolution(), &fallback);
        paper = RECT{0, 0, fallback.paperWidth, fallback.paperHeight};
        printable = paper;
    }
    if (!pdf_.StartPage(&paper, &printable, GetResolution())) return FALSE;
    // A page starts with the brush of a new device context (white), as the reader's state.
    if (!SelectBrushColor(GetState().brush)) return FALSE;
    candidates_.clear();
    headingLevel_ = 0;
    pdfFont_ = -1;
    if (jobBookmarkPending_) {
        jobBookmarkPending_ = 0;
        std::u16string title;
        if (!docName_.empty()) {
            int units = MultiByteToWideChar(CP_ACP, 0, docName_.c_str(), -1, nullptr, 0);
            if (units > 0) {
                title.assign(static_cast<size_t>(units), u'\0');
                MultiByteToWideChar(CP_ACP, 0, docName_.c_str(), -1, title.data(), units);
                title.resize(static_cast<size_t>(units - 1));
            }
        }
        if (!AddHeadingCandidate(0, 0, title)) return FALSE;
    }
    return TRUE;
}

BOOL CPdfConverter::OnEndPage() {
    return ComposePage() && CVtFile::OnEndPage() && FlushPageCandidates() && pdf_.WritePage();
}
