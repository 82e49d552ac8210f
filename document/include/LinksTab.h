// The Links tab of the document window: whether web and e-mail addresses in the printed
// text become clickable, and how the links look, with a sample link drawn that way.
#pragma once

#include "LinksSettings.h"
#include "PropertySheetExt.h"
#include "SettingsNotifier.h"

// A colour dialog; without a custom-colour array it offers no custom colours.
class CColorDialogEx : public CColorDialog {
public:
    CColorDialogEx(COLORREF initial, COLORREF* customColors, CWnd* parent, UINT templateId);

private:
    COLORREF m_scratch[16];
    UINT m_nTemplateId;
};

class CLinksTab : public CVtsPropertyPage {
public:
    static constexpr UINT kTemplate = 102;
    static constexpr UINT kCaption = 10447;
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
    BOOL OnKillActive() override;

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
    CString SampleText() const;

    CLinksSettings m_settings;
    CSettingsNotifier m_notifier;
    CString m_printer;
};
