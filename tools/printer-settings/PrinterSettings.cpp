// printer-settings: a printer's settings from the command line, for a script, an administrator
// or a machine without a display.
//   printer-settings [--root DIR] PRINTER NAME VALUE ...  stores settings for the user
//   printer-settings [--root DIR] PRINTER                 lists the stored settings, NAME VALUE a line
//   printer-settings [--root DIR] PRINTER -               stores the NAME VALUE lines of standard input
//   printer-settings [--root DIR] --preferences PRINTER   opens Printing Preferences
//   printer-settings [--root DIR] --properties PRINTER    opens Printer Properties
// Each name is stored where the product reads it: the settings record's values in the
// printer's stored settings, the document's values in the printer's key, the next PDF's
// file name in the user's product key. A command line with a name, printer or value that
// is refused stores nothing. Exit status: 0 done; 1 not done (a sheet was cancelled, or the
// reason is on standard error); 2 the command line is wrong (nothing stored).
#include <win/error.h>
#include <win/file.h>
#include <win/codepage.h>
#include <win/wstring.h>
#include <win/user.h>
#include <win/spool.h>
#include <win/regbatch.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "ErrorReport.h"
#include "PaperList.h"
#include "PathFunctions.h"
#include "PrinterList.h"
#include "RegistryKey.h"
#include "ToolText.h"
#include "XdmRegistry.h"

namespace {

// Where the product reads a value: the printer's stored settings ("PrinterDriverData" of
// its key), the printer's key itself, the user's product key, or the printer's font choices
// (its "Fonts" key, which the Fonts tab writes).
enum class Place { kDriver, kPrinter, kUser, kFonts };
constexpr int kPlaces = 4;
// A number, one line of text, or a file's native path (stored as its Windows path).
enum class Kind { kNumber, kText, kFile };

// A number within 1-32767 that names a standard paper or one of the user's custom papers.
bool PaperExists(DWORD number) {
    if (FindStandardPaper(static_cast<int>(number))) return true;
    CCustomPaperList custom;
    custom.Load(FALSE);
    return number >= static_cast<DWORD>(kFirstCustomPaper) && custom.FindById(static_cast<int>(number));
}
bool OneOrTwo(DWORD v) { return v == 1 || v == 2; }
bool BitDepth(DWORD v) { return v == 1 || v == 4 || v == 8 || v == 16 || v == 24 || v == 32; }
bool JobMode(DWORD v) { return (v & 7) <= 2; }  // modes 3 and above would drop every job
bool CompressionBits(DWORD v) { return (v & ~0x79u) == 0; }

struct Setting {
    const char* name;
    Place place;
    Kind kind;
    DWORD low, high;       // a number's range; a text's longest length in bytes (0: any)
    bool (*fits)(DWORD);   // a further rule for a number, or none
    const char* accepted;  // what is accepted, as --help and a refusal say it
};

// In the order --help and the listing give them.
const Setting kSettings[] = {
    {"ShowDlg", Place::kDriver, Kind::kNumber, 0, 0xFFFF, JobMode,
     "0 or 1 open the document window, 2 save without it; plus 8: run the after-save action by itself, "
     "plus 16 x (minutes - 1): its delay"},
    {"PdfAction", Place::kDriver, Kind::kNumber, 0, 3, nullptr,
     "after the save: 0 nothing, 1 open the PDF, 2 e-mail it, 3 run Exec"},
    {"Exec", Place::kDriver, Kind::kText, 0, 259, nullptr,
     "the command PdfAction 3 runs, %1 standing for the PDF's path (up to 259 characters)"},
    {"CollectJobs", Place::kPrinter, Kind::kNumber, 0, 1000, nullptr, "0-1000: the next N jobs make one PDF"},
    {"OutputFile", Place::kUser, Kind::kFile, 0, 0, nullptr,
     "the path of the next PDF (used once; an empty value takes it back)"},
    {"Title", Place::kPrinter, Kind::kText, 0, 0, nullptr, "one line of text: the PDF's title"},
    {"Subject", Place::kPrinter, Kind::kText, 0, 0, nullptr, "one line of text: the PDF's subject"},
    {"Author", Place::kPrinter, Kind::kText, 0, 0, nullptr, "one line of text: the PDF's author"},
    {"Keywords", Place::kPrinter, Kind::kText, 0, 0, nullptr, "one line of text: the PDF's keywords"},
    {"AlwaysEmbed", Place::kFonts, Kind::kNumber, 0, 1, nullptr,
     "0 or 1: embed every font, installed faces too (0: only the fonts the job carries and those marked)"},
    {"PaperSize", Place::kDriver, Kind::kNumber, 1, 0x7FFF, PaperExists,
     "1-55 (a standard paper) or the number of one of your custom papers"},
    {"Orientation", Place::kDriver, Kind::kNumber, 1, 2, nullptr, "1 (portrait) or 2 (landscape)"},
    {"PaperName", Place::kDriver, Kind::kText, 0, 31, nullptr, "the name of a custom paper (up to 31 characters)"},
    {"PaperWidth", Place::kDriver, Kind::kNumber, 1, 0x7FFF, nullptr,
     "1-32767: a custom paper's width in tenths of a millimetre"},
    {"PaperHeight", Place::kDriver, Kind::kNumber, 1, 0x7FFF, nullptr,
     "1-32767: a custom paper's height in tenths of a millimetre"},
    {"Resolution", Place::kDriver, Kind::kNumber, 72, 2400, nullptr, "72-2400 (dots per inch)"},
    {"BitDepth", Place::kDriver, Kind::kNumber, 1, 32, BitDepth, "1, 4, 8, 16, 24 or 32 (bits per pixel)"},
    {"MarginLeft", Place::kDriver, Kind::kNumber, 0, 0x7FFF, nullptr, "0-32767 (thousandths of an inch)"},
    {"MarginTop", Place::kDriver, Kind::kNumber, 0, 0x7FFF, nullptr, "0-32767 (thousandths of an inch)"},
    {"MarginRight", Place::kDriver, Kind::kNumber, 0, 0x7FFF, nullptr, "0-32767 (thousandths of an inch)"},
    {"MarginBottom", Place::kDriver, Kind::kNumber, 0, 0x7FFF, nullptr, "0-32767 (thousandths of an inch)"},
    {"Units", Place::kDriver, Kind::kNumber, 1, 2, OneOrTwo, "margins shown in 1 (inches) or 2 (millimetres)"},
    {"Compression", Place::kDriver, Kind::kNumber, 0, 0x79, CompressionBits,
     "a sum of 1 (JPEG), 8 (run-length), 16 (deflate), 32 (fewer colours), 64 (downsampling)"},
    {"JpegQuality", Place::kDriver, Kind::kNumber, 1, 100, nullptr, "1-100"},
    {"ResDownSamp", Place::kDriver, Kind::kNumber, 72, 2400, nullptr,
     "72-2400: the dots per inch pictures are downsampled to"},
    {"DefaultFont", Place::kDriver, Kind::kText, 0, 31, nullptr, "a font's name (up to 31 characters)"},
    {"PathEscapes", Place::kDriver, Kind::kNumber, 0, 1, nullptr, "0 or 1: the driver takes the path escapes"},
    {"AutoEm", Place::kDriver, Kind::kNumber, 0, 1, nullptr, "0 or 1: take PrinterEm's resolution and margins"},
    {"PrinterEm", Place::kDriver, Kind::kText, 0, 259, nullptr, "the printer to emulate (up to 259 characters)"},
};

const char kUsage[] =
    "usage: printer-settings [--root DIR] PRINTER [NAME VALUE ...]\n"
    "       printer-settings [--root DIR] PRINTER -\n"
    "       printer-settings [--root DIR] --preferences PRINTER\n"
    "       printer-settings [--root DIR] --properties PRINTER\n";

void PrintHelp() {
    std::fputs(kUsage, stdout);
    std::fputs("Stores a printer's settings for you (NAME VALUE pairs, or such lines from standard input with\n"
               "\"-\"), lists them (PRINTER alone, NAME VALUE a line), or opens its Printing Preferences or\n"
               "Printer Properties. A wrong name, printer or value stores nothing. Exit status: 0 done,\n"
               "1 not done (Cancel pressed, or the reason on standard error), 2 a wrong command line.\n"
               "--root DIR names the machine root. The names:\n",
               stdout);
    for (const Setting& s : kSettings) std::printf("  %-13s %s\n", s.name, s.accepted);
}

int Usage() {
    std::fputs(kUsage, stderr);
    return 2;
}

const Setting* FindSetting(const std::string& name) {
    for (const Setting& s : kSettings)
        if (lstrcmpiA(s.name, name.c_str()) == 0) return &s;
    return nullptr;
}

std::string AllNames() {
    std::string names;
    for (const Setting& s : kSettings) names += std::string(names.empty() ? "" : ", ") + s.name;
    return names;
}

// The installed printer named so (in any case), by its own spelling; empty when there is
// none, with the printers there are in `installed`.
std::string FindPrinter(const std::string& name, std::string& installed) {
    CPrinterList printers;
    printers.Load();
    for (int i = 0; i < printers.GetSelectedCount(); ++i) {
        const PrinterRow* row = printers.GetSelectedRow(i);
        if (lstrcmpiA(row->name, name.c_str()) == 0) return row->name;
        installed += std::string(installed.empty() ? "\"" : ", \"") + orv::tool::AnsiToLocale(row->name) + "\"";
    }
    return {};
}

// One change a command line asks for, checked: the number or the text (in the code page,
// a Windows path for a file) to store.
struct Change {
    const Setting* setting = nullptr;
    DWORD number = 0;
    std::string text;
};

bool ReadNumber(const std::string& text, DWORD& number) {
    if (text.empty() || text.size() > 10) return false;
    unsigned long long value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    if (value > 0xFFFFFFFFull) return false;
    number = static_cast<DWORD>(value);
    return true;
}

// Why a value is refused (empty when it is taken), the change filled in.
std::string Check(const Setting& s, const std::string& value, Change& change) {
    change.setting = &s;
    if (s.kind == Kind::kNumber) {
        DWORD n = 0;
        if (!ReadNumber(value, n) || n < s.low || n > s.high || (s.fits && !s.fits(n)))
            return std::string("\"") + value + "\" is no value of " + s.name + ", which takes " + s.accepted;
        change.number = n;
        return {};
    }
    for (unsigned char c : value)
        if (c < 0x20 || c == 0x7F) return std::string(s.name) + " takes one line of text, without control characters";
    std::string ansi, why;
    if (!orv::tool::ArgumentToAnsi(value, ansi, why)) return std::string(s.name) + " " + why;
    if (s.kind == Kind::kText) {
        if (s.high && ansi.size() > s.high)
            return std::string(s.name) + " \"" + value + "\" is longer than " + std::to_string(s.high) + " characters";
        change.text = ansi;
        return {};
    }
    if (value.empty()) return {};  // no file: a name stored before is taken back
    // A path the user types is the native one, relative to where it is typed.
    const std::string windows = orv::ToWindowsPath(value);
    std::string native;
    orv::ToNativePath(windows, native);
    const std::string refused = std::string(s.name) + " " + value + ": ";
    // Counted in the code page's bytes, where a character may take several.
    if (windows.size() >= MAX_PATH)
        return refused + "the path is " + std::to_string(windows.size()) + " bytes long; at most " +
               std::to_string(MAX_PATH - 1) + " fit";
    if (IsDirectory(windows.c_str())) return refused + native + " is a folder";
    char folder[MAX_PATH];
    if (!GetDirectoryOf(windows.c_str(), folder) || !IsDirectory(folder))
        return refused + "there is no folder " + native.substr(0, native.find_last_of('/') + 1);
    change.text = windows;
    return {};
}

// The system's words for an error, led by ": "; nothing when it has none.
std::string Because(DWORD error) {
    std::string why = GetErrorText(error);
    why.erase(0, std::min(why.size(), why.find_first_not_of(".\r\n")));
    return why.empty() ? why : ": " + orv::tool::AnsiToLocale(why);
}

// The key of a place, opened to read, or made to write.
void OpenPlace(CRegistryKey& key, Place place, const std::string& printer, bool write) {
    const std::string path = place == Place::kUser     ? std::string(ORV_PRODUCT_KEY_PATH)
                             : place == Place::kDriver ? CPrinterKey::PathOf(printer.c_str()) + "\\PrinterDriverData"
                             : place == Place::kFonts  ? CPrinterKey::PathOf(printer.c_str()) + "\\Fonts"
                                                       : CPrinterKey::PathOf(printer.c_str());
    if (write) key.Create(HKEY_CURRENT_USER, "%s", path.c_str());
    else key.OpenRead(HKEY_CURRENT_USER, "%s", path.c_str());
}

int Store(const std::string& printer, const std::vector<Change>& changes) {
    // One command line is one change: a print meanwhile reads all of it or none of it, and a
    // value that cannot be stored takes the others back.
    orv::RegistryWriteBatch batch;
    CRegistryKey keys[kPlaces];
    for (const Change& c : changes) {
        CRegistryKey& key = keys[static_cast<int>(c.setting->place)];
        if (!key.GetKey()) OpenPlace(key, c.setting->place, printer, true);
        bool ok = key.GetKey() != nullptr;
        if (ok && c.setting->kind == Kind::kFile && c.text.empty())
            key.DeleteValue(c.setting->name);  // no file: nothing named, nothing to take back
        else if (ok && c.setting->kind == Kind::kNumber)
            ok = key.SetDword(c.setting->name, c.number) != 0;
        else if (ok)
            ok = key.SetString(c.setting->name, c.text.c_str()) != 0;
        if (!ok) {
            std::fprintf(stderr, "printer-settings: %s of \"%s\" cannot be stored%s\n", c.setting->name,
                         orv::tool::AnsiToLocale(printer).c_str(), Because(GetLastError()).c_str());
            return 1;
        }
    }
    for (CRegistryKey& key : keys) key.Close();
    if (!batch.Commit()) {
        std::fprintf(stderr, "printer-settings: the settings of \"%s\" cannot be stored%s\n",
                     orv::tool::AnsiToLocale(printer).c_str(), Because(GetLastError()).c_str());
        return 1;
    }
    return 0;
}

// The stored settings, NAME VALUE a line, each as the product reads it.
int List(const std::string& printer) {
    CRegistryKey keys[kPlaces];
    for (int place = 0; place < kPlaces; ++place) OpenPlace(keys[place], static_cast<Place>(place), printer, false);
    for (const Setting& s : kSettings) {
        CRegistryKey& key = keys[static_cast<int>(s.place)];
        if (!key.GetKey() || !key.ValueExists(s.name)) continue;
        std::string value;  // as the user reads it
        bool read = false;
        if (s.kind == Kind::kNumber) {
            DWORD number = 0;
            read = RegReadDword(key.GetKey(), s.name, &number, nullptr, 0) != 0;
            value = std::to_string(number);
        } else if (LPCTSTR text = key.GetString(s.name)) {
            read = s.high == 0 || std::strlen(text) <= s.high;
            if (s.kind != Kind::kFile || !orv::ToNativePath(std::string(text), value)) value = orv::tool::AnsiToLocale(text);
        }
        if (read)
            std::printf("%s %s\n", s.name, value.c_str());
        else
            std::fprintf(stderr, "printer-settings: %s is stored in a form the printer does not read; store it anew\n",
                         s.name);
    }
    return 0;
}

// Opens a sheet as a printing program's print dialog does, through the spooler and the
// printer's interface library: 0 when the user pressed OK and the settings are stored, 1 on
// Cancel or when it cannot be shown (said on standard error).
int OpenSheet(const std::string& printer, bool preferences) {
    const char* what = preferences ? "Printing Preferences" : "Printer Properties";
    const std::string shown = orv::tool::AnsiToLocale(printer);
    if (!orv::UsingX11()) {
        const char* display = std::getenv("DISPLAY");
        const char* headless = std::getenv("ORV2_HEADLESS");
        const std::string why = headless && *headless ? std::string("ORV2_HEADLESS is set")
                                : display && *display ? std::string("the display ") + display + " cannot be opened"
                                                      : std::string("DISPLAY is not set");
        std::fprintf(stderr, "printer-settings: the %s of \"%s\" need a display: %s\n", what, shown.c_str(),
                     why.c_str());
        return 1;
    }
    std::string name = printer;
    HANDLE handle = nullptr;
    PRINTER_DEFAULTSA administer{nullptr, nullptr, PRINTER_ALL_ACCESS};
    const bool mayStore = OpenPrinterA(name.data(), &handle, &administer);
    DWORD error = 0;
    if (mayStore || OpenPrinterA(name.data(), &handle, nullptr)) {
        LONG answer = -1;
        if (preferences) {
            const LONG size = DocumentPropertiesA(nullptr, handle, name.data(), nullptr, nullptr, 0);
            std::vector<BYTE> settings(size > 0 ? static_cast<size_t>(size) : 0);
            if (size > 0)
                answer = DocumentPropertiesA(nullptr, handle, name.data(), reinterpret_cast<DEVMODEA*>(settings.data()),
                                             nullptr, DM_IN_PROMPT | DM_OUT_BUFFER);
        } else if (PrinterProperties(nullptr, handle)) {
            answer = IDOK;
        } else if (GetLastError() == ERROR_CANCELLED) {
            answer = IDCANCEL;
        }
        error = GetLastError();
        ClosePrinter(handle);
        if (answer == IDCANCEL) return 1;
        if (answer == IDOK && mayStore) return 0;
        if (answer == IDOK) {
            std::fprintf(stderr, "printer-settings: the settings of \"%s\" were not stored: you may not change them\n",
                         shown.c_str());
            return 1;
        }
    } else {
        error = GetLastError();
    }
    std::fprintf(stderr, "printer-settings: the %s of \"%s\" cannot be shown%s\n", what, shown.c_str(),
                 Because(error).c_str());
    return 1;
}

// The NAME VALUE lines of standard input, as the listing gives them: the value is the rest
// of the line after the first blank.
bool ReadPairs(std::vector<std::pair<std::string, std::string>>& pairs) {
    std::string line;
    while (std::getline(std::cin, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) continue;
        const size_t blank = line.find(' ');
        pairs.emplace_back(line.substr(0, blank), blank == std::string::npos ? std::string() : line.substr(blank + 1));
    }
    return !std::cin.bad();
}

}  // namespace

int main(int argc, char** argv) {
    orv::tool::UseLocaleEncoding();
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
        PrintHelp();
        return 0;
    }
    if (args.size() >= 2 && args[0] == "--root") {
        setenv("ORV2_ROOT", args[1].c_str(), 1);
        args.erase(args.begin(), args.begin() + 2);
    }
    std::string sheet;
    if (!args.empty() && (args[0] == "--preferences" || args[0] == "--properties")) {
        sheet = args[0];
        args.erase(args.begin());
        if (args.size() != 1) return Usage();
    }
    if (args.empty() || (args[0].size() > 1 && args[0][0] == '-')) return Usage();
    const bool fromInput = args.size() == 2 && args[1] == "-";
    if (!fromInput && args.size() % 2 != 1) return Usage();

    std::string installed, named, why;
    if (!orv::tool::ArgumentToAnsi(args[0], named, why)) {
        std::fprintf(stderr, "printer-settings: the printer's name %s\n", why.c_str());
        return 2;
    }
    const std::string printer = FindPrinter(named, installed);
    if (printer.empty()) {
        std::fprintf(stderr, "printer-settings: no printer named \"%s\" is installed; %s\n", args[0].c_str(),
                     installed.empty() ? "none is installed" : ("installed: " + installed).c_str());
        return 2;
    }
    if (!sheet.empty()) return OpenSheet(printer, sheet == "--preferences");
    if (args.size() == 1) return List(printer);

    std::vector<std::pair<std::string, std::string>> pairs;
    if (fromInput && !ReadPairs(pairs)) {
        std::fprintf(stderr, "printer-settings: standard input cannot be read\n");
        return 1;
    }
    for (size_t i = 1; !fromInput && i + 1 < args.size(); i += 2) pairs.emplace_back(args[i], args[i + 1]);
    std::vector<Change> changes;
    bool refused = false;
    for (const auto& [name, value] : pairs) {
        const Setting* setting = FindSetting(name);
        Change change;
        const std::string why = setting ? Check(*setting, value, change)
                                        : name + " is no setting; the names are " + AllNames() +
                                              " (printer-settings --help says what each takes)";
        if (why.empty()) changes.push_back(change);
        else std::fprintf(stderr, "printer-settings: %s\n", why.c_str());
        refused = refused || !why.empty();
    }
    if (refused) return 2;
    return Store(printer, changes);
}
