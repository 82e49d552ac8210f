// Glyphs of colour faces: each picture an RGB image with its alpha as a soft mask, written
// once a document and placed on the glyph's box, turned with the text; each glyph of layers a
// form of filled outlines in their colours, written once a document and placed on the glyph's
// origin.
#include <ArrayUtil.h>
#include <ErrorReport.h>
#include <MemoryShortage.h>
#include <NumberText.h>
#include <TextDC.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <set>
#include <string>
#include <vector>

#include "PdfFile.h"
#include "PdfObjectKey.h"

namespace {

// The name its user gave a font of the document, for a notice.
std::string ColorFontName(const CPdfFont& font) {
    // A face name that fills all LF_FACESIZE bytes has no terminating zero, so its length is
    // bounded here. A substitute face goes before the name in the LOGFONT.
    const CString name = font.substituteFace.IsEmpty()
                             ? CString(font.logFont.lfFaceName,
                                       static_cast<int>(strnlen(font.logFont.lfFaceName, LF_FACESIZE)))
                             : font.substituteFace;
    return std::string(static_cast<const char*>(name));
}

// `value` is the signed whole part and `fract` an unsigned count of 65536ths added to it, below
// zero too: -1.5 is held as value -2 and fract 32768, and -2 + 0.5 gives it back.
double FromFixed(const FIXED& f) { return f.value + f.fract / 65536.0; }

// A glyph's native outline (GetGlyphOutlineW: contours of lines, quadratic and cubic pieces)
// as PDF path operators, widening `box` (x0, y0, x1, y1) by its points. False when a record's
// length runs past the outline or its kind is unknown.
bool AppendNativeOutline(const BYTE* data, DWORD size, std::string& path, double box[4]) {
    // Hundredths of the thousandths of an em the outline is in.
    auto number = [](double v) {
        char text[NUMBER_TEXT_SIZE];
        FormatDecimalTrim(v, 2, text, NUMBER_TEXT_SIZE);
        return std::string(text);
    };
    // Control points widen the box too. A Bezier curve stays within the hull of its controls, so
    // the box may be larger than the curve but never cuts it.
    auto point = [&](double x, double y) {
        box[0] = std::min(box[0], x), box[1] = std::min(box[1], y);
        box[2] = std::max(box[2], x), box[3] = std::max(box[3], y);
        return number(x) + " " + number(y) + " ";
    };
    auto read = [&](size_t at, auto& out) { std::memcpy(&out, data + at, sizeof out); };
    size_t at = 0;
    while (at < size) {
        TTPOLYGONHEADER header;
        if (size - at < sizeof header) return false;
        read(at, header);
        // `cb` counts the whole contour with its header. With a `cb` of 0 the outer loop would
        // never move on, and one beyond the rest would carry the inner loop past the buffer.
        if (header.cb < sizeof header || header.cb > size - at) return false;
        double x = FromFixed(header.pfxStart.x), y = FromFixed(header.pfxStart.y);
        path += point(x, y) + "m\n";
        const size_t end = at + header.cb;
        size_t curve = at + sizeof header;
        while (curve < end) {
            WORD kind = 0, count = 0;
            if (end - curve < 4) return false;
            read(curve, kind), read(curve + 2, count);
            // Four bytes at least are left after the check above, so this unsigned difference
            // cannot wrap. A point takes 8 bytes: a count of 3 needs 24.
            if (size_t(count) * sizeof(POINTFX) > end - curve - 4) return false;
            std::vector<POINTFX> p(count);
            if (count) std::memcpy(p.data(), data + curve + 4, size_t(count) * sizeof(POINTFX));
            curve += 4 + size_t(count) * sizeof(POINTFX);
            if (kind == TT_PRIM_LINE) {
                for (const POINTFX& q : p) {
                    x = FromFixed(q.x), y = FromFixed(q.y);
                    path += point(x, y) + "l\n";
                }
            } else if (kind == TT_PRIM_QSPLINE) {
                // Between two controls lies a point of the curve, halfway; each quadratic piece
                // is the cubic whose controls lie two thirds of the way to its control.
                for (size_t k = 0; k + 1 < p.size(); ++k) {
                    const double cx = FromFixed(p[k].x), cy = FromFixed(p[k].y);
                    // The last point of the record lies on the curve and is taken as it is. With
                    // controls (0, 60) and (60, 60) and the end (60, 0), the first piece ends at
                    // (30, 60) and the second at (60, 0).
                    const double ex = k + 2 == p.size() ? FromFixed(p[k + 1].x) : (cx + FromFixed(p[k + 1].x)) / 2;
                    const double ey = k + 2 == p.size() ? FromFixed(p[k + 1].y) : (cy + FromFixed(p[k + 1].y)) / 2;
                    // From (0, 0) with the control (30, 60) and the end (60, 0) this writes 20 40
                    // 40 40 60 0 c.
                    path += point(x + (cx - x) * 2 / 3, y + (cy - y) * 2 / 3) +
                            point(ex + (cx - ex) * 2 / 3, ey + (cy - ey) * 2 / 3) + point(ex, ey) + "c\n";
                    x = ex, y = ey;
                }
            } else if (kind == TT_PRIM_CSPLINE) {
                // Each cubic piece takes two controls and an end point; with a count that is no
                // multiple of three the loop would read past `p`.
                if (p.size() % 3 != 0) return false;
                for (size_t k = 0; k < p.size(); k += 3) {
                    x = FromFixed(p[k + 2].x), y = FromFixed(p[k + 2].y);
                    path += point(FromFixed(p[k].x), FromFixed(p[k].y)) +
                            point(FromFixed(p[k + 1].x), FromFixed(p[k + 1].y)) + point(x, y) + "c\n";
                }
            } else {
                return false;
            }
        }
        path += "h\n";
        at = end;
    }
    return true;
}

}  // namespace

// Walks the glyphs with a pen (gx, gy), collects the operators of them all in `drawn` and hands
// these over at the end, so a failure midway places none of the glyphs. A glyph becomes its
// picture, a form of its plain outline when the font gives no picture, or a frame when the picture
// cannot be read. Faces of layers go to DrawColorLayers instead. Returns 0 on failure; a count of
// 0 or less succeeds and draws nothing.
BOOL CPdfFile::DrawColorGlyphs(double x, double y, const WORD* glyphs, int count, const double* advances,
                               const POINT* places, bool held) {
    if (count <= 0) return 1;
    if (!SelectMetricsFont(req_.fontIndex, nullptr)) return 0;
    HDC dc = metricsDC_->GetSafeHdc();
    const double c = req_.cosine, s = req_.sine, em = req_.fontSize, emX = em * req_.scale[0];
    // Drawn after the open line's text where that holds the glyphs' text, else at once.
    held = held && !openLine_.empty();
    // Neither `q` nor `Do` may stand inside a PDF text object, so that is ended before pictures
    // are put on the page at once.
    if (!held && (!EndText(1) || !FlushState(0))) return 0;
    CString drawn;
    const CPdfFont* current = GetCurrentFont();
    if (current != nullptr && current->color == ORV_COLOR_LAYERS) {
        if (!DrawColorLayers(x, y, glyphs, count, advances, places, drawn)) return 0;
        return PlaceColorGlyphs(drawn, held);
    }
    double gx = x, gy = y;
    for (int g = 0; g < count; ++g) {
        // Given places, each glyph's device point replaces the pen, and the advance then counts
        // only for the width of a frame.
        if (places != nullptr) gx = DevToX(places[g].x), gy = DevToY(places[g].y);
        const double nextX = gx + advances[g] * c, nextY = gy + advances[g] * s;
        const std::pair<int, WORD> key{req_.fontIndex, glyphs[g]};
        ORV_COLOR_GLYPH info{};
        int image = -1;
        // The cache keeps just a number: above 0 a picture already written, 0 one that could not
        // be read. The box is not kept, so it is asked for again for a picture; a frame takes its
        // measures from the advance.
        if (auto known = colorGlyphImages_.find(key); known != colorGlyphImages_.end()) {
            image = known->second;
            if (image > 0) OrvGetColorGlyph(dc, glyphs[g], &info, 0, nullptr);
        } else {
            // A size of 0 has two meanings, told apart by the last error, so no value of an
            // earlier call may be left in it.
            SetLastError(ERROR_SUCCESS);
            const DWORD size = OrvGetColorGlyph(dc, glyphs[g], &info, 0, nullptr);
            CPdfFont* font = GetCurrentFont();
            if (size == 0 && GetLastError() == ERROR_NOT_SUPPORTED && font != nullptr && !font->colorKindTold) {
                font->colorKindTold = 1;
                notices_.push_back("the font \"" + ColorFontName(*font) +
                                   "\" has colour pictures of a kind that is not drawn (JPEG or TIFF): such glyphs "
                                   "are drawn as their plain outlines");
            }
            // Such a glyph is not entered in colorGlyphImages_. PlaceColorLayers keeps its form in
            // colorLayerForms_, so only the query is repeated next time.
            if (size == 0) {
                // A glyph with no picture (a space, a picture of a kind not drawn): its own
                // outline, where it has one.
                const ORV_COLOR_LAYER plain{glyphs[g], req_.textColor, 255, TRUE};
                if (!PlaceColorLayers(glyphs[g], &plain, 1, gx, gy, drawn)) return 0;
                gx = nextX, gy = nextY;
                continue;
            }
            // For a picture that cannot be read the 0 stays and is stored below: the glyph gets a
            // frame now and on later uses, without another attempt to read it.
            image = 0;
            if (size == GDI_ERROR && font != nullptr && !font->colorDamageTold) {
                font->colorDamageTold = 1;
                notices_.push_back("the colour pictures of the font \"" + ColorFontName(*font) +
                                   "\" are damaged: the glyphs whose pictures cannot be read are drawn as boxes, "
                                   "and the text stays whole");
            }
            if (size != GDI_ERROR) {
                std::vector<BYTE> bgra, rgb, alpha;
                try {
                    bgra.resize(size);
                    rgb.resize(size_t(info.width) * info.height * 3);
                    alpha.resize(size_t(info.width) * info.height);
                } catch (const std::bad_alloc&) {
                    ReportNoMemory("CPdfFile::DrawColorGlyphs could not allocate a glyph's picture");
                    return 0;
                }
                // The loop below reads four bytes for each pixel of `alpha`, so the size has to
                // agree with the first answer and with the dimensions.
                if (OrvGetColorGlyph(dc, glyphs[g], &info, size, bgra.data()) != size ||
                    size != size_t(info.width) * info.height * 4) {
                    ErrorBoxText("CPdfFile::DrawColorGlyphs: the picture of a colour glyph changed its size");
                    return 0;
                }
                for (size_t p = 0; p < alpha.size(); ++p) {
                    rgb[3 * p] = bgra[4 * p + 2], rgb[3 * p + 1] = bgra[4 * p + 1], rgb[3 * p + 2] = bgra[4 * p];
                    alpha[p] = bgra[4 * p + 3];
                }
                int maskObject = 0, maskImage = 0;
                const int w = static_cast<int>(info.width), h = static_cast<int>(info.height);
                // The alpha goes first, because the colour image has to name the object number of
                // its mask.
                if (!WriteImage(0xCC /* source copy */, nullptr, w, h, 8, alpha.data(),
                                static_cast<DWORD>(alpha.size()), nullptr, 0, FALSE, nullptr, FALSE, &maskObject, 0,
                                &maskImage) ||
                    !WriteImage(0xCC /* source copy */, nullptr, w, h, 24, rgb.data(), static_cast<DWORD>(rgb.size()),
                                nullptr, 0, FALSE, nullptr, FALSE, nullptr, maskObject, &image, nullptr, TRUE))
                    return 0;
                if (image == 0) {
                    // A document kept to a version before soft masks: the picture laid on white.
                    for (size_t p = 0; p < alpha.size(); ++p)
                        for (size_t k = 0; k < 3; ++k)
                            rgb[3 * p + k] = BYTE((rgb[3 * p + k] * alpha[p] + 255 * (255 - alpha[p]) + 127) / 255);
                    // The 127 in the sum rounds to the nearest value: black at alpha 128 gives (0
                    // + 255 * 127 + 127) / 255 = 127. This copy is written without a mask.
                    if (!WriteImage(0xCC /* source copy */, nullptr, w, h, 24, rgb.data(),
                                    static_cast<DWORD>(rgb.size()), nullptr, 0, FALSE, nullptr, FALSE, nullptr, 0,
                                    &image))
                        return 0;
                }
            }
            colorGlyphImages_[key] = image;
        }
        // The picture's box in ems, or for a damaged picture a box inside the glyph's advance.
        double left = info.left, right = info.right, bottom = info.bottom, top = info.top;
        if (image <= 0) {
            const double advance = advances[g] / emX;
            left = advance * 0.1, right = advance * 0.9, bottom = 0, top = GetFontAscent() / em * 0.8;
        }
        // The lower left corner of the box is turned about the glyph's origin: at 90 degrees (c 0,
        // s 1) a corner 2 along and 1 up lands 1 to the left and 2 up.
        const double px = gx + left * emX * c - bottom * em * s, py = gy + left * emX * s + bottom * em * c;
        const double w = (right - left) * emX, h = (top - bottom) * em;
        CString cm;
        for (double v : {c, s, -s, c, px, py}) cm += FormatNumber(v) + " ";
        if (image > 0) {
            if (IndexOfDWord(pageImages_.GetData(), static_cast<int>(pageImages_.GetSize()),
                             static_cast<DWORD>(image)) < 0)
                pageImages_.Add(static_cast<DWORD>(image));
            AddProcSet(kProcSetImageC);
            // An image fills the unit square, so its size needs a `cm` of its own. It stands after
            // the rotation because the matrix nearest to `Do` acts first: the picture is stretched
            // along its own axes and then turned.
            CString size = FormatNumber(w) + " 0 0 " + FormatNumber(h) + " 0 0 cm ";
            drawn.AppendFormat("q %scm %s/im%d Do Q\n", static_cast<const char*>(cm), static_cast<const char*>(size), image);
        } else {
            // A frame a twelfth of the advance wide, in the text's colour.
            const double line = std::max(w / 0.8 / 12, 0.25);
            const COLORREF colour = req_.textColor;
            // `f*` fills by the even-odd rule, so the inner rectangle, set in by the line on each
            // side, stays open whatever the direction of the two paths.
            drawn.AppendFormat("q %scm %s %s %s rg 0 0 %s %s re %s %s %s %s re f* Q\n", static_cast<const char*>(cm),
                        static_cast<const char*>(FormatNumber(GetRValue(colour) / 255.0)),
                        static_cast<const char*>(FormatNumber(GetGValue(colour) / 255.0)),
                        static_cast<const char*>(FormatNumber(GetBValue(colour) / 255.0)),
                        static_cast<const char*>(FormatNumber(w)), static_cast<const char*>(FormatNumber(h)),
                        static_cast<const char*>(FormatNumber(line)), static_cast<const char*>(FormatNumber(line)),
                        static_cast<const char*>(FormatNumber(w - 2 * line)),
                        static_cast<const char*>(FormatNumber(h - 2 * line)));
        }
        gx = nextX, gy = nextY;
    }
    return PlaceColorGlyphs(drawn, held);
}

// Held pictures join the last piece of the open line; `held` may be true only while openLine_ is
// not empty, which DrawColorGlyphs checks. Otherwise they go through Put, which first writes
// whatever is still pending.
BOOL CPdfFile::PlaceColorGlyphs(const CString& drawn, bool held) {
    if (!held) return Put(drawn, static_cast<size_t>(drawn.GetLength()));
    try {
        openLine_.back().pictures.append(drawn, static_cast<size_t>(drawn.GetLength()));
    } catch (const std::bad_alloc&) {
        ReportNoMemory("CPdfFile::DrawColorGlyphs could not hold the pictures of a line");
        return 0;
    }
    return 1;
}

// Writes one form with the layers painted in their order, later ones over earlier ones. Returns
// its number for the `/im` name, 0 when no layer has anything to fill, or -1 on failure. The
// metrics font must be selected already, as its DC supplies the outlines.
int CPdfFile::WriteColorLayerForm(WORD glyph, const ORV_COLOR_LAYER* layers, size_t count) {
    HDC dc = metricsDC_->GetSafeHdc();
    // The metrics font is an em of 1000 units: the form is drawn in thousandths of an em.
    static const MAT2 kIdentity{{0, 1}, {0, 0}, {0, 0}, {0, 1}};
    std::string content;
    std::set<int> alphas;
    double box[4] = {1e9, 1e9, -1e9, -1e9};
    for (size_t i = 0; i < count; ++i) {
        const ORV_COLOR_LAYER& layer = layers[i];
        if (layer.alpha == 0) continue;
        GLYPHMETRICS metrics{};
        const UINT format = GGO_NATIVE | GGO_GLYPH_INDEX | GGO_UNHINTED;
        const DWORD size = GetGlyphOutlineW(dc, layer.glyph, format, &metrics, 0, nullptr, &kIdentity);
        // A layer of no outline, or one the font cannot give (a face of pictures alone): the
        // others are drawn, and the text is whole beneath.
        if (size == 0 || size == GDI_ERROR) continue;
        const std::string which =
            "glyph " + std::to_string(layer.glyph) + ", a layer of glyph " + std::to_string(glyph) + ",";
        std::vector<BYTE> outline;
        std::string path;
        try {
            outline.resize(size);
            if (GetGlyphOutlineW(dc, layer.glyph, format, &metrics, size, outline.data(), &kIdentity) != size ||
                !AppendNativeOutline(outline.data(), size, path, box)) {
                ErrorBoxText(("CPdfFile::WriteColorLayerForm: the outline of " + which + " could not be read").c_str());
                return -1;
            }
        } catch (const std::bad_alloc&) {
            ReportNoMemory("CPdfFile::WriteColorLayerForm could not allocate a glyph's outline");
            return -1;
        }
        COLORREF colour = layer.textColor ? req_.textColor : layer.color;
        int alpha = layer.textColor ? 255 : layer.alpha;
        if (alpha < 255) {
            // Asked only for a layer that is really translucent, so opaque glyphs do not raise the
            // document's version.
            const int allowed = RequireVersion(kPdfVersion14);
            if (allowed < 0) return -1;
            if (allowed == 0) {
                // A document kept to a version before transparency: the colour laid on white.
                auto onWhite = [&](int v) { return (v * alpha + 255 * (255 - alpha) + 127) / 255; };
                colour = RGB(onWhite(GetRValue(colour)), onWhite(GetGValue(colour)), onWhite(GetBValue(colour)));
                alpha = 255;
            }
        }
        const std::string rgb = static_cast<const char*>(FormatColor(colour));
        if (alpha < 255) {
            // The set holds an alpha once, however many layers use it, and the name written here,
            // such as /a51, is the key of its entry in the resources below. `q` and `Q` keep the
            // alpha from reaching the next layer.
            alphas.insert(alpha);
            content += "q /a" + std::to_string(alpha) + " gs " + rgb + " rg\n" + path + "f\nQ\n";
        } else {
            content += rgb + " rg\n" + path + "f\n";
        }
    }
    // Nothing has been allocated up to here, so an empty glyph uses up no object number.
    if (content.empty()) return 0;
    const int number = nextImage_++, object = AllocObject(), lengthObject = AllocObject();
    std::string resources;
    for (int alpha : alphas)
        resources += "/a" + std::to_string(alpha) + " << /ca " +
                     static_cast<const char*>(FormatNumber(alpha / 255.0)) + " >> ";
    CString bbox;
    // Rounded outwards, since a form is clipped to its BBox: 10.3 to 590.2 becomes 10 to 591.
    for (double v : {std::floor(box[0]), std::floor(box[1]), std::ceil(box[2]), std::ceil(box[3])})
        bbox += FormatNumber(v) + " ";
    // The form goes to the side file, as the output is taking the operators of the page. The outer
    // dictionary is left open here and WriteStream goes on from it.
    if (BeginObject(&temp_, object) < 0 ||
        !temp_.Printf("<<\n/Type /XObject\n/Subtype /Form\n/BBox [%s]\n/Resources << %s%s%s>>\n",
                      static_cast<const char*>(bbox), alphas.empty() ? "" : "/ExtGState << ", resources.c_str(),
                      alphas.empty() ? "" : ">> "))
        return -1;
    const CString key = GetObjectKey(object);
    const char* filters = compressStreams_ ? (binaryStreams_ ? "/FlateDecode" : "/ASCII85Decode/FlateDecode") : nullptr;
    if (!tempStream_.WriteStream(content.data(), static_cast<int>(content.size()), 0, lengthObject, 0, filters,
                                 KeyBytes(key), key.GetLength()))
        return -1;
    imageObjects_.push_back(object);
    return number;
}

BOOL CPdfFile::PlaceColorLayers(WORD glyph, const ORV_COLOR_LAYER* layers, size_t count, double x, double y,
                                CString& drawn) {
    // One form a glyph and, where a layer takes the text's colour, a colour of the text.
    const bool textColour = std::any_of(layers, layers + count, [](const auto& l) { return l.textColor; });
    // When no layer takes the text's colour the key holds kPdfNoColor, and one form serves text of
    // every colour. Otherwise red and black text get a form each, because the colour is written
    // into the content.
    const ColorLayerKey key{req_.fontIndex, glyph, textColour ? req_.textColor : kPdfNoColor};
    int form = 0;
    if (auto known = colorLayerForms_.find(key); known != colorLayerForms_.end()) {
        form = known->second;
    } else {
        form = WriteColorLayerForm(glyph, layers, count);
        if (form < 0) return 0;
        // A 0 is stored as well, so a space is not measured again; a failure is not stored.
        colorLayerForms_[key] = form;
    }
    if (form == 0) return 1;  // nothing to draw (a space)
    if (IndexOfDWord(pageImages_.GetData(), static_cast<int>(pageImages_.GetSize()), static_cast<DWORD>(form)) < 0)
        pageImages_.Add(static_cast<DWORD>(form));
    // Thousandths of an em become page units: at size 12 and scale 1 both factors are 0.012, and a
    // height of 700 becomes 8.4.
    const double c = req_.cosine, s = req_.sine, kx = req_.fontSize * req_.scale[0] / 1000, ky = req_.fontSize / 1000;
    CString cm;
    for (double v : {kx * c, kx * s, -ky * s, ky * c, x, y}) cm += FormatNumber(v) + " ";
    drawn.AppendFormat("q %scm /im%d Do Q\n", static_cast<const char*>(cm), form);
    return 1;
}

// Does for faces of layers what the loop in DrawColorGlyphs does for pictures. It only appends to
// `drawn`, which the caller places, and it shares the colorDamageTold flag with the pictures, so a
// font is reported as damaged once.
BOOL CPdfFile::DrawColorLayers(double x, double y, const WORD* glyphs, int count, const double* advances,
                               const POINT* places, CString& drawn) {
    HDC dc = metricsDC_->GetSafeHdc();
    const double c = req_.cosine, s = req_.sine;
    CPdfFont* font = GetCurrentFont();
    double gx = x, gy = y;
    std::vector<ORV_COLOR_LAYER> layers;
    for (int g = 0; g < count; ++g) {
        if (places != nullptr) gx = DevToX(places[g].x), gy = DevToY(places[g].y);
        const double ox = gx, oy = gy;
        gx += advances[g] * c, gy += advances[g] * s;
        // A glyph of no layers, and every glyph of damaged tables, is its own outline in the
        // text's colour.
        const ORV_COLOR_LAYER plain{glyphs[g], req_.textColor, 255, TRUE};
        DWORD n = OrvGetColorLayers(dc, glyphs[g], nullptr, 0);
        if (n == GDI_ERROR && font != nullptr && !font->colorDamageTold) {
            font->colorDamageTold = 1;
            notices_.push_back("the colour layers of the font \"" + ColorFontName(*font) +
                               "\" are damaged: its glyphs are drawn as their plain outlines, and the text stays "
                               "whole");
        }
        try {
            // One opaque layer of the glyph itself takes the same way through PlaceColorLayers as
            // real layers, so plain glyphs get stored forms too.
            if (n == GDI_ERROR || n == 0) {
                layers.assign(1, plain);
            } else {
                layers.resize(n);
                // A smaller number would leave entries at the end of the vector unfilled.
                if (OrvGetColorLayers(dc, glyphs[g], layers.data(), n) != n) {
                    ErrorBoxText("CPdfFile::DrawColorLayers: the layers of a colour glyph changed their number");
                    return 0;
                }
            }
        } catch (const std::bad_alloc&) {
            ReportNoMemory("CPdfFile::DrawColorLayers could not allocate a glyph's layers");
            return 0;
        }
        if (!PlaceColorLayers(glyphs[g], layers.data(), layers.size(), ox, oy, drawn)) return 0;
    }
    return 1;
}
