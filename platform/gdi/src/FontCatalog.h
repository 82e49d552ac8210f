// The fonts this process can select: the system's TrueType-outline faces listed by
// fontconfig, and the fonts added at run time from files or memory. It maps a LOGFONT
// to one face the way the Windows font mapper does (exact family, Windows names to
// metric-compatible families, then style and charset), and never comes back empty
// while any font is installed.
#pragma once

#include "FontFace.h"

#include <memory>
#include <string>
#include <vector>

namespace orv::gdi {

struct FaceEntry {
    std::string path;                   // file of the face; empty for a memory font
    std::shared_ptr<FontBlob> blob;     // memory fonts and opened file fonts
    int index = 0;                      // member of a collection
    std::vector<std::u16string> names;  // family and full names that select it
    std::u16string family;              // the family it is listed under
    std::u16string style;
    int weight = 400;
    bool italic = false;
    int widthClass = 5;
    uint32_t charsets = 0;  // CharsetBit values
    bool hidden = false;    // not enumerated
    uint64_t owner = 0;     // 0 for system fonts, else the resource that added it
    std::shared_ptr<FontFace> face;  // opened on first use
    bool broken = false;             // could not be opened as a TrueType-outline face
};

struct FontMatch {
    std::shared_ptr<FontFace> face;
    bool simulateBold = false;
    bool simulateItalic = false;
};

class FontCatalog {
public:
    static FontCatalog& Instance();

    // The face for a logical font; null only when no font at all can be opened.
    FontMatch Resolve(const LOGFONTW& font);

    // Adds every TrueType-outline face of a font file under `key` (one more reference
    // when the key is known). Returns the number of faces, 0 with the last error set.
    int AddFile(const std::string& key, const std::string& nativePath, bool hidden);
    // Drops one reference of `key`; the faces go with the last one.
    bool RemoveFile(const std::string& key);
    // Adds the faces of a font image; they are never enumerated. Returns a handle or null.
    HANDLE AddMemory(const void* data, size_t size, DWORD* faces);
    bool RemoveMemory(HANDLE fonts);

    // Enumerable faces in a stable order, each opened (faces that fail are skipped).
    std::vector<std::shared_ptr<FaceEntry>> EnumerableFaces();

private:
    FontCatalog() = default;
    void LoadSystemFonts();
    std::shared_ptr<FontFace> OpenEntry(FaceEntry& entry);
    std::vector<std::shared_ptr<FaceEntry>> FindFamily(const std::u16string& name);
    std::vector<std::shared_ptr<FaceEntry>> Fallback(BYTE charset, BYTE pitchAndFamily);
    void FillFromFace(FaceEntry& entry, const FontFace& face);

    struct Resource {
        std::string key;
        uint64_t id;
        int references;
    };
    bool systemLoaded_ = false;
    std::vector<std::shared_ptr<FaceEntry>> appFaces_;
    std::vector<std::shared_ptr<FaceEntry>> systemFaces_;
    std::vector<Resource> resources_;
    uint64_t nextResource_ = 1;
};

// A logical font realised on a face at a pixel size: the answers of every text call.
class FontInstance {
public:
    FontInstance(const LOGFONTW& font, FontMatch match);

    const FontFace& Face() const { return *face_; }
    std::shared_ptr<FontFace> SharedFace() const { return face_; }
    bool SimulateBold() const { return simulateBold_; }
    bool SimulateItalic() const { return simulateItalic_; }
    bool Vertical() const { return vertical_; }
    double Em() const { return em_; }
    // Horizontal stretch asked for by lfWidth (1 for the natural width).
    double XScale() const { return xScale_; }
    // The charset the font was realised in and the code page of its 8-bit text.
    BYTE Charset() const { return charset_; }
    UINT CodePage() const { return codePage_; }

    // Font units to pixels, rounded; X applies the width of the LOGFONT.
    LONG X(double units) const;
    LONG Y(double units) const;

    FT_UInt GlyphOfByte(BYTE byte) const { return face_->GlyphOfByte(byte, codePage_); }
    FT_UInt GlyphOfUnicode(uint32_t code) const { return face_->GlyphOfUnicode(code); }
    // Pixel advance of a glyph (glyph 0 for codes without one).
    LONG Advance(FT_UInt glyph) const { return X(face_->AdvanceUnits(glyph)); }
    // 8-bit text to UTF-16 in the font's code page, one unit per byte for symbol fonts.
    std::u16string Widen(const char* text, int count) const;
    // A code of the 8-bit calls: a byte, or a double-byte code above 0xFF.
    FT_UInt GlyphOfAnsiCode(UINT code) const;

    const TEXTMETRICW& MetricsW() const { return metrics_; }
    TEXTMETRICA MetricsA() const;

private:
    std::shared_ptr<FontFace> face_;
    bool simulateBold_, simulateItalic_, vertical_;
    double em_ = 16, xScale_ = 1;
    BYTE charset_ = ANSI_CHARSET;
    UINT codePage_ = 1252;
    TEXTMETRICW metrics_{};
    BYTE firstByte_ = 0, lastByte_ = 0;
};

}  // namespace orv::gdi
