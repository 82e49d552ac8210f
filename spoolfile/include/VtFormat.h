// The spool-file format "VANE": opcodes, record descriptors and the parsed forms of the
// records. Files are little-endian and unaligned; every record is parsed field by field
// with bounds checks into the native structures below, never cast.
#pragma once

#include <win/types.h>

#include <string>
#include <vector>

enum VtOpcode : BYTE {
    VTOP_END = 0,
    VTOP_VERSION = 1,
    VTOP_STARTDOC = 2,
    VTOP_ENDDOC = 3,
    VTOP_STARTPAGE = 5,
    VTOP_ENDPAGE = 6,
    VTOP_BRUSH = 7,
    VTOP_FONTFILE_OLD = 8,
    VTOP_FONT = 9,
    VTOP_CLIPRESET = 10,
    VTOP_CLIPPATH = 11,
    VTOP_CLIPRECTS = 12,
    VTOP_STATE = 13,
    VTOP_PATBLT = 14,
    VTOP_STROKEPATH = 15,
    VTOP_FILLPATH = 16,
    VTOP_STROKEFILLPATH = 17,
    VTOP_DIB = 18,
    VTOP_TEXTSTATE = 19,
    VTOP_TEXT = 20,
    VTOP_TOC = 21,
    VTOP_AUXNAME = 22,
    VTOP_DOCNAME = 23,
    VTOP_MODULENAME = 24,
    VTOP_APPDATA_OLD = 25,
    VTOP_SHAPE = 26,
    VTOP_DDB = 27,
    VTOP_FONTFILE = 28,
    VTOP_PRINTTOFILE = 29,
    VTOP_TEXTRUN = 30,
    VTOP_JPEG = 31,
    VTOP_PATCH = 32,
    VTOP_CLIPPATHEX = 33,
    VTOP_STROKEPATHEX = 34,
    VTOP_FILLPATHEX = 35,
    VTOP_STROKEFILLPATHEX = 36,
    VTOP_TRAILEREND = 38,
    VTOP_STATEDELTA = 39,
    VTOP_FONTALIASES = 40,
    VTOP_SAVECLIP = 41,
    VTOP_RESTORECLIP = 42,
    VTOP_APPDATA = 43,
    VTOP_STARTPAGE_EX = 44,
    VTOP_STRINGTABLE = 45,
    VTOP_FONTREF = 46,
    // No record has this opcode or any above it (nor 4 and 37): a new record takes it and
    // moves this mark one on. Tests that need an opcode no reader knows take it too.
    VTOP_FIRST_FREE = 47,
};

// "VTOP_TEXT" for a known opcode, "(none)" for the unused ones.
const char* VtOpcodeName(unsigned opcode);

// The records the object scan reads: brushes, fonts, embedded font files and font aliases.
inline bool VtIsObjectRecord(BYTE op) {
    return op == VTOP_BRUSH || op == VTOP_FONTFILE_OLD || op == VTOP_FONT || op == VTOP_FONTFILE ||
           op == VTOP_FONTALIASES || op == VTOP_FONTREF;
}

// An installed face named instead of carried (VTOP_FONTREF), written behind the font record
// it serves; readers that do not know the record take that record's face by its name, as
// they always did. Payload: the font record's id (u32), the face's member of its file
// (u32), the file's device, inode and size (u64 each), its modification and status change
// times (i64 nanoseconds), the hash of the face's data (u64), the face's name (u16 count,
// then as many UTF-16 units, at most 64). Bytes beyond are for later fields.
struct VtFontReference {
    DWORD fontId = 0;
    DWORD faceIndex = 0;
    ULONGLONG device = 0, inode = 0, size = 0;
    LONGLONG modified = 0, changed = 0;
    ULONGLONG hash = 0;
    std::u16string face;
};
constexpr DWORD VT_FONTREF_HEAD_SIZE = 58;  // the fields before the name's units
constexpr WORD VT_FONTREF_MAX_FACE = 64;
// False, with what is wrong, for a payload shorter than its fields or a name too long.
bool ParseFontReference(const BYTE* data, size_t size, VtFontReference& reference, std::string& why);

constexpr DWORD VT_SIGNATURE = 0x454E4156u;            // "VANE"
constexpr DWORD VT_CONTAINER_SIGNATURE = 0x434E4156u;  // "VANC", a packed job container
constexpr DWORD VT_VERSION_MASK = 0x00FFFFFFu;
constexpr DWORD VT_VERSION_UNICODE = 0x80000000u;      // the file's strings are UTF-16
constexpr DWORD VT_ID_IS_OFFSET = 0x20000000u;         // object id bit: low 28 bits locate the record
constexpr DWORD VT_ID_OFFSET_MASK = 0x0FFFFFFFu;
constexpr DWORD VT_COLOR_STOCK = 0x80000000u;
constexpr DWORD VT_COLOR_RGB = 0x40000000u;

constexpr DWORD VT_DIB_HEAD_SIZE = 57;   // ROP, two rectangles, bitmap information header
constexpr DWORD VT_JPEG_HEAD_SIZE = 17;  // ROP, two rectangles

// Rectangles and points of spool records: 16-bit, device units.
struct SRECT {
    SHORT left, top, right, bottom;
};
#ifndef ORV_POINTS_DEFINED
#define ORV_POINTS_DEFINED
struct POINTS {
    SHORT x, y;
};
#endif

// Table of contents, format 5 (older layouts are converted to it when read).
constexpr DWORD VT_TOC_HEADER_SIZE = 52;
constexpr DWORD VT_TOC_PAGE_SIZE = 28;
constexpr DWORD VT_TOC_OFFSET_IDS = 0x01;   // every object id carries its record's offset
constexpr DWORD VT_TOC_ALL_DELETED = 0x02;  // every page of the job is deleted
constexpr BYTE VT_PAGE_DELETED = 0x02;

struct VtTocPage {
    DWORD offset = 0;  // start record of the page; 0 for a blank page
    SHORT paper = 0;
    BYTE orientation = 0;  // 1 portrait, 2 landscape
    BYTE flags = 0;
    SHORT paperWidth = 0;
    SHORT paperHeight = 0;
    SRECT printable{};
    SRECT content{};
};

struct VtToc {
    WORD format = 5;
    DWORD flags = 0;
    DWORD maxRecord = 0;  // largest unpacked record payload of the file
    DWORD brushes = 0;
    DWORD fonts = 0;
    DWORD fontFiles = 0;
    DWORD maxPoints = 0;
    DWORD maxRects = 0;
    WORD resolution = 0;
    SRECT portrait{};
    SRECT landscape{};
    std::vector<VtTocPage> pages;

    // The size of the table in the file: 52 + 28 x pages.
    size_t FileSize() const { return VT_TOC_HEADER_SIZE + VT_TOC_PAGE_SIZE * pages.size(); }
};

// A format-5 table; false when the bytes are short of what the header announces.
bool ParseToc5(const BYTE* data, size_t size, VtToc& toc);
void AppendToc5(const VtToc& toc, std::vector<BYTE>& out);

// The record being played. Handlers receive it with the payload read as the play asked.
struct VtRecord {
    BYTE opcode = 0;
    DWORD bytesRead = 0;      // payload bytes in the buffer
    DWORD bytesLeft = 0;      // stored payload bytes still in the file
    DWORD recordOffset = 0;   // file offset of the header
    DWORD payloadOffset = 0;  // file offset of the first payload byte
    BYTE* payload = nullptr;  // the reader's buffer; four zero bytes follow what was read
    BYTE codec = 0;           // 0 stored
    DWORD unpackedLength = 0;
    DWORD storedLength = 0;
    BYTE lengthClass = 0;  // 0 one byte, 1 two bytes, 2 four bytes
};

struct VtOpcodeStats {
    struct Pair {
        DWORD count;
        DWORD bytes;
    };
    Pair opcode[256];
    Pair lengthClass[3];
};

// Graphics state of VTOP_STATE and VTOP_STATEDELTA; each flag bit names a field.
enum : WORD {
    VT_STATE_LINECAP = 1u << 15,
    VT_STATE_LINEJOIN = 1u << 14,
    VT_STATE_MITER = 1u << 13,
    VT_STATE_PENWIDTH = 1u << 12,
    VT_STATE_PENCOLOR = 1u << 7,
    VT_STATE_MIX = 1u << 6,
    VT_STATE_PENWIDTH_SHORT = 1u << 5,
    VT_STATE_DASH = 1u << 4,
    VT_STATE_BRUSH = 1u << 3,
    VT_STATE_MIX2 = 1u << 2,
    VT_STATE_FILLMODE = 1u << 1,
    VT_STATE_DASHLENGTHS = 1u << 0,
    // Came later than the others: its field follows them all, so that a reader that knows
    // nothing of it reads every other field and stops before it.
    VT_STATE_FILLBACKMODE = 1u << 8,
};

// The most dash and gap lengths a state carries.
constexpr int kVtMaxDashLengths = 16;
// Background modes, of text and of hatched fills.
constexpr BYTE kVtTransparent = 1, kVtOpaque = 2;

struct VtState {
    WORD flags = 0;
    BYTE lineCap = 0;
    BYTE lineJoin = 0;
    float miterLimit = 0;
    WORD penWidth = 0;
    DWORD penColor = 0;
    BYTE mix = 0;
    BYTE penWidthShort = 0;
    BYTE dash = 0;
    DWORD brush = 0;
    BYTE mix2 = 0;
    BYTE fillMode = 0;
    // A geometric pen's dashes and gaps in device units, dash first, as the line is drawn
    // (scaled with its width); none when the dash byte describes the line. The field: u8
    // count, then count u16 lengths.
    BYTE dashCount = 0;
    WORD dashLengths[kVtMaxDashLengths] = {};
    // What the gaps of a hatched fill show: 1 what lies beneath, 2 the brush's background
    // colour (the DC's background mode). The field: u8.
    BYTE fillBackMode = 0;
};

// Unpacks the flagged fields; `delta` selects the 16-bit flag word of VTOP_STATEDELTA.
bool UnpackState(const BYTE* data, size_t size, bool delta, VtState& state);

// The line period a dash byte describes, read from its most significant bit (0 bits dash,
// 1 bits gap): the lengths in bits of its dashes and gaps, dash first (the bits wrap
// around), a pattern that repeats within the byte given once. Answers their count, 0 for
// a solid line (0) and for no line (0xFF).
int VtDashRuns(BYTE dash, int runs[6]);

// Paths. VtPath (records 11, 15-17) starts with bounds and a u16 subpath count; VtPathEx
// (records 33-36) has no bounds and escapes counts above 253. Both parse into this form.
enum : BYTE {
    VT_SUBPATH_BEGIN = 0x01,
    VT_SUBPATH_END = 0x02,
    VT_SUBPATH_CLOSE = 0x08,
    VT_SUBPATH_BEZIER = 0x10,
};
struct VtSubpath {
    BYTE flags;
    DWORD first;  // index of its first point in VtPath::points
    DWORD count;
};
struct VtPath {
    SRECT bounds{};  // VtPath only
    BYTE flags = 0;  // bit 0: Bézier segments
    std::vector<VtSubpath> subpaths;
    std::vector<POINTS> points;
};
using VtPathEx = VtPath;

bool ParsePath(const BYTE* data, size_t size, VtPath& path);
bool ParsePathEx(const BYTE* data, size_t size, VtPathEx& path);

struct VtBrushEntry {
    DWORD id = 0;
    DWORD style = 0;  // 0 solid, 2 hatched, 3 pattern bitmap, 5 device-independent pattern
    DWORD color = 0;
    DWORD hatch = 0;
    DWORD background = 0;
    std::vector<BYTE> pattern;  // pattern brushes: header, colour table, bits
};

// VTOP_TEXTRUN.
enum : BYTE {
    VT_RUN_NARROW = 0x80,
    VT_RUN_WIDE = 0x40,
    VT_RUN_GLYPHS = 0x20,
    VT_RUN_GLYPH_TEXT = 0x10,  // with glyphs: each glyph's characters follow the advances
};
struct VtTextRun {
    BYTE flags = 0;
    std::string narrow;        // flag 0x80
    std::u16string wide;       // flag 0x40
    std::vector<WORD> glyphs;  // flag 0x20
    BYTE runCount = 0;
    POINTS ref{};
    std::vector<SHORT> narrowWidths;
    std::vector<SHORT> runWidths;
    // VT_RUN_GLYPH_TEXT: for each glyph the characters it stands for, in the order typed.
    std::vector<std::u16string> glyphText;
    // Not in the file: the places of the glyphs of shaped runs merged into this one that do
    // not follow one another along its baseline; empty when they all do.
    std::vector<POINTS> placed;
};
bool ParseTextRun(const BYTE* data, size_t size, VtTextRun& run);

// The bitmap structure of VTOP_DDB, parsed out of its 24 bytes; bits point into the payload.
struct VtBitmap {
    LONG type = 0, width = 0, height = 0, widthBytes = 0;
    WORD planes = 0, bitsPixel = 0;
    const BYTE* bits = nullptr;
    DWORD bitsSize = 0;
};
struct VtDdb {
    BYTE rop = 0;
    SRECT dest{}, src{};
    VtBitmap bitmap;
};
bool ParseDdb(const BYTE* data, size_t size, VtDdb& ddb);

struct VtBitmapInfoHeader {
    DWORD size = 0;
    LONG width = 0, height = 0;
    WORD planes = 0, bitCount = 0;
    DWORD compression = 0, sizeImage = 0;
    LONG xPelsPerMeter = 0, yPelsPerMeter = 0;
    DWORD clrUsed = 0, clrImportant = 0;
};
constexpr DWORD VT_BI_RLE8 = 1;
constexpr DWORD VT_BI_RLE4 = 2;

// Head of VTOP_DIB (and, without the header, VTOP_JPEG) in the order the graphics
// driver writes it: ROP, source rectangle (bitmap pixels), destination rectangle.
struct VtDibHead {
    BYTE rop = 0;
    SRECT src{}, dest{};
    VtBitmapInfoHeader header;
};
bool ParseBitmapHead(const BYTE* data, size_t size, VtDibHead& head, bool withHeader);
void WriteBitmapInfoHeader(const VtBitmapInfoHeader& header, BYTE out[40]);
// Colour-table bytes of a header: clrUsed entries, else 2^bitCount up to 8 bits.
uint64_t DibColorTableBytes(const VtBitmapInfoHeader& header);
// Bytes of one row of the plain image (DWORD-aligned); 0 for a width or depth that gives none.
uint64_t DibRowBytes(const VtBitmapInfoHeader& header);

struct VtPatBlt {
    BYTE rop = 0;
    SRECT rect{};
};
