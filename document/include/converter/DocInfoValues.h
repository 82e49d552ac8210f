// The Document info tab's values: the PDF's document information and the viewer
// preferences, as stored per printer and as they reach a conversion's settings. The tab
// shows and edits them; a sheet without a window loads, gathers and stores them alone.
#pragma once

#include <string>

#include <win/types.h>

#include <afx.h>

class PdfDocSettings;

class CDocInfoValues {
public:
    // Zoom list entries: 0..3 the viewer's own choices, then eight percentages, then a
    // custom percentage.
    static constexpr int kZoomPercentages[] = {25, 50, 75, 100, 150, 200, 300, 400};
    static constexpr int kFirstPercentEntry = 4;
    static constexpr int kCustomZoomEntry = 12;
    static constexpr int kMaxZoomPercent = 9999;

    CString Title, Subject, Author, Keywords;
    // The four as last taken from their fields, whole: the PDF keeps them so while they
    // still stand for the 8-bit text above (which holds "?" for what the code page lacks).
    std::u16string TypedTitle, TypedSubject, TypedAuthor, TypedKeywords;
    BOOL CenterWindow = 0, FullScreen = 0, HideMenuBar = 0, HideToolbar = 0, HideWindowUI = 0, ResizeWindow = 0;
    CString InitialPage = "1";
    int ShowPanel = 0;  // 0 none, 1 outlines, 2 thumbnails, 3 optional content
    int Caption = 0;    // 0 file name, 1 document title
    BOOL Continuous = 0, OddLeft = 1, FitContent = 0;
    int ZoomIndex = 0;
    CString CustomZoom;
    int PageLayout = 0;  // 0 none, 1 one page, 2 two pages

    // Reads the printer's stored values; a missing or out-of-range value takes the default.
    void Load(LPCSTR printer);
    // Writes every value; nonzero when the key could be written.
    int Save(LPCSTR printer) const;
    // Every viewer value except the page layout back to its default; the document
    // information stays.
    void ResetViewer();

    // The page to open at, 0-based; -1 (no open action) for an empty, zero or unreadable
    // text.
    int GetInitialPage() const;
    // The zoom as the PDF writer takes it: type 0..4 and its value (fit-content flag for
    // 1..3, the percentage for 4).
    void GetZoom(int* type, int* value) const;
    // The document information and the viewer preferences into the conversion settings.
    void Gather(PdfDocSettings* settings) const;
};
