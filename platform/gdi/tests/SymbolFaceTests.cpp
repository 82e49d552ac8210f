// Symbol faces a program names but the system lacks (Symbol, Wingdings, Marlett): their
// codes are measured as the characters they show are drawn, by every call that measures, so
// that text placed by its widths lines up with what is drawn.
#include <gtest/gtest.h>
#include <win/gdi.h>

#include <string>

namespace {

struct Shown {
    const char16_t* face;
    BYTE code;
    char16_t character;  // what the code shows
};

TEST(SymbolFaces, CodesAreMeasuredAsTheCharactersTheyShow) {
    const Shown cases[] = {
        {u"Wingdings", 0xFC, u'\u2713'}, {u"Wingdings", 0xFD, u'\u2612'}, {u"WINGDINGS", 0x6C, u'\u25CF'},
        {u"Symbol", 'a', u'\u03B1'},     {u"Symbol", 0xE5, u'\u2211'},    {u"Marlett", 'r', u'\u2715'},
    };
    HDC dc = CreateCompatibleDC(nullptr);
    ASSERT_NE(dc, nullptr);
    for (const Shown& c : cases) {
        SCOPED_TRACE(std::string(c.face, c.face + std::char_traits<char16_t>::length(c.face)) + " " +
                     std::to_string(c.code));
        HFONT drawn = CreateFontW(-200, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, u"DejaVu Sans");
        HGDIOBJ old = SelectObject(dc, drawn);
        INT expected = 0;
        ASSERT_TRUE(GetCharWidth32W(dc, c.character, c.character, &expected));
        HFONT symbol = CreateFontW(-200, 0, 0, 0, FW_NORMAL, 0, 0, 0, SYMBOL_CHARSET, 0, 0, 0, 0, c.face);
        SelectObject(dc, symbol);
        DeleteObject(drawn);
        // Drawn from the face that stands in for the missing one.
        char16_t face[LF_FACESIZE] = {};
        GetTextFaceW(dc, LF_FACESIZE, face);
        EXPECT_EQ(std::u16string(face), u"DejaVu Sans");
        INT wide = 0, narrow = 0, wideF0 = 0;
        ASSERT_TRUE(GetCharWidth32W(dc, c.code, c.code, &wide));
        ASSERT_TRUE(GetCharWidth32W(dc, 0xF000u + c.code, 0xF000u + c.code, &wideF0));
        ASSERT_TRUE(GetCharWidthA(dc, c.code, c.code, &narrow));
        const char byte = char(c.code);
        SIZE extent{};
        ASSERT_TRUE(GetTextExtentPoint32A(dc, &byte, 1, &extent));
        EXPECT_EQ(wide, expected);
        EXPECT_EQ(wideF0, expected);
        EXPECT_EQ(narrow, expected);
        EXPECT_EQ(extent.cx, expected);
        ABC abc{};
        ASSERT_TRUE(GetCharABCWidthsW(dc, c.code, c.code, &abc));
        EXPECT_EQ(abc.abcA + LONG(abc.abcB) + abc.abcC, expected);
        SelectObject(dc, old);
        DeleteObject(symbol);
    }
    DeleteDC(dc);
}

}  // namespace
