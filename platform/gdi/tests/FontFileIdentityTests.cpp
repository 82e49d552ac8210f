// A font file's identity stands for its bytes (a driver keeps what it made of them under
// it) only while nothing can have changed them since they were mapped.
#include <win/memory.h>
#include <win/process.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "../src/FontFace.h"
#include "FontTestSupport.h"

namespace {

using orv::gdi::FontBlob;
using orv::gdi::SettledFile;

TEST(FontFileIdentity, StandsForTheBytesOnlyOfAFileNobodyElseCanHaveChangedSinceItWasMapped) {
    struct stat mapped {};
    mapped.st_mode = S_IFREG | 0644;
    mapped.st_dev = 8;
    mapped.st_ino = 42;
    mapped.st_size = 1000;
    mapped.st_mtim = {1000, 5};
    mapped.st_ctim = {1000, 7};
    const timespec mappedAt{2000, 0};
    constexpr uid_t kUser = 1234;
    struct Case {
        const char* what;
        void (*change)(struct stat& atMapping, struct stat& now);
        bool settled;
    } cases[] = {
        {"unchanged", [](struct stat&, struct stat&) {}, true},
        {"the user's own", [](struct stat&, struct stat& now) { now.st_uid = kUser; }, true},
        {"status changed", [](struct stat&, struct stat& now) { now.st_ctim.tv_nsec += 1; }, false},
        {"modified", [](struct stat&, struct stat& now) { now.st_mtim.tv_sec += 1; }, false},
        {"another file", [](struct stat&, struct stat& now) { now.st_ino += 1; }, false},
        {"another device", [](struct stat&, struct stat& now) { now.st_dev += 1; }, false},
        {"another size", [](struct stat&, struct stat& now) { now.st_size -= 1; }, false},
        {"changed a moment before it was mapped",
         [](struct stat& atMapping, struct stat& now) { now.st_ctim = atMapping.st_ctim = {1999, 0}; }, false},
        {"another user's", [](struct stat&, struct stat& now) { now.st_uid = kUser + 1; }, false},
        {"writable by its group", [](struct stat&, struct stat& now) { now.st_mode |= S_IWGRP; }, false},
        {"writable by anyone", [](struct stat&, struct stat& now) { now.st_mode |= S_IWOTH; }, false},
        {"no longer a file", [](struct stat&, struct stat& now) { now.st_mode = S_IFDIR | 0755; }, false},
    };
    for (const Case& c : cases) {
        struct stat atMapping = mapped, now = mapped;
        c.change(atMapping, now);
        EXPECT_EQ(SettledFile(atMapping, now, mappedAt, kUser), c.settled) << c.what;
    }
}

// Through the mapping: a system font has the identity stat tells; a file written just now
// has none yet, and a copy never has one.
TEST(FontFileIdentity, IsToldOfASettledMappedFileOnly) {
    const std::string font = orv::test::kDejaVu + "DejaVuSans.ttf";
    auto system = FontBlob::MapFile(font);
    ASSERT_TRUE(system) << font;
    ORV_FILE_IDENTITY identity{};
    ASSERT_TRUE(system->Identity(identity)) << font;
    struct stat st {};
    ASSERT_EQ(stat(font.c_str(), &st), 0);
    EXPECT_EQ(identity.inode, ULONGLONG(st.st_ino));
    EXPECT_EQ(identity.size, ULONGLONG(st.st_size));
    EXPECT_EQ(identity.changed, LONGLONG(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec);

    const std::string fresh = ::testing::TempDir() + "fresh-font.ttf";
    {
        FILE* out = std::fopen(fresh.c_str(), "wb");
        ASSERT_TRUE(out);
        const std::string bytes = orv::test::ReadBytes(font);
        std::fwrite(bytes.data(), 1, bytes.size(), out);
        std::fclose(out);
    }
    chmod(fresh.c_str(), 0644);
    auto written = FontBlob::MapFile(fresh);
    ASSERT_TRUE(written);
    EXPECT_FALSE(written->Identity(identity)) << "a file written a moment ago";
    unlink(fresh.c_str());
    EXPECT_FALSE(FontBlob::Copy(system->Data(), system->Size())->Identity(identity));
}

// A program at rest lets go of the pages of the font files it mapped (they are only read),
// and a face used again reads the same bytes from the file.
TEST(FontFileIdentity, MappedPagesGoBackAtRestAndReadTheSameAfter) {
    const std::string font = orv::test::kDejaVu + "DejaVuSans.ttf";
    auto blob = FontBlob::MapFile(font);
    ASSERT_TRUE(blob) << font;
    // The kilobytes of the mapping at the blob's first byte that are in this process's memory.
    auto resident = [&] {
        std::ifstream maps("/proc/self/smaps");
        const auto start = reinterpret_cast<uintptr_t>(blob->Data());
        bool inside = false;
        for (std::string line; std::getline(maps, line);) {
            unsigned long from = 0, to = 0;
            if (std::sscanf(line.c_str(), "%lx-%lx ", &from, &to) == 2) {
                inside = from <= start && start < to;
            } else if (inside && line.rfind("Rss:", 0) == 0) {
                std::istringstream fields(line.substr(4));
                long kilobytes = -1;
                fields >> kilobytes;
                return kilobytes;
            }
        }
        return -1L;
    };
    auto sum = [&] {
        unsigned long total = 0;
        for (size_t i = 0; i < blob->Size(); ++i) total = total * 31 + blob->Data()[i];
        return total;
    };
    const unsigned long before = sum();
    ASSERT_GT(resident(), 0) << "a font read whole is in memory";
    EXPECT_TRUE(SetProcessWorkingSetSize(GetCurrentProcess(), SIZE_T(-1), SIZE_T(-1)));
    EXPECT_EQ(resident(), 0) << "the pages of " << font << " stayed at rest";
    EXPECT_EQ(sum(), before) << "the font's bytes after its pages went";
}

}  // namespace
