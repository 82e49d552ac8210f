// The file core: document information, versions, catalog and viewer preferences, page
// tree, cross-reference table and trailer, progress.
#include "ContentGrammar.h"
#include "PdfTestSupport.h"
#include "ProductIdentity.h"

#include <cstring>

#include <unistd.h>

namespace orv::test {
namespace {

// Each test writes whole files through Write and compares the raw bytes or what an outside reader
// reports. The prompt counters, message box script and code page are shared by all tests, so they
// are set back around each one.
class PdfDocumentTest : public PdfTest {
protected:
    void SetUp() override {
        CPdfFile::VersionPromptAsked = 0;
        CPdfFile::VersionPromptsSuppressed = 0;
        orv::SetMessageBoxScript({});
        orv::TakeMessageBoxes();
    }
    void TearDown() override {
        // The script of a test may hold references to its local variables, so it must not stay
        // installed after the test ends.
        orv::SetMessageBoxScript({});
        orv::SetAnsiCodePage(0);
    }

    // Writes a document of `pages` empty pages; setup runs after Open.
    template <typename Setup>
    std::string Write(const std::string& name, const PdfDocSettings& settings, int pages, Setup setup) {
        CPdfFile pdf;
        // EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a
        // string.
        EXPECT_TRUE(pdf.Open(Windows(name).c_str(), &settings));
        // Setup runs before the first page is started, so it can set document options but finds no
        // page to draw on.
        setup(pdf);
        for (int i = 0; i < pages; ++i) {
            RECT paper{0, 0, 612, 792};
            RECT offset{0, 0, 0, 0};
            EXPECT_TRUE(pdf.StartPage(&paper, &offset, 72));
            EXPECT_TRUE(pdf.WritePage());
        }
        EXPECT_TRUE(pdf.Close(nullptr, nullptr));
        // Every document made here goes through qpdf, also when the test itself only searches the
        // text.
        EXPECT_EQ("", QpdfCheck(Native(name)));
        return ReadFile(Native(name));
    }
    // For documents that need no calls between Open and the first page.
    std::string Write(const std::string& name, const PdfDocSettings& settings, int pages = 1) {
        return Write(name, settings, pages, [](CPdfFile&) {});
    }

    static bool Has(const std::string& text, const std::string& what) { return text.find(what) != std::string::npos; }
};

TEST_F(PdfDocumentTest, DocumentInformationReadsBack) {
    PdfDocSettings settings;
    // Brackets and the backslash have a meaning of their own in PDF strings, so this title reads
    // back unchanged only if they are written properly escaped.
    settings.Title = "Quarterly (draft) report\\1";
    settings.Author = "A. Writer";
    settings.Subject = "Numbers";
    settings.Keywords = "money, time";
    Write("info.pdf", settings);
    std::string path = Native("info.pdf");
    EXPECT_EQ("Quarterly (draft) report\\1", InfoValue(path, "Title"));
    EXPECT_EQ("A. Writer", InfoValue(path, "Author"));
    EXPECT_EQ("Numbers", InfoValue(path, "Subject"));
    EXPECT_EQ("money, time", InfoValue(path, "Keywords"));
    std::string title = Identity().appTitle;
    // A position of 0 checks the beginning only; what follows the title is left open here.
    EXPECT_EQ(0u, InfoValue(path, "Creator").find(title + " ")) << InfoValue(path, "Creator");
    EXPECT_EQ(0u, InfoValue(path, "Producer").find(title + " 2.0 (")) << InfoValue(path, "Producer");
    // The test machine's fake clock.
    EXPECT_EQ("D:20260102030405", InfoValue(path, "CreationDate", "-rawdates"));
    EXPECT_EQ("1.2", InfoValue(path, "PDF version"));
}

TEST_F(PdfDocumentTest, EmptyFieldsWriteNoEntry) {
    PdfDocSettings settings;
    std::string file = Write("empty.pdf", settings);
    EXPECT_FALSE(Has(file, "/Title"));
    EXPECT_FALSE(Has(file, "/Keywords"));
    EXPECT_TRUE(Has(file, "/Creator ("));
    EXPECT_TRUE(Has(file, "/Producer ("));
    EXPECT_TRUE(Has(file, "/CreationDate (D:20260102030405)"));
}

TEST_F(PdfDocumentTest, TextOutsideAsciiReadsBackInEveryCodePage) {
    // The text goes in as bytes of the code page and is expected back as UTF-8. Byte 0x80 is the
    // euro sign in 1252 but a bullet in PDF's own text encoding, so copying bytes would not do. In
    // 932 each character takes two bytes, and the last one here, 0x7B, would be a brace if read
    // alone.
    struct Case {
        UINT codePage;
        const char* ansi;
        const char* utf8;
    } cases[] = {
        {1252, "\x80 \x93quoted\x94 \x96 \x99 caf\xE9", "\xE2\x82\xAC \xE2\x80\x9Cquoted\xE2\x80\x9D \xE2\x80\x93 \xE2\x84\xA2 caf\xC3\xA9"},
        {1251, "\xCF\xF0\xE8\xE2\xE5\xF2", "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82"},
        {932, "\x93\xfa\x96\x7b", "\xE6\x97\xA5\xE6\x9C\xAC"},
    };
    for (const Case& c : cases) {
        orv::SetAnsiCodePage(c.codePage);
        PdfDocSettings settings;
        settings.Title = c.ansi;
        settings.Author = c.ansi;
        Write("cp.pdf", settings);
        EXPECT_EQ(c.utf8, InfoValue(Native("cp.pdf"), "Title")) << c.codePage;
        EXPECT_EQ(c.utf8, InfoValue(Native("cp.pdf"), "Author")) << c.codePage;
    }
}

TEST_F(PdfDocumentTest, OutputIsDeterministicUnderTheFakeClock) {
    PdfDocSettings settings;
    settings.Title = "Same";
    std::string first = Write("same.pdf", settings, 2);
    // The same name and settings are used again, so that only time or leftover state could make
    // the two differ. The first file is already in memory when it is overwritten.
    std::string second = Write("same.pdf", settings, 2);
    EXPECT_EQ(first, second);
}

TEST_F(PdfDocumentTest, FeaturesRaiseTheHeaderVersionInPlace) {
    PdfDocSettings settings;
    // The features are switched on after Open, and the version shown must have risen to 1.5 by the
    // last of them.
    std::string file = Write("v15.pdf", settings, 1, [](CPdfFile& pdf) {
        EXPECT_TRUE(pdf.SetDisplayDocTitle(1));
        EXPECT_TRUE(pdf.SetPageMode(3));
        EXPECT_EQ(kPdfVersion15, pdf.GetShownVersion());
    });
    // Found at offset 0, this checks that the header has the raised version and that object 1
    // follows it directly. The bytes above 127 in the second line mark the file as binary.
    EXPECT_EQ(0u, file.find("%PDF-1.5\n%\xC0\xC8\xCC\xD2\r\n1 0 obj\n"));
    EXPECT_TRUE(Has(file, "/PageMode /UseOC\n"));
    EXPECT_TRUE(Has(file, "/DisplayDocTitle true\n"));
}

// A fixed level of 1.3 is too low for 128-bit encryption, so Open has to ask. With yes it goes on
// and later features raise the version unasked; with no it fails and names the reason in a message
// box.
TEST_F(PdfDocumentTest, FixedLevelAsksOnceBeforeRaising) {
    int asked = 0;
    for (int answer : {IDYES, IDNO}) {
        // Static, so without this the second round would start with the first round's question
        // already on record.
        CPdfFile::VersionPromptAsked = 0;
        orv::SetMessageBoxScript([&](const orv::MessageBoxRecord& box) {
            // Only yes/no boxes are counted as questions; the error box after a refusal is simply
            // confirmed.
            if (box.type & MB_YESNO) {
                ++asked;
                return answer;
            }
            return IDOK;
        });
        PdfDocSettings settings;
        settings.PdfLevel = kPdfVersion13;
        settings.Secure = 1;
        settings.Encryption = 128;
        CPdfFile pdf;
        BOOL opened = pdf.Open(Windows("fixed.pdf").c_str(), &settings);
        if (answer == IDYES) {
            ASSERT_TRUE(opened);
            EXPECT_EQ(1, pdf.RequireVersion(kPdfVersion15));  // automatic now: no second question
            pdf.Close(nullptr, nullptr);
            EXPECT_EQ(0u, ReadFile(Native("fixed.pdf")).find("%PDF-1.5\n"));
        } else {
            EXPECT_FALSE(opened);
            // The explanation is the last box shown, after the question.
            std::vector<orv::MessageBoxRecord> boxes = orv::TakeMessageBoxes();
            ASSERT_FALSE(boxes.empty());
            EXPECT_TRUE(Has(boxes.back().text, "the requested PDF level 1.3 does not allow 128-bit encryption."))
                << boxes.back().text;
            pdf.Abort();
        }
    }
    // One question for each answer. If RequireVersion had asked again after the yes, this would be
    // 3.
    EXPECT_EQ(2, asked);
}

TEST_F(PdfDocumentTest, CatalogAndViewerPreferences) {
    PdfDocSettings settings;
    std::string file = Write("viewer.pdf", settings, 1, [](CPdfFile& pdf) {
        pdf.SetFullScreen(1);
        pdf.SetPageMode(2);
        pdf.SetPageLayout(2, 1, 0);
        pdf.SetHideMenubar(1);
        pdf.SetHideToolbar(1);
        pdf.SetHideWindowUI(1);
        pdf.SetCenterWindow(1);
        pdf.SetFitWindow(1);
    });
    // Full screen takes the place of the page mode in the catalog; the mode chosen by
    // SetPageMode(2) moves to NonFullScreenPageMode, checked next.
    EXPECT_TRUE(Has(file, "/Type /Catalog\n/Pages 3 0 R\n/PageMode /FullScreen\n/PageLayout /TwoColumnRight\n"
                          "/ViewerPreferences "));
    EXPECT_TRUE(Has(file, "<<\n/Type /ViewerPreferences\n/NonFullScreenPageMode /UseThumbs\n/HideMenubar true\n"
                          "/HideToolbar true\n/HideWindowUI true\n/CenterWindow true\n/FitWindow true\n>>\n"));
    EXPECT_FALSE(Has(file, "/OpenAction"));

    std::string plain = Write("plain.pdf", settings);
    // With nothing set, the page mode and layout are left out, while the viewer preferences are
    // still written with their type alone.
    EXPECT_TRUE(Has(plain, "/Type /Catalog\n/Pages 3 0 R\n/ViewerPreferences "));
    EXPECT_TRUE(Has(plain, "<<\n/Type /ViewerPreferences\n>>\n"));
}

TEST_F(PdfDocumentTest, OpenActionNamesAPageOfTheDocument) {
    struct Case {
        // The initial page counts from 0, and in these files page n is object 6 + 3n, so page 2 is
        // 12 0 R. Zoom types 1 to 3 give FitH, FitV and FitB; type 4 takes a percentage, so 125
        // becomes 1.25. The first page with zoom type 0 needs no action.
        int pages, initial, zoomType, zoomValue;
        const char* action;  // null: no open action
    } cases[] = {
        {3, 0, 0, 0, nullptr},
        {3, 0, 1, 0, "/D [6 0 R /FitH null] /S /GoTo"},
        {3, 2, 0, 0, "/D [12 0 R /XYZ null null null] /S /GoTo"},
        {3, 1, 4, 125, "/D [9 0 R /XYZ null null 1.25] /S /GoTo"},
        {3, 1, 3, 1, "/D [9 0 R /FitB null] /S /GoTo"},
        {3, 7, 2, 0, "/D [6 0 R /FitV null] /S /GoTo"},  // no such page: the first one
        {0, 0, 3, 0, nullptr},                           // no page to open at
    };
    PdfDocSettings settings;
    for (const Case& c : cases) {
        std::string file = Write("action.pdf", settings, c.pages, [&](CPdfFile& pdf) {
            pdf.SetInitialPage(c.initial);
            pdf.SetOpenZoom(c.zoomType, c.zoomValue);
        });
        if (c.action == nullptr) {
            EXPECT_FALSE(Has(file, "/OpenAction")) << c.initial << " " << c.zoomType;
        } else {
            EXPECT_TRUE(Has(file, c.action)) << c.action;
        }
    }
}

TEST_F(PdfDocumentTest, PageTreeAndCrossReferenceTable) {
    PdfDocSettings settings;
    std::string file = Write("nine.pdf", settings, 9);
    // Kids are written eight to a line, so nine pages are the fewest that show the break.
    EXPECT_TRUE(Has(file, "/Type /Pages\n/Count 9\n/Kids [6 0 R 9 0 R 12 0 R 15 0 R 18 0 R 21 0 R 24 0 R 27 0 R\n"
                          "30 0 R]\n>>\n"));
    // The newline in front keeps the search from stopping at startxref, where a t comes before
    // xref.
    size_t xref = file.rfind("\nxref\n");
    ASSERT_NE(std::string::npos, xref);
    // Now at the x itself, the offset that startxref has to name.
    ++xref;
    // Skips "xref", its newline and "0 ", seven characters, to reach the number of entries.
    int size = std::atoi(file.c_str() + xref + 7);
    EXPECT_TRUE(Has(file, "trailer\n<<\n/Size " + std::to_string(size) + "\n/Info 1 0 R\n/Root 2 0 R\n/ID [<"));
    // The first entry begins after the line that holds the start number and the count.
    size_t entries = file.find("\n", xref + 5) + 1;
    // Each entry is exactly 20 bytes, line end included, which is what lets a reader, and the loop
    // below, find entry n at 20 * n. Entry 0 heads the list of free objects.
    EXPECT_EQ("0000000000 65535 f\r\n", file.substr(entries, 20));
    for (int number = 1; number < size; ++number) {
        std::string entry = file.substr(entries + 20 * static_cast<size_t>(number), 20);
        ASSERT_EQ(" 00000 n\r\n", entry.substr(10)) << number;
        size_t offset = std::stoul(entry.substr(0, 10));
        // The offset must land on the first digit of the object number. The 7 is the length of " 0
        // obj" with its newline, so 9 characters are compared for object 12.
        EXPECT_EQ(std::to_string(number) + " 0 obj\n", file.substr(offset, std::to_string(number).size() + 7));
    }
    // The trailer stands right after the last entry, which shows that the count matches the
    // entries written.
    EXPECT_EQ("trailer\n", file.substr(entries + 20 * static_cast<size_t>(size), 8));
    EXPECT_EQ("startxref\n" + std::to_string(xref) + "\n%%EOF\n", file.substr(file.rfind("startxref")));

    std::string none = Write("none.pdf", settings, 0);
    EXPECT_TRUE(Has(none, "/Count 0\n/Kids []\n>>\n"));
}

TEST_F(PdfDocumentTest, ProgressCallbackCanStopClose) {
    // The callback is passed without captures, so its state travels through the value pointer
    // given to Close.
    struct Calls {
        std::vector<std::pair<int, int>> seen;
        int stopAt = -1;
    };
    auto callback = [](int done, int total, void* value) -> BOOL {
        Calls* calls = static_cast<Calls*>(value);
        calls->seen.emplace_back(done, total);
        // A zero result asks Close to stop. With stopAt at -1 this never happens, since done is
        // only 0 or 1 here.
        return done != calls->stopAt;
    };
    PdfDocSettings settings;
    for (int stopAt : {-1, 0, 1}) {
        Calls calls;
        calls.stopAt = stopAt;
        CPdfFile pdf;
        ASSERT_TRUE(pdf.Open(Windows("progress.pdf").c_str(), &settings));
        EXPECT_EQ(stopAt == -1, pdf.Close(callback, &calls) != 0);
        std::vector<std::pair<int, int>> expected = {{0, 1}};
        // A stop at 0 of 1 must prevent any further call; a stop at 1 comes with the last call,
        // when the file is already complete and passes qpdf, though Close still reports failure.
        if (stopAt != 0) expected.emplace_back(1, 1);
        EXPECT_EQ(expected, calls.seen);
        // Close always ends with the output closed, complete or not.
        if (stopAt == 1) {
            EXPECT_EQ("", QpdfCheck(Native("progress.pdf")));
        }
    }
}

TEST_F(PdfDocumentTest, AbortRemovesTheOutput) {
    PdfDocSettings settings;
    CPdfFile pdf;
    ASSERT_TRUE(pdf.Open(Windows("gone.pdf").c_str(), &settings));
    RECT paper{0, 0, 10, 10};
    ASSERT_TRUE(pdf.StartPage(&paper, &paper, 72));
    // Called with a page started and not written, so the file has to go even in the middle of a
    // page.
    pdf.Abort();
    EXPECT_NE(0, access(Native("gone.pdf").c_str(), F_OK));
}

}  // namespace
}  // namespace orv::test
