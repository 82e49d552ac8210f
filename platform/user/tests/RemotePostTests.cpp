// PostMessage to a window of another process of this user and session.
#include <win/error.h>
#include <win/file.h>
#include <win/codepage.h>
#include <win/sync.h>
#include <win/process.h>
#include <string>
#include <thread>

#include "TestMachine.h"
#include "Waiting.h"
#include "UserTestSupport.h"

namespace {

// The other process: a window whose loop ends with the code of the WM_QUIT it gets; a
// WM_USER + 8 posted to it asks it to quit with wParam.
LRESULT CALLBACK QuitProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // The posted wParam becomes the exit code: 9 ends the loop with WM_QUIT carrying 9, and the
    // process returns 9.
    if (message == WM_USER + 8) PostQuitMessage(static_cast<int>(wParam));
    return DefWindowProcW(window, message, wParam, lParam);
}

int PlayQuitOwner(const std::string& role, const std::vector<std::string>& arguments) {
    // -1 says the role is not this player's. The other results are 2 when the window cannot be
    // created and 3 when the loop ends without WM_QUIT.
    if (role != "quit-owner") return -1;
    WNDCLASSW wc{};
    wc.lpfnWndProc = QuitProc;
    wc.lpszClassName = u"OrvRemotePostTest";
    RegisterClassW(&wc);
    std::u16string title = orv::Utf8ToWide(arguments.empty() ? "remote" : arguments[0]);
    if (!CreateWindowExW(0, u"OrvRemotePostTest", title.c_str(), WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr,
                         nullptr, nullptr, nullptr))
        return 2;
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
    return msg.message == WM_QUIT ? static_cast<int>(msg.wParam) : 3;
}

// The initialiser registers the role before main runs, so a started copy of this program already
// knows it.
const bool g_quitOwnerRoles = orv::test::RegisterRolePlayer(PlayQuitOwner);

class RemotePostTest : public orv::test::UserTest {
protected:
    orv::test::TestMachine machine;
};

}  // namespace

TEST_F(RemotePostTest, PostedMessagesReachAWindowOfAnotherProcess) {
    struct Case {
        UINT message;
        WPARAM wParam;
        DWORD exitCode;
    };
    // WM_QUIT ends the other loop at once; a plain message is dispatched there first.
    const Case cases[] = {{WM_QUIT, 7, 7}, {WM_USER + 8, 9, 9}};
    for (const Case& c : cases) {
        // The message number makes the title different in each round, so the second search cannot
        // find the first round's window.
        const std::string title = "orv-remote-post-" + std::to_string(c.message);
        HANDLE process = nullptr;
        ASSERT_TRUE(orv::test::StartCopy(machine, "quit-owner", title, &process));
        std::u16string wideTitle = orv::Utf8ToWide(title);
        HWND remote = nullptr;
        // The other process needs time to create its window: up to 1000 tries 10 ms apart, so at
        // least ten seconds before giving up.
        for (int i = 0; i < 1000 && !remote; ++i) {
            remote = FindWindowW(u"OrvRemotePostTest", wideTitle.c_str());
            if (!remote) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ASSERT_NE(remote, nullptr) << "the other process's window was never found";
        char16_t text[4] = u"x";
        SetLastError(0);
        // The text's address means something only in this process, so the message must be refused
        // here and not delivered with a useless pointer.
        EXPECT_FALSE(PostMessageW(remote, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text))) << "a pointer cannot cross";
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
        EXPECT_TRUE(PostMessageW(remote, c.message, c.wParam, 0)) << c.message << " error " << GetLastError();
        ASSERT_EQ(WaitForSingleObject(process, orv::test::kPatienceMs), WAIT_OBJECT_0) << c.message;
        // 99 is neither expected code, so a failed GetExitCodeProcess cannot pass for success.
        DWORD code = 99;
        GetExitCodeProcess(process, &code);
        EXPECT_EQ(code, c.exitCode) << c.message;
        CloseHandle(process);
        SetLastError(0);
        // The handle outlives its window. Posting to it must fail with an error, not report
        // success for a message nobody will get.
        EXPECT_FALSE(PostMessageW(remote, WM_USER + 8, 1, 0)) << "the process is gone";
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
    }
}
