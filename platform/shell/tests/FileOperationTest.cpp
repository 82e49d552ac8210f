/*
 * Runs SHFileOperationA on real files and checks its result code, its abort flag and what is left
 * on the drive. Files are made and read by native path while the operations get Windows paths, so
 * each check also covers the mapping between the two. The steps of a test build on one another:
 * later ones use the files that earlier ones left, so their order matters.
 */
#include <shlobj.h>
#include <win/error.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "TestMachine.h"

namespace {

class FileOperationTest : public orv::test::MachineTest {
protected:
    void Make(const std::string& name, const std::string& bytes) {
        orv::test::TestMachine::WriteFile(machine.DriveC(name), bytes);
    }
    std::string Read(const std::string& name) { return orv::test::TestMachine::ReadFile(machine.DriveC(name)); }
    bool Exists(const std::string& name) { return std::filesystem::exists(machine.DriveC(name)); }
    // Runs one operation; lists are given with "|" between their items.
    int Run(UINT function, const std::string& from, const std::string& to, FILEOP_FLAGS flags) {
        // The operation expects each item to end in a NUL and the list in one more. "a|b" becomes
        // a, NUL, b, NUL, and the string's own terminator is the final one.
        auto list = [](std::string items) {
            for (char& c : items)
                if (c == '|') c = '\0';
            return items + '\0';
        };
        // Named variables, since op keeps bare pointers into them until the call returns.
        std::string f = list(from), t = list(to);
        SHFILEOPSTRUCTA op{};
        op.wFunc = function;
        op.pFrom = f.c_str();
        // An empty target stands for none, as a delete has it.
        op.pTo = to.empty() ? nullptr : t.c_str();
        op.fFlags = flags;
        int result = SHFileOperationA(&op);
        aborted = op.fAnyOperationsAborted;
        return result;
    }
    // Set by the latest Run. It is kept apart from the result because an operation can answer 0
    // and still have skipped something.
    BOOL aborted = FALSE;
};

TEST_F(FileOperationTest, CopiesAndMovesListsIntoFolders) {
    Make("src/a.txt", "A");
    Make("src/b.log", "B");
    Make("src/sub/c.txt", "C");
    // The pattern picks a.txt and leaves b.log, while sub is named outright. C:\dst does not exist
    // yet and is made by the copy.
    EXPECT_EQ(Run(FO_COPY, "C:\\src\\*.txt|C:\\src\\sub", "C:\\dst", FOF_NOCONFIRMATION | FOF_SILENT), 0);
    EXPECT_EQ(Read("dst/a.txt"), "A");
    EXPECT_FALSE(Exists("dst/b.log"));
    EXPECT_EQ(Read("dst/sub/c.txt"), "C");  // a folder goes with what it holds

    // Without anyone to confirm, an existing target stays as it is.
    Make("src/a.txt", "A2");
    EXPECT_EQ(Run(FO_COPY, "C:\\src\\a.txt", "C:\\dst", 0), 0);
    EXPECT_TRUE(aborted);
    EXPECT_EQ(Read("dst/a.txt"), "A");
    EXPECT_EQ(Run(FO_COPY, "C:\\src\\a.txt", "C:\\dst", FOF_RENAMEONCOLLISION), 0);
    EXPECT_EQ(Read("dst/Copy of a.txt"), "A2");
    EXPECT_EQ(Run(FO_COPY, "C:\\src\\a.txt", "C:\\dst", FOF_NOCONFIRMATION), 0);
    EXPECT_EQ(Read("dst/a.txt"), "A2");

    // One source onto a new name; several to several.
    EXPECT_EQ(Run(FO_MOVE, "C:\\src\\b.log", "C:\\dst\\moved.log", FOF_NOCONFIRMATION), 0);
    EXPECT_FALSE(Exists("src/b.log"));
    EXPECT_EQ(Read("dst/moved.log"), "B");
    EXPECT_EQ(Run(FO_COPY, "C:\\src\\a.txt|C:\\dst\\moved.log", "C:\\x1.txt|C:\\x2.log",
                  FOF_MULTIDESTFILES | FOF_NOCONFIRMATION),
              0);
    EXPECT_EQ(Read("x1.txt"), "A2");
    EXPECT_EQ(Read("x2.log"), "B");
    EXPECT_EQ(Run(FO_COPY, "C:\\missing.txt", "C:\\dst", FOF_NOCONFIRMATION), ERROR_FILE_NOT_FOUND);
    // With FOF_MULTIDESTFILES sources and targets are paired by position, so two sources with one
    // target are refused.
    EXPECT_EQ(Run(FO_COPY, "C:\\src\\a.txt|C:\\x1.txt", "C:\\only.txt", FOF_MULTIDESTFILES), ERROR_INVALID_PARAMETER);
}

TEST_F(FileOperationTest, DeletesTreesWithoutFollowingLinksAndRenamesInPlace) {
    Make("tree/keep/readonly.txt", "R");
    Make("outside/precious.txt", "P");
    std::filesystem::permissions(machine.DriveC("tree/keep/readonly.txt"), std::filesystem::perms::owner_read);
    // The link leads out of the tree. The delete must remove the link itself and leave the folder
    // it points to alone.
    std::filesystem::create_directory_symlink(machine.DriveC("outside"), machine.DriveC("tree/link"));
    EXPECT_EQ(Run(FO_DELETE, "C:\\tree", "", FOF_NOCONFIRMATION | FOF_ALLOWUNDO), 0);
    EXPECT_FALSE(Exists("tree"));
    EXPECT_EQ(Read("outside/precious.txt"), "P");

    Make("files/a.tmp", "1");
    Make("files/b.tmp", "2");
    Make("files/c.txt", "3");
    // This folder matches *.tmp as well, so only FOF_FILESONLY keeps it from being deleted.
    std::filesystem::create_directories(machine.DriveC("files/dir.tmp"));
    EXPECT_EQ(Run(FO_DELETE, "C:\\files\\*.tmp", "", FOF_NOCONFIRMATION | FOF_FILESONLY), 0);
    EXPECT_FALSE(Exists("files/a.tmp"));
    EXPECT_TRUE(Exists("files/dir.tmp"));
    EXPECT_TRUE(Exists("files/c.txt"));

    // The new name has no folder of its own, and the file stays in the folder of the source.
    EXPECT_EQ(Run(FO_RENAME, "C:\\files\\c.txt", "d.txt", 0), 0);
    EXPECT_EQ(Read("files/d.txt"), "3");
    Make("files/e.txt", "5");
    // FOF_NOCONFIRMATION does not let a rename replace a file: e.txt keeps its "5".
    EXPECT_EQ(Run(FO_RENAME, "C:\\files\\d.txt", "e.txt", FOF_NOCONFIRMATION), ERROR_ALREADY_EXISTS);
    EXPECT_EQ(Read("files/e.txt"), "5");
}

}  // namespace
