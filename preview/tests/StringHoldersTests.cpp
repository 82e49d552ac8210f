// Line splitting, format holders and the counted strings of archives, read from bytes laid
// out by hand.
#include <StringHolders.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Selects the ANSI code page for one test.
struct CodePage {
    explicit CodePage(UINT page) { orv::SetAnsiCodePage(page); }
    // Runs also when an ASSERT ends the test early, so the next test starts with page 0 again.
    ~CodePage() { orv::SetAnsiCodePage(0); }
};

// The array starts with a stale entry, so a SplitLines that appended instead of replacing would
// show it in the result.
std::vector<std::string> Split(LPCSTR text, BOOL dbcs) {
    CStringArray lines;
    lines.Add("left over");
    const int count = SplitLines(text, dbcs, &lines);
    EXPECT_EQ(count, lines.GetSize());
    std::vector<std::string> out;
    for (int i = 0; i < count; ++i) out.emplace_back(lines[i].GetString(), static_cast<size_t>(lines[i].GetLength()));
    return out;
}

TEST(SplitLines, SplitsAtLineFeedsAndDropsTheCarriageReturnBeforeThem) {
    using Lines = std::vector<std::string>;
    EXPECT_EQ(Split("one\r\ntwo\nthree", FALSE), (Lines{"one", "two", "three"}));
    // Empty and null text both count as one empty line, and a final line feed opens one more, so
    // "a" with a feed gives two lines.
    EXPECT_EQ(Split("", FALSE), (Lines{""}));
    EXPECT_EQ(Split(nullptr, FALSE), (Lines{""}));
    EXPECT_EQ(Split("a\n", FALSE), (Lines{"a", ""}));
    EXPECT_EQ(Split("\r\n\r\n", FALSE), (Lines{"", "", ""}));
    EXPECT_EQ(Split("a\rb\n", FALSE), (Lines{"a\rb", ""})) << "a lone CR is text";
}

TEST(SplitLines, DoubleByteCharactersKeepTheirTrailByte) {
    using Lines = std::vector<std::string>;
    CodePage japanese(932);
    // 0x81 is a lead byte in code page 932: with dbcs it takes the byte after it along.
    EXPECT_EQ(Split("\x81\n" "b\nc", TRUE), (Lines{"\x81\n" "b", "c"}));
    // Without dbcs 0x81 is an ordinary byte, so the line feed after it splits and there are three
    // lines instead of two.
    EXPECT_EQ(Split("\x81\n" "b\nc", FALSE), (Lines{"\x81", "b", "c"}));
    EXPECT_EQ(Split("\x82\xA0\r\nx", TRUE), (Lines{"\x82\xA0", "x"}));
    EXPECT_EQ(Split("x\x81", TRUE), (Lines{"x\x81"})) << "a lead byte at the end is not read past";
    // This sets 1252 while japanese is still in scope; both destructors then select page 0, not
    // the page chosen before.
    CodePage western(1252);
    EXPECT_EQ(Split("\x81\nb", TRUE), (Lines{"\x81", "b"})) << "1252 has no lead bytes";
}

TEST(CFormatString, FormatsIntoItsString) {
    CFormatString text("%d-%s", 5, "x");
    EXPECT_STREQ(text.m_text, "5-x");
    text.Format("%04X", 0xBEEFu);
    EXPECT_STREQ(text.m_text, "BEEF");
    CStringHolder* holder = new CFormatString("%s", "owned");
    EXPECT_STREQ(holder->m_text, "owned");
    delete holder;  // through the base's virtual destructor
}

struct Read {
    BOOL ok;
    std::string text;
    BOOL failed;
};

// The text starts as "old", so the empty text the failing rows expect shows that a failed read
// clears it.
Read ReadCounted(const std::vector<BYTE>& bytes, BOOL characters) {
    CMemFile file(bytes.data(), static_cast<UINT>(bytes.size()));
    CArchive archive(&file, CArchive::load);
    CString text("old");
    const BOOL ok = ArchiveReadCountedString(text, archive, characters);
    return {ok, std::string(text.GetString(), static_cast<size_t>(text.GetLength())), archive.IsFailed()};
}

TEST(ArchiveStrings, ReadsCountedBytesOrCharacters) {
    CodePage japanese(932);
    struct Case {
        std::vector<BYTE> bytes;
        BOOL characters;
        BOOL ok;
        std::string text;
    };
    // A row starts with a 16-bit count, low byte first: 03 00 takes three bytes and leaves the 'z'
    // unread. FF FF is a plain count of 65,535, which the single byte after it cannot fill, so
    // that read fails.
    const Case cases[] = {
        {{0x03, 0x00, 'a', 'b', 'c', 'z'}, FALSE, TRUE, "abc"},
        {{0x00, 0x00}, FALSE, TRUE, ""},
        {{0x02, 0x00, 0x82, 0xA0, 'x'}, FALSE, TRUE, "\x82\xA0"},
        {{0x02, 0x00, 0x82, 0xA0, 'x'}, TRUE, TRUE, "\x82\xA0x"},  // two characters, three bytes
        {{0x05, 0x00, 'a', 'b'}, FALSE, FALSE, ""},                // the count runs past the end
        {{0x01, 0x00, 0x82}, TRUE, FALSE, ""},                     // a lead byte without its trail
        {{0x01}, FALSE, FALSE, ""},                                // half a count
        {{0xFF, 0xFF, 'a'}, FALSE, FALSE, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.bytes));
        const Read r = ReadCounted(c.bytes, c.characters);
        EXPECT_EQ(r.ok, c.ok);
        EXPECT_EQ(r.text, c.text);
        EXPECT_EQ(r.failed, !c.ok);
    }
}

TEST(ArchiveStrings, WriteLaysOutACountAndTheBytes) {
    CMemFile file;
    {
        // The inner scope destroys the archive before the bytes are compared, so what it buffered
        // has reached the file.
        CArchive archive(&file, CArchive::store);
        EXPECT_TRUE(ArchiveWriteString(archive, "abc"));
        EXPECT_TRUE(ArchiveWriteString(archive, ""));
        EXPECT_TRUE(ArchiveWriteString(archive, nullptr));
    }
    // A count of 3 with three letters, then two zero counts: null is stored just like an empty
    // string, nine bytes in all.
    EXPECT_EQ(file.Bytes(), (std::vector<BYTE>{0x03, 0x00, 'a', 'b', 'c', 0x00, 0x00, 0x00, 0x00}));
    CMemFile in(file.Bytes().data(), static_cast<UINT>(file.Bytes().size()));
    CArchive archive(&in, CArchive::load);
    EXPECT_STREQ(ArchiveReadString(archive), "abc");
    CString text("x");
    EXPECT_TRUE(ArchiveReadStringDbcs(text, archive)) << "by bytes outside a Japanese system";
    EXPECT_TRUE(text.IsEmpty());
}

TEST(ArchiveStrings, ATextBeyondTheCountIsCutSoTheRestStillReads) {
    CodePage japanese(932);
    // 65,534 single bytes then a double-byte character: the cut cannot split it.
    const std::string text = std::string(65534, 'a') + "\x82\xA0" + "tail";
    CMemFile file;
    {
        CArchive archive(&file, CArchive::store);
        // The largest 16-bit count, 65,535, would end between 0x82 and 0xA0, so the cut falls at
        // 65,534, or 0xFFFE, stored as FE FF.
        EXPECT_TRUE(ArchiveWriteString(archive, text.c_str()));
        // If the tail were written beyond its count, the reader would take those bytes for this
        // number; reading it back whole shows that count and bytes agree.
        archive << DWORD(0x11223344);
    }
    ASSERT_EQ(file.Bytes().size(), 2u + 65534 + 4);
    EXPECT_EQ(file.Bytes()[0], 0xFE);
    EXPECT_EQ(file.Bytes()[1], 0xFF);
    CMemFile in(file.Bytes().data(), static_cast<UINT>(file.Bytes().size()));
    CArchive archive(&in, CArchive::load);
    EXPECT_EQ(ArchiveReadString(archive).GetLength(), 65534);
    DWORD after = 0;
    archive >> after;
    EXPECT_EQ(after, 0x11223344u);
}

}  // namespace
