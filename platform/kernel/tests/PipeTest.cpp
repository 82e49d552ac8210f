// Named pipes between a server (the test) and a client (a copy of the test program).
#include <win/error.h>
#include <win/time.h>
#include <win/sync.h>
#include <win/process.h>
#include <win/pipe.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "PrivateMounts.h"
#include "TestMachine.h"
#include "Waiting.h"

namespace {

const char kPipe[] = "\\\\.\\pipe\\Orv2TestPipe";

std::string Pattern(size_t n, char first) {
    std::string s(n, ' ');
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>(first + i % 26);
    return s;
}

int PlayClient(const std::string& role, const std::vector<std::string>& args) {
    if (role == "pipe-client") {
        if (!WaitNamedPipeA(kPipe, 10000)) return 10;
        HANDLE h = CreateFileA(kPipe, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        if (h == INVALID_HANDLE_VALUE) return 11;
        DWORD mode = PIPE_READMODE_MESSAGE;
        SetNamedPipeHandleState(h, &mode, nullptr, nullptr);
        // A message longer than the buffer comes in parts, each but the last with ERROR_MORE_DATA.
        std::string got;
        char part[40];
        DWORD n = 0;
        BOOL ok;
        while (!(ok = ReadFile(h, part, sizeof part, &n, nullptr)) && GetLastError() == ERROR_MORE_DATA)
            got.append(part, n);
        if (!ok) return 12;
        got.append(part, n);
        if (got != Pattern(100, 'a')) return 13;
        std::string reply = Pattern(3000, 'A');
        if (!WriteFile(h, reply.data(), static_cast<DWORD>(reply.size()), &n, nullptr) || n != reply.size()) return 14;
        if (!WriteFile(h, "ok", 2, &n, nullptr)) return 15;
        FlushFileBuffers(h);
        if (ReadFile(h, part, sizeof part, &n, nullptr) || GetLastError() != ERROR_BROKEN_PIPE) return 16;
        CloseHandle(h);
        return 0;
    }
    if (role == "namespace-listener") {
        // args: the pipe folder and the socket file's name. A socket listens under the path in
        // a mount namespace of this process's own, as another user can arrange it.
        std::string why;
        if (args.size() < 3) return 30;
        if (!orv::test::EnterPrivateMounts(why) || !orv::test::MountSmallTmpfs(args[0], 0, why)) {
            std::fprintf(stderr, "%s\n", why.c_str());
            return 77;
        }
        const std::string path = args[0] + "/" + args[1];
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        int fd = socket(AF_UNIX, SOCK_SEQPACKET, 0);
        if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(fd, 4) != 0) return 31;
        // Told outside the namespace, where the file system is the same but for the folder.
        if (close(open(args[2].c_str(), O_WRONLY | O_CREAT, 0600)) != 0) return 32;
        for (;;) pause();
    }
    if (role == "other-user-client") {
        if (setgid(65534) != 0 || setuid(65534) != 0) return 20;
        HANDLE h = CreateFileA(kPipe, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        if (h == INVALID_HANDLE_VALUE) return 0;  // refused at the door
        char c;
        DWORD n = 0;
        // Let in by the socket, the server drops the connection at once.
        return !ReadFile(h, &c, 1, &n, nullptr) && GetLastError() == ERROR_BROKEN_PIPE ? 0 : 21;
    }
    return -1;
}

const bool g_pipeClientRoles = orv::test::RegisterRolePlayer(PlayClient);

class PipeTest : public orv::test::MachineTest {
protected:
    void SetUp() override { orv::UseRealClock(); }
};

TEST_F(PipeTest, ServerAndClientExchangeLongAndShortMessages) {
    HANDLE server = CreateNamedPipeA(kPipe, PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED,
                                     PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT, PIPE_UNLIMITED_INSTANCES,
                                     1024, 1024, 0, nullptr);
    ASSERT_NE(server, INVALID_HANDLE_VALUE);
    EXPECT_EQ(CreateNamedPipeA(kPipe, PIPE_ACCESS_DUPLEX | FILE_FLAG_FIRST_PIPE_INSTANCE, PIPE_TYPE_MESSAGE, 1, 0,
                               0, 0, nullptr),
              INVALID_HANDLE_VALUE);
    OVERLAPPED ov{};
    ov.hEvent = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    EXPECT_FALSE(ConnectNamedPipe(server, &ov));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_IO_PENDING));

    HANDLE client = nullptr;
    unsigned clientId = 0;
    ASSERT_TRUE(orv::test::StartCopy(machine, "pipe-client", "", &client, &clientId));
    ASSERT_EQ(WaitForSingleObject(ov.hEvent, 30000), WAIT_OBJECT_0);
    DWORD n = 0;
    EXPECT_TRUE(GetOverlappedResult(server, &ov, &n, FALSE));
    ULONG pid = 0;
    EXPECT_TRUE(GetNamedPipeClientProcessId(server, &pid));
    EXPECT_EQ(pid, clientId);
    unsigned uid = 99;
    EXPECT_TRUE(orv::GetNamedPipeClientUid(server, &uid));
    EXPECT_EQ(uid, getuid());

    std::string message = Pattern(100, 'a');
    EXPECT_TRUE(WriteFile(server, message.data(), static_cast<DWORD>(message.size()), &n, nullptr));
    std::string reply(1024, '\0');
    EXPECT_FALSE(ReadFile(server, reply.data(), 1024, &n, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MORE_DATA));
    EXPECT_EQ(n, 1024u);
    DWORD available = 0, left = 0;
    EXPECT_TRUE(PeekNamedPipe(server, nullptr, 0, nullptr, &available, &left));
    EXPECT_EQ(available, 3000u - 1024u);
    std::string rest(4000, '\0');
    EXPECT_TRUE(ReadFile(server, rest.data(), 4000, &n, nullptr));
    EXPECT_EQ(n, 3000u - 1024u);
    EXPECT_EQ(reply + rest.substr(0, n), Pattern(3000, 'A'));
    char ok[8];
    EXPECT_TRUE(ReadFile(server, ok, sizeof ok, &n, nullptr));  // the short message stays whole
    EXPECT_EQ(std::string(ok, n), "ok");
    EXPECT_TRUE(DisconnectNamedPipe(server));
    EXPECT_EQ(WaitForSingleObject(client, 30000), WAIT_OBJECT_0);
    DWORD code = 1;
    GetExitCodeProcess(client, &code);
    EXPECT_EQ(code, 0u);
    CloseHandle(client);
    CloseHandle(ov.hEvent);
    CloseHandle(server);
    EXPECT_EQ(CreateFileA(kPipe, GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

// The server makes its next instance before it closes the one it answered on: the name
// lives on in between, and no request finds it missing.
TEST_F(PipeTest, EveryOneOfManySequentialRequestsIsAnswered) {
    const char* name = "\\\\.\\pipe\\Orv2Sequential";
    std::atomic<bool> stop{false};
    auto instance = [name] {
        return CreateNamedPipeA(name, PIPE_ACCESS_DUPLEX, PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE,
                                PIPE_UNLIMITED_INSTANCES, 512, 512, 0, nullptr);
    };
    HANDLE first = instance();
    ASSERT_NE(first, INVALID_HANDLE_VALUE);
    std::thread server([&stop, &instance, first] {
        HANDLE h = first;
        while (!stop && h != INVALID_HANDLE_VALUE) {
            char request[64];
            DWORD n = 0;
            if (ConnectNamedPipe(h, nullptr) && ReadFile(h, request, sizeof request, &n, nullptr))
                WriteFile(h, request, n, &n, nullptr);
            HANDLE next = instance();
            DisconnectNamedPipe(h);
            CloseHandle(h);
            h = next;
        }
        if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    });
    ASSERT_TRUE(WaitNamedPipeA(name, 60000)) << "the server's pipe never came";
    int answered = 0;
    for (int i = 0; i < 300; ++i) {
        HANDLE client = CreateFileA(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        if (client == INVALID_HANDLE_VALUE) {
            ADD_FAILURE() << "request " << i << " found no pipe: error " << GetLastError();
            continue;
        }
        std::string request = "request " + std::to_string(i);
        char reply[64];
        DWORD n = 0;
        if (WriteFile(client, request.data(), static_cast<DWORD>(request.size()), &n, nullptr) &&
            ReadFile(client, reply, sizeof reply, &n, nullptr) && std::string(reply, n) == request)
            ++answered;
        CloseHandle(client);
    }
    EXPECT_EQ(answered, 300);
    stop = true;
    CloseHandle(CreateFileA(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    server.join();
}

// A disconnect on one thread while others read and write the same end: every call inside
// returns with the pipe's error, and none goes on in a socket the process opened after the
// connection went (which may take the number the connection had).
TEST_F(PipeTest, ADisconnectEndsTheCallsInsideTheEndAndNoOtherSocketIsTouched) {
    const char* name = "\\\\.\\pipe\\Orv2Disconnect";
    HANDLE server = CreateNamedPipeA(name, PIPE_ACCESS_DUPLEX, PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE, 1, 512,
                                     512, 0, nullptr);
    ASSERT_NE(server, INVALID_HANDLE_VALUE);
    constexpr int kReaders = 3, kWriters = 2;
    const std::string block(4096, 'w');
    for (int round = 0; round < 200; ++round) {
        HANDLE client = CreateFileA(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(client, INVALID_HANDLE_VALUE) << "round " << round << ": error " << GetLastError();
        ASSERT_TRUE(ConnectNamedPipe(server, nullptr)) << "round " << round << ": error " << GetLastError();
        std::atomic<int> ended{0};
        std::array<DWORD, kReaders + kWriters> errors{};
        std::vector<std::thread> calls;
        for (int i = 0; i < kReaders; ++i)
            calls.emplace_back([&, i] {
                char message[64];
                DWORD n = 0;
                errors[i] = ReadFile(server, message, sizeof message, &n, nullptr) ? 0 : GetLastError();
                ++ended;
            });
        for (int i = kReaders; i < kReaders + kWriters; ++i)
            calls.emplace_back([&, i] {
                DWORD n = 0;  // the client reads nothing: the writes fill its queue and then wait
                while (WriteFile(server, block.data(), static_cast<DWORD>(block.size()), &n, nullptr)) {
                }
                errors[i] = GetLastError();
                ++ended;
            });
        // The disconnect comes at another moment of the calls each round. A spin, not yields:
        // on a loaded machine each yield hands the processor away for a whole time slice.
        for (volatile int spin = 0; spin < round % 7 * 2000;) spin = spin + 1;
        EXPECT_TRUE(DisconnectNamedPipe(server));
        // Each new pair holds a message for a stray read, and a stray write would show.
        std::vector<std::array<int, 2>> others(8);
        for (auto& pair : others) {
            ASSERT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair.data()), 0);
            ASSERT_EQ(send(pair[1], "other", 5, MSG_NOSIGNAL), 5);
            ASSERT_EQ(send(pair[0], "other", 5, MSG_NOSIGNAL), 5);
        }
        const bool allEnded = orv::test::WaitUntil([&] { return ended == kReaders + kWriters; },
                                                   "every read and write to return after the disconnect");
        for (auto& pair : others) {
            for (int side : pair) {
                char got[8192];
                EXPECT_EQ(recv(side, got, sizeof got, MSG_DONTWAIT), 5) << "round " << round
                                                                        << ": a call took another socket's message";
                EXPECT_EQ(recv(side, got, sizeof got, MSG_DONTWAIT), -1) << "round " << round
                                                                         << ": a call wrote into another socket";
            }
            shutdown(pair[0], SHUT_RDWR);  // frees a call that strayed into it
            close(pair[0]);
            close(pair[1]);
        }
        for (auto& call : calls) call.join();
        CloseHandle(client);
        ASSERT_TRUE(allEnded) << "round " << round;
        for (size_t i = 0; i < errors.size(); ++i)
            ASSERT_EQ(errors[i], static_cast<DWORD>(ERROR_PIPE_LISTENING))
                << "round " << round << ", " << (i < kReaders ? "read " : "write ") << i;
    }
    CloseHandle(server);
}

// A server that was killed leaves its socket file behind; that file is no pipe, so a client
// looking for a server (a program about to start one) does not take it for a live one.
TEST_F(PipeTest, ThePipeOfAKilledServerIsGone) {
    const char* name = "\\\\.\\pipe\\Orv2Killed";
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t server = fork();
    ASSERT_GE(server, 0);
    if (server == 0) {
        HANDLE h = CreateNamedPipeA(name, PIPE_ACCESS_DUPLEX, PIPE_TYPE_MESSAGE, 1, 512, 512, 0, nullptr);
        char made = h != INVALID_HANDLE_VALUE ? 1 : 0;
        [[maybe_unused]] ssize_t n = write(ready[1], &made, 1);
        for (;;) pause();
    }
    char made = 0;
    ASSERT_EQ(read(ready[0], &made, 1), 1);
    close(ready[0]);
    close(ready[1]);
    ASSERT_EQ(made, 1) << "the server made no pipe";
    EXPECT_TRUE(WaitNamedPipeA(name, 0)) << "the live server's pipe";
    kill(server, SIGKILL);
    ASSERT_EQ(waitpid(server, nullptr, 0), server);
    EXPECT_FALSE(WaitNamedPipeA(name, 0));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(CreateFileA(name, GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr), INVALID_HANDLE_VALUE);
}

// A socket file that refuses a connection (its server was killed) at a path that the
// kernel's table of sockets lists as listening. Answers its path, empty when not made.
std::string StaleSocketFile(const std::string& folder, const std::string& file) {
    const std::string path = folder + "/" + file;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    bool made = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return made ? path : std::string();
}

bool ListedAsListening(const std::string& path) {
    std::ifstream table("/proc/net/unix");
    for (std::string line; std::getline(table, line);)
        if (line.size() > path.size() && line.compare(line.size() - path.size(), path.size(), path) == 0 &&
            line.find(" 00010000 ") != std::string::npos)
            return true;
    return false;
}

// Only a socket file that takes a connection is a pipe. A socket listening under the pipe's
// path elsewhere (moved away from it, or bound by another user in a mount namespace of
// their own) does not make the stale file there a live pipe: a print would otherwise wait
// for a dispatcher that never answers instead of starting one.
TEST_F(PipeTest, APipeLivesOnlyWhereAConnectSucceeds) {
    const char* name = "\\\\.\\pipe\\Orv2Stale";
    const std::string folder = machine.Root() + "/run/pipes-" + std::to_string(getuid()), file = "orv2stale";
    {
        SCOPED_TRACE("a listening socket moved away from the path");
        HANDLE server = CreateNamedPipeA(name, PIPE_ACCESS_DUPLEX, PIPE_TYPE_MESSAGE, 1, 512, 512, 0, nullptr);
        ASSERT_NE(server, INVALID_HANDLE_VALUE);
        EXPECT_TRUE(WaitNamedPipeA(name, 0)) << "the live server's pipe";
        ASSERT_EQ(rename((folder + "/" + file).c_str(), (folder + "/moved").c_str()), 0);
        ASSERT_FALSE(StaleSocketFile(folder, file).empty());
        ASSERT_TRUE(ListedAsListening(folder + "/" + file));
        EXPECT_FALSE(WaitNamedPipeA(name, 0));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
        CloseHandle(server);
        unlink((folder + "/moved").c_str());
        unlink((folder + "/" + file).c_str());
    }
    SCOPED_TRACE("a socket under the path in another mount namespace");
    ASSERT_FALSE(StaleSocketFile(folder, file).empty());
    const std::string ready = machine.Root() + "/listening";
    HANDLE listener = nullptr;
    ASSERT_TRUE(orv::test::StartCopy(machine, "namespace-listener",
                                     "\"" + folder + "\" " + file + " \"" + ready + "\"",
                                     &listener));
    DWORD code = STILL_ACTIVE;
    ASSERT_TRUE(orv::test::WaitUntil(
        [&] { return access(ready.c_str(), F_OK) == 0 || (GetExitCodeProcess(listener, &code) && code != STILL_ACTIVE); },
        "the listener in its own namespace"));
    if (code == 77) {
        CloseHandle(listener);
        GTEST_SKIP() << "this machine allows no mount namespace to the test";
    }
    ASSERT_EQ(code, STILL_ACTIVE) << "the listener failed";
    EXPECT_TRUE(ListedAsListening(folder + "/" + file));
    EXPECT_FALSE(WaitNamedPipeA(name, 0)) << "a socket of another namespace taken for the pipe";
    EXPECT_EQ(CreateFileA(name, GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr), INVALID_HANDLE_VALUE);
    TerminateProcess(listener, 1);
    WaitForSingleObject(listener, 60000);
    CloseHandle(listener);
}

TEST_F(PipeTest, AClientOfAnotherUserIsRefused) {
    if (getuid() != 0) GTEST_SKIP() << "needs root to start a client under another uid";
    HANDLE server = CreateNamedPipeA(kPipe, PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED, PIPE_TYPE_MESSAGE, 1, 0, 0, 0,
                                     nullptr);
    ASSERT_NE(server, INVALID_HANDLE_VALUE);
    OVERLAPPED ov{};
    ov.hEvent = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    ConnectNamedPipe(server, &ov);
    for (int open = 0; open < 2; ++open) {
        if (open) {
            // Even with the folder and the socket opened to everyone, the server checks the uid.
            chmod(machine.Root().c_str(), 0755);
            chmod((machine.Root() + "/run").c_str(), 0755);
            chmod((machine.Root() + "/run/pipes-0").c_str(), 0755);
            chmod((machine.Root() + "/run/pipes-0/orv2testpipe").c_str(), 0777);
        }
        HANDLE client = nullptr;
        ASSERT_TRUE(orv::test::StartCopy(machine, "other-user-client", "", &client));
        EXPECT_EQ(WaitForSingleObject(client, 30000), WAIT_OBJECT_0);
        DWORD code = 1;
        GetExitCodeProcess(client, &code);
        EXPECT_EQ(code, 0u) << "round " << open;
        CloseHandle(client);
        EXPECT_EQ(WaitForSingleObject(ov.hEvent, 100), WAIT_TIMEOUT);  // no client was let in
    }
    CancelIo(server);
    DWORD n;
    EXPECT_FALSE(GetOverlappedResult(server, &ov, &n, TRUE));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_OPERATION_ABORTED));
    CloseHandle(ov.hEvent);
    CloseHandle(server);
}

}  // namespace
