// Where text breaks: lines by each script's rules (dictionaries for the scripts written without
// spaces, the CJK line-start and line-end rules), grapheme clusters and words; paragraphs
// wrapped to a width; and the plain breaks that stand in when the break data is missing.
#include <gtest/gtest.h>
#include <win/codepage.h>
#include <win/textbreaks.h>

#include <algorithm>
#include <string>
#include <vector>

namespace orv::test {
namespace {

using namespace orv::text;

// The text cut where it may break, the pieces joined with '|'.
std::u16string Cut(std::u16string_view text, const std::vector<size_t>& at) {
    std::u16string out;
    size_t from = 0;
    for (size_t to : at) {
        if (to == 0) continue;
        if (!out.empty()) out += u'|';
        out += text.substr(from, to - from);
        from = to;
    }
    return out;
}

std::u16string LinePieces(std::u16string_view text) {
    std::vector<size_t> at;
    for (const LineBreak& b : LineBreaks(text)) at.push_back(b.at);
    return Cut(text, at);
}

std::string Utf8(std::u16string_view text) { return WideToUtf8(std::u16string(text)); }

TEST(LineBreaks, EachScriptBreaksWhereItsReadersBreakLines) {
    struct Case {
        const char16_t* text;
        const char16_t* pieces;
    };
    const Case cases[] = {
        // Spaces hang at the end of the piece they follow; a hyphen is a break.
        {u"The quick brown", u"The |quick |brown"},
        {u"extraordinarily-long words", u"extraordinarily-|long |words"},
        // Thai, Lao, Khmer and Burmese have no spaces between words: a dictionary finds them.
        {u"ภาษาไทยง่ายนิดเดียว", u"ภาษา|ไทย|ง่าย|นิด|เดียว"},
        {u"ພາສາລາວແມ່ນ", u"ພາສາ|ລາວ|ແມ່ນ"},
        {u"ភាសាខ្មែរគឺជាភាសា", u"ភាសាខ្មែរ|គឺជា|ភាសា"},
        {u"မြန်မာစာသည်", u"မြန်မာ|စာ|သည်"},
        // Between any two ideographs or kana, but never before 。、」！ or a small kana, nor after 「.
        {u"今日は晴れです。明日も「東京」へ行きます、ね", u"今|日|は|晴|れ|で|す。|明|日|も|「東|京」|へ|行|き|ま|す、|ね"},
        {u"我们在北京。你好！", u"我|们|在|北|京。|你|好！"},
        {u"ちゃっと", u"ちゃっ|と"},
        // Scripts mixed on one line.
        {u"Price 100円です", u"Price |100|円|で|す"},
        {u"Thai ภาษาไทย and 日本", u"Thai |ภาษา|ไทย |and |日|本"},
    };
    for (const Case& c : cases) EXPECT_EQ(Utf8(LinePieces(c.text)), Utf8(c.pieces));
}

TEST(LineBreaks, LineSeparatorsAreMandatoryBreaks) {
    const std::vector<LineBreak> breaks = LineBreaks(u"one two\nthree\u2029");
    ASSERT_EQ(breaks.size(), 3u);
    EXPECT_EQ(breaks[0].at, 4u);
    EXPECT_FALSE(breaks[0].mandatory);
    EXPECT_EQ(breaks[1].at, 8u);
    EXPECT_TRUE(breaks[1].mandatory);
    EXPECT_EQ(breaks[2].at, 14u);
    EXPECT_TRUE(breaks[2].mandatory);
    EXPECT_TRUE(LineBreaks(u"").empty());
}

TEST(Graphemes, ClustersStayWhole) {
    struct Case {
        const char16_t* text;
        const char16_t* pieces;
    };
    const Case cases[] = {
        {u"e\u0301x", u"e\u0301|x"},                                   // a combining accent
        {u"👍🏽👨‍👩‍👧🇩🇪", u"👍🏽|👨‍👩‍👧|🇩🇪"},  // skin tone, family, flag
        {u"ก่า", u"ก่|า"},                                             // Thai tone mark on its consonant
        {u"किताब", u"कि|ता|ब"},                                        // Devanagari vowel signs
        {u"a\r\nb", u"a|\r\n|b"},
        {u"𝐀𝐁", u"𝐀|𝐁"},  // beyond U+FFFF: pairs stay whole
    };
    for (const Case& c : cases) {
        const std::u16string_view text = c.text;
        const std::vector<size_t> all = GraphemeBoundaries(text);
        ASSERT_EQ(all.front(), 0u);
        ASSERT_EQ(all.back(), text.size());
        EXPECT_EQ(Utf8(Cut(text, all)), Utf8(c.pieces));
        // Stepping through one at a time, from any unit, finds the same boundaries.
        for (size_t at = 0; at < text.size(); ++at) {
            const auto next = std::upper_bound(all.begin(), all.end(), at);
            EXPECT_EQ(NextGrapheme(text, at), *next) << Utf8(text) << " at " << at;
            EXPECT_EQ(PreviousGrapheme(text, at + 1), *std::prev(std::lower_bound(all.begin(), all.end(), at + 1)))
                << Utf8(text) << " at " << at + 1;
        }
        EXPECT_EQ(NextGrapheme(text, text.size()), text.size());
        EXPECT_EQ(PreviousGrapheme(text, 0), 0u);
    }
    EXPECT_EQ(GraphemeBoundaries(u""), std::vector<size_t>{0});
}

TEST(Words, WordsAreFoundInEveryScript) {
    std::vector<std::u16string> words;
    const std::u16string_view text = u"Hello, world 3.5 ภาษาไทยง่าย 東京へ";
    for (const Segment& s : Words(text))
        if (s.word) words.emplace_back(text.substr(s.first, s.end - s.first));
    const std::vector<std::u16string> expected = {u"Hello", u"world", u"3.5", u"ภาษา", u"ไทย", u"ง่าย", u"東京", u"へ"};
    EXPECT_EQ(words, expected);
}

TEST(Words, CaretMovesAndDoubleClicksByWords) {
    const std::u16string_view text = u"Hello, world ภาษาไทย";
    //                                 0     6 7    12 13  17  20
    EXPECT_EQ(NextWordStart(text, 0), 7u);
    EXPECT_EQ(NextWordStart(text, 3), 7u);
    EXPECT_EQ(NextWordStart(text, 7), 13u);
    EXPECT_EQ(NextWordStart(text, 13), 17u) << "the next Thai word, by the dictionary";
    EXPECT_EQ(NextWordStart(text, 17), text.size());
    EXPECT_EQ(PreviousWordStart(text, text.size()), 17u);
    EXPECT_EQ(PreviousWordStart(text, 17), 13u);
    EXPECT_EQ(PreviousWordStart(text, 13), 7u);
    EXPECT_EQ(PreviousWordStart(text, 9), 7u);
    EXPECT_EQ(PreviousWordStart(text, 7), 0u);
    EXPECT_EQ(PreviousWordStart(text, 0), 0u);

    const Segment thai = WordAt(text, 15);
    EXPECT_EQ(thai.first, 13u);
    EXPECT_EQ(thai.end, 17u);
    EXPECT_TRUE(thai.word);
    const Segment comma = WordAt(text, 5);
    EXPECT_EQ(comma.first, 5u);
    EXPECT_EQ(comma.end, 6u);
    EXPECT_FALSE(comma.word);
    EXPECT_EQ(WordAt(text, 100).end, text.size()) << "past the end: the last word";
    EXPECT_EQ(WordAt(u"", 0).end, 0u);
}

// Wrapped with every cluster one unit wide; the lines joined with '/', each as shown.
std::u16string Wrapped(std::u16string_view text, long room, size_t* measured = nullptr) {
    const std::vector<size_t> clusters = GraphemeBoundaries(text);
    auto width = [&](size_t from, size_t to) {
        if (measured) *measured += to - from;
        return static_cast<long>(std::lower_bound(clusters.begin(), clusters.end(), to) -
                                 std::lower_bound(clusters.begin(), clusters.end(), from));
    };
    std::u16string out;
    size_t expectedStart = 0;
    for (const WrappedLine& line : WrapParagraph(text, room, width)) {
        EXPECT_EQ(line.first, expectedStart) << "the lines follow one another";
        EXPECT_LE(line.first, line.end);
        EXPECT_LE(line.end, line.next);
        expectedStart = line.next;
        if (line.first) out += u'/';
        out += text.substr(line.first, line.end - line.first);
    }
    EXPECT_EQ(expectedStart, text.size()) << "the lines hold the whole text";
    return out;
}

TEST(WrapParagraph, LinesEndAtTheLastBreakThatFits) {
    struct Case {
        const char16_t* text;
        long room;
        const char16_t* lines;
    };
    const Case cases[] = {
        {u"The quick brown fox", 10, u"The quick/brown fox"},
        {u"The quick brown fox", 9, u"The quick/brown fox"},  // the space after "quick" hangs
        {u"The quick brown fox", 8, u"The/quick/brown/fox"},
        // A word longer than the line breaks inside itself, at clusters.
        {u"Pneumonoultramicroscopic is long", 10, u"Pneumonoul/tramicrosc/opic is/long"},
        {u"e\u0301e\u0301e\u0301e\u0301", 3, u"e\u0301e\u0301e\u0301/e\u0301"},
        // Thai and Japanese wrap into several lines; no line starts with 。 or 」.
        {u"ภาษาไทยง่ายนิดเดียว", 8, u"ภาษาไทย/ง่ายนิด/เดียว"},
        {u"今日は晴れです。明日も「東京」へ", 7, u"今日は晴れで/す。明日も「東/京」へ"},
        {u"東京」", 2, u"東/京」"},
        // Lines end at mandatory breaks; one that ends the text leaves an empty line after it.
        {u"one\ntwo three", 20, u"one/two three"},
        {u"one\n", 20, u"one/"},
        {u"", 5, u""},
        // Too narrow for anything: one cluster a line.
        {u"ab c", 0, u"a/b/c"},
    };
    for (const Case& c : cases) EXPECT_EQ(Utf8(Wrapped(c.text, c.room)), Utf8(c.lines)) << c.room;
}

TEST(WrapParagraph, MeasuresAFewTimesEachLineNotTheRestOfTheParagraph) {
    std::u16string latin, thai;
    for (int i = 0; i < 2000; ++i) latin += u"lorem ipsum dolor sit amet ";
    for (int i = 0; i < 2000; ++i) thai += u"ภาษาไทยง่ายนิดเดียว";
    std::u16string word(20000, u'x');
    for (const std::u16string& text : {latin, thai, word}) {
        size_t measured = 0;
        Wrapped(text, 60, &measured);
        EXPECT_LT(measured, 8 * text.size()) << Utf8(text.substr(0, 20));
    }
}

TEST(BreakData, WithoutItLinesBreakAtSpacesAndClustersStayWhole) {
    ASSERT_TRUE(BreakDataAvailable());
    ::testing::internal::CaptureStderr();
    testing::RefuseBreakData(true);
    EXPECT_FALSE(BreakDataAvailable());
    EXPECT_EQ(Utf8(LinePieces(u"The quick ภาษาไทย\nend")), Utf8(u"The |quick |ภาษาไทย\n|end"));
    EXPECT_EQ(Utf8(Cut(u"e\u0301👍🏽ก่า\r\n", GraphemeBoundaries(u"e\u0301👍🏽ก่า\r\n"))),
              Utf8(u"e\u0301|👍🏽|ก่|า|\r\n"));
    EXPECT_EQ(NextGrapheme(u"e\u0301x", 0), 2u);
    EXPECT_EQ(PreviousGrapheme(u"x👍🏽", 5), 1u);
    EXPECT_EQ(Utf8(Wrapped(u"ภาษาไทย word", 4)), Utf8(u"ภาษา/ไทย/word"));
    EXPECT_EQ(NextWordStart(u"Hello, world", 0), 7u);
    EXPECT_EQ(PreviousWordStart(u"Hello, world", 12), 7u);
    EXPECT_EQ(WordAt(u"Hello, world", 2).end, 5u);
    testing::RefuseBreakData(false);
    const std::string told = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(BreakDataAvailable());
    EXPECT_NE(told.find("break iterator cannot be opened"), std::string::npos) << told;
    EXPECT_EQ(told.find("cannot be opened"), told.rfind("cannot be opened")) << "told once:\n" << told;
}

}  // namespace
}  // namespace orv::test
