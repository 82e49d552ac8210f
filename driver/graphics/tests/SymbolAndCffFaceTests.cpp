// Faces a Debian desktop has but that are no TrueType outlines, and symbol faces it lacks,
// printed through the probe printer and drawn with the same calls on a memory DC: Noto Sans
// CJK (OpenType with CFF outlines) by name, by glyph index and as the face that stands in
// for a character beyond U+FFFF no other face has (U+20BB7); Wingdings, Symbol and Marlett
// codes sent with SYMBOL_CHARSET, drawn as the characters they show. Each case must show
// its glyph, not the missing-glyph box, in the PDF (each reader installed) and the preview,
// and come back from the PDF as its text in both readers. Pictures: cffsymbol-<case>.png in
// the machine root (memory DC, pdftoppm, mutool, preview).
#include <gtest/gtest.h>
#include <win/gdidraw.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "PrintedPage.h"

namespace orv::test::cffsymbol {
namespace {

constexpr int kEm = 100;
constexpr const char16_t* kCjkFace = u"Noto Sans CJK JP";

// A case: text drawn with its baseline at `at`.
struct Case {
    const char* what;
    POINT at;
    const char* textUtf8;  // what pdftotext gives back
};

// 𠮷野家 in Noto Sans CJK by name.
constexpr Case kByName{"U+20BB7 by name", {150, 200}, "\xF0\xA0\xAE\xB7\xE9\x87\x8E\xE5\xAE\xB6"};
const char16_t kByNameText[] = u"\U00020BB7\u91CE\u5BB6";
// 漢字 in Noto Sans CJK as glyph indices.
constexpr Case kIndices{"glyph indices", {150, 400}, "\xE6\xBC\xA2\xE5\xAD\x97"};
const char16_t kIndicesText[] = u"\u6F22\u5B57";
// A𠮷B in Arial: the character from the only face that has it.
constexpr Case kFallback{"U+20BB7 in Arial", {150, 600}, "A\xF0\xA0\xAE\xB7" "B"};
const char16_t kFallbackText[] = u"A\U00020BB7B";
// Wingdings' ticked box, tick and crossed box.
constexpr Case kWingdings{"Wingdings ticks", {150, 800}, "\xE2\x9C\x93\xE2\x98\x92"};
const char kWingdingsBytes[] = "\xFC\xFD";
// Symbol's alpha, beta, gamma, delta, the sum and infinity.
constexpr Case kSymbol{"Symbol Greek", {150, 1000}, "\xCE\xB1\xCE\xB2\xCE\xB3\xCE\xB4\xE2\x88\x91\xE2\x88\x9E"};
const char kSymbolBytes[] = "abgd\xE5\xA5";
// Marlett's check mark and close button.
constexpr Case kMarlett{"Marlett marks", {150, 1200}, "\xE2\x9C\x93\xE2\x9C\x95"};
const char kMarlettBytes[] = "ar";
// 日本「語」。 written down the page in the face named with "@", as a Japanese program asks
// for vertical writing: the ideographs upright, the brackets and the full stop in their
// vertical forms. Beside no other case: its column runs from here down.
constexpr Case kVertical{"vertical column", {1300, 200},
                         "\xE6\x97\xA5\xE6\x9C\xAC\xE3\x80\x8C\xE8\xAA\x9E\xE3\x80\x8D\xE3\x80\x82"};
const char16_t kVerticalText[] = u"\u65E5\u672C\u300C\u8A9E\u300D\u3002";
constexpr size_t kVerticalLength = std::size(kVerticalText) - 1;
bool HasVerticalForm(size_t k) { return k == 2 || k == 4 || k == 5; }
// The same characters in a row, upright, on the references' page.
constexpr POINT kUprightRow{300, 1600};

// A case's box around its baseline point.
RECT BoxAt(POINT at) { return {at.x - 10, at.y - 120, at.x + 600, at.y + 40}; }

HFONT Font(const char16_t* face, BYTE charset, int angle = 0) {
    return CreateFontW(-kEm, 0, angle, angle, FW_NORMAL, 0, 0, 0, charset, 0, 0, 0, 0, face);
}

void Text(HDC dc, const char16_t* face, BYTE charset, POINT at, const std::u16string& text, UINT options = 0,
          int angle = 0) {
    HFONT font = Font(face, charset, angle);
    HGDIOBJ old = SelectObject(dc, font);
    if (options & ETO_GLYPH_INDEX) {
        std::vector<WORD> glyphs(text.size());
        GetGlyphIndicesW(dc, text.c_str(), int(text.size()), glyphs.data(), 0);
        ExtTextOutW(dc, at.x, at.y, ETO_GLYPH_INDEX, nullptr, reinterpret_cast<LPCWSTR>(glyphs.data()),
                    UINT(glyphs.size()), nullptr);
    } else {
        ExtTextOutW(dc, at.x, at.y, 0, nullptr, text.c_str(), UINT(text.size()), nullptr);
    }
    SelectObject(dc, old);
    DeleteObject(font);
}

void Bytes(HDC dc, const char16_t* face, POINT at, const char* bytes) {
    HFONT font = Font(face, SYMBOL_CHARSET);
    HGDIOBJ old = SelectObject(dc, font);
    TextOutA(dc, at.x, at.y, bytes, int(std::char_traits<char>::length(bytes)));
    SelectObject(dc, old);
    DeleteObject(font);
}

void DrawPage(HDC dc) {
    SetTextAlign(dc, TA_BASELINE | TA_LEFT);
    SetBkMode(dc, TRANSPARENT);
    Text(dc, kCjkFace, DEFAULT_CHARSET, kByName.at, kByNameText);
    Text(dc, kCjkFace, DEFAULT_CHARSET, kIndices.at, kIndicesText, ETO_GLYPH_INDEX);
    Text(dc, u"Arial", DEFAULT_CHARSET, kFallback.at, kFallbackText);
    Bytes(dc, u"Wingdings", kWingdings.at, kWingdingsBytes);
    Bytes(dc, u"Symbol", kSymbol.at, kSymbolBytes);
    Bytes(dc, u"Marlett", kMarlett.at, kMarlettBytes);
    Text(dc, u"@Noto Sans CJK JP", SHIFTJIS_CHARSET, kVertical.at, kVerticalText, 0, 2700);
}

// The references, drawn on a page of their own: the missing-glyph box of the face each case
// is drawn from where its first glyph stands, and, further right, the characters the symbol
// codes show, drawn from DejaVu Sans.
constexpr int kBoxShift = 800, kCharacterShift = 1500;

void DrawReferences(HDC dc) {
    SetTextAlign(dc, TA_BASELINE | TA_LEFT);
    SetBkMode(dc, TRANSPARENT);
    const std::u16string notdef(1, u'\0');
    for (const Case* c : {&kByName, &kIndices})
        Text(dc, kCjkFace, DEFAULT_CHARSET, {c->at.x + kBoxShift, c->at.y}, notdef, ETO_GLYPH_INDEX);
    for (const Case* c : {&kWingdings, &kSymbol, &kMarlett})
        Text(dc, u"DejaVu Sans", DEFAULT_CHARSET, {c->at.x + kBoxShift, c->at.y}, notdef, ETO_GLYPH_INDEX);
    auto characters = [&](const Case& c, const char16_t* text) {
        Text(dc, u"DejaVu Sans", DEFAULT_CHARSET, {c.at.x + kCharacterShift, c.at.y}, text);
    };
    characters(kWingdings, u"\u2713\u2612");
    characters(kSymbol, u"\u03B1\u03B2\u03B3\u03B4\u2211\u221E");
    characters(kMarlett, u"\u2713\u2715");
    Text(dc, kCjkFace, SHIFTJIS_CHARSET, kUprightRow, kVerticalText);
}

// Where each character of the vertical column lies: along the line from its advances, and
// across it from the ascent to the descent.
struct Cells {
    std::vector<int> start{0};  // along the line from its origin, one more than characters
    int ascent = 0, descent = 0;
};

Cells Measure() {
    Cells cells;
    HDC dc = CreateCompatibleDC(nullptr);
    HFONT font = Font(kCjkFace, SHIFTJIS_CHARSET);
    HGDIOBJ old = SelectObject(dc, font);
    TEXTMETRICW tm{};
    GetTextMetricsW(dc, &tm);
    cells.ascent = tm.tmAscent, cells.descent = tm.tmDescent;
    for (size_t k = 0; k < kVerticalLength; ++k) {
        INT width = 0;
        GetCharWidth32W(dc, kVerticalText[k], kVerticalText[k], &width);
        cells.start.push_back(cells.start.back() + width);
    }
    SelectObject(dc, old);
    DeleteObject(font);
    DeleteDC(dc);
    return cells;
}

// Character k's cell in the column turned by 270 degrees (the ascent right of the baseline);
// the whole column.
RECT ColumnCell(const Cells& c, size_t k) {
    const POINT o = kVertical.at;
    return {o.x - c.descent, o.y + c.start[k], o.x + c.ascent, o.y + c.start[k + 1]};
}
// The face's ideographs fill an em square whose top lies 0.88 em above the baseline (its
// typographic ascender). Character k's square standing upright in the column (its top the
// ascent down from where its cell begins, its left the descent left of the baseline), and
// in the upright row.
constexpr int kSquareTop = kEm * 88 / 100;
RECT ColumnSquare(const Cells& c, size_t k) {
    const POINT o = kVertical.at;
    const int top = o.y + c.start[k] + c.ascent - kSquareTop;
    return {o.x - c.descent, top, o.x - c.descent + c.start[k + 1] - c.start[k], top + c.start[k + 1] - c.start[k]};
}
RECT RowSquare(const Cells& c, size_t k) {
    const POINT o = kUprightRow;
    return {o.x + c.start[k], o.y - kSquareTop, o.x + c.start[k + 1], o.y - kSquareTop + c.start[k + 1] - c.start[k]};
}
RECT Column(const Cells& c) {
    const POINT o = kVertical.at;
    return {o.x - c.descent - 10, o.y - 10, o.x + c.ascent + 10, o.y + c.start.back() + 10};
}

int PrintRole(const std::string& role, const std::vector<std::string>&) {
    if (role != "print-cff-and-symbol-faces") return -1;
    return PrintOneProbePage(u"CFF and symbol faces", DrawPage);
}

const bool g_roles = RegisterRolePlayer(PrintRole);

// How far two drawings of one box agree: of the dark pixels of each, the share that has a
// dark pixel of the other within two pixels, the smaller of the two shares. The same glyph
// drawn by two renderers agrees almost wholly, a glyph and a box hardly.
double Agreement(const Picture& a, const RECT& boxA, const Picture& b, const RECT& boxB) {
    auto share = [](const Picture& p, const RECT& from, const Picture& q, const RECT& to) {
        int dark = 0, near = 0;
        for (int y = 0; y < from.bottom - from.top; ++y)
            for (int x = 0; x < from.right - from.left; ++x) {
                if (p.Darkest(from.left + x, from.top + y) >= 128) continue;
                ++dark;
                bool found = false;
                for (int dy = -2; dy <= 2 && !found; ++dy)
                    for (int dx = -2; dx <= 2 && !found; ++dx)
                        found = q.Darkest(to.left + x + dx, to.top + y + dy) < 128;
                near += found;
            }
        return dark ? double(near) / dark : 0.0;
    };
    return std::min(share(a, boxA, b, boxB), share(b, boxB, a, boxA));
}

class CffAndSymbolFaces : public PrintedPageTest {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(PrintPage("print-cff-and-symbol-faces", DrawPage, "cffsymbol"));
        DrawReferencePage();
        // The text as the second reader extracts it, where it is installed.
        int status = -1;
        Shell("command -v mutool", &status);
        if (status == 0) {
            mutoolText = Shell("mutool draw -q -F txt '" + pdf + "' 1", &status);
            ASSERT_EQ(status, 0) << mutoolText;
        }
    }

    // The references on a page of the memory DC's size and mapping.
    void DrawReferencePage() {
        BITMAPINFO info{};
        info.bmiHeader = {sizeof(BITMAPINFOHEADER), memory.width, -memory.height, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
        HDC dc = CreateCompatibleDC(nullptr);
        void* bits = nullptr;
        HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
        ASSERT_NE(bitmap, nullptr);
        HGDIOBJ old = SelectObject(dc, bitmap);
        PatBlt(dc, 0, 0, memory.width, memory.height, WHITENESS);
        SetViewportOrgEx(dc, offset.x, offset.y, nullptr);
        DrawReferences(dc);
        GdiFlush();
        reference.width = memory.width, reference.height = memory.height;
        reference.rgb.resize(size_t(memory.width) * memory.height * 3);
        const int stride = (memory.width * 3 + 3) / 4 * 4;
        for (int y = 0; y < memory.height; ++y)
            for (int x = 0; x < memory.width; ++x) {
                const BYTE* p = static_cast<BYTE*>(bits) + size_t(y) * stride + size_t(x) * 3;
                unsigned char* q = &reference.rgb[(size_t(y) * memory.width + x) * 3];
                q[0] = p[2], q[1] = p[1], q[2] = p[0];
            }
        SelectObject(dc, old);
        DeleteObject(bitmap);
        DeleteDC(dc);
    }

    // A box of the page moved right.
    RECT Moved(const RECT& r, int shift) const { return {r.left + shift, r.top, r.right + shift, r.bottom}; }
    // The first glyph's cell of a case.
    static RECT FirstGlyph(const Case& c) { return {c.at.x - 10, c.at.y - 120, c.at.x + kEm + 10, c.at.y + 40}; }

    // Each picture of the case shows what the memory DC shows, not the face's missing-glyph
    // box, and the PDF gives its text back.
    void ExpectShown(const Case& c, const char* name) {
        SCOPED_TRACE(c.what);
        const RECT glyph = OnPaper(FirstGlyph(c)), box = OnPaper(Moved(FirstGlyph(c), kBoxShift));
        const RECT whole = OnPaper(BoxAt(c.at));
        EXPECT_GT(InkIn(memory, whole), 800) << "the memory DC drew nothing";
        EXPECT_LT(Agreement(memory, glyph, reference, box), 0.6) << "the memory DC drew the missing-glyph box";
        for (const auto& [reader, picture] : Printed()) {
            EXPECT_GT(Agreement(memory, whole, *picture, whole), 0.9) << reader;
            EXPECT_LT(Agreement(*picture, glyph, reference, box), 0.6) << reader << " shows the missing-glyph box";
        }
        ShowCase(name, BoxAt(c.at));
        ExpectText(c.textUtf8);
    }

    // Both readers give the text back.
    void ExpectText(const char* utf8) const {
        EXPECT_NE(text.find(utf8), std::string::npos) << "the PDF's text in pdftotext: " << text;
        if (!mutoolText.empty()) {
            EXPECT_NE(mutoolText.find(utf8), std::string::npos) << "the PDF's text in mutool: " << mutoolText;
        }
    }

    // The case's pictures (memory DC, each reader's, the preview's) side by side, in the
    // machine root and among the build's screenshots.
    void ShowCase(const char* name, const RECT& box) const {
        Show(name, box);
        std::vector<const Picture*> pictures{&memory};
        for (const auto& reader : readers) pictures.push_back(&reader.second);
        pictures.push_back(&preview);
        CreateDirectoryA(ORV_SCREENSHOT_DIR, nullptr);
        WriteSideBySide(std::string(ORV_SCREENSHOT_DIR) + "/cffsymbol-" + name + ".png", pictures, OnPaper(box));
    }

    // The case's pictures show the characters its codes stand for, as DejaVu Sans draws them.
    void ExpectCharacters(const Case& c) {
        SCOPED_TRACE(c.what);
        const RECT whole = OnPaper(BoxAt(c.at)), drawn = OnPaper(Moved(BoxAt(c.at), kCharacterShift));
        EXPECT_GT(Agreement(memory, whole, reference, drawn), 0.9) << "the memory DC";
        for (const auto& [reader, picture] : Printed())
            EXPECT_GT(Agreement(*picture, whole, reference, drawn), 0.85) << reader;
    }

    Picture reference;
    std::string mutoolText;  // empty without mutool
};

TEST_F(CffAndSymbolFaces, CjkGlyphsOfACffFaceShowAndComeBackAsText) {
    ExpectShown(kByName, "by-name");
    ExpectShown(kIndices, "glyph-indices");
    // The character no TrueType face has, between Latin letters, from the CFF face.
    const RECT box = OnPaper(BoxAt(kFallback.at));
    for (const auto& [reader, picture] : Printed())
        EXPECT_GT(Agreement(memory, box, *picture, box), 0.9) << reader;
    ShowCase("fallback", BoxAt(kFallback.at));
    ExpectText(kFallback.textUtf8);
    // Embedded, as every font of the page.
    int status = -1;
    const std::string fonts = Shell("pdffonts '" + pdf + "'", &status);
    ASSERT_EQ(status, 0) << fonts;
    EXPECT_NE(fonts.find("NotoSansCJK"), std::string::npos) << fonts;
    size_t lines = 0;
    for (size_t at = fonts.find('\n', fonts.find("---")); at != std::string::npos && at + 1 < fonts.size();
         at = fonts.find('\n', at + 1)) {
        const std::string line = fonts.substr(at + 1, fonts.find('\n', at + 1) - at - 1);
        if (line.empty()) continue;
        ++lines;
        if (line.find("NotoSansCJK") != std::string::npos) {
            EXPECT_NE(line.find(" yes "), std::string::npos) << "not embedded: " << line;
        }
    }
    EXPECT_GT(lines, 0u) << fonts;
    // The installed collection of CJK faces (19 MB) is not carried: the converter finds it
    // again by its name, and takes its glyphs from there.
    EXPECT_EQ(opcodes[VTOP_FONTFILE], 0);
    EXPECT_LT(jobBytes, size_t(1) << 20);
}

TEST_F(CffAndSymbolFaces, SymbolFaceCodesShowTheirCharactersWhereTheFaceIsMissing) {
    for (const auto& [c, name] : {std::pair{&kWingdings, "wingdings"}, {&kSymbol, "symbol"}, {&kMarlett, "marlett"}}) {
        ExpectShown(*c, name);
        ExpectCharacters(*c);
    }
}

// Vertical writing from the CFF face: the memory DC stands the ideographs upright in their
// cells, as the upright row shows them, and draws the others in their vertical forms; each
// reader of the PDF and the preview show the column as the memory DC does, and the PDF's
// text reads down it.
TEST_F(CffAndSymbolFaces, AnAtCffFaceWritesDownThePageUprightAsThePreviewDoes) {
    const Cells cells = Measure();
    ASSERT_GT(cells.start.back(), kEm * 5);
    for (size_t k = 0; k < kVerticalLength; ++k) {
        SCOPED_TRACE("character " + std::to_string(k));
        const RECT column = OnPaper(ColumnSquare(cells, k)), row = OnPaper(RowSquare(cells, k));
        ASSERT_GT(InkIn(memory, column), 20) << "the memory DC drew nothing";
        if (HasVerticalForm(k)) {
            EXPECT_LT(Agreement(memory, column, reference, row), 0.6) << "the memory DC drew the horizontal form";
        } else {
            EXPECT_GT(Agreement(memory, column, reference, row), 0.9) << "the memory DC did not stand it upright";
        }
    }
    const RECT column = OnPaper(Column(cells));
    for (const auto& [reader, picture] : Printed()) {
        EXPECT_GT(Agreement(memory, column, *picture, column), 0.9) << reader;
        for (size_t k = 0; k < kVerticalLength; ++k) {
            const RECT cell = OnPaper(ColumnCell(cells, k));
            EXPECT_GT(Agreement(memory, cell, *picture, cell), 0.85) << reader << ", character " << k;
        }
    }
    ShowCase("vertical", Column(cells));
    std::string letters;
    for (char c : TextIn(Column(cells)))
        if (c != ' ' && c != '\n' && c != '\f') letters += c;
    EXPECT_EQ(letters, kVertical.textUtf8) << "the column's text in pdftotext";
    ExpectText(kVertical.textUtf8);
}

}  // namespace
}  // namespace orv::test::cffsymbol
