// The colour dialog: 48 basic colours and the caller's 16 custom colours as boxes to
// click, the chosen colour's red, green and blue values in edits (which also take typed
// values), a sample of it, and a button that copies it into the next custom box.
#include "CommonControls.h"

#include <algorithm>
#include <vector>

namespace orv::controls {
namespace {

// Builds a dialog template in memory, runs it with ColourProc and copies the answer back into the
// caller's structure. One State on Run's stack is shared by every step: WM_INITDIALOG stores its
// address in the dialog, and later messages fetch it through StateOf. A click or a typed number
// changes State first and then invalidates the boxes that show it; painting takes its colours from
// State or the basic table. The caller's colours stay as they were until OK.
constexpr int kBasic = 800;   // the basic boxes: 800..847
constexpr int kCustom = 900;  // the custom boxes: 900..915
constexpr int kSample = 709;

// COLORREF holds red in the low byte and blue in the high one, so 0x0000FF is pure red and
// 0xFF0000 pure blue. The order is the order on screen, eight to a row, and the index is the
// control id less kBasic.
const COLORREF kBasicColours[48] = {
    0x8080FF, 0x80FFFF, 0x80FF80, 0x80FF00, 0xFFFF80, 0xFF8000, 0xC080FF, 0xFF80FF,
    0x0000FF, 0x00FFFF, 0x00FF80, 0x40FF00, 0xFFFF00, 0xC08000, 0xC08080, 0xFF00FF,
    0x404080, 0x4080FF, 0x00FF00, 0x808000, 0x804000, 0xFF8080, 0x400080, 0x8000FF,
    0x000080, 0x0080FF, 0x008000, 0x408000, 0xFF0000, 0xA00000, 0x800080, 0xFF0080,
    0x000040, 0x004080, 0x004000, 0x404000, 0x800000, 0x400000, 0x400040, 0x800040,
    0x000000, 0x008080, 0x408080, 0x808080, 0x808040, 0xC0C0C0, 0x400040, 0xFFFFFF,
};

struct State {
    COLORREF colour = 0;
    COLORREF custom[16] = {};
    // Index of the custom box the add button fills next, always 0..15.
    int nextCustom = 0;
    // Set while ShowColour writes the edits, so that their EN_CHANGE is not taken for typing.
    bool updating = false;
};

// The order of the items is the tab order, and each label stands right before the edit its
// mnemonic leads to. The texts are literals, so the pointers stay good after the vector is
// returned.
std::vector<OrvDialogItemResource> Items() {
    std::vector<OrvDialogItemResource> items;
    auto add = [&](const char* cls, int id, const char* text, uint32_t style, int x, int y, int cx, int cy) {
        items.push_back(OrvDialogItemResource{cls, id, text, static_cast<uint32_t>(WS_CHILD | WS_VISIBLE | style), 0, static_cast<int16_t>(x),
                                              static_cast<int16_t>(y), static_cast<int16_t>(cx), static_cast<int16_t>(cy)});
    };
    add("static", -1, "&Basic colours:", SS_LEFT, 6, 4, 140, 9);
    // Eight boxes to a row, 18 units across and 14 down: box 10 is column 2 of row 1, at x = 6 + 2
    // * 18 = 42 and y = 15 + 14 = 29.
    for (int i = 0; i < 48; ++i) add("button", kBasic + i, "", BS_OWNERDRAW | WS_TABSTOP, 6 + (i % 8) * 18, 15 + (i / 8) * 14, 16, 12);
    add("static", -1, "&Custom colours:", SS_LEFT, 6, 102, 140, 9);
    for (int i = 0; i < 16; ++i) add("button", kCustom + i, "", BS_OWNERDRAW | WS_TABSTOP, 6 + (i % 8) * 18, 113 + (i / 8) * 14, 16, 12);
    add("static", kSample, "", SS_OWNERDRAW, 160, 15, 60, 40);
    add("static", -1, "&Red:", SS_LEFT, 160, 62, 30, 9);
    add("edit", COLOR_RED_EDIT, "", ES_NUMBER | WS_BORDER | WS_TABSTOP, 195, 60, 26, 12);
    add("static", -1, "&Green:", SS_LEFT, 160, 78, 30, 9);
    add("edit", COLOR_GREEN_EDIT, "", ES_NUMBER | WS_BORDER | WS_TABSTOP, 195, 76, 26, 12);
    add("static", -1, "Bl&ue:", SS_LEFT, 160, 94, 30, 9);
    add("edit", COLOR_BLUE_EDIT, "", ES_NUMBER | WS_BORDER | WS_TABSTOP, 195, 92, 26, 12);
    add("button", COLOR_ADD, "&Add to custom colours", BS_PUSHBUTTON | WS_TABSTOP, 160, 112, 68, 14);
    add("button", IDOK, "OK", BS_DEFPUSHBUTTON | WS_TABSTOP, 6, 148, 50, 14);
    add("button", IDCANCEL, "Cancel", BS_PUSHBUTTON | WS_TABSTOP, 60, 148, 50, 14);
    return items;
}

State* StateOf(HWND dialog) { return reinterpret_cast<State*>(GetWindowLongPtrW(dialog, DWLP_USER)); }

// Brings the edits and the sample in line with state.colour after a box was clicked or the dialog
// opened.
void ShowColour(HWND dialog, State& state) {
    // Each SetDlgItemInt makes its edit send EN_CHANGE before it returns. Without the flag, going
    // from black to red 255, green 128 would write 255, read the colour back as (255, 0, 0) from
    // the old green, and the next line would then write 0 for green.
    state.updating = true;
    SetDlgItemInt(dialog, COLOR_RED_EDIT, GetRValue(state.colour), FALSE);
    SetDlgItemInt(dialog, COLOR_GREEN_EDIT, GetGValue(state.colour), FALSE);
    SetDlgItemInt(dialog, COLOR_BLUE_EDIT, GetBValue(state.colour), FALSE);
    state.updating = false;
    InvalidateRect(GetDlgItem(dialog, kSample), nullptr, TRUE);
}

INT_PTR CALLBACK ColourProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    // Null until WM_INITDIALOG has stored the pointer; messages sent while the controls are being
    // created can come before that, hence the checks below.
    State* state = StateOf(dialog);
    switch (message) {
        case WM_INITDIALOG:
            SetWindowLongPtrW(dialog, DWLP_USER, lParam);
            // The local pointer was read before the store above and is still null here, so the
            // state is taken from lParam.
            ShowColour(dialog, *reinterpret_cast<State*>(lParam));
            return TRUE;
        case WM_DRAWITEM: {
            auto* item = reinterpret_cast<DRAWITEMSTRUCT*>(lParam);
            if (!state || !item) return FALSE;
            UINT id = item->CtlID;
            // The sample shows the current colour, and a custom or basic box the entry at its id
            // less the range's base: id 903 is custom[3].
            COLORREF colour = id == kSample ? state->colour
                              : id >= kCustom && id < kCustom + 16 ? state->custom[id - kCustom]
                              : id >= kBasic && id < kBasic + 48 ? kBasicColours[id - kBasic] : 0;
            RECT r = item->rcItem;
            // BF_ADJUST shrinks r to the inside of the edge, so the fill below does not paint over
            // it; the focus frame uses the full rectangle again.
            DrawEdge(item->hDC, &r, EDGE_SUNKEN, BF_RECT | BF_ADJUST);
            HBRUSH brush = CreateSolidBrush(colour);
            FillRect(item->hDC, &r, brush);
            DeleteObject(brush);
            if (item->itemState & ODS_FOCUS) DrawFocusRect(item->hDC, &item->rcItem);
            return TRUE;
        }
        case WM_COMMAND: {
            if (!state) return FALSE;
            int id = LOWORD(wParam);
            if (id >= kBasic && id < kBasic + 48 && HIWORD(wParam) == BN_CLICKED) {
                state->colour = kBasicColours[id - kBasic];
                ShowColour(dialog, *state);
            } else if (id >= kCustom && id < kCustom + 16 && HIWORD(wParam) == BN_CLICKED) {
                state->colour = state->custom[id - kCustom];
                // Clicking a custom box also makes it the target of the add button, so the user
                // can choose which one to replace.
                state->nextCustom = id - kCustom;
                ShowColour(dialog, *state);
            } else if ((id == COLOR_RED_EDIT || id == COLOR_GREEN_EDIT || id == COLOR_BLUE_EDIT) &&
                       HIWORD(wParam) == EN_CHANGE && !state->updating) {
                // An empty edit reads as 0 and a number above 255 counts as 255, so 300 gives 255.
                // Only the sample is redrawn: the edits are left alone while the user types in
                // them.
                auto part = [&](int edit) { return std::min(255u, GetDlgItemInt(dialog, edit, nullptr, FALSE)); };
                state->colour = RGB(part(COLOR_RED_EDIT), part(COLOR_GREEN_EDIT), part(COLOR_BLUE_EDIT));
                InvalidateRect(GetDlgItem(dialog, kSample), nullptr, TRUE);
            } else if (id == COLOR_ADD) {
                state->custom[state->nextCustom] = state->colour;
                InvalidateRect(GetDlgItem(dialog, kCustom + state->nextCustom), nullptr, TRUE);
                // After box 15 the next one is box 0 again.
                state->nextCustom = (state->nextCustom + 1) % 16;
            } else if (id == IDOK || id == IDCANCEL) {
                EndDialog(dialog, id);
            }
            return TRUE;
        }
        default:
            return FALSE;
    }
}

// One body serves both structures, as the fields used here have the same names in each. It answers
// TRUE only for OK; a cancelled or failed dialog leaves the caller's structure unchanged.
template <class Choose>
BOOL Run(Choose* choose) {
    if (!choose || choose->lStructSize != sizeof(Choose)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    RegisterStandardClasses();
    State state;
    // Without CC_RGBINIT the dialog starts at black; the mask drops the byte above the three
    // colour parts.
    state.colour = (choose->Flags & CC_RGBINIT) ? choose->rgbResult & 0xFFFFFF : 0;
    // Without an array from the caller the custom boxes start white, and what is added to them is
    // lost when the dialog closes.
    for (int i = 0; i < 16; ++i) state.custom[i] = choose->lpCustColors ? choose->lpCustColors[i] : 0xFFFFFF;
    std::vector<OrvDialogItemResource> items = Items();
    OrvDialogResource frame{};
    frame.caption = "Colour";
    frame.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_CENTER | DS_SETFONT;
    frame.cx = 236;
    frame.cy = 168;
    frame.pointSize = 9;
    frame.itemCount = static_cast<uint32_t>(items.size());
    // The frame points into the vector, so items must live until RunDialogFrom returns.
    frame.items = items.data();
    INT_PTR result = RunDialogFrom(&frame, nullptr, choose->hwndOwner, ColourProc, reinterpret_cast<LPARAM>(&state));
    if (result != IDOK) return FALSE;
    choose->rgbResult = state.colour;
    if (choose->lpCustColors) std::copy(state.custom, state.custom + 16, choose->lpCustColors);
    return TRUE;
}

}  // namespace
}  // namespace orv::controls

BOOL ChooseColorA(LPCHOOSECOLORA choose) { return orv::controls::Run(choose); }
BOOL ChooseColorW(LPCHOOSECOLORW choose) { return orv::controls::Run(choose); }
