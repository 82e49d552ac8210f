/*
 * Moves text between the character set in use and the system's UTF-16 and ANSI strings, by iconv
 * or, where the set is UTF-8, mostly by the platform's own converters. One process-wide name
 * selects the set: it starts as UTF-8, so a tool has to choose its set before its first
 * conversion. Input is strict: an argument becomes UTF-16 first, then ANSI if asked for, and is
 * refused rather than altered. Output is lenient and puts "?" for what the set lacks.
 */
#include "ToolText.h"

#include <win/codepage.h>
#include <win/chartext.h>

#include <iconv.h>
#include <langinfo.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cstring>

namespace orv::tool {

namespace {

std::string& Encoding() {
    // Never deleted, so references to the name stay valid even while other statics are destroyed
    // at exit.
    static std::string* name = new std::string("UTF-8");
    return *name;
}

bool IsUtf8(const std::string& set) {
    std::string folded;
    // Case, "-" and "_" do not count: "utf-8" folds to "UTF8", and "ANSI_X3.4-1968" to
    // "ANSIX3.41968".
    for (char c : set)
        if (c != '-' && c != '_') folded.push_back(static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c));
    // A program without a locale of its own (C, POSIX) reads and writes UTF-8 as the terminal does.
    return folded == "UTF8" || folded == "ANSIX3.41968" || folded == "ASCII";
}

// Converts between the locale's character set and UTF-16LE; false on bytes that are no text
// of the source's set. Characters the target set lacks become "?" when `lossy`.
bool Convert(const char* from, const char* to, const std::string& in, std::string& out, bool lossy) {
    out.clear();
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) return false;
    char* inp = const_cast<char*>(in.data());
    size_t inLeft = in.size();
    char buffer[256];
    bool ok = true;
    while (inLeft > 0) {
        char* outp = buffer;
        size_t outLeft = sizeof buffer;
        const size_t r = iconv(cd, &inp, &inLeft, &outp, &outLeft);
        out.append(buffer, static_cast<size_t>(outp - buffer));
        if (r != static_cast<size_t>(-1)) continue;
        // The buffer is full, not the text wrong: what it held is already in `out`, and the next
        // round goes on from `inp`.
        if (errno == E2BIG) continue;
        // EINVAL is a character cut off at the end of the input; even a lossy conversion stops
        // there, with the text before it left in `out`.
        if (!lossy || errno == EINVAL) {
            ok = false;
            break;
        }
        // A character the target lacks: "?" in its place, one UTF-16 unit (or pair) on.
        out += std::strcmp(to, "UTF-16LE") == 0 ? std::string("?\0", 2) : std::string("?");
        // iconv leaves `inp` at the character it refused. In UTF-16LE the second byte is the high
        // one, and 0xD8 to 0xDB there begins a surrogate pair, so 4 bytes are skipped and the pair
        // yields one "?" instead of two.
        const size_t unit = std::strcmp(from, "UTF-16LE") == 0
                                ? (inLeft >= 4 && (static_cast<unsigned char>(inp[1]) & 0xFC) == 0xD8 ? 4 : 2)
                                : 1;
        inp += std::min(unit, inLeft);
        inLeft -= std::min(unit, inLeft);
    }
    iconv_close(cd);
    return ok;
}

std::string Describe(const std::u16string& characters) {
    std::string list;
    for (size_t i = 0; i < characters.size(); ++i) {
        // U+20BB7 is stored as D842 DFB7; both units must go to WideToLocale together, as neither
        // half is a character alone.
        const bool pair = characters[i] >= 0xD800 && characters[i] <= 0xDBFF && i + 1 < characters.size();
        if (!list.empty()) list += " ";
        list += WideToLocale(characters.substr(i, pair ? 2 : 1));
        if (pair) ++i;
    }
    return list;
}

}  // namespace

void UseLocaleEncoding() {
    // Has to come before nl_langinfo, which answers for the locale the process has set, not for
    // the environment.
    std::setlocale(LC_CTYPE, "");
    const char* set = nl_langinfo(CODESET);
    SetLocaleEncoding(set ? set : "");
}

// Every spelling of UTF-8, and an empty name, is stored as exactly "UTF-8", because the converters
// compare with that string. Another name is not checked here; one iconv does not know shows up
// only when a conversion opens it.
void SetLocaleEncoding(const std::string& set) { Encoding() = !set.empty() && !IsUtf8(set) ? set : "UTF-8"; }

const std::string& LocaleEncoding() { return Encoding(); }

size_t FirstNonText(const std::string& bytes) {
    iconv_t cd = iconv_open("UTF-16LE", Encoding().c_str());
    if (cd == reinterpret_cast<iconv_t>(-1)) return 0;
    char* in = const_cast<char*>(bytes.data());
    size_t left = bytes.size();
    size_t bad = std::string::npos;
    while (left > 0) {
        char buffer[256];
        char* out = buffer;
        size_t room = sizeof buffer;
        // Only the position matters, so the converted text is dropped. For "a\xFF" in UTF-8, iconv
        // passes the "a" and stops with `in` on the bad byte, which gives offset 1.
        if (iconv(cd, &in, &left, &out, &room) != static_cast<size_t>(-1) || errno == E2BIG) continue;
        bad = static_cast<size_t>(in - bytes.data());
        break;
    }
    iconv_close(cd);
    return bad;
}

bool ArgumentToWide(const std::string& argument, std::u16string& wide, std::string& why) {
    wide.clear();
    if (Encoding() == "UTF-8") {
        bool bad = false;
        wide = Utf8ToWide(argument);
        for (char16_t c : wide) bad = bad || c == 0xFFFD;
        // A replacement character typed as such is text; one made of broken bytes is not.
        if (bad && WideToUtf8(wide) != argument) {
            why = "\"" + argument + "\" is no text in " + Encoding();
            return false;
        }
        return true;
    }
    std::string bytes;
    if (!Convert(Encoding().c_str(), "UTF-16LE", argument, bytes, false)) {
        why = "\"" + argument + "\" is no text in " + Encoding();
        return false;
    }
    // Low byte first: FC 00 becomes U+00FC. The casts to unsigned keep a byte of 0x80 or more from
    // being sign-extended over the other half.
    for (size_t i = 0; i + 1 < bytes.size(); i += 2)
        wide.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                             static_cast<unsigned char>(bytes[i + 1]) << 8));
    return true;
}

bool ArgumentToAnsi(const std::string& argument, std::string& ansi, std::string& why) {
    std::u16string wide;
    if (!ArgumentToWide(argument, wide, why)) return false;
    // Asked before the conversion, so that WideToAnsi is reached only with text the code page can
    // hold; on refusal `ansi` keeps its old value.
    const std::u16string missing = CharactersOutside(wide);
    if (!missing.empty()) {
        why = "\"" + argument + "\" holds characters the code page " + std::to_string(GetACP()) +
              " of this system has not: " + Describe(missing);
        return false;
    }
    ansi = WideToAnsi(wide);
    return true;
}

std::string WideToLocale(const std::u16string& wide) {
    if (Encoding() == "UTF-8") return WideToUtf8(wide);
    std::string bytes, out;
    for (char16_t c : wide) {
        bytes.push_back(static_cast<char>(c & 0xFF));
        bytes.push_back(static_cast<char>(c >> 8));
    }
    Convert("UTF-16LE", Encoding().c_str(), bytes, out, true);
    return out;
}

std::string AnsiToLocale(const std::string& ansi) { return WideToLocale(AnsiToWide(ansi)); }

}  // namespace orv::tool
