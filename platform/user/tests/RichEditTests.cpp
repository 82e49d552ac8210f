// The rich edit: formats on runs of its text through editing, RTF in and out (the reader
// against hand-written streams), painting run by run and the clipboard.
#include <win/commctrl.h>
#include <win/richedit.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "RichText.h"
#include "UserTestSupport.h"

namespace {

using orv::richtext::Document;
using orv::richtext::Format;
using orv::richtext::ReadRtf;
using TextRun = orv::richtext::Run;
using orv::richtext::WriteRtf;

// Builds the format a case expects. Without a colour the result carries CFE_AUTOCOLOR and a colour
// of 0, so an explicit RGB(0, 0, 0) still compares as different from no colour.
Format Styled(const char16_t* face, LONG height, DWORD effects, std::optional<COLORREF> colour = std::nullopt,
              BYTE charSet = DEFAULT_CHARSET) {
    Format f;
    f.face = face;
    f.height = height;
    f.effects = effects | (colour ? 0 : CFE_AUTOCOLOR);
    f.colour = colour.value_or(0);
    f.charSet = charSet;
    return f;
}

// Handed to ReadRtf as the format to start from. Text whose stream sets no font or size is
// expected in it, and \plain goes back to it.
const Format kBase = Styled(u"Base", 200, 0);

// The base face at the largest size, raised (or lowered) by `offset` twips.
Format Raised(LONG offset) {
    // Starts from kMaxHeight because the one case using it also asks for \fs2147483647, whose size
    // is held to that limit before the raise comes.
    Format f = Styled(u"Base", orv::richtext::kMaxHeight, 0);
    f.offset = offset;
    return f;
}

TEST(RichTextReader, ReadsTextAndFormatsOfHandWrittenStreams) {
    struct Case {
        const char* what;
        std::string rtf;
        std::u16string text;
        std::vector<TextRun> runs;
        // False when the stream was cut or damaged. The text read up to that point is still
        // expected in `text` and `runs`.
        bool complete;
    };
    // \fs counts half points and a Format counts twips, so \fs24 is 12 points or 240. The
    // character set is 0 because the stream says \fcharset0, where Styled would otherwise put
    // DEFAULT_CHARSET.
    const Format arial12 = Styled(u"Arial", 240, 0, std::nullopt, 0);
    const std::vector<Case> cases = {
        {"fonts, colours, sizes and effects",
         "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\fswiss\\fcharset0 Arial;}{\\f1\\froman\\fcharset0 Times New Roman;}}\r\n"
         "{\\colortbl ;\\red255\\green0\\blue0;}\r\n"
         "\\f0\\fs24 plain {\\b bold}\\par\r\n\\f1\\fs20\\i\\cf1 red\\i0\\ul  under\\ulnone\\line end\\tab x}",
         u"plain bold\r\nred under\r\nend\tx",
         {{6, arial12},
          {4, Styled(u"Arial", 240, CFE_BOLD, std::nullopt, 0)},
          {2, arial12},
          {3, Styled(u"Times New Roman", 200, CFE_ITALIC, RGB(255, 0, 0), 0)},
          {6, Styled(u"Times New Roman", 200, CFE_UNDERLINE, RGB(255, 0, 0), 0)},
          {7, Styled(u"Times New Roman", 200, 0, RGB(255, 0, 0), 0)}},
         true},
        {"a font table without inner groups, \\plain and \\strike",
         "{\\rtf1{\\fonttbl\\f3 Mono;\\f4 Sans;}\\f4\\strike a\\plain b}", u"ab",
         {{1, Styled(u"Sans", 200, CFE_STRIKEOUT)}, {1, Styled(u"Base", 200, 0)}}, true},
        {"bytes of the document's code page and of a font's character set",
         "{\\rtf1\\ansi\\ansicpg1251{\\fonttbl{\\f0 Plain;}{\\f1\\fcharset238 Central;}}\\'e0\\f1 \\'b9}",
         u"\u0430\u0105", {{1, Styled(u"Plain", 200, 0)}, {1, Styled(u"Central", 200, 0, std::nullopt, 238)}}, true},
        {"\\u with its fallback skipped as \\uc says, scoped by groups",
         "{\\rtf1 \\u8364?{\\uc2\\u1046\\'c6\\'c6x}\\u-3937?y\\~z}", u"\u20AC\u0416x\uF09Fy\u00A0z",
         {{7, kBase}}, true},
        {"destinations without text and unknown \\* groups are skipped",
         "{\\rtf1{\\stylesheet{\\s0 Normal;}}{\\info{\\title T}}{\\*\\generator G;}{\\*\\unknown {nested} U}"
         "{\\pict 0a0b}{\\field{\\*\\fldinst HYPERLINK}{\\fldrslt shown}}\\lquote q\\rquote}",
         u"shown\u2018q\u2019", {{8, kBase}}, true},
        {"the raw bytes of \\bin are passed over", "{\\rtf1 a{\\pict\\bin3 }{x}b}", u"ab", {{2, kBase}}, true},
        {"escaped braces and backslashes are text", "{\\rtf1 a\\{b\\}c\\\\d}", u"a{b}c\\d", {{7, kBase}}, true},
        {"stray control bytes are not text", std::string("{\\rtf1 a\0\x01\tb}", 13), u"a\tb", {{3, kBase}}, true},
        {"text after the document's group is not read", "{\\rtf1 in}out", u"in", {{2, kBase}}, true},
        {"a stream cut inside a group keeps what came", "{\\rtf1 text {\\b more", u"text more",
         {{5, kBase}, {4, Styled(u"Base", 200, CFE_BOLD)}}, false},
        {"a cut \\'h is damage", "{\\rtf1 ab\\'4", u"ab", {{2, kBase}}, false},
        {"a \\' without hex digits is damage", "{\\rtf1 ab\\'zz cd}", u"ab", {{2, kBase}}, false},
        {"an overlong control word is damage", "{\\rtf1 ab\\" + std::string(40, 'x') + " cd}", u"ab", {{2, kBase}},
         false},
        {"an overlong parameter is damage", "{\\rtf1 ab\\fs12345678901 cd}", u"ab", {{2, kBase}}, false},
        {"a backslash at the end is damage", "{\\rtf1 ab\\", u"ab", {{2, kBase}}, false},
        {"nesting deeper than the reader takes is damage",
         "{\\rtf1 ab" + std::string(500, '{') + "cd" + std::string(500, '}') + "}", u"ab", {{2, kBase}}, false},
        {"a stream that is not RTF is plain text", "not rtf\nline", u"not rtf\r\nline", {{13, kBase}}, true},
        {"a face name cut to its room loses the space the cut leaves last",
         "{\\rtf1{\\fonttbl{\\f0 " + std::string(30, 'A') + " Bold;}}\\f0 x}", u"x",
         {{1, Styled(std::u16string(30, u'A').c_str(), 200, 0)}}, true},
        {"sizes and raises of the largest numbers are held to the largest size",
         "{\\rtf1\\fs2147483647 a\\up2147483647 b\\dn2147483648 c}", u"abc",
         {{1, Styled(u"Base", orv::richtext::kMaxHeight, 0)}, {1, Raised(orv::richtext::kMaxHeight)},
          {1, Raised(-orv::richtext::kMaxHeight)}},
         true},
    };
    for (const Case& c : cases) {
        Document doc = ReadRtf(c.rtf, kBase);
        EXPECT_EQ(doc.text, c.text) << c.what;
        EXPECT_EQ(doc.runs, c.runs) << c.what;
        EXPECT_EQ(doc.complete, c.complete) << c.what;
    }
}

// Sends text through WriteRtf and back through ReadRtf. The text holds what RTF gives a meaning of
// its own (braces, a backslash, a tab, a line break) and characters beyond ASCII, one of them a
// surrogate pair.
TEST(RichTextReader, ReadsBackWhatTheWriterWrites) {
    const std::u16string text = u"Bold {braces} \\ and\ttab\r\nR\u00e9sum\u00e9 \u20ac\U0001F600 end";
    // The runs have to cover the text exactly: 5 + 9 + 11 = 25, and the last takes the rest. The
    // second face name contains the semicolon, backslash and braces that would end or split a font
    // table entry if written raw. The heights are multiples of 10 twips, one half point, so \fs
    // can hold them without rounding.
    const std::vector<TextRun> runs = {
        {5, Styled(u"Arial", 240, CFE_BOLD, std::nullopt, 0)},
        {9, Styled(u"Odd;Face\\{}", 200, CFE_ITALIC | CFE_UNDERLINE, RGB(1, 2, 3))},
        {11, Styled(u"\u0413\u0440\u0430\u0444", 360, CFE_STRIKEOUT, RGB(255, 0, 0), 204)},
        {static_cast<size_t>(text.size() - 25), Styled(u"Arial", 180, 0, RGB(1, 2, 3), 0)},
    };
    std::string rtf = WriteRtf(text, runs);
    Document doc = ReadRtf(rtf, kBase);
    EXPECT_TRUE(doc.complete);
    EXPECT_EQ(doc.text, text);
    // The stream is printed on failure, as the runs alone don't tell whether the writer or the
    // reader lost a format.
    EXPECT_EQ(doc.runs, runs) << rtf;
}

// ---- the control ----------------------------------------------------------------------------

class RichEditTest : public ::testing::Test {
protected:
    // Makes a visible parent with one rich edit filling most of it. Naming kHeadless ties the
    // fixture to the constant whose initialiser sets the headless variable. The assertions end the
    // setup at the first window that can't be made, so no test runs on a null handle.
    void SetUp() override {
        (void)orv::test::kHeadless;
        INITCOMMONCONTROLSEX init{sizeof init, ICC_WIN95_CLASSES};
        ASSERT_TRUE(InitCommonControlsEx(&init));
        WNDCLASSW wc{};
        wc.lpfnWndProc = DefWindowProcW;
        wc.lpszClassName = u"RichEditTestParent";
        // The result is not looked at: from the second test on, the class exists already and
        // registering it again fails, while CreateWindowExW still finds it.
        RegisterClassW(&wc);
        parent_ = CreateWindowExW(0, u"RichEditTestParent", u"", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 420, 200,
                                  nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(parent_, nullptr);
        // The id 50 comes back in the low word of the parent's WM_COMMAND, where HearingParent
        // looks for it, so the two have to change together.
        edit_ = CreateWindowExW(0, RICHEDIT_CLASSW, u"", WS_CHILD | WS_VISIBLE, 0, 0, 400, 150, parent_,
                                reinterpret_cast<HMENU>(50), nullptr, nullptr);
        ASSERT_NE(edit_, nullptr);
        // Gives the control a known font to start from. It is a stock object, so nobody has to
        // delete it.
        Send(WM_SETFONT, reinterpret_cast<WPARAM>(GetStockObject(DEFAULT_GUI_FONT)), 0);
    }
    // Destroying the parent takes the edit with it.
    void TearDown() override { DestroyWindow(parent_); }

    LRESULT Send(UINT message, WPARAM w, LPARAM l) { return SendMessageW(edit_, message, w, l); }
    // Equal ends place the caret without selecting anything.
    void Select(LONG from, LONG to) {
        CHARRANGE range{from, to};
        Send(EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&range));
    }
    // Sets the attributes named in `mask`. The other fields go along with their defaults and have
    // no effect, so a caller that leaves out CFM_SIZE can pass a height of 0.
    void SetFormat(WPARAM which, DWORD mask, DWORD effects, LONG height = 0, const char16_t* face = u"",
                   COLORREF colour = 0) {
        CHARFORMATW cf{};
        cf.cbSize = sizeof cf;
        cf.dwMask = mask;
        cf.dwEffects = effects;
        cf.yHeight = height;
        cf.crTextColor = colour;
        std::u16string f = face;
        // Copies no terminator: the zeroed structure supplies it. The length isn't checked either,
        // so a face name has to stay shorter than LF_FACESIZE.
        std::copy(f.begin(), f.end(), cf.szFaceName);
        EXPECT_TRUE(Send(EM_SETCHARFORMAT, which, reinterpret_cast<LPARAM>(&cf)));
    }
    // Moves the selection to the range it asks about and leaves it there, so a test has to select
    // again before it types, pastes or formats. Where the range mixes values of an attribute, its
    // bit is missing from the returned dwMask.
    CHARFORMATW GetFormat(LONG from, LONG to) {
        Select(from, to);
        CHARFORMATW cf{};
        cf.cbSize = sizeof cf;
        DWORD mask = static_cast<DWORD>(Send(EM_GETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&cf)));
        // The message reports the mask twice, as its result and in the structure, and the two have
        // to agree.
        EXPECT_EQ(mask, cf.dwMask);
        return cf;
    }
    std::u16string Text() {
        // Holds 255 characters and the terminator; a longer text would come back cut.
        char16_t text[256] = {};
        GetWindowTextW(edit_, text, 256);
        return text;
    }
    // Collects what the control writes through the EM_STREAMOUT callback. `format` is an SF_
    // value, with SFF_SELECTION added for the selection alone.
    std::string StreamOut(WPARAM format) {
        std::string out;
        // The callback has to be a plain function pointer, so the lambda captures nothing and
        // finds the string through the cookie.
        EDITSTREAM stream{reinterpret_cast<DWORD_PTR>(&out), 0, [](DWORD_PTR cookie, LPBYTE buffer, LONG size, LONG* done) -> DWORD {
                              // Takes at most 7 bytes a call, as a slow writer would.
                              LONG n = std::min<LONG>(size, 7);
                              // Taking fewer bytes than offered makes the control come back with
                              // the rest. If it ignored *done, any output longer than 7 bytes
                              // would lose pieces.
                              reinterpret_cast<std::string*>(cookie)->append(reinterpret_cast<char*>(buffer), n);
                              *done = n;
                              // Zero means go on; another value would stop the stream and turn up
                              // in dwError.
                              return 0;
                          }};
        Send(EM_STREAMOUT, format, reinterpret_cast<LPARAM>(&stream));
        EXPECT_EQ(stream.dwError, 0u);
        return out;
    }
    // Feeds `data` to the control through the EM_STREAMIN callback. The message returns after the
    // whole stream is read, so the source can live on the stack and refer to the caller's string.
    void StreamIn(WPARAM format, const std::string& data) {
        struct Source {
            const std::string& data;
            // Bytes handed over so far; it carries the place from one callback to the next.
            size_t at;
        } source{data, 0};
        EDITSTREAM stream{reinterpret_cast<DWORD_PTR>(&source), 0, [](DWORD_PTR cookie, LPBYTE buffer, LONG size, LONG* done) -> DWORD {
                              auto* s = reinterpret_cast<Source*>(cookie);
                              // Once everything is handed over this is 0, and a callback that
                              // delivers 0 bytes marks the end of the stream.
                              size_t n = std::min<size_t>(static_cast<size_t>(size), s->data.size() - s->at);
                              std::copy_n(s->data.data() + s->at, n, buffer);
                              s->at += n;
                              *done = static_cast<LONG>(n);
                              return 0;
                          }};
        Send(EM_STREAMIN, format, reinterpret_cast<LPARAM>(&stream));
        EXPECT_EQ(stream.dwError, 0u);
    }

    HWND parent_ = nullptr;
    HWND edit_ = nullptr;
};

// The four on/off effects the tests compare. For these the CFM_ mask bit and the CFE_ effect bit
// have the same value, which lets `check` mask dwEffects with dwMask.
constexpr DWORD kEffects = CFM_BOLD | CFM_ITALIC | CFM_UNDERLINE | CFM_STRIKEOUT;

TEST_F(RichEditTest, FormatsStayOnTheirRunsThroughEditing) {
    SetWindowTextW(edit_, u"one two three");
    Select(4, 7);
    // "two" becomes bold at 280 twips, 14 points.
    SetFormat(SCF_SELECTION, CFM_BOLD | CFM_SIZE, CFE_BOLD, 280);
    Select(8, 13);
    // "three" becomes italic, blue and Serif. CFM_SIZE is not in the mask, so the height of 0
    // leaves its size alone.
    SetFormat(SCF_SELECTION, CFM_ITALIC | CFM_COLOR | CFM_FACE, CFE_ITALIC, 0, u"Serif", RGB(0, 0, 255));

    struct Query {
        LONG from, to;
        // The attributes expected to be the same over the whole range.
        DWORD uniform;  // of the masks this test sets
        DWORD effects;
        LONG height;
    };
    auto check = [&](const char* when, const std::vector<Query>& queries) {
        for (const Query& q : queries) {
            CHARFORMATW cf = GetFormat(q.from, q.to);
            DWORD asked = kEffects | CFM_SIZE | CFM_COLOR | CFM_FACE;
            EXPECT_EQ(cf.dwMask & asked, q.uniform) << when << " " << q.from << "-" << q.to;
            // Effects are compared where the range agrees on them; for a mixed attribute the
            // effect bit says nothing.
            EXPECT_EQ(cf.dwEffects & (cf.dwMask & kEffects), q.effects) << when << " " << q.from << "-" << q.to;
            if (q.uniform & CFM_SIZE) {
                EXPECT_EQ(cf.yHeight, q.height) << when << " " << q.from << "-" << q.to;
            }
        }
    };
    const DWORD all = kEffects | CFM_SIZE | CFM_COLOR | CFM_FACE;
    // Read from the untouched first word instead of written as a number, because it comes from the
    // font given in SetUp.
    const LONG plain = GetFormat(0, 3).yHeight;
    // The range 0-7 is "one two", which differs in weight and size. The range 5-10 is "wo th",
    // which runs from the bold word into the italic one, so of the compared attributes underline
    // and strikeout alone still agree.
    check("set", {{4, 7, all, CFE_BOLD, 280},
                  {0, 7, all & ~(CFM_BOLD | CFM_SIZE), 0, 0},
                  {8, 13, all, CFE_ITALIC, plain},
                  {5, 10, all & ~(CFM_BOLD | CFM_ITALIC | CFM_SIZE | CFM_COLOR | CFM_FACE), 0, 0}});
    CHARFORMATW blue = GetFormat(9, 10);
    EXPECT_EQ(std::u16string(blue.szFaceName), u"Serif");
    EXPECT_EQ(blue.crTextColor, RGB(0, 0, 255));
    // Setting CFM_COLOR without CFE_AUTOCOLOR has to switch the automatic colour off, or the blue
    // would be stored and not used.
    EXPECT_FALSE(blue.dwEffects & CFE_AUTOCOLOR);

    // Typed text takes the format before it; deleting across runs keeps both sides.
    Select(6, 6);
    // The caret is between "w" and "o" of the bold word, which grows from 4-7 to 4-8.
    Send(WM_CHAR, 'X', 0);
    EXPECT_EQ(Text(), u"one twXo three");
    check("typed", {{4, 8, all, CFE_BOLD, 280}});
    // Takes "wXo t" out of "one twXo three". What is left reads "one three", but its "t" is the
    // bold one of "two" and "hree" is the italic rest of "three".
    Select(5, 10);
    Send(WM_KEYDOWN, VK_DELETE, 0);
    EXPECT_EQ(Text(), u"one three");
    check("deleted", {{4, 5, all, CFE_BOLD, 280}, {5, 9, all, CFE_ITALIC, plain}});
    // EM_REPLACESEL over a run boundary: the new text takes the format before it.
    Select(4, 7);
    // The selection is "thr", a bold letter and two italic ones. The new text comes out bold like
    // the "t" it starts at, not plain like the space at 3. TRUE makes the replacement undoable,
    // which the EM_UNDO below needs.
    Send(EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(u"NEW"));
    EXPECT_EQ(Text(), u"one NEWee");
    check("replaced", {{4, 7, all, CFE_BOLD, 280}, {7, 9, all, CFE_ITALIC, plain}});
    // Undo brings back the text with its formats.
    Send(EM_UNDO, 0, 0);
    // One undo takes back the replacement alone; the deletion before it stands.
    EXPECT_EQ(Text(), u"one three");
    check("undone", {{4, 5, all, CFE_BOLD, 280}, {5, 9, all, CFE_ITALIC, plain}});
}

// SCF_WORD with no selection formats the word at the caret, or the word it ends, as the
// script divides its words: a Thai word between others with no space between them.
TEST_F(RichEditTest, AWordFormatAtTheCaretTakesTheWordOfItsScript) {
    struct Case {
        const char16_t* text;
        // The word expected to turn bold is the half-open range from `first` to `end`.
        LONG caret, first, end;
    };
    const Case cases[] = {
        {u"ภาษาไทยง่าย", 5, 4, 7},  // ภาษา|ไทย|ง่าย
        {u"東京へ行きます", 1, 0, 2},
        {u"one two", 3, 0, 3},         // at the end of "one"
        {u"one, two", 5, 5, 8},        // after the comma and space: "two"
    };
    for (const Case& c : cases) {
        // The new text has to come without the bold of the case before, or the checks on the
        // neighbours below would fail.
        SetWindowTextW(edit_, c.text);
        const LONG length = LONG(std::char_traits<char16_t>::length(c.text));
        Select(c.caret, c.caret);
        SetFormat(SCF_SELECTION | SCF_WORD, CFM_BOLD, CFE_BOLD);
        EXPECT_TRUE(GetFormat(c.first, c.end).dwEffects & CFE_BOLD) << c.caret;
        // The characters just outside the word have to stay as they were. A word at the very start
        // or end of the text has no neighbour on that side to ask about.
        if (c.first > 0) {
            EXPECT_FALSE(GetFormat(c.first - 1, c.first).dwEffects & CFE_BOLD) << c.caret;
        }
        if (c.end < length) {
            EXPECT_FALSE(GetFormat(c.end, c.end + 1).dwEffects & CFE_BOLD) << c.caret;
        }
    }
}

TEST_F(RichEditTest, FormatsAtTheCaretForTheWholeTextAndByDefault) {
    SetWindowTextW(edit_, u"ab");
    // A format set with nothing selected waits at the caret for the next character.
    Select(2, 2);
    SetFormat(SCF_SELECTION, CFM_UNDERLINE, CFE_UNDERLINE);
    EXPECT_EQ(GetFormat(2, 2).dwEffects & CFE_UNDERLINE, static_cast<DWORD>(CFE_UNDERLINE));
    // GetFormat has just selected the same place, and this does so again: putting the caret where
    // it already is must not drop the waiting format.
    Select(2, 2);
    Send(WM_CHAR, 'c', 0);
    EXPECT_TRUE(GetFormat(2, 3).dwEffects & CFE_UNDERLINE);
    EXPECT_FALSE(GetFormat(0, 2).dwEffects & CFE_UNDERLINE);

    // SCF_ALL reaches every character; SCF_DEFAULT only text set from now on.
    SetFormat(SCF_ALL, CFM_STRIKEOUT, CFE_STRIKEOUT);
    CHARFORMATW all = GetFormat(0, 3);
    EXPECT_TRUE(all.dwMask & CFM_STRIKEOUT);
    EXPECT_TRUE(all.dwEffects & CFE_STRIKEOUT);
    // Of "abc" the "c" alone is underlined, so the range is mixed in that and the bit has to be
    // missing. SCF_ALL with the strikeout mask must not have evened it out.
    EXPECT_FALSE(all.dwMask & CFM_UNDERLINE);
    SetFormat(SCF_DEFAULT, CFM_SIZE | CFM_FACE, 0, 400, u"Big");
    EXPECT_NE(GetFormat(0, 1).yHeight, 400);
    SetWindowTextW(edit_, u"new");
    CHARFORMATW fresh = GetFormat(0, 3);
    EXPECT_EQ(fresh.yHeight, 400);
    EXPECT_EQ(std::u16string(fresh.szFaceName), u"Big");
    // Asked directly, since GetFormat reads the selection and not the default.
    CHARFORMATW byDefault{};
    byDefault.cbSize = sizeof byDefault;
    Send(EM_GETCHARFORMAT, SCF_DEFAULT, reinterpret_cast<LPARAM>(&byDefault));
    EXPECT_EQ(byDefault.yHeight, 400);

    // A structure too small for the format is refused.
    CHARFORMATW small{};
    // 8 bytes don't reach past the first two fields. Both messages have to answer 0 instead of
    // reading or filling a full structure.
    small.cbSize = 8;
    EXPECT_EQ(Send(EM_SETCHARFORMAT, SCF_ALL, reinterpret_cast<LPARAM>(&small)), 0);
    EXPECT_EQ(Send(EM_GETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&small)), 0);
}

TEST_F(RichEditTest, StreamsTextAndRtfInAndOut) {
    StreamIn(SF_RTF, "{\\rtf1{\\fonttbl{\\f0 Arial;}}\\f0\\fs24 A {\\b bold} word\\par next}");
    EXPECT_EQ(Text(), u"A bold word\r\nnext");
    // Text that was streamed in counts as unmodified, like a document just opened.
    EXPECT_FALSE(Send(EM_GETMODIFY, 0, 0));
    CHARFORMATW bold = GetFormat(2, 6);
    EXPECT_TRUE(bold.dwEffects & CFE_BOLD);
    EXPECT_EQ(bold.yHeight, 240);
    EXPECT_EQ(std::u16string(bold.szFaceName), u"Arial");

    // The selection out as text, then the whole as RTF that reads back the same.
    Select(2, 6);
    EXPECT_EQ(StreamOut(SF_TEXT | SFF_SELECTION), "bold");
    std::string rtf = StreamOut(SF_RTF);
    // rfind with position 0 can match at the start alone, so this checks the prefix.
    EXPECT_EQ(rtf.rfind("{\\rtf1", 0), 0u);
    Document doc = ReadRtf(rtf, kBase);
    EXPECT_EQ(doc.text, u"A bold word\r\nnext");
    // Three runs: "A ", "bold" and the rest. The assertion stops the test before runs[1] is read
    // from a shorter list.
    ASSERT_EQ(doc.runs.size(), 3u);
    EXPECT_EQ(doc.runs[1].length, 4u);
    EXPECT_TRUE(doc.runs[1].format.effects & CFE_BOLD);

    // RTF streamed into the selection brings its formats there.
    Select(7, 11);
    StreamIn(SF_RTF | SFF_SELECTION, "{\\rtf1\\i slanted}");
    EXPECT_EQ(Text(), u"A bold slanted\r\nnext");
    EXPECT_TRUE(GetFormat(7, 14).dwEffects & CFE_ITALIC);
    EXPECT_FALSE(GetFormat(6, 7).dwEffects & CFE_ITALIC);
    Select(0, 1);
    std::string wide = StreamOut(SF_TEXT | SF_UNICODE | SFF_SELECTION);
    // SF_UNICODE turns "A" into the two bytes 0x41 and 0x00. The length is given because the
    // second byte is a NUL.
    EXPECT_EQ(wide, std::string("A\0", 2));
}

// What the parent heard from the edit: a command's code, or EN_SELCHANGE with its range.
struct EditNotice {
    UINT code;
    // A command has no range, so it keeps these defaults and compares equal to a notice made from
    // its code alone.
    LONG from = -1, to = -1;
    WORD type = 0;
    bool operator==(const EditNotice&) const = default;
};
// Global because a window procedure gets no pointer to the test. HearingParent appends and the
// test clears it before each case.
std::vector<EditNotice> g_editNotices;

LRESULT CALLBACK HearingParent(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // The low word is the control's id, the high word its notification code.
    if (message == WM_COMMAND && LOWORD(wParam) == 50) g_editNotices.push_back({HIWORD(wParam)});
    if (message == WM_NOTIFY) {
        auto* h = reinterpret_cast<const NMHDR*>(lParam);
        // Each WM_NOTIFY begins with an NMHDR, but the larger SELCHANGE is there for this code
        // alone, so the code is checked before the cast.
        if (h->code == EN_SELCHANGE) {
            auto* c = reinterpret_cast<const SELCHANGE*>(lParam);
            g_editNotices.push_back({EN_SELCHANGE, c->chrg.cpMin, c->chrg.cpMax, c->seltyp});
        }
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

TEST_F(RichEditTest, TellsItsParentOnlyTheChangesItsEventMaskAsksFor) {
    // Replaces the parent's procedure for this test; the last line puts DefWindowProcW back before
    // TearDown destroys the window.
    SetWindowLongPtrW(parent_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(HearingParent));
    EXPECT_EQ(Send(EM_GETEVENTMASK, 0, 0), 0);  // a new rich edit tells nothing
    // What the steps in the loop should cause: typing "x" at the end of "abc" puts the caret at 4,
    // and then the selection goes to 0-2.
    const EditNotice update{EN_UPDATE}, change{EN_CHANGE}, caret{EN_SELCHANGE, 4, 4, SEL_EMPTY},
        word{EN_SELCHANGE, 0, 2, SEL_TEXT};
    struct Case {
        DWORD mask;
        std::vector<EditNotice> heard;
    } cases[] = {
        {ENM_NONE, {}},
        {ENM_CHANGE, {change}},
        {ENM_UPDATE | ENM_CHANGE, {update, change}},
        {ENM_SELCHANGE, {caret, word}},
        {ENM_CHANGE | ENM_UPDATE | ENM_SELCHANGE, {update, change, caret, word}},
    };
    for (const Case& c : cases) {
        // With the mask at 0 the control stays silent while the text and caret are put in place,
        // so the case hears just what follows its own mask.
        Send(EM_SETEVENTMASK, 0, 0);
        SetWindowTextW(edit_, u"abc");
        Select(3, 3);
        g_editNotices.clear();
        // The message answers with the mask it replaces, here the 0 set above.
        EXPECT_EQ(Send(EM_SETEVENTMASK, 0, static_cast<LPARAM>(c.mask)), 0);
        EXPECT_EQ(static_cast<DWORD>(Send(EM_GETEVENTMASK, 0, 0)), c.mask);
        Send(WM_CHAR, u'x', 0);
        Select(0, 2);
        Select(0, 2);  // no move, nothing to tell
        // The order counts as well: EN_UPDATE before EN_CHANGE, and both before the caret's move.
        EXPECT_EQ(g_editNotices, c.heard) << "mask " << c.mask;
    }
    SetWindowLongPtrW(parent_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(DefWindowProcW));
}

TEST_F(RichEditTest, EachLineIsAsTallAsItsTallestRun) {
    // Returns the top of each line, taken from the position of its first character, so the
    // difference between two neighbours is the height of the upper one.
    auto tops = [&] {
        std::vector<LONG> out;
        for (LONG line = 0; line < Send(EM_GETLINECOUNT, 0, 0); ++line) {
            POINT p{-1, -1};
            // A rich edit writes the position into the POINT given in wParam and takes the
            // character in lParam; a plain edit packs the position into the result. The -1 start
            // values would show a point left unwritten.
            Send(EM_POSFROMCHAR, reinterpret_cast<WPARAM>(&p), Send(EM_LINEINDEX, static_cast<WPARAM>(line), 0));
            EXPECT_EQ(p.x, 2) << "line " << line;
            out.push_back(p.y);
        }
        return out;
    };
    SetWindowTextW(edit_, u"a\r\nbig B\r\nc\r\n\r\nd");
    std::vector<LONG> even = tops();
    ASSERT_EQ(even.size(), 5u);
    LONG small = even[1] - even[0];
    ASSERT_GT(small, 0);
    // A large run in the middle of the second line makes that line alone taller, the empty
    // line after it stays small.
    Select(6, 7);
    // 600 twips are 30 points.
    SetFormat(SCF_SELECTION, CFM_SIZE, 0, 600);
    std::vector<LONG> mixed = tops();
    ASSERT_EQ(mixed.size(), 5u);
    EXPECT_EQ(mixed[1] - mixed[0], small);
    // The top of the third line less that of the second is the height of the line with the large
    // run.
    EXPECT_GT(mixed[2] - mixed[1], 2 * small);
    EXPECT_EQ(mixed[3] - mixed[2], small);
    EXPECT_EQ(mixed[4] - mixed[3], small);
}

TEST_F(RichEditTest, PaintsEachRunInItsColour) {
    SetWindowTextW(edit_, u"MMMMMMMM MMMMMMMM");
    Select(9, 17);
    // Colours the second word, characters 9-17, leaving the first in the default colour to compare
    // with.
    SetFormat(SCF_SELECTION, CFM_COLOR | CFM_BOLD, CFE_BOLD, 0, u"", RGB(255, 0, 0));
    SetFocus(parent_);  // no selection drawn
    UpdateWindow(parent_);
    orv::WindowPixels image = orv::CaptureWindow(parent_);
    RECT frame, edit;
    GetWindowRect(parent_, &frame);
    GetWindowRect(edit_, &edit);
    // `split` is the leftmost red column, with 0 standing for none found yet. The dark pixels are
    // then counted to the left of it, where the first word is.
    int split = 0, reds = 0, darks = 0;
    for (int y = edit.top; y < edit.top + 30; ++y) {
        for (int x = edit.left; x < edit.right; ++x) {
            // The image starts at the parent's frame, so screen coordinates are taken relative to
            // it. The mask drops the top byte. Red is in bits 16-23 here, so it reads 0xFF0000,
            // where the COLORREF RGB(255, 0, 0) is 0x0000FF.
            uint32_t p = image.pixels[static_cast<size_t>(y - frame.top) * image.width + (x - frame.left)] & 0xFFFFFF;
            if (p == 0xFF0000) {
                ++reds;
                if (!split || x < split) split = x;
            }
        }
    }
    for (int y = edit.top; y < edit.top + 30; ++y)
        for (int x = edit.left; x < split; ++x) {
            uint32_t p = image.pixels[static_cast<size_t>(y - frame.top) * image.width + (x - frame.left)] & 0xFFFFFF;
            EXPECT_NE(p, 0xFF0000u) << x << "," << y;
            // Dark means that each channel is below 0x60, which leaves out the paler pixels at the
            // edges of smoothed letters.
            if ((p & 0xFF) < 0x60 && ((p >> 8) & 0xFF) < 0x60 && (p >> 16) < 0x60) ++darks;
        }
    EXPECT_GT(reds, 20);
    EXPECT_GT(darks, 20);
}

TEST_F(RichEditTest, CopiesAndPastesRichText) {
    SetWindowTextW(edit_, u"plain BOLD");
    Select(6, 10);
    SetFormat(SCF_SELECTION, CFM_BOLD, CFE_BOLD);
    // Selects "n BOLD", so the copy spans a plain run and a bold one.
    Select(4, 10);
    Send(WM_COPY, 0, 0);
    // Registering a name that exists gives back its id, so this is the number the control uses for
    // the same name.
    UINT rtf = RegisterClipboardFormatW(u"Rich Text Format");
    EXPECT_TRUE(Send(EM_CANPASTE, rtf, 0));
    EXPECT_FALSE(Send(EM_CANPASTE, CF_BITMAP, 0));

    Select(0, 0);
    Send(WM_PASTE, 0, 0);
    EXPECT_EQ(Text(), u"n BOLDplain BOLD");
    // "BOLD" lands at 2-6 with its weight, and "n " before it stays plain, so the runs came
    // through the clipboard.
    EXPECT_TRUE(GetFormat(2, 6).dwEffects & CFE_BOLD);
    EXPECT_FALSE(GetFormat(0, 2).dwEffects & CFE_BOLD);
    // Pasting as plain text takes the format at the caret.
    Select(0, 0);
    Send(EM_PASTESPECIAL, CF_UNICODETEXT, 0);
    EXPECT_EQ(Text(), u"n BOLDn BOLDplain BOLD");
    CHARFORMATW cf = GetFormat(0, 6);
    // The bit shows that all six characters agree. Without it, a missing CFE_BOLD could also mean
    // a mixed range.
    EXPECT_TRUE(cf.dwMask & CFM_BOLD);
    EXPECT_FALSE(cf.dwEffects & CFE_BOLD);
}

}  // namespace
