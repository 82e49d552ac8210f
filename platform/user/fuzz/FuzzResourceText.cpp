// Fuzz target: texts of a module's resources. The first byte picks the reader: dialog
// template files (a failure names the file and line; what parses has sound items, and the
// table compiled from it holds the same texts and numbers as a C++ compiler reads them), or a
// string resource loaded into a buffer of a fuzzed size in a fuzzed code page, where the
// 8-bit copy is never cut inside a double-byte character.
#include <win/codepage.h>
#include <win/user.h>
#include <win/resources.h>

#include <DialogTemplate.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <variant>
#include <vector>

namespace {

using Value = std::variant<long long, std::string>;

// The texts (as a char pointer sees them: to the first NUL) and numbers of the compiled
// table's initialisers, in order.
std::vector<Value> CompiledValues(const std::string& source) {
    std::vector<Value> values;
    // The table's end is the last such line: a caption may spell the same words.
    const size_t from = source.find("namespace {"), to = source.rfind("}  // namespace");
    if (from == std::string::npos || to == std::string::npos) std::abort();
    for (size_t i = from + 11; i < to;) {
        const unsigned char c = source[i];
        if (c == '"') {
            std::string text;
            for (++i; source[i] != '"'; ++i) {
                if (source[i] != '\\') {
                    text += source[i];
                } else if (source[i + 1] >= '0' && source[i + 1] <= '7') {
                    int code = 0;
                    for (int k = 1; k <= 3 && source[i + 1] >= '0' && source[i + 1] <= '7'; ++k)
                        code = code * 8 + (source[++i] - '0');
                    text += static_cast<char>(code);
                } else {
                    text += source[++i];
                }
            }
            ++i;
            values.emplace_back(text.substr(0, text.find('\0')));
        } else if (std::isdigit(c) || (c == '-' && std::isdigit(static_cast<unsigned char>(source[i + 1])))) {
            char* end = nullptr;
            values.emplace_back(std::strtoll(source.c_str() + i, &end, 10));
            i = static_cast<size_t>(end - source.c_str());
        } else if (std::isalpha(c) || c == '_') {
            while (std::isalnum(static_cast<unsigned char>(source[i])) || source[i] == '_') ++i;  // names
        } else {
            ++i;
        }
    }
    return values;
}

// What the table must hold: every dialog's items, then the dialogs, by id.
std::vector<Value> ExpectedValues(std::vector<orv::DialogTemplate> dialogs) {
    std::sort(dialogs.begin(), dialogs.end(), [](const auto& a, const auto& b) { return a.id < b.id; });
    std::vector<Value> values;
    for (const auto& d : dialogs)
        for (const auto& item : d.items)
            for (Value v : std::initializer_list<Value>{item.className, item.id, item.text, item.style, item.exStyle,
                                                        item.x, item.y, item.cx, item.cy})
                values.push_back(v);
    for (const auto& d : dialogs)
        for (Value v : std::initializer_list<Value>{d.id, d.caption, d.style, d.exStyle, d.x, d.y, d.cx, d.cy,
                                                    d.pointSize, d.face, static_cast<long long>(d.items.size())})
            values.push_back(v);
    if (dialogs.empty()) values = {0, "", 0, 0, 0, 0, 0, 0, 0, "", 0};
    return values;
}

std::string g_text;  // the program's one string resource, id 1

void Templates(const std::string& text) {
    std::vector<orv::DialogTemplate> dialogs;
    std::string error;
    if (!orv::ParseDialogTemplates(text, "fuzz.dlg", dialogs, error)) {
        if (error.rfind("fuzz.dlg:", 0) != 0) std::abort();
        return;
    }
    std::set<uint32_t> ids;
    for (const auto& dialog : dialogs) {
        for (const auto& item : dialog.items)
            if (item.className.empty()) std::abort();
        if (!ids.insert(dialog.id).second) return;  // the compiler refuses the second
    }
    if (CompiledValues(orv::DialogTableSource(dialogs)) != ExpectedValues(dialogs)) std::abort();
}

void StringResource(const uint8_t* data, size_t size) {
    if (size < 2) return;
    static const UINT pages[] = {932, 936, 949, 950, 1252};
    orv::SetAnsiCodePage(pages[data[0] % 5]);
    const int room = 1 + data[1] % 48;
    g_text.assign(reinterpret_cast<const char*>(data + 2), strnlen(reinterpret_cast<const char*>(data + 2), size - 2));

    std::vector<char> narrow(room + 1, '\x7F');
    const int n = LoadStringA(nullptr, 1, narrow.data(), room);
    const std::string ansi = orv::Utf8ToAnsi(g_text);
    if (n < 0 || n >= room || narrow[n] != 0 || narrow[room] != '\x7F') std::abort();
    if (ansi.compare(0, n, narrow.data(), n) != 0) std::abort();
    // The copy ends on a character boundary of the whole text.
    int at = 0;
    while (at < n) at += IsDBCSLeadByte(static_cast<BYTE>(ansi[at])) && size_t(at) + 1 < ansi.size() ? 2 : 1;
    if (at != n) std::abort();

    std::vector<WCHAR> wide(room + 1, 0x7F);
    const int w = LoadStringW(nullptr, 1, wide.data(), room);
    if (w < 0 || w >= room || wide[w] != 0 || wide[room] != 0x7F) std::abort();
    orv::SetAnsiCodePage(0);
}

}  // namespace

extern "C" __attribute__((visibility("default"))) const OrvStringResource* OrvStringTable(uint32_t* count) {
    static OrvStringResource entry;
    entry = {1, g_text.c_str()};
    *count = 1;
    return &entry;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    if (data[0] & 1)
        StringResource(data + 1, size - 1);
    else
        Templates(std::string(reinterpret_cast<const char*>(data + 1), size - 1));
    return 0;
}
