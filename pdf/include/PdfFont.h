// The PDF writer's fonts: CPdfFont is one font of the document with the codes its text
// used; CPdfTtf is its TrueType data; CSynthPdfFont carries the glyphs that no one-byte
// code of the font can write, as a font of up to 96 codes of its own.
#pragma once

#include <win/gdi.h>

#include <Ttf.h>

#include <memory>
#include <vector>

#include <afx.h>
#include "CodePage.h"

// TrueType data as the PDF writer keeps it: only the tables a font file needs, plus OS/2
// and GSUB while the font is loaded so that they can be read.
class CPdfTtf : public CTtf {
public:
    CPdfTtf() = default;
    CPdfTtf(const CPdfTtf& other) : CTtf(other) {}
    ~CPdfTtf() override;
    BOOL IsTableWanted(const char tag[4], BOOL forLoading) override;
};

class CPdfFont;

class CSynthPdfFont {
public:
    explicit CSynthPdfFont(CPdfFont* parent);
    ~CSynthPdfFont();
    CSynthPdfFont(const CSynthPdfFont&) = delete;
    CSynthPdfFont& operator=(const CSynthPdfFont&) = delete;

    // The first slot holding glyph (for `character`, when not 0), turned or not: code
    // 32 + slot and its character code; FALSE and 0 when none.
    BOOL FindGlyph(WORD glyph, char* code, DWORD* charCode, DWORD character = 0, bool turn = false) const;
    // 1 assigned (or already there), 2 no room, 0 failure. glyph names the character,
    // drawnGlyph is the glyph written. `shown`, when not 0, is the character the glyph is
    // shown for: a glyph that is no character of its own (a substitute) gets a slot for
    // each character it stands for, so that the text keeps them. A slot to `turn` holds the
    // glyph standing upright in a column of vertical text (CTtf::CreateSubset).
    int AssignSlot(WORD glyph, WORD drawnGlyph, char* code, DWORD* charCode, int depth, DWORD shown = 0,
                   bool turn = false);
    // A slot for a glyph of shaped text standing for `text` (its characters as a reader
    // takes them; empty for a glyph that continues a cluster): as AssignSlot.
    int AssignClusterSlot(WORD glyph, const std::u16string& text, char* code);
    // The parts of a composite glyph, into the subset with it, at `depth` of the nesting:
    // as AssignSlot.
    int AssignComponents(WORD composite, int depth);
    // Builds the subset of the parent's data holding the slots' glyphs.
    BOOL CreateTtf(const TtfFaceName* faces, int count);
    // The advance of the glyph of code in the subset, in size units per em.
    int GetAdvance(BYTE code, int size) const;
    // Whether code is a cluster slot that takes no room: a glyph that draws nothing, standing
    // for characters of no width (a joiner, a variation selector, a mark of direction) where
    // the face draws them with its blank. Its advance is 0, as the shaper set it.
    bool TakesNoRoom(BYTE code) const;

    CPdfFont* parent;
    std::unique_ptr<CPdfTtf> subset;
    int objectNumber = 0;
    int slotCount = 0;
    DWORD charCodes[96] = {};  // Unicode values, or codes of the font's character map
    WORD glyphs[96] = {};
    BYTE turned[96] = {};  // slots to turn
    std::u16string texts[96];  // the characters of a cluster slot
    BYTE cluster[96] = {};     // slots of shaped text, found only by their text
    // A colour face's slot for one of the characters of a picture: of how many, each taking
    // that share of the glyph's width (0: the whole).
    BYTE shares[96] = {};
    std::vector<WORD> furtherGlyphs;
};

class CPdfFont {
public:
    CPdfFont(const LOGFONTA* font, int kind, BOOL embed, const char* substituteFace);
    ~CPdfFont();
    CPdfFont(const CPdfFont&) = delete;
    CPdfFont& operator=(const CPdfFont&) = delete;

    // Loads the TrueType data and the family names of the font selected in metricsDc; once
    // that failed, it fails at once.
    BOOL LoadFont(HDC metricsDc);
    CString* GetPdfName(CString* out, BOOL useSubstitute) const;
    BOOL FindSynthSlot(WORD glyph, WORD drawnGlyph, int* synthIndex, char* code, DWORD* unicode, DWORD shown = 0,
                       bool turned = false);
    // The synthesized font and code of a glyph of shaped text standing for `text`.
    BOOL FindClusterSlot(WORD glyph, const std::u16string& text, int* synthIndex, char* code);
    // Cuts ttf down to the glyphs of the used codes and what they are composed of.
    BOOL BuildSubset(CPdfTtf* ttf, DWORD flags);
    BOOL IsHeavy() const { return logFont.lfWeight > FW_NORMAL; }
    // Whether the character map shares a subtable between records of different meaning
    // (Unicode and a byte encoding): then no byte of the code page is sure to draw the
    // glyph it names, and every glyph goes to synthesized fonts. So it does for a face with
    // CFF outlines.
    BOOL HasConflictingSharedCmap() const { return conflictingCmap_; }

    // Display name of a LOGFONT: the face without blanks, then ",Bold", ",Italic" or ",BoldItalic".
    static CString DisplayName(const LOGFONTA& font);

    int kind = 0;  // 0 undecided, 1 Type 1, 2 TrueType
    int objectNumber = 0;
    LOGFONTA logFont{};
    BOOL vertical = 0;
    BOOL color = 0;  // its glyphs are colour pictures: its text is written invisible, with no font file
    BOOL colorDamageTold = 0;  // a damaged picture of it was told
    BOOL colorKindTold = 0;  // a picture of a kind not drawn was told
    CString substituteFace;
    BOOL embed = 0;
    std::unique_ptr<CCodePage> codePage;
    std::unique_ptr<CPdfTtf> ttf;
    std::vector<std::unique_ptr<CSynthPdfFont>> synthFonts;
    BYTE usedCodes[224] = {};
    CString displayName;
    std::vector<TtfFaceName> faceNames;

    // The font one em 1000 units high as the metrics context measures it, made once: every
    // text run selects its font again, and its measures do not change within a document.
    struct Metrics {
        HFONT handle = nullptr;
        bool measured = false;
        TEXTMETRICA text{};
        bool outline = false;
        int underscorePosition = 0;
        int widths[256] = {};
        bool widthKnown[256] = {};
    };
    Metrics metrics;

private:
    BOOL conflictingCmap_ = 0;
    BOOL unreadable_ = 0;  // LoadFont failed: no later selection reads the face again
};

// Font kinds.
constexpr int kPdfFontUndecided = 0;
constexpr int kPdfFontType1 = 1;
constexpr int kPdfFontTrueType = 2;
