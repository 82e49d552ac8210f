// Shared helpers of the TrueType tests: installed fonts, loading, and FreeType as an
// independent reader of what the code writes.
#pragma once

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Ttf.h"

namespace ttftest {

inline const std::string kLiberationSans = "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf";
inline const std::string kLiberationSerifBold = "/usr/share/fonts/truetype/liberation2/LiberationSerif-Bold.ttf";
inline const std::string kLiberationMonoItalic = "/usr/share/fonts/truetype/liberation2/LiberationMono-Italic.ttf";
inline const std::string kDejaVuSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
inline const std::string kDejaVuSerifBoldItalic = "/usr/share/fonts/truetype/dejavu/DejaVuSerif-BoldItalic.ttf";
inline const std::string kIpaMincho = "/usr/share/fonts/opentype/ipafont-mincho/ipam.ttf";
inline const std::string kZenHei = "/usr/share/fonts/truetype/wqy/wqy-zenhei.ttc";

inline std::vector<BYTE> ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<BYTE>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A font object loaded from a file image and parsed.
inline bool Load(CTtf& font, const std::vector<BYTE>& image) {
    return font.LoadFromImage(image.data(), static_cast<DWORD>(image.size())) && font.Parse();
}

// A table's bytes, for comparing.
inline std::vector<BYTE> BytesOf(const CTtfTable& table) {
    return std::vector<BYTE>(table.Data(), table.Data() + table.Length());
}

// One face opened by FreeType from memory (the bytes must outlive it).
class FtFace {
public:
    explicit FtFace(const std::vector<BYTE>& bytes) {
        FT_Init_FreeType(&library_);
        error_ = FT_New_Memory_Face(library_, bytes.data(), static_cast<FT_Long>(bytes.size()), 0, &face_);
    }
    ~FtFace() {
        if (face_) FT_Done_Face(face_);
        FT_Done_FreeType(library_);
    }
    FtFace(const FtFace&) = delete;
    FtFace& operator=(const FtFace&) = delete;
    bool Ok() const { return error_ == 0; }
    FT_Face operator->() const { return face_; }
    FT_Face Get() const { return face_; }

    // The glyph in font units as FreeType draws it (composites resolved): advance, then
    // every point and tag, then the contour ends; empty when it cannot be loaded.
    std::vector<long> Outline(unsigned glyph) const {
        if (FT_Load_Glyph(face_, glyph, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP)) return {};
        const FT_Outline& o = face_->glyph->outline;
        std::vector<long> out{static_cast<long>(face_->glyph->metrics.horiAdvance)};
        for (int i = 0; i < o.n_points; ++i) {
            out.push_back(o.points[i].x);
            out.push_back(o.points[i].y);
            out.push_back(o.tags[i] & 1);
        }
        for (int c = 0; c < o.n_contours; ++c) out.push_back(o.contours[c]);
        return out;
    }

private:
    FT_Library library_ = nullptr;
    FT_Face face_ = nullptr;
    FT_Error error_ = 0;
};

}  // namespace ttftest
