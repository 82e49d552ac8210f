// Paragraphs that DrawTextW wraps in a 60 mm box, printed through the probe printer: the PDF
// holds every line of each, Japanese and Chinese broken between ideographs with no line
// starting with 。、」！, Thai between its words, and a word longer than the box across lines.
#include <gtest/gtest.h>
#include <win/codepage.h>
#include <win/gditext.h>
#include <win/wstring.h>

#include <string>
#include <vector>

#include "PrintedPage.h"

namespace orv::test::wrapped {
namespace {

struct Paragraph {
    const char* name;
    const char16_t* face;
    const char16_t* text;
    int top;  // millimetres from the printable area's top
};

const Paragraph kParagraphs[] = {
    {"japanese", u"Noto Sans CJK JP", u"今日は晴れです。明日も「東京」へ行きます。週末は雨が降るそうです、残念ですね！", 10},
    {"chinese", u"Noto Sans CJK SC", u"我们在北京。你好！欢迎光临，今天天气很好，我们去公园散步吧。", 60},
    {"thai", u"Loma", u"ภาษาไทยง่ายนิดเดียวเขียนได้อ่านได้ฟังได้พูดได้ภาษาไทยง่ายนิดเดียว", 110},
    {"latin", u"Liberation Sans", u"A pneumonoultramicroscopicsilicovolcanoconiosispneumonoultramicroscopic case.", 160},
};

constexpr int kLeftMm = 20, kWidthMm = 60, kHeightMm = 45;

int Units(HDC dc, int mm) { return MulDiv(mm * 10, GetDeviceCaps(dc, LOGPIXELSY), 254); }

void DrawPage(HDC dc) {
    SetBkMode(dc, TRANSPARENT);
    for (const Paragraph& p : kParagraphs) {
        HFONT font = CreateFontW(-MulDiv(12, GetDeviceCaps(dc, LOGPIXELSY), 72), 0, 0, 0, FW_NORMAL, 0, 0, 0,
                                 DEFAULT_CHARSET, 0, 0, 0, 0, p.face);
        HGDIOBJ old = SelectObject(dc, font);
        RECT box{Units(dc, kLeftMm), Units(dc, p.top), Units(dc, kLeftMm + kWidthMm), Units(dc, p.top + kHeightMm)};
        DrawTextW(dc, p.text, -1, &box, DT_WORDBREAK | DT_NOPREFIX);
        SelectObject(dc, old);
        DeleteObject(font);
    }
}

int PrintWrappedRole(const std::string& role, const std::vector<std::string>&) {
    if (role != "print-wrapped-paragraphs") return -1;
    return PrintOneProbePage(u"Wrapped paragraphs", DrawPage);
}

const bool g_wrappedRoles = RegisterRolePlayer(PrintWrappedRole);

class WrappedParagraph : public PrintedPageTest {};

TEST_F(WrappedParagraph, EveryLinePrintsBrokenWhereItsScriptBreaksLines) {
    ASSERT_NO_FATAL_FAILURE(Print("print-wrapped-paragraphs", "wrapped"));
    shownDpi = dpi;
    const std::string kNoLineStart[] = {"。", "、", "」", "！", "，"};
    for (const Paragraph& p : kParagraphs) {
        SCOPED_TRACE(p.name);
        auto units = [&](int mm) { return MulDiv(mm * 10, dpi, 254); };
        // A little past the box on each side: whatever ink a line drew there is read too.
        const std::string read =
            TextIn({units(kLeftMm - 2), units(p.top - 2), units(kLeftMm + kWidthMm + 10), units(p.top + kHeightMm)});
        std::vector<std::string> lines;
        std::string joined;
        for (size_t at = 0, end; at < read.size(); at = end + 1) {
            end = std::min(read.find('\n', at), read.size());
            std::string line = read.substr(at, end - at);
            std::erase(line, '\f');
            if (line.empty()) continue;
            lines.push_back(line);
            joined += line;
        }
        std::string typed = WideToUtf8(p.text);
        std::erase(typed, ' ');
        std::erase(joined, ' ');
        EXPECT_EQ(joined, typed) << "the whole paragraph, as pdftotext reads it:\n" << read;
        EXPECT_GE(lines.size(), 3u) << read;
        for (const std::string& line : lines)
            for (const std::string& closing : kNoLineStart)
                EXPECT_NE(line.rfind(closing, 0), 0u) << "a line starts with " << closing << ":\n" << read;
    }
}

}  // namespace
}  // namespace orv::test::wrapped
