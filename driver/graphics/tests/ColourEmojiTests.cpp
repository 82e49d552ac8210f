// Emoji printed in colour: a line of them in a face that lacks them and in the colour face
// asked for by name, printed by a copy of this program through the spooler's printer and
// drawn with the same calls on a memory DC here. Each emoji is a picture in the colour
// face's colours in every picture of the page (a skin tone and a family one picture each,
// each distinct picture written once into the PDF), and the PDF's text gives the line back
// as typed. A selector of the emoji or the text form chooses a picture or an outline. A
// colour face whose tables are damaged draws what it can and is named once.
#include <gtest/gtest.h>
#include <win/codepage.h>
#include <win/file.h>
#include <win/gditext.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "PrintedPage.h"

namespace orv::test::colour {
namespace {

const char16_t kLine[] = u"Paid \u2705 \U0001F600 \U0001F44D\U0001F3FD \U0001F468\u200D\U0001F469\u200D\U0001F467";
const char kLineUtf8[] = "Paid \u2705 \U0001F600 \U0001F44D\U0001F3FD \U0001F468\u200D\U0001F469\u200D\U0001F467";
constexpr int kLeft = 150, kSize = 100, kRows = 3, kRowHeight = 200, kTop = 300;
constexpr int kSmileys = 12;
// The face each row asks for: one that lacks emoji, the colour face by name, and the colour
// face made from the fixture (a damaged copy) when the case adds one.
const char16_t* const kFaces[kRows] = {u"Arial", u"Noto Color Emoji", u"Damaged EmojiSet"};

RECT Row(int row) {
    return {kLeft, kTop + row * kRowHeight, kLeft + 1600, kTop + row * kRowHeight + 150};
}
RECT SmileyRow() {
    return {kLeft, kTop + kRows * kRowHeight, kLeft + 1600, kTop + kRows * kRowHeight + 150};
}

// Pictures turned with their line: the tick, the smiley and the toned thumb at 30 degrees,
// from the bottom left corner of the box.
constexpr RECT kTurned{kLeft, kTop + 4 * kRowHeight, kLeft + 900, kTop + 4 * kRowHeight + 600};
const char16_t kTurnedText[] = u"\u2705 \U0001F600 \U0001F44D\U0001F3FD";

void DrawLine(HDC dc, const char16_t* face, const RECT& box, const std::u16string& text, int escapement = 0) {
    HFONT font = CreateFontW(-kSize, 0, escapement, escapement, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, face);
    HGDIOBJ old = SelectObject(dc, font);
    TextOutW(dc, box.left, box.bottom - 40, text.c_str(), int(text.size()));
    SelectObject(dc, old);
    DeleteObject(font);
}

// The fixture's file, when the case made one; the printing copy is told it by the environment.
std::string Fixture() {
    const char* path = std::getenv("ORV_DAMAGED_EMOJI_FACE");
    return path ? path : "";
}

void DrawPage(HDC dc) {
    SetTextAlign(dc, TA_BASELINE);
    SetBkMode(dc, TRANSPARENT);
    const std::string fixture = Fixture();
    const std::u16string wide = fixture.empty() ? u"" : ToWindowsPathW(fixture);
    if (!fixture.empty()) AddFontResourceExW(wide.c_str(), FR_PRIVATE, nullptr);
    for (int row = 0; row < (fixture.empty() ? 2 : 3); ++row) DrawLine(dc, kFaces[row], Row(row), kLine);
    std::u16string smileys;
    for (int i = 0; i < kSmileys; ++i) smileys += u"\U0001F600";
    if (fixture.empty()) DrawLine(dc, u"Arial", SmileyRow(), smileys);
    if (fixture.empty()) DrawLine(dc, u"Arial", kTurned, kTurnedText, 300);
    if (!fixture.empty()) RemoveFontResourceExW(wide.c_str(), FR_PRIVATE, nullptr);
}

int PrintColourRole(const std::string& role, const std::vector<std::string>&) {
    if (role != "print-colour-emoji") return -1;
    return PrintOneProbePage(u"Colour emoji", DrawPage);
}

const bool g_colourRoles = RegisterRolePlayer(PrintColourRole);

// Colours of the colour face's pictures, as every picture of the page shows them.
struct Hue {
    const char* what;
    int r, g, b;
};
constexpr Hue kHues[] = {
    {"the green of the tick", 125, 170, 65},
    {"the yellow of the smiley", 250, 205, 50},
    {"the medium skin tone of the thumb", 190, 145, 105},
};

// Characters with an emoji form, each followed by a selector of its presentation or by
// none, in a face that has outlines of some: a row of its own each, the character first,
// and the colour face's picture of the character further along the row to compare with.
struct Presented {
    const char16_t* text;
    size_t units;  // drawn in the colour face: the character, with the selector of its emoji form
    bool colour;   // a picture of the colour face; else an outline
};
const Presented kPresented[] = {
    {u"\u263A\uFE0F smile", 2, true},
    {u"\u2764\uFE0F heart", 2, true},
    {u"\u2714\uFE0F check", 2, true},
    {u"1\uFE0F\u20E3 keycap", 3, true},
    {u"\u00A9\uFE0F copyright", 2, true},
    {u"\U0001F600\uFE0E grin", 2, false},
    {u"\u263A smile", 1, false},
};
constexpr int kPresentedStep = 160, kPictureAt = 900;

RECT PresentedRow(size_t k) {
    return {kLeft, kTop + int(k) * kPresentedStep, kLeft + 1200, kTop + int(k) * kPresentedStep + 150};
}
// The box of the row's character from where it is drawn, as wide as the colour face's
// pictures (`share` of it).
RECT PresentedCell(size_t k, int at, double share = 1) {
    const RECT row = PresentedRow(k);
    return {at, row.top, at + int(kSize * 5 / 4 * share), row.bottom};
}

void DrawPresented(HDC dc) {
    SetTextAlign(dc, TA_BASELINE);
    SetBkMode(dc, TRANSPARENT);
    for (size_t k = 0; k < std::size(kPresented); ++k) {
        const std::u16string text = kPresented[k].text;
        DrawLine(dc, u"Arial", PresentedRow(k), text);
        RECT picture = PresentedRow(k);
        picture.left = kPictureAt;
        DrawLine(dc, u"Noto Color Emoji", picture, text.substr(0, kPresented[k].units));
    }
}

int PrintPresentedRole(const std::string& role, const std::vector<std::string>&) {
    if (role != "print-presented-emoji") return -1;
    return PrintOneProbePage(u"Presented emoji", DrawPresented);
}

const bool g_presentedRoles = RegisterRolePlayer(PrintPresentedRole);

class ColourEmoji : public PrintedPageTest {
protected:
    // The stretches of a box's columns that hold colour (a pixel far from grey): the tick,
    // the smiley and the toned thumb of the line (the family is grey), each one.
    static std::vector<std::pair<int, int>> ColourRuns(const Picture& p, const RECT& box) {
        std::vector<bool> coloured(size_t(box.right - box.left), false);
        for (int x = box.left; x < box.right; ++x)
            for (int y = box.top; y < box.bottom && !coloured[size_t(x - box.left)]; ++y) {
                int c[3];
                p.At(x, y, c);
                coloured[size_t(x - box.left)] = std::max({c[0], c[1], c[2]}) - std::min({c[0], c[1], c[2]}) > 60;
            }
        std::vector<std::pair<int, int>> runs;
        for (int x = 0; x < int(coloured.size()); ++x) {
            if (!coloured[size_t(x)]) continue;
            // Gaps of a few pixels inside one picture do not part it.
            if (!runs.empty() && x - runs.back().second <= 4)
                runs.back().second = x + 1;
            else
                runs.push_back({x, x + 1});
        }
        return runs;
    }
    // Of the pixels of two boxes of a picture that are not white in either, the share that
    // differ by more than a third in some colour.
    static double Unlike(const Picture& p, const RECT& a, const RECT& b) {
        int marked = 0, differing = 0;
        for (int y = 0; y < a.bottom - a.top; ++y)
            for (int x = 0; x < a.right - a.left; ++x) {
                int c[3], d[3];
                p.At(a.left + x, a.top + y, c);
                p.At(b.left + x, b.top + y, d);
                if (std::min({c[0], c[1], c[2], d[0], d[1], d[2]}) > 230) continue;
                ++marked;
                differing += std::abs(c[0] - d[0]) > 85 || std::abs(c[1] - d[1]) > 85 || std::abs(c[2] - d[2]) > 85;
            }
        return marked ? double(differing) / marked : 0;
    }
    // Pixels of a box near a colour.
    static int Near(const Picture& p, const RECT& box, const Hue& hue) {
        int n = 0;
        for (int y = box.top; y < box.bottom; ++y)
            for (int x = box.left; x < box.right; ++x) {
                int c[3];
                p.At(x, y, c);
                n += std::abs(c[0] - hue.r) < 40 && std::abs(c[1] - hue.g) < 40 && std::abs(c[2] - hue.b) < 40;
            }
        return n;
    }
    static constexpr const char* kReaders[2] = {"pdftotext -raw -enc UTF-8 -f 1 -l 1 '%s' -",
                                                 "mutool draw -q -F txt -o - '%s' 1"};
    // Each reader's text of the page.
    void ReadText(std::string (&text)[2]) {
        for (int r = 0; r < 2; ++r) {
            char line[1024];
            std::snprintf(line, sizeof line, kReaders[r], pdf.c_str());
            int status = -1;
            text[r] = Shell(line, &status);
            ASSERT_EQ(status, 0) << line << " gave:\n" << text[r];
        }
    }
    // How many times each reader's text of the page holds the line as typed.
    void ExpectLineReadBack(size_t times) {
        std::string text[2];
        ASSERT_NO_FATAL_FAILURE(ReadText(text));
        for (int r = 0; r < 2; ++r) {
            const std::string& out = text[r];
            size_t lines = 0;
            for (size_t at = out.find(kLineUtf8); at != std::string::npos; at = out.find(kLineUtf8, at + 1)) ++lines;
            EXPECT_EQ(lines, times) << kReaders[r] << " gave:\n" << out;
        }
    }
    // The images the page places (pdfimages' rows of type "image"), and how many objects they are.
    void CountImages(int& placed, int& written) {
        int status = -1;
        const std::string out = Shell("pdfimages -list '" + pdf + "'", &status);
        ASSERT_EQ(status, 0) << out;
        std::istringstream rows(out);
        std::string row;
        std::set<std::string> objects;
        placed = 0;
        while (std::getline(rows, row)) {
            std::istringstream fields(row);
            std::string page, number, type, width, height, color, comp, bpc, enc, interp, object;
            if (!(fields >> page >> number >> type >> width >> height >> color >> comp >> bpc >> enc >> interp >>
                  object) ||
                type != "image")
                continue;
            ++placed;
            objects.insert(object);
        }
        written = int(objects.size());
    }
};

TEST_F(ColourEmoji, ALineOfEmojiPrintsInColourInEveryPictureAndReadsBackAsTyped) {
    unsetenv("ORV_DAMAGED_EMOJI_FACE");
    ASSERT_NO_FATAL_FAILURE(PrintPage("print-colour-emoji", DrawPage, "colour-emoji"));
    Show("rows", {kLeft, kTop, kLeft + 1600, kTop + 3 * kRowHeight + 150});
    std::vector<std::pair<std::string, const Picture*>> all = Printed();
    all.push_back({"the memory DC", &memory});
    for (int row = 0; row < 2; ++row) {
        const RECT box = OnPaper(Row(row));
        for (const auto& [name, picture] : all) {
            SCOPED_TRACE(name + ", the line in " + orv::WideToUtf8(kFaces[row]));
            // The tick, the smiley and the thumb with its tone: three pictures in colour, the
            // thumb's tone no swatch of its own and the family no three yellow figures.
            EXPECT_EQ(ColourRuns(*picture, box).size(), 3u);
            for (const Hue& hue : kHues) EXPECT_GT(Near(*picture, box, hue), 100) << "no " << hue.what;
        }
    }
    for (const auto& [name, picture] : all)
        for (const Hue& hue : kHues)
            EXPECT_GT(Near(*picture, OnPaper(kTurned), hue), 100)
                << name << ": no " << hue.what << " on the turned line";
    Show("turned", kTurned);
    // Each line places four pictures (the family one), the row of smileys and the turned line
    // one each; only the four distinct pictures are written.
    int placed = 0, written = 0;
    ASSERT_NO_FATAL_FAILURE(CountImages(placed, written));
    EXPECT_EQ(placed, 2 * 4 + kSmileys + 3);
    EXPECT_EQ(written, 4);
    ExpectLineReadBack(2);

    // A document kept to PDF 1.3, which has no soft masks, shows the pictures laid on white.
    int status = -1;
    const std::string level13 = pdf + ".13.pdf";
    std::string out = Shell(std::string(ORV_VT2PDF) + " --pdf-level 1.3 -o '" + level13 + "' '" + spool + "'", &status);
    ASSERT_EQ(status, 0) << out;
    out = Shell("pdfimages -list '" + level13 + "'", &status);
    EXPECT_EQ(out.find("smask"), std::string::npos) << out;
    out = Shell("pdftoppm -r " + std::to_string(dpi) + " -f 1 -l 1 '" + level13 + "' '" + level13 + "'", &status);
    ASSERT_EQ(status, 0) << out;
    Picture flat;
    ASSERT_TRUE(ReadPpm(level13 + "-1.ppm", flat));
    EXPECT_EQ(ColourRuns(flat, OnPaper(Row(0))).size(), 3u);
    for (const Hue& hue : kHues) EXPECT_GT(Near(flat, OnPaper(Row(0)), hue), 100) << "no " << hue.what << " at PDF 1.3";
}

// The selector after a character chooses its face in every picture of the page: the emoji
// form a picture of the colour face, though Arial's stand-in has an outline of the smile,
// the copyright sign and the digit; the text form and no selector an outline. Either reader
// gives each row back as typed, selectors included.
TEST_F(ColourEmoji, ASelectorOfPresentationChoosesAPictureOrAnOutlineAndReadsBackAsTyped) {
    ASSERT_NO_FATAL_FAILURE(PrintPage("print-presented-emoji", DrawPresented, "presented-emoji"));
    std::vector<std::pair<std::string, const Picture*>> all = Printed();
    all.push_back({"the memory DC", &memory});
    Show("rows", {kLeft, kTop, kLeft + 1200, PresentedRow(std::size(kPresented) - 1).bottom});
    std::string readers[2];
    ASSERT_NO_FATAL_FAILURE(ReadText(readers));
    for (size_t k = 0; k < std::size(kPresented); ++k) {
        const Presented& row = kPresented[k];
        const std::string typed = orv::WideToUtf8(row.text);
        SCOPED_TRACE(typed);
        const RECT drawn = OnPaper(PresentedCell(k, kLeft)), picture = OnPaper(PresentedCell(k, kPictureAt));
        for (const auto& [name, p] : all) {
            const double unlike = Unlike(*p, drawn, picture);
            if (row.colour)
                EXPECT_LT(unlike, 0.2) << name << ": not the colour face's picture";
            else
                EXPECT_GT(unlike, 0.5) << name << ": the colour face's picture, not an outline";
            EXPECT_GT(InkIn(*p, OnPaper(PresentedCell(k, kLeft, 0.4))), 100) << name << " drew nothing";
        }
        for (int r = 0; r < 2; ++r)
            EXPECT_NE(readers[r].find(typed), std::string::npos) << kReaders[r] << " gave:\n" << readers[r];
    }
}

// A copy of the colour face cut to the line's characters (hb-subset), named "Damaged
// EmojiSet", whose CBDT table the directory says is a quarter as long as it is: the pictures of
// the later glyphs lie outside it. It may be embedded, so that the job carries it.
std::string MakeDamagedFace(const std::string& folder) {
    const std::string whole = folder + "/subset.ttf", damaged = folder + "/damaged-emoji.ttf";
    int status = -1;
    const std::string out = Shell("hb-subset /usr/share/fonts/truetype/noto/NotoColorEmoji.ttf --text='" +
                                      std::string(kLineUtf8) + "' -o '" + whole + "'",
                                  &status);
    EXPECT_EQ(status, 0) << out;
    std::ifstream in(whole, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.size() < 12) return "";
    RenameInFace(bytes, "Noto Color Emoji", "Damaged EmojiSet");
    RenameInFace(bytes, "NotoColorEmoji", "DamagedEmojiSe");
    const auto u32 = [&](size_t at) {
        return uint32_t(uint8_t(bytes[at])) << 24 | uint32_t(uint8_t(bytes[at + 1])) << 16 |
               uint32_t(uint8_t(bytes[at + 2])) << 8 | uint8_t(bytes[at + 3]);
    };
    const size_t tables = size_t(uint8_t(bytes[4])) << 8 | uint8_t(bytes[5]);
    bool cut = false;
    for (size_t i = 0; i < tables && 12 + 16 * (i + 1) <= bytes.size(); ++i) {
        const size_t record = 12 + 16 * i;
        // Embedding allowed (editable), so that the job carries the face to the converter.
        if (bytes.compare(record, 4, "OS/2") == 0 && u32(record + 8) + 10 <= bytes.size())
            bytes[u32(record + 8) + 8] = 0, bytes[u32(record + 8) + 9] = 8;
        if (bytes.compare(record, 4, "CBDT") != 0) continue;
        const uint32_t quarter = 4 + (u32(record + 12) - 4) / 4;
        for (int k = 0; k < 4; ++k) bytes[record + 12 + k] = char(quarter >> (24 - 8 * k));
        cut = true;
    }
    EXPECT_TRUE(cut) << "the subset has no CBDT table";
    std::ofstream(damaged, std::ios::binary) << bytes;
    return damaged;
}

TEST_F(ColourEmoji, AFaceWithDamagedPicturesDrawsWhatItCanNamesItselfOnceAndKeepsTheText) {
    const std::string face = MakeDamagedFace(machine.Root());
    ASSERT_FALSE(face.empty());
    setenv("ORV_DAMAGED_EMOJI_FACE", face.c_str(), 1);
    ASSERT_NO_FATAL_FAILURE(PrintPage("print-colour-emoji", DrawPage, "damaged-emoji"));
    unsetenv("ORV_DAMAGED_EMOJI_FACE");
    Show("rows", {kLeft, kTop, kLeft + 1600, kTop + 3 * kRowHeight + 150});
    // The converter said which face, once.
    int status = -1;
    const std::string out = Shell(std::string(ORV_VT2PDF) + " -o '" + pdf + ".again.pdf' '" + spool + "'", &status);
    ASSERT_EQ(status, 0) << out;
    size_t told = 0;
    for (size_t at = out.find("Damaged EmojiSet"); at != std::string::npos; at = out.find("Damaged EmojiSet", at + 1))
        ++told;
    EXPECT_EQ(told, 1u) << out;
    // Its row keeps every picture it could draw, and a box where the picture is damaged: ink
    // and colour both, and fewer pictures in colour than the whole face's rows.
    std::vector<std::pair<std::string, const Picture*>> all = Printed();
    all.push_back({"the memory DC", &memory});
    const RECT damagedRow = OnPaper(Row(2));
    for (const auto& [name, picture] : all) {
        SCOPED_TRACE(name);
        EXPECT_EQ(ColourRuns(*picture, OnPaper(Row(0))).size(), 3u) << "the rows of the whole face";
        const size_t coloured = ColourRuns(*picture, damagedRow).size();
        EXPECT_GE(coloured, 1u);
        EXPECT_LT(coloured, 3u);
        EXPECT_GT(InkIn(*picture, damagedRow),
                  InkIn(*picture, OnPaper({kLeft, Row(2).top, kLeft + 200, Row(2).bottom})) + 200)
            << "nothing drawn past the line's first word";
    }
    // The text of every row is whole.
    ExpectLineReadBack(3);
}

}  // namespace
}  // namespace orv::test::colour
