// The printer graphics library: the record writer's header forms and page table read
// back by hand, the dispatcher job client against a test dispatcher on the pipe, and whole
// documents printed through the engine by another process and read back by vtdump.
#include <win/wstring.h>
#include <win/module.h>
#include <win/user.h>
#include <win/gdidraw.h>
#include <win/gditext.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <thread>

#include "DispatcherClient.h"
#include "ProductSettings.h"
#include "Xdm.h"
#include "XdmRegistry.h"
#include "TestMachine.h"
#include "TestPrinters.h"
#include "TestDispatcher.h"
#include "VtPdev.h"
#include "StringIds.h"

using namespace orv;
using namespace orv::test;

namespace {

// A device block with a job open on a file of the test, as StartDocument leaves it.
struct WriterFixture : test::MachineTest {
    VtPdev pdev;
    std::u16string path;

    void SetUp() override {
        WCHAR folder[MAX_PATH], file[MAX_PATH];
        GetTempPathW(MAX_PATH, folder);
        GetTempFileNameW(folder, u"~OR", 0, file);
        path = file;
        pdev.settings.Load(u"Orbisk Test", nullptr);
        pdev.job.jobFile = std::make_unique<File>();
        ASSERT_TRUE(pdev.job.jobFile->Create(path.c_str()));
        pdev.job.documentOpen = 1;
        pdev.job.serial = 1;
        pdev.job.pageBlocks.push_back(std::make_unique<VtPageBlock>());
        ASSERT_TRUE(WriteSpoolU32(&pdev, VT_SIGNATURE));
    }
    std::vector<Record> Records(bool* clean) {
        pdev.job.jobFile->Close();
        return Walk(ReadWindowsFile(path), clean);
    }
};

TEST_F(WriterFixture, HeaderFormsFollowThePayloadLengthAndTheDeflateSwitch) {
    struct Case {
        DWORD length;
        WORD compression;
        BOOL noDeflate;
        int form;
        DWORD headerBytes;
    } cases[] = {
        {0, 0x71, FALSE, 0, 2},          {253, 0x71, FALSE, 0, 2},     {254, 0x71, FALSE, 3, 11},
        {254, 0x61, FALSE, 1, 4},        {254, 0x71, TRUE, 1, 4},      {65535, 0x61, FALSE, 1, 4},
        {65536, 0x61, FALSE, 2, 7},      {65536, 0x71, FALSE, 3, 11},  {65536, 0x71, TRUE, 2, 7},
    };
    std::vector<BYTE> payload(65536);
    for (size_t i = 0; i < payload.size(); ++i) payload[i] = BYTE(i * 7 + i / 256);
    for (const Case& c : cases) {
        pdev.settings.Compression() = c.compression;
        DWORD before = pdev.job.stats.fileOffset;
        ASSERT_TRUE(BeginRecord(&pdev, VTOP_APPDATA, c.length, c.noDeflate));
        ASSERT_TRUE(WriteSpoolBytes(&pdev, payload.data(), c.length));
        ASSERT_TRUE(EndRecord(&pdev));
        if (c.form != 3) {
            EXPECT_EQ(pdev.job.stats.fileOffset - before, c.headerBytes + c.length) << c.length;
        }
    }
    bool clean = false;
    auto records = Records(&clean);
    ASSERT_TRUE(clean);
    ASSERT_EQ(records.size(), std::size(cases));
    for (size_t i = 0; i < records.size(); ++i) {
        SCOPED_TRACE(cases[i].length);
        EXPECT_EQ(records[i].form, cases[i].form);
        ASSERT_EQ(records[i].payload.size(), cases[i].length);
        EXPECT_TRUE(std::equal(records[i].payload.begin(), records[i].payload.end(), payload.begin()));
    }
    EXPECT_EQ(pdev.job.stats.largestRecord, 65536u);
}

TEST_F(WriterFixture, AHundredAndOnePagesTakeASecondPageBlockAndAllReachTheTable) {
    pdev.settings.Compression() = 0;
    for (int page = 0; page < 101; ++page) {
        ASSERT_TRUE(StartPageRecord(&pdev));
        EndPageRecord(&pdev);
    }
    EXPECT_EQ(pdev.job.pageBlocks.size(), 2u);
    pdev.job.jobId = 0;  // nothing registered: the file stays the test's to read
    pdev.job.jobFile->Flush();
    std::u16string keep = path;
    // The trailer as EndDocument writes it, read before the hand-over would delete it.
    ASSERT_TRUE(WriteRecord(&pdev, VTOP_ENDDOC, 0, nullptr));
    bool clean = false;
    auto records = Records(&clean);
    ASSERT_TRUE(clean);
    std::vector<DWORD> pageStarts;
    for (const Record& r : records)
        if (r.opcode == VTOP_STARTPAGE) pageStarts.push_back(r.offset);
    ASSERT_EQ(pageStarts.size(), 101u);
    // The entries of both blocks in page order, each at its page's start record.
    std::vector<DWORD> listed;
    for (const auto& block : pdev.job.pageBlocks)
        for (int i = 0; i < block->count; ++i) listed.push_back(block->entries[i].offset);
    EXPECT_EQ(listed, pageStarts);
}

// Every deflated record of a job is packed exactly as by a deflate state of its own, so
// one state serving many records changes no byte and leaks nothing from record to record.
TEST_F(WriterFixture, DeflatedRecordsMatchAFreshStreamEach) {
    pdev.settings.Compression() = 0x71;
    std::vector<std::vector<BYTE>> payloads;
    for (DWORD size : {300u, 70000u, 254u, 300u}) {
        std::vector<BYTE> p(size);
        for (DWORD i = 0; i < size; ++i) p[i] = BYTE((i * (size % 13 + 3)) ^ (i >> 5));
        payloads.push_back(std::move(p));
    }
    payloads.push_back(payloads[0]);  // a repeat would shrink if the state remembered it
    for (const auto& p : payloads) ASSERT_TRUE(WriteRecord(&pdev, VTOP_APPDATA, DWORD(p.size()), p.data()));
    bool clean = false;
    auto records = Records(&clean);
    ASSERT_TRUE(clean);
    ASSERT_EQ(records.size(), payloads.size());
    std::vector<BYTE> file = ReadWindowsFile(path);
    for (size_t i = 0; i < payloads.size(); ++i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(records[i].form, 3);
        z_stream z{};
        ASSERT_EQ(deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY), Z_OK);
        std::vector<BYTE> fresh(deflateBound(&z, uLong(payloads[i].size())));
        z.next_in = payloads[i].data();
        z.avail_in = uInt(payloads[i].size());
        z.next_out = fresh.data();
        z.avail_out = uInt(fresh.size());
        ASSERT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
        fresh.resize(fresh.size() - z.avail_out);
        deflateEnd(&z);
        const BYTE* at = &file[records[i].offset];
        ASSERT_EQ(U32(at + 3), fresh.size());
        EXPECT_EQ(U32(at + 7), payloads[i].size());
        EXPECT_TRUE(std::equal(fresh.begin(), fresh.end(), at + 11));
    }
}

// A raw deflate stream of `payload` at `level`, as the job file holds one.
std::vector<BYTE> DeflateAt(const std::vector<BYTE>& payload, int level) {
    z_stream z{};
    EXPECT_EQ(deflateInit2(&z, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY), Z_OK);
    std::vector<BYTE> out(deflateBound(&z, uLong(payload.size())));
    z.next_in = const_cast<BYTE*>(payload.data());
    z.avail_in = uInt(payload.size());
    z.next_out = out.data();
    z.avail_out = uInt(out.size());
    EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    out.resize(out.size() - z.avail_out);
    deflateEnd(&z);
    return out;
}

// A long record (an embedded font file) that an earlier job deflated is not deflated
// again: its kept bytes are taken, but only when they were kept for exactly this record
// and are still as they were kept; whatever else lies under its name leaves the record
// as a fresh deflate makes it.
TEST_F(WriterFixture, ALongRecordTakesKeptBytesOnlyWhenTheyWereKeptForIt) {
    pdev.settings.Compression() = 0x71;
    std::vector<BYTE> payload(3 << 19);
    for (size_t i = 0; i < payload.size(); ++i) payload[i] = BYTE((i * 2654435761u) >> 27 ^ i / 4096);
    const BYTE head[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    std::vector<BYTE> whole(head, head + 8);
    whole.insert(whole.end(), payload.begin(), payload.end());
    const PackedParts parts{{head, 8}, {payload.data(), payload.size()}};
    const std::vector<BYTE> fresh = DeflateAt(whole, Z_DEFAULT_COMPRESSION), faster = DeflateAt(whole, 1);
    ASSERT_NE(fresh, faster);

    ASSERT_TRUE(WriteKeptRecord(&pdev, VTOP_APPDATA, parts));  // nothing kept yet: deflated, then kept
    WCHAR temp[MAX_PATH] = {};
    std::string folder;
    ASSERT_TRUE(ToNativePath(std::u16string(temp, GetTempPathW(MAX_PATH, temp)), folder));
    folder += "/packed-records";
    struct stat st{};
    ASSERT_EQ(stat(folder.c_str(), &st), 0) << "nothing was kept";
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    std::vector<std::string> kept;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) kept.push_back(entry.path());
    ASSERT_EQ(kept.size(), 1u);
    ASSERT_EQ(stat(kept[0].c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    const std::string made = test::TestMachine::ReadFile(kept[0]);
    const size_t header = made.size() - fresh.size();
    ASSERT_EQ(std::memcmp(fresh.data(), made.data() + header, fresh.size()), 0) << "the kept bytes are not the job's";

    struct Case {
        const char* what;
        std::string file;  // what lies under the record's name
        const std::vector<BYTE>* expected;
    };
    std::string damaged = made, otherStream = made.substr(0, header);
    damaged[header + fresh.size() / 2] ^= 0x20;
    // The header ends with the checksum of the kept bytes.
    const DWORD fasterSum = DWORD(crc32_z(crc32_z(0, nullptr, 0), faster.data(), faster.size()));
    for (int i = 0; i < 4; ++i) otherStream[header - 4 + i] = char(fasterSum >> (8 * i));
    otherStream.append(faster.begin(), faster.end());
    // A record that differs only in its last byte is kept under the same name.
    std::vector<BYTE> changed = whole;
    changed.back() ^= 1;
    KeepPackedRecord({{changed.data(), 8}, {changed.data() + 8, changed.size() - 8}},
                     DeflateAt(changed, Z_DEFAULT_COMPRESSION));
    const std::string otherRecord = test::TestMachine::ReadFile(kept[0]);
    ASSERT_NE(otherRecord.substr(header), made.substr(header)) << "the other record was not kept under the name";
    const Case cases[] = {
        {"kept by an earlier job", made, &fresh},
        {"another valid stream of the same bytes", otherStream, &faster},
        {"a damaged stream", damaged, &fresh},
        {"a stream cut short", made.substr(0, made.size() - 100), &fresh},
        {"the stream of another record", otherRecord, &fresh},
        {"a header alone", made.substr(0, header), &fresh},
    };
    for (const Case& c : cases) {
        test::TestMachine::WriteFile(kept[0], c.file);
        ASSERT_TRUE(WriteKeptRecord(&pdev, VTOP_APPDATA, parts)) << c.what;
    }
    bool clean = false;
    auto records = Records(&clean);
    ASSERT_TRUE(clean);
    ASSERT_EQ(records.size(), 1 + std::size(cases));
    std::vector<BYTE> file = ReadWindowsFile(path);
    for (size_t i = 0; i < records.size(); ++i) {
        const std::vector<BYTE>& expected = i == 0 ? fresh : *cases[i - 1].expected;
        SCOPED_TRACE(i == 0 ? "nothing kept" : cases[i - 1].what);
        EXPECT_EQ(records[i].payload, whole);
        const BYTE* at = &file[records[i].offset];
        ASSERT_EQ(records[i].form, 3);
        ASSERT_EQ(U32(at + 3), expected.size());
        EXPECT_EQ(U32(at + 7), whole.size());
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), at + 11));
    }
}

// A record that is a whole font file behind a short head takes the bytes kept for that
// head and that file, found by the file's identity without a look at the file's bytes
// (the first case hands over zeros: only the identity says what they are); another
// identity, another head, or kept bytes not as they were kept leave the record as a
// fresh deflate makes it.
TEST_F(WriterFixture, AFileRecordTakesKeptBytesByTheFilesIdentity) {
    pdev.settings.Compression() = 0x71;
    std::vector<BYTE> payload(3 << 19);
    for (size_t i = 0; i < payload.size(); ++i) payload[i] = BYTE((i * 2654435761u) >> 27 ^ i / 4096);
    const BYTE head[8] = {1, 2, 3, 4, 5, 6, 7, 8}, otherHead[8] = {1, 2, 3, 4, 5, 6, 7, 9};
    auto record = [&](const BYTE* lead) {
        std::vector<BYTE> whole(lead, lead + 8);
        whole.insert(whole.end(), payload.begin(), payload.end());
        return whole;
    };
    const std::vector<BYTE> whole = record(head), otherWhole = record(otherHead);
    const std::vector<BYTE> fresh = DeflateAt(whole, Z_DEFAULT_COMPRESSION), faster = DeflateAt(whole, 1),
                            otherFresh = DeflateAt(otherWhole, Z_DEFAULT_COMPRESSION);
    const ORV_FILE_IDENTITY file{0x801, 123456, payload.size(), 1700000000123456789, 1700000000987654321};
    const std::vector<BYTE> unread(payload.size(), 0);

    ASSERT_TRUE(WriteKeptRecord(&pdev, VTOP_APPDATA, {{head, 8}, {payload.data(), payload.size()}}, &file));
    WCHAR temp[MAX_PATH] = {};
    std::string folder;
    ASSERT_TRUE(ToNativePath(std::u16string(temp, GetTempPathW(MAX_PATH, temp)), folder));
    std::vector<std::string> kept;
    for (const auto& entry : std::filesystem::directory_iterator(folder + "/packed-records")) kept.push_back(entry.path());
    ASSERT_EQ(kept.size(), 1u) << "nothing was kept";
    const std::string made = test::TestMachine::ReadFile(kept[0]);
    const size_t header = made.size() - fresh.size();
    ASSERT_EQ(std::memcmp(fresh.data(), made.data() + header, fresh.size()), 0) << "the kept bytes are not the job's";
    // Another valid stream of the same record, with its size and CRC-32 where the header ends.
    std::string otherStream = made.substr(0, header);
    const uLong fasterCrc = crc32_z(crc32_z(0, nullptr, 0), faster.data(), faster.size());
    for (int i = 0; i < 4; ++i) {
        otherStream[header - 8 + i] = char(faster.size() >> (8 * i));
        otherStream[header - 4 + i] = char(fasterCrc >> (8 * i));
    }
    otherStream.append(faster.begin(), faster.end());
    std::string damaged = otherStream;
    damaged[header - 9] ^= 1;  // the file's status change time
    // 4 KB overwritten in place, the file keeping its size.
    std::string overwritten = otherStream;
    overwritten.replace(header + faster.size() / 2, 4096, 4096, '\x5a');

    auto changed = [&](auto change) {
        ORV_FILE_IDENTITY other = file;
        change(other);
        return other;
    };
    struct Case {
        const char* what;
        ORV_FILE_IDENTITY identity;
        const BYTE* lead;
        const std::vector<BYTE>* bytes;  // the file's, as the engine maps them
        std::string keptFile;
        const std::vector<BYTE>* expected;
    };
    const Case cases[] = {
        {"the file as it was kept", file, head, &unread, otherStream, &faster},
        {"its status changed since", changed([](auto& f) { f.changed += 1; }), head, &payload, otherStream, &fresh},
        {"modified since", changed([](auto& f) { f.modified += 1000; }), head, &payload, otherStream, &fresh},
        {"another file", changed([](auto& f) { f.inode += 1; }), head, &payload, otherStream, &fresh},
        {"a size other than the bytes'", changed([](auto& f) { f.size -= 1; }), head, &payload, otherStream, &fresh},
        {"another head before the file", file, otherHead, &payload, otherStream, &otherFresh},
        {"a header damaged", file, head, &payload, damaged, &fresh},
        {"the stream cut short", file, head, &payload, otherStream.substr(0, otherStream.size() - 100), &fresh},
        {"a stream longer than its header says", file, head, &payload, otherStream + "more", &fresh},
        {"4 KB of the stream overwritten", file, head, &payload, overwritten, &fresh},
    };
    for (const Case& c : cases) {
        test::TestMachine::WriteFile(kept[0], c.keptFile);
        ASSERT_EQ(chmod(kept[0].c_str(), 0600), 0);
        ASSERT_TRUE(WriteKeptRecord(&pdev, VTOP_APPDATA, {{c.lead, 8}, {c.bytes->data(), c.bytes->size()}}, &c.identity))
            << c.what;
    }
    bool clean = false;
    auto records = Records(&clean);
    ASSERT_TRUE(clean);
    ASSERT_EQ(records.size(), 1 + std::size(cases));
    std::vector<BYTE> job = ReadWindowsFile(path);
    for (size_t i = 0; i < records.size(); ++i) {
        const std::vector<BYTE>& expected = i == 0 ? fresh : *cases[i - 1].expected;
        SCOPED_TRACE(i == 0 ? "nothing kept" : cases[i - 1].what);
        EXPECT_EQ(records[i].payload, i > 0 && cases[i - 1].lead == otherHead ? otherWhole : whole);
        const BYTE* at = &job[records[i].offset];
        ASSERT_EQ(records[i].form, 3);
        ASSERT_EQ(U32(at + 3), expected.size());
        EXPECT_EQ(U32(at + 7), whole.size());
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), at + 11));
    }
    // The damaged file gave way to the fresh deflate, for the next job.
    const std::string after = test::TestMachine::ReadFile(kept[0]);
    ASSERT_EQ(after.size(), header + fresh.size());
    EXPECT_EQ(std::memcmp(fresh.data(), after.data() + header, fresh.size()), 0);
}

// The folder of kept records stays small: a new record pushes out those used longest ago,
// and what a process that ended while writing left.
TEST_F(WriterFixture, KeptRecordsPushOutTheOnesUsedLongestAgo) {
    pdev.settings.Compression() = 0x71;
    WCHAR temp[MAX_PATH] = {};
    std::string folder;
    ASSERT_TRUE(ToNativePath(std::u16string(temp, GetTempPathW(MAX_PATH, temp)), folder));
    folder += "/packed-records";
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    for (int i = 0; i < 12; ++i) {
        const std::string old = folder + (i % 4 ? "/old" : "/.left-by-a-crash") + std::to_string(i);
        test::TestMachine::WriteFile(old, "old");
        const timespec when[2] = {{1000 + i, 0}, {1000 + i, 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, old.c_str(), when, 0), 0);
    }
    std::vector<BYTE> payload(kKeptRecordMin, 0);
    for (size_t i = 0; i < payload.size(); ++i) payload[i] = BYTE(i % 251);
    ASSERT_TRUE(WriteKeptRecord(&pdev, VTOP_APPDATA, {{payload.data(), payload.size()}}));
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) left.push_back(entry.path().filename());
    std::sort(left.begin(), left.end());
    // The newest seven of the twelve stay beside the new record.
    EXPECT_EQ(left.size(), 8u) << ::testing::PrintToString(left);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(std::count_if(left.begin(), left.end(), [&](const std::string& name) {
                      return name.ends_with("old" + std::to_string(i)) || name.ends_with("crash" + std::to_string(i));
                  }),
                  0)
            << i;
}

// A page once ended is on disk, though the job file is buffered and the program may end
// without finishing the document.
TEST_F(WriterFixture, AnEndedPageIsOnDiskBeforeTheDocumentEnds) {
    pdev.job.jobFile->SetWriteBuffer(1 << 16);
    pdev.settings.Compression() = 0x71;
    std::string native;
    ASSERT_TRUE(ToNativePath(path, native));
    std::vector<BYTE> payload(1000, 7);
    for (int page = 0; page < 2; ++page) {
        ASSERT_TRUE(StartPageRecord(&pdev));
        ASSERT_TRUE(WriteRecord(&pdev, VTOP_APPDATA, DWORD(payload.size()), payload.data()));
        EndPageRecord(&pdev);
        ASSERT_FALSE(pdev.job.failed);
        // Read beside the open file, as another process would (the file is not shared).
        std::string bytes = test::TestMachine::ReadFile(native);
        std::vector<BYTE> onDisk(bytes.begin(), bytes.end());
        ASSERT_EQ(onDisk.size(), pdev.job.stats.fileOffset) << "page " << page;
        bool clean = false;
        auto records = Walk(onDisk, &clean);
        ASSERT_TRUE(clean) << "page " << page;
        EXPECT_EQ(records.back().opcode, VTOP_ENDPAGE);
        EXPECT_EQ(records[records.size() - 2].payload, payload) << "the size fields are patched on disk";
    }
}

TEST_F(WriterFixture, AFailedWriteStopsEveryLaterWrite) {
    pdev.job.jobFile->Close();  // every write now fails
    EXPECT_FALSE(WriteRecord(&pdev, VTOP_STARTPAGE, 0, nullptr));
    EXPECT_TRUE(pdev.job.failed);
    DWORD offset = pdev.job.stats.fileOffset;
    EXPECT_FALSE(WriteSpoolU32(&pdev, 1));
    EXPECT_EQ(pdev.job.stats.fileOffset, offset);
}

// ---- entry points and device blocks ----

TEST(GraphicsLibrary, EnableDriverAndQueryDriverInfoCheckTheirBuffers) {
    DRVENABLEDATA data{};
    SetLastError(0);
    EXPECT_FALSE(DrvEnableDriver(0x10000, sizeof data, &data));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_BAD_DRIVER_LEVEL));
    // A buffer of the structure's 32-bit size would be overrun by its 64-bit form.
    EXPECT_FALSE(DrvEnableDriver(DDI_DRIVER_VERSION_NT5, 12, &data));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
    ASSERT_TRUE(DrvEnableDriver(DDI_DRIVER_VERSION_NT5, sizeof data, &data));
    EXPECT_EQ(data.iDriverVersion, 0x30000u);
    ASSERT_EQ(data.c, 27u);
    // The engine finds each hook by its function index, in the table's order.
    const ULONG indexes[] = {0, 7, 1, 2, 3, 4, 32, 33, 35, 34, 18, 20, 19, 23, 37, 43, 26, 27, 28, 53, 47, 14, 15, 16, 12,
                             24, 25};
    std::map<ULONG, void (*)()> hooks;
    for (ULONG k = 0; k < data.c; ++k) {
        EXPECT_EQ(data.pdrvfn[k].iFunc, indexes[k]) << "entry " << k;
        hooks[data.pdrvfn[k].iFunc] = data.pdrvfn[k].pfn;
    }
    // The font queries answer that the printer has no fonts of its own.
    auto* queryFont = reinterpret_cast<PIFIMETRICS (*)(DHPDEV, ULONG_PTR, ULONG, ULONG_PTR*)>(hooks[INDEX_DrvQueryFont]);
    auto* queryTree =
        reinterpret_cast<PVOID (*)(DHPDEV, ULONG_PTR, ULONG, ULONG, ULONG_PTR*)>(hooks[INDEX_DrvQueryFontTree]);
    auto* queryData = reinterpret_cast<LONG (*)(DHPDEV, FONTOBJ*, ULONG, HGLYPH, PVOID, PVOID, ULONG)>(
        hooks[INDEX_DrvQueryFontData]);
    auto* widths = reinterpret_cast<BOOL (*)(DHPDEV, FONTOBJ*, ULONG, HGLYPH*, PVOID, ULONG)>(
        hooks[INDEX_DrvQueryAdvanceWidths]);
    ULONG_PTR id = 0;
    EXPECT_EQ(queryFont(nullptr, 0, 1, &id), nullptr);
    EXPECT_EQ(queryTree(nullptr, 0, 1, 0, &id), nullptr);
    EXPECT_EQ(ULONG(queryData(nullptr, nullptr, 0, 0, nullptr, nullptr, 0)), FD_ERROR);
    EXPECT_FALSE(widths(nullptr, nullptr, 0, nullptr, nullptr, 0));
    EXPECT_EQ(hooks[INDEX_DrvDrawEscape], hooks[INDEX_DrvQueryAdvanceWidths]) << "one hook answers both";

    DWORD needed = 0;
    BYTE small[3];
    EXPECT_FALSE(DrvQueryDriverInfo(DRVQUERY_USERMODE, small, sizeof small, &needed));
    EXPECT_EQ(needed, 4u);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
    DWORD answer = 0;
    EXPECT_TRUE(DrvQueryDriverInfo(DRVQUERY_USERMODE, &answer, sizeof answer, &needed));
    EXPECT_EQ(answer, 1u);
    EXPECT_FALSE(DrvQueryDriverInfo(2, &answer, sizeof answer, &needed));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
}

using DeviceBlockTest = test::MachineTest;

TEST_F(DeviceBlockTest, CapsDescribeThePaperAtTheSettingsResolution) {
    XDM settings;
    InitXdmDefaults(u"Orbisk Test", &settings);
    settings.dm.dmPaperSize = 9;  // A4
    settings.dm.dmFields |= DM_PAPERSIZE;
    settings.xp.Resolution = 300;
    settings.xp.DefaultFont[0] = 0;
    GDIINFO caps{};
    DEVINFO info{};
    static_assert(sizeof caps == 320 && sizeof info == 312);
    DHPDEV block = DrvEnablePDEV(&settings.dm, nullptr, 0, nullptr, sizeof caps, &caps, sizeof info, &info, nullptr,
                                 const_cast<LPWSTR>(u"Orbisk Test"), nullptr);
    ASSERT_TRUE(block);
    EXPECT_EQ(caps.ulTechnology, ULONG(DT_RASPRINTER));
    EXPECT_EQ(caps.szlPhysSize.cx, 2480);
    EXPECT_EQ(caps.szlPhysSize.cy, 3508);
    EXPECT_EQ(caps.ptlPhysOffset.x, 75);
    EXPECT_EQ(caps.ulHorzRes, 2480u - 150u);
    EXPECT_EQ(caps.ulHorzSize, 210u - 12u);
    EXPECT_EQ(caps.ulAspectXY, 424u);
    EXPECT_EQ(info.lfDefaultFont.lfHeight, -50);
    EXPECT_EQ(std::u16string(info.lfDefaultFont.lfFaceName), u"Courier New");
    EXPECT_EQ(info.cFonts, 0u) << "no device fonts";
    EXPECT_TRUE(info.hpalDefault);
    DrvDisablePDEV(block);
}

// ---- bitmaps ----

// A page open on the writer's block, and engine-style surfaces around caller pixels.
struct BitmapFixture : WriterFixture {
    SURFOBJ device{};

    void SetUp() override {
        WriterFixture::SetUp();
        device.iType = STYPE_DEVICE;
        device.dhpdev = reinterpret_cast<DHPDEV>(&pdev);
        pdev.settings.Compression() = 0;
        ASSERT_TRUE(StartPageRecord(&pdev));
    }
    static SURFOBJ Source(std::vector<BYTE>& pixels, LONG width, LONG height, ULONG format, LONG stride, bool topDown) {
        SURFOBJ s{};
        s.iType = STYPE_BITMAP;
        s.iBitmapFormat = format;
        s.sizlBitmap = {width, height};
        s.lDelta = topDown ? stride : -stride;
        s.pvScan0 = topDown ? pixels.data() : pixels.data() + size_t(height - 1) * stride;
        s.fjBitmap = topDown ? BMF_TOPDOWN : 0;
        return s;
    }
    BOOL Copy(SURFOBJ& source, RECTL dest) {
        POINTL at{0, 0};
        return DrvCopyBits(&device, &source, nullptr, nullptr, &dest, &at);
    }
    const Record* Find(const std::vector<Record>& records, BYTE opcode) {
        for (const Record& r : records)
            if (r.opcode == opcode) return &r;
        return nullptr;
    }
    // Each bitmap record's bits a pixel and its bits behind the colour table, in order.
    std::vector<std::pair<int, std::vector<BYTE>>> Bitmaps() {
        bool clean = false;
        auto records = Records(&clean);
        EXPECT_TRUE(clean);
        std::vector<std::pair<int, std::vector<BYTE>>> bitmaps;
        for (const Record& r : records) {
            if (r.opcode != VTOP_DIB || r.payload.size() < 57) continue;
            const int bits = U16(&r.payload[17 + 14]);
            const size_t start = std::min(57 + (bits <= 8 ? 4 * (size_t(1) << bits) : 0), r.payload.size());
            bitmaps.emplace_back(bits, std::vector<BYTE>(r.payload.begin() + start, r.payload.end()));
        }
        return bitmaps;
    }
};

TEST_F(BitmapFixture, TopDownAndBottomUpSourcesKeepBlueGreenRedOrder) {
    for (bool topDown : {true, false}) {
        // Two rows: red above blue, as the page shows them.
        std::vector<BYTE> pixels(8, 0);
        BYTE* topRow = topDown ? &pixels[0] : &pixels[4];
        BYTE* bottomRow = topDown ? &pixels[4] : &pixels[0];
        topRow[2] = 0xFF;     // red: blue, green, red in memory
        bottomRow[0] = 0xFF;  // blue
        SURFOBJ source = Source(pixels, 1, 2, BMF_24BPP, 4, topDown);
        ASSERT_TRUE(Copy(source, {10, 10, 11, 12}));
    }
    bool clean = false;
    auto records = Records(&clean);
    ASSERT_TRUE(clean);
    int seen = 0;
    for (const Record& r : records) {
        if (r.opcode != VTOP_DIB) continue;
        ++seen;
        ASSERT_EQ(r.payload.size(), 57u + 8u);
        EXPECT_EQ(U16(&r.payload[17 + 14]), 24);
        // Bottom-up: the blue row first, then the red one; each pixel blue, green, red.
        const BYTE* bits = &r.payload[57];
        EXPECT_EQ((std::vector<BYTE>(bits, bits + 3)), (std::vector<BYTE>{0xFF, 0, 0}));
        EXPECT_EQ((std::vector<BYTE>(bits + 4, bits + 7)), (std::vector<BYTE>{0, 0, 0xFF}));
    }
    EXPECT_EQ(seen, 2);
}

// Bitmaps of fewer bits than a byte are cut to the columns asked for from any column on,
// each row's last byte clear past its last pixel.
TEST_F(BitmapFixture, RowsOfOneAndFourBitsAreCutAtAnyColumn) {
    pdev.settings.Compression() = 0;
    std::vector<BYTE> oneBit = {0xB2, 0xE0, 0, 0};  // 1 0 1 1 0 0 1 0 1 1 1 0
    std::vector<BYTE> fourBits = {0x12, 0x34, 0x56, 0};
    SURFOBJ one = Source(oneBit, 12, 1, BMF_1BPP, 4, true), four = Source(fourBits, 6, 1, BMF_4BPP, 4, true);
    const struct {
        SURFOBJ* source;
        LONG first, count;
        int bits;
        std::vector<BYTE> row;  // padded to 4
    } cases[] = {
        {&one, 0, 12, 1, {0xB2, 0xE0, 0, 0}}, {&one, 3, 7, 1, {0x96, 0, 0, 0}}, {&one, 8, 4, 1, {0xE0, 0, 0, 0}},
        {&four, 1, 4, 4, {0x23, 0x45, 0, 0}}, {&four, 2, 3, 4, {0x34, 0x50, 0, 0}},
    };
    for (const auto& c : cases) {
        RECTL dest{0, 0, c.count, 1};
        POINTL at{c.first, 0};
        ASSERT_TRUE(DrvCopyBits(&device, c.source, nullptr, nullptr, &dest, &at));
    }
    const auto bitmaps = Bitmaps();
    ASSERT_EQ(bitmaps.size(), std::size(cases));
    for (size_t i = 0; i < bitmaps.size(); ++i) {
        SCOPED_TRACE(testing::Message() << cases[i].bits << " bits from column " << cases[i].first);
        EXPECT_EQ(bitmaps[i], std::make_pair(cases[i].bits, cases[i].row));
    }
}

// Reduced pixels are packed from the high bits of each byte, in the order of the table:
// black first, the other colours as they first occur, white last.
TEST_F(BitmapFixture, ReducedPixelsArePackedHighBitsFirst) {
    pdev.settings.Compression() = kSwitchReduce;
    const std::vector<BYTE> k = {0, 0, 0}, w = {0xFF, 0xFF, 0xFF}, red = {0, 0, 0xFF}, blue = {0xFF, 0, 0};
    std::vector<std::vector<BYTE>> greys;  // 17 colours, none black or white
    for (BYTE g = 1; g <= 17; ++g) greys.push_back({g, g, g});
    std::vector<BYTE> greyPlaces;  // their places in the table, the row padded to 4
    for (BYTE i = 0; i < 20; ++i) greyPlaces.push_back(i < 17 ? i : 0);
    const struct {
        std::vector<std::vector<BYTE>> row;  // blue, green, red per pixel
        int bits;
        std::vector<BYTE> packed;  // the row's bytes, padded to 4
    } cases[] = {
        {{k, w, k, k, w, w, w, w, w}, 1, {0x4F, 0x80, 0, 0}},
        {{red, k, w, blue, red}, 4, {0x10, 0x32, 0x10, 0}},
        {greys, 8, greyPlaces},
    };
    std::vector<std::vector<BYTE>> sources;
    for (const auto& c : cases) {
        std::vector<BYTE> pixels;
        for (const auto& p : c.row) pixels.insert(pixels.end(), p.begin(), p.end());
        const LONG width = LONG(c.row.size());
        pixels.resize((pixels.size() + 3) / 4 * 4);
        sources.push_back(pixels);
        SURFOBJ source = Source(sources.back(), width, 1, BMF_24BPP, LONG(sources.back().size()), true);
        ASSERT_TRUE(Copy(source, {0, 0, width, 1}));
    }
    const auto bitmaps = Bitmaps();
    ASSERT_EQ(bitmaps.size(), std::size(cases));
    for (size_t i = 0; i < bitmaps.size(); ++i) {
        SCOPED_TRACE(cases[i].bits);
        EXPECT_EQ(bitmaps[i], std::make_pair(cases[i].bits, cases[i].packed));
    }
}

TEST_F(BitmapFixture, ReductionJpegAndRunLengthFollowTheSwitches) {
    // Two colours in 24 bits become one bit with black first.
    pdev.settings.Compression() = kSwitchReduce | kSwitchJpeg;
    std::vector<BYTE> twoColours(16 * 16 * 3, 0xFF);
    for (size_t i = 0; i < twoColours.size() / 2; ++i) twoColours[i] = 0;
    SURFOBJ bw = Source(twoColours, 16, 16, BMF_24BPP, 48, true);
    ASSERT_TRUE(Copy(bw, {0, 0, 16, 16}));

    // A photo of 300 x 300 into one inch at 300 dpi, downsampled to 96 dpi, as JPEG.
    pdev.settings.Compression() = kSwitchDownsample | kSwitchJpeg;
    pdev.settings.xdm.xp.Resolution = 300;
    pdev.settings.xdm.xp.ResDownSamp = 96;
    std::vector<BYTE> photo(300 * 300 * 3);
    for (size_t i = 0; i < photo.size(); ++i) photo[i] = BYTE(i * 13 / 7);
    SURFOBJ photoSurface = Source(photo, 300, 300, BMF_24BPP, 900, true);
    ASSERT_TRUE(Copy(photoSurface, {100, 100, 400, 400}));

    // 8-bit rows: 10 pixels stay plain, 11 are run-length coded.
    pdev.settings.Compression() = kSwitchRunLength;
    std::vector<BYTE> grey(12 * 4, 7);
    SURFOBJ narrow = Source(grey, 10, 4, BMF_8BPP, 12, true);
    SURFOBJ wide = Source(grey, 11, 4, BMF_8BPP, 12, true);
    ASSERT_TRUE(Copy(narrow, {0, 0, 10, 4}));
    ASSERT_TRUE(Copy(wide, {0, 0, 11, 4}));

    // Destination unchanged: nothing recorded.
    RECTL rect{0, 0, 5, 5};
    ASSERT_TRUE(DrvBitBlt(&device, &narrow, nullptr, nullptr, nullptr, &rect, nullptr, nullptr, nullptr, nullptr, 0xAAAA));

    bool clean = false;
    auto records = Records(&clean);
    ASSERT_TRUE(clean);
    std::vector<const Record*> dibs, jpegs;
    for (const Record& r : records) {
        if (r.opcode == VTOP_DIB) dibs.push_back(&r);
        if (r.opcode == VTOP_JPEG) jpegs.push_back(&r);
    }
    ASSERT_EQ(dibs.size(), 3u);
    ASSERT_EQ(jpegs.size(), 1u);
    const auto& oneBit = dibs[0]->payload;
    EXPECT_EQ(U16(&oneBit[17 + 14]), 1);
    EXPECT_EQ(U32(&oneBit[57]), 0u) << "black first";
    EXPECT_EQ(U32(&oneBit[61]), 0xFFFFFFu) << "white last";
    const auto& jpeg = jpegs[0]->payload;
    EXPECT_EQ(U16(&jpeg[1 + 4]), 96) << "source rectangle in the downsampled pixels";
    EXPECT_EQ(jpeg[17], 0xFF);
    EXPECT_EQ(jpeg[18], 0xD8);
    EXPECT_EQ(jpeg[jpeg.size() - 2], 0xFF);
    EXPECT_EQ(jpeg[jpeg.size() - 1], 0xD9);
    EXPECT_EQ(U32(&dibs[1]->payload[17 + 16]), 0u);
    EXPECT_EQ(U32(&dibs[2]->payload[17 + 16]), VT_BI_RLE8);
    // Each row one run of 11 and the row end; the last row also ends the bitmap.
    const auto& rle = dibs[2]->payload;
    std::vector<BYTE> expected;
    for (int row = 0; row < 4; ++row) expected.insert(expected.end(), {11, 7, 0, 0});
    expected.insert(expected.end(), {0, 1});
    EXPECT_EQ(std::vector<BYTE>(rle.begin() + 57 + 1024, rle.end()), expected);
    EXPECT_EQ(U32(&rle[17 + 20]), expected.size());
}

// A scan shrunk by a ratio with any fraction keeps its lines where the page has them: black
// stripes 7 pixels wide every 20 pixels across and down a white picture, downsampled to
// 100 dpi from 120 to 340, each stripe's middle (the centroid of its ink) found where it
// belongs over the whole width and height, at every depth the downsampling takes: within
// half a pixel of the smaller picture where pixels are averaged, within one where a colour
// index is picked. Ratios below 1.5 leave the picture as it is.
TEST_F(BitmapFixture, DownsamplingKeepsEveryStripeInItsPlace) {
    pdev.settings.Compression() = kSwitchDownsample;
    pdev.settings.xdm.xp.Resolution = 300;
    pdev.settings.xdm.xp.ResDownSamp = 100;
    auto inStripe = [](LONG v) { return v % 20 >= 5 && v % 20 < 12; };
    // Eight bits through a colour table that is not the grey ramp: black 0, white 1.
    std::vector<ULONG> table(256, 0x0000FF);
    table[0] = 0, table[1] = 0xFFFFFF;
    XLATEOBJ palette{};
    palette.flXlate = XO_TABLE;
    palette.cEntries = 256;
    palette.pulXlate = table.data();
    const struct Depth {
        const char* name;
        ULONG format;
        int bytes;
        DWORD black, white;
        XLATEOBJ* xlate;
        double within;  // output pixels
    } depths[] = {
        {"24 bits", BMF_24BPP, 3, 0, 0xFFFFFF, nullptr, 0.5},
        {"16 bits", BMF_16BPP, 2, 0, 0x7FFF, nullptr, 0.5},
        {"8-bit grey", BMF_8BPP, 1, 0, 0xFF, nullptr, 0.5},
        {"8-bit colour table", BMF_8BPP, 1, 0, 1, &palette, 1.0},
    };
    const double ratios[] = {1.2, 1.56, 1.66, 2.5, 3.4};
    struct Made {
        const Depth* depth;
        LONG size;
    };
    std::vector<Made> made;
    std::vector<std::vector<BYTE>> pixels;
    for (const Depth& depth : depths)
        for (double ratio : ratios) {
            // One inch at 300 dpi: the effective resolution is the picture's size.
            const LONG size = LONG(std::lround(100 * ratio)), stride = (size * depth.bytes + 3) / 4 * 4;
            pixels.emplace_back(size_t(stride) * size);
            for (LONG y = 0; y < size; ++y)
                for (LONG x = 0; x < size; ++x) {
                    const DWORD v = inStripe(x) || inStripe(y) ? depth.black : depth.white;
                    for (int k = 0; k < depth.bytes; ++k) pixels.back()[size_t(y) * stride + x * depth.bytes + k] = BYTE(v >> 8 * k);
                }
            SURFOBJ source = Source(pixels.back(), size, size, depth.format, stride, true);
            RECTL from{0, 0, size, size}, dest{0, 0, 300, 300};
            ASSERT_TRUE(DrvStretchBlt(&device, &source, nullptr, nullptr, depth.xlate, nullptr, nullptr, &dest, &from,
                                      nullptr, 0));
            made.push_back({&depth, size});
        }
    bool clean = false;
    const auto records = Records(&clean);
    ASSERT_TRUE(clean);
    size_t next = 0;
    for (const Record& r : records) {
        if (r.opcode != VTOP_DIB) continue;
        ASSERT_LT(next, made.size());
        const Made m = made[next++];
        const double ratio = m.size / 100.0;
        SCOPED_TRACE(testing::Message() << m.depth->name << ", ratio " << ratio);
        ASSERT_GE(r.payload.size(), 57u);
        const LONG width = LONG(U32(&r.payload[17 + 4])), height = LONG(U32(&r.payload[17 + 8]));
        const int bits = U16(&r.payload[17 + 14]);
        const LONG expected = ratio < 1.5 ? m.size : 100;
        ASSERT_EQ(width, expected);
        ASSERT_EQ(height, expected);
        ASSERT_EQ(bits, m.depth->bytes * 8);
        EXPECT_EQ(U16(&r.payload[1 + 4]), expected) << "the source rectangle's right in the smaller picture";
        const size_t tableBytes = bits <= 8 ? 4 * (size_t(1) << bits) : 0;
        const LONG stride = (width * bits / 8 + 3) / 4 * 4;
        ASSERT_EQ(r.payload.size(), 57 + tableBytes + size_t(stride) * height);
        // How much ink a pixel of the record holds, 0 to 1 (rows bottom-up).
        auto ink = [&](LONG x, LONG y) {
            const BYTE* p = &r.payload[57 + tableBytes + size_t(height - 1 - y) * stride + size_t(x) * bits / 8];
            double light;
            if (bits == 24) light = p[1];
            else if (bits == 16) light = ((p[0] | p[1] << 8) >> 5 & 0x1F) * 255.0 / 31;
            else light = r.payload[57 + 4 * size_t(p[0]) + 1];
            return 1 - light / 255;
        };
        // Along the top row (whose rows hold no stripe across) and down the left column.
        for (bool across : {true, false}) {
            const double scale = double(width) / m.size;
            for (LONG period = 0; period + 20 <= m.size; period += 20) {
                double sum = 0, moment = 0;
                for (LONG p = LONG(std::ceil(period * scale)); p < LONG(std::floor((period + 20) * scale)); ++p) {
                    const double v = across ? ink(p, 0) : ink(0, p);
                    sum += v, moment += v * (p + 0.5);
                }
                ASSERT_GT(sum, 0) << "no stripe at " << period;
                EXPECT_NEAR(moment / sum, (period + 8.5) * scale, m.depth->within)
                    << (across ? "the stripe across at " : "the stripe down at ") << period;
            }
        }
    }
    EXPECT_EQ(next, made.size());
}

// ---- escapes and failures, on a block with a page open ----

using EscapeTest = BitmapFixture;

ULONG Esc(VtPdev& pdev, ULONG escape, const std::vector<BYTE>& in, ULONG outSize = 0, void* out = nullptr) {
    return DoEscape(&pdev, escape, ULONG(in.size()), in.empty() ? nullptr : const_cast<BYTE*>(in.data()), outSize, out);
}

std::vector<BYTE> U32Bytes(DWORD v) { return {BYTE(v), BYTE(v >> 8), BYTE(v >> 16), BYTE(v >> 24)}; }

TEST_F(EscapeTest, QueriesAndTheTechnologyNameStayInsideTheCallersBuffers) {
    EXPECT_EQ(Esc(pdev, QUERYESCSUPPORT, U32Bytes(PASSTHROUGH)), 1u);
    EXPECT_EQ(Esc(pdev, QUERYESCSUPPORT, U32Bytes(BEGIN_PATH)), 1u);
    EXPECT_EQ(Esc(pdev, QUERYESCSUPPORT, U32Bytes(2049)), 0u);
    EXPECT_EQ(Esc(pdev, QUERYESCSUPPORT, {8, 0}), 0u) << "a short input is not read past";
    pdev.settings.xdm.xp.PathEscapes = 0;
    EXPECT_EQ(Esc(pdev, QUERYESCSUPPORT, U32Bytes(BEGIN_PATH)), 0u);
    EXPECT_EQ(Esc(pdev, BEGIN_PATH, {}), 0u);
    pdev.settings.xdm.xp.PathEscapes = 1;

    char name[8];
    std::memset(name, '#', sizeof name);
    EXPECT_EQ(Esc(pdev, GETTECHNOLOGY, {}, 7, name), 0u);
    EXPECT_EQ(name[0], '#') << "nothing written into a buffer without room for the terminator";
    EXPECT_EQ(Esc(pdev, GETTECHNOLOGY, {}, 8, name), 7u);
    EXPECT_STREQ(name, "Vantrel");
}

TEST_F(EscapeTest, AliasListsAreReadWithinTheirSize) {
    auto wide = [](std::initializer_list<std::u16string> names) {
        std::vector<BYTE> in = {2, 0};
        for (const auto& name : names) {
            for (char16_t c : name) in.insert(in.end(), {BYTE(c), BYTE(c >> 8)});
            in.insert(in.end(), {0, 0});
        }
        return in;
    };
    EXPECT_EQ(Esc(pdev, PASSTHROUGH, {3, 0, 0, 0}), 0u);
    EXPECT_EQ(Esc(pdev, PASSTHROUGH, wide({u"Arial", u"Helvetica", u""})), 17u);
    // Without the closing empty name, or cut inside a name: refused, nothing kept.
    EXPECT_EQ(Esc(pdev, PASSTHROUGH, wide({u"Arial", u"Helvetica"})), 0u);
    std::vector<BYTE> cut = wide({u"Arial"});
    cut.pop_back();
    EXPECT_EQ(Esc(pdev, PASSTHROUGH, cut), 0u);
    EXPECT_EQ(Esc(pdev, PASSTHROUGH, {1, 0, 'A', 0, 'B'}), 0u);
    EXPECT_EQ(Esc(pdev, PASSTHROUGH, {1, 0, 'A', 0, 'B', 0, 0}), 5u);
    ASSERT_EQ(pdev.job.fontAliases.size(), 2u);
    EXPECT_EQ(pdev.job.fontAliases[0], std::u16string(u"A\0B\0", 5));
}

// A hatch brush of a path escape's painting information keeps the background colour and
// mode given there: the brush record carries the colour, the state the mode.
TEST_F(EscapeTest, APathEscapesHatchKeepsItsBackgroundColourAndMode) {
    for (BYTE mode : {BYTE(TRANSPARENT), BYTE(OPAQUE)}) {
        ASSERT_EQ(Esc(pdev, BEGIN_PATH, {}), 1u);
        auto saved = std::make_shared<VtSavedPath>();
        // One closed square: path flags, one subpath, its flags and four points.
        saved->encoding = {0, 1, 0x0B, 4, 10, 0, 10, 0, 90, 0, 10, 0, 90, 0, 90, 0, 10, 0, 90, 0};
        saved->stats.size = DWORD(saved->encoding.size());
        saved->stats.subpaths = 1;
        saved->stats.largestSubpath = 4;
        saved->stats.left = saved->stats.top = 10;
        saved->stats.right = saved->stats.bottom = 90;
        pdev.job.savedPath = saved;
        std::vector<BYTE> info(26, 0);
        info[0] = 1;     // fill
        info[2] = 1;     // alternate
        info[3] = mode;  // background mode
        info[4] = 5;     // null pen
        info[14] = BS_HATCHED;
        info[20] = HS_CROSS;
        info[22] = 0xFF, info[23] = 0xFF;  // yellow
        ASSERT_EQ(Esc(pdev, END_PATH, info), 1u) << int(mode);
    }
    bool clean = false;
    const std::vector<Record> records = Records(&clean);
    ASSERT_TRUE(clean);
    std::vector<BYTE> modes;
    for (const Record& r : records) {
        if (r.opcode == VTOP_BRUSH) {
            ASSERT_GE(r.payload.size(), 20u);
            EXPECT_EQ(U32(&r.payload[8]), 0u) << "the lines' colour";
            EXPECT_EQ(U32(&r.payload[16]), 0x00FFFFu) << "the background colour";
        }
        // The mode's byte follows every other field.
        if (r.opcode == VTOP_STATEDELTA && r.payload.size() > 2 && (U16(r.payload.data()) & VT_STATE_FILLBACKMODE))
            modes.push_back(r.payload.back());
    }
    EXPECT_EQ(modes, (std::vector<BYTE>{kVtTransparent, kVtOpaque}));
}

TEST_F(EscapeTest, PathBracketsAndTheClipStackStayBalanced) {
    // An END_PATH without BEGIN_PATH does not leave the block inside a bracket.
    EXPECT_EQ(Esc(pdev, END_PATH, std::vector<BYTE>(26, 0)), 0u);
    EXPECT_EQ(pdev.job.pathDepth, 0);
    EXPECT_EQ(Esc(pdev, BEGIN_PATH, {}), 1u);
    EXPECT_EQ(pdev.job.pathDepth, 1);
    EXPECT_EQ(Esc(pdev, END_PATH, std::vector<BYTE>(26, 0)), 0u) << "no path was drawn";
    EXPECT_EQ(pdev.job.pathDepth, 0);

    EXPECT_EQ(Esc(pdev, CLIP_TO_PATH, {1, 0}), 0u) << "restore on an empty stack";
    for (int i = 0; i < 8; ++i) EXPECT_EQ(Esc(pdev, CLIP_TO_PATH, {0, 0}), 1u);
    EXPECT_EQ(Esc(pdev, CLIP_TO_PATH, {0, 0}), 0u) << "a ninth save";
    EXPECT_EQ(pdev.job.clipStack.size(), 8u);
    EXPECT_EQ(Esc(pdev, CLIP_TO_PATH, {0}), 0u) << "a mode needs two bytes";
    EXPECT_EQ(Esc(pdev, CLIP_TO_PATH, {2, 0}), 0u) << "no saved path to clip to";
}

TEST_F(EscapeTest, AfterAFailedWriteEveryDrawingCallAnswersFalseAndWritesNothing) {
    RECTL rect{10, 10, 50, 50};
    BRUSHOBJ black{0, nullptr, 0};
    ASSERT_TRUE(DrvBitBlt(&device, nullptr, nullptr, nullptr, nullptr, &rect, nullptr, nullptr, &black, nullptr, 0xF0F0));
    pdev.job.jobFile->Close();
    rect.left = 20;
    EXPECT_FALSE(DrvBitBlt(&device, nullptr, nullptr, nullptr, nullptr, &rect, nullptr, nullptr, &black, nullptr, 0xF0F0));
    EXPECT_TRUE(pdev.job.failed);
    DWORD offset = pdev.job.stats.fileOffset;
    rect.left = 30;
    EXPECT_FALSE(DrvBitBlt(&device, nullptr, nullptr, nullptr, nullptr, &rect, nullptr, nullptr, &black, nullptr, 0xF0F0));
    EXPECT_FALSE(DrvSendPage(&device));
    EXPECT_EQ(pdev.job.stats.fileOffset, offset);
}

TEST_F(EscapeTest, StateAndCoordinatesTakeTheFormsTheirValuesNeed) {
    // Pen widths: one byte up to 255, the 16-bit field above; an unchanged width again writes nothing.
    for (WORD width : {255, 256, 256}) {
        VtState state;
        state.flags = VT_STATE_PENWIDTH;
        state.penWidth = width;
        ASSERT_TRUE(WriteStateDelta(&pdev, state));
    }
    // A page wider than 16-bit fields reach: coordinates are held at the limit, never wrapped.
    RECTL huge{-40000, 10, 40000, 20};
    BRUSHOBJ black{0, nullptr, 0};
    ASSERT_TRUE(DrvBitBlt(&device, nullptr, nullptr, nullptr, nullptr, &huge, nullptr, nullptr, &black, nullptr, 0xF0F0));
    bool clean = false;
    auto records = Records(&clean);
    ASSERT_TRUE(clean);
    std::vector<const Record*> states;
    const Record* fill = nullptr;
    for (const Record& r : records) {
        if (r.opcode == VTOP_STATEDELTA) states.push_back(&r);
        if (r.opcode == VTOP_PATBLT) fill = &r;
    }
    ASSERT_GE(states.size(), 2u);
    EXPECT_EQ(U16(&states[0]->payload[0]), VT_STATE_PENWIDTH_SHORT);
    EXPECT_EQ(states[0]->payload[2], 255);
    EXPECT_EQ(U16(&states[1]->payload[0]), VT_STATE_PENWIDTH);
    EXPECT_EQ(U16(&states[1]->payload[2]), 256);
    ASSERT_TRUE(fill);
    EXPECT_EQ(SHORT(U16(&fill->payload[1])), -32768);
    EXPECT_EQ(SHORT(U16(&fill->payload[5])), 32767);
}

// ---- the dispatcher job client ----

using DispatcherJobTest = test::MachineTest;

TEST_F(DispatcherJobTest, AJobFileOutsideTheTemporaryFolderOrWithoutThePrefixIsRefused) {
    WCHAR folder[MAX_PATH];
    GetTempPathW(MAX_PATH, folder);
    std::u16string temp = folder;
    struct Case {
        std::u16string path;
        bool accepted;
    } cases[] = {
        {temp + u"~ORV12.tmp", true},          {temp + u"~or3F.TMP", true},
        {temp + u"ORV12.tmp", false},          {temp + u"~ORV12.txt", false},
        {temp + u"sub\\~ORV12.tmp", false},    {temp + u"..\\~ORV12.tmp", false},
        {u"C:\\Windows\\~ORV12.tmp", false},   {u"~ORV12.tmp", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CDispatcherJob::IsAcceptableJobFile(c.path, temp), c.accepted) << std::string(c.path.begin(), c.path.end());

    for (auto reply : {TestDispatcher::JobFileReply::OutsideTemp, TestDispatcher::JobFileReply::WrongPrefix,
                       TestDispatcher::JobFileReply::NotAPath, TestDispatcher::JobFileReply::Empty}) {
        TestDispatcher dispatcher(reply);
        CDispatcherJob job;
        ASSERT_EQ(job.StartDoc(nullptr, true, u"Printer", nullptr, 7, u"doc"), 1);
        std::u16string name;
        ASSERT_GT(job.GetJobFileName(name), 0);
        // The answer is passed over for a file of this process in its own temporary folder.
        EXPECT_TRUE(CDispatcherJob::IsAcceptableJobFile(name, temp));
        EXPECT_EQ(name.find(u"C:\\Windows\\~"), std::u16string::npos);
        job.Abort();
    }
}

TEST_F(DispatcherJobTest, RefusedJobsAndHandedOverJobsSendNothingOnAbort) {
    {
        TestDispatcher dispatcher(TestDispatcher::JobFileReply::TempFile, 0);
        CDispatcherJob job;
        EXPECT_EQ(job.StartDoc(nullptr, true, u"Printer", nullptr, 7, u"doc"), 0);
        job.Abort();
        Sleep(50);
        // From the spooler the user's key name is asked first.
        EXPECT_EQ(dispatcher.Codes(), (std::vector<DWORD>{201, 1}));
    }
    TestDispatcher dispatcher;
    CDispatcherJob job;
    ASSERT_EQ(job.StartDoc(nullptr, false, u"Printer", nullptr, 9, u"report"), 1);
    std::u16string name;
    ASSERT_GT(job.GetJobFileName(name), 0);
    ASSERT_EQ(job.EndDoc(name.c_str()), 1);
    job.Abort();
    Sleep(50);
    EXPECT_EQ(dispatcher.Codes(), (std::vector<DWORD>{1, 200, 2}));
    EXPECT_EQ(dispatcher.HandedOver(), name);
    // The job-start record as the dispatcher reads it.
    auto start = dispatcher.Payloads()[0];
    ASSERT_GE(start.size(), 22u);
    EXPECT_EQ(U16(&start[0]), 2);
    EXPECT_EQ(U16(&start[2]), 512);
    EXPECT_EQ(U32(&start[4]), 9u);
    EXPECT_STREQ(reinterpret_cast<const char*>(&start[18]), "report");
}

TEST_F(DispatcherJobTest, TheJobStartRecordTakesTheUsersStoredSettingsUnderTheJobsOwn) {
    XDM stored;
    InitXdmDefaults(u"Printer", &stored);
    stored.dm.dmFields = 0;
    stored.xp.FieldMask = XDMF_PDFACTION | XDMF_EXEC | XDMF_SHOWDLG;
    stored.xp.PdfAction = XDM_ACTION_EXEC;
    stored.xp.ShowDlg = XDM_SHOW_DISCARD;
    std::strcpy(stored.xp.Exec, "notify %f");
    SaveUserXdm(u"Printer", &stored);
    XDM job;
    InitXdmDefaults(u"Printer", &job);
    job.dm.dmFields = 0;
    job.xp.FieldMask = XDMF_SHOWDLG;
    job.xp.ShowDlg = XDM_SHOW_SAVE | XDM_SHOW_RUN_ACTION;

    TestDispatcher dispatcher;
    CDispatcherJob client;
    ASSERT_EQ(client.StartDoc(nullptr, false, u"Printer", &job.dm, 4, u"Letter"), 1);
    client.Abort();
    Sleep(50);
    auto start = dispatcher.Payloads()[0];
    ASSERT_GE(start.size(), 22u);
    EXPECT_EQ(U32(&start[12]), DWORD(XDM_SHOW_SAVE | XDM_SHOW_RUN_ACTION));
    EXPECT_EQ(U16(&start[16]), XDM_ACTION_EXEC);
    const char* text = reinterpret_cast<const char*>(&start[18]);
    for (int i = 0; i < 3; ++i) text += std::strlen(text) + 1;
    EXPECT_STREQ(text, "notify %f");
}

// A dispatcher that goes away before it answers the job's start (killed) is replaced once:
// the start, and from the spooler the question for the user's key, go to the one that
// answers then. A second one that goes away too refuses the print, saying why.
TEST_F(DispatcherJobTest, AJobStartOutlivesTheDispatcherItWasSentTo) {
    struct Case {
        const char* name;
        bool fromSpooler;
        int drops;
        std::vector<DWORD> codes;
        bool registered;
    } cases[] = {
        {"a program's print", false, 1, {1, 1}, true},
        {"the spooler's print", true, 1, {201, 201, 1}, true},
        {"gone twice", false, 2, {1, 1}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestDispatcher dispatcher(TestDispatcher::JobFileReply::TempFile, 1, TestDispatcher::EndDocReply::Taken, c.drops);
        CDispatcherJob job;
        SetLastError(0);
        EXPECT_EQ(job.StartDoc(nullptr, c.fromSpooler, u"Printer", nullptr, 7, u"doc"), c.registered ? 1 : 0);
        EXPECT_EQ(job.JobId(), c.registered ? 7u : 0u);
        if (!c.registered) {
            EXPECT_EQ(GetLastError(), DWORD(ERROR_PIPE_NOT_CONNECTED));
        }
        EXPECT_EQ(dispatcher.Codes(), c.codes);
        job.Abort();
    }
}

// A finished job whose dispatcher went away is handed to the one that answers now,
// registered anew; when none takes it, the complete file stays, listed for the next start.
TEST_F(DispatcherJobTest, AFinishedJobOutlivesTheDispatcherItStartedWith) {
    auto printOnePage = [](VtPdev& pdev) {
        pdev.settings.Load(u"Orbisk Test", nullptr);
        EXPECT_TRUE(StartDocument(&pdev, u"Kept", 5));
        EXPECT_TRUE(StartPageRecord(&pdev));
        EndPageRecord(&pdev);
        return std::u16string(pdev.job.jobFile->GetPath());
    };
    {
        // Replaced between the start and the end (killed and started again).
        auto first = std::make_unique<TestDispatcher>();
        VtPdev pdev;
        const std::u16string path = printOnePage(pdev);
        // Killed: the connection ends with the dispatcher (the test's server waits for it).
        pdev.job.dispatcherJob->Close();
        first.reset();
        TestDispatcher second;
        EXPECT_TRUE(EndDocument(&pdev));
        EXPECT_EQ(second.Codes(), (std::vector<DWORD>{1, 2}));
        EXPECT_EQ(second.HandedOver(), path);
        auto start = second.Payloads()[0];
        ASSERT_GE(start.size(), 22u);
        EXPECT_EQ(U32(&start[4]), 5u) << "registered again under its own id";
        EXPECT_STREQ(reinterpret_cast<const char*>(&start[18]), "Kept");
        EXPECT_FALSE(CTempFileList().ValueExists(path.c_str()));
    }
    // Dropping every hand-over, refusing it, or gone for good: nobody takes the job.
    using End = TestDispatcher::EndDocReply;
    struct Case {
        const char* name;
        End reply;
        bool gone;
        std::vector<DWORD> codes;  // the start, the file's name, the hand-over, then once more from a fresh start
    } cases[] = {
        {"dropping", End::Dropped, false, {1, 200, 2, 1, 2}},
        {"refusing", End::Refused, false, {1, 200, 2, 1, 2, 3}},
        {"gone", End::Dropped, true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto dispatcher = std::make_unique<TestDispatcher>(TestDispatcher::JobFileReply::TempFile, 1, c.reply);
        VtPdev pdev;
        const std::u16string path = printOnePage(pdev);
        if (c.gone) {
            pdev.job.dispatcherJob->Close();
            dispatcher.reset();
        }
        SetLastError(0);
        EXPECT_FALSE(EndDocument(&pdev));
        EXPECT_EQ(GetLastError(), DWORD(ERROR_SERVICE_NOT_ACTIVE)) << "the printing program learns why";
        EXPECT_NE(GetFileAttributesW(path.c_str()), INVALID_FILE_ATTRIBUTES) << "the complete job is never deleted";
        CTempFileList list;
        EXPECT_EQ(list.GetDword(path.c_str(), 0) & (TEMPFILE_DELETE | TEMPFILE_READ_WRITE),
                  TEMPFILE_DELETE | TEMPFILE_READ_WRITE);
        EXPECT_EQ(pdev.job.jobId, 0u);
        if (dispatcher) {
            EXPECT_TRUE(WaitUntil([&] { return dispatcher->Codes().size() >= c.codes.size(); }, "the last request"));
            EXPECT_EQ(dispatcher->Codes(), c.codes);
        }
        list.Remove(path.c_str(), TRUE);
    }
}

// ---- whole documents through the engine ----

class PrintTest : public test::MachineTest {
protected:
    // The printer is the spooler's, of the product's driver on a test port, as the setup adds it.
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(test::InstallTestLibraries(
            machine, {ORV_GRAPHICS_DRIVER, ORV_INTERFACE_LIBRARY, ORV_TEST_MONITOR, ""}));
        ASSERT_NO_FATAL_FAILURE(test::InstallProductDriver(
            machine, {ORV_GRAPHICS_DRIVER, ORV_INTERFACE_LIBRARY, ORV_RESOURCE_LIBRARY}, u"Orbisk Driver"));
        ASSERT_NO_FATAL_FAILURE(test::AddDriverPrinter(u"Orbisk Driver", u"Orbisk Test"));
    }

    // Runs `body` in a child process that prints, and the test dispatcher meanwhile.
    template <typename Body>
    int PrintInChild(TestDispatcher::JobFileReply reply, Body body, std::vector<DWORD>* codes, std::u16string* file,
                     std::vector<BYTE>* startRecord = nullptr) {
        pid_t child = fork();
        if (child == 0) {
            setenv("ORV2_ROOT", machine.Root().c_str(), 1);
            _exit(body() ? 0 : 1);
        }
        TestDispatcher dispatcher(reply);
        int status = 0;
        waitpid(child, &status, 0);
        Sleep(50);
        *codes = dispatcher.Codes();
        *file = dispatcher.HandedOver();
        if (startRecord && !dispatcher.Payloads().empty()) *startRecord = dispatcher.Payloads()[0];
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // The test printer's settings turned to landscape, at the resolution Open asks for.
    static DEVMODEW Landscape() {
        DEVMODEW landscape{};
        std::u16string name = u"Orbisk Test";
        std::copy(name.begin(), name.end(), landscape.dmDeviceName);
        landscape.dmSize = sizeof landscape;
        landscape.dmFields = DM_ORIENTATION | DM_YRESOLUTION;
        landscape.dmOrientation = DMORIENT_LANDSCAPE;
        landscape.dmYResolution = 300;
        return landscape;
    }

    // A one-page job of a line of Japanese text in WenQuanYi Zen Hei, a collection of 16.8 MB.
    static bool PrintWenQuanYiLine() {
        HDC dc = Open();
        DOCINFOW info{sizeof info, u"Letter", nullptr, nullptr, 0};
        if (!dc || StartDocW(dc, &info) <= 0 || StartPage(dc) <= 0) return false;
        HFONT font = CreateFontW(-60, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, u"WenQuanYi Zen Hei");
        SelectObject(dc, font);
        bool ok = TextOutW(dc, 100, 100, u"\u65e5\u672c\u8a9e", 3) && EndPage(dc) > 0 && EndDoc(dc) > 0;
        DeleteDC(dc);
        DeleteObject(font);
        return ok;
    }

    static HDC Open() {
        DEVMODEW settings{};
        std::u16string name = u"Orbisk Test";
        std::copy(name.begin(), name.end(), settings.dmDeviceName);
        settings.dmSize = sizeof settings;
        settings.dmFields = DM_YRESOLUTION;
        settings.dmYResolution = 300;
        return CreateDCW(nullptr, u"Orbisk Test", nullptr, &settings);
    }

    // vtdump's output for a spool file; its exit status in *status.
    std::string Dump(const std::u16string& windowsPath, int* status) {
        std::string native;
        if (!ToNativePath(windowsPath, native)) return {};
        std::string command = std::string(ORV_VTDUMP) + " '" + native + "' 2>&1";
        std::string out;
        FILE* pipe = popen(command.c_str(), "r");
        char buffer[4096];
        size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
        *status = pclose(pipe);
        return out;
    }
};

TEST_F(PrintTest, ADocumentOfTextShapesBitmapsAndPathEscapesIsHandedOverAndReadsBack) {
    std::vector<DWORD> codes;
    std::u16string file;
    std::vector<BYTE> start;
    int exit = PrintInChild(TestDispatcher::JobFileReply::TempFile, [] {
        HDC dc = Open();
        DOCINFOW info{sizeof info, u"Sample report", nullptr, nullptr, 0};
        if (!dc || StartDocW(dc, &info) <= 0 || StartPage(dc) <= 0) return false;
        HFONT font = CreateFontW(-60, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, u"Arial");
        SelectObject(dc, font);
        bool ok = TextOutW(dc, 100, 100, u"Hello printer", 13);
        std::u16string listing(300, u'x');
        listing[299] = u'!';
        ok = ok && TextOutW(dc, 100, 200, listing.c_str(), int(listing.size()));
        HPEN pen = CreatePen(PS_SOLID, 5, RGB(255, 0, 0));
        HBRUSH brush = CreateSolidBrush(RGB(0, 0, 255));
        SelectObject(dc, pen);
        SelectObject(dc, brush);
        ok = ok && Rectangle(dc, 200, 300, 600, 700);
        ok = ok && Ellipse(dc, 700, 300, 1000, 600);
        BYTE pixels[16 * 16 * 3];
        for (size_t i = 0; i < sizeof pixels; i += 3) pixels[i] = 0, pixels[i + 1] = 0, pixels[i + 2] = 255;
        BITMAPINFO bi{};
        bi.bmiHeader = {sizeof(BITMAPINFOHEADER), 16, -16, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
        ok = ok && StretchDIBits(dc, 100, 800, 320, 320, 0, 0, 16, 16, pixels, &bi, DIB_RGB_COLORS, SRCCOPY) > 0;
        const char aliases[] = "\x02\x00" "A\0r\0\0\0" "B\0\0\0" "\0\0";
        ok = ok && ExtEscape(dc, PASSTHROUGH, sizeof aliases - 1, aliases, 0, nullptr) == 6;
        ok = ok && EndPage(dc) > 0 && StartPage(dc) > 0 && MoveToEx(dc, 10, 10, nullptr) && LineTo(dc, 500, 10);
        ok = ok && EndPage(dc) > 0 && EndDoc(dc) > 0;
        DeleteDC(dc);
        return ok;
    }, &codes, &file, &start);
    EXPECT_EQ(exit, 0);
    EXPECT_EQ(codes, (std::vector<DWORD>{1, 200, 2}));
    // The job is registered with the library's build number from its resources.
    ASSERT_GE(start.size(), 22u);
    HMODULE resources = LoadLibraryA(ORV_RESOURCE_LIBRARY);
    ASSERT_TRUE(resources);
    WCHAR build[16] = {};
    ASSERT_GT(LoadStringW(resources, IDS_BUILD_NUMBER, build, 16), 0);
    FreeLibrary(resources);
    EXPECT_EQ(U16(&start[10]), std::stoi(std::string(build, build + lstrlenW(build))));
    EXPECT_STREQ(reinterpret_cast<const char*>(&start[18]), "Sample report");
    ASSERT_FALSE(file.empty());
    bool clean = false;
    auto records = Walk(ReadWindowsFile(file), &clean);
    EXPECT_TRUE(clean);
    std::map<int, int> counts;
    for (const Record& r : records) counts[r.opcode]++;
    EXPECT_EQ(counts[VTOP_STARTPAGE], 2);
    EXPECT_EQ(counts[VTOP_FONT], 1);
    // The 300 characters of the long line all arrive, in runs of at most 255.
    size_t glyphs = 0;
    for (const Record& r : records)
        if (r.opcode == VTOP_TEXTRUN) glyphs += r.payload[1];
    EXPECT_EQ(glyphs, 13u + 300u);
    EXPECT_EQ(counts[VTOP_TEXTRUN], 3);
    // The ellipse has the rectangle's pen and brush: no second state record between them.
    bool adjacent = false;
    for (size_t i = 1; i < records.size(); ++i)
        adjacent |= records[i].opcode == VTOP_STROKEFILLPATHEX && records[i - 1].opcode == VTOP_STROKEFILLPATHEX;
    EXPECT_TRUE(adjacent);
    EXPECT_GE(counts[VTOP_FILLPATHEX] + counts[VTOP_STROKEFILLPATHEX], 2);
    EXPECT_EQ(counts[VTOP_DIB], 1);
    EXPECT_EQ(counts[VTOP_FONTALIASES], 1);
    EXPECT_EQ(counts[VTOP_DOCNAME], 1);
    ASSERT_FALSE(records.empty());
    EXPECT_EQ(records.back().opcode, VTOP_TRAILEREND);
    int status = -1;
    std::string dump = Dump(file, &status);
    EXPECT_EQ(status, 0) << dump;
    EXPECT_NE(dump.find("Hello printer"), std::string::npos) << dump;
}

TEST_F(PrintTest, ResetDcBetweenPagesKeepsOneJobFileAndItsPageNumbers) {
    std::vector<DWORD> codes;
    std::u16string file;
    int exit = PrintInChild(TestDispatcher::JobFileReply::TempFile, [] {
        HDC dc = Open();
        DOCINFOW info{sizeof info, u"Turned", nullptr, nullptr, 0};
        if (!dc || StartDocW(dc, &info) <= 0) return false;
        bool ok = StartPage(dc) > 0 && Rectangle(dc, 10, 10, 300, 300) && EndPage(dc) > 0;
        DEVMODEW landscape = Landscape();
        ok = ok && ResetDCW(dc, &landscape) == dc;
        ok = ok && StartPage(dc) > 0 && Rectangle(dc, 10, 10, 300, 300) && EndPage(dc) > 0 && EndDoc(dc) > 0;
        DeleteDC(dc);
        return ok;
    }, &codes, &file);
    EXPECT_EQ(exit, 0);
    EXPECT_EQ(codes, (std::vector<DWORD>{1, 200, 2}));
    bool clean = false;
    auto records = Walk(ReadWindowsFile(file), &clean);
    ASSERT_TRUE(clean);
    const Record* toc = nullptr;
    for (const Record& r : records)
        if (r.opcode == VTOP_TOC) toc = &r;
    ASSERT_TRUE(toc);
    ASSERT_EQ(toc->payload.size(), 52u + 2 * 28u);
    EXPECT_EQ(U32(&toc->payload[48]), 2u);
    EXPECT_EQ(toc->payload[52 + 6], DMORIENT_PORTRAIT);
    EXPECT_EQ(toc->payload[52 + 28 + 6], DMORIENT_LANDSCAPE);
    EXPECT_GT(SHORT(U16(&toc->payload[52 + 28 + 8])), SHORT(U16(&toc->payload[52 + 28 + 10])));
}

// A program that makes its fonts again for every page, and turns the paper between pages,
// still uses one font: the job describes it once. Another size is another font.
TEST_F(PrintTest, AFontMadeAgainOnEveryPageIsDescribedOnceAJob) {
    std::vector<DWORD> codes;
    std::u16string file;
    int exit = PrintInChild(TestDispatcher::JobFileReply::TempFile, [] {
        HDC dc = Open();
        DOCINFOW info{sizeof info, u"Fonts", nullptr, nullptr, 0};
        if (!dc || StartDocW(dc, &info) <= 0) return false;
        auto page = [&](std::initializer_list<int> heights) {
            if (StartPage(dc) <= 0) return false;
            for (int height : heights) {
                HFONT font = CreateFontW(-height, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, u"Arial");
                HGDIOBJ old = SelectObject(dc, font);
                bool ok = TextOutW(dc, 100, 100 + height, u"Same font", 9);
                SelectObject(dc, old);
                DeleteObject(font);
                if (!ok) return false;
            }
            return EndPage(dc) > 0;
        };
        DEVMODEW landscape = Landscape();
        bool ok = page({60}) && page({60}) && ResetDCW(dc, &landscape) == dc && page({60, 40});
        ok = ok && EndDoc(dc) > 0;
        DeleteDC(dc);
        return ok;
    }, &codes, &file);
    EXPECT_EQ(exit, 0);
    bool clean = false;
    auto records = Walk(ReadWindowsFile(file), &clean);
    ASSERT_TRUE(clean);
    std::map<int, int> counts;
    for (const Record& r : records) counts[r.opcode]++;
    EXPECT_EQ(counts[VTOP_STARTPAGE], 3);
    EXPECT_EQ(counts[VTOP_TEXTRUN], 4);
    EXPECT_EQ(counts[VTOP_FONT], 2) << "one description for each size of the font";
    EXPECT_LE(counts[VTOP_FONTFILE], 1);
}

// A face named with "@" is the vertical form of its family, a font of its own: its
// description names it so.
TEST_F(PrintTest, AVerticalFaceIsDescribedByItsName) {
    std::vector<DWORD> codes;
    std::u16string file;
    int exit = PrintInChild(TestDispatcher::JobFileReply::TempFile, [] {
        HDC dc = Open();
        DOCINFOW info{sizeof info, u"Vertical", nullptr, nullptr, 0};
        if (!dc || StartDocW(dc, &info) <= 0 || StartPage(dc) <= 0) return false;
        bool ok = true;
        for (const char16_t* face : {u"@IPAMincho", u"IPAMincho"}) {
            HFONT font = CreateFontW(-60, 0, 2700, 2700, FW_NORMAL, 0, 0, 0, SHIFTJIS_CHARSET, 0, 0, 0, 0, face);
            HGDIOBJ old = SelectObject(dc, font);
            ok = ok && TextOutW(dc, 300, 100, u"\u7E26", 1);
            SelectObject(dc, old);
            DeleteObject(font);
        }
        ok = ok && EndPage(dc) > 0 && EndDoc(dc) > 0;
        DeleteDC(dc);
        return ok;
    }, &codes, &file);
    EXPECT_EQ(exit, 0);
    bool clean = false;
    auto records = Walk(ReadWindowsFile(file), &clean);
    ASSERT_TRUE(clean);
    std::vector<std::u16string> faces;  // the LOGFONTW's face name, after the reference
    for (const Record& r : records)
        if (r.opcode == VTOP_FONT && r.payload.size() >= 4 + 92)
            faces.emplace_back(reinterpret_cast<const char16_t*>(&r.payload[4 + 28]));
    EXPECT_EQ(faces, (std::vector<std::u16string>{u"@IPAMincho", u"IPAMincho"}));
}

// An installed face that may be embedded is named behind its font record, not carried: the
// reference names that record's id, the face's member of its file and its family.
TEST_F(PrintTest, AnInstalledFaceIsNamedBehindItsFontRecordInsteadOfCarried) {
    std::vector<DWORD> codes;
    std::u16string file;
    int exit = PrintInChild(TestDispatcher::JobFileReply::TempFile, [] {
        return PrintWenQuanYiLine();
    }, &codes, &file);
    ASSERT_EQ(exit, 0);
    bool clean = false;
    auto records = Walk(ReadWindowsFile(file), &clean);
    ASSERT_TRUE(clean);
    int named = 0;
    for (size_t i = 0; i < records.size(); ++i) {
        EXPECT_NE(records[i].opcode, VTOP_FONTFILE) << "the installed face's file is carried";
        if (records[i].opcode != VTOP_FONTREF) continue;
        ++named;
        const std::vector<BYTE>& p = records[i].payload;
        ASSERT_GT(i, 0u);
        ASSERT_EQ(records[i - 1].opcode, VTOP_FONT);
        ASSERT_GE(p.size(), size_t(VT_FONTREF_HEAD_SIZE));
        EXPECT_EQ(U32(p.data()), U32(records[i - 1].payload.data())) << "another font record's id";
        const WORD length = U16(&p[VT_FONTREF_HEAD_SIZE - 2]);
        ASSERT_EQ(p.size(), VT_FONTREF_HEAD_SIZE + 2u * length);
        std::u16string face;
        for (WORD k = 0; k < length; ++k) face.push_back(char16_t(U16(&p[VT_FONTREF_HEAD_SIZE + 2 * k])));
        EXPECT_EQ(face, u"WenQuanYi Zen Hei");
    }
    EXPECT_EQ(named, 1);
}

// A large font file the program added at run time goes into each job that uses it (an
// installed one is only named); the second job takes the deflated bytes the first one kept
// (the same file, marked used) and its record is the first's to the byte.
TEST_F(PrintTest, AFontFileDeflatedForOneJobGoesIntoTheNextAsItWas) {
    auto print = [&](std::vector<BYTE>& record) {
        std::vector<DWORD> codes;
        std::u16string file;
        int exit = PrintInChild(TestDispatcher::JobFileReply::TempFile, [] {
            const std::string added = orv::ToWindowsPath("/usr/share/fonts/truetype/wqy/wqy-zenhei.ttc");
            return AddFontResourceExA(added.c_str(), FR_PRIVATE, nullptr) != 0 && PrintWenQuanYiLine();
        }, &codes, &file);
        ASSERT_EQ(exit, 0);
        bool clean = false;
        std::vector<BYTE> bytes = ReadWindowsFile(file);
        auto records = Walk(bytes, &clean);
        ASSERT_TRUE(clean);
        for (size_t i = 0; i + 1 < records.size(); ++i)
            if (records[i].opcode == VTOP_FONTFILE) {
                ASSERT_GE(records[i].payload.size(), kKeptRecordMin) << "no large font for this text here";
                record.assign(bytes.begin() + records[i].offset, bytes.begin() + records[i + 1].offset);
            }
        ASSERT_FALSE(record.empty()) << "the job has no font file";
    };
    std::vector<BYTE> first, second;
    ASSERT_NO_FATAL_FAILURE(print(first));
    WCHAR temp[MAX_PATH] = {};
    std::string folder;
    ASSERT_TRUE(ToNativePath(std::u16string(temp, GetTempPathW(MAX_PATH, temp)), folder));
    std::vector<std::string> kept;
    for (const auto& entry : std::filesystem::directory_iterator(folder + "/packed-records")) kept.push_back(entry.path());
    ASSERT_EQ(kept.size(), 1u);
    const timespec longAgo[2] = {{1000, 0}, {1000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, kept[0].c_str(), longAgo, 0), 0);
    struct stat before{}, after{};
    ASSERT_EQ(stat(kept[0].c_str(), &before), 0);
    ASSERT_NO_FATAL_FAILURE(print(second));
    ASSERT_EQ(stat(kept[0].c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino) << "the font file was deflated and kept again";
    EXPECT_GT(after.st_mtim.tv_sec, 1000) << "the kept bytes were not used";
    EXPECT_TRUE(first == second) << "the second job's font file record differs from the first's";
}

TEST_F(PrintTest, AbortedAndEmptyJobsLeaveNoFileAndWithdrawTheJob) {
    for (bool abort : {true, false}) {
        std::vector<DWORD> codes;
        std::u16string file;
        int exit = PrintInChild(TestDispatcher::JobFileReply::TempFile, [abort] {
            std::string said;
            orv::SetMessageBoxScript([&said](const orv::MessageBoxRecord& box) {
                said += box.text;
                return IDOK;
            });
            HDC dc = Open();
            DOCINFOW info{sizeof info, u"Nothing", nullptr, nullptr, 0};
            if (!dc || StartDocW(dc, &info) <= 0) return false;
            bool ok = true;
            // A clean abort answers success; what counts besides is what is left.
            if (abort) ok = StartPage(dc) > 0 && Rectangle(dc, 10, 10, 100, 100) && AbortDoc(dc) > 0;
            else ok = EndDoc(dc) > 0;
            DeleteDC(dc);
            orv::SetMessageBoxScript(nullptr);
            // A document that ended without a page is told why no PDF comes; an abort is not.
            return ok && (said.find("\"Nothing\"") != std::string::npos &&
                          said.find("has no pages") != std::string::npos) == !abort;
        }, &codes, &file);
        EXPECT_EQ(exit, 0);
        EXPECT_EQ(codes, (std::vector<DWORD>{1, 200, 3})) << abort;
        EXPECT_TRUE(file.empty());
        // The temporary folder holds no job file.
        WIN32_FIND_DATAW found;
        WCHAR folder[MAX_PATH];
        GetTempPathW(MAX_PATH, folder);
        std::u16string pattern = std::u16string(folder) + u"~OR*";
        HANDLE search = FindFirstFileW(pattern.c_str(), &found);
        EXPECT_EQ(search, INVALID_HANDLE_VALUE) << abort;
        if (search != INVALID_HANDLE_VALUE) FindClose(search);
    }
}

}  // namespace
