// A registry file that is lost, held or cannot be written, met by programs in processes of
// their own: each copy of this test program plays a program that uses the registry, and
// what it said on its stderr is what its user reads.
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <win/error.h>
#include <win/file.h>
#include <win/time.h>
#include <win/registry.h>
#include <win/sync.h>
#include <win/process.h>
#include <win/regbatch.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TestMachine.h"
#include "Waiting.h"

namespace {

// "keep": writes Software\Kept\n = 7. "read": exits 0 when Software\Kept\n reads 7, 2 when
// it is missing, 3 when the registry cannot be read. "write": exits 0 when a value can be
// written, else the error. "check": exits 0 when the integrity check finds nothing, 4 when it
// finds damage.
int PlayRegistryUser(const std::string& role, const std::vector<std::string>&) {
    if (role == "keep") {
        HKEY key = nullptr;
        if (RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Kept", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                            nullptr) != ERROR_SUCCESS)
            return 1;
        DWORD n = 7;
        LSTATUS rc = RegSetValueExA(key, "n", 0, REG_DWORD, reinterpret_cast<BYTE*>(&n), sizeof n);
        RegCloseKey(key);
        return rc == ERROR_SUCCESS ? 0 : 1;
    }
    if (role == "read") {
        HKEY key = nullptr;
        LSTATUS rc = RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Kept", 0, KEY_READ, &key);
        if (rc == ERROR_FILE_NOT_FOUND) return 2;
        if (rc != ERROR_SUCCESS) return 3;
        DWORD n = 0, size = sizeof n;
        rc = RegQueryValueExA(key, "n", nullptr, nullptr, reinterpret_cast<BYTE*>(&n), &size);
        RegCloseKey(key);
        return rc == ERROR_SUCCESS && n == 7 ? 0 : 2;
    }
    if (role == "check") return orv::RegistryIntegrityProblems().empty() ? 0 : 4;
    if (role == "write") {
        HKEY key = nullptr;
        LSTATUS rc = RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Written", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                     &key, nullptr);
        if (rc != ERROR_SUCCESS) return static_cast<int>(rc);
        DWORD n = 1;
        rc = RegSetValueExA(key, "n", 0, REG_DWORD, reinterpret_cast<BYTE*>(&n), sizeof n);
        RegCloseKey(key);
        return static_cast<int>(rc);
    }
    return -1;
}
const bool g_registryUserRoles = orv::test::RegisterRolePlayer(PlayRegistryUser);

struct Ended {
    int code = -1;       // -1 when the program did not end in time
    std::string said;    // its stderr
};

class RegistryLoss : public orv::test::MachineTest {
protected:
    void SetUp() override { orv::UseRealClock(); }

    std::string Database() const { return machine.Root() + "/registry.db"; }

    // Runs a program in `role` on the machine until it ends.
    Ended Run(const std::string& role) {
        const std::string log = machine.Root() + "/" + role + ".stderr";
        Ended ended;
        const int saved = dup(2);
        const int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (saved < 0 || fd < 0) {
            ADD_FAILURE() << "cannot redirect stderr";
            return ended;
        }
        fflush(stderr);
        dup2(fd, 2);
        close(fd);
        void* process = nullptr;
        const bool started = orv::test::StartCopy(machine, role, "", &process);
        dup2(saved, 2);
        close(saved);
        if (!started) {
            ADD_FAILURE() << "the program (" << role << ") did not start";
            return ended;
        }
        DWORD code = 0;
        if (WaitForSingleObject(process, orv::test::kPatienceMs) != WAIT_OBJECT_0) {
            ADD_FAILURE() << "the program (" << role << ") did not end";
            TerminateProcess(process, 1);
        } else if (GetExitCodeProcess(process, &code)) {
            ended.code = static_cast<int>(code);
        }
        CloseHandle(process);
        ended.said = orv::test::TestMachine::ReadFile(log);
        return ended;
    }
};

// A registry cut to nothing while no program ran (its mark says it was made) is lost as a
// deleted one is: kept aside, said by the program that finds it and kept for the program
// that tells the user, never laid out anew in silence.
TEST_F(RegistryLoss, ARegistryCutToNothingIsLostNotMadeAnewInSilence) {
    ASSERT_EQ(Run("keep").code, 0);
    ASSERT_EQ(Run("read").code, 0);
    ASSERT_EQ(truncate(Database().c_str(), 0), 0);
    for (const char* journal : {"-wal", "-shm"}) unlink((Database() + journal).c_str());

    const Ended found = Run("read");
    EXPECT_EQ(found.code, 2) << found.said;
    EXPECT_NE(found.said.find(Database() + " holds none of the registry's tables"), std::string::npos) << found.said;
    struct stat aside {};
    EXPECT_EQ(stat((Database() + ".damaged").c_str(), &aside), 0) << "the emptied file is kept aside";
    const std::string notice = orv::test::TestMachine::ReadFile(Database() + ".lost");
    EXPECT_NE(notice.find(Database()), std::string::npos) << "kept for the program that tells the user: " << notice;

    const Ended after = Run("keep");
    EXPECT_EQ(after.code, 0) << after.said;
    EXPECT_EQ(after.said, "") << "the new registry is no loss";
}

// Cut to nothing while a program holds it open: a printing program that meets it neither
// waits on the lock of the running one nor writes into the lost file, and the running
// program follows it to the new registry.
TEST_F(RegistryLoss, ARegistryCutUnderARunningProgramIsLostAtOnce) {
    HKEY held = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Running", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &held,
                              nullptr),
              ERROR_SUCCESS);
    RegCloseKey(held);
    ASSERT_EQ(Run("keep").code, 0);
    ASSERT_EQ(truncate(Database().c_str(), 0), 0);

    const Ended found = Run("keep");
    EXPECT_EQ(found.code, 0) << found.said;
    EXPECT_NE(found.said.find(Database() + " holds none of the registry's tables"), std::string::npos) << found.said;
    const Ended read = Run("read");
    EXPECT_EQ(read.code, 0) << read.said;
    EXPECT_EQ(read.said, "");
    // This program's connection was to the file set aside: it reads the new registry now.
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Kept", 0, KEY_READ, &key), ERROR_SUCCESS);
    RegCloseKey(key);
    EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Running", 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND);
}

// A registry another program holds locked (a lock nobody lets go) fails the call within
// the wait of one call, by the registry's name, however many tries the opening takes.
TEST_F(RegistryLoss, ARegistryHeldLockedFailsInBoundedTimeByName) {
    ASSERT_EQ(Run("keep").code, 0);
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(Database().c_str(), &raw), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(raw, "PRAGMA locking_mode = EXCLUSIVE; BEGIN EXCLUSIVE", nullptr, nullptr, nullptr),
              SQLITE_OK);
    const Ended locked = Run("read");
    sqlite3_exec(raw, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(raw);
    EXPECT_EQ(locked.code, 3) << locked.said;
    EXPECT_NE(locked.said.find("the registry database " + Database() + " cannot be opened"), std::string::npos)
        << locked.said;
    EXPECT_NE(locked.said.find("locked"), std::string::npos) << locked.said;
}

// A registry that can be read but not written is named by the program that meets it, when
// it meets it, not only as "access denied".
TEST_F(RegistryLoss, ARegistryThatCannotBeWrittenIsNamed) {
    ASSERT_EQ(Run("keep").code, 0);
    // Made immutable: a mode alone does not stop a user who may write anything.
    ASSERT_EQ(chmod(Database().c_str(), 0400), 0);
    const bool immutable = orv::test::TestMachine::SetImmutable(Database(), true);
    if (access(Database().c_str(), W_OK) == 0) {
        chmod(Database().c_str(), 0600);
        GTEST_SKIP() << "the registry file cannot be made read-only for this user";
    }
    const Ended written = Run("write");
    if (immutable) orv::test::TestMachine::SetImmutable(Database(), false);
    chmod(Database().c_str(), 0600);
    EXPECT_NE(written.code, 0) << written.said;
    EXPECT_NE(written.said.find("the registry database " + Database()), std::string::npos) << written.said;
    EXPECT_NE(written.said.find("read-only"), std::string::npos) << written.said;
}

}  // namespace

// Bytes gone wrong in a page that no call reads (an index of the hive list, which stays empty)
// leave every call working: only the integrity check finds them, and says what and where.
TEST_F(RegistryLoss, TheIntegrityCheckFindsDamageNoCallReads) {
    ASSERT_EQ(Run("keep").code, 0);
    const Ended whole = Run("check");
    EXPECT_EQ(whole.code, 0) << whole.said;
    EXPECT_EQ(whole.said, "");

    int64_t page = 0, pageSize = 0;
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open_v2(Database().c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
        // The log emptied into the file, so that the page is read from the file alone.
        EXPECT_EQ(sqlite3_exec(db, "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_stmt* s = nullptr;
        sqlite3_prepare_v2(db, "SELECT rootpage, (SELECT page_size FROM pragma_page_size) FROM sqlite_master "
                               "WHERE name = 'sqlite_autoindex_hives_2'", -1, &s, nullptr);
        if (s && sqlite3_step(s) == SQLITE_ROW) page = sqlite3_column_int64(s, 0), pageSize = sqlite3_column_int64(s, 1);
        sqlite3_finalize(s);
        sqlite3_close(db);
    }
    ASSERT_GT(page, 1);
    ASSERT_GT(pageSize, 0);
    std::string noise(static_cast<size_t>(pageSize), '\0');
    unsigned state = 88;
    for (char& c : noise) c = static_cast<char>((state = state * 1103515245u + 12345u) >> 16);
    const int fd = open(Database().c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(pwrite(fd, noise.data(), noise.size(), static_cast<off_t>((page - 1) * pageSize)),
              static_cast<ssize_t>(noise.size()));
    close(fd);

    const Ended read = Run("read");
    EXPECT_EQ(read.code, 0) << "the damage lies where no call reads: " << read.said;
    const Ended found = Run("check");
    EXPECT_EQ(found.code, 4) << found.said;
    EXPECT_NE(found.said.find(Database() + " is damaged (its integrity check found: "), std::string::npos) << found.said;
}
