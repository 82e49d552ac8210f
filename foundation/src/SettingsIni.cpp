// The settings INI file: export of the product's registry settings and their import.
#include <tchar.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "File.h"
#include "FileList.h"
#include "Installation.h"
#include "IniFile.h"
#include "Md5.h"
#include "OsLevels.h"
#include "PathFunctions.h"
#include "ProductIdentity.h"
#include "ProductPaths.h"
#include "ProductPrinters.h"
#include "RegistryKey.h"
#include "StringUtil.h"
#include "CodePageText.h"
#include "PrinterKeyName.h"
#include "TitleUtil.h"

namespace {

using tstring = std::basic_string<TCHAR>;

// The longest value text the file carries: the export leaves longer values out and the
// import passes longer lines over, so no value is ever written cut.
constexpr DWORD kMaxValueText = 4096;
// The spare room makes an overlong line visible. A cut read returns 4103, which is above 4096, so
// the import can tell it from a value that just fits.
constexpr DWORD kValueSize = kMaxValueText + 8;

bool Is9x() {
    int level9x = 0, levelNT = 0;
    GetOsVersion(&level9x, &levelNT, nullptr, nullptr);
    return level9x != 0;
}

LPCTSTR RegistrySection() { return Is9x() ? TEXT("Registry-9x") : TEXT("Registry-NT"); }

// The list ends at a null pointer, and a null list excludes nothing. Case is ignored, as the
// registry does for names.
bool IsListed(const LPCTSTR* list, LPCTSTR name) {
    for (; list && *list; ++list)
        if (lstrcmpi(*list, name) == 0) return true;
    return false;
}

// Names and texts that INI syntax cannot carry back: a name with "=" or one that starts
// like a comment or a section, and text with line breaks.
bool FitsIni(LPCTSTR name, LPCTSTR text) {
    if (!name || !*name || _tcschr(name, '=') || name[0] == ';' || name[0] == '[') return false;
    return !text || (!_tcschr(text, '\r') && !_tcschr(text, '\n'));
}

bool StartsWithNoCase(const tstring& text, const tstring& prefix) {
    return text.size() >= prefix.size() && lstrcmpi(text.substr(0, prefix.size()).c_str(), prefix.c_str()) == 0;
}

// A registry path inside the product's own key: the key itself or below it, without
// empty components.
bool IsProductPath(const tstring& path) {
    tstring product = ORV_PRODUCT_KEY_PATH;
    if (!StartsWithNoCase(path, product)) return false;
    // The character after the product path must be a backslash; otherwise a sibling key whose name
    // merely begins with the product's would pass.
    if (path.size() > product.size() && path[product.size()] != '\\') return false;
    return path.find(TEXT("\\\\")) == tstring::npos && path.back() != '\\';
}

// The value by the import's syntax; false for text of no known form.
bool ParseValue(const tstring& text, DWORD& type, std::vector<BYTE>& data) {
    data.clear();
    // Quotes mark a string. The INI read has already taken off one outer pair, which is why the
    // export writes two.
    if (text[0] == '"') {
        if (text.size() < 2 || text.back() != '"') return false;
        tstring inner = text.substr(1, text.size() - 2);
        type = REG_SZ;
        const BYTE* bytes = reinterpret_cast<const BYTE*>(inner.c_str());
        // The stored size includes the terminator, as REG_SZ data should.
        data.assign(bytes, bytes + (inner.size() + 1) * sizeof(TCHAR));
        return true;
    }
    // A comma marks binary data given as decimal DWORDs, each stored low byte first: "1,258"
    // becomes 01 00 00 00 02 01 00 00.
    if (text.find(',') != tstring::npos) {
        type = REG_BINARY;
        for (size_t start = 0;;) {
            size_t comma = text.find(',', start);
            tstring part = text.substr(start, comma == tstring::npos ? tstring::npos : comma - start);
            long value = _tcstol(part.c_str(), nullptr, 10);
            DWORD word = static_cast<DWORD>(value);
            for (int i = 0; i < 4; ++i) data.push_back(static_cast<BYTE>(word >> (8 * i)));
            if (comma == tstring::npos) break;
            start = comma + 1;
        }
        return true;
    }
    LPCTSTR begin = text.c_str();
    while (*begin == ' ' || *begin == '\t') ++begin;
    // The sign is taken off by hand so that the range check below sees the bare magnitude.
    bool negative = *begin == '-';
    if (negative) ++begin;
    if (!*begin) return false;
    LPTSTR end = nullptr;
    // Base 0 accepts hexadecimal and octal as well: "0x10" is 16 and "010" is 8.
    unsigned long long value = _tcstoul(begin, &end, 0);
    while (end && (*end == ' ' || *end == '\t')) ++end;
    if (!end || *end || value > 0xFFFFFFFFull) return false;  // no number, or not one DWORD
    // Negation wraps to the DWORD's bit pattern, so "-1" gives 0xFFFFFFFF again, matching the
    // signed form the export writes.
    DWORD word = static_cast<DWORD>(negative ? 0u - value : value);
    type = REG_DWORD;
    for (int i = 0; i < 4; ++i) data.push_back(static_cast<BYTE>(word >> (8 * i)));
    return true;
}

// Removes the digest under both spellings of the file's path, with commas and with backslashes.
// ImportIni records it in lower case, so the name is lowered here too.
void ForgetDigest(CRegistryKey& hashes, LPCTSTR path) {
    tstring plain = LowerText(path);
    tstring escaped = plain;
    for (auto& c : escaped)
        if (c == '\\') c = ',';
    hashes.DeleteValue(escaped.c_str());
    hashes.DeleteValue(plain.c_str());
}

}  // namespace

// Writes each value as "prefix\name" into the registry section for this Windows family. Values
// that are excluded, of other types or unfit for INI syntax are left out without failing the
// export; only a failed write, here or in a subkey, makes the result 0. Both exclusion lists apply
// at every level of the recursion.
BOOL ExportKeyValues(CRegistryKey& key, LPCTSTR prefix, LPCTSTR iniFile, const LPCTSTR* excludedValues,
                     BOOL recurse, const LPCTSTR* excludedSubKeys) {
    if (!key.GetKey()) return 0;
    BOOL ok = 1;
    CIniFile ini(iniFile);
    BYTE* data = nullptr;
    DWORD type = 0, size = 0;
    for (LPCTSTR name = key.FirstValue(&data, &type, &size); name; name = key.NextValue(&data, &type, &size)) {
        if (IsListed(excludedValues, name)) continue;
        tstring text;
        if (type == REG_SZ) {
            LPCTSTR value = reinterpret_cast<LPCTSTR>(data);
            // The 4 is for the added quotes, so the longest string exported has 4092 characters.
            if (!FitsIni(name, value) || lstrlen(value) + 4 > static_cast<int>(kMaxValueText)) continue;
            // Reading a profile string strips one pair of quotes. ""abc"" comes back as "abc",
            // which ParseValue still recognises as a string, even where the text looks like a
            // number.
            text = TEXT("\"\"") + tstring(value) + TEXT("\"\"");
        } else if (type == REG_DWORD && size >= sizeof(DWORD)) {
            if (!FitsIni(name, nullptr)) continue;
            TCHAR number[16];
            // Written signed: 0xFFFFFFFF goes out as -1, which ParseValue turns back into the same
            // DWORD.
            wsprintf(number, TEXT("%d"), *reinterpret_cast<const int*>(data));
            text = number;
        } else {
            continue;
        }
        tstring entry = tstring(prefix) + TEXT("\\") + name;
        if (!ini.WriteString(RegistrySection(), entry.c_str(), text.c_str())) ok = 0;
    }
    if (!recurse) return ok;
    std::vector<tstring> subKeys;
    for (LPCTSTR name = key.FirstSubKey(); name; name = key.NextSubKey())
        if (!IsListed(excludedSubKeys, name)) subKeys.push_back(name);
    for (const auto& name : subKeys) {
        CRegistryKey child;
        // A subkey that cannot be opened is left out and does not count as a failure.
        if (!child.Open(KEY_READ, key.GetKey(), name.c_str())) continue;
        tstring childPrefix = tstring(prefix) + TEXT("\\") + name;
        if (!ExportKeyValues(child, childPrefix.c_str(), iniFile, excludedValues, recurse, excludedSubKeys)) ok = 0;
    }
    return ok;
}

// Rebuilds the file from nothing: first a header with empty sections, then the printer list, then
// the machine's and the user's registry values. The later steps write through the profile
// functions into the sections laid out by the first.
BOOL ExportSettingsIni(int force) {
    TCHAR jobs[MAX_PATH], path[MAX_PATH];
    if (!GetUserJobsDir(jobs) || !JoinPath(jobs, ORV_SETTINGS_INI, path)) return 0;
    // Deleted before the compatibility check, so a product that does not export keeps no old file,
    // and that case still returns 1.
    DeleteFileQuiet(path, TRUE);
    if (!force && (Identity().compatibility & COMPAT_NO_INI_EXPORT)) return 1;

    CRegistryKey machine, user;
    machine.OpenRead(HKEY_LOCAL_MACHINE, ORV_PRODUCT_KEY_PATH);
    user.OpenRead(HKEY_CURRENT_USER, ORV_PRODUCT_KEY_PATH);

    BOOL ok = 1;
    {
        // This block ends the direct file access before CIniFile works on the same path.
        File file;
        if (file.Create(path)) {
            SYSTEMTIME now;
            GetLocalTime(&now);
            TCHAR title[kIdentitySize];
            lstrcpyn(title, Identity().appTitleFull, kIdentitySize);
#ifdef UNICODE
            std::string title8 = orv::WideToAnsi(title);
#else
            std::string title8 = title;
#endif
            // The chain stops at the first failed write. The last line lays out the sections that
            // the following steps fill.
            ok = file.WriteString(";\r\n") && file.Printf("; INI file containing exported %s settings\r\n", title8.c_str()) &&
                 file.Printf("; file created on %02d/%02d/%04d by %s %s\r\n", now.wMonth, now.wDay, now.wYear,
                             title8.c_str(), "2.0") &&
                 file.WriteString(";\r\n;\r\n") &&
                 file.Printf("[%s]\r\n\r\n[%s]\r\n\r\n[%s]\r\n", "Settings", "Voridevoda", Is9x() ? "Registry-9x" : "Registry-NT");
        }
    }
    {
        // The setup creates each listed printer again, on the product's port unless another is named.
        CProductPrinterList printers;
        CIniFile ini(path);
        if (printers.Load()) {
            for (int i = 0; i < printers.GetSelectedCount(); ++i) {
                const PrinterRow* row = printers.GetSelectedRow(i);
                if (!row || !row->name) continue;
                TCHAR entry[32];
                // Numbered from 1 by position in the selection, so a row without a name leaves a
                // gap.
                wsprintf(entry, TEXT("Vantreler%d"), i + 1);
                tstring text = row->name;
                // A printer on the product's own port is written by name alone; on another port it
                // reads like "Laser,LPT1:".
                if (row->port && *row->port && lstrcmpi(row->port, Identity().portName) != 0)
                    text += TEXT(",") + tstring(row->port);
                if (!ini.WriteString(TEXT("Voridevoda"), entry, text.c_str())) ok = 0;
            }
        }
    }
    // These lists must end with nullptr, where IsListed stops.
    static const LPCTSTR machineExcluded[] = {TEXT("AppDir"), TEXT("NextJobId"), TEXT("OldVersion"), TEXT("Silent"),
                                              TEXT("Version"), nullptr};
    static const LPCTSTR userExcluded[] = {TEXT("DataDir"), TEXT("Installed"), TEXT("OldVersion"),
                                           TEXT("OrderSupplies"), TEXT("Version"), TEXT("WindowRect"), nullptr};
    // IniHash holds the digests ImportIni records for files imported here.
    static const LPCTSTR userSubKeys[] = {TEXT("AutoSave"), TEXT("IniHash"), TEXT("Suppress"), TEXT("TempFiles"),
                                          nullptr};
    tstring machinePrefix = tstring(TEXT("HKLM\\")) + ORV_PRODUCT_KEY_PATH;
    tstring userPrefix = tstring(TEXT("HKCU\\")) + ORV_PRODUCT_KEY_PATH;
    // The machine key is exported without its subkeys, the user key with them. A key that did not
    // open has nothing to export and is no failure.
    if (machine.GetKey() && !ExportKeyValues(machine, machinePrefix.c_str(), path, machineExcluded, FALSE, nullptr))
        ok = 0;
    if (user.GetKey() && !ExportKeyValues(user, userPrefix.c_str(), path, userExcluded, TRUE, userSubKeys)) ok = 0;
    return ok;
}

// Applies a settings file to one printer, or to the product key when no printer is given, and
// records the file's digest. Returns how many entries were passed over as too long, outside the
// product key or unreadable; 0 also comes back when the file cannot be used.
int CVtInstallation::ImportIni(LPCTSTR path, HKEY root, LPCTSTR printer) {
    TCHAR target[MAX_PATH];
    if (!GetPrinterKeyPath(printer, target)) return 0;
    if (!printer || !*printer) lstrcpyn(target, ORV_PRODUCT_KEY_PATH, MAX_PATH);
    {
        CRegistryKey hashes;
        // The old digest goes before anything else, even if the file no longer exists, so an
        // interrupted import leaves no record that it was done.
        if (hashes.Create(root, TEXT("%s\\IniHash"), target)) ForgetDigest(hashes, path);
    }
    if (!FileExists(path, FALSE)) return 0;
    BYTE digest[16] = {};
    {
        CMappedFile mapped;
        if (!mapped.Open(path, FALSE)) return 0;
        // Taken before any entry is applied; the block releases the mapping before the sections
        // are read.
        CMd5(mapped.GetView(), mapped.GetSize(), digest);
    }
    int passedOver = ApplyIniSection(path, TEXT("Registry"), root, printer);
    // The section for this Windows family comes second, so its entries win over common ones for
    // the same value.
    passedOver += ApplyIniSection(path, RegistrySection(), root, printer);
    // Recorded once the import has run: a failed or killed import is done again.
    CRegistryKey hashes;
    if (hashes.Create(root, TEXT("%s\\IniHash"), target)) {
        tstring name = LowerText(path);
        hashes.SetBinary(name.c_str(), digest, sizeof(digest));
    }
    return passedOver;
}

// Each entry is named "root\key path\value name". Entries for another root or printer are skipped
// without being counted, as they are simply not meant for this call.
int CVtInstallation::ApplyIniSection(LPCTSTR file, LPCTSTR section, HKEY root, LPCTSTR printer) {
    tstring printerKey;
    if (printer && *printer) {
        TCHAR escaped[MAX_PATH];
        EscapeKeyName(escaped, MAX_PATH, printer);
        printerKey = escaped;
    }
    // Only the two roots the file can name are served; any other applies nothing.
    LPCTSTR rootName = root == HKEY_CURRENT_USER ? TEXT("HKCU") : root == HKEY_LOCAL_MACHINE ? TEXT("HKLM") : nullptr;
    if (!rootName) return 0;
    tstring printersPrefix = tstring(ORV_PRODUCT_KEY_PATH) + TEXT("\\Voridevoda\\");
    int passedOver = 0;
    CKeyList keys;
    std::vector<TCHAR> value(kValueSize + 1);
    for (LPCTSTR entry = keys.First(section, file); entry; entry = keys.Next()) {
        // An entry with no text is skipped, so an empty string must be written with its quotes to
        // be imported.
        DWORD n = GetPrivateProfileString(section, entry, TEXT(""), value.data(), kValueSize, file);
        if (n == 0) continue;
        if (n > kMaxValueText) {  // longer than the file carries: never written cut
            ++passedOver;
            continue;
        }
        tstring key = entry;
        size_t slash = key.find('\\');
        if (slash == tstring::npos || lstrcmpi(key.substr(0, slash).c_str(), rootName) != 0) continue;
        tstring path = key.substr(slash + 1);

        // The printer component: what stands between "...\Voridevoda\" and the next "\".
        size_t component = tstring::npos, componentEnd = tstring::npos;
        if (StartsWithNoCase(path, printersPrefix)) {
            // A backslash must follow the component. A value lying directly in the printers key
            // therefore counts as an ordinary product setting.
            componentEnd = path.find('\\', printersPrefix.size());
            if (componentEnd != tstring::npos) component = printersPrefix.size();
        }
        if (!printerKey.empty()) {
            if (component == tstring::npos) continue;
            tstring pattern = path.substr(component, componentEnd - component);
            // The file's component may be a pattern. For printer key LaserA, "Laser*\Copies"
            // matches and is rewritten to "LaserA\Copies", so the value lands in the real
            // printer's key.
            if (!WildcardMatch(pattern.c_str(), printerKey.c_str())) continue;
            path.replace(component, componentEnd - component, printerKey);
        } else if (component != tstring::npos &&
                   lstrcmpi(path.substr(component, componentEnd - component).c_str(), TEXT("Default")) != 0) {
            continue;
        }

        size_t last = path.rfind('\\');
        if (last == tstring::npos) continue;
        // Split at the last backslash: what stands before it is the key, what follows is the value
        // name. The product check below thus sees the path after the printer was filled in.
        tstring keyPath = path.substr(0, last);
        tstring valueName = path.substr(last + 1);
        DWORD type = 0;
        std::vector<BYTE> data;
        // Only the product's own keys take imported values: the file may come from a print
        // server, and no entry of it may reach another program's settings.
        if (!IsProductPath(keyPath) || !ParseValue(value.data(), type, data)) {
            ++passedOver;
            continue;
        }
        CRegistryKey target;
        // A key that cannot be created or opened drops its entry without adding to the count.
        if (!target.Create(root, keyPath.c_str())) continue;
        target.SetValue(valueName.c_str(), type, data.data(), static_cast<DWORD>(data.size()));
    }
    return passedOver;
}
