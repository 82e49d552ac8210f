// Working files as a start finds them: a conversion of another machine root of the same
// user writes into the same documents folder, and its file is neither this root's to
// remove while it is written nor after its writer was killed.
#include <win/file.h>
#include <win/msgbox.h>
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "FoundationTest.h"
#include "PathFunctions.h"

namespace {

using orv::test::T;

class WorkingFilesTest : public orv::test::MachineTest {};

TEST_F(WorkingFilesTest, AnotherRootsWorkingFileStaysHeldOrNot) {
    namespace fs = std::filesystem;
    const fs::path folder = machine.DriveC("Shared");
    fs::create_directories(folder);
    int toChild[2], fromChild[2];
    ASSERT_EQ(pipe(toChild) | pipe(fromChild), 0);
    const pid_t child = fork();
    if (child == 0) {
        close(toChild[1]);
        close(fromChild[0]);
        orv::SetMachineRoot(machine.Root() + "/other-root");
        TCHAR path[MAX_PATH] = {};
        HANDLE hold = INVALID_HANDLE_VALUE;
        const std::basic_string<TCHAR> shared = T(orv::ToWindowsPath(folder.string()));
        std::string native;
        if (!CreateWorkingFile(shared.c_str(), path, &hold) || !orv::ToNativePath(std::basic_string<TCHAR>(path), native))
            _exit(1);
        if (write(fromChild[1], native.data(), native.size()) != ssize_t(native.size())) _exit(2);
        close(fromChild[1]);
        char end;
        (void)!read(toChild[0], &end, 1);  // until the test lets it go; the hold is never closed
        _exit(0);
    }
    close(toChild[0]);
    close(fromChild[1]);
    std::string written;
    char buffer[512];
    for (ssize_t n; (n = read(fromChild[0], buffer, sizeof buffer)) > 0;) written.append(buffer, size_t(n));
    close(fromChild[0]);
    ASSERT_FALSE(written.empty()) << "the other root's conversion made no working file";
    ASSERT_TRUE(fs::exists(written));

    EXPECT_EQ(RemoveLeftWorkingFiles(TEXT("C:\\Shared")), 0);
    EXPECT_TRUE(fs::exists(written)) << "a working file another root writes went";

    close(toChild[1]);  // its writer ends without letting go
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_EQ(RemoveLeftWorkingFiles(TEXT("C:\\Shared")), 0);
    EXPECT_TRUE(fs::exists(written)) << "this root removed a working file it never made";
}

// A spool record as the writers lay out a short one: opcode, length byte, payload.
std::string LaidRecord(unsigned char opcode, const std::string& payload) {
    return std::string(1, char(opcode)) + char(payload.size()) + payload;
}

std::string LaidLe32(unsigned value) {
    return {char(value), char(value >> 8), char(value >> 16), char(value >> 24)};
}

// A job of one page: the head, the page, the trailer's table of contents and document name,
// and (`withEnd`) the trailer's end pointing at the table, or that far beside it.
std::string LaidJob(bool withEnd, long pointsAtShift = 0) {
    std::string job = "VANE" + LaidRecord(1, std::string("\x0c\0\0\xc0\0\x02", 6)) + LaidRecord(2, "") +
                      LaidRecord(5, "") + LaidRecord(14, std::string(12, '\x11')) + LaidRecord(6, "") +
                      LaidRecord(3, "") + LaidRecord(0, "");
    const unsigned toc = unsigned(job.size());
    job += LaidRecord(21, std::string(52, '\0')) + LaidRecord(23, std::string("d\0o\0c\0\0\0", 8));
    if (withEnd) job += LaidRecord(38, LaidLe32(unsigned(long(toc) + pointsAtShift)));
    return job;
}

class TemporaryFilesTest : public orv::test::MachineTest {
protected:
    // A new temporary file holding `bytes`, made and held as a writer holds it (unless not
    // `record`ed); the hold is closed, as by a killed writer, unless `keepHeld`.
    std::basic_string<TCHAR> Left(const std::string& bytes, bool keepHeld, bool record = true) {
        TCHAR path[MAX_PATH] = {};
        HANDLE hold = INVALID_HANDLE_VALUE;
        if (record) {
            EXPECT_GT(CreateTemporaryFile(path, &hold), 0);
        } else {
            EXPECT_GT(GetTempFileNameDefault(path), 0);
        }
        std::string native;
        EXPECT_TRUE(orv::ToNativePath(std::basic_string<TCHAR>(path), native));
        std::ofstream(native, std::ios::binary) << bytes;
        if (keepHeld) holds.push_back(hold);
        else if (hold != INVALID_HANDLE_VALUE) CloseHandle(hold);
        return path;
    }
    void TearDown() override {
        for (HANDLE h : holds) CloseHandle(h);
    }
    std::vector<HANDLE> holds;
};

// A start finds the temporary files processes left: one whose holder is gone goes at once
// unless it holds a whole job (kept, to be offered); one still held, or never recorded
// (judged by its age elsewhere), stays.
TEST_F(TemporaryFilesTest, LeftFilesGoUnlessHeldOrWholeJobs) {
    struct Case {
        const char* what;
        std::string bytes;
        bool held, recorded;
        LeftTemporaryFile found;
    } cases[] = {
        {"empty file of a killed dispatcher", "", false, true, LeftTemporaryFile::Removed},
        {"job cut by a kill", LaidJob(false), false, true, LeftTemporaryFile::Removed},
        {"job cut inside its trailer's end", LaidJob(true).substr(0, LaidJob(true).size() - 1), false, true,
         LeftTemporaryFile::Removed},
        {"trailer end pointing past the file", LaidJob(true, 4096), false, true, LeftTemporaryFile::Removed},
        {"trailer end pointing at no trailer record", LaidJob(true, -2), false, true, LeftTemporaryFile::Removed},
        {"scratch file of a PDF", "1 0 obj\n<< >>\nendobj\n", false, true, LeftTemporaryFile::Removed},
        {"whole job not handed over", LaidJob(true), false, true, LeftTemporaryFile::WholeJob},
        {"job container", "VANC\x02", false, true, LeftTemporaryFile::WholeJob},
        {"job a live program writes", LaidJob(false), true, true, LeftTemporaryFile::Held},
        {"empty file a live dispatcher holds", "", true, true, LeftTemporaryFile::Held},
        {"file nobody recorded", LaidJob(false), false, false, LeftTemporaryFile::Unrecorded},
    };
    for (const Case& c : cases) {
        const std::basic_string<TCHAR> path = Left(c.bytes, c.held, c.recorded);
        EXPECT_EQ(RemoveIfLeft(path.c_str()), c.found) << c.what;
        EXPECT_EQ(FileExists(path.c_str(), FALSE), c.found != LeftTemporaryFile::Removed) << c.what;
    }
}

// A file handed on is no longer the hold's: a start judges it as any unrecorded file.
TEST_F(TemporaryFilesTest, AFileHandedOnIsForgotten) {
    const std::basic_string<TCHAR> path = Left("", true);
    ForgetTemporaryFile(path.c_str());
    CloseHandle(holds.back());
    holds.pop_back();
    EXPECT_EQ(RemoveIfLeft(path.c_str()), LeftTemporaryFile::Unrecorded);
    EXPECT_TRUE(FileExists(path.c_str(), FALSE));
}

// The dispatcher made the file and was killed before the printing program took it: a start
// removed it meanwhile, and the program learns so instead of writing into a removed file.
TEST_F(TemporaryFilesTest, AWriterTakingARemovedFileLearnsItIsGone) {
    const std::basic_string<TCHAR> path = Left("", false);
    HANDLE file = CreateFile(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                             nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    EXPECT_EQ(RemoveIfLeft(path.c_str()), LeftTemporaryFile::Removed);
    EXPECT_FALSE(HoldTemporaryFile(file, path.c_str()));
    CloseHandle(file);

    // Taken in time, it is the writer's.
    const std::basic_string<TCHAR> kept = Left("", false);
    file = CreateFile(kept.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(HoldTemporaryFile(file, kept.c_str()));
    EXPECT_EQ(RemoveIfLeft(kept.c_str()), LeftTemporaryFile::Held);
    CloseHandle(file);
}

}  // namespace
