// The handle table of GDI objects and device contexts, shared by every gdi source.
// A handle is a small number that maps to a shared object; a device context keeps the
// objects selected into it alive, so a deleted object lives on until it is deselected.
#pragma once

#include <windows.h>

#include <memory>
#include <mutex>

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
    explicit PenObject(const LOGPEN& pen) : GdiObject(OBJ_PEN), logPen(pen) {}
    LOGPEN logPen;
};

class BrushObject : public GdiObject {
public:
    explicit BrushObject(const LOGBRUSH& brush) : GdiObject(OBJ_BRUSH), logBrush(brush) {}
    LOGBRUSH logBrush;
};

// Pixels stay with the raster part; the table only needs the description so far.
class BitmapObject : public GdiObject {
public:
    BitmapObject(LONG width, LONG height, WORD bitsPerPixel)
        : GdiObject(OBJ_BITMAP), width(width), height(height), bitsPerPixel(bitsPerPixel) {}
    LONG width;
    LONG height;
    WORD bitsPerPixel;
};

class FontObject : public GdiObject {
public:
    FontObject(const LOGFONTA& a, const LOGFONTW& w, std::shared_ptr<FontInstance> instance)
        : GdiObject(OBJ_FONT), logFontA(a), logFontW(w), instance(std::move(instance)) {}
    LOGFONTA logFontA;  // as created (a font created from a LOGFONTW gets it converted)
    LOGFONTW logFontW;
    std::shared_ptr<FontInstance> instance;
};

// A device context: the screen or a memory context compatible with it.
class DcObject : public GdiObject {
public:
    explicit DcObject(bool memory) : GdiObject(memory ? OBJ_MEMDC : OBJ_DC) {}
    std::shared_ptr<GdiObject> font, pen, brush, bitmap;
    COLORREF textColor = RGB(0, 0, 0);
    COLORREF bkColor = RGB(255, 255, 255);
    int bkMode = OPAQUE;
    UINT textAlign = TA_LEFT | TA_TOP | TA_NOUPDATECP;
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

// The stock object of an index, created on first use; null for an unknown index.
std::shared_ptr<GdiObject> StockObject(int index);

// A font object for a logical font (`original` keeps an 8-bit LOGFONT byte for byte);
// null when no font at all can be opened.
std::shared_ptr<FontObject> MakeFontObject(const LOGFONTW& font, const LOGFONTA* original);

// Font of a device context, or null with the last error set.
std::shared_ptr<FontInstance> SelectedFont(HDC dc);

}  // namespace orv::gdi
