/*
 * Checks that ByteWriter and ByteReader agree on a little-endian layout and that a reader fails
 * for good once asked for more than it has. Fields carry no tags, so they must be read in the
 * order they were written.
 */
#include <gtest/gtest.h>

#include "ByteStream.h"

namespace {

TEST(ByteStreamTest, LittleEndianFieldsRoundTrip) {
    ByteWriter w;
    w.u8(0x12);
    w.u16(0x3456);
    w.u32(0x789ABCDE);
    w.i16(-2);
    w.f32(1.5f);
    w.u32(0);
    // Overwrites the placeholder at offset 13 in place, so the size stays 1 + 2 + 4 + 2 + 4 + 4 =
    // 17.
    w.patchU32(w.size() - 4, 0xCAFEBABE);
    const auto& bytes = w.data();
    ASSERT_EQ(bytes.size(), 17u);
    EXPECT_EQ(bytes[1], 0x56);  // low byte first
    ByteReader r(bytes.data(), bytes.size());
    EXPECT_EQ(r.u8(), 0x12);
    EXPECT_EQ(r.u16(), 0x3456);
    EXPECT_EQ(r.u32(), 0x789ABCDEu);
    EXPECT_EQ(r.i16(), -2);
    EXPECT_EQ(r.f32(), 1.5f);
    EXPECT_EQ(r.u32(), 0xCAFEBABEu);
    EXPECT_TRUE(r.ok());
    EXPECT_EQ(r.remaining(), 0u);
}

TEST(ByteStreamTest, ReadingPastTheEndFailsAndStaysFailed) {
    const uint8_t data[3] = {1, 2, 3};
    ByteReader r(data, sizeof data);
    EXPECT_EQ(r.u16(), 0x0201);
    EXPECT_EQ(r.u32(), 0u);  // one byte left: fails, reads nothing
    EXPECT_FALSE(r.ok());
    EXPECT_EQ(r.u8(), 0);  // stays failed
    EXPECT_EQ(r.remaining(), 0u);

    // Failure is sticky, so each refused operation gets a fresh reader.
    ByteReader s(data, sizeof data);
    EXPECT_FALSE(s.seek(4));
    ByteReader t(data, sizeof data);
    EXPECT_FALSE(t.skip(SIZE_MAX));  // no wrap-around
    ByteReader v(data, sizeof data);
    EXPECT_EQ(v.view(4), nullptr);
    uint8_t out[4] = {9, 9, 9, 9};
    ByteReader b(data, sizeof data);
    EXPECT_FALSE(b.bytes(out, 4));
    EXPECT_EQ(out[0], 0);  // zero-filled, never stale
}

}  // namespace
