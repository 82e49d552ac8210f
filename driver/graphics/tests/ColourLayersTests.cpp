// Glyphs of layers printed in colour: a face made here from an outline face, with COLR and
// CPAL tables laid into its table directory by hand, whose emoji are layers of its letters'
// outlines in a palette's colours (one half transparent, one the text's own colour). A line of
// them is printed by a copy of this program through the spooler's printer and drawn with the
// same calls on a memory DC here: each layer shows in its colour in every picture of the page,
// the PDF draws them as vectors (no image), each glyph's form written once, and its text gives
// the line back as typed. A face whose layer tables are damaged draws its glyphs as their plain
// outlines and is named once. The same face with an sbix table in their place prints its
// smiley as a picture and its apple, a JPEG it does not draw, as its plain outline.
#include <gtest/gtest.h>
#include <win/codepage.h>
#include <win/file.h>
#include <win/gditext.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "PrintedPage.h"

namespace orv::test::layers {
namespace {

// The smiley twice, so that its form is seen written once.
const char16_t kLine[] = u"Paid \U0001F600 \U0001F34F \U0001F600";
const char kLineUtf8[] = "Paid \U0001F600 \U0001F34F \U0001F600";
const char16_t kFace[] = u"Layer Test Face";
constexpr int kLeft = 150, kSize = 200, kTop = 300, kRowHeight = 300;
// The line in dark green, then in black; then the emoji turned by 30 degrees in dark green.
constexpr COLORREF kGreenText = RGB(0, 120, 0);
RECT Row(int row) { return {kLeft, kTop + row * kRowHeight, kLeft + 1400, kTop + row * kRowHeight + 260}; }
// The emoji of a row, past "Paid " (some 2.1 ems).
RECT Emoji(int row) { return {kLeft + 430, kTop + row * kRowHeight, kLeft + 1400, kTop + row * kRowHeight + 260}; }
constexpr RECT kTurned{kLeft, kTop + 2 * kRowHeight, kLeft + 1400, kTop + 2 * kRowHeight + 800};
const char16_t kTurnedText[] = u"\U0001F34F \U0001F600";

// Colours of the palette: the smiley's face yellow, the apple red under a half-transparent
// blue bar. The smiley's mouth takes the text's colour.
constexpr uint8_t kYellow[3] = {250, 200, 0}, kRed[3] = {220, 0, 0}, kBlue[3] = {0, 0, 255};

void Put16(std::string& b, size_t at, uint32_t v) {
    if (b.size() < at + 2) b.resize(at + 2);
    b[at] = char(v >> 8), b[at + 1] = char(v);
}
void Put32(std::string& b, size_t at, uint32_t v) {
    if (b.size() < at + 4) b.resize(at + 4);
    for (int k = 0; k < 4; ++k) b[at + size_t(k)] = char(v >> (24 - 8 * k));
}
uint32_t U16(const std::string& b, size_t at) {
    return at + 2 <= b.size() ? uint32_t(uint8_t(b[at])) << 8 | uint8_t(b[at + 1]) : 0;
}
uint32_t U32(const std::string& b, size_t at) { return U16(b, at) << 16 | U16(b, at + 2); }

// The glyph of a character of the first Windows Unicode (3, 1) format 4 subtable of a cmap.
uint32_t GlyphOf(const std::string& cmap, uint32_t ch) {
    for (size_t i = 0; i < U16(cmap, 2); ++i) {
        const size_t record = 4 + 8 * i;
        if (U16(cmap, record) != 3 || U16(cmap, record + 2) != 1) continue;
        const size_t sub = U32(cmap, record + 4);
        if (U16(cmap, sub) != 4) continue;
        const size_t segments = U16(cmap, sub + 6) / 2;
        const size_t ends = sub + 14, starts = ends + 2 * segments + 2, deltas = starts + 2 * segments,
                     ranges = deltas + 2 * segments;
        for (size_t k = 0; k < segments; ++k) {
            if (ch > U16(cmap, ends + 2 * k) || ch < U16(cmap, starts + 2 * k)) continue;
            const uint32_t range = U16(cmap, ranges + 2 * k);
            if (range == 0) return (ch + U16(cmap, deltas + 2 * k)) & 0xFFFF;
            const uint32_t glyph = U16(cmap, ranges + 2 * k + range + 2 * (ch - U16(cmap, starts + 2 * k)));
            return glyph ? (glyph + U16(cmap, deltas + 2 * k)) & 0xFFFF : 0;
        }
    }
    return 0;
}

// A PNG of a yellow disc `side` pixels across, clear outside it.
std::string DiscPng(int side) {
    std::vector<uint8_t> rgba(size_t(side) * side * 4, 0);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            const double dx = x + 0.5 - side / 2.0, dy = y + 0.5 - side / 2.0;
            if (dx * dx + dy * dy > side * side / 4.0) continue;
            uint8_t* p = &rgba[(size_t(y) * side + x) * 4];
            p[0] = kYellow[0], p[1] = kYellow[1], p[2] = kYellow[2], p[3] = 255;
        }
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = png_uint_32(side), image.height = png_uint_32(side), image.format = PNG_FORMAT_RGBA;
    png_alloc_size_t size = 0;
    png_image_write_to_memory(&image, nullptr, &size, 0, rgba.data(), 0, nullptr);
    std::string png(size, '\0');
    if (!png_image_write_to_memory(&image, png.data(), &size, 0, rgba.data(), 0, nullptr)) return "";
    png.resize(size);
    return png;
}

enum class Colour { Layers, DamagedLayers, Pictures };

// The colour face, written as `path`: Liberation Sans renamed, its cmap given a (3, 10)
// format 12 subtable mapping the emoji to base glyphs (those of "@" and "#"), and
// - for Layers, COLR and CPAL tables making the smiley a yellow "O" under a "-" in the text's
//   colour, the apple a red "O" under a half-transparent blue "I";
// - for DamagedLayers, the same but COLR's last layer names a colour past the palette;
// - for Pictures, an sbix table of one strike of 64 pixels an em: the smiley a PNG of a yellow
//   disc, the apple a JPEG.
bool MakeColourFace(const std::string& path, Colour colour, std::string& why) {
    std::ifstream in("/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf", std::ios::binary);
    const std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (file.size() < 12) return why = "the outline face could not be read", false;
    std::map<std::string, std::string> tables;
    for (size_t i = 0; i < U16(file, 4); ++i) {
        const size_t record = 12 + 16 * i;
        const size_t at = U32(file, record + 8), length = U32(file, record + 12);
        if (at + length > file.size()) return why = "a table of the outline face lies outside it", false;
        tables[file.substr(record, 4)] = file.substr(at, length);
    }
    // Renamed, so that it is asked for as itself: the same lengths, the records stay.
    RenameInFace(tables["name"], "Liberation Sans", "Layer Test Face");
    RenameInFace(tables["name"], "LiberationSans", "LayerTestFaces");
    // Embedding allowed (editable), so that the job carries the face to the converter.
    Put16(tables["OS/2"], 8, 8);

    const std::string& cmap = tables["cmap"];
    const uint32_t at = GlyphOf(cmap, '@'), hash = GlyphOf(cmap, '#'), o = GlyphOf(cmap, 'O'),
                   bar = GlyphOf(cmap, 'I'), minus = GlyphOf(cmap, '-');
    if (!at || !hash || !o || !bar || !minus) return why = "the outline face lacks a glyph the layers need", false;
    // The new cmap: the old (3, 1) subtable as it is, and a (3, 10) one of format 12 that maps
    // the printable ASCII characters as it does and the emoji to their base glyphs.
    std::vector<std::pair<uint32_t, uint32_t>> groups;
    for (uint32_t ch = 0x20; ch < 0x7F; ++ch)
        if (uint32_t g = GlyphOf(cmap, ch)) groups.push_back({ch, g});
    groups.push_back({0x1F34F, hash});
    groups.push_back({0x1F600, at});
    size_t old = 0;
    for (size_t i = 0; i < U16(cmap, 2); ++i)
        if (U16(cmap, 4 + 8 * i) == 3 && U16(cmap, 6 + 8 * i) == 1) old = U32(cmap, 8 + 8 * i);
    const std::string format4 = cmap.substr(old, U16(cmap, old + 2));
    std::string newCmap;
    Put16(newCmap, 0, 0), Put16(newCmap, 2, 2);
    Put16(newCmap, 4, 3), Put16(newCmap, 6, 1), Put32(newCmap, 8, 20);
    Put16(newCmap, 12, 3), Put16(newCmap, 14, 10), Put32(newCmap, 16, uint32_t(20 + format4.size()));
    newCmap += format4;
    const size_t f12 = newCmap.size();
    Put16(newCmap, f12, 12), Put16(newCmap, f12 + 2, 0), Put32(newCmap, f12 + 4, uint32_t(16 + 12 * groups.size()));
    Put32(newCmap, f12 + 8, 0), Put32(newCmap, f12 + 12, uint32_t(groups.size()));
    for (size_t i = 0; i < groups.size(); ++i) {
        Put32(newCmap, f12 + 16 + 12 * i, groups[i].first);
        Put32(newCmap, f12 + 20 + 12 * i, groups[i].first);
        Put32(newCmap, f12 + 24 + 12 * i, groups[i].second);
    }
    tables["cmap"] = newCmap;

    // COLR: two base glyphs in glyph order, four layers.
    struct Base {
        uint32_t glyph, first;
    };
    std::vector<Base> bases{{at, 0}, {hash, 2}};
    std::sort(bases.begin(), bases.end(), [](const Base& a, const Base& b) { return a.glyph < b.glyph; });
    std::string colr;
    Put16(colr, 0, 0), Put16(colr, 2, 2), Put32(colr, 4, 14), Put32(colr, 8, 26), Put16(colr, 12, 4);
    for (size_t i = 0; i < 2; ++i)
        Put16(colr, 14 + 6 * i, bases[i].glyph), Put16(colr, 16 + 6 * i, bases[i].first), Put16(colr, 18 + 6 * i, 2);
    const uint32_t layers[4][2] = {{o, 0}, {minus, 0xFFFF}, {o, 1}, {bar, colour == Colour::DamagedLayers ? 3u : 2u}};
    for (size_t i = 0; i < 4; ++i) Put16(colr, 26 + 4 * i, layers[i][0]), Put16(colr, 28 + 4 * i, layers[i][1]);
    tables["COLR"] = colr;
    // CPAL: one palette of three colours, each blue, green, red, alpha.
    std::string cpal;
    Put16(cpal, 0, 0), Put16(cpal, 2, 3), Put16(cpal, 4, 1), Put16(cpal, 6, 3), Put32(cpal, 8, 14), Put16(cpal, 12, 0);
    for (const uint8_t* c : {kYellow, kRed, kBlue}) cpal += {char(c[2]), char(c[1]), char(c[0]), char(c == kBlue ? 128 : 255)};
    tables["CPAL"] = cpal;
    if (colour == Colour::Pictures) {
        tables.erase("COLR"), tables.erase("CPAL");
        // Header, one strike at 12: its size, resolution, then the offsets of the glyphs'
        // records and of their end, from the strike's start.
        const uint32_t glyphs = U16(tables["maxp"], 4);
        std::string sbix;
        Put16(sbix, 0, 1), Put16(sbix, 2, 1), Put32(sbix, 4, 1), Put32(sbix, 8, 12);
        Put16(sbix, 12, 64), Put16(sbix, 14, 72);
        std::map<uint32_t, std::string> records;
        auto record = [](int16_t x, int16_t y, const char* type, const std::string& data) {
            std::string r;
            Put16(r, 0, uint16_t(x)), Put16(r, 2, uint16_t(y));
            return r + std::string(type, 4) + data;
        };
        records[at] = record(4, -8, "png ", DiscPng(56));
        records[hash] = record(0, 0, "jpg ", "\xFF\xD8\xFF\xD9");
        const size_t strike = 12, start = strike + 4 + 4 * (size_t(glyphs) + 1);
        sbix.resize(start);
        for (uint32_t g = 0; g <= glyphs; ++g) {
            Put32(sbix, strike + 4 + 4 * g, uint32_t(sbix.size() - strike));
            if (auto found = records.find(g); found != records.end()) sbix += found->second;
        }
        tables["sbix"] = sbix;
    }

    // The file: the directory in tag order, each table on four bytes with its checksum, and
    // the whole file's checksum in head.
    std::string out;
    const size_t count = tables.size();
    size_t entrySelector = 0;
    while ((size_t(2) << entrySelector) <= count) ++entrySelector;
    Put32(out, 0, 0x00010000), Put16(out, 4, uint32_t(count)), Put16(out, 6, 16u << entrySelector);
    Put16(out, 8, uint32_t(entrySelector)), Put16(out, 10, uint32_t(count * 16 - (16u << entrySelector)));
    Put16(tables["head"], 8, 0), Put16(tables["head"], 10, 0);
    auto checksum = [](const std::string& bytes) {
        uint32_t sum = 0;
        for (size_t k = 0; k < bytes.size(); k += 4) {
            uint32_t word = 0;
            for (size_t j = 0; j < 4; ++j) word = word << 8 | (k + j < bytes.size() ? uint8_t(bytes[k + j]) : 0);
            sum += word;
        }
        return sum;
    };
    size_t data = 12 + 16 * count, i = 0, headAt = 0;
    out.resize(data);
    for (const auto& [tag, bytes] : tables) {
        const size_t record = 12 + 16 * i++;
        out.replace(record, 4, tag);
        Put32(out, record + 4, checksum(bytes)), Put32(out, record + 8, uint32_t(data));
        Put32(out, record + 12, uint32_t(bytes.size()));
        if (tag == "head") headAt = data;
        out += bytes;
        out.resize((out.size() + 3) & ~size_t(3), '\0');
        data = out.size();
    }
    Put32(out, headAt + 8, 0xB1B0AFBA - checksum(out));
    std::ofstream(path, std::ios::binary) << out;
    return true;
}

// The face's file; the printing copy is told it by the environment.
std::string FaceFile() {
    const char* path = std::getenv("ORV_LAYERED_FACE");
    return path ? path : "";
}

void DrawLine(HDC dc, const RECT& box, COLORREF colour, const char16_t* text = kLine, int escapement = 0) {
    HFONT font = CreateFontW(-kSize, 0, escapement, escapement, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, kFace);
    HGDIOBJ old = SelectObject(dc, font);
    SetTextColor(dc, colour);
    TextOutW(dc, box.left, box.bottom - 60, text, int(std::char_traits<char16_t>::length(text)));
    SelectObject(dc, old);
    DeleteObject(font);
}

void DrawPage(HDC dc) {
    SetTextAlign(dc, TA_BASELINE);
    SetBkMode(dc, TRANSPARENT);
    const std::u16string face = ToWindowsPathW(FaceFile());
    AddFontResourceExW(face.c_str(), FR_PRIVATE, nullptr);
    DrawLine(dc, Row(0), kGreenText);
    DrawLine(dc, Row(1), RGB(0, 0, 0));
    // Its first glyph leans back to the left of its origin: the origin is well inside the box.
    DrawLine(dc, {kTurned.left + 200, kTurned.top, kTurned.right, kTurned.bottom}, kGreenText, kTurnedText, 300);
    RemoveFontResourceExW(face.c_str(), FR_PRIVATE, nullptr);
}

int PrintLayersRole(const std::string& role, const std::vector<std::string>&) {
    if (role != "print-colour-layers") return -1;
    return PrintOneProbePage(u"Colour layers", DrawPage);
}

const bool g_layersRoles = RegisterRolePlayer(PrintLayersRole);

struct Hue {
    const char* what;
    int r, g, b;
};
constexpr Hue kYellowHue{"the smiley's yellow", kYellow[0], kYellow[1], kYellow[2]};
constexpr Hue kRedHue{"the apple's red", kRed[0], kRed[1], kRed[2]};
// The half-transparent blue over white, and over the red.
constexpr Hue kBlueOnWhite{"the blue bar laid over white", 127, 127, 255};
constexpr Hue kBlueOnRed{"the blue bar laid over the red", 110, 0, 127};
constexpr Hue kMouth{"the smiley's mouth in the text's green", 0, 120, 0};

class ColourLayers : public PrintedPageTest {
protected:
    static int Near(const Picture& p, const RECT& box, const Hue& hue) {
        int n = 0;
        for (int y = box.top; y < box.bottom; ++y)
            for (int x = box.left; x < box.right; ++x) {
                int c[3];
                p.At(x, y, c);
                n += std::abs(c[0] - hue.r) < 30 && std::abs(c[1] - hue.g) < 30 && std::abs(c[2] - hue.b) < 30;
            }
        return n;
    }
    void PrintWithFace(Colour colour, const std::string& name) {
        std::string why;
        const std::string face = machine.Root() + "/colour-face.ttf";
        ASSERT_TRUE(MakeColourFace(face, colour, why)) << why;
        setenv("ORV_LAYERED_FACE", face.c_str(), 1);
        PrintPage("print-colour-layers", DrawPage, name);
        unsetenv("ORV_LAYERED_FACE");
    }
    // How many times `what` is told in the converter's output.
    size_t ToldByConverter(const std::string& what) {
        int status = -1;
        const std::string out = Shell(std::string(ORV_VT2PDF) + " -o '" + pdf + ".again.pdf' '" + spool + "' 2>&1", &status);
        EXPECT_EQ(status, 0) << out;
        size_t told = 0;
        for (size_t at = out.find(what); at != std::string::npos; at = out.find(what, at + 1)) ++told;
        return told;
    }
    // How many times each reader's text of the page holds the line as typed.
    void ExpectLineReadBack(const std::string& file, size_t times) {
        for (const char* command :
             {"pdftotext -raw -enc UTF-8 -f 1 -l 1 '%s' -", "mutool draw -q -F txt -o - '%s' 1"}) {
            char line[1024];
            std::snprintf(line, sizeof line, command, file.c_str());
            int status = -1;
            const std::string out = Shell(line, &status);
            ASSERT_EQ(status, 0) << out;
            size_t lines = 0;
            for (size_t at = out.find(kLineUtf8); at != std::string::npos; at = out.find(kLineUtf8, at + 1)) ++lines;
            EXPECT_EQ(lines, times) << line << " gave:\n" << out;
        }
    }
};

TEST_F(ColourLayers, ALineOfLayeredGlyphsPrintsInItsColoursAsVectorsAndReadsBackAsTyped) {
    ASSERT_NO_FATAL_FAILURE(PrintWithFace(Colour::Layers, "colour-layers"));
    Show("rows", {kLeft, kTop, kLeft + 1400, kTop + 2 * kRowHeight});
    Show("turned", kTurned);
    std::vector<std::pair<std::string, const Picture*>> all = Printed();
    all.push_back({"the memory DC", &memory});
    for (const auto& [name, picture] : all) {
        SCOPED_TRACE(name);
        for (int row = 0; row < 2; ++row) {
            const RECT box = OnPaper(Row(row));
            for (const Hue& hue : {kYellowHue, kRedHue, kBlueOnWhite, kBlueOnRed})
                EXPECT_GT(Near(*picture, box, hue), 100) << "row " << row << ": no " << hue.what;
        }
        // The mouth takes the text's colour: green on the green line, none on the black one.
        EXPECT_GT(Near(*picture, OnPaper(Emoji(0)), kMouth), 100);
        EXPECT_LT(Near(*picture, OnPaper(Emoji(1)), kMouth), 10);
        for (const Hue& hue : {kYellowHue, kRedHue, kBlueOnWhite, kMouth})
            EXPECT_GT(Near(*picture, OnPaper(kTurned), hue), 100) << "no " << hue.what << " on the turned line";
    }
    // Vectors, not pictures: no image at all; a form for each glyph in each colour of the text
    // its layers take (every layer of a plain letter does, none of the apple's): "Paid" twice,
    // the smiley twice, the apple once, however often each is drawn.
    int status = -1;
    std::string out = Shell("pdfimages -list '" + pdf + "' | tail -n +3", &status);
    ASSERT_EQ(status, 0) << out;
    EXPECT_EQ(out, "");
    out = Shell("qpdf --qdf --object-streams=disable '" + pdf + "' - | grep -c '/Subtype /Form'", &status);
    EXPECT_EQ(out, "11\n");
    ExpectLineReadBack(pdf, 2);

    // A document kept to PDF 1.3, which has no transparency, shows the blue laid on white.
    const std::string level13 = pdf + ".13.pdf";
    out = Shell(std::string(ORV_VT2PDF) + " --pdf-level 1.3 -o '" + level13 + "' '" + spool + "'", &status);
    ASSERT_EQ(status, 0) << out;
    out = Shell("qpdf --qdf --object-streams=disable '" + level13 + "' - | grep -c '/ca '", &status);
    EXPECT_EQ(out, "0\n");
    out = Shell("pdftoppm -r " + std::to_string(dpi) + " -f 1 -l 1 '" + level13 + "' '" + level13 + "'", &status);
    ASSERT_EQ(status, 0) << out;
    Picture flat;
    ASSERT_TRUE(ReadPpm(level13 + "-1.ppm", flat));
    for (const Hue& hue : {kYellowHue, kRedHue, kBlueOnWhite})
        EXPECT_GT(Near(flat, OnPaper(Row(0)), hue), 100) << "no " << hue.what << " at PDF 1.3";
}

TEST_F(ColourLayers, AFaceWithDamagedLayersDrawsPlainOutlinesNamesItselfOnceAndKeepsTheText) {
    ASSERT_NO_FATAL_FAILURE(PrintWithFace(Colour::DamagedLayers, "damaged-layers"));
    Show("rows", {kLeft, kTop, kLeft + 1400, kTop + 2 * kRowHeight});
    EXPECT_EQ(ToldByConverter("Layer Test Face"), 1u);
    std::vector<std::pair<std::string, const Picture*>> all = Printed();
    all.push_back({"the memory DC", &memory});
    for (const auto& [name, picture] : all) {
        SCOPED_TRACE(name);
        // No colour of the palette, but the glyphs' own outlines in the text's colours.
        for (const Hue& hue : {kYellowHue, kRedHue, kBlueOnWhite})
            EXPECT_LT(Near(*picture, OnPaper(Row(0)), hue), 10) << hue.what;
        EXPECT_GT(InkIn(*picture, OnPaper(Emoji(1))), 1000) << "the emoji's plain outlines";
    }
    ExpectLineReadBack(pdf, 2);
}

TEST_F(ColourLayers, AFaceOfSbixPicturesPrintsThemOnceAndAKindNotDrawnAsItsOutline) {
    ASSERT_NO_FATAL_FAILURE(PrintWithFace(Colour::Pictures, "sbix-pictures"));
    Show("rows", {kLeft, kTop, kLeft + 1400, kTop + 2 * kRowHeight});
    Show("turned", kTurned);
    // The apple's JPEG is told once, naming the face.
    EXPECT_EQ(ToldByConverter("Layer Test Face"), 1u);
    std::vector<std::pair<std::string, const Picture*>> all = Printed();
    all.push_back({"the memory DC", &memory});
    for (const auto& [name, picture] : all) {
        SCOPED_TRACE(name);
        // The disc, and the apple's outline in the text's colour: green, then black.
        constexpr Hue kBlack{"black", 0, 0, 0};
        for (int row = 0; row < 2; ++row) {
            EXPECT_GT(Near(*picture, OnPaper(Emoji(row)), kYellowHue), 1000) << "row " << row << ": no yellow disc";
            EXPECT_GT(Near(*picture, OnPaper(Emoji(row)), row == 0 ? kMouth : kBlack), 500)
                << "row " << row << ": no outline of the apple";
        }
        EXPECT_GT(Near(*picture, OnPaper(kTurned), kYellowHue), 1000) << "no yellow disc on the turned line";
    }
    // The smiley is placed five times, written once.
    int status = -1;
    const std::string out = Shell("pdfimages -list '" + pdf + "' | tail -n +3 | awk '$3 == \"image\" { print $11 }' | sort | uniq -c", &status);
    ASSERT_EQ(status, 0) << out;
    EXPECT_EQ(out.substr(out.find_first_not_of(' '), 2), "5 ") << out;
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
    ExpectLineReadBack(pdf, 2);
}

}  // namespace
}  // namespace orv::test::layers
