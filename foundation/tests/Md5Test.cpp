/*
 * Checks CMd5 against known digests, compared as lowercase hex text. Messages reach it whole
 * through the constructor, in pieces through Update and UpdateString, and as random bytes that
 * md5sum hashes separately from a file. Hex gives the raw digest the same text form that the
 * literals and md5sum's output use.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>

#include "Md5.h"
#include "TestMachine.h"

namespace {

std::string Hex(const BYTE* digest) {
    static const char kDigits[] = "0123456789abcdef";
    std::string out;
    for (int i = 0; i < 16; ++i) {
        // The high half of the byte comes first, so 0xd4 becomes "d4" and sixteen bytes give 32
        // characters.
        out += kDigits[digest[i] >> 4];
        out += kDigits[digest[i] & 15];
    }
    return out;
}

std::string DigestOf(const std::string& bytes) {
    CMd5 md5(bytes.data(), static_cast<UINT>(bytes.size()));
    return Hex(md5.GetDigest());
}

TEST(Md5, Rfc1321TestSuite) {
    const std::pair<const char*, const char*> cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (auto [text, digest] : cases) EXPECT_EQ(DigestOf(text), digest) << text;
}

TEST(Md5, StatesAndPieces) {
    CMd5 fresh;
    EXPECT_EQ(Hex(fresh.GetDigest()), "d41d8cd98f00b204e9800998ecf8427e");

    CMd5 pieces;
    pieces.Update("a", 1);
    pieces.UpdateString("bc");
    const BYTE* first = pieces.GetDigest();
    EXPECT_EQ(Hex(first), "900150983cd24fb0d6963f7d28e17f72");
    // This compares addresses, not bytes: the second call must return the very pointer the first
    // one did.
    EXPECT_EQ(pieces.GetDigest(), first);  // asking again gives the same digest

    // A finished digest starts a new message with the next update.
    BYTE out[16];
    pieces.UpdateString("abc", out);
    EXPECT_EQ(Hex(out), "900150983cd24fb0d6963f7d28e17f72");
    // A null string adds no bytes yet still starts a new message, so the result is the digest of
    // empty input and not that of the "abc" finished above.
    pieces.UpdateString(nullptr);
    EXPECT_EQ(Hex(pieces.GetDigest()), "d41d8cd98f00b204e9800998ecf8427e");

    // The string object's code units as they lie in memory: "abc" as bytes, or in UTF-16
    // little-endian ("a\0b\0c\0").
    CMd5 text;
    text.UpdateCString(TEXT("abc"), out);
    EXPECT_EQ(Hex(out), sizeof(TCHAR) == 1 ? "900150983cd24fb0d6963f7d28e17f72" : "ce1473cf80c6b3fda8e3dfc006adc315");
}

// The padding boundaries (55, 56, 64 bytes) and a long message against md5sum.
class Md5Files : public orv::test::MachineTest {};

TEST_F(Md5Files, AgreesWithMd5sum) {
    // The fixed seed gives the same bytes on every run, so a failure can be repeated.
    std::mt19937 random(1321);
    // Padding takes at least one marker byte and eight length bytes: 55 + 1 + 8 = 64 just fills a
    // block, while 56 needs a second one.
    for (size_t size : {size_t(0), size_t(55), size_t(56), size_t(64), size_t(1) << 20}) {
        std::string bytes(size, '\0');
        for (char& c : bytes) c = static_cast<char>(random());
        std::string path = machine.Root() + "/md5-" + std::to_string(size);
        orv::test::TestMachine::WriteFile(path, bytes);

        std::string command = "md5sum '" + path + "'";
        FILE* pipe = popen(command.c_str(), "r");
        ASSERT_NE(pipe, nullptr);
        char line[128] = {};
        ASSERT_NE(fgets(line, sizeof(line), pipe), nullptr);
        pclose(pipe);

        // Fed in uneven pieces so that block boundaries fall inside updates.
        CMd5 md5;
        // Size 0 never enters the loop and tests an object without updates. One MiB ends with a
        // short piece of 576 bytes.
        for (size_t at = 0; at < size; at += 1000) {
            md5.Update(bytes.data() + at, static_cast<UINT>(std::min<size_t>(1000, size - at)));
        }
        // md5sum prints the digest before the file name, so only the first 32 characters count.
        EXPECT_EQ(Hex(md5.GetDigest()), std::string(line, 32)) << size;
    }
}

}  // namespace
