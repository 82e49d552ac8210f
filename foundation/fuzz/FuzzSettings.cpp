// Fuzz target: settings that reach the registry from outside. The first byte picks the
// source: an "orv2.ini" imported for the product or for a printer (every value it writes
// lies under the product's key; nothing else in the user's registry changes), or values
// of any type and size placed in a printer's stored or fixed settings and read into a
// record (whole, within range, its texts terminated).
#include <win/error.h>
#include <win/wstring.h>
#include <win/registry.h>

#include <Installation.h>
#include <ProductPaths.h>
#include <RegistryKey.h>
#include <SystemUtil.h>
#include <XdmRegistry.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "FuzzMachine.h"
#include "XdmChecks.h"

namespace {

using tstring = std::basic_string<TCHAR>;
using Snapshot = std::map<tstring, std::vector<BYTE>>;  // "key\\value" -> type and data

// Every value of the tree under `path`, except those under the product's key.
void Take(HKEY root, const tstring& path, Snapshot& out) {
    if (lstrcmpi(path.c_str(), ORV_PRODUCT_KEY_PATH) == 0) return;
    HKEY key = nullptr;
    if (RegOpenKeyEx(root, path.empty() ? nullptr : path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return;
    TCHAR name[512];
    std::vector<BYTE> data(1 << 16);
    for (DWORD i = 0;; ++i) {
        DWORD nameSize = 512, type = 0, dataSize = static_cast<DWORD>(data.size());
        if (RegEnumValue(key, i, name, &nameSize, nullptr, &type, data.data(), &dataSize) != ERROR_SUCCESS) break;
        std::vector<BYTE> entry(data.begin(), data.begin() + dataSize);
        entry.push_back(static_cast<BYTE>(type));
        out[path + TEXT("\\") + name] = entry;
    }
    std::vector<tstring> children;
    for (DWORD i = 0;; ++i) {
        DWORD nameSize = 512;
        if (RegEnumKeyEx(key, i, name, &nameSize, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        children.push_back(path.empty() ? tstring(name) : path + TEXT("\\") + name);
    }
    RegCloseKey(key);
    for (const tstring& child : children) Take(root, child, out);
}

const LPCTSTR kPrinters[] = {nullptr, TEXT("Orbisk PDF"), TEXT("Orbisk PDF 2")};

void Ini(const uint8_t* data, size_t size, LPCTSTR printer) {
    const std::string& root = orv::fuzz::ScratchMachineRoot();
    std::ofstream(root + "/drive_c/orv2.ini", std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    Snapshot before, after;
    Take(HKEY_CURRENT_USER, TEXT(""), before);
    CVtInstallation::ImportIni(TEXT("C:\\orv2.ini"), HKEY_CURRENT_USER, printer);
    Take(HKEY_CURRENT_USER, TEXT(""), after);
    if (before != after) std::abort();
}

const LPCTSTR kValueNames[] = {
    TEXT("AutoEm"),      TEXT("BitDepth"),    TEXT("Compression"), TEXT("DefaultFont"), TEXT("Exec"),
    TEXT("JpegQuality"), TEXT("MarginBottom"), TEXT("MarginLeft"), TEXT("MarginRight"), TEXT("MarginTop"),
    TEXT("Orientation"), TEXT("PaperHeight"), TEXT("PaperName"),   TEXT("PaperSize"),   TEXT("PaperWidth"),
    TEXT("PathEscapes"), TEXT("PdfAction"),   TEXT("PrinterEm"),   TEXT("ResDownSamp"), TEXT("Resolution"),
    TEXT("ShowDlg"),     TEXT("Units"),
};

// Records of name index, type, length and data.
void Values(const uint8_t* data, size_t size, LPCTSTR printer, bool fixed) {
    TCHAR path[MAX_PATH];
    if (!GetPrinterKeyPath(printer, path)) return;
    tstring keyPath = path;
    if (!fixed) keyPath += TEXT("\\PrinterDriverData");
    HKEY key = nullptr;
    if (RegCreateKeyEx(HKEY_CURRENT_USER, keyPath.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr) !=
        ERROR_SUCCESS)
        std::abort();
    static const DWORD types[] = {REG_DWORD, REG_SZ, REG_BINARY, REG_EXPAND_SZ, REG_MULTI_SZ, REG_QWORD};
    for (size_t at = 0; at + 3 <= size;) {
        const LPCTSTR name = kValueNames[data[at] % (sizeof kValueNames / sizeof *kValueNames)];
        const DWORD type = types[data[at + 1] % 6];
        const size_t length = std::min<size_t>(data[at + 2], size - at - 3);
        RegSetValueEx(key, name, 0, type, data + at + 3, static_cast<DWORD>(length));
        at += 3 + length;
    }
    RegCloseKey(key);
    XDM xdm;
    ReadXdmFromRegistry(HKEY_CURRENT_USER, printer, fixed ? XDM_READ_FIXED : 0, &xdm);
    CheckMerged(xdm);
    ReadXdmFromRegistry(HKEY_CURRENT_USER, printer, XDM_READ_FOUND_ONLY | (fixed ? XDM_READ_FIXED : 0), &xdm);
    CheckMerged(xdm);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    orv::fuzz::ScratchMachineRoot();
    if (size < 1) return 0;
    const uint8_t mode = data[0];
    if (mode & 1)
        Values(data + 1, size - 1, kPrinters[1 + (mode >> 1) % 2], mode & 4);
    else
        Ini(data + 1, size - 1, kPrinters[(mode >> 1) % 3]);
    // Each input starts from a registry without the product's key.
    DeleteRegKeyTree(HKEY_CURRENT_USER, ORV_PRODUCT_KEY_PATH);
    return 0;
}
