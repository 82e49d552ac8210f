#include "TextShaping.h"

#include <algorithm>
#include <map>

#include <fribidi.h>
#include <hb-ot.h>
#include <hb.h>
#include <unicode/uchar.h>

#include "FontInstance.h"
#include "GdiObjects.h"

namespace orv::gdi {

namespace {

// The text as characters, each with the first UTF-16 unit it came from.
struct DecodedText {
    std::vector<char32_t> codes;
    std::vector<size_t> unitOf;  // one more than codes: the text's length last
};

DecodedText DecodeUtf16(const char16_t* text, size_t count) {
    DecodedText out;
    out.codes.reserve(count);
    out.unitOf.reserve(count + 1);
    for (size_t i = 0; i < count; ++i) {
        out.unitOf.push_back(i);
        char32_t code = text[i];
        if (code >= 0xD800 && code < 0xDC00 && i + 1 < count && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
            code = 0x10000 + ((code - 0xD800) << 10) + (text[i + 1] - 0xDC00u);
            ++i;
        }
        out.codes.push_back(code);
    }
    out.unitOf.push_back(count);
    return out;
}

// Selectors of a glyph's variant: what they ask for is the face's to show with the character
// before them, never a glyph of their own.
bool IsVariationSelector(char32_t code) {
    return (code >= 0xFE00 && code <= 0xFE0F) || (code >= 0xE0100 && code <= 0xE01EF) ||
           (code >= 0x180B && code <= 0x180D) || code == 0x180F;
}

// The presentation the selector after the k-th character asks of it: its emoji form (a
// colour picture) or its text form (an outline); by default for a character that has no
// emoji form or stands before no such selector. A keycap's base (a digit, # or *) is an
// emoji only with the keycap's mark after the selector: alone it is a plain character.
Presentation PresentationAsked(const std::vector<char32_t>& codes, size_t k) {
    if (k + 1 >= codes.size() || (codes[k + 1] != 0xFE0F && codes[k + 1] != 0xFE0E)) return Presentation::Default;
    const UChar32 code = UChar32(codes[k]);
    if (!u_hasBinaryProperty(code, UCHAR_EMOJI)) return Presentation::Default;
    if (codes[k + 1] == 0xFE0E) return Presentation::Text;
    const bool keycapBase =
        u_hasBinaryProperty(code, UCHAR_EMOJI_COMPONENT) && !u_hasBinaryProperty(code, UCHAR_EMOJI_PRESENTATION);
    if (keycapBase && (k + 2 >= codes.size() || codes[k + 2] != 0x20E3)) return Presentation::Default;
    return Presentation::Emoji;
}

bool IsMark(char32_t code) {
    switch (hb_unicode_general_category(hb_unicode_funcs_get_default(), code)) {
        case HB_UNICODE_GENERAL_CATEGORY_NON_SPACING_MARK:
        case HB_UNICODE_GENERAL_CATEGORY_SPACING_MARK:
        case HB_UNICODE_GENERAL_CATEGORY_ENCLOSING_MARK:
            return true;
        default:
            return false;
    }
}

// Scripts whose runs are shaped with all of the face's features; the others (Latin, Greek,
// Cyrillic, CJK, symbols) keep the face's plain advances, as unshaped text has them, and
// are shaped only for their marks.
bool JoinedScript(hb_script_t script) {
    switch (script) {
        case HB_SCRIPT_LATIN:
        case HB_SCRIPT_GREEK:
        case HB_SCRIPT_CYRILLIC:
        case HB_SCRIPT_ARMENIAN:
        case HB_SCRIPT_GEORGIAN:
        case HB_SCRIPT_HAN:
        case HB_SCRIPT_HIRAGANA:
        case HB_SCRIPT_KATAKANA:
        case HB_SCRIPT_HANGUL:
        case HB_SCRIPT_BOPOMOFO:
        case HB_SCRIPT_COMMON:
        case HB_SCRIPT_INHERITED:
        case HB_SCRIPT_UNKNOWN:
            return false;
        default:
            return true;
    }
}

bool NeutralScript(hb_script_t script) {
    return script == HB_SCRIPT_COMMON || script == HB_SCRIPT_INHERITED || script == HB_SCRIPT_UNKNOWN;
}

// HarfBuzz's view of a face, made once and kept while the face lives. The caller holds
// the font lock.
struct ShapingEntry {
    std::weak_ptr<FontFace> face;
    hb_font_t* font;
};

// Never destroyed: faces may still be shaped while the process ends.
std::map<const FontFace*, ShapingEntry>& ShapingFonts() {
    static auto* fonts = new std::map<const FontFace*, ShapingEntry>;
    return *fonts;
}

// The shaping fonts of faces gone, with the tables HarfBuzz read of them. The caller holds
// the font lock.
void DropShapingFontsOfGoneFaces() {
    auto& fonts = ShapingFonts();
    for (auto it = fonts.begin(); it != fonts.end();) {
        if (it->second.face.expired()) {
            hb_font_destroy(it->second.font);
            it = fonts.erase(it);
        } else {
            ++it;
        }
    }
}

hb_font_t* ShapingFont(const FontInstance& instance) {
    using Entry = ShapingEntry;
    auto& fonts = ShapingFonts();
    const FontFace& face = instance.Face();
    DropShapingFontsOfGoneFaces();
    auto found = fonts.find(&face);
    if (found != fonts.end()) return found->second.font;
    // The bytes are the face's own mapping, alive as long as the face: the entry goes when
    // the face does, before anything could read them again.
    hb_blob_t* blob = hb_blob_create(reinterpret_cast<const char*>(face.Blob().Data()),
                                     static_cast<unsigned>(face.Blob().Size()), HB_MEMORY_MODE_READONLY, nullptr,
                                     nullptr);
    hb_face_t* hbFace = hb_face_create(blob, static_cast<unsigned>(face.Index()));
    hb_blob_destroy(blob);
    hb_font_t* font = hb_font_create(hbFace);
    hb_face_destroy(hbFace);
    const int upem = face.head.unitsPerEm ? face.head.unitsPerEm : 1000;
    hb_font_set_scale(font, upem, upem);  // positions in font units
    fonts.emplace(&face, Entry{instance.SharedFace(), font});
    return font;
}

struct ShapingRun {
    size_t begin, end;  // characters
    int level;
    std::shared_ptr<FontObject> font;
    hb_script_t script;
};

}  // namespace

void ReleaseIdleShapingFonts() {
    std::lock_guard<std::recursive_mutex> guard(FontLock());
    DropShapingFontsOfGoneFaces();
}

LONG ShapedText::Width() const {
    LONG width = 0;
    for (const ShapedGlyph& g : glyphs) width += g.advance;
    return width;
}

bool NeedsShaping(const char16_t* text, size_t count, bool rightToLeft) {
    if (rightToLeft && count) return true;
    for (size_t i = 0; i < count; ++i) {
        const char16_t c = text[i];
        if (c < 0x300) continue;
        if ((c >= 0x300 && c < 0x370) || (c >= 0x483 && c < 0x490) ||  // combining marks
            (c >= 0x590 && c < 0x1000) ||                               // right to left, Indic, South-East Asian
            (c >= 0x1000 && c < 0x10A0) || (c >= 0x1780 && c < 0x1800) || (c >= 0x1AB0 && c < 0x1B00) ||
            (c >= 0x1DC0 && c < 0x1E00) || (c >= 0x200B && c < 0x2010) || (c >= 0x202A && c < 0x202F) ||
            (c >= 0x2066 && c < 0x206A) || (c >= 0x20D0 && c < 0x2100) || (c >= 0xFB1D && c < 0xFE00) ||
            (c >= 0xFE20 && c < 0xFE30) || (c >= 0xFE70 && c < 0xFF00) ||
            (c >= 0xFE00 && c < 0xFE10))  // variation selectors, the emoji and text presentations among them
            return true;
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < count) {
            // Right-to-left and joined scripts beyond the BMP.
            const char32_t code = 0x10000 + ((c - 0xD800u) << 10) + (text[i + 1] - 0xDC00u);
            if ((code >= 0x10800 && code < 0x10FFF) || (code >= 0x1E800 && code < 0x1EFFF) ||
                (code >= 0x11000 && code < 0x11FFF))
                return true;
            // Emoji, whose modifiers, flags and joined sequences are one picture each, and tags.
            if ((code >= 0x1F1E6 && code < 0x1FB00) || (code >= 0xE0020 && code < 0xE0080)) return true;
            if (code >= 0xE0100 && code < 0xE01F0) return true;  // the variation selectors beyond the BMP
        }
    }
    return false;
}

ShapedText ShapeText(const std::shared_ptr<FontObject>& font, const char16_t* text, size_t count, bool rightToLeft) {
    ShapedText out;
    if (!font || !font->instance || count == 0) return out;
    const DecodedText chars = DecodeUtf16(text, count);
    const size_t n = chars.codes.size();

    // Embedding levels of the bidirectional algorithm, the paragraph's direction given.
    std::vector<FriBidiLevel> levels(n, rightToLeft ? 1 : 0);
    {
        std::vector<FriBidiChar> codes(chars.codes.begin(), chars.codes.end());
        std::vector<FriBidiCharType> types(n);
        std::vector<FriBidiBracketType> brackets(n);
        fribidi_get_bidi_types(codes.data(), static_cast<FriBidiStrIndex>(n), types.data());
        fribidi_get_bracket_types(codes.data(), static_cast<FriBidiStrIndex>(n), types.data(), brackets.data());
        FriBidiParType direction = rightToLeft ? FRIBIDI_PAR_RTL : FRIBIDI_PAR_LTR;
        if (!fribidi_get_par_embedding_levels_ex(types.data(), brackets.data(), static_cast<FriBidiStrIndex>(n),
                                                 &direction, levels.data()))
            std::fill(levels.begin(), levels.end(), rightToLeft ? 1 : 0);
    }

    // Each character's font and script. A character with an emoji form followed by a
    // presentation selector goes to a face of the kind the selector asks for; the selector
    // goes with it, and the face shows both as one glyph or shows the selector as nothing. A
    // mark stays with its letter's font where that font can show it, on its own or composed
    // with the letter.
    hb_unicode_funcs_t* unicode = hb_unicode_funcs_get_default();
    std::vector<std::shared_ptr<FontObject>> owners(n, font);
    std::vector<hb_script_t> scripts(n);
    for (size_t k = 0; k < n; ++k) {
        const char32_t code = chars.codes[k];
        scripts[k] = hb_unicode_script(unicode, code);
        // One without a character before it (a program drawing a character at a time) is
        // shown as nothing by the selected face.
        if (IsVariationSelector(code)) {
            owners[k] = k > 0 ? owners[k - 1] : font;
            continue;
        }
        const Presentation presentation = PresentationAsked(chars.codes, k);
        if (presentation != Presentation::Default) {
            owners[k] = LinkedFont(font, code, presentation);
            continue;
        }
        if (font->instance->GlyphOfUnicode(code)) continue;
        if (k > 0 && IsMark(code)) {
            const FontInstance& previous = *owners[k - 1]->instance;
            hb_codepoint_t composed = 0;
            if (previous.GlyphOfUnicode(code) ||
                (hb_unicode_compose(unicode, chars.codes[k - 1], code, &composed) && previous.GlyphOfUnicode(composed))) {
                owners[k] = owners[k - 1];
                continue;
            }
        }
        owners[k] = LinkedFont(font, code);
    }
    // What joins an emoji into one picture (a joiner and what it joins, a skin tone, a tag, a
    // keycap) stays with the colour face that shows it.
    for (size_t k = 1; k < n; ++k) {
        const char32_t code = chars.codes[k];
        const FontInstance& previous = *owners[k - 1]->instance;
        if (!previous.Face().IsColor() || owners[k] == owners[k - 1]) continue;
        const bool joins = code == 0x200D || code == 0x20E3 || (code >= 0x1F3FB && code <= 0x1F3FF) ||
                           (code >= 0xE0020 && code < 0xE0080) || chars.codes[k - 1] == 0x200D;
        if (joins && previous.GlyphOfUnicode(code)) owners[k] = owners[k - 1];
    }
    // Neutral characters take the script of the run they stand in; a mark or a selector that
    // of its character first, so that the two are shaped together.
    for (size_t k = 1; k < n; ++k)
        if (scripts[k] == HB_SCRIPT_INHERITED) scripts[k] = scripts[k - 1];
    for (size_t k = 1; k < n; ++k)
        if (NeutralScript(scripts[k]) && !NeutralScript(scripts[k - 1])) scripts[k] = scripts[k - 1];
    for (size_t k = n - 1; k-- > 0;)
        if (NeutralScript(scripts[k]) && !NeutralScript(scripts[k + 1])) scripts[k] = scripts[k + 1];

    std::vector<ShapingRun> runs;
    for (size_t k = 0; k < n; ++k) {
        if (!runs.empty() && runs.back().level == levels[k] && runs.back().font == owners[k] &&
            runs.back().script == scripts[k]) {
            runs.back().end = k + 1;
            continue;
        }
        runs.push_back({k, k + 1, levels[k], owners[k], scripts[k]});
    }
    // Runs in visual order: from the highest level down to the lowest odd one, every stretch
    // at that level or above turns round.
    std::vector<size_t> order(runs.size());
    for (size_t r = 0; r < runs.size(); ++r) order[r] = r;
    int highest = 0, lowestOdd = 255;
    for (const ShapingRun& run : runs) {
        highest = std::max(highest, run.level);
        if (run.level % 2) lowestOdd = std::min(lowestOdd, run.level);
    }
    for (int level = highest; level >= lowestOdd; --level) {
        for (size_t r = 0; r < order.size();) {
            if (runs[order[r]].level < level) {
                ++r;
                continue;
            }
            size_t end = r;
            while (end < order.size() && runs[order[end]].level >= level) ++end;
            std::reverse(order.begin() + static_cast<std::ptrdiff_t>(r), order.begin() + static_cast<std::ptrdiff_t>(end));
            r = end;
        }
    }

    static const hb_feature_t kPlainFeatures[] = {
        {HB_TAG('k', 'e', 'r', 'n'), 0, HB_FEATURE_GLOBAL_START, HB_FEATURE_GLOBAL_END},
        {HB_TAG('l', 'i', 'g', 'a'), 0, HB_FEATURE_GLOBAL_START, HB_FEATURE_GLOBAL_END},
        {HB_TAG('c', 'l', 'i', 'g'), 0, HB_FEATURE_GLOBAL_START, HB_FEATURE_GLOBAL_END},
        {HB_TAG('c', 'a', 'l', 't'), 0, HB_FEATURE_GLOBAL_START, HB_FEATURE_GLOBAL_END},
    };
    std::vector<uint32_t> codes(chars.codes.begin(), chars.codes.end());
    hb_buffer_t* buffer = hb_buffer_create();
    for (size_t r : order) {
        const ShapingRun& run = runs[r];
        const FontInstance& instance = *run.font->instance;
        hb_buffer_clear_contents(buffer);
        hb_buffer_add_utf32(buffer, codes.data(), static_cast<int>(n), static_cast<unsigned>(run.begin),
                            static_cast<int>(run.end - run.begin));
        hb_buffer_set_direction(buffer, run.level % 2 ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
        hb_buffer_set_script(buffer, run.script);
        hb_buffer_set_language(buffer, hb_language_get_default());
        hb_buffer_set_cluster_level(buffer, HB_BUFFER_CLUSTER_LEVEL_MONOTONE_GRAPHEMES);
        const bool joined = JoinedScript(run.script);
        // Hebrew letters stand apart: a point placed by the letter beside it joins nothing.
        const bool joinsLetters = joined && run.script != HB_SCRIPT_HEBREW;
        hb_shape(ShapingFont(instance), buffer, joined ? nullptr : kPlainFeatures,
                 joined ? 0 : static_cast<unsigned>(std::size(kPlainFeatures)));
        unsigned length = 0;
        const hb_glyph_info_t* infos = hb_buffer_get_glyph_infos(buffer, &length);
        const hb_glyph_position_t* positions = hb_buffer_get_glyph_positions(buffer, nullptr);
        // Where each cluster ends: at the next cluster of the run in the text's order.
        std::vector<unsigned> starts;
        for (unsigned i = 0; i < length; ++i) starts.push_back(infos[i].cluster);
        std::sort(starts.begin(), starts.end());
        starts.erase(std::unique(starts.begin(), starts.end()), starts.end());
        std::vector<bool> seen(starts.size(), false);
        for (unsigned i = 0; i < length; ++i) {
            const size_t at = static_cast<size_t>(
                std::lower_bound(starts.begin(), starts.end(), infos[i].cluster) - starts.begin());
            const size_t first = std::min<size_t>(infos[i].cluster, n);
            const size_t last = at + 1 < starts.size() ? std::min<size_t>(starts[at + 1], n) : run.end;
            ShapedGlyph glyph;
            glyph.font = run.font;
            glyph.glyph = infos[i].codepoint;
            glyph.advance = instance.X(positions[i].x_advance);
            glyph.offsetX = instance.X(positions[i].x_offset);
            glyph.offsetY = instance.Y(positions[i].y_offset);
            glyph.first = chars.unitOf[first];
            glyph.end = chars.unitOf[std::max(last, first + 1)];
            glyph.leads = !seen[at];
            glyph.joinedBefore = joinsLetters && first > run.begin &&
                                 (hb_glyph_info_get_glyph_flags(&infos[i]) & HB_GLYPH_FLAG_UNSAFE_TO_BREAK);
            seen[at] = true;
            out.glyphs.push_back(std::move(glyph));
        }
    }
    hb_buffer_destroy(buffer);
    return out;
}

}  // namespace orv::gdi
