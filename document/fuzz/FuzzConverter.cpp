// Fuzz target: a spool file of any content converted into a PDF. The conversion may fail,
// but never crashes, hangs or leaks, never leaves an output behind when it fails, and
// never changes its input.
#include <win/file.h>
#include <win/time.h>

#include <Codec.h>
#include <ErrorReport.h>
#include <PdfConverter.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "FuzzMachine.h"

namespace {

struct Paths {
    std::string input;   // native
    std::string output;  // native
};

const Paths& Setup() {
    static const Paths paths = [] {
        const std::string& root = orv::fuzz::ScratchMachineRoot();
        orv::UseFakeClock(SYSTEMTIME{2026, 1, 5, 2, 3, 4, 5, 0});
        SetSilentMode(TRUE);
        RegisterStandardCodecs();
        return Paths{root + "/drive_c/job.vane", root + "/drive_c/job.pdf"};
    }();
    return paths;
}

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const Paths& paths = Setup();
    const std::string input(reinterpret_cast<const char*>(data), size);
    {
        std::ofstream out(paths.input, std::ios::binary | std::ios::trunc);
        out.write(input.data(), static_cast<std::streamsize>(input.size()));
    }
    PdfDocSettings settings;
    settings.OwnerWindow = nullptr;
    CPdfConverter converter;
    // Composing within 65,536 pixels a page: an input that composes whole pages takes the
    // same paths, coarser cells among them, well inside the campaign's timeout of an input.
    converter.composeBudget = uint64_t{1} << 16;
    std::vector<PdfConvJob> jobs{PdfConvJob{"C:\\job.vane", nullptr}};
    const BOOL ok = converter.Convert(jobs, "C:\\job.pdf", nullptr, &settings, nullptr);
    const bool outputExists = GetFileAttributesA("C:\\job.pdf") != INVALID_FILE_ATTRIBUTES;
    if (!ok && outputExists) std::abort();  // a failed conversion must leave no PDF
    if (ReadAll(paths.input) != input) std::abort();  // the input is never changed
    DeleteFileA("C:\\job.pdf");
    return 0;
}
