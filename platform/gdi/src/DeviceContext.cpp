// Device contexts: making and releasing them, their attributes, SaveDC/RestoreDC and
// the mapping from logical to device coordinates.
#include <win/wstring.h>
#include <win/user.h>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <vector>

#include "GdiObjects.h"
#include <win/windowcover.h>

namespace orv::gdi {

// The arithmetic runs in doubles and is narrowed to FLOAT here, so a determinant that was fine in
// double can round to zero or overflow. ModifyWorldTransform therefore tests the narrowed result
// before storing it.
XFORM Matrix::ToXform() const {
    return {static_cast<FLOAT>(m11), static_cast<FLOAT>(m12), static_cast<FLOAT>(m21),
            static_cast<FLOAT>(m22), static_cast<FLOAT>(dx),  static_cast<FLOAT>(dy)};
}

// Points are row vectors, x' = x * m11 + y * m21 + dx, so the product applies this matrix first
// and `b` second. Scaling by 2 and then shifting by 10 takes 5 to 20; the other order takes it to
// 30.
Matrix Matrix::Then(const Matrix& b) const {
    return {m11 * b.m11 + m12 * b.m21, m11 * b.m12 + m12 * b.m22, m21 * b.m11 + m22 * b.m21,
            m21 * b.m12 + m22 * b.m22, dx * b.m11 + dy * b.m21 + b.dx, dx * b.m12 + dy * b.m22 + b.dy};
}

// Fails on a zero or non-finite determinant and then leaves `inverse` untouched. The shift is
// inverted by sending it through the inverted linear part and negating it: for scale 2 and dx 10,
// m11 becomes 0.5 and dx becomes -5, so 20 goes back to 5.
bool Matrix::Invert(Matrix& inverse) const {
    double det = m11 * m22 - m12 * m21;
    if (det == 0 || !std::isfinite(det)) return false;
    Matrix out;  // `inverse` may be this matrix
    out.m11 = m22 / det;
    out.m12 = -m12 / det;
    out.m21 = -m21 / det;
    out.m22 = m11 / det;
    out.dx = -(dx * out.m11 + dy * out.m21);
    out.dy = -(dx * out.m12 + dy * out.m22);
    inverse = out;
    return true;
}

// The window origin lands on the viewport origin, and deviceOrigin is added last, in unscaled
// pixels. With window origin 100, extent 100, viewport origin 20, extent 200 and no device origin,
// the scale is 2 and dx is -180, so 150 maps to 120. The divisions rely on window extents never
// being zero, which SetPair ensures by refusing zeros.
Matrix DcTransform::PageToDevice() const {
    Matrix m;
    m.m11 = static_cast<double>(viewportExt.cx) / windowExt.cx;
    m.m22 = static_cast<double>(viewportExt.cy) / windowExt.cy;
    m.dx = viewportOrg.x - windowOrg.x * m.m11 + deviceOrigin.x;
    m.dy = viewportOrg.y - windowOrg.y * m.m22 + deviceOrigin.y;
    return m;
}

Matrix DcTransform::WorldToDevice() const {
    // SetGraphicsMode refuses to go back to GM_COMPATIBLE while the world transform is not the
    // identity, so leaving it out here drops no mapping that was in force.
    if (graphicsMode != GM_ADVANCED) return PageToDevice();
    return Matrix::From(world).Then(PageToDevice());
}

// A context without a device gets an empty region, so nothing passes the clip. An absent meta or
// clip region sets no limit, which differs from a present but empty one.
Region DcObject::EffectiveClip() const {
    Region clip(device ? device->Bounds() : RECT{0, 0, 0, 0});
    if (state.meta) clip.Intersect(*state.meta);
    if (state.clip) clip.Intersect(*state.clip);
    return clip;
}

// The default objects go in through Reselect, so that ReleaseDcObject can give them back the same
// way. The bitmap slot stays empty: CreateCompatibleDC fills it afterwards, while a window's
// context draws through its device without a selected bitmap. Callers read Handle() after this
// returns, once the table has the context.
std::shared_ptr<DcObject> NewDeviceContext(DWORD type, std::shared_ptr<DrawDevice> device) {
    auto dc = std::make_shared<DcObject>(type, std::move(device));
    auto& table = HandleTable::Instance();
    table.Reselect(dc->state.font, StockObject(SYSTEM_FONT));
    table.Reselect(dc->state.pen, StockObject(BLACK_PEN));
    table.Reselect(dc->state.brush, StockObject(WHITE_BRUSH));
    table.Add(dc);
    return dc;
}

// `bitmap` must not be null, as its surface is read. The old handle is taken before Reselect
// replaces the slot, and is null for a context that had no bitmap yet. The device is bound to one
// surface, so it has to be remade together with the selection.
HGDIOBJ SelectBitmap(DcObject& dc, std::shared_ptr<BitmapObject> bitmap) {
    auto& table = HandleTable::Instance();
    HGDIOBJ previous = dc.state.bitmap ? dc.state.bitmap->Handle() : nullptr;
    table.Reselect(dc.state.bitmap, bitmap);
    dc.device = MakeRasterDevice(bitmap->surface);
    return previous;
}

namespace {

constexpr int kScreenWidth = 1920;
constexpr int kScreenHeight = 1080;

// Made on first use and then shared by every context that GetDCEx hands out for a null window, so
// what one of them draws stays in the pixels the next one gets.
std::shared_ptr<DrawDevice> ScreenDevice() {
    static std::shared_ptr<DrawDevice> device = [] {
        std::shared_ptr<DrawDevice> made = MakeRasterDevice(Surface::Make(kScreenWidth, kScreenHeight, 32));
        return made;
    }();
    return device;
}

bool ReleaseDcObject(HDC handle) {
    auto& table = HandleTable::Instance();
    auto dc = table.FindDc(handle);
    if (!dc) {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    // Selections are given back before the context is deleted; otherwise its pen, brush, font and
    // bitmap would still count as selected in a context that no longer exists.
    table.Reselect(dc->state.font, nullptr);
    table.Reselect(dc->state.pen, nullptr);
    table.Reselect(dc->state.brush, nullptr);
    table.Reselect(dc->state.bitmap, nullptr);
    // States still on the SaveDC stack hold selections of their own, taken by SaveDC, so a context
    // released without matching RestoreDC calls has to give these back too.
    for (DcState& saved : dc->saved) {
        table.Reselect(saved.font, nullptr);
        table.Reselect(saved.pen, nullptr);
        table.Reselect(saved.brush, nullptr);
        table.Reselect(saved.bitmap, nullptr);
    }
    dc->saved.clear();
    return table.Delete(handle);
}

}  // namespace

}  // namespace orv::gdi

using namespace orv::gdi;

namespace {

// The hooks may be set on one thread while another asks for a context. Users load the pointer once
// into a local, so the test for null and the call see the same hook.
std::atomic<orv::WindowDcHook> g_windowDcHook{nullptr};
std::atomic<orv::WindowCoverHook> g_windowCoverHook{nullptr};
std::atomic<orv::WindowDcReleaseHook> g_windowDcReleaseHook{nullptr};

// A context that draws into the part `target.area` of a window's back buffer, with that
// part's top-left corner as its origin, also where the corner lies outside the buffer.
HDC NewWindowDc(HWND window, const orv::WindowDcTarget& target, HRGN extraClip, const std::vector<RECT>& covered) {
    auto bitmap = HandleTable::Instance().FindAs<BitmapObject>(target.backBuffer, OBJ_BITMAP);
    // The view below addresses pixels at 4 bytes each, so a back buffer of another depth cannot be
    // used.
    if (!bitmap || !bitmap->surface || bitmap->surface->bitsPerPixel != 32) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    const Surface& whole = *bitmap->surface;
    // The part of the area that lies inside the buffer. Clamping alone can leave right below left
    // for a reversed area, so the two lines after it turn that into an empty size. An area from
    // -50 to -10 clamps to 0 on both sides and has width 0.
    RECT inside{std::clamp<LONG>(target.area.left, 0, whole.width), std::clamp<LONG>(target.area.top, 0, whole.height),
                std::clamp<LONG>(target.area.right, 0, whole.width),
                std::clamp<LONG>(target.area.bottom, 0, whole.height)};
    inside.right = std::max(inside.right, inside.left);
    inside.bottom = std::max(inside.bottom, inside.top);
    // The view copies no pixels: it points into the back buffer at the top-left of `inside` and
    // keeps the whole buffer's stride, so stepping down a row still moves a full buffer row.
    auto view = std::make_shared<Surface>();
    view->width = inside.right - inside.left;
    view->height = inside.bottom - inside.top;
    view->bitsPerPixel = 32;
    view->stride = whole.stride;
    view->scan0 = whole.scan0 + inside.top * whole.stride + inside.left * 4;
    view->storage = whole.storage;
    std::copy(std::begin(whole.masks), std::end(whole.masks), std::begin(view->masks));
    auto dc = NewDeviceContext(OBJ_DC, MakeRasterDevice(view));
    dc->window = window;
    // The view points into this bitmap's pixels, so the context holds the bitmap object for as
    // long as it lives itself.
    dc->keepAlive = bitmap;
    // Non-zero when the area starts outside the buffer. With area.left -10, inside.left is 0 and
    // the origin is -10, so logical x 10 falls on the first column of the view and coordinates
    // still count from the area's own corner.
    dc->state.transform.deviceOrigin = {target.area.left - inside.left, target.area.top - inside.top};
    // The target's clip and the covering rectangles are in back buffer coordinates; after the
    // subtraction both move to the view's coordinates in one step.
    Region clip(target.clip);
    for (const RECT& r : covered) clip.Subtract(Region(r));
    clip.Offset(-inside.left, -inside.top);
    if (extraClip) {
        if (auto extra = HandleTable::Instance().FindAs<RegionObject>(extraClip, OBJ_REGION)) {
            // A copy is moved, so the caller's region keeps its place. Its coordinates count from
            // the area's corner, hence the same shift as deviceOrigin. A handle that is not a
            // region is ignored and the context is still made.
            Region r = extra->region;
            r.Offset(target.area.left - inside.left, target.area.top - inside.top);
            clip.Intersect(r);
        }
    }
    // Kept as the meta region and not as the clip region: EffectiveClip intersects the two, so
    // replacing state.clip later cannot let drawing out of the visible part of the window.
    dc->state.meta = clip;
    return static_cast<HDC>(dc->Handle());
}

}  // namespace

namespace orv {
void SetWindowDcHook(WindowDcHook hook) { g_windowDcHook = hook; }
void SetWindowCoverHook(WindowCoverHook hook) { g_windowCoverHook = hook; }
void SetWindowDcReleaseHook(WindowDcReleaseHook hook) { g_windowDcReleaseHook = hook; }
}  // namespace orv

HDC GetDCEx(HWND window, HRGN clip, DWORD flags) {
    // A null window means the screen; `clip` and `flags` play no part then, and no hook is called.
    if (!window) return static_cast<HDC>(NewDeviceContext(OBJ_DC, ScreenDevice())->Handle());
    orv::WindowDcHook hook = g_windowDcHook.load();
    orv::WindowDcTarget target;
    // Contexts for windows depend on this hook to fill in the back buffer, area and clip, so
    // without one the call fails. The cover hook below is optional: without it nothing is
    // subtracted.
    if (!hook || !hook(window, flags, &target)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    std::vector<RECT> covered;
    if (orv::WindowCoverHook cover = g_windowCoverHook.load()) covered = cover(window, flags);
    return NewWindowDc(window, target, (flags & DCX_INTERSECTRGN) ? clip : nullptr, covered);
}

HDC GetDC(HWND window) { return GetDCEx(window, nullptr, 0); }

HDC GetWindowDC(HWND window) { return GetDCEx(window, nullptr, DCX_WINDOW); }

HWND WindowFromDC(HDC dc) {
    auto context = HandleTable::Instance().FindDc(dc);
    return context ? context->window : nullptr;
}

// The window argument is not used; the context knows its own. Memory contexts are refused with 0
// and must go through DeleteDC.
int ReleaseDC(HWND, HDC dc) {
    auto context = HandleTable::Instance().FindDc(dc);
    if (!context || context->Type() != OBJ_DC) return 0;
    HWND window = context->drew ? context->window : nullptr;  // what was not drawn on has nothing to show
    if (!ReleaseDcObject(dc)) return 0;
    // Called after the context is gone, and only when DrawCall::Device() marked it as drawn on. A
    // screen context has a null window and so never gets here with one.
    if (orv::WindowDcReleaseHook hook = g_windowDcReleaseHook.load(); hook && window) hook(window);
    return 1;
}

// `dc` is checked for validity but gives nothing to the new context. The context starts without a
// device; selecting the default bitmap supplies one, so that it can be drawn on and asked for its
// capabilities at once.
HDC CreateCompatibleDC(HDC dc) {
    if (dc && !HandleTable::Instance().FindDc(dc)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    auto context = NewDeviceContext(OBJ_MEMDC, nullptr);
    SelectBitmap(*context, std::static_pointer_cast<BitmapObject>(StockObject(-1)));
    return static_cast<HDC>(context->Handle());
}

BOOL DeleteDC(HDC dc) { return ReleaseDcObject(dc) ? TRUE : FALSE; }

int GetDeviceCaps(HDC dc, int index) {
    auto context = FindDc(dc);
    if (!context) return 0;
    if (!context->device) return 0;
    return context->device->Caps(index);
}

BOOL GdiFlush() { return TRUE; }

// Setters store any value without a range check and return the old one. `failure` stands for a bad
// context in both functions, so a field that really holds that value cannot be told from an error.
#define ORV_DC_FIELD(getter, setter, type, field, failure)          \
    type setter(HDC dc, type value) {                              \
        auto context = FindDc(dc);                                 \
        if (!context) return failure;                              \
        type previous = context->state.field;                      \
        context->state.field = value;                              \
        return previous;                                           \
    }                                                              \
    type getter(HDC dc) {                                          \
        auto context = FindDc(dc);                                 \
        return context ? context->state.field : failure;           \
    }

ORV_DC_FIELD(GetTextColor, SetTextColor, COLORREF, textColor, CLR_INVALID)
ORV_DC_FIELD(GetBkColor, SetBkColor, COLORREF, bkColor, CLR_INVALID)
ORV_DC_FIELD(GetTextAlign, SetTextAlign, UINT, textAlign, GDI_ERROR)
ORV_DC_FIELD(GetTextCharacterExtra, SetTextCharacterExtra, int, charExtra, static_cast<int>(0x80000000))
ORV_DC_FIELD(GetDCBrushColor, SetDCBrushColor, COLORREF, dcBrushColor, CLR_INVALID)
ORV_DC_FIELD(GetDCPenColor, SetDCPenColor, COLORREF, dcPenColor, CLR_INVALID)
#undef ORV_DC_FIELD

// Modes that take a value from a small range: 0 for a bad context or value.
#define ORV_DC_MODE(getter, setter, field, low, high)                         \
    int setter(HDC dc, int mode) {                                            \
        auto context = FindDc(dc);                                            \
        if (!context) return 0;                                               \
        if (mode < (low) || mode > (high)) {                                  \
            SetLastError(ERROR_INVALID_PARAMETER);                            \
            return 0;                                                         \
        }                                                                     \
        int previous = context->state.field;                                  \
        context->state.field = mode;                                          \
        return previous;                                                      \
    }                                                                         \
    int getter(HDC dc) {                                                      \
        auto context = FindDc(dc);                                            \
        return context ? context->state.field : 0;                            \
    }

ORV_DC_MODE(GetBkMode, SetBkMode, bkMode, TRANSPARENT, OPAQUE)
ORV_DC_MODE(GetROP2, SetROP2, rop2, R2_BLACK, R2_WHITE)
ORV_DC_MODE(GetPolyFillMode, SetPolyFillMode, fillMode, ALTERNATE, WINDING)
ORV_DC_MODE(GetStretchBltMode, SetStretchBltMode, stretchMode, BLACKONWHITE, HALFTONE)
ORV_DC_MODE(GetArcDirection, SetArcDirection, arcDirection, AD_COUNTERCLOCKWISE, AD_CLOCKWISE)
#undef ORV_DC_MODE

BOOL SetMiterLimit(HDC dc, FLOAT limit, PFLOAT previous) {
    auto context = FindDc(dc);
    if (!context) return FALSE;
    // Written as a negated comparison so that NaN, for which every comparison is false, is refused
    // along with limits below 1.
    if (!(limit >= 1)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (previous) *previous = static_cast<FLOAT>(context->state.miterLimit);
    context->state.miterLimit = limit;
    return TRUE;
}

BOOL GetMiterLimit(HDC dc, PFLOAT limit) {
    auto context = FindDc(dc);
    if (!context || !limit) return FALSE;
    *limit = static_cast<FLOAT>(context->state.miterLimit);
    return TRUE;
}

BOOL SetBrushOrgEx(HDC dc, int x, int y, LPPOINT previous) {
    auto context = FindDc(dc);
    if (!context) return FALSE;
    if (previous) *previous = context->state.brushOrg;
    context->state.brushOrg = {x, y};
    return TRUE;
}

BOOL GetBrushOrgEx(HDC dc, LPPOINT origin) {
    auto context = FindDc(dc);
    if (!context || !origin) return FALSE;
    *origin = context->state.brushOrg;
    return TRUE;
}

// ---- SaveDC / RestoreDC -------------------------------------------------------------------

int SaveDC(HDC dc) {
    auto context = FindDc(dc);
    if (!context) return 0;
    auto& table = HandleTable::Instance();
    // The plain copy brings the object pointers along without a selection behind them. They are
    // cleared directly, not through Reselect, which would give back selections the copy never
    // took; Reselect then takes proper ones from the live state.
    DcState copy = context->state;
    // The saved copy holds its objects the way a selection does, so deleting one keeps it.
    copy.font = copy.pen = copy.brush = copy.bitmap = nullptr;
    table.Reselect(copy.font, context->state.font);
    table.Reselect(copy.pen, context->state.pen);
    table.Reselect(copy.brush, context->state.brush);
    table.Reselect(copy.bitmap, context->state.bitmap);
    context->saved.push_back(std::move(copy));
    // The new depth is also the level that RestoreDC accepts to return to this state.
    return static_cast<int>(context->saved.size());
}

BOOL RestoreDC(HDC dc, int saved) {
    auto context = FindDc(dc);
    if (!context) return FALSE;
    int depth = static_cast<int>(context->saved.size());
    // Negative values count back from the newest state. At depth 3, -1 gives level 3 and -3 gives
    // level 1, while -4 gives 0 and is refused, as is a `saved` of 0.
    int level = saved < 0 ? depth + 1 + saved : saved;
    if (level <= 0 || level > depth) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    auto& table = HandleTable::Instance();
    // States newer than the wanted one are discarded, and their selections given back.
    // RestoreDC(1) at depth 3 drops the third and second, restores the first and leaves the stack
    // empty, since the restored state is used up too.
    while (static_cast<int>(context->saved.size()) > level) {
        DcState& dropped = context->saved.back();
        for (auto* slot : {&dropped.font, &dropped.pen, &dropped.brush, &dropped.bitmap}) table.Reselect(*slot, nullptr);
        context->saved.pop_back();
    }
    DcState restored = std::move(context->saved.back());
    context->saved.pop_back();
    // Must be worked out before the loop, which empties restored.bitmap.
    bool bitmapChanged = restored.bitmap != context->state.bitmap;
    for (auto [slot, from] : {std::pair{&context->state.font, &restored.font},
                              std::pair{&context->state.pen, &restored.pen},
                              std::pair{&context->state.brush, &restored.brush},
                              std::pair{&context->state.bitmap, &restored.bitmap}}) {
        // The live slot takes the saved object before the saved slot lets go of it, so the object
        // stays selected somewhere throughout the handover.
        table.Reselect(*slot, *from);
        table.Reselect(*from, nullptr);
    }
    // The loop has left the object slots of `restored` null, so the wholesale assignment below
    // would wipe the live ones. They are set aside here and put back with plain assignments,
    // because their selections have already been made.
    auto font = context->state.font, pen = context->state.pen, brush = context->state.brush,
         bitmap = context->state.bitmap;
    context->state = std::move(restored);
    context->state.font = font;
    context->state.pen = pen;
    context->state.brush = brush;
    context->state.bitmap = bitmap;
    // The device is not part of the saved state, so after a change of bitmap it would still draw
    // into the old surface. Window contexts have no selected bitmap and keep their device.
    if (bitmapChanged && bitmap) context->device = MakeRasterDevice(std::static_pointer_cast<BitmapObject>(bitmap)->surface);
    return TRUE;
}

// ---- coordinates --------------------------------------------------------------------------

namespace {

// Units a fixed mapping mode has in one inch.
int UnitsPerInch(int mode) {
    // The metric modes count tenths and hundredths of a millimetre, 25.4 mm to the inch; a twip is
    // a twentieth of a point, 72 points to the inch. Zero tells SetMapMode that the mode has no
    // fixed scale.
    switch (mode) {
    case MM_LOMETRIC: return 254;
    case MM_HIMETRIC: return 2540;
    case MM_LOENGLISH: return 100;
    case MM_HIENGLISH: return 1000;
    case MM_TWIPS: return 1440;
    default: return 0;
    }
}

// MM_ISOTROPIC keeps one unit the same size on both axes: the viewport extent of the
// axis that would scale more shrinks to match the other.
void FixIsotropic(DcTransform& t) {
    if (t.mapMode != MM_ISOTROPIC) return;
    // Only the viewport is ever adjusted, so the order of calls matters. From window 1x1, asking
    // for viewport 300x200 gives 200x200, and window 100x50 then makes it 200x100. Setting the
    // window first and the viewport second gives 300x150.
    double sx = std::fabs(static_cast<double>(t.viewportExt.cx) / t.windowExt.cx);
    double sy = std::fabs(static_cast<double>(t.viewportExt.cy) / t.windowExt.cy);
    if (sx == sy) return;
    if (sx > sy) {
        LONG cx = static_cast<LONG>(std::lround(std::fabs(static_cast<double>(t.windowExt.cx)) * sy));
        // Magnitudes are compared and the sign put back, so an axis that was flipped stays
        // flipped.
        t.viewportExt.cx = t.viewportExt.cx < 0 ? -cx : cx;
    } else {
        LONG cy = static_cast<LONG>(std::lround(std::fabs(static_cast<double>(t.windowExt.cy)) * sx));
        t.viewportExt.cy = t.viewportExt.cy < 0 ? -cy : cy;
    }
    // Rounding can bring a small extent to 0, which would make the page matrix impossible to
    // invert and DPtoLP fail.
    if (t.viewportExt.cx == 0) t.viewportExt.cx = 1;
    if (t.viewportExt.cy == 0) t.viewportExt.cy = 1;
}

}  // namespace

int SetMapMode(HDC dc, int mode) {
    auto context = FindDc(dc);
    if (!context) return 0;
    if (mode < MM_TEXT || mode > MM_ANISOTROPIC) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    DcTransform& t = context->state.transform;
    int previous = t.mapMode;
    int dpiX = context->device ? context->device->Caps(LOGPIXELSX) : 96;
    int dpiY = context->device ? context->device->Caps(LOGPIXELSY) : 96;
    // A resolution of zero or less would give a zero or wrongly flipped viewport extent, so 96 is
    // used in its place.
    if (dpiX <= 0) dpiX = 96;
    if (dpiY <= 0) dpiY = 96;
    t.mapMode = mode;
    if (mode == MM_TEXT) {
        t.windowExt = {1, 1};
        t.viewportExt = {1, 1};
    } else if (int units = UnitsPerInch(mode)) {
        t.windowExt = {units, units};
        // The negative y extent makes logical y grow upwards. In MM_LOENGLISH at 96 dpi, 100 units
        // are one inch, and y 100 maps to 96 pixels above the origin. MM_ANISOTROPIC matches no
        // branch here and keeps the extents of the mode before it.
        t.viewportExt = {dpiX, -dpiY};
    } else if (mode == MM_ISOTROPIC && previous != MM_ANISOTROPIC && previous != MM_ISOTROPIC) {
        // Starts as MM_LOMETRIC would.
        t.windowExt = {254, 254};
        t.viewportExt = {dpiX, -dpiY};
        FixIsotropic(t);
    }
    return previous;
}

int GetMapMode(HDC dc) {
    auto context = FindDc(dc);
    return context ? context->state.transform.mapMode : 0;
}

namespace {

// Shared by the origin and extent setters, with `field` choosing the member. `previous` is filled
// before any check of the values, so it is written even when zero extents are refused. In the
// fixed modes an extent call succeeds and changes nothing.
template <class T>
BOOL SetPair(HDC dc, T DcTransform::*field, LONG x, LONG y, T* previous, bool extent, bool offset) {
    auto context = FindDc(dc);
    if (!context) return FALSE;
    DcTransform& t = context->state.transform;
    T& value = t.*field;
    if (previous) *previous = value;
    if (extent) {
        // Extents change only in the modes that let them; zero extents are refused.
        if (t.mapMode != MM_ISOTROPIC && t.mapMode != MM_ANISOTROPIC) return TRUE;
        if (x == 0 || y == 0) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
    }
    T next;
    // POINT and SIZE name their members differently, so the branch is chosen at compile time.
    // `offset` has meaning for the origins alone.
    if constexpr (std::is_same_v<T, POINT>) {
        next = offset ? POINT{value.x + x, value.y + y} : POINT{x, y};
    } else {
        next = SIZE{x, y};
    }
    value = next;
    // Any new extent can unbalance the axes of MM_ISOTROPIC, so the viewport that was asked for
    // may be stored smaller; reading it back shows the adjusted one.
    FixIsotropic(t);
    return TRUE;
}

template <class T>
BOOL GetPair(HDC dc, T DcTransform::*field, T* out) {
    auto context = FindDc(dc);
    if (!context || !out) return FALSE;
    *out = context->state.transform.*field;
    return TRUE;
}

}  // namespace

BOOL SetWindowOrgEx(HDC dc, int x, int y, LPPOINT p) { return SetPair(dc, &DcTransform::windowOrg, x, y, p, false, false); }
BOOL SetViewportOrgEx(HDC dc, int x, int y, LPPOINT p) {
    return SetPair(dc, &DcTransform::viewportOrg, x, y, p, false, false);
}
BOOL OffsetWindowOrgEx(HDC dc, int x, int y, LPPOINT p) {
    return SetPair(dc, &DcTransform::windowOrg, x, y, p, false, true);
}
BOOL OffsetViewportOrgEx(HDC dc, int x, int y, LPPOINT p) {
    return SetPair(dc, &DcTransform::viewportOrg, x, y, p, false, true);
}
BOOL SetWindowExtEx(HDC dc, int x, int y, LPSIZE p) { return SetPair(dc, &DcTransform::windowExt, x, y, p, true, false); }
BOOL SetViewportExtEx(HDC dc, int x, int y, LPSIZE p) {
    return SetPair(dc, &DcTransform::viewportExt, x, y, p, true, false);
}
BOOL GetWindowOrgEx(HDC dc, LPPOINT p) { return GetPair(dc, &DcTransform::windowOrg, p); }
BOOL GetViewportOrgEx(HDC dc, LPPOINT p) { return GetPair(dc, &DcTransform::viewportOrg, p); }
BOOL GetWindowExtEx(HDC dc, LPSIZE p) { return GetPair(dc, &DcTransform::windowExt, p); }
BOOL GetViewportExtEx(HDC dc, LPSIZE p) { return GetPair(dc, &DcTransform::viewportExt, p); }

// Scales the extents now in force, each axis by its own fraction: 200 by 3/2 gives 300. Zero
// denominators are refused before anything changes. The result goes through the ordinary setter,
// so the mapping mode's rules and the refusal of zero extents apply here as well.
BOOL ScaleViewportExtEx(HDC dc, int xNum, int xDenom, int yNum, int yDenom, LPSIZE previous) {
    SIZE now{};
    if (!GetViewportExtEx(dc, &now) || !xDenom || !yDenom) return FALSE;
    return SetViewportExtEx(dc, MulDiv(now.cx, xNum, xDenom), MulDiv(now.cy, yNum, yDenom), previous);
}

BOOL ScaleWindowExtEx(HDC dc, int xNum, int xDenom, int yNum, int yDenom, LPSIZE previous) {
    SIZE now{};
    if (!GetWindowExtEx(dc, &now) || !xDenom || !yDenom) return FALSE;
    return SetWindowExtEx(dc, MulDiv(now.cx, xNum, xDenom), MulDiv(now.cy, yNum, yDenom), previous);
}

int SetGraphicsMode(HDC dc, int mode) {
    auto context = FindDc(dc);
    if (!context) return 0;
    if (mode != GM_COMPATIBLE && mode != GM_ADVANCED) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    DcTransform& t = context->state.transform;
    // Back to the compatible mode only with an identity world transform.
    if (mode == GM_COMPATIBLE && !(t.world.eM11 == 1 && t.world.eM12 == 0 && t.world.eM21 == 0 &&
                                   t.world.eM22 == 1 && t.world.eDx == 0 && t.world.eDy == 0))
        return 0;
    int previous = t.graphicsMode;
    t.graphicsMode = mode;
    return previous;
}

int GetGraphicsMode(HDC dc) {
    auto context = FindDc(dc);
    return context ? context->state.transform.graphicsMode : 0;
}

BOOL GetWorldTransform(HDC dc, LPXFORM xform) {
    auto context = FindDc(dc);
    if (!context || !xform) return FALSE;
    *xform = context->state.transform.world;
    return TRUE;
}

// The products are taken in double, where those of two floats cannot overflow. The finite test is
// needed beside the zero test because NaN also compares unequal to 0.
static bool Invertible(const XFORM& x) {
    double det = double(x.eM11) * x.eM22 - double(x.eM12) * x.eM21;
    return det != 0 && std::isfinite(det) && std::isfinite(x.eDx) && std::isfinite(x.eDy);
}

// Needs GM_ADVANCED set first. Singular matrices are kept out, so that device points can be mapped
// back to logical ones.
BOOL SetWorldTransform(HDC dc, const XFORM* xform) {
    auto context = FindDc(dc);
    if (!context) return FALSE;
    if (!xform || context->state.transform.graphicsMode != GM_ADVANCED || !Invertible(*xform)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    context->state.transform.world = *xform;
    return TRUE;
}

BOOL ModifyWorldTransform(HDC dc, const XFORM* xform, DWORD mode) {
    auto context = FindDc(dc);
    if (!context) return FALSE;
    DcTransform& t = context->state.transform;
    if (t.graphicsMode != GM_ADVANCED) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    XFORM result;
    switch (mode) {
    case MWT_IDENTITY: result = {1, 0, 0, 1, 0, 0}; break;
    // Left puts `xform` before the current transform, right puts it after. With a world that
    // scales by 2 and an `xform` that shifts by 10, left takes 5 to 30 and right takes it to 20.
    // MWT_IDENTITY does not look at `xform`, which may be null there.
    case MWT_LEFTMULTIPLY:
        if (!xform) return FALSE;
        result = Matrix::From(*xform).Then(Matrix::From(t.world)).ToXform();
        break;
    case MWT_RIGHTMULTIPLY:
        if (!xform) return FALSE;
        result = Matrix::From(t.world).Then(Matrix::From(*xform)).ToXform();
        break;
    default: SetLastError(ERROR_INVALID_PARAMETER); return FALSE;
    }
    // Two invertible matrices can still multiply to one that is not, once narrowed to FLOAT. The
    // world transform is replaced only after this test, so a refusal leaves it as it was.
    if (!Invertible(result)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    t.world = result;
    return TRUE;
}

// Needs no context and does not test whether the product can be inverted. `result` may be the same
// object as either input, since the product is complete before it is stored.
BOOL CombineTransform(LPXFORM result, const XFORM* first, const XFORM* second) {
    if (!result || !first || !second) return FALSE;
    *result = Matrix::From(*first).Then(Matrix::From(*second)).ToXform();
    return TRUE;
}

// Converts the points in place. Null `points` are accepted with a count of 0, and a mapping that
// cannot be inverted fails before any point is changed.
static BOOL MapPoints(HDC dc, LPPOINT points, int count, bool toDevice) {
    auto context = FindDc(dc);
    if (!context || (count > 0 && !points) || count < 0) return FALSE;
    Matrix m = context->state.transform.WorldToDevice();
    if (!toDevice && !m.Invert(m)) return FALSE;
    for (int i = 0; i < count; ++i) {
        double x, y;
        m.Apply(points[i].x, points[i].y, x, y);
        // Halves round away from zero, so a trip there and back need not return the same point: at
        // half scale, 3 maps to 1.5, becomes 2, and comes back as 4. Results are held to plus or
        // minus 0x7FFFFFF.
        points[i].x = static_cast<LONG>(std::clamp(std::lround(x), -0x7FFFFFFL, 0x7FFFFFFL));
        points[i].y = static_cast<LONG>(std::clamp(std::lround(y), -0x7FFFFFFL, 0x7FFFFFFL));
    }
    return TRUE;
}

BOOL LPtoDP(HDC dc, LPPOINT points, int count) { return MapPoints(dc, points, count, true); }
BOOL DPtoLP(HDC dc, LPPOINT points, int count) { return MapPoints(dc, points, count, false); }
