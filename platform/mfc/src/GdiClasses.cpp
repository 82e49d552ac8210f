// CGdiObject, CFont and CDC: owners of GDI handles, and the per-thread maps that give
// a handle its owning object or a temporary wrapper.
#include <afxwin.h>
#include <win/gdidraw.h>

#include <cstdlib>
#include <memory>
#include <unordered_map>

namespace {

// Temporary wrappers never own their handle: it is taken away before they go.
template <class Object>
struct TempMap {
    // Keyed by raw handle, so repeated lookups of one handle give the same wrapper until Clear
    // runs.
    std::unordered_map<void*, std::unique_ptr<Object>> wrappers;
    void Clear() {
        // A wrapper's destructor deletes whatever handle it still holds, so each one must be
        // emptied before clear() destroys it.
        for (auto& [handle, wrapper] : wrappers) wrapper->Detach();
        wrappers.clear();
    }
    ~TempMap() { Clear(); }
};

// Owning objects by handle, entered by Attach and removed by Detach; the map does not own what it
// points to. Being per thread, it makes a handle attached on one thread look unowned on another,
// where FromHandle answers with a temporary wrapper.
thread_local std::unordered_map<HGDIOBJ, CGdiObject*> t_objects;
// Declared after t_objects so that it is destroyed first at thread exit: clearing it calls Detach,
// which still searches t_objects. The two DC maps below follow the same order.
thread_local TempMap<CGdiObject> t_tempObjects;
thread_local std::unordered_map<HDC, CDC*> t_dcs;
thread_local TempMap<CDC> t_tempDcs;

}  // namespace

CGdiObject::~CGdiObject() { DeleteObject(); }

// Takes ownership: from here on the destructor deletes the handle. A null handle answers FALSE,
// which is how the Create members report a failed platform call, and so does an object that
// already holds a handle.
BOOL CGdiObject::Attach(HGDIOBJ object) {
    if (!object || m_hObject) return FALSE;
    m_hObject = object;
    t_objects[object] = this;
    return TRUE;
}

HGDIOBJ CGdiObject::Detach() {
    HGDIOBJ object = m_hObject;
    if (object) {
        auto found = t_objects.find(object);
        // Temporary and stock wrappers are not in the map, and another object may be registered
        // for the same handle, so the entry goes only if it points to this object.
        if (found != t_objects.end() && found->second == this) t_objects.erase(found);
    }
    m_hObject = nullptr;
    return object;
}

BOOL CGdiObject::DeleteObject() {
    if (!m_hObject) return FALSE;
    // Detach runs first, so the map entry and m_hObject are gone before the handle dies and its
    // value can be reused by the system.
    return ::DeleteObject(Detach());
}

BOOL CGdiObject::CreateStockObject(int index) {
    // Stock objects are shared: the wrapper holds the handle but never deletes it.
    HGDIOBJ object = ::GetStockObject(index);
    if (!object || m_hObject) return FALSE;
    // Set directly instead of through Attach: many objects may hold the same stock handle, so none
    // is registered as its owner and FromHandle does not find this one.
    m_hObject = object;
    return TRUE;
}

// Picks the concrete class from the handle's real type, because the SelectObject overloads cast
// the result of FromHandle down to CFont, CPen, CBrush or CBitmap. The new object is still empty,
// and the caller must take ownership of it.
CGdiObject* CGdiObject::MakeWrapper(HGDIOBJ object) {
    switch (::GetObjectType(object)) {
    case OBJ_FONT: return new CFont;
    case OBJ_PEN:
    // Pens made by ExtCreatePen, as CPen::CreatePen does, report their own type and need this
    // second label.
    case OBJ_EXTPEN: return new CPen;
    case OBJ_BRUSH: return new CBrush;
    case OBJ_BITMAP: return new CBitmap;
    case OBJ_REGION: return new CRgn;
    default: return new CGdiObject;
    }
}

// Looks for an owner first and makes a temporary wrapper only when this thread has none. The
// caller must not delete the result, and must not keep a temporary one past DeleteTempMap.
CGdiObject* CGdiObject::FromHandle(HGDIOBJ object) {
    if (!object) return nullptr;
    auto owner = t_objects.find(object);
    if (owner != t_objects.end()) return owner->second;
    // Indexing inserts an empty slot for a new handle, and the reference lets the code below fill
    // it without a second lookup.
    auto& slot = t_tempObjects.wrappers[object];
    if (!slot) {
        slot.reset(MakeWrapper(object));
        // Attach would register the wrapper as an owner in t_objects, so the handle is stored
        // directly.
        slot->m_hObject = object;
    }
    return slot.get();
}

// Destroys the temporary wrappers of the calling thread only; their handles stay valid, but
// pointers to them from FromHandle do not.
void CGdiObject::DeleteTempMap() { t_tempObjects.Clear(); }

// lfHeight arrives in tenths of a point.
static LONG PointHeight(LONG tenths, CDC* dc) {
    // Without a usable DC the height is worked out for 96 dots per inch.
    int dpi = dc && dc->m_hAttribDC ? dc->GetDeviceCaps(LOGPIXELSY) : 96;
    // An inch has 72 points, hence 720 tenths: 120 tenths at 96 dpi give 120 * 96 / 720 = 16,
    // returned as -16. A negative lfHeight asks the font mapper for character height rather than
    // cell height, and abs makes the result negative for either sign of input.
    return -std::abs(MulDiv(tenths, dpi, 720));
}

BOOL CFont::CreatePointFontIndirect(const LOGFONTA* font, CDC* dc) {
    if (!font) return FALSE;
    // The height is changed in a copy, so the caller's structure keeps its tenths of a point and
    // can be used again for another DC.
    LOGFONTA copy = *font;
    copy.lfHeight = PointHeight(font->lfHeight, dc);
    return Attach(::CreateFontIndirectA(&copy));
}

BOOL CFont::CreatePointFontIndirect(const LOGFONTW* font, CDC* dc) {
    if (!font) return FALSE;
    LOGFONTW copy = *font;
    copy.lfHeight = PointHeight(font->lfHeight, dc);
    return Attach(::CreateFontIndirectW(&copy));
}

CDC::~CDC() {
    // Temporary wrappers arrive here already emptied by TempMap::Clear, so only a DC still held is
    // deleted.
    if (m_hDC) ::DeleteDC(Detach());
}

BOOL CDC::Attach(HDC dc) {
    if (!dc || m_hDC) return FALSE;
    // Output goes to m_hDC and most queries to m_hAttribDC. Both start as the same DC, and Detach
    // clears both.
    m_hDC = m_hAttribDC = dc;
    t_dcs[dc] = this;
    return TRUE;
}

HDC CDC::Detach() {
    HDC dc = m_hDC;
    if (dc) {
        auto found = t_dcs.find(dc);
        if (found != t_dcs.end() && found->second == this) t_dcs.erase(found);
    }
    m_hDC = m_hAttribDC = nullptr;
    return dc;
}

// Works like CGdiObject::FromHandle, with the same limit on how long a temporary result may be
// kept.
CDC* CDC::FromHandle(HDC dc) {
    if (!dc) return nullptr;
    auto owner = t_dcs.find(dc);
    if (owner != t_dcs.end()) return owner->second;
    auto& slot = t_tempDcs.wrappers[dc];
    if (!slot) {
        slot = std::make_unique<CDC>();
        // Both handles are set without Attach, so the wrapper does not become the registered owner
        // in t_dcs.
        slot->m_hDC = slot->m_hAttribDC = dc;
    }
    return slot.get();
}

void CDC::DeleteTempMap() { t_tempDcs.Clear(); }

// A null dc asks for a memory DC compatible with the screen.
BOOL CDC::CreateCompatibleDC(CDC* dc) { return Attach(::CreateCompatibleDC(dc ? dc->m_hDC : nullptr)); }

BOOL CDC::DeleteDC() {
    if (!m_hDC) return FALSE;
    return ::DeleteDC(Detach());
}

// Returns the object that was selected before, as its owner or a temporary wrapper. Callers keep
// it to select it back before deleting their own object. Null means nothing was selected: no DC,
// no object, or a failed platform call.
CGdiObject* CDC::Select(HGDIOBJ object) {
    if (!m_hDC || !object) return nullptr;
    return CGdiObject::FromHandle(::SelectObject(m_hDC, object));
}

// The cast holds because a DC gives back an object of the kind just selected, and MakeWrapper
// builds the class for that kind. A null argument leaves the selection as it was and returns null.
CFont* CDC::SelectObject(CFont* font) { return static_cast<CFont*>(Select(font ? font->m_hObject : nullptr)); }
CPen* CDC::SelectObject(CPen* pen) { return static_cast<CPen*>(Select(pen ? pen->m_hObject : nullptr)); }
CBrush* CDC::SelectObject(CBrush* brush) { return static_cast<CBrush*>(Select(brush ? brush->m_hObject : nullptr)); }
CBitmap* CDC::SelectObject(CBitmap* bitmap) {
    return static_cast<CBitmap*>(Select(bitmap ? bitmap->m_hObject : nullptr));
}
CGdiObject* CDC::SelectStockObject(int index) { return Select(::GetStockObject(index)); }

CFont* CDC::GetCurrentFont() const { return CFont::FromHandle(static_cast<HFONT>(::GetCurrentObject(m_hDC, OBJ_FONT))); }

// Measures with the font selected in the attribute DC; count is in chars, not bytes of some wider
// unit. If the call fails, the zero size set here is returned.
CSize CDC::GetTextExtent(LPCSTR text, int count) const {
    SIZE size{0, 0};
    ::GetTextExtentPoint32A(m_hAttribDC, text, count, &size);
    return size;
}

CSize CDC::GetTextExtent(LPCWSTR text, int count) const {
    SIZE size{0, 0};
    ::GetTextExtentPoint32W(m_hAttribDC, text, count, &size);
    return size;
}

// The bitmap converts to its handle implicitly; a null pointer answers FALSE before any platform
// call.
BOOL CBrush::CreatePatternBrush(CBitmap* bitmap) {
    return bitmap && Attach(::CreatePatternBrush(*bitmap));
}

// The result takes the colour format of what is selected in dc. A fresh memory DC holds a
// monochrome bitmap, so passing one gives a monochrome bitmap too.
BOOL CBitmap::CreateCompatibleBitmap(CDC* dc, int width, int height) {
    return dc && Attach(::CreateCompatibleBitmap(dc->m_hDC, width, height));
}

// Needs a path finished with EndPath. The conversion uses the path up, and the region comes out in
// device coordinates.
BOOL CRgn::CreateFromPath(CDC* dc) { return dc && Attach(::PathToRegion(dc->m_hDC)); }

// The members that answer a previous point or size: the platform call fills it in.
CPoint CDC::SetBrushOrg(int x, int y) {
    CPoint previous;
    ::SetBrushOrgEx(m_hDC, x, y, &previous);
    return previous;
}

CPoint CDC::SetViewportOrg(int x, int y) {
    CPoint previous;
    ::SetViewportOrgEx(m_hDC, x, y, &previous);
    return previous;
}

CPoint CDC::OffsetViewportOrg(int x, int y) {
    CPoint previous;
    ::OffsetViewportOrgEx(m_hDC, x, y, &previous);
    return previous;
}

// Reads from m_hAttribDC while the setters write to m_hDC; the two agree only as long as both name
// the same DC or are kept in step.
CPoint CDC::GetViewportOrg() const {
    CPoint origin;
    ::GetViewportOrgEx(m_hAttribDC, &origin);
    return origin;
}

CSize CDC::SetViewportExt(int x, int y) {
    CSize previous;
    ::SetViewportExtEx(m_hDC, x, y, &previous);
    return previous;
}

CSize CDC::GetViewportExt() const {
    CSize extent;
    ::GetViewportExtEx(m_hAttribDC, &extent);
    return extent;
}

CPoint CDC::SetWindowOrg(int x, int y) {
    CPoint previous;
    ::SetWindowOrgEx(m_hDC, x, y, &previous);
    return previous;
}

CPoint CDC::OffsetWindowOrg(int x, int y) {
    CPoint previous;
    ::OffsetWindowOrgEx(m_hDC, x, y, &previous);
    return previous;
}

CPoint CDC::GetWindowOrg() const {
    CPoint origin;
    ::GetWindowOrgEx(m_hAttribDC, &origin);
    return origin;
}

CSize CDC::SetWindowExt(int x, int y) {
    CSize previous;
    ::SetWindowExtEx(m_hDC, x, y, &previous);
    return previous;
}

CSize CDC::GetWindowExt() const {
    CSize extent;
    ::GetWindowExtEx(m_hAttribDC, &extent);
    return extent;
}

CPoint CDC::MoveTo(int x, int y) {
    CPoint previous;
    ::MoveToEx(m_hDC, x, y, &previous);
    return previous;
}

CPoint CDC::GetCurrentPosition() const {
    CPoint position;
    ::GetCurrentPositionEx(m_hAttribDC, &position);
    return position;
}

// Needs no brush. The background colour is put back afterwards, so the caller's text settings are
// unchanged.
void CDC::FillSolidRect(LPCRECT rect, COLORREF color) {
    // An opaque ExtTextOut without text fills in the background colour.
    COLORREF previous = ::SetBkColor(m_hDC, color);
    ::ExtTextOut(m_hDC, 0, 0, ETO_OPAQUE, rect, nullptr, 0, nullptr);
    ::SetBkColor(m_hDC, previous);
}

void CDC::FillSolidRect(int x, int y, int width, int height, COLORREF color) {
    // Turns a size into edges. Negative sizes pass through as reversed edges, which Draw3dRect
    // uses: x 10 with width -1 gives left 10 and right 9.
    RECT rect{x, y, x + width, y + height};
    FillSolidRect(&rect, color);
}

void CDC::Draw3dRect(LPCRECT rect, COLORREF topLeft, COLORREF bottomRight) {
    Draw3dRect(rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top, topLeft, bottomRight);
}

// Four strips one unit thick, all inside the rectangle. For 0, 0, 10, 5 the top strip spans x 0 to
// 9 and the left one y 0 to 4, each stopping one short; the right strip has edges 10 and 9, the
// bottom one 5 and 4. The top-right and bottom-left corners therefore take the bottomRight colour.
void CDC::Draw3dRect(int x, int y, int width, int height, COLORREF topLeft, COLORREF bottomRight) {
    FillSolidRect(x, y, width - 1, 1, topLeft);
    FillSolidRect(x, y, 1, height - 1, topLeft);
    FillSolidRect(x + width, y, -1, height, bottomRight);
    FillSolidRect(x, y + height, width, -1, bottomRight);
}

// ---- the members that call the drawing calls, kept out of the header so that code using the
// class library does not depend on every drawing call -----------------------------------------

BOOL CPen::CreatePen(int style, int width, const LOGBRUSH* brush, int styleCount, const DWORD* styles) {
    return Attach(::ExtCreatePen(static_cast<DWORD>(style), static_cast<DWORD>(width), brush,
                                 static_cast<DWORD>(styleCount), styles));
}

BOOL CBrush::CreateHatchBrush(int hatch, COLORREF color) { return Attach(::CreateHatchBrush(hatch, color)); }

// A packed DIB has its pixels directly after the header and colour table, in one block; usage
// tells whether that table holds colours or palette indexes.
BOOL CBrush::CreateDIBPatternBrush(const void* packedDib, UINT usage) {
    return Attach(::CreateDIBPatternBrushPt(packedDib, usage));
}

BOOL CBitmap::CreateBitmap(int width, int height, UINT planes, UINT bitsPerPixel, const void* bits) {
    return Attach(::CreateBitmap(width, height, planes, bitsPerPixel, bits));
}

BOOL CRgn::CreateRectRgn(int l, int t, int r, int b) { return Attach(::CreateRectRgn(l, t, r, b)); }

BOOL CRgn::CreateRectRgnIndirect(LPCRECT rect) { return Attach(::CreateRectRgnIndirect(rect)); }

BOOL CRgn::CreateEllipticRgn(int l, int t, int r, int b) { return Attach(::CreateEllipticRgn(l, t, r, b)); }

BOOL CRgn::CreateEllipticRgnIndirect(LPCRECT rect) { return Attach(::CreateEllipticRgnIndirect(rect)); }

// w and h are the full width and height of the corner ellipse, not its radii.
BOOL CRgn::CreateRoundRectRgn(int l, int t, int r, int b, int w, int h) {
    return Attach(::CreateRoundRectRgn(l, t, r, b, w, h));
}

BOOL CRgn::CreatePolygonRgn(const POINT* points, int count, int fillMode) {
    return Attach(::CreatePolygonRgn(points, count, fillMode));
}

// The polygons lie one after another in points: counts of 3 and 4 use seven points.
BOOL CRgn::CreatePolyPolygonRgn(const POINT* points, const INT* counts, int polygons, int fillMode) {
    return Attach(::CreatePolyPolygonRgn(points, counts, polygons, fillMode));
}

BOOL CRgn::CreateFromData(const XFORM* xform, int size, const RGNDATA* data) {
    return Attach(::ExtCreateRegion(xform, static_cast<DWORD>(size), data));
}

// Writes into the region this object already holds and makes no new handle, so one of the Create
// members must have succeeded first. The destination may also be a source. b may be null for
// RGN_COPY, but a is dereferenced. The result is the region's complexity, or ERROR.
int CRgn::CombineRgn(const CRgn* a, const CRgn* b, int mode) {
    return ::CombineRgn(*this, *a, b ? static_cast<HRGN>(*b) : nullptr, mode);
}

// Needs an existing region here too, since the copy replaces its contents.
int CRgn::CopyRgn(const CRgn* from) { return ::CombineRgn(*this, *from, nullptr, RGN_COPY); }

BOOL CRgn::EqualRgn(const CRgn* other) const { return ::EqualRgn(*this, *other); }

int CRgn::OffsetRgn(int x, int y) { return ::OffsetRgn(*this, x, y); }

int CRgn::OffsetRgn(POINT by) { return ::OffsetRgn(*this, by.x, by.y); }

int CRgn::GetRgnBox(LPRECT rect) const { return ::GetRgnBox(*this, rect); }

BOOL CRgn::PtInRegion(int x, int y) const { return ::PtInRegion(*this, x, y); }

BOOL CRgn::PtInRegion(POINT p) const { return ::PtInRegion(*this, p.x, p.y); }

BOOL CRgn::RectInRegion(LPCRECT rect) const { return ::RectInRegion(*this, rect); }

// Reshapes the existing region in place, which avoids deleting and creating a handle.
void CRgn::SetRectRgn(int l, int t, int r, int b) { ::SetRectRgn(*this, l, t, r, b); }

void CRgn::SetRectRgn(LPCRECT rect) { ::SetRectRgn(*this, rect->left, rect->top, rect->right, rect->bottom); }

// Call it with null data to learn the size in bytes, then again with a buffer that large.
int CRgn::GetRegionData(LPRGNDATA data, int size) const {
    return static_cast<int>(::GetRegionData(*this, static_cast<DWORD>(size), data));
}

int CDC::SaveDC() { return ::SaveDC(m_hDC); }

// A positive value is one returned by SaveDC; a negative one counts back, so -1 restores the
// latest save. States saved after the restored one are dropped.
BOOL CDC::RestoreDC(int saved) { return ::RestoreDC(m_hDC, saved); }

int CDC::SetROP2(int mode) { return ::SetROP2(m_hDC, mode); }

int CDC::GetROP2() const { return ::GetROP2(m_hAttribDC); }

int CDC::SetPolyFillMode(int mode) { return ::SetPolyFillMode(m_hDC, mode); }

int CDC::GetPolyFillMode() const { return ::GetPolyFillMode(m_hAttribDC); }

int CDC::SetStretchBltMode(int mode) { return ::SetStretchBltMode(m_hDC, mode); }

int CDC::GetStretchBltMode() const { return ::GetStretchBltMode(m_hAttribDC); }

int CDC::SetArcDirection(int direction) { return ::SetArcDirection(m_hDC, direction); }

int CDC::SetTextCharacterExtra(int extra) { return ::SetTextCharacterExtra(m_hDC, extra); }

int CDC::SetMapMode(int mode) { return ::SetMapMode(m_hDC, mode); }

void CDC::LPtoDP(LPPOINT points, int count) const { ::LPtoDP(m_hAttribDC, points, count); }

// A RECT is four LONGs laid out like two POINTs, so both corners convert in one call. Where the y
// axis points up, top and bottom can come out in reversed order.
void CDC::LPtoDP(LPRECT rect) const { ::LPtoDP(m_hAttribDC, reinterpret_cast<LPPOINT>(rect), 2); }

void CDC::DPtoLP(LPPOINT points, int count) const { ::DPtoLP(m_hAttribDC, points, count); }

void CDC::DPtoLP(LPRECT rect) const { ::DPtoLP(m_hAttribDC, reinterpret_cast<LPPOINT>(rect), 2); }

// A null region removes the clipping. The system keeps a copy, so the caller may change or delete
// the region afterwards.
int CDC::SelectClipRgn(CRgn* region) { return ::SelectClipRgn(m_hDC, region ? static_cast<HRGN>(*region) : nullptr); }

int CDC::SelectClipRgn(CRgn* region, int mode) {
    return ::ExtSelectClipRgn(m_hDC, region ? static_cast<HRGN>(*region) : nullptr, mode);
}

int CDC::IntersectClipRect(int l, int t, int r, int b) { return ::IntersectClipRect(m_hDC, l, t, r, b); }

int CDC::ExcludeClipRect(int l, int t, int r, int b) { return ::ExcludeClipRect(m_hDC, l, t, r, b); }

int CDC::OffsetClipRgn(int x, int y) { return ::OffsetClipRgn(m_hDC, x, y); }

// Asks the output DC, unlike the mapping and mode getters, which read m_hAttribDC.
int CDC::GetClipBox(LPRECT rect) const { return ::GetClipBox(m_hDC, rect); }

BOOL CDC::PtVisible(int x, int y) const { return ::PtVisible(m_hDC, x, y); }

BOOL CDC::RectVisible(LPCRECT rect) const { return ::RectVisible(m_hDC, rect); }

// Folds the clip region into the meta region and resets the clip region; only a SaveDC made
// earlier can bring back the wider area.
int CDC::SetMetaRgn() { return ::SetMetaRgn(m_hDC); }

BOOL CDC::LineTo(int x, int y) { return ::LineTo(m_hDC, x, y); }

BOOL CDC::Polyline(const POINT* points, int count) { return ::Polyline(m_hDC, points, count); }

// Starts at the current position and moves it to the last point, while Polyline neither reads nor
// changes it.
BOOL CDC::PolylineTo(const POINT* points, int count) { return ::PolylineTo(m_hDC, points, static_cast<DWORD>(count)); }

BOOL CDC::PolyPolyline(const POINT* points, const DWORD* counts, int lines) {
    return ::PolyPolyline(m_hDC, points, counts, static_cast<DWORD>(lines));
}

BOOL CDC::Polygon(const POINT* points, int count) { return ::Polygon(m_hDC, points, count); }

BOOL CDC::PolyPolygon(const POINT* points, const INT* counts, int polygons) {
    return ::PolyPolygon(m_hDC, points, counts, polygons);
}

// The first curve takes four points and each further one three, so two curves need 7. PolyBezierTo
// starts at the current position and needs 6.
BOOL CDC::PolyBezier(const POINT* points, int count) { return ::PolyBezier(m_hDC, points, static_cast<DWORD>(count)); }

BOOL CDC::PolyBezierTo(const POINT* points, int count) {
    return ::PolyBezierTo(m_hDC, points, static_cast<DWORD>(count));
}

BOOL CDC::Rectangle(int l, int t, int r, int b) { return ::Rectangle(m_hDC, l, t, r, b); }

BOOL CDC::RoundRect(int l, int t, int r, int b, int w, int h) { return ::RoundRect(m_hDC, l, t, r, b, w, h); }

BOOL CDC::Ellipse(int l, int t, int r, int b) { return ::Ellipse(m_hDC, l, t, r, b); }

// The last four values are two points whose rays from the centre cut the ellipse at start and end;
// they need not lie on it. SetArcDirection decides which way round it is drawn.
BOOL CDC::Arc(int l, int t, int r, int b, int x1, int y1, int x2, int y2) {
    return ::Arc(m_hDC, l, t, r, b, x1, y1, x2, y2);
}

// Also draws a line from the current position to the start of the arc, and leaves the position at
// its end.
BOOL CDC::ArcTo(int l, int t, int r, int b, int x1, int y1, int x2, int y2) {
    return ::ArcTo(m_hDC, l, t, r, b, x1, y1, x2, y2);
}

BOOL CDC::Chord(int l, int t, int r, int b, int x1, int y1, int x2, int y2) {
    return ::Chord(m_hDC, l, t, r, b, x1, y1, x2, y2);
}

BOOL CDC::Pie(int l, int t, int r, int b, int x1, int y1, int x2, int y2) {
    return ::Pie(m_hDC, l, t, r, b, x1, y1, x2, y2);
}

void CDC::FillRect(LPCRECT rect, CBrush* brush) { ::FillRect(m_hDC, rect, brush ? static_cast<HBRUSH>(*brush) : nullptr); }

void CDC::FrameRect(LPCRECT rect, CBrush* brush) {
    ::FrameRect(m_hDC, rect, brush ? static_cast<HBRUSH>(*brush) : nullptr);
}

// Inverting the same rectangle twice restores the pixels; DrawFocusRect can be undone the same
// way.
void CDC::InvertRect(LPCRECT rect) { ::InvertRect(m_hDC, rect); }

void CDC::DrawFocusRect(LPCRECT rect) { ::DrawFocusRect(m_hDC, rect); }

// Region and brush are both dereferenced, so neither may be null, whereas FillRect passes a null
// brush on.
BOOL CDC::FillRgn(CRgn* region, CBrush* brush) { return ::FillRgn(m_hDC, *region, *brush); }

BOOL CDC::FrameRgn(CRgn* region, CBrush* brush, int width, int height) {
    return ::FrameRgn(m_hDC, *region, *brush, width, height);
}

BOOL CDC::PaintRgn(CRgn* region) { return ::PaintRgn(m_hDC, *region); }

BOOL CDC::InvertRgn(CRgn* region) { return ::InvertRgn(m_hDC, *region); }

COLORREF CDC::SetPixel(int x, int y, COLORREF color) { return ::SetPixel(m_hDC, x, y, color); }

COLORREF CDC::SetPixel(POINT p, COLORREF color) { return ::SetPixel(m_hDC, p.x, p.y, color); }

// Reports only success, which spares finding the colour actually drawn, as SetPixel must.
BOOL CDC::SetPixelV(int x, int y, COLORREF color) { return ::SetPixelV(m_hDC, x, y, color); }

COLORREF CDC::GetPixel(int x, int y) const { return ::GetPixel(m_hDC, x, y); }

COLORREF CDC::GetPixel(POINT p) const { return ::GetPixel(m_hDC, p.x, p.y); }

// Drawing calls up to EndPath are recorded instead of drawn. Only then can the path be stroked,
// filled, converted or used for clipping.
BOOL CDC::BeginPath() { return ::BeginPath(m_hDC); }

BOOL CDC::EndPath() { return ::EndPath(m_hDC); }

BOOL CDC::AbortPath() { return ::AbortPath(m_hDC); }

BOOL CDC::CloseFigure() { return ::CloseFigure(m_hDC); }

BOOL CDC::StrokePath() { return ::StrokePath(m_hDC); }

BOOL CDC::FillPath() { return ::FillPath(m_hDC); }

// One call does both because StrokePath and FillPath each discard the path, leaving nothing for
// the other.
BOOL CDC::StrokeAndFillPath() { return ::StrokeAndFillPath(m_hDC); }

BOOL CDC::FlattenPath() { return ::FlattenPath(m_hDC); }

BOOL CDC::WidenPath() { return ::WidenPath(m_hDC); }

// A count of zero returns the number of points, from which both arrays can be sized.
int CDC::GetPath(LPPOINT points, LPBYTE types, int count) const { return ::GetPath(m_hDC, points, types, count); }

BOOL CDC::SelectClipPath(int mode) { return ::SelectClipPath(m_hDC, mode); }

BOOL CDC::PatBlt(int x, int y, int width, int height, DWORD rop) { return ::PatBlt(m_hDC, x, y, width, height, rop); }

// src may be null for raster operations that read no source.
BOOL CDC::BitBlt(int x, int y, int width, int height, CDC* src, int xSrc, int ySrc, DWORD rop) {
    return ::BitBlt(m_hDC, x, y, width, height, src ? src->m_hDC : nullptr, xSrc, ySrc, rop);
}

BOOL CDC::StretchBlt(int x, int y, int width, int height, CDC* src, int xSrc, int ySrc, int srcWidth, int srcHeight,
                     DWORD rop) {
    return ::StretchBlt(m_hDC, x, y, width, height, src ? src->m_hDC : nullptr, xSrc, ySrc, srcWidth, srcHeight, rop);
}

BOOL CDC::MaskBlt(int x, int y, int width, int height, CDC* src, int xSrc, int ySrc, CBitmap& mask, int xMask,
                  int yMask, DWORD rop) {
    // The mask is a monochrome bitmap, and rop combines two operations: one where its bits are 1,
    // the other where they are 0.
    return ::MaskBlt(m_hDC, x, y, width, height, src ? src->m_hDC : nullptr, xSrc, ySrc, mask, xMask, yMask, rop);
}
