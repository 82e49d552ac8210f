// bench_paths [FILES]: maps Windows paths whose last name is missing from a folder of
// FILES files (20,000 by default), as a program probing for a free name does, and
// reports the time of the first miss and of each further miss.
#include <windows.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

int main(int argc, char** argv) {
    int files = argc > 1 ? std::atoi(argv[1]) : 20000;
    namespace fs = std::filesystem;
    std::string root = (fs::temp_directory_path() / "orv2bench-XXXXXX").string();
    if (!mkdtemp(root.data())) return 1;
    orv::SetMachineRoot(root);
    fs::create_directories(root + "/drive_c/big");
    for (int i = 0; i < files; ++i) std::ofstream(root + "/drive_c/big/file" + std::to_string(i) + ".dat");
    usleep(100000);  // past the file system's clock tick, so the listing may be kept

    using Clock = std::chrono::steady_clock;
    auto map = [](int i) {
        std::string native;
        orv::ToNativePath("C:\\BIG\\Missing" + std::to_string(i) + ".DAT", native);
    };
    auto start = Clock::now();
    map(-1);
    double first = std::chrono::duration<double, std::micro>(Clock::now() - start).count();
    const int kMisses = 2000;
    start = Clock::now();
    for (int i = 0; i < kMisses; ++i) map(i);
    double each = std::chrono::duration<double, std::micro>(Clock::now() - start).count() / kMisses;
    std::printf("folder of %d files: first miss %.0f us, each further miss %.1f us\n", files, first, each);
    fs::remove_all(root);
    return 0;
}
