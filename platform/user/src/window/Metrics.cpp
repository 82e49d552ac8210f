// System metrics and colours (those of a plain 96-dpi desktop, on the display's own screen),
// 3D edges and frame controls, the non-client area (frame, caption, scroll bars) and window scroll bars.
#include <win/error.h>
#include <win/codepage.h>
#include <win/gdidraw.h>
#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <string>

#include "Icons.h"
#include "WindowTable.h"

using namespace orv::user;

namespace {

// The screen the windows are shown on: the X server's; without one, a 1920x1080 desktop with
// a 40-pixel task bar.
struct Screen {
    // workHeight falls short of height only on the stand-alone desktop, where 1080 less the
    // 40-pixel task bar gives 1040. With a display the two are equal, and panels are taken off
    // later by TheWorkArea.
    int width, height, workHeight;
};
// The size is worked out on the first call and kept for the life of the process. A display that
// appears or changes size after that is not noticed here.
const Screen& TheScreen() {
    static const Screen screen = [] {
        const orv::user::Display* display = CurrentDisplay();
        // No display gives a zero size, which fails the test below and so takes the same path as a
        // display that reports nothing useful.
        const SIZE size = display ? display->ScreenSize() : SIZE{0, 0};
        if (size.cx > 0 && size.cy > 0) return Screen{size.cx, size.cy, size.cy};
        return Screen{1920, 1080, 1040};
    }();
    return screen;
}

// Where windows go: the part of the screen the desktop's panels leave free, as the window
// manager tells it now; the whole screen where it tells nothing that lies on it.
RECT TheWorkArea() {
    // Unlike the screen size, the work area is asked for on each call, so callers see panels come
    // and go.
    const Screen& screen = TheScreen();
    const RECT whole{0, 0, screen.width, screen.workHeight};
    const orv::user::Display* display = CurrentDisplay();
    if (!display) return whole;
    RECT told = display->WorkArea(), area{};
    // IntersectRect returns FALSE when the two do not overlap, which covers an empty answer as
    // well as one off the screen. Otherwise the answer is cut to the screen: {0, 30, 1920, 1200}
    // on a 1920x1080 display becomes {0, 30, 1920, 1080}.
    if (!IntersectRect(&area, &told, &whole)) return whole;
    return area;
}

}  // namespace

// Metrics built on the screen or work area go through the helpers above, and the rest are
// constants. The painting and hit testing further down take their sizes from here, so changing a
// constant moves both together.
int GetSystemMetrics(int index) {
    switch (index) {
        case SM_CXSCREEN:
        case SM_CXFULLSCREEN:
        case SM_CXVIRTUALSCREEN:
            return TheScreen().width;
        case SM_CXMAXIMIZED: {
            const RECT area = TheWorkArea();
            return area.right - area.left;
        }
        case SM_CYSCREEN:
        case SM_CYVIRTUALSCREEN: return TheScreen().height;
        case SM_CYFULLSCREEN: {
            const RECT area = TheWorkArea();
            // The client height of a maximized window is the work area less one caption: without a
            // display, 1040 - 23 = 1017.
            return area.bottom - area.top - GetSystemMetrics(SM_CYCAPTION);
        }
        case SM_CYMAXIMIZED: {
            const RECT area = TheWorkArea();
            return area.bottom - area.top;
        }
        case SM_CXMAXTRACK: return TheScreen().width + 12;
        case SM_CYMAXTRACK: return TheScreen().workHeight + 52;
        case SM_CXVSCROLL:
        case SM_CYHSCROLL:
        case SM_CYVSCROLL:
        case SM_CXHSCROLL:
        case SM_CYVTHUMB:
        case SM_CXHTHUMB: return 17;
        case SM_CYCAPTION: return 23;
        case SM_CYSMCAPTION: return 18;
        case SM_CXBORDER:
        case SM_CYBORDER: return 1;
        case SM_CXDLGFRAME:
        case SM_CYDLGFRAME: return 3;
        case SM_CXFRAME:
        case SM_CYFRAME: return 4;
        case SM_CXEDGE:
        case SM_CYEDGE: return 2;
        case SM_CXICON:
        case SM_CYICON:
        case SM_CXCURSOR:
        case SM_CYCURSOR: return 32;
        case SM_CXSMICON:
        case SM_CYSMICON: return 16;
        case SM_CYMENU: return 20;
        case SM_CXMIN:
        case SM_CXMINTRACK: return 112;
        case SM_CYMIN:
        case SM_CYMINTRACK: return 27;
        case SM_CXSIZE:
        case SM_CYSIZE: return 22;
        case SM_CXDOUBLECLK:
        case SM_CYDOUBLECLK: return 4;
        case SM_CXICONSPACING:
        case SM_CYICONSPACING: return 75;
        case SM_CXMENUCHECK:
        case SM_CYMENUCHECK: return 15;
        case SM_MOUSEPRESENT:
        case SM_MOUSEWHEELPRESENT:
        case SM_CMONITORS: return 1;
        case SM_CMOUSEBUTTONS: return 3;
        case SM_REMOTESESSION: return 0;
        // An unknown index gives 0 without setting an error, so a caller cannot tell it from a
        // metric that really is 0.
        default: return 0;
    }
}

// The position in this table is the COLOR_ index, so entries must not be moved or dropped. The
// unused one at 25 keeps the hot-tracked item at 26 and those after it in place.
static const std::array<COLORREF, 31> kColours = {
    RGB(234, 234, 234),  // scroll bar
    RGB(0, 0, 0),        // desktop
    RGB(153, 180, 209),  // active caption
    RGB(191, 205, 219),  // inactive caption
    RGB(240, 240, 240),  // menu
    RGB(255, 255, 255),  // window
    RGB(100, 100, 100),  // window frame
    RGB(0, 0, 0),        // menu text
    RGB(0, 0, 0),        // window text
    RGB(0, 0, 0),        // caption text
    RGB(180, 180, 180),  // active border
    RGB(244, 247, 252),  // inactive border
    RGB(171, 171, 171),  // application workspace
    RGB(0, 120, 215),    // highlight
    RGB(255, 255, 255),  // highlight text
    RGB(240, 240, 240),  // button face
    RGB(160, 160, 160),  // button shadow
    RGB(109, 109, 109),  // grey text
    RGB(0, 0, 0),        // button text
    RGB(67, 78, 84),     // inactive caption text
    RGB(255, 255, 255),  // button highlight
    RGB(105, 105, 105),  // 3D dark shadow
    RGB(227, 227, 227),  // 3D light
    RGB(0, 0, 0),        // tooltip text
    RGB(255, 255, 225),  // tooltip background
    RGB(0, 0, 0),        // (unused)
    RGB(0, 102, 204),    // hot-tracked item
    RGB(185, 209, 234),  // gradient active caption
    RGB(215, 228, 242),  // gradient inactive caption
    RGB(51, 153, 255),   // menu highlight
    RGB(240, 240, 240),  // menu bar
};

// An index outside the table gives 0, which is also the value of black.
DWORD GetSysColor(int index) {
    return index >= 0 && index < static_cast<int>(kColours.size()) ? kColours[static_cast<size_t>(index)] : 0;
}

// The brushes are shared by the whole process and handed out without a copy, so callers must not
// delete them. An index outside the table gives null.
HBRUSH GetSysColorBrush(int index) {
    static std::array<HBRUSH, 31> brushes{};
    static std::once_flag once;
    // All the brushes are made together on the first call, and call_once keeps two threads from
    // both filling the array. The array must not be longer than kColours, since the loop reads one
    // colour for each brush.
    std::call_once(once, [] {
        for (size_t i = 0; i < brushes.size(); ++i) brushes[i] = CreateSolidBrush(kColours[i]);
    });
    return index >= 0 && index < static_cast<int>(brushes.size()) ? brushes[static_cast<size_t>(index)] : nullptr;
}

namespace {

// The fonts of the non-client area, message boxes and status bars: the one the frame's
// caption and the dialogs are drawn with.
LOGFONTW SystemFont() {
    // Zeroed first, so that a failed GetObjectW leaves an empty description and not stray memory.
    LOGFONTW font{};
    GetObjectW(GetStockObject(DEFAULT_GUI_FONT), sizeof font, &font);
    return font;
}

LOGFONTA Narrow(const LOGFONTW& w) {
    LOGFONTA a{};
    // The wide and narrow records have the same layout up to the face name, so everything before
    // it can be copied as bytes. Only the name needs converting.
    std::memcpy(&a, &w, offsetof(LOGFONTW, lfFaceName));
    std::string face = orv::WideToAnsi(std::u16string(w.lfFaceName));
    // At most LF_FACESIZE - 1 bytes are copied. As the record starts zeroed, the name stays
    // terminated even when it is cut short.
    std::memcpy(a.lfFaceName, face.c_str(), std::min<size_t>(face.size(), LF_FACESIZE - 1));
    return a;
}

// One body serves the narrow and wide records, which differ only in their font type. The caller
// passes the function that turns the system font into that type.
template <class Metrics, class Font>
BOOL NonClientMetrics(LPVOID data, Font (*convert)(const LOGFONTW&)) {
    auto* m = static_cast<Metrics*>(data);
    // The whole record, or the one without the padded border's width.
    if (!m || (m->cbSize != sizeof(Metrics) && m->cbSize != offsetof(Metrics, iPaddedBorderWidth))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // The size decides at the end whether the last field may be written.
    UINT size = m->cbSize;
    Font font = convert(SystemFont());
    m->iBorderWidth = GetSystemMetrics(SM_CXBORDER);
    m->iScrollWidth = GetSystemMetrics(SM_CXVSCROLL);
    m->iScrollHeight = GetSystemMetrics(SM_CYHSCROLL);
    m->iCaptionWidth = GetSystemMetrics(SM_CXSIZE);
    // One less than the metric, which counts a line below the caption: 23 gives 22. The small
    // caption goes from 18 to 17 in the same way.
    m->iCaptionHeight = GetSystemMetrics(SM_CYCAPTION) - 1;
    m->lfCaptionFont = font;
    m->iSmCaptionWidth = GetSystemMetrics(SM_CYSMCAPTION) - 1;
    m->iSmCaptionHeight = GetSystemMetrics(SM_CYSMCAPTION) - 1;
    m->lfSmCaptionFont = font;
    m->iMenuWidth = GetSystemMetrics(SM_CYMENU);
    m->iMenuHeight = GetSystemMetrics(SM_CYMENU);
    m->lfMenuFont = font;
    m->lfStatusFont = font;
    m->lfMessageFont = font;
    // The shorter record ends just before this field, so writing it there would run past the
    // caller's memory.
    if (size == sizeof(Metrics)) m->iPaddedBorderWidth = 0;
    return TRUE;
}

// Lets the wide record go through the same template as the narrow one, with nothing to convert.
LOGFONTW Same(const LOGFONTW& w) { return w; }

// Both exported forms end here, and `wide` picks the record types that are read and written
// through `data`. Actions not listed fail with ERROR_INVALID_PARAMETER.
BOOL Parameters(UINT action, UINT param, LPVOID data, bool wide) {
    switch (action) {
        case SPI_GETWORKAREA:
            if (!data) return FALSE;
            *static_cast<RECT*>(data) = TheWorkArea();
            return TRUE;
        case SPI_GETNONCLIENTMETRICS:
            return wide ? NonClientMetrics<NONCLIENTMETRICSW, LOGFONTW>(data, Same)
                        : NonClientMetrics<NONCLIENTMETRICSA, LOGFONTA>(data, Narrow);
        case SPI_GETICONTITLELOGFONT:
            // A size of 0 is accepted as not given. Any other value must match the record of the
            // caller's character set, since the whole record is written.
            if (!data || (param && param != (wide ? sizeof(LOGFONTW) : sizeof(LOGFONTA)))) break;
            if (wide) *static_cast<LOGFONTW*>(data) = SystemFont();
            else *static_cast<LOGFONTA*>(data) = Narrow(SystemFont());
            return TRUE;
        default: break;
    }
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
}

}  // namespace

// The unnamed last argument, the flags for saving and announcing a change, is ignored, as the
// supported actions only read.
BOOL SystemParametersInfoA(UINT action, UINT param, LPVOID data, UINT) { return Parameters(action, param, data, false); }
BOOL SystemParametersInfoW(UINT action, UINT param, LPVOID data, UINT) { return Parameters(action, param, data, true); }

namespace {
// Atomic, so that one thread can set the time while others read it without a lock.
std::atomic<UINT> g_doubleClickTime{500};
}

UINT GetDoubleClickTime() { return g_doubleClickTime; }

// As the system takes it: 0 for the default, and five seconds at most.
BOOL SetDoubleClickTime(UINT milliseconds) {
    // 0 becomes 500, 300 stays 300 and 9000 becomes 5000. No value is refused, so the call
    // succeeds whatever it is given.
    g_doubleClickTime = milliseconds == 0 ? 500 : std::min(milliseconds, 5000u);
    return TRUE;
}

// ---- edges and frame controls ------------------------------------------------------

static void Line(HDC dc, int left, int top, int right, int bottom, int colour) {
    RECT r{left, top, right, bottom};
    if (!IsRectEmpty(&r)) FillRect(dc, &r, GetSysColorBrush(colour));
}

// One ring of an edge: top and left in `light`, bottom and right in `dark`.
static void Ring(HDC dc, RECT& r, int light, int dark) {
    // The light lines stop one pixel short, leaving the top right and bottom left corners to the
    // dark ones.
    Line(dc, r.left, r.top, r.right - 1, r.top + 1, light);
    Line(dc, r.left, r.top, r.left + 1, r.bottom - 1, light);
    Line(dc, r.left, r.bottom - 1, r.right, r.bottom, dark);
    Line(dc, r.right - 1, r.top, r.right, r.bottom, dark);
    // The caller's rectangle shrinks with each ring, so repeated calls draw rings inside one
    // another.
    InflateRect(&r, -1, -1);
}

// Draws the outer ring, then the inner one inside what is left, then the middle. Each call of
// `sides` moves `r` inwards on the sides named in the flags, so this order cannot be changed.
BOOL DrawEdge(HDC dc, LPRECT rect, UINT edge, UINT flags) {
    if (!dc || !rect) return FALSE;
    RECT r = *rect;
    auto sides = [&](int light, int dark) {
        RECT before = r;
        if (flags & BF_TOP) Line(dc, r.left, r.top, r.right, r.top + 1, light);
        if (flags & BF_LEFT) Line(dc, r.left, r.top, r.left + 1, r.bottom, light);
        if (flags & BF_BOTTOM) Line(dc, r.left, r.bottom - 1, r.right, r.bottom, dark);
        if (flags & BF_RIGHT) Line(dc, r.right - 1, r.top, r.right, r.bottom, dark);
        r = before;
        if (flags & BF_TOP) ++r.top;
        if (flags & BF_LEFT) ++r.left;
        if (flags & BF_BOTTOM) --r.bottom;
        if (flags & BF_RIGHT) --r.right;
    };
    // Flat and mono edges have one colour all round, so raised and sunken look the same here. Mono
    // wins when both flags are set.
    if (flags & (BF_FLAT | BF_MONO)) {
        int c = (flags & BF_MONO) ? COLOR_WINDOWFRAME : COLOR_BTNSHADOW;
        if (edge & BDR_OUTER) sides(c, c);
        if (edge & BDR_INNER) sides((flags & BF_MONO) ? COLOR_WINDOW : COLOR_BTNFACE,
                                    (flags & BF_MONO) ? COLOR_WINDOW : COLOR_BTNFACE);
    } else {
        // If an edge names both raised and sunken for the same ring, raised is taken.
        if (edge & BDR_RAISEDOUTER) sides(COLOR_3DLIGHT, COLOR_3DDKSHADOW);
        else if (edge & BDR_SUNKENOUTER) sides(COLOR_BTNSHADOW, COLOR_BTNHIGHLIGHT);
        if (edge & BDR_RAISEDINNER) sides(COLOR_BTNHIGHLIGHT, COLOR_BTNSHADOW);
        else if (edge & BDR_SUNKENINNER) sides(COLOR_3DDKSHADOW, COLOR_3DLIGHT);
    }
    if (flags & BF_MIDDLE) FillRect(dc, &r, GetSysColorBrush((flags & BF_MONO) ? COLOR_WINDOW : COLOR_BTNFACE));
    // Hands back the space inside the edge: {0, 0, 20, 20} with EDGE_RAISED on all four sides
    // becomes {2, 2, 18, 18}. Without the flag the caller's rectangle is left alone.
    if (flags & BF_ADJUST) *rect = r;
    return TRUE;
}

static void Arrow(HDC dc, const RECT& r, int direction, bool inactive) {
    int cx = (r.left + r.right) / 2, cy = (r.top + r.bottom) / 2;
    // Half the width of the arrow's base: a quarter of the shorter side, but at least 2. In {2, 2,
    // 15, 15} the centre is (8, 8) and s is 3, so a down arrow has the corners (5, 7), (11, 7) and
    // (8, 10).
    int s = std::max(2, std::min(r.right - r.left, r.bottom - r.top) / 4);
    POINT p[3];
    switch (direction) {
        case DFCS_SCROLLUP: p[0] = {cx - s, cy + s / 2}; p[1] = {cx + s, cy + s / 2}; p[2] = {cx, cy - s / 2 - 1}; break;
        case DFCS_SCROLLLEFT: p[0] = {cx + s / 2, cy - s}; p[1] = {cx + s / 2, cy + s}; p[2] = {cx - s / 2 - 1, cy}; break;
        case DFCS_SCROLLRIGHT: p[0] = {cx - s / 2, cy - s}; p[1] = {cx - s / 2, cy + s}; p[2] = {cx + s / 2 + 1, cy}; break;
        // The down arrow, and also what any other direction gets.
        default: p[0] = {cx - s, cy - s / 2}; p[1] = {cx + s, cy - s / 2}; p[2] = {cx, cy + s / 2 + 1}; break;
    }
    HBRUSH brush = GetSysColorBrush(inactive ? COLOR_GRAYTEXT : COLOR_BTNTEXT);
    HGDIOBJ oldBrush = SelectObject(dc, brush);
    // Without a pen only the inside is filled, so no outline is added to the triangle.
    HGDIOBJ oldPen = SelectObject(dc, GetStockObject(NULL_PEN));
    Polygon(dc, p, 3);
    SelectObject(dc, oldPen);
    SelectObject(dc, oldBrush);
}

// Draws push buttons, check boxes, radio buttons and scroll arrows, and any other kind fails with
// ERROR_INVALID_PARAMETER. The low byte of `state` picks the shape, while the higher bits say
// pushed, inactive, checked or flat. The caller's rectangle is not changed.
BOOL DrawFrameControl(HDC dc, LPRECT rect, UINT type, UINT state) {
    if (!dc || !rect) return FALSE;
    RECT r = *rect;
    bool pushed = (state & DFCS_PUSHED) != 0, inactive = (state & DFCS_INACTIVE) != 0;
    if (type == DFC_BUTTON && (state & 0xFF) == DFCS_BUTTONPUSH) {
        // With BF_FLAT the sunken and raised edges come out alike, so `pushed` is not looked at
        // here.
        if (state & DFCS_FLAT) DrawEdge(dc, &r, EDGE_SUNKEN, BF_RECT | BF_FLAT | BF_MIDDLE | BF_ADJUST);
        else DrawEdge(dc, &r, pushed ? EDGE_SUNKEN : EDGE_RAISED, BF_RECT | BF_MIDDLE | BF_ADJUST);
        return TRUE;
    }
    if (type == DFC_BUTTON && (state & 0xFF) == DFCS_BUTTONCHECK) {
        // The box is a square on the shorter side, set in the top left corner of the rectangle and
        // not centred.
        int size = std::min(r.right - r.left, r.bottom - r.top);
        RECT box{r.left, r.top, r.left + size, r.top + size};
        // The edge takes two pixels on each side, and BF_ADJUST leaves `box` as the inside. A
        // 13-pixel box is thus 9 inside, the largest that still gets the small tick below.
        DrawEdge(dc, &box, EDGE_SUNKEN, BF_RECT | BF_ADJUST);
        FillRect(dc, &box, GetSysColorBrush(pushed || inactive ? COLOR_BTNFACE : COLOR_WINDOW));
        if (state & DFCS_CHECKED) {
            int colour = inactive ? COLOR_GRAYTEXT : COLOR_WINDOWTEXT;
            const int inside = std::min(box.right - box.left, box.bottom - box.top);
            if (inside <= 9) {
                // A tick of seven columns three pixels high, as the classic box draws it.
                int x = box.left + (box.right - box.left) / 2 - 3, y = box.top + (box.bottom - box.top) / 2 - 1;
                for (int i = 0; i < 7; ++i) {
                    // The columns step down 0, 1, 2 and then climb 1, 0, -1, -2. In a box with the
                    // inside {2, 2, 11, 11} the tick starts at (3, 5), is lowest in column 5 and
                    // ends in column 9, with its top at row 3.
                    int dy = i < 3 ? i : 4 - i;
                    Line(dc, x + i, y + dy, x + i + 1, y + dy + 3, colour);
                }
            } else {
                // The same tick grown with the box: its outline around the box's middle, in
                // ninths of the box's inside.
                static constexpr double kTick[6][2] = {{-3.5, -1.5}, {-1, 1}, {3.5, -3.5}, {3.5, -0.5}, {-1, 4}, {-3.5, 1.5}};
                // The centre is kept in halves, and rounding waits until each point is scaled, so
                // errors do not add up. With 18 pixels inside the scale is 2, and the first point
                // lies 7 left of the centre and 3 above it.
                const double scale = inside / 9.0, cx = (box.left + box.right) / 2.0, cy = (box.top + box.bottom) / 2.0;
                POINT tick[6];
                for (int i = 0; i < 6; ++i)
                    tick[i] = {static_cast<LONG>(std::lround(cx + kTick[i][0] * scale)),
                               static_cast<LONG>(std::lround(cy + kTick[i][1] * scale))};
                HGDIOBJ oldPen = SelectObject(dc, GetStockObject(NULL_PEN));
                HGDIOBJ oldBrush = SelectObject(dc, GetSysColorBrush(colour));
                Polygon(dc, tick, 6);
                SelectObject(dc, oldBrush);
                SelectObject(dc, oldPen);
            }
        }
        return TRUE;
    }
    if (type == DFC_BUTTON && (state & 0xFF) == DFCS_BUTTONRADIO) {
        int size = std::min(r.right - r.left, r.bottom - r.top);
        // The circles are drawn as filled discs over one another, without a pen: the rim first,
        // then the inside one pixel smaller all round, then the dot.
        HGDIOBJ oldPen = SelectObject(dc, GetStockObject(NULL_PEN));
        HGDIOBJ oldBrush = SelectObject(dc, GetSysColorBrush(COLOR_BTNSHADOW));
        Ellipse(dc, r.left, r.top, r.left + size + 1, r.top + size + 1);
        // The brush this returns is our own and can be dropped. The one to put back at the end is
        // already in oldBrush.
        SelectObject(dc, GetSysColorBrush(pushed || inactive ? COLOR_BTNFACE : COLOR_WINDOW));
        Ellipse(dc, r.left + 1, r.top + 1, r.left + size, r.top + size);
        if (state & DFCS_CHECKED) {
            SelectObject(dc, GetSysColorBrush(inactive ? COLOR_GRAYTEXT : COLOR_WINDOWTEXT));
            // The dot is set in by a third of the size: for 13, q is 4 and the dot spans 4 to 10
            // from the corner.
            int q = size / 3;
            Ellipse(dc, r.left + q, r.top + q, r.left + size - q + 1, r.top + size - q + 1);
        }
        SelectObject(dc, oldBrush);
        SelectObject(dc, oldPen);
        return TRUE;
    }
    if (type == DFC_SCROLL) {
        DrawEdge(dc, &r, pushed ? EDGE_SUNKEN : EDGE_RAISED,
                 BF_RECT | BF_MIDDLE | BF_ADJUST | ((state & DFCS_FLAT) ? BF_FLAT : 0));
        // The combo box button has a state of its own but shows the ordinary down arrow.
        int direction = (state & 0xFF) == DFCS_SCROLLCOMBOBOX ? DFCS_SCROLLDOWN : static_cast<int>(state & 0xFF);
        // Only the arrow moves, as the edge is already drawn. The one-pixel shift makes the button
        // look pressed.
        if (pushed) OffsetRect(&r, 1, 1);
        Arrow(dc, r, direction, inactive);
        return TRUE;
    }
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
}

// Tries the handle as a pixel icon first. The unnamed step and brush arguments are ignored.
BOOL DrawIconEx(HDC dc, int x, int y, HICON icon, int width, int height, UINT, HBRUSH, UINT flags) {
    if (!dc || !icon) return FALSE;
    BOOL drawn = FALSE;
    // The return value says whether the handle was a pixel icon, and `drawn` whether drawing it
    // worked. A pixel icon that fails to draw must not go on to be read as a number.
    if (orv::user::DrawPixelIcon(dc, x, y, icon, width, height, flags, &drawn)) return drawn;
    // A module's icons are pixel icons; what is left is a system icon's number.
    if (!(flags & DI_NORMAL)) return FALSE;
    return orv::user::DrawStandardIcon(dc, x, y, reinterpret_cast<uintptr_t>(icon), width, height, flags);
}

BOOL DrawIcon(HDC dc, int x, int y, HICON icon) { return DrawIconEx(dc, x, y, icon, 0, 0, 0, nullptr, DI_NORMAL); }

// ---- the non-client area -----------------------------------------------------------

namespace orv::user {

namespace {

// A copy of what painting and hit testing need from a window, taken in one go under the lock so
// that both can work after it is released.
struct Frame {
    RECT window{};  // in window coordinates (0, 0 at the window's corner)
    RECT client{};
    // Stays empty for a window without a caption, which is what the users of this record test for.
    RECT caption{};
    RECT vscroll{};
    RECT hscroll{};
    DWORD style = 0;
    DWORD exStyle = 0;
    bool active = false;
    std::u16string text;
    // Indexed by SB_HORZ (0) and SB_VERT (1).
    ScrollBarState bars[2]{};
};

// Fills `f` from the window table, or returns false when the window is no longer there. Painting
// and hit testing both start here, so what is drawn and what is clicked share the same rectangles.
bool FrameOf(HWND window, Frame& f) {
    // Held until the function returns. The mutex is not recursive, so nothing called from here may
    // take it again.
    std::lock_guard<std::mutex> guard(Lock());
    Window* w = Find(window);
    if (!w) return false;
    f.window = {0, 0, w->rect.right - w->rect.left, w->rect.bottom - w->rect.top};
    f.client = w->client;
    // Moves the client area from the table's coordinates to the window's own: with the window at
    // (100, 50), a client corner at (104, 77) becomes (4, 27).
    OffsetRect(&f.client, -w->rect.left, -w->rect.top);
    f.style = w->style;
    f.exStyle = w->exStyle;
    f.text = w->text;
    f.active = CurrentQueue().active == window;
    f.bars[0] = w->scroll[0];
    f.bars[1] = w->scroll[1];
    int sb = GetSystemMetrics(SM_CXVSCROLL);
    f.vscroll = WindowScrollBarRect(*w, true);
    f.hscroll = WindowScrollBarRect(*w, false);
    OffsetRect(&f.vscroll, -w->rect.left, -w->rect.top);
    OffsetRect(&f.hscroll, -w->rect.left, -w->rect.top);
    // WS_CAPTION is two bits, border and dialog frame, so both must be set. Testing for either one
    // would give a caption to windows that only have a border.
    if ((f.style & WS_CAPTION) == WS_CAPTION) {
        int height = (f.exStyle & WS_EX_TOOLWINDOW) ? GetSystemMetrics(SM_CYSMCAPTION) : GetSystemMetrics(SM_CYCAPTION);
        // The caption is measured upwards from the client area: a client top of 27 puts a 23-pixel
        // caption at 4.
        int top = f.client.top - height;
        // A menu lies between caption and client area, so the caption moves up by its height. For
        // a child window this handle holds the control's number and takes no room.
        if (w->menu && !(w->style & WS_CHILD)) top -= GetSystemMetrics(SM_CYMENU);
        // The client area ends at the vertical scroll bar, so the bar's width is added to bring
        // the caption to the frame.
        f.caption = {f.client.left, top, f.client.right + ((f.style & WS_VSCROLL) ? sb : 0), top + height};
    }
    return true;
}

}  // namespace

// Paints the frame first, then caption, scroll bars and the corner between them. A window that is
// gone, or gives no device context, is left without painting.
void PaintNonClient(HWND window) {
    Frame f;
    if (!FrameOf(window, f)) return;
    HDC dc = GetWindowDC(window);
    if (!dc) return;
    // The frame: whatever lies between the window's edge and its client area.
    RECT r = f.window;
    // Grown below by the client edge, scroll bars and caption, so that what remains between `c`
    // and `r` is the border itself.
    RECT c = f.client;
    if (f.exStyle & WS_EX_CLIENTEDGE) InflateRect(&c, GetSystemMetrics(SM_CXEDGE), GetSystemMetrics(SM_CYEDGE));
    if (f.style & WS_VSCROLL) c.right += GetSystemMetrics(SM_CXVSCROLL);
    if (f.style & WS_HSCROLL) c.bottom += GetSystemMetrics(SM_CYHSCROLL);
    if (!IsRectEmpty(&f.caption)) c.top = f.caption.top;
    if (!EqualRect(&r, &c)) {
        if ((f.style & (WS_THICKFRAME | WS_DLGFRAME)) || (f.exStyle & WS_EX_DLGMODALFRAME)) {
            RECT e = r;
            // The raised edge takes the outer two pixels, and the loop fills inwards with the
            // button face until it meets the content. A frame of four pixels therefore gets two
            // more rings.
            DrawEdge(dc, &e, EDGE_RAISED, BF_RECT | BF_ADJUST);
            while (e.left < c.left && e.top < c.top) Ring(dc, e, COLOR_BTNFACE, COLOR_BTNFACE);
        } else if (f.style & WS_BORDER) {
            RECT e = r;
            Ring(dc, e, COLOR_WINDOWFRAME, COLOR_WINDOWFRAME);
        }
        if (f.exStyle & WS_EX_CLIENTEDGE) {
            RECT e = f.client;
            InflateRect(&e, GetSystemMetrics(SM_CXEDGE), GetSystemMetrics(SM_CYEDGE));
            // The sunken edge goes round the scroll bars as well as the client area, so it is
            // widened by each bar the window has.
            if (f.style & WS_VSCROLL) e.right += GetSystemMetrics(SM_CXVSCROLL);
            if (f.style & WS_HSCROLL) e.bottom += GetSystemMetrics(SM_CYHSCROLL);
            DrawEdge(dc, &e, EDGE_SUNKEN, BF_RECT);
        } else if (f.exStyle & WS_EX_STATICEDGE) {
            RECT e = f.client;
            InflateRect(&e, 1, 1);
            DrawEdge(dc, &e, BDR_SUNKENOUTER, BF_RECT);
        }
    }
    if (!IsRectEmpty(&f.caption)) {
        FillRect(dc, &f.caption, GetSysColorBrush(f.active ? COLOR_ACTIVECAPTION : COLOR_INACTIVECAPTION));
        RECT text = f.caption;
        text.left += 6;
        // Keeps a square as wide as the caption is high free for the close box, so long titles are
        // cut before they reach it.
        text.right -= (f.style & WS_SYSMENU) ? f.caption.bottom - f.caption.top : 0;
        HGDIOBJ oldFont = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
        SetBkMode(dc, TRANSPARENT);
        SetTextColor(dc, GetSysColor(f.active ? COLOR_CAPTIONTEXT : COLOR_INACTIVECAPTIONTEXT));
        DrawTextW(dc, f.text.c_str(), static_cast<int>(f.text.size()), &text,
                  DT_SINGLELINE | DT_VCENTER | DT_LEFT | DT_NOPREFIX | DT_END_ELLIPSIS);
        SelectObject(dc, oldFont);
        if (f.style & WS_SYSMENU) {
            // The close box: a cross in the caption's right corner.
            int size = f.caption.bottom - f.caption.top;
            RECT box{f.caption.right - size, f.caption.top, f.caption.right, f.caption.bottom};
            // Leaves five pixels round the cross: in a 23-pixel caption it is 13 pixels across.
            InflateRect(&box, -5, -5);
            HPEN pen = CreatePen(PS_SOLID, 1, GetSysColor(COLOR_CAPTIONTEXT));
            HGDIOBJ oldPen = SelectObject(dc, pen);
            MoveToEx(dc, box.left, box.top, nullptr);
            LineTo(dc, box.right, box.bottom);
            // LineTo leaves out its end point. This diagonal starts in the last column and aims
            // one past the first, so it covers the same columns as the other.
            MoveToEx(dc, box.right - 1, box.top, nullptr);
            LineTo(dc, box.left - 1, box.bottom);
            // The pen has to leave the device context before it is deleted.
            SelectObject(dc, oldPen);
            DeleteObject(pen);
        }
    }
    PaintWindowScrollBar(dc, f.vscroll, f.bars[SB_VERT], true);
    PaintWindowScrollBar(dc, f.hscroll, f.bars[SB_HORZ], false);
    // Where both bars are shown, the square at their meeting belongs to neither and would
    // otherwise stay unpainted.
    if (!IsRectEmpty(&f.vscroll) && !IsRectEmpty(&f.hscroll)) {
        RECT corner{f.vscroll.left, f.hscroll.top, f.vscroll.right, f.hscroll.bottom};
        FillRect(dc, &corner, GetSysColorBrush(COLOR_BTNFACE));
    }
    ReleaseDC(window, dc);
}

// Returns the HT code for a point in screen coordinates, testing the same rectangles that
// PaintNonClient draws from.
LRESULT NonClientHitTest(HWND window, POINT screen) {
    Frame f;
    if (!FrameOf(window, f)) return HTNOWHERE;
    RECT wr;
    GetWindowRect(window, &wr);
    // The rectangles start at the window's corner, so the point is moved there before it is
    // compared.
    POINT p{screen.x - wr.left, screen.y - wr.top};
    if (!PtInRect(&f.window, p)) return HTNOWHERE;
    if (PtInRect(&f.client, p)) return HTCLIENT;
    if (PtInRect(&f.vscroll, p)) return HTVSCROLL;
    if (PtInRect(&f.hscroll, p)) return HTHSCROLL;
    if (PtInRect(&f.caption, p)) {
        int size = f.caption.bottom - f.caption.top;
        // The whole square at the caption's end counts, not just the cross: with the caption
        // ending at 300 and 23 high, any x from 277 on closes.
        if ((f.style & WS_SYSMENU) && p.x >= f.caption.right - size) return HTCLOSE;
        return HTCAPTION;
    }
    // Anything inside the window that no test above claimed, such as the frame or the corner
    // between the scroll bars.
    return HTBORDER;
}

// Acts on a hit code as NonClientHitTest returns it. Only the close box and the scroll bars do
// something here.
void NonClientMouse(HWND window, UINT message, WPARAM hit, POINT screen) {
    if (hit == HTCLOSE && message == WM_NCLBUTTONDOWN) {
        // Posted and not sent, so this call returns before the window deals with the close
        // command.
        PostMessageW(window, WM_SYSCOMMAND, SC_CLOSE, MAKELPARAM(screen.x, screen.y));
        return;
    }
    if (hit == HTVSCROLL || hit == HTHSCROLL) TrackWindowScrollBar(window, hit == HTVSCROLL, screen);
}

}  // namespace orv::user
