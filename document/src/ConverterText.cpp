// The converter's text handlers: the text state, text runs, and the heading level of the
// current font for the automatic bookmarks.
#include "PdfConverter.h"

#include <TextUtil.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <numbers>

namespace {

// interim: ascent and cell height of a font in proportion to its em height, until the
// reader's font table measures its fonts.
constexpr double kAscent = 0.905;
constexpr double kCellHeight = 1.15;

LONG EmHeight(const LOGFONTA& font) { return font.lfHeight < 0 ? -font.lfHeight : font.lfHeight; }

}  // namespace

void CPdfConverter::NormaliseLogFont(LOGFONTA* f) {
    if (f->lfFaceName[0] == '\0') {
        std::memset(f, 0, sizeof *f);
        return;
    }
    f->lfHeight = 5 * static_cast<LONG>(f->lfHeight / 5.0 + 0.5);
    f->lfWidth = f->lfEscapement = f->lfOrientation = 0;
    if (f->lfWeight < 400) f->lfWeight = 300;
    if (f->lfWeight > 400) f->lfWeight = 700;
    f->lfItalic = f->lfItalic ? 1 : 0;
    f->lfUnderline = f->lfStrikeOut = f->lfCharSet = f->lfOutPrecision = f->lfClipPrecision = 0;
    f->lfQuality = f->lfPitchAndFamily = 0;
    const size_t n = strnlen(f->lfFaceName, LF_FACESIZE);
    if (n < LF_FACESIZE) std::memset(f->lfFaceName + n, 0, LF_FACESIZE - n);
}

int CPdfConverter::HeadingLevelOf(const LOGFONTA& font) const {
    const WORD resolution = GetResolution();
    if (resolution == 0) return 0;
    LOGFONTA probe = font;
    probe.lfHeight = static_cast<LONG>((static_cast<int64_t>(EmHeight(font)) * 720 + resolution - 1) / resolution);
    NormaliseLogFont(&probe);
    const int levels = std::min(settings_.MaxBookmarkLevel, PdfDocSettings::kHeadingLevels);
    for (int i = 0; i < levels; ++i) {
        const LOGFONTA& format = settings_.HeadingFormats[i];
        if (format.lfOutPrecision != 0) continue;  // a format marked missing
        LOGFONTA candidate = probe;
        // An empty face matches every face.
        if (format.lfFaceName[0] == '\0') std::memset(candidate.lfFaceName, 0, LF_FACESIZE);
        if (candidate.lfHeight == format.lfHeight && candidate.lfWidth == format.lfWidth &&
            candidate.lfEscapement == format.lfEscapement && candidate.lfOrientation == format.lfOrientation &&
            candidate.lfWeight == format.lfWeight && candidate.lfItalic == format.lfItalic &&
            candidate.lfUnderline == format.lfUnderline && candidate.lfStrikeOut == format.lfStrikeOut &&
            candidate.lfCharSet == format.lfCharSet && candidate.lfClipPrecision == format.lfClipPrecision &&
            candidate.lfQuality == format.lfQuality && candidate.lfPitchAndFamily == format.lfPitchAndFamily &&
            std::memcmp(candidate.lfFaceName, format.lfFaceName, LF_FACESIZE) == 0)
            return i + 1;
    }
    return 0;
}

BOOL CPdfConverter::OnTextState(const BYTE* payload, DWORD length) {
    if (!CVtFile::OnTextState(payload, length)) return FALSE;
    const BYTE flags = payload[0];
    textStateOffset_ = GetRecord().recordOffset;
    const VtTextState& state = GetTextState();
    const VtFontEntry* font = GetCurrentFont();
    if ((flags & 0x80) && font) {
        const WORD resolution = GetResolution();
        fontSize_ = resolution ? EmHeight(font->logFont) * 72.0 / resolution : 0;
        // interim: every font is set in the writer's standard font (index 0) until the PDF
        // fonts land; size and angle are the recorded ones.
        if (!pdf_.SetFont(0, -1, fontSize_, font->logFont.lfEscapement, nullptr, FALSE, FALSE)) return FALSE;
        if (settings_.MaxBookmarkLevel > 0) headingLevel_ = HeadingLevelOf(font->logFont);
    }
    if (flags & 0x40) pdf_.SetTextColor(state.textColor & 0xFFFFFF);
    return TRUE;
}

BOOL CPdfConverter::OnFontAlias(const char* /*name*/, const char* /*alias*/) {
    // interim: the writer's font-alias map comes with the PDF fonts.
    return TRUE;
}

BOOL CPdfConverter::OnTextOutW(const VtTextInfo* text) {
    if (!CVtFile::OnTextOutW(text) || !ApplyPendingClip()) return FALSE;
    const VtFontEntry* font = GetCurrentFont();
    if (!font || fontSize_ <= 0) return TRUE;

    // The characters and their recorded advances.
    std::u16string chars;
    std::vector<int> advances;
    if (text->wide && text->wideLength) {
        chars.assign(text->wide, text->wideLength);
        advances.assign(text->wideWidths, text->wideWidths + text->wideLength);
    } else if (text->narrow && text->narrowLength) {
        const UINT cp = CP_ACP;
        for (int i = 0; i < text->narrowLength;) {
            const int n = IsDBCSLeadByteEx(cp, static_cast<BYTE>(text->narrow[i])) && i + 1 < text->narrowLength ? 2 : 1;
            WCHAR c = u'?';
            if (MultiByteToWideChar(cp, 0, text->narrow + i, n, &c, 1) != 1) c = u'?';
            chars += c;
            advances.push_back(text->narrowWidths[i] + (n == 2 ? text->narrowWidths[i + 1] : 0));
            i += n;
        }
    } else {
        // interim: glyph-index runs need the font's glyph map, which comes with the PDF fonts.
        return TRUE;
    }
    const LONG em = EmHeight(font->logFont);
    if (advances.back() == 0) advances.back() = em / 2;  // interim: the natural width comes with the PDF fonts

    const VtTextState& state = GetTextState();
    const int x0 = text->ref.x, y0 = text->ref.y;
    if (state.backMode == 2) {
        int sum = 0;
        for (int a : advances) sum += a;
        const LONG top = y0 - static_cast<LONG>(em * kAscent);
        const RECT back{x0, top, x0 + sum, top + static_cast<LONG>(em * kCellHeight)};
        if (!pdf_.EndText(TRUE) || !pdf_.FillRectWithBrush(&back, state.backColor & 0xFFFFFF)) return FALSE;
    }

    // interim: each character is placed at its recorded position in the standard font,
    // until the PDF fonts write glyph runs.
    pdf_.BeginText(FALSE);
    if (!pdf_.FlushState(TRUE)) return FALSE;
    const double angle = font->logFont.lfEscapement / 10.0 * std::numbers::pi / 180.0;
    const double c = std::cos(angle), s = std::sin(angle);
    double along = 0;
    char line[160];
    for (size_t i = 0; i < chars.size(); ++i) {
        const WCHAR ch = chars[i];
        if (ch != u' ') {
            char byte = '?';
            BOOL lossy = FALSE;
            if (WideCharToMultiByte(1252, 0, &ch, 1, &byte, 1, "?", &lossy) != 1) byte = '?';
            const double x = pdf_.DevToX(x0) + pdf_.DevToPoints(along) * c;
            const double y = pdf_.DevToY(y0) + pdf_.DevToPoints(along) * s;
            std::snprintf(line, sizeof line, "%.4f %.4f %.4f %.4f %.3f %.3f Tm <%02X> Tj\n", c, s, -s, c, x, y,
                          static_cast<BYTE>(byte));
            if (!pdf_.Printf("%s", line)) return FALSE;
        }
        along += advances[i];
    }

    if (headingLevel_ > 0) {
        const int level = settings_.BookmarkEachJob ? headingLevel_ : headingLevel_ - 1;
        if (!AddHeadingCandidate(level, y0, chars)) return FALSE;
    }
    return TRUE;
}
