// Text output: glyph runs placed by the font's advances (or the caller's), aligned to
// the reference point, turned by the escapement, and handed to the device; DrawText
// lays text out in a rectangle the way dialogs and controls ask for it.
#include <algorithm>
#include <cstdint>
#include <cmath>
#include <cstring>
#include <numbers>
#include <string>

#include "DcDraw.h"
#include "FontInstance.h"
#include "TextShaping.h"

#include <win/textbreaks.h>
#include <win/verticaltext.h>

namespace orv::gdi {

namespace {

// The quadrilateral from `along0` to `along1` on the run, between `up0` and `up1` above
// the baseline, as a closed device figure.
void AddBand(DevicePath& path, double ox, double oy, double c, double s, double along0, double along1, double up0,
             double up1) {
    auto at = [&](double along, double up) {
        return FixPoint{static_cast<LONG>(std::lround((ox + along * c - up * s) * kFixOne)),
                        static_cast<LONG>(std::lround((oy - along * s - up * c) * kFixOne))};
    };
    path.MoveTo(at(along0, up1));
    path.LineTo(at(along1, up1));
    path.LineTo(at(along1, up0));
    path.LineTo(at(along0, up0));
    path.CloseFigure();
}

// A run whose glyphs come from more than one font goes to the device as one run for each
// stretch of glyphs of one font, the first with the opaque box and the lines. `unitOf` is
// each glyph's first unit of the text (a character beyond U+FFFF has two).
bool TextOutByFont(DrawDevice& device, const DeviceText& run, const std::vector<std::shared_ptr<FontObject>>& owners,
                   const std::vector<size_t>& unitOf, const DrawContext& context) {
    if (std::all_of(owners.begin(), owners.end(), [&](const auto& owner) { return owner == run.font; }))
        return device.TextOut(run, context);
    // Shaped glyphs go in the order their clusters were typed, each cluster's glyphs from the
    // left, and so do the stretches of one font: a device that records them hands them on as
    // typed (a right-to-left line's full stop from another face comes last).
    std::vector<size_t> order(owners.size());
    for (size_t k = 0; k < order.size(); ++k) order[k] = k;
    if (run.typedAt.size() == owners.size())
        std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return run.typedAt[a] < run.typedAt[b]; });
    bool ok = true;
    for (size_t begin = 0, end; begin < order.size(); begin = end) {
        end = begin + 1;
        while (end < order.size() && owners[order[end]] == owners[order[begin]]) ++end;
        auto pick = [&](const auto& all) {
            std::remove_const_t<std::remove_reference_t<decltype(all)>> some;
            if (all.size() != order.size()) return some;
            for (size_t k = begin; k < end; ++k) some.push_back(all[order[k]]);
            return some;
        };
        DeviceText part = run;
        part.font = owners[order[begin]];
        part.glyphs = pick(run.glyphs);
        part.positions = pick(run.positions);
        part.upright = pick(run.upright);
        part.subpixel = pick(run.subpixel);
        part.glyphText = pick(run.glyphText);
        part.typedAt = pick(run.typedAt);
        if (!run.text.empty()) {
            const size_t first = unitOf[begin], last = end < unitOf.size() ? unitOf[end] : run.text.size();
            part.text = run.text.substr(first, last - first);
        }
        if (begin > 0) {
            part.options &= ETO_CLIPPED;
            part.decorations = DevicePath{};
        }
        ok = device.TextOut(part, context) && ok;
    }
    return ok;
}

BOOL TextRun(HDC handle, int x, int y, UINT options, const RECT* rect, const char16_t* text, UINT count,
             const INT* dx) {
    DrawCall call;
    if (!call.Open(handle)) return FALSE;
    if (count > 0 && !text) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (count > 0x100000) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    DcObject& dc = *call.dc;
    auto fontObject = std::static_pointer_cast<FontObject>(dc.state.font);
    if (!fontObject || !fontObject->instance) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    const FontInstance& font = *fontObject->instance;
    const Matrix& m = call.toDevice;
    double scaleX = std::hypot(m.m11, m.m12), scaleY = std::hypot(m.m21, m.m22);
    LONG escapement = fontObject->logFontW.lfEscapement;
    if (dc.state.transform.graphicsMode == GM_ADVANCED)
        escapement += static_cast<LONG>(std::lround(std::atan2(-m.m12, m.m11) * 1800 / std::numbers::pi));
    double angle = escapement * std::numbers::pi / 1800, c = std::cos(angle), s = std::sin(angle);
    // Quarter turns are exact: the glyphs of a column land where those of a line would.
    if (escapement % 900 == 0) c = std::round(c), s = std::round(s);

    DeviceText run;
    run.font = fontObject;
    run.escapement = escapement;
    run.scaleX = scaleX;
    run.scaleY = scaleY;
    run.foreColor = dc.state.textColor;
    run.backColor = dc.state.bkColor;
    run.opaqueBackground = dc.state.bkMode == OPAQUE;
    run.options = options & (ETO_OPAQUE | ETO_CLIPPED);
    if (rect && (options & (ETO_OPAQUE | ETO_CLIPPED))) {
        POINT corners[2] = {{rect->left, rect->top}, {rect->right, rect->bottom}};
        for (POINT& p : corners) {
            double px, py;
            m.Apply(p.x, p.y, px, py);
            p = {static_cast<LONG>(std::lround(px)), static_cast<LONG>(std::lround(py))};
        }
        run.rect = {std::min(corners[0].x, corners[1].x), std::min(corners[0].y, corners[1].y),
                    std::max(corners[0].x, corners[1].x), std::max(corners[0].y, corners[1].y)};
    } else {
        run.options = 0;
    }

    std::lock_guard<std::recursive_mutex> guard(FontLock());
    const bool characters = !(options & ETO_GLYPH_INDEX);
    // Symbol codes shown by a face without a symbol map are the encoding's characters.
    std::u16string symbolText;
    if (characters && font.SymbolStandIn()) {
        symbolText = font.SymbolToUnicode(text, count);
        text = symbolText.data();
    }
    // One glyph for each character: a surrogate pair is one character beyond U+FFFF, drawn,
    // measured and advanced as one (its advances in lpDx added up).
    std::vector<char32_t> codes;
    std::vector<size_t> unitOf;
    codes.reserve(count);
    unitOf.reserve(count);
    for (UINT i = 0; i < count; ++i) {
        unitOf.push_back(i);
        char32_t code = text[i];
        if (characters && code >= 0xD800 && code < 0xDC00 && i + 1 < count && text[i + 1] >= 0xDC00 &&
            text[i + 1] < 0xE000) {
            code = 0x10000 + ((code - 0xD800) << 10) + (text[i + 1] - 0xDC00u);
            ++i;
        }
        codes.push_back(code);
    }
    // Text of a script written right to left or joined, or with marks, is laid out by the
    // bidirectional algorithm and shaped; the glyphs then stand for clusters of characters.
    const bool rightToLeft = (options & ETO_RTLREADING) || (dc.state.textAlign & TA_RTLREADING);
    ShapedText shaped;
    const bool shaping = characters && !font.Vertical() && NeedsShaping(text, count, rightToLeft);
    if (shaping) shaped = ShapeText(fontObject, text, count, rightToLeft);
    const size_t glyphCount = shaping ? shaped.glyphs.size() : codes.size();
    // Pen positions along the run, in device pixels from the first glyph's origin, and
    // where marks sit from theirs.
    std::vector<double> along(glyphCount + 1, 0.0), across(glyphCount + 1, 0.0);
    std::vector<double> markAlong(glyphCount, 0.0), markUp(glyphCount, 0.0);
    run.glyphs.resize(glyphCount);
    // Each glyph's font: the selected one, or the linked one for a character its face lacks.
    std::vector<std::shared_ptr<FontObject>> owners(glyphCount, fontObject);
    if (shaping) {
        // Given advances are the characters': a cluster advances by its characters' sum.
        // Its glyphs keep their own advances, so that a mark stays on its letter and a
        // conjunct stays joined, and what the caller adds or takes away (a justified
        // line's stretch, a character extra) comes after the cluster's last glyph. Clusters
        // that cannot be cut apart (a half form and its consonant, joined letters) are one.
        std::vector<char> starts(count + 1, 0);  // 1 where a cluster starts, 2 where it starts joined
        for (const ShapedGlyph& g : shaped.glyphs)
            if (g.first < count) starts[g.first] = std::max<char>(starts[g.first], g.joinedBefore ? 2 : 1);
        std::vector<size_t> unitOfCluster(count + 1, 0);
        for (size_t i = 1; i <= count; ++i) unitOfCluster[i] = starts[i] == 1 ? i : unitOfCluster[i - 1];
        std::vector<double> unitAdvance(count + 1, 0.0);
        std::vector<size_t> lastOf(count + 1, 0);
        for (size_t k = 0; k < glyphCount; ++k) {
            const ShapedGlyph& g = shaped.glyphs[k];
            const size_t unit = unitOfCluster[std::min(g.first, size_t(count))];
            if (dx) unitAdvance[unit] -= g.advance;
            lastOf[unit] = k;
            if (!g.leads) continue;
            for (size_t i = g.first; i < g.end && i < count; ++i)
                unitAdvance[unit] += !dx ? dc.state.charExtra : (options & ETO_PDY) ? dx[2 * i] : dx[i];
        }
        // Given rises (ETO_PDY) move the pen from one character to the next in the order
        // the text is read: a cluster stands as far up or down as the characters before
        // its first have moved it, whichever way its run goes.
        std::vector<double> riseBefore(count + 1, 0.0);
        if (dx && (options & ETO_PDY))
            for (size_t i = 0; i < count; ++i) riseBefore[i + 1] = riseBefore[i] + dx[2 * i + 1];
        unitOf.clear();
        run.glyphText.resize(glyphCount);
        run.typedAt.resize(glyphCount);
        for (size_t k = 0; k < glyphCount; ++k) {
            const ShapedGlyph& g = shaped.glyphs[k];
            owners[k] = g.font;
            run.glyphs[k] = g.glyph;
            unitOf.push_back(g.first);
            if (g.leads) run.glyphText[k].assign(text + g.first, text + g.end);
            run.typedAt[k] = g.first;
            double advance = g.advance;
            const size_t unit = unitOfCluster[std::min(g.first, size_t(count))];
            if (lastOf[unit] == k) advance += unitAdvance[unit];
            along[k + 1] = along[k] + advance * scaleX;
            across[k] = riseBefore[unit] * scaleY;
            across[k + 1] = riseBefore[count] * scaleY;
            markAlong[k] = g.offsetX * scaleX;
            markUp[k] = g.offsetY * scaleY;
        }
    }
    for (size_t k = 0; k < glyphCount && !shaping; ++k) {
        UINT glyph = characters ? font.GlyphOfUnicode(codes[k]) : codes[k];
        if (!glyph && characters) {
            owners[k] = LinkedFont(fontObject, codes[k]);
            glyph = owners[k]->instance->GlyphOfUnicode(codes[k]);
        }
        run.glyphs[k] = glyph;
        const FontInstance& owner = *owners[k]->instance;
        if (owner.Vertical() && (characters ? StandsUprightInColumn(codes[k]) : owner.Face().UprightGlyph(glyph))) {
            run.upright.resize(glyphCount);
            run.upright[k] = true;
        }
        double advanceX = 0, advanceY = 0;
        const size_t units = (k + 1 < glyphCount ? unitOf[k + 1] : count) - unitOf[k];
        for (size_t i = unitOf[k]; i < unitOf[k] + units; ++i) {
            if (dx && (options & ETO_PDY)) {
                advanceX += dx[2 * i];
                advanceY += dx[2 * i + 1];
            } else if (dx) {
                advanceX += dx[i];
            }
        }
        if (!dx) advanceX = owners[k]->instance->Advance(glyph) + dc.state.charExtra;
        along[k + 1] = along[k] + advanceX * scaleX;
        across[k + 1] = across[k] + advanceY * scaleY;
    }
    double total = along[glyphCount];
    if (characters && !shaping) run.text.assign(text, text + count);

    POINT reference = (dc.state.textAlign & TA_UPDATECP) ? dc.state.current : POINT{x, y};
    double ox, oy;
    m.Apply(reference.x, reference.y, ox, oy);
    UINT align = dc.state.textAlign;
    double shift = 0;
    if ((align & TA_CENTER) == TA_CENTER)
        shift = -total / 2;
    else if (align & TA_RIGHT)
        shift = -total;
    const TEXTMETRICW& tm = font.MetricsW();
    double ascent = tm.tmAscent * scaleY, descent = tm.tmDescent * scaleY;
    double lift = 0;  // how far the baseline lies above the reference point
    if ((align & TA_BASELINE) == TA_BASELINE)
        lift = 0;
    else if (align & TA_BOTTOM)
        lift = descent;
    else
        lift = -ascent;
    double bx = ox + shift * c - lift * s, by = oy - shift * s - lift * c;
    run.positions.resize(glyphCount);
    std::vector<POINT> subpixel(glyphCount);
    bool between = false;
    for (size_t i = 0; i < glyphCount; ++i) {
        double px = bx + (along[i] + markAlong[i]) * c + across[i] * s - markUp[i] * s,
               py = by - (along[i] + markAlong[i]) * s + across[i] * c - markUp[i] * c;
        run.positions[i] = {static_cast<LONG>(std::lround(px)), static_cast<LONG>(std::lround(py))};
        subpixel[i] = {static_cast<LONG>(std::lround((px - run.positions[i].x) * 64)),
                       static_cast<LONG>(std::lround((py - run.positions[i].y) * 64))};
        between = between || subpixel[i].x || subpixel[i].y;
    }
    if (between) run.subpixel = std::move(subpixel);

    const FontFace& face = font.Face();
    const LOGFONTW& lf = fontObject->logFontW;
    if (count && (lf.lfUnderline || lf.lfStrikeOut)) {
        if (lf.lfUnderline) {
            double position = font.Y(face.post.underlinePosition) * scaleY;
            double thickness = std::max(1.0, std::round(font.Y(face.post.underlineThickness) * scaleY));
            if (position > -1) position = -1;
            AddBand(run.decorations, bx, by, c, s, 0, total, std::round(position) - thickness + 1,
                    std::round(position) + 1);
        }
        if (lf.lfStrikeOut) {
            double position = face.os2.present ? font.Y(face.os2.yStrikeoutPosition) * scaleY : ascent / 3;
            double thickness =
                std::max(1.0, std::round((face.os2.present ? font.Y(face.os2.yStrikeoutSize) : 1) * scaleY));
            AddBand(run.decorations, bx, by, c, s, 0, total, std::round(position), std::round(position) + thickness);
        }
    }

    BOOL ok = TRUE;
    if (dc.path.phase == DcPath::Phase::Open) {
        // Text in a path adds its glyphs' outlines (and its lines) to the path; nothing is drawn.
        for (size_t i = 0; i < glyphCount; ++i)
            AppendGlyphPath(*owners[i]->instance, run.glyphs[i], i < run.upright.size() && run.upright[i],
                            bx + (along[i] + markAlong[i]) * c + across[i] * s - markUp[i] * s,
                            by - (along[i] + markAlong[i]) * s + across[i] * c - markUp[i] * c, c, s, scaleX, scaleY,
                            dc.path.path);
        DevicePath& path = dc.path.path;
        path.points.insert(path.points.end(), run.decorations.points.begin(), run.decorations.points.end());
        path.types.insert(path.types.end(), run.decorations.types.begin(), run.decorations.types.end());
    } else if (count || (run.options & ETO_OPAQUE)) {
        ok = TextOutByFont(call.Device(), run, owners, unitOf, call.context);
    }
    if (ok && (align & TA_UPDATECP)) {
        double move = (align & TA_CENTER) == TA_CENTER ? 0 : (align & TA_RIGHT) ? -total : total;
        double ex = ox + move * c, ey = oy - move * s;
        Matrix inverse;
        if (m.Invert(inverse)) {
            double lx, ly;
            inverse.Apply(ex, ey, lx, ly);
            dc.state.current = {static_cast<LONG>(std::lround(lx)), static_cast<LONG>(std::lround(ly))};
        }
    }
    return ok;
}

// 8-bit text in the font's code page, and lpDx per byte folded to one entry per character.
template <class Call>
BOOL WithWideText(HDC dc, LPCSTR text, UINT count, UINT options, const INT* dx, Call call) {
    if (count > 0 && !text) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (options & ETO_GLYPH_INDEX) {
        std::u16string glyphs(count, u'\0');
        for (UINT i = 0; i < count; ++i) glyphs[i] = static_cast<BYTE>(text[i]);
        return call(glyphs, dx);
    }
    std::u16string wide;
    {
        std::lock_guard<std::recursive_mutex> guard(FontLock());
        auto font = SelectedFont(dc);
        if (!font) return FALSE;
        wide = font->Widen(text, static_cast<int>(count));
    }
    return call(wide, wide.size() == count ? dx : nullptr);
}

}  // namespace

}  // namespace orv::gdi

using namespace orv::gdi;

BOOL ExtTextOutW(HDC dc, int x, int y, UINT options, const RECT* rect, LPCWSTR text, UINT count, const INT* dx) {
    return TextRun(dc, x, y, options, rect, text, count, dx);
}

BOOL ExtTextOutA(HDC dc, int x, int y, UINT options, const RECT* rect, LPCSTR text, UINT count, const INT* dx) {
    return WithWideText(dc, text, count, options, dx, [&](const std::u16string& wide, const INT* widths) {
        return TextRun(dc, x, y, options, rect, wide.data(), static_cast<UINT>(wide.size()), widths);
    });
}

BOOL TextOutW(HDC dc, int x, int y, LPCWSTR text, int count) {
    if (count < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return ExtTextOutW(dc, x, y, 0, nullptr, text, static_cast<UINT>(count), nullptr);
}

BOOL TextOutA(HDC dc, int x, int y, LPCSTR text, int count) {
    if (count < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return ExtTextOutA(dc, x, y, 0, nullptr, text, static_cast<UINT>(count), nullptr);
}

BOOL PolyTextOutW(HDC dc, const POLYTEXTW* texts, int count) {
    if (!texts || count < 0) return FALSE;
    for (int i = 0; i < count; ++i)
        if (!ExtTextOutW(dc, texts[i].x, texts[i].y, texts[i].uiFlags, &texts[i].rcl, texts[i].lpstr, texts[i].n,
                         texts[i].pdx))
            return FALSE;
    return TRUE;
}

BOOL PolyTextOutA(HDC dc, const POLYTEXTA* texts, int count) {
    if (!texts || count < 0) return FALSE;
    for (int i = 0; i < count; ++i)
        if (!ExtTextOutA(dc, texts[i].x, texts[i].y, texts[i].uiFlags, &texts[i].rcl, texts[i].lpstr, texts[i].n,
                         texts[i].pdx))
            return FALSE;
    return TRUE;
}

// ---- DrawText ---------------------------------------------------------------------------------

namespace {

struct Line {
    std::u16string text;
    int prefix = -1;  // the character a mnemonic underlines
};

LONG Extent(HDC dc, const std::u16string& text) {
    SIZE size{};
    GetTextExtentPoint32W(dc, text.data(), static_cast<int>(text.size()), &size);
    return size.cx;
}

// A line's text measured and drawn with its tabs expanded to the next stop, or with the
// tabs as characters when there are no stops.
struct TabbedText {
    HDC dc;
    LONG stop;  // 0: tabs are not expanded

    // Calls `piece` with each run of text between tabs and where it starts on the line;
    // answers the line's width.
    template <class Piece>
    LONG Walk(const std::u16string& text, Piece piece) const {
        LONG x = 0;
        size_t from = 0;
        while (true) {
            const size_t tab = stop ? text.find(u'\t', from) : std::u16string::npos;
            const std::u16string run = text.substr(from, tab == std::u16string::npos ? std::u16string::npos : tab - from);
            piece(run, x);
            x += Extent(dc, run);
            if (tab == std::u16string::npos) return x;
            x = (x / stop + 1) * stop;
            from = tab + 1;
        }
    }
    LONG Width(const std::u16string& text) const {
        return Walk(text, [](const std::u16string&, LONG) {});
    }
    void Draw(LONG left, LONG top, UINT options, const RECT* clip, const std::u16string& text) const {
        Walk(text, [&](const std::u16string& run, LONG x) {
            if (!run.empty())
                ExtTextOutW(dc, left + x, top, options, clip, run.data(), static_cast<UINT>(run.size()), nullptr);
        });
    }
};

// Cuts the line to fit `width` with "..." at its end.
void EndEllipsis(const TabbedText& layout, Line& line, LONG width) {
    if (layout.Width(line.text) <= width) return;
    std::u16string dots = u"...";
    while (!line.text.empty() && layout.Width(line.text + dots) > width)
        line.text.erase(orv::text::PreviousGrapheme(line.text, line.text.size()));
    line.text += dots;
    if (line.prefix >= static_cast<int>(line.text.size()) - 3) line.prefix = -1;
}

int DrawTextCore(HDC dc, std::u16string text, LPRECT caller, UINT format);

// A right-to-left paragraph is measured and drawn as one, its lines broken where their
// shaped widths say.
int DrawTextInDirection(HDC dc, std::u16string text, LPRECT caller, UINT format) {
    if (!(format & DT_RTLREADING)) return DrawTextCore(dc, std::move(text), caller, format);
    const UINT align = GetTextAlign(dc);
    SetTextAlign(dc, align | TA_RTLREADING);
    const int height = DrawTextCore(dc, std::move(text), caller, format);
    SetTextAlign(dc, align);
    return height;
}

int DrawTextCore(HDC dc, std::u16string text, LPRECT caller, UINT format) {
    if (!caller) return 0;
    // Coordinates far beyond any device are pulled in, so that the layout's sums stay in range.
    constexpr LONG kReach = 1 << 28;
    RECT box{std::clamp(caller->left, -kReach, kReach), std::clamp(caller->top, -kReach, kReach),
             std::clamp(caller->right, -kReach, kReach), std::clamp(caller->bottom, -kReach, kReach)};
    RECT* rect = &box;
    TEXTMETRICW tm{};
    if (!GetTextMetricsW(dc, &tm)) return 0;
    // With DT_TABSTOP the second byte is the tab size in average character widths, and the
    // flags its bits would be are not asked for.
    LONG tabSize = 8;
    if (format & DT_TABSTOP) {
        tabSize = static_cast<LONG>((format >> 8) & 0xFF);
        if (tabSize == 0) tabSize = 8;
        format &= ~0xFF00u;
    }
    const TabbedText layout{dc, (format & DT_EXPANDTABS) ? tabSize * std::max<LONG>(1, tm.tmAveCharWidth) : 0};
    LONG lineHeight = tm.tmHeight + ((format & DT_EXTERNALLEADING) ? tm.tmExternalLeading : 0);
    LONG width = rect->right - rect->left;

    // Lines, with mnemonic prefixes taken out.
    std::vector<Line> lines(1);
    for (size_t i = 0; i < text.size(); ++i) {
        char16_t ch = text[i];
        if (!(format & DT_SINGLELINE) && (ch == u'\r' || ch == u'\n')) {
            if (ch == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;
            lines.emplace_back();
            continue;
        }
        if ((format & DT_SINGLELINE) && (ch == u'\r' || ch == u'\n')) continue;
        if (!(format & DT_NOPREFIX) && ch == u'&' && i + 1 < text.size()) {
            ++i;
            if (text[i] != u'&' && !(format & DT_HIDEPREFIX)) lines.back().prefix = static_cast<int>(lines.back().text.size());
            lines.back().text += text[i];
            continue;
        }
        lines.back().text += ch;
    }

    if ((format & DT_WORDBREAK) && !(format & DT_SINGLELINE)) {
        // Where each script breaks its lines (TextBreaks.cpp), a word longer than the width
        // between its clusters.
        std::vector<Line> broken;
        for (const Line& line : lines) {
            auto measure = [&](size_t from, size_t to) { return layout.Width(line.text.substr(from, to - from)); };
            for (const orv::text::WrappedLine& part : orv::text::WrapParagraph(line.text, width, measure)) {
                const auto first = static_cast<int>(part.first), end = static_cast<int>(part.end);
                broken.push_back({line.text.substr(part.first, part.end - part.first),
                                  line.prefix >= first && line.prefix < end ? line.prefix - first : -1});
            }
        }
        lines = std::move(broken);
    }
    if (format & (DT_END_ELLIPSIS | DT_PATH_ELLIPSIS | DT_WORD_ELLIPSIS))
        for (Line& line : lines) EndEllipsis(layout, line, width);

    LONG totalHeight = lineHeight * static_cast<LONG>(lines.size());
    if (format & DT_CALCRECT) {
        LONG widest = 0;
        for (const Line& line : lines) widest = std::max(widest, layout.Width(line.text));
        caller->right = rect->left + widest;
        caller->bottom = rect->top + totalHeight;
        return totalHeight;
    }

    LONG top = rect->top;
    if (format & DT_SINGLELINE) {
        if (format & DT_VCENTER)
            top = rect->top + (rect->bottom - rect->top - lineHeight) / 2;
        else if (format & DT_BOTTOM)
            top = rect->bottom - lineHeight;
    }
    UINT savedAlign = SetTextAlign(dc, TA_LEFT | TA_TOP | TA_NOUPDATECP | (format & DT_RTLREADING ? TA_RTLREADING : 0));
    UINT options = (format & DT_NOCLIP) ? 0 : ETO_CLIPPED;
    for (const Line& line : lines) {
        LONG lineWidth = layout.Width(line.text);
        LONG left = rect->left;
        if (format & DT_CENTER)
            left = rect->left + (width - lineWidth) / 2;
        else if (format & DT_RIGHT)
            left = rect->right - lineWidth;
        layout.Draw(left, top, options, rect, line.text);
        if (line.prefix >= 0 && line.prefix < static_cast<int>(line.text.size())) {
            LONG from = left + layout.Width(line.text.substr(0, static_cast<size_t>(line.prefix)));
            LONG to = left + layout.Width(line.text.substr(0, static_cast<size_t>(line.prefix) + 1));
            HBRUSH ink = CreateSolidBrush(GetTextColor(dc));
            RECT bar{from, top + tm.tmAscent + 1, to, top + tm.tmAscent + 2};
            if (!(format & DT_NOCLIP)) {
                bar.left = std::max(bar.left, rect->left);
                bar.right = std::min(bar.right, rect->right);
            }
            if (bar.left < bar.right) FillRect(dc, &bar, ink);
            DeleteObject(ink);
        }
        top += lineHeight;
    }
    SetTextAlign(dc, savedAlign);
    return totalHeight;
}

}  // namespace

int DrawTextW(HDC dc, LPCWSTR text, int count, LPRECT rect, UINT format) {
    if (!text || !rect) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    size_t length = count < 0 ? std::char_traits<char16_t>::length(text) : static_cast<size_t>(count);
    return DrawTextInDirection(dc, std::u16string(text, length), rect, format);
}

int DrawTextA(HDC dc, LPCSTR text, int count, LPRECT rect, UINT format) {
    if (!text || !rect) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    size_t length = count < 0 ? std::strlen(text) : static_cast<size_t>(count);
    std::u16string wide;
    {
        std::lock_guard<std::recursive_mutex> guard(FontLock());
        auto font = SelectedFont(dc);
        if (!font) return 0;
        wide = font->Widen(text, static_cast<int>(length));
    }
    return DrawTextInDirection(dc, wide, rect, format);
}
