// Code pages. Single-byte pages convert through 256-entry tables built once from
// iconv; double-byte pages convert through iconv character by character so that an
// invalid or unmappable character becomes the default character instead of an error.
#include <win/error.h>
#include <win/chartext.h>
#include <win/codepage.h>
#include <win/wstring.h>

#include <iconv.h>

#include <array>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace {

// Zero means no override, in which case GetACP answers from the environment. It is atomic because
// any thread may convert text while it is set.
std::atomic<UINT> g_acpOverride{0};

UINT AcpFromEnvironment() {
    // Worked out on first use and kept, so later changes to ORV2_ACP in the running process have
    // no effect.
    static const UINT acp = orv::StartupAnsiCodePage(std::getenv("ORV2_ACP"), orv::UserLocaleName());
    return acp;
}

bool IsDoubleByte(UINT cp) { return cp == 932 || cp == 936 || cp == 949 || cp == 950; }

// The list of supported pages besides UTF-8. A null name is what makes Decode, Encode and
// IsValidCodePage fail for the rest.
const char* IconvName(UINT cp) {
    switch (cp) {
        case 874: return "CP874";
        case 932: return "CP932";
        case 936: return "CP936";
        case 949: return "CP949";
        case 950: return "BIG5";
        case 1250: return "CP1250";
        case 1251: return "CP1251";
        case 1252: return "CP1252";
        case 1253: return "CP1253";
        case 1254: return "CP1254";
        case 1255: return "CP1255";
        case 1256: return "CP1256";
        case 1257: return "CP1257";
        case 1258: return "CP1258";
        case 437: return "CP437";
        case 850: return "CP850";
        case 28591: return "ISO-8859-1";
        case 20127: return "ASCII";
        default: return nullptr;
    }
}

// Turns the symbolic code pages into real numbers. The helpers here compare real numbers, so
// public functions must resolve before calling them.
UINT Resolve(UINT cp) {
    switch (cp) {
        case CP_ACP:
        case CP_THREAD_ACP: return GetACP();
        case CP_OEMCP: return GetOEMCP();
        case CP_MACCP: return 10000;
        default: return cp;
    }
}

// Double-byte lead-byte ranges, as the system reports them in CPINFO.
bool LeadByteOf(UINT cp, BYTE c) {
    switch (cp) {
        // The gap from 0xA0 to 0xDF holds single-byte characters, the half-width katakana.
        case 932: return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
        case 936:
        case 949:
        case 950: return c >= 0x81 && c <= 0xFE;
        default: return false;
    }
}

// Bytes of a UTF-8 sequence by its first byte; 1 for a byte that starts none.
size_t Utf8SequenceLength(const char* p, size_t left) {
    const unsigned char c = static_cast<unsigned char>(*p);
    // 0xC0 and 0xC1 could only begin overlong forms, and 0xF5 and up would exceed U+10FFFF, so
    // they count as single bytes.
    size_t len = c < 0xC2 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : c < 0xF5 ? 4 : 1;
    // A sequence cut off by the end counts as one byte. The result is at least 1, so callers that
    // step by it make progress.
    if (len > left) return 1;
    for (size_t k = 1; k < len; ++k)
        if ((static_cast<unsigned char>(p[k]) & 0xC0) != 0x80) return 1;
    return len;
}

WCHAR DefaultUnicodeChar(UINT cp) { return cp == 932 ? u'\x30FB' : u'?'; }

// One direction of one single-byte page: byte -> UTF-16 and back.
struct SingleByteTable {
    // Filled for all 256 bytes, so decoding a single-byte page cannot fail. The reverse map lacks
    // most characters, and a miss there means unmappable.
    std::array<WCHAR, 256> toWide{};
    std::unordered_map<WCHAR, BYTE> toByte;
};

// Builds the table on first use. Entries are neither replaced nor removed, so the pointer stays
// valid and callers read the table without the lock.
const SingleByteTable* GetSingleByteTable(UINT cp) {
    // Never destroyed: threads still running while the process exits convert text too.
    static auto* lock = new std::mutex;
    static auto* tables = new std::map<UINT, std::unique_ptr<SingleByteTable>>;
    std::lock_guard<std::mutex> guard(*lock);
    // An unknown page leaves a null slot, so a later call tries again.
    auto& slot = (*tables)[cp];
    if (slot) return slot.get();
    const char* name = IconvName(cp);
    if (!name) return nullptr;
    iconv_t cd = iconv_open("UTF-16LE", name);
    if (cd == reinterpret_cast<iconv_t>(-1)) return nullptr;
    auto table = std::make_unique<SingleByteTable>();
    for (int b = 0; b < 256; ++b) {
        char in = static_cast<char>(b);
        char out[8];
        char* inp = &in;
        char* outp = out;
        size_t inLeft = 1, outLeft = sizeof(out);
        // Puts the descriptor back into its initial state, so a byte that failed or was held back
        // does not affect the next.
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        WCHAR w = static_cast<WCHAR>(b);  // bytes the page leaves undefined map to the same code point
        // Accepts exactly one UTF-16 unit of output, which takes 2 of the 8 bytes. Otherwise the
        // fallback above stands.
        if (iconv(cd, &inp, &inLeft, &outp, &outLeft) != static_cast<size_t>(-1) && outLeft == sizeof(out) - 2)
            w = static_cast<WCHAR>(static_cast<unsigned char>(out[0]) | (static_cast<unsigned char>(out[1]) << 8));
        table->toWide[b] = w;
    }
    iconv_close(cd);
    // Runs downward so that the lowest byte is written last and wins where two bytes share one
    // character.
    for (int b = 255; b >= 0; --b) table->toByte[table->toWide[b]] = static_cast<BYTE>(b);
    slot = std::move(table);
    return slot.get();
}

// Per-thread iconv descriptors for the double-byte pages.
struct DescriptorCache {
    // Keyed by code page and direction. A descriptor carries conversion state, so each thread has
    // its own set, closed when the thread ends.
    std::map<std::pair<UINT, bool>, iconv_t> open;
    ~DescriptorCache() {
        for (auto& entry : open)
            if (entry.second != reinterpret_cast<iconv_t>(-1)) iconv_close(entry.second);
    }
};

// Call it just for pages that IsDoubleByte accepts, as the name goes to iconv unchecked.
iconv_t DbcsDescriptor(UINT cp, bool toWide) {
    thread_local DescriptorCache cache;
    auto key = std::make_pair(cp, toWide);
    if (auto it = cache.open.find(key); it != cache.open.end()) return it->second;
    const char* name = IconvName(cp);
    iconv_t cd = toWide ? iconv_open("UTF-16LE", name) : iconv_open(name, "UTF-16LE");
    // A failed open is stored as well, so this thread does not try it again; callers must compare
    // with -1.
    cache.open[key] = cd;
    return cd;
}

void PutWide(std::u16string& out, uint32_t cp) {
    if (cp >= 0x10000) {
        // Characters above U+FFFF become a surrogate pair. U+1F600 leaves 0xF600, whose upper bits
        // 0x3D give D83D and whose lower ten bits 0x200 give DE00.
        cp -= 0x10000;
        out.push_back(static_cast<WCHAR>(0xD800 + (cp >> 10)));
        out.push_back(static_cast<WCHAR>(0xDC00 + (cp & 0x3FF)));
    } else {
        out.push_back(static_cast<WCHAR>(cp));
    }
}

// UTF-8 decoding with U+FFFD for malformed input; `bad` tells whether any was found.
std::u16string DecodeUtf8(const char* s, size_t n, bool* bad) {
    std::u16string out;
    // Enough for any input, as no sequence yields more units than it has bytes; four bytes give
    // two units.
    out.reserve(n);
    size_t i = 0;
    while (i < n) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        uint32_t cp;
        size_t len;
        if (c < 0x80) {
            cp = c;
            len = 1;
        } else if ((c & 0xE0) == 0xC0) {
            cp = c & 0x1F;
            len = 2;
        } else if ((c & 0xF0) == 0xE0) {
            cp = c & 0x0F;
            len = 3;
        } else if ((c & 0xF8) == 0xF0) {
            cp = c & 0x07;
            len = 4;
        } else {
            cp = 0xFFFD;
            len = 0;
        }
        bool ok = len > 0 && i + len <= n;
        for (size_t k = 1; ok && k < len; ++k) {
            unsigned char cc = static_cast<unsigned char>(s[i + k]);
            if ((cc & 0xC0) != 0x80) ok = false;
            else cp = (cp << 6) | (cc & 0x3F);
        }
        // Well-formed bits are not enough: overlong forms, values above U+10FFFF and encoded
        // surrogates are refused too. C0 80 would otherwise decode to NUL.
        if (ok && ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
                   (cp >= 0xD800 && cp <= 0xDFFF)))
            ok = false;
        if (!ok) {
            if (bad) *bad = true;
            PutWide(out, 0xFFFD);
            // Moves on by one byte, not by the claimed length, so a good character right after a
            // broken one is kept. A lone E2 82 at the end gives two U+FFFD.
            ++i;
            continue;
        }
        PutWide(out, cp);
        i += len;
    }
    return out;
}

// The flag lost is set on loss but not cleared here, so the caller must start it as false.
std::string EncodeUtf8(const WCHAR* s, size_t n, bool* lost) {
    std::string out;
    out.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        uint32_t cp = s[i];
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < n && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
            // Joins a surrogate pair: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. The
            // extra ++i skips the second half.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (s[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = 0xFFFD;  // a lone surrogate
            if (lost) *lost = true;
        }
        if (cp < 0x80) {
            out.push_back(static_cast<char>(cp));
        } else if (cp < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            // Three bytes carry 4, 6 and 6 bits: U+20AC becomes E2 82 AC.
            out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    }
    return out;
}

// Multi-byte text of a code page to UTF-16; false for an unknown code page.
bool Decode(UINT cp, const char* s, size_t n, std::u16string& out, bool* bad) {
    // Code page numbers must already be resolved. UTF-8 is handled here without iconv, single-byte
    // pages use their table, and double-byte pages go through the thread's descriptor.
    out.clear();
    if (cp == CP_UTF8) {
        out = DecodeUtf8(s, n, bad);
        return true;
    }
    if (!IsDoubleByte(cp)) {
        const SingleByteTable* t = GetSingleByteTable(cp);
        if (!t) return false;
        out.resize(n);
        // Each byte gives one unit and bad is not touched, so these pages report no invalid input.
        for (size_t i = 0; i < n; ++i) out[i] = t->toWide[static_cast<unsigned char>(s[i])];
        return true;
    }
    iconv_t cd = DbcsDescriptor(cp, true);
    if (cd == reinterpret_cast<iconv_t>(-1)) return false;
    out.reserve(n);
    size_t i = 0;
    while (i < n) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        // ASCII is copied without iconv, which is faster and keeps it unchanged in all four pages.
        if (c < 0x80) {
            out.push_back(c);
            ++i;
            continue;
        }
        // A lead byte needs a trail byte; the end of the text or a NUL is none.
        size_t len = LeadByteOf(cp, c) ? 2 : 1;
        // Only the lead byte is used up, so a NUL after it is decoded in the next round and the
        // terminator survives.
        if (len == 2 && (i + 1 >= n || s[i + 1] == 0)) {
            if (bad) *bad = true;
            out.push_back(DefaultUnicodeChar(cp));
            ++i;
            continue;
        }
        char buf[8];
        char* inp = const_cast<char*>(s + i);
        char* outp = buf;
        size_t inLeft = len, outLeft = sizeof(buf);
        // The descriptor is kept between calls and may still hold state from an earlier failed
        // character.
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        if (iconv(cd, &inp, &inLeft, &outp, &outLeft) == static_cast<size_t>(-1) || inLeft != 0) {
            if (bad) *bad = true;
            out.push_back(DefaultUnicodeChar(cp));
        } else {
            for (char* p = buf; p + 1 < outp; p += 2)
                out.push_back(static_cast<WCHAR>(static_cast<unsigned char>(p[0]) | (static_cast<unsigned char>(p[1]) << 8)));
        }
        // A rejected pair is skipped whole, so two bytes give one default character.
        i += len;
    }
    return true;
}

// UTF-16 to a code page; unmappable characters become the default character.
bool Encode(UINT cp, const WCHAR* s, size_t n, const std::string& defaultChar, std::string& out, bool* usedDefault) {
    // The counterpart of Decode, with the same three ways. UTF-8 ignores defaultChar, and a lone
    // surrogate becomes U+FFFD there. The flag usedDefault is set on loss but not cleared.
    out.clear();
    if (cp == CP_UTF8) {
        out = EncodeUtf8(s, n, usedDefault);
        return true;
    }
    if (!IsDoubleByte(cp)) {
        const SingleByteTable* t = GetSingleByteTable(cp);
        if (!t) return false;
        out.reserve(n);
        for (size_t i = 0; i < n; ++i) {
            auto it = t->toByte.find(s[i]);
            if (it != t->toByte.end()) {
                out.push_back(static_cast<char>(it->second));
            } else {
                if (usedDefault) *usedDefault = true;
                out += defaultChar;
                // Skips the second half of a surrogate pair, so one lost character leaves one
                // default character and not two.
                if (s[i] >= 0xD800 && s[i] <= 0xDBFF && i + 1 < n && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) ++i;
            }
        }
        return true;
    }
    iconv_t cd = DbcsDescriptor(cp, false);
    if (cd == reinterpret_cast<iconv_t>(-1)) return false;
    out.reserve(n * 2);
    for (size_t i = 0; i < n; ++i) {
        if (s[i] < 0x80) {
            out.push_back(static_cast<char>(s[i]));
            continue;
        }
        // A surrogate pair must reach iconv as one 4-byte character, since half of it is invalid
        // UTF-16.
        size_t units = (s[i] >= 0xD800 && s[i] <= 0xDBFF && i + 1 < n && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) ? 2 : 1;
        char in[4];
        for (size_t k = 0; k < units; ++k) {
            // The low byte goes first, as the descriptor was opened for UTF-16LE; this holds
            // whatever the byte order of the host.
            in[2 * k] = static_cast<char>(s[i + k] & 0xFF);
            in[2 * k + 1] = static_cast<char>(s[i + k] >> 8);
        }
        char buf[8];
        char* inp = in;
        char* outp = buf;
        size_t inLeft = units * 2, outLeft = sizeof(buf);
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        if (iconv(cd, &inp, &inLeft, &outp, &outLeft) == static_cast<size_t>(-1) || inLeft != 0) {
            if (usedDefault) *usedDefault = true;
            out += defaultChar;
        } else {
            out.append(buf, outp);
        }
        // The loop adds one itself, so a pair advances by two in total.
        i += units - 1;
    }
    return true;
}

}  // namespace

UINT GetACP() {
    UINT o = g_acpOverride.load();
    return o ? o : AcpFromEnvironment();
}

UINT GetOEMCP() {
    // The East Asian double-byte pages serve as their own OEM page. Pages not listed, UTF-8 among
    // them, get 437.
    switch (GetACP()) {
        case 1252: return 850;
        case 932:
        case 936:
        case 949:
        case 950: return GetACP();
        default: return 437;
    }
}

BOOL IsValidCodePage(UINT codePage) {
    if (codePage == CP_UTF8) return TRUE;
    const char* name = IconvName(codePage);
    if (!name) return FALSE;
    // A name in the list is not enough, because the iconv installed may lack the converter;
    // opening one proves it. Symbolic values such as CP_ACP are not resolved here, so callers do
    // that first, as GetCPInfo does.
    iconv_t cd = iconv_open("UTF-16LE", name);
    if (cd == reinterpret_cast<iconv_t>(-1)) return FALSE;
    iconv_close(cd);
    return TRUE;
}

BOOL GetCPInfo(UINT codePage, LPCPINFO info) {
    UINT cp = Resolve(codePage);
    if (!info || !IsValidCodePage(cp)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::memset(info, 0, sizeof(*info));
    info->MaxCharSize = cp == CP_UTF8 ? 4 : IsDoubleByte(cp) ? 2 : 1;
    info->DefaultChar[0] = '?';
    int n = 0;
    // Stops early enough to leave at least two zero bytes from the memset, which end the list.
    // Page 932 yields the pairs 81 9F and E0 FC; single-byte pages and UTF-8 yield none.
    for (int c = 0x80; c <= 0xFF && n + 2 <= MAX_LEADBYTES - 2;) {
        if (!LeadByteOf(cp, static_cast<BYTE>(c))) {
            ++c;
            continue;
        }
        int start = c;
        while (c <= 0xFF && LeadByteOf(cp, static_cast<BYTE>(c))) ++c;
        info->LeadByte[n++] = static_cast<BYTE>(start);
        info->LeadByte[n++] = static_cast<BYTE>(c - 1);
    }
    return TRUE;
}

// False for UTF-8 even where a byte starts a longer sequence. Use CharLength to step through text
// of any code page.
BOOL IsDBCSLeadByteEx(UINT codePage, BYTE c) { return LeadByteOf(Resolve(codePage), c) ? TRUE : FALSE; }

BOOL IsDBCSLeadByte(BYTE c) { return IsDBCSLeadByteEx(CP_ACP, c); }

LPSTR CharNextA(LPCSTR p) {
    // At the terminator the pointer stays where it is, so a loop must test for NUL itself.
    if (!*p) return const_cast<LPSTR>(p);
    // A character has at most 4 bytes, and strnlen keeps the look-ahead from passing the
    // terminator.
    return const_cast<LPSTR>(p + orv::CharLength(p, ::strnlen(p, 4)));
}

// Walks forward from start, because a trail byte can look like a lead byte or an ASCII letter and
// stepping back from p would be ambiguous. The cost grows with the distance, and start must lie on
// a character boundary.
LPSTR CharPrevA(LPCSTR start, LPCSTR p) {
    if (p <= start) return const_cast<LPSTR>(start);
    LPCSTR prev = start;
    for (LPCSTR q = start; q < p;) {
        prev = q;
        q = CharNextA(q);
        // CharNextA stands still on a NUL, so a terminator before p would otherwise loop forever.
        if (q == prev) break;
    }
    return const_cast<LPSTR>(prev);
}

namespace {

// Changes the case of UTF-8 text in place where the changed text keeps its length in bytes,
// as it does for the letters of the Latin, Greek and Cyrillic scripts; else of ASCII alone.
LPSTR CaseUtf8(LPSTR text, bool upper) {
    const size_t n = std::strlen(text);
    std::u16string wide = DecodeUtf8(text, n, nullptr);
    upper ? u16upr(wide.data()) : u16lwr(wide.data());
    const std::string back = EncodeUtf8(wide.data(), wide.size(), nullptr);
    // The text is changed in place, so the new form must fill exactly the old bytes. The test is
    // on the total length: on a mismatch the whole text falls back to ASCII letters.
    if (back.size() == n) {
        std::memcpy(text, back.data(), n);
        return text;
    }
    // Bytes of multi-byte UTF-8 sequences are all 0x80 or above, so a byte in the ASCII range is a
    // whole character here.
    for (char* p = text; *p; ++p) {
        if (upper && *p >= 'a' && *p <= 'z') *p = static_cast<char>(*p - 32);
        if (!upper && *p >= 'A' && *p <= 'Z') *p = static_cast<char>(*p + 32);
    }
    return text;
}

}  // namespace

LPSTR CharUpperA(LPSTR text) {
    UINT cp = GetACP();
    if (cp == CP_UTF8) return CaseUtf8(text, true);
    for (char* p = text; *p; ++p) {
        // The trail byte is skipped because it may fall in the range of ASCII letters, and
        // changing it would make another character. The test of p[1] keeps the step from passing
        // the terminator.
        if (LeadByteOf(cp, static_cast<BYTE>(*p)) && p[1]) {
            ++p;
            continue;
        }
        if (*p >= 'a' && *p <= 'z') *p = static_cast<char>(*p - 32);
        else if (static_cast<BYTE>(*p) >= 0x80 && !IsDoubleByte(cp)) {
            // Other letters of a single-byte page take a detour through UTF-16, one byte at a
            // time.
            std::u16string w = orv::AnsiToWide(std::string(1, *p));
            u16upr(w.data());
            std::string back = orv::WideToAnsi(w);
            // Keeps the old byte when the changed letter has no single byte in the page; '?' is
            // what the conversion gives for an unmappable character.
            if (back.size() == 1 && back[0] != '?') *p = back[0];
        }
    }
    return text;
}

LPSTR CharLowerA(LPSTR text) {
    UINT cp = GetACP();
    if (cp == CP_UTF8) return CaseUtf8(text, false);
    for (char* p = text; *p; ++p) {
        // As in CharUpperA, a double-byte pair is passed over whole, so its trail byte is not
        // taken for a capital letter.
        if (LeadByteOf(cp, static_cast<BYTE>(*p)) && p[1]) {
            ++p;
            continue;
        }
        if (*p >= 'A' && *p <= 'Z') *p = static_cast<char>(*p + 32);
        else if (static_cast<BYTE>(*p) >= 0x80 && !IsDoubleByte(cp)) {
            std::u16string w = orv::AnsiToWide(std::string(1, *p));
            u16lwr(w.data());
            std::string back = orv::WideToAnsi(w);
            if (back.size() == 1 && back[0] != '?') *p = back[0];
        }
    }
    return text;
}

LPWSTR CharUpperW(LPWSTR text) { return u16upr(text); }
LPWSTR CharLowerW(LPWSTR text) { return u16lwr(text); }

int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR source, int sourceLength, LPWSTR target, int targetSize) {
    // A length of 0 is an error and not an empty text; -1 is the one negative length allowed.
    if (!source || targetSize < 0 || (targetSize > 0 && !target) || sourceLength == 0 || sourceLength < -1) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // With -1 the terminator is converted and counted too. With a given length nothing is added,
    // so the output has a terminator just if the source range held one.
    size_t n = sourceLength == -1 ? std::strlen(source) + 1 : static_cast<size_t>(sourceLength);
    std::u16string out;
    bool bad = false;
    if (!Decode(Resolve(codePage), source, n, out, &bad)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // The flag decides whether malformed input fails the call or comes through as replacement
    // characters.
    if (bad && (flags & MB_ERR_INVALID_CHARS)) {
        SetLastError(ERROR_NO_UNICODE_TRANSLATION);
        return 0;
    }
    if (targetSize == 0) return static_cast<int>(out.size());
    if (out.size() > static_cast<size_t>(targetSize)) {
        // Fills the buffer with what fits and still fails, so on return 0 the target may hold cut
        // text without a terminator.
        std::memcpy(target, out.data(), static_cast<size_t>(targetSize) * sizeof(WCHAR));
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::memcpy(target, out.data(), out.size() * sizeof(WCHAR));
    return static_cast<int>(out.size());
}

int WideCharToMultiByte(UINT codePage, DWORD, LPCWSTR source, int sourceLength, LPSTR target, int targetSize,
                        LPCSTR defaultChar, LPBOOL usedDefaultChar) {
    if (!source || targetSize < 0 || (targetSize > 0 && !target) || sourceLength == 0 || sourceLength < -1) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // Named UTF-8 takes no default character, as on the platform; the ANSI code page that is
    // UTF-8 takes callers written for any ANSI code page, which ask whether a character was lost.
    if (codePage == CP_UTF8 && (defaultChar || usedDefaultChar)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    UINT cp = Resolve(codePage);
    size_t n = sourceLength == -1 ? u16len(source) + 1 : static_cast<size_t>(sourceLength);
    std::string out;
    bool used = false;
    // A null or empty default character becomes a question mark. The whole string given is
    // inserted, so a two-byte default works as well.
    if (!Encode(cp, source, n, defaultChar && *defaultChar ? std::string(defaultChar) : std::string("?"), out, &used)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // Written before the size checks, so a call that just asks for the size, or fails for lack of
    // room, reports losses too.
    if (usedDefaultChar) *usedDefaultChar = used ? TRUE : FALSE;
    if (targetSize == 0) return static_cast<int>(out.size());
    if (out.size() > static_cast<size_t>(targetSize)) {
        // The cut is made by bytes and may split a multi-byte character; WholeCharacters finds a
        // clean place to cut.
        std::memcpy(target, out.data(), static_cast<size_t>(targetSize));
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::memcpy(target, out.data(), out.size());
    return static_cast<int>(out.size());
}

namespace orv {

// Affects all threads from their next GetACP on. Passing 0 returns to the page from the
// environment.
void SetAnsiCodePage(UINT codePage) { g_acpOverride.store(codePage); }

std::u16string StoredTextToWide(const std::string& bytes) {
    std::u16string out;
    bool bad = false;
    if (GetACP() != CP_UTF8) {
        Decode(GetACP(), bytes.data(), bytes.size(), out, nullptr);
        return out;
    }
    out = DecodeUtf8(bytes.data(), bytes.size(), &bad);
    // One malformed byte has the whole text read again in the locale's own page, so the two
    // readings are not mixed. In a 1252 locale a lone E9 byte thus becomes U+00E9.
    if (bad) Decode(AnsiCodePageOfUserLocale(), bytes.data(), bytes.size(), out, nullptr);
    return out;
}

size_t CharLength(const char* p, size_t left, UINT codePage) {
    if (left == 0) return 0;
    const UINT cp = Resolve(codePage);
    // UTF-8 must be asked first, as LeadByteOf knows just the double-byte pages and would count
    // each byte as a character.
    if (cp == CP_UTF8) return Utf8SequenceLength(p, left);
    return LeadByteOf(cp, static_cast<BYTE>(*p)) && left >= 2 && p[1] != 0 ? 2 : 1;
}

// Gives the largest length up to max that does not split a character. For the bytes 61 C3 A9 and a
// max of 2 it is 1, because the two-byte character would end at 3.
size_t WholeCharacters(const char* text, size_t length, size_t max, UINT codePage) {
    if (length <= max) return length;
    size_t keep = 0;
    while (keep < max) {
        // CharLength is at least 1 here, since keep stays below max and so below length; the loop
        // therefore ends.
        const size_t step = CharLength(text + keep, length - keep, codePage);
        if (keep + step > max) break;
        keep += step;
    }
    return keep;
}

bool FitsCodePage(const std::u16string& text, UINT codePage) {
    if (text.empty()) return true;
    std::string out;
    bool used = false;
    // An unknown code page counts as not fitting, though empty text was accepted above for any
    // page.
    return Encode(Resolve(codePage), text.data(), text.size(), "?", out, &used) && !used;
}

std::u16string CharactersOutside(const std::u16string& text, UINT codePage) {
    std::u16string missing;
    for (size_t i = 0; i < text.size(); ++i) {
        const size_t units =
            text[i] >= 0xD800 && text[i] <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF
                ? 2 : 1;
        const std::u16string one = text.substr(i, units);
        // Characters are tested one by one, with surrogate pairs kept whole, and each missing one
        // is listed once, in order of first appearance.
        if (!FitsCodePage(one, codePage) && missing.find(one) == std::u16string::npos) missing += one;
        i += units - 1;
    }
    return missing;
}

// The result of Decode is dropped, so an unknown code page gives an empty string, the same as
// empty text.
std::u16string AnsiToWide(const std::string& text, UINT codePage) {
    std::u16string out;
    Decode(Resolve(codePage), text.data(), text.size(), out, nullptr);
    return out;
}

// Unmappable characters turn into question marks without notice. Call FitsCodePage first where a
// loss matters.
std::string WideToAnsi(const std::u16string& text, UINT codePage) {
    std::string out;
    Encode(Resolve(codePage), text.data(), text.size(), "?", out, nullptr);
    return out;
}

std::string WideToUtf8(const std::u16string& text) { return EncodeUtf8(text.data(), text.size(), nullptr); }

std::u16string Utf8ToWide(const std::string& text) { return DecodeUtf8(text.data(), text.size(), nullptr); }

// Both mixed conversions pass through UTF-16, so malformed input is replaced in the first step and
// unmappable characters in the second.
std::string AnsiToUtf8(const std::string& text, UINT codePage) { return WideToUtf8(AnsiToWide(text, codePage)); }

std::string Utf8ToAnsi(const std::string& text, UINT codePage) { return WideToAnsi(Utf8ToWide(text), codePage); }

}  // namespace orv
