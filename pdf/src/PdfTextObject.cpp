// Text objects and the current font as the graphics state flushes them.
#include "PdfFile.h"

#include <TextUtil.h>
#include <UiUtil.h>

#include <cmath>
#include <numbers>

BOOL CPdfFile::BeginText(BOOL write) {
    req_.inText = 1;
    if (!write || written_.inText) return 1;
    if (!Printf("BT\n")) return 0;
    written_.inText = 1;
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
    double radians = tenths / 10.0 * std::numbers::pi / 180.0;
    req_.sine = std::sin(radians);
    req_.cosine = std::cos(radians);
}

// interim: the font selection and the text matrix come with the PDF fonts; this writes the
// font operator and records the page's font.
BOOL CPdfFile::SetFont(int fontIndex, int synthIndex, double size, double angle, const double* scale,
                       BOOL /*justBegan*/, BOOL write) {
    req_.fontIndex = fontIndex;
    req_.synthPart = synthIndex;
    req_.fontSize = size;
    SetTextAngle(angle);
    req_.scale[0] = scale ? scale[0] : 1.0;
    req_.scale[1] = scale ? scale[1] : 1.0;
    if (!write) return 1;
    if (written_.fontIndex == fontIndex && written_.synthPart == synthIndex && written_.fontSize == size) return 1;
    char number[NUMBER_TEXT_SIZE];
    FormatFixed6(size, number);
    BOOL ok = synthIndex < 0 ? Printf("/F%d %s Tf\n", fontIndex + 1, number)
                             : Printf("/F%d+%d %s Tf\n", fontIndex + 1, synthIndex + 1, number);
    if (!ok) return 0;
    written_.fontIndex = fontIndex;
    written_.synthPart = synthIndex;
    written_.fontSize = size;
    DWORD entry = static_cast<DWORD>(fontIndex) << 16 | static_cast<WORD>(static_cast<short>(synthIndex));
    if (FindInDWordArray(&pageFonts_, entry, -1) == 0) pageFonts_.Add(entry);
    return 1;
}
