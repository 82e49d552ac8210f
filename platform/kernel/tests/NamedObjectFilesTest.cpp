// The files behind named objects, in processes of their own: a program that ends without
// closing its handles takes its objects along, a killed one leaves them until its machine
// root's objects are removed, and each object is found by the machine root that made it.
#include <win/file.h>
#include <win/time.h>
#include <win/sync.h>
#include <win/process.h>
#include <win/namedobjects.h>

#include <string>
#include <vector>

#include "TestMachine.h"
#include "Waiting.h"

namespace {

using orv::NamedObjectFile;
using orv::test::WaitUntil;

// A copy that opens named objects and ends as a program does, through exit, without
// closing them; or holds them until it is killed.
int PlayNamedObjectRole(const std::string& role, const std::vector<std::string>&) {
    if (role != "named-exit" && role != "named-killed") return -1;
    if (!CreateMutexA(nullptr, TRUE, "Global\\OrvLeftOver") || !CreateEventA(nullptr, TRUE, FALSE, "Local\\OrvLeftOver"))
        return 3;
    if (role == "named-exit") ExitProcess(0);
    for (;;) Sleep(1000);
}

const bool g_namedObjectRoles = orv::test::RegisterRolePlayer(PlayNamedObjectRole);

class NamedObjectFilesTest : public orv::test::MachineTest {
protected:
    DWORD RunToItsEnd(const char* role) {
        HANDLE process = nullptr;
        EXPECT_TRUE(orv::test::StartCopy(machine, role, "", &process)) << role;
        if (!process) return 99;
        EXPECT_EQ(WaitForSingleObject(process, orv::test::kPatienceMs), WAIT_OBJECT_0) << role << " did not end";
        DWORD code = 99;
        GetExitCodeProcess(process, &code);
        CloseHandle(process);
        return code;
    }
};

TEST_F(NamedObjectFilesTest, AProgramThatEndsWithoutClosingTakesItsObjectsAlong) {
    EXPECT_EQ(RunToItsEnd("named-exit"), 0u);
    const std::vector<NamedObjectFile> left = orv::NamedObjectsWithin(machine.Root());
    for (const NamedObjectFile& object : left) ADD_FAILURE() << "left: " << object.path;
}

TEST_F(NamedObjectFilesTest, ObjectsOfNamesUsedOnceLeaveNoRecordBehind) {
    HANDLE kept = CreateEventA(nullptr, TRUE, FALSE, "Local\\OrvKept");
    ASSERT_NE(kept, nullptr);
    const size_t before = orv::NamedBlocksRemembered();
    for (int job = 0; job < 50; ++job) {
        const std::string name = "Local\\OrvJob" + std::to_string(job);
        HANDLE event = CreateEventA(nullptr, TRUE, FALSE, name.c_str());
        ASSERT_NE(event, nullptr) << name;
        CloseHandle(event);
    }
    // The last one closed may stay recorded until the next is opened.
    EXPECT_LE(orv::NamedBlocksRemembered(), before + 1);
    EXPECT_EQ(WaitForSingleObject(kept, 0), static_cast<DWORD>(WAIT_TIMEOUT));
    CloseHandle(kept);
}

TEST_F(NamedObjectFilesTest, AKilledProgramsObjectsAreFoundByTheirRootAndRemoved) {
    HANDLE process = nullptr;
    ASSERT_TRUE(orv::test::StartCopy(machine, "named-killed", "", &process));
    std::vector<NamedObjectFile> found;
    ASSERT_TRUE(WaitUntil([&] { return (found = orv::NamedObjectsWithin(machine.Root())).size() == 2; },
                          "the copy's two named objects"));
    for (const NamedObjectFile& object : found) {
        EXPECT_EQ(object.root, machine.Root());
        EXPECT_TRUE(object.held) << object.path;
        EXPECT_EQ(object.path.rfind("/dev/shm/orv2-", 0), 0u) << object.path;
    }
    // Held objects stay unless the root is going away.
    EXPECT_EQ(orv::RemoveNamedObjectsWithin(machine.Root(), false), 0);

    // An object of another root, made here, is neither counted nor removed with this root's.
    std::string otherRoot;
    HANDLE other = nullptr;
    {
        orv::test::TestMachine second;
        otherRoot = second.Root();
        other = CreateEventA(nullptr, TRUE, FALSE, "Global\\OrvLeftOver");
        ASSERT_NE(other, nullptr);
        EXPECT_EQ(orv::NamedObjectsWithin(otherRoot).size(), 1u);
        EXPECT_EQ(orv::NamedObjectsWithin(machine.Root()).size(), 2u);

        TerminateProcess(process, 9);
        ASSERT_EQ(WaitForSingleObject(process, orv::test::kPatienceMs), WAIT_OBJECT_0);
        CloseHandle(process);
        found = orv::NamedObjectsWithin(machine.Root());
        ASSERT_EQ(found.size(), 2u) << "a killed program's objects stay until they are removed";
        for (const NamedObjectFile& object : found) EXPECT_FALSE(object.held) << object.path;
        EXPECT_EQ(orv::RemoveNamedObjectsWithin(machine.Root(), false), 2);
        EXPECT_TRUE(orv::NamedObjectsWithin(machine.Root()).empty());
        EXPECT_EQ(orv::NamedObjectsWithin(otherRoot).size(), 1u);
    }
    // The second machine removed its root's objects when it ended, also the one held here.
    EXPECT_TRUE(orv::NamedObjectsWithin(otherRoot).empty());
    CloseHandle(other);
}

}  // namespace
