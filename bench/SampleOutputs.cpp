// bench_outputs OUTDIR: converts a fixed set of sample jobs (several sizes, text-only and
// mixed pages, fonts embedded or not, encrypted, with heading and job bookmarks, links) on
// the fake clock, one PDF per case in OUTDIR, so that two builds can be compared byte for
// byte (bench/compare-output.sh). Uses only the converter's public interface, so it builds
// against older trees too.
#include <windows.h>

#include <Codec.h>
#include <ErrorReport.h>
#include <PdfConverter.h>
#include <SampleJob.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Case {
    const char* name;
    int pages;
    bool mixed;
    int copies;  // the job converted this many times into one PDF
    bool embed;
    int encrypt;  // 0, 40 or 128
    bool headings;
    bool links;
    WORD level;  // 0: automatic
};

const Case kCases[] = {
    {"one-page", 1, true, 1, false, 0, false, false, 0},
    {"sample6", 6, true, 1, false, 0, false, false, 0},
    {"sample6-embed", 6, true, 1, true, 0, false, false, 0},
    {"run-sh", 6, true, 2, true, 0, true, false, 0},
    {"text20", 20, false, 1, false, 0, true, true, 0},
    {"text20-embed-links", 20, false, 1, true, 0, false, true, 0},
    {"mixed50", 50, true, 1, false, 0, false, false, 0},
    {"mixed50-rc4-40", 50, true, 1, false, 40, false, false, 0},
    {"mixed50-rc4-128-embed", 50, true, 1, true, 128, true, false, 0},
    {"mixed50-level13", 50, true, 1, false, 0, false, false, 0x0103},
    {"mixed200", 200, true, 1, false, 0, false, false, 0},
    {"mixed200-embed", 200, true, 1, true, 0, true, false, 0},
};

void SetHeading(LOGFONTA& font, LONG tenths, LONG weight) {
    std::memset(&font, 0, sizeof font);
    std::strcpy(font.lfFaceName, "Arial");
    font.lfHeight = tenths;
    font.lfWeight = weight;
    CPdfConverter::NormaliseLogFont(&font);
}

// Jobs and PDFs live on the machine root's drive C, so that the paths the writer sees (and
// folds into the file identifier) are the same wherever OUTDIR is.
bool Convert(const Case& c, const fs::path& drive, const fs::path& outputs) {
    vt::sample::SampleOptions options;
    options.pages = c.pages;
    options.mixed = c.mixed;
    options.docName = std::string("Sample ") + c.name;
    const fs::path job = drive / (std::string(c.name) + ".vane");
    vt::test::VtBuilder::Save(job.string(), vt::sample::MakeSampleJob(options));

    PdfDocSettings settings;
    settings.OwnerWindow = nullptr;
    settings.BookmarkEachJob = c.copies > 1;
    settings.MaxBookmarkLevel = 0;
    std::memset(settings.HeadingFormats, 0, sizeof settings.HeadingFormats);
    settings.BookmarkList = nullptr;
    settings.Title = c.name;
    settings.Author = "Orbisk 2";
    settings.Subject = "Output comparison";
    settings.PdfLevel = c.level;
    if (c.headings) {
        SetHeading(settings.HeadingFormats[0], 180, 700);
        SetHeading(settings.HeadingFormats[1], 120, 400);
        settings.MaxBookmarkLevel = 2;
    }
    if (c.encrypt) {
        settings.Secure = 1;
        settings.Encryption = static_cast<WORD>(c.encrypt);
        settings.OwnerPassword = "owner";
        settings.UserPassword = c.encrypt == 40 ? "" : "user";
    }
    PdfLinkStyle linkStyle;
    linkStyle.mode = 1;

    std::vector<PdfConvJob> jobs(static_cast<size_t>(c.copies), PdfConvJob{orv::ToWindowsPath(job.string()), nullptr});
    CPdfConverter converter;
    converter.embedAllFonts = c.embed;
    // The clock starts at the same moment for every case and every build.
    orv::UseFakeClock(SYSTEMTIME{2026, 1, 5, 2, 3, 4, 5, 0});
    const fs::path pdf = drive / (std::string(c.name) + ".pdf");
    const BOOL ok = converter.Convert(jobs, orv::ToWindowsPath(pdf.string()).c_str(), nullptr, &settings,
                                      c.links ? &linkStyle : nullptr);
    fs::remove(job);
    if (ok) fs::rename(pdf, outputs / pdf.filename());
    if (!ok) std::fprintf(stderr, "%s: %s\n", c.name, converter.GetErrorText().c_str());
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: bench_outputs OUTDIR\n", stderr);
        return 2;
    }
    const fs::path folder = fs::absolute(argv[1]);
    const fs::path drive = folder / "root" / "drive_c" / "samples";
    fs::create_directories(drive);
    setenv("ORV2_ROOT", (folder / "root").c_str(), 1);
    SetSilentMode(TRUE);
    CPdfFile::VersionPromptsSuppressed = TRUE;
    RegisterStandardCodecs();
    int status = 0;
    for (const Case& c : kCases) {
        if (!Convert(c, drive, folder)) status = 1;
    }
    fs::remove_all(folder / "root");
    return status;
}
