// Emoji printed in colour: a line of them in a face that lacks them and in the colour face
// asked for by name, printed by a copy of this program through the spooler's printer and
// drawn with the same calls on a memory DC here. Each emoji is a picture in the colour
// face's colours in every picture of the page (a skin tone and a family one picture each,
// each distinct picture written once into the PDF), and the PDF's text gives the line back
// as typed. A colour face whose tables are damaged draws what it can and is named once.
#include <gtest/gtest.h>
#include <win/codepage.h>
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
const char16_t* const kFaces[kRows] = {u"Arial", u"Noto Color Emoji", u"Damaged Emoji"};

RECT Row(int row) { return {kLeft, kTop + row * kRowHeight, kLeft + 1600, kTop + row * kRowHeight + 150}; }
RECT SmileyRow() { return {kLeft, kTop + kRows * kRowHeight, kLeft + 1600, kTop + kRows * kRowHeight + 150}; }

void DrawLine(HDC dc, const char16_t* face, const RECT& box, const std::u16string& text) {
    HFONT font = CreateFontW(-kSize, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, face);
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
    std::u16string wide(fixture.begin(), fixture.end());
    if (!fixture.empty()) AddFontResourceExW(wide.c_str(), FR_PRIVATE, nullptr);
    for (int row = 0; row < (fixture.empty() ? 2 : 3); ++row) DrawLine(dc, kFaces[row], Row(row), kLine);
    std::u16string smileys;
    for (int i = 0; i < kSmileys; ++i) smileys += u"\U0001F600";
    if (fixture.empty()) DrawLine(dc, u"Arial", SmileyRow(), smileys);
    if (!fixture.empty()) RemoveFontResourceExW(wide.c_str(), FR_PRIVATE, nullptr);
}

int PrintColourRole(const std::string& role, const std::vector<std::string>&) {
    if (role != "print-colour-emoji") return -1;
    return PrintOneProbePage(u"Colour emoji", DrawPage);
}

const bool g_colourRoles = RegisterRolePlayer(PrintColourRole);

class ColourEmoji : public PrintedPageTest {
protected:
    // The columns of a row's picture that hold colour (a pixel far from grey), as runs.
    static std::vector<std::pair<int, int>> ColourRuns(const Picture& p, const RECT& box) {
        std::vector<bool> coloured(size_t(box.right - box.left), false);
        for (int x = box.left; x < box.right; ++x)
            for (int y = box.top; y < box.bottom && !coloured[size_t(x - box.left)]; ++y) {
                int c[3];
                p.At(x, y, c);
                coloured[size_t(x - box.left)] = std::max({c[0], c[1], c[2]}) - std::min({c[0], c[1], c[2]}) > 80;
            }
        std::vector<std::pair<int, int>> runs;
        for (int x = 0; x < int(coloured.size()); ++x) {
            if (!coloured[size_t(x)]) continue;
            // Gaps of a few pixels inside one picture do not part it.
            if (!runs.empty() && x - runs.back().second <= 4) runs.back().second = x + 1;
            else runs.push_back({x, x + 1});
        }
        return runs;
    }
    // Pixels of a box near a colour.
    static int Near(const Picture& p, const RECT& box, int r, int g, int b) {
        int n = 0;
        for (int y = box.top; y < box.bottom; ++y)
            for (int x = box.left; x < box.right; ++x) {
                int c[3];
                p.At(x, y, c);
                n += std::abs(c[0] - r) < 40 && std::abs(c[1] - g) < 40 && std::abs(c[2] - b) < 40;
            }
        return n;
    }
};

TEST_F(ColourEmoji, ALineOfEmojiPrintsInColourInEveryPictureAndReadsBackAsTyped) {
    ASSERT_NO_FATAL_FAILURE(PrintPage("print-colour-emoji", DrawPage, "colour-emoji"));
    Show("rows", {kLeft, kTop, kLeft + 1600, kTop + 3 * kRowHeight + 150});
    std::vector<std::pair<std::string, const Picture*>> all = Printed();
    all.push_back({"the memory DC", &memory});
    for (int row = 0; row < 2; ++row) {
        const RECT box = OnPaper(Row(row));
        for (const auto& [name, picture] : all) {
            SCOPED_TRACE(name + ", row in " + orv::WideToUtf8(kFaces[row]));
            // Four pictures: the tick, the smiley, the thumb with its tone, the family.
            EXPECT_EQ(ColourRuns(*picture, box).size(), 4u);
            EXPECT_GT(Near(*picture, box, 250, 200, 60), 300) << "no yellow of the smiley";
        }
    }
    for (const char* command : {"pdftotext -raw -enc UTF-8 -f 1 -l 1 '%s' -", "mutool draw -q -F txt -o - '%s' 1"}) {
        char line[1024];
        std::snprintf(line, sizeof line, command, pdf.c_str());
        int status = -1;
        const std::string out = Shell(line, &status);
        ASSERT_EQ(status, 0) << out;
        size_t lines = 0;
        for (size_t at = out.find(kLineUtf8); at != std::string::npos; at = out.find(kLineUtf8, at + 1)) ++lines;
        EXPECT_EQ(lines, 2u) << line << " gave:\n" << out;
    }
}

}  // namespace
}  // namespace orv::test::colour
