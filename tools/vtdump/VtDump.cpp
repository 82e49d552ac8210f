// vtdump FILE: opens a spool file through the reader, plays it and prints the version,
// the table of contents, every record with its decoded fields, and the statistics.
// Exits with status 1 and the reader's error text when the file cannot be read.
#include <win/codepage.h>
#include <win/file.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "Codec.h"
#include "ErrorReport.h"
#include "ToolText.h"
#include "VtFile.h"

namespace {

// Text of a record as the user's terminal shows it: control characters as "?".
std::string Shown(std::u16string s) {
    // Done on the UTF-16 units before the conversion, so a tab or line break in a record cannot
    // split its output line: "A", tab, "B" shows as A?B.
    for (char16_t& c : s)
        if (c < 0x20 || c == 0x7F) c = u'?';
    return orv::tool::WideToLocale(s);
}

// Four numbers of at most 11 characters, three commas and two brackets make 49, which fits the
// buffer.
std::string RectText(const SRECT& r) {
    char text[64];
    std::snprintf(text, sizeof text, "(%d,%d,%d,%d)", r.left, r.top, r.right, r.bottom);
    return text;
}

// Reads a little-endian value: 78 56 34 12 gives 12345678. The caller must have checked that four
// bytes are there.
DWORD U32At(const BYTE* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<DWORD>(p[3]) << 24; }

// Hooks into the reader's playback: the reader hands over each record, this prints a line for it
// and lets playback go on.
class Dumper : public CVtFile {
public:
    // Stays off until main has printed the header and the table of contents, so a record handed
    // over earlier prints nothing.
    bool printing = false;

    // Both ways out return the same answer, so switching the printing on does not change how the
    // file is played.
    int OnRecord(VtRecord* r) override {
        if (!printing) return VT_RECORD_PLAY;
        std::printf("%08x %-22s len=%u", r->recordOffset, VtOpcodeName(r->opcode), r->storedLength);
        // The unpacked size is shown only for a record with a codec; otherwise the stored length
        // is the only one printed.
        if (r->codec) std::printf(" codec=%u unpacked=%u", r->codec, r->bytesRead);
        std::string fields = Fields(*r);
        if (!fields.empty()) std::printf("  %s", fields.c_str());
        std::printf("\n");
        return VT_RECORD_PLAY;
    }

private:
    // Decodes from the unpacked bytes, so the lengths tested here are not the stored ones. Fixed
    // fields are read only after a length check, and structured ones go through the parsers. A
    // record that is too short or fails to parse leaves `text` empty, and OnRecord then prints its
    // header alone.
    std::string Fields(const VtRecord& r) {
        const BYTE* p = r.payload;
        const DWORD n = r.bytesRead;
        char text[256] = {};
        switch (r.opcode) {
        case VTOP_VERSION:
            if (n >= 4) std::snprintf(text, sizeof text, "word=%08x", U32At(p));
            break;
        case VTOP_BRUSH:
            // Three four-byte values at offsets 0, 4 and 8, hence at least 12 bytes.
            if (n >= 12) std::snprintf(text, sizeof text, "id=%08x style=%u colour=%06x", U32At(p), U32At(p + 4), U32At(p + 8));
            break;
        case VTOP_FONT:
        case VTOP_FONTFILE:
            if (n >= 4) std::snprintf(text, sizeof text, "id=%08x", U32At(p));
            break;
        case VTOP_STATE:
        case VTOP_STATEDELTA: {
            VtState s;
            // `s` is new for each record, so a delta is shown by itself and not merged with the
            // states before it.
            if (UnpackState(p, n, r.opcode == VTOP_STATEDELTA, s)) {
                int at = std::snprintf(text, sizeof text, "flags=%04x pen=%08x brush=%08x", s.flags, s.penColor, s.brush);
                // snprintf returns the length it wanted to write, so `at` can pass the end of the
                // buffer once the text is cut; the size test then ends the loop before `text + at`
                // is used. Lengths 3 and 1 print as " dashes=3,1".
                for (int i = 0; i < s.dashCount && at > 0 && size_t(at) < sizeof text; ++i)
                    at += std::snprintf(text + at, sizeof text - size_t(at), i ? ",%u" : " dashes=%u", s.dashLengths[i]);
                // The mode is printed only when the flags say the record carries it, under the
                // same limit on `at`.
                if ((s.flags & VT_STATE_FILLBACKMODE) && at > 0 && size_t(at) < sizeof text)
                    std::snprintf(text + at, sizeof text - size_t(at), " hatch gaps=%s",
                                  s.fillBackMode == kVtTransparent ? "transparent" : "opaque");
            }
            break;
        }
        case VTOP_CLIPPATH:
        case VTOP_STROKEPATH:
        case VTOP_FILLPATH:
        case VTOP_STROKEFILLPATH:
        case VTOP_CLIPPATHEX:
        case VTOP_STROKEPATHEX:
        case VTOP_FILLPATHEX:
        case VTOP_STROKEFILLPATHEX: {
            VtPath path;
            // Relies on the numbering: the four EX opcodes must lie at or above VTOP_CLIPPATHEX
            // and the four plain ones below it. An opcode added to this group has to keep to that,
            // or it goes to the wrong parser.
            bool ex = r.opcode >= VTOP_CLIPPATHEX;
            if (ex ? ParsePathEx(p, n, path) : ParsePath(p, n, path))
                std::snprintf(text, sizeof text, "subpaths=%zu points=%zu", path.subpaths.size(), path.points.size());
            break;
        }
        case VTOP_CLIPRECTS:
            // Eight bytes count as one rectangle and a remainder is ignored: 20 bytes give
            // rects=2.
            std::snprintf(text, sizeof text, "rects=%u", n / 8);
            break;
        case VTOP_PATBLT:
        case VTOP_DIB:
        case VTOP_JPEG: {
            VtDibHead head;
            if (r.opcode == VTOP_PATBLT && n >= 9) {
                VtDibHead h;
                ParseBitmapHead(p, n, h, false);
                std::snprintf(text, sizeof text, "rop=%02x rect=%s", p[0], RectText(h.src).c_str());
            } else if (ParseBitmapHead(p, n, head, r.opcode == VTOP_DIB)) {
                // Two rectangles of at most 49 characters and the labels stay far below 256, so
                // `len` is a valid offset for the DIB details appended next.
                int len = std::snprintf(text, sizeof text, "rop=%02x src=%s dest=%s", head.rop,
                                        RectText(head.src).c_str(), RectText(head.dest).c_str());
                if (r.opcode == VTOP_DIB)
                    std::snprintf(text + len, sizeof text - len, " %dx%dx%u compression=%u", head.header.width,
                                  head.header.height, head.header.bitCount, head.header.compression);
            }
            break;
        }
        case VTOP_TEXTSTATE:
            if (n >= 1) std::snprintf(text, sizeof text, "flags=%02x", p[0]);
            break;
        case VTOP_TEXTRUN: {
            VtTextRun run;
            // The narrow text is converted from the code page, and both texts pass through Shown
            // before they are printed one after the other inside the same quotes. A line longer
            // than 255 bytes is cut there.
            if (ParseTextRun(p, n, run))
                std::snprintf(text, sizeof text, "flags=%02x at=(%d,%d) \"%s%s\" glyphs=%zu", run.flags, run.ref.x,
                              run.ref.y, Shown(orv::AnsiToWide(run.narrow)).c_str(), Shown(run.wide).c_str(), run.glyphs.size());
            break;
        }
        case VTOP_SHAPE:
            if (n >= 1) std::snprintf(text, sizeof text, "type=%u", p[0]);
            break;
        case VTOP_STARTPAGE:
        case VTOP_STARTPAGE_EX:
            // The reader counts the page only once the record has been handled.
            std::snprintf(text, sizeof text, "page=%d", GetCurrentPage() + 2);
            break;
        case VTOP_TRAILEREND:
            if (n >= 4) std::snprintf(text, sizeof text, "first=%08x", U32At(p));
            break;
        // Other opcodes have no decoded fields, so their line ends after the lengths.
        default:
            break;
        }
        return text;
    }
};

// Needs an opened file. A file without a table still gets a page line, with the count 0.
void PrintToc(const CVtFile& file) {
    const VtToc* toc = file.GetToc();
    if (!toc) {
        std::printf("table of contents: none\npages: 0\n");
        return;
    }
    std::printf("table of contents: flags=%08x largest=%u brushes=%u fonts=%u fontfiles=%u points=%u rects=%u "
                "resolution=%u\n",
                toc->flags, toc->maxRecord, toc->brushes, toc->fonts, toc->fontFiles, toc->maxPoints, toc->maxRects,
                toc->resolution);
    std::printf("content: portrait=%s landscape=%s\n", RectText(toc->portrait).c_str(),
                RectText(toc->landscape).c_str());
    // The first number counts every entry of the table, blank and deleted pages included.
    std::printf("pages: %zu\nnot deleted: %u\n", toc->pages.size(), file.GetNumPages(FALSE));
    for (size_t i = 0; i < toc->pages.size(); ++i) {
        const VtTocPage& p = toc->pages[i];
        // Pages are numbered from 1 here. An offset of 0 marks a blank page and is tested first,
        // so a page that is both blank and deleted shows as blank.
        std::printf("  page %zu: offset=%08x paper=%d orientation=%u flags=%02x size=%dx%d printable=%s content=%s%s\n",
                    i + 1, p.offset, p.paper, p.orientation, p.flags, p.paperWidth, p.paperHeight,
                    RectText(p.printable).c_str(), RectText(p.content).c_str(),
                    p.offset == 0 ? " blank" : (p.flags & VT_PAGE_DELETED) ? " deleted" : "");
    }
}

// Opcodes that did not occur are left out, while the three length classes are printed even when
// they are zero.
void PrintStats(const VtOpcodeStats& stats) {
    std::printf("statistics:\n");
    for (unsigned op = 0; op < 256; ++op)
        if (stats.opcode[op].count)
            std::printf("  %3u %-22s %8u records %10u bytes\n", op, VtOpcodeName(op), stats.opcode[op].count,
                        stats.opcode[op].bytes);
    // The order must match the index of `lengthClass`: entry 0 holds the one-byte lengths.
    static const char* const classes[] = {"one-byte lengths", "two-byte lengths", "four-byte lengths"};
    for (int c = 0; c < 3; ++c)
        std::printf("  %-26s %8u records %10u bytes\n", classes[c], stats.lengthClass[c].count,
                    stats.lengthClass[c].bytes);
}

// Returns the exit status, so main can return the call directly. When the reader left no message,
// the path as the user typed it stands in.
int Fail(const CVtFile& file, const char* path) {
    const std::string text = orv::tool::AnsiToLocale(file.GetLastErrorMessage());
    std::fprintf(stderr, "vtdump: %s\n", text.empty() ? (std::string(path) + ": the file could not be read").c_str()
                                                      : text.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    orv::tool::UseLocaleEncoding();
    static const char kUsage[] = "usage: vtdump FILE\nShows what a spool file holds, record by record.\n";
    // Help is recognised only as the sole argument; with more arguments the usage goes to stderr
    // with status 2.
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    // An option is no file name (a file whose name starts with '-' is named as ./-name).
    if (argc != 2 || argv[1][0] == '-') {
        // With a wrong number of arguments no single option is to blame, so only the usage text
        // follows.
        if (argc == 2) std::fprintf(stderr, "vtdump: unknown option %s\n", argv[1]);
        std::fputs(kUsage, stderr);
        return 2;
    }
    SetSilentMode(TRUE);
    // Comes before the file is opened and played, so that the codecs are there when a packed
    // record is met.
    RegisterStandardCodecs();
    Dumper file;
    // The records as the file holds them: the reduction of XOR triples reads records again.
    file.xorReduction = FALSE;
    // The reader gets the converted path; the messages keep argv[1], the name the user knows.
    std::string path = orv::ToWindowsPath(argv[1]);
    if (!file.Open(path.c_str(), FALSE, FALSE)) return Fail(file, argv[1]);
    std::printf("file: %s\nversion: %u flags=%08x driver=%u %s\n", argv[1], file.GetFormatVersion(),
                file.GetVersionFlags(), file.GetDriverVersion(), file.IsUnicode() ? "unicode" : "8-bit");
    char module[64];
    file.GetModuleName(module, sizeof module);
    std::printf("document: \"%s\" module: \"%s\" print to file: \"%s\"\n", Shown(orv::AnsiToWide(file.GetJobName())).c_str(),
                orv::tool::AnsiToLocale(module).c_str(), orv::tool::AnsiToLocale(file.GetPrintToFile()).c_str());
    PrintToc(file);
    std::printf("records:\n");
    // Switched on only now, so that the record lines come under their heading.
    file.printing = true;
    bool ok = file.Play(VT_PLAY_DOCUMENT);
    // A copy, not a reference: the trailer is played next, and its counts are added to these.
    VtOpcodeStats stats = file.GetStats();
    // The trailer is played separately, for format version 9 and later, and only when the document
    // itself played to its end.
    if (ok && file.GetFormatVersion() >= 9) {
        ok = file.Play(VT_PLAY_TRAILER);
        const VtOpcodeStats& trailer = file.GetStats();
        for (int op = 0; op < 256; ++op) {
            // An opcode met 10 times in the document and twice in the trailer is reported with 12
            // records.
            stats.opcode[op].count += trailer.opcode[op].count;
            stats.opcode[op].bytes += trailer.opcode[op].bytes;
        }
        for (int c = 0; c < 3; ++c) {
            stats.lengthClass[c].count += trailer.lengthClass[c].count;
            stats.lengthClass[c].bytes += trailer.lengthClass[c].bytes;
        }
    }
    // Printed after a failed playback too, so the counts gathered up to the failure are still
    // shown before the error text and status 1.
    PrintStats(stats);
    return ok ? 0 : Fail(file, argv[1]);
}
