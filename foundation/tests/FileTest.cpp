#include <win/error.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "File.h"
#include "FoundationTest.h"
#include <win/userpath.h>
#include <win/msgbox.h>

namespace {

using orv::test::TestMachine;
using orv::test::T;
using orv::test::Utf8;

class FileTest : public orv::test::ResourceTest {
protected:
    // A file below C:\ with the given bytes; returns its Windows path.
    std::basic_string<TCHAR> Make(const std::string& name, const std::string& bytes) {
        TestMachine::WriteFile(machine.DriveC(name), bytes);
        return T("C:\\" + name);
    }
    std::string Contents(const std::string& name) { return TestMachine::ReadFile(machine.DriveC(name)); }
    // C:\ as the messages name it: the native folder.
    std::string DriveC() const { return orv::PathForUser(machine.Root() + "/drive_c"); }
};

// A progress window that cancels after a number of steps.
class CountingProgress : public CCopyProgress {
public:
    explicit CountingProgress(int cancelAfter = -1) : cancelAfter_(cancelAfter) {}
    void SetRange(int low, int high, int step) override {
        low_ = low, high_ = high, step_ = step;
    }
    void StepIt() override { ++steps_; }
    BOOL Update() override { return cancelAfter_ < 0 || steps_ <= cancelAfter_; }
    int low_ = -1, high_ = -1, step_ = -1, steps_ = 0;

private:
    int cancelAfter_;
};

TEST_F(FileTest, OpenModesAndPaths) {
    File none(TEXT(""));
    EXPECT_FALSE(none.IsOpen());
    none.Close();
    EXPECT_TRUE(none.Delete(FALSE));  // never opened: nothing to delete
    EXPECT_TRUE(none.Write(nullptr, 0));
    EXPECT_TRUE(none.Read(nullptr, 0));

    auto path = Make("a.txt", "abc");
    File read(path.c_str());
    ASSERT_TRUE(read.IsOpen());
    EXPECT_EQ(Utf8(read.GetPath()), "C:\\a.txt");
    DWORD size = 0;
    EXPECT_TRUE(read.GetSize(&size));
    EXPECT_EQ(size, 3u);
    read.Close();  // it lets others read only

    // Append: a missing file is created, an existing one is written at its end.
    File append(path.c_str(), FILE_OPEN_APPEND);
    ASSERT_TRUE(append.IsOpen());
    EXPECT_TRUE(append.WriteString("de"));
    append.Close();
    EXPECT_EQ(Contents("a.txt"), "abcde");
    File fresh(TEXT("C:\\new.txt"), FILE_OPEN_APPEND);
    EXPECT_TRUE(fresh.IsOpen());

    // Create empties; an empty path makes a "~ORV" temporary file.
    File created(path.c_str(), FILE_OPEN_CREATE | FILE_OPEN_APPEND);
    ASSERT_TRUE(created.IsOpen());
    EXPECT_TRUE(created.GetSize(&size));
    EXPECT_EQ(size, 0u);
    File temporary;
    ASSERT_TRUE(temporary.Create(TEXT("")));
    std::string name = Utf8(temporary.GetPath());
    EXPECT_NE(name.find("\\~OR"), std::string::npos) << name;
    EXPECT_TRUE(temporary.Delete(FALSE));
    EXPECT_EQ(GetFileAttributes(temporary.GetPath()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(Utf8(temporary.GetPath()), name);  // the path stays after Delete
    EXPECT_TRUE(BoxTexts().empty());

    File* opened = OpenFile(TEXT("C:\\missing.txt"), 0);
    EXPECT_EQ(opened, nullptr);
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{"The file " + DriveC() + "/missing.txt could not be opened.\n\n" +
                                                   "The system cannot find the file specified"});
    opened = OpenFile(nullptr, FILE_OPEN_CREATE | FILE_OPEN_APPEND);
    ASSERT_NE(opened, nullptr);
    EXPECT_TRUE(opened->Delete(TRUE));
    delete opened;
}

TEST_F(FileTest, FailuresAreReportedWithTheirMessages) {
    auto path = Make("data.bin", "0123456789");
    File file(path.c_str());
    ASSERT_TRUE(file.IsOpen());

    // A read that reaches the end of the file before n bytes is a failure.
    char buffer[16];
    std::memset(buffer, '#', sizeof(buffer));
    EXPECT_TRUE(file.Read(buffer, 4));
    EXPECT_EQ(std::string(buffer, 4), "0123");
    EXPECT_FALSE(file.Read(buffer, 10));
    EXPECT_EQ(BoxTexts(),
              std::vector<std::string>{"The file " + DriveC() + "/data.bin could not be read.\n\nReached the end of the file"});
    // A caller that asks for the count gets the short read as such.
    EXPECT_TRUE(file.Seek(8, FILE_BEGIN));
    DWORD got = 0;
    EXPECT_TRUE(file.Read(buffer, 10, &got));
    EXPECT_EQ(got, 2u);
    EXPECT_TRUE(BoxTexts().empty());

    EXPECT_FALSE(file.Write("x", 1));  // opened for reading only
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{"The file " + DriveC() + "/data.bin could not be written.\n\nAccess is denied"});

    EXPECT_FALSE(file.Seek(-1, FILE_BEGIN));
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{"The position in the file " + DriveC() + "/data.bin could not be set or read.\n\n" +
                                                   "An attempt was made to move the file pointer before the beginning "
                                                   "of the file"});

    File created(TEXT("C:\\no\\such\\folder\\x.txt"), FILE_OPEN_CREATE);
    EXPECT_FALSE(created.IsOpen());
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{"The file " + DriveC() + "/no/such/folder/x.txt could not be created.\n\n" +
                                                   "The system cannot find the path specified"});

    std::basic_string<TCHAR> tooLong = T("C:\\" + std::string(300, 'x'));
    File longName(tooLong.c_str(), FILE_OPEN_CREATE);
    EXPECT_FALSE(longName.IsOpen());
    auto texts = BoxTexts();
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_NE(texts[0].find("The filename or extension is too long"), std::string::npos);

    // A full device: every byte written or the write fails.
    File full(TEXT("Z:\\dev\\full"), FILE_OPEN_APPEND);
    ASSERT_TRUE(full.IsOpen());
    EXPECT_FALSE(full.WriteString("abc"));
    texts = BoxTexts();
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].rfind("The file /dev/full could not be written.\n\n", 0), 0u) << texts[0];
}

TEST_F(FileTest, WritersAndPositions) {
    File file;
    ASSERT_TRUE(file.Create(TEXT("C:\\w.bin")));
    EXPECT_TRUE(file.WriteByte(0x1FF));
    EXPECT_TRUE(file.WriteWord(0x12345678));
    EXPECT_TRUE(file.WriteDword(-2));
    EXPECT_TRUE(file.PadToEven());
    EXPECT_TRUE(file.WriteString("ab\0cd", 5));
    EXPECT_TRUE(file.WriteString("xyz", -1));
    EXPECT_TRUE(file.PushPosition());
    EXPECT_TRUE(file.WriteString("12345"));
    EXPECT_TRUE(file.PopPosition());
    LONG position = 0;
    EXPECT_TRUE(file.Tell(&position));
    EXPECT_EQ(position, 16);
    EXPECT_TRUE(file.WriteString("Q"));
    file.Close();
    EXPECT_EQ(Contents("w.bin"), std::string("\xff\x78\x56\xfe\xff\xff\xff\0ab\0cdxyzQ2345", 21));

    // Four saved positions; a fifth is refused rather than written past the stack.
    ASSERT_TRUE(file.Open(TEXT("C:\\w.bin"), 0));
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(file.PushPosition());
    EXPECT_FALSE(file.PushPosition());
    EXPECT_TRUE(file.Truncate() == FALSE);  // read-only handle
    BoxTexts();
}

TEST_F(FileTest, PrintfGrowsForLongTexts) {
    File file;
    ASSERT_TRUE(file.Create(TEXT("C:\\p.txt")));
    EXPECT_TRUE(file.Printf("%d %s %.2f", 42, "abc", 1.5));
    std::string exact(516, 'e');  // fills the stack buffer exactly
    EXPECT_TRUE(file.Printf("%s", exact.c_str()));
    std::string big(10000, 'b');
    EXPECT_TRUE(file.Printf("[%s]", big.c_str()));
    std::string huge(300000, 'h');  // beyond the stepped sizes
    EXPECT_TRUE(file.Printf("%s", huge.c_str()));
    file.Close();
    EXPECT_EQ(Contents("p.txt"), "42 abc 1.50" + exact + "[" + big + "]" + huge);
}

TEST_F(FileTest, Ascii85) {
    const struct {
        std::string data;
        DWORD lineLength;
        std::string text;
    } cases[] = {
        {std::string(4, '\0'), 0, "z~>\r\n"},
        {std::string(1, '\0'), 0, "!!~>\r\n"},
        {"", 0, "~>\r\n"},
        {"Man ", 0, "9jqo^~>\r\n"},
        {"Man is", 0, "9jqo^Bla~>\r\n"},
        {std::string("\xff\xff\xff\xff", 4), 0, "s8W-!~>\r\n"},
        {std::string(4, '\0') + "Man " + std::string(4, '\0') + "Man ", 6, "z9jqo^\r\nz9jqo^~>\r\n"},
    };
    for (const auto& c : cases) {
        File file;
        ASSERT_TRUE(file.Create(TEXT("C:\\a85.txt")));
        EXPECT_TRUE(file.WriteAscii85(c.data.data(), static_cast<DWORD>(c.data.size()), c.lineLength));
        file.Close();
        EXPECT_EQ(Contents("a85.txt"), c.text);
    }

    // A long block keeps its lines at most 70 characters plus the group that crosses.
    std::string bytes;
    for (int i = 0; i < 10000; ++i) bytes += static_cast<char>(i * 7 + 1);
    File file;
    ASSERT_TRUE(file.Create(TEXT("C:\\a85.txt")));
    EXPECT_TRUE(file.WriteAscii85(bytes.data(), static_cast<DWORD>(bytes.size()), 70));
    file.Close();
    std::string text = Contents("a85.txt");
    size_t start = 0, lines = 0;
    for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2, ++lines) {
        EXPECT_LE(end - start, 74u);
    }
    EXPECT_EQ(text.size() - 4 - 2 * (lines - 1), 12500u);  // five digits per group
}

TEST_F(FileTest, CopyRange) {
    std::string source(100000, '\0');
    for (size_t i = 0; i < source.size(); ++i) source[i] = static_cast<char>(i % 251);
    auto path = Make("src.bin", source);
    File from(path.c_str());
    ASSERT_TRUE(from.IsOpen());

    File to;
    ASSERT_TRUE(to.Create(TEXT("C:\\dst.bin")));
    CountingProgress progress;
    EXPECT_TRUE(to.CopyRange(from.GetHandle(), 10, 70000, &progress));
    EXPECT_EQ(progress.low_, 0);
    EXPECT_EQ(progress.step_, 32767);
    EXPECT_EQ(progress.high_, 3 * 32767);
    EXPECT_EQ(progress.steps_, 3);
    EXPECT_FALSE(to.CopyRange(from.GetHandle(), 100001, 10));  // past the end: no message
    EXPECT_TRUE(to.CopyRange(from.GetHandle(), 100000, 10));   // at the end: nothing to copy
    EXPECT_TRUE(to.CopyRange(from.GetHandle(), 99990, 1000));  // cut at the end
    EXPECT_TRUE(BoxTexts().empty());
    to.Close();
    EXPECT_EQ(Contents("dst.bin"), source.substr(10, 70000) + source.substr(99990));

    ASSERT_TRUE(to.Create(TEXT("C:\\dst.bin")));
    CountingProgress cancel(1);
    EXPECT_FALSE(to.CopyRange(from.GetHandle(), 0, 100000, &cancel));
    to.Close();
    EXPECT_EQ(Contents("dst.bin").size(), 32767u);
    EXPECT_TRUE(BoxTexts().empty());
}

TEST_F(FileTest, AttachAndDetach) {
    auto path = Make("h.txt", "abc");
    File file(path.c_str());
    HANDLE first = file.Detach();
    EXPECT_FALSE(file.IsOpen());
    EXPECT_EQ(Utf8(file.GetPath()), "C:\\h.txt");

    // Attach takes ownership; the handle it replaces is closed, not leaked.
    HANDLE second = CreateFile(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    file.Attach(first);
    file.Attach(second);
    DWORD read = 0;
    char c;
    EXPECT_FALSE(ReadFile(first, &c, 1, &read, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_TRUE(file.Read(&c, 1));
    EXPECT_EQ(c, 'a');

    // Opening an open object closes its handle first.
    EXPECT_TRUE(file.Open(path.c_str(), 0));
    EXPECT_FALSE(ReadFile(second, &c, 1, &read, nullptr));
}

// A write buffer changes when bytes reach the disk, never what a caller sees: positions,
// sizes, reads, overwrites and truncation agree with the file as written so far.
TEST_F(FileTest, WriteBufferKeepsTheFileAsWritten) {
    File file;
    file.SetWriteBuffer(8);
    ASSERT_TRUE(file.Create(TEXT("C:\\b.bin")));
    EXPECT_TRUE(file.WriteString("abcdef"));
    EXPECT_EQ(Contents("b.bin"), "");  // still in memory
    DWORD size = 0;
    LONG position = 0;
    EXPECT_TRUE(file.GetSize(&size));
    EXPECT_EQ(size, 6u);
    EXPECT_TRUE(file.Seek(2, FILE_BEGIN));
    EXPECT_TRUE(file.WriteString("XY"));  // an overwrite inside the buffer
    char buffer[16] = {};
    EXPECT_TRUE(file.Read(buffer, 2));
    EXPECT_EQ(std::string(buffer, 2), "ef");
    EXPECT_TRUE(file.Tell(&position));
    EXPECT_EQ(position, 6);
    EXPECT_TRUE(file.WriteString("ghij"));  // outgrows the buffer: the first six bytes go out
    EXPECT_EQ(Contents("b.bin"), "abXYef");
    EXPECT_TRUE(file.Seek(-3, FILE_END));
    EXPECT_TRUE(file.Read(buffer, 3));
    EXPECT_EQ(std::string(buffer, 3), "hij");
    // A read across disk and memory, and one past the end, as without the buffer.
    EXPECT_TRUE(file.Seek(4, FILE_BEGIN));
    EXPECT_TRUE(file.Read(buffer, 6));
    EXPECT_EQ(std::string(buffer, 6), "efghij");
    EXPECT_FALSE(file.Read(buffer, 1));
    EXPECT_EQ(BoxTexts(),
              std::vector<std::string>{"The file " + DriveC() + "/b.bin could not be read.\n\nReached the end of the file"});

    // Truncation of what the disk holds.
    EXPECT_TRUE(file.Seek(8, FILE_BEGIN));
    EXPECT_TRUE(file.SetEndOfFile());
    EXPECT_TRUE(file.GetSize(&size));
    EXPECT_EQ(size, 8u);
    EXPECT_TRUE(file.Seek(3, FILE_BEGIN));
    EXPECT_TRUE(file.SetEndOfFile());
    EXPECT_TRUE(file.Flush());
    EXPECT_EQ(Contents("b.bin"), "abX");
    // Truncation inside the buffer.
    EXPECT_TRUE(file.WriteString("ZZZZ"));
    EXPECT_TRUE(file.Seek(-2, FILE_CURRENT));
    EXPECT_TRUE(file.SetEndOfFile());
    EXPECT_TRUE(file.GetSize(&size));
    EXPECT_EQ(size, 5u);
    EXPECT_TRUE(file.Seek(3, FILE_BEGIN));
    EXPECT_TRUE(file.SetEndOfFile());
    EXPECT_TRUE(file.Flush());
    EXPECT_EQ(Contents("b.bin"), "abX");

    // A write larger than the buffer goes straight to the file, at the right place.
    EXPECT_TRUE(file.WriteString("0123456789"));
    EXPECT_EQ(Contents("b.bin"), "abX0123456789");

    // The handle is lent with every byte written; the object goes on where it was left.
    EXPECT_TRUE(file.WriteString("k"));
    HANDLE handle = file.GetHandle();
    EXPECT_EQ(Contents("b.bin"), "abX0123456789k");
    DWORD written = 0;
    EXPECT_TRUE(WriteFile(handle, "lm", 2, &written, nullptr));
    EXPECT_TRUE(file.WriteString("n"));
    EXPECT_TRUE(file.Tell(&position));
    EXPECT_EQ(position, 17);
    file.Close();
    EXPECT_EQ(Contents("b.bin"), "abX0123456789klmn");

    // Delete drops what was never written; a new Create keeps the buffer and starts empty.
    ASSERT_TRUE(file.Create(TEXT("C:\\b.bin")));
    EXPECT_TRUE(file.WriteString("zz"));
    EXPECT_TRUE(file.Delete(FALSE));
    EXPECT_FALSE(std::filesystem::exists(machine.DriveC("b.bin")));
}

// A buffered write that fails is reported by the call that writes it out.
TEST_F(FileTest, WriteBufferReportsAFailedWriteWhenItFlushes) {
    File full;
    full.SetWriteBuffer(1024);
    ASSERT_TRUE(full.Open(TEXT("Z:\\dev\\full"), FILE_OPEN_APPEND));
    EXPECT_TRUE(full.WriteString("abc"));
    EXPECT_TRUE(BoxTexts().empty());
    EXPECT_FALSE(full.Flush());
    auto texts = BoxTexts();
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].rfind("The file /dev/full could not be written.\n\n", 0), 0u) << texts[0];
    EXPECT_TRUE(full.Flush());  // reported once; nothing is left to write
}

}  // namespace
