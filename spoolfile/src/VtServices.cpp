// Reader services: page-to-device mapping, text records, points and paths, and the
// expansion of run-length coded bitmaps.
#include <win/wstring.h>
#include <win/chartext.h>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "VtBytes.h"
#include "VtFile.h"
#include "VtText.h"

// ---------------------------------------------------------------------------------------
// Mapping

void CVtFile::SetMapping(const RECT* page, const RECT* device) {
    devRect_ = *device;
    pageOrg_ = POINT{page->left, page->top};
    pageExt_ = POINT{page->right - page->left, page->bottom - page->top};
    devOrg_ = POINT{device->left, device->top};
    devExt_ = POINT{device->right - device->left, device->bottom - device->top};
    // Extents that differ by at most 5 units in both directions count as equal: a page 1000 wide
    // on a device 1004 wide is not scaled, and widths and heights pass through ScaleX and ScaleY
    // unchanged. One direction beyond the limit turns scaling on for both.
    scaling_ = std::abs(pageExt_.x - devExt_.x) > 5 || std::abs(pageExt_.y - devExt_.y) > 5;
    if (!scaling_) pageExt_ = devExt_;
    // The origins are made equal only if both coordinates are within 5 units; the device origin is
    // the one kept.
    if (std::abs(pageOrg_.x - devOrg_.x) <= 5 && std::abs(pageOrg_.y - devOrg_.y) <= 5) pageOrg_ = devOrg_;
}

int CVtFile::ScaleX(int value, BOOL atLeastOne) const {
    if (!scaling_) return value;
    // MulDiv rounds to the nearest integer and returns -1 if the result does not fit or the page
    // extent is 0. With extents of 600 on the page and 100 on the device, a width of 2 rounds to
    // 0, and atLeastOne turns that into 1 so that a thin line does not vanish.
    int r = MulDiv(value, devExt_.x, pageExt_.x);
    return r == 0 && value != 0 && atLeastOne ? 1 : r;
}

int CVtFile::ScaleY(int value, BOOL atLeastOne) const {
    if (!scaling_) return value;
    int r = MulDiv(value, devExt_.y, pageExt_.y);
    return r == 0 && value != 0 && atLeastOne ? 1 : r;
}

// The way back is not exact after a reduction: from 600 page units to 100 device units, 301 scales
// to 50, and 50 comes back as 300.
int CVtFile::UnscaleX(int value) const { return scaling_ ? MulDiv(value, pageExt_.x, devExt_.x) : value; }
int CVtFile::UnscaleY(int value) const { return scaling_ ? MulDiv(value, pageExt_.y, devExt_.y) : value; }

void CVtFile::MapPoint(POINT* p) const {
    p->x = MapX(p->x);
    p->y = MapY(p->y);
}

void CVtFile::ScalePoint(POINT* p) const {
    p->x = ScaleX(p->x);
    p->y = ScaleY(p->y);
}

void CVtFile::MapRect(RECT* r, BOOL keepNonEmpty) const {
    // The edges are overwritten below, but the checks for keepNonEmpty still need the unmapped
    // ones to tell a rectangle that was empty from one that rounding made empty.
    RECT s = *r;
    r->left = MapX(s.left);
    r->top = MapY(s.top);
    r->right = MapX(s.right);
    r->bottom = MapY(s.bottom);
    if (keepNonEmpty) {
        // If both edges of a thin rectangle land on 12, the right one becomes 13. A rectangle that
        // was empty before the mapping stays as it came out.
        if (s.left < s.right && r->left >= r->right) r->right = r->left + 1;
        if (s.top < s.bottom && r->top >= r->bottom) r->bottom = r->top + 1;
    }
}

void CVtFile::UnmapRect(RECT* r) const {
    r->left = UnmapX(r->left);
    r->top = UnmapY(r->top);
    r->right = UnmapX(r->right);
    r->bottom = UnmapY(r->bottom);
}

// Works out which part of a page (pageOut) goes where in dest (destOut), keeping the proportions
// and centring the result. The mapping members are borrowed for trial runs and put back before the
// return. A blank page or an unknown mode gives FALSE with both rectangles empty; an empty source
// or destination area gives TRUE with destOut empty.
BOOL CVtFile::ScalePage(DWORD page, const RECT* dest, int mode, RECT* pageOut, RECT* destOut) {
    *pageOut = RECT{};
    *destOut = RECT{};
    if (IsBlankPage(page)) return FALSE;
    const VtTocPage& p = toc_->pages[page];
    const LONG printW = p.printable.right - p.printable.left, printH = p.printable.bottom - p.printable.top;
    RECT src{};
    switch (mode) {
    // The source is relative to the printable area's corner, so the paper's own corner is
    // negative: a printable area starting at 100 on paper 5000 wide gives -100 to 4900.
    case 1: src = RECT{-p.printable.left, -p.printable.top, p.paperWidth - p.printable.left, p.paperHeight - p.printable.top}; break;
    case 2: src = RECT{0, 0, printW, printH}; break;
    case 3: src = RECT{p.content.left, p.content.top, p.content.right, p.content.bottom}; break;
    case 4: {
        const SRECT& doc = p.paperWidth > p.paperHeight ? toc_->landscape : toc_->portrait;
        // The document's box for this paper orientation is widened to hold at least the printable
        // area less a margin m at each side. With Resolution 600 and a printable width of 4800, m
        // is 1800, so the source covers at least 1800 to 3000, even if the box is smaller or
        // empty.
        LONG m = 3 * static_cast<LONG>(settings_.xp.Resolution);
        src = RECT{std::min<LONG>(doc.left, m), std::min<LONG>(doc.top, m), std::max<LONG>(doc.right, printW - m),
                   std::max<LONG>(doc.bottom, printH - m)};
        break;
    }
    default: return FALSE;
    }
    const RECT savedDev = devRect_;
    const BOOL savedScaling = scaling_;
    const POINT savedPageOrg = pageOrg_, savedPageExt = pageExt_, savedDevOrg = devOrg_, savedDevExt = devExt_;
    const int64_t destW = dest->right - dest->left, destH = dest->bottom - dest->top;
    RECT fitted{};
    // SetMapping rounds and snaps, so the result is tried out with the real mapping. Each failed
    // attempt widens the source by one unit, and the number of attempts is limited so that the
    // loop ends even if no size fits.
    for (int attempt = 0, attempts = std::max<int>(toc_->resolution, 1); attempt < attempts; ++attempt) {
        int64_t srcW = src.right - src.left, srcH = src.bottom - src.top;
        if (srcW <= 0 || srcH <= 0 || destW <= 0 || destH <= 0) break;
        int64_t w = destW, h = destH;
        // Comparing the cross products finds the side that limits the size without a division. A
        // source of 4000 by 3000 in 800 by 800 compares 2400000 with 3200000, so the width is
        // filled, the height becomes 600 and 100 units stay free above and below. The 64-bit type
        // keeps large products from overflowing.
        if (destW * srcH <= destH * srcW)
            h = srcH * destW / srcW;
        else
            w = srcW * destH / srcH;
        fitted.left = static_cast<LONG>(dest->left + (destW - w) / 2);
        fitted.top = static_cast<LONG>(dest->top + (destH - h) / 2);
        fitted.right = static_cast<LONG>(fitted.left + w);
        fitted.bottom = static_cast<LONG>(fitted.top + h);
        SetMapping(&src, &fitted);
        // The source's last pixel must land in the fitted rectangle; a scaled-down corner
        // rounds onto its right or bottom edge, which counts as inside.
        POINT corner{src.right - 1, src.bottom - 1};
        MapPoint(&corner);
        if (corner.x >= fitted.left && corner.x <= fitted.right && corner.y >= fitted.top && corner.y <= fitted.bottom)
            break;
        ++src.right;
        ++src.bottom;
    }
    *pageOut = src;
    *destOut = fitted;
    // All six members must go back together; a member missed here would leave the drawing that
    // follows with a mix of two mappings.
    devRect_ = savedDev;
    scaling_ = savedScaling;
    pageOrg_ = savedPageOrg;
    pageExt_ = savedPageExt;
    devOrg_ = savedDevOrg;
    devExt_ = savedDevExt;
    return TRUE;
}

// ---------------------------------------------------------------------------------------
// Text

namespace {
// The code page 8-bit text is read in where the job names none: the one most writers of
// such files used.
constexpr UINT kFallbackCodePage = 1252;
}  // namespace

UINT CVtFile::NarrowCodePage() const {
    // 0 and 1 (the writer's ANSI and OEM pages) name no page this system can know; a symbol
    // font's bytes are its glyphs' codes, looked up as the fallback page's characters.
    const DWORD cp = textState_.codePage;
    if (cp <= 1 || cp > 65535 || cp == CP_UTF7 || cp == CP_SYMBOL) return kFallbackCodePage;
    // The answer for the last page asked about is remembered, as text records ask for the same
    // page again and again.
    if (cp != checkedPage_) {
        checkedPage_ = cp;
        checkedPageValid_ = IsValidCodePage(cp) != FALSE;
    }
    return checkedPageValid_ ? cp : kFallbackCodePage;
}

// Converts 8-bit text character by character, so that one bad character does not spoil the rest.
// advances runs parallel to the UTF-16 units returned: the widths of all bytes of a character are
// added up on its first unit, and a second unit gets 0. A two-byte character with widths 7 and 5
// that becomes one unit gets 12. Without widths the advances are 0.
std::u16string CVtFile::DecodeNarrow(const char* text, int length, const int* widths, std::vector<int>* advances) {
    std::u16string out;
    if (advances) advances->clear();
    if (!text || length <= 0) return out;
    const UINT cp = NarrowCodePage();
    const DWORD named = textState_.codePage;
    // Pages 0 and 1 and the symbol page fall back silently, since they are expected to. The flag
    // is shared with the notice for unreadable bytes below, so whichever comes first silences the
    // other.
    if (named > 1 && named != CP_SYMBOL && cp != named && !undecodableTold_) {
        undecodableTold_ = true;
        char text[MAX_PATH + 200];
        std::snprintf(text, sizeof text,
                      "%s: the text of the %s record at offset %08x names code page %u, which this system cannot "
                      "read; it is read as code page %u",
                      shown_.c_str(), VtOpcodeName(record_.opcode), static_cast<unsigned>(record_.recordOffset),
                      static_cast<unsigned>(named), cp);
        Notice(text);
    }
    for (int i = 0; i < length;) {
        const int n = static_cast<int>(orv::CharLength(text + i, static_cast<size_t>(length - i), cp));
        WCHAR c[2] = {};
        // MB_ERR_INVALID_CHARS makes the call fail on bytes the page does not define instead of
        // replacing them unseen. Two units are enough for one character, including one that needs
        // a surrogate pair.
        int units = MultiByteToWideChar(cp, MB_ERR_INVALID_CHARS, text + i, n, c, 2);
        if (units < 1) {
            units = 1;
            c[0] = u'\uFFFD';
            if (!undecodableTold_) {
                undecodableTold_ = true;
                std::string bytes;
                for (int k = 0; k < n; ++k) {
                    char hex[4];
                    std::snprintf(hex, sizeof hex, k ? " %02X" : "%02X", static_cast<BYTE>(text[i + k]));
                    bytes += hex;
                }
                char told[MAX_PATH + 200];
                std::snprintf(told, sizeof told,
                              "%s: the %s record at offset %08x holds text that code page %u cannot read (bytes %s); "
                              "it is shown as U+FFFD",
                              shown_.c_str(), VtOpcodeName(record_.opcode), static_cast<unsigned>(record_.recordOffset),
                              cp, bytes.c_str());
                Notice(told);
            }
        }
        int width = 0;
        for (int k = 0; widths && k < n; ++k) width += widths[i + k];
        for (int k = 0; k < units; ++k) {
            out += c[k];
            if (advances) advances->push_back(k == 0 ? width : 0);
        }
        i += n;
    }
    return out;
}

// For a double-byte font the widths of a lead byte and its trail byte go into the lead
// byte's slot. A lead byte that ends the text has no trail byte and keeps its own width.
void CVtFile::ApplyDbcsWidths(const char* text, int length, int* widths) const {
    const VtFontEntry* font = GetCurrentFont();
    if (!font || !(font->languageInfo & 1)) return;
    const UINT cp = NarrowCodePage();
    for (int i = 0; i < length; ++i) {
        // The trail byte is stepped over, because its value can also be that of a lead byte and
        // testing it would pair it with the character behind it. Widths 10 and 10 become 20 and 0.
        if (IsDBCSLeadByteEx(cp, static_cast<BYTE>(text[i])) && i + 1 < length) {
            widths[i] += widths[i + 1];
            widths[i + 1] = 0;
            ++i;
        }
    }
}

BOOL CVtFile::OnText(const BYTE* payload, DWORD length) {
    VtBytes in(payload, length);
    BYTE n = 0;
    if (!in.U8(n)) return BadRecord(nullptr);
    // A count of 0 ends the record here, whatever else it holds, and nothing is drawn.
    if (n == 0) return TRUE;
    std::u16string wide;
    std::string narrow;
    if (unicode_) {
        for (BYTE i = 0; i < n; ++i) {
            WORD unit = 0;
            in.U16(unit);
            wide.push_back(static_cast<char16_t>(unit));
        }
        in.Skip(2);
    } else {
        const BYTE* p = nullptr;
        if (in.Span(p, n)) narrow.assign(reinterpret_cast<const char*>(p), n);
        in.Skip(1);
    }
    POINTS ref{};
    in.Point(ref);
    std::vector<SHORT> widths(n);
    for (SHORT& w : widths) in.I16(w);
    // Nothing read above is used before this check, so a short record leaves the shared width
    // array as it was.
    if (!in.Ok()) return BadRecord("it is shorter than its character count");

    // The widths are built in the text state and handed on by pointer, so they last only until the
    // next text record overwrites them.
    int* out = textState_.narrowWidths;
    std::string text;
    if (unicode_) {
        // Each character's width goes to the first byte it converts to, in the page the
        // 8-bit text is read in.
        const UINT cp = NarrowCodePage();
        for (size_t i = 0; i < wide.size(); ++i) {
            std::string bytes = vt::WideToText(wide.substr(i, 1), cp);
            // 255 characters can need more than 512 bytes. With three bytes each, 170 characters
            // make 510 bytes and the next would make 513, so the text ends there with a whole
            // character.
            if (text.size() + bytes.size() > 512) break;
            for (size_t k = 0; k < bytes.size(); ++k) out[text.size() + k] = k == 0 ? widths[i] : 0;
            text += bytes;
        }
    } else {
        text = narrow;
        for (size_t i = 0; i < text.size(); ++i) out[i] = widths[i];
    }
    if (text.empty()) return TRUE;
    ApplyDbcsWidths(text.data(), static_cast<int>(text.size()), out);
    return OnTextOut(text.c_str(), static_cast<int>(text.size()), ref, out);
}

BOOL CVtFile::OnTextState(const BYTE* payload, DWORD length) {
    VtBytes in(payload, length);
    BYTE flags = 0;
    if (!in.U8(flags)) return BadRecord(nullptr);
    // The flags gather over the records: a bit once set here stays set when a later record does
    // not carry it.
    textState_.flags |= flags;
    if (flags & 0x80) {
        DWORD id = 0;
        if (!in.U32(id)) return BadRecord(nullptr);
        int index = -1;
        // An undefined font stops here, before the current font, the font id or the colours
        // change; only the flags have been taken over by then.
        if (!EnsureFont(id) || !FindFont(id, &index)) {
            char text[4096 + 64];  // a native path may be longer than MAX_PATH
            std::snprintf(text, sizeof text, "%s: the font %08x is not defined", GetShownName(), id);
            ReportError(6, text, nullptr);
            return FALSE;
        }
        currentFont_ = index;
        SelectMeasureFont();
        MeasureFont(&fonts_[index]);
        textState_.fontId = id;
        // The font's page is the starting value, and a page named by the record itself (flag 0x10)
        // replaces it below. The fields must be read in this order, from the highest flag down,
        // because that is how they follow each other in the payload.
        textState_.codePage = fonts_[index].codePage;
    }
    if (flags & 0x40) in.U32(textState_.textColor);
    if (flags & 0x20) in.U32(textState_.backColor);
    if (flags & 0x10) in.U32(textState_.codePage);
    if (flags & 0x08) in.U8(textState_.backMode);
    return in.Ok() ? TRUE : BadRecord("it is shorter than its flags say");
}

namespace {

// The x position just behind the run. The widths of the wide text or glyphs count if there are
// any, otherwise those of the 8-bit text: a run at 100 with widths 10 and 12 ends at 122.
int RunEnd(const VtTextRun& run) {
    int x = run.ref.x;
    for (SHORT w : run.runWidths.empty() ? run.narrowWidths : run.runWidths) x += w;
    return x;
}

// Whether `next` continues `run` on its baseline with the same kinds of text, within the
// 255 characters a run can hold.
bool Continues(const VtTextRun& run, const VtTextRun& next) {
    const BYTE kinds = VT_RUN_NARROW | VT_RUN_WIDE | VT_RUN_GLYPHS;
    // The next run may begin beyond the end of this one, since Append turns the gap into width; it
    // may not begin before it.
    return next.ref.y == run.ref.y && next.ref.x >= RunEnd(run) && (next.flags & kinds) == (run.flags & kinds) &&
           run.narrow.size() + next.narrow.size() <= 255 && size_t{run.runCount} + next.runCount <= 255;
}

bool Shaped(const VtTextRun& run) {
    // At least one glyph is required, because ContinuesShaped takes the last element of Places.
    return (run.flags & (VT_RUN_GLYPHS | VT_RUN_GLYPH_TEXT)) == (VT_RUN_GLYPHS | VT_RUN_GLYPH_TEXT) && run.runCount > 0;
}

// The place of each glyph of the run: where its advances put it on its baseline, or where
// the runs merged into it put it.
std::vector<POINTS> Places(const VtTextRun& run) {
    if (!run.placed.empty()) return run.placed;
    std::vector<POINTS> places;
    int x = run.ref.x;
    for (size_t i = 0; i < run.runCount; ++i) {
        places.push_back(POINTS{static_cast<SHORT>(x), run.ref.y});
        // If widths are missing at the end, the remaining glyphs stay at the last position
        // reached.
        if (i < run.runWidths.size()) x += run.runWidths[i];
    }
    return places;
}

// Whether shaped `next` goes on with shaped `run` although it moves back or off the
// baseline: a device records a shaped line whose glyphs do so glyph by glyph, and its
// clusters and its order hold only whole. Its first glyph lies less than an em (`em`) across
// from the run's last (a mark's place; the next line lies further), and as far along as a
// number or a word inside a run of the other direction takes the next glyph typed (sixteen
// ems).
bool ContinuesShaped(const VtTextRun& run, const VtTextRun& next, int em) {
    if (!Shaped(run) || !Shaped(next) || size_t{run.runCount} + next.runCount > 255) return false;
    const POINTS last = Places(run).back();
    const int dx = std::abs(next.ref.x - last.x), dy = std::abs(next.ref.y - last.y);
    // With an em of 40, a run that starts 600 along and 10 off the last glyph goes on, as 600 is
    // within 640 and 10 is below 40; at 48 off it does not. The second half does the same for
    // vertical movement. Without a font em is 0, and nothing continues this way because no
    // distance is below 0.
    return (dx <= 16 * em && dy < em) || (dy <= 16 * em && dx < em);
}

void Append(VtTextRun& run, const VtTextRun& next) {
    // Widths alone cannot describe glyphs that step back or leave the baseline, so from then on
    // each glyph's place is listed. The places must be taken before the widths and the count of
    // the run change below, as Places works from them.
    if (!run.placed.empty() || next.ref.y != run.ref.y || next.ref.x < RunEnd(run)) {
        std::vector<POINTS> places = Places(run), more = Places(next);
        places.insert(places.end(), more.begin(), more.end());
        run.placed = std::move(places);
    }
    // The gap is added to the last width, so that the next run starts where it was recorded. A run
    // from 100 to 122 with a last width of 12, followed by one at 130, gets a last width of 20.
    // The gap is negative if the next run moves back.
    int gap = next.ref.x - RunEnd(run);
    if (!run.narrowWidths.empty()) run.narrowWidths.back() = static_cast<SHORT>(run.narrowWidths.back() + gap);
    if (!run.runWidths.empty()) run.runWidths.back() = static_cast<SHORT>(run.runWidths.back() + gap);
    run.narrow += next.narrow;
    run.wide += next.wide;
    run.glyphs.insert(run.glyphs.end(), next.glyphs.begin(), next.glyphs.end());
    if (!run.glyphText.empty() || !next.glyphText.empty()) {
        // glyphText must have one entry for each glyph. A run that brings none is filled up with
        // zeros, in front or behind, so that the entries of the other stay with their glyphs.
        run.glyphText.resize(run.runCount);
        run.glyphText.insert(run.glyphText.end(), next.glyphText.begin(), next.glyphText.end());
        run.glyphText.resize(static_cast<size_t>(run.runCount) + next.runCount);
    }
    run.narrowWidths.insert(run.narrowWidths.end(), next.narrowWidths.begin(), next.narrowWidths.end());
    run.runWidths.insert(run.runWidths.end(), next.runWidths.begin(), next.runWidths.end());
    // This comes last because the steps above still need the old count. The sum fits a BYTE, as
    // both tests for merging refuse more than 255.
    run.runCount = static_cast<BYTE>(run.runCount + next.runCount);
}

}  // namespace

BOOL CVtFile::OnTextRun(const BYTE* payload, DWORD length) {
    VtTextRun run;
    if (!ParseTextRun(payload, length, run)) return BadRecord("it is shorter than its counts say");
    const VtFontEntry* font = GetCurrentFont();
    if (!mergeTextRuns || (font && (font->languageInfo & 1)) || record_.bytesLeft != 0) return OutputTextRun(&run);

    // Read ahead over the runs that continue this one; the file is left behind the last
    // one merged, or where it was. A record that cannot continue it is left unread for the
    // play: the one after a text run is often a packed font file of megabytes.
    const int em = font ? std::max(1, std::abs(static_cast<int>(font->logFont.lfHeight))) : 0;
    VtSavedPosition save;
    if (!SavePosition(&save)) return FALSE;
    DWORD mergedEnd = 0;
    VtTextRun next;
    // The order of the tests matters: the payload is read only once the header has shown a text
    // run that is not compressed, and next is compared only after it has been parsed.
    while (ReadRecord(VT_READ_HEADER) && record_.opcode == VTOP_TEXTRUN && record_.codec == 0 &&
           ReadPayload(record_.bytesLeft) && ParseTextRun(record_.payload, record_.bytesRead, next) &&
           (Continues(run, next) || ContinuesShaped(run, next, em))) {
        Append(run, next);
        // Remembers the end of the last record that was merged, not of the last one looked at. It
        // stays 0 if nothing was merged.
        mergedEnd = record_.payloadOffset + record_.storedLength;
    }
    if (silentEof_) lastErrorCode_ = 0, silentEof_ = false;  // reading ahead may meet the end
    // After a merge the file goes on behind the last merged record, so that the play does not draw
    // those runs a second time. The run that did not fit is read again from its header.
    if (!RestorePosition(&save, mergedEnd == 0) || (mergedEnd && !Seek(mergedEnd))) return FALSE;
    return OutputTextRun(&run);
}

BOOL CVtFile::OutputTextRun(const VtTextRun* run) {
    const int narrowLength = static_cast<int>(std::min<size_t>(run->narrow.size(), 512));
    const int runLength = static_cast<int>(std::min<size_t>(run->runCount, 512));
    // The widths are copied because ApplyDbcsWidths changes them and the run is const. The
    // callback sees the copies in the text state.
    for (int i = 0; i < narrowLength; ++i) textState_.narrowWidths[i] = run->narrowWidths[i];
    for (int i = 0; i < runLength; ++i) textState_.wideWidths[i] = run->runWidths[i];
    ApplyDbcsWidths(run->narrow.data(), narrowLength, textState_.narrowWidths);

    const VtFontEntry* font = GetCurrentFont();
    VtTextInfo info;
    info.state = &textState_;
    info.font = font ? &font->logFont : nullptr;
    info.languageInfo = font ? font->languageInfo : 0;
    const bool wide = run->flags & VT_RUN_WIDE, glyphs = run->flags & VT_RUN_GLYPHS;
    // The whole run goes out in one call here, and the receiver spaces it by the widths. The
    // pointers lead into the run and the text state, so they are not valid after the call.
    if (respaceText) {
        info.ref = run->ref;
        info.narrow = narrowLength ? run->narrow.data() : nullptr;
        info.narrowLength = static_cast<WORD>(narrowLength);
        info.narrowWidths = textState_.narrowWidths;
        info.wide = wide ? run->wide.data() : nullptr;
        info.glyphs = glyphs ? run->glyphs.data() : nullptr;
        info.glyphText = glyphs && run->glyphText.size() >= static_cast<size_t>(runLength) && runLength
                             ? run->glyphText.data()
                             : nullptr;
        // Places are passed only for a run that lists one for each glyph; otherwise this is null
        // and the widths say where the glyphs go.
        info.glyphPlaces = glyphs && run->placed.size() == static_cast<size_t>(runLength) ? run->placed.data() : nullptr;
        info.wideLength = static_cast<WORD>(runLength);
        info.wideWidths = textState_.wideWidths;
        return OnTextOutW(&info);
    }
    // One call per character (a double-byte pair, and a surrogate pair, travel whole), each at
    // its own position.
    const UINT cp = NarrowCodePage();
    int x = run->ref.x;
    for (int i = 0; i < narrowLength;) {
        const int n = static_cast<int>(orv::CharLength(run->narrow.data() + i, static_cast<size_t>(narrowLength - i), cp));
        VtTextInfo one = info;
        one.ref = POINTS{static_cast<SHORT>(x), run->ref.y};
        one.narrow = run->narrow.data() + i;
        one.narrowLength = static_cast<WORD>(n);
        one.narrowWidths = textState_.narrowWidths + i;
        if (!OnTextOutW(&one)) return FALSE;
        for (int k = 0; k < n; ++k) x += textState_.narrowWidths[i + k];
        i += n;
    }
    // The wide text or glyphs start again at the run's reference point, since they have widths of
    // their own and do not follow the 8-bit text.
    x = run->ref.x;
    for (int i = 0; i < runLength && (wide || glyphs);) {
        // A high surrogate and the low one behind it go out together: D83D DE00 is one call with
        // two units. Half a pair on its own is sent as a single unit.
        const int n = wide && i + 1 < runLength && static_cast<size_t>(i) + 1 < run->wide.size() &&
                              run->wide[i] >= 0xD800 && run->wide[i] < 0xDC00 && run->wide[i + 1] >= 0xDC00 &&
                              run->wide[i + 1] < 0xE000
                          ? 2
                          : 1;
        VtTextInfo one = info;
        one.ref = POINTS{static_cast<SHORT>(x), run->ref.y};
        one.wide = wide ? run->wide.data() + i : nullptr;
        one.glyphs = glyphs ? run->glyphs.data() + i : nullptr;
        one.glyphText = glyphs && run->glyphText.size() >= static_cast<size_t>(runLength) ? run->glyphText.data() + i
                                                                                          : nullptr;
        one.wideLength = static_cast<WORD>(n);
        one.wideWidths = textState_.wideWidths + i;
        if (!OnTextOutW(&one)) return FALSE;
        for (int k = 0; k < n; ++k) x += textState_.wideWidths[i + k];
        i += n;
    }
    return TRUE;
}

BOOL CVtFile::OnTextOutW(const VtTextInfo* text) {
    if (textCallback_) textCallback_(this, text, textUser_);
    return TRUE;
}

// ---------------------------------------------------------------------------------------
// Points and paths

POINT* CVtFile::ExpandPoints(const POINTS* points, DWORD count) {
    try {
        // The buffer is shared and only grows, so the pointer returned is good until the next
        // call. Two slots more than count are kept free behind the points, which also means that a
        // count of 0 still gives a usable pointer.
        if (points_.size() < size_t{count} + 2) points_.resize(size_t{count} + 2);
    } catch (const std::bad_alloc&) {
        ReportError(1, "could not allocate points for paths", nullptr);
        return nullptr;
    }
    for (DWORD i = 0; i < count; ++i) points_[i] = POINT{points[i].x, points[i].y};
    return points_.data();
}

BOOL CVtFile::IsRectPath(const VtPath& path, RECT* rect) {
    if ((path.flags & 1) || path.subpaths.size() != 1) return FALSE;
    const VtSubpath& sp = path.subpaths[0];
    // Flags 0x01, 0x02 and 0x08 must be set and 0x10 clear; the other bits do not matter.
    if ((sp.flags & 0x1B) != 0x0B || sp.count != 4) return FALSE;
    const POINTS* p = path.points.data() + sp.first;
    // The first form begins with a vertical side, such as (0,0) (0,5) (9,5) (9,0), the second with
    // a horizontal one. In both, points 0 and 2 are opposite corners, so their smaller and larger
    // coordinates give the rectangle whatever the drawing direction.
    bool a = p[0].x == p[1].x && p[1].y == p[2].y && p[2].x == p[3].x && p[3].y == p[0].y;
    bool b = p[0].y == p[1].y && p[1].x == p[2].x && p[2].y == p[3].y && p[3].x == p[0].x;
    if (!a && !b) return FALSE;
    if (rect) {
        rect->left = std::min(p[0].x, p[2].x);
        rect->right = std::max(p[0].x, p[2].x);
        rect->top = std::min(p[0].y, p[2].y);
        rect->bottom = std::max(p[0].y, p[2].y);
    }
    return TRUE;
}

// Drops repeated points and those in the middle of a horizontal or vertical line, and returns how
// many are left. (0,0) (5,0) (5,0) (9,0) (3,0) becomes (0,0) (9,0) (3,0): the turn at 9 stays,
// because the line would lose its reach without it. out needs room for count points and may be the
// input array, as writing never overtakes reading.
DWORD CVtFile::CompactPolyline(const POINT* points, DWORD count, POINT* out) {
    DWORD n = 0;
    for (DWORD i = 0; i < count; ++i) {
        POINT p = points[i];
        if (n > 0 && out[n - 1].x == p.x && out[n - 1].y == p.y) continue;
        if (n >= 2) {
            const POINT a = out[n - 2], b = out[n - 1];
            bool horizontal = a.y == b.y && b.y == p.y && ((a.x < b.x && b.x < p.x) || (a.x > b.x && b.x > p.x));
            bool vertical = a.x == b.x && b.x == p.x && ((a.y < b.y && b.y < p.y) || (a.y > b.y && b.y > p.y));
            if (horizontal || vertical) {
                out[n - 1] = p;
                continue;
            }
        }
        out[n++] = p;
    }
    return n;
}

// The opcodes that stroke and fill at once answer TRUE here and in IsFillOpcode, so the two tests
// do not exclude each other.
BOOL CVtFile::IsStrokeOpcode(BYTE op) {
    return op == VTOP_STROKEPATH || op == VTOP_STROKEPATHEX || op == VTOP_STROKEFILLPATH || op == VTOP_STROKEFILLPATHEX;
}

BOOL CVtFile::IsFillOpcode(BYTE op) {
    return op == VTOP_FILLPATH || op == VTOP_FILLPATHEX || op == VTOP_STROKEFILLPATH || op == VTOP_STROKEFILLPATHEX;
}

// ---------------------------------------------------------------------------------------
// Run-length bitmaps

namespace {

// Writes pixels of a 4- or 8-bit bottom-up image; pixels outside it are dropped.
class RlePainter {
public:
    RlePainter(BYTE* image, uint64_t rowBytes, LONG width, LONG height, int bits)
        : image_(image), rowBytes_(rowBytes), width_(width), height_(height), bits_(bits) {}

    void Put(BYTE value) {
        // A run that is too long is cut at the row's end and does not wrap: x_ keeps counting, and
        // pixels are dropped until EndLine sets it back.
        if (x_ < width_ && y_ < height_) {
            BYTE* row = image_ + static_cast<uint64_t>(y_) * rowBytes_;
            if (bits_ == 8) {
                row[x_] = value;
            } else {
                BYTE& b = row[x_ / 2];
                // The even pixel takes the high half of the byte and the odd one the low half,
                // each leaving the other alone: A at x 0 and 5 at x 1 give A5.
                b = (x_ & 1) ? static_cast<BYTE>((b & 0xF0) | (value & 0x0F)) : static_cast<BYTE>((b & 0x0F) | (value << 4));
            }
        }
        ++x_;
    }
    void EndLine() {
        x_ = 0;
        ++y_;
    }
    void Move(BYTE dx, BYTE dy) {
        x_ += dx;
        y_ += dy;
    }
    bool Done() const { return y_ >= height_; }

private:
    BYTE* image_;
    uint64_t rowBytes_;
    LONG width_, height_;
    int bits_;
    int64_t x_ = 0, y_ = 0;
};

}  // namespace

// Replaces a run-length coded bitmap in the current record by its plain form, so that code behind
// it handles one kind of image. FALSE means it was not expanded.
BOOL CVtFile::ExpandRleBitmap(VtDibHead* head) {
    VtBitmapInfoHeader& h = head->header;
    const int bits = h.compression == VT_BI_RLE8 ? 8 : h.compression == VT_BI_RLE4 ? 4 : 0;
    if (!toc_ || record_.opcode != VTOP_DIB || record_.codec != 0 || bits == 0 || h.bitCount != bits) return FALSE;
    // Run-length bitmaps are bottom-up; a negative height is not one of them.
    if (h.width <= 0 || h.height <= 0) return FALSE;
    const uint64_t rowBytes = DibRowBytes(h);
    const uint64_t plain = rowBytes * static_cast<uint64_t>(h.height);
    const uint64_t table = DibColorTableBytes(h);
    const uint64_t imageAt = VT_DIB_HEAD_SIZE + table;
    // The header and colour table must already be in memory, the expanded image must stay within
    // the largest record size, and the coded pixels must be exactly the part of the record not
    // read yet.
    if (imageAt > record_.bytesRead || plain > toc_->maxRecord || h.sizeImage != record_.bytesLeft) return FALSE;

    std::vector<BYTE> coded;
    try {
        coded.resize(h.sizeImage);
    } catch (const std::bad_alloc&) {
        return FALSE;
    }
    if (!Seek(record_.payloadOffset + record_.bytesRead) || (h.sizeImage && !ReadExact(coded.data(), h.sizeImage)))
        return FALSE;
    if (!EnsureBuffer(imageAt + plain + 4)) return FALSE;
    // Taken after EnsureBuffer, because a buffer that grows can move.
    BYTE* image = record_.payload + imageAt;
    // Pixels the code skips, by a move, an early end of line or an early end of data, keep the
    // value 0.
    std::memset(image, 0, plain + 4);
    RlePainter out(image, rowBytes, h.width, h.height, bits);
    size_t i = 0;
    const size_t n = coded.size();
    while (i + 2 <= n && !out.Done()) {
        BYTE count = coded[i], value = coded[i + 1];
        i += 2;
        if (count != 0) {
            // In 4-bit images a run alternates between the two halves of its value: count 5 with
            // A3 paints A 3 A 3 A.
            for (int k = 0; k < count; ++k) out.Put(bits == 8 ? value : (k & 1) ? (value & 0x0F) : (value >> 4));
            continue;
        }
        // After a count of 0 the second byte is a command: 0 ends the row, 1 ends the image, 2
        // moves by the next two bytes, and 3 or more announces that many pixels stored one by one.
        if (value == 0) {
            out.EndLine();
        } else if (value == 1) {
            break;
        } else if (value == 2) {
            if (i + 2 > n) break;
            out.Move(coded[i], coded[i + 1]);
            i += 2;
        } else {
            size_t bytes = bits == 8 ? value : (value + 1u) / 2;
            // Data that breaks off ends the loop but not the expansion; what was painted so far
            // stays, and the result is still TRUE.
            if (i + bytes > n) break;
            for (int k = 0; k < value; ++k) {
                BYTE b = coded[i + (bits == 8 ? k : k / 2)];
                out.Put(bits == 8 ? b : (k & 1) ? (b & 0x0F) : (b >> 4));
            }
            // Stored pixels are padded to an even number of bytes: 5 pixels of 4 bits take 3
            // bytes, so 4 are consumed.
            i += bytes + (bytes & 1);
        }
    }
    h.compression = 0;
    h.sizeImage = static_cast<DWORD>(plain);
    BYTE header[40];
    WriteBitmapInfoHeader(h, header);
    std::memcpy(record_.payload + VT_JPEG_HEAD_SIZE, header, sizeof header);
    // The record now looks as if the plain image had been read from the file in full. The header
    // above must agree with it, with compression 0 and the new image size.
    record_.bytesRead = static_cast<DWORD>(imageAt + plain);
    record_.bytesLeft = 0;
    return TRUE;
}
