// The status bar: a strip along the bottom of its parent, split into parts whose right
// edges the caller gives (-1 reaches the end), each with a text or an icon; or one simple
// part. It moves itself to the parent's bottom edge when the parent sends it WM_SIZE.
#include <win/codepage.h>
#include <win/gdidraw.h>
#include "CommonControls.h"

#include <algorithm>
#include <vector>

namespace orv::controls {
namespace {

// Keeps the parts of a status strip, answers the SB_ messages that set and read them, and paints
// either all the parts or the single simple_ one. Messages reach a part through PartAt, change it
// and redraw; Paint gets each rectangle from PartRect and hands it to DrawPart. Fit sets the
// height from the font and places the bar in its parent, so it runs after creation, a new font, a
// new minimum height and WM_SIZE. The simple part is stored apart from parts_, so switching modes
// loses neither.
struct Part {
    int right = -1;
    std::u16string text;
    UINT type = 0;  // SBT_ flags
    HICON icon = nullptr;
    std::u16string tip;
};

class StatusBar : public CommonControl {
public:
    // One part exists from the start, and SB_SETPARTS refuses a count below 1, so parts_[0] in
    // WM_SETTEXT is valid at any time.
    StatusBar(HWND window, const CREATESTRUCTW*) : CommonControl(window) { parts_.resize(1); }

    LRESULT Handle(UINT message, WPARAM wParam, LPARAM lParam) override {
        switch (message) {
            case WM_CREATE: {
                LRESULT r = CommonControl::Handle(message, wParam, lParam);
                Fit();
                return r;
            }
            case SB_SETPARTS: {
                int count = static_cast<int>(wParam);
                auto* edges = reinterpret_cast<const int*>(lParam);
                if (count < 1 || count > 256 || !edges) return FALSE;
                // Parts that remain keep their text, icon and tip; added ones start empty. The
                // limit of 256 matches the one-byte index used by the text messages and the size
                // of ownerData_.
                parts_.resize(static_cast<size_t>(count));
                for (int i = 0; i < count; ++i) parts_[static_cast<size_t>(i)].right = edges[i];
                Redraw();
                return TRUE;
            }
            case SB_GETPARTS: {
                auto* edges = reinterpret_cast<int*>(lParam);
                int count = static_cast<int>(parts_.size());
                for (int i = 0; edges && i < std::min(count, static_cast<int>(wParam)); ++i)
                    edges[i] = parts_[static_cast<size_t>(i)].right;
                return count;
            }
            case SB_SETTEXTA:
            case SB_SETTEXTW: {
                // The low byte of wParam is the part and the next byte its drawing flags: 0x0102
                // sets part 2 with SBT_NOBORDERS.
                int index = LOBYTE(LOWORD(wParam));
                Part* part = index == SB_SIMPLEID ? &simple_ : PartAt(index);
                if (!part) return FALSE;
                part->type = wParam & 0xFF00;
                part->text = (part->type & SBT_OWNERDRAW) ? std::u16string()
                                                          : TextIn(reinterpret_cast<const void*>(lParam), message == SB_SETTEXTW);
                // With SBT_OWNERDRAW lParam is the caller's own value and not a string, so it must
                // not be read as text. It is kept as it is, returned by SB_GETTEXT and passed to
                // the parent as itemData when a part of parts_ is drawn.
                if (part->type & SBT_OWNERDRAW) ownerData_[index & 0xFF] = lParam;
                Redraw();
                return TRUE;
            }
            case SB_GETTEXTA:
            case SB_GETTEXTW: {
                Part* part = PartAt(static_cast<int>(wParam));
                if (!part) return 0;
                if (part->type & SBT_OWNERDRAW) return ownerData_[wParam & 0xFF];
                // The message carries no buffer size, so the limit here is nominal. The caller
                // must bring a buffer large enough for the text, which SB_GETTEXTLENGTH measures
                // beforehand.
                if (lParam) TextOut(part->text, reinterpret_cast<void*>(lParam), 0x7FFFFFFF / 2, message == SB_GETTEXTW);
                // The length goes in the low word and the drawing flags in the high word, the same
                // form that SB_GETTEXTLENGTH returns.
                return MAKELRESULT(static_cast<WORD>(Length(*part, message == SB_GETTEXTW)), static_cast<WORD>(part->type));
            }
            case SB_GETTEXTLENGTHA:
            case SB_GETTEXTLENGTHW: {
                Part* part = PartAt(static_cast<int>(wParam));
                return part ? MAKELRESULT(static_cast<WORD>(Length(*part, message == SB_GETTEXTLENGTHW)), static_cast<WORD>(part->type)) : 0;
            }
            case SB_GETRECT: {
                auto* rect = reinterpret_cast<RECT*>(lParam);
                int index = static_cast<int>(wParam);
                if (!rect || index < 0 || index >= static_cast<int>(parts_.size())) return FALSE;
                *rect = PartRect(index);
                return TRUE;
            }
            case SB_GETBORDERS: {
                auto* borders = reinterpret_cast<int*>(lParam);
                if (!borders) return FALSE;
                // No border at the sides, 2 pixels above and 2 between parts. PartRect has the
                // same numbers written out, so both places must change together.
                borders[0] = 0;
                borders[1] = 2;
                borders[2] = 2;
                return TRUE;
            }
            case SB_SETMINHEIGHT:
                minHeight_ = static_cast<int>(wParam);
                Fit();
                return 0;
            case SB_SIMPLE:
                simpleMode_ = wParam != 0;
                SendNotify(SBN_SIMPLEMODECHANGE);
                Redraw();
                return 0;
            case SB_ISSIMPLE:
                return simpleMode_;
            case SB_SETICON: {
                Part* part = PartAt(static_cast<int>(wParam));
                if (!part) return FALSE;
                part->icon = reinterpret_cast<HICON>(lParam);
                Redraw();
                return TRUE;
            }
            case SB_GETICON: {
                Part* part = PartAt(static_cast<int>(wParam));
                return part ? reinterpret_cast<LRESULT>(part->icon) : 0;
            }
            case SB_SETTIPTEXTA:
            case SB_SETTIPTEXTW: {
                Part* part = PartAt(static_cast<int>(wParam));
                if (part) part->tip = TextIn(reinterpret_cast<const void*>(lParam), message == SB_SETTIPTEXTW);
                return 0;
            }
            case SB_SETBKCOLOR: {
                COLORREF old = background_;
                background_ = static_cast<COLORREF>(lParam);
                Redraw();
                return static_cast<LRESULT>(old);
            }
            case WM_SIZE:
                // The size in the message is ignored, because Fit measures the parent itself. When
                // Fit's own resizing brings another WM_SIZE, the same rectangle comes out again
                // and the process settles.
                Fit();
                return 0;
            case WM_SETFONT: {
                // The base class goes first, so that Fit measures the text height with the new
                // font.
                LRESULT r = CommonControl::Handle(message, wParam, lParam);
                Fit();
                return r;
            }
            case WM_SETTEXT: {
                LRESULT r = CommonControl::Handle(message, wParam, lParam);
                // The window text doubles as the text of the first part.
                parts_[0].text = Text();
                Redraw();
                return r;
            }
            case WM_LBUTTONUP:
                SendNotify(NM_CLICK);
                return 0;
            case WM_RBUTTONUP:
                SendNotify(NM_RCLICK);
                return 0;
            case WM_LBUTTONDBLCLK:
                SendNotify(NM_DBLCLK);
                return 0;
            default:
                return CommonControl::Handle(message, wParam, lParam);
        }
    }

private:
    // Masking leaves 0 to 255, so a negative index can't occur. SB_SIMPLEID selects the simple
    // part, and a number beyond the last part gives null, which callers must check. The pointer
    // goes stale when SB_SETPARTS resizes the vector.
    Part* PartAt(int index) {
        index &= 0xFF;
        if (index == SB_SIMPLEID) return &simple_;
        return index < static_cast<int>(parts_.size()) ? &parts_[static_cast<size_t>(index)] : nullptr;
    }

    // Counts UTF-16 units for the wide messages and bytes for the ANSI ones; the two differ where
    // a character takes more than one byte.
    static int Length(const Part& part, bool wide) {
        return static_cast<int>(wide ? part.text.size() : WideToAnsi(part.text).size());
    }

    // Along the bottom of the parent at its full width, unless told otherwise.
    void Fit() {
        HWND parent = GetParent(window_);
        HDC dc = GetDC(window_);
        HGDIOBJ old = SelectObject(dc, Font());
        // Text height plus an edge above and below and 2 spare pixels: 16 + 2 * 2 + 2 = 22, unless
        // the minimum is larger.
        int height = std::max(minHeight_, TextHeight(dc) + 2 * GetSystemMetrics(SM_CYEDGE) + 2);
        SelectObject(dc, old);
        ReleaseDC(window_, dc);
        if (!parent || (Style() & CCS_NORESIZE)) {
            Redraw();
            return;
        }
        RECT client;
        GetClientRect(parent, &client);
        // CCS_BOTTOM contains the bit of CCS_TOP, so both bits are masked out and compared;
        // testing the CCS_TOP bit alone would also match a bar at the bottom.
        bool top = (Style() & CCS_BOTTOM) == CCS_TOP;
        SetWindowPos(window_, nullptr, 0, top ? 0 : client.bottom - height, client.right, height, SWP_NOZORDER | SWP_NOACTIVATE);
        Redraw();
    }

    // Each part begins 2 pixels after the right edge of the one before. Edges 100, 200 and -1 in a
    // client 300 wide give 0 to 100, 102 to 200 and 202 to 300. The index must be within parts_.
    RECT PartRect(int index) const {
        RECT client;
        GetClientRect(window_, &client);
        int left = index == 0 ? 0 : parts_[static_cast<size_t>(index - 1)].right + 2;
        int right = parts_[static_cast<size_t>(index)].right;
        if (right < 0 || right > client.right) right = client.right;
        // The part before already reaches the end, so this one gets no width.
        if (index > 0 && parts_[static_cast<size_t>(index - 1)].right < 0) left = client.right;
        // Edges that run backwards give an empty rectangle and not a reversed one.
        return RECT{left, 2, std::max(left, right), client.bottom};
    }

    void DrawPart(HDC dc, RECT r, const Part& part) {
        if (!(part.type & SBT_NOBORDERS)) DrawEdge(dc, &r, (part.type & SBT_POPOUT) ? BDR_RAISEDOUTER : BDR_SUNKENOUTER, BF_RECT);
        InflateRect(&r, -3, -1);
        if (part.type & SBT_OWNERDRAW) {
            int index = static_cast<int>(&part - parts_.data());
            DRAWITEMSTRUCT item{0, static_cast<UINT>(Id()), static_cast<UINT>(index), ODA_DRAWENTIRE, 0, window_, dc, r,
                                static_cast<ULONG_PTR>(ownerData_[index & 0xFF])};
            SendMessageW(GetParent(window_), WM_DRAWITEM, static_cast<WPARAM>(Id()), reinterpret_cast<LPARAM>(&item));
            return;
        }
        if (part.icon) {
            // The icon is a square of at most 16 pixels, centred in height; the text then starts 2
            // pixels after it.
            int size = std::min<int>(r.bottom - r.top, 16);
            DrawIconEx(dc, r.left, r.top + (r.bottom - r.top - size) / 2, part.icon, size, size, 0, nullptr, DI_NORMAL);
            r.left += size + 2;
        }
        // A tab in the text centres what follows; a second tab right-aligns it.
        std::u16string text = part.text;
        UINT align = DT_LEFT;
        size_t tab = text.find(u'\t');
        // "\t\tReady" loses its first tab and becomes centred, then loses the second and becomes
        // right-aligned "Ready". This happens on a copy, so SB_GETTEXT still returns the tabs.
        if (tab != std::u16string::npos) {
            text.erase(0, tab + 1);
            align = DT_CENTER;
            tab = text.find(u'\t');
            if (tab != std::u16string::npos) text.erase(0, tab + 1), align = DT_RIGHT;
        }
        // DT_NOPREFIX shows an ampersand as it is, and text too long for its part ends in an
        // ellipsis.
        DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &r, align | DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS);
    }

    void Paint(HDC dc) override {
        RECT client;
        GetClientRect(window_, &client);
        HBRUSH brush = background_ == CLR_DEFAULT ? GetSysColorBrush(COLOR_BTNFACE) : CreateSolidBrush(background_);
        FillRect(dc, &client, brush);
        // Only the brush created above is deleted; the system colour brush belongs to the system.
        if (background_ != CLR_DEFAULT) DeleteObject(brush);
        HGDIOBJ old = SelectObject(dc, Font());
        SetBkMode(dc, TRANSPARENT);
        SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
        if (simpleMode_) {
            RECT r{0, 2, client.right, client.bottom};
            DrawPart(dc, r, simple_);
        } else {
            for (size_t i = 0; i < parts_.size(); ++i) DrawPart(dc, PartRect(static_cast<int>(i)), parts_[i]);
        }
        if (Style() & SBARS_SIZEGRIP) {
            // The grip: three diagonal ridges in the corner.
            HPEN light = CreatePen(PS_SOLID, 1, GetSysColor(COLOR_BTNHIGHLIGHT));
            HPEN dark = CreatePen(PS_SOLID, 1, GetSysColor(COLOR_BTNSHADOW));
            HGDIOBJ prior = SelectObject(dc, dark);
            // Each ridge is a dark line with a light one a pixel beside it, running from the
            // bottom edge up to the right edge. For k = 4 the dark one starts 4 pixels left of the
            // corner.
            for (int k = 4; k <= 12; k += 4) {
                for (int d = 0; d < 2; ++d) {
                    SelectObject(dc, d ? light : dark);
                    MoveToEx(dc, client.right - k + d, client.bottom - 1, nullptr);
                    LineTo(dc, client.right, client.bottom - k - 1 + d);
                }
            }
            // The pens must be out of the DC before they can be deleted.
            SelectObject(dc, prior);
            DeleteObject(light);
            DeleteObject(dark);
        }
        SelectObject(dc, old);
    }

    // Holds 1 to 256 parts and is never empty.
    std::vector<Part> parts_;
    Part simple_;
    // Indexed by the low byte of the part number, so SB_SIMPLEID has a slot of its own.
    LPARAM ownerData_[256] = {};
    bool simpleMode_ = false;
    int minHeight_ = 0;
    // CLR_DEFAULT stands for the system's button face colour, looked up at each paint.
    COLORREF background_ = CLR_DEFAULT;
};

}  // namespace

void RegisterStatusBar() { RegisterControlClass(u"msctls_statusbar32", ControlProc<StatusBar>); }

}  // namespace orv::controls
