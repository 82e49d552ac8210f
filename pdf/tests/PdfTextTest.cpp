// Fonts and text output: what the independent readers make of text in the usual faces and
// code pages, the operators of character spacing and simulated styles, font dictionaries,
// synthesized fonts and links.
#include <LinkDetect.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <iterator>
#include <cstring>
#include <numeric>
#include <set>
#include <sstream>

#include "ContentGrammar.h"
#include "PdfCheckTools.h"
#include "PdfTestSupport.h"

namespace orv::test {
namespace {

LOGFONTA Font(const char* face, int height, int weight = FW_NORMAL, BYTE italic = 0, BYTE charSet = ANSI_CHARSET) {
    LOGFONTA font{};
    font.lfHeight = -height;
    font.lfWeight = weight;
    font.lfItalic = italic;
    font.lfCharSet = charSet;
    std::strncpy(font.lfFaceName, face, LF_FACESIZE - 1);
    return font;
}

// Glyphs and advances of text as GDI places it in font (device units).
struct Shaped {
    std::vector<WORD> glyphs;
    std::vector<int> advances;
    int spaceWidth = 0;
    int Width() const { return std::accumulate(advances.begin(), advances.end(), 0); }
};

Shaped Shape(const LOGFONTA& font, const std::u16string& text) {
    Shaped shaped;
    HDC dc = CreateCompatibleDC(nullptr);
    HFONT handle = CreateFontIndirectA(&font);
    HGDIOBJ previous = SelectObject(dc, handle);
    const int n = static_cast<int>(text.size());
    shaped.glyphs.resize(static_cast<size_t>(n));
    shaped.advances.resize(static_cast<size_t>(n));
    GCP_RESULTSW results{};
    results.lStructSize = sizeof results;
    results.lpGlyphs = reinterpret_cast<LPWSTR>(shaped.glyphs.data());
    results.lpDx = shaped.advances.data();
    results.nGlyphs = static_cast<UINT>(n);
    EXPECT_NE(0u, GetCharacterPlacementW(dc, text.data(), n, 0, &results, 0));
    SIZE space{};
    GetTextExtentPoint32W(dc, u" ", 1, &space);
    shaped.spaceWidth = space.cx;
    SelectObject(dc, previous);
    DeleteObject(handle);
    DeleteDC(dc);
    return shaped;
}

// Finds pattern in text from position from; "{N}" in the pattern stands for a number and
// "{T}" for a six-letter subset tag, and their text goes into captures.
bool Find(const std::string& text, const std::string& pattern, std::vector<std::string>* captures = nullptr,
          size_t from = 0) {
    for (size_t start = from; start < text.size(); ++start) {
        std::vector<std::string> found;
        size_t t = start, p = 0;
        while (p < pattern.size()) {
            if (pattern.compare(p, 3, "{N}") == 0) {
                const size_t begin = t;
                while (t < text.size() && (std::isdigit(static_cast<unsigned char>(text[t])) || text[t] == '-' || text[t] == '.'))
                    ++t;
                if (t == begin) break;
                found.push_back(text.substr(begin, t - begin));
                p += 3;
            } else if (pattern.compare(p, 3, "{T}") == 0) {
                if (t + 6 > text.size() || !std::all_of(text.begin() + t, text.begin() + t + 6, [](char c) { return c >= 'A' && c <= 'Z'; }))
                    break;
                found.push_back(text.substr(t, 6));
                t += 6;
                p += 3;
            } else if (t < text.size() && text[t] == pattern[p]) {
                ++t, ++p;
            } else {
                break;
            }
        }
        if (p == pattern.size()) {
            if (captures) *captures = found;
            return true;
        }
    }
    return false;
}

// The rectangle of the first link annotation in qpdf's JSON form of a file.
std::vector<double> FirstLinkRect(const std::string& json) {
    std::vector<double> rect;
    size_t at = json.find("\"/Rect\": [");
    if (at == std::string::npos) return rect;
    const char* p = json.c_str() + at + 10;
    for (int i = 0; i < 4; ++i) {
        while (*p == ' ' || *p == '\n' || *p == ',') ++p;
        char* end;
        rect.push_back(std::strtod(p, &end));
        p = end;
    }
    return rect;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        const size_t first = line.find_first_not_of(" \f");
        if (first == std::string::npos) continue;
        lines.push_back(line.substr(first, line.find_last_not_of(' ') - first + 1));
    }
    return lines;
}

class PdfTextTest : public PdfTest {
protected:
    // Announces font and makes it current for the next text at angle (tenths of a degree).
    static int Select(CPdfFile& pdf, const LOGFONTA& font, BOOL embed, int angle = 0) {
        const int index = pdf.AddFont(&font, embed, nullptr);
        EXPECT_GE(index, 0);
        EXPECT_TRUE(pdf.SelectFontScaled(index, -font.lfHeight, angle, nullptr, nullptr));
        return index;
    }

    // Writes text in font at a device position of the page; advances as GDI placed them.
    Shaped Show(CPdfFile& pdf, const LOGFONTA& font, int x, int y, const std::u16string& text, BOOL embed = 1) {
        Select(pdf, font, embed);
        Shaped shaped = Shape(font, text);
        const POINT origin{x, y};
        EXPECT_TRUE(pdf.ShowGlyphs(&origin, shaped.glyphs.data(), static_cast<int>(shaped.glyphs.size()),
                                   shaped.advances.data(), shaped.advances.data(), shaped.spaceWidth));
        return shaped;
    }

    void Finish(CPdfFile& pdf, const std::string& name) {
        ASSERT_TRUE(pdf.WritePage());
        ASSERT_TRUE(pdf.Close(nullptr, nullptr));
        EXPECT_EQ("", QpdfCheck(Native(name)));
        const std::string content = PageContent(Native(name));
        EXPECT_EQ("", CheckContentGrammar(content)) << content;
    }

    // The file with its streams decoded.
    std::string Qdf(const std::string& name) {
        RunCommand("qpdf --qdf --object-streams=disable '" + Native(name) + "' '" + Native(name + ".qdf") + "'");
        return ReadFile(Native(name + ".qdf"));
    }

    std::vector<std::string> Text(const std::string& name, const std::string& password = "") {
        const std::string options = password.empty() ? "" : " -upw " + password;
        return Lines(RunCommand("pdftotext -layout -enc UTF-8" + options + " '" + Native(name) + "' -").output);
    }
};

// The faces and code pages a document meets, and glyphs that no code page has: each
// reads back as written, from fonts that are embedded, subset and mapped to Unicode.
TEST_F(PdfTextTest, TextOfEveryCodePageReadsBackFromEmbeddedSubsets) {
    struct Line {
        const char* face;
        BYTE charSet;
        std::u16string text;
    };
    const Line lines[] = {
        {"Arial", ANSI_CHARSET, u"Grüße aus Köln – 10 € ©"},
        {"Times New Roman", EASTEUROPE_CHARSET, u"Zażółć gęślą jaźń"},
        {"Courier New", RUSSIAN_CHARSET, u"Съешь же ещё этих булок"},
        {"DejaVu Sans", GREEK_CHARSET, u"Καλημέρα κόσμε"},
        {"Arial", SHIFTJIS_CHARSET, u"Tokyo Привет"},
        {"MS Mincho", SHIFTJIS_CHARSET, u"東京の天気は晴れ"},
        {"DejaVu Serif", ANSI_CHARSET, u"Pfeil → Summe ∑ ≠ ∞ Ω"},
    };
    CPdfFile pdf;
    PdfDocSettings settings;
    // 600 dpi: GDI's advances are whole device units, as fine as a printer's.
    OpenWithPage(pdf, "pages.pdf", settings, 5100, 6600, 600);
    std::vector<Shaped> shaped;
    for (size_t i = 0; i < std::size(lines); ++i) {
        const int y = static_cast<int>(100 + 40 * i) * 600 / 72;
        shaped.push_back(Show(pdf, Font(lines[i].face, 117, FW_NORMAL, 0, lines[i].charSet), 417, y, lines[i].text));
    }
    Finish(pdf, "pages.pdf");

    std::vector<std::string> expected;
    for (const Line& line : lines) expected.push_back(orv::WideToUtf8(line.text));
    EXPECT_EQ(expected, Text("pages.pdf"));

    const std::string fonts = RunCommand("pdffonts '" + Native("pages.pdf") + "'").output;
    const std::vector<std::string> rows = Lines(fonts);
    ASSERT_GT(rows.size(), 2u) << fonts;
    for (size_t i = 2; i < rows.size(); ++i) {
        std::istringstream columns(rows[i]);
        std::vector<std::string> c{std::istream_iterator<std::string>(columns), std::istream_iterator<std::string>()};
        ASSERT_GE(c.size(), 7u) << rows[i];
        EXPECT_TRUE(Find(c[0], "{T}+")) << rows[i];
        EXPECT_EQ("TrueType", c[1]) << rows[i];
        EXPECT_EQ((std::vector<std::string>{"yes", "yes", "yes"}), std::vector<std::string>(c.end() - 5, c.end() - 2))
            << rows[i];
    }

    // The ink of each line's first word lies where it was placed, in the font itself
    // (line 1) and in synthesized fonts (the Cyrillic and Japanese lines); the blank after
    // it stays blank.
    PageRaster raster;
    ASSERT_TRUE(raster.Load(Native("pages.pdf"), 1));
    for (size_t i : {0, 2, 5}) {
        const std::u16string& text = lines[i].text;
        const size_t blank = text.find(u' ');
        const size_t word = blank == std::u16string::npos ? 2 : blank;
        auto at = [&](size_t n) {
            return 417 * 72.0 / 600 + std::accumulate(shaped[i].advances.begin(), shaped[i].advances.begin() + n, 0) *
                                          72.0 / 600;
        };
        const double baseline = 792 - (100 + 40 * static_cast<int>(i));
        int inWord = 0, inBlank = 0, outside = 0;
        for (int py = static_cast<int>(baseline) - 16; py <= baseline + 6; ++py) {
            for (int px = 20; px < at(text.size()) + 20; ++px) {
                if (ColorNear(raster.At(px + 0.5, py + 0.5), RGB(255, 255, 255), 60)) continue;
                inWord += px >= at(0) - 1 && px <= at(word) + 1 && py >= baseline - 13 && py <= baseline + 4;
                inBlank += blank != std::u16string::npos && px > at(word) + 1 && px < at(word + 1) - 1;
                outside += px < at(0) - 1 || px > at(text.size()) + 1;
            }
        }
        EXPECT_GT(inWord, 40) << i;
        EXPECT_EQ(0, inBlank) << i;
        EXPECT_EQ(0, outside) << i;
    }
}

// Characters placed at the font's own advances need no spacing; a widened gap sets the
// spacing once, for the character before it, and the last character never does.
TEST_F(PdfTextTest, CharacterSpacingFollowsTheApplicationsPlacement) {
    CPdfFile pdf;
    PdfDocSettings settings;
    // One device unit is a unit of the font's em (2048 of them to 20.48 points): GDI's
    // advances are the font's own, exactly.
    OpenWithPage(pdf, "spacing.pdf", settings, 61200, 79200, 7200);
    const LOGFONTA arial = Font("Arial", 2048);
    Select(pdf, arial, 0);
    Shaped shaped = Shape(arial, u"abcd");
    const POINT origin{10000, 10000};
    ASSERT_TRUE(pdf.ShowGlyphs(&origin, shaped.glyphs.data(), 4, shaped.advances.data(), nullptr, 0));
    std::vector<int> widened = shaped.advances;
    widened[1] += 300;  // 3 points after the b
    widened[3] += 700;  // the last character: no spacing
    const POINT second{10000, 20000};
    ASSERT_TRUE(pdf.ShowGlyphs(&second, shaped.glyphs.data(), 4, widened.data(), nullptr, 0));
    Finish(pdf, "spacing.pdf");
    // The b takes the wider gap (3 points, and the font's widths in whole thousandths of
    // an em); the c goes back to none.
    EXPECT_EQ("BT\n/F1 20.48 Tf\n100 692 TD (abcd) Tj\n0 -100 TD (a) Tj\n3.00312 Tc (b) Tj\n0 Tc (cd) Tj\nET",
              PageContent(Native("spacing.pdf")));
    EXPECT_EQ((std::vector<std::string>{"abcd", "ab cd"}), Text("spacing.pdf"));
}

// Fonts taken in turn are each measured by their own widths, however often they come back:
// text at each font's own advances needs no spacing.
TEST_F(PdfTextTest, FontsTakenInTurnKeepTheirOwnWidths) {
    CPdfFile pdf;
    PdfDocSettings settings;
    OpenWithPage(pdf, "turns.pdf", settings, 61200, 79200, 7200);
    const LOGFONTA fonts[] = {Font("Arial", 2048), Font("Courier New", 2048)};
    std::vector<std::string> expected;
    for (int line = 0; line < 4; ++line) {
        const LOGFONTA& font = fonts[line % 2];
        Select(pdf, font, 0);
        const Shaped shaped = Shape(font, u"Wilma");
        const POINT origin{10000, 10000 + 3000 * line};
        ASSERT_TRUE(pdf.ShowGlyphs(&origin, shaped.glyphs.data(), 5, shaped.advances.data(), nullptr, 0));
        expected.push_back("Wilma");
    }
    Finish(pdf, "turns.pdf");
    const std::string content = PageContent(Native("turns.pdf"));
    EXPECT_EQ(std::string::npos, content.find("Tc")) << content;
    EXPECT_EQ(expected, Text("turns.pdf"));
}

// A writer that makes a second document writes the colour pictures it places there into it:
// the numbers the first document gave them are not the second's.
TEST_F(PdfTextTest, ColourPicturesOfASecondDocumentAreWrittenInIt) {
    CPdfFile pdf;
    PdfDocSettings settings;
    const LOGFONTA emoji = Font("Noto Color Emoji", 2048, FW_NORMAL, 0, DEFAULT_CHARSET);
    const Shaped shaped = Shape(emoji, u"\U0001F600");
    ASSERT_FALSE(shaped.glyphs.empty());
    // The first at the font's own advance; the second at the caller's, where nothing has
    // measured the new document's font before its glyphs are shown.
    const int advance = 2400;
    for (const auto& [name, advances] : {std::pair<const char*, const int*>{"first.pdf", nullptr},
                                         std::pair<const char*, const int*>{"second.pdf", &advance}}) {
        SCOPED_TRACE(name);
        OpenWithPage(pdf, name, settings, 61200, 79200, 7200);
        Select(pdf, emoji, 0);
        const POINT origin{10000, 10000};
        ASSERT_TRUE(pdf.ShowGlyphs(&origin, shaped.glyphs.data(), 1, advances, nullptr, 0));
        Finish(pdf, name);
        // The smiley's picture and its soft mask, and what the page names is among them.
        const std::string qdf = Qdf(name);
        size_t images = 0;
        for (size_t at = qdf.find("/Subtype /Image"); at != std::string::npos; at = qdf.find("/Subtype /Image", at + 1))
            ++images;
        EXPECT_EQ(images, 2u);
        EXPECT_NE(qdf.find("/XObject"), std::string::npos) << "the page's resources name no picture";
    }
}

// An 8-bit string without advances is written as a literal of its codes, also where the
// system code page is a double-byte one; its codes are kept in the embedded subset.
TEST_F(PdfTextTest, AnsiTextIsALiteralOfItsCodesOnDoubleByteSystems) {
    orv::SetAnsiCodePage(932);
    CPdfFile pdf;
    PdfDocSettings settings;
    OpenWithPage(pdf, "ansi.pdf", settings);
    Select(pdf, Font("Arial", 12), 1);
    const POINT origin{72, 72};
    ASSERT_TRUE(pdf.TextOutAnsi(&origin, "Caf\xe9 \x82\xa0(1)", nullptr));
    Finish(pdf, "ansi.pdf");
    orv::SetAnsiCodePage(0);
    const std::string content = PageContent(Native("ansi.pdf"));
    EXPECT_NE(std::string::npos, content.find("(Caf\\351 \\202\\240\\(1\\)) Tj")) << content;
    EXPECT_EQ(std::vector<std::string>{"Café ‚ (1)"}, Text("ansi.pdf"));
    // Its codes are the font's used codes: in the subset and in its map.
    EXPECT_NE(std::string::npos, Qdf("ansi.pdf").find("<43> <0043>\n<61> <0061>")) << Qdf("ansi.pdf");
}

TEST_F(PdfTextTest, FontsAreToldApartByFaceWeightAndItalics) {
    CPdfFile pdf;
    PdfDocSettings settings;
    OpenWithPage(pdf, "names.pdf", settings);
    struct Case {
        LOGFONTA font;
        int index;
        const char* name;
    } cases[] = {
        {Font("Arial", 10), 0, "Arial"},
        {Font("Arial", 20, FW_NORMAL, 0, RUSSIAN_CHARSET), 0, "Arial"},
        {Font("Arial", 10, 401), 1, "Arial,Bold"},
        {Font("Times New Roman", 10, FW_NORMAL, 1), 2, "TimesNewRoman,Italic"},
        {Font("Times New Roman", 10, FW_BOLD, 1), 3, "TimesNewRoman,BoldItalic"},
        {Font("@MS Mincho", 10), 4, "MSMincho"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.index, pdf.AddFont(&c.font, 0, nullptr)) << c.name;
        CString name;
        EXPECT_STREQ(c.name, *pdf.GetFont(c.index)->GetPdfName(&name, 0));
    }
    EXPECT_TRUE(pdf.GetFont(4)->vertical);
    EXPECT_STREQ("MS Mincho", pdf.GetFont(4)->logFont.lfFaceName);
    // The latest announcement decides the embed flag; an alias applies to later fonts only.
    EXPECT_EQ(0, pdf.AddFont(&cases[0].font, 1, nullptr));
    EXPECT_TRUE(pdf.GetFont(0)->embed);
    pdf.AddFontAlias("Arial", "Helvetica");
    CString name;
    EXPECT_STREQ("Arial", *pdf.GetFont(0)->GetPdfName(&name, 1));
    const LOGFONTA narrow = Font("Arial Narrow", 10);
    pdf.AddFontAlias("Arial Narrow", "Liberation Sans Narrow");
    EXPECT_STREQ("LiberationSansNarrow", *pdf.GetFont(pdf.AddFont(&narrow, 0, nullptr))->GetPdfName(&name, 1));
    // A substitute face is the font's only family name.
    ASSERT_TRUE(pdf.SelectMetricsFont(5, nullptr));
    ASSERT_EQ(1u, pdf.GetFont(5)->faceNames.size());
    EXPECT_STREQ("Liberation Sans Narrow", reinterpret_cast<const char*>(pdf.GetFont(5)->faceNames[0].name));
    ASSERT_TRUE(pdf.WritePage());
    ASSERT_TRUE(pdf.Close(nullptr, nullptr));
}

// Font dictionaries: the character range and widths, descriptor flags from the family
// number, and a tag of its own for every subset of the document.
TEST_F(PdfTextTest, FontObjectsDescribeTheirFonts) {
    CPdfFile pdf;
    PdfDocSettings settings;
    OpenWithPage(pdf, "objects.pdf", settings);
    Show(pdf, Font("Courier New", 12), 50, 100, u"Mono ∑", 1);
    Show(pdf, Font("Times New Roman", 12, FW_BOLD), 50, 140, u"Serif", 0);
    // A face name ending in a backslash must not end the literal strings of the map.
    pdf.AddFontAlias("Verdana", "Back\\");
    Show(pdf, Font("Verdana", 12), 50, 180, u"Slash");
    Finish(pdf, "objects.pdf");
    const std::string file = ReadFile(Native("objects.pdf"));
    std::vector<std::string> tag, synthTag, flags;
    // The embedded font and its synthesized font carry different tags.
    ASSERT_TRUE(Find(file, "/Name /F1\n/BaseFont /{T}+CourierNew\n", &tag)) << file;
    // The synthesized font is named by the family name the font file gives.
    ASSERT_TRUE(Find(file, "/Name /F1+1\n/BaseFont /{T}+LiberationMono\n", &synthTag));
    EXPECT_NE(tag, synthTag);
    // Not embedded: the name alone and a descriptor that ends after /Descent.
    EXPECT_TRUE(Find(file, "/Name /F2\n/BaseFont /TimesNewRoman,Bold\n/ToUnicode {N} 0 R\n/FirstChar 32\n/LastChar 255\n"));
    // 224 widths, 16 to a line: 14 lines, the last one closing the array.
    const size_t widths = file.find("/Widths [", file.find("/Name /F2\n"));
    const size_t end = file.find("]\n", widths);
    EXPECT_EQ(14, std::count(file.begin() + widths, file.begin() + end + 2, '\n'));
    // Courier New is a modern (0x30) fixed-pitch face: FixedPitch and Nonsymbolic, no Serif.
    ASSERT_TRUE(Find(file, "/FontName /{T}+CourierNew\n/Flags {N}\n", &flags));
    EXPECT_EQ("33", flags[1]);
    ASSERT_TRUE(Find(file, "/FontName /TimesNewRoman,Bold\n/Flags {N}\n", &flags));
    EXPECT_EQ("34", flags[0]);
    EXPECT_TRUE(Find(file, "/Descent {N}\n>>\nendobj", nullptr, file.find("/FontName /TimesNewRoman,Bold")));
    EXPECT_TRUE(Find(Qdf("objects.pdf"), "/Registry (/{T}+Back\\\\) "));
    // The synthesized font's map: one code, the character it stands for.
    EXPECT_NE(std::string::npos, Qdf("objects.pdf").find("1 begincodespacerange <20> <20> endcodespacerange\n1 beginbfchar\n"
                                           "<20> <2211>\nendbfchar\n"));
}

// Glyphs beyond the 96 codes of a synthesized font go into the next one; a glyph already
// placed keeps its code.
TEST_F(PdfTextTest, SynthesizedFontsFillUpOneAfterTheOther) {
    CPdfFile pdf;
    PdfDocSettings settings;
    OpenWithPage(pdf, "synth.pdf", settings);
    std::u16string cyrillic;  // none of it in WinAnsi
    for (char16_t c = 0x0410; c < 0x0410 + 64; ++c) cyrillic.push_back(c);
    for (char16_t c = 0x0391; c < 0x0391 + 17; ++c) cyrillic.push_back(c);
    for (char16_t c = 0x03B1; c < 0x03B1 + 25; ++c) cyrillic.push_back(c);
    const LOGFONTA font = Font("DejaVu Sans", 6);
    Show(pdf, font, 20, 100, cyrillic.substr(0, 53));
    Show(pdf, font, 20, 140, cyrillic.substr(53));
    const CPdfFont* written = pdf.GetFont(0);
    ASSERT_EQ(2u, written->synthFonts.size());
    EXPECT_EQ(96, written->synthFonts[0]->slotCount);
    const int second = written->synthFonts[1]->slotCount;
    EXPECT_GT(second, 0);
    Show(pdf, font, 20, 180, cyrillic.substr(0, 3));
    EXPECT_EQ(second, written->synthFonts[1]->slotCount);
    Finish(pdf, "synth.pdf");
    const std::string content = PageContent(Native("synth.pdf"));
    EXPECT_NE(std::string::npos, content.find("/F1+2 6 Tf")) << content;
    EXPECT_NE(std::string::npos, content.find("/F1+1 6 Tf\n-", content.find("/F1+2 6 Tf"))) << content;
    // The two synthesized fonts (the font itself writes nothing here) have tags of their own.
    const std::string file = ReadFile(Native("synth.pdf"));
    std::set<std::string> tags;
    std::vector<std::string> tag;
    for (size_t at = file.find("/BaseFont /"); at != std::string::npos; at = file.find("/BaseFont /", at + 1))
        if (Find(file.substr(at, 18), "/BaseFont /{T}+", &tag)) tags.insert(tag[0]);
    EXPECT_EQ(2u, tags.size());
    const std::vector<std::string> lines = Text("synth.pdf");
    ASSERT_EQ(3u, lines.size());
    EXPECT_EQ(orv::WideToUtf8(cyrillic.substr(53)), lines[1]);
    EXPECT_EQ(orv::WideToUtf8(cyrillic.substr(0, 3)), lines[2]);
}

// Mathematical letters lie beyond U+FFFF: the font maps them in a format 12 subtable, and
// the character maps of the synthesized fonts give them back as surrogate pairs.
TEST_F(PdfTextTest, CharactersBeyond16BitsReadBack) {
    const std::string fontFile = "/usr/share/fonts/truetype/dejavu/DejaVuMathTeXGyre.ttf";
    // The font's own map and advances, read by fontTools: "code glyph advance" per line,
    // units per em first.
    const CommandResult map = RunCommand(
        "/usr/bin/python3 -c \"import sys\nfrom fontTools.ttLib import TTFont\nf = TTFont(sys.argv[1])\n"
        "print(f['head'].unitsPerEm)\ncmap = f.getBestCmap()\nfor c in range(0x1D400, 0x1D539):\n"
        "    if c in cmap: print(c, f.getGlyphID(cmap[c]), f['hmtx'][cmap[c]][0])\" '" + fontFile + "'");
    ASSERT_EQ(0, map.status) << map.output;
    std::istringstream in(map.output);
    int unitsPerEm = 0;
    in >> unitsPerEm;
    ASSERT_GT(unitsPerEm, 0) << map.output;
    struct Letter {
        char32_t code;
        WORD glyph;
        int advance;
    };
    std::vector<Letter> letters;
    for (unsigned long code, glyph, advance; in >> code >> glyph >> advance;)
        letters.push_back({static_cast<char32_t>(code), static_cast<WORD>(glyph), static_cast<int>(advance)});
    ASSERT_GT(letters.size(), 250u) << map.output;

    CPdfFile pdf;
    PdfDocSettings settings;
    OpenWithPage(pdf, "math.pdf", settings, 5100, 6600, 600);
    const LOGFONTA font = Font("DejaVu Math TeX Gyre", 117);
    Select(pdf, font, 1);
    std::vector<std::string> expected;
    constexpr size_t kPerLine = 30;
    for (size_t at = 0; at < letters.size(); at += kPerLine) {
        std::vector<WORD> glyphs;
        std::vector<int> advances;
        std::u32string text;
        for (size_t k = at; k < std::min(letters.size(), at + kPerLine); ++k) {
            glyphs.push_back(letters[k].glyph);
            advances.push_back((letters[k].advance * 117 + unitsPerEm / 2) / unitsPerEm);
            text.push_back(letters[k].code);
        }
        const POINT origin{417, static_cast<LONG>(600 + 300 * (at / kPerLine))};
        ASSERT_TRUE(pdf.ShowGlyphs(&origin, glyphs.data(), static_cast<int>(glyphs.size()), advances.data(),
                                   advances.data(), 40));
        std::string utf8;
        for (char32_t c : text) {  // all four bytes long
            utf8 += static_cast<char>(0xF0 | c >> 18);
            utf8 += static_cast<char>(0x80 | (c >> 12 & 0x3F));
            utf8 += static_cast<char>(0x80 | (c >> 6 & 0x3F));
            utf8 += static_cast<char>(0x80 | (c & 0x3F));
        }
        expected.push_back(utf8);
    }
    Finish(pdf, "math.pdf");
    EXPECT_EQ(expected, Text("math.pdf"));
    // U+1D400, MATHEMATICAL BOLD CAPITAL A, in UTF-16.
    EXPECT_NE(std::string::npos, Qdf("math.pdf").find("> <D835DC00>\n"));
}

// The text without the marks of direction readers put around right-to-left text.
std::string WithoutDirectionMarks(std::string text) {
    for (const char* mark : {"\u200E", "\u200F", "\u202A", "\u202B", "\u202C", "\u202D", "\u202E"})
        for (size_t at; (at = text.find(mark)) != std::string::npos;) text.erase(at, std::strlen(mark));
    return text;
}

// Shaped runs of one line in two faces (a face lacking some of its characters) are held back
// and written as one span, before whatever is drawn after them, and leave the state they
// found: a rectangle after them is filled in the brush it was given before them.
TEST_F(PdfTextTest, ShapedRunsOfOneLineInTwoFacesAreOneSpanDrawnBeforeWhatFollows) {
    CPdfFile pdf;
    PdfDocSettings settings;
    OpenWithPage(pdf, "line.pdf", settings, 400, 200);
    const COLORREF blue = RGB(0, 0, 255);
    pdf.SelectBrush(blue);
    const RECT before{10, 10, 40, 40}, after{50, 10, 80, 40};
    ASSERT_TRUE(pdf.FillRectDev(&before));
    pdf.SetTextColor(RGB(0, 0, 0));
    LONG x = 20;
    auto show = [&](const char* face, const std::u16string& text) {
        const LOGFONTA font = Font(face, 20);
        Select(pdf, font, 1);
        const Shaped shaped = Shape(font, text);
        std::vector<std::u16string> glyphText;
        for (char16_t c : text) glyphText.push_back(std::u16string(1, c));
        const POINT origin{x, 100};
        ASSERT_TRUE(pdf.ShowGlyphs(&origin, shaped.glyphs.data(), static_cast<int>(shaped.glyphs.size()),
                                   shaped.advances.data(), shaped.advances.data(), shaped.spaceWidth, nullptr,
                                   glyphText.data()));
        x += shaped.Width();
    };
    show("DejaVu Sans", u"\u05E9\u05DC\u05D5\u05DD ");
    show("Liberation Sans", u"abc");
    ASSERT_TRUE(pdf.FillRectDev(&after));
    Finish(pdf, "line.pdf");

    const std::string content = PageContent(Native("line.pdf"));
    ASSERT_EQ(1u, Count(content, "BDC")) << content;
    const size_t span = content.find("BDC"), end = content.find("EMC"), second = content.rfind(" re");
    EXPECT_LT(content.find("/F2+1", span), end) << "the second face's run stands in the span:\n" << content;
    EXPECT_LT(end, second) << "the rectangle drawn after the line stands after it:\n" << content;
    const CommandResult raw = RunCommand("pdftotext -raw -enc UTF-8 '" + Native("line.pdf") + "' -");
    EXPECT_EQ("\u05E9\u05DC\u05D5\u05DD abc\n\f", WithoutDirectionMarks(raw.output));
    const CommandResult picture = RunCommand("pdftoppm -r 72 -singlefile '" + Native("line.pdf") + "' '" +
                                             Native("line") + "'");
    ASSERT_EQ(0, picture.status) << picture.output;
    const std::string ppm = ReadFile(Native("line.ppm"));
    int width = 0, height = 0, maxval = 0, header = 0;
    ASSERT_EQ(3, std::sscanf(ppm.c_str(), "P6 %d %d %d%n", &width, &height, &maxval, &header));
    for (const RECT& r : {before, after}) {
        const size_t at = header + 1 + (static_cast<size_t>(r.top + 15) * width + r.left + 15) * 3;
        ASSERT_LT(at + 2, ppm.size());
        EXPECT_EQ("0 0 255", std::to_string(BYTE(ppm[at])) + " " + std::to_string(BYTE(ppm[at + 1])) + " " +
                                 std::to_string(BYTE(ppm[at + 2])))
            << "the rectangle at " << r.left;
    }
}

// What the readers make of the forms shaped text takes, in a file laid out by hand: poppler
// gives a span drawn in two fonts as its actual text, one line laid from its first glyph to
// its last; a code of no width where the next glyph starts breaks no line for it; MuPDF
// gives a code mapped to a mark of direction as that mark alone.
TEST_F(PdfTextTest, ReadersTakeTheFormsOfShapedTextAsTheWriterMeansThem) {
    const std::string content =
        "BT /F1 12 Tf\n"
        "/Span <</ActualText <FEFF0057006F0072006C0064>>> BDC\n"
        "1 0 0 1 20 150 Tm (!) Tj /F2 12 Tf 1 0 0 1 150 150 Tm (dl) Tj /F1 12 Tf 1 0 0 1 100 150 Tm (roW) Tj\n"
        "1 0 0 1 250 150 Tm (!) Tj EMC\n"
        "1 0 0 1 20 100 Tm (A\") Tj 1 0 0 1 28 100 Tm (B) Tj\n"
        "1 0 0 1 20 50 Tm (A!B) Tj ET\n";
    const std::string widths = "/FirstChar 32 /LastChar 122 /Widths [" + [] {
        std::string w;
        for (int c = 32; c <= 122; ++c) w += c == 33 || c == 34 ? " 0" : " 600";
        return w;
    }() + "]";
    const std::string cmap =
        "/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n/CMapName /Marks def /CMapType 2 def\n"
        "1 begincodespacerange <00> <FF> endcodespacerange\n6 beginbfchar\n<21> <200F>\n<22> <200D>\n<41> <0041>\n"
        "<42> <0042>\n<57> <0057>\n<6F> <006F>\nendbfchar\n1 beginbfrange\n<61> <7A> <0061>\nendbfrange\n"
        "endcmap CMapName currentdict /CMap defineresource pop end end\n";
    const std::vector<std::string> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] /Resources << /Font << /F1 4 0 R /F2 5 0 R >> >> "
        "/Contents 6 0 R >>",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Courier /Encoding /WinAnsiEncoding " + widths +
            " /ToUnicode 7 0 R >>",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
        "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "endstream",
        "<< /Length " + std::to_string(cmap.size()) + " >>\nstream\n" + cmap + "endstream",
    };
    std::string file = "%PDF-1.4\n";
    std::vector<size_t> offsets;
    for (size_t k = 0; k < objects.size(); ++k) {
        offsets.push_back(file.size());
        file += std::to_string(k + 1) + " 0 obj\n" + objects[k] + "\nendobj\n";
    }
    const size_t xref = file.size();
    file += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (size_t at : offsets) {
        char entry[24];
        std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", at);
        file += entry;
    }
    file += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
            std::to_string(xref) + "\n%%EOF\n";
    TestMachine::WriteFile(Native("forms.pdf"), file);
    ASSERT_EQ("", QpdfCheck(Native("forms.pdf")));

    const CommandResult poppler = RunCommand("pdftotext -raw -enc UTF-8 '" + Native("forms.pdf") + "' -");
    ASSERT_EQ(0, poppler.status) << poppler.output;
    EXPECT_EQ("World\nA\u200DB\nAB\n\f", WithoutDirectionMarks(poppler.output));
    const CommandResult boxes = RunCommand("pdftotext -bbox -enc UTF-8 '" + Native("forms.pdf") + "' -");
    std::vector<std::string> span;
    ASSERT_TRUE(Find(boxes.output, "<word xMin=\"{N}\" yMin=\"{N}\" xMax=\"{N}\" yMax=\"{N}\">World", &span))
        << boxes.output;
    EXPECT_NEAR(20, std::stod(span[0]), 0.01);
    EXPECT_NEAR(250, std::stod(span[2]), 0.01);
    const CommandResult mupdf = RunCommand("mutool draw -q -F txt '" + Native("forms.pdf") + "' 1");
    ASSERT_EQ(0, mupdf.status) << mupdf.output;
    EXPECT_NE(std::string::npos, mupdf.output.find("A\u200FB")) << mupdf.output;
}

// A line of right-to-left text with Arabic-Indic digits in it, as shaped text comes with each
// glyph's characters: the digits end a stretch that is turned round for readers of marked
// text and stand as typed. Such a line once kept the writer from ever finishing it.
TEST_F(PdfTextTest, RightToLeftLinesWithArabicIndicDigitsReadBackAsTyped) {
    const std::u16string typed = u"\u0645\u0631\u062D\u0628\u0627 \u0661\u0662\u0663 \u0643\u062A\u0627\u0628";
    CPdfFile pdf;
    PdfDocSettings settings;
    OpenWithPage(pdf, "digits.pdf", settings, 5100, 6600, 600);
    const LOGFONTA font = Font("Noto Sans Arabic", 100, FW_NORMAL, 0, DEFAULT_CHARSET);
    Select(pdf, font, 1);
    // One glyph a character, in the order typed, each placed leftwards of the one before.
    const Shaped shaped = Shape(font, typed);
    const int n = static_cast<int>(typed.size());
    std::vector<std::u16string> texts;
    std::vector<POINT> places;
    LONG x = 3000;
    for (int i = 0; i < n; ++i) {
        x -= shaped.advances[static_cast<size_t>(i)];
        places.push_back({x, 600});
        texts.push_back(typed.substr(static_cast<size_t>(i), 1));
    }
    const POINT origin = places.front();
    ASSERT_TRUE(pdf.ShowGlyphs(&origin, shaped.glyphs.data(), n, shaped.advances.data(), nullptr, shaped.spaceWidth,
                               typed.data(), texts.data(), places.data()));
    ASSERT_TRUE(pdf.WritePage());
    ASSERT_TRUE(pdf.Close(nullptr, nullptr));
    EXPECT_EQ("", QpdfCheck(Native("digits.pdf")));
    // poppler in the order it reads (no layout of its own), its direction marks left out.
    const std::string raw = RunCommand("pdftotext -raw -enc UTF-8 '" + Native("digits.pdf") + "' -").output;
    EXPECT_EQ(std::vector<std::string>{orv::WideToUtf8(typed)}, Lines(WithoutDirectionMarks(raw)));
}

// A character map holds at most 100 entries in one block; a font that writes all of
// WinAnsi needs three.
TEST_F(PdfTextTest, CharacterMapsComeInBlocksOfAtMost100) {
    std::u16string all;
    for (char16_t c = 0x21; c < 0x7F; ++c) all.push_back(c);
    for (char16_t c = 0xA1; c < 0x100; ++c)
        if (c != 0xAD) all.push_back(c);
    all += u"€‚ƒ„…†‡‰Š‹ŒŽ‘’“”•–—™š›œžŸ";
    CPdfFile pdf;
    PdfDocSettings settings;
    OpenWithPage(pdf, "blocks.pdf", settings, 5100, 6600, 600);
    std::vector<std::string> expected;
    for (size_t at = 0; at < all.size(); at += 40) {
        const std::u16string line = all.substr(at, 40);
        Show(pdf, Font("Arial", 117), 417, static_cast<int>(600 + 300 * (at / 40)), line);
        expected.push_back(orv::WideToUtf8(line));
    }
    ASSERT_NE(nullptr, pdf.GetFont(0));
    EXPECT_TRUE(pdf.GetFont(0)->synthFonts.empty()) << "the font itself writes all of it";
    Finish(pdf, "blocks.pdf");
    EXPECT_EQ(expected, Text("blocks.pdf"));
    const std::string qdf = Qdf("blocks.pdf");
    std::vector<int> blocks;
    for (size_t at = qdf.find(" beginbfchar"); at != std::string::npos; at = qdf.find(" beginbfchar", at + 1)) {
        const size_t start = qdf.rfind('\n', at) + 1;
        blocks.push_back(std::atoi(qdf.c_str() + start));
    }
    EXPECT_EQ((std::vector<int>{100, 100, static_cast<int>(all.size()) - 200}), blocks);
}

// A face without bold and italic of its own is slanted and stroked; the slant turns with
// the text.
TEST_F(PdfTextTest, SimulatedStylesAndTheirSlantTurnWithTheText) {
    CPdfFile pdf;
    PdfDocSettings settings;
    OpenWithPage(pdf, "styles.pdf", settings);
    const LOGFONTA font = Font("MS Mincho", 12, FW_BOLD, 1, SHIFTJIS_CHARSET);
    pdf.SetTextColor(RGB(255, 0, 0));
    Show(pdf, font, 100, 100, u"Upright 日本");
    const int index = Select(pdf, font, 1, 900);
    ASSERT_FALSE(pdf.GetFont(index)->ttf->IsItalic());
    ASSERT_FALSE(pdf.GetFont(index)->ttf->IsBold());
    Shaped shaped = Shape(font, u"Up");
    const POINT origin{300, 400};
    ASSERT_TRUE(pdf.ShowGlyphs(&origin, shaped.glyphs.data(), 2, shaped.advances.data(), nullptr, 0));
    Finish(pdf, "styles.pdf");
    const std::string content = PageContent(Native("styles.pdf"));
    // Bold: stroked in the text colour with a 35th of the size.
    EXPECT_NE(std::string::npos, content.find("0.342857 w 2 Tr 1 0 0 RG")) << content;
    EXPECT_NE(std::string::npos, content.find("1 0 0.333333 1 100 692 Tm (Upright ) Tj")) << content;
    // At 90 degrees: (cos, sin, cos / 3 - sin, sin / 3 + cos).
    EXPECT_NE(std::string::npos, content.find("0 1 -1 0.333333 300 392 Tm (Up) Tj")) << content;
    const std::vector<std::string> lines = Text("styles.pdf");
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ("Upright 日本", lines[0]);
}

// A vertical font: its Latin letters turn with the line, its CJK characters stand upright
// in their vertical forms, from a synthesized font whose glyphs are turned back a quarter,
// so that the line stays one line of text. A face without "@" shows every glyph as it is.
TEST_F(PdfTextTest, VerticalFontsTurnTheirUprightCharactersBackInTheLine) {
    const std::u16string text = u"AB縦、";
    const LOGFONTA plain = Font("MS Mincho", 12, FW_NORMAL, 0, SHIFTJIS_CHARSET);
    const Shaped shaped = Shape(plain, text);
    const WORD comma = shaped.glyphs[3];
    struct Case {
        const char* face;
        int angle;
        const char* line;  // the text operators of the run
        WORD drawnComma;
        BYTE turned;  // the synthesized glyphs'
    } cases[] = {
        {"@MS Mincho", 2700, "0 -1 1 0 300 692 Tm (AB) Tj\n/F1+1 12 Tf\n0 -1 1 0 300 680 Tm ( !) Tj", 0, 1},
        {"@MS Mincho", 0, "300 692 TD (AB) Tj\n/F1+1 12 Tf\n12 0 TD ( !) Tj", 0, 1},
        {"MS Mincho", 2700, "0 -1 1 0 300 692 Tm (AB) Tj\n/F1+1 12 Tf\n0 -1 1 0 300 680 Tm ( !) Tj", comma, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.face) + " at " + std::to_string(c.angle));
        CPdfFile pdf;
        PdfDocSettings settings;
        OpenWithPage(pdf, "vertical.pdf", settings);
        const int index = Select(pdf, Font(c.face, 12, FW_NORMAL, 0, SHIFTJIS_CHARSET), 1, c.angle);
        const POINT origin{300, 100};
        ASSERT_TRUE(pdf.ShowGlyphs(&origin, shaped.glyphs.data(), 4, shaped.advances.data(), nullptr, 0));
        const CPdfFont* font = pdf.GetFont(index);
        ASSERT_EQ(font->synthFonts.size(), 1u);
        const CSynthPdfFont& synth = *font->synthFonts[0];
        ASSERT_EQ(synth.slotCount, 2);
        EXPECT_EQ(synth.glyphs[0], shaped.glyphs[2]);
        EXPECT_EQ(synth.glyphs[1], c.drawnComma ? c.drawnComma : font->ttf->GetVerticalGlyph(comma));
        EXPECT_NE(font->ttf->GetVerticalGlyph(comma), comma);
        EXPECT_EQ(synth.turned[0], c.turned);
        EXPECT_EQ(synth.turned[1], c.turned);
        Finish(pdf, "vertical.pdf");
        const std::string content = PageContent(Native("vertical.pdf"));
        EXPECT_NE(content.find(c.line), std::string::npos) << content;
        EXPECT_EQ(pdftest::Count(content, "BT"), 1u) << content;
        const std::vector<std::string> lines = Text("vertical.pdf");
        EXPECT_EQ(lines, std::vector<std::string>{"AB縦、"});
    }
}

// Font files and character maps are encrypted like every other stream.
TEST_F(PdfTextTest, EncryptedDocumentsKeepTheirText) {
    CPdfFile pdf;
    PdfDocSettings settings;
    settings.Secure = 1;
    settings.UserPassword = "user";
    settings.OwnerPassword = "owner";
    OpenWithPage(pdf, "secret.pdf", settings);
    Show(pdf, Font("Arial", 12), 50, 100, u"Geheim – Секрет");
    ASSERT_TRUE(pdf.WritePage());
    ASSERT_TRUE(pdf.Close(nullptr, nullptr));
    EXPECT_EQ("", QpdfCheck(Native("secret.pdf"), "user"));
    EXPECT_EQ((std::vector<std::string>{"Geheim – Секрет"}),
              Text("secret.pdf", "user"));
}

// A glyph count is no 16-bit number: a longer run is written whole.
TEST_F(PdfTextTest, RunsOfMoreThan65535GlyphsAreWrittenWhole) {
    CPdfFile pdf;
    PdfDocSettings settings;
    OpenWithPage(pdf, "long.pdf", settings, 61200, 79200, 7200);
    const LOGFONTA font = Font("Arial", 100);
    Select(pdf, font, 0);
    Shaped one = Shape(font, u"x");
    const int count = 70000;
    std::vector<WORD> glyphs(count, one.glyphs[0]);
    std::vector<int> advances(count, 1);
    const POINT origin{100, 100};
    ASSERT_TRUE(pdf.ShowGlyphs(&origin, glyphs.data(), count, advances.data(), nullptr, 0));
    Finish(pdf, "long.pdf");
    const std::string content = PageContent(Native("long.pdf"));
    EXPECT_EQ(static_cast<size_t>(count), pdftest::Count(content, "x"));
}

TEST_F(PdfTextTest, AddressesInTextBecomeLinks) {
    CPdfFile pdf;
    PdfLinkStyle style;
    style.mode = 1;
    style.useColour = 1;
    style.colour = RGB(0, 0, 255);
    pdf.SetLinkStyle(1, &style);
    PdfDocSettings settings;
    // 600 dpi: device units and points differ, so a size taken for the other shows.
    OpenWithPage(pdf, "links.pdf", settings, 5100, 6600, 600);
    const LOGFONTA font = Font("Arial", 100);  // 12 points
    Shaped shaped = Show(pdf, font, 600, 1200, u"See www.example.com/a?b=1, or mail joe@example.org.");
    Finish(pdf, "links.pdf");
    EXPECT_EQ(std::vector<std::string>{"See www.example.com/a?b=1, or mail joe@example.org."},
              Text("links.pdf"));
    const std::string json = RunCommand("qpdf --json --json-key=qpdf '" + Native("links.pdf") + "'").output;
    EXPECT_NE(std::string::npos, json.find("\"/URI\": \"u:http://www.example.com/a?b=1\"")) << json;
    EXPECT_NE(std::string::npos, json.find("\"/URI\": \"u:mailto:joe@example.org\"")) << json;
    // The first link starts after "See " and is a line high: about 13.8 points at 12 points.
    const std::vector<double> rect = FirstLinkRect(json);
    ASSERT_EQ(4u, rect.size()) << json;
    const double left = rect[0], top = rect[1], bottom = rect[3];
    const double see = std::accumulate(shaped.advances.begin(), shaped.advances.begin() + 4, 0) * 72.0 / 600;
    EXPECT_NEAR(72 + see, left, 0.01);
    EXPECT_NEAR(792 - 144 + 0.905 * 12, top, 0.3);
    EXPECT_NEAR(13.8, top - bottom, 0.5);
    const std::string content = PageContent(Native("links.pdf"));
    // The link text in the link colour, its underline, and the text after it black again.
    EXPECT_NE(std::string::npos, content.find("0 0 1 rg")) << content;
    EXPECT_EQ(2u, pdftest::Count(content, "\nS\nBT\n")) << content;
}

// The link box of turned text covers the text where it stands.
TEST_F(PdfTextTest, LinksOfTurnedTextCoverTheText) {
    CPdfFile pdf;
    pdf.SetLinkStyle(1, nullptr);
    PdfDocSettings settings;
    OpenWithPage(pdf, "turned.pdf", settings);
    const LOGFONTA font = Font("Arial", 12);
    Select(pdf, font, 0, 900);
    Shaped shaped = Shape(font, u"www.example.com");
    const POINT origin{300, 400};
    ASSERT_TRUE(pdf.ShowGlyphs(&origin, shaped.glyphs.data(), static_cast<int>(shaped.glyphs.size()),
                               shaped.advances.data(), nullptr, 0));
    Finish(pdf, "turned.pdf");
    const std::string json = RunCommand("qpdf --json --json-key=qpdf '" + Native("turned.pdf") + "'").output;
    const std::vector<double> rect = FirstLinkRect(json);
    ASSERT_EQ(4u, rect.size()) << json;
    // Up the page from the origin (300, 392): ascent to the left of the baseline.
    EXPECT_NEAR(300 - 0.905 * 12, rect[0], 0.3);
    EXPECT_NEAR(392 + shaped.Width(), rect[1], 0.01);
    EXPECT_NEAR(300 - 0.905 * 12 + 13.8, rect[2], 0.5);
    EXPECT_NEAR(392, rect[3], 0.01);
}

TEST(LinkDetectTest, FindsWebAndMailAddresses) {
    struct Case {
        const char* text;
        int start;
        int length;
        const char* target;
    } cases[] = {
        {"see www.example.com, then more", 4, 15, "http://www.example.com"},
        {"HTTP://Example.COM/x.", 0, 20, "http://Example.COM/x"},
        {"a http://www.site.org b", 2, 19, "http://www.site.org"},
        {"ftp.gnu.org/pub", 0, 15, "ftp://ftp.gnu.org/pub"},
        {"mail a@example.org now", 5, 13, "mailto:a@example.org"},
        {"mailto:joe@example.org", 0, 22, "mailto:joe@example.org"},
        {"http://user@host.example.com/", 0, 29, "http://user@host.example.com/"},
        {"q?x=1 https://e.com/p?q=a%20x", 6, 23, "https://e.com/p?q=a%20x"},
        {"see https://e.com/p?q=%20", 4, 17, "https://e.com/p?q"},  // "=" before a non-address "%" ends it
        {"joe@example.museum", -1, 0, nullptr},  // five letters after the dot
        {"joe @example.org", -1, 0, nullptr},
        {"www.ab then www.example.com", -1, 0, nullptr},  // only the first www. is looked at
        {"file://server/share/x.doc", -1, 0, nullptr},
        {"(www.ab.cd\xE9xyz)", 1, 9, "http://www.ab.cd"},  // bytes above 127 are no part of one
        {"no address here.", -1, 0, nullptr},
        {"", -1, 0, nullptr},
    };
    for (const Case& c : cases) {
        int start = 7, length = 7;
        char* target = nullptr;
        const int result = DetectLinksInText(c.text, &start, &length, &target, nullptr, nullptr, 0);
        EXPECT_EQ(c.target ? 1 : 0, result) << c.text;
        EXPECT_EQ(c.start, start) << c.text;
        EXPECT_EQ(c.length, length) << c.text;
        EXPECT_STREQ(c.target, target) << c.text;
        free(target);
    }
}

TEST(LinkDetectTest, WordGapsCutTheTextIntoPieces) {
    // Text placed with a gap instead of a blank: "Mail" and the address are two words.
    const char* text = "Mailjoe@example.org";
    std::vector<double> natural(19, 5.0), advances(19, 5.0);
    advances[3] = 9.0;
    int start, length;
    char* target;
    ASSERT_EQ(1, DetectLinksInText(text, &start, &length, &target, advances.data(), natural.data(), 3.0));
    EXPECT_EQ(4, start);
    EXPECT_EQ(15, length);
    EXPECT_STREQ("mailto:joe@example.org", target);
    free(target);
    advances[3] = 7.0;  // narrower than a space: one word
    ASSERT_EQ(1, DetectLinksInText(text, &start, &length, &target, advances.data(), natural.data(), 3.0));
    EXPECT_EQ(0, start);
    EXPECT_STREQ("mailto:Mailjoe@example.org", target);
    free(target);
}

}  // namespace
}  // namespace orv::test
