// Several processes writing and reading the same keys at once: each child is this test
// program started again, running only the worker below against the parent's machine root.
#include <spawn.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <win/error.h>
#include <win/file.h>
#include <win/time.h>
#include <win/registry.h>
#include <win/sync.h>
#include <win/process.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "TestMachine.h"
#include "Waiting.h"

// Runs registry calls from several processes against one machine root and checks what they read
// and leave behind. The fixture writes a known value and opens the database file directly, so that
// a test can hold a write lock or remove a row without going through the registry calls. Short
// programs are started by role and answer with an exit code, which StartPrograms turns into
// failures. The heavy writers are this program spawned with two environment variables that give
// each its number and the root. The parent waits for all of them before it counts and rereads
// their keys and values.
extern char** environ;

namespace {

constexpr int kChildren = 4;
constexpr int kRounds = 150;
const char kShared[] = "Software\\Shared";

// A program starting on the machine: it reads a value written before, and the standard
// keys every program relies on. 0 when all were there; else which one was not.
int PlayStartingProgram(const std::string& role, const std::vector<std::string>&) {
    // -1 stands apart from the results 0, 2 and 3: the role belongs to another player.
    if (role != "starting-program") return -1;
    HKEY key = nullptr;
    DWORD n = 0, size = sizeof n;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Before", 0, KEY_READ, &key) != ERROR_SUCCESS ||
        RegQueryValueExA(key, "n", nullptr, nullptr, reinterpret_cast<BYTE*>(&n), &size) != ERROR_SUCCESS || n != 7)
        return 2;
    RegCloseKey(key);
    if (RegOpenKeyExA(HKEY_USERS, ".DEFAULT", 0, KEY_READ, &key) != ERROR_SUCCESS) return 3;
    RegCloseKey(key);
    return 0;
}
// Registered during static initialization, so that a started copy knows the role before its main
// looks for it.
const bool g_startingProgramRoles = orv::test::RegisterRolePlayer(PlayStartingProgram);

// Names both a value and a subkey, and the worker parses it back. The dash keeps pairs apart:
// child 1 in round 11 gives "c1-11", child 11 in round 1 would give "c11-1".
std::string ValueName(int child, int round) { return "c" + std::to_string(child) + "-" + std::to_string(round); }

// Every child writes its own values and subkeys into one shared key and reads its own
// and the others' work back while they write.
TEST(RegistryWorker, Run) {
    // An ordinary run of all tests has no worker number and must not write here.
    const char* index = getenv("ORV_REGISTRY_WORKER");
    if (!index) GTEST_SKIP() << "started only by RegistryConcurrency";
    // Must come before the first registry call, so that the child works in the parent's registry.
    orv::SetMachineRoot(getenv("ORV2_ROOT"));
    int child = atoi(index);
    HKEY shared = nullptr;
    // The children race to make this key; whoever comes later opens the existing one, which is a
    // success too.
    ASSERT_EQ(ERROR_SUCCESS,
              RegCreateKeyExA(HKEY_LOCAL_MACHINE, kShared, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &shared, nullptr));
    for (int round = 0; round < kRounds; ++round) {
        std::string name = ValueName(child, round);
        // Unique as long as kRounds stays below 100000: child 2 in round 7 writes 200007.
        DWORD n = static_cast<DWORD>(child * 100000 + round);
        ASSERT_EQ(ERROR_SUCCESS, RegSetValueExA(shared, name.c_str(), 0, REG_DWORD, reinterpret_cast<BYTE*>(&n), 4));
        HKEY sub = nullptr;
        ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(shared, name.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &sub,
                                                 nullptr));
        // The size counts the terminating zero, so "c2-7" takes 5 bytes; the parent later compares
        // the data as a C string.
        ASSERT_EQ(ERROR_SUCCESS, RegSetValueExA(sub, "", 0, REG_SZ, reinterpret_cast<const BYTE*>(name.c_str()),
                                                static_cast<DWORD>(name.size() + 1)));
        RegCloseKey(sub);
        DWORD back = 0, size = 4;
        ASSERT_EQ(ERROR_SUCCESS,
                  RegQueryValueExA(shared, name.c_str(), nullptr, nullptr, reinterpret_cast<BYTE*>(&back), &size));
        ASSERT_EQ(n, back);
        DWORD subKeys = 0, values = 0;
        ASSERT_EQ(ERROR_SUCCESS, RegQueryInfoKeyA(shared, nullptr, nullptr, nullptr, &subKeys, nullptr, nullptr,
                                                  &values, nullptr, nullptr, nullptr, nullptr));
        // Only a lower bound holds here: this child has written round + 1 values, and the others
        // add an unknown number meanwhile.
        ASSERT_GE(values, static_cast<DWORD>(round + 1));
        // Every value seen while the others write is whole: its data matches its name.
        if (round % 25 == 24) {
            for (DWORD i = 0;; ++i) {
                char valueName[32];
                // Both sizes are set anew for each value, because the call overwrites them with
                // the lengths it found.
                DWORD nameSize = sizeof valueName, data = 0, dataSize = sizeof data;
                LSTATUS rc = RegEnumValueA(shared, i, valueName, &nameSize, nullptr, nullptr,
                                           reinterpret_cast<BYTE*>(&data), &dataSize);
                if (rc == ERROR_NO_MORE_ITEMS) break;
                ASSERT_EQ(ERROR_SUCCESS, rc);
                int c = 0, r = 0;
                ASSERT_EQ(2, sscanf(valueName, "c%d-%d", &c, &r)) << valueName;
                ASSERT_EQ(static_cast<DWORD>(c * 100000 + r), data) << valueName;
            }
        }
        // A temporary key made and removed again by every child under the same name.
        HKEY temp = nullptr;
        ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(shared, "Temp", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &temp,
                                                 nullptr));
        RegCloseKey(temp);
        LSTATUS rc = RegDeleteKeyA(shared, "Temp");
        // Another child may delete the key between this child's create and delete. Since each
        // child deletes after its own last create, no "Temp" is left to disturb the parent's
        // subkey count.
        ASSERT_TRUE(rc == ERROR_SUCCESS || rc == ERROR_FILE_NOT_FOUND) << rc;
    }
    RegCloseKey(shared);
}

class RegistryConcurrency : public orv::test::MachineTest {
protected:
    void SetUp() override {
        orv::UseRealClock();
        HKEY key = nullptr;
        ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Software\\Before", 0, nullptr, 0,
                                                 KEY_ALL_ACCESS, nullptr, &key, nullptr));
        DWORD n = 7;
        ASSERT_EQ(ERROR_SUCCESS, RegSetValueExA(key, "n", 0, REG_DWORD, reinterpret_cast<BYTE*>(&n), sizeof n));
        RegCloseKey(key);
        // Opened after the registry calls above: on a missing file sqlite3_open would make an
        // empty database of its own.
        ASSERT_EQ(SQLITE_OK, sqlite3_open((machine.Root() + "/registry.db").c_str(), &raw_));
    }
    // Runs even when SetUp failed early; closing a null connection does nothing.
    void TearDown() override { sqlite3_close(raw_); }
    void Sql(const char* sql) { ASSERT_EQ(SQLITE_OK, sqlite3_exec(raw_, sql, nullptr, nullptr, nullptr)) << sql; }
    // Starts `count` programs at once; each must end by itself and find what it reads.
    void StartPrograms(int count, const std::string& circumstance) {
        std::vector<void*> processes;
        for (int i = 0; i < count; ++i) {
            void* process = nullptr;
            ASSERT_TRUE(orv::test::StartCopy(machine, "starting-program", "", &process));
            processes.push_back(process);
        }
        // Waiting begins only once all are started, so that their startups can overlap.
        for (void* process : processes) {
            DWORD code = 1;
            if (WaitForSingleObject(process, orv::test::kPatienceMs) != WAIT_OBJECT_0) {
                ADD_FAILURE() << "a program starting " << circumstance << " did not end";
                // Ended by force so that a stuck program does not outlive the test.
                TerminateProcess(process, 1);
            } else if (GetExitCodeProcess(process, &code) && code != 0) {
                ADD_FAILURE() << "a program starting " << circumstance << " missed what it read (" << code << ")";
            }
            CloseHandle(process);
        }
    }
    sqlite3* raw_ = nullptr;
};

TEST_F(RegistryConcurrency, AProgramStartingOnAMadeRegistryWaitsForNoWriter) {
    // IMMEDIATE takes the write lock at once, where a plain BEGIN would wait for the first write.
    // Readers still get through, so a starting program is held up only if it tries to write.
    Sql("BEGIN IMMEDIATE");
    StartPrograms(1, "while another process writes");
    Sql("ROLLBACK");
}

// Programs that meet a standard key missing at once make it, each in its own write, and
// each ends with it.
TEST_F(RegistryConcurrency, ProgramsStartingTogetherEachMakeAMissingStandardKey) {
    Sql("DELETE FROM keys WHERE parent = (SELECT id FROM keys WHERE parent = 0 AND hex(fold) = "
        "'0048004B00450059005F00550053004500520053') AND hex(fold) = '002E00440045004600410055004C0054'");
    // Had the statement matched no row, the programs would find the key in place and the test
    // would prove nothing.
    ASSERT_EQ(1, sqlite3_changes(raw_));
    StartPrograms(4, "on a registry without HKEY_USERS\\.DEFAULT");
}

TEST_F(RegistryConcurrency, ProcessesWritingTogetherLoseNothing) {
    std::vector<pid_t> children;
    for (int child = 0; child < kChildren; ++child) {
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) {
            std::string entry = *e;
            // Inherited entries are dropped first, since getenv could otherwise find an old one
            // before the one added below.
            if (entry.rfind("ORV2_ROOT=", 0) != 0 && entry.rfind("ORV_REGISTRY_WORKER=", 0) != 0)
                env.push_back(entry);
        }
        env.push_back("ORV2_ROOT=" + machine.Root());
        env.push_back("ORV_REGISTRY_WORKER=" + std::to_string(child));
        std::vector<char*> envp;
        // Taken only when env is complete: a later push_back could move the strings and leave
        // these pointers dangling.
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        char exe[4096] = {};
        // readlink writes no terminator; the zeroed buffer and the byte held back supply it.
        ASSERT_GT(readlink("/proc/self/exe", exe, sizeof exe - 1), 0);
        std::string self = exe;
        std::string filter = "--gtest_filter=RegistryWorker.Run";
        char* argv[] = {self.data(), filter.data(), nullptr};
        pid_t pid = 0;
        ASSERT_EQ(0, posix_spawn(&pid, self.c_str(), nullptr, nullptr, argv, envp.data()));
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(pid, waitpid(pid, &status, 0));
        // EXPECT rather than ASSERT, so that the remaining children are still waited for after one
        // fails.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child failed: " << status;
    }

    HKEY shared = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExA(HKEY_LOCAL_MACHINE, kShared, 0, KEY_READ, &shared));
    DWORD subKeys = 0, values = 0;
    ASSERT_EQ(ERROR_SUCCESS, RegQueryInfoKeyA(shared, nullptr, nullptr, nullptr, &subKeys, nullptr, nullptr, &values,
                                              nullptr, nullptr, nullptr, nullptr));
    // Exact now that all writers have ended: 4 children times 150 rounds make 600 values and as
    // many subkeys.
    EXPECT_EQ(static_cast<DWORD>(kChildren * kRounds), values);
    EXPECT_EQ(static_cast<DWORD>(kChildren * kRounds), subKeys);
    for (int child = 0; child < kChildren; ++child) {
        for (int round = 0; round < kRounds; ++round) {
            std::string name = ValueName(child, round);
            DWORD n = 0, size = 4;
            ASSERT_EQ(ERROR_SUCCESS,
                      RegQueryValueExA(shared, name.c_str(), nullptr, nullptr, reinterpret_cast<BYTE*>(&n), &size));
            EXPECT_EQ(static_cast<DWORD>(child * 100000 + round), n);
            HKEY sub = nullptr;
            ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExA(shared, name.c_str(), 0, KEY_READ, &sub));
            char text[32];
            // size held the 4 bytes of the number read above and must give the text buffer's
            // capacity again.
            size = sizeof text;
            ASSERT_EQ(ERROR_SUCCESS, RegQueryValueExA(sub, nullptr, nullptr, nullptr, reinterpret_cast<BYTE*>(text),
                                                      &size));
            EXPECT_EQ(name, text);
            RegCloseKey(sub);
        }
    }
    RegCloseKey(shared);
}

}  // namespace
