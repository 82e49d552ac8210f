// Painting: update regions, WM_PAINT, BeginPaint/EndPaint, the device contexts of windows
// (each draws into its top-level window's back buffer), scrolling a window's pixels.
#include <win/error.h>
#include <win/time.h>
#include <win/gdidraw.h>
#include <win/sync.h>
#include <algorithm>
#include <cstring>
#include <functional>

#include "WindowTable.h"
#include <win/windowcover.h>

using namespace orv::user;

namespace {

RECT ClientBox(const Window& w) { return {0, 0, w.client.right - w.client.left, w.client.bottom - w.client.top}; }

// Adds `rect` (client coordinates of `w`; null: the whole client area) to the update
// region of `w` and of the children it covers; with the lock held. A window that clips its
// children is not asked to paint where its visible children lie.
void AddUpdate(Window& w, const RECT* rect, bool erase, bool children) {
    RECT box = ClientBox(w);
    RECT area = box;
    if (rect && !IntersectRect(&area, rect, &box)) return;
    if (IsRectEmpty(&area)) return;
    HRGN add = CreateRectRgnIndirect(&area);
    if (w.style & WS_CLIPCHILDREN) {
        for (HWND h : w.children) {
            Window* c = Find(h);
            if (!c || !(c->style & WS_VISIBLE)) continue;
            HRGN child = CreateRectRgnIndirect(&c->rect);
            CombineRgn(add, add, child, RGN_DIFF);
            DeleteObject(child);
        }
    }
    RECT left{};
    if (GetRgnBox(add, &left) != NULLREGION) {
        if (!w.update) {
            w.update = add;
            add = nullptr;
        } else {
            CombineRgn(w.update, w.update, add, RGN_OR);
        }
        if (erase) w.erase = true;
    } else if (w.frameDirty) {
        w.internalPaint = true;  // its frame still asks to be drawn
    }
    if (add) DeleteObject(add);
    if (!children) return;
    for (HWND h : w.children) {
        Window* c = Find(h);
        if (!c || !(c->style & WS_VISIBLE)) continue;
        RECT inChild = area;
        OffsetRect(&inChild, -c->client.left, -c->client.top);
        if (RectIntersectsWindow(*c, area)) {
            c->frameDirty = true;
            AddUpdate(*c, &inChild, erase, true);
        }
    }
}

}  // namespace

namespace orv::user {

bool RectIntersectsWindow(const Window& c, const RECT& parentArea) {
    RECT tmp;
    return IntersectRect(&tmp, &c.rect, &parentArea) != FALSE;
}

void InvalidateTree(HWND window, const RECT* clientRect, bool erase, bool children) {
    {
        std::lock_guard<std::mutex> guard(Lock());
        Window* w = Find(window);
        if (!w) return;
        if (!clientRect) w->frameDirty = true;
        AddUpdate(*w, clientRect, erase, children);
    }
    WakeQueues();
}

bool NextPaintWindow(Queue& q, HWND filter, HWND* found) {
    std::function<bool(HWND)> walk = [&](HWND h) {
        Window* w = Find(h);
        if (!w || !(w->style & WS_VISIBLE) || w->destroying) return false;
        if (w->thread == q.thread && (w->update || w->internalPaint) && !w->painting &&
            (!filter || filter == h || IsDescendant(filter, h))) {
            *found = h;
            return true;
        }
        for (HWND c : w->children)
            if (walk(c)) return true;
        return false;
    };
    for (HWND h : TopLevelWindows())
        if (walk(h)) return true;
    return false;
}

bool EnsureBackBuffer(Window& top) {
    SIZE size{std::max<LONG>(1, top.rect.right - top.rect.left), std::max<LONG>(1, top.rect.bottom - top.rect.top)};
    if (top.backBuffer && size.cx == top.backSize.cx && size.cy == top.backSize.cy) return true;
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = size.cx;
    info.bmiHeader.biHeight = -size.cy;  // top-down
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP made = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!made) return false;
    if (top.backBuffer) DeleteObject(top.backBuffer);
    top.backBuffer = made;
    top.backBits = bits;
    top.backSize = size;
    // Fresh pixels are the face colour until the window paints them.
    uint32_t face = GetSysColor(COLOR_BTNFACE);
    uint32_t pixel = ((face & 0xFF) << 16) | (face & 0xFF00) | ((face >> 16) & 0xFF);
    std::fill_n(static_cast<uint32_t*>(bits), static_cast<size_t>(size.cx) * size.cy, pixel);
    return true;
}

// The window whose drawing LockWindowUpdate holds back (with its descendants); null: none.
static HWND g_lockedWindow = nullptr;  // guarded by Lock()

static bool IsLockedLocked(HWND window) {
    return g_lockedWindow && (window == g_lockedWindow || IsDescendant(g_lockedWindow, window));
}

// Where a window's device context draws, for GDI.
static bool WindowDcTargetOf(HWND window, DWORD flags, orv::WindowDcTarget* target) {
    std::lock_guard<std::mutex> guard(Lock());
    Window* w = Find(window);
    if (!w) return false;
    Window* top = Find(TopLevelOf(window));
    if (!top || !EnsureBackBuffer(*top)) return false;
    POINT base = WindowOrigin(*top);
    RECT area;
    if (flags & DCX_WINDOW) {
        POINT o = WindowOrigin(*w);
        area = {o.x, o.y, o.x + w->rect.right - w->rect.left, o.y + w->rect.bottom - w->rect.top};
    } else {
        POINT o = ClientOrigin(*w);
        area = {o.x, o.y, o.x + w->client.right - w->client.left, o.y + w->client.bottom - w->client.top};
    }
    OffsetRect(&area, -base.x, -base.y);
    RECT clip = area;
    // Clipped to every ancestor's client area; a hidden window draws nothing.
    bool visible = (w->style & WS_VISIBLE) != 0;
    for (Window* a = w->parent ? Find(w->parent) : nullptr; a; a = a->parent ? Find(a->parent) : nullptr) {
        visible = visible && (a->style & WS_VISIBLE);
        POINT o = ClientOrigin(*a);
        RECT c{o.x - base.x, o.y - base.y, o.x - base.x + a->client.right - a->client.left,
               o.y - base.y + a->client.bottom - a->client.top};
        if (!IntersectRect(&clip, &clip, &c)) clip = {0, 0, 0, 0};
    }
    if (!visible && w->parent) clip = {0, 0, 0, 0};
    if (IsLockedLocked(window)) clip = {0, 0, 0, 0};
    target->backBuffer = top->backBuffer;
    target->area = area;
    target->clip = clip;
    return true;
}

// What covers a window's device context: its visible children when it (or the context)
// clips children, and the visible siblings above it, or above an ancestor, that clip
// siblings. Rectangles in the back buffer's pixels.
static std::vector<RECT> Covers(HWND window, DWORD flags, bool children) {
    std::vector<RECT> covered;
    std::lock_guard<std::mutex> guard(Lock());
    Window* w = Find(window);
    if (!w) return covered;
    Window* top = Find(TopLevelOf(window));
    if (!top) return covered;
    POINT base = WindowOrigin(*top);
    auto add = [&](const Window& c) {
        if (!(c.style & WS_VISIBLE)) return;
        POINT o = WindowOrigin(c);
        RECT r{o.x - base.x, o.y - base.y, o.x - base.x + c.rect.right - c.rect.left,
               o.y - base.y + c.rect.bottom - c.rect.top};
        if (!IsRectEmpty(&r)) covered.push_back(r);
    };
    if (children && ((w->style & WS_CLIPCHILDREN) || (flags & DCX_CLIPCHILDREN)))
        for (HWND h : w->children)
            if (Window* c = Find(h)) add(*c);
    bool first = true;
    for (Window* a = w; a && a->parent; a = Find(a->parent), first = false) {
        if (!(a->style & WS_CLIPSIBLINGS) && !(first && (flags & DCX_CLIPSIBLINGS))) continue;
        Window* parent = Find(a->parent);
        if (!parent) break;
        for (HWND h : parent->children) {  // topmost first: the ones before `a` lie above it
            if (h == a->handle) break;
            if (Window* s = Find(h)) add(*s);
        }
    }
    return covered;
}

static std::vector<RECT> CoverOf(HWND window, DWORD flags) { return Covers(window, flags, true); }

// A window drawn through its context outside a paint (the page display's background pass
// and its marks, a focus frame) is shown when the context is released: nothing else would
// bring those pixels to the screen, and a later present of another part would show them
// half done. Only the window's own part of its top-level window is sent.
static void PresentReleasedDc(HWND window) {
    Display* d = CurrentDisplay();
    if (!d) return;
    HWND top;
    RECT area{};
    {
        std::lock_guard<std::mutex> guard(Lock());
        Window* w = Find(window);
        Window* t = w ? Find(TopLevelOf(window)) : nullptr;
        if (!t || !t->backBits) return;
        top = t->handle;
        POINT o = WindowOrigin(*w), base = WindowOrigin(*t);
        area = {o.x - base.x, o.y - base.y, o.x - base.x + w->rect.right - w->rect.left,
                o.y - base.y + w->rect.bottom - w->rect.top};
    }
    d->PresentArea(top, area);
}

void RegisterWindowDcs() {
    orv::SetWindowDcHook(WindowDcTargetOf);
    orv::SetWindowCoverHook(CoverOf);
    orv::SetWindowDcReleaseHook(PresentReleasedDc);
}

void PresentWindow(HWND window) {
    HWND top;
    {
        std::lock_guard<std::mutex> guard(Lock());
        top = TopLevelOf(window);
    }
    if (Display* d = CurrentDisplay(); d && top) d->Present(top);
}

}  // namespace orv::user

// ---- invalidation ------------------------------------------------------------------

// The frame waiting to be drawn is drawn (WM_NCPAINT) when the window asks for its update
// area, by BeginPaint or by GetUpdateRgn and GetUpdateRect for windows that paint without it.
static void PaintFrameIfDirty(HWND window) {
    bool frame = false;
    {
        std::lock_guard<std::mutex> guard(Lock());
        Window* w = Find(window);
        if (!w || w->thread != GetCurrentThreadId()) return;
        frame = w->frameDirty;
        w->frameDirty = false;
    }
    if (frame) SendMessageW(window, WM_NCPAINT, 1, 0);
}

BOOL InvalidateRect(HWND window, const RECT* rect, BOOL erase) {
    if (!window) {
        std::vector<HWND> tops;
        {
            std::lock_guard<std::mutex> guard(Lock());
            tops = TopLevelWindows();
        }
        for (HWND h : tops) InvalidateTree(h, nullptr, erase, true);
        return TRUE;
    }
    if (!IsWindow(window)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    InvalidateTree(window, rect, erase, true);
    return TRUE;
}

BOOL InvalidateRgn(HWND window, HRGN region, BOOL erase) {
    if (!region) return InvalidateRect(window, nullptr, erase);
    RECT box{};
    GetRgnBox(region, &box);
    return InvalidateRect(window, &box, erase);
}

static BOOL Validate(HWND window, const RECT* rect, HRGN region) {
    std::lock_guard<std::mutex> guard(Lock());
    Window* w = Find(window);
    if (!w) return FALSE;
    if (!w->update) return TRUE;
    if (!rect && !region) {
        DeleteObject(w->update);
        w->update = nullptr;
        w->erase = false;
        return TRUE;
    }
    HRGN cut = region ? CreateRectRgn(0, 0, 0, 0) : CreateRectRgnIndirect(rect);
    if (region) CombineRgn(cut, region, nullptr, RGN_COPY);
    if (CombineRgn(w->update, w->update, cut, RGN_DIFF) == NULLREGION) {
        DeleteObject(w->update);
        w->update = nullptr;
        w->erase = false;
    }
    DeleteObject(cut);
    return TRUE;
}

BOOL ValidateRect(HWND window, const RECT* rect) { return Validate(window, rect, nullptr); }
BOOL ValidateRgn(HWND window, HRGN region) { return Validate(window, nullptr, region); }

BOOL GetUpdateRect(HWND window, LPRECT rect, BOOL erase) {
    PaintFrameIfDirty(window);
    bool empty = true;
    {
        std::lock_guard<std::mutex> guard(Lock());
        Window* w = Find(window);
        if (!w) return FALSE;
        RECT box{};
        if (w->update) GetRgnBox(w->update, &box);
        empty = IsRectEmpty(&box);
        if (rect) *rect = box;
    }
    if (!empty && erase) {
        HDC dc = GetDC(window);
        SendMessageW(window, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0);
        ReleaseDC(window, dc);
        std::lock_guard<std::mutex> guard(Lock());
        if (Window* w = Find(window)) w->erase = false;
    }
    return empty ? FALSE : TRUE;
}

int GetUpdateRgn(HWND window, HRGN region, BOOL) {
    PaintFrameIfDirty(window);
    std::lock_guard<std::mutex> guard(Lock());
    Window* w = Find(window);
    if (!w || !region) return ERROR;
    if (!w->update) {
        SetRectRgn(region, 0, 0, 0, 0);
        return NULLREGION;
    }
    return CombineRgn(region, w->update, nullptr, RGN_COPY);
}

BOOL UpdateWindow(HWND window) {
    if (!IsWindow(window)) return FALSE;
    // The window, then the children that still wait, as the queue would give them.
    std::vector<HWND> order{window};
    for (size_t i = 0; i < order.size(); ++i) {
        std::lock_guard<std::mutex> guard(Lock());
        if (Window* w = Find(order[i])) order.insert(order.end(), w->children.begin(), w->children.end());
    }
    for (HWND h : order) {
        bool dirty = false;
        {
            std::lock_guard<std::mutex> guard(Lock());
            Window* w = Find(h);
            dirty = w && (w->update || w->internalPaint) && (w->style & WS_VISIBLE) && !w->painting &&
                    w->thread == GetCurrentThreadId();
        }
        if (!dirty) continue;
        MSG msg{h, WM_PAINT, 0, 0, GetTickCount(), {}};
        DispatchMessageW(&msg);
    }
    return TRUE;
}

BOOL RedrawWindow(HWND window, const RECT* rect, HRGN region, UINT flags) {
    if (!window) window = nullptr;
    RECT box{};
    const RECT* area = rect;
    if (region) {
        GetRgnBox(region, &box);
        area = &box;
    }
    if (flags & RDW_INVALIDATE) {
        if (window) InvalidateTree(window, area, (flags & RDW_ERASE) != 0, (flags & RDW_ALLCHILDREN) || !(flags & RDW_NOCHILDREN));
        else InvalidateRect(nullptr, nullptr, (flags & RDW_ERASE) != 0);
        if (flags & RDW_FRAME) {
            std::lock_guard<std::mutex> guard(Lock());
            if (Window* w = Find(window)) w->frameDirty = true;
        }
    }
    if (flags & RDW_INTERNALPAINT) {
        std::lock_guard<std::mutex> guard(Lock());
        if (Window* w = Find(window)) w->internalPaint = true;
    }
    if (flags & RDW_VALIDATE) Validate(window, area, nullptr);
    if (flags & (RDW_UPDATENOW | RDW_ERASENOW)) UpdateWindow(window);
    orv::user::WakeQueues();
    return TRUE;
}

// One window at a time draws nothing until it is unlocked; then it is drawn again whole,
// children and frame with it.
BOOL LockWindowUpdate(HWND window) {
    HWND unlocked = nullptr;
    {
        std::lock_guard<std::mutex> guard(Lock());
        if (window) {
            if (!Find(window)) {
                SetLastError(ERROR_INVALID_WINDOW_HANDLE);
                return FALSE;
            }
            if (g_lockedWindow && g_lockedWindow != window) return FALSE;
            g_lockedWindow = window;
            return TRUE;
        }
        unlocked = g_lockedWindow;
        g_lockedWindow = nullptr;
    }
    if (unlocked && IsWindow(unlocked))
        RedrawWindow(unlocked, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN);
    return TRUE;
}

namespace orv::user {
// A locked window that goes away leaves nothing locked.
void ForgetLockedWindow(HWND window) {
    if (g_lockedWindow == window) g_lockedWindow = nullptr;
}
}  // namespace orv::user

// ---- BeginPaint and EndPaint ---------------------------------------------------------

HDC BeginPaint(HWND window, LPPAINTSTRUCT paint) {
    if (!paint) return nullptr;
    std::memset(paint, 0, sizeof(*paint));
    HRGN update = nullptr;
    bool erase = false;
    {
        std::lock_guard<std::mutex> guard(Lock());
        Window* w = Find(window);
        if (!w) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return nullptr;
        }
        update = w->update;
        w->update = nullptr;
        // A window that does not clip its children paints over them: each one it covers
        // paints again after it, even one that painted since this window was invalidated.
        if (update && !(w->style & WS_CLIPCHILDREN)) {
            RECT box{};
            GetRgnBox(update, &box);
            for (HWND h : w->children) {
                Window* c = Find(h);
                if (!c || !(c->style & WS_VISIBLE) || !RectIntersectsWindow(*c, box)) continue;
                RECT inChild = box;
                OffsetRect(&inChild, -c->client.left, -c->client.top);
                c->frameDirty = true;
                AddUpdate(*c, &inChild, true, true);
            }
        }
        erase = w->erase;
        w->erase = false;
        w->internalPaint = false;
        w->painting = true;
    }
    HideCaret(window);
    PaintFrameIfDirty(window);
    if (!update) update = CreateRectRgn(0, 0, 0, 0);
    HDC dc = GetDCEx(window, update, DCX_INTERSECTRGN);
    GetRgnBox(update, &paint->rcPaint);
    DeleteObject(update);
    paint->hdc = dc;
    paint->fErase = TRUE;
    if (erase && dc) paint->fErase = SendMessageW(window, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0) ? FALSE : TRUE;
    return dc;
}

BOOL EndPaint(HWND window, const PAINTSTRUCT* paint) {
    if (paint && paint->hdc) ReleaseDC(window, paint->hdc);
    {
        std::lock_guard<std::mutex> guard(Lock());
        if (Window* w = Find(window)) w->painting = false;
    }
    ShowCaret(window);
    return TRUE;
}

// ---- scrolling -----------------------------------------------------------------------

// The rectangles a region is made of.
static std::vector<RECT> RectsOf(HRGN region) {
    std::vector<RECT> rects;
    const DWORD size = GetRegionData(region, 0, nullptr);
    if (size < sizeof(RGNDATAHEADER)) return rects;
    std::vector<unsigned char> data(size);
    auto* header = reinterpret_cast<RGNDATA*>(data.data());
    if (GetRegionData(region, size, header) != size) return rects;
    const auto* first = reinterpret_cast<const RECT*>(data.data() + sizeof(RGNDATAHEADER));
    const size_t count = std::min<size_t>(header->rdh.nCount, (size - sizeof(RGNDATAHEADER)) / sizeof(RECT));
    rects.assign(first, first + count);
    return rects;
}

int ScrollWindowEx(HWND window, int dx, int dy, const RECT* scroll, const RECT* clip, HRGN update, LPRECT updateRect,
                   UINT flags) {
    // What lies over the window in its top-level window's pixels; children that move with
    // the pixels are carried along with them.
    const std::vector<RECT> covers = Covers(window, 0, !(flags & SW_SCROLLCHILDREN));
    RECT area{};
    HRGN moved = CreateRectRgn(0, 0, 0, 0);
    std::vector<HWND> children;
    {
        std::lock_guard<std::mutex> guard(Lock());
        Window* w = Find(window);
        if (!w) {
            DeleteObject(moved);
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return ERROR;
        }
        RECT box = ClientBox(*w);
        area = box;
        if (scroll && !IntersectRect(&area, &area, scroll)) area = {0, 0, 0, 0};
        RECT limit = area;
        if (clip && !IntersectRect(&limit, &limit, clip)) limit = {0, 0, 0, 0};
        Window* top = Find(TopLevelOf(window));
        if (top && top->backBits && (w->style & WS_VISIBLE)) {
            POINT o = ClientOrigin(*w), base = WindowOrigin(*top);
            const int ox = o.x - base.x, oy = o.y - base.y;
            // The window's own pixels, in its client coordinates: inside its parents' client
            // areas and the buffer, where no other window lies over it. Only they move. A pixel
            // whose place would be filled from outside them (a parent's border, a sibling, the
            // part of the client area a parent cuts off) is painted by the window instead:
            // moved, it would stand on the page as a line of someone else's.
            RECT shown = box;
            bool visible = true;
            for (Window* a = w->parent ? Find(w->parent) : nullptr; a; a = a->parent ? Find(a->parent) : nullptr) {
                visible = visible && (a->style & WS_VISIBLE);
                POINT ao = ClientOrigin(*a);
                RECT c{ao.x - base.x - ox, ao.y - base.y - oy, ao.x - base.x - ox + a->client.right - a->client.left,
                       ao.y - base.y - oy + a->client.bottom - a->client.top};
                if (!IntersectRect(&shown, &shown, &c)) shown = {0, 0, 0, 0};
            }
            const RECT buffer{-ox, -oy, top->backSize.cx - ox, top->backSize.cy - oy};
            if (!visible || !IntersectRect(&shown, &shown, &buffer)) shown = {0, 0, 0, 0};
            HRGN own = CreateRectRgnIndirect(&shown);
            for (RECT c : covers) {
                OffsetRect(&c, -ox, -oy);
                HRGN over = CreateRectRgnIndirect(&c);
                CombineRgn(own, own, over, RGN_DIFF);
                DeleteObject(over);
            }
            HRGN part = CreateRectRgnIndirect(&area);
            CombineRgn(moved, part, own, RGN_AND);
            OffsetRgn(moved, dx, dy);
            SetRectRgn(part, limit.left, limit.top, limit.right, limit.bottom);
            CombineRgn(moved, moved, part, RGN_AND);
            CombineRgn(moved, moved, own, RGN_AND);
            DeleteObject(part);
            DeleteObject(own);
            RECT bound{};
            if (GetRgnBox(moved, &bound) != NULLREGION) {
                // The sources, all read before any is written: the pieces may overlap.
                RECT from = bound;
                OffsetRect(&from, ox - dx, oy - dy);
                auto* bits = static_cast<uint32_t*>(top->backBits);
                const int width = from.right - from.left, height = from.bottom - from.top;
                std::vector<uint32_t> rows(static_cast<size_t>(width) * height);
                for (int y = 0; y < height; ++y)
                    std::memcpy(&rows[static_cast<size_t>(y) * width],
                                bits + static_cast<size_t>(from.top + y) * top->backSize.cx + from.left,
                                static_cast<size_t>(width) * 4);
                for (const RECT& r : RectsOf(moved))
                    for (int y = r.top; y < r.bottom; ++y)
                        std::memcpy(bits + static_cast<size_t>(y + oy) * top->backSize.cx + r.left + ox,
                                    &rows[static_cast<size_t>(y - bound.top) * width + (r.left - bound.left)],
                                    static_cast<size_t>(r.right - r.left) * 4);
            }
        }
        // A pending update moves with the pixels.
        if (w->update) OffsetRgn(w->update, dx, dy);
        if (flags & SW_SCROLLCHILDREN) children = w->children;
    }
    HRGN uncovered = CreateRectRgnIndirect(&area);
    if (clip) {
        HRGN c = CreateRectRgnIndirect(clip);
        CombineRgn(uncovered, uncovered, c, RGN_AND);
        DeleteObject(c);
    }
    int kind = CombineRgn(uncovered, uncovered, moved, RGN_DIFF);
    DeleteObject(moved);
    RECT box{};
    GetRgnBox(uncovered, &box);
    if (update) CombineRgn(update, uncovered, nullptr, RGN_COPY);
    if (updateRect) *updateRect = box;
    if (flags & SW_INVALIDATE)
        for (const RECT& r : RectsOf(uncovered)) InvalidateTree(window, &r, (flags & SW_ERASE) != 0, !children.empty());
    DeleteObject(uncovered);
    for (HWND c : children) {
        RECT r{};
        {
            std::lock_guard<std::mutex> guard(Lock());
            Window* cw = Find(c);
            if (!cw) continue;
            r = cw->rect;
        }
        RECT tmp;
        if (scroll && !IntersectRect(&tmp, &r, scroll)) continue;
        SetWindowPos(c, nullptr, r.left + dx, r.top + dy, 0, 0,
                     SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOREDRAW);
    }
    PresentWindow(window);
    return kind;
}

BOOL ScrollWindow(HWND window, int dx, int dy, const RECT* scroll, const RECT* clip) {
    return ScrollWindowEx(window, dx, dy, scroll, clip, nullptr, nullptr,
                          SW_INVALIDATE | SW_ERASE | (scroll ? 0 : SW_SCROLLCHILDREN)) != ERROR;
}

BOOL ScrollDC(HDC dc, int dx, int dy, const RECT* scroll, const RECT* clip, HRGN update, LPRECT updateRect) {
    if (!dc) return FALSE;
    RECT area = scroll ? *scroll : RECT{};
    if (!scroll) GetClipBox(dc, &area);
    RECT limit = area;
    if (clip) IntersectRect(&limit, &limit, clip);
    RECT target = area;
    OffsetRect(&target, dx, dy);
    RECT moved{};
    IntersectRect(&moved, &target, &limit);
    int width = moved.right - moved.left, height = moved.bottom - moved.top;
    if (width > 0 && height > 0) {
        // Through a copy, so that overlapping source and target do not smear.
        HDC copy = CreateCompatibleDC(dc);
        HBITMAP bitmap = CreateCompatibleBitmap(dc, width, height);
        HGDIOBJ old = SelectObject(copy, bitmap);
        BitBlt(copy, 0, 0, width, height, dc, moved.left - dx, moved.top - dy, SRCCOPY);
        BitBlt(dc, moved.left, moved.top, width, height, copy, 0, 0, SRCCOPY);
        SelectObject(copy, old);
        DeleteObject(bitmap);
        DeleteDC(copy);
    }
    HRGN uncovered = CreateRectRgnIndirect(&limit);
    HRGN kept = CreateRectRgnIndirect(&moved);
    CombineRgn(uncovered, uncovered, kept, RGN_DIFF);
    if (update) CombineRgn(update, uncovered, nullptr, RGN_COPY);
    if (updateRect) GetRgnBox(uncovered, updateRect);
    DeleteObject(kept);
    DeleteObject(uncovered);
    return TRUE;
}

// ---- images for tests and people -----------------------------------------------------

namespace orv {

WindowPixels CaptureWindow(HWND window) {
    WindowPixels out;
    std::lock_guard<std::mutex> guard(Lock());
    Window* top = Find(TopLevelOf(window));
    if (!top || !top->backBits) return out;
    out.width = top->backSize.cx;
    out.height = top->backSize.cy;
    auto* bits = static_cast<const uint32_t*>(top->backBits);
    out.pixels.assign(bits, bits + static_cast<size_t>(out.width) * out.height);
    return out;
}

}  // namespace orv
