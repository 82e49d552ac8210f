// Text objects and the current font as the graphics state flushes them.
#include "PdfFile.h"

#include <ArrayUtil.h>
#include <NumberText.h>

#include <BitmapUtil.h>

#include <cmath>
#include <cstring>
#include <numbers>

// The request goes into req_ even when write is 0. BT goes out only with write set, and only if
// the output has no text object open. written_ changes after Printf succeeds, so a failed write
// leaves it matching the output.
BOOL CPdfFile::BeginText(BOOL write) {
    req_.inText = 1;
    if (!write || written_.inText) return 1;
    if (!Printf("BT\n")) return 0;
    written_.inText = 1;
    // BT resets the text and line matrices, so the position known to the output is the origin
    // again.
    written_.textX = 0;
    written_.textY = 0;
    procSet_ |= kProcSetText;
    return 1;
}

BOOL CPdfFile::EndText(BOOL write) {
    req_.inText = 0;
    if (!write || !written_.inText) return 1;
    if (!Printf("ET\n")) return 0;
    written_.inText = 0;
    return 1;
}

void CPdfFile::SetTextAngle(double tenths) {
    req_.angle = tenths;
    // Tenths of a degree become radians: 900 gives 900 * pi / 1800 = pi / 2.
    SinCosSnapped(tenths * std::numbers::pi / 1800.0, &req_.sine, &req_.cosine);
}

BOOL CPdfFile::SetFont(int fontIndex, int synthIndex, double size, double angle, const double* scale,
                       BOOL justBegan, BOOL write) {
    req_.fontIndex = fontIndex;
    req_.synthPart = synthIndex;
    req_.fontSize = size;
    SetTextAngle(angle);
    req_.scale[0] = scale ? scale[0] : 1.0;
    req_.scale[1] = scale ? scale[1] : 1.0;
    if (!write || fontIndex < 0) return 1;
    if (written_.fontIndex != fontIndex || written_.synthPart != synthIndex || written_.fontSize != size) {
        // A font the document does not have would be named without a resource.
        const CPdfFont* font = GetFont(fontIndex);
        if (font == nullptr || synthIndex >= static_cast<int>(font->synthFonts.size())) return 0;
        char number[NUMBER_TEXT_SIZE];
        FormatFixed6(size, number);
        BOOL ok = synthIndex < 0 ? Printf("/F%d %s Tf\n", fontIndex + 1, number)
                                 : Printf("/F%d+%d %s Tf\n", fontIndex + 1, synthIndex + 1, number);
        if (!ok) return 0;
        written_.fontIndex = fontIndex;
        written_.synthPart = synthIndex;
        written_.fontSize = size;
        // The high half holds the font and the low half the synthesized part. The casts through
        // short and WORD keep -1 from spilling into the font's half: font 2 with no part gives
        // 0x0002FFFF.
        DWORD entry = static_cast<DWORD>(fontIndex) << 16 | static_cast<WORD>(static_cast<short>(synthIndex));
        if (IndexOfDWord(pageFonts_.GetData(), static_cast<int>(pageFonts_.GetSize()), entry) < 0) pageFonts_.Add(entry);
        // The character spacing of the text is measured with this font's widths: without
        // them the text would be spaced with another font's.
        if (!SelectMetricsFont(fontIndex, nullptr)) return 0;
    }
    if (written_.angle != req_.angle || std::memcmp(written_.scale, req_.scale, sizeof req_.scale) != 0 ||
        written_.italicSim != req_.italicSim) {
        // Restarting the text object discards the old matrix, which may still hold a rotation or
        // scale. A caller that has just begun one already has a fresh matrix and skips this.
        if (!justBegan && (!EndText(1) || !BeginText(1))) return 0;
        if (req_.IsUprightText() && !Printf("1 0 0 1 0 0 Tm ")) return 0;
        written_.angle = req_.angle;
        written_.sine = req_.sine;
        written_.cosine = req_.cosine;
        written_.scale[0] = req_.scale[0];
        written_.scale[1] = req_.scale[1];
        written_.italicSim = req_.italicSim;
    }
    return SetTextRenderMode(req_.renderMode, write);
}
