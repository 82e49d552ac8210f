// The dispatcher client: the two job records as the dispatcher reads them, and requests
// over the pipe whose replies are checked before they are believed.
#include <win/error.h>
#include <win/sync.h>
#include <win/pipe.h>
#include <win/security.h>
#include <win/msgbox.h>
#include <win/user.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "DispatcherClient.h"
#include "FoundationTest.h"
#include "TestMachine.h"
#include "Waiting.h"

namespace {

using tstring = std::basic_string<TCHAR>;

// Exercises the dispatcher client at both ends: the byte layout of its records first, then
// requests sent over a pipe or to a window. The pipe tests put a ReplyServer on a pipe name,
// connect the client to it and look at the reply and the byte count that arrived. The server's
// thread ends only after its client has closed, so the handle must be closed before the server
// leaves its scope. The window test starts a copy of this program that plays the dispatcher, and
// its answers differ from the pipe's, which shows the route a record took.
TEST(DispatcherRecords, StartDocStringsArePackedAndCutAtTheirBounds) {
    VtStartDoc record;
    record.SetJobId(0x01020304);
    record.SetDocName("a");
    record.SetPrinterName("b");
    record.SetHandlerName("c");
    record.SetExec("");
    // The strings start at offset 18, and each keeps its terminator, even the empty one: 18 + 2 +
    // 2 + 2 + 1 = 25.
    EXPECT_EQ(record.GetSize(), 25);
    const BYTE* bytes = record.Data();
    EXPECT_EQ(bytes[0], 2);
    // Numbers are stored low byte first: bytes 0 and 2 give 0 | 2 << 8 = 512, and job id
    // 0x01020304 begins with 4.
    EXPECT_EQ(bytes[2] | bytes[3] << 8, 512);
    EXPECT_EQ(bytes[4], 4);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes + 18), 6), std::string("a\0b\0c\0", 6));

    std::string longText(300, 'x');
    VtStartDoc cut;
    cut.SetDocName(longText.c_str());
    cut.SetPrinterName(longText.c_str());
    cut.SetHandlerName(longText.c_str());
    cut.SetExec(longText.c_str());
    EXPECT_EQ(std::strlen(cut.GetDocName()), 255u);
    EXPECT_EQ(std::strlen(cut.GetExec()), 259u);
    // With all four strings cut at their bounds the record fills its buffer exactly, so a longer
    // bound needs a larger buffer.
    EXPECT_EQ(cut.GetSize(), VtStartDoc::kBufferSize);

    VtEndDoc end;
    end.SetPath("C:\\Temp\\~ORV1.tmp");
    // The path is 17 characters long and starts at offset 16; with its terminator the record takes
    // 34 bytes.
    EXPECT_EQ(end.GetSize(), 16 + 17 + 1);
}

// A pipe server that answers every message with the bytes it is given.
class ReplyServer {
public:
    ReplyServer(const TCHAR* name, std::vector<BYTE> reply) : name_(name), reply_(std::move(reply)) {
        // The pipe is made here and not on the thread, so a client can find it as soon as the
        // constructor returns.
        pipe_ = CreateNamedPipe(name_.c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE, 1, 4096,
                                4096, 0, nullptr);
        thread_ = std::thread([this] {
            // A client may connect before this call is reached; the call then fails with
            // ERROR_PIPE_CONNECTED, although the connection is good.
            if (!ConnectNamedPipe(pipe_, nullptr) && GetLastError() != ERROR_PIPE_CONNECTED) return;
            BYTE message[4096];
            DWORD read = 0, written = 0;
            while (ReadFile(pipe_, message, sizeof message, &read, nullptr) && read) {
                // The count is stored before the reply goes out, so a client that has its reply
                // also sees the count. It is atomic because the test reads it from another thread.
                received_ = read;
                WriteFile(pipe_, reply_.data(), DWORD(reply_.size()), &written, nullptr);
            }
        });
    }
    ~ReplyServer() {
        // This waits until the read loop ends, which takes a client that connected and then closed
        // its handle; without one it would block for ever. The pipe is closed afterwards because
        // the thread still uses it until then.
        thread_.join();
        CloseHandle(pipe_);
    }
    DWORD Received() const { return received_; }

private:
    tstring name_;
    std::vector<BYTE> reply_;
    HANDLE pipe_;
    std::thread thread_;
    std::atomic<DWORD> received_{0};
};

class DispatcherPipeTest : public orv::test::ResourceTest {};

TEST_F(DispatcherPipeTest, ARequestIsBelievedOnlyWithAWholeReply) {
    const TCHAR* name = TEXT("\\\\.\\pipe\\OrvClientTest");
    EXPECT_EQ(IsPipeAvailable(name), 0);
    struct Case {
        std::vector<BYTE> reply;
        int ok;
        int result;
    } cases[] = {{{1, 0, 0, 0}, 1, 1}, {{0, 0, 0, 0}, 1, 0}, {{1, 0}, 0, 0}, {{1, 0, 0, 0, 9}, 0, 0}};
    for (const Case& c : cases) {
        ReplyServer server(name, c.reply);
        EXPECT_EQ(IsPipeAvailable(name), 1);
        HANDLE pipe = OpenPipe(name, 1000);
        ASSERT_TRUE(pipe);
        // The start value 42 is none of the expected results, so a failed request must have
        // written the 0 itself.
        int result = 42;
        BYTE id[4] = {7, 0, 0, 0};
        EXPECT_EQ(PipeRequest(pipe, DISPATCHER_ABORT_DOC, id, sizeof id, &result), c.ok);
        EXPECT_EQ(result, c.result);
        // The four bytes of the id arrive as eight, since the request puts four bytes of its own
        // with them.
        EXPECT_EQ(server.Received(), 8u);
        // A message the dispatcher's buffer cannot hold is not sent at all.
        std::vector<BYTE> large(DISPATCHER_MESSAGE_MAX);
        EXPECT_EQ(PipeTransact(pipe, 1, large.data(), DWORD(large.size()), id, sizeof id), 0);
        CloseHandle(pipe);
    }
    int result = 42;
    // With neither a window nor a pipe there is no route: the result is cleared and one message
    // box appears.
    EXPECT_EQ(SendToDispatcher(DISPATCHER_START_DOC, nullptr, 0, &result, nullptr, nullptr), DISPATCHER_NOT_CONNECTED);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(BoxTexts().size(), 1u) << "the user learns that no dispatcher runs";
}

TEST_F(DispatcherPipeTest, TheCommandLineQuotesTheProgramOnlyBeforeArguments) {
    TCHAR bare[MAX_PATH], quoted[MAX_PATH];
    ASSERT_GT(BuildDispatcherCommand(TEXT(""), bare), 0);
    EXPECT_NE(bare[0], TEXT('"'));
    tstring path = bare;
    EXPECT_EQ(path.substr(path.size() - 12), tstring(TEXT("orvdis2a.exe")));
    ASSERT_GT(BuildDispatcherCommand(TEXT("/housekeeping=minimal"), quoted), 0);
    EXPECT_EQ(tstring(quoted), TEXT("\"") + path + TEXT("\" /housekeeping=minimal"));
    TCHAR written[MAX_PATH];
    // Null arguments ask for the path alone: the call succeeds with no server set up here, and the
    // path comes back unquoted.
    EXPECT_EQ(StartDispatcher(nullptr, written), 1);
    EXPECT_EQ(tstring(written), path);
}

// The processes this one started and has not reaped yet, zombies included.
std::set<int> ChildProcesses() {
    std::set<int> children;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        // Entries whose names are not all digits, such as "self", are not processes.
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::string stat = orv::test::TestMachine::ReadFile("/proc/" + name + "/stat");
        // The program name stands in parentheses and may itself hold spaces or a ')', so the
        // fields are read after the last one: "12 (a) b) S 7" leaves " S 7", state S and parent 7.
        size_t close = stat.rfind(')');
        if (close == std::string::npos) continue;
        int parent = 0;
        char state = 0;
        if (std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &parent) == 2 && parent == getpid())
            children.insert(std::stoi(name));
    }
    return children;
}

TEST_F(DispatcherPipeTest, ADispatcherIsStartedOnlyWhenNoneAnswersAndIsReaped) {
    TCHAR program[MAX_PATH];
    ASSERT_GT(BuildDispatcherCommand(TEXT(""), program), 0);
    std::string native;
    ASSERT_TRUE(orv::ToNativePath(orv::test::Utf8(program), native));
    // A dispatcher that notes each start and ends at once without serving.
    const std::string marker = native + ".started";
    // The script appends to the marker, so a second start would show as a second line.
    orv::test::TestMachine::WriteFile(native, "#!/bin/sh\necho started >> '" + marker + "'\n");
    ASSERT_EQ(chmod(native.c_str(), 0755), 0);
    // Children that exist already are noted, so that only what StartDispatcher leaves behind makes
    // a difference.
    const std::set<int> before = ChildProcesses();

    // Nothing answers: the program is started once, and reaped when it ends. (This comes
    // first: a pipe's name stays with the process that served it until that process ends.)
    EXPECT_EQ(StartDispatcher(TEXT("/housekeeping=minimal"), nullptr), 0) << "nothing ever answered";
    EXPECT_EQ(orv::test::TestMachine::ReadFile(marker), "started\n") << "the program was started once";
    EXPECT_EQ(ChildProcesses(), before) << "the ended process was left a zombie";

    TCHAR pipeName[256];
    DispatcherPipeName(ORV_DISPATCHER_PIPE, orv::SessionId(), pipeName, 256);
    {
        ReplyServer server(pipeName, {1, 0, 0, 0});
        EXPECT_EQ(StartDispatcher(TEXT("/housekeeping=minimal"), nullptr), 1);
        EXPECT_EQ(ChildProcesses(), before) << "a process was started although a dispatcher answered";
        CloseHandle(OpenPipe(pipeName, 1000));  // lets the server's thread end
    }
    EXPECT_EQ(orv::test::TestMachine::ReadFile(marker), "started\n") << "nothing more was started";
}

// The other process: a dispatcher window that answers WM_COPYDATA with the code times
// 1000 plus the bytes it got, counts the timer passes it is asked for, and ends when it
// is closed.
LRESULT CALLBACK DispatcherWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // The count lives in the other process, so the test can learn it only by sending WM_USER + 1.
    static int passes = 0;
    if (message == WM_COPYDATA) {
        auto* copy = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
        // The answer shows both values at once: code 1 with 25 bytes gives 1025.
        return static_cast<LRESULT>(copy->dwData * 1000 + copy->cbData);
    }
    if (message == WM_TIMER && wParam == 0) ++passes;
    if (message == WM_USER + 1) return passes;
    if (message == WM_DESTROY) PostQuitMessage(0);
    return DefWindowProc(window, message, wParam, lParam);
}

int PlayDispatcherWindow(const std::string& role, const std::vector<std::string>&) {
    // A role that is not this player's is declined with -1, before any window is made.
    if (role != "dispatcher-window") return -1;
    WNDCLASS wc{};
    wc.lpfnWndProc = DispatcherWindowProc;
    wc.lpszClassName = ORV_DISPATCHER_WINDOW_CLASS;
    RegisterClass(&wc);
    HWND window = CreateWindowEx(0, ORV_DISPATCHER_WINDOW_CLASS, TEXT("dispatcher"), WS_OVERLAPPEDWINDOW, 0, 0, 10,
                                 10, nullptr, nullptr, nullptr, nullptr);
    if (!window) return 2;
    MSG msg;
    while (GetMessage(&msg, nullptr, 0, 0) > 0) DispatchMessage(&msg);
    return 0;
}

// Initialising this constant registers the player; the started copy runs the same initialiser and
// so knows the role.
const bool g_dispatcherWindowRoles = orv::test::RegisterRolePlayer(PlayDispatcherWindow);

TEST_F(DispatcherPipeTest, TheDispatchersWindowInThisSessionIsPreferredToItsPipe) {
    EXPECT_EQ(FindDispatcherWindow(0), nullptr);
    EXPECT_EQ(WakeDispatcher(), 0);
    HANDLE process = nullptr;
    ASSERT_TRUE(orv::test::StartCopy(machine, "dispatcher-window", "", &process));
    // The new process needs time to create its window, hence the long wait; the call with 0 above
    // looked without waiting.
    HWND window = FindDispatcherWindow(20000);
    ASSERT_NE(window, nullptr) << "the other process's window was never found";

    // With the window and the pipe both there and both asked for, both are handed out and
    // the record goes to the window.
    TCHAR pipeName[256];
    DispatcherPipeName(ORV_DISPATCHER_PIPE, orv::SessionId(), pipeName, 256);
    {
        // The pipe would answer 5 and the window 1000 plus the record's size, so the result tells
        // which of them was used.
        ReplyServer server(pipeName, {5, 0, 0, 0});
        HWND found = nullptr;
        HANDLE pipe = nullptr;
        ASSERT_EQ(ConnectDispatcher(1000, &found, &pipe), 1);
        EXPECT_EQ(found, window);
        ASSERT_NE(pipe, nullptr);
        VtStartDoc record;
        record.SetDocName("report");
        int result = 0;
        EXPECT_EQ(SendToDispatcher(DISPATCHER_START_DOC, record.Data(), record.GetSize(), &result, found, pipe),
                  DISPATCHER_SENT);
        EXPECT_EQ(result, 1000 + record.GetSize());
        EXPECT_EQ(server.Received(), 0u) << "the pipe carried nothing";
        // The pipe alone when no window is given.
        EXPECT_EQ(SendToDispatcher(DISPATCHER_ABORT_DOC, "\x07\0\0\0", 4, &result, nullptr, pipe), DISPATCHER_SENT);
        EXPECT_EQ(result, 5);
        CloseHandle(pipe);
    }
    EXPECT_EQ(IsDispatcherRunning(0), 1);
    EXPECT_EQ(WakeDispatcher(), 1);
    // Only the second WakeDispatcher adds a pass: the first found no window, and
    // IsDispatcherRunning asks for none.
    EXPECT_EQ(SendMessage(window, WM_USER + 1, 0, 0), 1) << "the ready pass was asked for once";

    // Closing destroys the window, which posts the quit message and ends the loop. Waiting for the
    // process makes sure that the handle used below is stale.
    SendMessage(window, WM_CLOSE, 0, 0);
    ASSERT_EQ(WaitForSingleObject(process, orv::test::kPatienceMs), WAIT_OBJECT_0);
    CloseHandle(process);
    int result = 42;
    // A window was given but cannot be reached, which is told apart from having no route at all;
    // the result is cleared here too.
    EXPECT_EQ(SendToDispatcher(DISPATCHER_END_DOC, "x", 1, &result, window, nullptr), DISPATCHER_TRANSPORT_FAILED)
        << "a window that has gone is a broken transport";
    EXPECT_EQ(result, 0);
}

}  // namespace
