// Helpers of the font tests: a screen device context with a selected font, and a
// FreeType face opened straight from the font file as the independent reference.
#pragma once

#include <gtest/gtest.h>
#include <win/gdi.h>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H
#include FT_OUTLINE_H

#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace orv::test {

inline const std::string kLiberation = "/usr/share/fonts/truetype/liberation2/";
inline const std::string kDejaVu = "/usr/share/fonts/truetype/dejavu/";

inline std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The families EnumFontFamiliesEx lists for every charset, in its order.
inline std::vector<std::string> EnumeratedFamilies() {
    HDC dc = GetDC(nullptr);
    std::vector<std::string> names;
    LOGFONTA filter{};
    filter.lfCharSet = DEFAULT_CHARSET;
    EnumFontFamiliesExA(
        dc, &filter,
        [](const LOGFONTA* lf, const TEXTMETRICA*, DWORD, LPARAM param) -> int {
            reinterpret_cast<std::vector<std::string>*>(param)->push_back(lf->lfFaceName);
            return 1;
        },
        reinterpret_cast<LPARAM>(&names), 0);
    ReleaseDC(nullptr, dc);
    return names;
}

// A font under another family name: every UTF-16BE and 8-bit copy of `from` in the
// bytes becomes `to` (same length, so the name table's offsets stay valid).
inline std::string RenameFont(std::string bytes, const std::string& from, const std::string& to) {
    EXPECT_EQ(from.size(), to.size());
    auto replace = [&](const std::string& a, const std::string& b) {
        for (size_t at = bytes.find(a); at != std::string::npos; at = bytes.find(a, at + b.size()))
            bytes.replace(at, b.size(), b);
    };
    std::string wideFrom, wideTo;
    for (size_t i = 0; i < from.size(); ++i) {
        wideFrom += '\0';
        wideFrom += from[i];
        wideTo += '\0';
        wideTo += to[i];
    }
    replace(wideFrom, wideTo);
    replace(from, to);
    return bytes;
}

// A FreeType face of a file, with the Windows Unicode character map selected.
class ReferenceFace {
public:
    explicit ReferenceFace(const std::string& path, int index = 0) {
        FT_Init_FreeType(&library_);
        if (FT_New_Face(library_, path.c_str(), index, &face_) != 0) face_ = nullptr;
        if (face_)
            for (int i = 0; i < face_->num_charmaps; ++i)
                if (face_->charmaps[i]->platform_id == 3 && face_->charmaps[i]->encoding_id == 1) {
                    FT_Set_Charmap(face_, face_->charmaps[i]);
                    break;
                }
    }
    ~ReferenceFace() {
        if (face_) FT_Done_Face(face_);
        FT_Done_FreeType(library_);
    }
    FT_Face operator->() const { return face_; }
    FT_Face Get() const { return face_; }
    const TT_OS2& Os2() const { return *static_cast<TT_OS2*>(FT_Get_Sfnt_Table(face_, FT_SFNT_OS2)); }
    const TT_HoriHeader& Hhea() const { return *static_cast<TT_HoriHeader*>(FT_Get_Sfnt_Table(face_, FT_SFNT_HHEA)); }
    const TT_Postscript& Post() const { return *static_cast<TT_Postscript*>(FT_Get_Sfnt_Table(face_, FT_SFNT_POST)); }
    const TT_Header& Head() const { return *static_cast<TT_Header*>(FT_Get_Sfnt_Table(face_, FT_SFNT_HEAD)); }
    FT_UInt Glyph(FT_ULong code) const { return FT_Get_Char_Index(face_, code); }
    long Advance(FT_UInt glyph) const {
        FT_Load_Glyph(face_, glyph, FT_LOAD_NO_SCALE);
        return face_->glyph->metrics.horiAdvance;
    }
    // Font units to pixels at an em size, as GDI rounds them.
    long Scale(double units, double em) const { return std::lround(units * em / face_->units_per_EM); }

private:
    FT_Library library_ = nullptr;
    FT_Face face_ = nullptr;
};

// A screen device context that keeps the font it selects and restores the old one.
class FontDc {
public:
    FontDc() : dc_(GetDC(nullptr)) {}
    ~FontDc() {
        Select(nullptr);
        ReleaseDC(nullptr, dc_);
    }
    HDC Get() const { return dc_; }
    void Select(HFONT font) {
        if (font_) {
            SelectObject(dc_, old_);
            DeleteObject(font_);
        }
        font_ = font;
        if (font) old_ = static_cast<HFONT>(SelectObject(dc_, font));
    }
    void Select(const char* face, LONG height, LONG weight = FW_NORMAL, BYTE italic = 0,
                BYTE charset = DEFAULT_CHARSET) {
        LOGFONTA lf{};
        lf.lfHeight = height;
        lf.lfWeight = weight;
        lf.lfItalic = italic;
        lf.lfCharSet = charset;
        std::strncpy(lf.lfFaceName, face, LF_FACESIZE - 1);
        HFONT font = CreateFontIndirectA(&lf);
        ASSERT_NE(font, nullptr);
        Select(font);
    }
    std::string Face() const {
        char face[LF_FACESIZE] = {};
        GetTextFaceA(dc_, LF_FACESIZE, face);
        return face;
    }
    std::string FontData(DWORD table = 0) const {
        DWORD size = GetFontData(dc_, table, 0, nullptr, 0);
        if (size == GDI_ERROR) return "<error>";
        std::string bytes(size, '\0');
        EXPECT_EQ(GetFontData(dc_, table, 0, bytes.data(), size), size);
        return bytes;
    }

private:
    HDC dc_;
    HFONT font_ = nullptr;
    HFONT old_ = nullptr;
};

constexpr DWORD TableTag(const char (&tag)[5]) {
    return DWORD(uint8_t(tag[0])) | DWORD(uint8_t(tag[1])) << 8 | DWORD(uint8_t(tag[2])) << 16 |
           DWORD(uint8_t(tag[3])) << 24;
}

}  // namespace orv::test
