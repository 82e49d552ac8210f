// bench_free_name [FILES...]: the time a save takes to find the free name for a title whose
// earlier PDFs fill the auto-save folder ("Report.pdf", "Report_1.pdf", ...), for each count
// of earlier PDFs given (100, 1000 and 14065 by default), and how many file names it looked up
// on disk (stat and lstat calls).
#include <windows.h>

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <PdfThread.h>
#include <ProductPaths.h>

namespace {

// Every name looked up on disk passes through stat or lstat: counted here.
long g_lookups = 0;

using StatFunction = int (*)(const char*, struct stat*);

int Counted(const char* name, const char* path, struct stat* st) {
    ++g_lookups;
    return reinterpret_cast<StatFunction>(dlsym(RTLD_NEXT, name))(path, st);
}

}  // namespace

extern "C" int stat(const char* path, struct stat* st) { return Counted("stat", path, st); }
extern "C" int lstat(const char* path, struct stat* st) { return Counted("lstat", path, st); }

int main(int argc, char** argv) {
    std::vector<int> counts;
    for (int i = 1; i < argc; ++i) counts.push_back(std::atoi(argv[i]));
    if (counts.empty()) counts = {100, 1000, 14065};
    namespace fs = std::filesystem;
    std::string root = (fs::temp_directory_path() / "orv2bench-XXXXXX").string();
    if (!mkdtemp(root.data())) return 1;
    orv::SetMachineRoot(root);
    fs::create_directories(root + "/drive_c/Saved");
    if (!SetAutoSaveDir("C:\\Saved")) return 1;
    int made = 0;
    using Clock = std::chrono::steady_clock;
    for (int count : counts) {
        for (; made < count; ++made) {
            const std::string number = made ? "_" + std::to_string(made) : std::string();
            std::ofstream(root + "/drive_c/Saved/Report" + number + ".pdf");
        }
        const int kRuns = 200;
        char path[MAX_PATH] = {};
        g_lookups = 0;
        const auto start = Clock::now();
        for (int i = 0; i < kRuns; ++i)
            if (!DefaultOutputPath("Report", path, FALSE)) return 2;
        const double each = std::chrono::duration<double, std::micro>(Clock::now() - start).count() / kRuns;
        std::printf("%6d earlier PDFs: %8.1f us and %4ld lookups a name (%s)\n", count, each, g_lookups / kRuns,
                    path);
    }
    fs::remove_all(root);
    return 0;
}
