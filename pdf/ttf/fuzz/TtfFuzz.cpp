// Fuzz target: a font file is loaded, parsed, asked every question, cut to a subset that
// must load again, renamed and written, its CFF table's character set read and rewritten;
// nothing may read or write outside its tables.
#include <ErrorReport.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "CffFont.h"
#include "RenameFontImage.h"
#include "Ttf.h"
#include "TtfSubglyphs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    SetSilentMode(TRUE);  // damaged fonts are reported; nobody answers boxes here
    std::vector<BYTE> image(data, data + size);
    char oldName[128], newName[128] = "~ORV0001";
    RenameFontImage(image, oldName, newName);

    CTtf font;
    if (!font.LoadFromImage(data, static_cast<DWORD>(size)) || !font.Parse()) return 0;
    WORD codes[224 + 32] = {}, glyphs[224 + 32] = {};
    for (int k = 0; k < 224; ++k) {
        codes[k] = static_cast<WORD>(0x20 + k);
        glyphs[k] = font.GetGlyphIndex(codes[k]);
        font.GetCharFromGlyph(glyphs[k]);  // GetCodeFromGlyph first, then format 12
        font.GetVerticalGlyph(glyphs[k]);
        font.GetAdvanceWidth(glyphs[k], 1000);
        const BYTE* glyph;
        DWORD length;
        font.GetGlyphData(glyphs[k], &glyph, &length);
        CTtfSubglyphs parts(glyph, length);
    }
    for (int k = 224; k < 256; ++k) glyphs[k] = static_cast<WORD>(k * 7);  // glyphs without codes
    font.GetEmptySpaceGlyph();
    BYTE name[66];
    font.GetName(3, 1, 0x409, 1, name, sizeof name);

    // CFF outlines: the character set read, the CIDs renumbered in a copy.
    if (const CTtfTable* cffTable = font.FindTable("CFF ")) {
        std::vector<BYTE> cff(cffTable->Data(), cffTable->Data() + cffTable->Length());
        CffGlyphs cffGlyphs;
        std::string why;
        if (NumberCffCidsByGlyph(&cff, &cffGlyphs, &why) && cff.size() != cffTable->Length()) std::abort();
    }

    CTtf subset(font);
    if (!subset.CreateSubset(codes, glyphs, 256, TTF_SUBSET_CMAP_BYTE | TTF_SUBSET_CMAP_UNICODE)) return 0;
    TtfFaceName faces[2] = {{1, 0, 0, {'F', 'u', 'z', 'z'}}, {3, 1, 0x409, {'F', 0, 'u', 0, 'z', 0, 'z', 0}}};
    std::vector<BYTE> file;
    if (!subset.SetFaceNames(faces, 2, TRUE, FALSE) || !subset.GetFontFileData(&file)) return 0;
    // What the subsetter writes must always load again.
    CTtf again;
    if (!again.LoadFromImage(file.data(), static_cast<DWORD>(file.size())) || !again.Parse()) std::abort();
    return 0;
}
