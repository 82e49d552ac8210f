// Writes spool files for tests, fuzz seeds and tools: every record form (each length
// code, codec bytes, compressed payloads), format versions 1 to 12, back-pointer and
// TRAILEREND trailers, and tables of contents in the old layout and formats 2 to 5.
#pragma once

#include <win/printdc.h>
#include <string>
#include <vector>

#include "ByteStream.h"
#include "VtFormat.h"

namespace vt::test {

using Bytes = std::vector<BYTE>;

// A payload assembled field by field, little-endian.
class Payload {
public:
    Payload() = default;
    explicit Payload(bool unicode) : unicode_(unicode) {}
    Payload& U8(unsigned v);
    Payload& U16(unsigned v);
    Payload& I16(int v) { return U16(static_cast<WORD>(v)); }
    Payload& U32(DWORD v);
    Payload& F32(float v);
    Payload& Rect(SRECT r);
    Payload& Rect(int l, int t, int r, int b) { return Rect(SRECT{SHORT(l), SHORT(t), SHORT(r), SHORT(b)}); }
    Payload& Point(int x, int y) { return I16(x).I16(y); }
    Payload& Raw(const Bytes& b);
    Payload& Zeros(size_t n) { return Raw(Bytes(n, 0)); }
    // A string with its terminator in the file's text width (UTF-16 in a Unicode file).
    Payload& Str(const std::string& ascii);
    Payload& Narrow(const std::string& text);  // 8-bit, with terminator
    // Text in full: UTF-16 in a Unicode file, else in the ANSI code page; with terminator.
    Payload& Text(const std::u16string& text);
    const Bytes& bytes() const { return out_.data(); }
    operator const Bytes&() const { return out_.data(); }

private:
    ByteWriter out_;
    bool unicode_ = false;
};

class VtBuilder {
public:
    enum Form { kAuto, kByte, kWord, kLong };
    enum Trailer { kTrailerAuto, kTrailerChain, kTrailerEnd };

    explicit VtBuilder(DWORD version = 12, bool unicode = true, WORD driverVersion = 512);

    bool unicode() const { return unicode_; }
    DWORD version() const { return version_; }
    Payload P() const { return Payload(unicode_); }
    DWORD Offset() const { return static_cast<DWORD>(bytes_.size()); }

    // One record; codec 0 stores the payload, 1..3 compress it. Returns its offset.
    DWORD Record(BYTE opcode, const Bytes& payload = {}, Form form = kAuto, int codec = 0);
    // A long-form header with the lengths given as they are (for lying files), then data.
    DWORD LongRecord(BYTE opcode, int codec, DWORD stored, DWORD unpacked, const Bytes& data);
    void Raw(const Bytes& bytes) { bytes_.insert(bytes_.end(), bytes.begin(), bytes.end()); }
    // Compresses with the codec's stream form (1 gzip, 2 raw deflate, 3 zlib window 12).
    static Bytes Compress(const Bytes& data, int codec);

    // Document framing; StartPage adds a page entry to the table of contents.
    DWORD StartDoc();
    DWORD StartPage(SHORT paper = 9, BYTE orientation = 1, SHORT width = 4960, SHORT height = 7016);
    void BlankPage();
    DWORD EndPage() { return Record(VTOP_ENDPAGE); }
    void EndDoc() {
        Record(VTOP_ENDDOC);
        Record(VTOP_END);
    }

    // Frequent records.
    DWORD Brush(DWORD id, DWORD style, DWORD color);
    DWORD Font(DWORD id, const std::string& face, LONG height = -100, BYTE charset = 0);
    DWORD FontFile(DWORD id, const Bytes& data);
    DWORD StateDelta(WORD flags, const Bytes& fields);
    DWORD PathEx(BYTE opcode, const std::vector<std::vector<POINTS>>& subpaths, BYTE subpathFlags = 0x0B);
    DWORD TextRunWide(int x, int y, const std::u16string& text, const std::vector<SHORT>& widths);
    DWORD TextState(DWORD fontId);

    // The trailer: table of contents, names, font aliases, then TRAILEREND (version 9
    // and later) or the back-pointer chain. Records of the trailer go in `extra` first.
    VtToc toc;
    int tocFormat = 5;  // 0: the layout of format versions 1..4; 2..5
    std::string docName = "Test document";
    std::u16string docNameText;  // when set, the document name in any script instead
    std::string moduleName = "TESTAPP";
    std::string printToFile;
    std::vector<std::pair<std::string, std::string>> aliases;
    std::vector<std::pair<BYTE, Bytes>> extraTrailer;
    Bytes Finish(Trailer trailer = kTrailerAuto);
    Bytes TocPayload() const;

    // Writes the finished bytes to a native path.
    static void Save(const std::string& nativePath, const Bytes& bytes);

private:
    Bytes bytes_;
    DWORD version_;
    bool unicode_;
    DWORD startDoc_ = 0;
};

// A small complete job for fixtures: two pages with a brush, a font, a state, a path, a
// text run, a clip and a bitmap; compressed records when `codec` is not 0.
Bytes SampleJob(DWORD version, bool unicode, int codec, VtBuilder::Trailer trailer = VtBuilder::kTrailerAuto);

}  // namespace vt::test
