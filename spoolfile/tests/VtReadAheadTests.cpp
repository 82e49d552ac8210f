// Block reading under the spool-file reader: what a read returns and where it leaves the
// handle are those of a plain read, however the reads fall on the blocks.
#include <win/error.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "SpoolTestUtil.h"
#include "VtReadAhead.h"

namespace vt::test {
namespace {

class ReadAheadTest : public SpoolTest {
protected:
    void SetUp() override {
        SpoolTest::SetUp();
        data_.resize(CVtReadAhead::kBlock * 2 + 1000);
        for (size_t i = 0; i < data_.size(); ++i) data_[i] = static_cast<BYTE>(i * 31 + i / 256);
        Put("data.bin", data_);
        handle_ = Open("data.bin");
        ASSERT_NE(handle_, INVALID_HANDLE_VALUE);
    }
    void TearDown() override {
        CloseHandle(handle_);
        SpoolTest::TearDown();
    }
    DWORD Position() const { return SetFilePointer(handle_, 0, nullptr, FILE_CURRENT); }
    // Reads n bytes at `at` and checks them and the handle's position against the file.
    void ReadAt(DWORD at, DWORD n) {
        SetFilePointer(handle_, static_cast<LONG>(at), nullptr, FILE_BEGIN);
        Bytes out(n);
        DWORD got = 0;
        ASSERT_TRUE(reader_.Read(handle_, out.data(), n, &got));
        const DWORD expected = std::min<DWORD>(n, at < data_.size() ? DWORD(data_.size()) - at : 0);
        ASSERT_EQ(got, expected) << at << "+" << n;
        EXPECT_TRUE(std::equal(out.begin(), out.begin() + got, data_.begin() + at)) << at << "+" << n;
        EXPECT_EQ(Position(), at + got) << at << "+" << n;
    }

    Bytes data_;
    HANDLE handle_ = INVALID_HANDLE_VALUE;
    CVtReadAhead reader_;
};

TEST_F(ReadAheadTest, ReadsAreThoseOfThePlainFile) {
    const DWORD block = CVtReadAhead::kBlock;
    const DWORD size = DWORD(data_.size());
    struct Case {
        DWORD at, n;
    } cases[] = {
        {0, 2},          {2, 4},          {6, 1000},        // inside the first block
        {block - 3, 8},                                     // across a block's end
        {100, block},                                       // a block or more: straight through
        {block + 5, 3},  {10, 10},                          // back into an earlier stretch
        {size - 4, 4},   {size - 2, 10},  {size, 4},        // at and past the end: short reads
    };
    for (const Case& c : cases) ReadAt(c.at, c.n);
}

TEST_F(ReadAheadTest, TheHandleMayBeMovedAndReadBetweenReads) {
    ReadAt(0, 4);
    // The caller reads the handle itself, as the codecs and image decoders do.
    BYTE direct[16];
    DWORD got = 0;
    ASSERT_TRUE(ReadFile(handle_, direct, 16, &got, nullptr));
    EXPECT_TRUE(std::equal(direct, direct + 16, data_.begin() + 4));
    Bytes out(8);
    ASSERT_TRUE(reader_.Read(handle_, out.data(), 8, &got));
    EXPECT_TRUE(std::equal(out.begin(), out.end(), data_.begin() + 20));
    EXPECT_EQ(Position(), 28u);
}

TEST_F(ReadAheadTest, AfterAWriteAndResetTheNewBytesAreRead) {
    ReadAt(0, 4);
    SetFilePointer(handle_, 8, nullptr, FILE_BEGIN);
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(handle_, "new!", 4, &written, nullptr));
    reader_.Reset();
    std::copy_n("new!", 4, data_.begin() + 8);
    ReadAt(6, 8);
}

TEST_F(ReadAheadTest, AFailedReadFailsAndLeavesThePosition) {
    HANDLE writeOnly = CreateFileA(orv::ToWindowsPath(Native("data.bin")).c_str(), GENERIC_WRITE,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(writeOnly, INVALID_HANDLE_VALUE);
    SetFilePointer(writeOnly, 10, nullptr, FILE_BEGIN);
    BYTE out[4];
    DWORD got = 7;
    EXPECT_FALSE(reader_.Read(writeOnly, out, 4, &got));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
    EXPECT_EQ(got, 0u);
    EXPECT_EQ(SetFilePointer(writeOnly, 0, nullptr, FILE_CURRENT), 10u);
    CloseHandle(writeOnly);
}

}  // namespace
}  // namespace vt::test
