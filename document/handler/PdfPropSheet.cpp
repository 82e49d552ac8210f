// The document object: jobs joining, the conversion started and stopped, the settings
// gathered for it and the stored values of the tabs.
#include "PdfPropSheet.h"
#include "PreviewTab.h"

#include <algorithm>
#include <cstring>

#include "DispatcherClient.h"
#include "ErrorReport.h"
#include "InterimDocumentPage.h"
#include "PathFunctions.h"
#include "ProductIdentity.h"
#include "RegistryKey.h"

int g_unattended = 0;

namespace {

// The PDF levels of the Settings tab's list, by stored index.
WORD PdfLevelOfIndex(DWORD index) {
    static const WORD levels[] = {0, 0x0102, 0x0103, 0x0104, 0x0105};
    return index < sizeof levels / sizeof levels[0] ? levels[index] : 0;
}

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
    CancelConversion(FALSE);
    if (lockIcon_) DestroyIcon(lockIcon_);
    delete statusBar_;
    DeleteJobFiles();
    delete interimPage_;
    delete previewTab_;
}

void CPdfPropSheet::DeleteJobFiles() {
    for (const std::string& path : ReleaseJobFiles()) DeleteFileQuiet(path.c_str(), TRUE);
}

std::vector<std::string> CPdfPropSheet::ReleaseJobFiles() {
    jobs_.CloseAll();
    std::vector<std::string> files;
    files.swap(ownedFiles_);
    return files;
}

void CPdfPropSheet::LoadTabSettings() {
    CPrinterKey key(GetPrinterName(), 0);
    auto text = [&](LPCSTR name) { return std::string(key.GetStringDefault(name, "")); };
    docInfo_.title = text("Title");
    docInfo_.subject = text("Subject");
    docInfo_.author = text("Author");
    docInfo_.keywords = text("Keywords");
    DocInfo fresh;
    auto flag = [&](LPCSTR name, BOOL defaultValue) { return key.GetDword(name, defaultValue) != 0; };
    docInfo_.centerWindow = flag("ViewerCenterWindow", fresh.centerWindow);
    docInfo_.fullScreen = flag("ViewerFullScreen", fresh.fullScreen);
    docInfo_.hideMenuBar = flag("ViewerHideMenuBar", fresh.hideMenuBar);
    docInfo_.hideToolbar = flag("ViewerHideToolbar", fresh.hideToolbar);
    docInfo_.hideWindowUI = flag("ViewerHideWindowUI", fresh.hideWindowUI);
    docInfo_.resizeWindow = flag("ViewerResizeWindow", fresh.resizeWindow);
    docInfo_.continuous = flag("ViewerContinuous", fresh.continuous);
    docInfo_.oddLeft = flag("ViewerOddLeft", fresh.oddLeft);
    docInfo_.caption = static_cast<BOOL>(key.GetDword("ViewerCaption", fresh.caption));
    docInfo_.showPanel = static_cast<int>(std::min<DWORD>(key.GetDword("ViewerShowPanel", 0), 3));
    docInfo_.pageLayout = static_cast<int>(std::min<DWORD>(key.GetDword("ViewerPageLayout", 0), 2));
    const DWORD initial = key.GetDword("ViewerInitialPage", 1);
    docInfo_.initialPage = initial > 0 && initial < 100000 ? static_cast<int>(initial) : 1;
    docInfo_.zoomType = static_cast<int>(std::min<DWORD>(key.GetDword("ViewerZoomType", 0), 4));
    if (docInfo_.zoomType == 4) {
        const DWORD percent = key.GetDword("ViewerZoomPct", 100);
        docInfo_.zoomValue = percent > 0 && percent <= 9999 ? static_cast<int>(percent) : 100;
    } else if (docInfo_.zoomType > 0) {
        docInfo_.zoomValue = flag("ViewerFitContent", FALSE);
    }
    pdfLevel_ = PdfLevelOfIndex(key.GetDword("PdfLevel", 0));

    // The Settings tab's values of the user.
    CUserProductKey user(0);
    auto userText = [&](LPCSTR name) { return std::string(user.GetStringDefault(name, "")); };
    mail_.to = userText("EmailTo");
    mail_.cc = userText("EmailCc");
    mail_.bcc = userText("EmailBcc");
    mail_.subject = userText("EmailSubject");
    mail_.message = userText("EmailMessage");
    mail_.useSmtp = user.GetDword("EmailUseSmtp", 0) != 0;
    mail_.smtpServer = userText("EmailSmtpServer");
    autoSave_.sessions = user.GetDword("AutoSaveSessions", 10);
    autoSave_.maxSizeMb = user.GetDword("AutoSaveMaxSize", 10000000) / 1000000;
    autoSave_.saveSettingsOnClose = user.GetDword("SaveSettingsOnClose", 1) != 0;
}

void CPdfPropSheet::SaveTabSettings(BOOL exportIni) {
    // interim: each tab stores its own values once the tabs land; until then the values
    // the window shows are those it loaded, and only what it edits is written back.
    CUserProductKey user(1);
    user.SetString("EmailTo", mail_.to.c_str());
    user.SetString("EmailCc", mail_.cc.c_str());
    user.SetString("EmailBcc", mail_.bcc.c_str());
    user.SetString("EmailSubject", mail_.subject.c_str());
    user.SetString("EmailMessage", mail_.message.c_str());
    user.SetDword("EmailUseSmtp", mail_.useSmtp);
    user.SetString("EmailSmtpServer", mail_.smtpServer.c_str());
    user.SetDword("AutoSaveSessions", autoSave_.sessions);
    user.SetDword("AutoSaveMaxSize", static_cast<DWORD>(std::min<ULONGLONG>(ULONGLONG{autoSave_.maxSizeMb} * 1000000, 0xFFFFFFFFu)));
    user.SetDword("SaveSettingsOnClose", autoSave_.saveSettingsOnClose);
    if (m_hWnd) SaveWindowRect();
    if (exportIni) {
        // interim: the settings file is written by the Settings tab's export once it lands.
    }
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
    // so that a conversion that fails loses nothing.
    if (!jobs_.Open(path, TRUE, FALSE)) return FALSE;
    if (deleteFlag) ownedFiles_.push_back(path);
    if (closing_) jobJoinedWhileClosing_ = TRUE;
    if (jobs_.GetNumJobs(FALSE) == 1) {
        if (docInfo_.title.empty()) docInfo_.title = jobs_.GetJob(0, TRUE)->GetJobName();
        if (docInfo_.author.empty()) {
            char user[257] = {};
            DWORD size = sizeof user;
            if (GetUserNameA(user, &size)) docInfo_.author = user;
        }
    }
    // interim: the Fonts and Bookmarks tabs re-read the fonts when they land.
    if (previewTab_) previewTab_->GetPreviewDisplay().SetJobList(&jobs_);
    if (!m_hWnd) return TRUE;
    UpdateCaption(nullptr);
    if (previewTab_ && previewTab_->IsBookmarkEditMode()) previewTab_->SetBookmarkEditMode(FALSE, TRUE);
    else SetTimer(TIMER_DOC_DELAYED_START, 2000, nullptr);
    return TRUE;
}

void CPdfPropSheet::GatherSettings(PdfDocSettings* settings, const PdfLinkStyle** linkStyle) {
    settings->Title = docInfo_.title.c_str();
    settings->Subject = docInfo_.subject.c_str();
    settings->Author = docInfo_.author.c_str();
    settings->Keywords = docInfo_.keywords.c_str();
    // interim: automatic links, bookmarks and heading formats, fonts and security come from
    // their tabs when they land; until then a conversion uses their defaults.
    if (linkStyle) *linkStyle = nullptr;
    settings->BookmarkEachJob = 0;
    settings->MaxBookmarkLevel = 0;
    std::memset(settings->HeadingFormats, 0, sizeof settings->HeadingFormats);
    settings->BookmarkList = previewTab_ ? previewTab_->GetUserBookmarkList() : &userBookmarks_;
    settings->PdfLevel = pdfLevel_;
    settings->ViewerPageLayout = docInfo_.pageLayout;
    settings->ViewerContinuous = docInfo_.continuous;
    settings->ViewerOddLeft = docInfo_.oddLeft;
    settings->ViewerShowPanel = docInfo_.showPanel;
    settings->ViewerFullScreen = docInfo_.fullScreen;
    settings->ViewerCaption = docInfo_.caption;
    settings->ViewerHideMenuBar = docInfo_.hideMenuBar;
    settings->ViewerHideToolbar = docInfo_.hideToolbar;
    settings->ViewerHideWindowUI = docInfo_.hideWindowUI;
    settings->ViewerCenterWindow = docInfo_.centerWindow;
    settings->ViewerResizeWindow = docInfo_.resizeWindow;
    settings->ViewerInitialPage = docInfo_.initialPage - 1;
    settings->ViewerZoomType = docInfo_.zoomType;
    settings->ViewerZoomValue = docInfo_.zoomValue;
    settings->OwnerWindow = m_hWnd ? this : nullptr;
}

BOOL CPdfPropSheet::StartConversion(LPCSTR path) {
    const bool background = !path || !*path;
    if (background) {
        if (!g_allowBackgroundConversion) return TRUE;
        if (m_hWnd) KillTimer(TIMER_DOC_DELAYED_START);
        // A PDF of the document as it stands (saved, its thread released) is kept.
        if (!thread_ && outputState_ >= OUTPUT_CONVERTED && !outputPath_.empty()) {
            if (FileExists(outputPath_.c_str(), FALSE)) return TRUE;
            outputPath_.clear();
            outputState_ = OUTPUT_TEMPORARY;
        }
        if (thread_) {
            if (!outputPath_.empty() && FileExists(outputPath_.c_str(), FALSE)) {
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
            ErrorBoxText(TEXT("could not create CPdfThread"));
            return FALSE;
        }
        outputPath_ = thread_->GetOutputPath();
        outputState_ = OUTPUT_TEMPORARY;
        thread_->CreateStatus();
        thread_->Start(FALSE, THREAD_PRIORITY_BELOW_NORMAL);
        if (m_hWnd) SetTimer(TIMER_DOC_STATUS, 250, nullptr);
        return TRUE;
    }
    errorText_.clear();
    CPdfConverter converter(GetPrinterName());
    if (!converter.Convert(entries, path, nullptr, &settings, linkStyle)) {
        errorText_ = converter.GetErrorText();
        return FALSE;
    }
    return TRUE;
}

void CPdfPropSheet::StopThread() {
    // The converter may be inside a message it sends to this thread: the stop's wait
    // serves sent messages, so the converter sees the request and ends.
    thread_->Stop(FALSE);
    delete thread_;
    thread_ = nullptr;
}

void CPdfPropSheet::CancelConversion(BOOL deleteFlag) {
    if (m_hWnd) KillTimer(TIMER_DOC_DELAYED_START);
    if ((!thread_ && outputPath_.empty()) || cancelGuard_) return;
    cancelGuard_ = 1;
    if (m_hWnd) KillTimer(TIMER_DOC_STATUS);
    if (thread_) StopThread();
    if (deleteFlag && outputState_ < OUTPUT_SAVED && !outputPath_.empty()) DeleteFileQuiet(outputPath_.c_str(), TRUE);
    outputPath_.clear();
    outputState_ = OUTPUT_TEMPORARY;
    cancelGuard_ = 0;
    UpdateCaption(nullptr);
}

BOOL CPdfPropSheet::GetStatus(PdfConvStatus* status) {
    std::memset(status, 0, sizeof *status);
    // A conversion that failed has deleted its own output and keeps its failed state.
    if (thread_ && thread_->IsRunning() && !FileExists(outputPath_.c_str(), FALSE)) CancelConversion(TRUE);
    if (thread_) {
        if (!thread_->GetStatus(status)) return FALSE;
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
