#include <gtest/gtest.h>
#include "GlobalMemory.h"
TEST(GlobalMemory, Placeholder) { CGlobalMemory m; EXPECT_FALSE(m.IsAllocated()); }
