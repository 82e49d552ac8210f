// The automatic-bookmark settings of a printer: one outline item per job and outline items
// from text in up to nine heading fonts. The Bookmarks tab shows them; the document window
// and the windowless save load, store and hand them to the converter with this same code.
#pragma once

#include <win/gdi.h>

#include <afx.h>

#include <cstring>

#include <string>
#include <vector>

#include <PdfDocSettings.h>
#include "StringIds.h"

class CSpoolFileArray;

// A heading format is a LOGFONTA: height in tenths of a point, weight, italic, face, and
// lfOutPrecision used as the "missing" flag (the converter skips such a level).
using HeadingFormat = LOGFONTA;

constexpr int kHeadingLevels = PdfDocSettings::kHeadingLevels;
constexpr DWORD kHeadingFormatsSize = kHeadingLevels * sizeof(HeadingFormat);  // 540 bytes

// Brings a format to its comparable form: face bounded to 31 characters, height to whole
// half points, weight to 300/400/700, flags to 0 or 1, every other byte 0.
void NormaliseHeadingFormat(HeadingFormat* format);
inline BOOL IsFormatMissing(const HeadingFormat& f) { return f.lfOutPrecision != 0; }
inline BOOL EqualFormats(const HeadingFormat& a, const HeadingFormat& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}
// The built-in formats of levels 1..9.
void GetBuiltInHeadingFormats(HeadingFormat formats[kHeadingLevels]);
// "Arial 16 pt bold" (string IDS_HEADING_FONT_PATTERN), or the missing text (string IDS_HEADING_NONE).
CString DescribeHeadingFormat(const HeadingFormat& format);
// The size text of a height in tenths of a point, rounded to half points: "12", "12.5".
CString HeadingSizeText(LONG tenths);

// Heading-format files ("fmt"): u32 version 1, u32 level count 1..9, that many records.
enum class FormatFileResult { Ok, CannotOpen, Invalid, Short };
// Reads the whole file before it answers Ok; on any other answer *levels and formats are
// left as they were.
FormatFileResult ReadHeadingFormatFile(LPCSTR path, int* levels, HeadingFormat formats[kHeadingLevels]);
// Writes version, level count and the first `levels` records; a file that cannot be
// written whole is deleted. TRUE on success.
BOOL WriteHeadingFormatFile(LPCSTR path, int levels, const HeadingFormat formats[kHeadingLevels]);

class CBookmarksSettings {
public:
    CBookmarksSettings();

    // The printer's stored values; heading formats over the built-in table, normalised and
    // marked against the document fonts.
    void LoadSettings(LPCSTR printer);
    // Stores every value; "DocFonts" only when writeDocFonts (a settings-only sheet never
    // writes it). TRUE when every value was written.
    BOOL SaveSettings(LPCSTR printer, BOOL writeDocFonts) const;
    // The converter's view: the per-job flag and the level count only when automatic
    // bookmarks (and heading text) are on, the first level-count formats, the expand flag.
    void GatherSettings(PdfDocSettings* settings) const;

    // Rebuilds the document fonts from the visible jobs (sorted, embedded faces mapped to
    // their names, normalised) and marks missing formats. FALSE when memory ran out.
    BOOL ScanFonts(const CSpoolFileArray& jobs);
    // Normalises every format; with DocFonts on, the first level whose format is not a
    // document font and every later level get the missing flag.
    void MarkMissingFormats();
    // The index of the document font equal to format, -1 when there is none.
    int FindDocFont(const HeadingFormat& format) const;

    int AutoBookmarks = 0;
    int BookmarkEachJob = 1;
    int BookmarkText = 1;
    int MaxBookmarkLevel = 1;
    int DocFonts = 1;
    int ExpandBookmarks = 1;
    HeadingFormat HeadingFormats[kHeadingLevels];
    std::vector<HeadingFormat> DocumentFonts;
};
