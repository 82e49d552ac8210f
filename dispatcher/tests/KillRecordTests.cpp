// The record a kill leaves for the dispatcher starts it must reach, and the clock it dates
// them by.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "KillRecord.h"
#include "TestMachine.h"

namespace orv::test {
namespace {

const std::string kBoot = "0f3c6a2e-9b1d-4e57-8a64-2c1b3d4e5f60";

TEST(KillRecordTest, ARecordIsTakenOnlyInItsOwnForm) {
    struct Case {
        std::string text;
        std::optional<uint64_t> tick;
    } cases[] = {
        {kBoot + " 12345", 12345},
        {kBoot + " 0", 0},
        {kBoot + " ", std::nullopt},
        {kBoot + " 12a", std::nullopt},
        {kBoot + " -1", std::nullopt},
        {kBoot + " +1", std::nullopt},
        {kBoot + "  1", std::nullopt},
        {kBoot + " 1 2", std::nullopt},
        {kBoot + " 99999999999999999999999", std::nullopt},  // past 64 bits
        {kBoot.substr(1) + " 12", std::nullopt},
        {kBoot + "0 12", std::nullopt},
        {"0f3c6a2e 9b1d-4e57-8a64-2c1b3d4e5f60 12", std::nullopt},
        {"12345", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("\"" + c.text + "\"");
        KillRecord record;
        ASSERT_EQ(ParseKillRecord(c.text.c_str(), record), c.tick.has_value());
        if (!c.tick) continue;
        EXPECT_EQ(record.boot, kBoot);
        EXPECT_EQ(record.tick, *c.tick);
    }
}

// A process table line: its name, in parentheses, may hold anything but a line's end.
std::string StatLine(const std::string& name, const std::string& start) {
    return "4242 (" + name + ") S 1 4242 4242 0 -1 4194560 100 0 0 0 1 2 0 0 20 0 3 0 " + start + " 1000000 500\n";
}

TEST(KillRecordTest, AProcessStartIsReadPastItsName) {
    struct Case {
        std::string text;
        uint64_t start;
    } cases[] = {
        {StatLine("orvdis2a", "98765"), 98765},
        {StatLine("a) 1 2 3 4 5 (b", "98765"), 98765},
        {StatLine("a b", "98765"), 98765},
        {StatLine("orvdis2a", "x98765"), 0},
        {StatLine("orvdis2a", ""), 0},
        {"4242 (orvdis2a) S 1 4242 4242 0 -1", 0},
        {"4242 orvdis2a S 1 4242 4242 0 -1 4194560 100 0 0 0 1 2 0 0 20 0 3 0 98765 1", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(StartTickInStat(c.text.c_str()), c.start);
    }
}

TEST(KillRecordTest, AKillReachesTheProcessesMadeUpToItsTickOfItsBoot) {
    const KillRecord sent{kBoot, 100};
    EXPECT_TRUE(KillReaches(sent, kBoot, 99));
    EXPECT_TRUE(KillReaches(sent, kBoot, 100));
    EXPECT_FALSE(KillReaches(sent, kBoot, 101));
    EXPECT_FALSE(KillReaches(sent, "1f3c6a2e-9b1d-4e57-8a64-2c1b3d4e5f60", 99)) << "a kill of another boot";
    EXPECT_FALSE(KillReaches(sent, kBoot, 0)) << "a start that could not be read";
    EXPECT_FALSE(KillReaches(sent, "", 99)) << "a boot that could not be read";
}

// The start tick of a process made now, as it reads its own entry; 0 when it could not.
// The child only opens, reads and writes: it may not allocate after a fork.
uint64_t ChildStartTick() {
    int ends[2];
    if (pipe(ends) != 0) return 0;
    const pid_t child = fork();
    if (child == 0) {
        char text[1024];
        const int file = open("/proc/self/stat", O_RDONLY);
        const ssize_t length = file >= 0 ? read(file, text, sizeof text) : -1;
        if (length > 0 && write(ends[1], text, static_cast<size_t>(length)) != length) _exit(1);
        _exit(0);
    }
    close(ends[1]);
    std::string text;
    char buffer[512];
    for (ssize_t n; (n = read(ends[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(n));
    close(ends[0]);
    if (child > 0) waitpid(child, nullptr, 0);
    return StartTickInStat(text.c_str());
}

// The kill reads the clock the kernel dates process starts by: a process made after one
// reading and before the next starts between them, and one made once the wait past a tick
// is over starts after that tick.
TEST(KillRecordTest, TheClockIsTheOneProcessStartsAreDatedBy) {
    ASSERT_FALSE(CurrentBootId().empty());
    const uint64_t before = TickNow();
    const uint64_t child = ChildStartTick();
    const uint64_t after = TickNow();
    ASSERT_NE(child, 0u) << "a child's start could not be read";
    EXPECT_LE(before, child);
    EXPECT_LE(child, after);
    WaitPastTick(after);
    EXPECT_GT(ChildStartTick(), after);
    EXPECT_NE(OwnStartTick(), 0u);
    EXPECT_LE(OwnStartTick(), before);
}

class KillRecordMachineTest : public MachineTest {
protected:
    void SetUp() override {
        if (const char* s = std::getenv("ORV2_SESSION")) session_ = s;
    }
    void TearDown() override {
        if (session_) setenv("ORV2_SESSION", session_->c_str(), 1);
        else unsetenv("ORV2_SESSION");
    }
    std::optional<std::string> session_;
};

// Two kills sent at once may record in either order: the later one stays. A record of
// another boot gives way; each session has a record of its own.
TEST_F(KillRecordMachineTest, EachSessionKeepsItsLatestKill) {
    setenv("ORV2_SESSION", "1", 1);
    KillRecord record;
    EXPECT_FALSE(ReadKillRecord(record));
    ASSERT_TRUE(RecordKill({kBoot, 200}));
    ASSERT_TRUE(RecordKill({kBoot, 150}));
    ASSERT_TRUE(ReadKillRecord(record));
    EXPECT_EQ(record.tick, 200u);
    const std::string other = "1f3c6a2e-9b1d-4e57-8a64-2c1b3d4e5f60";
    ASSERT_TRUE(RecordKill({other, 5}));
    ASSERT_TRUE(ReadKillRecord(record));
    EXPECT_EQ(record.boot, other);
    EXPECT_EQ(record.tick, 5u);
    setenv("ORV2_SESSION", "2", 1);
    EXPECT_FALSE(ReadKillRecord(record)) << "a kill of session 1 is read in session 2";
}

}  // namespace
}  // namespace orv::test
