// vtsample [--pages N] [--text-only] [--name TITLE] OUT.vane: writes a sample print job.
#include <win/types.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "SampleJob.h"

namespace {
const char kUsage[] = "usage: vtsample [--pages N] [--text-only] [--name TITLE] OUT.vane\n";
}  // namespace

int main(int argc, char** argv) {
    vt::sample::SampleOptions options;
    std::string out;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (arg == "--pages" && i + 1 < argc) {
            options.pages = std::atoi(argv[++i]);
        } else if (arg == "--text-only") {
            options.mixed = false;
        } else if (arg == "--name" && i + 1 < argc) {
            options.docName = argv[++i];
        } else if (out.empty() && arg[0] != '-') {
            out = arg;
        } else {
            out.clear();
            break;
        }
    }
    if (out.empty() || options.pages < 1 || options.pages > 30000) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    vt::test::VtBuilder::Save(out, vt::sample::MakeSampleJob(options));
    return 0;
}
