// Web and e-mail addresses in printed text.
#include "LinkDetect.h"

#include <ErrorReport.h>

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

namespace {

// Finds the first web or e-mail address in a stretch of printed text and returns its byte range
// with a complete URI. DetectLinksInText cuts the text into words where the character advances
// show a gap and hands them to FindLinkInText in order, stopping at the first hit. FindLinkInText
// tries each pattern on the word and keeps the match that starts furthest left.
struct Pattern {
    const char* text;
    const char* prefix;
};

// Tried in this order. Local files ("file://") are not linked: printed text is no
// reason to give a reader a click that opens a file or a network share.
const Pattern kPatterns[] = {{"ftp://", ""},  {"ftp.", "ftp://"},   {"http://", ""},
                             {"https://", ""}, {"www.", "http://"}, {"mailto:", ""}, {"@", "mailto:"}};

// Addresses are ASCII; bytes of 128 and above (accented letters, parts of double-byte
// characters) never belong to one.
bool IsAddressChar(char c) {
    const unsigned char b = static_cast<unsigned char>(c);
    return (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') ||
           (b != 0 && std::strchr("#&+,-./:@_~", b) != nullptr);
}

// The local part of an e-mail address stops at ":" and "/", which belong to a scheme or
// a path before it ("mailto:joe@...", "http://user@...").
bool IsLocalPartChar(char c) { return IsAddressChar(c) && c != ':' && c != '/'; }

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

struct Found {
    size_t start = 0;
    size_t length = 0;
    std::string address;
};

// The first address in text[0, n).
bool FindLinkInText(const char* text, size_t n, Found* kept) {
    // Lowered byte for byte, so offsets found here hold in text too, from which the address takes
    // its tail with the case kept.
    std::string lower(text, n);
    for (char& c : lower) c = Lower(c);
    bool any = false;
    for (const Pattern& pattern : kPatterns) {
        const size_t at = lower.find(pattern.text);
        if (at == std::string::npos) continue;
        std::string address = pattern.prefix;
        size_t start = at;
        size_t end;
        if (std::strcmp(pattern.text, "@") == 0) {
            while (start > 0 && IsLocalPartChar(text[start - 1])) --start;
            if (start == at) continue;
            address.append(text + start, at - start + 1);
            end = at + 1;
        } else {
            address += pattern.text;
            end = at + std::strlen(pattern.text);
        }
        size_t tailEnd = end;
        while (tailEnd < n) {
            const char c = text[tailEnd];
            if (IsAddressChar(c)) {
                ++tailEnd;
            } else if ((c == '%' || c == '=' || c == '?') && tailEnd + 1 < n && IsAddressChar(text[tailEnd + 1])) {
                // These three count only with an address character right behind them, so a
                // question mark closing a sentence stays outside.
                tailEnd += 2;
            } else {
                break;
            }
        }
        while (tailEnd > end && std::strchr(",-.:?", text[tailEnd - 1]) != nullptr) --tailEnd;
        const std::string tail(text + end, tailEnd - end);
        if (tail.size() < 5 || tail.find('.') == std::string::npos) continue;
        address += tail;
        if (address.compare(0, 7, "mailto:") == 0) {
            const size_t dot = address.rfind('.');
            int letters = 0;
            // Counting stops at five, enough to know the ending is too long: ".info" passes,
            // ".museum" does not.
            for (size_t i = dot + 1; i < address.size() && letters < 5; ++i) {
                const char c = Lower(address[i]);
                if (c < 'a' || c > 'z') break;
                ++letters;
            }
            if (letters < 2 || letters > 4) continue;
        }
        if (!any || start <= kept->start) {
            kept->start = start;
            kept->length = tailEnd - start;
            kept->address = std::move(address);
            any = true;
        }
    }
    return any;
}

}  // namespace

int DetectLinksInText(const char* text, int* start, int* length, char** target, const double* advances,
                      const double* naturalAdvances, double spaceWidth) {
    *start = -1;
    *length = 0;
    *target = nullptr;
    if (text == nullptr || text[0] == '\0') return 0;
    try {
        const size_t n = std::strlen(text);
        // Without both advance arrays and a space width, the whole text is searched as one piece.
        const bool words = advances != nullptr && naturalAdvances != nullptr && spaceWidth != 0;
        for (size_t begin = 0; begin < n;) {
            size_t end = n;
            if (words) {
                for (end = begin; end < n; ++end)
                    if (naturalAdvances[end] != 0 && advances[end] - naturalAdvances[end] >= spaceWidth) {
                        // The character before the gap still belongs to this word. With a space
                        // width of 3, a natural advance of 5 set as 8 ends it.
                        ++end;
                        break;
                    }
            }
            Found found;
            if (FindLinkInText(text + begin, end - begin, &found)) {
                char* copy = static_cast<char*>(std::malloc(found.address.size() + 1));
                // Thrown so that a failed malloc takes the same way out as a failed string; the
                // outputs still say no link then.
                if (copy == nullptr) throw std::bad_alloc();
                std::memcpy(copy, found.address.c_str(), found.address.size() + 1);
                *start = static_cast<int>(begin + found.start);
                *length = static_cast<int>(found.length);
                *target = copy;
                return 1;
            }
            begin = end;
        }
    } catch (const std::bad_alloc&) {
        ErrorBoxText("_tcsdup failed");
        return -1;
    }
    return 0;
}
