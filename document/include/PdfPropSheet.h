// CPdfPropSheet: the handler object of one printer and the document it collects: its job
// list, its settings (from the printer's and the user's keys), its conversion (in the
// background on a CPdfThread, or at once into a given file) and the PDF that came of it.
// interim: the document window itself (its pages, tabs, status bar and buttons) comes
// with the property-sheet framework; until then a sheet has no window, and the settings
// its tabs would show are read straight from their stored values.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include <PdfDocSettings.h>
#include <PdfOutline.h>

#include "PdfThread.h"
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

class CPdfPropSheet {
public:
    CPdfPropSheet(LPCSTR printerName, HWND parent, int mode);
    // Cancels the conversion keeping its output, then closes every job and deletes the
    // files handed over to it.
    ~CPdfPropSheet();
    CPdfPropSheet(const CPdfPropSheet&) = delete;
    CPdfPropSheet& operator=(const CPdfPropSheet&) = delete;

    // A job joins the document: stops a running conversion (deleting its unsaved output)
    // and opens the file into the job list by its signature. FALSE when it cannot be
    // opened; then nothing changes but the cancelled conversion.
    BOOL AddJob(LPCSTR path, BOOL deleteFlag);
    // NULL or "": starts (or resumes) the background conversion of the visible jobs. A
    // path: converts them into that file at once; FALSE when that fails (GetErrorText).
    BOOL StartConversion(LPCSTR path);
    // Stops and deletes the conversion thread; with deleteFlag an output not yet saved is
    // deleted as well.
    void CancelConversion(BOOL deleteFlag);
    // The conversion settings and, when automatic links are on, the link style (else null).
    void GatherSettings(PdfDocSettings* settings, const PdfLinkStyle** linkStyle);
    // The running conversion's status record; 0 without one. A conversion whose output
    // file was deleted behind the sheet's back is cancelled first.
    BOOL GetStatus(PdfConvStatus* status);
    // Reads the values the tabs store (per printer, and the user's).
    void LoadTabSettings();

    // 1 while the document window exists. interim: always 0 until the window lands.
    BOOL HasWindow() const { return FALSE; }
    // Non-zero while the window initialises: jobs are refused (busy) meanwhile.
    int GetBusyCount() const { return busy_; }
    int GetMode() const { return mode_; }
    LPCSTR GetPrinterName() const { return printer_.c_str(); }
    CSpoolFileArray& GetJobs() { return jobs_; }
    CPdfThread* GetThread() const { return thread_; }
    const std::string& GetOutputPath() const { return outputPath_; }
    int GetOutputState() const { return outputState_; }
    // Files handed over with the delete flag belong to the document until it is saved.
    // DeleteJobFiles closes every job and deletes them (the document is saved);
    // ReleaseJobFiles closes every job and gives their paths back, the files kept.
    void DeleteJobFiles();
    std::vector<std::string> ReleaseJobFiles();
    // Why the last synchronous conversion failed.
    const std::string& GetErrorText() const { return errorText_; }

private:
    // The job entries of the visible jobs, in document order.
    std::vector<PdfConvJob> VisibleJobEntries();

    std::string printer_;
    HWND parent_;
    int mode_;
    int busy_ = 0;
    CSpoolFileArray jobs_;
    CPdfThread* thread_ = nullptr;
    std::string outputPath_;
    int outputState_ = OUTPUT_TEMPORARY;
    int cancelGuard_ = 0;
    std::string errorText_;
    std::vector<std::string> ownedFiles_;

    // The stored values of the tabs. interim: the Fonts, Security, Links and Bookmarks
    // tabs add theirs when they land.
    struct DocInfo {
        std::string title, subject, author, keywords;
        int pageLayout = 0, showPanel = 0, initialPage = 1, zoomType = 0, zoomValue = 0;
        BOOL continuous = 0, oddLeft = 1, fullScreen = 0, caption = 0, hideMenuBar = 0, hideToolbar = 0,
             hideWindowUI = 0, centerWindow = 0, resizeWindow = 0;
    } docInfo_;
    WORD pdfLevel_ = 0;
    // interim: the user bookmark list becomes the preview tab's list when it lands.
    std::vector<BookmarkItem> userBookmarks_;
};

// The process-wide switch that allows background conversion (the preview's bookmark edit
// mode turns it off).
extern int g_backgroundConversion;
