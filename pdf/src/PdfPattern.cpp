// Tiling patterns for brushes that are not solid: hatch brushes and bitmap brushes. Each
// pattern is written once per document into the temporary file and named "/P<index + 1>".
#include "PdfFile.h"

#include <ArrayUtil.h>
#include <ErrorReport.h>

#include <algorithm>

#include "PdfObjectKey.h"

namespace {

const char* const kHatchPrograms[] = {
    "0.75 w 0 0 m 8 0 l S\n",                                                          // horizontal
    "0.75 w 0 0 m 0 8 l S\n",                                                          // vertical
    "0.5 w 0 0 m 1 -1 l 0 8 m 8 0 l 8 8 m 9 7 l S\n",                                  // forward diagonal
    "0.5 w 0 8 m 1 9 l 0 0 m 8 8 l 8 0 m 9 1 l S\n",                                   // backward diagonal
    "0.75 w 0 0 m 8 0 l 0 0 m 0 8 l S\n",                                              // cross
    "0.5 w 0 0 m 1 -1 l 0 8 m 8 0 l 8 8 m 9 7 l 0 8 m 1 9 l 0 0 m 8 8 l 8 0 m 9 1 l S\n",  // diagonal cross
};

}  // namespace

// A new pattern takes the next index and three object numbers: the pattern, the length of
// its content and its resources. The pattern object is begun; the caller writes its
// dictionary entries.
int CPdfFile::AddPattern(const PdfPatternKey& key, int* patternObject, int* lengthObject, int* resourcesObject) {
    const int index = static_cast<int>(patternKeys_.size());
    patternKeys_.push_back(key);
    *patternObject = AllocObject();
    *lengthObject = AllocObject();
    *resourcesObject = AllocObject();
    if (static_cast<size_t>(index) >= patternObjects_.size()) patternObjects_.resize(static_cast<size_t>(index) + 1);
    patternObjects_[static_cast<size_t>(index)] = *patternObject;
    return BeginObject(&temp_, *patternObject) < 0 ? -1 : index;
}

BOOL CPdfFile::SelectPattern(int index, COLORREF colour) {
    if (index < 0) return 0;
    if (IndexOfDWord(pagePatterns_.GetData(), static_cast<int>(pagePatterns_.GetSize()), static_cast<DWORD>(index)) < 0)
        pagePatterns_.Add(static_cast<DWORD>(index));
    return SetFillPattern(index + 1, colour, 0);
}

BOOL CPdfFile::SelectBitmapPattern(const BYTE* packedDib, DWORD size, BOOL mask, COLORREF colour) {
    return SelectPattern(WriteBitmapPattern(packedDib, size, mask), colour);
}

BOOL CPdfFile::SelectHatchPattern(int style, COLORREF colour, COLORREF background) {
    return SelectPattern(WriteHatchPattern(style, colour, background), kPdfNoColor);
}

int CPdfFile::WriteBitmapPattern(const BYTE* packedDib, DWORD size, BOOL mask) {
    // The cell is an image XObject (reused when the same bitmap was written before); the
    // page's procedure set gains what the image needs.
    const int pageProcSet = procSet_;
    procSet_ = 0;
    int width = 0, height = 0, image = 0;
    BOOL ok = WritePatternCell(packedDib, size, mask, &width, &height, &image);
    const int cellProcSet = kProcSetPdf | procSet_;
    procSet_ = pageProcSet | procSet_;
    if (!ok || image <= 0) return -1;

    // A pixel of the brush is a pixel of the device, and the cells start at the device's
    // origin (the printable area's corner, the brush's top row at its top), as the printer
    // would tile them (between pages, as on the page before). The origin counts only to
    // a whole cell, so that pages of other sizes share the pattern where they can.
    const LONG originX = ((offset_.left % width) + width) % width;
    const LONG originY = (((paper_.bottom - offset_.top) % height) + height) % height;
    const PdfPatternKey key{{1, static_cast<DWORD>(image), mask ? 1u : 0u, resolution_, static_cast<DWORD>(originX),
                             static_cast<DWORD>(originY)}};
    auto found = std::find(patternKeys_.begin(), patternKeys_.end(), key);
    if (found != patternKeys_.end()) return static_cast<int>(found - patternKeys_.begin());

    int pattern = 0, length = 0, resources = 0;
    const int index = AddPattern(key, &pattern, &length, &resources);
    const int imageObject = imageObjects_[static_cast<size_t>(image - 1)];
    const double scale = 72.0 / resolution_;
    CString cellKey = GetObjectKey(pattern);
    if (index < 0 ||
        !temp_.Printf("<<\n/Type /Pattern\n/PatternType 1\n/PaintType %d\n/TilingType 1\n/BBox [0 0 %d %d]\n"
                      "/XStep %d\n/YStep %d\n/Matrix [%s 0 0 %s %s %s]\n/Resources %d 0 R\n",
                      mask ? 2 : 1, width, height, width, height, static_cast<const char*>(FormatNumber(scale)),
                      static_cast<const char*>(FormatNumber(scale)), static_cast<const char*>(FormatNumber(originX * scale)),
                      static_cast<const char*>(FormatNumber(originY * scale)), resources) ||
        !tempStream_.Begin(0, length, 0, nullptr) ||
        !temp_.Printf("q %d 0 0 %d 0 0 cm /im%d Do Q\n", width, height, image) ||
        !tempStream_.End(0, KeyBytes(cellKey), cellKey.GetLength()) ||
        BeginObject(&temp_, resources) < 0 || !temp_.WriteString("<<\n") || !WriteProcSet(&temp_, cellProcSet) ||
        !temp_.Printf("/XObject\n<<\n/im%d %d 0 R\n>>\n>>\n", image, imageObject) || !EndObject(&temp_))
        return -1;
    return index;
}

int CPdfFile::WriteHatchPattern(int style, COLORREF colour, COLORREF background) {
    const PdfPatternKey key{{2, static_cast<DWORD>(style), colour, background}};
    auto found = std::find(patternKeys_.begin(), patternKeys_.end(), key);
    if (found != patternKeys_.end()) return static_cast<int>(found - patternKeys_.begin());

    int pattern = 0, length = 0, resources = 0;
    const int index = AddPattern(key, &pattern, &length, &resources);
    // Horizontal, vertical and cross hatches are drawn 6 points wide.
    const bool scaled = style == 0 || style == 1 || style == 4;
    CString objectKey = GetObjectKey(pattern);
    if (index < 0 ||
        !temp_.Printf("<<\n/Type /Pattern\n/PatternType 1\n/PaintType 1\n/TilingType 1\n/BBox [0 0 8 8]\n"
                      "/XStep 8\n/YStep 8\n%s/Resources %d 0 R\n",
                      scaled ? "/Matrix [0.75 0 0 0.75 0 0]\n" : "", resources) ||
        !tempStream_.Begin(0, length, 0, nullptr) ||
        // An opaque hatch fills its cell with the background first; a transparent one leaves it.
        !(background == kPdfNoColor
              ? temp_.Printf("%s RG 2 J 0 j\n", static_cast<const char*>(FormatColor(colour)))
              : temp_.Printf("%s RG %s rg 2 J 0 j 0 0 8 8 re f\n", static_cast<const char*>(FormatColor(colour)),
                             static_cast<const char*>(FormatColor(background)))) ||
        (style >= 0 && style <= 5 && !temp_.WriteString(kHatchPrograms[style])) ||
        !tempStream_.End(0, KeyBytes(objectKey), objectKey.GetLength()) ||
        BeginObject(&temp_, resources) < 0 || !temp_.WriteString("<<\n") || !WriteProcSet(&temp_, kProcSetPdf) ||
        !temp_.WriteString(">>\n") || !EndObject(&temp_))
        return -1;
    return index;
}
