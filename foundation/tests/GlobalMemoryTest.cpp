/*
 * Drives CGlobalMemory, which owns one global block and a write position, from allocation through
 * writes, growth, detach, attach and copying. Writes land at the position and grow the block when
 * it is too small. An answer of 0 means refused or failed; Alloc and EnsureSpace answer 2 when a
 * held block had to grow. Failures show up as recorded message boxes, a list shared by the
 * process, so tests that count boxes empty it first.
 */
#include <win/memory.h>
#include <win/msgbox.h>
#include <gtest/gtest.h>

#include <climits>
#include <cstring>

#include "ErrorReport.h"
#include "GlobalMemory.h"

namespace {

TEST(GlobalMemoryTest, AllocWriteAndGrow) {
    CGlobalMemory m;
    ASSERT_EQ(m.Alloc(8, GMEM_MOVEABLE, 0), 1);
    EXPECT_EQ(m.Write("abcdefgh", 8), 1);  // fits: no move
    EXPECT_EQ(m.GetSize(), 8);
    BYTE* before = m.GetPtr();
    // Reserve takes a total size, not room past the position: the position already stands at 8,
    // yet Reserve(8) leaves the block alone.
    EXPECT_EQ(m.Reserve(8), 1);
    EXPECT_EQ(m.GetPtr(), before);
    EXPECT_EQ(m.WriteDword(0x04030201), 1);  // grows by exactly the shortfall
    EXPECT_EQ(m.GetSize(), 12);
    EXPECT_EQ(std::memcmp(m.GetPtr(), "abcdefgh\x01\x02\x03\x04", 12), 0);
    // FALSE leaves the NUL out and TRUE adds it: 12 + 2 + 2 = 16, so the two pieces join into one
    // string.
    EXPECT_EQ(m.WriteString("xy", FALSE), 1);
    EXPECT_EQ(m.WriteString("z", TRUE), 1);
    EXPECT_EQ(m.GetPos(), 16);
    EXPECT_EQ(std::memcmp(m.GetPtr() + 12, "xyz\0", 4), 0);
    EXPECT_EQ(m.Write(nullptr, 0), 1);
    EXPECT_EQ(m.GetSize(), 16);
}

TEST(GlobalMemoryTest, GrowByIsTheSmallestStep) {
    CGlobalMemory m;
    ASSERT_EQ(m.Alloc(100, GMEM_MOVEABLE, 4096), 1);
    ASSERT_EQ(m.SetPos(100), 1);
    // Ten bytes are short, but the step of 4096 is larger and wins; below, 5000 are short, which
    // exceeds the step, so exactly 5000 are added.
    EXPECT_EQ(m.EnsureSpace(10), 2);
    EXPECT_EQ(m.GetSize(), 100 + 4096);
    EXPECT_EQ(m.SetPos(m.GetSize()), 1);
    EXPECT_EQ(m.EnsureSpace(5000), 2);
    EXPECT_EQ(m.GetSize(), 100 + 4096 + 5000);
}

TEST(GlobalMemoryTest, AllocOnAHeldBlockOnlyMakesRoom) {
    CGlobalMemory m;
    ASSERT_EQ(m.Alloc(64, GMEM_MOVEABLE, 8), 1);
    m.SetPos(10);
    EXPECT_EQ(m.Alloc(32, GMEM_FIXED, 0), 1);  // larger block held: nothing changes
    EXPECT_EQ(m.GetSize(), 64);
    EXPECT_EQ(m.Alloc(128, GMEM_FIXED, 0), 2);
    EXPECT_EQ(m.GetSize(), 128);
    EXPECT_EQ(m.GetPos(), 10);
}

TEST(GlobalMemoryTest, PositionsAndSizesOutOfRangeAreRefused) {
    CGlobalMemory m;
    ASSERT_EQ(m.Alloc(16, GMEM_MOVEABLE, 0), 1);
    EXPECT_EQ(m.SetPos(16), 1);
    EXPECT_EQ(m.SetPos(17), 0);
    EXPECT_EQ(m.SetPos(-1), 0);
    EXPECT_EQ(m.GetPos(), 16);
    // Sizes that would overflow or run backwards never reach a copy.
    char byte = 0;
    EXPECT_EQ(m.Write(&byte, -1), 0);
    // The position is 16, so adding INT_MAX would overflow a 32-bit signed sum; the request must
    // be refused rather than wrap.
    EXPECT_EQ(m.EnsureSpace(INT_MAX), 0);
    EXPECT_EQ(m.Reserve(-5), 0);
    EXPECT_EQ(m.GetSize(), 16);
    EXPECT_NE(m.GetPtr(), nullptr);
}

TEST(GlobalMemoryTest, DetachHandsTheBlockOn) {
    // Declared outside the inner scope so that m is destroyed before the handle is used again; the
    // data survives only if Detach gave up ownership.
    HGLOBAL h;
    {
        CGlobalMemory m;
        ASSERT_EQ(m.Alloc(4, GMEM_MOVEABLE, 0), 1);
        m.Write("data", 4);
        h = m.Detach();
        EXPECT_FALSE(m.IsAllocated());
        EXPECT_EQ(m.GetPtr(), nullptr);
    }
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(GlobalFlags(h) & GMEM_LOCKCOUNT, 0u);  // handed over unlocked
    CGlobalMemory owner;
    ASSERT_EQ(owner.Attach(h), 1);
    EXPECT_EQ(owner.GetSize(), 4);
    EXPECT_EQ(std::memcmp(owner.GetPtr(), "data", 4), 0);
}

TEST(GlobalMemoryTest, CopiesOwnTheirOwnBlock) {
    CGlobalMemory empty;
    CGlobalMemory emptyCopy(empty);
    EXPECT_FALSE(emptyCopy.IsAllocated());

    CGlobalMemory m;
    m.Alloc(8, GMEM_MOVEABLE, 0);
    m.Write("abc", 3);
    CGlobalMemory copy(m);
    EXPECT_EQ(copy.GetPos(), 3);
    EXPECT_NE(copy.GetPtr(), m.GetPtr());
    EXPECT_EQ(std::memcmp(copy.GetPtr(), "abc", 3), 0);
    CGlobalMemory assigned;
    assigned.Alloc(2, GMEM_MOVEABLE, 0);
    assigned = m;  // frees its own block, copies the other; both free theirs once
    // Self-assignment must not free the block before copying from it, since source and target are
    // the same object.
    CGlobalMemory& same = assigned;
    assigned = same;
    EXPECT_EQ(assigned.GetPos(), 3);
    EXPECT_NE(assigned.GetPtr(), m.GetPtr());
}

TEST(GlobalMemoryTest, AttachOfABadHandleLeavesTheObjectClear) {
    orv::TakeMessageBoxes();
    CGlobalMemory m;
    EXPECT_EQ(m.Attach(reinterpret_cast<HGLOBAL>(0x42)), 0);
    EXPECT_FALSE(m.IsAllocated());
    auto boxes = orv::TakeMessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].text.find("GlobalLock failed"), std::string::npos);
}

}  // namespace

namespace {

// Every block above 1 KB fails while it lives, as on a machine out of memory.
struct MemoryLimit {
    // The limit is process-wide, so the destructor lifts it even when a failed ASSERT leaves the
    // test early; otherwise later tests would run under it.
    MemoryLimit() { orv::SetGlobalMemoryLimit(1024); }
    ~MemoryLimit() { orv::SetGlobalMemoryLimit(0); }
};

TEST(GlobalMemoryTest, FailedAllocIsReportedAndLeavesTheObjectClear) {
    MemoryLimit limit;
    orv::TakeMessageBoxes();
    CGlobalMemory m;
    EXPECT_EQ(m.Alloc(4096, GMEM_MOVEABLE, 0), 0);
    EXPECT_FALSE(m.IsAllocated());
    auto boxes = orv::TakeMessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].text.find("GlobalAlloc failed"), std::string::npos);
}

TEST(GlobalMemoryTest, FailedGrowKeepsTheOldBlockUsable) {
    MemoryLimit limit;
    orv::TakeMessageBoxes();
    CGlobalMemory m;
    ASSERT_EQ(m.Alloc(512, GMEM_MOVEABLE, 0), 1);
    ASSERT_EQ(m.Write("head", 4), 1);
    std::string big(2048, 'x');
    // At position 4 this needs 2052 bytes, above the 1024 limit, so growing fails. The position
    // must stay at 4, or "tail" would not land right after "head".
    EXPECT_EQ(m.Write(big.data(), static_cast<LONG>(big.size())), 0);
    auto boxes = orv::TakeMessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].text.find("GlobalReAlloc failed"), std::string::npos);
    // The block is whole and locked again: a write that fits still lands.
    EXPECT_EQ(m.GetSize(), 512);
    ASSERT_NE(m.GetPtr(), nullptr);
    EXPECT_EQ(m.Write("tail", 4), 1);
    EXPECT_EQ(std::memcmp(m.GetPtr(), "headtail", 8), 0);
    EXPECT_NE(m.GetCurPtr(), nullptr);
}

}  // namespace
