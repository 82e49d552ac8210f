// Environment variables and their expansion over the process environment.
#include <win/error.h>
#include <win/file.h>
#include <win/codepage.h>
#include <win/wstring.h>
#include <win/environment.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// A fallback variable. The value is a function so that it is worked out when Lookup reaches the
// entry, and the profile path is not asked for during static initialization.
struct Default {
    const char* name;
    std::string (*value)();
};

// Windows code expects these to exist; the values are Windows paths of the machine.
const Default kDefaults[] = {
    {"SystemRoot", [] { return std::string("C:\\Windows"); }},
    {"windir", [] { return std::string("C:\\Windows"); }},
    {"SystemDrive", [] { return std::string("C:"); }},
    {"ProgramFiles", [] { return std::string("C:\\Program Files"); }},
    {"USERPROFILE", [] { return orv::AnsiToUtf8(orv::UserProfilePath()); }},
    {"APPDATA", [] { return orv::AnsiToUtf8(orv::UserProfilePath() + "\\Application Data"); }},
};

bool SameName(const std::u16string& a, const std::u16string& b) { return lstrcmpiW(a.c_str(), b.c_str()) == 0; }

// The variable's value in UTF-16; names compare without regard to case as on Windows,
// a variable spelled exactly as asked coming first.
bool Lookup(const std::u16string& name, std::u16string& value) {
    // In an environ entry the first '=' ends the name, so a name holding one could not match.
    // Refusing the empty name also makes Expand leave "%%" as it is.
    if (name.empty() || name.find(u'=') != std::u16string::npos) return false;
    std::string utf8 = orv::WideToUtf8(name);
    if (const char* v = getenv(utf8.c_str())) {
        value = orv::Utf8ToWide(v);
        return true;
    }
    // getenv matches case exactly, so this pass finds PATH when Path was asked for. Cutting at the
    // first '=' lets the value contain others. environ itself may be null, for example after
    // clearenv.
    for (char** e = environ; e && *e; ++e) {
        const char* equals = std::strchr(*e, '=');
        if (equals && SameName(orv::Utf8ToWide(std::string(*e, static_cast<size_t>(equals - *e))), name)) {
            value = orv::Utf8ToWide(equals + 1);
            return true;
        }
    }
    // Reached only when the environment has no match, so a variable that is really set overrides
    // its default.
    for (const auto& d : kDefaults) {
        if (SameName(orv::Utf8ToWide(d.name), name)) {
            value = orv::Utf8ToWide(d.value());
            return true;
        }
    }
    return false;
}

// Replaces each %name% that Lookup knows and keeps the rest as written. In "100% of %windir%" the
// name " of " is unknown, so "% of " is copied and the scan resumes at the second %, which then
// opens windir. Inserted values are not scanned again.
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

// Copies text if it fits with its terminator, otherwise writes nothing and returns the size
// needed, terminator included. For "abc" a size of 3 returns 4; a size of 4 copies and returns 3,
// or 4 with countNul.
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
    // Converted before measuring, because the ANSI text can differ in length from the UTF-16 one.
    return Give(orv::WideToAnsi(value), buffer, size, false);
}

DWORD ExpandEnvironmentStringsW(LPCWSTR source, LPWSTR target, DWORD size) {
    if (!source) return 0;
    return Give(Expand(source), target, size, true);
}

DWORD ExpandEnvironmentStringsA(LPCSTR source, LPSTR target, DWORD size) {
    if (!source) return 0;
    // The search for % signs runs on UTF-16, so a byte inside a multi-byte character cannot be
    // mistaken for one.
    return Give(orv::WideToAnsi(Expand(orv::AnsiToWide(source))), target, size, true);
}
