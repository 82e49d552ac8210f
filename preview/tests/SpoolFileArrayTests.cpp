// The job list through the real renderer library: page and job numbering with deletions,
// fonts, opening by signature, file ownership, and packed job containers laid out byte by
// byte.
#include <win/printdc.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "Codec.h"
#include "ErrorReport.h"
#include "ProductSettings.h"
#include "ReaderDll.h"
#include "RendererInstall.h"
#include "SpoolFileArray.h"
#include "TestMachine.h"
#include "VtBuilder.h"

namespace {

using vt::test::Bytes;
using vt::test::VtBuilder;

// A job of `pages` pages at 600 dpi, each with a text font of the given height.
Bytes MakeJob(int pages, const std::string& name, LONG fontHeight = -13) {
    // Font is called once, ahead of the page loop, so a job gets one font however many pages it
    // has. The font tests rely on this when they expect one entry for each job. The name given
    // here is what GetJobName returns once the job is open.
    VtBuilder b;
    b.docName = name;
    b.StartDoc();
    b.Font(1, "Arial", fontHeight);
    for (int i = 0; i < pages; ++i) {
        b.StartPage();
        b.EndPage();
    }
    b.EndDoc();
    return b.Finish();
}

// Appends v low byte first, whatever the byte order of the host: 0x00000102 becomes 02 01 00 00.
void PutU32(Bytes& out, DWORD v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<BYTE>(v >> (8 * i)));
}

// Fixture for the tests that need jobs to open: it installs a renderer and registers the codecs
// before each of them. The last test uses plain TEST so that none of this setup runs.
class JobList : public orv::test::MachineTest {
protected:
    void SetUp() override {
        SetSilentMode(TRUE);
        RegisterStandardCodecs();
        orv::test::InstallAsRenderer("orvdes2a.so");
    }

    // Writes bytes to C:\Jobs\<name>; the Windows path.
    std::string Put(const std::string& name, const Bytes& bytes) {
        // The file is written through its native path, but the caller gets the Windows path,
        // because the job list takes Windows paths while std::filesystem takes native ones. An
        // existing file of the same name is replaced, which lets the loops below reuse one name.
        orv::test::TestMachine::WriteFile(Native(name), std::string(bytes.begin(), bytes.end()));
        return "C:\\Jobs\\" + name;
    }
    std::string Native(const std::string& name) const { return machine.DriveC("Jobs/" + name); }
    bool Exists(const std::string& name) const { return std::filesystem::exists(Native(name)); }
    // Files in the TEMP folder, where containers are unpacked.
    static int TempFileCount() {
        // With the error code, a folder that can't be opened gives an end iterator instead of an
        // exception, so the count is 0. Subfolders are neither counted nor entered. Tests compare
        // this count with one taken earlier, so files already in TEMP do no harm.
        std::error_code ec;
        int n = 0;
        for (const auto& e : std::filesystem::directory_iterator(TempDir(), ec))
            if (e.is_regular_file()) ++n;
        return n;
    }
    static std::string TempDir() {
        char temp[MAX_PATH];
        // GetTempPathA yields a Windows path, which has to be converted before std::filesystem can
        // walk the folder.
        GetTempPathA(MAX_PATH, temp);
        std::string native;
        orv::ToNativePath(temp, native);
        return native;
    }
};

TEST_F(JobList, PageNumbersSkipDeletedPages) {
    CSpoolFileArray list;
    ASSERT_TRUE(list.AddJob(Put("five.vane", MakeJob(5, "Five")).c_str(), TRUE, FALSE));
    CSpoolFile* job = list.GetJob(0, FALSE);
    ASSERT_NE(job, nullptr);
    ASSERT_TRUE(job->DeletePage(2));
    EXPECT_EQ(job->GetNumPages(FALSE), 4);
    EXPECT_EQ(job->GetNumDeletedPages(), 1);
    EXPECT_TRUE(job->HasDeletedPages());
    // With physical page 2 of 0 to 4 deleted, the visible pages 0, 1, 2, 3 are physical 0, 1, 3,
    // 4. So physical 3 becomes visible 2, and visible 3 becomes physical 4. Physical 2 has no
    // visible number, and visible 4 no longer exists; both give -1.
    struct Case {
        int page;
        int toVisible, toPhysical;
    } cases[] = {{0, 0, 0}, {2, -1, 3}, {3, 2, 4}, {4, 3, -1}, {7, -1, -1}, {-1, -1, -1}};
    for (const Case& c : cases) {
        EXPECT_EQ(job->PhysicalToVisible(c.page, FALSE), c.toVisible) << c.page;
        // A visible page beyond the job is -1, never a real page.
        EXPECT_EQ(job->VisibleToPhysical(c.page, FALSE), c.toPhysical) << c.page;
        // When deleted pages are included the two numberings are the same, and the number comes
        // back without a range check: 7 stays 7 in a job of five pages, and -1 stays -1.
        EXPECT_EQ(job->PhysicalToVisible(c.page, TRUE), c.page);
        EXPECT_EQ(job->VisibleToPhysical(c.page, TRUE), c.page);
    }
    // Visible page 2 is physical page 3: the page questions go to that page.
    EXPECT_FALSE(job->IsBlankPage(2, FALSE));
    EXPECT_EQ(job->GetOrientation(2, FALSE), 1);
    short paper = 0;
    int size[2] = {};
    job->GetPaperSize(2, FALSE, &paper, size);
    EXPECT_EQ(paper, 9);
    EXPECT_EQ(size[0], 4960);
    EXPECT_TRUE(job->UndeletePage(2));
    EXPECT_EQ(job->GetNumPages(FALSE), 5);
    EXPECT_FALSE(list.HasDeletions());
}

TEST_F(JobList, WhollyDeletedJobsAreSkippedUnlessAsked) {
    CSpoolFileArray list;
    // Different page counts make every total and page position below point to one particular job.
    for (int pages : {2, 3, 4})
        ASSERT_TRUE(list.AddJob(Put("j" + std::to_string(pages), MakeJob(pages, "J" + std::to_string(pages))).c_str(),
                                TRUE, FALSE));
    // The middle job is deleted but keeps its place in the array, so visible job 1 is now array
    // index 2. Totals drop from 2 + 3 + 4 = 9 to 2 + 4 = 6.
    ASSERT_TRUE(list.GetJob(1, FALSE)->DeleteAllPages());
    EXPECT_TRUE(list.HasDeletions());
    EXPECT_EQ(list.GetNumJobs(FALSE), 2);
    EXPECT_EQ(list.GetNumJobs(TRUE), 3);
    EXPECT_EQ(list.GetTotalPages(FALSE), 6);
    EXPECT_EQ(list.GetTotalPages(TRUE), 9);

    JobPage found;
    int index = 0;
    // Without the deleted job, J2 holds list pages 0 and 1 and J4 holds 2 to 5, so page 3 is page
    // 1 of J4. The index returned is the array position, 2, not the visible position, 1.
    ASSERT_TRUE(list.FindPage(3, FALSE, &found, &index));
    EXPECT_EQ(index, 2);
    EXPECT_EQ(found.page, 1);
    EXPECT_STREQ(found.job->GetJobName(), "J4");
    // There are six visible pages, so 5 is the last valid number. A failed search also resets both
    // outputs, so a caller can't go on using the job found before.
    EXPECT_FALSE(list.FindPage(6, FALSE, &found, &index));
    EXPECT_EQ(found, JobPage{});
    EXPECT_EQ(index, -1);
    // With deleted jobs counted, the job in the middle takes list pages 2 to 4, and page 3 falls
    // in it.
    ASSERT_TRUE(list.FindPage(3, TRUE, &found, &index));
    EXPECT_EQ(index, 1);

    EXPECT_EQ(list.GetJobIndex(1, FALSE), 2);
    EXPECT_EQ(list.GetJobIndex(2, FALSE), -1);
    EXPECT_EQ(list.GetJobIndex(-1, TRUE), -1);
    EXPECT_EQ(list.ArrayToVisible(1, FALSE), -1);
    EXPECT_EQ(list.ArrayToVisible(2, FALSE), 1);
    EXPECT_EQ(list.ArrayToVisible(9, FALSE), 1);  // taken as the last job
    EXPECT_EQ(list.ArrayToVisible(-1, TRUE), -1);

    // Visible job 1 (array 2) to the front, then the two visible jobs exchanged.
    ASSERT_TRUE(list.MoveJob(1, 0, FALSE));
    EXPECT_STREQ(list.GetJob(0, TRUE)->GetJobName(), "J4");
    // Only visible positions 0 and 1 exist, so target 2 is refused although the array has three
    // slots.
    EXPECT_FALSE(list.MoveJob(0, 2, FALSE));
    // The move left the array as J4, J2, J3, with J3 deleted. Exchanging visible 0 and 1 gives J2,
    // J4, J3, which is why J4 is then found at array index 1.
    ASSERT_TRUE(list.SwapJobs(0, 1, FALSE));
    EXPECT_STREQ(list.GetJob(0, FALSE)->GetJobName(), "J2");
    EXPECT_STREQ(list.GetJob(1, TRUE)->GetJobName(), "J4");

    list.UndeleteAllJobs();
    EXPECT_EQ(list.GetNumJobs(FALSE), 3);
    EXPECT_FALSE(list.HasDeletions());
}

TEST_F(JobList, ListFunctionsOverPagesAndJobs) {
    CSpoolFileArray list;
    ASSERT_TRUE(list.AddJob(Put("a", MakeJob(3, "A")).c_str(), TRUE, FALSE));
    ASSERT_TRUE(list.AddJob(Put("b", MakeJob(2, "B")).c_str(), TRUE, FALSE));
    CSpoolFile* a = list.GetJob(0, TRUE);
    CSpoolFile* b = list.GetJob(1, TRUE);
    // Three pages from two jobs, with a named twice and not in a row, so the distinct count has to
    // be 2.
    JobPageList pages{{a, 0}, {b, 1}, {a, 2}};
    JobRefList jobs;
    EXPECT_EQ(CollectDistinctJobs(pages, jobs), 2);
    EXPECT_FALSE(jobs[0].IsOwner());
    EXPECT_FALSE(AnyPageDeleted(pages));
    a->DeletePage(2);
    EXPECT_TRUE(AnyPageDeleted(pages));
    EXPECT_FALSE(AllPagesDeleted(pages));
    EXPECT_TRUE(AllPagesDeleted({{a, 2}}));
    // An empty list doesn't count as all deleted, so the answer is FALSE rather than vacuously
    // true.
    EXPECT_FALSE(AllPagesDeleted({}));
    EXPECT_TRUE(AnyJobHasDeletedPages(jobs));
    EXPECT_FALSE(AllJobsDeleted(jobs));
    b->DeleteAllPages();
    a->DeleteAllPages();
    EXPECT_TRUE(AllJobsDeleted(jobs));
    // The entries are not owners, so clearing them must leave a and b open; the raw pointers are
    // used again right after.
    jobs.clear();  // references close nothing
    EXPECT_EQ(list.GetNumJobs(TRUE), 2);
    EXPECT_EQ(a->GetNumPages(TRUE), 3);
}

TEST_F(JobList, FontsAreCountedAndScaledToTwentiethsOfAPoint) {
    CSpoolFileArray list;
    ASSERT_TRUE(list.AddJob(Put("a", MakeJob(1, "A", -13)).c_str(), TRUE, FALSE));
    ASSERT_TRUE(list.AddJob(Put("b", MakeJob(1, "B", 100)).c_str(), TRUE, FALSE));
    unsigned count = 0;
    ASSERT_TRUE(list.EnumFonts(FALSE, nullptr, &count));  // counting alone works
    EXPECT_EQ(count, 2u);
    std::vector<LOGFONTA> fonts(2);
    // With a buffer, count goes in as the number of entries it can hold; with a null buffer it
    // only comes back as the number needed.
    count = 2;
    ASSERT_TRUE(list.EnumFonts(FALSE, fonts.data(), &count));
    // The sign of the height is dropped and the result is rounded up: 9959 / 600 gives 16. A
    // height of 100 comes out exact, since 72599 / 600 gives 120.
    EXPECT_EQ(fonts[0].lfHeight, 16);  // (13 x 720 + 599) / 600
    EXPECT_EQ(fonts[1].lfHeight, 120);
    EXPECT_STREQ(fonts[0].lfFaceName, "Arial");
    count = 1;  // too little room
    EXPECT_FALSE(list.EnumFonts(FALSE, fonts.data(), &count));
    // Fonts of a wholly deleted job drop out of the enumeration, leaving the one from the first
    // job.
    list.GetJob(1, FALSE)->DeleteAllPages();
    count = 0;
    ASSERT_TRUE(list.EnumFonts(FALSE, nullptr, &count));
    EXPECT_EQ(count, 1u);
}

TEST_F(JobList, FilesOpenByTheirSignature) {
    CSpoolFileArray list;
    DWORD signature = 0;
    // A spool file handed over with the delete flag lives as long as its job.
    ASSERT_TRUE(list.Open(Put("owned.vane", MakeJob(2, "Owned")).c_str(), TRUE, TRUE, &signature));
    EXPECT_EQ(signature, VT_SIGNATURE_VANE);
    EXPECT_TRUE(Exists("owned.vane"));
    // Without the flag the file stays after its job.
    ASSERT_TRUE(list.Open(Put("kept.vane", MakeJob(1, "Kept")).c_str(), TRUE, FALSE));
    EXPECT_EQ(list.GetNumJobs(FALSE), 2);

    // Unknown, short, damaged and missing files add nothing; handed-over ones are deleted.
    struct Case {
        const char* name;
        Bytes bytes;
        BOOL deleteFlag;
        bool remains;
    } cases[] = {
        {"text.txt", Bytes{'h', 'e', 'l', 'l', 'o'}, TRUE, false},
        {"text2.txt", Bytes{'h', 'e', 'l', 'l', 'o'}, FALSE, true},
        {"short", Bytes{'V', 'A'}, TRUE, false},
        {"empty", Bytes{}, TRUE, false},
        {"broken.vane", Bytes{'V', 'A', 'N', 'E', 1, 2, 3}, TRUE, false},
    };
    for (const Case& c : cases) {
        signature = 0;
        // Each case is refused, and signature must still be 0 afterwards. The two text files have
        // the same bytes and differ only in the delete flag, which shows that the flag alone
        // decides whether a refused file stays on disk.
        EXPECT_FALSE(list.Open(Put(c.name, c.bytes).c_str(), TRUE, c.deleteFlag, &signature)) << c.name;
        EXPECT_EQ(signature, 0u);
        EXPECT_EQ(Exists(c.name), c.remains) << c.name;
    }
    EXPECT_FALSE(list.Open("C:\\Jobs\\missing.vane", TRUE, TRUE));
    EXPECT_EQ(list.GetNumJobs(TRUE), 2);
    EXPECT_NE(list.GetFirstHandle(), nullptr);

    // Closing takes the files off the TempFiles list and deletes what the list owned.
    {
        // The inner block ends this object before CloseAll runs. The later CTempFileList is a new
        // object, so it sees the list as CloseAll left it.
        CTempFileList temp;
        temp.Add("C:\\Jobs\\owned.vane", 0, TRUE, TRUE);
    }
    // The vector starts with three entries to show that CloseAll replaces its contents: two open
    // jobs leave two entries, and closing an already empty list leaves none.
    std::vector<HGLOBAL> detached{nullptr, nullptr, nullptr};
    list.CloseAll(&detached);
    EXPECT_EQ(detached.size(), 2u);
    EXPECT_FALSE(Exists("owned.vane"));
    EXPECT_TRUE(Exists("kept.vane"));
    CTempFileList temp;
    EXPECT_FALSE(temp.ValueExists("C:\\Jobs\\owned.vane"));
    EXPECT_EQ(list.GetNumJobs(TRUE), 0);
    EXPECT_EQ(list.GetFirstHandle(), nullptr);
    list.CloseAll(&detached);
    EXPECT_TRUE(detached.empty());
}

// Containers: "VANC", version, N, the location table, then each entry's data directly
// followed by its deleted-page list.
struct Entry {
    Bytes data;
    // Page numbers are physical, counted from 0. The single value 0xFFFFFFFF is written in place
    // of the count, with no list after it.
    std::vector<DWORD> deleted;  // {0xFFFFFFFF}: the whole job
    DWORD codec = 0;
    // Zero means the data is stored as it is, and MakeContainer then writes the size of data as
    // the unpacked size.
    DWORD unpacked = 0;
};

Bytes MakeContainer(DWORD version, const std::vector<Entry>& entries) {
    Bytes out;
    PutU32(out, VT_SIGNATURE_VANC);
    PutU32(out, version);
    PutU32(out, static_cast<DWORD>(entries.size()));
    // A version 1 table entry is offset and length, 8 bytes. Any other version gets offset, codec,
    // length and unpacked length, 16 bytes.
    const DWORD locSize = version == 1 ? 8 : 16;
    // Offsets count from the start of the file, so the first entry begins after the 12-byte header
    // and the whole table. Two version 1 entries put it at 12 + 16 = 28.
    DWORD at = 12 + locSize * static_cast<DWORD>(entries.size());
    for (const Entry& e : entries) {
        PutU32(out, at);
        if (version != 1) PutU32(out, e.codec);
        PutU32(out, static_cast<DWORD>(e.data.size()));
        if (version != 1) PutU32(out, e.unpacked ? e.unpacked : static_cast<DWORD>(e.data.size()));
        // Steps over the data and its page list to the next entry. The list {0, 3} takes 12 bytes,
        // a count and two numbers; a whole-job mark takes 4. This must match what the second loop
        // writes, or later offsets point to the wrong place.
        at += static_cast<DWORD>(e.data.size()) + 4 * (e.deleted.size() == 1 && e.deleted[0] == 0xFFFFFFFFu ? 1 : e.deleted.size() + 1);
    }
    for (const Entry& e : entries) {
        out.insert(out.end(), e.data.begin(), e.data.end());
        if (e.deleted.size() == 1 && e.deleted[0] == 0xFFFFFFFFu) {
            PutU32(out, 0xFFFFFFFFu);
        } else {
            PutU32(out, static_cast<DWORD>(e.deleted.size()));
            for (DWORD p : e.deleted) PutU32(out, p);
        }
    }
    return out;
}

TEST_F(JobList, ContainersRestoreJobsWithTheirDeletions) {
    const Bytes first = MakeJob(5, "First"), second = MakeJob(2, "Second");
    // Taken before any container is opened, so that unpacked copies show up as a difference.
    const int tempBefore = TempFileCount();
    struct Case {
        const char* name;
        Bytes container;
    } cases[] = {
        {"v1", MakeContainer(1, {{first, {0, 3}}, {second, {0xFFFFFFFFu}}})},
        {"v2 stored", MakeContainer(2, {{first, {0, 3}}, {second, {0xFFFFFFFFu}}})},
        {"v2 deflate", MakeContainer(2, {{VtBuilder::Compress(first, 2), {0, 3}, 2, static_cast<DWORD>(first.size())},
                                         {VtBuilder::Compress(second, 3), {0xFFFFFFFFu}, 3,
                                          static_cast<DWORD>(second.size())}})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CSpoolFileArray list;
        DWORD signature = 0;
        ASSERT_TRUE(list.Open(Put("doc.vanc", c.container).c_str(), TRUE, TRUE, &signature));
        EXPECT_EQ(signature, VT_SIGNATURE_VANC);
        EXPECT_FALSE(Exists("doc.vanc"));  // handed over: gone once read
        EXPECT_EQ(list.GetNumJobs(TRUE), 2);
        EXPECT_EQ(list.GetNumJobs(FALSE), 1);
        CSpoolFile* job = list.GetJob(0, FALSE);
        EXPECT_STREQ(job->GetJobName(), "First");
        // Five pages less physical 0 and 3 leave three. The second job is wholly deleted and adds
        // nothing to the visible total.
        EXPECT_EQ(job->GetNumPages(FALSE), 3);
        EXPECT_TRUE(job->IsDeletedPage(0));
        EXPECT_TRUE(job->IsDeletedPage(3));
        EXPECT_TRUE(list.GetJob(1, TRUE)->IsFileDeleted());
        EXPECT_EQ(list.GetTotalPages(FALSE), 3);
        job->UndeletePage(0);
        EXPECT_EQ(job->GetNumPages(FALSE), 4);
        // Each entry has its own unpacked copy, including the wholly deleted job, since that job
        // can still be restored.
        EXPECT_EQ(TempFileCount(), tempBefore + 2);
        list.CloseAll();
        // The extracted copies go with their jobs.
        EXPECT_EQ(TempFileCount(), tempBefore);
    }
}

TEST_F(JobList, DamagedContainersAddOnlyWhatIsWhole) {
    const Bytes job = MakeJob(2, "Job");
    const int tempBefore = TempFileCount();
    Bytes hugeCount = MakeContainer(1, {{job, {}}});
    // Bytes 8 to 11 hold the entry count, after the signature and version, so the count becomes
    // 0xFFFFFFFF.
    hugeCount[8] = hugeCount[9] = hugeCount[10] = hugeCount[11] = 0xFF;
    Bytes pastEnd = MakeContainer(1, {{job, {}}});
    pastEnd[16] += 0x40;  // the entry's length runs past the file
    Bytes longList = MakeContainer(1, {{job, {}}, {job, {}}});
    // Skips the header (12), two table entries (16), both jobs' data and the first entry's empty
    // page list (4), landing on the second entry's count. Setting its top byte turns 0 into
    // 0x7F000000.
    const size_t secondList = 12 + 16 + 2 * job.size() + 4;
    longList[secondList + 3] = 0x7F;  // n of the second entry far beyond the file
    Bytes shortList = MakeContainer(1, {{job, {}}});
    // An entry with no deletions still ends in a 4-byte count of 0; this leaves two bytes of it.
    shortList.resize(shortList.size() - 2);
    // The declared unpacked size is half the real one, so unpacking has to stop there and add no
    // job.
    Bytes bomb = MakeContainer(2, {{VtBuilder::Compress(job, 2), {}, 2, static_cast<DWORD>(job.size() / 2)}});
    struct Case {
        const char* name;
        Bytes container;
        int jobs;
        BOOL ok;
    } cases[] = {
        {"version 3", MakeContainer(3, {{job, {}}}), 0, FALSE},
        {"no entries", MakeContainer(1, {}), 0, TRUE},
        {"count beyond the file", hugeCount, 0, FALSE},
        {"entry past the end", pastEnd, 0, FALSE},
        {"page list beyond the file", longList, 2, FALSE},
        {"page list cut short", shortList, 1, FALSE},
        {"unpacks beyond its declared size", bomb, 0, FALSE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CSpoolFileArray list;
        EXPECT_EQ(list.Open(Put("bad.vanc", c.container).c_str(), TRUE, FALSE), c.ok);
        EXPECT_EQ(list.GetNumJobs(TRUE), c.jobs);
        EXPECT_TRUE(Exists("bad.vanc"));  // not handed over: left alone
        list.CloseAll();
        // Copies unpacked before a failure must be gone as well, once the list is closed.
        EXPECT_EQ(TempFileCount(), tempBefore);
    }
}

TEST(JobListWithoutRenderer, JobsAnswerNeutralValues) {
    orv::test::TestMachine machine;  // no renderer in the driver folder
    SetSilentMode(TRUE);
    const Bytes bytes = MakeJob(1, "A");
    orv::test::TestMachine::WriteFile(machine.DriveC("Jobs/a.vane"), std::string(bytes.begin(), bytes.end()));
    CSpoolFileArray list;
    EXPECT_FALSE(list.AddJob("C:\\Jobs\\a.vane", TRUE, TRUE));
    EXPECT_FALSE(std::filesystem::exists(machine.DriveC("Jobs/a.vane")));  // handed over: deleted
    EXPECT_EQ(list.GetNumJobs(TRUE), 0);
    // A job that was never opened must answer without a renderer. The conversion gives -1 even
    // with deleted pages included, where an open job returns the number unchanged, and the file
    // name is an empty string rather than null.
    CSpoolFile job;
    EXPECT_EQ(job.GetOrientation(0, FALSE), 1);
    EXPECT_EQ(job.VisibleToPhysical(0, TRUE), -1);
    EXPECT_EQ(job.GetNumPages(TRUE), 0);
    EXPECT_STREQ(job.GetFileName(), "");
    EXPECT_EQ(job.GetResolution(), 0);
}

}  // namespace
