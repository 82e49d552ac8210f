/*
 * Keeps a sorted list of the installed font family names, without duplicates that differ in case,
 * and answers lookups in it. Fill enumerates the families once and hands them to Set; Contains
 * calls Fill itself, while GetAt, First and Next read what is already there. First and Next share
 * one cursor, so two walks cannot overlap.
 */
#include "TrueTypeFontList.h"

#include <win/codepage.h>
#include <win/gdi.h>

#include <algorithm>
#include <cctype>
#include <cstring>

namespace {

bool LessNoCase(const std::string& a, const std::string& b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) < std::tolower(static_cast<unsigned char>(y));
    });
}

// Every face this system draws has TrueType or CFF outlines.
int AddFamily(LPCWSTR family, LPARAM user) {
    static_cast<std::vector<std::string>*>(reinterpret_cast<void*>(user))
        ->push_back(orv::WideToAnsi(std::u16string(reinterpret_cast<const char16_t*>(family))));
    return 1;
}

}  // namespace

int CTrueTypeFontList::Fill() {
    if (count_ != 0) return GetCount();
    // The names alone: an enumeration would open every face and measure it (a CJK face's
    // outlines are megabytes), where the list only asks whether a name is installed.
    std::vector<std::string> found;
    OrvEnumFontFamilyNames(&AddFamily, reinterpret_cast<LPARAM>(&found));
    Set(std::move(found));
    return GetCount();
}

void CTrueTypeFontList::Set(std::vector<std::string> faces) {
    // Sorting puts names that differ only in case side by side, as unique needs, and gives the
    // order the binary search in Contains relies on.
    std::sort(faces.begin(), faces.end(), LessNoCase);
    faces.erase(std::unique(faces.begin(), faces.end(), [](const std::string& a, const std::string& b) {
                    return !LessNoCase(a, b) && !LessNoCase(b, a);
                }),
                faces.end());
    names_ = std::move(faces);
    // -1 marks a list that was filled and came out empty, so that Fill does not enumerate again; 0
    // means not filled yet.
    count_ = names_.empty() ? -1 : static_cast<int>(names_.size());
    cursor_ = 0;
}

BOOL CTrueTypeFontList::Contains(const char* face) {
    const size_t n = std::strlen(face);
    // Names ending in .tmp are answered before the list is filled, so they cause no enumeration.
    if (n > 4) {
        std::string tail(face + n - 4);
        for (char& c : tail) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (tail == ".tmp") return FALSE;
    }
    if (Fill() == 0) return FALSE;
    return std::binary_search(names_.begin(), names_.end(), std::string(face), LessNoCase);
}

const char* CTrueTypeFontList::GetAt(int index) const {
    return index >= 0 && static_cast<size_t>(index) < names_.size() ? names_[static_cast<size_t>(index)].c_str()
                                                                     : nullptr;
}

const char* CTrueTypeFontList::First() {
    cursor_ = 0;
    return Next();
}

const char* CTrueTypeFontList::Next() { return cursor_ < names_.size() ? names_[cursor_++].c_str() : nullptr; }
