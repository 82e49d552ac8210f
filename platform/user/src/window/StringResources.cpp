// String resources, read from the string table a module exports.
#include <win/error.h>
#include <win/chartext.h>
#include <win/codepage.h>
#include <win/module.h>
#include <win/user.h>
#include <win/resources.h>

#include <dlfcn.h>

#include <algorithm>

namespace {

// Loads strings by number from a table the module exports, for ANSI and wide callers. Both loaders
// clear the buffer, have FindString look the id up, convert the UTF-8 text it returns, then copy
// what fits and add a terminator. A missing table and a missing id look the same to them.
const char* FindString(HINSTANCE module, UINT id) {
    void* handle = module ? static_cast<void*>(module) : static_cast<void*>(GetModuleHandleA(nullptr));
    auto table = reinterpret_cast<OrvStringTableFn>(dlsym(handle, ORV_STRING_TABLE_EXPORT));
    if (!table) return nullptr;
    uint32_t count = 0;
    const OrvStringResource* entries = table(&count);
    const OrvStringResource* end = entries + count;
    // The binary search needs the table sorted by ascending id; in an unsorted one, entries could
    // go unfound.
    const OrvStringResource* it =
        std::lower_bound(entries, end, id, [](const OrvStringResource& e, UINT value) { return e.id < value; });
    return (it != end && it->id == id) ? it->text : nullptr;
}

}  // namespace

int LoadStringA(HINSTANCE module, UINT id, LPSTR buffer, int size) {
    if (!buffer || size <= 0) return 0;
    buffer[0] = 0;
    const char* text = FindString(module, id);
    if (!text) {
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return 0;
    }
    std::string ansi = orv::Utf8ToAnsi(text);
    // Never cut a character in two.
    const size_t n = orv::WholeCharacters(ansi.data(), ansi.size(), static_cast<size_t>(size - 1));
    std::copy(ansi.begin(), ansi.begin() + n, buffer);
    buffer[n] = 0;
    return static_cast<int>(n);
}

int LoadStringW(HINSTANCE module, UINT id, LPWSTR buffer, int size) {
    if (!buffer || size <= 0) return 0;
    buffer[0] = 0;
    const char* text = FindString(module, id);
    if (!text) {
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return 0;
    }
    std::u16string wide = orv::Utf8ToWide(text);
    // One unit is kept for the terminator: with size 4, a ten-unit text yields three units and
    // returns 3.
    size_t n = std::min(wide.size(), static_cast<size_t>(size - 1));
    std::copy(wide.begin(), wide.begin() + n, buffer);
    buffer[n] = 0;
    return static_cast<int>(n);
}
