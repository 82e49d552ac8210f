// Text output: 8-bit strings and glyph runs become text operators. Every glyph is written
// as a one-byte code, in the font itself where its code means the same character under
// WinAnsiEncoding, else in a synthesized font; character spacing places each character
// where the application put it; addresses in the text become links.
#include "PdfFile.h"
#include <TextDC.h>

#include <ErrorReport.h>
#include <MemoryShortage.h>
#include <NumberText.h>
#include <win/verticaltext.h>

#include <algorithm>
#include <cctype>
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

double Sum(const double* values, size_t n) { return std::accumulate(values, values + n, 0.0); }

}  // namespace

BOOL CPdfFile::SetCharSpacing(double tc, BOOL write) {
    req_.charSpacing = tc;
    if (!write || written_.charSpacing == tc) return 1;
    if (!WriteNumber(tc, " Tc ")) return 0;
    written_.charSpacing = tc;
    return 1;
}

BOOL CPdfFile::SetTextRenderMode(int mode, BOOL write) {
    req_.renderMode = mode;
    if (!write || written_.renderMode == mode) return 1;
    if (!WriteNumber(mode, " Tr ")) return 0;
    written_.renderMode = mode;
    return 1;
}

BOOL CPdfFile::MoveText(double x, double y, BOOL write) {
    req_.textX = x;
    req_.textY = y;
    if (!write) return 1;
    if (!WriteNumber(x - written_.textX, " ") || !WriteNumber(y - written_.textY, " TD ")) return 0;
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
        const double matrix[6] = {m[0], m[1], m[2], m[3], x - written_.textX, y - written_.textY};
        for (int k = 0; k < 6; ++k)
            if (!WriteNumber(matrix[k], k < 5 ? " " : " Tm ")) return 0;
        written_.textX = written_.textY = 0;
    }

    // The codes shown next as a literal string, its parenthesis open.
    std::string pending("(");
    auto show = [&] {
        pending += ") Tj\n";
        const BOOL ok = Put(pending.data(), pending.size());
        pending.assign(1, '(');
        return ok;
    };
    if (advances == nullptr) {
        // The codes are one-byte codes of the font: always a literal string, never text
        // of the ANSI code page.
        for (const char* p = codes; *p != '\0'; ++p) AppendEscaped(pending, *p, 1);
        return SetCharSpacing(0, 1) && show();
    }
    const CPdfFont* font = GetFont(written_.fontIndex);
    const CSynthPdfFont* synth = font != nullptr && written_.synthPart >= 0 &&
                                         written_.synthPart < static_cast<int>(font->synthFonts.size())
                                     ? font->synthFonts[static_cast<size_t>(written_.synthPart)].get()
                                     : nullptr;
    const double f = written_.fontSize / 1000.0;
    const double hs = written_.scale[0] != 0 ? written_.scale[0] : 1.0;
    // The last glyph advances by its own width (a reader sets its box so), or by nothing
    // where it must: a blank that ends a span where it stands, a joiner's blank.
    bool stays = false;
    for (const char* p = codes; *p != '\0'; ++p, ++advances) {
        const BYTE c = static_cast<BYTE>(*p);
        const BYTE next = static_cast<BYTE>(p[1]);
        stays = next == 0 && *advances == 0;
        if (next != 0 || stays) {
            double w = 0;
            if (synth != nullptr) {
                if (c >= 32 && c - 32 < synth->slotCount && font->ttf && !synth->TakesNoRoom(c)) {
                    // A slot of glyph 0 shows its box, as wide as the font says.
                    const WORD glyph = synth->glyphs[c - 32];
                    TtfHorzMetrics box{};
                    const WORD em = font->ttf->GetUnitsPerEm();
                    w = glyph != 0 ? font->ttf->GetAdvanceWidth(glyph, 1000)
                        : em && font->ttf->GetHorMetric(0, &box) ? box.advanceWidth * 1000.0 / em
                                                                  : 0;
                    if (synth->shares[c - 32] > 1) w /= synth->shares[c - 32];  // a character of a colour picture
                }
            } else {
                w = MetricsCharWidth(c);
            }
            double tc = (*advances - w * f * hs) / hs;
            if (std::fabs(tc) < 0.05) tc = 0;
            if (std::fabs(tc - written_.charSpacing) > 0.05) {
                if (pending.size() > 1 && !show()) return 0;
                if (!SetCharSpacing(tc, 1)) return 0;
            }
        }
        AppendEscaped(pending, *p, 1);
    }
    if (pending.size() > 1 && !show()) return 0;
    return !stays || SetCharSpacing(0, 1);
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
                          const std::u16string* glyphText, const POINT* places) {
    if (origin == nullptr || count < 0 || (count > 0 && glyphs == nullptr)) return 0;
    if (count == 0) return 1;
    // The font is measured first: that tells whether its face is one of colour glyphs.
    if (!SelectMetricsFont(req_.fontIndex, nullptr)) return 0;
    std::vector<double> points, natural;
    try {
        points.resize(static_cast<size_t>(count));
        if (advances != nullptr) {
            for (int i = 0; i < count; ++i) points[i] = DevToPoints(advances[i]);
        } else if (naturalAdvances != nullptr) {
            for (int i = 0; i < count; ++i) points[i] = DevToPoints(naturalAdvances[i]);
        } else {
            // No advances at all: the font's own.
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
    // A colour face's text lies invisible beneath its pictures.
    const CPdfFont* font = GetCurrentFont();
    const bool color = font != nullptr && font->color;
    const int renderMode = req_.renderMode;
    if (color) req_.renderMode = 3;
    // A picture advances by its own width, the last of a shaped run too (whose last advance
    // may be nothing): its characters take their shares of that width.
    if (color && points.back() == 0 && !natural.empty()) points.back() = natural.back();
    const BOOL ok =
        color && glyphText != nullptr
            ? WriteColorText(DevToX(origin->x), DevToY(origin->y), glyphs, count, points.data(), glyphText, places)
        : glyphText != nullptr
            ? WriteShapedGlyphs(DevToX(origin->x), DevToY(origin->y), glyphs, count, points.data(), glyphText, places)
            : WriteGlyphs(DevToX(origin->x), DevToY(origin->y), glyphs, count, points.data(),
                          natural.empty() ? nullptr : natural.data(), DevToPoints(spaceWidth), chars);
    req_.renderMode = renderMode;
    return ok && (!color || DrawColorGlyphs(DevToX(origin->x), DevToY(origin->y), glyphs, count, points.data(),
                                            glyphText != nullptr ? places : nullptr, glyphText != nullptr));
}

namespace {

// The characters of a text, a surrogate pair whole.
std::vector<std::u16string> Characters(const std::u16string& text) {
    std::vector<std::u16string> characters;
    for (size_t i = 0; i < text.size(); ++i) {
        const bool pair = text[i] >= 0xD800 && text[i] < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
                          text[i + 1] < 0xE000;
        characters.push_back(text.substr(i, pair ? 2 : 1));
        i += pair;
    }
    return characters;
}

char32_t CodeOf(const std::u16string& character) {
    return character.size() == 2 ? 0x10000 + ((character[0] - 0xD800u) << 10) + (character[1] - 0xDC00u)
                                 : character[0];
}

// The kinds of character a reader that orders text itself tells apart: written right to left
// (the right-to-left mark too), numbers, letters written left to right; the rest is neutral.
bool RightToLeft(char32_t c) {
    return (c >= 0x590 && c < 0x900) || (c >= 0xFB1D && c < 0xFE00) || (c >= 0xFE70 && c < 0xFF00) ||
           (c >= 0x10800 && c < 0x11000) || (c >= 0x1E800 && c < 0x1F000) || c == 0x200F;
}
// Digits and what such a reader takes with them (separators and signs of numbers).
bool Digit(char32_t c) {
    return (c >= '0' && c <= '9') || (c >= 0x660 && c <= 0x669) || (c >= 0x6F0 && c <= 0x6F9) ||
           (c < 0x80 && std::strchr("#$%+,-./:", static_cast<int>(c)) != nullptr && c != 0);
}
// Characters beyond U+FFFF (emoji, mathematical letters, ideographs of the later extensions)
// are neutral to such a reader.
bool LeftToRight(char32_t c) {
    if (RightToLeft(c) || Digit(c) || c > 0xFFFF) return false;
    if (c < 0x80) return std::isalpha(static_cast<int>(c)) != 0;
    const bool neutral = c < 0xC0 || (c >= 0x300 && c < 0x370) || (c >= 0x2000 && c < 0x2C00) ||
                         (c >= 0x3000 && c < 0x3040) || (c >= 0xFE50 && c < 0xFE70) || (c >= 0xFF00 && c < 0xFF21);
    return !neutral;
}

// The actual text of a line for a reader that takes a marked span's text in the order its
// glyphs stand and turns each stretch of right-to-left text round, from its first such
// character up to the next letter written left to right or digit (poppler): each such
// stretch of the text as typed given turned round, led by a right-to-left mark where it ends
// in neutral characters, so that turning it round again gives it back. Text written right to
// left alone is taken turned already, and given as typed.
std::u16string TextForOrderingReaders(const std::u16string& typed) {
    const std::vector<std::u16string> characters = Characters(typed);
    if (std::all_of(characters.begin(), characters.end(), [](const auto& c) { return RightToLeft(CodeOf(c)); }))
        return typed;
    std::u16string out;
    for (size_t i = 0; i < characters.size();) {
        // Digits stand as typed, the Arabic-Indic ones too: a stretch ends at them, so one
        // that began at a digit would be empty and the line never done.
        for (; i < characters.size() && (!RightToLeft(CodeOf(characters[i])) || Digit(CodeOf(characters[i]))); ++i)
            out += characters[i];
        size_t end = i;
        while (end < characters.size() && !LeftToRight(CodeOf(characters[end])) && !Digit(CodeOf(characters[end])))
            ++end;
        if (end == i) continue;
        if (!RightToLeft(CodeOf(characters[end - 1]))) out += u'\u200F';
        for (size_t k = end; k-- > i;) out += characters[k];
        i = end;
    }
    return out;
}

CString HexUtf16(const std::u16string& text) {
    CString hex = "<FEFF";
    for (char16_t unit : text) hex.AppendFormat("%04X", static_cast<unsigned>(unit));
    return hex + ">";
}

}  // namespace

// Shaped glyphs, in the order their clusters were typed, each from a synthesized font whose
// character map gives the glyph its own share of its cluster's characters: a reader that
// takes the glyphs in the order they are drawn (MuPDF) reads the text as typed.
//
// The run is held back while the next run may go on with its line (the rest of a line drawn
// in several faces): a reader of marked text takes a line as one only from one span.
//
// `places`, when given, is each glyph's own place (a mark set back or raised, a line given
// right to left); else each glyph follows the one before by its advance.
BOOL CPdfFile::WriteShapedGlyphs(double x, double y, const WORD* glyphs, int count, const double* advances,
                                 const std::u16string* glyphText, const POINT* places) {
    CPdfFont* font = GetCurrentFont();
    if (font == nullptr || count <= 0) return font != nullptr;
    BeginText(0);
    if (!SelectMetricsFont(req_.fontIndex, nullptr)) return 0;
    const double dx = req_.cosine, dy = req_.sine;
    CPdfTtf* ttf = font->ttf.get();
    const WORD blank = ttf != nullptr ? ttf->GetEmptySpaceGlyph() : 0;
    try {
        ShapedRun run;
        const size_t n = static_cast<size_t>(count);
        run.state = req_;
        run.x = x, run.y = y;
        run.glyphs.assign(glyphs, glyphs + n);
        run.text.assign(glyphText, glyphText + n);
        run.px.resize(n), run.py.resize(n), run.own.resize(n);
        for (size_t g = 0; g < n; ++g) {
            if (places != nullptr) {
                run.px[g] = DevToX(places[g].x), run.py[g] = DevToY(places[g].y);
            } else {
                run.px[g] = g == 0 ? x : run.px[g - 1] + advances[g - 1] * dx;
                run.py[g] = g == 0 ? y : run.py[g - 1] + advances[g - 1] * dy;
            }
            // The blank a shaper draws with no advance for a joiner or a selector the face
            // lacks takes no room: a reader would take the glyph after it for an overlap.
            const bool empty = blank != 0 && glyphs[g] == blank && advances[g] == 0;
            run.own[g] = ttf == nullptr ? advances[g]
                         : empty        ? 0
                                        : ttf->GetAdvanceWidth(glyphs[g], 1000) * req_.fontSize / 1000;
        }
        return HoldShapedRun(std::move(run));
    } catch (const std::bad_alloc&) {
        ReportNoMemory("CPdfFile::WriteShapedGlyphs could not hold a run of shaped text");
        return 0;
    }
}

// The invisible text of a colour face: each character of a picture (a skin tone, a family)
// stands as a glyph of its own, at its share of the picture's width along it.
BOOL CPdfFile::WriteColorText(double x, double y, const WORD* glyphs, int count, const double* advances,
                              const std::u16string* glyphText, const POINT* places) {
    if (GetCurrentFont() == nullptr) return 0;
    BeginText(0);
    if (!SelectMetricsFont(req_.fontIndex, nullptr)) return 0;
    const double c = req_.cosine, s = req_.sine;
    try {
        ShapedRun run;
        run.state = req_;
        run.x = x, run.y = y;
        double gx = x, gy = y;
        for (int g = 0; g < count; ++g) {
            if (places != nullptr) gx = DevToX(places[g].x), gy = DevToY(places[g].y);
            std::vector<std::u16string> characters = Characters(glyphText[g]);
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

BOOL CPdfFile::HoldShapedRun(ShapedRun&& run) {
    if (!openLine_.empty() && !ContinuesOpenLine(run) && !WriteOpenLine()) return 0;
    if (openLine_.empty()) {
        // What was drawn before stands before the line, and no text object stays open
        // while it is held.
        if (!EndFillRun() || (pathOpen_ && !EndPath("n\n")) || !EndText(1)) return 0;
        BeginText(0);
    }
    try {
        openLine_.push_back(std::move(run));
    } catch (const std::bad_alloc&) {
        ReportNoMemory("CPdfFile::HoldShapedRun could not hold a run of shaped text");
        return 0;
    }
    return 1;
}

namespace {

// The most glyphs a line held open takes: a longer one is written in parts.
constexpr size_t kMaxOpenLineGlyphs = 4096;

}  // namespace

void CPdfFile::Reach(const ShapedRun& run, double ox, double oy, double dx, double dy, double* lo, double* hi) {
    for (size_t g = 0; g < run.glyphs.size(); ++g) {
        const double along = (run.px[g] - ox) * dx + (run.py[g] - oy) * dy;
        *lo = std::min(*lo, along), *hi = std::max(*hi, along + run.own[g]);
    }
}

bool CPdfFile::ContinuesOpenLine(const ShapedRun& run) const {
    const ShapedRun& first = openLine_.front();
    const PdfGraphicsState &a = first.state, &b = run.state;
    // Faces of one turned line are each scaled a little differently to their device widths:
    // each run keeps its own scale, and only the direction must be the same.
    if (a.angle != b.angle) return false;
    size_t held = run.glyphs.size();
    for (const ShapedRun& r : openLine_) held += r.glyphs.size();
    if (held > kMaxOpenLineGlyphs) return false;
    // On the same baseline, and touching or overlapping the line along it (a number inside
    // text written right to left lies within it), or apart from it by a space the text holds
    // where they meet.
    const double dx = a.cosine, dy = a.sine, em = std::min(a.fontSize, b.fontSize);
    if (std::fabs((run.x - first.x) * -dy + (run.y - first.y) * dx) > em / 20) return false;
    double lo = 1e300, hi = -1e300, runLo = 1e300, runHi = -1e300;
    for (const ShapedRun& r : openLine_) Reach(r, first.x, first.y, dx, dy, &lo, &hi);
    Reach(run, first.x, first.y, dx, dy, &runLo, &runHi);
    const double gap = std::max({runLo - hi, lo - runHi, 0.0});
    if (gap <= em / 4) return true;
    std::u16string before, after;
    for (const std::u16string& text : openLine_.back().text) before += text;
    for (const std::u16string& text : run.text) after += text;
    return gap <= em && ((!before.empty() && before.back() == u' ') || (!after.empty() && after.front() == u' '));
}

BOOL CPdfFile::WriteOpenLine() {
    if (openLine_.empty()) return 1;
    const std::vector<ShapedRun> runs = std::move(openLine_);
    openLine_.clear();
    // The line is drawn between q and Q where something else was about to be written: that
    // was measured against the state as it was before the line, and finds it so after it.
    // Rectangles held since the line was begun are filled after it.
    const PdfGraphicsState requested = req_, written = written_;
    const int metricsFont = metricsFontIndex_;
    const double metrics[4] = {fontAscent_, fontDescent_, fontLineHeight_, fontUnderline_};
    const BOOL fillRun = fillRun_;
    const int heldCount = heldCount_;
    fillRun_ = 0;
    BOOL ok = Printf("q\n") && WriteShapedLine(runs) && EndText(1);
    // A colour face's pictures over their text.
    for (const ShapedRun& run : runs)
        if (ok && !run.pictures.empty()) ok = Put(run.pictures.data(), run.pictures.size());
    ok = ok && Printf("Q\n");
    fillRun_ = fillRun;
    heldCount_ = heldCount;
    req_ = requested;
    written_ = written;
    if (ok && metricsFont >= 0 && metricsFontIndex_ != metricsFont) ok = SelectMetricsFont(metricsFont, nullptr);
    fontAscent_ = metrics[0], fontDescent_ = metrics[1], fontLineHeight_ = metrics[2], fontUnderline_ = metrics[3];
    return ok;
}

// The runs of a line, in the order typed.
//
// A reader of marked text (poppler) gets what it needs from a span: a line with text written
// right to left, or whose runs overlap where they meet, is one span, its actual text given as
// that reader orders it (as the characters stand from the left), drawn between two blank
// glyphs of no width at the left and the right end of the line, so that the reader lays the
// span's characters over the whole line. The blanks stand for the mark of the direction the line starts in. A cluster with more
// glyphs than characters leaves glyphs with no share and is a span of its own, so that such a
// glyph breaks no word; such a glyph stands for the mark of its cluster's direction, which a
// reader of no marked text (MuPDF) reads as nothing more.
BOOL CPdfFile::WriteShapedLine(const std::vector<ShapedRun>& runs) {
    struct Piece {
        size_t from = 0;      // the run it is of
        TextRun run;
        std::u16string open;  // the actual text of a span that starts here
        bool close = false;   // a span ends here
        bool blank = false;   // a blank of no width at an end of the line
    };
    std::vector<Piece> pieces;
    const ShapedRun& first = runs.front();
    const double dx = first.state.cosine, dy = first.state.sine;
    auto fontOf = [&](size_t r) { return GetFont(runs[r].state.fontIndex); };
    try {
        std::u16string typed;
        for (const ShapedRun& run : runs)
            for (const std::u16string& text : run.text) typed += text;
        bool line = false;
        for (const std::u16string& character : Characters(typed)) line = line || RightToLeft(CodeOf(character));
        auto blankOf = [&](size_t r) -> WORD {
            CPdfFont* font = fontOf(r);
            return font != nullptr && font->ttf ? font->ttf->GetEmptySpaceGlyph() : 0;
        };
        // So is a line of several faces whose runs overlap where they meet (a glyph drawn
        // narrower than the face sets it, before a joiner): that reader would take the
        // next run for a line of its own.
        const double ox = first.px[0], oy = first.py[0];
        for (size_t r = 1; r < runs.size() && !line; ++r) {
            double lo = 1e300, hi = -1e300;
            Reach(runs[r - 1], ox, oy, dx, dy, &lo, &hi);
            const double next = (runs[r].px[0] - ox) * dx + (runs[r].py[0] - oy) * dy;
            line = next >= lo && next < hi - runs[r - 1].state.fontSize / 5;
        }
        // The blanks at the ends are of the first and the last run whose face has one (a face
        // of colour pictures may have none).
        size_t firstBlank = 0, lastBlank = runs.size() - 1;
        while (firstBlank < runs.size() && blankOf(firstBlank) == 0) ++firstBlank;
        while (lastBlank > 0 && blankOf(lastBlank) == 0) --lastBlank;
        line = line && firstBlank < runs.size() && blankOf(lastBlank) != 0;
        // A glyph goes on with the piece before it where it lies on that piece's line.
        auto add = [&](size_t from, double gx, double gy, int part, char code, double advance, bool alone) {
            if (!alone && !pieces.empty() && !pieces.back().close && !pieces.back().blank && pieces.back().from == from &&
                pieces.back().run.synthPart == part) {
                TextRun& run = pieces.back().run;
                const double ax = gx - run.x, ay = gy - run.y, before = run.Width() - run.advances.back();
                if (std::fabs(ay * dx - ax * dy) < 0.01) {
                    run.advances.back() = ax * dx + ay * dy - before;
                    run.codes.push_back(code);
                    run.advances.push_back(advance);
                    return;
                }
            }
            Piece piece;
            piece.from = from;
            piece.run.x = gx, piece.run.y = gy, piece.run.synthPart = part;
            piece.run.codes.push_back(code);
            piece.run.advances.push_back(advance);
            pieces.push_back(std::move(piece));
        };
        // The ends of the line along its baseline, and the blank at each.
        double lo = 0, hi = 0;
        for (const ShapedRun& run : runs) Reach(run, ox, oy, dx, dy, &lo, &hi);
        const bool fromRight = -lo > hi - first.own[0];
        auto addBlank = [&](size_t from, bool right, const std::u16string& mark) {
            int part;
            char code;
            if (!fontOf(from)->FindClusterSlot(blankOf(from), mark, &part, &code)) return false;
            const double along = right ? hi : lo;
            add(from, ox + along * dx, oy + along * dy, part, code, 0, true);
            pieces.back().blank = true;
            if (!right) pieces.back().open = TextForOrderingReaders(typed);
            else pieces.back().close = true;
            return true;
        };
        const std::u16string mark = fromRight ? u"\u200F" : u"\u200E";
        if (line && !addBlank(firstBlank, false, mark)) return 0;
        for (size_t r = 0; r < runs.size(); ++r) {
            const ShapedRun& run = runs[r];
            CPdfFont* font = fontOf(r);
            if (font == nullptr) return 0;
            const size_t count = run.glyphs.size();
            for (size_t begin = 0; begin < count;) {
                size_t end = begin + 1;
                while (end < count && run.text[end].empty()) ++end;
                // Each glyph's share: a character each from the first, the last glyph the rest.
                const std::vector<std::u16string> characters = Characters(run.text[begin]);
                const size_t n = end - begin;
                std::vector<std::u16string> shares(n);
                for (size_t k = 0; k < characters.size(); ++k) shares[std::min(k, n - 1)] += characters[k];
                const std::u16string none =
                    !characters.empty() && RightToLeft(CodeOf(characters[0])) ? u"\u200F" : u"\u200E";
                for (std::u16string& share : shares)
                    if (share.empty()) share = none;
                const bool span = !line && characters.size() < n && !characters.empty();
                for (size_t g = begin; g < end; ++g) {
                    int part;
                    char code;
                    if (!font->FindClusterSlot(run.glyphs[g], shares[g - begin], &part, &code)) return 0;
                    // A character of a colour picture: its code is as wide as its share.
                    if (g < run.shares.size() && run.shares[g] > 1 && part >= 0 &&
                        static_cast<size_t>(part) < font->synthFonts.size())
                        font->synthFonts[static_cast<size_t>(part)]->shares[static_cast<BYTE>(code) - 32] =
                            run.shares[g];
                    add(r, run.px[g], run.py[g], part, code, run.own[g], span && g == begin);
                    if (span && g == begin) pieces.back().open = run.text[begin];
                }
                if (span) pieces.back().close = true;
                begin = end;
            }
        }
        if (line && !addBlank(lastBlank, true, mark)) return 0;
    } catch (const std::bad_alloc&) {
        ReportNoMemory("CPdfFile::WriteShapedLine could not allocate a text run");
        return 0;
    }
    for (const Piece& piece : pieces) {
        req_ = runs[piece.from].state;
        req_.synthPart = piece.run.synthPart;
        if (!FlushState(1)) return 0;
        if (!piece.open.empty() &&
            !(BeginText(1) && Printf("/Span <</ActualText %s>> BDC\n", static_cast<const char*>(HexUtf16(piece.open)))))
            return 0;
        if (!WriteTextRun(piece.run.x, piece.run.y, piece.run.codes.c_str(), piece.run.advances.data())) return 0;
        if (piece.close && !Printf("EMC\n")) return 0;
    }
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
