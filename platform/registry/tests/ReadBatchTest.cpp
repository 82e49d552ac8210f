// What a process that keeps registry values or reads them in a batch relies on: the
// generation moves with every change committed by this process or another, including
// changes inside a hive file another process writes, and a batch reads one state while it
// lasts, sees its own writes, and never hides a change once it has ended; a write batch is
// kept whole or not at all.
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <win/error.h>
#include <win/handles.h>
#include <win/file.h>
#include <win/registry.h>
#include <win/regbatch.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "TestMachine.h"

extern char** environ;

namespace {

const char kKey[] = "Software\\Batch";

// The other process: sets one DWORD value ("key|name|number") and ends.
TEST(RegistryBatchWriter, Run) {
    const char* job = getenv("ORV_REGISTRY_SET");
    if (!job) GTEST_SKIP() << "started only by the tests below";
    orv::SetMachineRoot(getenv("ORV2_ROOT"));
    std::string text = job;
    size_t a = text.find('|'), b = text.rfind('|');
    ASSERT_NE(a, b);
    std::string key = text.substr(0, a), name = text.substr(a + 1, b - a - 1);
    DWORD n = static_cast<DWORD>(std::stoul(text.substr(b + 1)));
    HKEY root = key.rfind("HKU\\", 0) == 0 ? HKEY_USERS : HKEY_LOCAL_MACHINE;
    if (root == HKEY_USERS) key = key.substr(4);
    HKEY opened = nullptr;
    ASSERT_EQ(ERROR_SUCCESS,
              RegCreateKeyExA(root, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &opened, nullptr));
    ASSERT_EQ(ERROR_SUCCESS, RegSetValueExA(opened, name.c_str(), 0, REG_DWORD, reinterpret_cast<BYTE*>(&n), 4));
    RegCloseKey(opened);
}

// The other process: tells by its exit code how many of the DWORD values "name,name,..."
// under HKLM\Software\Batch it finds.
TEST(RegistryBatchReader, Run) {
    const char* names = getenv("ORV_REGISTRY_COUNT");
    if (!names) GTEST_SKIP() << "started only by the tests below";
    orv::SetMachineRoot(getenv("ORV2_ROOT"));
    HKEY key = nullptr;
    int found = 0;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kKey, 0, KEY_READ, &key) == ERROR_SUCCESS) {
        std::string list = names;
        for (size_t at = 0; at <= list.size();) {
            size_t end = std::min(list.find(',', at), list.size());
            found += RegQueryValueExA(key, list.substr(at, end - at).c_str(), nullptr, nullptr, nullptr, nullptr) ==
                     ERROR_SUCCESS;
            at = end + 1;
        }
        RegCloseKey(key);
    }
    std::exit(found);
}

// The other process: holds the write lock (a write batch with one write in it) from the
// moment it makes the file "ORV_REGISTRY_HOLD/held" until the file ".../release" appears.
TEST(RegistryBatchHolder, Run) {
    const char* folder = getenv("ORV_REGISTRY_HOLD");
    if (!folder) GTEST_SKIP() << "started only by the tests below";
    orv::SetMachineRoot(getenv("ORV2_ROOT"));
    const std::string held = std::string(folder) + "/held", release = std::string(folder) + "/release";
    orv::RegistryWriteBatch batch;
    HKEY key = nullptr;
    ASSERT_EQ(ERROR_SUCCESS,
              RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Software\\Held", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr));
    RegCloseKey(key);
    orv::test::TestMachine::WriteFile(held, "");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (access(release.c_str(), F_OK) != 0) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the release never came";
        usleep(10000);
    }
    EXPECT_TRUE(batch.Commit());
}

class RegistryReadBatch : public orv::test::MachineTest {
protected:
    // Another process sets the value; returns once it has ended.
    void SetElsewhere(const std::string& key, const std::string& name, DWORD n) {
        ASSERT_EQ(RunElsewhere("RegistryBatchWriter", "ORV_REGISTRY_SET=" + key + "|" + name + "|" + std::to_string(n)),
                  0)
            << "the writing process failed";
    }
    // How many of the values (names separated by commas) another process finds.
    int CountElsewhere(const std::string& names) { return RunElsewhere("RegistryBatchReader", "ORV_REGISTRY_COUNT=" + names); }
    // Runs this program's test `suite`.Run in another process with `job` in its environment;
    // its exit code.
    int RunElsewhere(const std::string& suite, const std::string& job) {
        const pid_t pid = StartElsewhere(suite, job);
        int status = 0;
        EXPECT_EQ(pid, waitpid(pid, &status, 0));
        EXPECT_TRUE(WIFEXITED(status)) << suite << " ended by signal: " << status;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    pid_t StartElsewhere(const std::string& suite, const std::string& job) {
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) {
            std::string entry = *e;
            if (entry.rfind("ORV2_ROOT=", 0) != 0 && entry.rfind("ORV_REGISTRY_", 0) != 0) env.push_back(entry);
        }
        env.push_back("ORV2_ROOT=" + machine.Root());
        env.push_back(job);
        std::vector<char*> envp;
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        char exe[4096] = {};
        EXPECT_GT(readlink("/proc/self/exe", exe, sizeof exe - 1), 0);
        std::string self = exe, filter = "--gtest_filter=" + suite + ".Run";
        char* argv[] = {self.data(), filter.data(), nullptr};
        pid_t pid = 0;
        EXPECT_EQ(0, posix_spawn(&pid, self.c_str(), nullptr, nullptr, argv, envp.data()));
        return pid;
    }
    static DWORD Read(HKEY root, const char* path, const char* name) {
        HKEY key = nullptr;
        DWORD n = 0, size = sizeof n;
        EXPECT_EQ(ERROR_SUCCESS, RegOpenKeyExA(root, path, 0, KEY_READ, &key)) << path;
        EXPECT_EQ(ERROR_SUCCESS, RegQueryValueExA(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(&n), &size))
            << name;
        RegCloseKey(key);
        return n;
    }
    static void Set(const char* name, DWORD n) {
        HKEY key = nullptr;
        ASSERT_EQ(ERROR_SUCCESS,
                  RegCreateKeyExA(HKEY_LOCAL_MACHINE, kKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr));
        ASSERT_EQ(ERROR_SUCCESS, RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<BYTE*>(&n), 4));
        RegCloseKey(key);
    }
};

TEST_F(RegistryReadBatch, TheGenerationMovesWithEveryCommittedChangeOnly) {
    Set("v", 1);
    uint64_t start = orv::RegistryGeneration();
    ASSERT_NE(start, 0u);
    Read(HKEY_LOCAL_MACHINE, kKey, "v");
    EXPECT_EQ(orv::RegistryGeneration(), start) << "reading changed the generation";

    SetElsewhere(kKey, "v", 2);
    uint64_t afterOther = orv::RegistryGeneration();
    EXPECT_NE(afterOther, start) << "another process's change went unnoticed";
    EXPECT_EQ(Read(HKEY_LOCAL_MACHINE, kKey, "v"), 2u);

    Set("v", 3);
    uint64_t afterOwn = orv::RegistryGeneration();
    EXPECT_NE(afterOwn, afterOther) << "this process's own change went unnoticed";

    // A hive file is a database of its own: a change another process makes inside it moves
    // the generation too.
    std::string file = machine.DriveC("Documents and Settings/other/ntuser.dat");
    orv::test::TestMachine::WriteFile(machine.DriveC("Documents and Settings/other/x"), "");
    ASSERT_TRUE(orv::CreateRegistryHive(file));
    ASSERT_EQ(ERROR_SUCCESS,
              RegLoadKeyA(HKEY_USERS, "S-1-5-21-0-0-0-4242", "C:\\Documents and Settings\\other\\ntuser.dat"));
    uint64_t loaded = orv::RegistryGeneration();
    EXPECT_NE(loaded, afterOwn) << "loading a hive went unnoticed";
    SetElsewhere("HKU\\S-1-5-21-0-0-0-4242\\Software", "w", 7);
    EXPECT_NE(orv::RegistryGeneration(), loaded) << "another process's change inside a hive went unnoticed";
    EXPECT_EQ(Read(HKEY_USERS, "S-1-5-21-0-0-0-4242\\Software", "w"), 7u);
    EXPECT_EQ(ERROR_SUCCESS, RegUnLoadKeyA(HKEY_USERS, "S-1-5-21-0-0-0-4242"));
}

// The generation is looked at without a transaction while nothing was committed; a look
// from inside a batch, whose state hides a later commit, must not stand for after it.
TEST_F(RegistryReadBatch, TheGenerationMovesWithEveryChangeCommittedDuringABatchOrBetweenLooks) {
    Set("v", 1);
    uint64_t before = orv::RegistryGeneration();
    {
        orv::RegistryReadBatch batch;
        EXPECT_EQ(Read(HKEY_LOCAL_MACHINE, kKey, "v"), 1u);
        SetElsewhere(kKey, "v", 2);
        EXPECT_EQ(orv::RegistryGeneration(), before) << "the batch's state moved";
    }
    uint64_t after = orv::RegistryGeneration();
    EXPECT_NE(after, before) << "a change committed during a batch went unnoticed after it";
    EXPECT_EQ(orv::RegistryGeneration(), after) << "a look without a change moved the generation";
    for (DWORD n = 3; n < 6; ++n) {
        SetElsewhere(kKey, "v", n);
        uint64_t now = orv::RegistryGeneration();
        EXPECT_NE(now, after) << "another process's change " << n << " went unnoticed";
        EXPECT_EQ(Read(HKEY_LOCAL_MACHINE, kKey, "v"), n);
        after = now;
    }
}

TEST_F(RegistryReadBatch, ABatchReadsOneStateSeesItsOwnWritesAndHidesNothingAfterwards) {
    Set("v", 1);
    {
        orv::RegistryReadBatch batch;
        EXPECT_EQ(Read(HKEY_LOCAL_MACHINE, kKey, "v"), 1u);
        SetElsewhere(kKey, "v", 2);  // a reader in a batch never holds another process up
        EXPECT_EQ(Read(HKEY_LOCAL_MACHINE, kKey, "v"), 1u) << "the batch's reads are one state";
        {
            orv::RegistryReadBatch nested;
            EXPECT_EQ(Read(HKEY_LOCAL_MACHINE, kKey, "v"), 1u);
        }
        Set("v", 3);
        EXPECT_EQ(Read(HKEY_LOCAL_MACHINE, kKey, "v"), 3u) << "the batch hid its own write";
        SetElsewhere(kKey, "v", 4);
    }
    EXPECT_EQ(Read(HKEY_LOCAL_MACHINE, kKey, "v"), 4u) << "a change made during the batch stayed hidden after it";
    SetElsewhere(kKey, "v", 5);
    {
        orv::RegistryReadBatch batch;
        EXPECT_EQ(Read(HKEY_LOCAL_MACHINE, kKey, "v"), 5u) << "a new batch read an old state";
    }
}

}  // namespace

namespace {

// A write batch is one transaction: another process sees none of its writes before its
// Commit and all of them after; without a Commit, or with a nested batch that was not
// committed, none of them is kept; a write refused inside it leaves the others alone.
TEST_F(RegistryReadBatch, AWriteBatchIsKeptWholeOrNotAtAll) {
    Set("kept", 1);
    {
        orv::RegistryWriteBatch batch;
        Set("a", 1);
        {
            orv::RegistryWriteBatch nested;
            Set("b", 2);
            EXPECT_TRUE(nested.Commit());
        }
        // A write refused halfway (its transaction begun) takes back only itself.
        HKEY locked = nullptr;
        ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Software\\Batch\\Locked", 0, nullptr, 0,
                                                 KEY_ALL_ACCESS, nullptr, &locked, nullptr));
        ASSERT_EQ(ERROR_SUCCESS, orv::SetRegistryKeyReadOnly(HKEY_LOCAL_MACHINE, "Software\\Batch\\Locked", true));
        DWORD n = 3;
        EXPECT_EQ(ERROR_ACCESS_DENIED, RegSetValueExA(locked, "c", 0, REG_DWORD, reinterpret_cast<BYTE*>(&n), 4));
        RegCloseKey(locked);
        EXPECT_EQ(Read(HKEY_LOCAL_MACHINE, kKey, "b"), 2u) << "the batch hid its own write";
        EXPECT_EQ(CountElsewhere("a,b"), 0) << "another process saw writes before the commit";
        EXPECT_TRUE(batch.Commit());
    }
    EXPECT_EQ(CountElsewhere("a,b,c,kept"), 3) << "the committed writes did not all land";

    struct Case {
        const char* what;
        bool commitNested, commit;
    } cases[] = {
        {"no commit", true, false},
        {"a nested batch not committed", false, true},
    };
    for (const Case& c : cases) {
        {
            orv::RegistryWriteBatch batch;
            Set("d", 4);
            {
                orv::RegistryWriteBatch nested;
                Set("e", 5);
                if (c.commitNested) nested.Commit();
            }
            if (c.commit) {
                EXPECT_FALSE(batch.Commit()) << c.what;
            }
        }
        EXPECT_EQ(CountElsewhere("d,e"), 0) << c.what << ": writes were kept";
        EXPECT_EQ(CountElsewhere("a,b,kept"), 3) << c.what << ": earlier writes were lost";
    }
}

}  // namespace

namespace {

// Creating a key that is there already changes nothing, so it does not wait for the write
// lock another process holds (printing programs create their job keys at every job).
TEST_F(RegistryReadBatch, CreatingAnExistingKeyWaitsForNoWriter) {
    Set("v", 1);
    const std::string folder = machine.Root() + "/hold";
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    const pid_t holder = StartElsewhere("RegistryBatchHolder", "ORV_REGISTRY_HOLD=" + folder);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (access((folder + "/held").c_str(), F_OK) != 0) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the other process never took the write lock";
        usleep(10000);
    }
    HKEY key = nullptr;
    DWORD how = 0;
    EXPECT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_LOCAL_MACHINE, kKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, &how));
    EXPECT_EQ(DWORD(REG_OPENED_EXISTING_KEY), how);
    RegCloseKey(key);
    orv::test::TestMachine::WriteFile(folder + "/release", "");
    int status = 0;
    ASSERT_EQ(holder, waitpid(holder, &status, 0));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the holding process failed: " << status;
    EXPECT_EQ(CountElsewhere("v"), 1);
}

}  // namespace
