// The handle table, stock objects, pens and brushes, and the device contexts of the
// screen and of memory.
#include "GdiObjects.h"

#include <cstring>
#include <unordered_map>
#include <utility>

#include "FontInstance.h"

namespace orv::gdi {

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
    if (found == impl_->objects.end() || found->second->deletePending_) return nullptr;
    return found->second;
}

std::shared_ptr<DcObject> HandleTable::FindDc(HDC dc) {
    auto object = Find(dc);
    if (!object || (object->Type() != OBJ_DC && object->Type() != OBJ_MEMDC)) return nullptr;
    return std::static_pointer_cast<DcObject>(object);
}

// Objects die outside the table's lock: a font's last reference closes its face under
// the font lock, which is taken before this one elsewhere.
bool HandleTable::Delete(HGDIOBJ handle) {
    std::shared_ptr<GdiObject> doomed;
    std::lock_guard<std::mutex> guard(mutex_);
    auto found = impl_->objects.find(reinterpret_cast<uintptr_t>(handle));
    if (found == impl_->objects.end() || found->second->deletePending_) return false;
    if (found->second->stock_) return true;
    if (found->second->selections_ > 0) {
        found->second->deletePending_ = true;
    } else {
        doomed = std::move(found->second);
        impl_->objects.erase(found);
        orv::ReleaseHandleValue(reinterpret_cast<uintptr_t>(handle));
    }
    return true;
}

void HandleTable::Reselect(std::shared_ptr<GdiObject>& slot, std::shared_ptr<GdiObject> object) {
    std::shared_ptr<GdiObject> doomed, previous;
    std::lock_guard<std::mutex> guard(mutex_);
    if (object) ++object->selections_;
    if (slot && --slot->selections_ == 0 && slot->deletePending_) {
        auto found = impl_->objects.find(reinterpret_cast<uintptr_t>(slot->handle_));
        if (found != impl_->objects.end()) {
            doomed = std::move(found->second);
            impl_->objects.erase(found);
            orv::ReleaseHandleValue(reinterpret_cast<uintptr_t>(slot->handle_));
        }
    }
    previous = std::exchange(slot, std::move(object));
}

size_t HandleTable::Count() {
    std::lock_guard<std::mutex> guard(mutex_);
    return impl_->objects.size();
}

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
    case DEFAULT_GUI_FONT: object = font(u"MS Shell Dlg", -11, FW_NORMAL, VARIABLE_PITCH | FF_SWISS); break;
    case OEM_FIXED_FONT:
    case ANSI_FIXED_FONT:
    case SYSTEM_FIXED_FONT: object = font(u"Courier", 12, FW_NORMAL, FIXED_PITCH | FF_MODERN); break;
    case -1: object = std::make_shared<BitmapObject>(1, 1, 1); break;  // a memory context's first bitmap
    default: return nullptr;
    }
    if (!object) return nullptr;
    HandleTable::Instance().Add(object, true);
    made[index] = object;
    return object;
}

std::shared_ptr<FontInstance> SelectedFont(HDC dc) {
    auto context = HandleTable::Instance().FindDc(dc);
    if (!context) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    auto font = std::static_pointer_cast<FontObject>(context->font);
    if (!font || !font->instance) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return font->instance;
}

namespace {

std::shared_ptr<DcObject> NewDc(bool memory) {
    auto dc = std::make_shared<DcObject>(memory);
    auto& table = HandleTable::Instance();
    table.Reselect(dc->font, StockObject(SYSTEM_FONT));
    table.Reselect(dc->pen, StockObject(BLACK_PEN));
    table.Reselect(dc->brush, StockObject(WHITE_BRUSH));
    if (memory) table.Reselect(dc->bitmap, StockObject(-1));
    table.Add(dc);
    return dc;
}

bool ReleaseDcObject(HDC handle) {
    auto& table = HandleTable::Instance();
    auto dc = table.FindDc(handle);
    if (!dc) {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    table.Reselect(dc->font, nullptr);
    table.Reselect(dc->pen, nullptr);
    table.Reselect(dc->brush, nullptr);
    table.Reselect(dc->bitmap, nullptr);
    return table.Delete(handle);
}

constexpr int kScreenWidth = 1920;
constexpr int kScreenHeight = 1080;
constexpr int kScreenDpi = 96;

template <class T>
int CopyOut(const T& value, int size, LPVOID buffer) {
    if (!buffer) return static_cast<int>(sizeof(T));
    if (size <= 0) return 0;
    int count = std::min<int>(size, static_cast<int>(sizeof(T)));
    std::memcpy(buffer, &value, static_cast<size_t>(count));
    return count;
}

}  // namespace

}  // namespace orv::gdi

using namespace orv::gdi;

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
    case OBJ_FONT: slot = &context->font; break;
    case OBJ_PEN: slot = &context->pen; break;
    case OBJ_BRUSH: slot = &context->brush; break;
    case OBJ_BITMAP:
        if (context->Type() != OBJ_MEMDC) break;
        slot = &context->bitmap;
        break;
    default: break;
    }
    if (!slot) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    HGDIOBJ previous = *slot ? (*slot)->Handle() : nullptr;
    table.Reselect(*slot, selected);
    return previous;
}

BOOL DeleteObject(HGDIOBJ object) {
    auto found = HandleTable::Instance().Find(object);
    if (!found || found->Type() == OBJ_DC || found->Type() == OBJ_MEMDC) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return HandleTable::Instance().Delete(object) ? TRUE : FALSE;
}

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
    case OBJ_BITMAP: {
        auto bitmap = std::static_pointer_cast<BitmapObject>(object);
        BITMAP info{};
        info.bmWidth = bitmap->width;
        info.bmHeight = bitmap->height;
        info.bmWidthBytes = ((bitmap->width * bitmap->bitsPerPixel + 15) / 16) * 2;
        info.bmPlanes = 1;
        info.bmBitsPixel = bitmap->bitsPerPixel;
        return CopyOut(info, size, buffer);
    }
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
    case OBJ_FONT: object = context->font; break;
    case OBJ_PEN: object = context->pen; break;
    case OBJ_BRUSH: object = context->brush; break;
    case OBJ_BITMAP: object = context->bitmap; break;
    default: SetLastError(ERROR_INVALID_PARAMETER); return nullptr;
    }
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
    LOGPEN pen{static_cast<UINT>(style), {width, 0}, color};
    return CreatePenIndirect(&pen);
}

HBRUSH CreateBrushIndirect(const LOGBRUSH* brush) {
    if (!brush || (brush->lbStyle != BS_SOLID && brush->lbStyle != BS_NULL && brush->lbStyle != BS_HATCHED) ||
        (brush->lbStyle == BS_HATCHED && brush->lbHatch > HS_DIAGCROSS)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return static_cast<HBRUSH>(HandleTable::Instance().Add(std::make_shared<BrushObject>(*brush)));
}

HBRUSH CreateSolidBrush(COLORREF color) {
    LOGBRUSH brush{BS_SOLID, color, 0};
    return CreateBrushIndirect(&brush);
}

// interim: every window gets a device context of the whole screen until the windowing
// part gives windows device contexts of their own.
HDC GetDC(HWND) { return static_cast<HDC>(NewDc(false)->Handle()); }

int ReleaseDC(HWND, HDC dc) {
    auto context = HandleTable::Instance().FindDc(dc);
    if (!context || context->Type() != OBJ_DC) return 0;
    return ReleaseDcObject(dc) ? 1 : 0;
}

HDC CreateCompatibleDC(HDC dc) {
    if (dc && !HandleTable::Instance().FindDc(dc)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return static_cast<HDC>(NewDc(true)->Handle());
}

BOOL DeleteDC(HDC dc) { return ReleaseDcObject(dc) ? TRUE : FALSE; }

int GetDeviceCaps(HDC dc, int index) {
    auto context = HandleTable::Instance().FindDc(dc);
    if (!context) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    switch (index) {
    case DRIVERVERSION: return 0x4000;
    case TECHNOLOGY: return DT_RASDISPLAY;
    case HORZSIZE: return MulDiv(kScreenWidth, 254, kScreenDpi * 10);
    case VERTSIZE: return MulDiv(kScreenHeight, 254, kScreenDpi * 10);
    case HORZRES:
    case DESKTOPHORZRES: return kScreenWidth;
    case VERTRES:
    case DESKTOPVERTRES: return kScreenHeight;
    case BITSPIXEL: return 32;
    case PLANES: return 1;
    case NUMBRUSHES:
    case NUMPENS:
    case NUMCOLORS: return -1;
    case NUMFONTS: return 0;
    case ASPECTX:
    case ASPECTY: return 36;
    case ASPECTXY: return 51;
    case LOGPIXELSX:
    case LOGPIXELSY: return kScreenDpi;
    case TEXTCAPS: return TC_OP_CHARACTER | TC_CP_STROKE | TC_CR_ANY | TC_SA_DOUBLE | TC_SA_INTEGER | TC_SA_CONTIN |
                          TC_EA_DOUBLE | TC_IA_ABLE | TC_UA_ABLE | TC_SO_ABLE | TC_RA_ABLE;
    case RASTERCAPS: return RC_BITBLT | RC_BITMAP64 | RC_DI_BITMAP | RC_DIBTODEV | RC_STRETCHBLT | RC_STRETCHDIB;
    case COLORRES: return 24;
    case VREFRESH: return 60;
    case BLTALIGNMENT: return 0;
    default: return 0;
    }
}

#define ORV_DC_FIELD(getter, setter, type, field, failure)          \
    type setter(HDC dc, type value) {                              \
        auto context = HandleTable::Instance().FindDc(dc);         \
        if (!context) {                                            \
            SetLastError(ERROR_INVALID_HANDLE);                    \
            return failure;                                        \
        }                                                          \
        type previous = context->field;                            \
        context->field = value;                                    \
        return previous;                                           \
    }                                                              \
    type getter(HDC dc) {                                          \
        auto context = HandleTable::Instance().FindDc(dc);         \
        if (!context) {                                            \
            SetLastError(ERROR_INVALID_HANDLE);                    \
            return failure;                                        \
        }                                                          \
        return context->field;                                     \
    }

ORV_DC_FIELD(GetTextColor, SetTextColor, COLORREF, textColor, CLR_INVALID)
ORV_DC_FIELD(GetBkColor, SetBkColor, COLORREF, bkColor, CLR_INVALID)
ORV_DC_FIELD(GetTextAlign, SetTextAlign, UINT, textAlign, GDI_ERROR)
#undef ORV_DC_FIELD

int SetBkMode(HDC dc, int mode) {
    auto context = HandleTable::Instance().FindDc(dc);
    if (!context || (mode != TRANSPARENT && mode != OPAQUE)) {
        SetLastError(context ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
        return 0;
    }
    int previous = context->bkMode;
    context->bkMode = mode;
    return previous;
}

int GetBkMode(HDC dc) {
    auto context = HandleTable::Instance().FindDc(dc);
    return context ? context->bkMode : 0;
}

int GetMapMode(HDC dc) { return HandleTable::Instance().FindDc(dc) ? MM_TEXT : 0; }
