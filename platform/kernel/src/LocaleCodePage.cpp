// The ANSI code page of the user's locale: UTF-8 under a UTF-8 locale, else the page Windows
// chooses for the user's language.
#include <win/codepage.h>
#include <win/chartext.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

namespace orv {

// Splits the locale name into language and territory: "zh_TW.UTF-8" gives "zh" and "TW", hence
// 950. A name with none of the separators is all language, and the territory stays empty.
UINT AnsiCodePageOfLocale(const std::string& locale) {
    std::string language = locale.substr(0, locale.find_first_of("_.@"));
    std::string territory;
    if (size_t underscore = locale.find('_'); underscore != std::string::npos)
        territory = locale.substr(underscore + 1, locale.find_first_of(".@", underscore) - underscore - 1);
    struct Entry {
        const char* languages;
        UINT codePage;
    };
    static const Entry kTable[] = {
        {" ru uk be bg mk sr kk ky tt mn ", 1251},
        {" cs pl hu sk sl hr ro sq bs ", 1250},
        {" el ", 1253},
        {" tr az uz ", 1254},
        {" he yi ", 1255},
        {" ar fa ur ", 1256},
        {" et lv lt ", 1257},
        {" vi ", 1258},
        {" th ", 874},
        {" ja ", 932},
        {" ko ", 949},
    };
    // Chinese depends on the territory, so it is settled before the table; a bare "zh" gets 936.
    if (language == "zh") return territory == "TW" || territory == "HK" || territory == "MO" ? 950 : 936;
    // Serbian and Bosnian in Latin script keep the Central European page.
    if ((language == "sr" || language == "bs") && locale.find("@latin") != std::string::npos) return 1250;
    // The spaces on both sides make the search match a whole table entry, never letters that span
    // two of them. A new language in the table needs a space before and after it too.
    std::string key = " " + language + " ";
    for (const auto& entry : kTable)
        if (language.size() >= 2 && std::strstr(entry.languages, key.c_str())) return entry.codePage;
    return 1252;
}

std::string UserLocaleName() {
    // The first variable that is set and not empty wins, in the order POSIX gives them; an empty
    // one counts as unset.
    for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const char* value = std::getenv(name);
        if (value && *value) return value;
    }
    return {};
}

UINT AnsiCodePageOfUserLocale() { return AnsiCodePageOfLocale(UserLocaleName()); }

// A usable setting wins over the locale. One that is not wholly a decimal number, or names no
// valid page, is passed over without an error.
UINT StartupAnsiCodePage(const char* setting, const std::string& locale) {
    if (setting && *setting) {
        char* end = nullptr;
        const unsigned long cp = std::strtoul(setting, &end, 10);
        // The range is checked before the cast, which could otherwise cut a huge number down to a
        // valid page.
        if (end != setting && *end == 0 && cp <= 65535 && IsValidCodePage(static_cast<UINT>(cp)))
            return static_cast<UINT>(cp);
    }
    // The character set follows the dot, up to a modifier: "de_DE.UTF-8", "ja_JP.utf8@x".
    if (const size_t dot = locale.find('.'); dot != std::string::npos) {
        std::string set = locale.substr(dot + 1, locale.find('@', dot) - dot - 1);
        std::string folded;
        for (char c : set)
            if (c != '-' && c != '_') folded.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
        // With case, hyphens and underscores folded away, "UTF-8" and "utf8" compare equal.
        // Another character set is ignored: "ru_RU.KOI8-R" still gets 1251 from its language.
        if (folded == "utf8") return CP_UTF8;
    }
    return AnsiCodePageOfLocale(locale);
}

}  // namespace orv
