// The outline: one bookmark per job, heading bookmarks from fonts that match the heading
// formats, and the user's changed, deleted and placed bookmarks.
#include "ConverterTestSupport.h"
#include <afxwin.h>

#include <SampleJob.h>

#include <cstring>

using namespace orv::test;

namespace {

// Heading fonts at 72 dpi: 1 is Arial 20 points bold, 2 Arial 14 points, 3 Arial 10 points
// italic; 9 is body text.
Bytes HeadingJob(const std::function<void(VtBuilder&)>& page) {
    VtBuilder b = PageBuilder();
    b.docName = "Report";
    AddArialFont(b, 1, -20, 700, 0);
    AddArialFont(b, 2, -14, 400, 0);
    AddArialFont(b, 3, -10, 400, 1);
    AddArialFont(b, 9, -12, 400, 0);
    b.StartPage(1, 1, 612, 792);
    page(b);
    b.EndPage();
    b.EndDoc();
    return b.Finish();
}

// A line in one of the fonts, with the advances of its characters.
void Say(VtBuilder& b, DWORD font, int y, const std::string& text) {
    static const int kEm[10] = {0, 20, 14, 10, 0, 0, 0, 0, 0, 12};
    b.TextState(font);
    b.TextRunWide(0, y, std::u16string(text.begin(), text.end()), vt::sample::Advances(text, kEm[font]));
}

std::unique_ptr<PdfDocSettings> HeadingSettings(int levels) {
    auto s = MakeSettings();
    const struct {
        LONG tenths, weight;
        BYTE italic;
    } formats[3] = {{200, 700, 0}, {140, 400, 0}, {100, 400, 1}};
    for (int i = 0; i < levels; ++i) {
        LOGFONTA& f = s->HeadingFormats[i];
        f.lfHeight = formats[i].tenths;
        f.lfWeight = formats[i].weight;
        f.lfItalic = formats[i].italic;
        std::strcpy(f.lfFaceName, "Arial");
    }
    s->MaxBookmarkLevel = levels;
    return s;
}

// "level:title" of every outline entry in writing order.
std::vector<std::string> Outline(const CPdfConverter& c) {
    std::vector<std::string> out;
    for (const BookmarkItem& e : c.GetOutlineEntries()) out.push_back(std::to_string(e.level) + ":" + e.title);
    return out;
}

using Titles = std::vector<std::string>;

}  // namespace

TEST_F(ConverterTest, HeadingFontsGiveNestedBookmarks) {
    const std::string job = SaveJob("report.vane", HeadingJob([](VtBuilder& b) {
        Say(b, 1, 100, "  Introduction ");
        Say(b, 9, 130, "Body text is no heading.");
        Say(b, 2, 200, "Background");
        Say(b, 2, 300, "Scope");
        Say(b, 1, 400, "   ");  // nothing left once trimmed
        Say(b, 1, 500, "Results");
        Say(b, 3, 550, "Too deep");  // two levels below what was written last
    }));
    auto settings = HeadingSettings(3);
    ASSERT_TRUE(Convert({job}, "headings.pdf", settings.get())) << converter->GetErrorText();
    EXPECT_EQ(Outline(*converter), (Titles{"0:Introduction", "1:Background", "1:Scope", "0:Results"}));
    const auto& entries = converter->GetOutlineEntries();
    EXPECT_EQ(entries[1].parentIndex, 0);
    EXPECT_EQ(entries[3].parentIndex, -1);
    const std::string json = RunCommand("qpdf --json " + Native("headings.pdf")).output;
    for (const char* title : {"\"Introduction\"", "\"Background\"", "\"Results\""})
        EXPECT_NE(json.find(title), std::string::npos) << title;
}

namespace {

// The document window as the converter sees it: it numbers the bookmarks it is told of in
// its own list (from 10 here) and answers that number.
class BookmarkWindow : public CWnd {
public:
    Titles seen;  // "title<parent index as received"

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message != ::RegisterWindowMessageA("Vo2Duv_WM_ADDBOOKMARK"))
            return CWnd::WindowProc(message, wParam, lParam);
        const auto* item = reinterpret_cast<const BookmarkItem*>(lParam);
        EXPECT_EQ(0u, wParam);
        seen.push_back(item->title + "<" + std::to_string(item->parentIndex));
        return 10 + static_cast<LRESULT>(seen.size()) - 1;
    }
};

}  // namespace

TEST_F(ConverterTest, EveryWrittenBookmarkIsReportedToTheWindowWithItsParentInTheWindowsNumbers) {
    const std::string job = SaveJob("report.vane", HeadingJob([](VtBuilder& b) {
        Say(b, 1, 100, "Introduction");
        Say(b, 2, 200, "Background");
        Say(b, 2, 300, "Scope");
        Say(b, 1, 500, "Results");
        Say(b, 2, 600, "Numbers");
    }));
    for (const bool destroyed : {false, true}) {
        BookmarkWindow window;
        ASSERT_TRUE(window.CreateEx(0, AfxRegisterWndClass(0), "document", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr));
        auto settings = HeadingSettings(2);
        settings->OwnerWindow = &window;
        if (destroyed) ::DestroyWindow(window.m_hWnd);
        ASSERT_TRUE(Convert({job}, "reported.pdf", settings.get())) << converter->GetErrorText();
        EXPECT_EQ(Outline(*converter), (Titles{"0:Introduction", "1:Background", "1:Scope", "0:Results", "1:Numbers"}));
        const Titles expected{"Introduction<-1", "Background<10", "Scope<10", "Results<-1", "Numbers<13"};
        EXPECT_EQ(window.seen, destroyed ? Titles{} : expected);
        if (window.m_hWnd) window.DestroyWindow();
    }
}

TEST_F(ConverterTest, ConsecutiveHeadingLinesJoin) {
    const std::string job = SaveJob("lines.vane", HeadingJob([](VtBuilder& b) {
        Say(b, 1, 100, "First line");
        b.TextRunWide(0, 124, u"second line", vt::sample::Advances("second line", 20));  // same text state
    }));
    auto settings = HeadingSettings(1);
    ASSERT_TRUE(Convert({job}, "lines.pdf", settings.get())) << converter->GetErrorText();
    EXPECT_EQ(Outline(*converter), (Titles{"0:First line second line"}));
}

TEST_F(ConverterTest, EachJobGetsABookmarkWhenThereAreSeveral) {
    const Bytes bytes = HeadingJob([](VtBuilder& b) { Say(b, 1, 100, "Introduction"); });
    const std::string one = SaveJob("one.vane", bytes), two = SaveJob("two.vane", bytes);
    auto settings = HeadingSettings(1);
    settings->BookmarkEachJob = 1;
    ASSERT_TRUE(Convert({one, two}, "jobs.pdf", settings.get())) << converter->GetErrorText();
    EXPECT_EQ(Outline(*converter), (Titles{"0:Report", "1:Introduction", "0:Report", "1:Introduction"}));
    // A single job gets no job bookmark; its headings are the top level.
    ASSERT_TRUE(Convert({one}, "job.pdf", settings.get())) << converter->GetErrorText();
    EXPECT_EQ(Outline(*converter), (Titles{"0:Introduction"}));
}

TEST_F(ConverterTest, UserBookmarksChangeRemoveAndPlaceHeadings) {
    const std::string job = SaveJob("user.vane", HeadingJob([](VtBuilder& b) {
        Say(b, 1, 100, "Introduction");
        Say(b, 2, 200, "Detail");
        Say(b, 1, 400, "Removed");
        Say(b, 1, 500, "Results");
    }));
    const std::string key = orv::ToWindowsPath(job);
    std::vector<BookmarkItem> user(4);
    auto heading = [&](BookmarkItem& b, int level, SHORT y, DWORD flags, const char* title) {
        b.level = level;
        b.keyText = key;
        b.jobPage = 0;
        b.position = y;
        b.flags = flags;
        b.title = title;
    };
    heading(user[0], 0, 100, BookmarkItem::kChanged, "Preface");
    heading(user[1], 0, 400, BookmarkItem::kChanged | BookmarkItem::kDeleted, "");
    // Placed after "Preface" (which has a child) as its sibling; and one placed first.
    heading(user[2], 0, 250, BookmarkItem::kPlaced | BookmarkItem::kUserMade, "My note");
    user[2].documentPage = 0;
    user[2].predecessorRef = BookmarkRef{key, 0, 0, 100};
    heading(user[3], 0, 10, BookmarkItem::kPlaced | BookmarkItem::kUserMade, "Cover");
    auto settings = HeadingSettings(2);
    settings->BookmarkList = &user;
    ASSERT_TRUE(Convert({job}, "user.pdf", settings.get())) << converter->GetErrorText();
    EXPECT_EQ(Outline(*converter), (Titles{"0:Cover", "0:Preface", "1:Detail", "0:My note", "0:Results"}));
    EXPECT_EQ(QpdfCheck(Native("user.pdf")), "");
}

TEST_F(ConverterTest, EveryEntryOfAPackedContainerIsAJob) {
    // A container of version 1: "VANC", version, count, then (offset, length) per entry.
    const Bytes entry = HeadingJob([](VtBuilder& b) { Say(b, 1, 100, "Introduction"); });
    Bytes container = {'V', 'A', 'N', 'C'};
    auto u32 = [&](DWORD v) {
        for (int i = 0; i < 4; ++i) container.push_back(static_cast<BYTE>(v >> (8 * i)));
    };
    u32(1);
    u32(2);
    const DWORD data = 12 + 2 * 8;
    u32(data);
    u32(static_cast<DWORD>(entry.size()));
    u32(data + static_cast<DWORD>(entry.size()));
    u32(static_cast<DWORD>(entry.size()));
    container.insert(container.end(), entry.begin(), entry.end());
    container.insert(container.end(), entry.begin(), entry.end());
    const std::string job = SaveJob("jobs.vanc", container), plain = SaveJob("plain.vane", entry);
    auto settings = HeadingSettings(1);
    settings->BookmarkEachJob = 1;
    // Alone, the container is one job of the list: no job bookmarks.
    ASSERT_TRUE(Convert({job}, "packed.pdf", settings.get())) << converter->GetErrorText();
    EXPECT_EQ(InfoValue(Native("packed.pdf"), "Pages"), "2");
    EXPECT_EQ(Outline(*converter), (Titles{"0:Introduction", "0:Introduction"}));
    // Beside another job, each of its entries gets its bookmark.
    ASSERT_TRUE(Convert({job, plain}, "packed.pdf", settings.get())) << converter->GetErrorText();
    EXPECT_EQ(Outline(*converter),
              (Titles{"0:Report", "1:Introduction", "0:Report", "1:Introduction", "0:Report", "1:Introduction"}));
    // The extracted entries are gone with the conversion.
    char temp[MAX_PATH];
    GetTempPathA(MAX_PATH, temp);
    std::string folder;
    orv::ToNativePath(temp, folder);
    ASSERT_EQ(RunCommand("ls '" + folder + "'").status, 0) << folder;
    EXPECT_EQ(RunCommand("ls '" + folder + "' | grep -c '^~ORV'").output, "0\n");
}

// The user's bookmarks of whole pages, as the document window's list makes them (each with a
// place of its own on its page, each naming the one it follows), come out in the order the
// window's tree shows, whatever the order they were made in.
TEST_F(ConverterTest, UserBookmarksOfWholePagesKeepTheOrderOfTheirChain) {
    VtBuilder b = PageBuilder();
    b.docName = "Pages";
    for (int page = 1; page <= 3; ++page) {
        b.StartPage(page, page, 612, 792);
        b.EndPage();
    }
    b.EndDoc();
    const std::string job = SaveJob("pages.vane", b.Finish());
    const std::string key = orv::ToWindowsPath(job);
    // Made on pages 1, 2, 3, 2, 3, 3; shown as M1 hello ob b apple Xyz ravo.
    const struct {
        const char* title;
        int page;
        SHORT position;
        int follows;  // index into this table; -1: first
    } made[] = {{"M1", 0, -1, -1}, {"hello", 1, -1, 0}, {"apple", 2, -1, 3},
                {"ob b", 1, -2, 1}, {"Xyz", 2, -2, 2},  {"ravo", 2, -3, 4}};
    std::vector<BookmarkItem> user;
    for (const auto& m : made) {
        BookmarkItem e;
        e.title = m.title;
        e.keyText = key;
        e.jobPage = e.documentPage = m.page;
        e.position = m.position;
        e.flags = BookmarkItem::kUserMade | BookmarkItem::kPlaced;
        if (m.follows >= 0)
            e.predecessorRef = BookmarkRef{key, made[m.follows].page, made[m.follows].page, made[m.follows].position};
        user.push_back(e);
    }
    auto settings = MakeSettings();
    settings->BookmarkList = &user;
    ASSERT_TRUE(Convert({job}, "pages.pdf", settings.get())) << converter->GetErrorText();
    EXPECT_EQ(Outline(*converter), (Titles{"0:M1", "0:hello", "0:ob b", "0:apple", "0:Xyz", "0:ravo"}));
    std::vector<int> pages;
    for (const BookmarkItem& e : converter->GetOutlineEntries()) pages.push_back(e.documentPage);
    EXPECT_EQ(pages, (std::vector<int>{0, 1, 1, 2, 2, 2}));
}
