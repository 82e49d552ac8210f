// Icons made from pixels: a colour image and a mask (a nonzero mask pixel is transparent),
// drawn through the GDI as the mask (SRCAND) and then the image (SRCPAINT).
#include "Icons.h"

#include <dlfcn.h>
#include <win/resources.h>
#include <win/error.h>
#include <win/handles.h>
#include <win/user.h>
#include <win/gdidraw.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace {

// The HICON given to callers is the address of one of these cast to a handle. It counts as valid
// only while that address is in Icons(), so each lookup compares addresses there before it reads
// through the pointer.
struct PixelIcon {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> colour;  // top-down B, G, R, x; black where transparent
    std::vector<uint32_t> mask;    // 0xFFFFFF where transparent, else 0
    bool shared = false;           // a module's icon, handed out by LoadIcon and never freed
};

// Guards the list below, the table of loaded module icons in LoadModuleIcon, and the lifetime of
// the icons the list points to.
std::mutex g_iconsLock;
// Allocated once and never destroyed, so that code running during static destruction can still
// look icons up. The caller must hold g_iconsLock.
std::vector<PixelIcon*>& Icons() {
    static auto* icons = new std::vector<PixelIcon*>;
    return *icons;
}

// Caps a bitmap at 4096 x 4096 x 4 bytes, or 64 MiB, and keeps the products in Scale within int:
// 4095 * 4096 is below 2^24.
constexpr int kMaxSide = 4096;

// The pixels of a bitmap as top-down 32-bit; empty when it cannot be read.
std::vector<uint32_t> Read(HBITMAP bitmap, int& width, int& height) {
    // The size is checked before anything is allocated. A null bitmap, a handle that is no bitmap,
    // and an empty or oversized one all give the empty vector, which callers take as failure.
    BITMAP header{};
    if (!bitmap || !GetObjectW(bitmap, sizeof header, &header) || header.bmWidth <= 0 || header.bmHeight <= 0 ||
        header.bmWidth > kMaxSide || header.bmHeight > kMaxSide)
        return {};
    width = header.bmWidth;
    height = header.bmHeight;
    BITMAPINFO info{};
    // A negative height asks GDI for top-down rows, so index y * width + x needs no flipping. At
    // 32 bits a row has no padding, and a monochrome bitmap is expanded to 0 or 0xFFFFFF per
    // pixel.
    info.bmiHeader = {sizeof(BITMAPINFOHEADER), width, -height, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    std::vector<uint32_t> pixels(static_cast<size_t>(width) * static_cast<size_t>(height));
    HDC dc = GetDC(nullptr);
    const int lines = GetDIBits(dc, bitmap, 0, static_cast<UINT>(height), pixels.data(), &info, DIB_RGB_COLORS);
    ReleaseDC(nullptr, dc);
    // A partial read counts as a failure, though width and height are already set by then. Callers
    // must test the vector and not the size.
    return lines == height ? pixels : std::vector<uint32_t>{};
}

// The caller owns the bitmap returned and must delete it. `pixels` must hold exactly width *
// height values, since its own length decides how much is copied into the section.
HBITMAP Make(HDC dc, int width, int height, const std::vector<uint32_t>& pixels) {
    BITMAPINFO info{};
    info.bmiHeader = {sizeof(BITMAPINFOHEADER), width, -height, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (bitmap && bits) std::memcpy(bits, pixels.data(), pixels.size() * 4);
    return bitmap;
}

// `pixels` of width x height scaled to w x h, nearest pixel.
std::vector<uint32_t> Scale(const std::vector<uint32_t>& pixels, int width, int height, int w, int h) {
    if (w == width && h == height) return pixels;
    std::vector<uint32_t> out(static_cast<size_t>(w) * static_cast<size_t>(h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            out[static_cast<size_t>(y) * w + x] =
                pixels[static_cast<size_t>(y * height / h) * width + static_cast<size_t>(x * width / w)];
    return out;
}

// The pixels of an icon resource; false when its size or keys are not sound.
bool Decode(const OrvIconResource& entry, PixelIcon& icon) {
    if (entry.width == 0 || entry.height == 0 || entry.width > 256 || entry.height > 256 || !entry.palette ||
        !entry.pixels)
        return false;
    // The palette string is a run of seven-character entries, each a key character and six hex
    // digits. An entry "rFF8000" maps 'r' to 0xFF8000, red in the high byte. A repeated key keeps
    // its last colour.
    std::map<char, uint32_t> palette;
    const size_t paletteLength = std::strlen(entry.palette);
    if (paletteLength % 7) return false;
    for (size_t at = 0; at < paletteLength; at += 7) {
        char* end = nullptr;
        const std::string hex(entry.palette + at + 1, 6);
        const unsigned long rgb = std::strtoul(hex.c_str(), &end, 16);
        // The parse must end exactly after the sixth digit. '.' cannot be a key because it marks a
        // transparent pixel in the image below.
        if (end != hex.c_str() + 6 || entry.palette[at] == '.') return false;
        palette[entry.palette[at]] = static_cast<uint32_t>(rgb);
    }
    const size_t count = size_t(entry.width) * entry.height;
    if (std::strlen(entry.pixels) != count) return false;
    icon.width = entry.width;
    icon.height = entry.height;
    // Every pixel starts out transparent and black, so the loop can skip '.' and still leave both
    // planes as DrawPixels needs them.
    icon.colour.assign(count, 0);
    icon.mask.assign(count, 0xFFFFFF);
    for (size_t i = 0; i < count; ++i) {
        if (entry.pixels[i] == '.') continue;
        auto colour = palette.find(entry.pixels[i]);
        // An undefined key fails the whole icon, with the pixels before it already written. The
        // caller must drop `icon` when this returns false.
        if (colour == palette.end()) return false;
        icon.colour[i] = colour->second;
        icon.mask[i] = 0;
    }
    return true;
}

// A copy of the pixel icon `handle`; false when it is none.
bool FindIcon(HICON handle, PixelIcon& icon) {
    // The copy is made under the lock, so drawing can go on without it even if another thread
    // destroys the icon meanwhile. System icons, which are plain numbers, are compared but not
    // dereferenced.
    std::lock_guard<std::mutex> guard(g_iconsLock);
    auto found = std::find(Icons().begin(), Icons().end(), reinterpret_cast<PixelIcon*>(handle));
    if (found == Icons().end()) return false;
    icon = **found;
    return true;
}

}  // namespace

// Copies the pixels out of the caller's bitmaps, which remain the caller's to delete. With a
// colour bitmap both must have the same size; without one the mask must be of double height.
HICON CreateIconIndirect(PICONINFO info) {
    if (!info || !info->hbmMask) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto icon = std::make_unique<PixelIcon>();
    int maskWidth = 0, maskHeight = 0;
    std::vector<uint32_t> mask = Read(info->hbmMask, maskWidth, maskHeight);
    if (mask.empty()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (info->hbmColor) {
        icon->colour = Read(info->hbmColor, icon->width, icon->height);
        if (icon->colour.empty() || icon->width != maskWidth || icon->height != maskHeight) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return nullptr;
        }
        icon->mask.resize(mask.size());
        for (size_t i = 0; i < mask.size(); ++i) {
            // Only the low 24 bits count, as the fourth byte carries no colour. A transparent
            // pixel is blackened because the SRCPAINT pass would otherwise OR its colour onto the
            // background.
            const bool clear = (mask[i] & 0xFFFFFF) != 0;
            icon->mask[i] = clear ? 0xFFFFFF : 0;
            if (clear) icon->colour[i] = 0;
        }
    } else {
        // A monochrome icon: the mask's upper half is the AND mask, its lower half the image.
        if (maskHeight < 2 || maskHeight % 2) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return nullptr;
        }
        icon->width = maskWidth;
        icon->height = maskHeight / 2;
        // A mask of 32 x 64 gives an icon of 32 x 32, so half is 1024: values 0 to 1023 are the
        // mask and 1024 to 2047 the image.
        const size_t half = static_cast<size_t>(icon->width) * static_cast<size_t>(icon->height);
        icon->mask.resize(half);
        icon->colour.resize(half);
        for (size_t i = 0; i < half; ++i) {
            icon->mask[i] = (mask[i] & 0xFFFFFF) ? 0xFFFFFF : 0;
            icon->colour[i] = mask[half + i] & 0xFFFFFF;
        }
    }
    std::lock_guard<std::mutex> guard(g_iconsLock);
    // The pointer is listed while the unique_ptr still owns it, so an exception from push_back
    // frees the icon. From release() on, the list entry stands for ownership until
    // DestroyPixelIcon.
    Icons().push_back(icon.get());
    return reinterpret_cast<HICON>(icon.release());
}

namespace orv::user {

// The return value says whose icon it is, and *drawn whether it was painted. A null dc, an
// oversized target or flags without DI_MASK and DI_IMAGE therefore give true with *drawn FALSE,
// and *drawn is untouched on false.
bool DrawPixelIcon(HDC dc, int x, int y, HICON handle, int width, int height, UINT flags, BOOL* drawn) {
    PixelIcon icon;
    if (!FindIcon(handle, icon)) return false;
    *drawn = FALSE;
    if (!dc) return true;
    // A size of 0 is the icon's own.
    if (width <= 0) width = icon.width;
    if (height <= 0) height = icon.height;
    if (width > kMaxSide || height > kMaxSide || !(flags & DI_NORMAL)) return true;
    *drawn = DrawPixels(dc, x, y, width, height, Scale(icon.colour, icon.width, icon.height, width, height),
                        Scale(icon.mask, icon.width, icon.height, width, height), flags);
    return true;
}

BOOL DrawIconGreyed(HDC dc, int x, int y, HICON handle) {
    PixelIcon icon;
    if (!FindIcon(handle, icon)) return DrawIconEx(dc, x, y, handle, 0, 0, 0, nullptr, DI_NORMAL);
    // Each pixel's lightness, lifted into the upper half so the shape stays but reads as off.
    for (uint32_t& pixel : icon.colour) {
        uint32_t r = (pixel >> 16) & 0xFF, g = (pixel >> 8) & 0xFF, b = pixel & 0xFF;
        // The weights add up to 100, so the sum is at most 25500 and the quotient at most 127.
        // Black becomes 128, white 255 and pure red 128 + 7650 / 200 = 166.
        uint32_t grey = 128 + (r * 30 + g * 59 + b * 11) / 200;
        pixel = grey << 16 | grey << 8 | grey;
    }
    // The lift above also turned the black of transparent pixels into 128 grey. It is put back to
    // 0 here, or the OR pass would tint the background around the shape.
    for (size_t i = 0; i < icon.colour.size(); ++i)
        if (icon.mask[i]) icon.colour[i] = 0;
    return DrawPixels(dc, x, y, icon.width, icon.height, icon.colour, icon.mask, DI_NORMAL);
}

SIZE IconSize(HICON handle) {
    PixelIcon icon;
    if (!FindIcon(handle, icon)) return SIZE{GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON)};
    return SIZE{icon.width, icon.height};
}

// The mask pass keeps the background where the mask is white and blackens it elsewhere; the image
// pass then ORs the colours in. Over 0x336699 an opaque green pixel gives 0, then 0x00FF00, while
// a transparent one stays 0x336699.
BOOL DrawPixels(HDC dc, int x, int y, int width, int height, const std::vector<uint32_t>& colour,
                const std::vector<uint32_t>& mask, UINT flags) {
    HDC memory = CreateCompatibleDC(dc);
    BOOL ok = memory != nullptr;
    if (ok && (flags & DI_MASK)) {
        HBITMAP bitmap = Make(dc, width, height, mask);
        HGDIOBJ old = SelectObject(memory, bitmap);
        ok = bitmap && BitBlt(dc, x, y, width, height, memory, 0, 0, SRCAND);
        // The bitmap has to be selected out before it is deleted, as GDI does not delete one that
        // a DC still holds.
        SelectObject(memory, old);
        DeleteObject(bitmap);
    }
    if (ok && (flags & DI_IMAGE)) {
        HBITMAP bitmap = Make(dc, width, height, colour);
        HGDIOBJ old = SelectObject(memory, bitmap);
        // Without the mask pass nothing has blackened the background, so the image is copied
        // outright and its transparent pixels come out black. A failed mask pass skips this one.
        ok = bitmap && BitBlt(dc, x, y, width, height, memory, 0, 0, (flags & DI_MASK) ? SRCPAINT : SRCCOPY);
        SelectObject(memory, old);
        DeleteObject(bitmap);
    }
    if (memory) DeleteDC(memory);
    return ok;
}

HICON LoadModuleIcon(HINSTANCE module, UINT id) {
    auto table = module ? reinterpret_cast<OrvIconTableFn>(dlsym(module, ORV_ICON_TABLE_EXPORT)) : nullptr;
    uint32_t count = 0;
    const OrvIconResource* entries = table ? table(&count) : nullptr;
    const OrvIconResource* end = entries ? entries + count : nullptr;
    // The binary search relies on the module's table being sorted by ascending id. Without a table
    // both ends are null, the range is empty and the search ends in the not-found branch.
    const OrvIconResource* entry =
        std::lower_bound(entries, end, id, [](const OrvIconResource& e, UINT value) { return e.id < value; });
    if (entry == end || entry->id != id) {
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return nullptr;
    }
    // One icon per module and number, as LoadIcon shares its icons.
    static auto* loaded = new std::map<std::pair<HINSTANCE, UINT>, PixelIcon*>;
    std::lock_guard<std::mutex> guard(g_iconsLock);
    // The lookup inserts a null slot when the pair is new. On a failed decode the slot is erased,
    // which ends the life of the reference `icon`, and a later call decodes again.
    PixelIcon*& icon = (*loaded)[{module, id}];
    if (!icon) {
        auto made = std::make_unique<PixelIcon>();
        if (!Decode(*entry, *made)) {
            SetLastError(ERROR_INVALID_DATA);
            loaded->erase({module, id});
            return nullptr;
        }
        made->shared = true;
        icon = made.release();
        Icons().push_back(icon);
    }
    return reinterpret_cast<HICON>(icon);
}

bool DestroyPixelIcon(HICON handle) {
    PixelIcon* icon = nullptr;
    {
        std::lock_guard<std::mutex> guard(g_iconsLock);
        auto found = std::find(Icons().begin(), Icons().end(), reinterpret_cast<PixelIcon*>(handle));
        if (found == Icons().end()) return false;
        // A shared icon is reported as handled but kept, because the table in LoadModuleIcon goes
        // on handing out the same pointer.
        if ((*found)->shared) return true;
        icon = *found;
        Icons().erase(found);
    }
    // Once out of the list no lookup can reach the icon, and drawing works on copies, so it can be
    // freed without the lock. Destroying the same handle again finds nothing and gives false.
    delete icon;
    return true;
}

}  // namespace orv::user
