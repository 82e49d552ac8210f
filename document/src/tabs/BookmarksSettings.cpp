// Automatic-bookmark settings: stored values, heading formats and heading-format files.
#include "BookmarksSettings.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <new>

#include <strings.h>

#include <CheckedFormat.h>
#include <ErrorReport.h>
#include <File.h>
#include <NumberText.h>
#include <RegistryKey.h>

#include "PdfConverter.h"
#include "ResourceText.h"
#include "SpoolFileArray.h"
#include "StringIds.h"

namespace {

constexpr DWORD kFormatFileVersion = 1;

// Heights are kept as positive tenths of a point, so 16 points become 160. Clearing the structure
// first keeps the face name terminated after strncpy, and leaves no stray bytes in the fields not
// set here.
void SetFormat(HeadingFormat* f, const char* face, int points, LONG weight, BYTE italic) {
    std::memset(f, 0, sizeof *f);
    f->lfHeight = points * 10;
    f->lfWeight = weight;
    f->lfItalic = italic;
    f->lfCharSet = 1;
    std::strncpy(f->lfFaceName, face, LF_FACESIZE - 1);
}

int ClampLevels(DWORD stored) { return static_cast<int>(std::clamp<DWORD>(stored, 1, kHeadingLevels)); }

// Orders by face without regard to case, then by size, weight, italic, underline and strikeout.
// Heights compare by magnitude, since a LOGFONT height may be negative, and the style flags
// compare as set or not set, whatever their value.
int CompareFonts(const HeadingFormat& a, const HeadingFormat& b) {
    const int face = strncasecmp(a.lfFaceName, b.lfFaceName, LF_FACESIZE);
    if (face != 0) return face;
    const LONG ha = std::abs(a.lfHeight), hb = std::abs(b.lfHeight);
    if (ha != hb) return ha < hb ? -1 : 1;
    if (a.lfWeight != b.lfWeight) return a.lfWeight < b.lfWeight ? -1 : 1;
    if ((a.lfItalic != 0) != (b.lfItalic != 0)) return a.lfItalic ? 1 : -1;
    if ((a.lfUnderline != 0) != (b.lfUnderline != 0)) return a.lfUnderline ? 1 : -1;
    if ((a.lfStrikeOut != 0) != (b.lfStrikeOut != 0)) return a.lfStrikeOut ? 1 : -1;
    return 0;
}

}  // namespace

void NormaliseHeadingFormat(HeadingFormat* format) { CPdfConverter::NormaliseLogFont(format); }

void GetBuiltInHeadingFormats(HeadingFormat formats[kHeadingLevels]) {
    SetFormat(&formats[0], "Arial", 16, 700, 0);
    SetFormat(&formats[1], "Arial", 14, 700, 1);
    SetFormat(&formats[2], "Arial", 13, 700, 0);
    SetFormat(&formats[3], "Times New Roman", 14, 700, 0);
    SetFormat(&formats[4], "Times New Roman", 13, 700, 1);
    SetFormat(&formats[5], "Times New Roman", 11, 700, 0);
    SetFormat(&formats[6], "Times New Roman", 12, 400, 0);
    SetFormat(&formats[7], "Times New Roman", 12, 400, 1);
    SetFormat(&formats[8], "Arial", 11, 400, 0);
}

// Rounds to half points: 117 tenths become 23 halves and show as 11.5, while 118 become 24 halves
// and show as 12.
CString HeadingSizeText(LONG tenths) {
    const double halves = std::floor(tenths / 10.0 * 2 + 0.5);
    char text[64];
    if (FormatFixed6(halves / 2, text) == 0) return CString("?");
    return CString(text);
}

CString DescribeHeadingFormat(const HeadingFormat& format) {
    if (IsFormatMissing(format)) return LoadText(IDS_HEADING_NONE, "(none)");
    // The face is a fixed field: read at most its 32 bytes whatever they hold.
    const std::string face(format.lfFaceName, strnlen(format.lfFaceName, LF_FACESIZE));
    // Bold and italic bring their own leading space, so the pattern needs none before them and a
    // plain font gets no trailing blanks.
    const CString bold = format.lfWeight > 400 ? " " + LoadText(IDS_FONT_BOLD, "bold") : CString();
    const CString italic = format.lfItalic ? " " + LoadText(IDS_FONT_ITALIC, "italic") : CString();
    const CString size = HeadingSizeText(format.lfHeight);
    const CString pattern = LoadText(IDS_HEADING_FONT_PATTERN, "%s %s pt%s%s");
    return CString(FormatChecked(pattern, 256, face.c_str(), static_cast<LPCSTR>(size), static_cast<LPCSTR>(bold),
                                 static_cast<LPCSTR>(italic))
                       .c_str());
}

// The file holds two DWORDs, the version and the number of levels, followed by that many formats.
// Neither *levels nor formats changes unless the result is Ok.
FormatFileResult ReadHeadingFormatFile(LPCSTR path, int* levels, HeadingFormat formats[kHeadingLevels]) {
    File file;
    if (!file.OpenRead(path)) return FormatFileResult::CannotOpen;
    DWORD header[2] = {};
    DWORD got = 0;
    if (!file.Read(header, sizeof header, &got) || got != sizeof header) return FormatFileResult::Invalid;
    // The level count sets the length of the read below, so it must be within the array before it
    // is used.
    if (header[0] != kFormatFileVersion || header[1] < 1 || header[1] > kHeadingLevels)
        return FormatFileResult::Invalid;
    // Into a copy first: a file that ends early changes nothing.
    HeadingFormat read[kHeadingLevels];
    // The copy starts from the caller's formats, so levels the file does not contain keep theirs:
    // a file with three levels replaces the first three alone.
    std::memcpy(read, formats, sizeof read);
    const int bytes = static_cast<int>(header[1] * sizeof(HeadingFormat));
    if (!file.Read(read, bytes, &got) || got != static_cast<DWORD>(bytes)) return FormatFileResult::Short;
    // What was read is normalised before it is handed out, the same treatment MarkMissingFormats
    // gives formats before comparing them.
    for (DWORD i = 0; i < header[1]; ++i) NormaliseHeadingFormat(&read[i]);
    std::memcpy(formats, read, sizeof read);
    *levels = static_cast<int>(header[1]);
    return FormatFileResult::Ok;
}

BOOL WriteHeadingFormatFile(LPCSTR path, int levels, const HeadingFormat formats[kHeadingLevels]) {
    // The count is brought into the range ReadHeadingFormatFile accepts, which also keeps the
    // write within the array.
    levels = std::clamp(levels, 1, kHeadingLevels);
    File file;
    if (!file.Create(path)) return FALSE;
    const DWORD header[2] = {kFormatFileVersion, static_cast<DWORD>(levels)};
    if (file.Write(header, sizeof header) && file.Write(formats, levels * static_cast<int>(sizeof(HeadingFormat))) &&
        file.Flush()) {
        file.Close();
        return TRUE;
    }
    // Reached after any failed write or flush: the partial file is removed and not left as a
    // damaged one.
    file.Delete(TRUE);
    return FALSE;
}

CBookmarksSettings::CBookmarksSettings() { GetBuiltInHeadingFormats(HeadingFormats); }

void CBookmarksSettings::LoadSettings(LPCSTR printer) {
    CPrinterKey key(printer, 0);
    AutoBookmarks = key.GetDword("AutoBookmarks", 0) != 0;
    BookmarkEachJob = key.GetDword("BookmarkEachJob", 1) != 0;
    BookmarkText = key.GetDword("BookmarkText", 1) != 0;
    MaxBookmarkLevel = ClampLevels(key.GetDword("MaxBookmarkLevel", 1));
    DocFonts = key.GetDword("DocFonts", 1) != 0;
    ExpandBookmarks = key.GetDword("ExpandBookmarks", 1) != 0;
    // The built-in formats go in first, because the stored value may be shorter than the array:
    // levels it does not reach keep the built-in format. A longer value is cut at the array's
    // size.
    GetBuiltInHeadingFormats(HeadingFormats);
    DWORD size = 0;
    if (const BYTE* stored = key.GetBinary("HeadingFormats", &size))
        std::memcpy(HeadingFormats, stored, std::min(size, kHeadingFormatsSize));
    // Comes last, since it depends on both DocFonts and the formats just loaded.
    MarkMissingFormats();
}

// The writes are chained with &&, so the first failure ends the saving and values before it are
// already stored. DocFonts is written when the caller says the setting applies.
BOOL CBookmarksSettings::SaveSettings(LPCSTR printer, BOOL writeDocFonts) const {
    CPrinterKey key(printer, 1);
    BOOL ok = key.SetDword("AutoBookmarks", AutoBookmarks) && key.SetDword("BookmarkEachJob", BookmarkEachJob) &&
              key.SetDword("BookmarkText", BookmarkText) &&
              key.SetDword("MaxBookmarkLevel", static_cast<DWORD>(ClampLevels(MaxBookmarkLevel))) &&
              key.SetBinary("HeadingFormats", HeadingFormats, kHeadingFormatsSize) &&
              key.SetDword("ExpandBookmarks", ExpandBookmarks);
    if (ok && writeDocFonts) ok = key.SetDword("DocFonts", DocFonts);
    return ok;
}

void CBookmarksSettings::GatherSettings(PdfDocSettings* settings) const {
    const BOOL headings = AutoBookmarks && BookmarkText;
    settings->BookmarkEachJob = AutoBookmarks && BookmarkEachJob;
    // The level count is 0 unless both automatic bookmarks and heading detection are on; the loop
    // below then copies nothing and the formats stay zeroed.
    settings->MaxBookmarkLevel = headings ? ClampLevels(MaxBookmarkLevel) : 0;
    std::memset(settings->HeadingFormats, 0, sizeof settings->HeadingFormats);
    for (int i = 0; i < settings->MaxBookmarkLevel; ++i) settings->HeadingFormats[i] = HeadingFormats[i];
    settings->ExpandBookmarks = ExpandBookmarks;
}

// Normalises all the formats, then, when document fonts are in use, finds the first level whose
// font the documents lack and marks it and the levels after it with lfOutPrecision 1. If level 3
// is the first one lacking, level 4 is marked even if its own font occurs.
void CBookmarksSettings::MarkMissingFormats() {
    for (HeadingFormat& f : HeadingFormats) NormaliseHeadingFormat(&f);
    if (!DocFonts) return;
    for (int level = 0; level < kHeadingLevels; ++level) {
        if (FindDocFont(HeadingFormats[level]) >= 0) continue;
        for (int later = level; later < kHeadingLevels; ++later) HeadingFormats[later].lfOutPrecision = 1;
        break;
    }
}

// Compares with EqualFormats, so both sides should be normalised first. Returns the index of the
// first match, or -1.
int CBookmarksSettings::FindDocFont(const HeadingFormat& format) const {
    for (size_t i = 0; i < DocumentFonts.size(); ++i)
        if (EqualFormats(DocumentFonts[i], format)) return static_cast<int>(i);
    return -1;
}

// Rebuilds DocumentFonts from the jobs. With DocFonts off the list just stays empty. FALSE means
// memory ran out, after the user has been told.
BOOL CBookmarksSettings::ScanFonts(const CSpoolFileArray& jobs) {
    DocumentFonts.clear();
    BOOL ok = TRUE;
    if (DocFonts) {
        try {
            unsigned count = 0;
            // The first call asks for the number, the second fills the array. The count is then
            // limited to the array's size in case the second call reports another number.
            if (jobs.EnumFonts(FALSE, nullptr, &count) && count > 0) {
                std::vector<HeadingFormat> fonts(count);
                if (!jobs.EnumFonts(FALSE, fonts.data(), &count)) count = 0;
                fonts.resize(std::min<size_t>(count, fonts.size()));
                std::stable_sort(fonts.begin(), fonts.end(),
                                 [](const HeadingFormat& a, const HeadingFormat& b) { return CompareFonts(a, b) < 0; });
                std::map<std::string, std::string> embedded;
                jobs.GetEmbFaceNames(embedded);
                for (HeadingFormat& f : fonts) {
                    // The name is used as a string key in the next line, so a terminator is forced
                    // into the last byte.
                    f.lfFaceName[LF_FACESIZE - 1] = '\0';
                    const auto mapped = embedded.find(f.lfFaceName);
                    // An embedded font is listed under the face name the jobs map it to. The field
                    // is cleared first, so that no bytes of a longer old name remain behind the
                    // new one.
                    if (mapped != embedded.end()) {
                        std::memset(f.lfFaceName, 0, LF_FACESIZE);
                        std::strncpy(f.lfFaceName, mapped->second.c_str(), LF_FACESIZE - 1);
                    }
                    NormaliseHeadingFormat(&f);
                }
                DocumentFonts = std::move(fonts);
            }
        } catch (const std::bad_alloc&) {
            DocumentFonts.clear();
            ErrorBoxText("CBookmarksTab::ScanFonts");
            ok = FALSE;
        }
    }
    // Runs on failure too. With DocFonts on and an empty list the first level already finds no
    // font, so the levels are all marked missing.
    MarkMissingFormats();
    return ok;
}
