#include "PdfPropSheet.h"

#include <algorithm>
#include <cstring>

#include "ErrorReport.h"
#include "PathFunctions.h"
#include "RegistryKey.h"

int g_backgroundConversion = 1;

namespace {

// The PDF levels of the Settings tab's list, by stored index.
WORD PdfLevelOfIndex(DWORD index) {
    static const WORD levels[] = {0, 0x0102, 0x0103, 0x0104, 0x0105};
    return index < sizeof levels / sizeof levels[0] ? levels[index] : 0;
}

}  // namespace

CPdfPropSheet::CPdfPropSheet(LPCSTR printerName, HWND parent, int mode)
    : printer_(printerName ? printerName : ""), parent_(parent), mode_(mode) {
    LoadTabSettings();
}

CPdfPropSheet::~CPdfPropSheet() {
    CancelConversion(FALSE);
    DeleteJobFiles();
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
    CPrinterKey key(printer_.c_str(), 0);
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
}

std::vector<PdfConvJob> CPdfPropSheet::VisibleJobEntries() {
    std::vector<PdfConvJob> entries;
    const int n = jobs_.GetNumJobs(FALSE);
    for (int i = 0; i < n; ++i) entries.push_back(PdfConvJob{jobs_.GetJob(i, FALSE)->GetFileName(), nullptr});
    return entries;
}

BOOL CPdfPropSheet::AddJob(LPCSTR path, BOOL deleteFlag) {
    CancelConversion(TRUE);
    // The list does not delete the file itself: the document keeps it until it is saved,
    // so that a conversion that fails loses nothing.
    if (!jobs_.Open(path, TRUE, FALSE)) return FALSE;
    if (deleteFlag) ownedFiles_.push_back(path);
    if (jobs_.GetNumJobs(FALSE) == 1) {
        if (docInfo_.title.empty()) docInfo_.title = jobs_.GetJob(0, TRUE)->GetJobName();
        if (docInfo_.author.empty()) {
            char user[257] = {};
            DWORD size = sizeof user;
            if (GetUserNameA(user, &size)) docInfo_.author = user;
        }
    }
    // interim: the Fonts and Bookmarks tabs re-read the fonts, and the window refreshes its
    // caption and arms the delayed start, when they land.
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
    settings->BookmarkList = &userBookmarks_;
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
    settings->OwnerWindow = nullptr;
}

BOOL CPdfPropSheet::StartConversion(LPCSTR path) {
    const bool background = !path || !*path;
    if (background) {
        if (!g_backgroundConversion) return TRUE;
        if (thread_) {
            if (!outputPath_.empty() && FileExists(outputPath_.c_str(), FALSE)) {
                if (thread_->IsPaused()) thread_->Resume();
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

    if (background) {
        thread_ = new (std::nothrow) CPdfThread(entries, nullptr, &settings, linkStyle, printer_.c_str());
        if (!thread_) {
            ErrorBoxText(TEXT("could not create CPdfThread"));
            return FALSE;
        }
        outputPath_ = thread_->GetOutputPath();
        outputState_ = OUTPUT_TEMPORARY;
        thread_->CreateStatus();
        thread_->Start(FALSE, THREAD_PRIORITY_BELOW_NORMAL);
        return TRUE;
    }
    errorText_.clear();
    CPdfConverter converter(printer_.c_str());
    if (!converter.Convert(entries, path, nullptr, &settings, linkStyle)) {
        errorText_ = converter.GetErrorText();
        return FALSE;
    }
    return TRUE;
}

void CPdfPropSheet::CancelConversion(BOOL deleteFlag) {
    if (!thread_ || cancelGuard_) return;
    cancelGuard_ = 1;
    thread_->Stop(FALSE);
    delete thread_;
    thread_ = nullptr;
    if (deleteFlag && outputState_ < OUTPUT_SAVED && !outputPath_.empty()) DeleteFileQuiet(outputPath_.c_str(), TRUE);
    outputPath_.clear();
    outputState_ = OUTPUT_TEMPORARY;
    cancelGuard_ = 0;
}

BOOL CPdfPropSheet::GetStatus(PdfConvStatus* status) {
    std::memset(status, 0, sizeof *status);
    // A conversion that failed has deleted its own output and keeps its failed state.
    if (thread_ && thread_->IsRunning() && !FileExists(outputPath_.c_str(), FALSE)) CancelConversion(TRUE);
    return thread_ ? thread_->GetStatus(status) : FALSE;
}
