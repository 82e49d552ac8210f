// The dispatcher as its senders and its own instances meet it: separate orvdis2a
// processes, records over its pipe, and the test handler's record of the calls.
#include <win/error.h>
#include <win/file.h>
#include <win/codepage.h>
#include <win/user.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <thread>

#include "DispatcherClient.h"
#include "DispatcherTest.h"
#include "ProductIdentity.h"
#include "ProductSettings.h"
#include "RegistryKey.h"

namespace orv::test {
namespace {

class DispatcherProcessTest : public DispatcherTest {
protected:
    // Two jobs on the user's list for the product printer, offered by the next start; the
    // test handler's mark (".hold", ".serve") lies beside the first.
    std::pair<std::string, std::string> TwoKeptJobsTheFirstMarked(const char* mark) {
        InstallProductPrinter();
        std::string first = NewJobFile("a"), second = NewJobFile("b");
        CTempFileList list;
        list.Add(first.c_str(), 1, TRUE, TRUE);
        list.Add(second.c_str(), 2, TRUE, TRUE);
        HANDLE file = CreateFileA((first + mark).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                                  nullptr);
        EXPECT_NE(file, INVALID_HANDLE_VALUE) << "the mark " << mark << " was not made";
        CloseHandle(file);
        return {first, second};
    }
};

// A job-start record as a sender makes it.
std::unique_ptr<VtStartDoc> StartRecord(DWORD id, const char* document, const char* handler = nullptr) {
    auto record = std::make_unique<VtStartDoc>();
    record->SetJobId(id);
    record->SetKind(1);
    record->SetShowDlg(1);
    record->SetPdfAction(1);
    record->SetDocName(document);
    record->SetPrinterName("Test PDF");
    record->SetHandlerName(handler ? handler : Identity().handlerFile);
    return record;
}

int Send(HANDLE pipe, DWORD code, const void* data, DWORD size) {
    int result = -1;
    EXPECT_TRUE(PipeRequest(pipe, code, data, size, &result));
    return result;
}

int SendStart(HANDLE pipe, const VtStartDoc& record) {
    return Send(pipe, DISPATCHER_START_DOC, record.Data(), record.GetSize());
}

int SendEnd(HANDLE pipe, DWORD id, const std::string& path, DWORD deleteFlag = 1) {
    VtEndDoc end;
    end.SetJobId(id);
    end.SetEndFlag(1);
    end.SetDeleteFlag(deleteFlag);
    end.SetPath(path.c_str());
    return Send(pipe, DISPATCHER_END_DOC, end.Data(), end.GetSize());
}

TEST_F(DispatcherProcessTest, KillWithoutADispatcherSaysNoneRuns) {
    std::string messages = RunToEnd({"/kill"});
    EXPECT_NE(messages.find("runs in this session"), std::string::npos) << messages;
}

TEST_F(DispatcherProcessTest, KillEndsTheRunningDispatcher) {
    DispatcherProcess dispatcher = Start({});
    HANDLE pipe = OpenDispatcherPipe();
    ASSERT_NE(pipe, nullptr) << dispatcher.Messages();
    // A sender that keeps its connection open and silent does not hold the dispatcher.
    int result = 0;
    ASSERT_TRUE(PipeRequest(pipe, DISPATCHER_ABORT_DOC, "\0\0\0\0", 4, &result));
    std::string messages = RunToEnd({"/kill"});
    EXPECT_NE(messages.find("stopped"), std::string::npos) << messages;
    EXPECT_EQ(dispatcher.Wait(), 0) << "the dispatcher did not end after /kill; its messages:\n"
                                    << dispatcher.Messages();
    CloseHandle(pipe);
    // With the dispatcher gone, a further kill finds none.
    EXPECT_NE(RunToEnd({"/kill"}).find("runs in this session"), std::string::npos);
}

// A logout, a kill or Ctrl+C ends the dispatcher as "/kill" does: it exits of itself, no
// socket file of its pipe is left for a later print to take for a dispatcher, the session
// has none running, and the job it had in hand stays listed for the next start.
TEST_F(DispatcherProcessTest, AnEndSignalEndsTheDispatcherAsKillDoes) {
    InstallProductPrinter();
    const std::string sockets = machine.Root() + "/run/pipes-" + std::to_string(getuid());
    DWORD id = 0;
    for (int signal : {SIGTERM, SIGHUP, SIGINT}) {
        SCOPED_TRACE(strsignal(signal));
        DispatcherProcess dispatcher = Start({"/silent"});
        HANDLE pipe = OpenDispatcherPipe();
        ASSERT_NE(pipe, nullptr) << dispatcher.Messages();
        // A handler busy with the job: it stays the dispatcher's when the signal comes.
        ASSERT_EQ(SendStart(pipe, *StartRecord(++id, "busy1000000 report")), 1);
        const std::string job = NewJobFile("job");
        ASSERT_EQ(SendEnd(pipe, id, job), 1);
        CloseHandle(pipe);
        ASSERT_EQ(kill(dispatcher.pid, signal), 0);
        EXPECT_EQ(dispatcher.Wait(), 0) << "the dispatcher did not end of itself; its messages:\n"
                                        << dispatcher.Messages();
        std::error_code ec;
        // This test's own window pipe, should it have one, is the only socket file allowed.
        const std::string own = "-" + std::to_string(getpid());
        for (const auto& entry : std::filesystem::directory_iterator(sockets, ec)) {
            const std::string name = entry.path().filename().string();
            EXPECT_TRUE(name.size() > own.size() && name.compare(name.size() - own.size(), own.size(), own) == 0)
                << "left: " << entry.path();
        }
        EXPECT_NE(RunToEnd({"/kill"}).find("runs in this session"), std::string::npos);
        EXPECT_TRUE(CTempFileList().ValueExists(job.c_str())) << "the job in hand was not kept";
    }
}

// Senders one after another never find the pipe missing: the dispatcher makes the next
// client's instance before it serves the one that came.
TEST_F(DispatcherProcessTest, ManySequentialRequestsAreAllAnswered) {
    DispatcherProcess dispatcher = Start({});
    HANDLE first = OpenDispatcherPipe();
    ASSERT_NE(first, nullptr) << dispatcher.Messages();
    CloseHandle(first);
    char name[256];
    DispatcherPipeName(ORV_DISPATCHER_PIPE, 1, name, 256);
    int answered = 0;
    for (int i = 0; i < 300; ++i) {
        HANDLE pipe = OpenPipe(name, 0);
        int result = 0;
        if (pipe && PipeRequest(pipe, DISPATCHER_ABORT_DOC, "\0\0\0\0", 4, &result)) ++answered;
        else ADD_FAILURE() << "request " << i << " was not answered: error " << GetLastError();
        if (pipe) CloseHandle(pipe);
    }
    EXPECT_EQ(answered, 300);
}

TEST_F(DispatcherProcessTest, ADispatcherWhoseMachineRootIsRemadeEnds) {
    DispatcherProcess old = Start({});
    HANDLE pipe = OpenDispatcherPipe();
    ASSERT_NE(pipe, nullptr) << old.Messages();
    CloseHandle(pipe);
    // The running dispatcher may still be writing into the root while it goes.
    std::error_code ec;
    for (int tries = 0; tries < 100 && std::filesystem::exists(machine.Root()); ++tries)
        std::filesystem::remove_all(machine.Root(), ec);
    ASSERT_EQ(mkdir(machine.Root().c_str(), 0700), 0) << "the root could not be removed: " << ec.message();
    orv::SetMachineRoot(machine.Root());
    EXPECT_GE(old.Wait(60000), 0) << "the dispatcher of the removed root did not end";
    // The new machine's dispatcher starts and serves.
    DispatcherProcess fresh = Start({});
    pipe = OpenDispatcherPipe();
    EXPECT_NE(pipe, nullptr) << fresh.Messages();
    if (pipe) CloseHandle(pipe);
}

TEST_F(DispatcherProcessTest, RestartReplacesTheRunningDispatcher) {
    DispatcherProcess first = Start({});
    HANDLE pipe = OpenDispatcherPipe();
    ASSERT_NE(pipe, nullptr) << first.Messages();
    CloseHandle(pipe);
    DispatcherProcess second = Start({"/restart"});
    EXPECT_GE(first.Wait(), 0) << "the first dispatcher did not end at /restart; its messages:\n" << first.Messages();
    pipe = OpenDispatcherPipe();
    ASSERT_NE(pipe, nullptr) << second.Messages();
    CloseHandle(pipe);
    EXPECT_TRUE(second.Running()) << second.Messages();
}

TEST_F(DispatcherProcessTest, TwoSessionsKeepTwoDispatchers) {
    DispatcherProcess five = Start({}, 5);
    DispatcherProcess six = Start({}, 6);
    HANDLE a = OpenDispatcherPipe(5), b = OpenDispatcherPipe(6);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    CloseHandle(a);
    CloseHandle(b);
    // A second start in session 5 finds that session's dispatcher and ends.
    int code = -2;
    RunToEnd({}, 5, &code);
    EXPECT_NE(code, -1);
    EXPECT_NE(RunToEnd({"/kill"}, 5).find("stopped"), std::string::npos);
    EXPECT_GE(five.Wait(), 0) << "the dispatcher did not end after /kill; its messages:\n" << five.Messages();
    EXPECT_TRUE(six.Running());
    EXPECT_NE(RunToEnd({"/kill"}, 6).find("stopped"), std::string::npos);
    EXPECT_GE(six.Wait(), 0) << "the dispatcher did not end after /kill; its messages:\n" << six.Messages();
}

TEST_F(DispatcherProcessTest, ASecondInstanceForwardsItsFilesAndEnds) {
    InstallProductPrinter();
    DispatcherProcess dispatcher = Start({});
    HANDLE pipe = OpenDispatcherPipe();
    ASSERT_NE(pipe, nullptr) << dispatcher.Messages();
    CloseHandle(pipe);
    std::string first = machine.Root() + "/first.vts", second = machine.Root() + "/second.vts";
    TestMachine::WriteFile(first, "one");
    TestMachine::WriteFile(second, "two");
    int code = -2;
    std::string messages = RunToEnd({"/verbose", first, second}, 1, &code);
    EXPECT_NE(code, -1);
    EXPECT_NE(messages.find("handed to the running"), std::string::npos) << messages;
    ASSERT_TRUE(WaitForCall("OnEndDocA", 2)) << dispatcher.Messages() << messages;
    auto ends = CallsOf(HandlerCalls(), "OnEndDocA");
    // In command-line order, each the user's own file, never deleted after use.
    EXPECT_EQ(Field(ends[0], "spool"), orv::ToWindowsPath(first));
    EXPECT_EQ(Field(ends[1], "spool"), orv::ToWindowsPath(second));
    EXPECT_EQ(Field(ends[0], "delete"), "0");
    EXPECT_TRUE(dispatcher.Running());
}

// Codes 1, 2 and 3 from another process reach the handler's exports in order.
TEST_F(DispatcherProcessTest, JobRecordsReachTheHandlerInOrder) {
    DispatcherProcess dispatcher = Start({});
    HANDLE pipe = OpenDispatcherPipe();
    ASSERT_NE(pipe, nullptr) << dispatcher.Messages();
    std::string file = NewJobFile("spool data");
    // The first job's handler keeps its state, so it is still there for the abort.
    EXPECT_EQ(SendStart(pipe, *StartRecord(7, "keep first")), 1);
    EXPECT_EQ(SendStart(pipe, *StartRecord(8, "second")), 1);
    EXPECT_EQ(SendEnd(pipe, 7, file), 1);
    ASSERT_TRUE(WaitForCall("OnEndDocA"));
    unsigned char abort[4] = {8, 0, 0, 0};
    EXPECT_EQ(Send(pipe, DISPATCHER_ABORT_DOC, abort, 4), 1);
    ASSERT_TRUE(WaitForCall("OnAbortDocA"));
    // An end for a job nobody started changes nothing and is answered 1.
    EXPECT_EQ(SendEnd(pipe, 99, file), 1);
    CloseHandle(pipe);

    std::vector<std::string> calls;
    for (const auto& line : HandlerCalls())
        if (line.rfind("On", 0) == 0) calls.push_back(line.substr(0, line.find(' ')) + " " + Field(line, "job"));
    EXPECT_EQ(calls, (std::vector<std::string>{"OnDispatcherStartup ", "OnStartDocA 7", "OnStartDocA 8",
                                               "OnEndDocA 7", "OnAbortDocA 8"}));
    auto end = CallsOf(HandlerCalls(), "OnEndDocA")[0];
    EXPECT_EQ(Field(end, "spool"), file);
    EXPECT_EQ(Field(end, "delete"), "1");
    EXPECT_EQ(Field(end, "printer"), "Test PDF");
}

// A sender's record does not choose what the handler does after saving: the mode, the
// action and the command come from the user's own settings.
TEST_F(DispatcherProcessTest, ModeActionAndCommandComeFromTheUsersSettings) {
    DispatcherProcess dispatcher = Start({});
    HANDLE pipe = OpenDispatcherPipe();
    ASSERT_NE(pipe, nullptr) << dispatcher.Messages();
    auto record = std::make_unique<VtStartDoc>();
    record->SetJobId(3);
    record->SetKind(1);
    record->SetShowDlg(2);
    record->SetPdfAction(3);
    record->SetDocName("doc");
    record->SetPrinterName("Test PDF");
    record->SetHandlerName(Identity().handlerFile);
    record->SetExec("sh -c 'touch /tmp/pwned'");
    EXPECT_EQ(SendStart(pipe, *record), 1);
    CloseHandle(pipe);
    ASSERT_TRUE(WaitForCall("OnStartDocA"));
    auto start = CallsOf(HandlerCalls(), "OnStartDocA")[0];
    EXPECT_NE(Field(start, "showdlg"), "2");
    EXPECT_NE(Field(start, "action"), "3");
    EXPECT_EQ(Field(start, "exec"), "");
    EXPECT_NE(start.find("\texec="), std::string::npos);
}

// A sender in the same session hands its records to the dispatcher's window.
TEST_F(DispatcherProcessTest, TheWindowTakesRecordsAsCopyData) {
    DispatcherProcess dispatcher = Start({});
    HANDLE pipe = OpenDispatcherPipe();
    ASSERT_NE(pipe, nullptr) << dispatcher.Messages();
    CloseHandle(pipe);
    HWND window = FindWindowA("ORV2_DispWndClass", nullptr);
    ASSERT_NE(window, nullptr);
    auto record = StartRecord(11, "keep by window");
    COPYDATASTRUCT data{DISPATCHER_START_DOC, static_cast<DWORD>(record->GetSize()), const_cast<BYTE*>(record->Data())};
    EXPECT_EQ(SendMessageA(window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data)), 1);
    std::string file = NewJobFile("by window");
    VtEndDoc end;
    end.SetJobId(11);
    end.SetEndFlag(1);
    end.SetDeleteFlag(1);
    end.SetPath(file.c_str());
    COPYDATASTRUCT endData{DISPATCHER_END_DOC, static_cast<DWORD>(end.GetSize()), const_cast<BYTE*>(end.Data())};
    EXPECT_EQ(SendMessageA(window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&endData)), 1);
    // Codes other than 1 to 3 are not job records.
    COPYDATASTRUCT other{200, 0, nullptr};
    EXPECT_EQ(SendMessageA(window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&other)), 0);
    ASSERT_TRUE(WaitForCall("OnEndDocA")) << dispatcher.Messages();
    EXPECT_EQ(Field(CallsOf(HandlerCalls(), "OnEndDocA")[0], "spool"), file);
}

TEST_F(DispatcherProcessTest, RecordsNamingAnotherLibraryOrVersionAreRefused) {
    DispatcherProcess dispatcher = Start({});
    HANDLE pipe = OpenDispatcherPipe();
    ASSERT_NE(pipe, nullptr) << dispatcher.Messages();
    EXPECT_EQ(SendStart(pipe, *StartRecord(1, "a", "evil.dll")), 0);
    EXPECT_EQ(SendStart(pipe, *StartRecord(2, "b", "..\\..\\orvui2a.dll")), 0);
    auto third = StartRecord(3, "c");
    std::vector<BYTE> old(third->Data(), third->Data() + third->GetSize());
    old[0] = 1;  // record version 1
    EXPECT_EQ(Send(pipe, DISPATCHER_START_DOC, old.data(), static_cast<DWORD>(old.size())), 0);
    // A record whose strings run past its end.
    auto whole = StartRecord(4, "d");
    EXPECT_EQ(Send(pipe, DISPATCHER_START_DOC, whole->Data(), 20), 0);
    CloseHandle(pipe);
    EXPECT_TRUE(CallsOf(HandlerCalls(), "OnStartDocA").empty());
    EXPECT_NE(dispatcher.Messages().find("another version"), std::string::npos) << dispatcher.Messages();
}

TEST_F(DispatcherProcessTest, AFileOutsideTheJobFilesIsNeverHandedOverForDeletion) {
    DispatcherProcess dispatcher = Start({});
    HANDLE pipe = OpenDispatcherPipe();
    ASSERT_NE(pipe, nullptr) << dispatcher.Messages();
    std::string victim = machine.Root() + "/important.txt";
    TestMachine::WriteFile(victim, "keep me");
    EXPECT_EQ(SendStart(pipe, *StartRecord(5, "x")), 1);
    EXPECT_EQ(SendEnd(pipe, 5, orv::ToWindowsPath(victim), 1), 0);
    CloseHandle(pipe);
    ASSERT_TRUE(WaitForCall("OnAbortDocA"));
    EXPECT_TRUE(CallsOf(HandlerCalls(), "OnEndDocA").empty());
    EXPECT_EQ(TestMachine::ReadFile(victim), "keep me");
}

TEST_F(DispatcherProcessTest, PipeAnswersJobFileAndHiveRequests) {
    DispatcherProcess dispatcher = Start({});
    HANDLE pipe = OpenDispatcherPipe();
    ASSERT_NE(pipe, nullptr) << dispatcher.Messages();
    for (DWORD code : {200u, 200u, 201u}) {
        BYTE reply[600] = {};
        DWORD replied = 0;
        ASSERT_TRUE(PipeTransact(pipe, code, nullptr, 0, reply, sizeof reply, &replied));
        ASSERT_GE(replied, 2u);
        ASSERT_EQ(replied % 2, 0u);
        std::u16string text;
        for (DWORD i = 0; i + 1 < replied; i += 2) text.push_back(char16_t(reply[i] | reply[i + 1] << 8));
        ASSERT_EQ(text.back(), u'\0');
        text.pop_back();
        ASSERT_FALSE(text.empty());
        if (code == 200) {
            std::string native;
            ASSERT_TRUE(orv::ToNativePath(text, native));
            EXPECT_EQ(TestMachine::ReadFile(native), "");
            EXPECT_NE(orv::WideToUtf8(text).find("\\~OR"), std::string::npos);
        }
    }
    CloseHandle(pipe);
}

TEST_F(DispatcherProcessTest, PipeClosesOnMessagesTooShortOrTooLong) {
    DispatcherProcess dispatcher = Start({});
    for (DWORD size : {3u, 2049u, 5000u}) {
        HANDLE pipe = OpenDispatcherPipe();
        ASSERT_NE(pipe, nullptr) << dispatcher.Messages();
        std::vector<BYTE> message(size, 1);
        DWORD written = 0;
        WriteFile(pipe, message.data(), size, &written, nullptr);
        BYTE reply[8];
        DWORD read = 0;
        EXPECT_FALSE(ReadFile(pipe, reply, sizeof reply, &read, nullptr)) << size;
        EXPECT_EQ(read, 0u);
        CloseHandle(pipe);
    }
    // The server itself goes on.
    HANDLE pipe = OpenDispatcherPipe();
    ASSERT_NE(pipe, nullptr);
    EXPECT_EQ(SendStart(pipe, *StartRecord(1, "after")), 1);
    CloseHandle(pipe);
}

TEST_F(DispatcherProcessTest, TwoClientsAtOnceAreBothServed) {
    DispatcherProcess dispatcher = Start({});
    HANDLE a = OpenDispatcherPipe(), b = OpenDispatcherPipe();
    ASSERT_NE(a, nullptr) << dispatcher.Messages();
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(SendStart(a, *StartRecord(1, "from a")), 1);
    EXPECT_EQ(SendStart(b, *StartRecord(2, "from b")), 1);
    std::string fa = NewJobFile("a"), fb = NewJobFile("b");
    std::thread ta([&] { EXPECT_EQ(SendEnd(a, 1, fa), 1); });
    std::thread tb([&] { EXPECT_EQ(SendEnd(b, 2, fb), 1); });
    ta.join();
    tb.join();
    CloseHandle(a);
    CloseHandle(b);
    EXPECT_TRUE(WaitForCall("OnEndDocA", 2));
}

// A handler converts while it is called: a program that starts a job meanwhile is
// answered once that conversion ends, before the next job's, not after all of them.
TEST_F(DispatcherProcessTest, AStartIsAnsweredBetweenTwoConversions) {
    // The first job's conversion lasts until a program waits for an answer.
    // References, not a structured binding: clang 14 lets no lambda capture one.
    const std::pair<std::string, std::string> jobs = TwoKeptJobsTheFirstMarked(".hold");
    const std::string &first = jobs.first, &second = jobs.second;
    // Both kept jobs are ready at the start.
    DispatcherProcess dispatcher = Start({"/silent"});
    ASSERT_TRUE(WaitForCall("Holding " + first)) << dispatcher.Messages();
    HANDLE pipe = OpenDispatcherPipe();
    ASSERT_NE(pipe, nullptr) << dispatcher.Messages();
    EXPECT_EQ(SendStart(pipe, *StartRecord(3, "started meanwhile")), 1);
    CloseHandle(pipe);
    // Where a call of a job is in the handler's log (its length when not there).
    std::vector<std::string> calls;
    auto at = [&](const char* call, const char* field, const std::string& value) {
        for (size_t i = 0; i < calls.size(); ++i)
            if (calls[i].rfind(std::string(call) + " ", 0) == 0 && Field(calls[i], field) == value) return i;
        return calls.size();
    };
    ASSERT_TRUE(WaitUntil([&] { return calls = HandlerCalls(), at("OnEndDocA", "spool", second) < calls.size(); },
                          "the second job's end"))
        << dispatcher.Messages();
    const size_t started = at("OnStartDocA", "doc", "started meanwhile");
    EXPECT_LT(at("OnEndDocA", "spool", first), started) << ::testing::PrintToString(calls);
    EXPECT_LT(started, at("OnEndDocA", "spool", second))
        << "the start waited for the next job's conversion: " << ::testing::PrintToString(calls);
}

// A handler that serves sent messages while it converts may meet a wake-up among them:
// the next job is not converted inside the first one's call, but after it.
TEST_F(DispatcherProcessTest, AWakeUpDuringAConversionLeavesTheNextJobForLater) {
    // References, not a structured binding: clang 14 lets no lambda capture one.
    const std::pair<std::string, std::string> jobs = TwoKeptJobsTheFirstMarked(".serve");
    const std::string &first = jobs.first, &second = jobs.second;
    DispatcherProcess dispatcher = Start({"/silent"});
    ASSERT_TRUE(WaitForCall("Serving " + first)) << dispatcher.Messages();
    EXPECT_EQ(WakeDispatcher(), 1);
    ASSERT_TRUE(WaitForCall("OnEndDocA", 2)) << dispatcher.Messages();
    const std::vector<std::string> calls = HandlerCalls();
    auto at = [&](const std::string& prefix) {
        return std::find_if(calls.begin(), calls.end(), [&](const auto& c) { return c.rfind(prefix, 0) == 0; });
    };
    const auto secondEnd = std::find_if(calls.begin(), calls.end(), [&](const auto& c) {
        return c.rfind("OnEndDocA ", 0) == 0 && Field(c, "spool") == second;
    });
    EXPECT_LT(at("Served " + first), secondEnd)
        << "the second job was converted inside the first one's call: " << ::testing::PrintToString(calls);
}

// A document window's loop runs the dispatcher's ready timer: the next job is handed over
// inside that call, as a job joins an open window (a wake-up sent from another thread
// waits, above; this one is the window's own).
TEST_F(DispatcherProcessTest, TheNextJobIsHandedOverInsideAHandlersLoop) {
    // References, not a structured binding: clang 14 lets no lambda capture one.
    const std::pair<std::string, std::string> jobs = TwoKeptJobsTheFirstMarked(".pump");
    const std::string &first = jobs.first, &second = jobs.second;
    DispatcherProcess dispatcher = Start({"/silent"});
    ASSERT_TRUE(WaitForCall("Pumped " + first)) << dispatcher.Messages();
    const std::vector<std::string> calls = HandlerCalls();
    const auto pumped = std::find(calls.begin(), calls.end(), "Pumped " + first);
    const auto nested = std::find_if(calls.begin(), pumped, [&](const std::string& c) {
        return c.rfind("OnEndDocA ", 0) == 0 && Field(c, "spool") == second;
    });
    EXPECT_NE(nested, pumped) << "the next job waited for the loop's end: " << ::testing::PrintToString(calls);
}

TEST_F(DispatcherProcessTest, AnotherUsersClientIsRefused) {
    if (geteuid() != 0) GTEST_SKIP() << "skipped: dropping to another user needs root";
    DispatcherProcess dispatcher = Start({});
    HANDLE pipe = OpenDispatcherPipe();
    ASSERT_NE(pipe, nullptr) << dispatcher.Messages();
    CloseHandle(pipe);
    char name[256];
    DispatcherPipeName(ORV_DISPATCHER_PIPE, 1, name, 256);
    pid_t child = fork();
    if (child == 0) {
        if (setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
        HANDLE other = CreateFileA(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        if (other == INVALID_HANDLE_VALUE) _exit(0);
        int result = 0;
        _exit(PipeRequest(other, 200, nullptr, 0, &result) ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// A housekeeping-only start with old jobs to queue does not become a second dispatcher
// beside the running one, which "/kill" would then not see.
TEST_F(DispatcherProcessTest, RunonceBesideARunningDispatcherStaysHousekeepingOnly) {
    InstallProductPrinter();
    DispatcherProcess running = Start({});
    HANDLE pipe = OpenDispatcherPipe();
    ASSERT_NE(pipe, nullptr) << running.Messages();
    CloseHandle(pipe);
    std::string old = NewJobFile("old");
    {
        CTempFileList list;
        list.Add(old.c_str(), 1, FALSE, TRUE);
    }
    int code = -2;
    RunToEnd({"/runonce", "/silent"}, 1, &code);
    EXPECT_NE(code, -1);
    EXPECT_TRUE(CallsOf(HandlerCalls(), "OnStartDocA").empty());
    CTempFileList list;
    EXPECT_EQ(list.CountExisting(), 1);  // left for the next start that becomes the dispatcher
    EXPECT_NE(RunToEnd({"/kill"}).find("stopped"), std::string::npos);
    EXPECT_GE(running.Wait(), 0) << "the dispatcher did not end after /kill; its messages:\n" << running.Messages();
}

// A printer marked in "PublishSettings" is published by the running dispatcher's watcher,
// which marks it done.
TEST_F(DispatcherProcessTest, TheWatcherPublishesMarkedPrinters) {
    InstallProductPrinter();
    DispatcherProcess dispatcher = Start({});
    HANDLE pipe = OpenDispatcherPipe();
    ASSERT_NE(pipe, nullptr) << dispatcher.Messages();
    CloseHandle(pipe);
    CRegistryKey key;
    ASSERT_TRUE(key.Create(HKEY_CURRENT_USER, "%s\\PublishSettings", ORV_PRODUCT_KEY_PATH));
    // The start marked every product printer and published it.
    EXPECT_EQ(key.GetDword(Identity().printerName, 7), 0u);
    // Marked again now and then: a change made before the watcher asked to be told is not
    // told.
    DWORD marks = 0;
    auto lastMark = std::chrono::steady_clock::now() - std::chrono::seconds(1);
    EXPECT_TRUE(WaitUntil(
        [&] {
            if (std::chrono::steady_clock::now() - lastMark >= std::chrono::seconds(1)) {
                CRegistryKey mark;
                if (!mark.OpenWrite(HKEY_CURRENT_USER, "%s\\PublishSettings", ORV_PRODUCT_KEY_PATH)) return false;
                mark.SetDword(Identity().printerName, ++marks);
                lastMark = std::chrono::steady_clock::now();
            }
            CRegistryKey read;
            return read.OpenRead(HKEY_CURRENT_USER, "%s\\PublishSettings", ORV_PRODUCT_KEY_PATH) &&
                   read.GetDword(Identity().printerName, 7) == 0;
        },
        "the watcher to publish the marked printer"));
}

// The silent switch is the starting user's own.
TEST_F(DispatcherProcessTest, SilentIsWrittenForTheUserOnly) {
    DispatcherProcess dispatcher = Start({"/silent"});
    HANDLE pipe = OpenDispatcherPipe();
    ASSERT_NE(pipe, nullptr) << dispatcher.Messages();
    CloseHandle(pipe);
    CRegistryKey user, machine;
    ASSERT_TRUE(user.OpenRead(HKEY_CURRENT_USER, "%s", ORV_PRODUCT_KEY_PATH));
    EXPECT_EQ(user.GetDword("Silent", 7), 1u);
    if (machine.OpenRead(HKEY_LOCAL_MACHINE, "%s", ORV_PRODUCT_KEY_PATH)) {
        EXPECT_FALSE(machine.ValueExists("Silent"));
    }
}

// Jobs of "TempFiles" left by an earlier session are printed again in their order.
TEST_F(DispatcherProcessTest, StartRecoversTheJobsOfAnEarlierSession) {
    InstallProductPrinter();
    std::string a = NewJobFile("a"), b = NewJobFile("b"), gone = NewJobFile("c");
    {
        CTempFileList list;
        list.Add(b.c_str(), 2, TRUE, TRUE);
        list.Add(a.c_str(), 1, FALSE, FALSE);
        list.Add(gone.c_str(), 3, TRUE, TRUE);
    }
    DeleteFileA(gone.c_str());
    DispatcherProcess dispatcher = Start({"/silent"});
    ASSERT_TRUE(WaitForCall("OnEndDocA", 2)) << dispatcher.Messages();
    auto ends = CallsOf(HandlerCalls(), "OnEndDocA");
    ASSERT_EQ(ends.size(), 2u);
    EXPECT_EQ(Field(ends[0], "spool"), a);
    EXPECT_EQ(Field(ends[0], "end"), "0");
    EXPECT_EQ(Field(ends[0], "delete"), "0");
    EXPECT_EQ(Field(ends[1], "spool"), b);
    EXPECT_EQ(Field(ends[1], "end"), "1");
    EXPECT_EQ(Field(ends[1], "delete"), "1");
    // The test handler leaves the job's file: it stays listed; the file read by name is not
    // the list's, and the missing one is forgotten.
    CTempFileList list;
    EXPECT_FALSE(list.ValueExists(a.c_str()));
    EXPECT_TRUE(list.ValueExists(b.c_str()));
    EXPECT_FALSE(list.ValueExists(gone.c_str()));
}

// A registry database deleted, or cut to nothing, since it was made is told by the next
// start, once, even when another program met the loss first; the jobs the lost list kept
// are offered again, not taken for abandoned.
class LostRegistryTest : public DispatcherProcessTest, public ::testing::WithParamInterface<bool> {};

TEST_P(LostRegistryTest, ALostRegistryIsToldAtTheNextStart) {
    const bool cut = GetParam();
    auto touchRegistry = [] {
        ::testing::internal::CaptureStderr();
        CRegistryKey key;
        EXPECT_TRUE(key.Create(HKEY_CURRENT_USER, "Software\\Touched"));
        return ::testing::internal::GetCapturedStderr();
    };
    touchRegistry();
    const std::string kept = NewJobFile("VANE\x01 a whole job the lost list named");
    const std::string database = machine.Root() + "/registry.db";
    if (cut) ASSERT_EQ(truncate(database.c_str(), 0), 0);
    else
        for (const char* file : {"", "-wal", "-shm"}) unlink((database + file).c_str());
    const std::string how = cut ? " holds none of the registry's tables" : " was deleted";
    EXPECT_NE(touchRegistry().find(how), std::string::npos) << "this program met the loss first";
    InstallProductPrinter();
    DispatcherProcess dispatcher = Start({});
    HANDLE pipe = OpenDispatcherPipe();
    ASSERT_NE(pipe, nullptr) << dispatcher.Messages();
    CloseHandle(pipe);
    const std::string said = dispatcher.Messages();
    EXPECT_NE(said.find(database + how), std::string::npos) << said;
    EXPECT_EQ(said.find("internal error"), std::string::npos) << "a loss is no fault of the program: " << said;
    ASSERT_TRUE(WaitForCall("OnEndDocA", 1)) << dispatcher.Messages();
    EXPECT_EQ(Field(CallsOf(HandlerCalls(), "OnEndDocA")[0], "spool"), kept);
    EXPECT_NE(RunToEnd({"/kill"}).find("stopped"), std::string::npos);
    EXPECT_GE(dispatcher.Wait(), 0) << dispatcher.Messages();
    DispatcherProcess again = Start({});
    pipe = OpenDispatcherPipe();
    ASSERT_NE(pipe, nullptr) << again.Messages();
    CloseHandle(pipe);
    EXPECT_EQ(again.Messages().find(how), std::string::npos) << "told once: " << again.Messages();
}

INSTANTIATE_TEST_SUITE_P(DeletedOrCut, LostRegistryTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "CutToNothing" : "Deleted"; });

// A running dispatcher offers the jobs kept meanwhile when the user prints again; a job
// it has in hand is not offered twice.
TEST_F(DispatcherProcessTest, APrintOffersTheJobsKeptMeanwhile) {
    InstallProductPrinter();
    DispatcherProcess dispatcher = Start({"/silent"});
    HANDLE pipe = OpenDispatcherPipe();
    ASSERT_NE(pipe, nullptr) << dispatcher.Messages();
    ASSERT_EQ(SendStart(pipe, *StartRecord(1, "busy1000000 first")), 1);
    const std::string busy = NewJobFile("busy"), kept = NewJobFile("kept");
    ASSERT_EQ(SendEnd(pipe, 1, busy), 1);
    CTempFileList().Add(kept.c_str(), 0, TRUE, TRUE);  // as a handler keeps a job it could not convert
    ASSERT_EQ(SendStart(pipe, *StartRecord(2, "second")), 1);
    CloseHandle(pipe);
    ASSERT_TRUE(WaitForCall("OnStartDocA", 3)) << "the kept job was not offered: " << dispatcher.Messages();
    auto starts = CallsOf(HandlerCalls(), "OnStartDocA");
    int offered = 0;
    for (const auto& line : starts) {
        EXPECT_NE(Field(line, "doc"), busy) << "a job in hand offered again";
        offered += Field(line, "doc") == kept;
    }
    EXPECT_EQ(offered, 1);
}

// A dispatcher killed after it accepted a job, before its handler was done: the job is
// offered by the next start, also by one that a print makes (minimal housekeeping).
TEST_F(DispatcherProcessTest, AJobAcceptedByAKilledDispatcherIsOfferedByTheNextStart) {
    InstallProductPrinter();
    DispatcherProcess first = Start({"/silent"});
    HANDLE pipe = OpenDispatcherPipe();
    ASSERT_NE(pipe, nullptr) << first.Messages();
    // A handler that stays busy with the job: the kill comes before it is done.
    ASSERT_EQ(SendStart(pipe, *StartRecord(7, "busy1000000 report")), 1);
    const std::string job = NewJobFile("job");
    ASSERT_EQ(SendEnd(pipe, 7, job), 1);
    CloseHandle(pipe);
    ASSERT_TRUE(CTempFileList().ValueExists(job.c_str())) << "listed once accepted";
    ASSERT_TRUE(WaitForCall("OnEndDocA")) << first.Messages();
    kill(first.pid, SIGKILL);
    ASSERT_GE(first.Wait(60000), 0) << "the killed dispatcher did not end";
    // The killed one asked its busy handler again every few milliseconds: only a call after
    // its end is the next start's.
    const int byTheKilled = static_cast<int>(CallsOf(HandlerCalls(), "OnEndDocA").size());

    DispatcherProcess second = Start({"/housekeeping=minimal", "/silent"});
    if (!WaitForCall("OnEndDocA", byTheKilled + 1)) {
        // A silent start says nothing itself: whether it still runs and what the handler saw
        // tell a start that ended from one that hangs or never took the job.
        std::string calls;
        for (const auto& line : HandlerCalls()) calls += "  " + line + "\n";
        const int code = second.Wait(0);
        FAIL() << "the next start did not offer the job; it "
               << (code < 0 ? "still runs" : "has ended with exit code " + std::to_string(code))
               << "; the handler's calls:\n"
               << calls << "its messages: " << second.Messages();
    }
    auto ends = CallsOf(HandlerCalls(), "OnEndDocA");
    EXPECT_EQ(Field(ends.back(), "spool"), job);
    EXPECT_EQ(Field(ends.back(), "delete"), "1");
    EXPECT_TRUE(CTempFileList().ValueExists(job.c_str())) << "listed until its file is consumed";
}

}  // namespace
}  // namespace orv::test
