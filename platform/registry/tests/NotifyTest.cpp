// Change notification of keys, with the changes made by another process of the machine.
#include <win/error.h>
#include <win/file.h>
#include <win/registry.h>
#include <win/sync.h>
#include <win/process.h>

#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "TestMachine.h"
#include "Waiting.h"

namespace {

LSTATUS SetDword(HKEY key, const char* name, DWORD value) {
    return RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
}

// The other process: makes one change to a key, then sets a value on the probe key.
int PlayChanger(const std::string& role, const std::vector<std::string>& arguments) {
    if (role != "registry-changer" || arguments.size() != 3) return -1;
    const std::string& path = arguments[0];
    const std::string& change = arguments[1];
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS) return 2;
    LSTATUS rc = ERROR_INVALID_FUNCTION;
    HKEY sub = nullptr;
    if (change == "value") rc = SetDword(key, "Marked", 1);
    if (change == "subkey") rc = RegCreateKeyExA(key, "New", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &sub, nullptr);
    if (change == "subvalue" && RegOpenKeyExA(key, "Sub", 0, KEY_ALL_ACCESS, &sub) == ERROR_SUCCESS)
        rc = SetDword(sub, "Deep", 1);
    if (change == "delete" && RegDeleteKeyA(key, "Sub") == ERROR_SUCCESS) rc = RegDeleteKeyA(HKEY_LOCAL_MACHINE, path.c_str());
    if (sub) RegCloseKey(sub);
    RegCloseKey(key);
    if (rc != ERROR_SUCCESS) return 3;
    HKEY probe = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, arguments[2].c_str(), 0, KEY_ALL_ACCESS, &probe) != ERROR_SUCCESS) return 4;
    // A value of its own, so that the probe's data changes whoever ran before.
    rc = SetDword(probe, "Done", GetCurrentProcessId());
    RegCloseKey(probe);
    return rc == ERROR_SUCCESS ? 0 : 5;
}

size_t ThreadCount() {
    size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) ++count;
    return count;
}

size_t g_threadsBeforeRequest = 0;

// Registered before the request, so it runs at exit after the registry's own exit work
// and before the static objects made so far (the machine root's name among them) go. A
// joined thread may leave the task list a moment after the join.
void CheckNoThreadOutlivesTheExit() {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (ThreadCount() != g_threadsBeforeRequest)
        if (std::chrono::steady_clock::now() > deadline) _exit(5);
        else std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// The other process: ends through exit() with a request pending.
int PlayExiter(const std::string& role, const std::vector<std::string>&) {
    if (role != "registry-exiter") return -1;
    HKEY key = nullptr;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Software\\Exiting", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                        nullptr) != ERROR_SUCCESS)
        return 2;
    HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (!event) return 3;
    g_threadsBeforeRequest = ThreadCount();
    std::atexit(CheckNoThreadOutlivesTheExit);
    if (RegNotifyChangeKeyValue(key, TRUE, REG_NOTIFY_CHANGE_LAST_SET, event, TRUE) != ERROR_SUCCESS) return 4;
    std::exit(0);
}

const bool g_notifyRoles = orv::test::RegisterRolePlayer(PlayChanger) && orv::test::RegisterRolePlayer(PlayExiter);

class RegistryNotifyTest : public ::testing::Test {
protected:
    HKEY Create(const std::string& path) {
        HKEY key = nullptr;
        EXPECT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                                                 nullptr, &key, nullptr));
        return key;
    }
    // Runs the change in another process and waits until the probe key's own
    // notification has come: by then the change before it has been looked at as well.
    void ChangeElsewhere(const std::string& path, const std::string& change) {
        const std::string probePath = path + " probe";
        HKEY probe = Create(probePath);
        HANDLE probed = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        ASSERT_EQ(ERROR_SUCCESS, RegNotifyChangeKeyValue(probe, FALSE, REG_NOTIFY_CHANGE_LAST_SET, probed, TRUE));
        HANDLE process = nullptr;
        ASSERT_TRUE(orv::test::StartCopy(machine, "registry-changer",
                                         "\"" + path + "\" " + change + " \"" + probePath + "\"", &process));
        ASSERT_EQ(WaitForSingleObject(process, 60000), WAIT_OBJECT_0);
        DWORD code = 99;
        GetExitCodeProcess(process, &code);
        CloseHandle(process);
        ASSERT_EQ(code, 0u) << change;
        EXPECT_EQ(WaitForSingleObject(probed, orv::test::kPatienceMs), WAIT_OBJECT_0)
            << "the probe's change was never seen";
        CloseHandle(probed);
        RegCloseKey(probe);
    }

    orv::test::TestMachine machine;
};

TEST_F(RegistryNotifyTest, AChangeByAnotherProcessSetsTheEventWhenItIsWatched) {
    struct Case {
        const char* change;
        DWORD filter;
        BOOL subtree;
        bool fires;
    };
    const Case cases[] = {
        {"value", REG_NOTIFY_CHANGE_LAST_SET, FALSE, true},
        {"value", REG_NOTIFY_CHANGE_NAME, FALSE, false},
        {"subkey", REG_NOTIFY_CHANGE_NAME, FALSE, true},
        {"subkey", REG_NOTIFY_CHANGE_LAST_SET, FALSE, false},
        {"subvalue", REG_NOTIFY_CHANGE_LAST_SET, FALSE, false},
        {"subvalue", REG_NOTIFY_CHANGE_LAST_SET, TRUE, true},
        {"delete", REG_NOTIFY_CHANGE_LAST_SET, FALSE, true},
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::string path = "Software\\Watched\\" + std::to_string(++n);
        HKEY key = Create(path);
        RegCloseKey(Create(path + "\\Sub"));
        HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        ASSERT_EQ(ERROR_SUCCESS, RegNotifyChangeKeyValue(key, c.subtree, c.filter, event, TRUE));
        ChangeElsewhere(path, c.change);
        EXPECT_EQ(WaitForSingleObject(event, 0), c.fires ? WAIT_OBJECT_0 : WAIT_TIMEOUT)
            << c.change << " filter " << c.filter << " subtree " << c.subtree;
        RegCloseKey(key);
        CloseHandle(event);
    }
}

TEST_F(RegistryNotifyTest, AChangeByThisProcessSetsTheEventToo) {
    HKEY key = Create("Software\\Here");
    HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    ASSERT_EQ(ERROR_SUCCESS, RegNotifyChangeKeyValue(key, TRUE, REG_NOTIFY_CHANGE_LAST_SET, event, TRUE));
    HKEY other = Create("Software\\Here");
    ASSERT_EQ(ERROR_SUCCESS, SetDword(other, "Marked", 1));
    RegCloseKey(other);
    EXPECT_EQ(WaitForSingleObject(event, orv::test::kPatienceMs), WAIT_OBJECT_0);
    RegCloseKey(key);
    CloseHandle(event);
}

TEST_F(RegistryNotifyTest, ANotificationIsOneShotAndEndsWithItsHandle) {
    HKEY key = Create("Software\\Once");
    HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    ASSERT_EQ(ERROR_SUCCESS, RegNotifyChangeKeyValue(key, TRUE, REG_NOTIFY_CHANGE_LAST_SET, event, TRUE));
    ChangeElsewhere("Software\\Once", "value");
    ASSERT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
    // Answered once: a further change needs a new request.
    ResetEvent(event);
    RegCloseKey(Create("Software\\Once\\Sub"));
    ChangeElsewhere("Software\\Once", "subvalue");
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
    // A closed handle answers its request at once.
    ASSERT_EQ(ERROR_SUCCESS, RegNotifyChangeKeyValue(key, FALSE, REG_NOTIFY_CHANGE_NAME, event, TRUE));
    RegCloseKey(key);
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);

    // Requests that cannot be watched.
    HKEY reader = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Once", 0, KEY_QUERY_VALUE, &reader));
    EXPECT_EQ(RegNotifyChangeKeyValue(reader, FALSE, REG_NOTIFY_CHANGE_NAME, event, TRUE), ERROR_ACCESS_DENIED);
    RegCloseKey(reader);
    key = Create("Software\\Once");
    EXPECT_EQ(RegNotifyChangeKeyValue(key, FALSE, 0, event, TRUE), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(RegNotifyChangeKeyValue(key, FALSE, REG_NOTIFY_CHANGE_NAME, nullptr, TRUE), ERROR_INVALID_HANDLE);
    RegCloseKey(key);
    CloseHandle(event);
}

// The thread that answers requests ends before exit destroys what it uses: it used to read
// the machine root's name after that was freed.
TEST_F(RegistryNotifyTest, TheNotificationThreadEndsBeforeTheExitDestroysWhatItUses) {
    HANDLE process = nullptr;
    ASSERT_TRUE(orv::test::StartCopy(machine, "registry-exiter", "", &process));
    ASSERT_EQ(WaitForSingleObject(process, orv::test::kPatienceMs), WAIT_OBJECT_0) << "the exiting process did not end";
    DWORD code = 99;
    GetExitCodeProcess(process, &code);
    CloseHandle(process);
    EXPECT_EQ(code, 0u) << "5: a thread still ran 60 s after exit came to the static objects";
}

}  // namespace
