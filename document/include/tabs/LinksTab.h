// The Links tab of the document window: whether web and e-mail addresses in the printed
// text become clickable, and how the links look, with a sample link drawn that way.
#pragma once

#include "LinksSettings.h"
#include "NotifyingPage.h"
#include "StringIds.h"

// A colour dialog in the template `templateId` of the resource library when it has one.
// Without a custom-colour array it offers no custom colours: their part is hidden and the
// dialog is shorter by it.
class CColorDialogEx : public CColorDialog {
public:
    CColorDialogEx(COLORREF initial, COLORREF* customColors, CWnd* parent, UINT templateId);

    INT_PTR DoModal() override;
    BOOL OnInitDialog() override;

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    RECT ChildRect(int id) const;

    COLORREF m_scratch[16];
    BOOL m_bCustomColors;
    UINT m_nTemplateId;
};

class CLinksTab : public CNotifyingPage {
public:
    static constexpr UINT kTemplate = 102;
    static constexpr UINT kCaption = IDS_LINKS_CAPTION;
    static constexpr UINT kColorTemplate = 1005;

    CLinksTab();

    // The printer's values (the page remembers the printer for later saves).
    void LoadSettings(LPCSTR printer);
    // Takes the controls first when the page has a window. TRUE when every value was written.
    BOOL SaveSettings();
    // The converter's link style, refreshed from the controls.
    const PdfLinkStyle* GetLinkStyle();
    CLinksSettings& Settings() { return m_settings; }

    BOOL OnInitDialog() override;
    BOOL OnApply() override;

protected:
    void DoDataExchange(CDataExchange* dx) override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    // Opens the colour dialog; TRUE when a colour was chosen.
    virtual BOOL ChooseLinkColor();

private:
    void EnableControls();
    void DrawSample(const DRAWITEMSTRUCT* item);
    void CentreSampleLine();
    void Changed();
    // The sample link's address; the sample line ends with a full stop after it.
    CString SampleAddress() const;

    CLinksSettings m_settings;
    CString m_printer;
};
