/*
 * Passes as soon as windows.h and the test framework compile and link together.
 */
#include <windows.h>
#include <gtest/gtest.h>
TEST(Smoke, Builds) { SUCCEED(); }
