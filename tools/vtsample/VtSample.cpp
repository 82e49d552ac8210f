// vtsample [--pages N] [--text-only] [--name TITLE] OUT.vane: writes a sample print job.
#include <win/types.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "SampleJob.h"
#include "ToolText.h"

namespace {
const char kUsage[] = "usage: vtsample [--pages N] [--text-only] [--name TITLE] OUT.vane\n";
}  // namespace

int main(int argc, char** argv) {
    orv::tool::UseLocaleEncoding();
    vt::sample::SampleOptions options;
    std::string out;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (arg == "--pages" && i + 1 < argc) {
            // Text that is no number becomes 0 and is refused by the range check after the loop.
            options.pages = std::atoi(argv[++i]);
        } else if (arg == "--text-only") {
            options.mixed = false;
        } else if (arg == "--name" && i + 1 < argc) {
            // Typed in the locale's encoding; the job keeps it in UTF-16.
            std::string why;
            // A name that cannot be converted ends the run with the reason, before the output is
            // touched.
            if (!orv::tool::ArgumentToWide(argv[++i], options.docNameText, why)) {
                std::fprintf(stderr, "vtsample: name %s\n", why.c_str());
                return 2;
            }
        } else if (out.empty() && arg[0] != '-') {
            out = arg;
        } else {
            // Reached by an unknown option, an option lacking its value, or a second file name.
            // Clearing out makes the check after the loop print the usage, even if a good name
            // came earlier.
            out.clear();
            break;
        }
    }
    // Tested after the loop, so the order of options and file name does not matter.
    if (out.empty() || options.pages < 1 || options.pages > 30000) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    vt::test::VtBuilder::Save(out, vt::sample::MakeSampleJob(options));
    return 0;
}
