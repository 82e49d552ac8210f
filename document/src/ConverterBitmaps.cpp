// The converter's bitmap handlers: device bitmaps, device-independent bitmaps (run-length
// ones expanded, 16-bit ones reduced), JPEG data copied as it is once its markers are
// checked (decoded where they are not sound), and masked bitmaps.
#include "PdfConverter.h"
#include <win/gdidraw.h>

#include <File.h>
#include <Jpeg.h>

#include "DibReduce.h"
#include "Rop3.h"

#include <GdiRenderer.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>

namespace {

// A COLORREF (0x00BBGGRR) as the little-endian 0x00RRGGBB word the writer takes.
void PutRgbWord(BYTE* out, COLORREF c) {
    // Blue, the COLORREF's high byte, goes first: pure red 0x000000FF comes out as the bytes 00 00
    // FF 00, which read as a little-endian word are 0x00FF0000.
    out[0] = static_cast<BYTE>(c >> 16);
    out[1] = static_cast<BYTE>(c >> 8);
    out[2] = static_cast<BYTE>(c);
    out[3] = 0;
}

constexpr BYTE kSrcCopy = 0xCC;
constexpr BYTE kSrcAnd = 0x88;    // white leaves the page, black paints: a stencil or colour key
constexpr BYTE kSrcPaint = 0xEE;  // black leaves the page: a stencil or colour key
constexpr BYTE kB8 = 0xB8;        // a one-bit picture's white leaves the page, its black takes the brush

}  // namespace

// Sorts a raster operation into one of three ways. The order of the tests matters: 0x88 and 0xEE
// use the destination too, so they must be let through before that test sends them to composing.
// What is left depends on source and brush alone, and can be worked out in the picture's own
// colours if the brush has a single colour. So 0x33 is applied, 0x66 is composed, and 0xC0 is
// applied or composed depending on the brush.
int CPdfConverter::BitmapRopWay(BYTE rop, WORD bitCount) {
    if (rop == kSrcCopy || rop == kSrcAnd || rop == kSrcPaint || (rop == kB8 && bitCount == 1)) return kRopAsWritten;
    if (Rop3UsesDestination(rop)) return kRopComposed;
    COLORREF brush = 0;
    if (Rop3UsesPattern(rop) && !GetBrushColor(GetState().brush, &brush)) return kRopComposed;
    return kRopApplied;
}

// Changes the colours of a packed DIB in place. The operation must be one for which BitmapRopWay
// gives kRopApplied, because the destination is passed as 0 throughout. Each FALSE is returned
// before the first byte is changed, so the caller can still fall back on ComposeArea.
BOOL CPdfConverter::ApplyRopToDib(BYTE rop, std::vector<BYTE>& dib) {
    if (dib.size() < 40) return FALSE;
    // Fields are put together from single bytes, so the vector's alignment does not matter. The
    // top byte is widened to DWORD first, because shifting it by 24 as an int could run into the
    // sign bit.
    auto u32 = [&dib](size_t at) { return static_cast<DWORD>(dib[at] | dib[at + 1] << 8 | dib[at + 2] << 16 | DWORD{dib[at + 3]} << 24); };
    VtBitmapInfoHeader h;
    h.size = u32(0);
    h.width = static_cast<LONG>(u32(4));
    h.height = static_cast<LONG>(u32(8));
    h.planes = static_cast<WORD>(dib[12] | dib[13] << 8);
    h.bitCount = static_cast<WORD>(dib[14] | dib[15] << 8);
    h.compression = u32(16);
    h.clrUsed = u32(32);
    if (h.size != 40 || h.compression != 0 || h.width <= 0) return FALSE;
    // The result may be ignored here: BitmapRopWay lets an operation that uses the pattern come
    // this far only if the brush has one colour.
    COLORREF brush = 0;
    GetBrushColor(GetState().brush, &brush);
    // Blue, green, red: the order of a colour table's entries and of a DIB's pixels.
    const BYTE pattern[3] = {GetBValue(brush), GetGValue(brush), GetRValue(brush)};
    // The existing colour is the operation's source: under 0x33 a byte of 0xF0 becomes 0x0F. Only
    // three bytes are touched, so the fourth of a table entry or of a 32-bit pixel stays as it
    // was.
    auto apply = [&](BYTE* colour) {
        for (int c = 0; c < 3; ++c) colour[c] = ApplyRop3(rop, pattern[c], colour[c], 0);
    };
    const uint64_t table = DibColorTableBytes(h);
    // Up to 8 bits the pixels are indexes, so changing the table recolours the whole picture and
    // the pixel data is left alone.
    if (h.bitCount <= 8) {
        if (40 + table > dib.size()) return FALSE;
        for (uint64_t at = 40; at + 4 <= 40 + table; at += 4) apply(&dib[at]);
        return TRUE;
    }
    if (h.bitCount != 24 && h.bitCount != 32) return FALSE;
    // A negative height means a top-down bitmap. It is widened before the sign is turned, since
    // the lowest LONG has no positive counterpart.
    const uint64_t stride = DibRowBytes(h), rows = static_cast<uint64_t>(h.height < 0 ? -int64_t{h.height} : h.height);
    const uint64_t step = h.bitCount / 8, first = 40 + table;
    if (first + stride * rows > dib.size()) return FALSE;
    for (uint64_t y = 0; y < rows; ++y)
        for (uint64_t x = 0; x < static_cast<uint64_t>(h.width); ++x) apply(&dib[first + y * stride + x * step]);
    return TRUE;
}

// Also forgets the areas and pictures noted for the page. ComposePage can call it halfway only
// because it has already moved those into a local.
void CPdfConverter::CloseComposer() {
    composer_.reset();
    composerFile_.clear();
    composed_ = ComposedPage{};
}

namespace {

// Right and bottom edges are exclusive, so rectangles that merely touch, one ending at 10 and the
// other starting at 10, do not overlap and stay separate.
bool Overlap(const RECT& a, const RECT& b) {
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

RECT Around(const RECT& a, const RECT& b) {
    return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right), std::max(a.bottom, b.bottom)};
}

// `area` joins the areas: one it overlaps goes into the rectangle around both, until it
// overlaps none.
void JoinArea(std::vector<RECT>& areas, RECT area) {
    for (size_t i = 0; i < areas.size();) {
        if (!Overlap(areas[i], area)) {
            ++i;
            continue;
        }
        // The grown rectangle may reach into areas already passed over, so the search starts again
        // at the first. Every join removes one entry, so this ends, and afterwards no two areas
        // overlap. With 0..10 and 20..30 in the list, a new 5..25 first becomes 0..25 and then
        // 0..30.
        area = Around(area, areas[i]);
        areas.erase(areas.begin() + static_cast<std::ptrdiff_t>(i));
        i = 0;
    }
    areas.push_back(area);
}

// `r` put in order and cut to a page of width x height device units.
RECT InsidePage(RECT r, LONG width, LONG height) {
    // The result is empty or inverted when the rectangle lies off the page: on a page 4800 wide,
    // 5000..5100 becomes 5000..4800. Callers must test left >= right and top >= bottom before
    // using it.
    if (r.left > r.right) std::swap(r.left, r.right);
    if (r.top > r.bottom) std::swap(r.top, r.bottom);
    return {std::max<LONG>(r.left, 0), std::max<LONG>(r.top, 0), std::min(r.right, width), std::min(r.bottom, height)};
}

// Needs an ordered rectangle: a negative side would turn into a huge unsigned number and upset the
// cost estimate.
uint64_t Pixels(const RECT& r) {
    return static_cast<uint64_t>(r.right - r.left) * static_cast<uint64_t>(r.bottom - r.top);
}

// The printable area's size of a page: records count from its corner.
bool PageSize(const VtToc* toc, int page, LONG* width, LONG* height) {
    // On failure the two outputs are left untouched.
    if (!toc || page < 0 || static_cast<size_t>(page) >= toc->pages.size()) return false;
    const SRECT& printable = toc->pages[static_cast<size_t>(page)].printable;
    *width = printable.right - printable.left;
    *height = printable.bottom - printable.top;
    return true;
}

}  // namespace

// Draws nothing yet: it only notes that this part of the page has to be rendered with its picture
// combined, and ComposePage does the drawing for all noted areas together. TRUE therefore means
// noted, or wholly off the page, not drawn.
BOOL CPdfConverter::ComposeArea(RECT area) {
    LONG pageWidth = 0, pageHeight = 0;
    if (!PageSize(GetToc(), GetCurrentPage(), &pageWidth, &pageHeight)) {
        char where[64];
        std::snprintf(where, sizeof where, "%s record at offset %08x", VtOpcodeName(GetRecord().opcode),
                      GetRecord().recordOffset);
        ReportError(6, (std::string(GetShownName()) + ": the " + where +
                        " combines its picture with the page beneath it, which is not in the table of contents")
                           .c_str(),
                    nullptr);
        return FALSE;
    }
    area = InsidePage(area, pageWidth, pageHeight);
    if (area.left >= area.right || area.top >= area.bottom) return TRUE;
    // The offset of the first record is kept for the error message, which names the range of
    // records that asked for composing.
    if (composed_.areas.empty()) composed_.first = GetRecord().recordOffset;
    JoinArea(composed_.areas, area);
    // Past so many separate areas the page's are one, the rectangle around them: joining
    // stays cheap and the pictures few, and the budget bounds the larger area.
    if (composed_.areas.size() > kMostAreas) {
        // The new area is already inside one of the joined ones, so it serves as a starting value
        // that cannot make the box larger than needed.
        RECT box = area;
        for (const RECT& each : composed_.areas) box = Around(box, each);
        composed_.areas.assign(1, box);
    }
    // Counts each record's own area, even where it overlaps others, because the renderer replays
    // every record. The joined areas would understate that work.
    composed_.composedPixels += Pixels(area);
    composed_.last = GetRecord().recordOffset;
    composed_.lastOpcode = GetRecord().opcode;
    return TRUE;
}

// Notes a picture the writer draws directly. The renderer will draw it again wherever it meets a
// composed area, so it belongs in the cost estimate. The first kKeptPictures keep their rectangles
// and are counted by what they share with the areas; later ones are added at full size, which can
// only overestimate.
void CPdfConverter::NotePicture(RECT dest) {
    LONG pageWidth = 0, pageHeight = 0;
    if (!PageSize(GetToc(), GetCurrentPage(), &pageWidth, &pageHeight)) return;
    dest = InsidePage(dest, pageWidth, pageHeight);
    if (dest.left >= dest.right || dest.top >= dest.bottom) return;
    if (composed_.pictures.size() < kKeptPictures)
        composed_.pictures.push_back(dest);
    else
        composed_.picturePixels += Pixels(dest);
}

// Renders the page's noted areas through a second reading of the same file and puts them into the
// PDF as plain bitmaps. It estimates the work, picks a resolution that keeps it within
// composeBudget, and goes through the areas band by band so that one bitmap never has to hold a
// large page.
BOOL CPdfConverter::ComposePage() {
    // With no area to compose, the pictures noted for this page must still be dropped, or they
    // would count towards the next one.
    if (composed_.areas.empty()) {
        composed_ = ComposedPage{};
        return TRUE;
    }
    // The notes are taken out and the member reset at once, so the next page starts empty
    // whichever way this call returns.
    const ComposedPage page = std::move(composed_);
    composed_ = ComposedPage{};
    // Builds the one message used for failures here and in ComposeBand: it names a single record
    // when first and last are the same, otherwise the range between them. It returns FALSE so that
    // callers can return its result directly.
    auto fail = [this, &page](const std::string& why) {
        char where[160];
        if (page.first == page.last)
            std::snprintf(where, sizeof where, "the %s record at offset %08x combines its picture",
                          VtOpcodeName(page.lastOpcode), page.last);
        else
            std::snprintf(where, sizeof where, "the records from offset %08x to the %s record at %08x combine their pictures",
                          page.first, VtOpcodeName(page.lastOpcode), page.last);
        ReportError(6, (std::string(GetShownName()) + ": " + where + " with the page beneath, which could not be drawn: " + why)
                           .c_str(),
                    nullptr);
        return FALSE;
    };
    LONG pageWidth = 0, pageHeight = 0;
    if (!PageSize(GetToc(), GetCurrentPage(), &pageWidth, &pageHeight)) return fail("the page is not in the table of contents");
    // The renderer is kept from page to page and opened anew only when the file name changes.
    if (!composer_ || composerFile_ != GetFileName()) {
        CloseComposer();
        composer_ = std::make_unique<CGdiRenderer>();
        // The raster operations as the program drew them, as the preview plays them.
        composer_->xorReduction = FALSE;
        composer_->pathEscapes = FALSE;
        if (!composer_->Open(GetFileName(), FALSE, FALSE) || !composer_->SetToc(GetToc())) {
            // The message is copied out first, since CloseComposer destroys the renderer that
            // holds it.
            const std::string why = composer_->GetLastErrorMessage();
            CloseComposer();
            return fail(why.empty() ? "the file cannot be opened a second time" : why);
        }
        composerFile_ = GetFileName();
    }

    // What the renderer draws: the composed records, the pictures where they meet the
    // areas, and the areas once; a cell of n x n device units makes it n x n times less.
    uint64_t pixels = page.composedPixels + page.picturePixels;
    for (const RECT& area : page.areas) {
        pixels += Pixels(area);
        for (const RECT& picture : page.pictures) {
            const RECT meet{std::max(area.left, picture.left), std::max(area.top, picture.top),
                            std::min(area.right, picture.right), std::min(area.bottom, picture.bottom)};
            if (meet.left < meet.right && meet.top < meet.bottom) pixels += Pixels(meet);
        }
    }
    // At least 1, since the budget is a divisor below.
    const uint64_t budget = std::max<uint64_t>(composeBudget, 1);
    // The square root gives the cell size directly, but rounding down can leave it too small, so
    // the loop after it corrects upwards. With 12 million pixels and a budget of 2 million, the
    // root of 6 gives 2; 12 / 4 is 3 million, still too many, so the cell becomes 3 and the work
    // about 1.3 million. The longer page side stops the loop.
    LONG cell = static_cast<LONG>(std::max(1.0, std::floor(std::sqrt(static_cast<double>(pixels) / budget))));
    while (pixels / (static_cast<uint64_t>(cell) * cell) > budget && cell < std::max(pageWidth, pageHeight)) ++cell;

    // The areas in cells, then the rectangle around them in bands of rows, the page drawn
    // once a band inside the areas only.
    std::vector<RECT> areas;
    // Left and top round down, right and bottom round up, so no part of an area is lost: with a
    // cell of 3, 10..20 becomes 3..7, which covers 9..21. Areas that were apart can overlap after
    // this rounding, which is why they go through JoinArea again.
    for (const RECT& area : page.areas)
        JoinArea(areas, RECT{area.left / cell, area.top / cell, (area.right + cell - 1) / cell,
                             (area.bottom + cell - 1) / cell});
    RECT box = areas.front();
    for (const RECT& area : areas) box = Around(box, area);
    constexpr size_t kBandBytes = size_t{16} << 20;
    // Three bytes a pixel, rounded up to a multiple of four as a DIB row requires: 5 pixels take
    // 15 bytes, so 16.
    const size_t stride = (static_cast<size_t>(box.right - box.left) * 3 + 3) / 4 * 4;
    // At least one row, even if a single row were larger than the band's memory, and never more
    // than the box has. A box 5000 cells wide has rows of 15000 bytes, which gives 1118 rows a
    // band.
    const LONG bandRows =
        static_cast<LONG>(std::clamp<size_t>(kBandBytes / stride, 1, static_cast<size_t>(box.bottom - box.top)));
    // Over all else on the page: no clip, no state of the writer's saved.
    while (pdf_.GetSaveDepth() > 0)
        if (!pdf_.RestoreState()) return FALSE;
    for (LONG bandTop = box.top; bandTop < box.bottom; bandTop += bandRows) {
        const RECT band{box.left, bandTop, box.right, std::min(box.bottom, bandTop + bandRows)};
        if (!ComposeBand(band, areas, cell, pageWidth, pageHeight, fail)) return FALSE;
    }
    return TRUE;
}

// Renders one band of the page into a memory bitmap and hands each area's part in it to the writer
// as its own DIB. Coordinates are in cells until the destination rectangle is worked out. A
// failure of the renderer is reported through fail; one of the writer is only returned.
BOOL CPdfConverter::ComposeBand(const RECT& band, const std::vector<RECT>& areas, LONG cell, LONG pageWidth,
                                LONG pageHeight, const std::function<BOOL(const std::string&)>& fail) {
    const LONG width = band.right - band.left, height = band.bottom - band.top;
    BITMAPINFO info{};
    // The negative height makes the bitmap top-down, so its first row is the band's top row. The
    // copying below relies on this.
    info.bmiHeader = {sizeof(BITMAPINFOHEADER), width, -height, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
    HDC dc = CreateCompatibleDC(nullptr);
    void* bits = nullptr;
    HBITMAP bitmap = dc ? CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0) : nullptr;
    // Each object is created only if the one before it succeeded, so this last handle stands for
    // all three, and the clean-up deletes just those that exist.
    HRGN inside = bitmap ? CreateRectRgn(0, 0, 0, 0) : nullptr;
    if (!inside) {
        if (bitmap) DeleteObject(bitmap);
        if (dc) DeleteDC(dc);
        return fail("no memory for an area of " + std::to_string(width) + " x " + std::to_string(height) + " pixels");
    }
    HGDIOBJ old = SelectObject(dc, bitmap);
    // The parts of the areas in the band, in the band's pixels.
    std::vector<RECT> parts;
    for (const RECT& area : areas) {
        const RECT part{std::max(area.left, band.left), std::max(area.top, band.top), std::min(area.right, band.right),
                        std::min(area.bottom, band.bottom)};
        if (part.left >= part.right || part.top >= part.bottom) continue;
        parts.push_back(part);
        HRGN one = CreateRectRgn(part.left - band.left, part.top - band.top, part.right - band.left,
                                 part.bottom - band.top);
        // CombineRgn copies what it needs, so the single region can be deleted at once.
        if (one) CombineRgn(inside, inside, one, RGN_OR), DeleteObject(one);
    }
    // The device context takes a copy of the region, so the region can be deleted straight after.
    SelectClipRgn(dc, inside);
    DeleteObject(inside);
    // White stands for the empty paper, which operations that read the destination need to find
    // there.
    PatBlt(dc, 0, 0, width, height, WHITENESS);
    // The printable area placed so that the band's corner is the bitmap's: one pixel a cell.
    const RECT place{-band.left, -band.top, (pageWidth + cell - 1) / cell - band.left,
                     (pageHeight + cell - 1) / cell - band.top};
    // A band can fall between two areas and have no parts. The page is then not drawn at all, and
    // the test after the clean-up keeps this from counting as a failure.
    const BOOL drawn = !parts.empty() && composer_->DrawPage(static_cast<DWORD>(GetCurrentPage()), dc, &place, 2, FALSE, nullptr);
    // GDI may still hold drawing calls in its batch; they must be carried out before the bitmap's
    // memory is read directly.
    GdiFlush();
    BOOL ok = TRUE;
    const size_t bandStride = (static_cast<size_t>(width) * 3 + 3) / 4 * 4;
    for (size_t i = 0; drawn && ok && i < parts.size(); ++i) {
        // A packed DIB of the part, bottom-up, as the writer takes it.
        const RECT& part = parts[i];
        const LONG partWidth = part.right - part.left, partHeight = part.bottom - part.top;
        const size_t stride = (static_cast<size_t>(partWidth) * 3 + 3) / 4 * 4;
        std::vector<BYTE> dib(40 + stride * static_cast<size_t>(partHeight));
        BITMAPINFOHEADER header = info.bmiHeader;
        header.biWidth = partWidth;
        header.biHeight = partHeight;
        header.biSizeImage = static_cast<DWORD>(stride * static_cast<size_t>(partHeight));
        std::memcpy(dib.data(), &header, 40);
        // Points at the part's top left pixel in the band, using the band's stride and not the
        // part's own, which is shorter when the part is narrower.
        const BYTE* from = static_cast<const BYTE*>(bits) + bandStride * static_cast<size_t>(part.top - band.top) +
                           static_cast<size_t>(part.left - band.left) * 3;
        // Turns the rows over: the part's top row, y = 0, goes to the last row of the DIB, as its
        // positive height demands.
        for (LONG y = 0; y < partHeight; ++y)
            std::memcpy(&dib[40 + stride * static_cast<size_t>(partHeight - 1 - y)], from + bandStride * static_cast<size_t>(y),
                        static_cast<size_t>(partWidth) * 3);
        // Back from cells to device units. The last cell can stick out beyond the page, so it is
        // cut: with a cell of 3 and a page 100 wide, cell edge 34 would be 102 and becomes 100.
        const RECT dest{part.left * cell, part.top * cell, std::min(part.right * cell, pageWidth),
                        std::min(part.bottom * cell, pageHeight)};
        ok = pdf_.DrawDibInRect(kSrcCopy, &dest, dib.data(), static_cast<DWORD>(dib.size()), nullptr, 0, FALSE, nullptr, 0);
    }
    // A bitmap cannot be deleted while it is selected, so the old one goes back into the device
    // context first.
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
    if (!parts.empty() && !drawn) {
        const std::string why = composer_->GetLastErrorMessage();
        return fail(why.empty() ? "the page renderer stopped" : why);
    }
    return ok;
}

// Device bitmaps have no applied way here, since ApplyRopToDib takes DIBs only: whatever the
// writer cannot take as written is composed, apart from the one-bit inversion.
BOOL CPdfConverter::OnDdb(const VtDdb* ddb) {
    const BYTE bits = static_cast<BYTE>(ddb->bitmap.bitsPixel);
    // The writer takes a one-bit picture's inversion itself.
    if (BitmapRopWay(ddb->rop, bits) != kRopAsWritten && !(bits == 1 && ddb->rop == 0x33))
        return ComposeArea(ToRect(ddb->dest));
    NotePicture(ToRect(ddb->dest));
    if (!ApplyPendingClip()) return FALSE;
    // Two colour words for the writer, text colour first and background second. GDI paints a
    // one-bit bitmap's 0 bits in the text colour and its 1 bits in the background colour. The mask
    // drops the high byte, which is not part of the colour.
    BYTE colours[8];
    const VtTextState& text = GetTextState();
    PutRgbWord(colours, text.textColor & 0xFFFFFF);
    PutRgbWord(colours + 4, text.backColor & 0xFFFFFF);
    const RECT source = ToRect(ddb->src);
    const RECT dest = ToRect(ddb->dest);
    return pdf_.DrawDdbInRect(ddb->rop, &source, &dest, &ddb->bitmap, colours);
}

// Only composing is decided here. An operation that can be applied to the picture's own colours is
// left to DrawDib, which knows the bitmap's final form.
BOOL CPdfConverter::OnDib(const VtDibHead* head, const BYTE* /*payload*/, DWORD /*length*/) {
    if (BitmapRopWay(head->rop, head->header.bitCount) == kRopComposed) return ComposeArea(ToRect(head->dest));
    NotePicture(ToRect(head->dest));
    return DrawDib(head, 0, FALSE, nullptr);
}

// Brings the current record's bitmap into a form the writer takes: expand, crop, reduce or
// normalise, then apply the operation. The pixels come from GetRecord(), not from the head passed
// in, so both must belong to the same record. With isMask set, the picture is written as a mask
// and its id returned through maskOut; a maskId other than 0 attaches such a mask to it.
BOOL CPdfConverter::DrawDib(const VtDibHead* recordHead, int maskId, BOOL isMask, int* maskOut) {
    if (!ApplyPendingClip()) return FALSE;
    VtDibHead head = *recordHead;
    if (head.header.compression == VT_BI_RLE8 || head.header.compression == VT_BI_RLE4) {
        if (!ExpandRleBitmap(&head)) return BadRecord("its run-length bitmap cannot be expanded");
    }
    // Fetched only after a run-length bitmap has been expanded, so that payload and length are the
    // ones that hold from then on.
    const VtRecord& r = GetRecord();
    if (r.bytesRead < VT_JPEG_HEAD_SIZE + 40) return BadRecord("it is shorter than its head");
    const BYTE* dib = r.payload + VT_JPEG_HEAD_SIZE;
    DWORD dibSize = r.bytesRead - VT_JPEG_HEAD_SIZE;
    const VtBitmapInfoHeader& h = head.header;
    const uint64_t tableBytes = DibColorTableBytes(h);
    // Must come before the subtractions below, which would wrap around if the table were larger
    // than the data.
    if (40 + tableBytes > dibSize) return BadRecord("its colour table exceeds the record");

    // The source rectangle cuts the bitmap; what it leaves is all that is drawn.
    std::vector<BYTE> cropped;
    VtBitmapInfoHeader cut = h;
    BOOL nothing = FALSE;
    const RECT source{head.src.left, head.src.top, head.src.right, head.src.bottom};
    // Three outcomes: a cut bitmap in `cropped`, nothing left to draw, which counts as success, or
    // neither, and then the whole bitmap is used. The buffers are declared outside the branches
    // because `dib` goes on pointing into them.
    if (CropDib(h, dib + 40, static_cast<DWORD>(tableBytes), dib + 40 + tableBytes, dibSize - 40 - tableBytes, source,
                cropped, &cut, &nothing)) {
        dib = cropped.data();
        dibSize = static_cast<DWORD>(cropped.size());
    } else if (nothing) {
        return TRUE;
    }

    std::vector<BYTE> copy;
    if (cut.bitCount == 16 && cut.compression == 0) {
        if (ReduceDibColours(cut, dib + 40, static_cast<DWORD>(tableBytes), dib + 40 + tableBytes,
                             dibSize - 40 - tableBytes, copy)) {
            dib = copy.data();
            dibSize = static_cast<DWORD>(copy.size());
        }
    } else if (cut.bitCount == 1 && cut.compression == 0 && tableBytes >= 8 && dib[40] == 0xFF && dib[41] == 0xFF &&
               dib[42] == 0xFF) {
        // Entry 0 becomes the dark one: swap the entries and invert the bits.
        copy.assign(dib, dib + dibSize);
        BYTE* table = copy.data() + 40;
        for (int i = 0; i < 4; ++i) std::swap(table[i], table[4 + i]);
        for (size_t i = 40 + tableBytes; i < copy.size(); ++i) copy[i] = static_cast<BYTE>(~copy[i]);
        dib = copy.data();
    }
    const RECT dest = ToRect(head.dest);
    // Masks and masked pictures are left out: they go to the writer with their own operation.
    if (!isMask && maskId == 0 && BitmapRopWay(head.rop, cut.bitCount) == kRopApplied) {
        std::vector<BYTE> applied(dib, dib + dibSize);
        // A bitmap in a format ApplyRopToDib refuses, such as one still at 16 bits, is composed
        // with the page instead.
        if (!ApplyRopToDib(head.rop, applied)) return ComposeArea(dest);
        return pdf_.DrawDibInRect(kSrcCopy, &dest, applied.data(), static_cast<DWORD>(applied.size()), nullptr, 0,
                                  FALSE, nullptr, 0);
    }
    return pdf_.DrawDibInRect(head.rop, &dest, dib, dibSize, nullptr, 0, isMask, maskOut, maskId);
}

// JPEG pictures are judged as 24-bit ones, so the one-bit exception for 0xB8 never holds for them
// and that operation is composed.
BOOL CPdfConverter::OnJpeg(const VtDibHead* head, DWORD bytesLeft) {
    if (BitmapRopWay(head->rop, 24) == kRopComposed) return ComposeArea(ToRect(head->dest));
    NotePicture(ToRect(head->dest));
    return DrawJpeg(head, bytesLeft, 0);
}

// A length of 0 means the JPEG data lies in the record's buffer; otherwise it follows in the file
// behind the bytes read, and is used from there without a copy. Either way the data is passed on
// unchanged only if its markers hold together and no operation alters its colours.
BOOL CPdfConverter::DrawJpeg(const VtDibHead* head, DWORD length, int maskId) {
    if (!ApplyPendingClip()) return FALSE;
    const VtRecord& r = GetRecord();
    const RECT dest = ToRect(head->dest);
    if (length == 0) {
        // A compressed record arrives unpacked in the buffer: the data goes through a
        // temporary file, since the writer copies JPEG data from a file.
        if (r.bytesRead <= VT_JPEG_HEAD_SIZE) return BadRecord("it holds no JPEG data");
        const BYTE* data = r.payload + VT_JPEG_HEAD_SIZE;
        const DWORD size = r.bytesRead - VT_JPEG_HEAD_SIZE;
        std::string why;
        // A picture whose colours an operation changes is decoded and changed.
        const BOOL sound = CheckJpegMarkers(data, size, &why) && !(maskId == 0 && BitmapRopWay(head->rop, 24) == kRopApplied);
        char folder[MAX_PATH], name[MAX_PATH];
        if (!GetTempPathA(MAX_PATH, folder) || !GetTempFileNameA(folder, "orj", 0, name)) return BadRecord(nullptr);
        File temp;
        // Stops at the first step that fails. Writing leaves the position at the end, so it is set
        // back to the start before the data is read.
        BOOL ok = temp.Open(name, FILE_OPEN_CREATE) && temp.Write(data, static_cast<int>(size)) &&
                  temp.Seek(0, FILE_BEGIN) &&
                  (sound ? pdf_.DrawJpegInRect(head->rop, &dest, &temp, static_cast<int>(size), maskId)
                         : DrawDecodedJpeg(head, &temp, size, maskId, why));
        // Closed before it is deleted, and both happen whether or not the drawing succeeded, so no
        // temporary file stays behind.
        temp.Close();
        DeleteFileA(name);
        return ok;
    }
    // The length is handed on as an int below, which can hold no more than this.
    if (length > 0x7FFFFFFF) return BadRecord("its JPEG data is too long");
    File file;
    // The converter's own handle is only borrowed; the Detach at the end gives it up again without
    // closing it.
    file.Attach(GetFileHandle());
    const LONG start = static_cast<LONG>(r.payloadOffset + r.bytesRead);
    std::string why;
    const BOOL sound = file.Seek(start, FILE_BEGIN) && CheckJpegMarkers(file.GetHandle(), length, &why) &&
                       !(maskId == 0 && BitmapRopWay(head->rop, 24) == kRopApplied);
    // The marker check reads from the same handle, so the position has to be set to the start of
    // the data a second time.
    BOOL ok = file.Seek(start, FILE_BEGIN) &&
              (sound ? pdf_.DrawJpegInRect(head->rop, &dest, &file, static_cast<int>(length), maskId)
                     : DrawDecodedJpeg(head, &file, length, maskId, why));
    file.Detach();
    return ok;
}

BOOL CPdfConverter::DrawDecodedJpeg(const VtDibHead* head, File* file, DWORD length, int maskId,
                                    const std::string& why) {
    // JPEG data whose markers do not hold together is not passed on for a reader to
    // stumble over: what the decoder makes of it is drawn as a bitmap, and data it cannot
    // decode fails the record.
    void* dib = DecodeJpegToDib(file->GetHandle(), length);
    if (!dib) return BadRecord(("its JPEG data is damaged and cannot be decoded: " + why).c_str());
    // The decoder returns a pointer into a global memory block; its handle is needed to ask for
    // the size and, at the end, to unlock and free the block.
    HGLOBAL block = GlobalHandle(dib);
    const RECT dest = ToRect(head->dest);
    BOOL ok;
    if (maskId == 0 && BitmapRopWay(head->rop, 24) == kRopApplied) {
        std::vector<BYTE> applied(static_cast<const BYTE*>(dib), static_cast<const BYTE*>(dib) + GlobalSize(block));
        ok = ApplyRopToDib(head->rop, applied)
                 ? pdf_.DrawDibInRect(kSrcCopy, &dest, applied.data(), static_cast<DWORD>(applied.size()), nullptr, 0,
                                      FALSE, nullptr, 0)
                 : ComposeArea(dest);
    } else {
        ok = pdf_.DrawDibInRect(head->rop, &dest, static_cast<const BYTE*>(dib),
                                static_cast<DWORD>(GlobalSize(block)), nullptr, 0, FALSE, nullptr, maskId);
    }
    GlobalUnlock(block);
    GlobalFree(block);
    return ok;
}

// Draws two records as one picture: a one-bit DIB as the mask and the record at `offset` as what
// shows through it. Returns 1 when drawn, -1 on failure, and 0 when the records do not form such a
// pair. DrawDib takes the mask's bits from the current record, so `mask` must be that record.
int CPdfConverter::DrawMaskedBitmap(const VtRecord* mask, DWORD offset) {
    VtDibHead maskHead;
    if (!mask || mask->opcode != VTOP_DIB || !ParseBitmapHead(mask->payload, mask->bytesRead, maskHead, true) ||
        maskHead.header.bitCount != 1 || maskHead.header.compression != 0)
        return 0;
    int maskId = 0;
    // The mask has to be written first, since the picture refers to it by the id returned here.
    if (!DrawDib(&maskHead, 0, TRUE, &maskId)) return -1;
    // Reading the second record replaces the current one, so the place is remembered before the
    // jump.
    VtSavedPosition save;
    if (!SavePosition(&save)) return -1;
    int result = 0;
    if (Seek(offset) && ReadRecord(VT_READ_PLAY)) {
        const VtRecord& r = GetRecord();
        VtDibHead head;
        if (r.opcode == VTOP_DIB && ParseBitmapHead(r.payload, r.bytesRead, head, true))
            result = DrawDib(&head, maskId, FALSE, nullptr) ? 1 : -1;
        else if (r.opcode == VTOP_JPEG && ParseBitmapHead(r.payload, r.bytesRead, head, false))
            result = DrawJpeg(&head, r.bytesLeft, maskId) ? 1 : -1;
    } else {
        result = -1;
    }
    // Done after success and failure alike, so that the caller goes on from where it was; if the
    // return fails, this outweighs a picture that was drawn.
    if (!RestorePosition(&save, TRUE)) result = -1;
    return result;
}
