#include <gtest/gtest.h>

#include <win/process.h>
#include <win/sync.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <string>

#include "RegistryKey.h"
#include "SecretStore.h"
#include "TestMachine.h"
#include "Waiting.h"

namespace {

using tstring = std::basic_string<TCHAR>;

class SecretStore : public orv::test::MachineTest {
protected:
    void SetUp() override { ASSERT_TRUE(key.Create(HKEY_CURRENT_USER, TEXT("Software\\SecretTest"))); }

    // The raw bytes of a value.
    std::string Raw(LPCTSTR name) {
        BYTE* data = nullptr;
        DWORD type = 0, size = 0;
        if (!key.QueryValue(name, &data, &type, &size)) return {};
        return std::string(reinterpret_cast<char*>(data), size);
    }

    CRegistryKey key;
};

TEST_F(SecretStore, RoundTripsAndNeverStoresTheClearText) {
    const tstring secrets[] = {TEXT("a"), TEXT("correct horse battery staple"), tstring(32, TEXT('x'))};
    for (const tstring& secret : secrets) {
        ASSERT_TRUE(WriteSecret(key, TEXT("OwnerPassword"), secret.c_str()));
        const std::string raw = Raw(TEXT("OwnerPassword"));
        EXPECT_EQ(raw.find("horse"), std::string::npos);
        EXPECT_EQ(raw.find(std::string("h\0o\0r\0s\0e", 9)), std::string::npos);
        tstring back;
        EXPECT_TRUE(ReadSecret(key, TEXT("OwnerPassword"), &back));
        EXPECT_EQ(back, secret);
    }
    // Two seals of one secret differ (fresh nonce), and an empty secret removes the value.
    ASSERT_TRUE(WriteSecret(key, TEXT("A"), TEXT("same")));
    const std::string first = Raw(TEXT("A"));
    ASSERT_TRUE(WriteSecret(key, TEXT("A"), TEXT("same")));
    EXPECT_NE(Raw(TEXT("A")), first);
    ASSERT_TRUE(WriteSecret(key, TEXT("A"), TEXT("")));
    EXPECT_FALSE(key.ValueExists(TEXT("A")));
    EXPECT_TRUE(WriteSecret(key, TEXT("A"), TEXT("")));
}

TEST_F(SecretStore, KeyFileIsTheUsersAlone) {
    ASSERT_TRUE(WriteSecret(key, TEXT("P"), TEXT("secret")));
    EXPECT_EQ(SecretKeyFilePath().rfind(machine.DriveC("Documents and Settings/"), 0), 0u) << SecretKeyFilePath();
    struct stat st {};
    ASSERT_EQ(stat(SecretKeyFilePath().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_size, 32);
    EXPECT_EQ(st.st_uid, geteuid());
    // A key file opened up to others is narrowed again before use.
    ASSERT_EQ(chmod(SecretKeyFilePath().c_str(), 0644), 0);
    tstring back;
    EXPECT_TRUE(ReadSecret(key, TEXT("P"), &back));
    ASSERT_EQ(stat(SecretKeyFilePath().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(SecretStore, ForgedMovedOrForeignValuesReadAsNoSecret) {
    ASSERT_TRUE(WriteSecret(key, TEXT("UserPassword"), TEXT("open sesame")));
    const std::string sealed = Raw(TEXT("UserPassword"));
    tstring back;

    // Every single flipped byte is caught.
    for (size_t i = 0; i < sealed.size(); ++i) {
        std::string bad = sealed;
        bad[i] = static_cast<char>(bad[i] ^ 0x01);
        ASSERT_TRUE(key.SetBinary(TEXT("Bad"), bad.data(), static_cast<DWORD>(bad.size())));
        back = TEXT("junk");
        EXPECT_FALSE(ReadSecret(key, TEXT("Bad"), &back)) << i;
        EXPECT_TRUE(back.empty());
    }
    // Cut short, empty, plain text, or copied under another name.
    for (size_t cut : {size_t{0}, size_t{1}, size_t{17}, sealed.size() - 1}) {
        ASSERT_TRUE(key.SetBinary(TEXT("Short"), sealed.data(), static_cast<DWORD>(cut)));
        EXPECT_FALSE(ReadSecret(key, TEXT("Short"), &back)) << cut;
    }
    ASSERT_TRUE(key.SetString(TEXT("Plain"), TEXT("open sesame")));
    EXPECT_FALSE(ReadSecret(key, TEXT("Plain"), &back));
    EXPECT_TRUE(back.empty());
    ASSERT_TRUE(key.SetBinary(TEXT("OwnerPassword"), sealed.data(), static_cast<DWORD>(sealed.size())));
    EXPECT_FALSE(ReadSecret(key, TEXT("OwnerPassword"), &back));

    // Another user's key (here: a new key file) opens nothing sealed before.
    ASSERT_EQ(unlink(SecretKeyFilePath().c_str()), 0);
    EXPECT_FALSE(ReadSecret(key, TEXT("UserPassword"), &back));
    ASSERT_TRUE(WriteSecret(key, TEXT("Other"), TEXT("x")));
    EXPECT_FALSE(ReadSecret(key, TEXT("UserPassword"), &back));
}

TEST_F(SecretStore, PlainValuesOfOlderVersionsAreSealedInPlace) {
    ASSERT_TRUE(key.SetString(TEXT("OwnerPassword"), TEXT("legacy")));
    ASSERT_TRUE(ProtectStoredSecret(key, TEXT("OwnerPassword")));
    EXPECT_EQ(Raw(TEXT("OwnerPassword")).find("legacy"), std::string::npos);
    tstring back;
    EXPECT_TRUE(ReadSecret(key, TEXT("OwnerPassword"), &back));
    EXPECT_EQ(back, TEXT("legacy"));
    EXPECT_TRUE(ProtectStoredSecret(key, TEXT("OwnerPassword")));  // already sealed
    EXPECT_TRUE(ProtectStoredSecret(key, TEXT("Missing")));
    ASSERT_TRUE(key.SetDword(TEXT("Number"), 5));
    EXPECT_FALSE(ProtectStoredSecret(key, TEXT("Number")));
}

// A process given cores of up to 64 MiB, in the folder named first, that opens the stored
// password when the second argument says so; then a program it starts (it inherits the
// process's core limit) is ended by SIGQUIT. Answers 1 when that left a core, 0 when not.
int PlayCrashAfterSecret(const std::string& role, const std::vector<std::string>& arguments) {
    if (role != "crash-after-secret" || arguments.size() != 2) return -1;
    rlimit core{};
    if (getrlimit(RLIMIT_CORE, &core) != 0) return 90;
    const rlim_t enough = rlim_t{64} << 20;
    core.rlim_cur = core.rlim_max == RLIM_INFINITY ? enough : std::min(core.rlim_max, enough);
    if (setrlimit(RLIMIT_CORE, &core) != 0 || chdir(arguments[0].c_str()) != 0) return 91;
    if (arguments[1] == "open") {
        CRegistryKey key;
        std::basic_string<TCHAR> secret;
        if (!key.OpenRead(HKEY_CURRENT_USER, TEXT("Software\\SecretTest")) ||
            !ReadSecret(key, TEXT("UserPassword"), &secret))
            return 92;
    }
    const pid_t child = fork();
    if (child == 0) {
        execl("/bin/sleep", "sleep", "60", static_cast<char*>(nullptr));
        _exit(93);
    }
    int status = 0;
    if (child < 0 || kill(child, SIGQUIT) != 0 || waitpid(child, &status, 0) != child || !WIFSIGNALED(status))
        return 94;
    return WCOREDUMP(status) ? 1 : 0;
}

const bool g_crashRoles = orv::test::RegisterRolePlayer(PlayCrashAfterSecret);

// A process that opened a password leaves no core, whatever core limit it was started
// with: its memory holds the password. One that opened none leaves one where the machine
// writes cores at all, which shows that this test would see one.
TEST_F(SecretStore, AProcessThatOpenedAPasswordLeavesNoCore) {
    std::string pattern;
    std::getline(std::ifstream("/proc/sys/kernel/core_pattern"), pattern);
    if (!pattern.empty() && pattern[0] == '|')
        GTEST_SKIP() << "cores go to a helper (" << pattern << "), which is told the limit and keeps to it itself";
    ASSERT_TRUE(WriteSecret(key, TEXT("UserPassword"), TEXT("not in any core")));
    const std::string cores = machine.Root() + "/cores";
    ASSERT_EQ(mkdir(cores.c_str(), 0700), 0);
    auto crash = [&](const char* secret) {
        HANDLE process = nullptr;
        DWORD code = 0;
        EXPECT_TRUE(orv::test::StartCopy(machine, "crash-after-secret", "\"" + cores + "\" " + secret, &process));
        if (!process) return -1;
        EXPECT_EQ(WaitForSingleObject(process, orv::test::kPatienceMs), WAIT_OBJECT_0) << "the crash with " << secret;
        GetExitCodeProcess(process, &code);
        CloseHandle(process);
        return static_cast<int>(code);
    };
    const int control = crash("none");
    ASSERT_TRUE(control == 0 || control == 1) << "the process without a password answered " << control;
    if (control == 0) GTEST_SKIP() << "this machine writes no cores, with the limit raised too";
    EXPECT_EQ(crash("open"), 0) << "a core was written after the password was opened";
}

}  // namespace
