// The Bookmarks tab of the document window: automatic bookmarks for every job and from
// heading text in up to nine heading fonts, picked from the document's fonts, from every
// installed face or from the clipboard, and saved to and loaded from heading-format files.
#pragma once

#include "BookmarksSettings.h"
#include "NotifyingPage.h"
#include "TrueTypeFontList.h"
#include "StringIds.h"

class CSpoolFileArray;

// The font of the first character of the Rich Text on the clipboard as a heading format
// (size in tenths of a point held to half points, weight 700 or 400, italic); FALSE when
// the clipboard holds no Rich Text.
BOOL GetClipboardHeadingFormat(HWND owner, HeadingFormat* format);

class CBookmarksTab : public CNotifyingPage {
public:
    static constexpr UINT kTemplate = 324;
    static constexpr UINT kCaption = IDS_BOOKMARKS_CAPTION;

    CBookmarksTab();

    // The printer's values (the page remembers the printer for later saves).
    void LoadSettings(LPCSTR printer);
    // Takes the controls first when the page has a window; "DocFonts" only when the page
    // offers it. TRUE when every value was written.
    BOOL SaveSettings();
    // The job list whose fonts the page offers; ScanFonts reads it again.
    void SetJobs(const CSpoolFileArray* jobs) { m_pJobs = jobs; }
    void ScanFonts();
    // The converter's bookmark settings, refreshed from the controls.
    void GatherSettings(PdfDocSettings* settings);
    CBookmarksSettings& Settings() { return m_settings; }
    int GetCurrentLevel() const { return m_nLevel + 1; }
    // Makes level (1..9) the one being edited.
    void SelectLevel(int level);

    BOOL OnInitDialog() override;
    BOOL OnApply() override;
    BOOL OnKillActive() override;

protected:
    void DoDataExchange(CDataExchange* dx) override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    // The file dialogs; FALSE when the user cancelled. path holds MAX_PATH characters.
    virtual BOOL AskLoadPath(LPSTR path);
    virtual BOOL AskSavePath(LPSTR path);
    virtual void ShowMessage(UINT stringId, LPCSTR fallback);
    // The clipboard's heading format (a hook for tests).
    virtual BOOL ReadClipboardFormat(HeadingFormat* format) { return GetClipboardHeadingFormat(m_hWnd, format); }

public:
    // The commands of Load and Save, with the chosen path.
    BOOL LoadFormats(LPCSTR path);
    BOOL SaveFormats(LPCSTR path);

private:
    BOOL IsAllFonts() const { return !m_settings.DocFonts; }
    void FillFaceList();
    void ShowLevels();
    void ReadFormatControls();
    void UpdateClipboardButton();
    void EnableControls();
    void ShowFormatControls();
    void TakeClipboardFormat();
    void SelectFace(const HeadingFormat& format);
    void SetSizeText(double points);

    // The controls once the page has its window, else null.
    CComboBox* FaceList() { return m_face.m_hWnd ? &m_face : nullptr; }
    CSpinButtonCtrl* LevelsSpin() { return m_levelsSpin.m_hWnd ? &m_levelsSpin : nullptr; }
    CSpinButtonCtrl* SizeSpin() { return m_sizeSpin.m_hWnd ? &m_sizeSpin : nullptr; }

    CComboBox m_face;
    CSpinButtonCtrl m_levelsSpin;
    CSpinButtonCtrl m_sizeSpin;
    CBookmarksSettings m_settings;
    CTrueTypeFontList m_faces;
    const CSpoolFileArray* m_pJobs = nullptr;
    CString m_printer;
    HWND m_hNextViewer = nullptr;
    BOOL m_bViewer = FALSE;
    int m_nLevel = 0;
    BOOL m_bDocFontsApplies = TRUE;
    BOOL m_bInitialised = FALSE;
    int m_nBold = 0;
    int m_nItalic = 0;
    double m_dSize = 12;
    HeadingFormat m_clipboard{};
    BOOL m_bClipboardUsable = FALSE;
    BOOL m_bReadingClipboard = FALSE;
};
