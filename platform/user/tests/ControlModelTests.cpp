// The models under the edit control and the lists: editing, limits, undo, clipboard
// keys and line arithmetic; insertion, sorting, searching and selection.
#include <win/types.h>
#include "EditLayout.h"
#include "EditModel.h"
#include "ListModel.h"

#include <gtest/gtest.h>

namespace {

using orv::EditModel;
using orv::ListModel;

struct EditFixture {
    EditFixture() : EditFixture(orv::EditOptions{}) {}
    explicit EditFixture(orv::EditOptions options) : edit(options) {
        edit.notify = [this](int code) { codes.push_back(code); };
        edit.setClipboard = [this](const std::u16string& t) { clipboard = t; };
        edit.getClipboard = [this] { return clipboard; };
    }
    void Type(const std::u16string& text) {
        for (char16_t c : text) edit.Char(c);
    }
    EditModel edit;
    std::vector<int> codes;
    std::u16string clipboard;
};

TEST(EditModelTest, TypingEditingAndTheNotificationsEachChangeSends) {
    EditFixture f;
    f.Type(u"helo");
    EXPECT_EQ(f.codes, (std::vector<int>{0x400, 0x300, 0x400, 0x300, 0x400, 0x300, 0x400, 0x300}));
    f.codes.clear();
    f.edit.Key(0x25, false, false);  // left
    f.edit.Char(u'l');
    EXPECT_EQ(f.edit.Text(), u"hello");
    EXPECT_EQ(f.edit.Caret(), 4u);
    f.edit.Key(0x24, true, false);  // shift+home selects back to the start
    EXPECT_EQ(f.edit.SelStart(), 0u);
    EXPECT_EQ(f.edit.SelEnd(), 4u);
    f.edit.Char(u'J');
    EXPECT_EQ(f.edit.Text(), u"Jo");
    f.edit.Char(u'\b');
    f.edit.Char(u'\b');
    f.edit.Char(u'\b');  // nothing left to delete: no change, no notification
    EXPECT_EQ(f.edit.Text(), u"o");
    EXPECT_EQ(f.codes.size(), 6u);  // three changes, each EN_UPDATE then EN_CHANGE
    EXPECT_TRUE(f.edit.Modified());
    f.edit.SetText(u"new");
    EXPECT_FALSE(f.edit.Modified());
    EXPECT_FALSE(f.edit.CanUndo());
    EXPECT_FALSE(f.edit.Char(u'\r'));  // a single-line edit leaves Enter to the dialog
    EXPECT_FALSE(f.edit.Char(0x7F));  // DEL, which the display gives beside the Delete key, is no text
    EXPECT_EQ(f.edit.Text(), u"new");
}

TEST(EditModelTest, LimitCutsTypedAndPastedTextAndSaysSo) {
    EditFixture f;
    f.edit.SetLimit(5);
    f.Type(u"abcdefg");
    EXPECT_EQ(f.edit.Text(), u"abcde");
    EXPECT_EQ(std::count(f.codes.begin(), f.codes.end(), 0x501), 2);  // f and g were refused
    f.clipboard = u"XYZ";
    f.edit.SetSel(1, 3);
    f.edit.Char(0x16);  // Ctrl+V replaces two characters with as much as fits
    EXPECT_EQ(f.edit.Text(), u"aXYde");
    f.edit.SetText(u"longer than five");  // the limit is for the user, not for the program
    EXPECT_EQ(f.edit.Text(), u"longer than five");

    // Before any limit is set a paste takes 32,767 characters; a limit of 0 lifts it.
    for (bool multiline : {false, true}) {
        EditFixture big({.multiline = multiline});
        big.clipboard = std::u16string(100000, u'x');
        big.edit.Paste();
        EXPECT_EQ(big.edit.Text().size(), 0x7FFFu) << multiline;
        EXPECT_EQ(big.codes.back(), 0x501) << multiline;
        big.edit.SetLimit(0);
        big.edit.Paste();
        EXPECT_EQ(big.edit.Text().size(), 0x7FFFu + 100000u) << multiline;
    }
}

TEST(EditModelTest, ClipboardKeysUndoAndReadOnly) {
    EditFixture f;
    f.Type(u"one two");
    f.edit.SetSel(0, 3);
    f.edit.Char(0x03);  // Ctrl+C
    EXPECT_EQ(f.clipboard, u"one");
    f.edit.Char(0x18);  // Ctrl+X
    EXPECT_EQ(f.edit.Text(), u" two");
    f.edit.Char(0x1A);  // Ctrl+Z puts it back with its selection
    EXPECT_EQ(f.edit.Text(), u"one two");
    EXPECT_EQ(f.edit.SelEnd(), 3u);
    f.edit.Char(0x1A);  // and again redoes the cut
    EXPECT_EQ(f.edit.Text(), u" two");
    f.edit.Char(0x01);  // Ctrl+A
    EXPECT_EQ(f.edit.SelEnd() - f.edit.SelStart(), 4u);

    EditFixture r({.readOnly = true});
    r.edit.SetText(u"fixed");
    r.edit.SetSel(0, -1);
    r.Type(u"x\b");
    r.edit.Char(0x18);
    r.edit.Key(0x2E, false, false);
    EXPECT_EQ(r.edit.Text(), u"fixed");
    r.edit.Char(0x03);  // copying is allowed
    EXPECT_EQ(r.clipboard, u"fixed");
}

TEST(EditModelTest, StyleFiltersAndMultiLineArithmetic) {
    EditFixture upper({.uppercase = true});
    upper.Type(u"ab\u00e9");
    EXPECT_EQ(upper.edit.Text(), u"AB\u00c9");
    EditFixture number({.number = true});
    number.Type(u"1a2");
    EXPECT_EQ(number.edit.Text(), u"12");
    EditFixture single;
    single.clipboard = u"first\r\nsecond";
    single.edit.Paste();
    EXPECT_EQ(single.edit.Text(), u"first");

    EditFixture m({.multiline = true, .wantReturn = true});
    m.Type(u"ab\rcde\r");
    EXPECT_EQ(m.edit.Text(), u"ab\r\ncde\r\n");
    EXPECT_EQ(m.edit.LineCount(), 3u);
    EXPECT_EQ(m.edit.LineIndex(1), 4u);
    EXPECT_EQ(m.edit.LineIndex(3), std::u16string::npos);
    EXPECT_EQ(m.edit.LineFromChar(5), 1u);
    EXPECT_EQ(m.edit.LineLength(5), 3u);
    EXPECT_EQ(m.edit.Line(1), u"cde");
    m.edit.Char(u'\b');  // removes "\r\n" as one
    EXPECT_EQ(m.edit.Text(), u"ab\r\ncde");
    m.edit.Key(0x26, false, false);  // up keeps the column where the line allows
    EXPECT_EQ(m.edit.Caret(), 2u);
    m.edit.Key(0x27, false, false);  // right steps over the line break
    EXPECT_EQ(m.edit.Caret(), 4u);
}

TEST(ListModelTest, SortedInsertionFindAndSelection) {
    ListModel list(true);
    EXPECT_EQ(list.Add(u"pear", 1), 0);
    EXPECT_EQ(list.Add(u"Apple", 2), 0);
    EXPECT_EQ(list.Add(u"banana", 3), 1);
    EXPECT_EQ(list.Add(u"apple", 4), 1);  // equal texts keep their order of insertion
    EXPECT_EQ(list.Insert(-1, u"aardvark"), 4);  // inserting never sorts
    EXPECT_EQ(list.Insert(9, u"x"), ListModel::kErr);

    struct Case {
        int start;
        std::u16string text;
        bool exact;
        int found;
    };
    const Case cases[] = {
        {-1, u"APP", false, 0}, {0, u"app", false, 1},  {1, u"app", false, 0},  {-1, u"apple", true, 0},
        {-1, u"app", true, -1}, {2, u"p", false, 3},    {3, u"pear", true, 3},  {-1, u"", false, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(list.Find(c.start, c.text, c.exact), c.found) << c.start;

    EXPECT_EQ(list.SetCurrent(3), 3);
    EXPECT_EQ(list.Delete(1), 4);
    EXPECT_EQ(list.Current(), 2);  // the selection follows its item
    EXPECT_EQ(list.Data(2), 1u);
    EXPECT_EQ(list.Delete(2), 3);
    EXPECT_EQ(list.Current(), -1);
    EXPECT_EQ(list.SetCurrent(7), ListModel::kErr);
    EXPECT_EQ(list.Data(7), uintptr_t(-1));
}

TEST(ListModelTest, MultipleSelection) {
    ListModel list(false, true);
    for (auto t : {u"a", u"b", u"c"}) list.Add(t);
    EXPECT_TRUE(list.SetSelected(-1, true));
    EXPECT_TRUE(list.SetSelected(1, false));
    EXPECT_EQ(list.SelectedCount(), 2);
    EXPECT_EQ(list.SelectedItems(), (std::vector<int>{0, 2}));
    ListModel single;
    single.Add(u"a");
    EXPECT_EQ(single.SelectedCount(), ListModel::kErr);
    EXPECT_FALSE(single.SetSelected(0, true));
}

}  // namespace

namespace {

// The caret goes by whole characters (grapheme clusters) and Backspace never leaves half of
// one, though it may take back the last mark of a letter with marks.
TEST(EditModelTest, CaretAndDeletionGoByWholeCharacters) {
    struct Case {
        const char* what;
        std::u16string text;
        std::vector<size_t> stops;  // every place the caret stops, from the start
        std::u16string afterBackspaceAtEnd;
    } cases[] = {
        {"surrogate pair", u"a\U0001F600", {0, 1, 3}, u"a"},
        {"e and a combining accent", u"xe\u0301", {0, 1, 3}, u"xe"},
        {"emoji with a skin tone", u"\U0001F44D\U0001F3FD", {0, 4}, u""},
        {"family joined by ZWJ", u"!\U0001F468\u200D\U0001F469\u200D\U0001F467", {0, 1, 9}, u"!"},
        {"flag", u"\U0001F1EF\U0001F1F5", {0, 4}, u""},
        {"the emoji form's selector", u"x\u263A\uFE0F", {0, 1, 3}, u"x"},
        {"the text form's selector", u"\U0001F600\uFE0E!", {0, 3, 4}, u"\U0001F600\uFE0E"},
        {"keycap", u"1\uFE0F\u20E3", {0, 3}, u""},
        {"Hangul syllable and jamo", u"\uD55C\u1100\u1161\u11A8", {0, 1, 4}, u"\uD55C"},
        {"Thai tone mark", u"\u0E01\u0E48", {0, 2}, u"\u0E01"},
        {"Thai vowel", u"\u0E01\u0E32", {0, 1, 2}, u"\u0E01"},
        {"Devanagari vowel sign", u"\u0939\u0915\u093F", {0, 1, 3}, u"\u0939\u0915"},
        {"lines", u"a\r\nb", {0, 1, 3, 4}, u"a\r\n"},
    };
    for (const Case& c : cases) {
        EditFixture f({.multiline = true});
        f.edit.SetText(c.text);
        std::vector<size_t> right{f.edit.Caret()}, left;
        while (f.edit.Caret() < c.text.size() && right.size() <= c.text.size()) {
            f.edit.Key(0x27, false, false);
            right.push_back(f.edit.Caret());
        }
        EXPECT_EQ(right, c.stops) << c.what << ": Right";
        left.push_back(f.edit.Caret());
        while (f.edit.Caret() > 0 && left.size() <= c.text.size()) {
            f.edit.Key(0x25, false, false);
            left.push_back(f.edit.Caret());
        }
        EXPECT_EQ(std::vector<size_t>(left.rbegin(), left.rend()), c.stops) << c.what << ": Left";
        // Shift+Right selects the first character whole; Delete removes it whole.
        f.edit.Key(0x27, true, false);
        EXPECT_EQ(f.edit.SelEnd(), c.stops[1]) << c.what << ": Shift+Right";
        f.edit.SetSel(0, 0);
        f.edit.Key(0x2E, false, false);
        EXPECT_EQ(f.edit.Text(), c.text.substr(c.stops[1])) << c.what << ": Delete";
        f.edit.SetText(c.text);
        f.edit.SetSel(static_cast<long>(c.text.size()), static_cast<long>(c.text.size()));
        f.edit.Char(u'\b');
        EXPECT_EQ(f.edit.Text(), c.afterBackspaceAtEnd) << c.what << ": Backspace";
    }
}

// Ctrl+Left and Ctrl+Right go by words and a double-click selects one, by the rules of
// each script: Thai, written without spaces, by its dictionary.
TEST(EditModelTest, WordsByTheRulesOfTheirScript) {
    EditFixture f;
    const std::u16string thai = u"\u0E2A\u0E27\u0E31\u0E2A\u0E14\u0E35\u0E04\u0E23\u0E31\u0E1A";  // two words
    f.edit.SetText(u"one, two " + thai);
    f.edit.SetSel(0, 0);
    std::vector<size_t> stops;
    for (int i = 0; i < 4; ++i) {
        f.edit.Key(0x27, false, true);
        stops.push_back(f.edit.Caret());
    }
    EXPECT_EQ(stops, (std::vector<size_t>{5, 9, 15, 19}));
    f.edit.Key(0x25, false, true);
    EXPECT_EQ(f.edit.Caret(), 15u);
    f.edit.Key(0x25, true, true);  // Shift+Ctrl+Left selects back to the word before
    EXPECT_EQ(f.edit.SelStart(), 9u);
    EXPECT_EQ(f.edit.SelEnd(), 15u);
    f.edit.SelectWordAt(17);
    EXPECT_EQ(f.edit.SelStart(), 15u);
    EXPECT_EQ(f.edit.SelEnd(), 19u);
    f.edit.SelectWordAt(1);
    EXPECT_EQ(f.edit.SelStart(), 0u);
    EXPECT_EQ(f.edit.SelEnd(), 3u);
}

// A multi-line edit wraps where the script lets a line end: between ideographs, never
// before a closing mark, after a Thai word; a word longer than the line breaks inside it,
// between whole characters.
TEST(EditModelTest, WrapsAtUnicodeLineBreaks) {
    struct Case {
        const char* what;
        std::u16string text;
        size_t room;  // characters a line holds, each one unit wide
        std::vector<size_t> starts;
    } cases[] = {
        {"spaces", u"one two three", 8, {0, 8}},
        {"ideographs and a full stop", u"\u3042\u3044\u3046\u3048\u304A\u3002\u304B", 5, {0, 4}},
        {"Thai words", u"\u0E2A\u0E27\u0E31\u0E2A\u0E14\u0E35\u0E04\u0E23\u0E31\u0E1A", 8, {0, 6}},
        {"a word longer than the line", u"abe\u0301cd", 3, {0, 2, 5}},
    };
    for (const Case& c : cases) {
        EditModel edit({.multiline = true});
        const size_t room = c.room;
        edit.SetWrap([room](const std::u16string&, size_t start, size_t end) { return std::min(room, end - start); });
        edit.SetText(c.text);
        std::vector<size_t> starts;
        for (size_t line = 0; line < edit.LineCount(); ++line) starts.push_back(edit.LineIndex(line));
        EXPECT_EQ(starts, c.starts) << c.what;
    }
}

}  // namespace

namespace {

// A line laid out by hand: "abc " + three Hebrew letters + " def", each unit 10 px wide, the
// Hebrew word drawn right to left. Caret places, clicks, the selection's spans and the part
// of the line drawn for a window onto it all follow the runs.
TEST(EditLayoutTest, CaretsClicksSelectionsAndWhatIsDrawnFollowTheRuns) {
    const std::u16string text = u"abc \u05D0\u05D1\u05D2 def";
    orv::controls::LineLayout layout;
    const int at[] = {0, 10, 20, 30, 60, 50, 40, 70, 80, 90, 100};
    for (size_t i = 0; i < text.size(); ++i) {
        layout.left.push_back(at[i]);
        layout.right.push_back(at[i] + 10);
        layout.level.push_back(i >= 4 && i <= 6 ? 1 : 0);
    }
    layout.width = 110;
    const orv::controls::NextCluster next = [](size_t i) { return i + 1; };
    std::vector<int> carets;
    for (size_t i = 0; i <= text.size(); ++i) carets.push_back(orv::controls::CaretX(layout, i, next));
    EXPECT_EQ(carets, (std::vector<int>{0, 10, 20, 30, 70, 60, 50, 70, 80, 90, 100, 110}));
    // A click on a right-to-left letter's right half puts the caret before it, on its left
    // half after it.
    struct Click {
        int x;
        size_t boundary;
    } clicks[] = {{-5, 0}, {14, 1}, {65, 4}, {62, 5}, {52, 6}, {44, 7}, {46, 6}, {75, 8}, {200, 11}};
    for (const Click& c : clicks) EXPECT_EQ(orv::controls::BoundaryAt(layout, c.x, next), c.boundary) << c.x;
    using Spans = std::vector<std::pair<int, int>>;
    EXPECT_EQ(orv::controls::VisualRanges(layout, 4, 6, next), (Spans{{50, 70}}));
    EXPECT_EQ(orv::controls::VisualRanges(layout, 2, 5, next), (Spans{{20, 40}, {60, 70}}));
    EXPECT_EQ(orv::controls::VisualRanges(layout, 3, 8, next), (Spans{{30, 80}}));
    // A window onto the Hebrew word draws from the Latin letter before it to the one after:
    // cut there, the stretch is ordered as within the whole line.
    EXPECT_EQ(orv::controls::ShownRange(layout, text, 45, 55, next), (std::pair<size_t, size_t>{2, 9}));
    EXPECT_EQ(orv::controls::ShownRange(layout, text, 85, 95, next), (std::pair<size_t, size_t>{8, 10}));
}

}  // namespace
