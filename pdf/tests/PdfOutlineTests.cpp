// Outlines and link annotations, read back through qpdf's JSON.
#include "PdfCheckTools.h"

using namespace pdftest;

namespace {

class PdfOutlineTest : public PdfFixture {
protected:
    std::string Json(const char* key) {
        return Shell("qpdf --json --json-key=" + std::string(key) + " '" + Path() + "'");
    }
    void Pages(int count, int height = 200) {
        for (int i = 0; i < count; ++i) {
            StartPage(200, height);
            ASSERT_TRUE(pdf.WritePage());
        }
    }
};

TEST_F(PdfOutlineTest, OpenOutlineWithNestingAndDestinations) {
    Open();
    StartPage();
    const int one = pdf.AddBookmark("One", nullptr, 0, -1, 0, 0);
    const WCHAR two[] = u"Zwei \u00DCbersicht";
    pdf.AddBookmark(nullptr, two, 0, -1, 100, 200);  // half-way down: top = h / 2
    pdf.AddBookmark("Child", nullptr, 0, one, 150, 200);
    pdf.AddBookmark("Later", nullptr, 4, -1, 0, 0);  // page 5 while page 1 is drawn
    ASSERT_TRUE(pdf.WritePage());
    Pages(3);
    StartPage(200, 300);  // page 5 is taller
    ASSERT_TRUE(pdf.WritePage());
    Close();
    ExpectValid();
    std::string raw = Raw();
    EXPECT_NE(raw.find("/Type /Outlines\n/First "), std::string::npos);
    EXPECT_NE(raw.find("/Count 4\n>>"), std::string::npos);
    EXPECT_NE(raw.find("/FitH 208]"), std::string::npos);  // page 1: 200 + 8
    EXPECT_NE(raw.find("/FitH 100]"), std::string::npos);
    EXPECT_NE(raw.find("/FitH 50]"), std::string::npos);
    EXPECT_NE(raw.find("/FitH 308]"), std::string::npos);  // page 5, resolved at Close
    EXPECT_NE(raw.find("/Count 1\n"), std::string::npos);  // "One" is open with one child

    std::string json = Json("outlines");
    for (const char* title : {"\"One\"", "\"Zwei \u00DCbersicht\"", "\"Child\"", "\"Later\""})
        EXPECT_NE(json.find(std::string("\"title\": ") + title), std::string::npos) << title << json;
    EXPECT_EQ(Count(json, "\"open\": false"), 0u) << json;
    // "Child" is listed among the kids of "One", before the next top-level item.
    const size_t titleOne = json.find("\"title\": \"One\""), child = json.find("\"title\": \"Child\"");
    EXPECT_LT(json.rfind("\"kids\": [", child), titleOne) << json;
    EXPECT_LT(child, titleOne);  // an item's keys are sorted: its kids come before its title
    EXPECT_LT(child, json.find("\"title\": \"Zwei"));
    EXPECT_NE(json.find("\"destpageposfrom1\": 5"), std::string::npos) << json;
}

TEST_F(PdfOutlineTest, ClosedOutlineCountsOnlyChildren) {
    Open();
    pdf.SetExpandBookmarks(0);
    StartPage();
    const int top = pdf.AddBookmark("Top", nullptr, 0, -1, 0, 0);
    const int a = pdf.AddBookmark("A", nullptr, 0, top, 0, 0);
    pdf.AddBookmark("B", nullptr, 0, top, 0, 0);
    pdf.AddBookmark("A1", nullptr, 0, a, 0, 0);  // adds nothing to its grandparent
    pdf.AddBookmark("Bad parent", nullptr, 0, 99, 0, 0);  // not an earlier item: top level
    ASSERT_TRUE(pdf.WritePage());
    Close();
    ExpectValid();
    std::string raw = Raw();
    EXPECT_EQ(Count(raw, "/Count -2\n"), 1u);
    EXPECT_EQ(Count(raw, "/Count -1\n"), 1u);
    size_t outlines = raw.find("/Type /Outlines");
    EXPECT_EQ(raw.substr(outlines, raw.find(">>", outlines) - outlines).find("/Count"), std::string::npos);
    std::string json = Json("outlines");
    EXPECT_EQ(Count(json, "\"open\": false"), 2u) << json;  // the two items with children
    EXPECT_NE(json.find("\"title\": \"Bad parent\""), std::string::npos);
}

TEST_F(PdfOutlineTest, ItemsWithoutAPageOrAnExtentStaySound) {
    Open();
    StartPage();
    pdf.AddBookmark("No extent", nullptr, 0, -1, 50, 0);  // would divide by zero
    pdf.AddBookmark("Never written", nullptr, 7, -1, 0, 0);
    ASSERT_TRUE(pdf.WritePage());
    Close();
    ExpectValid();
    std::string raw = Raw();
    EXPECT_NE(raw.find("/FitH 208]"), std::string::npos);
    EXPECT_EQ(Count(raw, "/S /GoTo"), 1u);  // the item for page 8 has no target
    EXPECT_NE(Json("outlines").find("\"title\": \"Never written\""), std::string::npos);
}

TEST_F(PdfOutlineTest, LinksWithTheirRectanglesStylesAndTargets) {
    // A URI is ASCII: "é" of code page 1252 travels as UTF-8, percent-encoded.
    Open();
    pdf.SetLinkStyle(1, nullptr);
    StartPage();
    const RECT r{10, 20, 110, 40};
    ASSERT_TRUE(pdf.AddLinkDev(&r, "http://example.com/caf\xE9", nullptr));
    PdfLinkStyle dashed;
    dashed.borderWidthMinus1 = 1;
    dashed.dashed = 1;
    dashed.colour = RGB(255, 0, 0);
    const double points[4] = {10, 100, 60, 80};
    ASSERT_TRUE(pdf.AddLink(points, "mailto:someone@example.com", &dashed));
    ASSERT_TRUE(pdf.WritePage());
    StartPage();  // links belong to their page
    ASSERT_TRUE(pdf.WritePage());
    Close();
    ExpectValid();
    std::string raw = Raw();
    EXPECT_NE(raw.find("/Rect [10 180 110 160]\n"), std::string::npos);
    EXPECT_NE(raw.find("/Border [0 0 1]\n/H /I"), std::string::npos);
    EXPECT_NE(raw.find("/Border [0 0 2 [3]]\n/C [1 0 0]\n"), std::string::npos);
    EXPECT_NE(raw.find("/URI (http://example.com/caf%C3%A9)"), std::string::npos);
    EXPECT_EQ(Count(raw, "/Subtype /Link"), 2u);
    // The annotation array, then two numbers per link.
    int array = 0;
    size_t at = raw.find("/Annots ");
    ASSERT_NE(at, std::string::npos);
    std::sscanf(raw.c_str() + at, "/Annots %d", &array);
    EXPECT_EQ(Count(raw, "/Annots "), 1u);
    EXPECT_NE(raw.find(std::to_string(array) + " 0 obj\n[" + std::to_string(array + 1) + " 0 R " +
                       std::to_string(array + 3) + " 0 R]"),
              std::string::npos);

    std::string json = Json("qpdf");
    EXPECT_NE(json.find("\"/URI\": \"u:mailto:someone@example.com\""), std::string::npos);
    EXPECT_NE(json.find("\"/URI\": \"u:http://example.com/caf%C3%A9\""), std::string::npos);
}

TEST_F(PdfOutlineTest, LinkStyleIsKeptOnlyWhenLinksAreOn) {
    PdfLinkStyle underline;
    underline.mode = 1;
    pdf.SetLinkStyle(1, &underline);
    EXPECT_EQ(pdf.GetLinkStyle().mode, 1);
    pdf.SetLinkStyle(0, nullptr);
    EXPECT_FALSE(pdf.GetAutoLinks());
    EXPECT_EQ(pdf.GetLinkStyle().mode, 1);
    pdf.SetLinkStyle(1, nullptr);
    EXPECT_EQ(pdf.GetLinkStyle().mode, 2);
}

}  // namespace
