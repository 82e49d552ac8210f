#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <stdio.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <win/error.h>
#include <win/handles.h>
#include <win/file.h>
#include <win/time.h>
#include <win/module.h>

#include <atomic>
#include <cstddef>
#include <cstring>
#include <csignal>
#include <filesystem>
#include <future>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "ChildProcess.h"
#include "TestMachine.h"

namespace {

using orv::test::MachineTest;

class FileTest : public MachineTest {
protected:
    // Shares reading and writing, so that two handles opened by one test do not shut each other
    // out. Deletion is not shared. Tests about share modes therefore call CreateFileA themselves.
    // A failed open comes back as INVALID_HANDLE_VALUE, with the last error left for the caller to
    // check.
    HANDLE Open(const char* name, DWORD access, DWORD disposition) {
        return CreateFileA(name, access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, disposition, FILE_ATTRIBUTE_NORMAL,
                           nullptr);
    }
    // Cuts the buffer down to the count that ReadFile reports, so a short read shows as a shorter
    // string and a read at the end as "". A failed read is recorded, but the test goes on.
    static std::string Read(HANDLE h, DWORD n) {
        std::string buf(n, '\0');
        DWORD got = 0;
        EXPECT_TRUE(ReadFile(h, buf.data(), n, &got, nullptr));
        buf.resize(got);
        return buf;
    }
    // The ASSERT macros return from the function they stand in: a failure here ends Write and
    // marks the test failed, but the calling test runs on.
    static void Write(HANDLE h, const std::string& s) {
        DWORD put = 0;
        ASSERT_TRUE(WriteFile(h, s.data(), static_cast<DWORD>(s.size()), &put, nullptr));
        ASSERT_EQ(put, s.size());
    }
};

TEST_F(FileTest, EachHandleKeepsItsOwnPosition) {
    HANDLE w = Open("C:\\f.bin", GENERIC_READ | GENERIC_WRITE, CREATE_ALWAYS);
    ASSERT_NE(w, INVALID_HANDLE_VALUE);
    Write(w, "0123456789");
    HANDLE r = Open("C:\\f.bin", GENERIC_READ, OPEN_EXISTING);
    ASSERT_NE(r, INVALID_HANDLE_VALUE);
    EXPECT_EQ(Read(r, 4), "0123");
    Write(w, "AB");  // the writer goes on at 10, the reader at 4
    EXPECT_EQ(Read(r, 3), "456");
    // Moving by 0 from the current position changes nothing and returns the position. The writer
    // is at 10 + 2 = 12, the reader at 4 + 3 = 7.
    EXPECT_EQ(SetFilePointer(w, 0, nullptr, FILE_CURRENT), 12u);
    EXPECT_EQ(SetFilePointer(r, 0, nullptr, FILE_CURRENT), 7u);
    CloseHandle(r);
    CloseHandle(w);
}

TEST_F(FileTest, ReadAtEndSucceedsShort) {
    HANDLE h = Open("C:\\short.bin", GENERIC_READ | GENERIC_WRITE, CREATE_NEW);
    Write(h, "abc");
    // Writing left the position at 3, the end of the file. From 1, a read of 10 bytes finds only
    // the two that remain.
    SetFilePointer(h, 1, nullptr, FILE_BEGIN);
    EXPECT_EQ(Read(h, 10), "bc");
    EXPECT_EQ(Read(h, 10), "");  // at the end: success with nothing read
    CloseHandle(h);
}

TEST_F(FileTest, SeekPastEndThenWriteFillsTheGapWithZeros) {
    HANDLE h = Open("C:\\gap.bin", GENERIC_READ | GENERIC_WRITE, CREATE_NEW);
    Write(h, "ab");
    EXPECT_EQ(SetFilePointer(h, 6, nullptr, FILE_BEGIN), 6u);
    EXPECT_EQ(GetFileSize(h, nullptr), 2u);  // seeking alone does not grow the file
    Write(h, "z");
    // Two bytes, then four zeros at offsets 2 to 5, then the "z" at offset 6 make 7.
    EXPECT_EQ(GetFileSize(h, nullptr), 7u);
    SetFilePointer(h, 0, nullptr, FILE_BEGIN);
    // The length is given because the literal contains zero bytes: without it the string would end
    // after "ab".
    EXPECT_EQ(Read(h, 7), std::string("ab\0\0\0\0z", 7));
    CloseHandle(h);
}

TEST_F(FileTest, SetEndOfFileTruncatesAndExtendsAtThePosition) {
    HANDLE h = Open("C:\\t.bin", GENERIC_READ | GENERIC_WRITE, CREATE_NEW);
    Write(h, "0123456789");
    SetFilePointer(h, 4, nullptr, FILE_BEGIN);
    // The new size is taken from the position, not from an argument, so the seek before it decides
    // the result: 10 bytes become 4 here, and the same call at position 8 makes them 8.
    ASSERT_TRUE(SetEndOfFile(h));
    EXPECT_EQ(GetFileSize(h, nullptr), 4u);
    SetFilePointer(h, 8, nullptr, FILE_BEGIN);
    ASSERT_TRUE(SetEndOfFile(h));
    EXPECT_EQ(GetFileSize(h, nullptr), 8u);
    CloseHandle(h);
}

TEST_F(FileTest, NegativeSeekFailsAndKeepsThePosition) {
    HANDLE h = Open("C:\\s.bin", GENERIC_READ | GENERIC_WRITE, CREATE_NEW);
    Write(h, "abcd");
    // The position is 4 after the write, so a move of -10 would land at -6. The later query must
    // still give 4, which shows that the refused move was not applied in part.
    EXPECT_EQ(SetFilePointer(h, -10, nullptr, FILE_CURRENT), INVALID_SET_FILE_POINTER);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NEGATIVE_SEEK));
    EXPECT_EQ(SetFilePointer(h, 0, nullptr, FILE_CURRENT), 4u);
    // A negative distance is fine as long as the result is not below zero: the end at 4, less 1,
    // is 3.
    EXPECT_EQ(SetFilePointer(h, -1, nullptr, FILE_END), 3u);
    CloseHandle(h);
}

TEST_F(FileTest, DispositionsAndTheirErrors) {
    EXPECT_EQ(Open("C:\\none.txt", GENERIC_READ, OPEN_EXISTING), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    // CREATE_ALWAYS may make the file but not the folders above it. A missing folder is thus told
    // apart from a missing file, which gives ERROR_FILE_NOT_FOUND above.
    EXPECT_EQ(Open("C:\\no\\dir\\x.txt", GENERIC_WRITE, CREATE_ALWAYS), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));

    HANDLE h = Open("C:\\d.txt", GENERIC_WRITE, CREATE_NEW);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    Write(h, "data");
    CloseHandle(h);
    EXPECT_EQ(Open("C:\\d.txt", GENERIC_WRITE, CREATE_NEW), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_EXISTS));

    h = Open("C:\\d.txt", GENERIC_WRITE, OPEN_ALWAYS);
    // The open succeeds and still sets a last error: ERROR_ALREADY_EXISTS is how a caller learns
    // that the file was there before. OPEN_ALWAYS keeps its 4 bytes, while CREATE_ALWAYS below
    // reports the same code and empties it.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    EXPECT_EQ(GetFileSize(h, nullptr), 4u);
    CloseHandle(h);
    h = Open("C:\\d.txt", GENERIC_WRITE, CREATE_ALWAYS);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    EXPECT_EQ(GetFileSize(h, nullptr), 0u);
    CloseHandle(h);
    // Created again while empty, the file is still written anew: its time moves on.
    h = Open("C:\\d.txt", GENERIC_WRITE, OPEN_EXISTING);
    // The low half comes first in FILETIME. A time this far back makes the comparison below
    // independent of how finely the file system keeps its times.
    const FILETIME old{0x256D4000, 0x01BF53EB};  // 2000-01-01
    ASSERT_TRUE(SetFileTime(h, nullptr, nullptr, &old));
    CloseHandle(h);
    h = Open("C:\\d.txt", GENERIC_WRITE, CREATE_ALWAYS);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    FILETIME written{};
    ASSERT_TRUE(GetFileTime(h, nullptr, nullptr, &written));
    EXPECT_GT(CompareFileTime(&written, &old), 0);
    EXPECT_EQ(GetFileSize(h, nullptr), 0u);
    CloseHandle(h);

    EXPECT_EQ(Open("C:\\", GENERIC_READ, OPEN_EXISTING), INVALID_HANDLE_VALUE);  // a folder
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    // A value that was never handed out as a handle must give a failed call with an error code,
    // not a crash.
    EXPECT_FALSE(CloseHandle(reinterpret_cast<HANDLE>(0x12345)));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST_F(FileTest, ReadOnlyFilesRefuseWritesAndDeletion) {
    HANDLE h = Open("C:\\ro.txt", GENERIC_WRITE, CREATE_NEW);
    CloseHandle(h);
    ASSERT_TRUE(SetFileAttributesA("C:\\ro.txt", FILE_ATTRIBUTE_READONLY));
    EXPECT_TRUE(GetFileAttributesA("C:\\ro.txt") & FILE_ATTRIBUTE_READONLY);
    EXPECT_EQ(Open("C:\\ro.txt", GENERIC_WRITE, OPEN_EXISTING), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_FALSE(DeleteFileA("C:\\ro.txt"));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    // The read-only attribute has to go before the deletion can succeed; the same DeleteFileA call
    // was refused while it was set.
    ASSERT_TRUE(SetFileAttributesA("C:\\ro.txt", FILE_ATTRIBUTE_NORMAL));
    EXPECT_TRUE(DeleteFileA("C:\\ro.txt"));
    EXPECT_EQ(GetFileAttributesA("C:\\ro.txt"), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    // The attributes of a link are the link's own: its target keeps its mode.
    machine.WriteFile(machine.DriveC("target.txt"), "kept");
    // The target starts without write permission. If setting FILE_ATTRIBUTE_NORMAL followed the
    // link, it would add write bits to the target, and the mode read below would no longer be
    // 0444.
    ASSERT_EQ(chmod(machine.DriveC("target.txt").c_str(), 0444), 0);
    ASSERT_EQ(symlink(machine.DriveC("target.txt").c_str(), machine.DriveC("link.txt").c_str()), 0);
    EXPECT_TRUE(SetFileAttributesA("C:\\link.txt", FILE_ATTRIBUTE_NORMAL));
    struct stat st {};
    ASSERT_EQ(stat(machine.DriveC("target.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0444u);
}

TEST_F(FileTest, CopyAndMoveFollowTheirFlags) {
    machine.WriteFile(machine.DriveC("a.txt"), "alpha");
    machine.WriteFile(machine.DriveC("b.txt"), "beta");
    // The last argument asks the copy to fail if the target exists. With FALSE the same copy
    // replaces "beta" by "alpha".
    EXPECT_FALSE(CopyFileA("C:\\a.txt", "C:\\b.txt", TRUE));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_EXISTS));
    EXPECT_TRUE(CopyFileA("C:\\a.txt", "C:\\b.txt", FALSE));
    EXPECT_EQ(machine.ReadFile(machine.DriveC("b.txt")), "alpha");

    // A rename that changes only the case renames.
    ASSERT_TRUE(MoveFileA("C:\\b.txt", "C:\\B.Txt"));
    // The native read needs the exact spelling on a file system that tells case apart, so it
    // proves that the entry itself was renamed. The search below asks in lower case and must get
    // back the stored spelling.
    EXPECT_EQ(machine.ReadFile(machine.DriveC("B.Txt")), "alpha");
    WIN32_FIND_DATAA found;
    HANDLE f = FindFirstFileA("C:\\b.txt", &found);
    ASSERT_NE(f, INVALID_HANDLE_VALUE);
    EXPECT_STREQ(found.cFileName, "B.Txt");
    FindClose(f);

    EXPECT_FALSE(MoveFileA("C:\\a.txt", "C:\\b.txt"));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    // New contents tell the coming replacement apart from the earlier copy, which had already put
    // "alpha" into the target.
    machine.WriteFile(machine.DriveC("a.txt"), "new");
    EXPECT_TRUE(MoveFileExA("C:\\a.txt", "C:\\b.txt", MOVEFILE_REPLACE_EXISTING));
    // The move named the target as b.txt, yet the contents are found under B.Txt: replacing a file
    // keeps the spelling of the entry that was there.
    EXPECT_EQ(machine.ReadFile(machine.DriveC("B.Txt")), "new");
    EXPECT_EQ(GetFileAttributesA("C:\\a.txt"), INVALID_FILE_ATTRIBUTES);
    EXPECT_FALSE(CopyFileA("C:\\missing.txt", "C:\\c.txt", FALSE));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

#if defined(__x86_64__)
// The file another process puts under the target's name while a move looks away, and the
// path it goes to (set before the move).
char g_appearing[4096];

// Plays a file system without RENAME_NOREPLACE at the worst moment: the call traps, a file
// appears under the target's name, and the kernel's answer is EINVAL.
void AppearAndRefuseNoReplace(int, siginfo_t*, void* context) {
    // O_EXCL makes this a true newcomer: if the name is already taken, nothing is written. The
    // handler runs in the middle of a trapped call, so it keeps to open, write and close, which
    // may be used in a signal handler, and to a path prepared beforehand.
    const int fd = open(g_appearing, O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
    if (fd >= 0) {
        (void)!write(fd, "theirs", 6);
        close(fd);
    }
    // A trapped call is not carried out by the kernel; what the handler leaves in RAX becomes its
    // result. A negative errno is the kernel's way of reporting failure, so the caller sees
    // EINVAL.
    static_cast<ucontext_t*>(context)->uc_mcontext.gregs[REG_RAX] = -EINVAL;
}

// A move that may not replace, on a file system without RENAME_NOREPLACE, takes the name by
// a link: a file that appeared under the name since the move looked stays, and the move
// fails as one onto an existing file does.
TEST_F(FileTest, AMoveWithoutNoReplaceKeepsAFileThatAppearedMeanwhile) {
    machine.WriteFile(machine.DriveC("mine.txt"), "mine");
    const std::string target = machine.DriveC("taken.txt");
    // Strictly less, to leave room for the terminating zero that strcpy adds.
    ASSERT_LT(target.size(), sizeof g_appearing);
    std::strcpy(g_appearing, target.c_str());
    // A system call filter cannot be taken off a process again, so it is installed in a child and
    // does not reach the tests that follow.
    const auto [code, said] = orv::test::InChild([] {
        struct sigaction trap {};
        trap.sa_sigaction = AppearAndRefuseNoReplace;
        trap.sa_flags = SA_SIGINFO;
        // The architecture is checked first, because call numbers mean something only within one
        // architecture. Jump counts are instructions to skip: a call other than renameat2 skips 3
        // and lands on the last ALLOW. For renameat2, args[4] holds the flags, and only a call
        // with RENAME_NOREPLACE set reaches TRAP. A plain rename still goes through to the real
        // file system.
        sock_filter filter[] = {
            BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
            BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_renameat2, 0, 3),
            BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[4])),
            BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, RENAME_NOREPLACE, 0, 1),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_TRAP),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        };
        sock_fprog program{static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
        // The handler must be in place before the filter, since a SIGSYS without one ends the
        // process. PR_SET_NO_NEW_PRIVS comes before the filter because the kernel demands it of a
        // process without privileges. If a step fails, 77 makes the test skip.
        if (sigaction(SIGSYS, &trap, nullptr) != 0 || prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
            prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0)
            return 77;
        if (MoveFileExA("C:\\mine.txt", "C:\\taken.txt", 0)) return 1;
        return GetLastError() == ERROR_ALREADY_EXISTS ? 0 : 2;
    });
    if (code == 77) GTEST_SKIP() << "no system call filter here";
    EXPECT_EQ(code, 0) << "1: the move replaced the file that appeared; 2: it failed otherwise. " << said;
    // Both files must be whole afterwards: the newcomer not overwritten, and the source not lost
    // by a move that failed halfway.
    EXPECT_EQ(machine.ReadFile(target), "theirs");
    EXPECT_EQ(machine.ReadFile(machine.DriveC("mine.txt")), "mine");
}
#endif

// A path naming a FIFO or a socket opens nothing, at once: open() would wait there for a
// writer for ever. Regular files and devices open as before.
TEST_F(FileTest, FifosAndSocketsAreRefusedWithoutWaiting) {
    const std::string fifo = machine.DriveC("jobs.fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Natively, opening a FIFO to read waits for a writer and opening it to write waits for a
    // reader, while Linux opens it for both at once without waiting. The third access therefore
    // tests the refusal rather than the waiting.
    for (DWORD access : {DWORD(GENERIC_READ), DWORD(GENERIC_WRITE), DWORD(GENERIC_READ | GENERIC_WRITE)}) {
        SCOPED_TRACE(access);
        // The open runs on a thread of its own so that this one can put a limit on it. The last
        // error belongs to the thread that made the call, so it is fetched there and returned with
        // the handle.
        auto opening = std::async(std::launch::async, [&] {
            HANDLE h = Open("C:\\jobs.fifo", access, OPEN_EXISTING);
            return std::make_pair(h, GetLastError());
        });
        if (opening.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
            // Free the waiting open before failing, so that the test can end.
            int writer = open(fifo.c_str(), O_RDWR | O_NONBLOCK);
            // The helper descriptor has to stay open until the stuck open has returned. It was
            // opened for both reading and writing, so it serves as the missing partner whichever
            // side was waiting.
            opening.wait();
            close(writer);
            FAIL() << "opening the FIFO waited";
        }
        auto [handle, error] = opening.get();
        EXPECT_EQ(handle, INVALID_HANDLE_VALUE);
        if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
        EXPECT_EQ(error, DWORD(ERROR_ACCESS_DENIED));
    }
    machine.WriteFile(machine.DriveC("job.tmp"), "VANE");
    // Z:\dev\null is a device and not a regular file, so a check that let through regular files
    // alone would fail here.
    for (const char* name : {"C:\\job.tmp", "Z:\\dev\\null"}) {
        HANDLE h = Open(name, GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING);
        EXPECT_NE(h, INVALID_HANDLE_VALUE) << name;
        if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    }
}

// Copies onto one target from many threads each succeed, and the target always holds one
// source whole.
TEST_F(FileTest, ConcurrentCopiesOntoOneTarget) {
    // The two sources differ in both length and letter, so a target mixed from both, or cut short,
    // equals neither.
    const std::string one(100000, '1'), two(70000, '2');
    machine.WriteFile(machine.DriveC("one.txt"), one);
    machine.WriteFile(machine.DriveC("two.txt"), two);
    std::atomic<int> failed{0};
    std::vector<std::thread> threads;
    // Odd threads copy one.txt and even ones two.txt, ten times each: 80 copies in all, 40 from
    // each source, competing for one name.
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 10; ++i)
                if (!CopyFileA(t % 2 ? "C:\\one.txt" : "C:\\two.txt", "C:\\target.txt", FALSE)) ++failed;
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(failed, 0);
    std::string target = machine.ReadFile(machine.DriveC("target.txt"));
    EXPECT_TRUE(target == one || target == two) << target.size() << " bytes";
    WIN32_FIND_DATAA data;
    // The wildcard also catches a leftover whose name begins with that of the target. Exactly one
    // match is expected.
    HANDLE f = FindFirstFileA("C:\\target*", &data);
    ASSERT_NE(f, INVALID_HANDLE_VALUE);
    EXPECT_STREQ(data.cFileName, "target.txt");
    EXPECT_FALSE(FindNextFileA(f, &data)) << "a temporary was left: " << data.cFileName;
    FindClose(f);
}

// Share modes hold between handles: what one handle uses, another may not deny, and what
// one denies, another may not use.
TEST_F(FileTest, ShareModesDecideWhoMayOpenTheFile) {
    machine.WriteFile(machine.DriveC("shared.txt"), "data");
    const DWORD R = GENERIC_READ, W = GENERIC_WRITE, RW = R | W;
    const DWORD none = 0, sr = FILE_SHARE_READ, sw = FILE_SHARE_WRITE, srw = sr | sw,
                all = srw | FILE_SHARE_DELETE;
    // A pair opens only if each side's access is covered by the other's share mode. {W, sr, R, sr}
    // fails although the first handle shares reading: the second does not share the writing
    // already in use. With srw in its place, the same pair opens. An access of 0 neither uses nor
    // denies anything, so it opens beside a handle that shares nothing.
    struct Case {
        DWORD firstAccess, firstShare, secondAccess, secondShare;
        bool opens;
    } cases[] = {
        {R, sr, R, sr, true},      {R, sr, W, srw, false},  {R, srw, W, srw, true},  {W, sr, R, sr, false},
        {W, sr, R, srw, true},     {R, none, R, all, false}, {RW, srw, R, sr, false}, {0, none, RW, none, true},
        {R, all, 0, none, true},
    };
    for (const auto& c : cases) {
        HANDLE first = CreateFileA("C:\\shared.txt", c.firstAccess, c.firstShare, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(first, INVALID_HANDLE_VALUE);
        HANDLE second = CreateFileA("C:\\shared.txt", c.secondAccess, c.secondShare, nullptr, OPEN_EXISTING, 0, nullptr);
        EXPECT_EQ(second != INVALID_HANDLE_VALUE, c.opens)
            << std::hex << c.firstAccess << "/" << c.firstShare << " then " << c.secondAccess << "/" << c.secondShare;
        if (second == INVALID_HANDLE_VALUE) EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
        else CloseHandle(second);
        // Both handles are closed before the next case, which would otherwise also be judged
        // against what these use and deny.
        CloseHandle(first);
    }
    // A refused CREATE_ALWAYS leaves the contents alone.
    HANDLE reader = CreateFileA("C:\\shared.txt", R, sr, nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_EQ(CreateFileA("C:\\shared.txt", W, srw, nullptr, CREATE_ALWAYS, 0, nullptr), INVALID_HANDLE_VALUE);
    EXPECT_EQ(machine.ReadFile(machine.DriveC("shared.txt")), "data");
    CloseHandle(reader);
}

// Another process is held to the share mode of a handle open here: it may read, but not
// write, delete, rename or replace the file; once the handle closes, it may.
TEST_F(FileTest, ShareModesHoldAcrossProcesses) {
    machine.WriteFile(machine.DriveC("held.txt"), "held");
    machine.WriteFile(machine.DriveC("other.txt"), "other");
    HANDLE h = CreateFileA("C:\\held.txt", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    // Leaves the child through _exit, so that it does not run the parent's exit handlers or the
    // fixture's teardown on the shared folder. An exit code carries 8 bits, enough for the six
    // used below. A child ended by a signal gives -1, which equals none of the expected results.
    auto inChild = [](auto body) {
        pid_t child = fork();
        if (child == 0) _exit(body());
        int status = -1;
        waitpid(child, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    // Each refused step sets one bit; the child exits with the bits.
    int refused = inChild([] {
        // A bit for a refusal is set only if the error is a sharing violation, so a step failing
        // for another reason shows as a gap. The full result is 1 + 2 + 4 + 8 + 16 for the five
        // refusals plus 32 for the open that succeeds: 63. A result of 59 would point at the
        // rename, bit 4.
        int bits = 0;
        HANDLE w = CreateFileA("C:\\held.txt", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                               OPEN_EXISTING, 0, nullptr);
        if (w == INVALID_HANDLE_VALUE && GetLastError() == ERROR_SHARING_VIOLATION) bits |= 1;
        if (!DeleteFileA("C:\\held.txt") && GetLastError() == ERROR_SHARING_VIOLATION) bits |= 2;
        if (!MoveFileA("C:\\held.txt", "C:\\moved.txt") && GetLastError() == ERROR_SHARING_VIOLATION) bits |= 4;
        if (!MoveFileExA("C:\\other.txt", "C:\\held.txt", MOVEFILE_REPLACE_EXISTING) &&
            GetLastError() == ERROR_SHARING_VIOLATION)
            bits |= 8;
        if (!CopyFileA("C:\\other.txt", "C:\\held.txt", FALSE) && GetLastError() == ERROR_SHARING_VIOLATION) bits |= 16;
        HANDLE r = CreateFileA("C:\\held.txt", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        if (r != INVALID_HANDLE_VALUE) bits |= 32;  // reading is shared
        return bits;
    });
    EXPECT_EQ(refused, 63);
    EXPECT_EQ(machine.ReadFile(machine.DriveC("held.txt")), "held");
    CloseHandle(h);
    EXPECT_EQ(inChild([] { return DeleteFileA("C:\\held.txt") ? 0 : 1; }), 0);
    EXPECT_EQ(GetFileAttributesA("C:\\held.txt"), INVALID_FILE_ATTRIBUTES);
    // The last handle of a file takes its entry in the share table away.
    std::error_code ec;
    // On an error is_empty returns false, so a folder that is missing or cannot be read fails the
    // check instead of passing it.
    EXPECT_TRUE(std::filesystem::is_empty(machine.Root() + "/run/share", ec));
}

// A process killed with files open leaves their entries in the share table; the next
// start's housekeeping takes those away, and leaves the entry of a handle still open.
TEST_F(FileTest, TheShareEntriesOfKilledProcessesGo) {
    machine.WriteFile(machine.DriveC("kept.txt"), "kept");
    machine.WriteFile(machine.DriveC("killed.txt"), "killed");
    HANDLE kept = CreateFileA("C:\\kept.txt", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(kept, INVALID_HANDLE_VALUE);
    pid_t child = fork();
    if (child == 0) {
        HANDLE h = CreateFileA("C:\\killed.txt", GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        if (h == INVALID_HANDLE_VALUE) _exit(1);
        // SIGKILL cannot be caught, so no code of the child runs to remove its entry. The open
        // before it shares nothing, which means the entry left behind would deny the file to
        // others.
        raise(SIGKILL);
        _exit(2);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // Tells a child that was killed as planned from one that exited with 1 because its open
    // failed, in which case there would be no stale entry to clean up.
    ASSERT_TRUE(WIFSIGNALED(status)) << "the child did not open the file: " << status;
    auto entries = [&] {
        std::error_code ec;
        size_t n = 0;
        for (auto it = std::filesystem::directory_iterator(machine.Root() + "/run/share", ec);
             !ec && it != std::filesystem::directory_iterator(); ++it)
            ++n;
        return n;
    };
    // One entry for the handle open here and one for the killed child. This count comes first, so
    // that the removal below is known to have had something to remove.
    ASSERT_EQ(entries(), 2u);
    EXPECT_EQ(orv::RemoveStaleShareEntries(), 1);
    EXPECT_EQ(entries(), 1u);
    // The killed process's denial went with it: the file may be written again.
    HANDLE w = CreateFileA("C:\\killed.txt", GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_NE(w, INVALID_HANDLE_VALUE);
    if (w != INVALID_HANDLE_VALUE) CloseHandle(w);
    // The open handle's entry still holds: its file cannot be written over its share mode.
    EXPECT_EQ(CreateFileA("C:\\kept.txt", GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr),
              INVALID_HANDLE_VALUE);
    CloseHandle(kept);
    EXPECT_EQ(entries(), 0u);
}

TEST_F(FileTest, DirectoriesAndSearch) {
    ASSERT_TRUE(CreateDirectoryA("C:\\jobs", nullptr));
    EXPECT_FALSE(CreateDirectoryA("C:\\jobs", nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    for (const char* name : {"one.vane", "two.VANE", "three.pdf", "noext"})
        machine.WriteFile(machine.DriveC(std::string("jobs/") + name), "x");

    // Collects into a set because the order of a search is not part of the check. A pattern
    // without a match gives an empty set and leaves the last error of FindFirstFileA for the
    // caller to read.
    auto search = [](const char* pattern) {
        std::set<std::string> names;
        WIN32_FIND_DATAA data;
        HANDLE f = FindFirstFileA(pattern, &data);
        if (f == INVALID_HANDLE_VALUE) return names;
        do names.insert(data.cFileName);
        while (FindNextFileA(f, &data));
        // A loop that ends for another reason than running out of names would give an incomplete
        // set. The error is read before FindClose, which might change it.
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_FILES));
        FindClose(f);
        return names;
    };
    EXPECT_EQ(search("C:\\jobs\\*.vane"), (std::set<std::string>{"one.vane", "two.VANE"}));
    EXPECT_EQ(search("C:\\jobs\\t??.*"), (std::set<std::string>{"two.VANE"}));
    // The pattern *.* also takes names without a dot, so noext is in the result along with the two
    // folder entries.
    EXPECT_EQ(search("C:\\jobs\\*.*"), (std::set<std::string>{".", "..", "one.vane", "two.VANE", "three.pdf", "noext"}));
    EXPECT_EQ(search("C:\\jobs\\*."), (std::set<std::string>{".", "..", "noext"}));  // no extension
    EXPECT_TRUE(search("C:\\jobs\\*.doc").empty());
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));

    EXPECT_FALSE(RemoveDirectoryA("C:\\jobs"));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DIR_NOT_EMPTY));
}

TEST_F(FileTest, TempFilesAreUniqueAndCreated) {
    char folder[MAX_PATH];
    DWORD n = GetTempPathA(MAX_PATH, folder);
    ASSERT_GT(n, 0u);
    // The returned length does not count the terminating zero, so n - 1 is the last character. The
    // folder must end in a backslash because file names are appended to it.
    EXPECT_EQ(folder[n - 1], '\\');
    EXPECT_EQ(std::string(folder, 3), "C:\\");
    char first[MAX_PATH], second[MAX_PATH];
    // The number 0 asks the call to choose one itself and to create the file. The second call,
    // with the same arguments, must then give another name.
    UINT a = GetTempFileNameA(folder, "~ORV", 0, first);
    UINT b = GetTempFileNameA(folder, "~ORV", 0, second);
    ASSERT_NE(a, 0u);
    ASSERT_NE(b, 0u);
    EXPECT_STRNE(first, second);
    EXPECT_NE(GetFileAttributesA(first), INVALID_FILE_ATTRIBUTES);  // created, so nobody else takes it
    // A temporary file holds its user's data: nobody else may read it, whatever the umask.
    std::string native;
    struct stat made {};
    // stat knows nothing of drive letters, so the path is translated to its native form first.
    ASSERT_TRUE(orv::ToNativePath(std::string(first), native));
    ASSERT_EQ(stat(native.c_str(), &made), 0);
    EXPECT_EQ(made.st_mode & 0777, 0600u);
    EXPECT_NE(std::string(first).find("\\~OR"), std::string::npos);
    EXPECT_EQ(std::string(first).substr(std::string(first).size() - 4), ".tmp");
    char fixed[MAX_PATH];
    // The given number goes into the name in hexadecimal and is also the return value.
    EXPECT_EQ(GetTempFileNameA("C:\\", "abc", 0x1A2B, fixed), 0x1A2Bu);
    EXPECT_STREQ(fixed, "C:\\abc1A2B.tmp");
    // The name uses only the low 16 bits, 0x30000 & 0xFFFF = 0, while the whole number is
    // returned. Since the number as a whole is not 0, it counts as given, and the call does not
    // pick one.
    EXPECT_EQ(GetTempFileNameA("C:\\", "abc", 0x30000, fixed), 0x30000u);  // the low 16 bits alone are 0
    EXPECT_STREQ(fixed, "C:\\abc0.tmp");
    EXPECT_EQ(GetFileAttributesA(fixed), INVALID_FILE_ATTRIBUTES);  // a given number creates nothing
}

TEST_F(FileTest, DeleteOnCloseAndWideNames) {
    // The flag ties the file's life to this handle: no delete call follows, and CloseHandle alone
    // must remove the name. The handle shares nothing, yet asking for attributes while it is open
    // still works. The letter outside ASCII checks that wide names reach the same file in each of
    // these calls.
    HANDLE h = CreateFileW(u"C:\\\u00FCber.tmp", GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_NE(GetFileAttributesW(u"C:\\\u00FCber.tmp"), INVALID_FILE_ATTRIBUTES);
    CloseHandle(h);
    EXPECT_EQ(GetFileAttributesW(u"C:\\\u00FCber.tmp"), INVALID_FILE_ATTRIBUTES);
}

TEST(ModuleTest, ProgramPathAndLibraries) {
    char path[MAX_PATH];
    DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
    ASSERT_GT(n, 0u);
    EXPECT_NE(std::string(path).find("platform_kernel_tests"), std::string::npos);
    // The program lies outside the C: folder of a test machine, so its path is given on Z:, the
    // drive through which /dev/null is reached above.
    EXPECT_EQ(std::string(path, 3), "Z:\\");

    HMODULE res = LoadLibraryA("orvr232.dll");  // built beside the test program
    ASSERT_NE(res, nullptr);
    EXPECT_NE(GetProcAddress(res, "OrvStringTable"), nullptr);
    // A missing export gives null and an error of its own, distinct from the one for a library
    // that cannot be found, checked below.
    EXPECT_EQ(GetProcAddress(res, "NoSuchExport"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));
    EXPECT_TRUE(FreeLibrary(res));
    EXPECT_EQ(LoadLibraryA("missing.dll"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
}

}  // namespace
