// printer-settings [--root DIR] PRINTER NAME VALUE ...
// Stores settings of a product printer for the current user from the command line, as the
// document window's tabs and the printer's property sheets store them, for a script, a test
// or a machine without a display: each NAME VALUE pair becomes a value of the printer's key, or of its stored driver
// settings for the names of the printer settings record (ShowDlg, PdfAction, Exec, ...);
// a decimal VALUE is a number, anything else text.
//   printer-settings "Vantrel Orbisk" ShowDlg 2 CollectJobs 2
// Exit code 0 on success; a failure says which value could not be stored.
#include <win/registry.h>
#include <win/gdidraw.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "RegistryKey.h"

namespace {

// The values of the printer settings record, which live in the stored driver settings.
const char* const kDriverValues[] = {"PaperSize",  "Orientation", "Resolution",  "PaperName",   "PaperWidth",
                                     "PaperHeight", "BitDepth",   "MarginLeft",  "MarginTop",   "MarginRight",
                                     "MarginBottom", "ShowDlg",   "Compression", "DefaultFont", "PathEscapes",
                                     "AutoEm",     "ResDownSamp", "JpegQuality", "Units",       "PrinterEm",
                                     "PdfAction",  "Exec"};

bool IsDriverValue(const char* name) {
    for (const char* value : kDriverValues)
        if (std::strcmp(value, name) == 0) return true;
    return false;
}

bool IsNumber(const char* text) {
    if (!*text) return false;
    for (const char* p = text; *p; ++p)
        if (*p < '0' || *p > '9') return false;
    return std::strlen(text) <= 10 && std::strtoull(text, nullptr, 10) <= 0xFFFFFFFFull;
}

}  // namespace

int main(int argc, char** argv) {
    const char usage[] = "usage: printer-settings [--root DIR] PRINTER NAME VALUE ...\n";
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::fputs(usage, stdout);
        return 0;
    }
    int first = 1;
    if (argc > 2 && std::strcmp(argv[1], "--root") == 0) {
        setenv("ORV2_ROOT", argv[2], 1);
        first = 3;
    }
    if (argc - first < 3 || (argc - first) % 2 != 1) {
        std::fputs(usage, stderr);
        return 2;
    }
    const char* printer = argv[first];
    CPrinterKey key(printer, 1);
    CRegistryKey driverKey;
    if (!key.GetKey() || !driverKey.Create(HKEY_CURRENT_USER, "%s\\PrinterDriverData", key.GetPath())) {
        std::fprintf(stderr, "printer-settings: the settings key of %s cannot be created\n", printer);
        return 1;
    }
    for (int i = first + 1; i + 1 < argc; i += 2) {
        const char* name = argv[i];
        const char* value = argv[i + 1];
        CRegistryKey& target = IsDriverValue(name) ? driverKey : key;
        const int ok = IsNumber(value) ? target.SetDword(name, static_cast<DWORD>(std::strtoul(value, nullptr, 10)))
                                       : target.SetString(name, value);
        if (!ok) {
            std::fprintf(stderr, "printer-settings: %s of %s cannot be stored\n", name, printer);
            return 1;
        }
    }
    return 0;
}
