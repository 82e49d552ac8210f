// The rebar: bands side by side in one row, each holding a child window; a band's width is
// its own, the last band takes the rest, and the border between two bands can be dragged
// (RBS_FIXEDORDER keeps the order, which is never changed here). Each band has a gripper
// of kGripper pixels before its child unless RBBS_NOGRIPPER.
#include <win/handles.h>
#include <win/gdidraw.h>
#include "CommonControls.h"

#include <algorithm>
#include <vector>

namespace orv::controls {
namespace {

// Keeps a list of bands, places their child windows in a row and lets the user resize them with
// the mouse. Messages that change a band edit its entry in the list and then call Layout, which
// computes each band's rectangle, moves the children and asks for a repaint. Painting, hit testing
// and the rectangle queries read those stored rectangles, so a change to a band has no visible
// effect until Layout has run. A drag is held as a band index plus its starting point and width,
// from button down until button up or loss of capture. Notifications and commands from the
// children are passed on to the parent or to a window chosen by message.
constexpr int kGripper = 6;
// Margin in pixels above and below each child and at the right end of each band; it is also part
// of the lead before the child.
constexpr int kEdge = 2;

// One band's settings as given by the caller, plus the rectangle Layout derives from them. The
// defaults matter, because Read leaves a field alone when the caller's mask does not name it.
struct Band {
    UINT style = 0;
    COLORREF fore = CLR_DEFAULT;
    COLORREF back = CLR_DEFAULT;
    std::u16string text;
    int image = -1;
    HWND child = nullptr;
    UINT minChildWidth = 0;
    UINT minChildHeight = 0;
    // Requested width of the whole band, including lead and right margin. Layout may use a larger
    // value but does not write it back, so the request survives.
    UINT width = 0;
    HBITMAP background = nullptr;
    UINT id = 0;
    UINT childHeight = 0;
    UINT maxChildHeight = 0;
    UINT integral = 0;
    UINT ideal = 0;
    LPARAM data = 0;
    UINT header = 0;
    // The child's area in client coordinates, without lead or right margin; all zero while the
    // band is hidden.
    RECT rect{};
};

class ReBar : public CommonControl {
public:
    ReBar(HWND window, const CREATESTRUCTW*) : CommonControl(window) {}

    LRESULT Handle(UINT message, WPARAM wParam, LPARAM lParam) override {
        switch (message) {
            case RB_INSERTBANDA:
            case RB_INSERTBANDW: {
                auto* info = reinterpret_cast<const REBARBANDINFOW*>(lParam);
                // The structure grew over time, so cbSize tells which fields the caller has.
                // Everything before cyChild is required; later fields are checked one group at a
                // time in Read.
                if (!info || info->cbSize < offsetof(REBARBANDINFOW, cyChild) || info->cbSize > sizeof(REBARBANDINFOW) + 64)
                    return FALSE;
                Band band;
                Read(band, info, message == RB_INSERTBANDW);
                int at = static_cast<int>(wParam);
                // An index of -1, or one past the end, appends the band.
                if (at < 0 || at > Count()) at = Count();
                bands_.insert(bands_.begin() + at, band);
                // The child must belong to this window, because Layout positions it in the rebar's
                // client coordinates.
                if (band.child) SetParent(band.child, window_);
                Layout();
                return TRUE;
            }
            case RB_DELETEBAND:
                if (static_cast<int>(wParam) >= Count()) return FALSE;
                // The child is hidden, not destroyed, and this must come before the erase that
                // drops its handle.
                if (bands_[wParam].child) ShowWindow(bands_[wParam].child, SW_HIDE);
                bands_.erase(bands_.begin() + static_cast<ptrdiff_t>(wParam));
                Layout();
                return TRUE;
            case RB_SETBANDINFOA:
            case RB_SETBANDINFOW: {
                auto* info = reinterpret_cast<const REBARBANDINFOW*>(lParam);
                if (!info || static_cast<int>(wParam) >= Count() || info->cbSize < offsetof(REBARBANDINFOW, cyChild)) return FALSE;
                Band& band = bands_[wParam];
                // Remembered before Read can replace it, so that a child that was swapped out can
                // be hidden. Without that it would stay visible on top of the new layout.
                HWND oldChild = band.child;
                Read(band, info, message == RB_SETBANDINFOW);
                if (band.child != oldChild) {
                    if (oldChild) ShowWindow(oldChild, SW_HIDE);
                    if (band.child) SetParent(band.child, window_);
                }
                Layout();
                return TRUE;
            }
            case RB_GETBANDINFOA:
            case RB_GETBANDINFOW: {
                auto* info = reinterpret_cast<REBARBANDINFOW*>(lParam);
                if (!info || static_cast<int>(wParam) >= Count() || info->cbSize < offsetof(REBARBANDINFOW, cyChild)) return FALSE;
                Write(bands_[wParam], info, message == RB_GETBANDINFOW);
                return TRUE;
            }
            case RB_GETBANDCOUNT:
                return Count();
            case RB_GETROWCOUNT:
                return bands_.empty() ? 0 : 1;
            case RB_GETROWHEIGHT:
            case RB_GETBARHEIGHT:
                return Height();
            case RB_GETRECT: {
                auto* rect = reinterpret_cast<RECT*>(lParam);
                if (!rect || static_cast<int>(wParam) >= Count()) return FALSE;
                // The stored rectangle covers only the child, so the lead and the right margin are
                // added back to report the whole band.
                const Band& band = bands_[wParam];
                RECT client;
                GetClientRect(window_, &client);
                *rect = band.style & RBBS_HIDDEN ? RECT{}
                                                 : RECT{band.rect.left - static_cast<LONG>(Lead(band)), client.top,
                                                        band.rect.right + kEdge, client.bottom};
                return TRUE;
            }
            case RB_GETBANDBORDERS: {
                auto* rect = reinterpret_cast<RECT*>(lParam);
                if (!rect || static_cast<int>(wParam) >= Count()) return 0;
                const Band& band = bands_[wParam];
                *rect = RECT{static_cast<LONG>(Lead(band)), kEdge, kEdge, kEdge};
                return 0;
            }
            case RB_IDTOINDEX:
                // If several bands share an id, the leftmost one is returned.
                for (int i = 0; i < Count(); ++i)
                    if (bands_[static_cast<size_t>(i)].id == wParam) return i;
                return -1;
            case RB_SHOWBAND:
                if (static_cast<int>(wParam) >= Count()) return FALSE;
                // Only the style bit changes here; Layout then shows or hides the child to match.
                if (lParam) bands_[wParam].style &= ~RBBS_HIDDEN;
                else bands_[wParam].style |= RBBS_HIDDEN;
                Layout();
                return TRUE;
            case RB_MINIMIZEBAND:
                if (static_cast<int>(wParam) < Count()) {
                    // This is the same minimum that Layout enforces, so the band shrinks exactly
                    // as far as it can.
                    bands_[wParam].width = bands_[wParam].minChildWidth + Lead(bands_[wParam]) + kEdge;
                    Layout();
                }
                return 0;
            case RB_MAXIMIZEBAND:
                if (static_cast<int>(wParam) < Count()) {
                    RECT client;
                    GetClientRect(window_, &client);
                    bands_[wParam].width = static_cast<UINT>(client.right);
                    Layout();
                }
                return 0;
            case RB_SETPARENT: {
                // The reply is the window that was receiving messages until now, which is the real
                // parent if none had been set. Setting null returns to the real parent.
                HWND old = notify_ ? notify_ : GetParent(window_);
                notify_ = reinterpret_cast<HWND>(wParam);
                return reinterpret_cast<LRESULT>(old);
            }
            case WM_SIZE:
                Layout();
                return 0;
            case WM_SETCURSOR: {
                POINT p;
                // WM_SETCURSOR carries no mouse position, so it is read from the system and
                // converted to client coordinates.
                GetCursorPos(&p);
                ScreenToClient(window_, &p);
                if (BorderAt(p) >= 0) {
                    SetCursor(LoadCursorW(nullptr, MAKEINTRESOURCEW(32644)));  // IDC_SIZEWE
                    return TRUE;
                }
                return CommonControl::Handle(message, wParam, lParam);
            }
            case WM_LBUTTONDOWN: {
                POINT p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
                drag_ = BorderAt(p);
                if (drag_ >= 0) {
                    dragStart_ = p.x;
                    // Adding lead and margin back to the child area gives the width on screen: a
                    // band from 0 to 100 with a lead of 8 has its child from 8 to 98, and 90 + 8 +
                    // 2 is 100. The stored width may differ, since Layout can raise it to the
                    // minimum, and starting from it would make the border jump.
                    dragWidth_ = static_cast<int>(bands_[static_cast<size_t>(drag_)].rect.right - bands_[static_cast<size_t>(drag_)].rect.left +
                                                  Lead(bands_[static_cast<size_t>(drag_)]) + kEdge);
                    // Capture keeps the mouse messages coming when the pointer leaves the window
                    // during the drag.
                    SetCapture(window_);
                    NMREBAR note{};
                    note.uBand = static_cast<UINT>(drag_);
                    note.wID = bands_[static_cast<size_t>(drag_)].id;
                    SendNotify(&note.hdr, RBN_BEGINDRAG);
                }
                return 0;
            }
            case WM_MOUSEMOVE:
                // The upper check covers bands being deleted during a drag, which can leave the
                // index past the end.
                if (drag_ >= 0 && drag_ < Count()) {
                    // Measured from the start of the drag rather than the last move, so errors do
                    // not add up: width 100 grabbed at 95 and moved to 120 gives 125.
                    int width = std::max(0, dragWidth_ + GET_X_LPARAM(lParam) - dragStart_);
                    Band& band = bands_[static_cast<size_t>(drag_)];
                    band.width = static_cast<UINT>(std::max<int>(width, static_cast<int>(band.minChildWidth + Lead(band) + kEdge)));
                    Layout();
                }
                return 0;
            case WM_LBUTTONUP:
                if (drag_ >= 0) {
                    NMREBAR note{};
                    note.uBand = static_cast<UINT>(drag_);
                    // Cleared before ReleaseCapture, which sends WM_CAPTURECHANGED back to this
                    // window; the index has already been copied into the note.
                    drag_ = -1;
                    ReleaseCapture();
                    SendNotify(&note.hdr, RBN_ENDDRAG);
                }
                return 0;
            case WM_LBUTTONDBLCLK:
                if ((Style() & RBS_DBLCLKTOGGLE) && Count() > 1) {
                    POINT p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
                    for (int i = 0; i < Count(); ++i) {
                        Band& band = bands_[static_cast<size_t>(i)];
                        // Only the lead before the child counts as a hit. A hidden band's zeroed
                        // rectangle puts this interval left of the client area, so it is not
                        // matched.
                        if (p.x >= band.rect.left - static_cast<LONG>(Lead(band)) && p.x < band.rect.left) {
                            // A band wider than its minimum is shrunk, and one already at or below
                            // it is enlarged. Going through the messages reuses the handlers
                            // above.
                            SendMessageW(window_, band.width > band.minChildWidth + Lead(band) + kEdge ? RB_MINIMIZEBAND : RB_MAXIMIZEBAND,
                                         static_cast<WPARAM>(i), 0);
                            break;
                        }
                    }
                }
                return 0;
            case WM_CAPTURECHANGED:
                // Ends the drag when another window takes the capture, as no button-up may arrive
                // here then.
                drag_ = -1;
                return 0;
            case WM_NOTIFY:
            case WM_COMMAND:
                // The bands' children talk to the rebar's parent.
                return SendMessageW(notify_ ? notify_ : GetParent(window_), message, wParam, lParam);
            default:
                return CommonControl::Handle(message, wParam, lParam);
        }
    }

private:
    int Count() const { return static_cast<int>(bands_.size()); }

    // Distance from a band's left edge to its child: 6 + 2 = 8 with a gripper, 2 without, plus any
    // header width. Layout, painting and hit testing all rely on this one value, so they stay
    // aligned.
    UINT Lead(const Band& band) const { return ((band.style & RBBS_NOGRIPPER) ? 0 : kGripper) + kEdge + band.header; }

    // Copies only the fields named in the mask, and the later ones only if cbSize shows that the
    // caller's structure holds them. The ANSI and wide structures share one layout and differ in
    // the text pointer, so the flag is needed for the text alone.
    void Read(Band& band, const REBARBANDINFOW* info, bool wide) {
        UINT mask = info->fMask;
        if (mask & RBBIM_STYLE) band.style = info->fStyle;
        if (mask & RBBIM_COLORS) band.fore = info->clrFore, band.back = info->clrBack;
        if (mask & RBBIM_TEXT) band.text = TextIn(info->lpText, wide);
        if (mask & RBBIM_IMAGE) band.image = info->iImage;
        if (mask & RBBIM_CHILD) band.child = info->hwndChild;
        if (mask & RBBIM_CHILDSIZE) {
            band.minChildWidth = info->cxMinChild;
            band.minChildHeight = info->cyMinChild;
            // Reaching cxIdeal means that the three fields before it are present too.
            if (info->cbSize >= offsetof(REBARBANDINFOW, cxIdeal)) {
                band.childHeight = info->cyChild;
                band.maxChildHeight = info->cyMaxChild;
                band.integral = info->cyIntegral;
            }
        }
        if (mask & RBBIM_SIZE) band.width = info->cx;
        if (mask & RBBIM_BACKGROUND) band.background = info->hbmBack;
        if (mask & RBBIM_ID) band.id = info->wID;
        if (info->cbSize >= offsetof(REBARBANDINFOW, lParam) && (mask & RBBIM_IDEALSIZE)) band.ideal = info->cxIdeal;
        if (info->cbSize >= offsetof(REBARBANDINFOW, cxHeader) && (mask & RBBIM_LPARAM)) band.data = info->lParam;
        if (info->cbSize >= sizeof(REBARBANDINFOW) && (mask & RBBIM_HEADERSIZE)) band.header = info->cxHeader;
    }

    // The mirror of Read: the caller's mask selects what is filled in, and the same size checks
    // keep writes to the later fields inside a shorter structure.
    void Write(const Band& band, REBARBANDINFOW* info, bool wide) {
        UINT mask = info->fMask;
        if (mask & RBBIM_STYLE) info->fStyle = band.style;
        if (mask & RBBIM_COLORS) info->clrFore = band.fore, info->clrBack = band.back;
        if (mask & RBBIM_TEXT) TextOut(band.text, info->lpText, static_cast<int>(info->cch), wide);
        if (mask & RBBIM_IMAGE) info->iImage = band.image;
        if (mask & RBBIM_CHILD) info->hwndChild = band.child;
        if (mask & RBBIM_CHILDSIZE) {
            info->cxMinChild = band.minChildWidth;
            info->cyMinChild = band.minChildHeight;
            if (info->cbSize >= offsetof(REBARBANDINFOW, cxIdeal)) {
                info->cyChild = band.childHeight;
                info->cyMaxChild = band.maxChildHeight;
                info->cyIntegral = band.integral;
            }
        }
        if (mask & RBBIM_SIZE) info->cx = band.width;
        if (mask & RBBIM_BACKGROUND) info->hbmBack = band.background;
        if (mask & RBBIM_ID) info->wID = band.id;
        if (info->cbSize >= offsetof(REBARBANDINFOW, lParam) && (mask & RBBIM_IDEALSIZE)) info->cxIdeal = band.ideal;
        if (info->cbSize >= offsetof(REBARBANDINFOW, cxHeader) && (mask & RBBIM_LPARAM)) info->lParam = band.data;
        if (info->cbSize >= sizeof(REBARBANDINFOW) && (mask & RBBIM_HEADERSIZE)) info->cxHeader = band.header;
    }

    int Height() const {
        int height = 0;
        for (const Band& band : bands_)
            if (!(band.style & RBBS_HIDDEN)) height = std::max<int>(height, static_cast<int>(band.minChildHeight) + 2 * kEdge);
        return height;
    }

    // Bands from left to right at their widths; the last shown one takes what is left.
    void Layout() {
        RECT client;
        GetClientRect(window_, &client);
        int x = 0;
        // The last shown band has to be known before placing starts, because hidden bands may
        // follow it.
        int last = -1;
        for (int i = 0; i < Count(); ++i)
            if (!(bands_[static_cast<size_t>(i)].style & RBBS_HIDDEN)) last = i;
        for (int i = 0; i < Count(); ++i) {
            Band& band = bands_[static_cast<size_t>(i)];
            if (band.style & RBBS_HIDDEN) {
                if (band.child) ShowWindow(band.child, SW_HIDE);
                band.rect = RECT{};
                continue;
            }
            // Room for the smallest child plus lead and margin: 50 + 8 + 2 = 60.
            int minimum = static_cast<int>(band.minChildWidth + Lead(band) + kEdge);
            int width = std::max(minimum, static_cast<int>(band.width));
            // In a client 300 wide, a first band of width 100 leaves the last one 200, whatever
            // width it asked for. If less than its minimum is left, it keeps the minimum and runs
            // past the right edge.
            if (i == last) width = std::max(minimum, static_cast<int>(client.right) - x);
            band.rect = RECT{x + static_cast<LONG>(Lead(band)), client.top + kEdge, x + width - kEdge, client.bottom - kEdge};
            if (band.child) {
                // SWP_SHOWWINDOW brings back a child that was hidden with its band. The sizes are
                // held at zero or more because a very small client can make the rectangle
                // negative.
                SetWindowPos(band.child, nullptr, band.rect.left, band.rect.top, std::max(0, static_cast<int>(band.rect.right - band.rect.left)),
                             std::max(0, static_cast<int>(band.rect.bottom - band.rect.top)), SWP_NOZORDER | SWP_NOACTIVATE | SWP_SHOWWINDOW);
            }
            x += width;
        }
        Redraw();
    }

    // The band whose right border (the gripper of the next band) is at the point.
    int BorderAt(POINT p) const {
        // Starts at 1 because the first band has no border to its left.
        for (int i = 1; i < Count(); ++i) {
            const Band& next = bands_[static_cast<size_t>(i)];
            if (next.style & RBBS_HIDDEN) continue;
            // With the next band's child at 108 and a lead of 8, x from 98 to 107 hits: the
            // previous band's margin plus the whole lead. The height of the point is not tested.
            if (p.x >= next.rect.left - static_cast<LONG>(Lead(next)) - kEdge && p.x < next.rect.left) {
                // Dragging resizes the band to the left of the border, so hidden bands in between
                // are skipped to find the nearest shown one.
                for (int k = i - 1; k >= 0; --k)
                    if (!(bands_[static_cast<size_t>(k)].style & RBBS_HIDDEN)) return k;
            }
        }
        return -1;
    }

    void Paint(HDC dc) override {
        RECT client;
        GetClientRect(window_, &client);
        FillRect(dc, &client, GetSysColorBrush(COLOR_BTNFACE));
        for (const Band& band : bands_) {
            if (band.style & RBBS_HIDDEN) continue;
            RECT whole{band.rect.left - static_cast<LONG>(Lead(band)), client.top, band.rect.right + kEdge, client.bottom};
            if (Style() & RBS_BANDBORDERS) DrawEdge(dc, &whole, EDGE_ETCHED, BF_RIGHT);
            if (!(band.style & RBBS_NOGRIPPER)) {
                // A raised strip 3 pixels wide, set inside the space that Lead reserves for the
                // gripper.
                RECT grip{whole.left + 2, whole.top + 3, whole.left + 5, whole.bottom - 3};
                DrawEdge(dc, &grip, BDR_RAISEDINNER, BF_RECT);
            }
        }
    }

    std::vector<Band> bands_;
    // Receiver for forwarded child messages; null means the window's actual parent.
    HWND notify_ = nullptr;
    // Index of the band being resized, or -1 when no drag is running; the two fields below have
    // meaning only during a drag.
    int drag_ = -1;
    int dragStart_ = 0;
    int dragWidth_ = 0;
};

}  // namespace

// CS_DBLCLKS is needed for Windows to send WM_LBUTTONDBLCLK, on which the gripper toggle depends.
void RegisterReBar() { RegisterControlClass(u"ReBarWindow32", ControlProc<ReBar>, CS_DBLCLKS); }

}  // namespace orv::controls
