// Vertical Japanese as word processors print it: a face named with "@", turned by 270
// degrees, so that the line runs down the page. CJK characters stand upright in the column
// in their vertical forms, Latin letters lie turned with the line. The same column in the
// face without "@" (everything turned) and a row of the face upright stand beside it as the
// references. Printed through the probe printer and drawn on a memory DC; the PDF in each
// reader installed and the preview must show what the memory DC shows, and the PDF's text
// must read down the column. Pictures: vertical-<case>.png in the machine root.
#include <gtest/gtest.h>
#include <win/codepage.h>
#include <win/gditext.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "PrintedPage.h"

namespace orv::test::vertical {
namespace {

// 縦書き、「一川」ーAl。: ideographs and kana; the comma, the brackets, the long vowel mark and
// the full stop have vertical forms; 一 is wide and 川 tall upright; A and l are Latin.
const char16_t kColumn[] = u"\u7E26\u66F8\u304D\u3001\u300C\u4E00\u5DDD\u300D\u30FCAl\u3002";
constexpr size_t kLength = std::size(kColumn) - 1;
enum : size_t { kComma = 3, kOpen, kOne, kRiver, kClose, kLongVowel, kLatinA, kLatinL, kStop };
bool HasVerticalForm(size_t k) { return k == kComma || k == kOpen || k == kClose || k == kLongVowel || k == kStop; }
constexpr int kEm = 100;
// Each column's baseline starts here and runs down; the row's runs right.
constexpr POINT kAtColumn{300, 200}, kPlainColumn{650, 200}, kRow{900, 400};

HFONT Mincho(bool vertical, int angle) {
    return CreateFontW(-kEm, 0, angle, angle, FW_NORMAL, 0, 0, 0, SHIFTJIS_CHARSET, 0, 0, 0, 0,
                       vertical ? u"@IPAMincho" : u"IPAMincho");
}

void DrawPage(HDC dc) {
    SetTextAlign(dc, TA_BASELINE | TA_LEFT);
    SetBkMode(dc, TRANSPARENT);
    auto text = [&](HFONT font, POINT at) {
        HGDIOBJ old = SelectObject(dc, font);
        TextOutW(dc, at.x, at.y, kColumn, int(kLength));
        SelectObject(dc, old);
        DeleteObject(font);
    };
    text(Mincho(true, 2700), kAtColumn);
    text(Mincho(false, 2700), kPlainColumn);
    text(Mincho(false, 0), kRow);
}

int PrintVerticalRole(const std::string& role, const std::vector<std::string>&) {
    if (role != "print-vertical-writing") return -1;
    return PrintOneProbePage(u"Vertical writing", DrawPage);
}

const bool g_verticalRoles = RegisterRolePlayer(PrintVerticalRole);

// Where each character's cell lies: along the line, from its advances, and across it, from
// the ascent to the descent.
struct Cells {
    std::vector<int> start;  // along the line from its origin, one more than characters
    int ascent = 0, descent = 0;
};

Cells Measure() {
    Cells cells;
    HDC dc = CreateCompatibleDC(nullptr);
    HFONT font = Mincho(false, 0);
    HGDIOBJ old = SelectObject(dc, font);
    TEXTMETRICW tm{};
    GetTextMetricsW(dc, &tm);
    cells.ascent = tm.tmAscent, cells.descent = tm.tmDescent;
    cells.start.push_back(0);
    for (char16_t c : std::u16string(kColumn)) {
        INT width = 0;
        GetCharWidth32W(dc, c, c, &width);
        cells.start.push_back(cells.start.back() + width);
    }
    SelectObject(dc, old);
    DeleteObject(font);
    DeleteDC(dc);
    return cells;
}

// Character k's cell in a column turned by 270 degrees (the ascent to the right of the
// baseline) and in the upright row.
RECT ColumnCell(const Cells& c, POINT origin, size_t k) {
    return {origin.x - c.descent, origin.y + c.start[k], origin.x + c.ascent, origin.y + c.start[k + 1]};
}
RECT RowCell(const Cells& c, POINT origin, size_t k) {
    return {origin.x + c.start[k], origin.y - c.ascent, origin.x + c.start[k + 1], origin.y + c.descent};
}

// The box of the dark pixels of a cell, relative to the cell's top left corner; empty when
// there are none.
RECT Ink(const Picture& p, const RECT& cell) {
    RECT box{cell.right, cell.bottom, cell.left, cell.top};
    for (int y = cell.top; y < cell.bottom; ++y)
        for (int x = cell.left; x < cell.right; ++x)
            if (p.Darkest(x, y) < 128) {
                box.left = std::min<LONG>(box.left, x), box.right = std::max<LONG>(box.right, x + 1);
                box.top = std::min<LONG>(box.top, y), box.bottom = std::max<LONG>(box.bottom, y + 1);
            }
    if (box.left >= box.right) return {};
    return {box.left - cell.left, box.top - cell.top, box.right - cell.left, box.bottom - cell.top};
}

std::string Describe(const RECT& r) {
    char out[80];
    std::snprintf(out, sizeof out, "(%ld, %ld)-(%ld, %ld)", long(r.left), long(r.top), long(r.right), long(r.bottom));
    return out;
}

bool Near(const RECT& a, const RECT& b, int slack) {
    return std::abs(a.left - b.left) <= slack && std::abs(a.top - b.top) <= slack &&
           std::abs(a.right - b.right) <= slack && std::abs(a.bottom - b.bottom) <= slack;
}

int Width(const RECT& r) { return r.right - r.left; }
int Height(const RECT& r) { return r.bottom - r.top; }

class VerticalWriting : public PrintedPageTest {};

TEST_F(VerticalWriting, AnAtFaceStandsCjkUprightInItsVerticalFormsTurnsLatinAndReadsDownTheColumn) {
    PrintPage("print-vertical-writing", DrawPage, "vertical");
    ASSERT_FALSE(HasFatalFailure());
    const Cells cells = Measure();
    const int length = cells.start.back();
    ASSERT_GT(length, kEm * 8);
    Show("columns", {kAtColumn.x - cells.ascent, kAtColumn.y - 20, kPlainColumn.x + cells.ascent + 20,
                     kAtColumn.y + length + 20});
    Show("row", {kRow.x - 20, kRow.y - cells.ascent - 20, kRow.x + length + 20, kRow.y + cells.descent + 20});

    // The memory DC: each CJK character of the "@" column stands as in the upright row,
    // those with a vertical form aside, and each Latin letter lies as in the turned column.
    for (size_t k = 0; k < kLength; ++k) {
        SCOPED_TRACE("character " + std::to_string(k));
        const RECT at = Ink(memory, OnPaper(ColumnCell(cells, kAtColumn, k)));
        const RECT turned = Ink(memory, OnPaper(ColumnCell(cells, kPlainColumn, k)));
        const RECT upright = Ink(memory, OnPaper(RowCell(cells, kRow, k)));
        ASSERT_LT(at.left, at.right) << "the memory DC drew nothing";
        if (k == kLatinA || k == kLatinL) {
            EXPECT_TRUE(Near(at, turned, 1)) << Describe(at) << " against the turned " << Describe(turned);
        } else if (!HasVerticalForm(k)) {
            EXPECT_TRUE(Near(at, upright, 1)) << Describe(at) << " against the upright " << Describe(upright);
        }
    }
    auto inColumn = [&](const Picture& p, size_t k) { return Ink(p, OnPaper(ColumnCell(cells, kAtColumn, k))); };
    const RECT one = inColumn(memory, kOne), river = inColumn(memory, kRiver), l = inColumn(memory, kLatinL);
    EXPECT_GT(Width(one), 4 * Height(one)) << "一 " << Describe(one);
    EXPECT_GT(Height(river), Width(river)) << "川 " << Describe(river);
    EXPECT_GT(Width(l), 3 * Height(l)) << "l " << Describe(l);
    // The vertical long vowel mark is a bar down the column; the vertical comma and full stop
    // sit in the top right quarter of their cells, where the horizontal ones sit bottom left.
    const RECT bar = inColumn(memory, kLongVowel);
    EXPECT_GT(Height(bar), 4 * Width(bar)) << "ー " << Describe(bar);
    for (size_t k : {kComma, kStop}) {
        const RECT cell = ColumnCell(cells, kAtColumn, k), mark = inColumn(memory, k);
        EXPECT_GT(mark.left, Width(cell) / 2) << k << ": " << Describe(mark);
        EXPECT_LT(mark.bottom, Height(cell) / 2) << k << ": " << Describe(mark);
    }

    // The PDF and the preview: each CJK character where the memory DC has it, in both
    // columns, and the l a bar across the column. (The PDF does not carry the font of the
    // Latin letters: a reader may draw them in a face of its own.)
    for (const auto& [name, picture] : Printed()) {
        SCOPED_TRACE(name);
        for (const auto& [column, which] : {std::pair{kAtColumn, "the @ column"}, std::pair{kPlainColumn, "the other"}})
            for (size_t k = 0; k < kLength; ++k) {
                if (k == kLatinA || k == kLatinL) continue;
                const RECT cell = OnPaper(ColumnCell(cells, column, k));
                const RECT drawn = Ink(memory, cell), shown = Ink(*picture, cell);
                EXPECT_TRUE(Near(shown, drawn, 3)) << which << ", character " << k << ": " << Describe(shown)
                                                   << " where the memory DC has " << Describe(drawn);
            }
        const RECT shownL = inColumn(*picture, kLatinL);
        EXPECT_GT(Width(shownL), 3 * Height(shownL) / 2) << "l " << Describe(shownL);
    }

    // The PDF's text of the "@" column reads down it, upright characters and turned letters
    // in one line.
    const std::string column = TextIn({kAtColumn.x - cells.descent, kAtColumn.y, kAtColumn.x + cells.ascent,
                                       kAtColumn.y + length});
    std::string letters;
    for (char c : column)
        if (c != ' ' && c != '\n' && c != '\f') letters += c;
    EXPECT_EQ(letters, WideToUtf8(kColumn)) << column;
}

}  // namespace
}  // namespace orv::test::vertical
