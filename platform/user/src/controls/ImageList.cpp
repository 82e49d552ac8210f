// Image lists: images of one size kept as 32-bit pixels with a transparency mask, drawn
// through the GDI with the mask (SRCAND) and the image (SRCPAINT); and the one drag image
// of the thread shown over a window while the mouse moves.
#include <win/error.h>
#include <win/gdidraw.h>
#include "CommonControls.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

// Images are stored one by one, each with exactly cx * cy entries in both vectors, a row after the
// other with no padding, so pixel (x, y) is entry y * cx + x. Adding and drawing index by that
// rule without checking it again, so code that changes cx or cy must drop or rebuild the images.
struct ImageListObject {
    int cx = 0;
    int cy = 0;
    UINT flags = 0;
    int grow = 4;
    // CLR_NONE means that transparent pixels are not filled, so what is already on the target can
    // show through them.
    COLORREF background = CLR_NONE;
    struct Image {
        std::vector<uint32_t> pixels;  // top-down B, G, R, x
        // One entry per pixel, nonzero where the target shows through. It may be set in a list
        // without ILC_MASK too: drawing decides by the flag whether to mask with it.
        std::vector<uint8_t> transparent;
    };
    std::vector<Image> images;
    int overlays[15] = {};
};

namespace {

// Guards the vector of lists, not what the lists hold. The mutex is not recursive, so code that
// holds it must not call Live.
std::mutex g_imageListsLock;
// The vector is never freed, so it stays usable while static objects are destroyed at exit.
// Callers hold g_imageListsLock.
std::vector<ImageListObject*>& Lists() {
    static auto* lists = new std::vector<ImageListObject*>;
    return *lists;
}

// Looks for the pointer among the registered lists and never dereferences it, so a null, foreign
// or already destroyed handle just gives false. The exported functions call this before they touch
// a list's fields.
bool Live(HIMAGELIST list) {
    std::lock_guard<std::mutex> guard(g_imageListsLock);
    return list && std::find(Lists().begin(), Lists().end(), list) != Lists().end();
}

BITMAPINFO Info32(int width, int height) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    // A negative height makes the bitmap top-down: row 0 comes first in memory, as the y * width +
    // x indexing expects.
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    return info;
}

// The pixels of a bitmap, top-down 32-bit; empty when it cannot be read.
std::vector<uint32_t> ReadBitmap(HBITMAP bitmap, int& width, int& height) {
    BITMAP header{};
    // On this failure width and height keep the caller's values, and the empty result makes
    // AddStrip refuse the bitmap.
    if (!bitmap || !GetObjectW(bitmap, sizeof header, &header) || header.bmWidth <= 0 || header.bmHeight <= 0) return {};
    width = header.bmWidth;
    height = header.bmHeight;
    std::vector<uint32_t> pixels(static_cast<size_t>(width) * static_cast<size_t>(height));
    BITMAPINFO info = Info32(width, height);
    HDC dc = GetDC(nullptr);
    int lines = GetDIBits(dc, bitmap, 0, static_cast<UINT>(height), pixels.data(), &info, DIB_RGB_COLORS);
    ReleaseDC(nullptr, dc);
    // A bitmap read only in part counts as unreadable.
    if (lines != height) return {};
    return pixels;
}

// COLORREF keeps red in the low byte, the stored pixels keep blue there. RGB(255, 128, 0) is
// 0x0080FF as a COLORREF and becomes 0xFF8000 here.
uint32_t Pixel(COLORREF c) { return (GetRValue(c) << 16) | (GetGValue(c) << 8) | GetBValue(c); }

// Adds the images of a strip; `mask` marks transparent pixels (nonzero), may be empty.
int AddStrip(HIMAGELIST list, const std::vector<uint32_t>& pixels, int width, int height,
             const std::vector<uint8_t>& mask) {
    if (!Live(list) || pixels.empty() || list->cx <= 0) return -1;
    // Only whole images count: a strip 50 wide in a list of width 16 gives 3 images, and its last
    // 2 columns are ignored.
    int count = width / list->cx;
    if (count <= 0) return -1;
    int first = static_cast<int>(list->images.size());
    for (int n = 0; n < count; ++n) {
        ImageListObject::Image image;
        // Rows that a strip lower than cy does not reach stay black and opaque; rows below cy are
        // left out by the loop's bound.
        image.pixels.assign(static_cast<size_t>(list->cx) * list->cy, 0);
        image.transparent.assign(image.pixels.size(), 0);
        for (int y = 0; y < std::min(height, list->cy); ++y)
            for (int x = 0; x < list->cx; ++x) {
                // With a width of 50 and cx of 16, pixel (3, 2) of image 1 comes from 2 * 50 + 16
                // + 3 = 119 and goes to 2 * 16 + 3 = 35. The mask is read at the same index, so it
                // must have the strip's size.
                size_t from = static_cast<size_t>(y) * width + static_cast<size_t>(n * list->cx + x);
                size_t to = static_cast<size_t>(y) * list->cx + x;
                // The top byte is no colour and is dropped.
                image.pixels[to] = pixels[from] & 0xFFFFFF;
                image.transparent[to] = mask.empty() ? 0 : mask[from];
            }
        list->images.push_back(std::move(image));
    }
    // The index of the first image added; the others follow it.
    return first;
}

// A 32-bit bitmap made from pixels.
HBITMAP MakeBitmap(HDC dc, int width, int height, const std::vector<uint32_t>& pixels) {
    // Rows of 32-bit pixels need no padding, so the whole image is copied at once; `pixels` must
    // hold exactly width * height entries. The caller deletes the bitmap.
    BITMAPINFO info = Info32(width, height);
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (bitmap && bits) std::memcpy(bits, pixels.data(), pixels.size() * 4);
    return bitmap;
}

// The drag of one thread. `saved` is set only while the image is painted on the window, whereas
// `shown` says that it should be, and stays true while a move takes the image off and paints it
// again.
struct DragState {
    HIMAGELIST image = nullptr;  // a copy of the dragged image
    POINT hotspot{};
    HWND lock = nullptr;
    // Where the pointer is, from the window's corner; the image's own corner lies up and left of
    // it by the hotspot.
    POINT at{};
    bool shown = false;
    HBITMAP saved = nullptr;  // what the image covers
    POINT savedAt{};
};
thread_local DragState t_drag;

// Puts back the pixels the image covered. It leaves `shown` alone, so that ShowDrag can paint
// again after a move, and a second call does nothing because `saved` is null by then. It needs the
// image for its size and `lock` for the window, so both must still be those of the last ShowDrag.
void HideDrag() {
    DragState& d = t_drag;
    if (!d.shown || !d.saved) return;
    HDC dc = GetDCEx(d.lock, nullptr, DCX_CACHE | DCX_WINDOW);
    HDC memory = CreateCompatibleDC(dc);
    HGDIOBJ old = SelectObject(memory, d.saved);
    BitBlt(dc, d.savedAt.x, d.savedAt.y, d.image->cx, d.image->cy, memory, 0, 0, SRCCOPY);
    SelectObject(memory, old);
    DeleteDC(memory);
    ReleaseDC(d.lock, dc);
    DeleteObject(d.saved);
    d.saved = nullptr;
}

void ShowDrag() {
    DragState& d = t_drag;
    if (!d.shown || !d.image) return;
    HDC dc = GetDCEx(d.lock, nullptr, DCX_CACHE | DCX_WINDOW);
    // With the pointer at (100, 80) and a hotspot of (8, 8) the image goes to (92, 72). The place
    // is kept for HideDrag to restore to.
    d.savedAt = POINT{d.at.x - d.hotspot.x, d.at.y - d.hotspot.y};
    d.saved = CreateCompatibleBitmap(dc, d.image->cx, d.image->cy);
    HDC memory = CreateCompatibleDC(dc);
    HGDIOBJ old = SelectObject(memory, d.saved);
    // The background must be saved before the image is drawn, or hiding would restore the image
    // itself.
    BitBlt(memory, 0, 0, d.image->cx, d.image->cy, dc, d.savedAt.x, d.savedAt.y, SRCCOPY);
    SelectObject(memory, old);
    DeleteDC(memory);
    ImageList_Draw(d.image, 0, dc, d.savedAt.x, d.savedAt.y, ILD_TRANSPARENT);
    ReleaseDC(d.lock, dc);
}

}  // namespace

HIMAGELIST ImageList_Create(int cx, int cy, UINT flags, int initial, int grow) {
    if (cx <= 0 || cy <= 0 || cx > 4096 || cy > 4096 || initial < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto* list = new ImageListObject;
    list->cx = cx;
    list->cy = cy;
    list->flags = flags;
    list->grow = std::max(1, grow);
    // Only capacity is reserved, at most 1024 images; the list starts empty whatever `initial`
    // says.
    list->images.reserve(static_cast<size_t>(std::min(initial, 1024)));
    std::lock_guard<std::mutex> guard(g_imageListsLock);
    Lists().push_back(list);
    return list;
}

// The search and the removal happen under one lock, so of two calls with the same handle only one
// gets to delete the list.
BOOL ImageList_Destroy(HIMAGELIST list) {
    {
        std::lock_guard<std::mutex> guard(g_imageListsLock);
        auto it = std::find(Lists().begin(), Lists().end(), list);
        if (!list || it == Lists().end()) return FALSE;
        Lists().erase(it);
    }
    // This thread's drag must not keep a pointer to the deleted list.
    if (t_drag.image == list) t_drag.image = nullptr;
    delete list;
    return TRUE;
}

int ImageList_GetImageCount(HIMAGELIST list) { return Live(list) ? static_cast<int>(list->images.size()) : 0; }

// Growing appends black, opaque images; shrinking drops images from the end.
BOOL ImageList_SetImageCount(HIMAGELIST list, UINT count) {
    if (!Live(list) || count > 65536) return FALSE;
    ImageListObject::Image blank;
    blank.pixels.assign(static_cast<size_t>(list->cx) * list->cy, 0);
    blank.transparent.assign(blank.pixels.size(), 0);
    list->images.resize(count, blank);
    return TRUE;
}

int ImageList_Add(HIMAGELIST list, HBITMAP image, HBITMAP mask) {
    int width = 0, height = 0;
    std::vector<uint32_t> pixels = ReadBitmap(image, width, height);
    std::vector<uint8_t> transparent;
    if (mask && Live(list) && (list->flags & ILC_MASK)) {
        int mw = 0, mh = 0;
        std::vector<uint32_t> bits = ReadBitmap(mask, mw, mh);
        // A mask of another size is ignored, which leaves the images opaque. In one that fits,
        // each pixel that is not black marks a transparent one.
        if (mw == width && mh == height) {
            transparent.resize(bits.size());
            for (size_t i = 0; i < bits.size(); ++i) transparent[i] = (bits[i] & 0xFFFFFF) != 0;
        }
    }
    return AddStrip(list, pixels, width, height, transparent);
}

int ImageList_AddMasked(HIMAGELIST list, HBITMAP image, COLORREF maskColour) {
    int width = 0, height = 0;
    std::vector<uint32_t> pixels = ReadBitmap(image, width, height);
    std::vector<uint8_t> transparent(pixels.size());
    uint32_t key = Pixel(maskColour);
    // Matching pixels keep their colour in the list; drawing blanks or fills them when it needs
    // to.
    for (size_t i = 0; i < pixels.size(); ++i) transparent[i] = (pixels[i] & 0xFFFFFF) == key;
    return AddStrip(list, pixels, width, height, transparent);
}

int ImageList_ReplaceIcon(HIMAGELIST list, int index, HICON icon) {
    // An index of -1 appends; any other must name an existing image.
    if (!Live(list) || !icon || index < -1 || index >= static_cast<int>(list->images.size())) return -1;
    // The icon drawn over black and over white: where the two differ it is transparent.
    HDC screen = GetDC(nullptr);
    HDC dc = CreateCompatibleDC(screen);
    // An opaque red pixel reads 0xFF0000 from both canvases, while an untouched one reads 0x000000
    // from the first and 0xFFFFFF from the second.
    std::vector<uint32_t> black(static_cast<size_t>(list->cx) * list->cy, 0), white(black.size(), 0xFFFFFF);
    for (auto* pixels : {&black, &white}) {
        HBITMAP bitmap = MakeBitmap(screen, list->cx, list->cy, *pixels);
        HGDIOBJ old = SelectObject(dc, bitmap);
        DrawIconEx(dc, 0, 0, icon, list->cx, list->cy, 0, nullptr, DI_NORMAL);
        // The bitmap must be out of the DC before ReadBitmap, since GetDIBits requires one that is
        // not selected.
        SelectObject(dc, old);
        int w = 0, h = 0;
        *pixels = ReadBitmap(bitmap, w, h);
        DeleteObject(bitmap);
    }
    DeleteDC(dc);
    ReleaseDC(nullptr, screen);
    // ReadBitmap returns an empty vector on failure, so this catches a canvas that could not be
    // read.
    if (black.size() != white.size() || black.empty()) return -1;
    ImageListObject::Image image;
    image.pixels = black;
    image.transparent.resize(black.size());
    for (size_t i = 0; i < black.size(); ++i) image.transparent[i] = (black[i] & 0xFFFFFF) != (white[i] & 0xFFFFFF);
    if (index == -1) {
        list->images.push_back(std::move(image));
        return static_cast<int>(list->images.size()) - 1;
    }
    list->images[static_cast<size_t>(index)] = std::move(image);
    return index;
}

BOOL ImageList_Replace(HIMAGELIST list, int index, HBITMAP image, HBITMAP mask) {
    if (!Live(list) || index < 0 || index >= static_cast<int>(list->images.size())) return FALSE;
    size_t before = list->images.size();
    // The new image is appended first and then moved into place, so a failure leaves the list as
    // it was. Replacing image 2 of 5 puts the new one at 5, moves it to 2 and cuts the list back
    // to 5; further images of a wide strip go with that cut.
    if (ImageList_Add(list, image, mask) < 0) return FALSE;
    list->images[static_cast<size_t>(index)] = std::move(list->images[before]);
    list->images.resize(before);
    return TRUE;
}

BOOL ImageList_Remove(HIMAGELIST list, int index) {
    if (!Live(list)) return FALSE;
    if (index == -1) {
        list->images.clear();
        return TRUE;
    }
    if (index < 0 || index >= static_cast<int>(list->images.size())) return FALSE;
    // The images after it move down by one index.
    list->images.erase(list->images.begin() + index);
    return TRUE;
}

BOOL ImageList_DrawEx(HIMAGELIST list, int index, HDC dc, int x, int y, int cx, int cy, COLORREF background,
                      COLORREF, UINT style) {
    if (!Live(list) || !dc || index < 0 || index >= static_cast<int>(list->images.size())) return FALSE;
    const auto& image = list->images[static_cast<size_t>(index)];
    // A size of 0 or less means the whole image; a larger one is clamped, never stretched, and a
    // smaller one shows the top left part.
    int width = cx > 0 ? std::min(cx, list->cx) : list->cx, height = cy > 0 ? std::min(cy, list->cy) : list->cy;
    bool masked = (list->flags & ILC_MASK) && !(style & ILD_MASK);
    COLORREF fill = background == CLR_DEFAULT ? list->background : background;
    // With a background to fill in, the transparent pixels get its colour below and the block is
    // copied in one step, without a mask.
    if (fill != CLR_NONE && !(style & ILD_TRANSPARENT)) masked = false;
    std::vector<uint32_t> colour(image.pixels), mask(image.pixels.size(), 0);
    bool blend = style & (ILD_BLEND25 | ILD_BLEND50);
    uint32_t highlight = Pixel(GetSysColor(COLOR_HIGHLIGHT));
    for (size_t i = 0; i < colour.size(); ++i) {
        bool clear = image.transparent[i] != 0;
        if (blend && !clear) {
            uint32_t c = colour[i];
            auto mix = [&](int shift) {
                // Each channel becomes the mean with the highlight's: 0x40 and 0xC0 give 0x80.
                // Either blend flag gives this same even mix.
                return (((c >> shift) & 0xFF) + ((highlight >> shift) & 0xFF)) / 2 << shift;
            };
            colour[i] = mix(16) | mix(8) | mix(0);
        }
        if (clear) {
            // Black in the image and white in the mask leave the target unchanged under the two
            // blits below.
            if (masked) colour[i] = 0, mask[i] = 0xFFFFFF;
            else if (fill != CLR_NONE) colour[i] = Pixel(fill);
        }
    }
    // Draws the mask itself, white where transparent, in place of the colours worked out above.
    if (style & ILD_MASK) {
        for (size_t i = 0; i < colour.size(); ++i) colour[i] = image.transparent[i] ? 0xFFFFFF : 0;
        masked = false;
    }
    HDC memory = CreateCompatibleDC(dc);
    HBITMAP bitmap = MakeBitmap(dc, list->cx, list->cy, colour);
    HGDIOBJ old = SelectObject(memory, bitmap);
    if (masked) {
        HBITMAP maskBitmap = MakeBitmap(dc, list->cx, list->cy, mask);
        HDC maskDc = CreateCompatibleDC(dc);
        HGDIOBJ oldMask = SelectObject(maskDc, maskBitmap);
        // AND keeps the target where the mask is white and blackens it where the image is opaque;
        // OR then adds the image. A target pixel 0x123456 stays under a transparent pixel and
        // becomes exactly the image's colour under an opaque one. The order matters, as OR onto an
        // unblackened target would mix the two.
        BitBlt(dc, x, y, width, height, maskDc, 0, 0, SRCAND);
        BitBlt(dc, x, y, width, height, memory, 0, 0, SRCPAINT);
        SelectObject(maskDc, oldMask);
        DeleteDC(maskDc);
        DeleteObject(maskBitmap);
    } else {
        BitBlt(dc, x, y, width, height, memory, 0, 0, SRCCOPY);
    }
    // The bitmap is deselected first, since GDI does not delete one that is selected into a DC.
    SelectObject(memory, old);
    DeleteObject(bitmap);
    DeleteDC(memory);
    return TRUE;
}

BOOL ImageList_Draw(HIMAGELIST list, int index, HDC dc, int x, int y, UINT style) {
    return ImageList_DrawEx(list, index, dc, x, y, 0, 0, CLR_DEFAULT, CLR_DEFAULT, style);
}

BOOL ImageList_GetIconSize(HIMAGELIST list, int* cx, int* cy) {
    if (!Live(list)) return FALSE;
    if (cx) *cx = list->cx;
    if (cy) *cy = list->cy;
    return TRUE;
}

BOOL ImageList_SetIconSize(HIMAGELIST list, int cx, int cy) {
    if (!Live(list) || cx <= 0 || cy <= 0 || cx > 4096 || cy > 4096) return FALSE;
    list->cx = cx;
    list->cy = cy;
    // The stored images have the old size, and indexing them by the new one would run wrong.
    list->images.clear();
    return TRUE;
}

BOOL ImageList_GetImageInfo(HIMAGELIST list, int index, IMAGEINFO* info) {
    if (!Live(list) || !info || index < 0 || index >= static_cast<int>(list->images.size())) return FALSE;
    *info = IMAGEINFO{};
    // The place the image would have in a single horizontal strip: index 2 at width 16 gives 32 to
    // 48. The other fields stay zero.
    info->rcImage = RECT{index * list->cx, 0, (index + 1) * list->cx, list->cy};
    return TRUE;
}

COLORREF ImageList_SetBkColor(HIMAGELIST list, COLORREF colour) {
    if (!Live(list)) return CLR_NONE;
    COLORREF old = list->background;
    list->background = colour;
    return old;
}

COLORREF ImageList_GetBkColor(HIMAGELIST list) { return Live(list) ? list->background : CLR_NONE; }

HICON ImageList_GetIcon(HIMAGELIST list, int index, UINT) {
    if (!Live(list) || index < 0 || index >= static_cast<int>(list->images.size())) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // The image with its mask; a list without a mask gives an icon without transparent pixels.
    const auto& image = list->images[static_cast<size_t>(index)];
    const bool masked = (list->flags & ILC_MASK) != 0;
    std::vector<uint32_t> colour(image.pixels), mask(image.pixels.size(), 0);
    for (size_t i = 0; i < colour.size(); ++i)
        if (masked && image.transparent[i]) colour[i] = 0, mask[i] = 0xFFFFFF;
    HDC screen = GetDC(nullptr);
    ICONINFO info{TRUE, 0, 0, MakeBitmap(screen, list->cx, list->cy, mask),
                  MakeBitmap(screen, list->cx, list->cy, colour)};
    ReleaseDC(nullptr, screen);
    HICON icon = info.hbmMask && info.hbmColor ? CreateIconIndirect(&info) : nullptr;
    // CreateIconIndirect copies both bitmaps, so they are deleted here whether or not it
    // succeeded.
    if (info.hbmMask) DeleteObject(info.hbmMask);
    if (info.hbmColor) DeleteObject(info.hbmColor);
    return icon;
}

HIMAGELIST ImageList_Duplicate(HIMAGELIST list) {
    if (!Live(list)) return nullptr;
    HIMAGELIST copy = ImageList_Create(list->cx, list->cy, list->flags, 0, list->grow);
    if (copy) {
        // Copies the pixels themselves, so later changes to one list do not show in the other.
        copy->images = list->images;
        copy->background = list->background;
    }
    return copy;
}

BOOL ImageList_SetOverlayImage(HIMAGELIST list, int image, int overlay) {
    if (!Live(list) || overlay < 1 || overlay > 15) return FALSE;
    list->overlays[overlay - 1] = image;
    return TRUE;
}

BOOL ImageList_BeginDrag(HIMAGELIST track, int index, int dxHotspot, int dyHotspot) {
    if (!Live(track) || index < 0 || index >= static_cast<int>(track->images.size())) return FALSE;
    // Ends this thread's earlier drag, which also takes its image off the window.
    ImageList_EndDrag();
    // The drag draws from a list of its own, so the source may change or go away meanwhile.
    // ILC_MASK is added so that the image's transparent pixels are honoured even if the source
    // list has no mask.
    HIMAGELIST copy = ImageList_Create(track->cx, track->cy, track->flags | ILC_MASK, 1, 1);
    if (!copy) return FALSE;
    copy->images.push_back(track->images[static_cast<size_t>(index)]);
    t_drag.image = copy;
    t_drag.hotspot = POINT{dxHotspot, dyHotspot};
    return TRUE;
}

void ImageList_EndDrag() {
    // Hiding comes first: HideDrag does nothing once `shown` is false, and it reads the size from
    // the image destroyed below.
    HideDrag();
    t_drag.shown = false;
    if (t_drag.image) ImageList_Destroy(t_drag.image);
    t_drag = DragState{};
}

BOOL ImageList_DragEnter(HWND lock, int x, int y) {
    if (!t_drag.image) return FALSE;
    // Must run before `lock` changes, or the saved pixels would be put back into the new window.
    HideDrag();
    t_drag.lock = lock;
    t_drag.at = POINT{x, y};
    t_drag.shown = true;
    ShowDrag();
    return TRUE;
}

BOOL ImageList_DragLeave(HWND) {
    // The image and hotspot stay, so a later ImageList_DragEnter can go on with the same drag.
    HideDrag();
    t_drag.shown = false;
    return TRUE;
}

BOOL ImageList_DragMove(int x, int y) {
    if (!t_drag.image) return FALSE;
    // The old place is restored before the image is painted at the new one, so that the pixels
    // saved next do not include the image. While the drag is hidden neither call paints, but the
    // position is still kept for the next show.
    HideDrag();
    t_drag.at = POINT{x, y};
    ShowDrag();
    return TRUE;
}

BOOL ImageList_DragShowNolock(BOOL show) {
    if (!t_drag.image) return FALSE;
    if (!show) HideDrag();
    t_drag.shown = show != 0;
    if (show) ShowDrag();
    return TRUE;
}

HIMAGELIST ImageList_GetDragImage(POINT* at, POINT* hotspot) {
    if (!t_drag.image) return nullptr;
    if (at) *at = t_drag.at;
    if (hotspot) *hotspot = t_drag.hotspot;
    // The handle still belongs to the drag: ImageList_EndDrag destroys it, so the caller must not.
    return t_drag.image;
}
