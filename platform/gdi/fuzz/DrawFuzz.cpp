// Random drawing calls on small DIB sections: whatever the coordinates, transforms,
// pens, brushes, clips and raster operations, drawing never reads or writes outside a
// bitmap (the sanitizer watches the exactly sized pixel buffers).
#include <win/gdidraw.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// The input read front to back. Every value is read into a variable of its own before a
// call takes it: the order in which a call's arguments (or an operator's operands) are
// worked out is the compiler's, and a find of a clang campaign must mean the same calls in
// the seeds test of a GCC build.
class Input {
public:
    // Keeps the pointer without copying, so the bytes must outlive the object.
    Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    bool More() const { return at_ < size_; }
    // After the end each read gives 0. A step that begins near the end therefore runs on with
    // zeros, and callers need no test of their own.
    uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
    int Small() { return static_cast<int8_t>(Byte()); }
    // Mostly small values, sometimes huge ones.
    int Coord() {
        // Three bytes are taken whatever the kind, so the values that follow do not shift when
        // only the kind changes.
        const uint8_t kind = Byte(), low = Byte(), high = Byte();
        const int v = static_cast<int16_t>(low | high << 8);
        switch (kind & 3) {
        // The remainder keeps its sign, which gives -39 to 39, in and close around bitmaps of at
        // most 16 by 16 pixels.
        case 0: return v % 40;
        case 1: return v;
        // At most 32768 * 4096 in size, which still fits an int.
        case 2: return v * 4096;
        // Takes the value from the kind byte itself: 0x7F gives 0x7F000000, near the largest int
        // but without overflow.
        default: return static_cast<int>(static_cast<int8_t>(kind)) * 0x1000000;
        }
    }
    // Fills the array from the first element to the last, which fixes the order of the reads
    // before a call gets the values.
    template <size_t N>
    std::array<int, N> Coords() {
        std::array<int, N> values;
        for (int& v : values) v = Coord();
        return values;
    }
    // The lowest byte comes first: 20 00 CC 00 in hexadecimal gives 0x00CC0020.
    DWORD Word() {
        DWORD word = 0;
        for (int shift = 0; shift < 32; shift += 8) word |= static_cast<DWORD>(Byte()) << shift;
        return word;
    }

private:
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
};

// A memory DC with a DIB section of random size, depth and colours selected into it. If the
// section cannot be created, bitmap stays null and the caller has to test for it.
struct Dib {
    HDC dc = nullptr;
    HBITMAP bitmap = nullptr;
    // The bitmap the new DC started with, put back before the section is deleted.
    HGDIOBJ old = nullptr;
    Dib(Input& in, HDC compatible) {
        static const WORD depths[] = {1, 4, 8, 16, 24, 32};
        // Room for the header, three masks and a full colour table, so that a table of 256 entries
        // fits at every depth.
        std::vector<BYTE> info(sizeof(BITMAPINFOHEADER) + 3 * sizeof(DWORD) + 256 * sizeof(RGBQUAD));
        auto* h = reinterpret_cast<BITMAPINFOHEADER*>(info.data());
        h->biSize = sizeof *h;
        h->biWidth = 1 + in.Byte() % 16;
        const int rows = 1 + in.Byte() % 16;
        // A negative height makes the rows run from the top down, so both row orders are drawn on.
        h->biHeight = (in.Byte() & 1) ? -rows : rows;
        h->biPlanes = 1;
        h->biBitCount = depths[in.Byte() % 6];
        // The extra byte is read only at 16 and 32 bits, the depths that allow masks.
        if ((h->biBitCount == 16 || h->biBitCount == 32) && (in.Byte() & 1)) {
            h->biCompression = BI_BITFIELDS;
            DWORD masks[3] = {h->biBitCount == 16 ? 0xF800u : 0xFF0000u, h->biBitCount == 16 ? 0x07E0u : 0xFF00u,
                              h->biBitCount == 16 ? 0x001Fu : 0xFFu};
            std::memcpy(info.data() + sizeof *h, masks, sizeof masks);
        }
        uint8_t seed = in.Byte();
        // Starts 12 bytes behind the header so as not to overwrite the masks. The rest is a
        // pattern worked out from a single seed byte, which spares the input a thousand bytes of
        // colours.
        for (size_t i = sizeof *h + 12; i < info.size(); ++i) info[i] = static_cast<BYTE>(i * seed + (i >> 2));
        dc = CreateCompatibleDC(compatible);
        void* bits = nullptr;
        bitmap = CreateDIBSection(dc, reinterpret_cast<BITMAPINFO*>(info.data()), DIB_RGB_COLORS, &bits, nullptr, 0);
        if (bitmap) old = SelectObject(dc, bitmap);
    }
    ~Dib() {
        // The order matters: a bitmap cannot be deleted while it is selected, so the old one goes
        // back first, then the section is deleted and then the DC.
        if (old) SelectObject(dc, old);
        DeleteObject(bitmap);
        DeleteDC(dc);
    }
};

// Performs one operation chosen by the next byte. Whatever it sets in the DC stays for the steps
// after it, which is how odd combinations arise. Saved inputs depend on the case numbers and on
// the order and number of reads, so changing either gives them another meaning.
void Step(Input& in, HDC dc, HDC other) {
    // Eight is the most that a case fills: the polygon takes 2 to 8 points and the curve 7.
    POINT points[8];
    auto fillPoints = [&](int count) {
        for (int i = 0; i < count; ++i) {
            const int x = in.Coord(), y = in.Coord();
            points[i] = {x, y};
        }
    };
    // Case 39 is the default branch, so every byte leads to an operation.
    const int kind = in.Byte() % 40;
    switch (kind) {
    case 0: {
        const auto [x, y] = in.Coords<2>();
        MoveToEx(dc, x, y, nullptr);
        break;
    }
    case 1: {
        const auto [x, y] = in.Coords<2>();
        LineTo(dc, x, y);
        break;
    }
    case 2: {
        const auto c = in.Coords<4>();
        Rectangle(dc, c[0], c[1], c[2], c[3]);
        break;
    }
    case 3: {
        const auto c = in.Coords<4>();
        Ellipse(dc, c[0], c[1], c[2], c[3]);
        break;
    }
    case 4: {
        const auto c = in.Coords<6>();
        RoundRect(dc, c[0], c[1], c[2], c[3], c[4], c[5]);
        break;
    }
    case 5: {
        int n = 2 + in.Byte() % 7;
        fillPoints(n);
        Polygon(dc, points, n);
        break;
    }
    case 6: {
        // One starting point and three more for each of two curves.
        fillPoints(7);
        PolyBezier(dc, points, 7);
        break;
    }
    case 7:
    case 8:
    case 9: {
        const auto c = in.Coords<8>();
        if (kind == 7) Arc(dc, c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7]);
        if (kind == 8) Pie(dc, c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7]);
        if (kind == 9) Chord(dc, c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7]);
        break;
    }
    case 10: {
        const auto c = in.Coords<4>();
        // The byte becomes the raster operation's index in bits 16 to 23, so 0xF0 gives 0x00F00000
        // and all 256 operations can occur.
        const DWORD rop = static_cast<DWORD>(in.Byte()) << 16;
        PatBlt(dc, c[0], c[1], c[2], c[3], rop);
        break;
    }
    case 11: {
        const auto c = in.Coords<6>();
        const DWORD rop = static_cast<DWORD>(in.Byte()) << 16;
        BitBlt(dc, c[0], c[1], c[2], c[3], other, c[4], c[5], rop);
        break;
    }
    case 12: {
        SetStretchBltMode(dc, 1 + in.Byte() % 4);
        const auto c = in.Coords<8>();
        const DWORD rop = static_cast<DWORD>(in.Byte()) << 16;
        StretchBlt(dc, c[0], c[1], c[2], c[3], other, c[4], c[5], c[6], c[7], rop);
        break;
    }
    case 13: {
        // Sixteen rows of sixteen one-bit pixels, one WORD to the row, which is just what
        // CreateBitmap reads below.
        WORD maskBits[16];
        for (WORD& w : maskBits) {
            const uint8_t low = in.Byte(), high = in.Byte();
            w = static_cast<WORD>(low | high << 8);
        }
        HBITMAP mask = CreateBitmap(16, 16, 1, 1, maskBits);
        const auto c = in.Coords<8>();
        // All four bytes are random because MaskBlt takes two operations, one for set and one for
        // clear mask bits.
        const DWORD rop4 = in.Word();
        MaskBlt(dc, c[0], c[1], c[2], c[3], other, c[4], c[5], mask, c[6], c[7], rop4);
        DeleteObject(mask);
        break;
    }
    case 14: {
        const auto [x, y] = in.Coords<2>();
        // Clearing the top byte leaves a plain RGB value.
        SetPixel(dc, x, y, in.Word() & 0xFFFFFF);
        break;
    }
    case 15: {
        const auto [x, y] = in.Coords<2>();
        GetPixel(dc, x, y);
        break;
    }
    case 16: {
        // Limits the height to 199 either way and the angle to less than a full turn in tenths of
        // a degree.
        const int height = in.Coord() % 200, escapement = in.Coord() % 3600;
        const int weight = FW_NORMAL + 300 * (in.Byte() & 1);
        const DWORD italic = in.Byte() & 1, underline = in.Byte() & 1, strikeOut = in.Byte() & 1;
        const DWORD quality = in.Byte() % 6;
        HFONT font = CreateFontW(height, 0, escapement, 0, weight, italic, underline, strikeOut, ANSI_CHARSET, 0, 0,
                                 quality, 0, u"Liberation Sans");
        HGDIOBJ old = SelectObject(dc, font);
        SetTextAlign(dc, in.Byte() & TA_MASK);
        // Values in braces are worked out from left to right, so these reads keep their order
        // without variables of their own. There is one advance for each of the four characters.
        INT dx[4] = {in.Coord(), in.Coord(), in.Coord(), in.Coord()};
        RECT r{in.Coord(), in.Coord(), in.Coord(), in.Coord()};
        const auto [x, y] = in.Coords<2>();
        const UINT options = in.Byte() & (ETO_OPAQUE | ETO_CLIPPED);
        const bool spaced = in.Byte() & 1;
        ExtTextOutW(dc, x, y, options, &r, u"Ag\u00e9x", 4, spaced ? dx : nullptr);
        // The font must leave the DC before it can be deleted.
        SelectObject(dc, old);
        DeleteObject(font);
        break;
    }
    case 17: {
        RECT r{in.Coord(), in.Coord(), in.Coord(), in.Coord()};
        // The format flags are fully random, and some of them make the call write the rectangle,
        // which is a local for that reason too.
        DrawTextW(dc, u"one two\tthree &four\nfive", -1, &r, in.Word());
        break;
    }
    case 18: SetMapMode(dc, 1 + in.Byte() % 8); break;
    case 19:
    case 20:
    case 21: {
        const auto [x, y] = in.Coords<2>();
        if (kind == 19) SetWindowExtEx(dc, x, y, nullptr);
        if (kind == 20) SetViewportExtEx(dc, x, y, nullptr);
        if (kind == 21) SetViewportOrgEx(dc, x, y, nullptr);
        break;
    }
    case 22: {
        // World transforms are accepted only in the advanced mode.
        SetGraphicsMode(dc, GM_ADVANCED);
        // The factors run from -16 to 15.875 in steps of an eighth, so mirrored, sheared and
        // singular matrices all occur.
        XFORM x{in.Small() / 8.0f, in.Small() / 8.0f, in.Small() / 8.0f, in.Small() / 8.0f,
                static_cast<FLOAT>(in.Coord()), static_cast<FLOAT>(in.Coord())};
        SetWorldTransform(dc, &x);
        break;
    }
    case 23: {
        LOGBRUSH brush{BS_SOLID, in.Word() & 0xFFFFFF, 0};
        DWORD styles[3] = {in.Word() % 50, in.Word() % 50, in.Word()};
        // Declarators are worked out one after the other, so the bytes go to type, dash, cap and
        // join in this order. The shifts put cap and join into their own fields of the style.
        const DWORD type = in.Byte() & 1 ? PS_GEOMETRIC : PS_COSMETIC, dash = in.Byte() % 9,
                    cap = (in.Byte() % 3) << 8, join = (in.Byte() % 3) << 12;
        const DWORD style = type | dash | cap | join;
        // A cosmetic pen must have width 1, and dash lengths may be passed only with PS_USERSTYLE.
        // Other values would just be refused.
        HPEN pen = ExtCreatePen(style, (style & PS_GEOMETRIC) ? in.Byte() : 1, &brush,
                                (style & PS_STYLE_MASK) == PS_USERSTYLE ? 3 : 0, styles);
        // Some combinations of the random style bits are refused, and a simple pen then takes
        // their place so that the step still changes the pen.
        if (!pen) {
            const int simpleStyle = in.Byte() % 7, width = in.Coord() % 64;
            pen = CreatePen(simpleStyle, width, in.Word());
        }
        // Deletes the pen that was selected before, which is free once the new one is in.
        DeleteObject(SelectObject(dc, pen));
        break;
    }
    case 24: {
        HBRUSH brush = nullptr;
        switch (in.Byte() % 3) {
        case 0: {
            const int hatch = in.Byte() % 6;
            brush = CreateHatchBrush(hatch, in.Word() & 0xFFFFFF);
            break;
        }
        case 1: brush = CreateSolidBrush(in.Word() & 0xFFFFFF); break;
        default: {
            // One WORD for each row, enough for the largest tile of 8 by 8.
            WORD bits[8];
            for (WORD& w : bits) w = static_cast<WORD>(in.Byte());
            const int width = 1 + in.Byte() % 8, height = 1 + in.Byte() % 8;
            HBITMAP tile = CreateBitmap(width, height, 1, 1, bits);
            brush = CreatePatternBrush(tile);
            // The brush has its own copy of the pattern, so the tile can go at once.
            DeleteObject(tile);
        }
        }
        HGDIOBJ old = SelectObject(dc, brush);
        if (old != GetStockObject(WHITE_BRUSH)) DeleteObject(old);
        const auto [x, y] = in.Coords<2>();
        SetBrushOrgEx(dc, x, y, nullptr);
        break;
    }
    case 25: {
        const auto c = in.Coords<4>();
        IntersectClipRect(dc, c[0], c[1], c[2], c[3]);
        break;
    }
    case 26: {
        const auto c = in.Coords<4>();
        ExcludeClipRect(dc, c[0], c[1], c[2], c[3]);
        break;
    }
    case 27: {
        const auto c = in.Coords<4>();
        HRGN region = CreateEllipticRgn(c[0], c[1], c[2], c[3]);
        ExtSelectClipRgn(dc, region, 1 + in.Byte() % 5);
        // The DC took a copy of the region, so this one is still the caller's to delete.
        DeleteObject(region);
        break;
    }
    case 28: SetMetaRgn(dc); break;
    case 29: SaveDC(dc); break;
    // Nothing pairs this with a SaveDC. Without a saved state the call fails and changes nothing.
    case 30: RestoreDC(dc, -1); break;
    // Drawing calls after this are recorded into the path instead of being painted until the path
    // is ended. Opening, ending and using it are separate steps, so they also come in the wrong
    // order.
    case 31: BeginPath(dc); break;
    case 32: EndPath(dc); break;
    case 33: StrokeAndFillPath(dc); break;
    case 34: WidenPath(dc); break;
    case 35: SelectClipPath(dc, 1 + in.Byte() % 5); break;
    case 36: SetROP2(dc, 1 + in.Byte() % 16); break;
    case 37: {
        struct {
            BITMAPINFOHEADER h;
            RGBQUAD colors[256];
        } info{};
        static const WORD depths[] = {1, 4, 8, 16, 24, 32};
        const LONG width = 1 + in.Byte() % 8, rows = 1 + in.Byte() % 8, height = (in.Byte() & 1) ? -rows : rows;
        // Kept whole because its top bit is needed again after the remainder has picked the depth.
        const BYTE depth = in.Byte();
        info.h = {sizeof(BITMAPINFOHEADER), width, height, 1, depths[depth % 6], BI_RGB, 0, 0, 0, 0, 0};
        // Eight rows of 32 bytes, the largest image possible here: 8 pixels of 4 bytes in each
        // row.
        std::vector<BYTE> bits(8 * 32);
        for (BYTE& b : bits) b = in.Byte();
        // The top bit of the depth asks for run-length codes: the bits are then the codes.
        if ((depth & 0x80) && (info.h.biBitCount == 8 || info.h.biBitCount == 4)) {
            info.h.biCompression = info.h.biBitCount == 8 ? BI_RLE8 : BI_RLE4;
            // The length of run-length codes does not follow from the image size, so it has to be
            // stated.
            info.h.biSizeImage = static_cast<DWORD>(bits.size());
        }
        if (in.Byte() & 1) {
            const auto c = in.Coords<4>();
            // Source positions and sizes may be negative or lie beyond the image of at most 8 by
            // 8.
            const int xSrc = in.Small(), ySrc = in.Small(), srcWidth = in.Small(), srcHeight = in.Small();
            const DWORD rop = static_cast<DWORD>(in.Byte()) << 16;
            StretchDIBits(dc, c[0], c[1], c[2], c[3], xSrc, ySrc, srcWidth, srcHeight, bits.data(),
                          reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS, rop);
        } else {
            const auto [x, y] = in.Coords<2>();
            const DWORD w = in.Byte() % 10, h = in.Byte() % 10;
            const int xSrc = in.Small(), ySrc = in.Small();
            // Up to 9 for both, so the band of rows can start or end outside the image.
            const UINT start = in.Byte() % 10, lines = in.Byte() % 10;
            SetDIBitsToDevice(dc, x, y, w, h, xSrc, ySrc, start, lines, bits.data(), reinterpret_cast<BITMAPINFO*>(&info),
                              DIB_RGB_COLORS);
        }
        break;
    }
    case 38: {
        const auto r = in.Coords<4>();
        HRGN region = CreateRectRgn(r[0], r[1], r[2], r[3]);
        const auto c = in.Coords<6>();
        HRGN round = CreateRoundRectRgn(c[0], c[1], c[2], c[3], c[4], c[5]);
        // The first region is source and destination at once, which CombineRgn allows.
        CombineRgn(region, region, round, 1 + in.Byte() % 5);
        const int frameWidth = 1 + in.Byte() % 4, frameHeight = 1 + in.Byte() % 4;
        FrameRgn(dc, region, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)), frameWidth, frameHeight);
        PaintRgn(dc, region);
        InvertRgn(dc, region);
        DeleteObject(region);
        DeleteObject(round);
        break;
    }
    default: {
        RECT r{in.Coord(), in.Coord(), in.Coord(), in.Coord()};
        DrawFocusRect(dc, &r);
        InvertRect(dc, &r);
        break;
    }
    }
}

}  // namespace

// Runs one input from fresh bitmaps, so no drawing state carries over to the next. Both bitmaps
// are described by the first bytes and the steps use what is left.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Input in(data, size);
    // The target is built before the source, and each takes its bytes in turn.
    Dib target(in, nullptr), source(in, nullptr);
    // The destructors still release whatever was created.
    if (!target.bitmap || !source.bitmap) return 0;
    // At most 64 steps, which bounds the time a long input can take.
    for (int steps = 0; in.More() && steps < 64; ++steps) Step(in, target.dc, source.dc);
    // Stock objects go in so that the last pen and brush of the steps come out and can be deleted.
    // Otherwise each run would leave two objects behind in a process that makes very many runs.
    HGDIOBJ pen = SelectObject(target.dc, GetStockObject(BLACK_PEN));
    HGDIOBJ brush = SelectObject(target.dc, GetStockObject(WHITE_BRUSH));
    if (pen != GetStockObject(BLACK_PEN)) DeleteObject(pen);
    if (brush != GetStockObject(WHITE_BRUSH)) DeleteObject(brush);
    return 0;
}
