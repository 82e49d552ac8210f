// Environment variables and their expansion over the process environment.
#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

struct Default {
    const char* name;
    const char* value;
};

// Windows code expects these to exist; the values are Windows paths of the machine.
const Default kDefaults[] = {
    {"SystemRoot", "C:\\Windows"},
    {"windir", "C:\\Windows"},
    {"SystemDrive", "C:"},
    {"ProgramFiles", "C:\\Program Files"},
};

// The variable's value in UTF-16; names compare without regard to case as on Windows.
bool Lookup(const std::u16string& name, std::u16string& value) {
    if (name.empty()) return false;
    std::string utf8 = orv::WideToUtf8(name);
    if (const char* v = getenv(utf8.c_str())) {
        value = orv::Utf8ToWide(v);
        return true;
    }
    for (const auto& d : kDefaults) {
        if (lstrcmpiW(orv::Utf8ToWide(d.name).c_str(), name.c_str()) == 0) {
            value = orv::Utf8ToWide(d.value);
            return true;
        }
    }
    return false;
}

std::u16string Expand(const std::u16string& source) {
    std::u16string out;
    size_t i = 0;
    while (i < source.size()) {
        size_t open = source.find(u'%', i);
        if (open == std::u16string::npos) break;
        size_t close = source.find(u'%', open + 1);
        if (close == std::u16string::npos) break;
        out.append(source, i, open - i);
        std::u16string value;
        if (Lookup(source.substr(open + 1, close - open - 1), value)) {
            out += value;
            i = close + 1;
        } else {
            // The closing % may open the next variable.
            out.append(source, open, close - open);
            i = close;
        }
    }
    out.append(source, i, std::u16string::npos);
    return out;
}

template <typename Char>
DWORD Give(const std::basic_string<Char>& text, Char* buffer, DWORD size, bool countNul) {
    if (text.size() + 1 > UINT32_MAX) return 0;
    DWORD needed = static_cast<DWORD>(text.size() + 1);
    if (!buffer || size < needed) return needed;
    std::copy(text.begin(), text.end(), buffer);
    buffer[text.size()] = 0;
    return countNul ? needed : needed - 1;
}

}  // namespace

DWORD GetEnvironmentVariableW(LPCWSTR name, LPWSTR buffer, DWORD size) {
    std::u16string value;
    if (!name || !Lookup(name, value)) {
        SetLastError(ERROR_ENVVAR_NOT_FOUND);
        return 0;
    }
    return Give(value, buffer, size, false);
}

DWORD GetEnvironmentVariableA(LPCSTR name, LPSTR buffer, DWORD size) {
    std::u16string value;
    if (!name || !Lookup(orv::AnsiToWide(name), value)) {
        SetLastError(ERROR_ENVVAR_NOT_FOUND);
        return 0;
    }
    return Give(orv::WideToAnsi(value), buffer, size, false);
}

DWORD ExpandEnvironmentStringsW(LPCWSTR source, LPWSTR target, DWORD size) {
    if (!source) return 0;
    return Give(Expand(source), target, size, true);
}

DWORD ExpandEnvironmentStringsA(LPCSTR source, LPSTR target, DWORD size) {
    if (!source) return 0;
    return Give(orv::WideToAnsi(Expand(orv::AnsiToWide(source))), target, size, true);
}
