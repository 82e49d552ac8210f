// The bookmark and link settings: stored values round trip through the printer's key, bad
// stored values and heading-format files change nothing they should not, and the gathered
// settings change the PDF (outline from heading fonts, link borders and underlines).
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include <RegistryKey.h>
#include <SampleJob.h>

#include "BookmarksSettings.h"
#include "ConverterTestSupport.h"
#include "LinksSettings.h"
#include "RendererInstall.h"
#include "SpoolFileArray.h"

using namespace orv::test;

namespace {

// Both settings classes store under this printer's key, so values saved through one object are
// found when another loads them.
constexpr const char* kSettingsPrinter = "Orbisk PDF";

// The record starts zeroed and the copy stops one short of the field, so a long face is still
// closed by a NUL. Sizes are positive tenths of a point, 125 being 12.5 pt, and the fields not set
// here stay zero, which the comparisons rely on.
HeadingFormat Format(const char* face, LONG tenths, LONG weight, BYTE italic) {
    HeadingFormat f{};
    std::strncpy(f.lfFaceName, face, LF_FACESIZE - 1);
    f.lfHeight = tenths;
    f.lfWeight = weight;
    f.lfItalic = italic;
    return f;
}

// A one-page job at 72 dpi in three fonts: 1 Arial 16 pt bold and 2 Arial 14 pt bold
// italic (the first two built-in heading formats), 9 Arial 10 pt body text.
Bytes HeadingJob(const std::function<void(VtBuilder&)>& page) {
    // The fonts are defined before the page starts, so that `page` can select them by number. It
    // runs between StartPage and EndPage and should add content only.
    VtBuilder b = PageBuilder();
    b.docName = "Manual";
    // A negative height gives the em size in device units. At 72 dpi one unit is one point, so -16
    // is 16 pt and turns up as 160 tenths when the fonts are scanned.
    AddArialFont(b, 1, -16, 700, 0);
    AddArialFont(b, 2, -14, 700, 1);
    AddArialFont(b, 9, -10, 400, 0);
    b.StartPage(1, 1, 612, 792);
    page(b);
    b.EndPage();
    b.EndDoc();
    return b.Finish();
}

void Say(VtBuilder& b, DWORD font, int y, const std::string& text) {
    // These em sizes must match the heights HeadingJob gives the fonts, or the advances would not
    // fit the glyphs. A font number other than 1 or 2 counts as body text.
    const int em = font == 1 ? 16 : font == 2 ? 14 : 10;
    b.TextState(font);
    // Each char is widened to one UTF-16 unit, so the text has to be plain ASCII.
    b.TextRunWide(0, y, std::u16string(text.begin(), text.end()), vt::sample::Advances(text, em));
}

// One heading for each of the two levels, each followed by body text. The address in the last line
// has no scheme and is what the link tests look for.
Bytes ManualJob() {
    return HeadingJob([](VtBuilder& b) {
        Say(b, 1, 100, "Installation");
        Say(b, 9, 130, "Read this first.");
        Say(b, 2, 200, "Requirements");
        Say(b, 9, 300, "See www.example.com/manual for more.");
    });
}

// The JSON without blanks and line breaks.
std::string Squeezed(std::string json) {
    // Blanks inside JSON strings go too, so the text searched for in the result must contain none.
    std::erase_if(json, [](char c) { return c == ' ' || c == '\n'; });
    return json;
}

class TabSettingsTest : public ConverterTest {
protected:
    void SetUp() override {
        ConverterTest::SetUp();
        InstallAsRenderer("orvdes2a.so");
    }
    // Converts the job with the settings and link style; the PDF's qpdf JSON.
    std::string ConvertWith(const std::string& job, const PdfDocSettings& settings, const PdfLinkStyle* style,
                            const std::string& name) {
        // A new converter for each call keeps one conversion's state out of the next when a test
        // converts several times.
        converter = std::make_unique<CPdfConverter>();
        const std::vector<PdfConvJob> entries{PdfConvJob{orv::ToWindowsPath(job), nullptr}};
        // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
        // returns a value.
        EXPECT_TRUE(converter->Convert(entries, Windows(name).c_str(), nullptr, &settings, style))
            << converter->GetErrorText();
        EXPECT_EQ("", QpdfCheck(Native(name)));
        return RunCommand("qpdf --json '" + Native(name) + "'").output;
    }
};

}  // namespace

TEST(HeadingFormatTest, NormaliseHoldsSizesToHalfPointsAndWeightsToThreeSteps) {
    // Heights go to the nearest multiple of 5 tenths: 122 becomes 120, while 123 and 127 both
    // become 125. Of the weights, 100 becomes 300, 400 stays, and 600 joins 700 as bold.
    const struct {
        LONG height, weight, wantHeight, wantWeight;
    } cases[] = {{123, 400, 125, 400}, {122, 600, 120, 700}, {127, 100, 125, 300}, {128, 700, 130, 700}};
    for (const auto& c : cases) {
        HeadingFormat f = Format("Arial", c.height, c.weight, 5);
        // Values a stored record may carry but `want` leaves at zero. The italic value 5 passed
        // above must likewise come out as 1.
        f.lfWidth = 7;
        f.lfCharSet = 1;
        f.lfOutPrecision = 1;
        // "Arial" ends at index 5, so this byte is no part of the name, yet it would upset a
        // comparison of whole records.
        f.lfFaceName[10] = 'x';  // after the NUL
        NormaliseHeadingFormat(&f);
        HeadingFormat want = Format("Arial", c.wantHeight, c.wantWeight, 1);
        EXPECT_TRUE(EqualFormats(want, f)) << c.height << " " << c.weight;
    }
    // Without a face the record means nothing, so its size, weight and italic flag are dropped as
    // well and all zeros remain.
    HeadingFormat empty = Format("", 120, 700, 1);
    NormaliseHeadingFormat(&empty);
    EXPECT_TRUE(EqualFormats(HeadingFormat{}, empty));
}

TEST(HeadingFormatTest, DescriptionsShowHalfPointsBoldItalicAndMissing) {
    EXPECT_STREQ("Arial 12 pt", DescribeHeadingFormat(Format("Arial", 120, 400, 0)));
    EXPECT_STREQ("Times New Roman 12.5 pt bold italic", DescribeHeadingFormat(Format("Times New Roman", 125, 700, 1)));
    HeadingFormat missing = Format("Arial", 120, 400, 0);
    // A non-zero lfOutPrecision is the mark for a format the document lacks. It replaces the whole
    // description, even though face and size are still there.
    missing.lfOutPrecision = 1;
    EXPECT_STREQ("(none)", DescribeHeadingFormat(missing));
    // A face that fills its field is read no further than the field.
    HeadingFormat full = Format("", 100, 400, 0);
    // All 32 bytes are filled, leaving no NUL. The face is the last field of the record, so an
    // unbounded read would run past its end.
    std::memset(full.lfFaceName, 'F', LF_FACESIZE);
    EXPECT_STREQ((std::string(32, 'F') + " 10 pt").c_str(), DescribeHeadingFormat(full));
}

TEST_F(TabSettingsTest, BookmarkSettingsRoundTripThroughThePrinterKey) {
    CBookmarksSettings fresh;
    fresh.LoadSettings(kSettingsPrinter);
    EXPECT_EQ(0, fresh.AutoBookmarks);
    EXPECT_EQ(1, fresh.MaxBookmarkLevel);
    // The built-in table, normalised; with DocFonts on and no jobs every level is missing.
    HeadingFormat builtIn[kHeadingLevels];
    GetBuiltInHeadingFormats(builtIn);
    // The table is normalised on loading, so the expected record takes the same step before it
    // gets the missing mark.
    HeadingFormat first = builtIn[0];
    NormaliseHeadingFormat(&first);
    first.lfOutPrecision = 1;
    EXPECT_TRUE(EqualFormats(first, fresh.HeadingFormats[0]));

    CBookmarksSettings changed;
    changed.AutoBookmarks = 1;
    changed.BookmarkEachJob = 0;
    changed.MaxBookmarkLevel = 9;
    changed.DocFonts = 0;
    changed.ExpandBookmarks = 0;
    changed.HeadingFormats[8] = Format("Courier New", 95, 700, 1);
    // TRUE has DocFonts written along with the other values; the end of this test shows what FALSE
    // does.
    ASSERT_TRUE(changed.SaveSettings(kSettingsPrinter, TRUE));
    CBookmarksSettings loaded;
    loaded.LoadSettings(kSettingsPrinter);
    EXPECT_EQ(1, loaded.AutoBookmarks);
    EXPECT_EQ(0, loaded.BookmarkEachJob);
    EXPECT_EQ(9, loaded.MaxBookmarkLevel);
    EXPECT_EQ(0, loaded.DocFonts);
    EXPECT_EQ(0, loaded.ExpandBookmarks);
    // Loading recomputes the missing marks, so the saved object has to go through the same step
    // before the two tables can match byte for byte.
    changed.MarkMissingFormats();
    EXPECT_EQ(0, std::memcmp(changed.HeadingFormats, loaded.HeadingFormats, kHeadingFormatsSize));
    EXPECT_STREQ("Courier New 9.5 pt bold italic", DescribeHeadingFormat(loaded.HeadingFormats[8]));

    // A settings-only sheet never writes DocFonts.
    loaded.DocFonts = 1;
    ASSERT_TRUE(loaded.SaveSettings(kSettingsPrinter, FALSE));
    CPrinterKey key(kSettingsPrinter, 0);
    // The default of 7 tells a stored 0 from an absent value: 0 here means that the first save
    // wrote it and the second left it alone.
    EXPECT_EQ(0u, key.GetDword("DocFonts", 7));
}

TEST_F(TabSettingsTest, StoredBookmarkValuesAreBoundedAndNormalised) {
    // The level is clamped to 1..9, so 0 is shown as 1 and 12 as 9, while 4 passes unchanged.
    const struct {
        DWORD stored;
        int shown;
    } levels[] = {{0, 1}, {12, 9}, {4, 4}};
    for (const auto& c : levels) {
        // The temporary key is closed at the end of the statement, before the settings are loaded.
        CPrinterKey(kSettingsPrinter, 1).SetDword("MaxBookmarkLevel", c.stored);
        CBookmarksSettings s;
        s.LoadSettings(kSettingsPrinter);
        EXPECT_EQ(c.shown, s.MaxBookmarkLevel) << c.stored;
    }
    // A short value replaces only the records it holds; a face without a NUL is cut to 31
    // characters, bytes after a NUL are cleared and the flags normalised.
    HeadingFormat stored[2] = {Format("", 161, 650, 3), Format("Verdana", 100, 400, 0)};
    std::memset(stored[0].lfFaceName, 'G', LF_FACESIZE);
    stored[1].lfFaceName[20] = 'z';
    stored[1].lfUnderline = 1;
    // Two records of nine, 120 bytes in all. The third level is checked below to show that it
    // keeps its built-in format.
    CPrinterKey(kSettingsPrinter, 1).SetBinary("HeadingFormats", stored, sizeof stored);
    // With DocFonts off the load marks no level as missing, so the records can be compared with
    // unmarked ones.
    CPrinterKey(kSettingsPrinter, 1).SetDword("DocFonts", 0);
    CBookmarksSettings s;
    s.LoadSettings(kSettingsPrinter);
    EXPECT_EQ(std::string(31, 'G'), s.HeadingFormats[0].lfFaceName);
    EXPECT_EQ(160, s.HeadingFormats[0].lfHeight);
    EXPECT_EQ(700, s.HeadingFormats[0].lfWeight);
    EXPECT_EQ(1, s.HeadingFormats[0].lfItalic);
    EXPECT_TRUE(EqualFormats(Format("Verdana", 100, 400, 0), s.HeadingFormats[1]));
    HeadingFormat builtIn[kHeadingLevels];
    GetBuiltInHeadingFormats(builtIn);
    NormaliseHeadingFormat(&builtIn[2]);
    EXPECT_TRUE(EqualFormats(builtIn[2], s.HeadingFormats[2]));
}

TEST_F(TabSettingsTest, HeadingFormatFilesLoadWholeOrNotAtAll) {
    // Laid out by hand: version 1, nine levels, records of 60 bytes.
    std::string bytes("\x01\0\0\0\x09\0\0\0", 8);
    for (int i = 0; i < 9; ++i) {
        HeadingFormat f = Format("Georgia", 100 + 10 * i, 700, i % 2);
        bytes.append(reinterpret_cast<const char*>(&f), sizeof f);
    }
    // Guards the hand-made layout: if the record were not 60 bytes, the offsets used for the bad
    // files below would cut in the wrong places.
    ASSERT_EQ(8u + 540u, bytes.size());
    TestMachine::WriteFile(Native("nine.fmt"), bytes);
    CBookmarksSettings s;
    // Starts at a value other than nine, so that the count checked below must have come from the
    // file.
    int levels = 1;
    ASSERT_EQ(FormatFileResult::Ok, ReadHeadingFormatFile(Windows("nine.fmt").c_str(), &levels, s.HeadingFormats));
    EXPECT_EQ(9, levels);
    // The sizes rise by one point a level from 10 pt, so the ninth is 100 + 10 * 8 = 180 tenths.
    // Index 8 is even and therefore not italic.
    EXPECT_STREQ("Georgia 18 pt bold", DescribeHeadingFormat(s.HeadingFormats[8]));

    // Written back and read again: the same nine levels.
    ASSERT_TRUE(WriteHeadingFormatFile(Windows("copy.fmt").c_str(), levels, s.HeadingFormats));
    EXPECT_EQ(bytes, ReadFile(Native("copy.fmt")));

    // Another version, a level count outside 1..9, or a file that ends early: nothing changes.
    const struct {
        std::string data;
        FormatFileResult result;
    } bad[] = {{std::string("\x02\0\0\0\x01\0\0\0", 8) + bytes.substr(8, 60), FormatFileResult::Invalid},
               {std::string("\x01\0\0\0\x00\0\0\0", 8), FormatFileResult::Invalid},
               {std::string("\x01\0\0\0\x0a\0\0\0", 8) + bytes.substr(8), FormatFileResult::Invalid},
               {std::string("\x01\0\0", 3), FormatFileResult::Invalid},
               {bytes.substr(0, 8 + 60 * 4 + 10), FormatFileResult::Short}};
    // The last bad file holds four whole records and ten bytes of the fifth. Even the four
    // complete ones must not reach the caller's table. A file too short for its header is Invalid;
    // Short is the result when the header is good but records are lacking.
    HeadingFormat before[kHeadingLevels];
    GetBuiltInHeadingFormats(before);
    for (const auto& c : bad) {
        TestMachine::WriteFile(Native("bad.fmt"), c.data);
        HeadingFormat formats[kHeadingLevels];
        GetBuiltInHeadingFormats(formats);
        // Neither the default nor a count found in the bad files, so an unwanted write to it would
        // show.
        int count = 3;
        EXPECT_EQ(c.result, ReadHeadingFormatFile(Windows("bad.fmt").c_str(), &count, formats)) << c.data.size();
        EXPECT_EQ(3, count);
        EXPECT_EQ(0, std::memcmp(before, formats, sizeof formats)) << c.data.size();
    }
    int count = 3;
    EXPECT_EQ(FormatFileResult::CannotOpen, ReadHeadingFormatFile(Windows("none.fmt").c_str(), &count, before));
}

TEST_F(TabSettingsTest, DocumentFontsMarkTheFirstAbsentLevelAndEveryLaterOne) {
    const std::string job = SaveJob("fonts.vane", ManualJob());
    CSpoolFileArray jobs;
    ASSERT_TRUE(jobs.Open(orv::ToWindowsPath(job).c_str(), TRUE, FALSE));
    // Not loaded from the key, so the constructor's values apply: DocFonts is on, and the first
    // two levels are the Arial formats that the job uses for its headings.
    CBookmarksSettings s;
    s.HeadingFormats[2] = Format("Arial", 100, 400, 0);  // body text: level 3 present too
    s.HeadingFormats[3] = Format("Arial", 300, 400, 0);  // absent from the job
    s.HeadingFormats[4] = Format("Arial", 160, 700, 0);  // present, but after an absent level
    ASSERT_TRUE(s.ScanFonts(jobs));
    // One entry for each font the job uses. The formats set above add nothing to the list, not
    // even the absent 30 pt one.
    ASSERT_EQ(3u, s.DocumentFonts.size());
    // Sorted by size: 10, 14, 16 points.
    EXPECT_EQ(100, s.DocumentFonts[0].lfHeight);
    EXPECT_EQ(160, s.DocumentFonts[2].lfHeight);
    // Index 3 is the absent level. Index 4 is marked too although its font is in the job, because
    // levels count without gaps from the first.
    for (int level = 0; level < kHeadingLevels; ++level)
        EXPECT_EQ(level >= 3, IsFormatMissing(s.HeadingFormats[level]) != 0) << level + 1;
    // With DocFonts off the formats are not tied to the document, so a new scan empties the list
    // and clears the marks left by the first.
    s.DocFonts = 0;
    s.ScanFonts(jobs);
    EXPECT_TRUE(s.DocumentFonts.empty());
    for (const HeadingFormat& f : s.HeadingFormats) EXPECT_FALSE(IsFormatMissing(f));
}

TEST_F(TabSettingsTest, GatheredBookmarkSettingsMakeTheOutline) {
    const std::string job = SaveJob("manual.vane", ManualJob());
    CSpoolFileArray jobs;
    ASSERT_TRUE(jobs.Open(orv::ToWindowsPath(job).c_str(), TRUE, FALSE));
    // Stored by one window, loaded by the next, gathered for the converter.
    CBookmarksSettings tab;
    tab.AutoBookmarks = 1;
    tab.MaxBookmarkLevel = 2;
    ASSERT_TRUE(tab.SaveSettings(kSettingsPrinter, TRUE));
    CBookmarksSettings next;
    next.LoadSettings(kSettingsPrinter);
    // The load had no jobs to look at and marked every level as missing. The scan must come before
    // the gathering, so that the levels found in this job count again.
    ASSERT_TRUE(next.ScanFonts(jobs));
    auto settings = MakeSettings();
    next.GatherSettings(settings.get());
    EXPECT_EQ(2, settings->MaxBookmarkLevel);
    EXPECT_EQ(1, settings->BookmarkEachJob);
    std::string json = ConvertWith(job, *settings, nullptr, "outline.pdf");
    // The quotes make the search match a whole JSON string, not a title that is part of a longer
    // one.
    for (const char* title : {"\"Installation\"", "\"Requirements\""})
        EXPECT_NE(std::string::npos, json.find(title)) << title;

    // One level: the italic heading is no bookmark. Automatic bookmarks off: no outline.
    next.MaxBookmarkLevel = 1;
    next.BookmarkEachJob = 0;
    // The same settings object is gathered into again, so each gathering has to overwrite what the
    // one before it left.
    next.GatherSettings(settings.get());
    json = ConvertWith(job, *settings, nullptr, "one.pdf");
    EXPECT_NE(std::string::npos, json.find("\"Installation\""));
    EXPECT_EQ(std::string::npos, json.find("\"Requirements\""));
    // "Manual" is the job's document name, which would be the title of the job's own bookmark;
    // BookmarkEachJob is off here.
    EXPECT_EQ(std::string::npos, json.find("\"Manual\""));
    next.AutoBookmarks = 0;
    next.GatherSettings(settings.get());
    json = ConvertWith(job, *settings, nullptr, "none.pdf");
    EXPECT_EQ(std::string::npos, json.find("\"Installation\""));
}

TEST_F(TabSettingsTest, LinkSettingsRoundTripAndOutOfRangeValuesFallBack) {
    CLinksSettings fresh;
    fresh.LoadSettings(kSettingsPrinter);
    EXPECT_EQ(1, fresh.AutoLinks);
    EXPECT_EQ(kLinkBorderUnderline, fresh.LinkBorder);
    EXPECT_EQ(RGB(0, 0, 255), fresh.LinkColor);
    EXPECT_EQ(RGB(255, 255, 255), fresh.CustomColors[15]);

    CLinksSettings changed;
    changed.AutoLinks = 0;
    changed.LinkBorder = kLinkBorderBox;
    changed.LinkBorderStyle = 1;
    // The size counts from zero: it reaches the style unchanged as borderWidthMinus1, so 2 stands
    // for a width of 3.
    changed.LinkBorderSize = 2;
    changed.SetLinkColor = 1;
    changed.LinkColor = RGB(200, 10, 20);
    changed.CustomColors[3] = RGB(1, 2, 3);
    ASSERT_TRUE(changed.SaveSettings(kSettingsPrinter));
    CLinksSettings loaded;
    loaded.LoadSettings(kSettingsPrinter);
    EXPECT_EQ(0, loaded.AutoLinks);
    // With automatic links off the gathered style is null, which tells the converter to make none.
    // GetLinkStyle still returns the stored choices, so they can be checked.
    EXPECT_EQ(nullptr, loaded.GatherLinkStyle());
    const PdfLinkStyle* style = loaded.GetLinkStyle();
    EXPECT_EQ(2, style->mode);
    EXPECT_EQ(2, style->borderWidthMinus1);
    EXPECT_EQ(1, style->dashed);
    EXPECT_EQ(1, style->useColour);
    EXPECT_EQ(RGB(200, 10, 20), style->colour);
    EXPECT_EQ(RGB(1, 2, 3), loaded.CustomColors[3]);

    CPrinterKey key(kSettingsPrinter, 1);
    key.SetDword("LinkBorder", 3);
    // Read as a signed number this is -1, so a check of the upper bound alone would let it
    // through.
    key.SetDword("LinkBorderSize", 0xFFFFFFFF);
    key.SetDword("LinkBorderStyle", 2);
    // The custom colours belong to the user's product key, not the printer's. Three bytes do not
    // make even one colour, so the value is not used.
    CUserProductKey(1).SetBinary("CustomColors", "\1\2\3", 3);
    loaded.LoadSettings(kSettingsPrinter);
    EXPECT_EQ(kLinkBorderUnderline, loaded.LinkBorder);
    EXPECT_EQ(0, loaded.LinkBorderSize);
    EXPECT_EQ(0, loaded.LinkBorderStyle);
    // The object held RGB(1, 2, 3) here from the load before, so loading must reset the colours
    // when the stored value cannot be used.
    EXPECT_EQ(RGB(255, 255, 255), loaded.CustomColors[3]);
}

TEST_F(TabSettingsTest, TheLinkStyleDrawsABoxOrAnUnderline) {
    const std::string job = SaveJob("links.vane", ManualJob());
    auto settings = MakeSettings();
    CLinksSettings links;
    links.LinkBorder = kLinkBorderBox;
    links.LinkBorderSize = 1;
    links.LinkBorderStyle = 1;
    std::string json = ConvertWith(job, *settings, links.GatherLinkStyle(), "box.pdf");
    EXPECT_NE(std::string::npos, json.find("http://www.example.com/manual")) << json;
    // Two zero corner radii, then the width, 2 for a LinkBorderSize of 1, and the dash array that
    // LinkBorderStyle 1 asks for. The JSON spreads arrays over several lines, hence the squeezing.
    EXPECT_NE(std::string::npos, Squeezed(json).find("\"/Border\":[0,0,2,[3]]")) << json;

    links.LinkBorder = kLinkBorderUnderline;
    links.SetLinkColor = 1;
    links.LinkColor = RGB(255, 0, 0);
    json = ConvertWith(job, *settings, links.GatherLinkStyle(), "underline.pdf");
    EXPECT_NE(std::string::npos, json.find("http://www.example.com/manual")) << json;
    // The annotation gets a border of width zero, since the underline is drawn in the page content
    // instead. The size and dash style left from the box case do not show up here.
    EXPECT_NE(std::string::npos, Squeezed(json).find("\"/Border\":[0,0,0]")) << json;
    const std::string content = PageContent(Native("underline.pdf"));
    // RGB(255, 0, 0) as a PDF fill colour, each part divided by 255. The stroke operator looked
    // for next, alone on its line, is the underline being drawn.
    EXPECT_NE(std::string::npos, content.find("1 0 0 rg")) << content;
    EXPECT_NE(std::string::npos, content.find("\nS\n")) << content;

    links.AutoLinks = 0;
    json = ConvertWith(job, *settings, links.GatherLinkStyle(), "plain.pdf");
    // Searched without the scheme, so that a link to the address in either form would be found.
    EXPECT_EQ(std::string::npos, json.find("www.example.com/manual")) << json;
}
