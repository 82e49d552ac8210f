// The converter's text handlers: which PDF font each spool-file font becomes, the text
// state, text runs as positioned glyph runs, and the heading level of the current font for
// the automatic bookmarks.
#include "PdfConverter.h"
#include <win/chartext.h>

#include <ErrorReport.h>
#include <IniFile.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

namespace {

// Points to device units, rounded; a font size from a damaged file may be anything, so the
// result is held inside the range of int.
int PointsToDevice(double points, WORD resolution) {
    const double units = points * resolution / 72 + 0.5;
    if (std::isnan(units)) return 0;
    return static_cast<int>(std::clamp(units, static_cast<double>(INT_MIN), static_cast<double>(INT_MAX)));
}

LONG EmHeight(const LOGFONTA& font) { return font.lfHeight < 0 ? -font.lfHeight : font.lfHeight; }

}  // namespace

void CPdfConverter::NormaliseLogFont(LOGFONTA* f) {
    // The face is a fixed field that stored or spooled records may fill to the end.
    f->lfFaceName[LF_FACESIZE - 1] = '\0';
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

DWORD CPdfConverter::FontKeyValue(const char* name) {
    if (!fontKeyOpened_) {
        fontKeyOpened_ = true;
        // A missing key is no error: every lookup then answers 0.
        if (!printer_.empty()) fontKey_.OpenRead(HKEY_CURRENT_USER, "%s\\Fonts", CPrinterKey::PathOf(printer_.c_str()).c_str());
    }
    return fontKey_.GetKey() ? fontKey_.GetDwordOrZero(name) : 0;
}

// A font the job carries is used from the job when the printer asks for that face to be
// embedded or the face is not installed here; otherwise the installed face serves.
BOOL CPdfConverter::AddFont(const BYTE* record, DWORD length) {
    LOGFONTA lf;
    std::memcpy(&lf, record + 4, sizeof lf);
    if (!IsEmbFontRef(&lf)) return CVtFile::AddFont(record, length);
    const BYTE* ref = reinterpret_cast<const BYTE*>(lf.lfFaceName);
    const DWORD id = ref[0] | ref[1] << 8 | ref[2] << 16 | static_cast<DWORD>(ref[3]) << 24;
    char former[LF_FACESIZE] = {};
    if (!EnsureEmbFont(id) || !FindEmbFont(id, nullptr, 1, former) || FontKeyValue(former) != 0 ||
        !installed_.Contains(former))
        return CVtFile::AddFont(record, length);
    BYTE plain[96];
    std::memcpy(plain, record, sizeof plain);
    LOGFONTA* font = reinterpret_cast<LOGFONTA*>(plain + 4);
    font->lfClipPrecision = 0;
    std::memset(font->lfFaceName, 0, LF_FACESIZE);
    std::memcpy(font->lfFaceName, former, LF_FACESIZE);
    if (GetFormatVersion() >= 7 && (ref[6] & 4)) MakeVerticalFaceName(font->lfFaceName);
    return CVtFile::AddFont(plain, length);
}

void CPdfConverter::CheckFontReference(DWORD fontId, const LOGFONTA& font) {
    bool readable = false;
    const VtFontReference* named = FindFontReference(fontId, &readable);
    if (!named) return;
    ORV_FACE_REFERENCE here{};
    BOOL found = FALSE;
    char taken[LF_FACESIZE] = {};
    HDC dc = GetDC(nullptr);
    HFONT probe = dc ? CreateFontIndirectA(&font) : nullptr;
    if (probe) {
        HGDIOBJ previous = SelectObject(dc, probe);
        found = OrvGetFaceReference(dc, &here);
        if (GetTextFaceA(dc, LF_FACESIZE, taken) <= 0) taken[0] = 0;
        SelectObject(dc, previous);
        DeleteObject(probe);
    }
    if (dc) ReleaseDC(nullptr, dc);
    const char* why = nullptr;
    if (!readable) why = "the job's record naming it is damaged";
    else if (!found) why = "no installed face of this machine is the file it names";
    else if (here.file.device != named->device || here.file.inode != named->inode || here.file.size != named->size ||
             here.file.modified != named->modified || here.file.changed != named->changed)
        why = "its installed file is another or has changed since the job was printed";
    else if (here.faceIndex != named->faceIndex || here.hash != named->hash)
        why = "the installed face's data differ from the face the job was printed with";
    if (!why) return;
    const std::string message = "The font \"" + std::string(font.lfFaceName) +
                                "\" was named by the job, not carried in it, but " + why + ": the face \"" +
                                (taken[0] ? taken : "(none)") + "\" is used in its place.";
    ErrorBoxText(message.c_str());
}

int CPdfConverter::GetPdfFont(const VtFontEntry* entry, int index) {
    if (!entry || index < 0) return -1;
    if (static_cast<size_t>(index) >= pdfFonts_.size()) pdfFonts_.resize(static_cast<size_t>(index) + 1, -1);
    if (pdfFonts_[static_cast<size_t>(index)] >= 0) return pdfFonts_[static_cast<size_t>(index)];
    LOGFONTA font = entry->logFont;
    const bool carried = font.lfClipPrecision == CLIP_EMBEDDED;
    const BOOL embed = carried || FontKeyValue(font.lfFaceName) != 0 || embedAllFonts || FontKeyValue("AlwaysEmbed") != 0;
    if (!embed && !installed_.Contains(font.lfFaceName)) SubstituteFont(&font);
    if (!carried) CheckFontReference(entry->id, font);
    // A font the job carries is installed under a name of its own; the PDF names it by the
    // face it had.
    char former[LF_FACESIZE] = {};
    if (carried) FindEmbFont(0, font.lfFaceName, 1, former);
    const int pdfIndex = pdf_.AddFont(&font, embed, former);
    if (pdfIndex < 0) return -1;
    pdfFonts_[static_cast<size_t>(index)] = pdfIndex;
    return pdfIndex;
}

BOOL CPdfConverter::OnTextState(const BYTE* payload, DWORD length) {
    if (!CVtFile::OnTextState(payload, length)) return FALSE;
    const BYTE flags = payload[0];
    textStateOffset_ = GetRecord().recordOffset;
    const VtTextState& state = GetTextState();
    const VtFontEntry* font = GetCurrentFont();
    if ((flags & 0x80) && font) {
        int index = -1;
        FindFont(font->id, &index);
        pdfFont_ = GetPdfFont(font, index);
        if (pdfFont_ < 0) return FALSE;
        const LOGFONTA& lf = font->logFont;
        // A font of a given width: its horizontal scale against the font's own width.
        LONG average = lf.lfWidth;
        if (lf.lfWidth != 0) {
            LOGFONTA natural = lf;
            natural.lfWidth = 0;
            HDC dc = GetDC(nullptr);
            HFONT measuring = dc ? CreateFontIndirectA(&natural) : nullptr;
            if (measuring) {
                HGDIOBJ previous = SelectObject(dc, measuring);
                TEXTMETRICA tm{};
                if (GetTextMetricsA(dc, &tm) && tm.tmAveCharWidth > 0) average = tm.tmAveCharWidth;
                SelectObject(dc, previous);
                DeleteObject(measuring);
            }
            if (dc) ReleaseDC(nullptr, dc);
        }
        const POINT numerator{lf.lfWidth ? lf.lfWidth : 1, 1}, denominator{lf.lfWidth ? average : 1, 1};
        if (!pdf_.SelectFontScaled(pdfFont_, EmHeight(lf), lf.lfEscapement, &numerator, &denominator)) return FALSE;
        if (!pdf_.SelectMetricsFont(pdfFont_, nullptr)) return FALSE;
        const WORD resolution = GetResolution();
        ascent_ = PointsToDevice(pdf_.GetFontAscent(), resolution);
        cellHeight_ = PointsToDevice(pdf_.GetFontAscent() + pdf_.GetFontDescent(), resolution);
        headingLevel_ = settings_.MaxBookmarkLevel > 0 ? HeadingLevelOf(lf) : 0;
    }
    if (flags & 0x40) pdf_.SetTextColor(state.textColor & 0xFFFFFF);
    return TRUE;
}

BOOL CPdfConverter::OnFontAlias(const char* name, const char* alias) { return pdf_.AddFontAlias(name, alias); }

BOOL CPdfConverter::OnTextOutW(const VtTextInfo* text) {
    if (!CVtFile::OnTextOutW(text) || !ApplyPendingClip()) return FALSE;
    const VtFontEntry* font = GetCurrentFont();
    CPdfFont* pdfFont = pdf_.GetFont(pdfFont_);
    if (!font || !pdfFont || !pdfFont->ttf) return TRUE;  // no font selected: nothing to show
    const CPdfTtf& ttf = *pdfFont->ttf;
    const LONG em = EmHeight(font->logFont);
    const VtTextState& state = GetTextState();
    const UINT codePage = NarrowCodePage();

    // Characters (for headings), glyphs, recorded and natural advances, one per glyph. The
    // whole run is kept, however long a merged line grows.
    std::u16string chars;
    std::vector<WORD> glyphs;
    std::vector<size_t> pairs;  // the glyphs of characters beyond U+FFFF
    std::vector<int> advances, natural;
    if (text->glyphs && text->wideLength) {
        glyphs.assign(text->glyphs, text->glyphs + text->wideLength);
        advances.assign(text->wideWidths, text->wideWidths + text->wideLength);
        chars.assign(glyphs.size() + 1, u'\0');
        ttf.GlyphsToText(glyphs.data(), static_cast<int>(glyphs.size()), reinterpret_cast<LPWSTR>(chars.data()));
        chars.resize(glyphs.size());
    } else {
        if (text->wide && text->wideLength) {
            chars.assign(text->wide, text->wideLength);
            advances.assign(text->wideWidths, text->wideWidths + text->wideLength);
        } else if (text->narrow && text->narrowLength) {
            chars = DecodeNarrow(text->narrow, text->narrowLength, text->narrowWidths, &advances);
        }
        for (size_t i = 0; i < chars.size(); ++i) {
            const char16_t c = chars[i];
            // A surrogate pair is one character beyond U+FFFF: one glyph, its two advances
            // (the first unit's is 0) added up.
            if (c >= 0xD800 && c < 0xDC00 && i + 1 < chars.size() && chars[i + 1] >= 0xDC00 && chars[i + 1] < 0xE000 &&
                i + 1 < advances.size()) {
                const DWORD character = 0x10000 + ((c - 0xD800u) << 10) + (chars[i + 1] - 0xDC00u);
                glyphs.push_back(ttf.GetGlyphOfChar(character));
                pairs.push_back(glyphs.size() - 1);
                advances[glyphs.size() - 1] = advances[i] + advances[i + 1];
                ++i;
                continue;
            }
            advances[glyphs.size()] = advances[i];
            WORD g = ttf.GetGlyphIndex(c);
            if (g == 0 && IsUnicode() && c < 0x100) g = ttf.GetGlyphIndex(static_cast<WORD>(0xF000 + c));  // symbol fonts
            if (g == 0 && IsUnicode()) {
                char byte = 0;
                const WCHAR wc = c;
                BOOL lossy = FALSE;
                if (WideCharToMultiByte(codePage, 0, &wc, 1, &byte, 1, nullptr, &lossy) == 1 && !lossy)
                    g = ttf.GetGlyphIndex(static_cast<BYTE>(byte));
            }
            glyphs.push_back(g);
        }
        advances.resize(std::min(advances.size(), glyphs.size()));
    }
    if (glyphs.empty() || advances.size() != glyphs.size()) return TRUE;
    for (WORD g : glyphs) natural.push_back(static_cast<int>(ttf.GetAdvanceWidth(g, em)));
    // A shaped run's last glyph may advance by nothing (the blank of a joiner the face lacks).
    const bool shaped = text->glyphs && text->glyphText && glyphs.size() == text->wideLength;
    if (advances.back() == 0 && !shaped) advances.back() = natural.back();
    const int spaceWidth = static_cast<int>(ttf.GetAdvanceWidth(ttf.GetGlyphIndex(u' '), em));

    const POINT origin{text->ref.x, text->ref.y};
    std::vector<POINT> places;
    if (text->glyphs && text->glyphText && text->glyphPlaces && glyphs.size() == text->wideLength)
        for (size_t i = 0; i < glyphs.size(); ++i) places.push_back(POINT{text->glyphPlaces[i].x, text->glyphPlaces[i].y});
    if (state.backMode == 2) {
        LONG sum = 0;
        for (int a : advances) sum += a;
        if (!pdf_.EndText(TRUE)) return FALSE;
        const LONG escapement = font->logFont.lfEscapement % 3600;
        if (escapement == 0) {
            const RECT back{origin.x, origin.y - ascent_, origin.x + sum, origin.y - ascent_ + cellHeight_};
            if (!pdf_.FillRectWithBrush(&back, state.backColor & 0xFFFFFF)) return FALSE;
        } else {
            // Turned text has its cell turned with it: one band along the baseline. A turned
            // run comes glyph by glyph; each band reaches two units back under the one
            // before, so that their slanting edges, rounded to whole units, leave no seam.
            const double angle = escapement * 3.14159265358979323846 / 1800, c = std::cos(angle), s = std::sin(angle);
            auto at = [&](double along, double up) {
                return POINT{static_cast<LONG>(std::lround(origin.x + along * c - up * s)),
                             static_cast<LONG>(std::lround(origin.y - along * s - up * c))};
            };
            const double top = ascent_, bottom = ascent_ - cellHeight_;
            const POINT band[4] = {at(-2, top), at(sum, top), at(sum, bottom), at(-2, bottom)};
            if (!pdf_.FillPolygonWithBrush(band, 4, state.backColor & 0xFFFFFF)) return FALSE;
        }
    }
    // The characters too, for the glyphs that stand in for one the font lacks; a glyph of a
    // character beyond U+FFFF names it through the font's map.
    std::u16string perGlyph;
    if (!pairs.empty() && chars.size() == glyphs.size() + pairs.size()) {
        for (size_t i = 0, k = 0; i < chars.size(); ++i, ++k) {
            const bool pair = std::binary_search(pairs.begin(), pairs.end(), k);
            perGlyph += pair ? u'\0' : chars[i];
            i += pair;
        }
    }
    const WCHAR* shown = chars.size() == glyphs.size() ? chars.data()
                         : perGlyph.size() == glyphs.size() ? perGlyph.data()
                                                            : nullptr;
    // Text of a script that is read in another order than it is stored (8-bit and 16-bit
    // text only; glyph runs come placed) is written as the screen places it.
    std::vector<UINT> order;
    if ((text->languageInfo & GCP_REORDER) && !text->glyphs && GetMeasureDC()) {
        order.assign(chars.size(), 0);
        GCP_RESULTSW placement{};
        placement.lStructSize = sizeof placement;
        placement.lpOrder = order.data();
        placement.nGlyphs = static_cast<UINT>(order.size());
        if (!GetCharacterPlacementW(GetMeasureDC(), reinterpret_cast<LPCWSTR>(chars.data()), static_cast<int>(chars.size()),
                                    0, &placement, GCP_REORDER))
            order.clear();
    }
    bool identity = true;
    for (size_t i = 0; i < order.size() && identity; ++i) identity = order[i] == i;
    if (order.size() == glyphs.size() && !identity) {
        if (!ShowReorderedGlyphs(origin, glyphs, advances, natural, order, spaceWidth)) return FALSE;
    } else if (!pdf_.ShowGlyphs(&origin, glyphs.data(), static_cast<int>(glyphs.size()), advances.data(),
                                natural.data(), spaceWidth, shown,
                                shaped ? text->glyphText : nullptr,
                                places.empty() ? nullptr : places.data())) {
        return FALSE;
    }
    for (const std::string& notice : pdf_.TakeNotices()) Notice(notice);

    if (headingLevel_ > 0) {
        // Wide gaps between characters are blanks that were never printed.
        std::u16string heading;
        for (size_t i = 0, k = 0; i < chars.size(); ++i, ++k) {
            heading += chars[i];
            if (std::binary_search(pairs.begin(), pairs.end(), k) && i + 1 < chars.size()) heading += chars[++i];
            if (k < advances.size() && spaceWidth > 0 && advances[k] - natural[k] >= spaceWidth) heading += u' ';
        }
        const int level = settings_.BookmarkEachJob ? headingLevel_ : headingLevel_ - 1;
        if (!AddHeadingCandidate(level, origin.y, heading)) return FALSE;
    }
    return TRUE;
}

// Each character at its place in the order it is stored: stretches that keep their order
// as one run, every other glyph on its own at the place of the character it shows.
BOOL CPdfConverter::ShowReorderedGlyphs(POINT origin, const std::vector<WORD>& glyphs, const std::vector<int>& advances,
                                        const std::vector<int>& natural, const std::vector<UINT>& order,
                                        int spaceWidth) {
    std::vector<LONG> x(glyphs.size());
    LONG at = origin.x;
    for (size_t i = 0; i < glyphs.size(); ++i) {
        x[i] = at;
        at += advances[i];
    }
    for (size_t i = 0; i < glyphs.size();) {
        size_t end = i + 1;
        if (order[i] == i)
            while (end < glyphs.size() && order[end] == end) ++end;
        const POINT start{x[i], origin.y};
        if (!pdf_.ShowGlyphs(&start, glyphs.data() + i, static_cast<int>(end - i), advances.data() + i,
                             natural.data() + i, spaceWidth))
            return FALSE;
        i = end;
    }
    return TRUE;
}
