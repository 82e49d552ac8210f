// A small DIB section in a memory context, read back straight from its bits, and
// pictures of pixels as rows of characters: '#' black, '.' white, 'r', 'g', 'b' red,
// green and blue, '?' anything else.
#pragma once

#include <gtest/gtest.h>
#include <win/gdidraw.h>

#include <cstring>
#include <string>
#include <vector>

namespace orv::test {

// Owns a memory context with a DIB section selected into it for its whole life: tests draw through
// Dc(), and reading goes past GDI to the bits. Raw fetches a pixel value, Color turns it into a
// COLORREF, Code into a letter, and Picture joins the letters into the same row format that Rows
// builds, so a test compares two strings. Copying is disabled because the destructor frees the
// handles.
class Canvas {
public:
    Canvas(int width, int height, int bitsPerPixel, bool bottomUp = false)
        : width_(width), height_(height), bpp_(bitsPerPixel), bottomUp_(bottomUp) {
        // Room for the header and a full table of 256 colours, whatever the depth. The zeroed
        // biClrUsed stands for the full table of that depth.
        std::vector<BYTE> info(sizeof(BITMAPINFOHEADER) + 256 * sizeof(RGBQUAD));
        auto* header = reinterpret_cast<BITMAPINFOHEADER*>(info.data());
        header->biSize = sizeof(BITMAPINFOHEADER);
        header->biWidth = width;
        // A negative height makes the first row in memory the top one.
        header->biHeight = bottomUp ? height : -height;
        header->biPlanes = 1;
        header->biBitCount = static_cast<WORD>(bitsPerPixel);
        header->biCompression = BI_RGB;
        auto* colors = reinterpret_cast<RGBQUAD*>(info.data() + sizeof(BITMAPINFOHEADER));
        if (bitsPerPixel == 1) {
            colors[0] = {0, 0, 0, 0};
            colors[1] = {255, 255, 255, 0};
        } else if (bitsPerPixel <= 8) {
            // 0 black, 1 white, 2 red, 3 green, 4 blue, then colours no two alike.
            for (int i = 0; i < 256; ++i)
                colors[i] = {static_cast<BYTE>(255 - i), static_cast<BYTE>(i), static_cast<BYTE>(i), 0};
            colors[0] = {0, 0, 0, 0};
            colors[1] = {255, 255, 255, 0};
            // RGBQUAD lists blue first, so this is red.
            colors[2] = {0, 0, 255, 0};
            colors[3] = {0, 255, 0, 0};
            colors[4] = {255, 0, 0, 0};
            // Distinct entries let a colour read from the table map back to its own index. Entry
            // 0x5C, for instance, is blue 92, green 164, red 77.
            for (int i = 5; i < 256; ++i) colors[i] = {static_cast<BYTE>(i), static_cast<BYTE>(256 - i), 77, 0};
        }
        // Holds 2, 16 or 256 entries at 1, 4 or 8 bits and stays empty above that, where pixels
        // carry their colour themselves.
        palette_.assign(colors, colors + (bitsPerPixel <= 8 ? (1 << bitsPerPixel) : 0));
        dc_ = CreateCompatibleDC(nullptr);
        bitmap_ = CreateDIBSection(dc_, reinterpret_cast<BITMAPINFO*>(info.data()), DIB_RGB_COLORS, &bits_, nullptr, 0);
        EXPECT_NE(bitmap_, nullptr);
        old_ = SelectObject(dc_, bitmap_);
        Clear();
    }
    ~Canvas() {
        // The bitmap must leave the context before it can be deleted.
        SelectObject(dc_, old_);
        DeleteObject(bitmap_);
        DeleteDC(dc_);
    }
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;

    HDC Dc() const { return dc_; }
    HBITMAP Bitmap() const { return bitmap_; }
    BYTE* Bits() const { return static_cast<BYTE*>(bits_); }
    // Rows are padded to 4 bytes: 4 pixels of 24 bits take 12 bytes, 8 pixels of 1 bit take 4.
    int Stride() const { return ((width_ * bpp_ + 31) / 32) * 4; }

    // Every pixel white.
    void Clear() const { std::memset(bits_, bpp_ == 1 ? 0xFF : bpp_ <= 8 ? 1 : 0xFF, Stride() * height_); }

    // The raw pixel value, from the bits in memory.
    DWORD Raw(int x, int y) const {
        // A bottom-up section stores its last row first, so y is counted from the other end.
        const BYTE* row = Bits() + Stride() * (bottomUp_ ? height_ - 1 - y : y);
        switch (bpp_) {
        // The leftmost pixel is the highest bit: x 2 is shifted down by 5.
        case 1: return (row[x / 8] >> (7 - x % 8)) & 1;
        case 4: return (row[x / 2] >> (x % 2 ? 0 : 4)) & 15;
        case 8: return row[x];
        case 16: return row[2 * x] | row[2 * x + 1] << 8;
        case 24: return row[3 * x] | row[3 * x + 1] << 8 | DWORD(row[3 * x + 2]) << 16;
        default: {
            DWORD v;
            std::memcpy(&v, row + 4 * x, 4);
            return v;
        }
        }
    }
    COLORREF Color(int x, int y) const {
        DWORD p = Raw(x, y);
        if (bpp_ <= 8) return RGB(palette_[p].rgbRed, palette_[p].rgbGreen, palette_[p].rgbBlue);
        // The value is 0xRRGGBB with blue in the first byte, while a COLORREF keeps red lowest, so
        // the parts are taken out and put together again.
        return RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF);
    }
    char Code(int x, int y) const {
        switch (Color(x, y)) {
        case RGB(0, 0, 0): return '#';
        case RGB(255, 255, 255): return '.';
        case RGB(255, 0, 0): return 'r';
        case RGB(0, 255, 0): return 'g';
        case RGB(0, 0, 255): return 'b';
        default: return '?';
        }
    }
    std::string Picture() const {
        std::string out;
        for (int y = 0; y < height_; ++y) {
            for (int x = 0; x < width_; ++x) out += Code(x, y);
            out += '\n';
        }
        return out;
    }

private:
    int width_, height_, bpp_;
    bool bottomUp_;
    HDC dc_ = nullptr;
    HBITMAP bitmap_ = nullptr;
    HGDIOBJ old_ = nullptr;
    // Memory that belongs to the bitmap, valid only until bitmap_ is deleted.
    void* bits_ = nullptr;
    std::vector<RGBQUAD> palette_;
};

// Rows of a picture joined as Canvas::Picture gives them.
inline std::string Rows(std::initializer_list<const char*> rows) {
    std::string out;
    for (const char* row : rows) {
        out += row;
        out += '\n';
    }
    return out;
}

}  // namespace orv::test
