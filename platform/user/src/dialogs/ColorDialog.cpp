// The colour dialog: 48 basic colours and the caller's 16 custom colours as boxes to
// click, and a part that opens on demand with the chosen colour's red, green and blue
// values in edits (which also take typed values), a sample of it, and a button that
// copies it into the next custom box.
//
// The dialog comes from its own template or from the caller's (CC_ENABLETEMPLATE,
// CC_ENABLETEMPLATEHANDLE), which carries the controls of colordlg.h that it wants: the
// box areas COLOR_BOX1 and COLOR_CUSTOM1 are placeholders in which the boxes are laid out
// as buttons, each group right after its area in the tab order. A hook (CC_ENABLEHOOK)
// sees WM_INITDIALOG after the dialog's own initialisation, with the CHOOSECOLOR record in
// lParam, and then every message before the dialog does; a nonzero answer keeps the
// message from the dialog.
#include <win/error.h>
#include <win/colordlg.h>
#include <win/gdidraw.h>
#include "CommonControls.h"

#include <algorithm>
#include <vector>

namespace orv::controls {
namespace {

constexpr int kBasic = 800;   // the basic boxes: 800..847
constexpr int kCustom = 900;  // the custom boxes: 900..915

const COLORREF kBasicColours[48] = {
    0x8080FF, 0x80FFFF, 0x80FF80, 0x80FF00, 0xFFFF80, 0xFF8000, 0xC080FF, 0xFF80FF,
    0x0000FF, 0x00FFFF, 0x00FF80, 0x40FF00, 0xFFFF00, 0xC08000, 0xC08080, 0xFF00FF,
    0x404080, 0x4080FF, 0x00FF00, 0x808000, 0x804000, 0xFF8080, 0x400080, 0x8000FF,
    0x000080, 0x0080FF, 0x008000, 0x408000, 0xFF0000, 0xA00000, 0x800080, 0xFF0080,
    0x000040, 0x004080, 0x004000, 0x404000, 0x800000, 0x400000, 0x400040, 0x800040,
    0x000000, 0x008080, 0x408080, 0x808080, 0x808040, 0xC0C0C0, 0x400040, 0xFFFFFF,
};

struct ColourState {
    COLORREF colour = 0;
    COLORREF custom[16] = {};
    int nextCustom = 0;
    bool updating = false;
    DWORD flags = 0;
    HWND owner = nullptr;
    LPCCHOOKPROC hook = nullptr;
    LPARAM record = 0;  // the caller's CHOOSECOLOR, for the hook and the help message
    int openWidth = 0;  // the window's width with the mixing part open; 0 while it is open
    int chosenBox = 0;  // the box whose colour is the chosen one, marked; 0 for none
};

// The boxes are grids of eight columns, each one Tab stop (the box last chosen or moved
// to), in which the arrow keys move and choose as in any colour grid.
constexpr int kColumns = 8;
WNDPROC g_buttonProc = nullptr;

bool IsBox(int id) { return (id >= kBasic && id < kBasic + 48) || (id >= kCustom && id < kCustom + 16); }

std::vector<OrvDialogItemResource> Items() {
    std::vector<OrvDialogItemResource> items;
    auto add = [&](const char* cls, int id, const char* text, uint32_t style, int x, int y, int cx, int cy) {
        items.push_back(OrvDialogItemResource{cls, id, text, static_cast<uint32_t>(WS_CHILD | WS_VISIBLE | style), 0, static_cast<int16_t>(x),
                                              static_cast<int16_t>(y), static_cast<int16_t>(cx), static_cast<int16_t>(cy)});
    };
    add("static", COLOR_BASIC_LABEL, "&Basic colours:", SS_LEFT, 6, 4, 144, 9);
    add("static", COLOR_BOX1, "", SS_SIMPLE, 6, 15, 144, 84);
    add("static", COLOR_CUSTOM_LABEL, "&Custom colours:", SS_LEFT, 6, 102, 144, 9);
    add("static", COLOR_CUSTOM1, "", SS_SIMPLE, 6, 113, 144, 28);
    add("button", COLOR_MIX, "&Define custom colours >>", BS_PUSHBUTTON | WS_TABSTOP, 6, 145, 144, 14);
    add("button", IDOK, "OK", BS_DEFPUSHBUTTON | WS_TABSTOP, 6, 164, 46, 14);
    add("button", IDCANCEL, "Cancel", BS_PUSHBUTTON | WS_TABSTOP, 55, 164, 46, 14);
    add("button", pshHelp, "&Help", BS_PUSHBUTTON | WS_TABSTOP, 104, 164, 46, 14);
    add("static", COLOR_CURRENT, "", SS_OWNERDRAW, 160, 15, 86, 40);
    add("static", -1, "&Red:", SS_LEFT, 160, 66, 36, 9);
    add("edit", COLOR_RED_EDIT, "", ES_NUMBER | WS_BORDER | WS_TABSTOP, 200, 64, 30, 12);
    add("static", -1, "&Green:", SS_LEFT, 160, 84, 36, 9);
    add("edit", COLOR_GREEN_EDIT, "", ES_NUMBER | WS_BORDER | WS_TABSTOP, 200, 82, 30, 12);
    add("static", -1, "Bl&ue:", SS_LEFT, 160, 102, 36, 9);
    add("edit", COLOR_BLUE_EDIT, "", ES_NUMBER | WS_BORDER | WS_TABSTOP, 200, 100, 30, 12);
    add("button", COLOR_ADD, "&Add to custom colours", BS_PUSHBUTTON | WS_TABSTOP, 160, 145, 86, 14);
    return items;
}

const OrvDialogResource* BuiltInTemplate() {
    static const std::vector<OrvDialogItemResource> items = Items();
    static const OrvDialogResource frame = [] {
        OrvDialogResource f{};
        f.caption = "Colour";
        f.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_CENTER | DS_SETFONT;
        f.cx = 252;
        f.cy = 184;
        f.pointSize = 8;
        f.itemCount = static_cast<uint32_t>(items.size());
        f.items = items.data();
        return f;
    }();
    return &frame;
}

ColourState* ColourStateOf(HWND dialog) { return reinterpret_cast<ColourState*>(GetWindowLongPtrW(dialog, DWLP_USER)); }

// A control's rectangle in the dialog's client coordinates; false without the control.
bool RectOf(HWND dialog, int id, RECT& r) {
    HWND control = GetDlgItem(dialog, id);
    if (!control) return false;
    GetWindowRect(control, &r);
    MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&r), 2);
    return true;
}

void ShowColour(HWND dialog, ColourState& state) {
    state.updating = true;
    SetDlgItemInt(dialog, COLOR_RED_EDIT, GetRValue(state.colour), FALSE);
    SetDlgItemInt(dialog, COLOR_GREEN_EDIT, GetGValue(state.colour), FALSE);
    SetDlgItemInt(dialog, COLOR_BLUE_EDIT, GetBValue(state.colour), FALSE);
    state.updating = false;
    if (HWND sample = GetDlgItem(dialog, COLOR_CURRENT)) InvalidateRect(sample, nullptr, TRUE);
}

// The first id and the number of boxes of the grid that holds box `id`.
void GridOf(int id, int& first, int& count) {
    first = id >= kCustom ? kCustom : kBasic;
    count = id >= kCustom ? 16 : 48;
}

// Makes box `id` the one Tab stop of its grid, so that Tab comes back to it.
void MoveTabStop(HWND dialog, int id) {
    if (!IsBox(id)) return;
    int first = 0, count = 0;
    GridOf(id, first, count);
    for (int i = 0; i < count; ++i) {
        HWND box = GetDlgItem(dialog, first + i);
        if (!box) continue;
        const LONG style = GetWindowLongW(box, GWL_STYLE);
        const LONG wanted = first + i == id ? (style | WS_TABSTOP) : (style & ~WS_TABSTOP);
        if (wanted != style) SetWindowLongW(box, GWL_STYLE, wanted);
    }
}

// A box takes the arrow keys: they move to the box beside, above or below it in its grid
// and choose that box's colour; at the grid's edge they do nothing.
LRESULT CALLBACK ColourBoxProc(HWND box, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_GETDLGCODE)
        return CallWindowProcW(g_buttonProc, box, message, wParam, lParam) | DLGC_WANTARROWS;
    if (message == WM_KEYDOWN && (wParam == VK_LEFT || wParam == VK_RIGHT || wParam == VK_UP || wParam == VK_DOWN)) {
        const int id = GetDlgCtrlID(box);
        int first = 0, count = 0;
        GridOf(id, first, count);
        const int index = id - first, column = index % kColumns;
        int to = index;
        if (wParam == VK_LEFT && column > 0) to = index - 1;
        if (wParam == VK_RIGHT && column < kColumns - 1) to = index + 1;
        if (wParam == VK_UP) to = index - kColumns;
        if (wParam == VK_DOWN) to = index + kColumns;
        HWND target = to >= 0 && to < count && to != index ? GetDlgItem(GetParent(box), first + to) : nullptr;
        if (target && IsWindowVisible(target) && IsWindowEnabled(target)) {
            SetFocus(target);
            SendMessageW(target, BM_CLICK, 0, 0);
        }
        return 0;
    }
    return CallWindowProcW(g_buttonProc, box, message, wParam, lParam);
}

// The box whose colour is `colour`, basic boxes first; 0 for none.
int BoxOfColour(const ColourState& state, COLORREF colour) {
    for (int i = 0; i < 48; ++i)
        if (kBasicColours[i] == colour) return kBasic + i;
    for (int i = 0; i < 16; ++i)
        if (state.custom[i] == colour) return kCustom + i;
    return 0;
}

// Marks box `id` (0: none) as the chosen one and makes it its grid's Tab stop.
void MarkChosen(HWND dialog, ColourState& state, int id) {
    if (id == state.chosenBox) return;
    for (int old : {state.chosenBox, id})
        if (HWND w = old ? GetDlgItem(dialog, old) : nullptr) InvalidateRect(w, nullptr, TRUE);
    state.chosenBox = id;
    MoveTabStop(dialog, id);
}

// Lays `count` boxes (ids from `firstId`) out in rows of eight over the area control, which
// only marks the place; the boxes follow the area in the tab order.
void MakeBoxes(HWND dialog, int areaId, int firstId, int count) {
    HWND area = GetDlgItem(dialog, areaId);
    RECT r{};
    if (!area || !RectOf(dialog, areaId, r)) return;
    ShowWindow(area, SW_HIDE);
    const int rows = count / 8;
    const int cellX = (r.right - r.left) / 8, cellY = (r.bottom - r.top) / rows;
    HWND after = area;
    for (int i = 0; i < count; ++i) {
        const DWORD stop = i == 0 ? WS_TABSTOP | WS_GROUP : 0;
        HWND box = CreateWindowExW(0, u"button", u"", WS_CHILD | WS_VISIBLE | stop | BS_OWNERDRAW, 0, 0, 0, 0,
                                   dialog, reinterpret_cast<HMENU>(static_cast<INT_PTR>(firstId + i)), nullptr, nullptr);
        if (!box) return;
        WNDPROC old = reinterpret_cast<WNDPROC>(
            SetWindowLongPtrW(box, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&ColourBoxProc)));
        if (!g_buttonProc) g_buttonProc = old;
        SetWindowPos(box, after, r.left + (i % 8) * cellX, r.top + (i / 8) * cellY, std::max(1, cellX - 3),
                     std::max(1, cellY - 3), SWP_NOACTIVATE);
        after = box;
    }
}

// The mixing part: every control right of the box areas. Closed, it is hidden and the
// window ends at the areas' right edge plus their left margin.
void ShowMixingPart(HWND dialog, ColourState& state, bool open) {
    RECT box{};
    if (!RectOf(dialog, COLOR_BOX1, box)) return;
    const int edge = box.right + box.left;
    for (HWND w = GetWindow(dialog, GW_CHILD); w; w = GetWindow(w, GW_HWNDNEXT)) {
        RECT r{};
        GetWindowRect(w, &r);
        MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&r), 2);
        if (r.left < edge) continue;
        ShowWindow(w, open ? SW_SHOWNA : SW_HIDE);
        EnableWindow(w, open);
    }
    RECT window{}, client{};
    GetWindowRect(dialog, &window);
    GetClientRect(dialog, &client);
    const int width = window.right - window.left, height = window.bottom - window.top;
    if (open && state.openWidth) {
        SetWindowPos(dialog, nullptr, 0, 0, state.openWidth, height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        state.openWidth = 0;
    } else if (!open && client.right > edge) {
        state.openWidth = width;
        SetWindowPos(dialog, nullptr, 0, 0, width - (client.right - edge), height,
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    if (HWND mix = GetDlgItem(dialog, COLOR_MIX)) EnableWindow(mix, !open && !(state.flags & CC_PREVENTFULLOPEN));
}

void Initialise(HWND dialog, ColourState& state) {
    MakeBoxes(dialog, COLOR_BOX1, kBasic, 48);
    MakeBoxes(dialog, COLOR_CUSTOM1, kCustom, 16);
    if (HWND help = GetDlgItem(dialog, pshHelp)) ShowWindow(help, state.flags & CC_SHOWHELP ? SW_SHOWNA : SW_HIDE);
    ShowMixingPart(dialog, state, state.flags & CC_FULLOPEN);
    ShowColour(dialog, state);
    MarkChosen(dialog, state, BoxOfColour(state, state.colour));
}

COLORREF BoxColour(const ColourState& state, UINT id) {
    if (id == COLOR_CURRENT) return state.colour;
    if (id >= kCustom && id < kCustom + 16) return state.custom[id - kCustom];
    if (id >= kBasic && id < kBasic + 48) return kBasicColours[id - kBasic];
    return 0;
}

INT_PTR DefaultColourProc(HWND dialog, ColourState& state, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_DRAWITEM: {
            auto* item = reinterpret_cast<DRAWITEMSTRUCT*>(lParam);
            if (!item) return FALSE;
            RECT r = item->rcItem;
            if (item->CtlID != COLOR_CURRENT && static_cast<int>(item->CtlID) == state.chosenBox) {
                // The chosen box: a black and a white frame, seen on every colour.
                FrameRect(item->hDC, &r, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
                InflateRect(&r, -1, -1);
                FrameRect(item->hDC, &r, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
                InflateRect(&r, -1, -1);
            } else {
                DrawEdge(item->hDC, &r, EDGE_SUNKEN, BF_RECT | BF_ADJUST);
            }
            HBRUSH brush = CreateSolidBrush(BoxColour(state, item->CtlID));
            FillRect(item->hDC, &r, brush);
            DeleteObject(brush);
            if (item->itemState & ODS_FOCUS) DrawFocusRect(item->hDC, &item->rcItem);
            return TRUE;
        }
        case WM_COMMAND: {
            const int id = LOWORD(wParam);
            const bool clicked = HIWORD(wParam) == BN_CLICKED;
            if (id >= kBasic && id < kBasic + 48 && clicked) {
                state.colour = kBasicColours[id - kBasic];
                ShowColour(dialog, state);
                MarkChosen(dialog, state, id);
            } else if (id >= kCustom && id < kCustom + 16 && clicked) {
                state.colour = state.custom[id - kCustom];
                state.nextCustom = id - kCustom;
                ShowColour(dialog, state);
                MarkChosen(dialog, state, id);
            } else if ((id == COLOR_RED_EDIT || id == COLOR_GREEN_EDIT || id == COLOR_BLUE_EDIT) &&
                       HIWORD(wParam) == EN_CHANGE && !state.updating) {
                auto part = [&](int edit) { return std::min(255u, GetDlgItemInt(dialog, edit, nullptr, FALSE)); };
                state.colour = RGB(part(COLOR_RED_EDIT), part(COLOR_GREEN_EDIT), part(COLOR_BLUE_EDIT));
                if (HWND sample = GetDlgItem(dialog, COLOR_CURRENT)) InvalidateRect(sample, nullptr, TRUE);
                if (BoxColour(state, static_cast<UINT>(state.chosenBox)) != state.colour || !state.chosenBox)
                    MarkChosen(dialog, state, BoxOfColour(state, state.colour));
            } else if (id == COLOR_ADD && clicked) {
                state.custom[state.nextCustom] = state.colour;
                if (HWND box = GetDlgItem(dialog, kCustom + state.nextCustom)) InvalidateRect(box, nullptr, TRUE);
                if (!state.chosenBox) MarkChosen(dialog, state, kCustom + state.nextCustom);
                state.nextCustom = (state.nextCustom + 1) % 16;
            } else if (id == COLOR_MIX && clicked && !(state.flags & CC_PREVENTFULLOPEN)) {
                ShowMixingPart(dialog, state, true);
                if (HWND red = GetDlgItem(dialog, COLOR_RED_EDIT)) SetFocus(red);
            } else if (id == pshHelp && clicked) {
                if (state.owner)
                    SendMessageW(state.owner, RegisterWindowMessageW(u"commdlg_help"), reinterpret_cast<WPARAM>(dialog),
                                 state.record);
            } else if ((id == IDOK || id == IDCANCEL) && clicked) {
                EndDialog(dialog, id);
            }
            return TRUE;
        }
        default:
            return FALSE;
    }
}

INT_PTR CALLBACK ColourProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        auto* state = reinterpret_cast<ColourState*>(lParam);
        SetWindowLongPtrW(dialog, DWLP_USER, lParam);
        Initialise(dialog, *state);
        const bool defaultFocus = !state->hook || state->hook(dialog, message, wParam, state->record);
        if (!defaultFocus) return FALSE;
        // The keyboard starts in the grid, on the chosen colour's box.
        HWND box = GetDlgItem(dialog, state->chosenBox ? state->chosenBox : kBasic);
        if (!box || !(GetWindowLongW(box, GWL_STYLE) & WS_VISIBLE)) return TRUE;
        SetFocus(box);
        return FALSE;
    }
    ColourState* state = ColourStateOf(dialog);
    if (!state) return FALSE;
    if (state->hook && state->hook(dialog, message, wParam, lParam)) return TRUE;
    return DefaultColourProc(dialog, *state, message, wParam, lParam);
}

template <class Choose>
BOOL Run(Choose* choose) {
    if (!choose || choose->lStructSize != sizeof(Choose) || ((choose->Flags & CC_ENABLEHOOK) && !choose->lpfnHook) ||
        ((choose->Flags & CC_ENABLETEMPLATEHANDLE) && !choose->hInstance)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    RegisterStandardClasses();
    const OrvDialogResource* frame = BuiltInTemplate();
    auto* module = reinterpret_cast<HINSTANCE>(choose->hInstance);
    if (choose->Flags & CC_ENABLETEMPLATEHANDLE) {
        frame = reinterpret_cast<const OrvDialogResource*>(choose->hInstance);
        module = nullptr;
    } else if (choose->Flags & CC_ENABLETEMPLATE) {
        const UINT id = IdOf(choose->lpTemplateName);
        frame = id ? FindDialogResource(module, id) : nullptr;
        if (!frame) {
            SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
            return FALSE;
        }
    } else {
        module = nullptr;
    }
    ColourState state;
    state.colour = (choose->Flags & CC_RGBINIT) ? choose->rgbResult & 0xFFFFFF : 0;
    for (int i = 0; i < 16; ++i) state.custom[i] = choose->lpCustColors ? choose->lpCustColors[i] : 0xFFFFFF;
    state.flags = choose->Flags;
    state.owner = choose->hwndOwner;
    state.hook = (choose->Flags & CC_ENABLEHOOK) ? choose->lpfnHook : nullptr;
    state.record = reinterpret_cast<LPARAM>(choose);
    const INT_PTR result = RunDialogFrom(frame, module, choose->hwndOwner, ColourProc, reinterpret_cast<LPARAM>(&state));
    if (result != IDOK) return FALSE;
    choose->rgbResult = state.colour;
    if (choose->lpCustColors) std::copy(state.custom, state.custom + 16, choose->lpCustColors);
    return TRUE;
}

}  // namespace
}  // namespace orv::controls

BOOL ChooseColorA(LPCHOOSECOLORA choose) { return orv::controls::Run(choose); }
BOOL ChooseColorW(LPCHOOSECOLORW choose) { return orv::controls::Run(choose); }
