// CVtFile's font table: font records to logical fonts (sizes derived from the transform
// when the driver leaves them out), measuring on the screen, and TrueType files embedded in
// a job, installed as hidden fonts under names of their own for as long as the reader needs
// them.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

#include "CodePageText.h"
#include "PathFunctions.h"
#include "RenameFontImage.h"
#include "Ttf.h"
#include "VtBytes.h"
#include "VtFile.h"
#include "VtText.h"
#include "WideRecords.h"

namespace {

constexpr DWORD kFontRecordSize = 96;         // id, LOGFONTA, transform, 8 bytes, two vectors
constexpr DWORD kWideFontRecordSize = 128;    // the same with a LOGFONTW
constexpr DWORD kWideExtra = kWideFontRecordSize - kFontRecordSize;
constexpr size_t kLogFontAt = 4;
constexpr size_t kFaceAt = kLogFontAt + offsetof(LOGFONTA, lfFaceName);  // 32
constexpr size_t kEmbRefSize = 12;
// Logical sizes and widths from a file are held to this; an honest size comes from 16-bit
// vectors, so this leaves every real font alone and keeps negation and scaling defined.
constexpr LONG kMaxFontSize = 1 << 20;
constexpr double kEpsilon = 1e-6;
constexpr double kPi = 3.14159265358979323846;

DWORD U32At(const BYTE* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<DWORD>(p[3]) << 24; }
WORD U16At(const BYTE* p) { return static_cast<WORD>(p[0] | p[1] << 8); }

// The reference test on the raw face-name bytes of a record (8-bit or UTF-16 alike).
bool IsEmbRef(DWORD version, BYTE clipPrecision, const BYTE* face) {
    if (version < 6 || clipPrecision != CLIP_EMBEDDED) return false;
    return version == 6 || (U16At(face + 4) == 0 && (U16At(face + 6) & 1));
}

LONG Bounded(LONG v) { return std::clamp<LONG>(v, -kMaxFontSize, kMaxFontSize); }

// An angle in tenths of a degree, brought inside one turn.
LONG BoundedAngle(LONG v) { return v % 3600; }

// sqrt(x² + y²) of a 16-bit vector, truncated; the squares are taken in 64 bits.
LONG VectorLength(POINTS v) {
    const int64_t sum = int64_t{v.x} * v.x + int64_t{v.y} * v.y;
    return static_cast<LONG>(std::sqrt(static_cast<double>(sum)));
}

}  // namespace

// The escapement of a transform in tenths of a degree, 0 to 3599.
LONG VtTransformEscapement(const float m[4]) {
    const double m11 = m[0], m12 = m[1];
    if (std::fabs(m12) < kEpsilon) return m11 > 0 ? 0 : 1800;
    if (std::fabs(m11) < kEpsilon) return m12 < 0 ? 900 : 2700;
    LONG e = static_cast<LONG>(std::atan2(-m12, m11) * 360 * 10 / (2 * kPi));
    return e < 0 ? e + 3600 : e;
}

void BuildFontMatrix(const LOGFONTA* font, LONG rotation[4]) {
    rotation[0] = rotation[3] = 65536;
    rotation[1] = rotation[2] = 0;
    if (font->lfEscapement == 0) return;
    const double a = font->lfEscapement / 10.0 * 2 * kPi / 360;
    const double s = std::sin(a), c = std::cos(a);
    if (std::fabs(s) < kEpsilon) {
        rotation[0] = rotation[3] = c > 0 ? 65536 : -65536;
    } else if (std::fabs(c) < kEpsilon) {
        const LONG t = s > 0 ? 65536 : -65536;
        rotation[0] = rotation[3] = 0;
        rotation[1] = t;
        rotation[2] = -t;
    } else {
        rotation[0] = rotation[3] = static_cast<LONG>(c * 65536);
        rotation[1] = static_cast<LONG>(s * 65536);
        rotation[2] = -rotation[1];
    }
}

void MakeVerticalFaceName(char* face) {
    if (face[0] == '@') return;
    const size_t n = strnlen(face, LF_FACESIZE - 2);
    std::memmove(face + 1, face, n);
    face[0] = '@';
    face[n + 1] = 0;
}

// ---------------------------------------------------------------------------------------
// The font table

const VtFontEntry* CVtFile::FindFont(DWORD id, int* index) const {
    for (size_t i = 0; i < fonts_.size(); ++i)
        if (fonts_[i].id == id) {
            if (index) *index = static_cast<int>(i);
            return &fonts_[i];
        }
    if (index) *index = -1;
    return nullptr;
}

BOOL CVtFile::EnsureFont(DWORD id) {
    if (objectsScanned_ || !(id & VT_ID_IS_OFFSET) || FindFont(id, nullptr)) return TRUE;
    // As for brushes, the record found there must really define this font.
    return LoadObjectAt(id & VT_ID_OFFSET_MASK) && FindFont(id, nullptr) != nullptr;
}

BOOL CVtFile::IsEmbFontRef(const LOGFONTA* font) const {
    return IsEmbRef(version_, font->lfClipPrecision, reinterpret_cast<const BYTE*>(font->lfFaceName));
}

// A Unicode record: its LOGFONTW becomes a LOGFONTA, the bytes behind it follow at once.
// An embedded-font reference crosses unchanged.
void CVtFile::ConvertFontRecord(const BYTE* wide, BYTE* out, DWORD length) const {
    std::memset(out, 0, kFontRecordSize);
    BYTE record[kWideFontRecordSize] = {};
    std::memcpy(record, wide, std::min(length, kWideFontRecordSize));
    LOGFONTW w;
    std::memcpy(&w, record + kLogFontAt, sizeof w);
    BYTE ref[kEmbRefSize] = {};
    const bool isRef = IsEmbRef(version_, w.lfClipPrecision, record + kFaceAt);
    if (isRef) {
        std::memcpy(ref, record + kFaceAt, kEmbRefSize);
        std::memset(w.lfFaceName, 0, sizeof w.lfFaceName);
    }
    w.lfFaceName[LF_FACESIZE - 1] = 0;
    LOGFONTA a{};
    LogFontWToA(&w, &a);
    std::memcpy(out, record, 4);
    std::memcpy(out + kLogFontAt, &a, sizeof a);
    if (isRef) std::memcpy(out + kFaceAt, ref, kEmbRefSize);
    std::memcpy(out + kLogFontAt + sizeof a, record + kLogFontAt + sizeof w, kWideExtra);
}

// Record 9. A record shorter than its form leaves the missing fields 0; one longer than
// its form is read as far as the form goes.
BOOL CVtFile::OnFont(const BYTE* payload, DWORD length) {
    if (length < kFaceAt) return BadRecord("it is shorter than a logical font");
    if (FindFont(U32At(payload), nullptr)) return TRUE;
    BYTE record[kFontRecordSize] = {};
    if (unicode_) {
        ConvertFontRecord(payload, record, length);
        length = length > kWideExtra ? std::min(length - kWideExtra, kFontRecordSize) : 0;
    } else {
        length = std::min(length, kFontRecordSize);
        std::memcpy(record, payload, length);
    }
    return AddFont(record, length);
}

BOOL CVtFile::AddFont(const BYTE* record, DWORD length) {
    VtFontEntry font;
    VtBytes in(record, kFontRecordSize);
    LOGFONTA& lf = font.logFont;
    in.U32(font.id);
    std::memcpy(&lf, record + kLogFontAt, sizeof lf);
    in.Skip(sizeof lf);
    for (float& m : font.transform) {
        in.F32(m);
        if (!std::isfinite(m)) m = 0;
    }
    in.Skip(8);
    in.Point(font.heightVector);
    in.Point(font.widthVector);

    // The graphics driver leaves the sizes 0 and gives them in the transform and vectors.
    if (length == kFontRecordSize && lf.lfHeight == 0 && lf.lfWidth == 0) {
        const LONG escapement = VtTransformEscapement(font.transform);
        lf.lfHeight = -VectorLength(font.heightVector);
        const float* m = font.transform;
        if (std::fabs(m[0] - m[3]) >= kEpsilon || std::fabs(m[1] - m[2]) >= kEpsilon)
            lf.lfWidth = VectorLength(font.widthVector);
        lf.lfEscapement = lf.lfOrientation = escapement;
    }
    lf.lfHeight = Bounded(lf.lfHeight);
    lf.lfWidth = Bounded(lf.lfWidth);
    lf.lfEscapement = BoundedAngle(lf.lfEscapement);
    lf.lfOrientation = BoundedAngle(lf.lfOrientation);
    lf.lfWeight = std::clamp<LONG>(lf.lfWeight, 0, 1000);

    if (IsEmbFontRef(&lf)) {
        const BYTE* ref = reinterpret_cast<const BYTE*>(lf.lfFaceName);
        const DWORD id = U32At(ref);
        const bool vertical = version_ >= 7 && (U16At(ref + 6) & 4);
        EnsureEmbFont(id);
        std::memset(lf.lfFaceName, 0, sizeof lf.lfFaceName);
        FindEmbFont(id, nullptr, 2, lf.lfFaceName);
        if (vertical) MakeVerticalFaceName(lf.lfFaceName);
    } else {
        lf.lfFaceName[LF_FACESIZE - 1] = 0;
    }
    font.codePage = CharsetToCodePage(lf.lfCharSet);
    const bool dbcs = font.codePage == 932 || font.codePage == 936 || font.codePage == 949 || font.codePage == 950;
    font.languageInfo = dbcs ? GCP_DBCS : 0;
    try {
        fonts_.push_back(font);
    } catch (const std::bad_alloc&) {
        ReportError(1, "could not allocate fonts", nullptr);
        return FALSE;
    }
    return TRUE;
}

// ---------------------------------------------------------------------------------------
// Measuring on the screen

void CVtFile::SelectMeasureFont() {
    if (!measureDc_ || currentFont_ < 0) return;
    ReleaseMeasureFont();
    measureFont_ = CreateFontIndirectA(&fonts_[currentFont_].logFont);
    if (measureFont_) replacedFont_ = SelectObject(measureDc_, measureFont_);
}

void CVtFile::ReleaseMeasureFont() {
    if (!measureDc_ || !measureFont_) return;
    SelectObject(measureDc_, replacedFont_);
    DeleteObject(measureFont_);
    measureFont_ = nullptr;
    replacedFont_ = nullptr;
}

void CVtFile::MeasureFont(VtFontEntry* font) {
    if (!font->measured) {
        font->codePage = CharsetToCodePage(font->logFont.lfCharSet);
        BuildFontMatrix(&font->logFont, font->rotation);
        if (measureDc_ && measureFont_) {
            font->languageInfo = GetFontLanguageInfo(measureDc_);
            if (font->languageInfo == GCP_ERROR) font->languageInfo = 0;
            WORD glyph = 0;
            GCP_RESULTSA results{};
            results.lStructSize = sizeof results;
            results.lpGlyphs = reinterpret_cast<LPWSTR>(&glyph);
            results.nGlyphs = 1;
            if (GetCharacterPlacementA(measureDc_, " ", 1, 0, &results, font->languageInfo & FLI_MASK))
                font->spaceGlyph = glyph;
            GetTextMetricsA(measureDc_, &font->metrics);
            int width = 0;
            font->spaceWidth = GetCharWidthA(measureDc_, 32, 32, &width) ? width : 0;
            font->lineHeight = font->metrics.tmHeight + font->metrics.tmExternalLeading;
        }
        font->measured = TRUE;
    }
    if (measureDc_ && fontFileOption_) {
        if (!fontFile_) fontFile_ = std::make_unique<CTtf>();
        if (!fontFile_->LoadFromDC(measureDc_, 2) || !fontFile_->Parse()) fontFile_->Empty();
    }
}

BOOL CVtFile::EnumFonts(LOGFONTA* items, DWORD* count) {
    if (!count || !ParseObjects()) return FALSE;
    const DWORD n = static_cast<DWORD>(fonts_.size());
    BOOL ok = FALSE;
    if (items && *count >= n) {
        for (DWORD i = 0; i < n; ++i) {
            items[i] = fonts_[i].logFont;
            if (items[i].lfClipPrecision == CLIP_EMBEDDED) {
                char former[LF_FACESIZE] = {};
                if (FindEmbFont(0, items[i].lfFaceName, 1, former)) std::memcpy(items[i].lfFaceName, former, LF_FACESIZE);
            }
        }
        ok = TRUE;
    }
    *count = n;
    return ok;
}

// ---------------------------------------------------------------------------------------
// Embedded fonts. The list: u32 count, then per font its u32 id and four NUL-terminated
// strings: former family name, unique face name, resource file, data file.

namespace {

struct EmbEntry {
    DWORD id = 0;
    const char* former = nullptr;
    const char* unique = nullptr;
    const char* resource = nullptr;
    const char* data = nullptr;
};

// Calls visit(entry) for each entry of a list block of `size` bytes until it answers true.
template <class Visit>
bool WalkEmbList(const BYTE* block, size_t size, Visit visit) {
    if (!block || size < 4) return false;
    const DWORD count = U32At(block);
    size_t pos = 4;
    auto text = [&](const char*& out) {
        const void* end = pos < size ? std::memchr(block + pos, 0, size - pos) : nullptr;
        if (!end) return false;
        out = reinterpret_cast<const char*>(block + pos);
        pos = static_cast<const BYTE*>(end) - block + 1;
        return true;
    };
    for (DWORD i = 0; i < count; ++i) {
        EmbEntry e;
        if (pos + 4 > size) return false;
        e.id = U32At(block + pos);
        pos += 4;
        if (!text(e.former) || !text(e.unique) || !text(e.resource) || !text(e.data)) return false;
        if (visit(e)) return true;
    }
    return false;
}

}  // namespace

BOOL CVtFile::FindEmbFont(DWORD id, const char* name, int what, char* out) const {
    if (!embFonts_.IsAllocated()) return FALSE;
    char wanted[LF_FACESIZE] = {};
    if (id == 0 && name) {
        if (name[0] == '@') ++name;
        std::strncpy(wanted, name, LF_FACESIZE - 1);
    }
    bool found = WalkEmbList(embFonts_.GetPtr(), static_cast<size_t>(embFonts_.GetPos()), [&](const EmbEntry& e) {
        if (!e.former[0] || !e.unique[0]) return false;
        const bool match = id != 0 ? id == e.id : (what == 1 || what == 2) && std::strcmp(wanted, e.unique) == 0;
        if (match && out) StrCopyBounded(out, LF_FACESIZE, what == 1 ? e.former : e.unique);
        return match;
    });
    return found ? TRUE : FALSE;
}

void CVtFile::GetEmbeddedFontNames(std::vector<std::pair<std::string, std::string>>& names) const {
    names.clear();
    if (!embFonts_.IsAllocated()) return;
    WalkEmbList(embFonts_.GetPtr(), static_cast<size_t>(embFonts_.GetPos()), [&](const EmbEntry& e) {
        if (e.former[0] && e.unique[0]) names.emplace_back(e.unique, e.former);
        return false;
    });
}

BOOL CVtFile::OnFontReference(const BYTE* payload, DWORD length) {
    VtFontReference reference;
    std::string why;
    const bool readable = ParseFontReference(payload, length, reference, why);
    if (!readable && length < 4) return TRUE;  // it names no font record: nothing it could change
    fontReferences_[reference.fontId] = {reference, readable};
    return TRUE;
}

const VtFontReference* CVtFile::FindFontReference(DWORD fontId, bool* readable) const {
    auto found = fontReferences_.find(fontId);
    if (found == fontReferences_.end()) return nullptr;
    if (readable) *readable = found->second.second;
    return &found->second.first;
}

BOOL CVtFile::EnsureEmbFont(DWORD id) {
    if (FindEmbFont(id, nullptr, 0, nullptr)) return TRUE;
    if (!(id & VT_ID_IS_OFFSET)) return FALSE;
    return LoadObjectAt(id & VT_ID_OFFSET_MASK);
}

BOOL CVtFile::OnFontFileOld(const BYTE* data, DWORD length) { return OnFontFile(0, length, data); }

// A font that cannot be installed is reported and left out: the text set in it falls back
// to an installed face, and the pages are kept. A font collection is carried whole for the
// converter; no font record names it as its face, so there is nothing to install.
BOOL CVtFile::OnFontFile(DWORD id, DWORD size, const BYTE* data) {
    if (size >= 4 && std::memcmp(data, "ttcf", 4) == 0) return TRUE;
    InstallEmbeddedFont(id, size, data);
    return TRUE;
}

// Writes the font under a unique name into a temporary file and registers it, hidden, with
// the system. A font already installed by this reader succeeds at once. Whatever fails
// leaves no file and no registration behind.
BOOL CVtFile::InstallEmbeddedFont(DWORD id, DWORD size, const BYTE* data) {
    if (!embFonts_.IsAllocated()) {
        if (!embFonts_.Alloc(8196, GMEM_MOVEABLE, 8192) || !embFonts_.WriteDword(0)) {
            ReportError(1, "could not allocate the embedded font list", nullptr);
            return FALSE;
        }
    }
    if (id != 0 && FindEmbFont(id, nullptr, 0, nullptr)) return TRUE;

    char resource[MAX_PATH] = {}, fontPath[MAX_PATH] = {};
    if (!GetTempFileNameEx(nullptr, resource) || !GetTempFileNameEx(nullptr, fontPath)) {
        if (resource[0]) DeleteFileQuiet(resource, TRUE);
        ReportError(5, shown_.c_str(), "could not make a temporary file for an embedded font");
        return FALSE;
    }
    // The unique face name is the data file's title.
    char unique[128] = {}, former[128] = {};
    const char* title = std::strrchr(fontPath, '\\');
    StrCopyBounded(unique, LF_FACESIZE, title ? title + 1 : fontPath);
    if (char* dot = std::strrchr(unique, '.')) *dot = 0;
    // The font is written renamed; the record's bytes stay as they are.
    std::vector<BYTE> image;
    int named = 0;
    char text[MAX_PATH + 128];
    try {
        named = RenameFontImage(data, size, &image, former, unique);
    } catch (const std::bad_alloc&) {
        DeleteFileQuiet(resource, TRUE);
        DeleteFileQuiet(fontPath, TRUE);
        std::snprintf(text, sizeof text,
                      "%s, record at offset %08x: no memory for the renamed copy of the embedded font %08x (%u bytes)",
                      shown_.c_str(), record_.recordOffset, id, size);
        ReportError(1, text, nullptr);
        return FALSE;
    }
    BOOL installed = FALSE;
    if (named == 0 || image.empty()) {
        // Without a family name the font could never be selected by its new one.
        DeleteFileQuiet(resource, TRUE);
        DeleteFileQuiet(fontPath, TRUE);
        std::snprintf(text, sizeof text, "%s, record at offset %08x: the embedded font %08x is damaged", shown_.c_str(),
                      record_.recordOffset, id);
        ReportError(6, text, nullptr);
        return FALSE;
    }

    HANDLE file = CreateFileA(fontPath, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_FLAG_SEQUENTIAL_SCAN | FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        ReportFileError(5, fontPath, "could not be created");
    } else {
        DWORD written = 0;
        const BOOL wrote = WriteFile(file, image.data(), static_cast<DWORD>(image.size()), &written, nullptr) &&
                           written == image.size();
        CloseHandle(file);
        if (!wrote) {
            ReportFileError(5, fontPath, "could not be written");
        } else if (!DeleteFileA(resource) || !CreateScalableFontResourceA(1, resource, fontPath, nullptr)) {
            std::snprintf(text, sizeof text,
                          "%s, record at offset %08x: the embedded font %08x is damaged (CreateScalableFontResource)",
                          shown_.c_str(), record_.recordOffset, id);
            ReportError(6, text, nullptr);
        } else if (AddFontResourceA(resource) == 0) {
            std::snprintf(text, sizeof text,
                          "%s, record at offset %08x: the embedded font %08x could not be installed (AddFontResource)",
                          shown_.c_str(), record_.recordOffset, id);
            ReportError(6, text, nullptr);
        } else {
            const LONG need = 4 + static_cast<LONG>(std::strlen(former) + std::strlen(unique) + std::strlen(resource) +
                                                    std::strlen(fontPath) + 4);
            installed = embFonts_.EnsureSpace(need) && embFonts_.WriteDword(static_cast<LONG>(id)) &&
                        embFonts_.WriteString(former, TRUE) && embFonts_.WriteString(unique, TRUE) &&
                        embFonts_.WriteString(resource, TRUE) && embFonts_.WriteString(fontPath, TRUE);
            if (installed) {
                BYTE* count = embFonts_.GetPtr();
                const DWORD n = U32At(count) + 1;
                for (int i = 0; i < 4; ++i) count[i] = static_cast<BYTE>(n >> (8 * i));
            } else {
                ReportError(1, "could not allocate the embedded font list", nullptr);
            }
        }
    }
    if (!installed) {
        RemoveFontResourceA(resource);
        DeleteFileQuiet(resource, TRUE);
        DeleteFileQuiet(fontPath, TRUE);
    }
    return installed;
}

HGLOBAL CVtFile::DetachEmbeddedFonts() {
    if (!embFonts_.IsAllocated()) return nullptr;
    embFonts_.Unlock();
    return embFonts_.Detach();
}

int RemoveEmbeddedFontFiles(HGLOBAL list) {
    if (!list) return 0;
    const BYTE* block = static_cast<const BYTE*>(GlobalLock(list));
    int removed = 0;
    if (block) {
        WalkEmbList(block, GlobalSize(list), [&](const EmbEntry& e) {
            bool ok = true;
            if (e.resource[0]) {
                ok = RemoveFontResourceA(e.resource) && ok;
                ok = DeleteFileQuiet(e.resource, TRUE) && ok;
            }
            if (e.data[0]) ok = DeleteFileQuiet(e.data, TRUE) && ok;
            removed += ok ? 1 : 0;
            return false;
        });
        GlobalUnlock(list);
    }
    GlobalFree(list);
    return removed;
}

// The name pairs of the file's font-alias records, read again from the first of them.
char* CVtFile::GetEmbFaceNames() {
    if (!firstFontAliasRecord_ || !Seek(firstFontAliasRecord_)) return nullptr;
    std::string names;
    for (;;) {
        if (!ReadRecord(VT_READ_WHOLE)) {
            if (!silentEof_) return nullptr;
            silentEof_ = false;  // the file ends with the aliases
            lastErrorCode_ = 0;
            break;
        }
        if (record_.opcode != VTOP_FONTALIASES) break;
        ForEachAliasPair(record_.payload, record_.bytesRead, [&](const std::string& name, const std::string& alias) {
            for (const std::string* s : {&name, &alias}) {
                std::string text = *s;
                if (unicode_) vt::CutText(text, LF_FACESIZE - 1);
                names += text;
                names += '\0';
            }
            return true;
        });
    }
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, names.size() + 1);
    char* out = h ? static_cast<char*>(GlobalLock(h)) : nullptr;
    if (!out) {
        if (h) GlobalFree(h);
        ReportError(1, "CVtFile::GetEmbFaceNames could not allocate face names", nullptr);
        return nullptr;
    }
    std::memcpy(out, names.data(), names.size());
    out[names.size()] = 0;
    return out;
}

// Pairs of names to the end of the payload; the graphics driver ends the list with an
// empty name.
BOOL CVtFile::ForEachAliasPair(const BYTE* payload, DWORD length,
                               const std::function<bool(const std::string&, const std::string&)>& visit) const {
    size_t pos = 0;
    auto next = [&](std::string& out) {
        if (pos >= length) return false;
        if (unicode_) {
            std::u16string wide;
            while (pos + 2 <= length) {
                char16_t unit = static_cast<char16_t>(payload[pos] | payload[pos + 1] << 8);
                pos += 2;
                if (unit == 0) break;
                wide.push_back(unit);
            }
            if (pos + 2 > length && pos < length) pos = length;
            out = vt::WideToText(wide, CP_ACP);
        } else {
            size_t end = pos;
            while (end < length && payload[end] != 0) ++end;
            out.assign(reinterpret_cast<const char*>(payload + pos), end - pos);
            pos = end + 1;
        }
        return true;
    };
    std::string name, alias;
    while (next(name) && !name.empty() && next(alias))
        if (!visit(name, alias)) return FALSE;
    return TRUE;
}
