// CCodePage: for one font, the glyph each byte 32..255 draws and the character that glyph
// stands for, so that text can go from glyphs to one-byte codes and back.
#pragma once

#include <win/types.h>

class CTtf;

class CCodePage {
public:
    CCodePage();
    virtual ~CCodePage();

    // Fills both tables for the font selected in dc, whose TrueType data is ttf.
    BOOL BuildFromFont(HDC dc, CTtf* ttf);
    // The lowest byte whose glyph is glyph; FALSE (and both 0) when none. Outputs may be null.
    BOOL FindGlyph(WORD glyph, char* byte, WORD* charCode) const;
    WORD GetGlyph(BYTE byte) const { return byte >= 32 ? glyphs_[byte - 32] : 0; }
    WORD GetCharCode(BYTE byte) const { return byte >= 32 ? codes_[byte - 32] : 0; }

protected:
    // Orders the bytes by glyph for FindGlyph; after glyphs_ changes.
    void IndexGlyphs();

    WORD codes_[224];
    WORD glyphs_[224];

private:
    // Bytes - 32 ordered by their glyph, the lowest byte first among equal glyphs.
    BYTE byGlyph_[224];
};

// Windows code page 1252, the meaning of WinAnsiEncoding; no glyphs.
class CWinAnsiCodePage : public CCodePage {
public:
    CWinAnsiCodePage();
};

// Mac OS Roman, how format 0 character maps are read; no glyphs.
class CMacRomanCodePage : public CCodePage {
public:
    CMacRomanCodePage();
};

extern const CWinAnsiCodePage g_winAnsiCodePage;
extern const CMacRomanCodePage g_macRomanCodePage;
