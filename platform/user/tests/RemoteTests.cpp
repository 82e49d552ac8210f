// FindWindow and SendMessage to a window of another process of this user and session.
#include <win/error.h>
#include <win/file.h>
#include <win/codepage.h>
#include <win/sync.h>
#include <win/process.h>
#include <win/security.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "TestMachine.h"
#include "Waiting.h"
#include "UserTestSupport.h"

namespace {

// The other process: a window that answers WM_COPYDATA with the sum of the bytes it got
// plus the data's tag, and ends when it is closed.
LRESULT CALLBACK RemoteProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // The answer packs three facts into one number: tag times 1000, plus the bytes, plus 1000000
    // when wParam is no window here. Tag 7 with bytes 1, 2, 3 and 255 from a foreign window gives
    // 7000 + 261 + 1000000 = 1007261.
    if (message == WM_COPYDATA) {
        auto* copy = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
        LRESULT sum = static_cast<LRESULT>(copy->dwData) * 1000;
        // Read as unsigned, so 0xFF adds 255 and not -1. With a count of 0 the loop never touches
        // the pointer, which may then be null.
        for (DWORD i = 0; i < copy->cbData; ++i) sum += static_cast<const unsigned char*>(copy->lpData)[i];
        return sum + (IsWindow(reinterpret_cast<HWND>(wParam)) ? 0 : 1) * 1000000;
    }
    if (message == WM_USER + 7) return static_cast<LRESULT>(wParam + lParam);
    if (message == WM_USER + 8 || message == WM_USER + 9) {
        // Works (the processor busy) or waits for wParam ms before it answers.
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(wParam);
        // WM_USER + 8 spins and uses up processor time; WM_USER + 9 sleeps in 50 ms pieces and
        // uses hardly any. That difference is what lets a sender tell a working receiver from an
        // idle one.
        while (std::chrono::steady_clock::now() < end)
            if (message == WM_USER + 9) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return 1;
    }
    // Closing the window leads through DefWindowProcW to WM_DESTROY; the quit posted here ends the
    // loop, and the process exits with 0.
    if (message == WM_DESTROY) PostQuitMessage(0);
    return DefWindowProcW(window, message, wParam, lParam);
}

int PlayWindowOwner(const std::string& role, const std::vector<std::string>& arguments) {
    // -1 marks a role that belongs to another player, while 2 reports that the window could not be
    // created.
    if (role != "window-owner") return -1;
    WNDCLASSW wc{};
    wc.lpfnWndProc = RemoteProc;
    wc.lpszClassName = u"OrvRemoteTest";
    RegisterClassW(&wc);
    std::u16string title = orv::Utf8ToWide(arguments.empty() ? "remote" : arguments[0]);
    HWND window = CreateWindowExW(0, u"OrvRemoteTest", title.c_str(), WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr,
                                  nullptr, nullptr, nullptr);
    if (!window) return 2;
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
    return 0;
}

// Registered during static initialisation, so the role is known before main runs in the started
// copy.
const bool g_windowOwnerRoles = orv::test::RegisterRolePlayer(PlayWindowOwner);

class RemoteWindowTest : public orv::test::UserTest {
protected:
    // Starts a window owner whose window has the title; the window, or null.
    HWND StartOwner(const char* title, HANDLE* process) {
        // The caller gets the process handle through the pointer and has to close it. Null means
        // the copy did not start or its window did not appear in time.
        if (!orv::test::StartCopy(machine, "window-owner", title, process)) return nullptr;
        const std::u16string name = orv::Utf8ToWide(title);
        HWND remote = nullptr;
        orv::test::WaitUntil([&] { return (remote = FindWindowW(u"OrvRemoteTest", name.c_str())) != nullptr; },
                             "the other process's window");
        return remote;
    }
    orv::test::TestMachine machine;
};

}  // namespace

TEST_F(RemoteWindowTest, FindWindowAndWmCopyDataReachAWindowOfAnotherProcess) {
    HANDLE process = nullptr;
    ASSERT_TRUE(orv::test::StartCopy(machine, "window-owner", "orv-remote-window", &process));
    HWND remote = nullptr;
    for (int i = 0; i < 1000 && !remote; ++i) {
        remote = FindWindowW(u"OrvRemoteTest", u"orv-remote-window");
        if (!remote) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_NE(remote, nullptr) << "the other process's window was never found";
    // The class exists in the other process but the title does not, so a match on the class alone
    // must not be enough.
    EXPECT_EQ(FindWindowW(u"OrvRemoteTest", u"no such title"), nullptr);
    DWORD pid = 0;
    GetWindowThreadProcessId(remote, &pid);
    // Proves that the window found really belongs to the other process and the sends below have to
    // cross over.
    EXPECT_NE(pid, GetCurrentProcessId());

    HWND me = Top(0, 0, 50, 50);
    const char data[] = "\x01\x02\x03\xFF";
    // The count is 4 although the literal also has a terminating zero. A fifth byte of zero would
    // not change the sum, but 0xFF at the end shows that the last counted byte arrives.
    COPYDATASTRUCT copy{7, 4, const_cast<char*>(data)};
    EXPECT_EQ(SendMessageW(remote, WM_COPYDATA, reinterpret_cast<WPARAM>(me), reinterpret_cast<LPARAM>(&copy)),
              7000 + 1 + 2 + 3 + 255 + 1000000)
        << "the data arrives whole; the sender's window is only a handle there";
    COPYDATASTRUCT empty{3, 0, nullptr};
    // No data and no sender: 3 * 1000, nothing added by the loop, and 1000000 because a null
    // handle is no window.
    EXPECT_EQ(SendMessageW(remote, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&empty)), 3000 + 1000000);
    EXPECT_EQ(SendMessageW(remote, WM_USER + 7, 40, 2), 42) << "a message without pointers goes as it is";
    char16_t text[8] = u"x";
    // WM_SETTEXT could also return 0 by itself, so the error code is what shows the refusal, and
    // it must be cleared first.
    SetLastError(0);
    EXPECT_EQ(SendMessageW(remote, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text)), 0) << "a pointer cannot cross";
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));

    // The loop ends by the normal path, so the exit code checked below must be 0.
    SendMessageW(remote, WM_CLOSE, 0, 0);
    ASSERT_EQ(WaitForSingleObject(process, orv::test::kPatienceMs), WAIT_OBJECT_0);
    DWORD code = 99;
    GetExitCodeProcess(process, &code);
    EXPECT_EQ(code, 0u);
    CloseHandle(process);
    // A living receiver would answer 2, so 0 shows that the send to the vanished window failed and
    // did not hang.
    EXPECT_EQ(SendMessageW(remote, WM_USER + 7, 1, 1), 0) << "the process is gone";
}

TEST_F(RemoteWindowTest, TheSocketOfAKilledProcessIsRemovedByTheNextSearch) {
    HANDLE process = nullptr;
    ASSERT_TRUE(orv::test::StartCopy(machine, "window-owner", "orv-killed-window", &process));
    HWND remote = nullptr;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!remote && std::chrono::steady_clock::now() < deadline) {
        remote = FindWindowW(u"OrvRemoteTest", u"orv-killed-window");
        if (!remote) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_NE(remote, nullptr) << "the other process's window was never found";
    DWORD pid = 0;
    GetWindowThreadProcessId(remote, &pid);
    // The path is built from the user id, the session and the owner's process id, so the id must
    // be read while the window still exists. It has to match the name the window code gives its
    // sockets.
    const std::string socket = machine.Root() + "/run/pipes-" + std::to_string(getuid()) + "/orv2-windows-" +
                               std::to_string(orv::SessionId()) + "-" + std::to_string(pid);
    // Termination gives the process no chance to tidy up, which leaves the stale socket this test
    // needs.
    ASSERT_TRUE(TerminateProcess(process, 1));
    ASSERT_EQ(WaitForSingleObject(process, 60000), WAIT_OBJECT_0) << "the killed process did not end";
    CloseHandle(process);
    ASSERT_TRUE(std::filesystem::exists(socket)) << "a killed process cannot remove its socket";
    // This one search must do two things: find no window, and delete the dead process's socket on
    // the way.
    EXPECT_EQ(FindWindowW(u"OrvRemoteTest", u"orv-killed-window"), nullptr);
    EXPECT_FALSE(std::filesystem::exists(socket));
}

// A send that waives its time-out for a receiver that does not hang waits while the other
// process works on the answer, however long; a receiver idle without answering for the
// time-out, or stopped (SIGSTOP), is taken for hung, and the send ends with ERROR_TIMEOUT.
TEST_F(RemoteWindowTest, ASendWaitsWhileTheReceiverWorksAndGivesUpOnAnIdleOrStoppedOne) {
    HANDLE process = nullptr;
    HWND remote = StartOwner("orv-busy-window", &process);
    ASSERT_NE(remote, nullptr) << "the other process's window was never found";
    DWORD pid = 0;
    GetWindowThreadProcessId(remote, &pid);
    // Both messages take the requested time to answer; they differ only in whether the receiver
    // keeps the processor busy meanwhile.
    constexpr UINT kWorks = WM_USER + 8, kWaits = WM_USER + 9;
    constexpr UINT kTimeout = 1000;
    // Sends on a thread of its own, so that a send that never ends fails the test; -1 when
    // the send failed, with its error.
    auto send = [&](UINT message, WPARAM milliseconds, DWORD* error, const std::function<void()>& meanwhile) {
        // done is atomic because the test thread polls it while the sender sets it. The plain
        // variables result and sent are read only after join, when the sender can no longer write
        // them.
        std::atomic<bool> done{false};
        DWORD_PTR result = 0;
        LRESULT sent = 0;
        std::thread sender([&] {
            // The last error belongs to the thread that made the call, so it has to be fetched on
            // the sender's thread too.
            sent = SendMessageTimeoutW(remote, message, milliseconds, 0, SMTO_NOTIMEOUTIFNOTHUNG, kTimeout, &result);
            *error = GetLastError();
            done = true;
        });
        // Runs on the test's thread while the send is under way, so it can act on the receiver in
        // the middle of its work.
        if (meanwhile) meanwhile();
        const bool ended = orv::test::WaitUntil([&] { return done.load(); }, "the send's end");
        EXPECT_TRUE(ended) << "the send did not end";
        // Killing the receiver makes a stuck send end. Otherwise join would block for ever, and
        // the failure would show up as a hanging test.
        if (!ended) kill(static_cast<pid_t>(pid), SIGKILL);
        sender.join();
        return sent ? static_cast<LRESULT>(result) : -1;
    };
    DWORD error = 0;
    // Three seconds of work against a time-out of one: the answer 1 can come back only if the
    // time-out is waived for a busy receiver.
    EXPECT_EQ(send(kWorks, 3 * kTimeout, &error, {}), 1)
        << "a receiver that works was given up after " << kTimeout << " ms: error " << error;
    EXPECT_EQ(send(kWaits, 3 * kTimeout, &error, {}), -1) << "a receiver that waits without answering was waited for";
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_TIMEOUT));
    // The wait given up ends in the receiver before the next message is served.
    EXPECT_EQ(SendMessageW(remote, WM_USER + 7, 1, 1), 2);
    // Stopped while it works: a minute's work would otherwise be waited for.
    auto stopOnceItWorks = [&] {
        orv::ProcessActivity activity;
        EXPECT_TRUE(orv::test::WaitUntil([&] { return orv::GetProcessActivity(pid, &activity); }, "the receiver"));
        const ULONGLONG start = activity.cpuMilliseconds;
        // More than 100 ms of new processor time shows that the receiver is in its busy loop.
        // Stopping it earlier might catch it before it had taken up the message.
        EXPECT_TRUE(orv::test::WaitUntil(
            [&] { return orv::GetProcessActivity(pid, &activity) && activity.cpuMilliseconds > start + 100; },
            "the receiver's work"));
        kill(static_cast<pid_t>(pid), SIGSTOP);
    };
    // The receiver was asked for 60 seconds of work, but stopped it gains no processor time, so it
    // must count as hung although its last state was busy.
    EXPECT_EQ(send(kWorks, 60000, &error, stopOnceItWorks), -1) << "a stopped receiver was waited for";
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_TIMEOUT));
    // SIGKILL comes before SIGCONT, so the stopped process is already due to die when it is
    // continued and cannot go back to its minute of work.
    kill(static_cast<pid_t>(pid), SIGKILL);
    kill(static_cast<pid_t>(pid), SIGCONT);
    ASSERT_EQ(WaitForSingleObject(process, orv::test::kPatienceMs), WAIT_OBJECT_0);
    CloseHandle(process);
}
