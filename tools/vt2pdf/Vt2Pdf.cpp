// vt2pdf [options] -o OUT.pdf IN.vane...: converts spool files into one PDF with the
// converter, with the document settings the document window sets. A failed conversion
// leaves no output (an existing OUT.pdf is kept as it was) and never changes its inputs.
#include <win/file.h>
#include <win/codepage.h>
#include <win/user.h>
#include <win/durable.h>

#include <Codec.h>
#include <ErrorReport.h>
#include <PdfConverter.h>
#include <ToolText.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

const char kUsage[] =
    "usage: vt2pdf [options] -o OUT.pdf IN.vane...\n"
    "  --title T, --author A, --subject S, --keywords K   document information\n"
    "  --pdf-level 1.2|1.3|1.4|1.5                         fixed PDF level (default automatic)\n"
    "  --encrypt 40|128                                    encrypt with a key of that length\n"
    "  --owner-password-file F, --user-password-file F     passwords, first line of the file\n"
    "  --permissions N                                     permission bits (default -4)\n"
    "  --bookmark-each-job                                 one bookmark per job\n"
    "  --heading FACE,POINTS[,bold][,italic]               next heading level (up to 9; empty FACE: any)\n"
    "  --links none|underline|border                       automatic links and their style\n"
    "  --printer NAME                                      the printer whose font settings apply\n"
    "  --embed-fonts                                       embed every font as a subset\n";

bool ReadFirstLine(const std::string& path, std::string& out) {
    std::ifstream in(path);
    if (!in) return false;
    std::getline(in, out);
    if (!out.empty() && out.back() == '\r') out.pop_back();
    return true;
}

// A password from the first line of `path`, in the code page; false with the reason, which
// names the file and never the password: a file that cannot be read, bytes that are no text
// of the locale's character set (by the first one's offset), characters the code page lacks.
bool ReadPassword(const std::string& path, std::string& password, std::string& why) {
    std::string line;
    if (!ReadFirstLine(path, line)) {
        why = "cannot read " + path;
        return false;
    }
    if (const size_t bad = orv::tool::FirstNonText(line); bad != std::string::npos) {
        char text[96];
        std::snprintf(text, sizeof text, ": the byte 0x%02X at offset %zu begins no character",
                      static_cast<unsigned char>(line[bad]), bad);
        why = "the password file " + path + " is no text in " + orv::tool::LocaleEncoding() + text;
        return false;
    }
    std::string ignored;
    if (!orv::tool::ArgumentToAnsi(line, password, ignored)) {
        why = "the password in " + path + " holds characters the code page " + std::to_string(GetACP()) +
              " of this system has not";
        return false;
    }
    return true;
}

// The Windows path the converter is given for a file: one that names the very file `native`
// names. A name that is no text of the code page (another locale's bytes, a character the
// code page lacks) would become a short alias, which names another file: such a file is
// reached through a descriptor this process holds (/proc/self/fd/N), a path of plain ASCII.
class WorkingPath {
public:
    // `create`: the file is made here (for the user alone), as the converter's output.
    bool Open(const std::string& native, bool create) {
        native_ = native;
        fd_ = open(native.c_str(), create ? O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC : O_RDONLY | O_CLOEXEC, 0600);
        if (fd_ < 0) return false;
        made_ = create;
        windows_ = orv::ToWindowsPath(native);
        std::string back;
        struct stat mine{}, mapped{};
        if (!orv::ToNativePath(windows_, back) || fstat(fd_, &mine) != 0 || stat(back.c_str(), &mapped) != 0 ||
            mine.st_dev != mapped.st_dev || mine.st_ino != mapped.st_ino) {
            through_ = "/proc/self/fd/" + std::to_string(fd_);
            windows_ = orv::ToWindowsPath(through_);
        }
        return true;
    }
    ~WorkingPath() {
        if (fd_ >= 0) close(fd_);
    }
    // The file goes, when this made it.
    void RemoveMade() {
        if (made_) std::remove(native_.c_str());
        made_ = false;
    }
    const std::string& Windows() const { return windows_; }
    // The converter's words name the file by its native path, not by its descriptor's.
    void NameIn(std::string& text) const {
        if (through_.empty()) return;
        for (size_t at = 0; (at = text.find(through_, at)) != std::string::npos; at += native_.size())
            text.replace(at, through_.size(), native_);
    }

private:
    std::string native_, windows_, through_;
    int fd_ = -1;
    bool made_ = false;
};

bool ParseHeading(const std::string& spec, LOGFONTA& font) {
    std::memset(&font, 0, sizeof font);
    std::stringstream in(spec);
    std::string face, points, flag;
    if (!std::getline(in, face, ',') || !std::getline(in, points, ',') || face.size() >= LF_FACESIZE) return false;
    char* end = nullptr;
    const double value = std::strtod(points.c_str(), &end);
    if (end == points.c_str() || *end || value <= 0 || value > 1000) return false;
    font.lfHeight = static_cast<LONG>(value * 10 + 0.5);
    font.lfWeight = 400;
    while (std::getline(in, flag, ',')) {
        if (flag == "bold") font.lfWeight = 700;
        else if (flag == "italic") font.lfItalic = 1;
        else return false;
    }
    // The heading form, with the height rounded as the converter rounds the fonts it meets;
    // a face-less format matches every face and keeps only size and style.
    std::memcpy(font.lfFaceName, face.empty() ? "?" : face.c_str(), face.empty() ? 1 : face.size());
    CPdfConverter::NormaliseLogFont(&font);
    if (face.empty()) std::memset(font.lfFaceName, 0, LF_FACESIZE);
    return true;
}

bool SameFile(const std::string& a, const std::string& b) {
    struct stat sa{}, sb{};
    return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

int Fail(const std::string& text) {
    std::fprintf(stderr, "vt2pdf: %s\n", text.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    orv::tool::UseLocaleEncoding();
    PdfDocSettings settings;
    settings.OwnerWindow = nullptr;
    settings.BookmarkEachJob = 0;
    settings.MaxBookmarkLevel = 0;
    std::memset(settings.HeadingFormats, 0, sizeof settings.HeadingFormats);
    settings.BookmarkList = nullptr;
    PdfLinkStyle linkStyle;
    bool links = false;
    bool embedFonts = false;
    std::string printer;
    std::string output;
    std::vector<std::string> inputs;

    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&](std::string& out) {
            if (i + 1 >= argc) return false;
            out = argv[++i];
            return true;
        };
        std::string v;
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (arg == "-o" && value(v)) {
            output = v;
        } else if ((arg == "--title" || arg == "--author" || arg == "--subject" || arg == "--keywords") && value(v)) {
            // Typed in the locale's encoding, kept in the code page: a character it lacks is
            // refused, never replaced in the PDF.
            std::string ansi, why;
            if (!orv::tool::ArgumentToAnsi(v, ansi, why)) return Fail(arg.substr(2) + " " + why);
            (arg == "--title" ? settings.Title : arg == "--author" ? settings.Author
                                             : arg == "--subject" ? settings.Subject
                                                                  : settings.Keywords) = ansi.c_str();
        } else if (arg == "--pdf-level" && value(v)) {
            if (v.size() != 3 || v[0] != '1' || v[1] != '.' || v[2] < '2' || v[2] > '5') return Fail("bad PDF level " + v);
            settings.PdfLevel = static_cast<WORD>(0x0100 | (v[2] - '0'));
        } else if (arg == "--encrypt" && value(v)) {
            if (v != "40" && v != "128") return Fail("the key length is 40 or 128");
            settings.Secure = 1;
            settings.Encryption = static_cast<WORD>(std::atoi(v.c_str()));
        } else if ((arg == "--owner-password-file" || arg == "--user-password-file") && value(v)) {
            std::string password, why;
            if (!ReadPassword(v, password, why)) return Fail(why);
            (arg[2] == 'o' ? settings.OwnerPassword : settings.UserPassword) = password.c_str();
        } else if (arg == "--permissions" && value(v)) {
            settings.Permissions = static_cast<int>(std::strtol(v.c_str(), nullptr, 0));
        } else if (arg == "--bookmark-each-job") {
            settings.BookmarkEachJob = 1;
        } else if (arg == "--heading" && value(v)) {
            if (settings.MaxBookmarkLevel >= PdfDocSettings::kHeadingLevels) return Fail("at most 9 heading levels");
            if (!ParseHeading(v, settings.HeadingFormats[settings.MaxBookmarkLevel]))
                return Fail("bad heading format " + v);
            ++settings.MaxBookmarkLevel;
        } else if (arg == "--links" && value(v)) {
            if (v == "none") {
                links = false;
            } else if (v == "underline" || v == "border") {
                links = true;
                linkStyle.mode = v == "underline" ? 1 : 2;
            } else {
                return Fail("bad link style " + v);
            }
        } else if (arg == "--printer" && value(v)) {
            std::string why;
            if (!orv::tool::ArgumentToAnsi(v, printer, why)) return Fail("printer " + why);
        } else if (arg == "--embed-fonts") {
            embedFonts = true;
        } else if (!arg.empty() && arg[0] != '-') {
            inputs.push_back(arg);
        } else {
            std::fputs(kUsage, stderr);
            return 2;
        }
    }
    if (output.empty() || inputs.empty()) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    for (const std::string& in : inputs)
        if (SameFile(in, output)) return Fail("the output " + output + " is one of the inputs");

    SetSilentMode(TRUE);
    CPdfFile::VersionPromptsSuppressed = TRUE;
    RegisterStandardCodecs();
    std::vector<PdfConvJob> jobs;
    std::vector<std::unique_ptr<WorkingPath>> files;
    for (const std::string& in : inputs) {
        files.push_back(std::make_unique<WorkingPath>());
        if (!files.back()->Open(in, false)) return Fail("cannot read " + in + ": " + std::strerror(errno));
        jobs.push_back(PdfConvJob{files.back()->Windows(), nullptr});
    }

    // The PDF is written beside its destination and renamed into place when complete, so
    // that a power cut leaves the old file or the whole new one under the name.
    const std::string partial = output + ".part" + std::to_string(getpid());
    WorkingPath working;
    if (!working.Open(partial, true)) return Fail("cannot write " + partial + ": " + std::strerror(errno));
    CPdfConverter converter(printer.c_str());
    converter.embedAllFonts = embedFonts;
    const BOOL ok = converter.Convert(jobs, working.Windows().c_str(), nullptr, &settings,
                                      links ? &linkStyle : nullptr);
    // What the conversion worked around is said whether it succeeded or not.
    for (const std::string& notice : converter.GetNotices())
        std::fprintf(stderr, "vt2pdf: %s\n", orv::tool::AnsiToLocale(notice).c_str());
    if (!ok) {
        working.RemoveMade();
        // The converter's words are text of the code page; the boxes' are UTF-8.
        std::string text = orv::tool::AnsiToLocale(converter.GetErrorText());
        const std::vector<orv::MessageBoxRecord> boxes = orv::TakeMessageBoxes();
        if (!boxes.empty()) {
            const std::string box = orv::tool::WideToLocale(orv::Utf8ToWide(boxes.back().text));
            if (text.find(box) == std::string::npos) text += "\n" + box;
        }
        working.NameIn(text);
        for (const auto& file : files) file->NameIn(text);
        return Fail(text);
    }
    std::string why;
    if (!orv::RenameIntoPlace(partial, output, &why)) {
        working.RemoveMade();
        return Fail("cannot write " + output + ": " + why);
    }
    return 0;
}
