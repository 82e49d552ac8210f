// Glyphs of colour faces: each picture an RGB image with its alpha as a soft mask, written
// once a document and placed on the glyph's box, turned with the text.
#include <ArrayUtil.h>
#include <ErrorReport.h>
#include <MemoryShortage.h>
#include <TextDC.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "PdfFile.h"

BOOL CPdfFile::WriteColorText(double x, double y, const WORD* glyphs, int count, const double* advances,
                              const std::u16string* glyphText, const POINT* places) {
    if (GetCurrentFont() == nullptr) return 0;
    BeginText(0);
    if (!SelectMetricsFont(req_.fontIndex, nullptr)) return 0;
    const double c = req_.cosine, s = req_.sine;
    try {
        // Each character of a picture stands as a glyph of its own, at its share of the
        // picture's width along it.
        ShapedRun run;
        run.state = req_;
        run.x = x, run.y = y;
        double gx = x, gy = y;
        for (int g = 0; g < count; ++g) {
            if (places != nullptr) gx = DevToX(places[g].x), gy = DevToY(places[g].y);
            std::vector<std::u16string> characters;
            const std::u16string& text = glyphText[g];
            for (size_t i = 0; i < text.size(); ++i) {
                const bool pair = text[i] >= 0xD800 && text[i] < 0xDC00 && i + 1 < text.size() &&
                                  text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000;
                characters.push_back(text.substr(i, pair ? 2 : 1));
                i += pair;
            }
            const size_t n = characters.size();
            const double share = n > 0 ? advances[g] / double(n) : 0;
            for (size_t k = 0; k < n; ++k) {
                const double along = share * double(k);
                run.glyphs.push_back(glyphs[g]);
                run.text.push_back(std::move(characters[k]));
                run.px.push_back(gx + along * c), run.py.push_back(gy + along * s);
                run.own.push_back(share);
                run.shares.push_back(static_cast<BYTE>(std::min<size_t>(n, 255)));
            }
            gx += advances[g] * c, gy += advances[g] * s;
        }
        if (run.glyphs.empty()) return 1;
        return HoldShapedRun(std::move(run));
    } catch (const std::bad_alloc&) {
        ReportNoMemory("CPdfFile::WriteColorText could not allocate a text run");
        return 0;
    }
}

BOOL CPdfFile::DrawColorGlyphs(double x, double y, const WORD* glyphs, int count, const double* advances,
                               const POINT* places, bool held) {
    if (count <= 0) return 1;
    if (!SelectMetricsFont(req_.fontIndex, nullptr)) return 0;
    HDC dc = metricsDC_->GetSafeHdc();
    const double c = req_.cosine, s = req_.sine, em = req_.fontSize, emX = em * req_.scale[0];
    // Drawn after the open line's text where that holds the glyphs' text, else at once.
    held = held && !openLine_.empty();
    if (!held && (!EndText(1) || !FlushState(0))) return 0;
    CString drawn;
    double gx = x, gy = y;
    for (int g = 0; g < count; ++g) {
        if (places != nullptr) gx = DevToX(places[g].x), gy = DevToY(places[g].y);
        const double nextX = gx + advances[g] * c, nextY = gy + advances[g] * s;
        const std::pair<int, WORD> key{req_.fontIndex, glyphs[g]};
        ORV_COLOR_GLYPH info{};
        int image = -1;
        if (auto known = colorGlyphImages_.find(key); known != colorGlyphImages_.end()) {
            image = known->second;
            if (image > 0) OrvGetColorGlyph(dc, glyphs[g], &info, 0, nullptr);
        } else {
            const DWORD size = OrvGetColorGlyph(dc, glyphs[g], &info, 0, nullptr);
            if (size == 0) {
                gx = nextX, gy = nextY;
                continue;  // a glyph with no picture (a space) shows nothing
            }
            image = 0;
            CPdfFont* font = GetCurrentFont();
            if (size == GDI_ERROR && font != nullptr && !font->colorDamageTold) {
                font->colorDamageTold = 1;
                const CString name = font->substituteFace.IsEmpty()
                                         ? CString(font->logFont.lfFaceName,
                                                   static_cast<int>(strnlen(font->logFont.lfFaceName, LF_FACESIZE)))
                                         : font->substituteFace;
                notices_.push_back("the colour pictures of the font \"" + std::string(static_cast<const char*>(name)) +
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
        const double px = gx + left * emX * c - bottom * em * s, py = gy + left * emX * s + bottom * em * c;
        const double w = (right - left) * emX, h = (top - bottom) * em;
        CString cm;
        for (double v : {c, s, -s, c, px, py}) cm += FormatNumber(v) + " ";
        if (image > 0) {
            if (IndexOfDWord(pageImages_.GetData(), static_cast<int>(pageImages_.GetSize()),
                             static_cast<DWORD>(image)) < 0)
                pageImages_.Add(static_cast<DWORD>(image));
            AddProcSet(kProcSetImageC);
            CString size = FormatNumber(w) + " 0 0 " + FormatNumber(h) + " 0 0 cm ";
            drawn.AppendFormat("q %scm %s/im%d Do Q\n", static_cast<const char*>(cm), static_cast<const char*>(size), image);
        } else {
            // A frame a twelfth of the advance wide, in the text's colour.
            const double line = std::max(w / 0.8 / 12, 0.25);
            const COLORREF colour = req_.textColor;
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
    if (!held) return Put(drawn, static_cast<size_t>(drawn.GetLength()));
    try {
        openLine_.back().pictures.append(drawn, static_cast<size_t>(drawn.GetLength()));
    } catch (const std::bad_alloc&) {
        ReportNoMemory("CPdfFile::DrawColorGlyphs could not hold the pictures of a line");
        return 0;
    }
    return 1;
}
