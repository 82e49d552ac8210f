// CPdfPropSheet: the handler object of one printer and the document window the user works
// in. It owns the job list, the settings its tabs keep, the conversion (in the background
// on a CPdfThread, or at once into a given file) and the PDF that came of it; with a
// window it shows them, with a status bar and a row of command buttons (View, Save,
// E-mail, Help, Close), and saves, views, e-mails and closes.
#pragma once

#include <win/user.h>

#include <string>
#include <vector>

#include <PdfDocSettings.h>
#include <PdfOutline.h>

#include "BookmarksMiniTab.h"
#include "BookmarksTab.h"
#include "AboutTab.h"
#include "DocInfoTab.h"
#include "FontsTab.h"
#include "LinksTab.h"
#include "PdfThread.h"
#include "SecurityTab.h"
#include "SettingsTab.h"
#include "PreviewMiniSheet.h"
#include "PropertySheetExt.h"
#include "SpoolFileArray.h"

// Sheet modes.
#define SHEET_MODE_DOCUMENT 0
#define SHEET_MODE_SETTINGS 1
#define SHEET_MODE_DEVICE_PAGES 2
#define SHEET_MODE_DOCUMENT_PAGES 3

// Output states.
#define OUTPUT_TEMPORARY 0
#define OUTPUT_CONVERTED 1
#define OUTPUT_SAVED 2

// Commands of the window.
#define ID_DOC_CLOSE 2
#define ID_DOC_HELP 9
#define ID_DOC_SAVE 191
#define ID_DOC_VIEW 287
#define ID_DOC_EMAIL 288
#define ID_DOC_OPEN_WITH 3211
#define IDC_DOC_STATUSBAR 3027

// Timers of the window.
#define TIMER_DOC_STATUS 100
#define TIMER_DOC_DELAYED_START 101
#define TIMER_DOC_SAVED_NOTE 102

// The window's registered messages (registered by the first sheet of the process).
struct PdfSheetMessages {
    UINT startConversion, cancelConversion, pauseConversion, addBookmark, scanFonts, scrollChanged, pageDispChanged;
};
const PdfSheetMessages& GetPdfSheetMessages();

class CPreviewTab;

// The preview's mini sheet in the document window: the jobs page, and the bookmark tree's
// page while the user edits bookmarks.
class CPdfPreviewMiniPropertySheet : public CVtsPreviewMiniPropertySheet {
public:
    // Adds the bookmarks page when asked and absent; FALSE removes it. It is selected when
    // the user asks for it, when it comes for the first time, and when it comes back after
    // being taken away while on show (a conversion started again lists the bookmarks
    // anew); otherwise the page the user chose, the jobs, stays.
    void ShowBookmarksPage(BOOL show, BOOL select) override;
    int GetBookmarksPageIndex() const { return bookmarksPage_; }

    CBookmarkTree* GetBookmarkTree() override { return bookmarksPage_ >= 0 ? bookmarks_.GetBookmarkTree() : nullptr; }
    CBookmarksMiniTab& GetBookmarksPage() { return bookmarks_; }

private:
    CBookmarksMiniTab bookmarks_;
    int bookmarksPage_ = -1;
    BOOL bookmarksShownBefore_ = FALSE;
    BOOL bookmarksOnShowWhenRemoved_ = FALSE;
};
class CPdfPropSheet : public CVtsPropertySheet {
public:
    CPdfPropSheet(LPCSTR printerName, CWnd* parent, int mode);
    // Stops the conversion keeping its output, then closes every job and deletes the
    // files handed over to it.
    ~CPdfPropSheet() override;
    CPdfPropSheet(const CPdfPropSheet&) = delete;
    CPdfPropSheet& operator=(const CPdfPropSheet&) = delete;

    // A job joins the document: stops a running conversion (deleting its unsaved output)
    // and opens the file into the job list by its signature. FALSE when it cannot be
    // opened; then nothing changes but the cancelled conversion. With a window the new
    // conversion starts two seconds later.
    BOOL AddJob(LPCSTR path, BOOL deleteFlag);
    // NULL or "": starts (or resumes) the background conversion of the visible jobs. A
    // path: converts them into that file at once, busy meanwhile and serving the messages
    // other threads send; FALSE when that fails (GetErrorText).
    BOOL StartConversion(LPCSTR path) override;
    // Stops and deletes the conversion thread; with deleteFlag an output not yet saved is
    // deleted as well. Messages the converter sends meanwhile are served.
    void CancelConversion(BOOL deleteFlag);
    // The conversion settings and, when automatic links are on, the link style (else null).
    void GatherSettings(PdfDocSettings* settings, const PdfLinkStyle** linkStyle);
    // The running conversion's status record; 0 without one. A conversion whose output
    // file was deleted behind the sheet's back is cancelled first.
    BOOL GetStatus(PdfConvStatus* status);
    // Reads the values the tabs store (per printer, and the user's); SaveTabSettings
    // stores them, with the window's placement, and with `exportIni` the settings file.
    void LoadTabSettings();
    void SaveTabSettings(BOOL exportIni);

    // TRUE when a finished PDF is at the output path; a progress window with Cancel shows
    // while the conversion still runs. FALSE with the reason in GetErrorText, unless the
    // user was told already (passwords typed twice differently).
    BOOL WaitForConversion(LPCSTR name) override;
    // The window's commands, callable without it too.
    void Save();
    void View();
    void Email();
    void OpenWith();
    // The close steps: settings stored, auto-save policy. Then the modal run ends.
    void RunCloseSteps();
    void AutoSaveOnClose();
    // Whether closing now keeps the document as an auto-saved PDF.
    BOOL ClosingSaves();
    // Why the last close put no PDF of the document in place where one was to be auto-saved
    // (its conversion failed or was stopped): its jobs are then to be kept, not deleted.
    // Empty when the PDF is in place, or the user let it go (auto-save off, a large file not
    // kept, no page left).
    const std::string& GetCloseFailure() const { return closeFailure_; }

    // The caption, and the status bar from a status copy (null: the jobs alone).
    void UpdateCaption(const PdfConvStatus* status);
    void UpdateStatusBar(const PdfConvStatus* status);
    void LayoutStatusBar(int lastPane, BOOL force);
    // After a Save the status bar's first pane names the saved file for a few seconds;
    // the page number comes back when the note's timer ends it.
    void ShowSavedNote(LPCSTR path);
    void EndSavedNote();
    const CString& GetSavedNote() const { return savedNote_; }

    // 1 while the document window exists.
    BOOL HasWindow() const { return m_hWnd != nullptr; }
    // Runs the window modally; its result (IDCANCEL after Close).
    INT_PTR RunModal();
    // Non-zero while the window initialises or a conversion into a file runs: jobs are
    // refused (busy) meanwhile.
    int GetBusyCount() const { return busy_; }
    int GetMode() const { return CVtsPropertySheet::GetMode(); }
    LPCSTR GetPrinterName() const { return CVtsPropertySheet::GetPrinterName(); }
    CSpoolFileArray& GetJobs() { return jobs_; }
    CPdfThread* GetThread() const { return thread_; }
    const std::string& GetOutputPath() const { return outputPath_; }
    int GetOutputState() const { return outputState_; }
    CStatusBarCtrl* GetStatusBar() const { return statusBar_; }
    // Files handed over with the delete flag belong to the document until it is saved.
    // DeleteJobFiles closes every job and deletes them (the document is saved);
    // ReleaseJobFiles closes every job and gives their paths back, the files kept.
    void DeleteJobFiles();
    std::vector<std::string> ReleaseJobFiles();
    // The job files the document owns (deletes once it is saved).
    const std::vector<std::string>& GetOwnedJobFiles() const { return ownedFiles_; }
    // Why the last synchronous conversion, wait for the conversion or save failed.
    const std::string& GetErrorText() const { return errorText_; }
    // The job file the last synchronous conversion or wait for the conversion failed to
    // read, when the failure lay in a job; else empty.
    const std::string& GetUnreadableJob() const { return unreadableJob_; }

    // The tabs; a tab the window does not show still holds the values it loaded, which
    // conversions use.
    CFontsTab& GetFontsTab() { return fontsTab_; }
    CDocInfoTab& GetDocInfoTab() { return docInfoTab_; }
    CSecurityTab& GetSecurityTab() { return securityTab_; }
    CLinksTab& GetLinksTab() { return linksTab_; }
    CBookmarksTab& GetBookmarksTab() { return bookmarksTab_; }
    CSettingsTab& GetSettingsTab() { return settingsTab_; }
    CAboutTab& GetAboutTab() { return aboutTab_; }
    CPreviewTab* GetPreview() const { return previewTab_; }

    CVtsPreviewTab* GetPreviewTab() override;
    void OnActiveChanged() override { UpdateCaption(nullptr); }
    BOOL OnInitDialog() override;
    void ResizePages(int dx, int dy) override;
    // The window's own buttons keep their letters whatever page is on show, and Enter
    // presses only the button that has the focus: the window has no default button.
    BOOL PreTranslateMessage(MSG* msg) override;

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    // The tabs and job list every tab of this sheet consults.
    DocTabLinks DocLinks();
    // The job entries of the visible jobs, in document order.
    std::vector<PdfConvJob> VisibleJobEntries();
    void OnCommandFinished(UINT command);
    BOOL RunCommand(UINT command);
    void BuildButtonRow();
    void CenterButtonRow();
    void OnStatusTimer();
    // A wait for the conversion that found no PDF: the conversion's reason into errorText_
    // (and the job it could not read into unreadableJob_).
    BOOL FailedWait();
    // Stops the thread, serving the messages it sends meanwhile, and deletes it; the output
    // is then the PDF it put in place, if any.
    void StopThread();
    // Whether the conversion still has its output: the file its thread writes, then the PDF.
    bool ConversionOutputExists() const;
    // The name of the first visible job, "" without one.
    std::string FirstJobName();
    // The status the caption and status bar show for `status`: while the conversion is
    // held (a bookmark being edited), and without news while its PDF is the output, the
    // last finished one with its size.
    const PdfConvStatus* ShownStatus(const PdfConvStatus* status);
    ULONGLONG ShownSize(const PdfConvStatus* status);

    int busy_ = 0;
    CSpoolFileArray jobs_;
    CPdfThread* thread_ = nullptr;
    std::string outputPath_;
    // The last status read of the conversion that made the output.
    PdfConvStatus lastStatus_{};
    int outputState_ = OUTPUT_TEMPORARY;
    int cancelGuard_ = 0;
    // The preview held the conversion (it is cancelled until a command starts it again);
    // the last finished status shown and the size of its PDF.
    BOOL held_ = FALSE;
    PdfConvStatus shown_{};
    ULONGLONG shownSize_ = 0;
    // Non-zero while a command waits (the save dialog, a conversion, a program): a Close
    // arriving meanwhile is held until the command has finished.
    int commandDepth_ = 0;
    BOOL closePending_ = FALSE;
    BOOL closing_ = FALSE;
    BOOL jobJoinedWhileClosing_ = FALSE;
    UINT queuedCommand_ = 0;
    int pendingStart_ = 0;
    CStatusBarCtrl* statusBar_ = nullptr;
    int statusBarHeight_ = 0;
    int statusPanes_ = 0;
    CString savedNote_;
    HICON lockIcon_ = nullptr;
    std::string errorText_;
    std::string unreadableJob_;
    std::string closeFailure_;
    std::vector<std::string> ownedFiles_;
    CPreviewTab* previewTab_ = nullptr;
    CFontsTab fontsTab_;
    CDocInfoTab docInfoTab_;
    CSecurityTab securityTab_;
    CLinksTab linksTab_;
    CBookmarksTab bookmarksTab_;
    CSettingsTab settingsTab_;
    CAboutTab aboutTab_;
    BOOL securityAdded_ = FALSE, linksAdded_ = FALSE, bookmarksAdded_ = FALSE;
    // The user bookmarks of a window without a preview (its tab keeps them otherwise).
    std::vector<BookmarkItem> userBookmarks_;
};

// Deletes the files of print jobs done with (made into a PDF that is in place, or
// discarded), then flushes their folders, once each: a job a power cut brought back would be
// made again. A folder that could not be flushed is told on the standard error.
void DeleteMadeJobFiles(const std::vector<std::string>& paths);

// Set only while the close steps wait for an auto-save: the PDF writer asks nothing then,
// and the Security tab's password confirmation is not asked for.
extern int g_unattended;

// Simple MAPI: whether it is there (WIN.INI [Mail] MAPI and "MAPISendMail" in
// "mapi32.dll"), and sending a file by it, alone or with the user's addressees.
BOOL IsMapiAvailable();
BOOL SendFileByMail(LPCSTR path, HWND parent);
BOOL SendPdfByMail(LPCSTR path, LPCSTR to, LPCSTR subject, LPCSTR cc, LPCSTR bcc, LPCSTR message, HWND parent);

// How Save copies the PDF to the chosen file (CopyFileWithProgress); tests put a copy
// that fails as a full disk would in its place. Null restores the default.
typedef BOOL (*SaveCopyFunction)(LPCSTR source, LPCSTR target, LPCSTR progressClass, UINT textId);
void SetSaveCopyFunction(SaveCopyFunction function);
