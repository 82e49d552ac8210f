// Emoji in a face that lacks them, printed by a copy of this program through the spooler's
// printer and drawn with the same calls on a memory DC here: each is drawn by a face that has
// it (a colour face first), never as the box of a character no face has, on the
// memory DC, in each reader's picture of the PDF and in the preview's; and the PDF's text
// gives them back. The pictures go side by side into the machine root as emoji-<case>.png.
#include <gtest/gtest.h>
#include <win/gditext.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "PrintedPage.h"

namespace orv::test::emoji {
namespace {

// A character no face has (the last of the private use planes): its picture is the box.
constexpr char32_t kNoFace = U'\U0010FFFD';
// The last (a droplet shown as text) is in no colour face: an outline face draws it.
const std::u32string kEmoji = U"\u2705\U0001F600\U0001F44D\U0001F3FD\U0001F468\U0001F469\U0001F467\U0001F322";
constexpr int kCell = 160, kTop = 200, kLeft = 150;
const char16_t kLine[] = u"Paid \u2705 \U0001F600 \U0001F44D\U0001F3FD \U0001F468\u200D\U0001F469\u200D\U0001F467";
constexpr RECT kLineBox{150, 420, 1500, 560};

std::u16string Utf16(char32_t c) {
    if (c < 0x10000) return std::u16string(1, char16_t(c));
    c -= 0x10000;
    return {char16_t(0xD800 + (c >> 10)), char16_t(0xDC00 + (c & 0x3FF))};
}

// The cell of the k-th character: the box first, then the emoji.
RECT Cell(int k) { return {kLeft + k * kCell, kTop, kLeft + (k + 1) * kCell, kTop + kCell}; }

void DrawPage(HDC dc) {
    SetTextAlign(dc, TA_BASELINE);
    SetBkMode(dc, TRANSPARENT);
    HFONT font = CreateFontW(-100, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, u"Arial");
    HGDIOBJ old = SelectObject(dc, font);
    for (int k = 0; k <= int(kEmoji.size()); ++k) {
        const std::u16string s = Utf16(k == 0 ? kNoFace : kEmoji[size_t(k) - 1]);
        TextOutW(dc, Cell(k).left + 20, Cell(k).bottom - 40, s.c_str(), int(s.size()));
    }
    const std::u16string line = kLine;
    TextOutW(dc, kLineBox.left + 20, kLineBox.bottom - 40, line.c_str(), int(line.size()));
    SelectObject(dc, old);
    DeleteObject(font);
}

int PrintEmojiRole(const std::string& role, const std::vector<std::string>&) {
    if (role != "print-emoji") return -1;
    return PrintOneProbePage(u"Emoji", DrawPage);
}

const bool g_emojiRoles = RegisterRolePlayer(PrintEmojiRole);

// How many pixels of two cells of a picture differ in darkness by more than a third.
int Differing(const Picture& p, const RECT& a, const RECT& b) {
    int differing = 0;
    for (int y = 0; y < a.bottom - a.top; ++y)
        for (int x = 0; x < a.right - a.left; ++x)
            differing += std::abs(p.Darkest(a.left + x, a.top + y) - p.Darkest(b.left + x, b.top + y)) > 85;
    return differing;
}

class EmojiFallback : public PrintedPageTest {};

TEST_F(EmojiFallback, EmojiArialLacksAreDrawnByAnOutlineFaceNotAsBoxes) {
    ASSERT_NO_FATAL_FAILURE(PrintPage("print-emoji", DrawPage, "emoji"));
    const RECT box = OnPaper(Cell(0));
    ASSERT_GT(InkIn(memory, box), 100) << "the memory DC drew no box for a character no face has";
    for (size_t k = 1; k <= kEmoji.size(); ++k) {
        SCOPED_TRACE("U+" + std::to_string(unsigned(kEmoji[k - 1])) + " (decimal)");
        const RECT cell = OnPaper(Cell(int(k)));
        ASSERT_GT(InkIn(memory, cell), 100) << "the memory DC drew nothing";
        ASSERT_GT(Differing(memory, cell, box), 200) << "the memory DC drew a box";
        for (const auto& [name, picture] : Printed()) {
            EXPECT_GT(InkIn(*picture, cell), 100) << name << " shows nothing";
            EXPECT_GT(Differing(*picture, cell, box), 200) << name << " shows a box";
        }
    }
    // The text layer gives them back as typed.
    for (char32_t c : kEmoji) {
        std::string utf8;
        if (c < 0x10000)
            utf8 = {char(0xE0 | (c >> 12)), char(0x80 | ((c >> 6) & 0x3F)), char(0x80 | (c & 0x3F))};
        else
            utf8 = {char(0xF0 | (c >> 18)), char(0x80 | ((c >> 12) & 0x3F)), char(0x80 | ((c >> 6) & 0x3F)),
                    char(0x80 | (c & 0x3F))};
        EXPECT_NE(text.find(utf8), std::string::npos) << "U+" << std::hex << unsigned(c) << " in " << text;
    }
    Show("cells", {Cell(0).left, Cell(0).top, Cell(int(kEmoji.size())).right, Cell(0).bottom});
    Show("line", kLineBox);
}

}  // namespace
}  // namespace orv::test::emoji
