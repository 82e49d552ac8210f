// Tests of the renderer binding and the job list: puts a library beside the test program
// into the test machine's printer-driver folder as the page renderer.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <win/file.h>
#include "ProductPaths.h"

namespace orv::test {

inline void InstallAsRenderer(const char* library) {
    char path[MAX_PATH] = {};
    ASSERT_GT(GetDriverDir("orvdes2a.dll", path), 0);
    std::string native;
    ASSERT_TRUE(orv::ToNativePath(path, native));
    native = std::filesystem::path(native).replace_extension(".so").string();
    std::filesystem::create_directories(std::filesystem::path(native).parent_path());
    // Beside the test program, wherever the test is started from.
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe");
    std::filesystem::copy_file(program.parent_path() / library, native, std::filesystem::copy_options::overwrite_existing);
}

}  // namespace orv::test
