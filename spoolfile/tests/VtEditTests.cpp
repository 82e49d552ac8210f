// Edits of a job: pages deleted, restored and inserted, the name and application data
// changed, each written as a new trailer that a reopened file (and vtdump) shows.
#include <win/printdc.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "Programs.h"
#include "Recorder.h"
#include "SpoolTestUtil.h"

namespace vt::test {
namespace {

using Calls = std::vector<std::string>;

class EditTest : public SpoolTest {
protected:
    Recorder reader;
    DWORD trailerAt = 0;
    // Three pages (the second blank, the third landscape), with font aliases and a string
    // table in the trailer.
    Bytes Job(DWORD version) {
        VtBuilder b(version, true);
        b.StartDoc();
        b.StartPage();
        b.EndPage();
        b.BlankPage();
        b.StartPage(9, 2, 7016, 4960);
        b.EndPage();
        b.EndDoc();
        trailerAt = b.Offset();
        b.aliases.emplace_back("Helv", "Arial");
        b.extraTrailer.emplace_back(VTOP_STRINGTABLE, Payload().U16(3).U16('x').U16(0));
        return b.Finish();
    }
    DWORD U32At(const Bytes& b, size_t at) const {
        return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<DWORD>(b[at + 3]) << 24;
    }
};

TEST_F(EditTest, EditsSurviveAReopenAndKeepTheDrawing) {
    for (DWORD version : {8u, 12u}) {
        SCOPED_TRACE(version);
        const Bytes before = Job(version);
        const std::string path = Put("job.vane", before);
        ASSERT_TRUE(reader.Open(path.c_str(), TRUE, FALSE)) << reader.GetLastErrorText();
        reader.Take();
        EXPECT_TRUE(reader.DeletePage(0));
        const Bytes once = Get("job.vane");
        EXPECT_TRUE(reader.DeletePage(0));  // already deleted: nothing written
        EXPECT_EQ(Get("job.vane"), once);
        EXPECT_TRUE(reader.InsertPage(99));  // beyond the end: appended
        EXPECT_TRUE(reader.InsertPage(-5));  // before the start: the first page
        EXPECT_TRUE(reader.UndeletePage(1));
        EXPECT_TRUE(reader.DeletePage(3));
        EXPECT_TRUE(reader.SetJobName("Renamed job"));
        EXPECT_TRUE(reader.SetAppData(0x1234, "abc", 3));
        EXPECT_FALSE(reader.DeletePage(9));
        reader.Close();

        const Bytes after = Get("job.vane");
        const size_t kept = trailerAt + (version == 8 ? 4 : 0);
        ASSERT_GT(after.size(), kept);
        EXPECT_TRUE(std::equal(before.begin(), before.begin() + static_cast<long>(kept), after.begin()));
        if (version == 8) {
            EXPECT_EQ(U32At(after, trailerAt), 0u);  // the chain's 0 before its first record
        } else {
            EXPECT_EQ(U32At(after, after.size() - 4), trailerAt);  // TRAILEREND names the new table
            EXPECT_EQ(after[trailerAt], VTOP_TOC);
        }
        ASSERT_TRUE(reader.Open(path.c_str(), FALSE, FALSE)) << reader.GetLastErrorText();
        EXPECT_EQ(reader.Take(), Calls{"Alias Helv=Arial"});
        EXPECT_STREQ(reader.GetString(3), "x");
        EXPECT_STREQ(reader.GetJobName(), "Renamed job");
        EXPECT_EQ(reader.GetAppData(), (std::vector<BYTE>{0x34, 0x12, 0, 0, 'a', 'b', 'c'}));
        ASSERT_EQ(reader.GetNumPages(TRUE), 5u);
        EXPECT_EQ(reader.GetNumPages(FALSE), 4u);
        EXPECT_TRUE(reader.IsBlankPage(0));
        EXPECT_FALSE(reader.IsDeletedPage(1));
        EXPECT_TRUE(reader.IsDeletedPage(3));
        EXPECT_TRUE(reader.IsBlankPage(4));
        EXPECT_EQ(reader.GetOrientation(4), 2);  // the paper of the page before it
        EXPECT_TRUE(reader.Play(VT_PLAY_PAGE, 3));
        reader.Close();

        const std::string vtdump = orv::test::ProgramBeside("vtdump");
        const auto [status, dump] = RunTool("ORV2_ROOT=" + machine.Root() + " " + vtdump + " " + Native("job.vane"));
        EXPECT_EQ(status, 0) << dump;
        for (const char* shown : {"\"Renamed job\"", "pages: 5", "not deleted: 4", "page 4: offset=", " deleted\n",
                                  "page 5: offset=00000000"})
            EXPECT_NE(dump.find(shown), std::string::npos) << shown << " in " << dump;
    }
}

TEST_F(EditTest, DeletingEveryPageMarksTheJobAndUndeletingClearsIt) {
    const std::string path = Put("job.vane", Job(12));
    ASSERT_TRUE(reader.Open(path.c_str(), TRUE, FALSE));
    EXPECT_TRUE(reader.DeletePage(0));
    EXPECT_TRUE(reader.DeletePage(1));
    EXPECT_FALSE(reader.IsFileDeleted());
    EXPECT_TRUE(reader.DeletePage(2));
    EXPECT_TRUE(reader.IsFileDeleted());
    reader.Close();
    ASSERT_TRUE(reader.Open(path.c_str(), TRUE, FALSE));
    EXPECT_TRUE(reader.IsFileDeleted());
    EXPECT_EQ(reader.GetNumPages(FALSE), 0u);
    EXPECT_TRUE(reader.UndeleteAllPages());
    reader.Close();
    ASSERT_TRUE(reader.Open(path.c_str(), FALSE, FALSE));
    EXPECT_FALSE(reader.IsFileDeleted());
    EXPECT_EQ(reader.GetNumPages(FALSE), 3u);
    EXPECT_TRUE(reader.DeleteAllPages());  // read-only: in memory only
    EXPECT_TRUE(reader.IsFileDeleted());
    reader.Close();
    ASSERT_TRUE(reader.Open(path.c_str(), FALSE, FALSE));
    EXPECT_FALSE(reader.IsFileDeleted());
}

// What cannot be written is refused with a reason, and the file is left as it was.
TEST_F(EditTest, RefusedEditsLeaveTheFileAlone) {
    const Bytes job = Job(12);
    const std::string path = Put("job.vane", job);
    ASSERT_TRUE(reader.Open(path.c_str(), FALSE, FALSE));
    EXPECT_FALSE(reader.SetJobName("Other"));
    EXPECT_EQ(reader.GetLastErrorCode(), 5);
    EXPECT_NE(reader.GetLastErrorMessage().find("read-only"), std::string::npos) << reader.GetLastErrorMessage();
    reader.Close();
    EXPECT_EQ(Get("job.vane"), job);

    // A trailer start that leads into the pages is never written over.
    ASSERT_TRUE(reader.Open(path.c_str(), TRUE, FALSE));
    Bytes damaged = job;
    const DWORD page = reader.GetToc()->pages[0].offset;
    for (int i = 0; i < 4; ++i) damaged[damaged.size() - 4 + i] = static_cast<BYTE>(page >> (8 * i));
    Put("job.vane", damaged);
    EXPECT_FALSE(reader.DeletePage(0));
    EXPECT_NE(reader.GetLastErrorMessage().find("does not lead to a trailer record"), std::string::npos)
        << reader.GetLastErrorMessage();
    reader.Close();
    EXPECT_EQ(Get("job.vane"), damaged);

    CVtFile empty;
    ASSERT_TRUE(empty.Open(Put("empty.vane", {}).c_str(), TRUE, FALSE));
    EXPECT_FALSE(empty.InsertPage(0));
    EXPECT_FALSE(empty.DeletePage(0));
    EXPECT_EQ(empty.SetToc(nullptr), nullptr);
}

}  // namespace
}  // namespace vt::test
