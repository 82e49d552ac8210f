// regedit-dump [--root DIR] [KEY]
// Prints the keys and values below KEY (default: the whole registry) of a machine root
// (default: ORV2_ROOT or the user's), one block per key, in UTF-8:
//   [HKEY_LOCAL_MACHINE\Software\Vantrel Software\Orbisk2]
//   "Name"="text"            REG_SZ (expand:"..." for REG_EXPAND_SZ)
//   "Count"=dword:0000002a   REG_DWORD
//   "List"=multi:"a","b"     REG_MULTI_SZ
//   "Data"=hex(3):01,02      anything else, with its type number
//   @=...                    the unnamed value
#include <win/error.h>
#include <win/file.h>
#include <win/codepage.h>
#include <win/registry.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "ToolText.h"

namespace {

// Walks registry keys depth first and prints each one as a text block on standard output. The
// command line yields a list of key paths; each path is split into a root name, looked up in a
// fixed table, and a remainder that is opened below that root. The opened key prints its own
// values first and then recurses into its subkeys, passing down the path that becomes the block
// title. A failure is carried upwards as false without stopping the remaining keys, and ends as
// exit status 1.
struct Root {
    const char* name;
    const char* shortName;
    HKEY key;
};

// Either name is accepted in any letter case, but block titles use the long one.
const Root kRoots[] = {
    {"HKEY_LOCAL_MACHINE", "HKLM", HKEY_LOCAL_MACHINE},
    {"HKEY_USERS", "HKU", HKEY_USERS},
    {"HKEY_CURRENT_USER", "HKCU", HKEY_CURRENT_USER},
    {"HKEY_CLASSES_ROOT", "HKCR", HKEY_CLASSES_ROOT},
};

// Joins little-endian byte pairs, so 41 00 becomes "A". An odd last byte is dropped.
std::u16string FromBytes(const std::vector<BYTE>& data, size_t size) {
    std::u16string text;
    for (size_t i = 0; i + 1 < size; i += 2) text.push_back(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));
    return text;
}

// Escapes after the conversion, so C:\a prints as "C:\\a".
std::string Quote(const std::u16string& text) {
    std::string out = "\"";
    for (char c : orv::tool::WideToLocale(text)) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

// `size` is the number of bytes the value really has; `data` is the shared, larger buffer, so its
// own size must not be used here.
std::string Data(DWORD type, const std::vector<BYTE>& data, DWORD size) {
    char hex[16];
    if (type == REG_SZ || type == REG_EXPAND_SZ) {
        std::u16string text = FromBytes(data, size);
        while (!text.empty() && text.back() == 0) text.pop_back();
        return (type == REG_EXPAND_SZ ? "expand:" : "") + Quote(text);
    }
    // A REG_DWORD of another length falls through to the hex form, which reads only the bytes
    // present.
    if (type == REG_DWORD && size == 4) {
        // The bytes 2a 00 00 00 give dword:0000002a. The top byte is made unsigned before the
        // shift, since 0x80 or more would not fit a signed int.
        snprintf(hex, sizeof hex, "dword:%08x",
                 static_cast<unsigned>(data[0] | (data[1] << 8) | (data[2] << 16) | (static_cast<unsigned>(data[3]) << 24)));
        return hex;
    }
    if (type == REG_MULTI_SZ) {
        std::string out = "multi:";
        std::u16string text = FromBytes(data, size), item;
        bool first = true;
        for (size_t i = 0; i < text.size(); ++i) {
            if (text[i] != 0) {
                item += text[i];
                continue;
            }
            // An empty item is the list's end mark: a, 0, b, 0, 0 prints multi:"a","b".
            if (item.empty()) break;
            out += (first ? "" : ",") + Quote(item);
            first = false;
            item.clear();
        }
        // A last item without its terminator is still printed.
        if (!item.empty()) out += (first ? "" : ",") + Quote(item);
        return out;
    }
    // Plain binary carries no type number; a two-byte REG_DWORD would print as hex(4):01,02.
    std::string out = type == REG_BINARY ? "hex:" : "hex(" + std::to_string(type) + "):";
    for (DWORD i = 0; i < size; ++i) {
        snprintf(hex, sizeof hex, i ? ",%02x" : "%02x", data[i]);
        out += hex;
    }
    return out;
}

// The caller keeps ownership of `key` and closes it; `path` is only for display.
bool Dump(HKEY key, const std::string& path) {
    printf("[%s]\n", path.c_str());
    DWORD maxName = 0, maxData = 0, maxSubKey = 0;
    if (RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, &maxSubKey, nullptr, nullptr, &maxName, &maxData,
                         nullptr, nullptr) != ERROR_SUCCESS)
        return false;
    // The reported lengths leave out the terminating null, hence the extra unit. One buffer serves
    // value names and subkey names, so the longer decides.
    std::vector<WCHAR> name(std::max(maxName, maxSubKey) + 1);
    std::vector<BYTE> data(maxData + 1);
    for (DWORD i = 0;; ++i) {
        // Both sizes are overwritten with the actual lengths by the call, so they are reset on
        // each pass.
        DWORD nameSize = static_cast<DWORD>(name.size()), size = static_cast<DWORD>(data.size()), type = 0;
        if (RegEnumValueW(key, i, name.data(), &nameSize, nullptr, &type, data.data(), &size) != ERROR_SUCCESS) break;
        std::u16string valueName(name.data(), nameSize);
        printf("%s=%s\n", valueName.empty() ? "@" : Quote(valueName).c_str(), Data(type, data, size).c_str());
    }
    printf("\n");
    bool ok = true;
    for (DWORD i = 0;; ++i) {
        DWORD nameSize = static_cast<DWORD>(name.size());
        if (RegEnumKeyExW(key, i, name.data(), &nameSize, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        std::u16string childName(name.data(), nameSize);
        HKEY child = nullptr;
        if (RegOpenKeyExW(key, childName.c_str(), 0, KEY_READ, &child) != ERROR_SUCCESS) {
            ok = false;
            continue;
        }
        // The recursion stands before `&& ok`, so an earlier failure does not skip this child.
        ok = Dump(child, path + "\\" + orv::tool::WideToLocale(childName)) && ok;
        RegCloseKey(child);
    }
    return ok;
}

bool DumpPath(const std::string& path) {
    // HKLM\Software\X splits into HKLM and Software\X; without a backslash the whole text is the
    // root name and the rest is empty.
    std::string rootName = path.substr(0, path.find('\\'));
    std::string rest = rootName.size() < path.size() ? path.substr(rootName.size() + 1) : "";
    for (const auto& root : kRoots) {
        if (strcasecmp(rootName.c_str(), root.name) != 0 && strcasecmp(rootName.c_str(), root.shortName) != 0) continue;
        HKEY key = nullptr;
        std::u16string wideRest;
        std::string why;
        if (!orv::tool::ArgumentToWide(rest, wideRest, why)) {
            fprintf(stderr, "regedit-dump: the key %s\n", why.c_str());
            return false;
        }
        LSTATUS rc = RegOpenKeyExW(root.key, wideRest.c_str(), 0, KEY_READ, &key);
        if (rc != ERROR_SUCCESS) {
            fprintf(stderr, "regedit-dump: %s: error %ld\n", path.c_str(), static_cast<long>(rc));
            return false;
        }
        while (!rest.empty() && rest.back() == '\\') rest.pop_back();
        // Trailing backslashes are gone by now, so child titles do not get a doubled separator.
        bool ok = Dump(key, std::string(root.name) + (rest.empty() ? "" : "\\" + rest));
        RegCloseKey(key);
        return ok;
    }
    fprintf(stderr, "regedit-dump: %s: unknown root key\n", path.c_str());
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    orv::tool::UseLocaleEncoding();
    std::vector<std::string> keys;
    const char usage[] = "usage: regedit-dump [--root DIR] [KEY ...]\n";
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "--help") == 0 || strcmp(argv[i], "-h") == 0) {
            fputs(usage, stdout);
            return 0;
        }
        // A --root with no directory after it falls to the next branch and ends with the usage
        // text.
        if (strcmp(argv[i], "--root") == 0 && i + 1 < argc) {
            orv::SetMachineRoot(argv[++i]);
        } else if (argv[i][0] == '-') {
            fputs(usage, stderr);
            return 2;
        } else {
            keys.push_back(argv[i]);
        }
    }
    // The other two roots are views of data held under these, so dumping them as well would repeat
    // keys.
    if (keys.empty()) keys = {"HKEY_LOCAL_MACHINE", "HKEY_USERS"};
    bool ok = true;
    for (const auto& key : keys) ok = DumpPath(key) && ok;
    return ok ? 0 : 1;
}
