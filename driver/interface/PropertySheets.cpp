// The printer's property sheets: the document sheet (printing preferences) with the pages
// General, Emulation and Quality, and the device sheet; each ends with the handler
// library's pages, or an About page when it adds none. The edited settings go back to the
// caller's record and, for a user who may change them, into the user's stored settings.
#include <win/error.h>
#include <win/file.h>
#include <win/codepage.h>
#include <win/wstring.h>
#include <win/module.h>
#include <win/prsht.h>
#include <win/printdc.h>
#include <win/profile.h>
#include <win/spool.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <win/spool.h>

#include "BrowseDialogs.h"
#include "CodePageText.h"
#include "DialogUtil.h"
#include "DispatcherClient.h"
#include "ErrorReport.h"
#include "HandlerExports.h"
#include "Help.h"
#include "PaperList.h"
#include "Printer.h"
#include "PrinterResolution.h"
#include "ProductIdentity.h"
#include "ProductPaths.h"
#include "ProductSettings.h"
#include "PropertySheets.h"
#include "Xdm.h"
#include "XdmRegistry.h"
#include "StringIds.h"

#ifndef WM_DEVMODECHANGE
// WM_DEVMODECHANGE is defined here just for header sets that lack it; Commit broadcasts it.
#define WM_DEVMODECHANGE 0x001B
#endif

namespace {

// Dialog templates and controls (resources/dialogs/propsheets.dlg).
constexpr UINT kGeneralTemplate = 30, kCustomPaperTemplate = 31, kEmulationTemplate = 35, kAboutTemplate = 36,
               kQualityTemplate = 1007;
// Some of these numbers carry meaning through their order. The portrait/landscape and inch/mm
// pairs are neighbours because CheckRadioButton takes a range, the four actions run from
// IDC_ACTION_NONE to IDC_ACTION_NONE + 3, and the margin edits lie two apart (96, 98, 100, 102)
// because EnableEmulation turns that distance into a flag shift. Renumbering them means changing
// that code too.
enum : int {
    IDC_PAPER_SIZE_TEXT = 79, IDC_PAPER = 80, IDC_PORTRAIT = 82, IDC_LANDSCAPE = 83, IDC_ORIENT_PICTURE = 86,
    IDC_CUSTOM_PAPER = 87, IDC_ORIENT_PICTURE2 = 88, IDC_BROWSE = 71, IDC_CP_NAME = 73, IDC_CP_WIDTH = 74,
    IDC_CP_HEIGHT = 75, IDC_UNITS_INCH = 76, IDC_UNITS_MM = 77, IDC_CP_DELETE = 78, IDC_MARGIN_LEFT = 96,
    IDC_MARGIN_TOP = 98, IDC_MARGIN_RIGHT = 100, IDC_MARGIN_BOTTOM = 102, IDC_DEFAULTS = 104, IDC_RESOLUTION = 108,
    IDC_CUSTOM_RES = 110, IDC_CUSTOM_RES_SPIN = 251, IDC_JPEG_QUALITY = 230, IDC_JPEG_VALUE = 234,
    IDC_EMULATE = 301, IDC_EMU_PRINTER = 309, IDC_DOWNSAMPLE = 316, IDC_ABOUT_TITLE = 149,
    IDC_ABOUT_COPYRIGHT = 317, IDC_ABOUT_ICON = 3087, IDC_DOWNSAMPLE_RES = 3086, IDC_SAVE_DIRECT = 3129,
    IDC_DELAYED = 3124, IDC_DELAY = 3125, IDC_DELAY_SPIN = 3126, IDC_DELAY_UNIT = 3127, IDC_JOB_TEXT = 3130,
    IDC_DOWNSAMPLE_CUSTOM = 3179, IDC_DOWNSAMPLE_SPIN = 3180, IDC_JPEG = 3189, IDC_ACTION_NONE = 3192,
    IDC_EXEC = 3196, IDC_HELP_BUTTON = 57670,
};

// The delay is stored as its value less one, in the bits of the 16-bit ShowDlg above the lowest
// four. That leaves 12 bits, so 1 to 4096 becomes 0 to 4095 and fills them exactly; a larger
// maximum would not fit.
constexpr int kMinDelay = 1, kMaxDelay = 4096;
constexpr int kMinResolution = kMinCustomResolution;
// Marks, in the list that DownsampleList returns, the entry that lets the user type a value. The
// combo box holds 0 as that entry's data instead, so code reading the combo tests for 0 and not
// for this value.
constexpr WORD kCustomEntry = 65535;
// The Compatibility flag that hides the job-handling groups.
constexpr DWORD kCompatNoJobHandling = 0x80000000u;

// These are single bits because madePages, appliedPages and readyPages each hold a set of them. A
// new own page needs the next free bit.
enum OwnPage : DWORD { kGeneralPage = 1, kEmulationPage = 2, kQualityPage = 4 };

// One instance serves one open sheet. SheetInit allocates it and hangs it on the UserData of the
// sheet's info, the page records carry its address in lParam, and DestroySheetData deletes it when
// the sheet goes. It must keep its address until then, since both the records and the page windows
// point at it.
struct CDriverSheetData {
    DWORD flags = 0;
    // Own pages whose window was made, and those of them applied in the current round:
    // when every made page has applied, the settings are committed and a new round starts,
    // so that Apply and a later OK both commit.
    DWORD madePages = 0;
    // A bit stays set when a later page refuses to apply; on the next try that page sets it again
    // to no effect, and the round still ends with the last missing page.
    DWORD appliedPages = 0;
    DWORD readyPages = 0;  // filled: a change from now on enables Apply
    // The working copy. A page writes its controls into it when it applies, and nothing of it
    // reaches the caller before Commit runs.
    XDM settings{};
    // In this code its FieldMask is what gets read, through IsFixed: a set bit disables or hides
    // the matching controls, and for some fields keeps the apply step from writing them.
    XDM fixed{};  // the administrator's fixed values; the marks say which
    // Null when the caller asked for no output or its buffer is smaller than an XDM, and null for
    // the device sheet. The memory belongs to the caller.
    PDEVMODEW output = nullptr;
    std::vector<BYTE> input;  // the caller's record: its form is the form of the output
    WCHAR printerName[MAX_PATH] = {};
    // Borrowed from the caller's header and not closed here.
    HANDLE printer = nullptr;
    // Copied by value, because Commit needs the callback and the sheet handle long after the call
    // that delivered them has returned.
    PROPSHEETUI_INFO info{};
    // Own pages and handler pages share these slots; pageCount is the next free one. Both arrays
    // use the same index.
    PROPSHEETPAGEW pageRecords[kSheetPageSlots] = {};
    HPROPSHEETPAGE pages[kSheetPageSlots] = {};
    int pageCount = 0;
    HMODULE handler = nullptr;
    // What CreateHandlerW returned; DeleteHandler takes it back before the library is unloaded.
    DWORD handlerId = 0;
};

// Null until CommonMessage has handled WM_INITDIALOG. A dialog gets some messages earlier than
// that, which is why the page procedures leave when this gives null.
CDriverSheetData* SheetOf(HWND page) { return reinterpret_cast<CDriverSheetData*>(GetWindowLongPtrW(page, DWLP_USER)); }

// Longer text is cut to 511 characters plus the terminator.
std::u16string ItemText(HWND dialog, int id) {
    WCHAR text[512] = {};
    GetDlgItemTextW(dialog, id, text, 512);
    return text;
}

// A null arg picks the form without an insertion, so strings with a placeholder need arg. The
// result is limited to 511 characters.
std::u16string ResText(UINT id, LPCWSTR arg = nullptr) {
    WCHAR text[512] = {};
    if (arg) FormatResString(text, 512, id, arg);
    else FormatResString(text, 512, id);
    return text;
}

std::u16string DpiText(int dpi) {
    WCHAR number[16] = {};
    wsprintfW(number, u"%d", dpi);
    return ResText(IDS_DPI, number);
}

// A number typed in an edit; decimals with a point or a comma.
bool ReadNumber(HWND dialog, int id, double* value) {
    // A comma becomes a point, so "8,5" reads as 8.5, and a character outside ASCII becomes a
    // question mark, which strtod stops at. The whole text has to be consumed apart from trailing
    // spaces: "210 mm" is refused. On failure the caller's value is left untouched.
    std::string text;
    for (char16_t c : ItemText(dialog, id)) text += c == u',' ? '.' : c < 0x80 ? char(c) : '?';
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    while (end && *end == ' ') ++end;
    if (text.empty() || !end || *end) return false;
    *value = v;
    return true;
}

// Three decimals at most. The zeros go first and then a bare point: 8.5 is printed as 8.500 and
// shown as 8.5, and 210.000 shrinks to "210." and then 210. The point stops the loop, so zeros of
// the whole part survive.
void SetNumber(HWND dialog, int id, double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", value);
    // Without trailing zeros.
    char* end = text + std::strlen(text);
    while (end > text && end[-1] == '0') *--end = 0;
    if (end > text && end[-1] == '.') *--end = 0;
    std::u16string wide(text, text + std::strlen(text));
    SetDlgItemTextW(dialog, id, wide.c_str());
}

// The field is measured with strnlen because a full one may have no terminator. The wide buffer
// has one more element than the converter may fill, so the result ends with a zero in any case.
std::u16string FromAnsiField(const char* text, size_t size) {
    WCHAR wide[MAX_PATH + 1] = {};
    const int n = int(strnlen(text, size));
    MultiByteToWideChar(CP_ACP, 0, text, n, wide, MAX_PATH);
    return wide;
}

// The whole field is cleared first, so no bytes of a longer earlier text stay behind the new one
// in the record. The converter gets one byte less than the field holds, and the last byte is set
// to zero whatever it did with text that is too long.
void ToAnsiField(const std::u16string& text, char* field, size_t size) {
    std::memset(field, 0, size);
    WideCharToMultiByte(CP_ACP, 0, text.c_str(), -1, field, int(size) - 1, nullptr, nullptr);
    field[size - 1] = 0;
}

// True when the administrator has set this private field; privateBit is one of the XDMF flags.
bool IsFixed(const CDriverSheetData* data, DWORD privateBit) { return (data->fixed.xp.FieldMask & privateBit) != 0; }

void Show(HWND dialog, int id, bool show) { ShowWindow(GetDlgItem(dialog, id), show ? SW_SHOW : SW_HIDE); }
void Enable(HWND dialog, int id, bool enable) { EnableWindow(GetDlgItem(dialog, id), enable); }
bool Checked(HWND dialog, int id) { return IsDlgButtonChecked(dialog, id) == BST_CHECKED; }

// Gives -1 when nothing is selected. Callers rely on this differing from 0, which is the data of
// the custom entry in the downsampling list.
LRESULT ComboData(HWND dialog, int id) {
    const LRESULT sel = SendDlgItemMessageW(dialog, id, CB_GETCURSEL, 0, 0);
    return sel == CB_ERR ? -1 : SendDlgItemMessageW(dialog, id, CB_GETITEMDATA, WPARAM(sel), 0);
}

// Looks the entry up by its data, so the position does not matter. Without a match the current
// selection stays as it is.
void SelectComboData(HWND dialog, int id, LRESULT data) {
    const LRESULT count = SendDlgItemMessageW(dialog, id, CB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < count; ++i)
        if (SendDlgItemMessageW(dialog, id, CB_GETITEMDATA, WPARAM(i), 0) == data) {
            SendDlgItemMessageW(dialog, id, CB_SETCURSEL, WPARAM(i), 0);
            return;
        }
}

// The data is attached at the index the control reports back, which is right even when the control
// inserts the text somewhere other than at the end.
LRESULT AddComboItem(HWND dialog, int id, const std::u16string& text, LPARAM data) {
    const LRESULT at = SendDlgItemMessageW(dialog, id, CB_ADDSTRING, 0, LPARAM(text.c_str()));
    if (at >= 0) SendDlgItemMessageW(dialog, id, CB_SETITEMDATA, WPARAM(at), data);
    return at;
}

// ---- commit ------------------------------------------------------------------------------

void Commit(CDriverSheetData* data) {
    // CopyXdm writes the settings in the form of the caller's own input record when there was one.
    // If it declines, the whole XDM is copied raw, which fits because SheetInit keeps an output
    // pointer only for buffers of at least sizeof(XDM).
    if (data->output) {
        const DEVMODEW* reference = data->input.empty() ? nullptr : reinterpret_cast<const DEVMODEW*>(data->input.data());
        if (!CopyXdm(data->output, &data->settings.dm, reference))
            std::memcpy(data->output, &data->settings, sizeof(XDM));
    }
    // Reports OK to the common property sheet interface, which hands it back to the sheet's
    // function as PROPSHEETUI_REASON_SET_RESULT; DocumentPropertySheetWorker then puts it in
    // info->Result.
    if (data->info.pfnComPropSheet)
        data->info.pfnComPropSheet(data->info.hComPropSheet, CPSFUNC_SET_RESULT, LPARAM(data->pages[0]), CPSUI_OK);
    // A caller without the right to change the printer's settings keeps them in its record.
    if (!(data->flags & DM_NOPERMISSION)) {
        // Both stores are written before the broadcast below, so a program that reads the settings
        // again on that message finds the new ones.
        SaveUserXdm(data->printerName, &data->settings);
        StoreDefaultDevMode(data->printerName, &data->settings.dm, FALSE, TRUE);
    }
    // The broadcast is on unless the custom setting is nonzero. It goes out whether or not the
    // settings were stored, since it stands outside the permission test.
    if (!GetCustomSetting(u"NoWmDevmodeChange", 0))
        SendMessageW(HWND_BROADCAST, WM_DEVMODECHANGE, 0, LPARAM(data->printerName));
}

// Pages the user never opened have no window and do not take part. If General (1) and Emulation
// (2) were made, madePages is 3: General's apply gives 1 and returns, Emulation's gives 3 and
// commits once for both. Committing at the first page would hand out settings that lack the second
// page's values.
void PageApplied(CDriverSheetData* data, DWORD page) {
    data->appliedPages |= page;
    if ((data->appliedPages & data->madePages) != data->madePages) return;
    data->appliedPages = 0;
    Commit(data);
}

// The own pages' group boxes span the page with the same margin on either side. The sheet
// makes every page as large as its largest (the handler's pages are wider than these), so
// the boxes follow the page's width rather than ending short of it.
void StretchGroupBoxes(HWND page) {
    // Runs on each WM_SIZE of an own page and compares widths first, so a box that already fits is
    // not touched.
    RECT client{};
    GetClientRect(page, &client);
    for (HWND child = GetWindow(page, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        WCHAR cls[16] = {};
        // A group box is a window of class Button, told from push buttons and check boxes by the
        // type bits of its style alone. Those bits hold a number and not separate flags, hence the
        // mask and the comparison.
        GetClassNameW(child, cls, 16);
        if (lstrcmpiW(cls, u"Button") != 0 || (GetWindowLongW(child, GWL_STYLE) & BS_TYPEMASK) != BS_GROUPBOX) continue;
        RECT box{};
        GetWindowRect(child, &box);
        MapWindowPoints(nullptr, page, reinterpret_cast<POINT*>(&box), 2);
        // The left edge serves as the margin on both sides: with a box starting at 7 in a page 400
        // wide, the width becomes 400 - 14 = 386 and 7 remain on the right. The rectangle has to
        // be in page coordinates for this, which is what MapWindowPoints provides.
        const int width = client.right - 2 * box.left;
        if (width > 0 && width != box.right - box.left)
            SetWindowPos(child, nullptr, 0, 0, width, box.bottom - box.top, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
}

// Common messages of the own pages: keeps the sheet data, answers help.
bool CommonMessage(HWND page, UINT message, WPARAM wParam, LPARAM lParam, DWORD which) {
    // Each own page calls this before doing anything itself. True means the message is finished;
    // false lets the page go on with it, so WM_INITDIALOG, commands and scrolling reach both this
    // function and the page.
    if (message == WM_SIZE) {
        StretchGroupBoxes(page);
        return false;
    }
    if (message == WM_INITDIALOG) {
        // For a property page, lParam of WM_INITDIALOG is the page record, and the lParam inside
        // it is the sheet data that AddPageRecord put there. Storing it here lets the page
        // procedure call SheetOf directly afterwards, in the same message.
        auto* record = reinterpret_cast<PROPSHEETPAGEW*>(lParam);
        auto* data = reinterpret_cast<CDriverSheetData*>(record->lParam);
        SetWindowLongPtrW(page, DWLP_USER, LONG_PTR(data));
        if (data) data->madePages |= which;
        return false;
    }
    const WORD code = HIWORD(wParam);
    // A push button changes nothing by being pressed (Custom..., Browse..., Licence): what
    // its dialog changes tells itself; Defaults puts values back and is a change.
    const auto type = message == WM_COMMAND && code == BN_CLICKED && lParam
                          ? GetWindowLongW(reinterpret_cast<HWND>(lParam), GWL_STYLE) & BS_TYPEMASK
                          : -1;
    // BN_CLICKED is 0, so the control's style has to tell a push button from a check box or radio
    // button. With no control handle in lParam the type is -1, and the message does not count as a
    // push.
    const bool pushed = (type == BS_PUSHBUTTON || type == BS_DEFPUSHBUTTON) && LOWORD(wParam) != IDC_DEFAULTS;
    if ((message == WM_COMMAND && !pushed && (code == BN_CLICKED || code == EN_CHANGE || code == CBN_SELCHANGE)) ||
        message == WM_HSCROLL) {
        // Filling the controls sends the same notifications as typing does. The ready bit is set
        // after the page's fill, so those do not enable Apply.
        CDriverSheetData* data = SheetOf(page);
        if (data && (data->readyPages & which)) PropSheet_Changed(GetParent(page), page);
    }
    if (message == WM_HELP || (message == WM_COMMAND && (LOWORD(wParam) == IDHELP || LOWORD(wParam) == IDC_HELP_BUTTON))) {
        ShowHelp(page);
        return true;
    }
    // The sheet's Help button, which the pages have because AddPageRecord sets PSP_HASHELP.
    if (message == WM_NOTIFY && reinterpret_cast<NMHDR*>(lParam)->code == UINT(PSN_HELP)) {
        ShowHelp(page);
        return true;
    }
    return false;
}

// A dialog procedure's own return value only says whether the message was handled; the answer to a
// notification travels in DWLP_MSGRESULT. Returning the result directly would lose codes such as
// PSNRET_INVALID_NOCHANGEPAGE.
INT_PTR Answer(HWND page, LONG_PTR result) {
    SetWindowLongPtrW(page, DWLP_MSGRESULT, result);
    return TRUE;
}

// ---- custom paper dialog ------------------------------------------------------------------

struct CustomPaperState {
    // Goes in with the paper selected on the General page and comes back with the paper to select
    // after OK. In units, 1 is inches and 2 millimetres.
    PaperEntry paper{};
    int units = 2;
    bool deleted = false;
};

double FromMicrometres(int micrometres, int units) { return units == 1 ? micrometres / 25400.0 : micrometres / 1000.0; }
// Adding 0.5 rounds to the nearest micrometre, so a length survives the trip to the other unit and
// back. This rounding is right for values from zero up.
int ToMicrometres(double value, int units) { return int(value * (units == 1 ? 25400.0 : 1000.0) + 0.5); }

// The comparison ignores case, so a custom paper cannot differ from a standard one by capitals
// alone.
bool IsStandardName(const std::u16string& name) {
    const CPaperList& standard = StandardPapers();
    for (WORD i = 0; i < standard.GetCount(); ++i)
        if (lstrcmpiW(standard.GetAt(i)->name, name.c_str()) == 0) return true;
    return false;
}

// Edits one custom paper. Changes of unit touch the edits only; OK saves the entry to the custom
// list at once, and Delete removes one after a question. Both close with IDOK, which tells the
// General page to refill its list. Neither step waits for the sheet's Apply.
INT_PTR CALLBACK CustomPaperDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* state = reinterpret_cast<CustomPaperState*>(GetWindowLongPtrW(dialog, DWLP_USER));
    switch (message) {
    case WM_INITDIALOG: {
        state = reinterpret_cast<CustomPaperState*>(lParam);
        SetWindowLongPtrW(dialog, DWLP_USER, lParam);
        RECT own{}, owner{};
        GetWindowRect(dialog, &own);
        GetWindowRect(GetParent(dialog) ? GetParent(dialog) : GetDesktopWindow(), &owner);
        CenterWindowInRect(dialog, &own, &owner);
        state->units = state->paper.units == 1 ? 1 : 2;
        std::u16string name = state->paper.name;
        // OK refuses the name of a standard paper, so starting from one offers a name derived from
        // it instead.
        if (IsStandardName(name)) name = ResText(IDS_CUSTOM_COPY, state->paper.name);
        SendDlgItemMessageW(dialog, IDC_CP_NAME, EM_LIMITTEXT, kPaperNameSize - 1, 0);
        SetDlgItemTextW(dialog, IDC_CP_NAME, name.c_str());
        SetNumber(dialog, IDC_CP_WIDTH, FromMicrometres(state->paper.width, state->units));
        SetNumber(dialog, IDC_CP_HEIGHT, FromMicrometres(state->paper.height, state->units));
        CheckRadioButton(dialog, IDC_UNITS_INCH, IDC_UNITS_MM, state->units == 1 ? IDC_UNITS_INCH : IDC_UNITS_MM);
        return TRUE;
    }
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case IDC_UNITS_INCH:
        case IDC_UNITS_MM: {
            const int units = LOWORD(wParam) == IDC_UNITS_INCH ? 1 : 2;
            // Radio buttons report a click even when already chosen; nothing needs converting
            // then.
            if (units == state->units) return TRUE;
            double w = 0, h = 0;
            // The value passes through micrometres: 8.5 inches becomes 215900 and is shown as
            // 215.9. An edit that holds no number keeps its text and is judged at OK.
            if (ReadNumber(dialog, IDC_CP_WIDTH, &w)) SetNumber(dialog, IDC_CP_WIDTH, FromMicrometres(ToMicrometres(w, state->units), units));
            if (ReadNumber(dialog, IDC_CP_HEIGHT, &h)) SetNumber(dialog, IDC_CP_HEIGHT, FromMicrometres(ToMicrometres(h, state->units), units));
            state->units = units;
            return TRUE;
        }
        case IDOK: {
            const std::u16string name = ItemText(dialog, IDC_CP_NAME);
            // Any refusal returns without EndDialog, so the dialog stays open with what was typed.
            if (name.empty() || IsStandardName(name)) {
                ErrorBoxId(IDS_STANDARD_PAPER_NAME, name.c_str());
                return TRUE;
            }
            double w = 0, h = 0;
            // A paper must fit a settings record: up to 3276.7 mm either way.
            const int most = SHRT_MAX * 100;
            // The lower limit is 1000 micrometres, which is 1 mm; the same limits apply to the
            // height.
            if (!ReadNumber(dialog, IDC_CP_WIDTH, &w) || ToMicrometres(w, state->units) < 1000 ||
                ToMicrometres(w, state->units) > most) {
                SetFocus(GetDlgItem(dialog, IDC_CP_WIDTH));
                MessageBeep(MB_ICONERROR);
                return TRUE;
            }
            if (!ReadNumber(dialog, IDC_CP_HEIGHT, &h) || ToMicrometres(h, state->units) < 1000 ||
                ToMicrometres(h, state->units) > most) {
                SetFocus(GetDlgItem(dialog, IDC_CP_HEIGHT));
                MessageBeep(MB_ICONERROR);
                return TRUE;
            }
            PaperEntry paper{};
            // SetPaper treats numbers from kFirstCustomPaper up as custom, which is all this
            // number has to say there. The entry itself is found again by its name when FillPapers
            // selects it.
            paper.number = kFirstCustomPaper;
            StrCopyBounded(paper.name, kPaperNameSize, name.c_str());
            paper.width = ToMicrometres(w, state->units);
            paper.height = ToMicrometres(h, state->units);
            paper.units = short(state->units);
            // If the entry cannot be saved the dialog stays open, and the state still holds the
            // former paper.
            if (!CustomPapers().SaveEntry(&paper)) return TRUE;
            state->paper = paper;
            EndDialog(dialog, IDOK);
            return TRUE;
        }
        case IDC_CP_DELETE: {
            const std::u16string name = ItemText(dialog, IDC_CP_NAME);
            if (IsStandardName(name)) {
                ErrorBoxId(IDS_STANDARD_PAPER_NAME, name.c_str());
                return TRUE;
            }
            if (QuestionBoxId(IDS_DELETE_PAPER, name.c_str()) != IDYES) return TRUE;
            CustomPapers().DeleteEntry(name.c_str());
            // Deleting the paper the dialog was opened with leaves nothing to select, so the
            // default standard paper takes its place. When another name was typed and deleted, the
            // former paper stays selected.
            if (lstrcmpiW(name.c_str(), state->paper.name) == 0) {
                state->paper = *FindStandardPaper(GetDefaultPaperNumber());
                state->deleted = true;
            }
            EndDialog(dialog, IDOK);
            return TRUE;
        }
        case IDCANCEL: EndDialog(dialog, IDCANCEL); return TRUE;
        }
        return FALSE;
    }
    return FALSE;
}

// ---- General ------------------------------------------------------------------------------

const PaperEntry* PaperOf(LRESULT number) {
    // Numbers below kFirstCustomPaper are standard papers. Everything else, the -1 of an empty
    // selection included, is looked up in the custom list; callers have to expect null.
    if (number > 0 && number < kFirstCustomPaper) return FindStandardPaper(int(number));
    return CustomPapers().FindById(int(number));
}

void FillPapers(HWND page, const XDM& settings) {
    // The list is emptied first because the function runs again after the custom paper dialog.
    // Standard papers come first, then the custom ones.
    SendDlgItemMessageW(page, IDC_PAPER, CB_RESETCONTENT, 0, 0);
    const CPaperList& standard = StandardPapers();
    for (WORD i = 0; i < standard.GetCount(); ++i)
        AddComboItem(page, IDC_PAPER, standard.GetAt(i)->name, standard.GetAt(i)->number);
    CCustomPaperList& custom = CustomPapers();
    custom.Load(FALSE);
    for (WORD i = 0; i < custom.GetCount(); ++i) AddComboItem(page, IDC_PAPER, custom.GetAt(i)->name, custom.GetAt(i)->number);
    const DEVMODEW& dm = settings.dm;
    const PaperEntry* paper = nullptr;
    // A standard paper is recognised by its number, a custom one by the form name in the record,
    // so the choice does not hang on the number a custom entry has in the list. An unknown number
    // or name falls through to the default paper.
    if (dm.dmPaperSize > 0 && dm.dmPaperSize < kFirstCustomPaper) paper = FindStandardPaper(dm.dmPaperSize);
    else if (dm.dmPaperSize >= kFirstCustomPaper) paper = custom.FindByName(reinterpret_cast<LPCWSTR>(dm.dmFormName));
    if (!paper) paper = FindStandardPaper(GetDefaultPaperNumber());
    SelectComboData(page, IDC_PAPER, paper->number);
}

void ShowPaperSize(HWND page) {
    // Depends on both the paper list and the orientation buttons, so it has to run after either
    // changes. Without a paper the text is cleared.
    const PaperEntry* paper = PaperOf(ComboData(page, IDC_PAPER));
    WCHAR text[80] = {};
    if (paper) paper->FormatSize(text, Checked(page, IDC_LANDSCAPE) ? DMORIENT_LANDSCAPE : DMORIENT_PORTRAIT);
    SetDlgItemTextW(page, IDC_PAPER_SIZE_TEXT, text);
}

int DelayValue(HWND page, bool* valid) {
    // A disabled edit counts as valid and gives 1, whatever it shows, so leftover text there
    // cannot block the page. An enabled edit must hold 1 to 4096; text that is no number makes
    // valid false.
    BOOL ok = FALSE;
    const UINT n = GetDlgItemInt(page, IDC_DELAY, &ok, FALSE);
    *valid = !IsWindowEnabled(GetDlgItem(page, IDC_DELAY)) || (ok && n >= kMinDelay && n <= kMaxDelay);
    return IsWindowEnabled(GetDlgItem(page, IDC_DELAY)) && ok ? int(n) : 1;
}

void EnableGeneral(HWND page, const CDriverSheetData* data) {
    // Called whenever a job-handling control changes, because the controls depend on one another
    // in a chain: the delay on the two mode boxes, the actions on either box, and the program line
    // on the last action.
    static const int kJobControls[] = {IDC_JOB_TEXT, IDC_SAVE_DIRECT, IDC_DELAYED, IDC_DELAY, IDC_DELAY_SPIN,
                                       IDC_DELAY_UNIT, IDC_ACTION_NONE, IDC_ACTION_NONE + 1, IDC_ACTION_NONE + 2,
                                       IDC_ACTION_NONE + 3, IDC_EXEC, IDC_BROWSE};
    if (Identity().compatibility & kCompatNoJobHandling) {
        for (int id : kJobControls) Show(page, id, false);
        return;
    }
    const bool fixedShow = IsFixed(data, XDMF_SHOWDLG);
    const bool direct = Checked(page, IDC_SAVE_DIRECT), delayed = Checked(page, IDC_DELAYED);
    Enable(page, IDC_SAVE_DIRECT, !fixedShow);
    // Saving directly leaves nothing to delay, so it turns off the delay box and its edit without
    // clearing the tick. The tick is still read by ApplyGeneral.
    Enable(page, IDC_DELAYED, !fixedShow && !direct);
    for (int id : {IDC_DELAY, IDC_DELAY_SPIN, IDC_DELAY_UNIT}) Enable(page, id, !fixedShow && !direct && delayed);
    const bool actions = (direct || delayed) && !IsFixed(data, XDMF_PDFACTION);
    for (int id = IDC_ACTION_NONE; id <= IDC_ACTION_NONE + 3; ++id) Enable(page, id, actions);
    // The program line needs three things: enabled actions, the last action selected, and no fixed
    // program. Browse follows the edit, since it writes into it.
    const bool exec = actions && Checked(page, IDC_ACTION_NONE + 3) && !IsFixed(data, XDMF_EXEC);
    Enable(page, IDC_EXEC, exec);
    Enable(page, IDC_BROWSE, exec);
}

void ShowDelayUnit(HWND page) {
    bool valid = true;
    // Singular for 1, and also when the edit is disabled or holds no number, as DelayValue gives 1
    // then.
    SetDlgItemTextW(page, IDC_DELAY_UNIT, ResText(DelayValue(page, &valid) == 1 ? IDS_MINUTE : IDS_MINUTES).c_str());
}

// The order matters in places: the paper list and the orientation button are set before
// ShowPaperSize, which reads both, and EnableGeneral comes last because it works from the ticks
// set above.
void InitGeneral(HWND page, CDriverSheetData* data) {
    const XDM& s = data->settings;
    FillPapers(page, s);
    CheckRadioButton(page, IDC_PORTRAIT, IDC_LANDSCAPE, s.dm.dmOrientation == DMORIENT_LANDSCAPE ? IDC_LANDSCAPE : IDC_PORTRAIT);
    Show(page, IDC_ORIENT_PICTURE, false);
    Show(page, IDC_ORIENT_PICTURE2, false);
    ShowPaperSize(page);
    // The job text names the product.
    std::u16string format = ItemText(page, IDC_JOB_TEXT);
    // The first placeholder is replaced in place, so text without one passes through unchanged.
    const size_t at = format.find(u"%s");
    if (at != std::u16string::npos) format.replace(at, 2, Identity().appTitle);
    SetDlgItemTextW(page, IDC_JOB_TEXT, format.c_str());
    const WORD show = s.xp.ShowDlg;
    CheckDlgButton(page, IDC_SAVE_DIRECT, (show & XDM_SHOW_MODE_MASK) == XDM_SHOW_SAVE ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(page, IDC_DELAYED, (show & XDM_SHOW_RUN_ACTION) ? BST_CHECKED : BST_UNCHECKED);
    SendDlgItemMessageW(page, IDC_DELAY_SPIN, UDM_SETRANGE32, kMinDelay, kMaxDelay);
    // The inverse of the packing in ApplyGeneral: a delay of 5 is stored as 4 << 4 = 64, and 64 >>
    // 4 gives 4, plus one is 5. The shift drops the mode and flag bits.
    SetDlgItemInt(page, IDC_DELAY, (show >> 4) + 1, FALSE);
    // A stored action beyond the known ones selects the first button; otherwise IDC_ACTION_NONE +
    // action could point at some other control.
    const WORD action = s.xp.PdfAction <= XDM_ACTION_EXEC ? s.xp.PdfAction : 0;
    CheckRadioButton(page, IDC_ACTION_NONE, IDC_ACTION_NONE + 3, IDC_ACTION_NONE + action);
    SendDlgItemMessageW(page, IDC_EXEC, EM_LIMITTEXT, MAX_PATH - 1, 0);
    SetDlgItemTextW(page, IDC_EXEC, FromAnsiField(s.xp.Exec, sizeof s.xp.Exec).c_str());
    ShowDelayUnit(page);
    EnableGeneral(page, data);
}

// A custom paper's size goes into the record in tenths of a millimetre, as every reader of
// a DEVMODE takes it; device units are worked out from it at the resolution in use.
void SetPaper(XDM* xdm, const PaperEntry* paper) {
    // No paper at all is treated like a standard one and gives the default number.
    if (!paper || paper->number < kFirstCustomPaper) {
        xdm->dm.dmPaperSize = paper ? paper->number : GetDefaultPaperNumber();
        xdm->dm.dmFields |= DM_PAPERSIZE;
        ResetCustomPaper(xdm);
        return;
    }
    DEVMODEW& dm = xdm->dm;
    dm.dmPaperSize = paper->number;
    dm.dmFields |= DM_PAPERSIZE | DM_PAPERLENGTH | DM_PAPERWIDTH | DM_FORMNAME;
    // Micrometres divided by 100 are tenths of a millimetre: 215900 becomes 2159. The limit keeps
    // a larger size from wrapping to a negative number in the 16-bit field.
    dm.dmPaperWidth = short(std::min(paper->width / 100, int(SHRT_MAX)));
    dm.dmPaperLength = short(std::min(paper->height / 100, int(SHRT_MAX)));
    // The name is what FillPapers later searches by, so it has to reach the record along with the
    // size.
    std::memset(dm.dmFormName, 0, sizeof dm.dmFormName);
    StrCopyBounded(reinterpret_cast<LPWSTR>(dm.dmFormName), CCHFORMNAME, paper->name);
}

// The delay typed, or 0 after telling the user that it lies outside 1 to 4096.
int CheckedDelay(HWND page) {
    // Zero can stand for failure because the smallest valid delay is 1.
    bool valid = true;
    const int delay = DelayValue(page, &valid);
    if (valid) return delay;
    WCHAR low[8], high[8];
    wsprintfW(low, u"%d", kMinDelay);
    wsprintfW(high, u"%d", kMaxDelay);
    ErrorBoxId(IDS_ERROR_NUMBERS, low, high);
    SetFocus(GetDlgItem(page, IDC_DELAY));
    return 0;
}

// The delay is checked before the first write, so a refused page leaves the settings as they were.
bool ApplyGeneral(HWND page, CDriverSheetData* data) {
    const int delay = CheckedDelay(page);
    if (!delay) return false;
    XDM& s = data->settings;
    // With nothing selected PaperOf may give null, which SetPaper turns into the default paper.
    SetPaper(&s, PaperOf(ComboData(page, IDC_PAPER)));
    s.dm.dmOrientation = Checked(page, IDC_LANDSCAPE) ? DMORIENT_LANDSCAPE : DMORIENT_PORTRAIT;
    s.dm.dmFields |= DM_ORIENTATION;
    if (!(Identity().compatibility & kCompatNoJobHandling)) {
        // A fixed mode is not overwritten: its controls are disabled, and the stored value stays.
        if (!IsFixed(data, XDMF_SHOWDLG)) {
            s.xp.ShowDlg = WORD((Checked(page, IDC_SAVE_DIRECT) ? XDM_SHOW_SAVE : XDM_SHOW_WINDOW) |
                                (Checked(page, IDC_DELAYED) ? XDM_SHOW_RUN_ACTION : 0) | ((delay - 1) << 4));
            s.xp.FieldMask |= XDMF_SHOWDLG;
        }
        // The button's distance from IDC_ACTION_NONE is the stored action, so the buttons and the
        // XDM_ACTION values must keep the same order. If none is checked, the former action stays.
        for (WORD a = 0; a <= XDM_ACTION_EXEC; ++a)
            if (Checked(page, IDC_ACTION_NONE + a)) s.xp.PdfAction = a;
        s.xp.FieldMask |= XDMF_PDFACTION;
        ToAnsiField(ItemText(page, IDC_EXEC), s.xp.Exec, sizeof s.xp.Exec);
        s.xp.FieldMask |= XDMF_EXEC;
    }
    return true;
}

void BrowseProgram(HWND page) {
    BrowseFileType types[2] = {};
    StrCopyBounded(types[0].extension, 128, u"exe;bat;cmd;com;lnk;pif");
    StrCopyBounded(types[0].description, 128, ResText(IDS_PROGRAMS).c_str());
    StrCopyBounded(types[1].extension, 128, u"*");
    StrCopyBounded(types[1].description, 128, ResText(IDS_ALL_FILES).c_str());
    // The folder of the current program: its quoted part, else its first word.
    std::u16string exec = ItemText(page, IDC_EXEC), program;
    // For "C:\Tools\view.exe" %1 with its quotes, this takes the part between them. A missing
    // closing quote makes the length huge, and substr then takes the rest of the line.
    if (!exec.empty() && exec[0] == u'"') program = exec.substr(1, exec.find(u'"', 1) - 1);
    else program = exec.substr(0, exec.find(u' '));
    std::u16string folder = program.substr(0, program.find_last_of(u"\\/") == std::u16string::npos ? 0 : program.find_last_of(u"\\/"));
    // The folder is passed on only when it exists as a directory. A bare program name has no
    // folder part and gives an empty string, and the browse dialog then gets null.
    const DWORD attributes = folder.empty() ? INVALID_FILE_ATTRIBUTES : GetFileAttributesW(folder.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) folder.clear();
    WCHAR path[MAX_PATH] = {};
    if (!BrowseOpenFile(page, u"File", folder.empty() ? nullptr : folder.c_str(), types, 2, path)) return;
    // The program by its native path, as the user knows it and would type it.
    std::string native;
    // If the path has no native form, the path as chosen is used.
    const std::u16string chosen = orv::ToNativePath(std::u16string(path), native) ? orv::Utf8ToWide(native) : path;
    // The quotes keep a path with spaces together, and the next Browse reads the program back from
    // between them.
    std::u16string command = u"\"" + chosen + u"\" %1";
    // Setting the text makes the edit send EN_CHANGE, and CommonMessage enables Apply from that;
    // the Browse button itself does not count as a change. Cancelling leaves the line alone.
    SetDlgItemTextW(page, IDC_EXEC, command.c_str());
}

INT_PTR CALLBACK GeneralPageDlgProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
    // Has to come before SheetOf: on WM_INITDIALOG it is this call that stores the sheet data the
    // next line fetches.
    if (CommonMessage(page, message, wParam, lParam, kGeneralPage)) return TRUE;
    CDriverSheetData* data = SheetOf(page);
    if (!data) return FALSE;
    switch (message) {
    case WM_INITDIALOG:
        InitGeneral(page, data);
        // Set after InitGeneral, so the notifications caused by filling the controls do not count
        // as the user's changes.
        data->readyPages |= kGeneralPage;
        return TRUE;
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case IDC_PAPER:
            if (HIWORD(wParam) == CBN_SELCHANGE) ShowPaperSize(page);
            return TRUE;
        case IDC_PORTRAIT:
        case IDC_LANDSCAPE: ShowPaperSize(page); return TRUE;
        case IDC_SAVE_DIRECT:
        case IDC_DELAYED:
        case IDC_ACTION_NONE:
        case IDC_ACTION_NONE + 1:
        case IDC_ACTION_NONE + 2:
        case IDC_ACTION_NONE + 3: EnableGeneral(page, data); return TRUE;
        case IDC_DELAY:
            if (HIWORD(wParam) == EN_CHANGE) ShowDelayUnit(page);
            return TRUE;
        case IDC_BROWSE: BrowseProgram(page); return TRUE;
        case IDC_CUSTOM_PAPER: {
            CustomPaperState state;
            const PaperEntry* paper = PaperOf(ComboData(page, IDC_PAPER));
            // The dialog needs some paper to start from, so an empty selection is replaced by the
            // default one.
            state.paper = paper ? *paper : *FindStandardPaper(GetDefaultPaperNumber());
            if (DialogBoxParamW(Identity().resourceInstance, MAKEINTRESOURCEW(kCustomPaperTemplate), page,
                                CustomPaperDlgProc, LPARAM(&state)) != IDOK)
                return TRUE;
            // A copy is enough to tell FillPapers which entry to select. The settings themselves
            // change when the page applies, so Cancel on the sheet drops the selection, though not
            // a paper already saved or deleted.
            XDM chosen = data->settings;
            SetPaper(&chosen, &state.paper);
            FillPapers(page, chosen);
            ShowPaperSize(page);
            // CB_SETCURSEL sends no CBN_SELCHANGE and the pressed button is not counted as a
            // change, so the sheet has to be told explicitly.
            if (data->readyPages & kGeneralPage) PropSheet_Changed(GetParent(page), page);
            return TRUE;
        }
        }
        return FALSE;
    case WM_NOTIFY:
        switch (reinterpret_cast<NMHDR*>(lParam)->code) {
        // TRUE here keeps the user on the page until the delay is valid.
        case UINT(PSN_KILLACTIVE): return Answer(page, CheckedDelay(page) ? FALSE : TRUE);
        case UINT(PSN_APPLY):
            // This answer keeps the sheet open on this page, and PageApplied is not reached, so
            // the round cannot commit.
            if (!ApplyGeneral(page, data)) return Answer(page, PSNRET_INVALID_NOCHANGEPAGE);
            PageApplied(data, kGeneralPage);
            return Answer(page, PSNRET_NOERROR);
        }
        return FALSE;
    }
    return FALSE;
}

// ---- Emulation ----------------------------------------------------------------------------

int UnitsOf(HWND page) { return Checked(page, IDC_UNITS_INCH) ? 1 : 2; }

// Margins are held in thousandths of an inch: 250 is shown as 0.25 inches or as 6.35 mm.
void ShowMargin(HWND page, int id, int thousandths, int units) {
    SetNumber(page, id, units == 1 ? thousandths / 1000.0 : thousandths * 25.4 / 1000.0);
}

// A margin in thousandths of an inch from its edit; false when it is no number, negative
// or too large for the record.
bool ReadMargin(HWND page, int id, int units, int* thousandths) {
    double v = 0;
    if (!ReadNumber(page, id, &v) || v < 0) return false;
    const double t = units == 1 ? v * 1000.0 : v * 1000.0 / 25.4;
    if (t > SHRT_MAX) return false;
    *thousandths = int(t);
    return true;
}

void ShowMargins(HWND page, const XdmPrivate& p, int units) {
    ShowMargin(page, IDC_MARGIN_LEFT, p.MarginLeft, units);
    ShowMargin(page, IDC_MARGIN_TOP, p.MarginTop, units);
    ShowMargin(page, IDC_MARGIN_RIGHT, p.MarginRight, units);
    ShowMargin(page, IDC_MARGIN_BOTTOM, p.MarginBottom, units);
}

void SelectResolution(HWND page, int dpi) {
    // A resolution from the table selects its own entry. Any other selects the entry after the
    // last one, which is the custom one, and puts the value, brought into the permitted range,
    // into the edit.
    const int index = FindResolutionIndex(dpi);
    SendDlgItemMessageW(page, IDC_RESOLUTION, CB_SETCURSEL, WPARAM(index >= 0 ? index : kResolutionCount), 0);
    if (index < 0) SetDlgItemInt(page, IDC_CUSTOM_RES, UINT(std::clamp(dpi, kMinResolution, int(kMaxCustomResolution))), FALSE);
}

void EnableEmulation(HWND page, const CDriverSheetData* data) {
    // The custom entry sits at index kResolutionCount, directly behind the table's entries, so
    // this test and SelectResolution rely on the combo keeping the order in which InitEmulation
    // adds them.
    const bool custom = SendDlgItemMessageW(page, IDC_RESOLUTION, CB_GETCURSEL, 0, 0) == kResolutionCount;
    Show(page, IDC_CUSTOM_RES, custom);
    Show(page, IDC_CUSTOM_RES_SPIN, custom);
    const bool emulate = Checked(page, IDC_EMULATE);
    Enable(page, IDC_EMU_PRINTER, emulate && !IsFixed(data, XDMF_AUTOEM));
    Enable(page, IDC_RESOLUTION, !IsFixed(data, XDMF_RESOLUTION));
    // The distance between edits, halved, gives 0 to 3 and shifts the left margin's flag to the
    // matching one, so the four XDMF_MARGIN flags must be neighbouring bits in the order left,
    // top, right, bottom. During emulation the edits are locked, as the margins come from the
    // chosen printer.
    for (int id : {IDC_MARGIN_LEFT, IDC_MARGIN_TOP, IDC_MARGIN_RIGHT, IDC_MARGIN_BOTTOM})
        Enable(page, id, !emulate && !IsFixed(data, XDMF_MARGINLEFT << ((id - IDC_MARGIN_LEFT) / 2)));
    Enable(page, IDC_UNITS_INCH, !emulate && !IsFixed(data, XDMF_UNITS));
    Enable(page, IDC_UNITS_MM, !emulate && !IsFixed(data, XDMF_UNITS));
}

// The resolution and unprintable margins of the chosen printer.
void AdoptPrinter(HWND page) {
    const std::u16string name = ItemText(page, IDC_EMU_PRINTER);
    if (name.empty()) return;
    CPrinterDC printer(name.c_str(), 0, nullptr, nullptr);
    SIZE dpi{}, physical{}, printable{};
    POINT offset{};
    printer.GetResolution(&dpi);
    // The resolutions are divisors below, so a printer that cannot be opened or reports none
    // leaves the page's values as they are.
    if (!printer.IsValid() || dpi.cx <= 0 || dpi.cy <= 0) return;
    printer.GetPhysicalSize(&physical);
    printer.GetPrintableSize(&printable);
    printer.GetPhysicalOffset(&offset);
    SelectResolution(page, dpi.cx);
    XdmPrivate margins{};
    // Device units divided by the resolution are inches: an offset of 75 at 300 dpi gives 250
    // thousandths.
    margins.MarginLeft = SHORT(MulDiv(offset.x, 1000, dpi.cx));
    margins.MarginTop = SHORT(MulDiv(offset.y, 1000, dpi.cy));
    // What the printable area and the left offset leave of the sheet: 2550 - 2400 - 75 = 75 units,
    // or 250 thousandths at 300 dpi. A driver whose numbers do not add up would give a negative
    // margin, hence the lower limit of zero.
    margins.MarginRight = SHORT(MulDiv(std::max(0L, long(physical.cx - printable.cx - offset.x)), 1000, dpi.cx));
    margins.MarginBottom = SHORT(MulDiv(std::max(0L, long(physical.cy - printable.cy - offset.y)), 1000, dpi.cy));
    ShowMargins(page, margins, UnitsOf(page));
}

void InitEmulation(HWND page, CDriverSheetData* data) {
    const XDM& s = data->settings;
    // The printers of the profile's "Devices" section.
    std::vector<WCHAR> names(32768);
    const DWORD length = GetProfileStringW(u"Devices", nullptr, u"", names.data(), DWORD(names.size()));
    // With a null key, GetProfileStringW returns all key names one after another, each ended by a
    // zero and the list by a second one. The step is the name's length plus its terminator; an
    // empty name ends the loop.
    for (DWORD at = 0; at < length && names[at];) {
        const std::u16string name = names.data() + at;
        // This printer is left out of the list, so it cannot be chosen to emulate itself.
        if (lstrcmpiW(name.c_str(), data->printerName) != 0)
            SendDlgItemMessageW(page, IDC_EMU_PRINTER, CB_ADDSTRING, 0, LPARAM(name.c_str()));
        at += DWORD(name.size()) + 1;
    }
    std::u16string chosen = FromAnsiField(s.xp.PrinterEm, sizeof s.xp.PrinterEm);
    // Without a stored name the user's default printer is proposed. That may be this very printer,
    // which is not in the list; the search below then fails and the first entry is taken.
    if (chosen.empty()) {
        WCHAR fallback[MAX_PATH] = {};
        DWORD size = MAX_PATH;
        if (GetDefaultPrinterW(fallback, &size)) chosen = fallback;
    }
    if (SendDlgItemMessageW(page, IDC_EMU_PRINTER, CB_SELECTSTRING, WPARAM(-1), LPARAM(chosen.c_str())) == CB_ERR)
        SendDlgItemMessageW(page, IDC_EMU_PRINTER, CB_SETCURSEL, 0, 0);
    CheckDlgButton(page, IDC_EMULATE, s.xp.AutoEm ? BST_CHECKED : BST_UNCHECKED);
    // Added in table order, because the selected index is later handed straight to
    // GetResolutionByIndex. The custom entry must follow as the last one.
    for (int i = 0; i < kResolutionCount; ++i)
        SendDlgItemMessageW(page, IDC_RESOLUTION, CB_ADDSTRING, 0, LPARAM(DpiText(GetResolutionByIndex(i)).c_str()));
    SendDlgItemMessageW(page, IDC_RESOLUTION, CB_ADDSTRING, 0, LPARAM(ResText(IDS_CUSTOM).c_str()));
    SendDlgItemMessageW(page, IDC_CUSTOM_RES_SPIN, UDM_SETRANGE32, kMinResolution, kMaxCustomResolution);
    // The edit gets the current resolution even when it is a listed one, so a switch to the custom
    // entry starts from it. SelectResolution then overwrites it if the value needs the custom
    // entry.
    SetDlgItemInt(page, IDC_CUSTOM_RES, s.xp.Resolution, FALSE);
    SelectResolution(page, s.xp.Resolution);
    // Any stored unit other than 1 is taken as millimetres.
    const int units = s.xp.Units == 1 ? 1 : 2;
    CheckRadioButton(page, IDC_UNITS_INCH, IDC_UNITS_MM, units == 1 ? IDC_UNITS_INCH : IDC_UNITS_MM);
    ShowMargins(page, s.xp, units);
    EnableEmulation(page, data);
}

// The paper of the record in thousandths of an inch, turned as the record is.
void PaperThousandths(const XDM& xdm, int* width, int* height) {
    // At 1000 dpi a device unit is a thousandth of an inch, so the device size is the answer as it
    // stands: a width of 8.5 inches gives 8500. The millimetre result is not used.
    int mm[2] = {};
    int dev[2] = {};
    GetPaperSize(&xdm, 1000, dev, mm);
    *width = dev[0];
    *height = dev[1];
}

// The margins typed, checked against the number format and the paper of the settings.
bool ReadMargins(HWND page, const CDriverSheetData* data, XdmPrivate* out) {
    // Used both when the page is left and when it applies; a failure focuses the edit at fault.
    // Nothing is written to out unless all four margins pass.
    const int units = UnitsOf(page);
    int values[4] = {};
    const int ids[4] = {IDC_MARGIN_LEFT, IDC_MARGIN_TOP, IDC_MARGIN_RIGHT, IDC_MARGIN_BOTTOM};
    for (int i = 0; i < 4; ++i)
        if (!ReadMargin(page, ids[i], units, &values[i])) {
            SetFocus(GetDlgItem(page, ids[i]));
            MessageBeep(MB_ICONERROR);
            return false;
        }
    int width = 0, height = 0;
    // This is the paper in the settings, so a paper merely selected on the General page counts
    // once ApplyGeneral has stored it.
    PaperThousandths(data->settings, &width, &height);
    // Equality is refused as well, since it would leave no printable strip: on a width of 8500,
    // margins of 4250 and 4250 fail.
    if (values[0] + values[2] >= width || values[1] + values[3] >= height) {
        WCHAR w[32] = {}, h[32] = {};
        // A thousandth of an inch is 25.4 micrometres, so 8500 becomes 215900 for the message.
        FormatPaperLength(MulDiv(width, 254, 10), units, w, 32);
        FormatPaperLength(MulDiv(height, 254, 10), units, h, 32);
        ErrorBoxId(IDS_MARGINS_TOO_WIDE, w, h);
        SetFocus(GetDlgItem(page, values[0] + values[2] >= width ? IDC_MARGIN_LEFT : IDC_MARGIN_TOP));
        return false;
    }
    out->MarginLeft = SHORT(values[0]);
    out->MarginTop = SHORT(values[1]);
    out->MarginRight = SHORT(values[2]);
    out->MarginBottom = SHORT(values[3]);
    return true;
}

bool ApplyEmulation(HWND page, CDriverSheetData* data) {
    XdmPrivate margins{};
    const bool emulate = Checked(page, IDC_EMULATE);
    // Checked before the first write to the settings, as on the General page. The check also runs
    // during emulation, when the edits are disabled but still hold the values to store.
    if (!ReadMargins(page, data, &margins)) return false;
    XdmPrivate& p = data->settings.xp;
    p.AutoEm = emulate ? 1 : 0;
    // With emulation off the stored printer name is emptied, so the next opening proposes the
    // default printer.
    ToAnsiField(emulate ? ItemText(page, IDC_EMU_PRINTER) : std::u16string(), p.PrinterEm, sizeof p.PrinterEm);
    const LRESULT sel = SendDlgItemMessageW(page, IDC_RESOLUTION, CB_GETCURSEL, 0, 0);
    if (!IsFixed(data, XDMF_RESOLUTION)) {
        int dpi = 0;
        // The custom entry and a missing selection both read the edit. Text that is no number
        // gives the default resolution, and a number is brought into range rather than refused.
        if (sel == kResolutionCount || sel < 0) {
            BOOL ok = FALSE;
            const UINT typed = GetDlgItemInt(page, IDC_CUSTOM_RES, &ok, FALSE);
            dpi = std::clamp(ok ? int(std::min(typed, 65535u)) : int(GetDefaultResolution()), kMinResolution,
                             int(kMaxCustomResolution));
        } else {
            dpi = GetResolutionByIndex(int(sel));
        }
        p.Resolution = WORD(dpi);
        // The public part of the record carries the resolution too and must agree with the private
        // field.
        data->settings.dm.dmPrintQuality = data->settings.dm.dmYResolution = SHORT(dpi);
    }
    p.MarginLeft = margins.MarginLeft;
    p.MarginTop = margins.MarginTop;
    p.MarginRight = margins.MarginRight;
    p.MarginBottom = margins.MarginBottom;
    p.Units = WORD(UnitsOf(page));
    p.FieldMask |= XDMF_RESOLUTION | XDMF_MARGINLEFT | XDMF_MARGINTOP | XDMF_MARGINRIGHT | XDMF_MARGINBOTTOM |
                   XDMF_UNITS | XDMF_AUTOEM;
    return true;
}

INT_PTR CALLBACK EmulationPageDlgProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
    if (CommonMessage(page, message, wParam, lParam, kEmulationPage)) return TRUE;
    CDriverSheetData* data = SheetOf(page);
    if (!data) return FALSE;
    switch (message) {
    case WM_INITDIALOG:
        InitEmulation(page, data);
        data->readyPages |= kEmulationPage;
        return TRUE;
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case IDC_EMULATE:
            // Ticking the box overwrites resolution and margins with the printer's. Clearing it
            // leaves them in place, now open to editing.
            if (Checked(page, IDC_EMULATE)) AdoptPrinter(page);
            EnableEmulation(page, data);
            return TRUE;
        case IDC_EMU_PRINTER:
            if (HIWORD(wParam) == CBN_SELCHANGE) AdoptPrinter(page);
            return TRUE;
        case IDC_RESOLUTION:
            if (HIWORD(wParam) == CBN_SELCHANGE) EnableEmulation(page, data);
            return TRUE;
        case IDC_UNITS_INCH:
        case IDC_UNITS_MM: {
            // The values typed stay the same lengths in the new units.
            const int to = LOWORD(wParam) == IDC_UNITS_INCH ? 1 : 2, from = 3 - to;
            for (int id : {IDC_MARGIN_LEFT, IDC_MARGIN_TOP, IDC_MARGIN_RIGHT, IDC_MARGIN_BOTTOM}) {
                int t = 0;
                if (ReadMargin(page, id, from, &t)) ShowMargin(page, id, t, to);
            }
            return TRUE;
        }
        // Changes the controls alone; the settings follow when the page applies. The resolution is
        // set to 300 here and not taken from the defaults record.
        case IDC_DEFAULTS: {
            XDM defaults;
            InitXdmDefaults(data->printerName, &defaults);
            CheckDlgButton(page, IDC_EMULATE, BST_UNCHECKED);
            SelectResolution(page, 300);
            const int units = defaults.xp.Units == 1 ? 1 : 2;
            CheckRadioButton(page, IDC_UNITS_INCH, IDC_UNITS_MM, units == 1 ? IDC_UNITS_INCH : IDC_UNITS_MM);
            ShowMargins(page, defaults.xp, units);
            EnableEmulation(page, data);
            return TRUE;
        }
        }
        return FALSE;
    case WM_NOTIFY:
        switch (reinterpret_cast<NMHDR*>(lParam)->code) {
        case UINT(PSN_KILLACTIVE): {
            // A throwaway target: leaving the page needs the check but must not store anything.
            XdmPrivate margins{};
            return Answer(page, ReadMargins(page, data, &margins) ? FALSE : TRUE);
        }
        case UINT(PSN_APPLY):
            if (!ApplyEmulation(page, data)) return Answer(page, PSNRET_INVALID_NOCHANGEPAGE);
            PageApplied(data, kEmulationPage);
            return Answer(page, PSNRET_NOERROR);
        }
        return FALSE;
    }
    return FALSE;
}

// ---- Quality ------------------------------------------------------------------------------

// The downsampling resolutions offered: the "DownSample" list of the user's or the
// machine's product key, else the built-in one; 65535 stands for a value typed.
std::vector<WORD> DownsampleList() {
    WCHAR text[512] = {};
    // The user's list replaces the machine's as a whole; they are not merged.
    if (!GetProductString(HKEY_CURRENT_USER, u"DownSample", text, 512)) GetProductString(HKEY_LOCAL_MACHINE, u"DownSample", text, 512);
    std::vector<WORD> list;
    std::string narrow;
    for (const WCHAR* c = text; *c; ++c) narrow += *c < 0x80 ? char(*c) : ' ';
    // Pieces that are no number or lie outside 1 to 65535 are dropped, so "72,abc,,300" gives 72
    // and 300. The <= lets a trailing comma produce one last empty piece, which reads as 0 and is
    // dropped too.
    for (size_t at = 0; text[0] && at <= narrow.size();) {
        size_t comma = narrow.find(',', at);
        if (comma == std::string::npos) comma = narrow.size();
        const long v = std::strtol(narrow.substr(at, comma - at).c_str(), nullptr, 10);
        if (v > 0 && v <= 65535) list.push_back(WORD(v));
        at = comma + 1;
    }
    if (!text[0]) list = {72, 75, 96, 100, 120, 150, 200, 300, kCustomEntry};
    // Sorting also puts the custom entry last, as it is the largest value possible, and brings
    // duplicates together, which std::unique needs.
    std::sort(list.begin(), list.end());
    list.erase(std::unique(list.begin(), list.end()), list.end());
    // Reached when a list was given but held no usable number. The callers may therefore count on
    // at least one element.
    if (list.empty()) list.push_back(96);
    return list;
}

void ShowQuality(HWND page, const CDriverSheetData* data) {
    static const int kImageControls[] = {IDC_DOWNSAMPLE, IDC_DOWNSAMPLE_RES, IDC_DOWNSAMPLE_CUSTOM, IDC_DOWNSAMPLE_SPIN,
                                         IDC_JPEG, IDC_JPEG_QUALITY, IDC_JPEG_VALUE};
    // With the compression fixed by the administrator none of the image controls has an effect, so
    // they are hidden rather than disabled.
    if (IsFixed(data, XDMF_COMPRESSION)) {
        for (int id : kImageControls) Show(page, id, false);
        return;
    }
    const bool down = Checked(page, IDC_DOWNSAMPLE);
    // An empty combo means that FillQuality found a single resolution and wrote it into the check
    // box's text; there is nothing to choose then.
    const bool list = SendDlgItemMessageW(page, IDC_DOWNSAMPLE_RES, CB_GETCOUNT, 0, 0) > 0;
    Show(page, IDC_DOWNSAMPLE_RES, list);
    Enable(page, IDC_DOWNSAMPLE_RES, down);
    // Zero is the data of the custom entry; -1, for no selection, does not show the edit.
    const bool custom = list && ComboData(page, IDC_DOWNSAMPLE_RES) == 0;
    Show(page, IDC_DOWNSAMPLE_CUSTOM, custom);
    Show(page, IDC_DOWNSAMPLE_SPIN, custom);
    Enable(page, IDC_DOWNSAMPLE_CUSTOM, down);
    Enable(page, IDC_DOWNSAMPLE_SPIN, down);
    const bool jpeg = Checked(page, IDC_JPEG);
    Show(page, IDC_JPEG_QUALITY, jpeg);
    Show(page, IDC_JPEG_VALUE, jpeg);
}

void ShowJpegValue(HWND page) {
    SetDlgItemInt(page, IDC_JPEG_VALUE, UINT(SendDlgItemMessageW(page, IDC_JPEG_QUALITY, TBM_GETPOS, 0, 0)), FALSE);
}

// The controls are filled from the record given, which is the settings at first and the defaults
// when that button is pressed. It can run repeatedly, as the combo is emptied first.
void FillQuality(HWND page, CDriverSheetData* data, const XDM& from) {
    const std::vector<WORD> list = DownsampleList();
    SendDlgItemMessageW(page, IDC_DOWNSAMPLE_RES, CB_RESETCONTENT, 0, 0);
    if (list.size() == 1) {
        SetDlgItemTextW(page, IDC_DOWNSAMPLE, ResText(IDS_DOWNSAMPLE_ONE, DpiText(list[0]).c_str()).c_str());
        // Stored at once, because ApplyQuality takes the value from the combo and leaves it alone
        // when the combo is empty.
        data->settings.xp.ResDownSamp = list[0];
    } else {
        SetDlgItemTextW(page, IDC_DOWNSAMPLE, ResText(IDS_DOWNSAMPLE).c_str());
        for (WORD dpi : list)
            AddComboItem(page, IDC_DOWNSAMPLE_RES, dpi == kCustomEntry ? ResText(IDS_CUSTOM) : DpiText(dpi),
                         dpi == kCustomEntry ? 0 : dpi);
        const WORD current = from.xp.ResDownSamp;
        const bool listed = std::find(list.begin(), list.end(), current) != list.end() && current != kCustomEntry;
        const bool custom = std::find(list.begin(), list.end(), kCustomEntry) != list.end();
        SendDlgItemMessageW(page, IDC_DOWNSAMPLE_SPIN, UDM_SETRANGE32, kMinResolution, kMaxCustomResolution);
        // A resolution not in the list goes into the custom edit if the list allows typing;
        // otherwise the first entry is selected, and applying the page then replaces the stored
        // value.
        if (listed) SelectComboData(page, IDC_DOWNSAMPLE_RES, current);
        else if (custom) {
            SelectComboData(page, IDC_DOWNSAMPLE_RES, 0);
            SetDlgItemInt(page, IDC_DOWNSAMPLE_CUSTOM, current, FALSE);
        } else {
            SendDlgItemMessageW(page, IDC_DOWNSAMPLE_RES, CB_SETCURSEL, 0, 0);
        }
    }
    CheckDlgButton(page, IDC_DOWNSAMPLE, (from.xp.Compression & XDM_COMPRESS_DOWNSAMPLE) ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(page, IDC_JPEG, (from.xp.Compression & XDM_COMPRESS_JPEG) ? BST_CHECKED : BST_UNCHECKED);
    // The range is set before the position, since the slider holds a position within its current
    // range.
    SendDlgItemMessageW(page, IDC_JPEG_QUALITY, TBM_SETRANGE, TRUE, MAKELPARAM(1, 100));
    SendDlgItemMessageW(page, IDC_JPEG_QUALITY, TBM_SETPOS, TRUE, std::clamp<int>(from.xp.JpegQuality, 1, 100));
    ShowJpegValue(page);
    // Last, as it reads the ticks and the selection made above.
    ShowQuality(page, data);
}

void ApplyQuality(HWND page, CDriverSheetData* data) {
    XdmPrivate& p = data->settings.xp;
    if (!IsFixed(data, XDMF_COMPRESSION)) {
        // Clears just the two bits this page controls, so any others in the field survive.
        p.Compression = WORD(p.Compression & ~(XDM_COMPRESS_DOWNSAMPLE | XDM_COMPRESS_JPEG));
        if (Checked(page, IDC_DOWNSAMPLE)) p.Compression |= XDM_COMPRESS_DOWNSAMPLE;
        if (Checked(page, IDC_JPEG)) p.Compression |= XDM_COMPRESS_JPEG;
        p.FieldMask |= XDMF_COMPRESSION;
    }
    // An empty combo means a single resolution, which FillQuality has already put into the
    // settings.
    if (SendDlgItemMessageW(page, IDC_DOWNSAMPLE_RES, CB_GETCOUNT, 0, 0) > 0) {
        LRESULT dpi = ComboData(page, IDC_DOWNSAMPLE_RES);
        if (dpi == 0) {
            BOOL ok = FALSE;
            const UINT typed = GetDlgItemInt(page, IDC_DOWNSAMPLE_CUSTOM, &ok, FALSE);
            // Unreadable text becomes 0 and, like a missing selection (-1), ends as 96 below. A
            // readable number is brought into range, so this page has no input it must refuse and
            // needs no check on leaving.
            dpi = ok ? std::clamp<LRESULT>(typed, kMinResolution, kMaxCustomResolution) : 0;
        }
        p.ResDownSamp = WORD(dpi > 0 ? dpi : 96);
    }
    p.JpegQuality = WORD(std::clamp<LRESULT>(SendDlgItemMessageW(page, IDC_JPEG_QUALITY, TBM_GETPOS, 0, 0), 1, 100));
    p.FieldMask |= XDMF_RESDOWNSAMP | XDMF_JPEGQUALITY;
}

INT_PTR CALLBACK QualityPageDlgProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
    if (CommonMessage(page, message, wParam, lParam, kQualityPage)) return TRUE;
    CDriverSheetData* data = SheetOf(page);
    if (!data) return FALSE;
    switch (message) {
    case WM_INITDIALOG:
        FillQuality(page, data, data->settings);
        data->readyPages |= kQualityPage;
        return TRUE;
    // CommonMessage has already marked the page as changed for this message; what is left is the
    // number beside the slider.
    case WM_HSCROLL: ShowJpegValue(page); return TRUE;
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case IDC_DOWNSAMPLE:
        case IDC_JPEG: ShowQuality(page, data); return TRUE;
        case IDC_DOWNSAMPLE_RES:
            if (HIWORD(wParam) == CBN_SELCHANGE) ShowQuality(page, data);
            return TRUE;
        case IDC_DEFAULTS: {
            XDM defaults;
            InitXdmDefaults(data->printerName, &defaults);
            FillQuality(page, data, defaults);
            return TRUE;
        }
        }
        return FALSE;
    case WM_NOTIFY:
        if (reinterpret_cast<NMHDR*>(lParam)->code == UINT(PSN_APPLY)) {
            ApplyQuality(page, data);
            PageApplied(data, kQualityPage);
            return Answer(page, PSNRET_NOERROR);
        }
        return FALSE;
    }
    return FALSE;
}

// ---- About --------------------------------------------------------------------------------

INT_PTR CALLBACK AboutPageDlgProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
    // Needs no sheet data and takes no part in the apply round: it does not call CommonMessage, so
    // it never enters madePages.
    if (message == WM_INITDIALOG) {
        std::u16string title = std::u16string(Identity().appTitleFull) + u" 2.0";
        SetDlgItemTextW(page, IDC_ABOUT_TITLE, title.c_str());
        SetDlgItemTextW(page, IDC_ABOUT_COPYRIGHT, ResText(IDS_COPYRIGHT).c_str());
        // The icon centred over the title.
        RECT icon{}, text{};
        GetWindowRect(GetDlgItem(page, IDC_ABOUT_ICON), &icon);
        GetWindowRect(GetDlgItem(page, IDC_ABOUT_TITLE), &text);
        // Worked out in screen coordinates: with the title from 100 to 300 and an icon 32 wide,
        // the left edge is (400 - 32) / 2 = 184, and both centres lie at 200. The icon's height on
        // the page stays as it was.
        POINT at{(text.left + text.right - (icon.right - icon.left)) / 2, icon.top};
        ScreenToClient(page, &at);
        SetWindowPos(GetDlgItem(page, IDC_ABOUT_ICON), nullptr, at.x, at.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
        return TRUE;
    }
    if (message == WM_HELP || (message == WM_COMMAND && LOWORD(wParam) == IDHELP)) {
        ShowHelp(page);
        return TRUE;
    }
    (void)lParam;
    return FALSE;
}

// ---- the sheet ----------------------------------------------------------------------------

void AddPageRecord(CDriverSheetData* data, UINT templateId, DLGPROC proc) {
    // With all slots taken the page is left out without notice, so the order of the calls decides
    // which pages win.
    if (data->pageCount >= kSheetPageSlots) return;
    PROPSHEETPAGEW& page = data->pageRecords[data->pageCount++];
    page = PROPSHEETPAGEW{};
    page.dwSize = sizeof page;
    page.dwFlags = PSP_HASHELP;
    page.hInstance = Identity().resourceInstance;
    page.pszTemplate = MAKEINTRESOURCEW(templateId);
    page.pfnDlgProc = proc;
    // The way back from the page window to the sheet data; CommonMessage picks it up on
    // WM_INITDIALOG.
    page.lParam = LPARAM(data);
}

// The handler library in this process, loaded from the printer-driver folder; its pages
// come after the own ones, at most as many as the free slots hold.
void AddHandlerPages(CDriverSheetData* data, bool device) {
    // By its whole path: a library of that name anywhere else on the search path is not ours.
    WCHAR path[MAX_PATH] = {};
    // Without a handler name, its folder, the library or its export, create stays null and the
    // About page is added further down.
    data->handler = Identity().handlerFile && GetDriverDir(Identity().handlerFile, path) ? LoadLibraryW(path) : nullptr;
    auto create = data->handler ? reinterpret_cast<PFN_CreateHandlerW>(
                                      reinterpret_cast<void*>(GetProcAddress(data->handler, "CreateHandlerW")))
                                : nullptr;
    int added = 0;
    if (create) {
        const int room = kSheetPageSlots - data->pageCount;
        // The count goes in as the room the slots have and comes back as the pages added.
        int count = room;
        // The library writes its records straight into the slots behind the own pages.
        data->handlerId = create(data->printerName, nullptr, device ? 2 : 3, &data->pageRecords[data->pageCount], &count);
        // The count comes from outside this code, so it is limited to the room given before
        // pageCount relies on it.
        added = std::clamp(count, 0, room);
        data->pageCount += added;
    }
    if (added == 0) AddPageRecord(data, kAboutTemplate, AboutPageDlgProc);
}

void DestroySheetData(CDriverSheetData* data) {
    if (!data) return;
    // The order is fixed: the handler is deleted by its id, the library gets its PreUnload call,
    // and only then is it freed, since both functions live in it. An export that is missing is
    // skipped.
    if (data->handler) {
        if (auto del = reinterpret_cast<PFN_DeleteHandler>(reinterpret_cast<void*>(GetProcAddress(data->handler, "DeleteHandler"))))
            del(data->handlerId);
        if (auto pre = reinterpret_cast<PFN_PreUnload>(reinterpret_cast<void*>(GetProcAddress(data->handler, "PreUnload"))))
            pre();
        FreeLibrary(data->handler);
    }
    delete data;
}

// Whether this user may change the printer's data.
bool CanWritePrinterData(HANDLE printer) {
    // The right is found by trying: a value is written and, if that worked, deleted again. Without
    // a printer handle the answer is no.
    if (!printer) return false;
    DWORD zero = 0;
    if (SetPrinterDataW(printer, const_cast<LPWSTR>(u"Test"), REG_DWORD, reinterpret_cast<LPBYTE>(&zero), sizeof zero) !=
        ERROR_SUCCESS)
        return false;
    DeletePrinterDataW(printer, const_cast<LPWSTR>(u"Test"));
    return true;
}

LONG SheetInit(PROPSHEETUI_INFO* info, bool device) {
    // Builds the sheet when the interface asks for it: reads the caller's header, loads the
    // settings and adds the pages. It gives 1 on success, also when no dialog is wanted, and -1
    // when the header is unusable or memory is short.
    StartDispatcher(u"/housekeeping=minimal", nullptr);
    auto* data = new (std::nothrow) CDriverSheetData;
    if (!data) return -1;
    if (device) {
        auto* header = reinterpret_cast<PDEVICEPROPERTYHEADER>(info->lParamInit);
        if (!header || !header->pszPrinterName) {
            delete data;
            return -1;
        }
        data->printer = header->hPrinter;
        StrCopyBounded(data->printerName, MAX_PATH, header->pszPrinterName);
        // The device header brings no mode flags along. DM_PROMPT has to be set here, or the test
        // further down would end the call before any page is added.
        data->flags = DM_PROMPT;
    } else {
        auto* header = reinterpret_cast<PDOCUMENTPROPERTYHEADER>(info->lParamInit);
        if (!header || header->cbSize < sizeof(DOCUMENTPROPERTYHEADER) || !header->pszPrinterName) {
            delete data;
            return -1;
        }
        data->printer = header->hPrinter;
        StrCopyBounded(data->printerName, MAX_PATH, header->pszPrinterName);
        data->flags = header->fMode;
        const DEVMODEW* in = (header->fMode & DM_IN_BUFFER) ? header->pdmIn : nullptr;
        // A record whose stated size is implausible is treated as if none had been given.
        // Otherwise the public part and the driver's extra bytes behind it are copied, since the
        // sheet goes on using them after this call.
        if (in && in->dmSize >= 64 && in->dmSize <= sizeof(DEVMODEW)) {
            const size_t size = size_t(in->dmSize) + in->dmDriverExtra;
            const BYTE* bytes = reinterpret_cast<const BYTE*>(in);
            data->input.assign(bytes, bytes + size);
        }
        // The caller's "no permission" stands; without it, a user who cannot change the
        // printer's data gets it, so that nothing is stored as the user's settings then.
        if (!(data->flags & DM_NOPERMISSION) && !CanWritePrinterData(data->printer)) data->flags |= DM_NOPERMISSION;
        // Too small a buffer is ignored rather than partly filled. Commit relies on this minimum
        // when it copies a whole XDM.
        if ((header->fMode & DM_OUT_BUFFER) && header->pdmOut && header->cbOut >= sizeof(XDM)) data->output = header->pdmOut;
    }
    GetPrinterXdm(data->printer, nullptr, data->printerName,
                  data->input.empty() ? nullptr : reinterpret_cast<const DEVMODEW*>(data->input.data()), &data->settings);
    // The caller wants the settings without a dialog: they are written out at once, and the data
    // is deleted because no page will refer to it.
    if (!(data->flags & DM_PROMPT)) {
        if (data->output) CopyXdm(data->output, &data->settings.dm, data->input.empty() ? nullptr : reinterpret_cast<const DEVMODEW*>(data->input.data()));
        delete data;
        return 1;
    }
    // Needed for the pages alone, hence after the return for calls without a dialog.
    LoadUserXdm(nullptr, data->printerName, XDM_READ_FOUND_ONLY | XDM_READ_FIXED, &data->fixed);
    data->info = *info;
    // The device sheet has none of the own pages, so nothing there calls PageApplied, and Commit
    // does not run for it.
    if (!device) {
        AddPageRecord(data, kGeneralTemplate, GeneralPageDlgProc);
        AddPageRecord(data, kEmulationTemplate, EmulationPageDlgProc);
        AddPageRecord(data, kQualityTemplate, QualityPageDlgProc);
    }
    AddHandlerPages(data, device);
    // From here on the sheet owns the data, and the DESTROY call finds it through this field.
    info->UserData = ULONG_PTR(data);
    for (int i = 0; i < data->pageCount; ++i) {
        if (!info->pfnComPropSheet) break;
        // The handles keep the index of their records; Commit reports its result through the first
        // one.
        data->pages[i] = reinterpret_cast<HPROPSHEETPAGE>(
            info->pfnComPropSheet(info->hComPropSheet, CPSFUNC_ADD_PROPSHEETPAGEW, LPARAM(&data->pageRecords[i]), 0));
    }
    return 1;
}

}  // namespace

// The interface calls this several times for one sheet, with Reason saying which step it is. INIT
// creates the data and DESTROY frees it; the result passes through in between. Without sheet
// information, the document case is answered from the header in param and the device case fails.
LONG DocumentPropertySheetWorker(void* sheetInfo, LPARAM param, bool device) {
    auto* info = static_cast<PROPSHEETUI_INFO*>(sheetInfo);
    if (!info) {
        if (device) return -1;
        return DocumentSettingsWithoutSheet(reinterpret_cast<PDOCUMENTPROPERTYHEADER>(param));
    }
    switch (info->Reason) {
    case PROPSHEETUI_REASON_INIT: return SheetInit(info, device);
    case PROPSHEETUI_REASON_GET_INFO_HEADER: return 1;
    case PROPSHEETUI_REASON_DESTROY:
        DestroySheetData(reinterpret_cast<CDriverSheetData*>(info->UserData));
        // Cleared so that a second DESTROY finds null, which DestroySheetData ignores.
        info->UserData = 0;
        return 1;
    case PROPSHEETUI_REASON_SET_RESULT:
        // Passes on the result that Commit set, so that whoever opened the sheet learns that it
        // ended with OK.
        if (param) info->Result = ULONG_PTR(reinterpret_cast<PSETRESULT_INFO>(param)->Result);
        return 1;
    default: return -1;
    }
}
