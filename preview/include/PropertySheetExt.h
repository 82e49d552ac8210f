// The property sheet and page framework of the document window: resizable sheets whose
// pages grow with them, pages with context help, and the document-window behaviour that
// does not depend on the PDF side (styles, scheduled action, remembered rectangle, the
// hand-over of the pages in UTF-16 form to another library).
#pragma once

#include <afxcmn.h>

#include <vector>

#include "RegistryKey.h"
#include "ToolTipHelper.h"

class CPropertySheetExt;
class CVtsPreviewTab;

class CPropertyPageExt : public CPropertyPage {
public:
    explicit CPropertyPageExt(UINT templateId, UINT captionId = 0) : CPropertyPage(templateId, captionId) {}

    // The size change the page still has to apply to its own controls. Pages that move
    // controls override it, call this base first and move them by the answer.
    virtual SIZE AddSizeDelta(int dx, int dy);
    // Catches up with sheet resizes that came before the page had a window; every page
    // calls it at the end of its own OnInitDialog.
    void ApplyPendingSize();
    CPropertySheetExt* GetSheet() const { return m_pSheet; }
    void SetSheet(CPropertySheetExt* sheet) { m_pSheet = sheet; }
    SIZE GetPendingSize() const { return m_pendingSize; }
    CToolTipHelper& GetToolTips() { return m_toolTips; }
    INT_PTR OnToolHitTest(CPoint point, TOOLINFO* info) const override {
        return m_toolTips.OnToolHitTest(point.x, point.y, info);
    }

protected:
    BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) override;

private:
    CPropertySheetExt* m_pSheet = nullptr;
    CToolTipHelper m_toolTips;
    SIZE m_pendingSize{0, 0};
};

// A page of the document window: its Help button, ID_HELP and F1 open the help file.
class CVtsPropertyPage : public CPropertyPageExt {
public:
    CVtsPropertyPage(UINT templateId, UINT captionId);

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    // Opens the help file with the page as owner.
    virtual void ShowHelp();
};

class CPropertySheetExt : public CPropertySheet {
public:
    explicit CPropertySheetExt(LPCTSTR caption, CWnd* parent = nullptr, UINT selectPage = 0)
        : CPropertySheet(caption, parent, selectPage) {}

    void AddPage(CPropertyPageExt* page);
    BOOL OnInitDialog() override;
    virtual void OnSheetDeactivate() { m_bActive = FALSE; }
    // Grows the tab control and every page by (dx, dy); pages without a window keep the
    // change for later.
    virtual void ResizePages(int dx, int dy);
    virtual void OnSheetActivate() { m_bActive = TRUE; }
    // Whether `window` is owned by the sheet, directly or through its own owners.
    bool OwnsWindow(HWND window) const;
    BOOL IsSheetActive() const { return m_bActive; }
    SIZE GetMinTrackSize() const { return m_minTrackSize; }
    void SetMinTrackSize(SIZE size) { m_minTrackSize = size; }
    void SetLastSize(SIZE size) { m_lastSize = size; }

    // The pages' records in UTF-16 form for a library that builds its own sheet from them:
    // at most capacity records of sizeof(PROPSHEETPAGEW) bytes go to out; the answer is the
    // number written (the page count when out is null), 0 on failure. The strings stay
    // valid while the sheet lives, up to the next call.
    int GetPagesW(PROPSHEETPAGEW* out, int capacity);
    CToolTipHelper& GetToolTips() { return m_toolTips; }
    INT_PTR OnToolHitTest(CPoint point, TOOLINFO* info) const override {
        return m_toolTips.OnToolHitTest(point.x, point.y, info);
    }

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) override;

private:
    CToolTipHelper m_toolTips;
    SIZE m_minTrackSize{0, 0};
    SIZE m_lastSize{0, 0};
    BOOL m_bActive = TRUE;
    std::vector<WCHAR> m_pageStrings;
};

class CVtsPropertySheet : public CPropertySheetExt {
public:
    CVtsPropertySheet(LPCTSTR printerName, LPCTSTR caption, CWnd* parent, int mode, UINT firstPage);
    ~CVtsPropertySheet() override;

    void SetPrinterName(LPCTSTR name);
    LPCTSTR GetPrinterName() const { return m_strPrinterName; }
    int GetMode() const { return m_nMode; }
    // Posts firstCommand (and secondCommand when it differs) once, minutes after now or
    // after the window is made; 0 minutes removes the schedule.
    void SetAutoAction(int minutes, UINT firstCommand, UINT secondCommand, LPCTSTR text);
    LPCTSTR GetAutoActionText() const { return m_strAutoActionText; }
    virtual void PostPendingCommands();
    // Non-zero while a menu of the sheet is open.
    int GetSuspendFlag() const { return m_nMenuLoops; }
    int GetProductPrinterCount(BOOL refresh);
    void LoadWindowRect();
    void SaveWindowRect();
    virtual CVtsPreviewTab* GetPreviewTab() = 0;
    virtual void OnActiveChanged() {}
    // The document window's background conversion, which the preview's bookmark edit mode
    // holds: waits for a running conversion to end (TRUE when a finished PDF is there) and
    // starts or resumes one (path null). A sheet without a converter does nothing.
    virtual BOOL WaitForConversion(LPCTSTR /*name*/) { return FALSE; }
    virtual BOOL StartConversion(LPCTSTR /*path*/) { return FALSE; }

    BOOL PreTranslateMessage(MSG* msg) override;
    BOOL OnInitDialog() override;
    void OnSheetDeactivate() override;
    void OnSheetActivate() override;

    // Where the rectangle stored as "WindowRect" puts the sheet in the work area: all zero
    // for maximised. A value that is not a 16-byte rectangle, or a rectangle larger than
    // the work area, gives the default; one that fits keeps its size, moved into the area.
    static RECT PlaceStoredRect(const BYTE* stored, DWORD size, const RECT& workArea, int captionHeight);
    // The placed rectangle grown to the window's smallest size and moved, or on a work area
    // smaller than that size cut, so that the whole window lies in the work area.
    static RECT FitWithin(const RECT& placed, SIZE smallest, const RECT& workArea);
    // The band widths stored as "RebarBands": FALSE (nothing to restore) when the value is
    // not whole u32 widths, holds more than kMaxBands or sums to zero.
    static BOOL ParseBandWidths(const BYTE* stored, DWORD size, std::vector<UINT>* widths);
    static constexpr DWORD kMaxBands = 32;

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    CString m_strAutoActionText;
    CString m_strPrinterName;
    int m_nMode;
    int m_nAutoActionDelay = 0;
    UINT m_nFirstCommand = 0;
    UINT m_nSecondCommand = 0;
    int m_nPrinterCount = -1;
    int m_nMenuLoops = 0;
};
