// CSynthPdfFont: glyphs that a font's own one-byte codes cannot write, given codes 32..127
// of a font of their own; and the subset of a font's used codes.
#include <ErrorReport.h>
#include <MemoryShortage.h>
#include <TtfSubglyphs.h>

#include <algorithm>
#include <cmath>
#include <new>

#include "PdfFont.h"

namespace {

// Composite glyphs nest only a few levels in real fonts; a damaged font could chain
// thousands or loop, so the walks stop here.
constexpr int kMaxComponentDepth = 16;

bool Contains(const std::vector<WORD>& list, WORD glyph) {
    return std::find(list.begin(), list.end(), glyph) != list.end();
}

}  // namespace

CSynthPdfFont::CSynthPdfFont(CPdfFont* parentFont) : parent(parentFont) {
    // A colour face's text is written without a font file, and a reader that draws such text
    // with a font of its own takes code 32 for a space, whatever its character: the first
    // slot stays a space.
    if (parent != nullptr && parent->color) {
        charCodes[0] = 0x20;
        slotCount = 1;
    }
}

CSynthPdfFont::~CSynthPdfFont() = default;

BOOL CSynthPdfFont::FindGlyph(WORD glyph, char* code, DWORD* charCode, DWORD character, bool turn) const {
    for (int i = 0; i < slotCount; ++i) {
        if (glyphs[i] != glyph || cluster[i] || (character != 0 && charCodes[i] != character) ||
            (turned[i] != 0) != turn)
            continue;
        if (code) *code = static_cast<char>(32 + i);
        if (charCode) *charCode = charCodes[i];
        return TRUE;
    }
    if (code) *code = 0;
    if (charCode) *charCode = 0;
    return FALSE;
}

int CSynthPdfFont::AssignSlot(WORD glyph, WORD drawn, char* code, DWORD* charCode, int depth, DWORD shown,
                              bool turn) {
    const CPdfTtf* ttf = parent->ttf.get();
    if (ttf == nullptr) return 0;
    // The character shown, where the glyph is the face's for it: a glyph several characters
    // share (an ideograph and its radical) or its vertical form (a presentation form of its
    // own) would otherwise come back as another character than the one typed.
    const bool typed = depth == 0 && shown != 0 && ttf->GetGlyphOfChar(shown) == glyph;
    DWORD u = typed ? shown : ttf->GetCharFromGlyph(drawn);
    if (u == 0 && glyph != drawn) u = ttf->GetCharFromGlyph(glyph);
    // A glyph of no character of its own stands in for the one shown.
    const DWORD standsFor = typed || (u == 0 && depth == 0) ? shown : 0;
    const int remembered = slotCount;
    char slotCode = 0;
    try {
        if (u == 0 && depth > 0) {
            if (Contains(furtherGlyphs, drawn)) return 1;
            furtherGlyphs.push_back(drawn);
        } else {
            DWORD slotCharCode = 0;
            if (FindGlyph(drawn, &slotCode, &slotCharCode, standsFor, turn)) {
                if (code) *code = slotCode;
                if (charCode) *charCode = slotCharCode;
                return 1;
            }
            if (slotCount == 96) return 2;
            if (u == 0) u = standsFor ? standsFor : 32;
            charCodes[slotCount] = u;
            glyphs[slotCount] = drawn;
            turned[slotCount] = turn;
            slotCode = static_cast<char>(32 + slotCount);
            ++slotCount;
        }
        if (depth < kMaxComponentDepth) {
            const int result = AssignComponents(drawn, depth + 1);
            if (result == 0) return 0;
            if (result == 2) {
                slotCount = remembered;
                return 2;
            }
        }
    } catch (const std::bad_alloc&) {
        ReportNoMemory("CSynthPdfFont::AssignSlot could not allocate the glyph list");
        return 0;
    }
    if (code) *code = slotCode;
    if (charCode) *charCode = u;
    return 1;
}

int CSynthPdfFont::AssignComponents(WORD composite, int depth) {
    const CPdfTtf* ttf = parent->ttf.get();
    const BYTE* data = nullptr;
    DWORD length = 0;
    ttf->GetGlyphData(composite, &data, &length);
    CTtfSubglyphs parts(data, length);
    for (WORD k = parts.FirstComponent(); k; k = parts.NextComponent()) {
        const WORD kv = ttf->GetVerticalGlyph(k);
        if (FindGlyph(kv, nullptr, nullptr) || Contains(furtherGlyphs, kv)) continue;
        const int result = AssignSlot(k, kv, nullptr, nullptr, depth);
        if (result != 1) return result;
    }
    return 1;
}

int CSynthPdfFont::AssignClusterSlot(WORD glyph, const std::u16string& text, char* code) {
    const CPdfTtf* ttf = parent->ttf.get();
    if (ttf == nullptr) return 0;
    for (int i = 0; i < slotCount; ++i)
        if (cluster[i] && glyphs[i] == glyph && texts[i] == text) {
            *code = static_cast<char>(32 + i);
            return 1;
        }
    if (slotCount == 96) return 2;
    const int slot = slotCount;
    try {
        texts[slot] = text;
    } catch (const std::bad_alloc&) {
        ReportNoMemory("CSynthPdfFont::AssignClusterSlot could not keep a cluster's text");
        return 0;
    }
    // Any nonzero code marks the slot as a character of the subset's byte map.
    charCodes[slot] = text.empty() ? 32 : text[0];
    glyphs[slot] = glyph;
    turned[slot] = 0;
    cluster[slot] = 1;
    ++slotCount;
    const int result = AssignComponents(glyph, 1);
    if (result == 0) return 0;
    if (result == 2) {
        texts[slot].clear();
        cluster[slot] = 0;
        slotCount = slot;
        return 2;
    }
    *code = static_cast<char>(32 + slot);
    return 1;
}

namespace {

// The first synthesized font of `owner` with room for a glyph, else a new one. `assign` asks
// one font for a slot: 1 taken, 0 failed, anything else full.
template <typename Assign>
BOOL TakeSynthSlot(CPdfFont* owner, std::vector<std::unique_ptr<CSynthPdfFont>>& fonts, int* synthIndex,
                   Assign assign) {
    *synthIndex = -1;
    for (size_t i = 0; i < fonts.size(); ++i) {
        const int result = assign(*fonts[i]);
        if (result == 0) return FALSE;
        if (result == 1) {
            *synthIndex = static_cast<int>(i);
            return TRUE;
        }
    }
    std::unique_ptr<CSynthPdfFont> added(new (std::nothrow) CSynthPdfFont(owner));
    if (!added) {
        ReportNoMemory("could not create a CSynthPdfFont");
        return FALSE;
    }
    if (assign(*added) != 1) return FALSE;
    try {
        fonts.push_back(std::move(added));
    } catch (const std::bad_alloc&) {
        ReportNoMemory("could not create a CSynthPdfFont");
        return FALSE;
    }
    *synthIndex = static_cast<int>(fonts.size()) - 1;
    return TRUE;
}

}  // namespace

BOOL CPdfFont::FindClusterSlot(WORD glyph, const std::u16string& text, int* synthIndex, char* code) {
    *code = 0;
    return TakeSynthSlot(this, synthFonts, synthIndex,
                         [&](CSynthPdfFont& font) { return font.AssignClusterSlot(glyph, text, code); });
}

BOOL CPdfFont::FindSynthSlot(WORD glyph, WORD drawn, int* synthIndex, char* code, DWORD* unicode, DWORD shown,
                             bool turned) {
    *code = 0;
    *unicode = 0;
    return TakeSynthSlot(this, synthFonts, synthIndex, [&](CSynthPdfFont& font) {
        return font.AssignSlot(glyph, drawn, code, unicode, 0, shown, turned);
    });
}

BOOL CSynthPdfFont::CreateTtf(const TtfFaceName* faces, int count) {
    if (!parent->ttf) return FALSE;
    subset.reset(new (std::nothrow) CPdfTtf(*parent->ttf));
    if (!subset) {
        ReportNoMemory("CSynthPdfFont::CreateTtf could not create a CPdfTtf");
        return FALSE;
    }
    // The byte map only tells which slots hold a character: any nonzero value will do.
    std::vector<WORD> codes(slotCount);
    for (int i = 0; i < slotCount; ++i) codes[i] = charCodes[i] > 0xFFFF ? 0xFFFF : static_cast<WORD>(charCodes[i]);
    std::vector<WORD> glyphList(glyphs, glyphs + slotCount);
    codes.resize(codes.size() + furtherGlyphs.size(), 0);
    glyphList.insert(glyphList.end(), furtherGlyphs.begin(), furtherGlyphs.end());
    std::vector<BYTE> turn(turned, turned + slotCount);
    turn.resize(codes.size(), 0);
    if (!subset->CreateSubset(codes.data(), glyphList.data(), static_cast<int>(codes.size()), TTF_SUBSET_CMAP_BYTE,
                              turn.data()))
        return FALSE;
    std::copy(glyphList.begin(), glyphList.begin() + slotCount, glyphs);
    if (!subset->SetFaceNames(faces, count, parent->IsHeavy(), parent->logFont.lfItalic != 0)) return FALSE;
    subset->DropUnwantedTables();
    return TRUE;
}

namespace {

// Characters of no width of their own: joiners, marks of direction and other formatting
// characters, variation selectors, tags.
bool HasNoWidth(char32_t c) {
    return (c >= 0x200B && c <= 0x200F) || (c >= 0x202A && c <= 0x202E) || (c >= 0x2060 && c <= 0x2064) ||
           (c >= 0x2066 && c <= 0x2069) || c == 0xFEFF || c == 0x034F || c == 0x061C || (c >= 0x180B && c <= 0x180F) ||
           (c >= 0xFE00 && c <= 0xFE0F) || (c >= 0xE0000 && c <= 0xE0FFF);
}

}  // namespace

bool CSynthPdfFont::TakesNoRoom(BYTE code) const {
    // A colour face's slots share their picture's width, a joiner's too. Other slots' glyphs
    // are the subset's once it is made.
    if (parent->color) return false;
    const CPdfTtf* face = subset ? subset.get() : parent->ttf.get();
    if (code < 32 || code - 32 >= slotCount || !cluster[code - 32] || face == nullptr || face->IsCff()) return false;
    const std::u16string& text = texts[code - 32];
    if (text.empty() || glyphs[code - 32] == 0 || face->GetGlyphData(glyphs[code - 32], nullptr, nullptr) != 0)
        return false;
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size()) c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
        if (!HasNoWidth(c)) return false;
    }
    return true;
}

int CSynthPdfFont::GetAdvance(BYTE code, int size) const {
    if (code < 32 || code - 32 >= slotCount) return 0;
    // A colour face's slots are written without a subset: their glyphs are the face's own,
    // a character of a picture taking its share of the picture's width.
    if (!subset && parent->color && parent->ttf) {
        const int share = shares[code - 32] > 1 ? shares[code - 32] : 1;
        return static_cast<int>(std::lround(double(parent->ttf->GetAdvanceWidth(glyphs[code - 32], size)) / share));
    }
    if (!subset || TakesNoRoom(code)) return 0;
    const WORD unitsPerEm = subset->GetUnitsPerEm();
    TtfHorzMetrics metric{};
    if (unitsPerEm == 0 || !subset->GetHorMetric(glyphs[code - 32], &metric)) return 0;
    return static_cast<int>((static_cast<long>(size) * metric.advanceWidth + unitsPerEm / 2) / unitsPerEm);
}

BOOL CPdfFont::BuildSubset(CPdfTtf* target, DWORD flags) {
    if (!codePage) return FALSE;
    WORD codes[224] = {};
    WORD glyphList[224] = {};
    std::vector<WORD> further;
    try {
        // Adds glyph g under code c (0: no code), then the parts it is drawn from.
        auto add = [&](auto& self, WORD g, int c, int depth) -> void {
            if (c != 0) {
                glyphList[c - 32] = g;
                codes[c - 32] = codePage->GetCharCode(static_cast<BYTE>(c));
            }
            if (depth >= kMaxComponentDepth) return;
            const BYTE* data = nullptr;
            DWORD length = 0;
            target->GetGlyphData(g, &data, &length);
            CTtfSubglyphs parts(data, length);
            for (WORD k = parts.FirstComponent(); k; k = parts.NextComponent()) {
                char byte = 0;
                if (codePage->FindGlyph(k, &byte, nullptr) && byte != 0) {
                    const int b = static_cast<BYTE>(byte);
                    if (usedCodes[b - 32]) continue;
                    usedCodes[b - 32] = 1;
                    self(self, k, b, depth + 1);
                } else if (!Contains(further, k)) {
                    further.push_back(k);
                    self(self, k, 0, depth + 1);
                }
            }
        };
        for (int c = 32; c <= 255; ++c)
            if (usedCodes[c - 32]) add(add, codePage->GetGlyph(static_cast<BYTE>(c)), c, 0);
    } catch (const std::bad_alloc&) {
        ReportNoMemory("CPdfFont::BuildSubset could not allocate the glyph list");
        return FALSE;
    }
    int n = 0;
    for (int c = 255; c >= 32 && n == 0; --c)
        if (usedCodes[c - 32]) n = c - 31;
    std::vector<WORD> allCodes(codes, codes + n), allGlyphs(glyphList, glyphList + n);
    allCodes.resize(allCodes.size() + further.size(), 0);
    allGlyphs.insert(allGlyphs.end(), further.begin(), further.end());
    return target->CreateSubset(allCodes.data(), allGlyphs.data(), static_cast<int>(allCodes.size()), flags);
}
