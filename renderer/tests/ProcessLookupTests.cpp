// FindProcessPath over the processes of the machine.
#include <win/file.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "ProcessLookup.h"

TEST(ProcessLookup, FindsARunningProgramByItsFileTitle) {
    char self[MAX_PATH] = {};
    ASSERT_GT(GetModuleFileNameA(nullptr, self, MAX_PATH), 0u);
    char found[MAX_PATH] = "stale";
    // Case and wildcards; the folder and the extension are no part of the title. Another
    // copy of this program (a second build tree's tests) may be the one found.
    auto fileName = [](const char* path) {
        const char* slash = std::strrchr(path, '\\');
        return std::string(slash ? slash + 1 : path);
    };
    EXPECT_TRUE(FindProcessPath("RENDERER_TEST?", found, MAX_PATH));
    EXPECT_EQ(fileName(found), fileName(self));
    EXPECT_TRUE(FindProcessPath("*der*_tests", nullptr, 0));
    // The copy is bounded by the size given.
    char small[6] = "xxxxx";
    EXPECT_TRUE(FindProcessPath("renderer_tests", small, sizeof small));
    EXPECT_EQ(std::strlen(small), 5u);
    EXPECT_EQ(std::strncmp(small, self, 3), 0) << small;  // the drive
    // No match empties the output.
    EXPECT_FALSE(FindProcessPath("no-such-program-*", found, MAX_PATH));
    EXPECT_STREQ(found, "");
    EXPECT_FALSE(FindProcessPath("renderer", found, MAX_PATH));  // the whole title must fit
}
