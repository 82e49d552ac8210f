// The engine's side of the objects a driver hook receives. Each wraps the structure the
// driver sees as its first member, so the engine services can get from the driver's
// pointer back to the engine's data; a tag after it tells a real object from a stray one.
#pragma once

#include <win/types.h>
#include <win/ddi.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace orv::ddi {

// Point kinds of a path as the engine builds one (the values GetPath reports).
constexpr BYTE kPointClose = 0x01;
constexpr BYTE kPointLine = 0x02;
constexpr BYTE kPointBezier = 0x04;
constexpr BYTE kPointMove = 0x06;

// A PATHOBJ with its points, cut into the batches that PATHOBJ_bEnum hands out: one
// batch per run of lines or of Béziers inside each figure.
struct EnginePath {
    PATHOBJ obj{};
    uint32_t tag = kTag;
    static constexpr uint32_t kTag = 0x50415448;

    struct Batch {
        FLONG flags;
        size_t first;
        ULONG count;
    };
    std::vector<POINTFIX> points;
    std::vector<Batch> batches;
    size_t cursor = 0;
    RECTFX bounds{};
    bool driverOwned = false;  // given out by CLIPOBJ_ppoGetPath, freed by EngDeletePath

    // From points in 28.4 device units and their kinds (kPoint*, kPointClose or'ed into
    // the last point of a closed figure; three kPointBezier points make one curve).
    static std::unique_ptr<EnginePath> Make(const std::vector<POINTFIX>& points, const std::vector<BYTE>& kinds);
    // The same points with every curve replaced by lines.
    static void Flatten(const std::vector<POINTFIX>& points, const std::vector<BYTE>& kinds,
                        std::vector<POINTFIX>& flatPoints, std::vector<BYTE>& flatKinds);
    static EnginePath* From(PATHOBJ* path);
};

// A CLIPOBJ over a set of non-overlapping device rectangles (right and bottom exclusive).
struct EngineClip {
    CLIPOBJ obj{};
    uint32_t tag = kTag;
    static constexpr uint32_t kTag = 0x434C4950;

    std::vector<RECTL> rects;    // top to bottom, left to right within a band
    std::vector<RECTL> ordered;  // the order of the running enumeration
    size_t cursor = 0;

    // Trivial when nothing is clipped away inside `drawing`, a rectangle when one is left.
    static std::unique_ptr<EngineClip> Make(std::vector<RECTL> rects, const RECTL& drawing);
    static EngineClip* From(CLIPOBJ* clip);
};

// A transform from one space to another (font units or world units to device pixels).
struct EngineXform {
    XFORMOBJ obj{};
    uint32_t tag = kTag;
    static constexpr uint32_t kTag = 0x58464F52;
    XFORML m{1, 0, 0, 1, 0, 0};
    static EngineXform* From(XFORMOBJ* xform);
};

// Translates source pixel values to the device's colours (red in the low byte).
struct EngineXlate {
    XLATEOBJ obj{};
    uint32_t tag = kTag;
    static constexpr uint32_t kTag = 0x584C4154;
    std::vector<ULONG> table;                   // indexed sources
    DWORD masks[3] = {0x00FF0000, 0x0000FF00, 0x000000FF};  // red, green, blue of direct sources

    // A source of `bitsPerPixel` with its palette (COLORREFs) or its channel masks.
    static std::unique_ptr<EngineXlate> Make(int bitsPerPixel, const std::vector<ULONG>& palette,
                                             const DWORD* masks);
    static EngineXlate* From(XLATEOBJ* xlate);
    ULONG Translate(ULONG pixel) const;
};

class PrinterPdev;
struct EngineSurface;

// A BRUSHOBJ. The driver's realisation lives with the brush description in the device's
// cache, so one brush is realised once however often it is used.
struct RealizedBrush;
struct EngineBrush {
    BRUSHOBJ obj{};
    uint32_t tag = kTag;
    static constexpr uint32_t kTag = 0x42525553;
    PrinterPdev* pdev = nullptr;
    RealizedBrush* realized = nullptr;  // null for a solid colour
    std::unique_ptr<uint8_t[]> memory;  // a realisation asked for without a cached brush
    static EngineBrush* From(BRUSHOBJ* brush);
};

// A brush as the device keeps it between calls: its description, its pattern surface
// and the driver's realisation.
struct RealizedBrush {
    UINT style = 0;
    COLORREF color = 0;
    COLORREF background = 0;
    ULONG hatch = 0;
    std::shared_ptr<EngineSurface> pattern;
    std::unique_ptr<EngineXlate> xlate;
    std::unique_ptr<uint8_t[]> memory;  // what the driver got from BRUSHOBJ_pvAllocRbrush
    bool tried = false;                 // DrvRealizeBrush was called
    const void* key = nullptr;          // the pattern it was made from
};

// A run of glyphs for DrvTextOut.
struct EngineString {
    STROBJ obj{};
    uint32_t tag = kTag;
    static constexpr uint32_t kTag = 0x5354524F;
    std::vector<GLYPHPOS> glyphs;
    std::u16string text;
    std::vector<std::u16string> glyphText;  // of a shaped string: see STROBJ_pwszGlyphText
    size_t cursor = 0;
    DWORD codePage = 1252;
    static EngineString* From(STROBJ* text);
};

// A font realised for the device: the FONTOBJ, its metrics and its transform.
struct EngineFont {
    FONTOBJ obj{};
    uint32_t tag = kTag;
    static constexpr uint32_t kTag = 0x464F4E54;
    std::vector<uint8_t> ifi;  // IFIMETRICS and its names
    EngineXform xform;
    const void* fileData = nullptr;
    ULONG fileSize = 0;
    std::shared_ptr<const void> keepAlive;  // the font file's bytes
    std::function<bool(ORV_FILE_IDENTITY&)> fileIdentity;
    std::function<bool(ORV_FACE_REFERENCE&)> faceReference;
    static EngineFont* From(FONTOBJ* font);
};

// A surface the engine made: the device surface of a driver, or a bitmap.
struct EngineSurface {
    SURFOBJ obj{};
    uint32_t tag = kTag;
    static constexpr uint32_t kTag = 0x53555246;
    FLONG hooks = 0;
    std::vector<uint8_t> bits;  // a bitmap's own pixels
    static EngineSurface* From(SURFOBJ* surface);
};

// Bits per pixel of a BMF_ format, 0 for a format without one.
int FormatBits(ULONG format);
ULONG FormatOfBits(int bits);

}  // namespace orv::ddi
