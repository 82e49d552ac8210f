// The handle table, stock objects, pens and brushes, and the device contexts of the
// screen and of memory.
#include "GdiObjects.h"

#include <win/handles.h>
#include <win/wstring.h>

#include <cstring>
#include <unordered_map>
#include <utility>

#include "Dib.h"
#include "FontInstance.h"

namespace orv::gdi {

// Maps handle values to shared GDI objects and builds the public object calls on top of that map.
// A creation call validates its input, makes an object and passes it to Add, which gives it a
// handle; later calls turn the handle back into a shared pointer through Find, so an object in use
// survives a concurrent delete. Selection into a device context goes through Reselect, which keeps
// the count that Delete consults: an object still selected is only marked, and leaves the table
// when its last selection ends. Stock objects are made on first request and stay in the table. The
// table's mutex guards the map, the counts and the marks.
struct HandleTable::Impl {
    // Values come from the process's one handle allocator: they are not reused soon, so a
    // stale handle misses instead of reaching a newer object, and they fit the 32-bit
    // fields of records.
    std::unordered_map<uintptr_t, std::shared_ptr<GdiObject>> objects;
};

HandleTable::HandleTable() : impl_(std::make_unique<Impl>()) {}

HandleTable& HandleTable::Instance() {
    static HandleTable* table = new HandleTable;  // outlives static objects that release handles
    return *table;
}

// Allocates the value and stores it in the object under the same lock that publishes it, so no
// lookup can return an object whose handle is still unset. The stock flag is what later makes
// Delete leave the object alone.
HGDIOBJ HandleTable::Add(std::shared_ptr<GdiObject> object, bool stock) {
    std::lock_guard<std::mutex> guard(mutex_);
    uintptr_t value = orv::AllocateHandleValue();
    object->handle_ = reinterpret_cast<HGDIOBJ>(value);
    object->stock_ = stock;
    impl_->objects[value] = object;
    return object->handle_;
}

std::shared_ptr<GdiObject> HandleTable::Find(HGDIOBJ handle) {
    std::lock_guard<std::mutex> guard(mutex_);
    auto found = impl_->objects.find(reinterpret_cast<uintptr_t>(handle));
    // An object awaiting deletion is reported as missing although it is still in the map. Its
    // handle therefore can't be selected or deleted again, while contexts that hold it go on
    // drawing with it.
    if (found == impl_->objects.end() || found->second->deletePending_) return nullptr;
    return found->second;
}

// Both context kinds share DcObject, so the type check is what makes the static cast valid. A
// handle to a pen or font gives null here, the same as an unknown handle.
std::shared_ptr<DcObject> HandleTable::FindDc(HDC dc) {
    auto object = Find(dc);
    if (!object || (object->Type() != OBJ_DC && object->Type() != OBJ_MEMDC)) return nullptr;
    return std::static_pointer_cast<DcObject>(object);
}

// Objects die outside the table's lock: a font's last reference closes its face under
// the font lock, which is taken before this one elsewhere.
bool HandleTable::Delete(HGDIOBJ handle) {
    // Declared before the guard because locals are destroyed in reverse order: the mutex is
    // released first, then the object loses this reference. Swapping the two lines would run
    // destructors under the lock.
    std::shared_ptr<GdiObject> doomed;
    std::lock_guard<std::mutex> guard(mutex_);
    auto found = impl_->objects.find(reinterpret_cast<uintptr_t>(handle));
    if (found == impl_->objects.end() || found->second->deletePending_) return false;
    // Deleting a stock object reports success and changes nothing, so callers may treat stock
    // handles like their own.
    if (found->second->stock_) return true;
    if (found->second->selections_ > 0) {
        found->second->deletePending_ = true;
    } else {
        // The reference is moved out before the erase, so erasing destroys only an empty pointer
        // and the object itself lives until doomed goes out of scope.
        doomed = std::move(found->second);
        impl_->objects.erase(found);
        orv::ReleaseHandleValue(reinterpret_cast<uintptr_t>(handle));
    }
    return true;
}

// Puts object into a context's slot and drops the slot's former occupant, finishing a deletion
// that was postponed while it was selected. Either side may be null: a null object just empties
// the slot. As in Delete, the locals that take over the old references come before the guard, so
// they are released after the lock.
void HandleTable::Reselect(std::shared_ptr<GdiObject>& slot, std::shared_ptr<GdiObject> object) {
    std::shared_ptr<GdiObject> doomed, previous;
    std::lock_guard<std::mutex> guard(mutex_);
    // The new object is counted before the old one is uncounted. Selecting the object already in
    // the slot then goes from 1 to 2 and back to 1, and never passes through zero.
    if (object) ++object->selections_;
    if (slot && --slot->selections_ == 0 && slot->deletePending_) {
        auto found = impl_->objects.find(reinterpret_cast<uintptr_t>(slot->handle_));
        if (found != impl_->objects.end()) {
            doomed = std::move(found->second);
            impl_->objects.erase(found);
            orv::ReleaseHandleValue(reinterpret_cast<uintptr_t>(slot->handle_));
        }
    }
    // The slot is replaced last because the lines above still read the old object's handle through
    // it.
    previous = std::exchange(slot, std::move(object));
}

size_t HandleTable::Count() {
    std::lock_guard<std::mutex> guard(mutex_);
    return impl_->objects.size();
}

// Makes a stock object the first time its index is asked for and returns the same one afterwards,
// so its handle stays constant. The local lock is held across creation, which prevents two threads
// from registering two objects for one index; the table's lock is taken inside it. Unknown indexes
// give null and are not remembered.
std::shared_ptr<GdiObject> StockObject(int index) {
    static std::mutex lock;
    static auto& made = *new std::unordered_map<int, std::shared_ptr<GdiObject>>;  // kept until the end
    std::lock_guard<std::mutex> guard(lock);
    auto found = made.find(index);
    if (found != made.end()) return found->second;

    std::shared_ptr<GdiObject> object;
    auto brush = [](UINT style, COLORREF color) {
        return std::make_shared<BrushObject>(LOGBRUSH{style, color, 0});
    };
    auto pen = [](UINT style, COLORREF color) {
        return std::make_shared<PenObject>(LOGPEN{style, {0, 0}, color});
    };
    auto font = [](const char16_t* face, LONG height, LONG weight, BYTE pitch) {
        LOGFONTW lf{};
        lf.lfHeight = height;
        lf.lfWeight = weight;
        lf.lfCharSet = DEFAULT_CHARSET;
        lf.lfPitchAndFamily = pitch;
        // The structure was zeroed and at most LF_FACESIZE - 1 units are copied, so the name stays
        // terminated.
        u16ncpy(lf.lfFaceName, face, LF_FACESIZE - 1);
        return MakeFontObject(lf, nullptr);
    };
    switch (index) {
    case WHITE_BRUSH: object = brush(BS_SOLID, RGB(255, 255, 255)); break;
    case LTGRAY_BRUSH: object = brush(BS_SOLID, RGB(192, 192, 192)); break;
    case GRAY_BRUSH: object = brush(BS_SOLID, RGB(128, 128, 128)); break;
    case DKGRAY_BRUSH: object = brush(BS_SOLID, RGB(64, 64, 64)); break;
    case BLACK_BRUSH: object = brush(BS_SOLID, RGB(0, 0, 0)); break;
    case NULL_BRUSH: object = brush(BS_NULL, 0); break;
    case DC_BRUSH: object = brush(BS_SOLID, RGB(255, 255, 255)); break;
    case WHITE_PEN: object = pen(PS_SOLID, RGB(255, 255, 255)); break;
    case BLACK_PEN: object = pen(PS_SOLID, RGB(0, 0, 0)); break;
    case NULL_PEN: object = pen(PS_NULL, 0); break;
    case DC_PEN: object = pen(PS_SOLID, RGB(0, 0, 0)); break;
    case SYSTEM_FONT:
    case DEVICE_DEFAULT_FONT: object = font(u"System", 16, FW_BOLD, VARIABLE_PITCH | FF_SWISS); break;
    case ANSI_VAR_FONT: object = font(u"MS Sans Serif", 13, FW_NORMAL, VARIABLE_PITCH | FF_SWISS); break;
    // A negative height asks for a character height of 11 units, while the positive heights of the
    // other fonts are cell heights.
    case DEFAULT_GUI_FONT: object = font(u"MS Shell Dlg", -11, FW_NORMAL, VARIABLE_PITCH | FF_SWISS); break;
    case OEM_FIXED_FONT:
    case ANSI_FIXED_FONT:
    case SYSTEM_FIXED_FONT: object = font(u"Courier", 12, FW_NORMAL, FIXED_PITCH | FF_MODERN); break;
    // This index is for internal callers only: GetStockObject turns away negative values before
    // they get here.
    case -1: object = std::make_shared<BitmapObject>(Surface::Make(1, 1, 1)); break;  // a memory context's first bitmap
    default: return nullptr;
    }
    if (!object) return nullptr;
    HandleTable::Instance().Add(object, true);
    made[index] = object;
    return object;
}

// Returns a shared reference, so the caller can go on using the font instance even if another font
// is selected meanwhile. A bad context and a context without a usable font both end in
// ERROR_INVALID_HANDLE.
std::shared_ptr<FontInstance> SelectedFont(HDC dc) {
    auto context = HandleTable::Instance().FindDc(dc);
    if (!context) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    auto font = std::static_pointer_cast<FontObject>(context->state.font);
    if (!font || !font->instance) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return font->instance;
}

namespace {

template <class T>
int CopyOut(const T& value, int size, LPVOID buffer) {
    // A null buffer is a size query, answered before size is looked at.
    if (!buffer) return static_cast<int>(sizeof(T));
    if (size <= 0) return 0;
    // A short buffer gets a truncated copy rather than an error: with size 8, a 16-byte LOGPEN
    // yields its first 8 bytes and the result 8. A larger buffer is filled only up to the
    // structure's own size.
    int count = std::min<int>(size, static_cast<int>(sizeof(T)));
    std::memcpy(buffer, &value, static_cast<size_t>(count));
    return count;
}

}  // namespace

}  // namespace orv::gdi

using namespace orv::gdi;

// Chooses the context slot by the object's type and swaps the object in, returning the handle that
// was there so the caller can restore it. Bitmaps and regions leave early, through functions of
// their own.
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object) {
    auto& table = HandleTable::Instance();
    auto context = table.FindDc(dc);
    auto selected = table.Find(object);
    if (!context || !selected) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    std::shared_ptr<GdiObject>* slot = nullptr;
    switch (selected->Type()) {
    case OBJ_FONT: slot = &context->state.font; break;
    case OBJ_PEN:
    case OBJ_EXTPEN: slot = &context->state.pen; break;
    case OBJ_BRUSH: slot = &context->state.brush; break;
    case OBJ_BITMAP:
        // Only memory contexts accept a bitmap. For others the slot stays null and the call ends
        // in ERROR_INVALID_PARAMETER below.
        if (context->Type() != OBJ_MEMDC) break;
        return SelectBitmap(*context, std::static_pointer_cast<BitmapObject>(selected));
    case OBJ_REGION: {
        auto region = std::static_pointer_cast<RegionObject>(selected);
        // For a region the result is the code from SelectClipRgn cast to a handle, not a previous
        // object, so it must not be selected back.
        return reinterpret_cast<HGDIOBJ>(static_cast<intptr_t>(SelectClipRgn(dc, static_cast<HRGN>(object))));
    }
    default: break;
    }
    if (!slot) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // Read before Reselect, which overwrites the slot and may drop the old object.
    HGDIOBJ previous = *slot ? (*slot)->Handle() : nullptr;
    table.Reselect(*slot, selected);
    return previous;
}

// Device contexts are refused here even though they live in the same table. TRUE does not mean the
// object is gone: it may be a stock object, or one whose removal waits until it is deselected.
BOOL DeleteObject(HGDIOBJ object) {
    auto found = HandleTable::Instance().Find(object);
    if (!found || found->Type() == OBJ_DC || found->Type() == OBJ_MEMDC) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return HandleTable::Instance().Delete(object) ? TRUE : FALSE;
}

// Shared by the A and W entry points, which differ only in the font structure they receive.
static int GetObjectCommon(HANDLE handle, int size, LPVOID buffer, bool wide) {
    auto object = HandleTable::Instance().Find(handle);
    if (!object) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    switch (object->Type()) {
    case OBJ_PEN: return CopyOut(std::static_pointer_cast<PenObject>(object)->logPen, size, buffer);
    case OBJ_BRUSH: return CopyOut(std::static_pointer_cast<BrushObject>(object)->logBrush, size, buffer);
    case OBJ_FONT: {
        auto font = std::static_pointer_cast<FontObject>(object);
        return wide ? CopyOut(font->logFontW, size, buffer) : CopyOut(font->logFontA, size, buffer);
    }
    case OBJ_EXTPEN: {
        auto pen = std::static_pointer_cast<PenObject>(object);
        size_t entries = pen->userStyle.size();
        // The structure is measured up to its style array, since the declared array length doesn't
        // match the real entry count. A pen with 3 entries needs that offset plus 12 bytes, one
        // with none just the offset.
        size_t needed = offsetof(EXTLOGPEN, elpStyleEntry) + entries * sizeof(DWORD);
        if (!buffer) return static_cast<int>(needed);
        // Unlike the fixed-size structures, an extended pen is never truncated: the buffer takes
        // all of it or the call fails.
        if (size < 0 || static_cast<size_t>(size) < needed) {
            SetLastError(ERROR_INSUFFICIENT_BUFFER);
            return 0;
        }
        EXTLOGPEN head{};
        // The style comes from extStyle, the full value given at creation, because logPen holds a
        // simplified style for user-styled and alternate pens.
        head.elpPenStyle = pen->extStyle;
        head.elpWidth = static_cast<DWORD>(pen->logPen.lopnWidth.x);
        head.elpBrushStyle = BS_SOLID;
        head.elpColor = pen->logPen.lopnColor;
        head.elpNumEntries = static_cast<DWORD>(entries);
        std::memcpy(buffer, &head, offsetof(EXTLOGPEN, elpStyleEntry));
        if (entries)
            std::memcpy(static_cast<BYTE*>(buffer) + offsetof(EXTLOGPEN, elpStyleEntry), pen->userStyle.data(),
                        entries * sizeof(DWORD));
        return static_cast<int>(needed);
    }
    case OBJ_BITMAP: return BitmapObjectInfo(*std::static_pointer_cast<BitmapObject>(object), size, buffer);
    default:
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
}

int GetObjectA(HANDLE object, int size, LPVOID buffer) { return GetObjectCommon(object, size, buffer, false); }
int GetObjectW(HANDLE object, int size, LPVOID buffer) { return GetObjectCommon(object, size, buffer, true); }

HGDIOBJ GetCurrentObject(HDC dc, UINT type) {
    auto context = HandleTable::Instance().FindDc(dc);
    if (!context) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    std::shared_ptr<GdiObject> object;
    switch (type) {
    case OBJ_FONT: object = context->state.font; break;
    case OBJ_PEN:
    case OBJ_EXTPEN: object = context->state.pen; break;
    case OBJ_BRUSH: object = context->state.brush; break;
    case OBJ_BITMAP: object = context->state.bitmap; break;
    default: SetLastError(ERROR_INVALID_PARAMETER); return nullptr;
    }
    // The handle comes from the object itself, not from a table lookup, so an object deleted while
    // selected is still reported.
    return object ? object->Handle() : nullptr;
}

DWORD GetObjectType(HGDIOBJ object) {
    auto found = HandleTable::Instance().Find(object);
    if (!found) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    return found->Type();
}

HGDIOBJ GetStockObject(int index) {
    if (index < 0) return nullptr;
    auto object = StockObject(index);
    return object ? object->Handle() : nullptr;
}

// Normalizes a copy and leaves the caller's structure untouched: the unused y is cleared and a
// negative width loses its sign, so -3 becomes 3.
HPEN CreatePenIndirect(const LOGPEN* pen) {
    if (!pen || pen->lopnStyle > PS_INSIDEFRAME) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    LOGPEN copy = *pen;
    copy.lopnWidth.y = 0;
    if (copy.lopnWidth.x < 0) copy.lopnWidth.x = -copy.lopnWidth.x;
    return static_cast<HPEN>(HandleTable::Instance().Add(std::make_shared<PenObject>(copy)));
}

HPEN CreatePen(int style, int width, COLORREF color) {
    // A negative style becomes a very large unsigned value here and fails the range check in
    // CreatePenIndirect.
    LOGPEN pen{static_cast<UINT>(style), {width, 0}, color};
    return CreatePenIndirect(&pen);
}

// The meaning of lbHatch depends on the style: a hatch index, a bitmap handle or a pointer to a
// packed DIB. For the DIB case lbColor carries the colour usage instead of a colour. The two
// pattern styles are handed on because they need a pixel copy.
HBRUSH CreateBrushIndirect(const LOGBRUSH* brush) {
    if (!brush) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    switch (brush->lbStyle) {
    case BS_SOLID:
    case BS_NULL: break;
    case BS_HATCHED:
        if (brush->lbHatch > HS_DIAGCROSS) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return nullptr;
        }
        break;
    case BS_PATTERN: return CreatePatternBrush(reinterpret_cast<HBITMAP>(brush->lbHatch));
    case BS_DIBPATTERNPT: return CreateDIBPatternBrushPt(reinterpret_cast<const void*>(brush->lbHatch), brush->lbColor);
    default: SetLastError(ERROR_INVALID_PARAMETER); return nullptr;
    }
    return static_cast<HBRUSH>(HandleTable::Instance().Add(std::make_shared<BrushObject>(*brush)));
}

HBRUSH CreateHatchBrush(int hatch, COLORREF color) {
    LOGBRUSH brush{BS_HATCHED, color, static_cast<ULONG_PTR>(hatch)};
    return CreateBrushIndirect(&brush);
}

// A pattern brush keeps a copy of the bitmap's pixels: later drawing on the bitmap
// leaves the brush as it was.
HBRUSH CreatePatternBrush(HBITMAP bitmap) {
    auto found = HandleTable::Instance().FindAs<BitmapObject>(bitmap, OBJ_BITMAP);
    if (!found) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    const Surface& from = *found->surface;
    auto copy = Surface::Make(from.width, from.height, from.bitsPerPixel);
    if (!copy) return nullptr;
    // Palette and masks are copied before the pixels, so that ConvertPixels works between two
    // surfaces of the same format.
    copy->palette = from.palette;
    std::memcpy(copy->masks, from.masks, sizeof copy->masks);
    ConvertPixels(from, *copy);
    // The bitmap's handle is kept only as the recorded lbHatch value; the brush's pixels come from
    // the copy, so the bitmap may be deleted afterwards.
    auto object = std::make_shared<BrushObject>(LOGBRUSH{BS_PATTERN, 0, reinterpret_cast<ULONG_PTR>(bitmap)});
    object->pattern = copy;
    return static_cast<HBRUSH>(HandleTable::Instance().Add(object));
}

HBRUSH CreateDIBPatternBrushPt(const void* packedDib, UINT usage) {
    DibFormat format;
    if (!packedDib || !ParseDib(static_cast<const BITMAPINFO*>(packedDib), usage, format)) {
        if (!packedDib) SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // In a packed DIB the pixels follow directly after the header and its colour data, hence the
    // headerBytes offset. They are then copied, so the brush doesn't rely on the caller's memory
    // after the return.
    Surface from = WrapDib(format, static_cast<const BYTE*>(packedDib) + format.headerBytes);
    auto copy = Surface::Make(from.width, from.height, from.bitsPerPixel);
    if (!copy) return nullptr;
    copy->palette = from.palette;
    std::memcpy(copy->masks, from.masks, sizeof copy->masks);
    ConvertPixels(from, *copy);
    auto object = std::make_shared<BrushObject>(LOGBRUSH{BS_DIBPATTERN, usage, 0});
    object->pattern = copy;
    return static_cast<HBRUSH>(HandleTable::Instance().Add(object));
}

HPEN ExtCreatePen(DWORD style, DWORD width, const LOGBRUSH* brush, DWORD styleCount, const DWORD* styles) {
    DWORD kind = style & PS_STYLE_MASK, type = style & PS_TYPE_MASK;
    bool geometric = type == PS_GEOMETRIC;
    // Cosmetic pens must have width 1, and PS_ALTERNATE is for cosmetic pens only. A user style
    // needs an array of 1 to 16 entries, while other styles must pass a count of 0. The width
    // limit keeps the later cast to LONG from turning negative. So a cosmetic pen of width 2 is
    // rejected, and a geometric one of width 2 with no style entries passes.
    bool valid = brush && (type == PS_COSMETIC || geometric) && kind <= PS_ALTERNATE &&
                 (style & PS_ENDCAP_MASK) <= PS_ENDCAP_FLAT && (style & PS_JOIN_MASK) <= PS_JOIN_MITER &&
                 (geometric || width == 1) && !(kind == PS_ALTERNATE && geometric) &&
                 (kind == PS_USERSTYLE ? styles && styleCount > 0 && styleCount <= 16 : styleCount == 0) &&
                 width <= 0x7FFFFFFF;
    if (!valid) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // User-styled and alternate pens are stored as PS_SOLID in the basic LOGPEN, whose styles end
    // at PS_INSIDEFRAME; the real style stays in extStyle. Of the brush, only the colour is kept.
    auto pen = std::make_shared<PenObject>(
        LOGPEN{kind == PS_USERSTYLE || kind == PS_ALTERNATE ? PS_SOLID : kind, {static_cast<LONG>(width), 0},
               brush->lbColor},
        OBJ_EXTPEN);
    pen->extStyle = style;
    if (kind == PS_USERSTYLE) pen->userStyle.assign(styles, styles + styleCount);
    return static_cast<HPEN>(HandleTable::Instance().Add(pen));
}

HBRUSH CreateSolidBrush(COLORREF color) {
    LOGBRUSH brush{BS_SOLID, color, 0};
    return CreateBrushIndirect(&brush);
}


// The process argument is ignored and the count covers this process's table, including device
// contexts, stock objects made so far and objects awaiting deletion. Other flags give 0.
DWORD GetGuiResources(HANDLE, DWORD flags) {
    return flags == GR_GDIOBJECTS ? static_cast<DWORD>(orv::gdi::HandleTable::Instance().Count()) : 0;
}
