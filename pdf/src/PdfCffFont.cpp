// Fonts whose face has CFF outlines: each is written as a composite font of one-byte codes
// (a Type 0 font whose embedded CMap gives each code the CID of its glyph), its descendant a
// CIDFontType0 carrying a subset of the face as a bare CFF program (FontFile3 /CIDFontType0C).
// Its codes are those of the TrueType fonts' writing: a synthesized font's slots, or the
// one-byte codes of the font itself, so text is written the same way for both outlines.
#include "PdfFile.h"

#include <CffFont.h>
#include <ErrorReport.h>
#include <MemoryShortage.h>

#include <algorithm>
#include <new>
#include <string>
#include <vector>

namespace {

// What code a font writes with: the glyph it draws and the character it stands for.
struct CffCode {
    BYTE code;
    WORD glyph;
    DWORD character;
};

}  // namespace

BOOL CPdfFile::WriteCffFontResources(CPdfFont* font, int index, int synthIndex) {
    const bool synthesized = synthIndex >= 0;
    CSynthPdfFont* synth = synthesized ? font->synthFonts[static_cast<size_t>(synthIndex)].get() : nullptr;
    const int number = synthesized ? synth->objectNumber : font->objectNumber;
    if (number == 0) return 1;
    if (!SelectMetricsFont(index, nullptr)) return 0;
    const CPdfTtf* ttf = font->ttf.get();
    if (ttf == nullptr) return 0;

    std::vector<CffCode> codes;
    std::vector<WORD> glyphs{0};
    try {
        if (synthesized) {
            for (int i = 0; i < synth->slotCount; ++i)
                codes.push_back({static_cast<BYTE>(32 + i), synth->glyphs[i], synth->charCodes[i]});
        } else if (font->codePage) {
            for (int c = 32; c <= 255; ++c)
                if (font->usedCodes[c - 32])
                    codes.push_back({static_cast<BYTE>(c), font->codePage->GetGlyph(static_cast<BYTE>(c)),
                                     font->codePage->GetCharCode(static_cast<BYTE>(c))});
        }
        for (const CffCode& c : codes) glyphs.push_back(c.glyph);
    } catch (const std::bad_alloc&) {
        ReportNoMemory("CPdfFile::WriteCffFontResources could not allocate the code list");
        return 0;
    }

    // The subset, unless the face's licence forbids embedding (only installable, not even
    // for viewing): then the text is written all the same, for a reader to show in a face of
    // its own, and its characters still come back.
    std::vector<BYTE> program;
    std::vector<WORD> cids;
    const CTtfTable* os2 = ttf->FindTable("OS/2");
    const bool restricted = os2 != nullptr && (os2->Span().U16(8) & 0x000F) == 0x0002;
    if (!restricted) {
        std::string why;
        // The subsetter reads the tables where the font holds them: no font file is built of
        // the face's megabytes of outlines for it.
        const CffTableSource tables = [ttf](const char tag[4]) -> std::pair<const BYTE*, size_t> {
            const CTtfTable* table = ttf->FindTable(tag);
            return table ? std::make_pair(table->Data(), size_t(table->Length())) : std::make_pair(nullptr, size_t(0));
        };
        if (!SubsetCffTables(tables, glyphs, &program, &cids, &why)) {
            const std::string message = "The face \"" + std::string(font->logFont.lfFaceName) +
                                        "\" is not embedded in the PDF: its CFF outlines could not be subset (" +
                                        why + "). Its text is kept.";
            ErrorBoxText(message.c_str());
            program.clear();
        }
    }
    // A glyph that stands upright in a column of vertical text is drawn from a copy of it
    // turned a quarter back against the line, as the TrueType subsets turn theirs.
    if (!program.empty() && synthesized) {
        std::vector<WORD> turn;
        std::vector<size_t> turnedCodes;
        try {
            for (size_t k = 0; k < codes.size(); ++k)
                if (synth->turned[k] && cids[k + 1] != 0) turn.push_back(cids[k + 1]), turnedCodes.push_back(k);
        } catch (const std::bad_alloc&) {
            ReportNoMemory("CPdfFile::WriteCffFontResources could not allocate the list of turned glyphs");
            return 0;
        }
        int ascent = 0, descent = 0;
        ttf->GetCellExtent(&ascent, &descent);
        std::vector<WORD> added;
        std::string why;
        if (AddTurnedCffGlyphs(&program, turn, ascent, descent, &added, &why)) {
            for (size_t j = 0; j < added.size(); ++j) cids[turnedCodes[j] + 1] = added[j];
        } else {
            const std::string message = "The face \"" + std::string(font->logFont.lfFaceName) +
                                        "\" could not turn its upright glyphs for vertical text (" + why +
                                        "): they lie along the line in the PDF.";
            ErrorBoxText(message.c_str());
        }
    }
    if (program.empty()) cids.assign(glyphs.size(), 0);

    LOGFONTA face = font->logFont;
    const CString name =
        EscapePdfName(NextSubsetTag() + "+" + CPdfFont::DisplayName(face) + (synthesized ? "" : "-Codes"));
    // One-byte codes; the CIDs (small numbers) lie in the same range, as a reader that maps
    // the text through the CIDs expects.
    const int low = 0, high = 255;

    // The composite font.
    const int encoding = AllocObject(), descendant = AllocObject();
    const int toUnicode = codes.empty() ? 0 : AllocObject();
    if (BeginObject(number) < 0 ||
        !Printf("<<\n/Type /Font\n/Subtype /Type0\n/BaseFont %s\n/Encoding %d 0 R\n/DescendantFonts [%d 0 R]\n",
                static_cast<const char*>(name), encoding, descendant) ||
        (toUnicode && !Printf("/ToUnicode %d 0 R\n", toUnicode)) || !Printf(">>\n") || !EndObject())
        return 0;

    // Its codes' CIDs.
    const char* system = "/CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >>";
    CString cmap = "/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n";
    cmap.AppendFormat("%s def\n/CMapName %s def\n/CMapType 1 def\n", system, static_cast<const char*>(name));
    cmap.AppendFormat("1 begincodespacerange <%02X> <%02X> endcodespacerange\n", low, high);
    constexpr size_t kBlock = 100;  // entries in one block of a CMap
    for (size_t at = 0; at < codes.size(); at += kBlock) {
        const size_t end = std::min(codes.size(), at + kBlock);
        cmap.AppendFormat("%d begincidchar\n", static_cast<int>(end - at));
        for (size_t k = at; k < end; ++k) cmap.AppendFormat("<%02X> %u\n", codes[k].code, unsigned(cids[k + 1]));
        cmap += "endcidchar\n";
    }
    cmap += "endcmap CMapName currentdict /CMap defineresource pop end end\n";
    CString key = GetObjectKey(encoding);
    if (BeginObject(encoding) < 0 ||
        !Printf("<<\n/Type /CMap\n/CMapName %s\n%s\n", static_cast<const char*>(name), system) ||
        !outputStream_.WriteStream(static_cast<const char*>(cmap), cmap.GetLength(), 0, AllocObject(), 0,
                                   binaryStreams_ && compressStreams_ ? "/FlateDecode" : nullptr,
                                   key.IsEmpty() ? nullptr : reinterpret_cast<const BYTE*>(static_cast<const char*>(key)),
                                   key.GetLength()))
        return 0;

    // The CID font: the widths of its CIDs, as the face's advances.
    const WORD em = ttf->GetUnitsPerEm();
    auto width = [&](WORD glyph) {
        TtfHorzMetrics box{};
        return glyph != 0 ? int(ttf->GetAdvanceWidth(glyph, 1000))
               : em && ttf->GetHorMetric(0, &box) ? int(box.advanceWidth * 1000L / em)
                                                  : 0;
    };
    std::vector<std::pair<WORD, int>> widths;  // CID, width
    for (size_t k = 0; k < codes.size(); ++k) widths.emplace_back(cids[k + 1], width(codes[k].glyph));
    std::sort(widths.begin(), widths.end());
    widths.erase(std::unique(widths.begin(), widths.end(),
                             [](const auto& a, const auto& b) { return a.first == b.first; }),
                 widths.end());
    const int descriptor = AllocObject();
    if (BeginObject(descendant) < 0 ||
        !Printf("<<\n/Type /Font\n/Subtype /CIDFontType0\n/BaseFont %s\n%s\n/FontDescriptor %d 0 R\n/DW %d\n/W [",
                static_cast<const char*>(name), system, descriptor, width(0)))
        return 0;
    int smallest = 1000;
    for (size_t k = 0; k < widths.size(); ++k) {
        smallest = std::min(smallest, widths[k].second);
        if (!Printf("%u [%d]%s", unsigned(widths[k].first), widths[k].second, k % 8 == 7 ? "\n" : " ")) return 0;
    }
    if (!Printf("]\n>>\n") || !EndObject()) return 0;

    int fileObject = 0;
    if (!WriteFontDescriptor(descriptor, name, synthesized, !program.empty(), smallest, &fileObject, "/FontFile3"))
        return 0;
    if (toUnicode) {
        std::vector<std::pair<BYTE, DWORD>> characters;
        for (const CffCode& c : codes)
            if (c.character != 0) characters.emplace_back(c.code, c.character);
        if (!WriteToUnicode(toUnicode, name, characters, low, high, ttf)) return 0;
    }
    if (program.empty()) return 1;
    key = GetObjectKey(fileObject);
    return BeginObject(fileObject) >= 0 && Printf("<<\n/Subtype /CIDFontType0C\n") &&
           outputStream_.WriteStream(program.data(), static_cast<int>(program.size()), 0, AllocObject(), 0,
                                     compressStreams_ ? "/FlateDecode" : nullptr,
                                     key.IsEmpty() ? nullptr : reinterpret_cast<const BYTE*>(static_cast<const char*>(key)),
                                     key.GetLength());
}
