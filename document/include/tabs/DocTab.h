// What the document window's Document info, Security, Fonts and Settings tabs share: the
// sheet they belong to (whether it has a window, whether it only edits settings, its
// printer), the other tabs they consult, and the notifier that restarts the conversion.
#pragma once

#include "NotifyingPage.h"

class CDocInfoTab;
class CSecurityTab;
class CSettingsTab;
class CFontsTab;
class CSpoolFileArray;
class PdfDocSettings;

// The tabs of one sheet and its job list; the sheet hands the same record to every tab.
struct DocTabLinks {
    CDocInfoTab* docInfo = nullptr;
    CSecurityTab* security = nullptr;
    CSettingsTab* settings = nullptr;
    CFontsTab* fonts = nullptr;
    CSpoolFileArray* jobs = nullptr;
};

// Fills the settings of a conversion from the Settings (PDF level), Document info and
// Security tabs, each first taking its controls when it has a window. The other tabs'
// fields (links, bookmarks, the owner window) are the document window's to fill.
void GatherDocTabSettings(const DocTabLinks& links, PdfDocSettings* settings);
// Every tab's stored values, the Settings tab first (the others read its PDF level).
void LoadDocTabSettings(const DocTabLinks& links);

class CDocTab : public CNotifyingPage {
public:
    CDocTab(UINT templateId, UINT captionId) : CNotifyingPage(templateId, captionId) {}

    void SetLinks(const DocTabLinks& links) { m_links = links; }
    const DocTabLinks& GetLinks() const { return m_links; }
    // Whether the sheet shows this tab: only shown tabs store their values when the window
    // closes.
    void SetAdded(BOOL added) { m_bAdded = added; }
    BOOL IsAdded() const { return m_bAdded; }
    // For a tab that belongs to no sheet (tools, tests).
    void SetPrinterName(LPCSTR printer) { m_printer = printer ? printer : ""; }

    CVtsPropertySheet* GetVtsSheet() const { return dynamic_cast<CVtsPropertySheet*>(GetSheet()); }
    LPCSTR GetPrinterName() const;
    BOOL SheetHasWindow() const;
    // A sheet that edits settings only (no document): mode other than 0.
    BOOL IsSettingsOnlySheet() const;
    BOOL HasWindow() const { return m_hWnd != nullptr && ::IsWindow(m_hWnd); }

protected:
    // A control's rectangle in the page's client coordinates (empty without the control).
    RECT ControlRect(UINT id) const;
    BOOL OnInitDialog() override;

    DocTabLinks m_links;

private:
    BOOL m_bAdded = FALSE;
    CString m_printer;
};
