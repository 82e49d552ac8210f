// Renaming a font file: the name table is rebuilt with the new family and full names and
// the file is reassembled around it, so that a new name is never cut to the length of the
// old one.
#include "RenameFontImage.h"

#include <win/codepage.h>
#include <win/chartext.h>
#include <win/locale.h>

#include <ErrorReport.h>

#include <cstring>
#include <map>
#include <string>

#include "TtfBytes.h"

namespace {

// Name ids that carry the family or the full name: family, full name, typographic family
// and WWS family. Font matching reads all of the family kinds.
bool IsRenamed(WORD nameID) { return nameID == 1 || nameID == 4 || nameID == 16 || nameID == 21; }

// Cuts 8-bit text to at most max bytes without splitting a character.
std::string CutAnsi(const std::string& text, size_t max) {
    return text.substr(0, orv::WholeCharacters(text.data(), text.size(), max));
}

int Damaged() {
    ErrorBoxText(TEXT("RenameFontImage: the font is damaged"));
    return 0;
}

}  // namespace

int RenameFontImage(std::vector<BYTE>& image, char* oldName, char* newName) {
    std::vector<BYTE> renamed;
    const int length = RenameFontImage(image.data(), static_cast<DWORD>(image.size()), &renamed, oldName, newName);
    if (!renamed.empty()) image = std::move(renamed);
    return length;
}

int RenameFontImage(const BYTE* image, DWORD size, std::vector<BYTE>* renamed, char* oldName, char* newName) {
    oldName[0] = 0;
    renamed->clear();
    TtfSpan file(image, size);
    if (file.TagIs(0, "ttcf")) return 0;
    const WORD numTables = file.U16(4);
    if (!file.Has(0, 12 + 16ull * numTables)) return Damaged();
    std::vector<TtfTableRef> tables(numTables);
    int nameIndex = -1;
    for (WORD i = 0; i < numTables; ++i) {
        const DWORD record = 12 + 16u * i;
        TtfTableRef& t = tables[i];
        std::memcpy(t.tag, file.At(record, 4), 4);
        t.length = file.U32(record + 12);
        t.data = file.At(file.U32(record + 8), t.length);
        if (!t.data && t.length) return Damaged();
        if (nameIndex < 0 && std::memcmp(t.tag, "name", 4) == 0) nameIndex = i;
    }
    if (nameIndex < 0) return 0;

    TtfSpan name(tables[nameIndex].data, tables[nameIndex].length);
    const WORD format = name.U16(0), count = name.U16(2), stringOffset = name.U16(4);
    const DWORD langTagAt = 6 + 12u * count;
    const WORD langTags = format == 1 ? name.U16(langTagAt) : 0;
    // Every string the table names, (length, offset) pairs: name records, then language tags.
    std::vector<std::pair<WORD, WORD>> strings;
    for (WORD i = 0; i < count; ++i) strings.emplace_back(name.U16(6 + 12u * i + 8), name.U16(6 + 12u * i + 10));
    for (WORD i = 0; i < langTags; ++i) strings.emplace_back(name.U16(langTagAt + 2 + 4u * i), name.U16(langTagAt + 4 + 4u * i));
    for (const auto& [length, offset] : strings) name.Need(static_cast<DWORD>(stringOffset) + offset, length);
    if (!name.Ok()) return Damaged();
    auto text = [&](size_t i) {
        const BYTE* p = name.At(static_cast<DWORD>(stringOffset) + strings[i].second, strings[i].first);
        return std::string(reinterpret_cast<const char*>(p), strings[i].first);
    };

    // The former family name: the first Macintosh one, or a Unicode one (the system's
    // language first), which is preferred when both exist.
    std::string old8;
    std::u16string old16;
    bool have8 = false, have16 = false;
    const LANGID systemLanguage = GetSystemDefaultLangID();
    for (WORD i = 0; i < count; ++i) {
        const DWORD record = 6 + 12u * i;
        const WORD platform = name.U16(record), language = name.U16(record + 4), nameID = name.U16(record + 6);
        if (nameID != 1) continue;
        if (platform == 1 && !have8) {
            old8 = text(i);
            have8 = true;
        } else if ((platform == 0 || platform == 3) && (!have16 || language == systemLanguage)) {
            const std::string bytes = text(i);
            old16.clear();
            for (size_t b = 0; b + 1 < bytes.size() && old16.size() < 127; b += 2)
                old16.push_back(static_cast<char16_t>(static_cast<BYTE>(bytes[b]) << 8 | static_cast<BYTE>(bytes[b + 1])));
            have16 = true;
        }
    }
    if (!have8 && !have16) return 0;
    const std::string old = CutAnsi(have16 ? orv::WideToAnsi(old16) : old8, 127);

    const std::string given(newName, strnlen(newName, 127));
    if (given.empty()) {
        std::memcpy(oldName, old.c_str(), old.size() + 1);
        std::memcpy(newName, old.c_str(), old.size() + 1);
        return static_cast<int>(old.size());
    }
    std::string given16;
    for (char16_t unit : orv::AnsiToWide(given).substr(0, 127)) {
        given16.push_back(static_cast<char>(unit >> 8));
        given16.push_back(static_cast<char>(unit & 0xFF));
    }

    // The new table: the same records in the same order, each string stored once.
    TtfWriter table, storage;
    std::map<std::string, WORD> stored;
    auto store = [&](const std::string& bytes) -> int {
        auto found = stored.find(bytes);
        if (found != stored.end()) return found->second;
        if (storage.Size() + bytes.size() > 0xFFFF) return -1;
        const WORD at = static_cast<WORD>(storage.Size());
        storage.Bytes(bytes.data(), bytes.size());
        return stored[bytes] = at;
    };
    table.U16(format);
    table.U16(count);
    table.U16(0);  // stringOffset, known at the end
    for (WORD i = 0; i < count; ++i) {
        const DWORD record = 6 + 12u * i;
        const WORD platform = name.U16(record);
        std::string bytes = text(i);
        if (IsRenamed(name.U16(record + 6)) && (platform == 0 || platform == 1 || platform == 3))
            bytes = platform == 1 ? given : given16;
        const int at = store(bytes);
        if (at < 0) return Damaged();
        table.Bytes(name.At(record, 8), 8);
        table.U16(static_cast<WORD>(bytes.size()));
        table.U16(static_cast<WORD>(at));
    }
    if (format == 1) {
        table.U16(langTags);
        for (WORD i = 0; i < langTags; ++i) {
            const std::string bytes = text(count + i);
            const int at = store(bytes);
            if (at < 0) return Damaged();
            table.U16(static_cast<WORD>(bytes.size()));
            table.U16(static_cast<WORD>(at));
        }
    }
    if (table.Size() > 0xFFFF) return Damaged();
    table.PatchU16(4, static_cast<WORD>(table.Size()));
    table.Bytes(storage.Bytes().data(), storage.Size());
    tables[nameIndex].data = table.Bytes().data();
    tables[nameIndex].length = static_cast<DWORD>(table.Size());
    *renamed = TtfBuildFontFile(file.U32(0), tables);

    std::memcpy(oldName, old.c_str(), old.size() + 1);
    newName[given.size()] = 0;
    return static_cast<int>(old.size());
}
