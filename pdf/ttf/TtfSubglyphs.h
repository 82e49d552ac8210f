// CTtfSubglyphs: the component references of one composite glyph, so that a subset can
// take every part a glyph is drawn from and renumber the references.
#pragma once

#include <win/types.h>

#include <vector>

class CTtfSubglyphs {
public:
    CTtfSubglyphs() = default;
    CTtfSubglyphs(const BYTE* glyphData, DWORD length) { Parse(glyphData, length); }

    // Reads the references of a glyph as stored (big-endian). A simple glyph has none; a
    // component list that runs past the glyph's end is read up to there.
    BOOL Parse(const BYTE* glyphData, DWORD length);
    int GetComponentCount() const { return static_cast<int>(components_.size()); }
    // The distinct component glyphs in order of first appearance; 0 after the last.
    WORD FirstComponent();
    WORD NextComponent();
    // Rewrites every reference in glyph (the parsed glyph or a copy of it): a component
    // found in oldGlyphs (first match) gets the new glyph at that position, one that is
    // not found gets glyph 0.
    void Remap(BYTE* glyph, const WORD* oldGlyphs, const WORD* newGlyphs, int count) const;

private:
    struct Reference {
        DWORD offset;  // of the glyphIndex field from the start of the glyph
        WORD glyph;
    };
    std::vector<Reference> references_;
    std::vector<WORD> components_;
    size_t cursor_ = 0;
};
