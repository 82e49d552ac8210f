#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <tchar.h>

#include "FoundationTest.h"
#include "Identity.h"
#include "SystemUtil.h"

namespace {

using orv::test::Utf8;

class IdentityTest : public orv::test::ResourceTest {
protected:
    void TearDown() override {
        unsetenv("ORV2_ADMIN");
        unsetenv("ORV2_PRIVILEGES");
        ResourceTest::TearDown();
    }
};

TEST_F(IdentityTest, TheUsersSidIsMadeFromTheUid) {
    PSID sid = GetCurrentUserSid();
    ASSERT_NE(sid, nullptr);
    const BYTE expected[] = {1, 5, 0, 0, 0, 0, 0, 5, 21, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    ASSERT_EQ(GetLengthSid(sid), 28u);
    EXPECT_EQ(std::memcmp(sid, expected, sizeof expected), 0);
    DWORD uid = 0;
    std::memcpy(&uid, static_cast<BYTE*>(sid) + 24, 4);
    EXPECT_EQ(uid, static_cast<DWORD>(getuid()));
    free(sid);
    EXPECT_EQ(GetCurrentSid(TEXT("no-such-account-here")), nullptr);
    EXPECT_TRUE(BoxTexts().empty());
}

TEST_F(IdentityTest, AnAccountNamedLikeTheMachineIsLookedUpQualified) {
    TCHAR computer[MAX_COMPUTERNAME_LENGTH + 1];
    ASSERT_GT(GetComputerNameStr(computer), 0);
    // The machine's name resolves as a domain; the qualified name "MACHINE\MACHINE" names
    // no user here, so the answer is null rather than the domain's SID.
    EXPECT_EQ(GetCurrentSid(computer), nullptr);
    TCHAR user[UNLEN + 1];
    ASSERT_GT(GetUserNameStr(user), 0);
    TCHAR qualified[64];
    _sntprintf(qualified, 64, TEXT("%s\\%s"), computer, user);
    PSID a = GetCurrentSid(qualified), b = GetCurrentUserSid();
    ASSERT_NE(a, nullptr);
    EXPECT_TRUE(EqualSid(a, b));
    free(a);
    free(b);
}

TEST_F(IdentityTest, AdministratorsGroupCountsOnlyWhenEnabled) {
    setenv("ORV2_ADMIN", "1", 1);
    EXPECT_EQ(IsUserAdmin(), 1);
    setenv("ORV2_ADMIN", "0", 1);
    EXPECT_EQ(IsUserAdmin(), 0);
    setenv("ORV2_ADMIN", "deny", 1);  // a restricted token holds the group for deny only
    EXPECT_EQ(IsUserAdmin(), 0);
}

TEST_F(IdentityTest, PrivilegesTheAccountLacksAreNotEnabled) {
    setenv("ORV2_PRIVILEGES", "SeBackupPrivilege", 1);
    EXPECT_EQ(EnablePrivilege(TEXT("SeShutdownPrivilege"), TRUE), 0);
    EXPECT_EQ(RebootWindows(), 0);
    EXPECT_TRUE(orv::TakeExitWindowsRequests().empty());
    EXPECT_EQ(EnablePrivilege(TEXT("SeBackupPrivilege"), TRUE), 1);
    EXPECT_EQ(EnablePrivilege(TEXT("SeNoSuchPrivilege"), TRUE), 0);
    setenv("ORV2_PRIVILEGES", "SeShutdownPrivilege", 1);
    EXPECT_EQ(RebootWindows(), 1);
    EXPECT_EQ(orv::TakeExitWindowsRequests(), std::vector<UINT>{EWX_REBOOT});
}

}  // namespace
