// Text output: 8-bit strings and glyph runs become text operators. Every glyph is written
// as a one-byte code, in the font itself where its code means the same character under
// WinAnsiEncoding, else in a synthesized font; character spacing places each character
// where the application put it; addresses in the text become links.
#include "PdfFile.h"

#include <ErrorReport.h>
#include <MemoryShortage.h>
#include <NumberText.h>
#include <win/verticaltext.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <cwctype>
#include <new>
#include <numeric>

#include "LinkDetect.h"

// One run of equally treated glyphs, written in one piece.
struct CPdfFile::TextRun {
    double x = 0;
    double y = 0;
    int synthPart = -1;
    std::string codes;
    std::vector<WORD> charCodes;
    std::vector<double> advances;
    std::vector<double> naturalAdvances;

    double Width() const { return std::accumulate(advances.begin(), advances.end(), 0.0); }
};

namespace {

CString FormatNumber6(double value) {
    char text[NUMBER_TEXT_SIZE];
    FormatFixed6(value, text);
    return CString(text);
}

double Sum(const double* values, size_t n) { return std::accumulate(values, values + n, 0.0); }

}  // namespace

BOOL CPdfFile::SetCharSpacing(double tc, BOOL write) {
    req_.charSpacing = tc;
    if (!write || written_.charSpacing == tc) return 1;
    if (!Printf("%s Tc ", static_cast<const char*>(FormatNumber6(tc)))) return 0;
    written_.charSpacing = tc;
    return 1;
}

BOOL CPdfFile::SetTextRenderMode(int mode, BOOL write) {
    req_.renderMode = mode;
    if (!write || written_.renderMode == mode) return 1;
    if (!Printf("%s Tr ", static_cast<const char*>(FormatNumber6(mode)))) return 0;
    written_.renderMode = mode;
    return 1;
}

BOOL CPdfFile::MoveText(double x, double y, BOOL write) {
    req_.textX = x;
    req_.textY = y;
    if (!write) return 1;
    if (!Printf("%s %s TD ", static_cast<const char*>(FormatNumber6(x - written_.textX)),
                static_cast<const char*>(FormatNumber6(y - written_.textY))))
        return 0;
    written_.textX = x;
    written_.textY = y;
    return 1;
}

BOOL CPdfFile::SelectFontScaled(int fontIndex, int height, int angle, const POINT* numerator,
                                const POINT* denominator) {
    double scale[2] = {1.0, 1.0};
    const bool scaled = numerator != nullptr && denominator != nullptr &&
                        (numerator->x != denominator->x || numerator->y != denominator->y) && denominator->x != 0 &&
                        denominator->y != 0;
    if (scaled) {
        scale[0] = static_cast<double>(numerator->x) / denominator->x;
        scale[1] = static_cast<double>(numerator->y) / denominator->y;
    }
    return SetFont(fontIndex, -1, DevToPoints(height), angle, scale, 0, 0);
}

BOOL CPdfFile::WriteTextString(double x, double y, const char* codes, const double* advances) {
    if (codes == nullptr || codes[0] == '\0') return 1;
    if (written_.IsUprightText()) {
        if (!MoveText(x, y, 1)) return 0;
    } else {
        const double hs = written_.scale[0];
        const double c = written_.cosine, s = written_.sine;
        // The slant (x + y / 3) comes before the scale and the rotation, so its term
        // turns with the text.
        const double m[4] = {c * hs, s * hs, written_.italicSim ? hs / 3 * c - s : -s,
                             written_.italicSim ? hs / 3 * s + c : c};
        if (!Printf("%s %s %s %s %s %s Tm ", static_cast<const char*>(FormatNumber6(m[0])),
                    static_cast<const char*>(FormatNumber6(m[1])), static_cast<const char*>(FormatNumber6(m[2])),
                    static_cast<const char*>(FormatNumber6(m[3])),
                    static_cast<const char*>(FormatNumber6(x - written_.textX)),
                    static_cast<const char*>(FormatNumber6(y - written_.textY))))
            return 0;
        written_.textX = written_.textY = 0;
    }

    CString pending;
    if (advances == nullptr) {
        // The codes are one-byte codes of the font: always a literal string, never text
        // of the ANSI code page.
        for (const char* p = codes; *p != '\0'; ++p) pending += EscapeChar(*p, 1);
        return SetCharSpacing(0, 1) && Printf("(%s) Tj\n", static_cast<const char*>(pending));
    }
    const CPdfFont* font = GetFont(written_.fontIndex);
    const CSynthPdfFont* synth = font != nullptr && written_.synthPart >= 0 &&
                                         written_.synthPart < static_cast<int>(font->synthFonts.size())
                                     ? font->synthFonts[static_cast<size_t>(written_.synthPart)].get()
                                     : nullptr;
    const double f = written_.fontSize / 1000.0;
    const double hs = written_.scale[0] != 0 ? written_.scale[0] : 1.0;
    for (const char* p = codes; *p != '\0'; ++p, ++advances) {
        const BYTE c = static_cast<BYTE>(*p);
        const BYTE next = static_cast<BYTE>(p[1]);
        if (next != 0 || *advances != 0) {
            double w = 0;
            if (synth != nullptr) {
                if (c >= 32 && c - 32 < synth->slotCount && font->ttf) {
                    // A slot of glyph 0 shows its box, as wide as the font says.
                    const WORD glyph = synth->glyphs[c - 32];
                    TtfHorzMetrics box{};
                    const WORD em = font->ttf->GetUnitsPerEm();
                    w = glyph != 0 ? font->ttf->GetAdvanceWidth(glyph, 1000)
                        : em && font->ttf->GetHorMetric(0, &box) ? box.advanceWidth * 1000.0 / em
                                                                  : 0;
                }
            } else {
                w = metricsDC_.GetCharWidth(c);
            }
            double tc = (*advances - w * f * hs) / hs;
            if (std::fabs(tc) < 0.05) tc = 0;
            if (next != 0 && std::fabs(tc - written_.charSpacing) > 0.05) {
                if (!pending.IsEmpty() && !Printf("(%s) Tj\n", static_cast<const char*>(pending))) return 0;
                pending.Empty();
                if (!SetCharSpacing(tc, 1)) return 0;
            }
        }
        pending += EscapeChar(*p, 1);
    }
    return pending.IsEmpty() || Printf("(%s) Tj\n", static_cast<const char*>(pending));
}

BOOL CPdfFile::WriteTextRun(double x, double y, const char* codes, const double* advances) {
    const PdfGraphicsState saved = req_;
    BeginText(0);
    const CPdfFont* font = GetCurrentFont();
    const CPdfTtf* ttf = font != nullptr ? font->ttf.get() : nullptr;
    // Only what the face itself lacks is drawn by hand, as the platform draws it: bold asked
    // of a face lighter than semibold, italic asked of an upright face, embedded or not. A
    // face's own weight (a medium one, say) is never bold that was not asked.
    if (ttf != nullptr && font->logFont.lfWeight >= FW_SEMIBOLD && ttf->GetWeight() < FW_SEMIBOLD && !ttf->IsBold()) {
        if (!SetLineWidth(req_.fontSize / 35, 1) || !SetTextRenderMode(2, 1) || !SetStrokeColor(req_.textColor, 1))
            return 0;
    }
    req_.italicSim = ttf != nullptr && !ttf->IsItalic() && font->logFont.lfItalic;
    if (!FlushState(1) || !WriteTextString(x, y, codes, advances)) return 0;
    req_.renderMode = saved.renderMode;
    req_.strokeColor = saved.strokeColor;
    if (saved.lineWidth != 0) req_.lineWidth = saved.lineWidth;
    return 1;
}

BOOL CPdfFile::TextOutAnsi(const POINT* origin, const char* text, const int* advances) {
    if (origin == nullptr || text == nullptr) return 0;
    const size_t n = std::strlen(text);
    std::vector<double> points;
    if (advances != nullptr) {
        try {
            points.resize(n);
            for (size_t i = 0; i < n; ++i) points[i] = DevToPoints(advances[i]);
        } catch (const std::bad_alloc&) {
            points.clear();
        }
    }
    // The bytes are written in the font itself: its subset must hold their glyphs.
    if (CPdfFont* font = GetCurrentFont(); font != nullptr && req_.synthPart < 0)
        for (size_t i = 0; i < n; ++i)
            if (static_cast<BYTE>(text[i]) >= 32) font->usedCodes[static_cast<BYTE>(text[i]) - 32] = 1;
    return WriteTextRun(DevToX(origin->x), DevToY(origin->y), text, points.empty() ? nullptr : points.data());
}

BOOL CPdfFile::ShowGlyphs(const POINT* origin, const WORD* glyphs, int count, const int* advances,
                          const int* naturalAdvances, int spaceWidth, const WCHAR* chars,
                          const std::u16string* glyphText) {
    if (origin == nullptr || count < 0 || (count > 0 && glyphs == nullptr)) return 0;
    if (count == 0) return 1;
    std::vector<double> points, natural;
    try {
        points.resize(static_cast<size_t>(count));
        if (advances != nullptr) {
            for (int i = 0; i < count; ++i) points[i] = DevToPoints(advances[i]);
        } else if (naturalAdvances != nullptr) {
            for (int i = 0; i < count; ++i) points[i] = DevToPoints(naturalAdvances[i]);
        } else {
            // No advances at all: the font's own.
            if (!SelectMetricsFont(req_.fontIndex, nullptr)) return 0;
            const CPdfTtf* ttf = GetCurrentFont()->ttf.get();
            for (int i = 0; i < count; ++i) points[i] = ttf->GetAdvanceWidth(glyphs[i], 1000) * req_.fontSize / 1000;
        }
        if (naturalAdvances != nullptr) {
            natural.resize(static_cast<size_t>(count));
            for (int i = 0; i < count; ++i) natural[i] = DevToPoints(naturalAdvances[i]);
        }
    } catch (const std::bad_alloc&) {
        ReportNoMemory("CPdfFile::ShowGlyphs could not allocate the advances");
        return 0;
    }
    if (glyphText != nullptr) return WriteShapedGlyphs(DevToX(origin->x), DevToY(origin->y), glyphs, count, points.data(), glyphText);
    return WriteGlyphs(DevToX(origin->x), DevToY(origin->y), glyphs, count, points.data(),
                       natural.empty() ? nullptr : natural.data(), DevToPoints(spaceWidth), chars);
}

namespace {

bool WrittenRightToLeft(char32_t c) {
    return (c >= 0x590 && c < 0x900) || (c >= 0xFB1D && c < 0xFE00) || (c >= 0xFE70 && c < 0xFF00) ||
           (c >= 0x10800 && c < 0x11000) || (c >= 0x1E800 && c < 0x1F000);
}

// A cluster's characters as a reader of the page takes them: readers put text of a script
// written right to left back in its order from the glyphs left to right, so such a cluster
// is given from its last character to its first, and comes back as typed.
std::u16string ReaderText(const std::u16string& typed) {
    std::vector<std::u16string> characters;
    bool rightToLeft = false;
    for (size_t i = 0; i < typed.size(); ++i) {
        const bool pair = typed[i] >= 0xD800 && typed[i] < 0xDC00 && i + 1 < typed.size() && typed[i + 1] >= 0xDC00 &&
                          typed[i + 1] < 0xE000;
        const char32_t code = pair ? 0x10000 + ((typed[i] - 0xD800u) << 10) + (typed[i + 1] - 0xDC00u) : typed[i];
        rightToLeft = rightToLeft || WrittenRightToLeft(code);
        characters.push_back(typed.substr(i, pair ? 2 : 1));
        i += pair;
    }
    if (!rightToLeft) return typed;
    std::u16string out;
    for (auto it = characters.rbegin(); it != characters.rend(); ++it) out += *it;
    return out;
}

CString HexUtf16(const std::u16string& text) {
    CString hex = "<FEFF";
    for (char16_t unit : text) hex.AppendFormat("%04X", static_cast<unsigned>(unit));
    return hex + ">";
}

}  // namespace

// Shaped glyphs, from the left: each from a synthesized font whose character map gives its
// cluster's characters. Readers take a page's words in the order they are drawn and turn
// the letters of each around where the script is written right to left, so a stretch of
// such text (its words and the blanks between them) is one marked span whose actual text
// holds it from the left, and comes back as typed; so is a cluster of several glyphs, as no
// one glyph can hold its characters.
BOOL CPdfFile::WriteShapedGlyphs(double x, double y, const WORD* glyphs, int count, const double* advances,
                                 const std::u16string* glyphText) {
    CPdfFont* font = GetCurrentFont();
    if (font == nullptr) return 0;
    const PdfGraphicsState saved = req_;
    BeginText(0);
    if (!SelectMetricsFont(req_.fontIndex, nullptr)) return 0;
    const double dx = req_.cosine, dy = req_.sine;
    struct Cluster {
        int begin, end;     // glyphs
        std::u16string text;  // as a reader takes it
        char kind;          // 'R' right to left, 'N' blanks and punctuation, 'L' the rest
    };
    struct Piece {
        TextRun run;
        std::u16string open;  // the actual text of a span that starts here
        bool close = false;   // a span ends here
    };
    std::vector<Piece> pieces;
    try {
        std::vector<Cluster> clusters;
        for (int i = 0; i < count;) {
            int end = i + 1;
            while (end < count && glyphText[end].empty()) ++end;
            Cluster cluster{i, end, ReaderText(glyphText[i]), 'N'};
            for (char16_t c : glyphText[i]) {
                if (WrittenRightToLeft(c)) cluster.kind = 'R';
                else if (cluster.kind == 'N' && (std::iswalnum(static_cast<wint_t>(c)) || c >= 0x80)) cluster.kind = 'L';
            }
            clusters.push_back(std::move(cluster));
            i = end;
        }
        // Spans: from a right-to-left cluster over blanks to the last such cluster before
        // anything else; else a cluster of several glyphs with characters.
        std::vector<int> spanEnd(clusters.size(), -1);
        for (size_t c = 0; c < clusters.size();) {
            size_t last = c;
            if (clusters[c].kind == 'R')
                for (size_t k = c + 1; k < clusters.size() && clusters[k].kind != 'L'; ++k)
                    if (clusters[k].kind == 'R') last = k;
            const bool several = clusters[c].end - clusters[c].begin > 1 && !clusters[c].text.empty();
            if (last > c || clusters[c].kind == 'R' || several) spanEnd[c] = static_cast<int>(last);
            c = last + 1;
        }
        for (size_t c = 0; c < clusters.size();) {
            const size_t last = spanEnd[c] >= 0 ? static_cast<size_t>(spanEnd[c]) : c;
            std::u16string actual;
            if (spanEnd[c] >= 0)
                for (size_t k = c; k <= last; ++k) actual += clusters[k].text;
            bool opened = false;
            for (size_t k = c; k <= last; ++k) {
                const Cluster& cluster = clusters[k];
                for (int g = cluster.begin; g < cluster.end; ++g) {
                    int part;
                    char code;
                    if (!font->FindClusterSlot(glyphs[g], g == cluster.begin ? cluster.text : std::u16string(), &part,
                                               &code))
                        return 0;
                    if (pieces.empty() || pieces.back().run.synthPart != part || pieces.back().close ||
                        (!actual.empty() && !opened)) {
                        Piece piece;
                        piece.run.x = x, piece.run.y = y, piece.run.synthPart = part;
                        if (!actual.empty() && !opened) piece.open = actual, opened = true;
                        pieces.push_back(std::move(piece));
                    }
                    pieces.back().run.codes.push_back(code);
                    pieces.back().run.advances.push_back(advances[g]);
                    x += advances[g] * dx;
                    y += advances[g] * dy;
                }
            }
            if (opened) pieces.back().close = true;
            c = last + 1;
        }
    } catch (const std::bad_alloc&) {
        ReportNoMemory("CPdfFile::WriteShapedGlyphs could not allocate a text run");
        return 0;
    }
    for (const Piece& piece : pieces) {
        req_.synthPart = piece.run.synthPart;
        if (!FlushState(1)) return 0;
        if (!piece.open.empty() &&
            !(BeginText(1) && Printf("/Span <</ActualText %s>> BDC\n", static_cast<const char*>(HexUtf16(piece.open)))))
            return 0;
        if (!WriteTextRun(piece.run.x, piece.run.y, piece.run.codes.c_str(), piece.run.advances.data())) return 0;
        if (piece.close && !Printf("EMC\n")) return 0;
    }
    req_.textColor = saved.textColor;
    req_.fillColor = saved.fillColor;
    req_.lineWidth = saved.lineWidth;
    req_.strokeColor = saved.strokeColor;
    return 1;
}

BOOL CPdfFile::WriteGlyphs(double x, double y, const WORD* glyphs, int count, const double* advances,
                           const double* naturalAdvances, double spaceWidth, const WCHAR* chars) {
    if (count <= 0) return 1;
    if (glyphs == nullptr || advances == nullptr) return 0;
    CPdfFont* font = GetCurrentFont();
    if (font == nullptr) return 0;
    const PdfGraphicsState saved = req_;
    BeginText(0);
    if (!SelectMetricsFont(req_.fontIndex, nullptr)) return 0;
    const CCodePage* codePage = font->codePage.get();
    CPdfTtf* ttf = font->ttf.get();
    const bool shared = font->HasConflictingSharedCmap();
    const WORD blank = ttf->GetEmptySpaceGlyph();
    const bool symbol = font->logFont.lfCharSet == SYMBOL_CHARSET;
    // Runs follow one another along the baseline.
    const double dx = req_.cosine, dy = req_.sine;

    // Glyph g drawn as d; in a vertical font a character that stands upright in the column
    // is drawn in its vertical form, from a synthesized font that turns it a quarter back
    // against the line.
    auto prepare = [&](int i, WORD* g, WORD* d, bool* upright) {
        *g = glyphs[i];
        *upright = font->vertical &&
                   orv::StandsUprightInColumn(chars != nullptr && chars[i] != 0 ? chars[i] : ttf->GetCharFromGlyph(*g));
        *d = *upright ? ttf->GetVerticalGlyph(*g) : *g;
        if (blank != 0 && ttf->GetGlyphData(*d, nullptr, nullptr) == 0) *g = *d = blank, *upright = false;
    };
    // Whether the font itself can write glyph g: its byte means the same character in WinAnsi.
    // A byte of no character (the glyph of the codes WinAnsi leaves out) never does: readers
    // take those codes for bullets.
    auto inFont = [&](WORD g, char* byte, WORD* u) {
        return codePage->FindGlyph(g, byte, u) && *u != 0 &&
               (symbol || g_winAnsiCodePage.GetCharCode(static_cast<BYTE>(*byte)) == *u);
    };

    std::vector<TextRun> runs;
    try {
        auto append = [&](TextRun& run, int i, char b, WORD u) {
            run.codes.push_back(b);
            run.charCodes.push_back(u);
            run.advances.push_back(advances[i]);
            run.naturalAdvances.push_back(naturalAdvances ? naturalAdvances[i] : 0);
        };
        auto finish = [&](TextRun& run) {
            if (run.codes.empty()) return;
            const double width = run.Width();
            runs.push_back(std::move(run));
            x += width * dx;
            y += width * dy;
        };
        int i = 0;
        while (i < count) {
            WORD g, d, u;
            char b;
            bool upright;
            if (!shared) {
                TextRun run;
                run.x = x, run.y = y;
                for (; i < count; ++i) {
                    prepare(i, &g, &d, &upright);
                    if (upright || !inFont(g, &b, &u)) break;
                    append(run, i, b, u);
                    font->usedCodes[static_cast<BYTE>(b) - 32] = 1;
                }
                finish(run);
            }
            TextRun run;
            run.x = x, run.y = y;
            for (; i < count; ++i) {
                prepare(i, &g, &d, &upright);
                if (!shared && !upright && inFont(g, &b, &u)) break;
                int s;
                DWORD character;
                if (!font->FindSynthSlot(g, d, &s, &b, &character, chars ? chars[i] : 0, upright)) return 0;
                if (!run.codes.empty() && run.synthPart >= 0 && run.synthPart != s) break;
                u = character <= 0xFFFF ? static_cast<WORD>(character) : 0;
                run.synthPart = s;
                append(run, i, b, u);
            }
            finish(run);
        }
    } catch (const std::bad_alloc&) {
        ReportNoMemory("CPdfFile::WriteGlyphs could not allocate a text run");
        return 0;
    }

    for (const TextRun& run : runs) {
        req_.synthPart = run.synthPart;
        if (autoLinks_ && run.synthPart < 0) {
            if (!WriteRunWithLinks(run, saved.textColor, spaceWidth)) return 0;
            continue;
        }
        if (!FlushState(1) || !WriteTextRun(run.x, run.y, run.codes.c_str(), run.advances.data())) return 0;
    }
    req_.textColor = saved.textColor;
    req_.fillColor = saved.fillColor;
    req_.lineWidth = saved.lineWidth;
    req_.strokeColor = saved.strokeColor;
    req_.dashOn = saved.dashOn;
    req_.dashOff = saved.dashOff;
    req_.dashPhase = saved.dashPhase;
    req_.dashCount = saved.dashCount;
    std::copy(std::begin(saved.dashMore), std::end(saved.dashMore), req_.dashMore);
    return 1;
}

BOOL CPdfFile::WriteRunWithLinks(const TextRun& run, COLORREF textColor, double spaceWidth) {
    const char* text = run.codes.c_str();
    const double* advances = run.advances.data();
    const double* natural = run.naturalAdvances.data();
    size_t rest = run.codes.size();
    double x = run.x, y = run.y;
    const double dx = req_.cosine, dy = req_.sine;
    auto write = [&](size_t n) {
        const std::string part(text, n);
        return WriteTextRun(x, y, part.c_str(), advances);
    };
    auto skip = [&](size_t n) {
        const double width = Sum(advances, n);
        x += width * dx;
        y += width * dy;
        text += n, advances += n, natural += n, rest -= n;
    };
    while (rest > 0) {
        int start = -1, length = 0;
        char* target = nullptr;
        const std::string left(text, rest);
        if (DetectLinksInText(left.c_str(), &start, &length, &target, advances, natural, spaceWidth) != 1) break;
        if (start < 0 || length <= 0 || static_cast<size_t>(start) + length > rest) {
            free(target);
            break;
        }
        if (start > 0) {
            req_.textColor = textColor;
            if (!FlushState(1) || !write(static_cast<size_t>(start))) return free(target), 0;
            skip(static_cast<size_t>(start));
        }
        if (linkStyle_.useColour == 1) req_.textColor = linkStyle_.colour;
        if (!FlushState(1) || !write(static_cast<size_t>(length))) return free(target), 0;

        // The link box: ascent above the baseline down to a line height, turned with the text.
        const double width = Sum(advances, static_cast<size_t>(length));
        const double corners[4][2] = {{0, fontAscent_}, {width, fontAscent_}, {width, fontAscent_ - fontLineHeight_},
                                      {0, fontAscent_ - fontLineHeight_}};
        double rect[4] = {1e300, -1e300, -1e300, 1e300};  // left, top, right, bottom
        for (const auto& c : corners) {
            const double px = x + c[0] * dx - c[1] * dy, py = y + c[0] * dy + c[1] * dx;
            rect[0] = std::min(rect[0], px);
            rect[2] = std::max(rect[2], px);
            rect[1] = std::max(rect[1], py);
            rect[3] = std::min(rect[3], py);
        }
        PdfLinkStyle style = linkStyle_;
        style.colour = req_.textColor;
        const BOOL added = AddLink(rect, target, &style);
        free(target);
        if (!added) return 0;
        if (linkStyle_.mode == 1 && !UnderlineLink(x, y, width)) return 0;
        skip(static_cast<size_t>(length));
    }
    if (rest > 0) {
        req_.textColor = textColor;
        if (!FlushState(1) || !write(rest)) return 0;
    }
    return 1;
}

BOOL CPdfFile::UnderlineLink(double x, double y, double width) {
    const double dx = req_.cosine, dy = req_.sine, u = fontUnderline_;
    req_.lineWidth = (linkStyle_.borderWidthMinus1 + 1) * 0.5;
    req_.strokeColor = req_.textColor;
    if (linkStyle_.dashed == 1) SetDash(1, 2, 0, 0);
    else SetDash(0, 0, 0, 0);
    EndText(0);
    if (!MoveTo(x - u * dy, y + u * dx) || !LineTo(x + width * dx - u * dy, y + width * dy + u * dx) || !Stroke(0))
        return 0;
    BeginText(0);
    return 1;
}
