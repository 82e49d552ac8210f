// The handle table of GDI objects and device contexts, shared by every gdi source.
// A handle is a small number that maps to a shared object; a device context keeps the
// objects selected into it alive, so a deleted object lives on until it is deselected.
#pragma once

#include <win/error.h>
#include <win/gdidraw.h>

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "DrawDevice.h"
#include "KeptFontList.h"  // Presentation

namespace orv::gdi {

class FontInstance;

class GdiObject {
public:
    explicit GdiObject(DWORD type) : type_(type) {}
    virtual ~GdiObject() = default;
    DWORD Type() const { return type_; }
    HGDIOBJ Handle() const { return handle_; }
    bool IsStock() const { return stock_; }

private:
    friend class HandleTable;
    DWORD type_;
    HGDIOBJ handle_ = nullptr;
    bool stock_ = false;
    int selections_ = 0;        // device contexts holding it
    bool deletePending_ = false;  // DeleteObject while selected
};

class PenObject : public GdiObject {
public:
    explicit PenObject(const LOGPEN& pen, DWORD type = OBJ_PEN) : GdiObject(type), logPen(pen) {}
    LOGPEN logPen;
    // Pens made by ExtCreatePen (type OBJ_EXTPEN) keep their whole description here.
    DWORD extStyle = 0;  // PS_GEOMETRIC | caps | joins | style; 0 for a plain pen
    std::vector<DWORD> userStyle;
};

class BrushObject : public GdiObject {
public:
    explicit BrushObject(const LOGBRUSH& brush) : GdiObject(OBJ_BRUSH), logBrush(brush) {}
    LOGBRUSH logBrush;
    std::shared_ptr<const Surface> pattern;  // BS_PATTERN and BS_DIBPATTERN tiles, a copy
};

// A bitmap and its pixels; a DIB section's pixels are the memory the caller was given.
class BitmapObject : public GdiObject {
public:
    explicit BitmapObject(std::shared_ptr<Surface> surface, bool dibSection = false)
        : GdiObject(OBJ_BITMAP), surface(std::move(surface)), dibSection(dibSection) {}
    std::shared_ptr<Surface> surface;
    bool dibSection;
    bool bottomUp = false;  // how a DIB section's rows lie in memory
    DWORD compression = BI_RGB;
    HANDLE section = nullptr;  // the file mapping a DIB section's bits lie in, and where
    DWORD sectionOffset = 0;
};

class RegionObject : public GdiObject {
public:
    explicit RegionObject(Region region = {}) : GdiObject(OBJ_REGION), region(std::move(region)) {}
    Region region;
};

class FontObject : public GdiObject {
public:
    FontObject(const LOGFONTA& a, const LOGFONTW& w, std::shared_ptr<FontInstance> instance)
        : GdiObject(OBJ_FONT), logFontA(a), logFontW(w), instance(std::move(instance)) {}
    LOGFONTA logFontA;  // as created (a font created from a LOGFONTW gets it converted)
    LOGFONTW logFontW;
    std::shared_ptr<FontInstance> instance;
    // The same logical font on the faces that draw what this face lacks, by family (under
    // the font lock).
    std::map<std::u16string, std::shared_ptr<FontObject>> linked;
};

// An affine map: x' = x m11 + y m21 + dx, y' = x m12 + y m22 + dy (an XFORM in doubles).
struct Matrix {
    double m11 = 1, m12 = 0, m21 = 0, m22 = 1, dx = 0, dy = 0;
    static Matrix From(const XFORM& x) { return {x.eM11, x.eM12, x.eM21, x.eM22, x.eDx, x.eDy}; }
    XFORM ToXform() const;
    // This map, then `then`.
    Matrix Then(const Matrix& then) const;
    bool Invert(Matrix& inverse) const;
    void Apply(double x, double y, double& ox, double& oy) const {
        ox = x * m11 + y * m21 + dx;
        oy = x * m12 + y * m22 + dy;
    }
    bool Rotates() const { return m12 != 0 || m21 != 0; }
};

// The mapping from logical to device coordinates: world transform (GM_ADVANCED only),
// then window to viewport.
struct DcTransform {
    int mapMode = MM_TEXT;
    int graphicsMode = GM_COMPATIBLE;
    POINT windowOrg{0, 0};
    SIZE windowExt{1, 1};
    POINT viewportOrg{0, 0};
    SIZE viewportExt{1, 1};
    XFORM world{1, 0, 0, 1, 0, 0};
    // Where the device's origin lies on the pixels drawn: left of or above them for a window
    // that reaches past its back buffer's left or top edge.
    POINT deviceOrigin{0, 0};

    Matrix PageToDevice() const;
    Matrix WorldToDevice() const;  // logical (world) to device
};

// What SaveDC keeps and RestoreDC brings back.
struct DcState {
    std::shared_ptr<GdiObject> font, pen, brush, bitmap;
    COLORREF textColor = RGB(0, 0, 0);
    COLORREF bkColor = RGB(255, 255, 255);
    int bkMode = OPAQUE;
    UINT textAlign = TA_LEFT | TA_TOP | TA_NOUPDATECP;
    int rop2 = R2_COPYPEN;
    int fillMode = ALTERNATE;
    int stretchMode = BLACKONWHITE;
    int arcDirection = AD_COUNTERCLOCKWISE;
    int charExtra = 0;
    double miterLimit = 10;
    COLORREF dcBrushColor = RGB(255, 255, 255);
    COLORREF dcPenColor = RGB(0, 0, 0);
    POINT brushOrg{0, 0};
    POINT current{0, 0};  // logical
    DcTransform transform;
    std::optional<Region> clip;  // device coordinates; none: no clip region
    std::optional<Region> meta;
};

// A path being built or finished on a context (device coordinates).
struct DcPath {
    enum class Phase { None, Open, Closed } phase = Phase::None;
    DevicePath path;
    // The open figure ends at the current position although the two differ by rounding (an
    // arc's end): the next line continues that figure.
    bool endsAtCurrent = false;
};

// A device context: the screen, a memory context compatible with it, or (made by the
// printer part) a context of a printer. Every drawing call goes through `device`.
class DcObject : public GdiObject {
public:
    explicit DcObject(bool memory) : GdiObject(memory ? OBJ_MEMDC : OBJ_DC) {}
    DcObject(DWORD type, std::shared_ptr<DrawDevice> device) : GdiObject(type), device(std::move(device)) {}

    DcState state;
    std::vector<DcState> saved;
    DcPath path;
    std::shared_ptr<DrawDevice> device;  // null for a memory context without a bitmap of its own
    HWND window = nullptr;                 // the window of a window's context
    std::shared_ptr<GdiObject> keepAlive;  // the back buffer a window's context draws into
    bool drew = false;                     // whether a drawing call went through it since it was made

    // The pixels that may change: the device's bounds, the meta region and the clip region.
    Region EffectiveClip() const;
};

class HandleTable {
public:
    static HandleTable& Instance();

    // Gives the object a handle and keeps it until DeleteObject.
    HGDIOBJ Add(std::shared_ptr<GdiObject> object, bool stock = false);
    std::shared_ptr<GdiObject> Find(HGDIOBJ handle);
    template <class T>
    std::shared_ptr<T> FindAs(HGDIOBJ handle, DWORD type) {
        auto object = Find(handle);
        if (!object || object->Type() != type) return nullptr;
        return std::static_pointer_cast<T>(object);
    }
    std::shared_ptr<DcObject> FindDc(HDC dc);
    // Takes the handle out of the table; an object still selected goes when deselected.
    bool Delete(HGDIOBJ handle);
    // Moves a selection slot from one object to another, finishing pending deletions.
    void Reselect(std::shared_ptr<GdiObject>& slot, std::shared_ptr<GdiObject> object);
    size_t Count();

private:
    std::mutex mutex_;
    struct Impl;
    std::unique_ptr<Impl> impl_;
    HandleTable();
};

// The DC of a handle; null, with ERROR_INVALID_HANDLE set, for anything else.
inline std::shared_ptr<DcObject> FindDc(HDC dc) {
    auto context = HandleTable::Instance().FindDc(dc);
    if (!context) SetLastError(ERROR_INVALID_HANDLE);
    return context;
}

// The stock object of an index, created on first use; null for an unknown index.
std::shared_ptr<GdiObject> StockObject(int index);

// A font object for a logical font (`original` keeps an 8-bit LOGFONT byte for byte);
// null when no font at all can be opened.
std::shared_ptr<FontObject> MakeFontObject(const LOGFONTW& font, const LOGFONTA* original);

// The font that draws a character its face lacks: the same logical font on the installed
// face fontconfig finds with it, as linked fonts stand in; the font itself when its face
// has the character or no face does. A presentation asked for (a variation selector after
// the character) takes a face of that kind first, colour or outline, even over the font's
// own glyph. The caller holds the font lock.
std::shared_ptr<FontObject> LinkedFont(const std::shared_ptr<FontObject>& font, char32_t code,
                                       Presentation presentation = Presentation::Default);

// A new device context drawing on `device` (type OBJ_DC or OBJ_MEMDC) with the stock
// objects selected, already in the handle table.
std::shared_ptr<DcObject> NewDeviceContext(DWORD type, std::shared_ptr<DrawDevice> device);

// Selects a bitmap into a memory context, which then draws on its pixels; the previous
// bitmap's handle, or null (last error set) for a bitmap that cannot be drawn on.
HGDIOBJ SelectBitmap(DcObject& dc, std::shared_ptr<BitmapObject> bitmap);
// GetObject of a bitmap: a BITMAP, or a DIBSECTION when the buffer holds one.
int BitmapObjectInfo(const BitmapObject& bitmap, int size, LPVOID buffer);

// NULLREGION, SIMPLEREGION or COMPLEXREGION.
int RegionType(const Region& region);
// A logical rectangle of a context in device pixels (right and bottom exclusive).
Region LogicalRectRegion(const DcObject& dc, int left, int top, int right, int bottom);

// Font of a device context, or null with the last error set.
std::shared_ptr<FontInstance> SelectedFont(HDC dc);
// The selected font, or its linked font for a character its face lacks (LinkedFont).
std::shared_ptr<FontInstance> FontForCharacter(HDC dc, char32_t code);

}  // namespace orv::gdi
