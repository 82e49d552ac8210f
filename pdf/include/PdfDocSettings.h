// Everything the user decided about one PDF document: document information, PDF level,
// security, viewer preferences and bookmark options. The document window fills it, the
// converter copies it and hands it to CPdfFile::Open and the viewer setters.
#pragma once

#include <win/gdi.h>

#include <afx.h>

#include <string>

class CWnd;

// The values of a PdfDocSettings: a plain struct, copied whole by its own assignment, so that
// a field added here is never left out of a copy.
struct PdfDocValues {
    static constexpr int kHeadingLevels = 9;

    CString Title;
    CString Subject;
    CString Author;
    CString Keywords;
    // The same four as typed, where they hold characters the ANSI code page cannot keep
    // (empty otherwise): the PDF's information is UTF-16 and keeps every one of them.
    std::u16string TitleW, SubjectW, AuthorW, KeywordsW;
    WORD PdfLevel = 0;  // major << 8 | minor; 0 = automatic
    int Secure = 0;
    WORD Encryption = 128;  // key bits: 40 or 128
    int Permissions = -4;
    CString OwnerPassword;
    CString UserPassword;
    int ViewerPageLayout = 0;  // 0 none, 1 one page, 2 two pages
    BOOL ViewerContinuous = 0;
    BOOL ViewerOddLeft = 1;
    int ViewerShowPanel = 0;  // 0 none, 1 outlines, 2 thumbnails, 3 optional content
    BOOL ViewerFullScreen = 0;
    BOOL ViewerCaption = 0;
    BOOL ViewerHideMenuBar = 0;
    BOOL ViewerHideToolbar = 0;
    BOOL ViewerHideWindowUI = 0;
    BOOL ViewerCenterWindow = 0;
    BOOL ViewerResizeWindow = 0;
    int ViewerInitialPage = 0;
    int ViewerZoomType = 0;  // 0 default, 1 fit width, 2 fit height, 3 fit page, 4 percent
    int ViewerZoomValue = 0;
    BOOL ExpandBookmarks = 1;
    // Filled by the document window; a caller without one meets no window, no bookmarks.
    CWnd* OwnerWindow = nullptr;
    BOOL BookmarkEachJob = 0;
    int MaxBookmarkLevel = 0;
    LOGFONTA HeadingFormats[kHeadingLevels] = {};
    void* BookmarkList = nullptr;  // the document window's bookmark items, read by the converter
};

class PdfDocSettings : public PdfDocValues {
public:
    PdfDocSettings();
    virtual ~PdfDocSettings();
    PdfDocSettings(const PdfDocSettings&) = delete;
    PdfDocSettings& operator=(const PdfDocSettings&) = delete;

    // Copies every field from source; with null, only the bookmark fields and the owner
    // window are set to 0. Only the first MaxBookmarkLevel heading formats are copied (a
    // level outside 0..9 is taken as the nearest of them), the rest are zero.
    void CopyFrom(const PdfDocSettings* source);
};
