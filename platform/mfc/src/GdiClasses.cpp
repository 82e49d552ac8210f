// CGdiObject, CFont and CDC: owners of GDI handles, and the per-thread maps that give
// a handle its owning object or a temporary wrapper.
#include <afxwin.h>

#include <cstdlib>
#include <memory>
#include <unordered_map>

namespace {

// Temporary wrappers never own their handle: it is taken away before they go.
template <class Object>
struct TempMap {
    std::unordered_map<void*, std::unique_ptr<Object>> wrappers;
    void Clear() {
        for (auto& [handle, wrapper] : wrappers) wrapper->Detach();
        wrappers.clear();
    }
    ~TempMap() { Clear(); }
};

thread_local std::unordered_map<HGDIOBJ, CGdiObject*> t_objects;
thread_local TempMap<CGdiObject> t_tempObjects;
thread_local std::unordered_map<HDC, CDC*> t_dcs;
thread_local TempMap<CDC> t_tempDcs;

}  // namespace

CGdiObject::~CGdiObject() { DeleteObject(); }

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
        if (found != t_objects.end() && found->second == this) t_objects.erase(found);
    }
    m_hObject = nullptr;
    return object;
}

BOOL CGdiObject::DeleteObject() {
    if (!m_hObject) return FALSE;
    return ::DeleteObject(Detach());
}

BOOL CGdiObject::CreateStockObject(int index) {
    // Stock objects are shared: the wrapper holds the handle but never deletes it.
    HGDIOBJ object = ::GetStockObject(index);
    if (!object || m_hObject) return FALSE;
    m_hObject = object;
    return TRUE;
}

CGdiObject* CGdiObject::MakeWrapper(HGDIOBJ object) {
    switch (::GetObjectType(object)) {
    case OBJ_FONT: return new CFont;
    case OBJ_PEN:
    case OBJ_EXTPEN: return new CPen;
    case OBJ_BRUSH: return new CBrush;
    case OBJ_BITMAP: return new CBitmap;
    case OBJ_REGION: return new CRgn;
    default: return new CGdiObject;
    }
}

CGdiObject* CGdiObject::FromHandle(HGDIOBJ object) {
    if (!object) return nullptr;
    auto owner = t_objects.find(object);
    if (owner != t_objects.end()) return owner->second;
    auto& slot = t_tempObjects.wrappers[object];
    if (!slot) {
        slot.reset(MakeWrapper(object));
        slot->m_hObject = object;
    }
    return slot.get();
}

void CGdiObject::DeleteTempMap() { t_tempObjects.Clear(); }

// lfHeight arrives in tenths of a point.
static LONG PointHeight(LONG tenths, CDC* dc) {
    int dpi = dc && dc->m_hAttribDC ? dc->GetDeviceCaps(LOGPIXELSY) : 96;
    return -std::abs(MulDiv(tenths, dpi, 720));
}

BOOL CFont::CreatePointFontIndirect(const LOGFONTA* font, CDC* dc) {
    if (!font) return FALSE;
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
    if (m_hDC) ::DeleteDC(Detach());
}

BOOL CDC::Attach(HDC dc) {
    if (!dc || m_hDC) return FALSE;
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

CDC* CDC::FromHandle(HDC dc) {
    if (!dc) return nullptr;
    auto owner = t_dcs.find(dc);
    if (owner != t_dcs.end()) return owner->second;
    auto& slot = t_tempDcs.wrappers[dc];
    if (!slot) {
        slot = std::make_unique<CDC>();
        slot->m_hDC = slot->m_hAttribDC = dc;
    }
    return slot.get();
}

void CDC::DeleteTempMap() { t_tempDcs.Clear(); }

BOOL CDC::CreateCompatibleDC(CDC* dc) { return Attach(::CreateCompatibleDC(dc ? dc->m_hDC : nullptr)); }

BOOL CDC::DeleteDC() {
    if (!m_hDC) return FALSE;
    return ::DeleteDC(Detach());
}

CGdiObject* CDC::Select(HGDIOBJ object) {
    if (!m_hDC || !object) return nullptr;
    return CGdiObject::FromHandle(::SelectObject(m_hDC, object));
}

CFont* CDC::SelectObject(CFont* font) { return static_cast<CFont*>(Select(font ? font->m_hObject : nullptr)); }
CPen* CDC::SelectObject(CPen* pen) { return static_cast<CPen*>(Select(pen ? pen->m_hObject : nullptr)); }
CBrush* CDC::SelectObject(CBrush* brush) { return static_cast<CBrush*>(Select(brush ? brush->m_hObject : nullptr)); }
CBitmap* CDC::SelectObject(CBitmap* bitmap) {
    return static_cast<CBitmap*>(Select(bitmap ? bitmap->m_hObject : nullptr));
}
CGdiObject* CDC::SelectStockObject(int index) { return Select(::GetStockObject(index)); }

CFont* CDC::GetCurrentFont() const { return CFont::FromHandle(static_cast<HFONT>(::GetCurrentObject(m_hDC, OBJ_FONT))); }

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

BOOL CBrush::CreatePatternBrush(CBitmap* bitmap) {
    return bitmap && Attach(::CreatePatternBrush(*bitmap));
}

BOOL CBitmap::CreateCompatibleBitmap(CDC* dc, int width, int height) {
    return dc && Attach(::CreateCompatibleBitmap(dc->m_hDC, width, height));
}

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

void CDC::FillSolidRect(LPCRECT rect, COLORREF color) {
    // An opaque ExtTextOut without text fills in the background colour.
    COLORREF previous = ::SetBkColor(m_hDC, color);
    ::ExtTextOut(m_hDC, 0, 0, ETO_OPAQUE, rect, nullptr, 0, nullptr);
    ::SetBkColor(m_hDC, previous);
}

void CDC::FillSolidRect(int x, int y, int width, int height, COLORREF color) {
    RECT rect{x, y, x + width, y + height};
    FillSolidRect(&rect, color);
}

void CDC::Draw3dRect(LPCRECT rect, COLORREF topLeft, COLORREF bottomRight) {
    Draw3dRect(rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top, topLeft, bottomRight);
}

void CDC::Draw3dRect(int x, int y, int width, int height, COLORREF topLeft, COLORREF bottomRight) {
    FillSolidRect(x, y, width - 1, 1, topLeft);
    FillSolidRect(x, y, 1, height - 1, topLeft);
    FillSolidRect(x + width, y, -1, height, bottomRight);
    FillSolidRect(x, y + height, width, -1, bottomRight);
}
