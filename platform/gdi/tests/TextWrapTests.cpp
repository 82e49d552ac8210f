// DrawText with DT_WORDBREAK breaks each script's paragraphs where its readers break lines:
// Thai and Khmer between dictionary words, Chinese and Japanese between ideographs but never
// before 。」！ nor after 「, a word longer than the line between its characters. DT_CALCRECT
// answers the height of those lines, and the lines drawn are those lines.
#include <algorithm>
#include <win/gditext.h>

#include <string>
#include <vector>

#include "RasterTestSupport.h"

namespace {

using orv::test::Canvas;

struct Paragraph {
    const char* what;
    const char16_t* face;
    const char16_t* pieces;  // the text, '|' where a line may break; spaces hang at a piece's end
    const char16_t* room;    // the box is as wide as this text
};

const Paragraph kParagraphs[] = {
    {"thai", u"Noto Sans Thai", u"ภาษา|ไทย|ง่าย|นิด|เดียว |เขียน|ได้", u"ภาษาไทยง่าย"},
    {"japanese", u"Noto Sans CJK JP", u"今|日|は|晴|れ|で|す。|明|日|も|「東|京」|へ|行|き|ま|す。", u"今日は晴れです"},
    {"chinese", u"Noto Sans CJK SC", u"我|们|在|北|京。|你|好！|欢|迎|光|临。", u"我们在北京"},
    {"khmer", u"Noto Sans Khmer", u"ភាសាខ្មែរ|គឺជា|ភាសាផ្លូវការ", u"ភាសាផ្លូវការ"},
    {"long word", u"Liberation Sans", u"A |pneumonoultramicroscopicsilicovolcanoconiosis |case", u"pneumonoultra"},
    {"mixed", u"Liberation Sans", u"Thai |ภาษา|ไทย |and |日|本|語 |text", u"Thai ภาษา"},
};

LONG Width(HDC dc, const std::u16string& text) {
    SIZE size{};
    GetTextExtentPoint32W(dc, text.data(), int(text.size()), &size);
    return size.cx;
}

std::u16string Trimmed(std::u16string text) {
    while (!text.empty() && text.back() == u' ') text.pop_back();
    return text;
}

// The lines a reader expects: as many pieces as fit on each; a piece too wide for a line of
// its own is cut between its characters.
std::vector<std::u16string> ExpectedLines(HDC dc, const std::u16string& pieces, LONG room) {
    std::vector<std::u16string> lines;
    std::u16string line;
    size_t from = 0;
    while (from <= pieces.size()) {
        const size_t bar = std::min(pieces.find(u'|', from), pieces.size());
        std::u16string piece = pieces.substr(from, bar - from);
        from = bar + 1;
        if (!line.empty() && Width(dc, Trimmed(line + piece)) > room) {
            lines.push_back(Trimmed(line));
            line.clear();
        }
        while (line.empty() && Width(dc, Trimmed(piece)) > room) {
            size_t fit = 1;
            while (Width(dc, piece.substr(0, fit + 1)) <= room) ++fit;
            lines.push_back(piece.substr(0, fit));
            piece.erase(0, fit);
        }
        line += piece;
    }
    lines.push_back(line);
    return lines;
}

TEST(TextWrap, ParagraphsOfEveryScriptWrapWhereTheirReadersBreakLines) {
    constexpr int kWide = 400, kHigh = 400;
    for (const Paragraph& p : kParagraphs) {
        SCOPED_TRACE(p.what);
        Canvas wrapped(kWide, kHigh, 24), byLine(kWide, kHigh, 24);
        HFONT font = CreateFontW(-24, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, NONANTIALIASED_QUALITY, 0,
                                 p.face);
        SelectObject(wrapped.Dc(), font);
        SelectObject(byLine.Dc(), font);
        HDC dc = wrapped.Dc();
        TEXTMETRICW tm{};
        GetTextMetricsW(dc, &tm);
        std::u16string text = p.pieces;
        std::erase(text, u'|');
        const LONG room = Width(dc, p.room);
        const std::vector<std::u16string> lines = ExpectedLines(dc, p.pieces, room);
        ASSERT_GE(lines.size(), 3u) << "a paragraph that needs several lines";

        RECT calc{10, 10, 10 + room, 10};
        const int height = DrawTextW(dc, text.c_str(), -1, &calc, DT_WORDBREAK | DT_CALCRECT | DT_NOPREFIX);
        EXPECT_EQ(height, tm.tmHeight * LONG(lines.size()));
        EXPECT_EQ(calc.bottom, 10 + height);
        LONG widest = 0;
        for (const auto& line : lines) widest = std::max(widest, Width(dc, line));
        EXPECT_EQ(calc.right, 10 + widest) << "as wide as the widest line";

        RECT box{10, 10, 10 + room, kHigh};
        DrawTextW(dc, text.c_str(), -1, &box, DT_WORDBREAK | DT_NOPREFIX | DT_NOCLIP);
        for (size_t i = 0; i < lines.size(); ++i) {
            RECT one{10, 10 + tm.tmHeight * LONG(i), 10 + room, kHigh};
            DrawTextW(byLine.Dc(), lines[i].c_str(), -1, &one, DT_SINGLELINE | DT_NOPREFIX | DT_NOCLIP);
        }
        int differ = 0, inked = 0;
        for (int y = 0; y < kHigh; ++y)
            for (int x = 0; x < kWide; ++x) {
                differ += wrapped.Color(x, y) != byLine.Color(x, y);
                inked += wrapped.Color(x, y) != RGB(255, 255, 255);
            }
        EXPECT_GT(inked, 100);
        EXPECT_EQ(differ, 0) << "the lines drawn are the lines expected:\n" << wrapped.Picture() << byLine.Picture();
        SelectObject(wrapped.Dc(), GetStockObject(SYSTEM_FONT));
        SelectObject(byLine.Dc(), GetStockObject(SYSTEM_FONT));
        DeleteObject(font);
    }
}

// A mnemonic stays on the letter it marks when the line it is on is not the first.
TEST(TextWrap, AMnemonicOnALaterLineUnderlinesItsLetter) {
    Canvas wrapped(200, 80, 24), byLine(200, 80, 24);
    HFONT font = CreateFontW(-16, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, NONANTIALIASED_QUALITY, 0,
                             u"Liberation Sans");
    SelectObject(wrapped.Dc(), font);
    SelectObject(byLine.Dc(), font);
    TEXTMETRICW tm{};
    GetTextMetricsW(wrapped.Dc(), &tm);
    const LONG room = Width(wrapped.Dc(), u"Save the");
    RECT box{0, 0, room, 80};
    DrawTextW(wrapped.Dc(), u"Save the &file now", -1, &box, DT_WORDBREAK);
    RECT first{0, 0, room, 80}, second{0, tm.tmHeight, room, 80};
    DrawTextW(byLine.Dc(), u"Save the", -1, &first, DT_SINGLELINE);
    DrawTextW(byLine.Dc(), u"&file now", -1, &second, DT_SINGLELINE);
    EXPECT_EQ(wrapped.Picture(), byLine.Picture());
    SelectObject(wrapped.Dc(), GetStockObject(SYSTEM_FONT));
    SelectObject(byLine.Dc(), GetStockObject(SYSTEM_FONT));
    DeleteObject(font);
}

}  // namespace
