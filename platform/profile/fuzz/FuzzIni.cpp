// INI text from anywhere: parsed, queried and edited, then written out and parsed again.
#include <win/types.h>
#include <cstddef>
#include <cstdint>
#include <string>

#include "../src/IniText.h"

// Reads the input as UTF-16 text and traps when a key listed by Entries cannot be found, or when a
// value set here is lost after Text and a second parse.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::u16string text;
    // Low byte first: 0x41 0x00 becomes u'A'. An odd last byte is dropped.
    for (size_t i = 0; i + 1 < size; i += 2) text.push_back(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));
    orv::profile::IniText ini(text);
    auto sections = ini.SectionNames();
    for (const auto& section : sections) {
        for (const auto& entry : ini.Entries(section)) {
            orv::profile::IniText::Entry found;
            if (!ini.Find(section, entry.key, found)) __builtin_trap();
        }
    }
    // Without sections, Set has to create the header itself.
    std::u16string section = sections.empty() ? u"s" : sections.front();
    ini.Set(section, u"fuzz", u"value");
    orv::profile::IniText again(ini.Text());
    orv::profile::IniText::Entry entry;
    if (!again.Find(section, u"fuzz", entry) || entry.value != u"value") __builtin_trap();
    again.DeleteKey(section, u"fuzz");
    again.DeleteSection(section);
    return 0;
}
