// CPdfFont and CPdfTtf: the fonts of a document as the writer announces, selects and loads
// them; the font list and substitutions of CPdfFile.
#include "PdfFile.h"
#include <TextDC.h>

#include <ErrorReport.h>
#include <MemoryShortage.h>
#include <OsLevels.h>

#include <cstring>
#include <new>
#include <string>

namespace {

// Asked at every selection of a text run's font; the answer reads the version resource of
// the system's user32.dll from disk (a tenth of a 200-page job's instructions), and the
// system does not change while the process runs.
bool IsNt4() {
    static const bool nt4 = [] {
        int level9x = 0, levelNT = 0;
        GetOsVersion(&level9x, &levelNT, nullptr, nullptr);
        return levelNT == 1;
    }();
    return nt4;
}

// Platform 0 and the Windows Unicode encodings (3, 1 and 3, 10) all map Unicode.
bool IsUnicodeEncoding(WORD platform, WORD encoding) { return platform == 0 || (platform == 3 && (encoding == 1 || encoding == 10)); }

// Subtables shared by records of different meaning. Fonts commonly share one Unicode
// subtable between platform 0 and platform 3; that changes no code's meaning.
bool SharesSubtableAcrossEncodings(const CTtf& ttf) {
    if (ttf.GetSharedSubtableCount() == 0) return false;
    const CTtfTable* cmap = ttf.FindTable("cmap");
    if (cmap == nullptr) return false;
    const TtfSpan span = cmap->Span();
    const WORD count = span.U16(2);
    for (DWORD i = 0; i < count; ++i) {
        for (DWORD j = 0; j < i; ++j) {
            if (span.U32(4 + 8 * i + 4) != span.U32(4 + 8 * j + 4)) continue;
            if (!IsUnicodeEncoding(span.U16(4 + 8 * i), span.U16(4 + 8 * i + 2)) ||
                !IsUnicodeEncoding(span.U16(4 + 8 * j), span.U16(4 + 8 * j + 2)))
                return true;
        }
    }
    return false;
}

}  // namespace

CPdfTtf::~CPdfTtf() = default;

BOOL CPdfTtf::IsTableWanted(const char tag[4], BOOL forLoading) {
    static const char* const kKept[] = {"cmap", "cvt ", "fpgm", "glyf", "head", "hhea", "hmtx",
                                        "loca", "maxp", "name", "post", "prep", "CFF "};
    for (const char* k : kKept)
        if (std::memcmp(k, tag, 4) == 0) return TRUE;
    return forLoading && (std::memcmp(tag, "OS/2", 4) == 0 || std::memcmp(tag, "GSUB", 4) == 0);
}

CString CPdfFont::DisplayName(const LOGFONTA& font) {
    CString name;
    for (int i = 0; i < LF_FACESIZE && font.lfFaceName[i] != '\0'; ++i)
        if (font.lfFaceName[i] != ' ') name += font.lfFaceName[i];
    const bool bold = font.lfWeight > FW_NORMAL;
    if (bold || font.lfItalic) {
        name += ',';
        if (bold) name += "Bold";
        if (font.lfItalic) name += "Italic";
    }
    return name;
}

CPdfFont::CPdfFont(const LOGFONTA* font, int kindIn, BOOL embedIn, const char* substitute)
    : kind(kindIn), logFont(*font), substituteFace(substitute ? substitute : ""), embed(embedIn) {
    logFont.lfFaceName[LF_FACESIZE - 1] = '\0';
    displayName = DisplayName(logFont);
    if (logFont.lfFaceName[0] == '@') {
        vertical = 1;
        std::memmove(logFont.lfFaceName, logFont.lfFaceName + 1, LF_FACESIZE - 1);
        logFont.lfFaceName[LF_FACESIZE - 1] = '\0';
    }
}

CPdfFont::~CPdfFont() {
    while (!synthFonts.empty()) synthFonts.pop_back();
    if (metrics.handle != nullptr) ::DeleteObject(metrics.handle);
}

CString* CPdfFont::GetPdfName(CString* out, BOOL useSubstitute) const {
    if (useSubstitute && !substituteFace.IsEmpty()) {
        LOGFONTA copy = logFont;
        std::memset(copy.lfFaceName, 0, sizeof copy.lfFaceName);
        std::strncpy(copy.lfFaceName, substituteFace, LF_FACESIZE - 1);
        *out = DisplayName(copy);
    } else if (vertical) {
        // A reader finds the face by its own name: a vertical font is the same face, its
        // column drawn by the text operators.
        *out = displayName.Mid(1);
    } else {
        *out = displayName;
    }
    return out;
}

BOOL CPdfFont::LoadFont(HDC metricsDc) {
    if (ttf) return TRUE;
    // Every text run selects its font again: a face whose tables cannot be read is read
    // once, not a whole font's tables again at each run.
    if (unreadable_) return FALSE;
    std::unique_ptr<CPdfTtf> data(new (std::nothrow) CPdfTtf());
    if (!data) {
        ReportNoMemory("CPdfFont::LoadFont could not create CPdfTtf");
        return FALSE;
    }
    // The object filters the tables it fetches, so it is loaded after it is constructed.
    // A font that cannot be read is not kept, so that every later selection fails too.
    if (!data->LoadFromDC(metricsDc, 2) || data->IsCollection() || !data->Parse()) {
        unreadable_ = TRUE;
        return FALSE;
    }

    std::vector<TtfFaceName> names;
    try {
        if (substituteFace.IsEmpty()) {
            const LANGID language = GetUserDefaultLangID();
            struct Wanted {
                WORD platform, encoding, language;
            } wanted[3] = {{1, 0, 0}, {3, 1, 0x409}, {3, 1, language}};
            const int count = language == 0x409 ? 2 : 3;
            for (int i = 0; i < count; ++i) {
                TtfFaceName face{};
                // GetName bounds the copy to the field and ends it with two zero bytes.
                if (!data->GetName(wanted[i].platform, wanted[i].encoding, wanted[i].language, 1, face.name,
                                   sizeof face.name))
                    continue;
                face.platformID = static_cast<SHORT>(wanted[i].platform);
                face.encodingID = static_cast<SHORT>(wanted[i].encoding);
                face.languageID = static_cast<SHORT>(wanted[i].language);
                names.push_back(face);
            }
        } else {
            TtfFaceName face{};
            face.platformID = 1;
            std::strncpy(reinterpret_cast<char*>(face.name), substituteFace, sizeof face.name - 2);
            names.push_back(face);
        }
    } catch (const std::bad_alloc&) {
        ReportNoMemory("CPdfFont::LoadFont could not create TtfFaceName array");
        return FALSE;
    }
    faceNames = std::move(names);
    // CFF outlines are written only by synthesized fonts, whose codes name glyphs, not bytes
    // of the font's character map.
    conflictingCmap_ = SharesSubtableAcrossEncodings(*data) || data->IsCff();
    ttf = std::move(data);
    return TRUE;
}

CPdfFont* CPdfFile::GetFont(int index) const {
    return index >= 0 && index < static_cast<int>(fonts_.size()) ? fonts_[static_cast<size_t>(index)].get() : nullptr;
}

int CPdfFile::AddFont(const LOGFONTA* font, BOOL embed, const char* substituteFace) {
    const CString name = CPdfFont::DisplayName(*font);
    // A medium face's own weight and bold asked of it share a name but not the drawing:
    // only the font asked bold is emboldened, so each keeps a font object of its own.
    const bool bold = font->lfWeight >= FW_SEMIBOLD;
    for (size_t i = 0; i < fonts_.size(); ++i) {
        if (fonts_[i]->displayName == name && (fonts_[i]->logFont.lfWeight >= FW_SEMIBOLD) == bold) {
            fonts_[i]->embed = embed;
            return static_cast<int>(i);
        }
    }
    CString face(font->lfFaceName, static_cast<int>(strnlen(font->lfFaceName, LF_FACESIZE)));
    CString substitute;
    auto alias = fontAliases_.find(face);
    if (alias != fontAliases_.end()) {
        substitute = alias->second;
    } else if (substituteFace != nullptr && substituteFace[0] != '\0') {
        alias = fontAliases_.find(CString(substituteFace));
        substitute = alias != fontAliases_.end() ? alias->second : CString(substituteFace);
    }
    try {
        fonts_.push_back(std::make_unique<CPdfFont>(font, kPdfFontUndecided, embed, substitute));
    } catch (const std::bad_alloc&) {
        ReportNoMemory("could not create CPdfFont");
        return -1;
    }
    return static_cast<int>(fonts_.size()) - 1;
}

BOOL CPdfFile::AddFontAlias(const char* face, const char* alias) {
    fontAliases_[CString(face)] = CString(alias);
    return 1;
}

BOOL CPdfFile::SelectMetricsFont(int fontIndex, LOGFONTA* usedFont) {
    CPdfFont* font = GetFont(fontIndex);
    if (font == nullptr) return 0;
    LOGFONTA selected = font->logFont;
    selected.lfHeight = -1000;
    selected.lfWidth = 0;
    if (selected.lfCharSet > SYMBOL_CHARSET && IsNt4()) selected.lfCharSet = DEFAULT_CHARSET;
    if (usedFont != nullptr) *usedFont = selected;

    CPdfFont::Metrics& metrics = font->metrics;
    if (metricsFontIndex_ != fontIndex) {
        DeselectFont();
        if (metrics.handle == nullptr) metrics.handle = CreateFontIndirectA(&selected);
        if (metrics.handle == nullptr) {
            const std::string face(selected.lfFaceName, strnlen(selected.lfFaceName, LF_FACESIZE));
            ErrorBoxText(("the font \"" + face + "\" could not be made to measure the text written in it").c_str());
            return 0;
        }
        previousFont_ = static_cast<HFONT>(::SelectObject(metricsDC_->GetSafeHdc(), metrics.handle));
        if (previousFont_ == nullptr) {
            const std::string face(selected.lfFaceName, strnlen(selected.lfFaceName, LF_FACESIZE));
            ErrorBoxText(("the font \"" + face + "\" could not be selected to measure the text written in it").c_str());
            return 0;
        }
        metricsFontIndex_ = fontIndex;
    }
    if (!metrics.measured) {
        metricsDC_->RefreshMetrics();
        if (OUTLINETEXTMETRICA* outline = metricsDC_->GetOutlineMetrics()) {
            metrics.outline = true;
            metrics.underscorePosition = outline->otmsUnderscorePosition;
            free(outline);
        }
        metrics.text = metricsDC_->m_textMetrics;
        metrics.measured = true;
    }
    // The kept measures again: the writer of a synthesized font's resources changes its
    // first and last code in the context's copy.
    metricsDC_->m_textMetrics = metrics.text;
    metricsDC_->m_lineHeight = metrics.text.tmHeight + metrics.text.tmExternalLeading;

    // The font is selected one em = 1000 units high, so each metric is in thousandths of an
    // em: times the size in points gives points.
    fontAscent_ = fontDescent_ = fontLineHeight_ = fontUnderline_ = 0;
    HDC dc = metricsDC_->GetSafeHdc();
    if (metrics.outline) {
        const double f = req_.fontSize / 1000.0;
        const TEXTMETRICA& tm = metrics.text;
        fontAscent_ = tm.tmAscent * f;
        fontDescent_ = tm.tmDescent * f;
        fontLineHeight_ = (tm.tmHeight + tm.tmExternalLeading) * f;
        fontUnderline_ = metrics.underscorePosition * f;
    }

    // No Type 1 font client exists on this system: every font is a TrueType font.
    if (font->kind == kPdfFontUndecided) font->kind = kPdfFontTrueType;
    // Whether its glyphs are pictures is known from the face first read: a font embedded in
    // a job is gone from the system when the document's fonts are written.
    const bool loaded = font->ttf != nullptr;
    if (!font->LoadFont(dc)) return 0;
    if (!loaded) font->color = OrvIsColorFace(dc);
    if (IsNt4() && !font->ttf->HasByteCmap()) {
        metricsDC_->m_textMetrics.tmFirstChar = 32;
        metricsDC_->m_textMetrics.tmLastChar = static_cast<BYTE>(255);
    }
    if (!font->codePage) {
        font->codePage.reset(new (std::nothrow) CCodePage());
        if (!font->codePage) {
            ReportNoMemory("could not create CCodePage");
            return 0;
        }
        font->codePage->BuildFromFont(dc, font->ttf.get());
    }
    return 1;
}

int CPdfFile::MetricsCharWidth(BYTE code) {
    CPdfFont* font = GetFont(metricsFontIndex_);
    if (font == nullptr) return metricsDC_->GetCharWidth(code);
    CPdfFont::Metrics& metrics = font->metrics;
    if (!metrics.widthKnown[code]) {
        metrics.widths[code] = metricsDC_->GetCharWidth(code);
        metrics.widthKnown[code] = true;
    }
    return metrics.widths[code];
}
