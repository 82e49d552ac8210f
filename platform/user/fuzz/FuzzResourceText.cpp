// Fuzz target: texts of a module's resources. The first byte picks the reader: dialog
// template files (a failure names the file and line; what parses has sound items), or a
// string resource loaded into a buffer of a fuzzed size in a fuzzed code page, where the
// 8-bit copy is never cut inside a double-byte character.
#include <windows.h>
#include <win/resources.h>

#include <DialogTemplate.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::string g_text;  // the program's one string resource, id 1

void Templates(const std::string& text) {
    std::vector<orv::DialogTemplate> dialogs;
    std::string error;
    if (!orv::ParseDialogTemplates(text, "fuzz.dlg", dialogs, error)) {
        if (error.rfind("fuzz.dlg:", 0) != 0) std::abort();
        return;
    }
    for (const auto& dialog : dialogs)
        for (const auto& item : dialog.items)
            if (item.className.empty()) std::abort();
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
