/*
 * Carries a document's info texts and viewer settings between a printer's registry key, the fields
 * of the object and the settings of a conversion. Load fills the fields and replaces numbers out
 * of range by defaults, Save writes them back, and Gather copies them into PdfDocSettings. The
 * initial page and the custom zoom are held as text and turned into numbers when saved or
 * gathered. Save and Gather both take the zoom from GetZoom, so the registry and the PDF get the
 * same type and percentage.
 */
#include "DocInfoValues.h"
#include <win/chartext.h>

#include <cstdlib>

#include <PdfDocSettings.h>

#include "RegistryKey.h"

namespace {

// The number in a text of digits only (leading and trailing blanks allowed); 0 for
// anything else or a number beyond max.
int PositiveNumber(const CString& text, int max) {
    const char* p = text;
    while (*p == ' ') ++p;
    long value = 0;
    bool digits = false;
    for (; *p >= '0' && *p <= '9'; ++p) {
        digits = true;
        value = value * 10 + (*p - '0');
        if (value > max) return 0;
    }
    while (*p == ' ') ++p;
    // " 12 " gives 12; "12a", "1 2" and an empty text give 0, as does "0" itself.
    return digits && !*p ? static_cast<int>(value) : 0;
}

CString Decimal(DWORD value) {
    CString text;
    text.Format("%lu", static_cast<unsigned long>(value));
    return text;
}

// Place of a percentage in the zoom list, or -1 when only the custom entry can show it.
int PercentEntry(int percent) {
    for (int i = 0; i < 8; ++i)
        if (CDocInfoValues::kZoomPercentages[i] == percent) return CDocInfoValues::kFirstPercentEntry + i;
    return -1;
}

}  // namespace

void CDocInfoValues::Load(LPCSTR printer) {
    const CDocInfoValues fresh;
    CPrinterKey key(printer, 0);
    Title = key.GetStringDefault("Title", "");
    Subject = key.GetStringDefault("Subject", "");
    Author = key.GetStringDefault("Author", "");
    Keywords = key.GetStringDefault("Keywords", "");
    auto flag = [&](LPCSTR name, BOOL defaultValue) { return key.GetDword(name, defaultValue) != 0 ? TRUE : FALSE; };
    auto choice = [&](LPCSTR name, int defaultValue, int max) {
        const DWORD v = key.GetDword(name, static_cast<DWORD>(defaultValue));
        // Compared unsigned, so a stored 0xFFFFFFFF is too large rather than -1, and the default
        // is taken.
        return v <= static_cast<DWORD>(max) ? static_cast<int>(v) : defaultValue;
    };
    CenterWindow = flag("ViewerCenterWindow", fresh.CenterWindow);
    FullScreen = flag("ViewerFullScreen", fresh.FullScreen);
    HideMenuBar = flag("ViewerHideMenuBar", fresh.HideMenuBar);
    HideToolbar = flag("ViewerHideToolbar", fresh.HideToolbar);
    HideWindowUI = flag("ViewerHideWindowUI", fresh.HideWindowUI);
    ResizeWindow = flag("ViewerResizeWindow", fresh.ResizeWindow);
    InitialPage = Decimal(key.GetDword("ViewerInitialPage", 1));
    ShowPanel = choice("ViewerShowPanel", fresh.ShowPanel, 3);
    Caption = choice("ViewerCaption", fresh.Caption, 1);
    Continuous = flag("ViewerContinuous", fresh.Continuous);
    OddLeft = flag("ViewerOddLeft", fresh.OddLeft);
    PageLayout = choice("ViewerPageLayout", fresh.PageLayout, 2);

    const int zoomType = choice("ViewerZoomType", 0, 4);
    CustomZoom = fresh.CustomZoom;
    // Types 0 to 3 are list entries themselves; type 4 carries a percentage, which selects its own
    // entry if the list has it and the custom entry otherwise.
    if (zoomType == 4) {
        DWORD percent = key.GetDword("ViewerZoomPct", 100);
        if (percent < 1 || percent > kMaxZoomPercent) percent = 100;
        const int entry = PercentEntry(static_cast<int>(percent));
        ZoomIndex = entry >= 0 ? entry : kCustomZoomEntry;
        if (entry < 0) CustomZoom = Decimal(percent);
    } else {
        ZoomIndex = zoomType;
    }
    FitContent = flag("ViewerFitContent", fresh.FitContent);
    // The custom text is stored on its own, whichever entry is chosen, so it comes back even when
    // a fixed zoom is selected. Read last, it replaces the text set from ViewerZoomPct.
    const DWORD custom = key.GetDword("ViewerCustomZoom", 0);
    if (custom > 0 && custom <= kMaxZoomPercent) CustomZoom = Decimal(custom);
}

// Returns 0 when the key cannot be opened or a write fails; a failed write does not stop the ones
// after it.
int CDocInfoValues::Save(LPCSTR printer) const {
    CPrinterKey key(printer, 1);
    if (!key.GetKey()) return 0;
    // A single & evaluates both sides, so all four texts are tried even after a failure.
    int ok = key.SetString("Title", Title) & key.SetString("Subject", Subject) & key.SetString("Author", Author) &
             key.SetString("Keywords", Keywords);
    auto put = [&](LPCSTR name, int value) { ok &= key.SetDword(name, static_cast<DWORD>(value)); };
    put("ViewerCenterWindow", CenterWindow);
    put("ViewerFullScreen", FullScreen);
    put("ViewerHideMenuBar", HideMenuBar);
    put("ViewerHideToolbar", HideToolbar);
    put("ViewerHideWindowUI", HideWindowUI);
    put("ViewerResizeWindow", ResizeWindow);
    // Text that is no positive number removes the value, and the next Load falls back to page 1.
    const int initial = PositiveNumber(InitialPage, 0x7fffffff);
    if (initial > 0)
        put("ViewerInitialPage", initial);
    else
        key.DeleteValue("ViewerInitialPage");
    put("ViewerShowPanel", ShowPanel);
    put("ViewerCaption", Caption);
    put("ViewerContinuous", Continuous);
    put("ViewerOddLeft", OddLeft);
    int type = 0, value = 0;
    GetZoom(&type, &value);
    put("ViewerZoomType", type);
    if (type == 4) put("ViewerZoomPct", value);
    const int custom = PositiveNumber(CustomZoom, kMaxZoomPercent);
    if (custom > 0)
        put("ViewerCustomZoom", custom);
    else
        key.DeleteValue("ViewerCustomZoom");
    put("ViewerFitContent", FitContent);
    put("ViewerPageLayout", PageLayout);
    return ok;
}

// Takes the viewer fields back to a new object's values; the page layout and the info texts stay.
void CDocInfoValues::ResetViewer() {
    const CDocInfoValues fresh;
    const int layout = PageLayout;
    CenterWindow = fresh.CenterWindow;
    FullScreen = fresh.FullScreen;
    HideMenuBar = fresh.HideMenuBar;
    HideToolbar = fresh.HideToolbar;
    HideWindowUI = fresh.HideWindowUI;
    ResizeWindow = fresh.ResizeWindow;
    InitialPage = fresh.InitialPage;
    ShowPanel = fresh.ShowPanel;
    Caption = fresh.Caption;
    Continuous = fresh.Continuous;
    OddLeft = fresh.OddLeft;
    FitContent = fresh.FitContent;
    ZoomIndex = fresh.ZoomIndex;
    CustomZoom = fresh.CustomZoom;
    PageLayout = layout;
}

// Counted from 0: "3" gives 2, and a text that is no page number gives -1.
int CDocInfoValues::GetInitialPage() const { return PositiveNumber(InitialPage, 0x7fffffff) - 1; }

// The value depends on the type: the FitContent flag for 1 to 3, a percentage for 4, and 0 for
// type 0, which an index outside the known entries also yields.
void CDocInfoValues::GetZoom(int* type, int* value) const {
    if (ZoomIndex >= 1 && ZoomIndex <= 3) {
        *type = ZoomIndex;
        *value = FitContent;
    } else if (ZoomIndex >= kFirstPercentEntry && ZoomIndex < kCustomZoomEntry) {
        *type = 4;
        *value = kZoomPercentages[ZoomIndex - kFirstPercentEntry];
    } else if (ZoomIndex == kCustomZoomEntry) {
        *type = 4;
        *value = PositiveNumber(CustomZoom, kMaxZoomPercent);
    } else {
        *type = 0;
        *value = 0;
    }
    // A custom text that is empty, malformed or above kMaxZoomPercent falls back to 100.
    if (*type == 4 && *value == 0) *value = 100;
}

void CDocInfoValues::Gather(PdfDocSettings* settings) const {
    settings->Title = Title;
    settings->Subject = Subject;
    settings->Author = Author;
    settings->Keywords = Keywords;
    // What the code page could not keep goes into the PDF as typed, while the 8-bit text is
    // still what became of it (and not set anew since, as by a job's name).
    auto whole = [](const std::u16string& typed, const CString& kept) {
        // If a title was typed with characters outside the code page and Title is later set to
        // another text, the conversion no longer matches and TitleW stays empty.
        const std::u16string lost = orv::CharactersOutside(typed);
        return !lost.empty() && orv::WideToAnsi(typed) == kept.GetString() ? typed : std::u16string();
    };
    settings->TitleW = whole(TypedTitle, Title);
    settings->SubjectW = whole(TypedSubject, Subject);
    settings->AuthorW = whole(TypedAuthor, Author);
    settings->KeywordsW = whole(TypedKeywords, Keywords);
    settings->ViewerPageLayout = PageLayout;
    settings->ViewerContinuous = Continuous;
    settings->ViewerOddLeft = OddLeft;
    settings->ViewerShowPanel = ShowPanel;
    settings->ViewerFullScreen = FullScreen;
    settings->ViewerCaption = Caption;
    settings->ViewerHideMenuBar = HideMenuBar;
    settings->ViewerHideToolbar = HideToolbar;
    settings->ViewerHideWindowUI = HideWindowUI;
    settings->ViewerCenterWindow = CenterWindow;
    settings->ViewerResizeWindow = ResizeWindow;
    settings->ViewerInitialPage = GetInitialPage();
    GetZoom(&settings->ViewerZoomType, &settings->ViewerZoomValue);
}
