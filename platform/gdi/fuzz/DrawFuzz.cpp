// Random drawing calls on small DIB sections: whatever the coordinates, transforms,
// pens, brushes, clips and raster operations, drawing never reads or writes outside a
// bitmap (the sanitizer watches the exactly sized pixel buffers).
#include <win/gdidraw.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

class Input {
public:
    Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    bool More() const { return at_ < size_; }
    uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
    int Small() { return static_cast<int8_t>(Byte()); }
    // Mostly small values, sometimes huge ones.
    int Coord() {
        uint8_t kind = Byte();
        int v = static_cast<int16_t>(Byte() | Byte() << 8);
        switch (kind & 3) {
        case 0: return v % 40;
        case 1: return v;
        case 2: return v * 4096;
        default: return static_cast<int>(static_cast<int8_t>(kind)) * 0x1000000;
        }
    }
    DWORD Word() { return Byte() | Byte() << 8 | Byte() << 16 | static_cast<DWORD>(Byte()) << 24; }

private:
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
};

struct Dib {
    HDC dc = nullptr;
    HBITMAP bitmap = nullptr;
    HGDIOBJ old = nullptr;
    Dib(Input& in, HDC compatible) {
        static const WORD depths[] = {1, 4, 8, 16, 24, 32};
        std::vector<BYTE> info(sizeof(BITMAPINFOHEADER) + 3 * sizeof(DWORD) + 256 * sizeof(RGBQUAD));
        auto* h = reinterpret_cast<BITMAPINFOHEADER*>(info.data());
        h->biSize = sizeof *h;
        h->biWidth = 1 + in.Byte() % 16;
        h->biHeight = (1 + in.Byte() % 16) * ((in.Byte() & 1) ? -1 : 1);
        h->biPlanes = 1;
        h->biBitCount = depths[in.Byte() % 6];
        if ((h->biBitCount == 16 || h->biBitCount == 32) && (in.Byte() & 1)) {
            h->biCompression = BI_BITFIELDS;
            DWORD masks[3] = {h->biBitCount == 16 ? 0xF800u : 0xFF0000u, h->biBitCount == 16 ? 0x07E0u : 0xFF00u,
                              h->biBitCount == 16 ? 0x001Fu : 0xFFu};
            std::memcpy(info.data() + sizeof *h, masks, sizeof masks);
        }
        uint8_t seed = in.Byte();
        for (size_t i = sizeof *h + 12; i < info.size(); ++i) info[i] = static_cast<BYTE>(i * seed + (i >> 2));
        dc = CreateCompatibleDC(compatible);
        void* bits = nullptr;
        bitmap = CreateDIBSection(dc, reinterpret_cast<BITMAPINFO*>(info.data()), DIB_RGB_COLORS, &bits, nullptr, 0);
        if (bitmap) old = SelectObject(dc, bitmap);
    }
    ~Dib() {
        if (old) SelectObject(dc, old);
        DeleteObject(bitmap);
        DeleteDC(dc);
    }
};

void Step(Input& in, HDC dc, HDC other) {
    POINT points[8];
    auto fillPoints = [&](int count) {
        for (int i = 0; i < count; ++i) points[i] = {in.Coord(), in.Coord()};
    };
    switch (in.Byte() % 40) {
    case 0: MoveToEx(dc, in.Coord(), in.Coord(), nullptr); break;
    case 1: LineTo(dc, in.Coord(), in.Coord()); break;
    case 2: Rectangle(dc, in.Coord(), in.Coord(), in.Coord(), in.Coord()); break;
    case 3: Ellipse(dc, in.Coord(), in.Coord(), in.Coord(), in.Coord()); break;
    case 4: RoundRect(dc, in.Coord(), in.Coord(), in.Coord(), in.Coord(), in.Coord(), in.Coord()); break;
    case 5: {
        int n = 2 + in.Byte() % 7;
        fillPoints(n);
        Polygon(dc, points, n);
        break;
    }
    case 6: {
        fillPoints(7);
        PolyBezier(dc, points, 7);
        break;
    }
    case 7: Arc(dc, in.Coord(), in.Coord(), in.Coord(), in.Coord(), in.Coord(), in.Coord(), in.Coord(), in.Coord()); break;
    case 8: Pie(dc, in.Coord(), in.Coord(), in.Coord(), in.Coord(), in.Coord(), in.Coord(), in.Coord(), in.Coord()); break;
    case 9: Chord(dc, in.Coord(), in.Coord(), in.Coord(), in.Coord(), in.Coord(), in.Coord(), in.Coord(), in.Coord()); break;
    case 10: PatBlt(dc, in.Coord(), in.Coord(), in.Coord(), in.Coord(), static_cast<DWORD>(in.Byte()) << 16); break;
    case 11:
        BitBlt(dc, in.Coord(), in.Coord(), in.Coord(), in.Coord(), other, in.Coord(), in.Coord(),
               static_cast<DWORD>(in.Byte()) << 16);
        break;
    case 12:
        SetStretchBltMode(dc, 1 + in.Byte() % 4);
        StretchBlt(dc, in.Coord(), in.Coord(), in.Coord(), in.Coord(), other, in.Coord(), in.Coord(), in.Coord(),
                   in.Coord(), static_cast<DWORD>(in.Byte()) << 16);
        break;
    case 13: {
        WORD maskBits[16];
        for (WORD& w : maskBits) w = static_cast<WORD>(in.Byte() | in.Byte() << 8);
        HBITMAP mask = CreateBitmap(16, 16, 1, 1, maskBits);
        MaskBlt(dc, in.Coord(), in.Coord(), in.Coord(), in.Coord(), other, in.Coord(), in.Coord(), mask, in.Coord(),
                in.Coord(), in.Word());
        DeleteObject(mask);
        break;
    }
    case 14: SetPixel(dc, in.Coord(), in.Coord(), in.Word() & 0xFFFFFF); break;
    case 15: GetPixel(dc, in.Coord(), in.Coord()); break;
    case 16: {
        HFONT font = CreateFontW(in.Coord() % 200, 0, in.Coord() % 3600, 0, FW_NORMAL + 300 * (in.Byte() & 1),
                                 in.Byte() & 1, in.Byte() & 1, in.Byte() & 1, ANSI_CHARSET, 0, 0, in.Byte() % 6, 0,
                                 u"Liberation Sans");
        HGDIOBJ old = SelectObject(dc, font);
        SetTextAlign(dc, in.Byte() & TA_MASK);
        INT dx[4] = {in.Coord(), in.Coord(), in.Coord(), in.Coord()};
        RECT r{in.Coord(), in.Coord(), in.Coord(), in.Coord()};
        ExtTextOutW(dc, in.Coord(), in.Coord(), in.Byte() & (ETO_OPAQUE | ETO_CLIPPED), &r, u"Ag\u00e9x", 4,
                    (in.Byte() & 1) ? dx : nullptr);
        SelectObject(dc, old);
        DeleteObject(font);
        break;
    }
    case 17: {
        RECT r{in.Coord(), in.Coord(), in.Coord(), in.Coord()};
        DrawTextW(dc, u"one two\tthree &four\nfive", -1, &r, in.Word());
        break;
    }
    case 18: SetMapMode(dc, 1 + in.Byte() % 8); break;
    case 19: SetWindowExtEx(dc, in.Coord(), in.Coord(), nullptr); break;
    case 20: SetViewportExtEx(dc, in.Coord(), in.Coord(), nullptr); break;
    case 21: SetViewportOrgEx(dc, in.Coord(), in.Coord(), nullptr); break;
    case 22: {
        SetGraphicsMode(dc, GM_ADVANCED);
        XFORM x{in.Small() / 8.0f, in.Small() / 8.0f, in.Small() / 8.0f, in.Small() / 8.0f,
                static_cast<FLOAT>(in.Coord()), static_cast<FLOAT>(in.Coord())};
        SetWorldTransform(dc, &x);
        break;
    }
    case 23: {
        LOGBRUSH brush{BS_SOLID, in.Word() & 0xFFFFFF, 0};
        DWORD styles[3] = {in.Word() % 50, in.Word() % 50, in.Word()};
        DWORD style = (in.Byte() & 1 ? PS_GEOMETRIC : PS_COSMETIC) | (in.Byte() % 9) |
                      ((in.Byte() % 3) << 8) | ((in.Byte() % 3) << 12);
        HPEN pen = ExtCreatePen(style, (style & PS_GEOMETRIC) ? in.Byte() : 1, &brush,
                                (style & PS_STYLE_MASK) == PS_USERSTYLE ? 3 : 0, styles);
        if (!pen) pen = CreatePen(in.Byte() % 7, in.Coord() % 64, in.Word());
        DeleteObject(SelectObject(dc, pen));
        break;
    }
    case 24: {
        HBRUSH brush = nullptr;
        switch (in.Byte() % 3) {
        case 0: brush = CreateHatchBrush(in.Byte() % 6, in.Word() & 0xFFFFFF); break;
        case 1: brush = CreateSolidBrush(in.Word() & 0xFFFFFF); break;
        default: {
            WORD bits[8];
            for (WORD& w : bits) w = static_cast<WORD>(in.Byte());
            HBITMAP tile = CreateBitmap(1 + in.Byte() % 8, 1 + in.Byte() % 8, 1, 1, bits);
            brush = CreatePatternBrush(tile);
            DeleteObject(tile);
        }
        }
        HGDIOBJ old = SelectObject(dc, brush);
        if (old != GetStockObject(WHITE_BRUSH)) DeleteObject(old);
        SetBrushOrgEx(dc, in.Coord(), in.Coord(), nullptr);
        break;
    }
    case 25: IntersectClipRect(dc, in.Coord(), in.Coord(), in.Coord(), in.Coord()); break;
    case 26: ExcludeClipRect(dc, in.Coord(), in.Coord(), in.Coord(), in.Coord()); break;
    case 27: {
        HRGN region = CreateEllipticRgn(in.Coord(), in.Coord(), in.Coord(), in.Coord());
        ExtSelectClipRgn(dc, region, 1 + in.Byte() % 5);
        DeleteObject(region);
        break;
    }
    case 28: SetMetaRgn(dc); break;
    case 29: SaveDC(dc); break;
    case 30: RestoreDC(dc, -1); break;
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
        const LONG width = 1 + in.Byte() % 8, height = (1 + in.Byte() % 8) * ((in.Byte() & 1) ? -1 : 1);
        const BYTE depth = in.Byte();
        info.h = {sizeof(BITMAPINFOHEADER), width, height, 1, depths[depth % 6], BI_RGB, 0, 0, 0, 0, 0};
        std::vector<BYTE> bits(8 * 32);
        for (BYTE& b : bits) b = in.Byte();
        // The top bit of the depth asks for run-length codes: the bits are then the codes.
        if ((depth & 0x80) && (info.h.biBitCount == 8 || info.h.biBitCount == 4)) {
            info.h.biCompression = info.h.biBitCount == 8 ? BI_RLE8 : BI_RLE4;
            info.h.biSizeImage = static_cast<DWORD>(bits.size());
        }
        if (in.Byte() & 1)
            StretchDIBits(dc, in.Coord(), in.Coord(), in.Coord(), in.Coord(), in.Small(), in.Small(), in.Small(),
                          in.Small(), bits.data(), reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS,
                          static_cast<DWORD>(in.Byte()) << 16);
        else
            SetDIBitsToDevice(dc, in.Coord(), in.Coord(), in.Byte() % 10, in.Byte() % 10, in.Small(), in.Small(),
                              in.Byte() % 10, in.Byte() % 10, bits.data(), reinterpret_cast<BITMAPINFO*>(&info),
                              DIB_RGB_COLORS);
        break;
    }
    case 38: {
        HRGN region = CreateRectRgn(in.Coord(), in.Coord(), in.Coord(), in.Coord());
        HRGN round = CreateRoundRectRgn(in.Coord(), in.Coord(), in.Coord(), in.Coord(), in.Coord(), in.Coord());
        CombineRgn(region, region, round, 1 + in.Byte() % 5);
        FrameRgn(dc, region, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)), 1 + in.Byte() % 4, 1 + in.Byte() % 4);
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

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Input in(data, size);
    Dib target(in, nullptr), source(in, nullptr);
    if (!target.bitmap || !source.bitmap) return 0;
    for (int steps = 0; in.More() && steps < 64; ++steps) Step(in, target.dc, source.dc);
    HGDIOBJ pen = SelectObject(target.dc, GetStockObject(BLACK_PEN));
    HGDIOBJ brush = SelectObject(target.dc, GetStockObject(WHITE_BRUSH));
    if (pen != GetStockObject(BLACK_PEN)) DeleteObject(pen);
    if (brush != GetStockObject(WHITE_BRUSH)) DeleteObject(brush);
    return 0;
}
