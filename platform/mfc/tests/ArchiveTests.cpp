// CArchive over memory and disk files: values and strings against bytes laid out by hand,
// and damaged lengths that must stop at the end of the data.
#include <afx.h>
#include <gtest/gtest.h>
#include <tchar.h>

#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Returns the bytes that fill writes through an archive. The inner scope destroys the archive
// before the file is read, so anything it still buffers has been written out. As a plain function
// pointer, fill can be a lambda only if it captures nothing.
std::vector<BYTE> Stored(void (*fill)(CArchive&)) {
    CMemFile file;
    {
        CArchive archive(&file, CArchive::store);
        fill(archive);
    }
    return file.Bytes();
}

TEST(CArchive, StoresValuesLittleEndian) {
    const std::vector<BYTE> bytes = Stored([](CArchive& ar) {
        // Every width from one to eight bytes is covered, and -2 shows the sign: it must come out
        // as FE FF FF FF.
        ar << BYTE(0x12) << WORD(0x3456) << DWORD(0x789ABCDEu) << LONG(-2) << ULONGLONG(0x0102030405060708ull);
    });
    const std::vector<BYTE> expected = {0x12, 0x56, 0x34, 0xDE, 0xBC, 0x9A, 0x78, 0xFE, 0xFF, 0xFF, 0xFF,
                                        0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01};
    EXPECT_EQ(bytes, expected);
}

TEST(CArchive, ReadsValuesFromHandLaidBytes) {
    const BYTE bytes[] = {0x12, 0x56, 0x34, 0xDE, 0xBC, 0x9A, 0x78, 0xFE, 0xFF, 0xFF, 0xFF,
                          0, 0, 0, 0, 0, 0, 0xF0, 0x3F};  // the last 8: 1.0
    CMemFile file(bytes, sizeof bytes);
    CArchive ar(&file, CArchive::load);
    BYTE b = 0;
    WORD w = 0;
    DWORD d = 0;
    LONG l = 0;
    double x = 0;
    ar >> b >> w >> d >> l >> x;
    EXPECT_EQ(b, 0x12);
    EXPECT_EQ(w, 0x3456);
    EXPECT_EQ(d, 0x789ABCDEu);
    EXPECT_EQ(l, -2);
    EXPECT_EQ(x, 1.0);
    EXPECT_FALSE(ar.IsFailed());
    // The five reads above used all 19 bytes, so this one has nothing left. It must also set b to
    // 0 and not leave the earlier 0x12.
    ar >> b;
    EXPECT_TRUE(ar.IsFailed()) << "a read past the end fails";
    EXPECT_EQ(b, 0);
}

TEST(CArchive, StringLengthForms) {
    struct Case {
        int length;
        std::vector<BYTE> prefix;
    };
    // The lengths sit on both sides of each change of form. Up to 254 one byte is enough, then FF
    // and a WORD follow. 0xFFFE already needs the DWORD form, because that WORD value marks wide
    // strings. 70000 is 0x00011170, stored as 70 11 01 00.
    const Case cases[] = {
        {0, {0x00}},
        {254, {0xFE}},
        {255, {0xFF, 0xFF, 0x00}},
        {0xFFFD, {0xFF, 0xFD, 0xFF}},
        {0xFFFE, {0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0x00, 0x00}},
        {70000, {0xFF, 0xFF, 0xFF, 0x70, 0x11, 0x01, 0x00}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        const CStringA text(std::string(static_cast<size_t>(c.length), 'q'));
        CMemFile file;
        {
            CArchive ar(&file, CArchive::store);
            ar << text;
        }
        const std::vector<BYTE>& bytes = file.Bytes();
        // The exact size shows that nothing but prefix and text is written, with no terminator.
        ASSERT_EQ(bytes.size(), c.prefix.size() + static_cast<size_t>(c.length));
        EXPECT_TRUE(std::equal(c.prefix.begin(), c.prefix.end(), bytes.begin()));
        CMemFile in(bytes.data(), static_cast<UINT>(bytes.size()));
        CArchive ar(&in, CArchive::load);
        CStringA back;
        ar >> back;
        EXPECT_FALSE(ar.IsFailed());
        EXPECT_EQ(back, text);
    }
}

TEST(CArchive, WideStringsCarryTheirMarkerAndConvert) {
    // 0xFF 0xFFFE, then a count of 2 characters, then "hé" in UTF-16.
    const BYTE bytes[] = {0xFF, 0xFE, 0xFF, 0x02, 'h', 0x00, 0xE9, 0x00};
    {
        CMemFile file(bytes, sizeof bytes);
        CArchive ar(&file, CArchive::load);
        CStringW wide;
        ar >> wide;
        EXPECT_EQ(wide, CStringW(u"h\u00e9"));
    }
    {
        // The same wide bytes are read into a narrow string, so the target's type decides on the
        // conversion, not the stored form.
        CMemFile file(bytes, sizeof bytes);
        CArchive ar(&file, CArchive::load);
        CStringA narrow;
        ar >> narrow;
        EXPECT_EQ(narrow, CStringA("h\xe9")) << "converted through the ANSI code page (1252)";
    }
    CMemFile file;
    {
        CArchive ar(&file, CArchive::store);
        ar << CStringW(u"h\u00e9");
    }
    EXPECT_EQ(file.Bytes(), std::vector<BYTE>(bytes, bytes + sizeof bytes));
}

TEST(CArchive, DamagedStringLengthStopsAtTheEnd) {
    const std::vector<std::vector<BYTE>> damaged = {
        {0x05, 'a', 'b'},                                        // 5 bytes claimed, 2 there
        {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 'a'},         // a 2 GiB claim
        {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},  // a 64-bit length cut short
        {0xFF, 0x10},                                            // a WORD length cut short
    };
    for (const std::vector<BYTE>& bytes : damaged) {
        CMemFile file(bytes.data(), static_cast<UINT>(bytes.size()));
        CArchive ar(&file, CArchive::load);
        // Starts with text so that the check below proves a failed read empties the string and
        // keeps neither old nor partial content.
        CStringA text("old");
        ar >> text;
        EXPECT_TRUE(ar.IsFailed());
        EXPECT_TRUE(text.IsEmpty());
    }
}

TEST(CArchive, BuffersLargeWritesToADiskFileAndReadsThemBack) {
    char name[] = "/tmp/orv_archive_XXXXXX";
    // Creates the file and replaces the X's in name. The descriptor is closed because CFile opens
    // the file again by its path.
    const int fd = mkstemp(name);
    ASSERT_GE(fd, 0);
    close(fd);
    const CString path(name);
    std::string big(10000, 'x');
    // The repeating alphabet makes lost or shifted pieces visible, which a single repeated letter
    // would hide.
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>('a' + i % 26);
    {
        CFile file;
        ASSERT_TRUE(file.Open(path, CFile::modeCreate | CFile::modeWrite));
        CArchive ar(&file, CArchive::store);
        for (DWORD i = 0; i < 3000; ++i) ar << i;
        ar << CStringA(big) << CStringA("tail");
        // Closed before the length is checked, so that the archive's buffered bytes are in the
        // file.
        ar.Close();
        EXPECT_FALSE(ar.IsFailed());
        // 12000 bytes of numbers, 3 for the long string's prefix, 10000 of text, and 5 for tail
        // with its length byte: 22008 in all.
        EXPECT_EQ(file.GetLength(), 3000u * 4 + 3 + big.size() + 5);
    }
    CFile file;
    ASSERT_TRUE(file.Open(path, CFile::modeRead));
    CArchive ar(&file, CArchive::load);
    DWORD value = 0;
    for (DWORD i = 0; i < 3000; ++i) {
        ar >> value;
        // Stops at the first wrong number, so the check after the loop reports that value.
        if (value != i) break;
    }
    EXPECT_EQ(value, 2999u);
    CStringA text, tail;
    ar >> text >> tail;
    EXPECT_EQ(text, CStringA(big));
    EXPECT_EQ(tail, CStringA("tail"));
    EXPECT_FALSE(ar.IsFailed());
    std::remove(name);
}

TEST(CFile, OpenFailsForAMissingFile) {
    CFile file;
    EXPECT_FALSE(file.Open(_T("/nonexistent-dir/none"), CFile::modeRead));
    // After a failed Open the object must hold no handle, which callers can test for.
    EXPECT_EQ(file.m_hFile, INVALID_HANDLE_VALUE);
}

}  // namespace
