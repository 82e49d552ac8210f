#include "PlatformStrings.h"

#include <win/locale.h>
#include <win/locale.h>

#include <iterator>

namespace orv::user {
namespace {

constexpr int kCount = static_cast<int>(PlatformString::Count);

struct Table {
    WORD language;  // primary language
    const char16_t* texts[kCount];
};

// One table for each language the platform speaks; the first is the one for all others.
constexpr Table kTables[] = {
    {LANG_ENGLISH, {u"OK", u"Cancel", u"&Apply", u"Help"}},
};

}  // namespace

const char16_t* Text(PlatformString id) {
    const int index = static_cast<int>(id);
    if (index < 0 || index >= kCount) return u"";
    const WORD language = PRIMARYLANGID(GetUserDefaultLangID());
    const Table* table = &kTables[0];
    for (const Table& t : kTables)
        if (t.language == language) table = &t;
    return table->texts[index];
}

}  // namespace orv::user
