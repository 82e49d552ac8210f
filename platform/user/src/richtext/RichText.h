// The text of the rich edit with its character formats: runs of characters that share one
// format, kept in step with every change of the text, and the RTF that carries both in and
// out of the control.
#pragma once

#include <win/richedit.h>

#include <cstddef>
#include <string>
#include <vector>

namespace orv::richtext {

// One character format. The mask bits of a CHARFORMAT (CFM_) name which fields a change
// sets or a query found uniform; the effects are CFE_ bits, with CFE_AUTOCOLOR meaning the
// window's text colour rather than `colour`.
struct Format {
    DWORD effects = CFE_AUTOCOLOR;
    LONG height = 200;  // twips
    LONG offset = 0;    // twips above the baseline
    COLORREF colour = 0;
    BYTE charSet = DEFAULT_CHARSET;
    BYTE pitchAndFamily = 0;
    std::u16string face;

    bool operator==(const Format&) const = default;
    // Takes the fields `mask` names from `change`.
    void Apply(const Format& change, DWORD mask);
};

// The mask bits this model keeps.
constexpr DWORD kFormatMask =
    CFM_BOLD | CFM_ITALIC | CFM_UNDERLINE | CFM_STRIKEOUT | CFM_SIZE | CFM_COLOR | CFM_FACE | CFM_OFFSET | CFM_CHARSET;
// The largest size a format takes (1,638 points, in twips), and the smallest.
constexpr LONG kMaxHeight = 32760, kMinHeight = 20;

struct Run {
    size_t length;
    Format format;
    bool operator==(const Run&) const = default;
};

class Runs {
public:
    // The whole text of `length` characters in one format.
    void Reset(size_t length, const Format& format);
    size_t Length() const;
    const std::vector<Run>& List() const { return runs_; }
    // `removed` characters at `at` became `inserted` ones in `format`.
    void Replace(size_t at, size_t removed, size_t inserted, const Format& format);
    // Puts `runs` (a piece of `length` characters) in place of [at, at + length).
    void Put(size_t at, const std::vector<Run>& runs);
    // Sets the fields `mask` names on the characters [from, to).
    void Apply(size_t from, size_t to, const Format& change, DWORD mask);
    // The format of the character at `index` (the last one past the end).
    Format At(size_t index, const Format& empty) const;
    // The format the characters [from, to) share, with the mask of the fields that are the
    // same on all of them.
    Format Common(size_t from, size_t to, DWORD* mask) const;
    // The runs of the characters [from, to).
    std::vector<Run> Slice(size_t from, size_t to) const;

private:
    void Split(size_t at);  // makes a run start at `at`
    void Merge();
    std::vector<Run> runs_;
};

// What an RTF stream holds: its text (lines end in "\r\n") and the formats of the text.
// `complete` is false when the stream was damaged and only the text before the damage
// was read.
struct Document {
    std::u16string text;
    std::vector<Run> runs;
    bool complete = true;
};

// Text with every bare line feed made the control's line end, "\r\n".
std::u16string WithLineEnds(const std::u16string& text);
// Reads an RTF stream; formats it leaves open start from `base`. A stream that does not
// begin as RTF is taken as plain text in the system's code page.
Document ReadRtf(const std::string& rtf, const Format& base);
// Writes text in its formats as RTF that ReadRtf reads back.
std::string WriteRtf(const std::u16string& text, const std::vector<Run>& runs);

}  // namespace orv::richtext
