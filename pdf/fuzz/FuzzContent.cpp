// Fuzz target: the input bytes choose a page of drawing calls (whole paths, state changes
// while paths are built, saves and restores, clips, text objects). The content stream
// written must keep the PDF grammar, and nothing may crash or read outside its buffers.
#include "FuzzMachine.h"
#include <Codec.h>
#include <PdfFile.h>
#include <win/time.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "ContentDriver.h"
#include "ContentGrammar.h"

namespace {

// One machine root and one output file for the whole run.
const std::string& OutputPath() {
    static const std::string path = [] {
        const std::string& root = orv::fuzz::ScratchMachineRoot();
        orv::UseFakeClock(SYSTEMTIME{2026, 1, 5, 2, 3, 4, 5, 0});
        RegisterStandardCodecs();
        return root + "/fuzz.pdf";
    }();
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string& path = OutputPath();
    if (size < 2) return 0;
    size_t at = 1;
    auto next = [&]() -> unsigned { return at < size ? data[at++] : 0; };
    CPdfFile pdf;
    PdfDocSettings settings;
    if (!pdf.Open(orv::ToWindowsPath(path).c_str(), &settings)) std::abort();
    RECT paper{0, 0, 612, 792};
    RECT offset{0, 0, 0, 0};
    if (!pdf.StartPage(&paper, &offset, static_cast<WORD>(72 + data[0] * 2))) std::abort();
    orv::test::DrawCalls(pdf, next, static_cast<int>(size / 3 + 1));
    if (!pdf.WritePage() || !pdf.Close(nullptr, nullptr)) std::abort();
    std::ifstream in(path, std::ios::binary);
    std::ostringstream file;
    file << in.rdbuf();
    std::string error = orv::test::CheckContentGrammar(orv::test::FirstPageContent(file.str()));
    if (!error.empty()) __builtin_trap();
    return 0;
}
