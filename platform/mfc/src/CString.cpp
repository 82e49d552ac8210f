// CStringA and CStringW.
#include <afx.h>
#include <win/user.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace orv::mfc {

// Ends the process with abort and does not return, so callers such as GetAt go straight on to the
// access after their check. No destructors run.
void Fault(const char* what) {
    std::fprintf(stderr, "class library fault: %s\n", what);
    std::abort();
}

}  // namespace orv::mfc

namespace {

// One handle for the whole process, null until it is set. LoadString passes it on as it stands.
HINSTANCE g_resourceModule = nullptr;

template <class Char>
size_t Length(const Char* text) {
    return std::char_traits<Char>::length(text);
}

// The length is given, so the text needs no terminator and zeros inside it are carried over.
std::u16string Widen(const char* text, int length) {
    return orv::AnsiToWide(std::string(text, static_cast<size_t>(length)));
}

std::string Narrow(const WCHAR* text, int length) {
    return orv::WideToAnsi(std::u16string(text, static_cast<size_t>(length)));
}

// A fixed list of six characters, independent of the locale. A no-break space, for one, is not
// trimmed.
template <class Char>
bool IsSpace(Char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// The overloads from here to LoadInto let the template members pick the 8-bit or wide platform
// call by the type of their arguments.
int FormatInto(char* out, size_t size, const char* format, va_list args) { return _vsnprintf(out, size, format, args); }
int FormatInto(WCHAR* out, size_t size, const WCHAR* format, va_list args) {
    return _vsnwprintf(out, size, format, args);
}

// lstrcmpi compares by the rules of the user's locale, so its order can differ from that of
// Compare, which goes by code units.
int CompareIgnoringCase(const char* a, const char* b) { return lstrcmpiA(a, b); }
int CompareIgnoringCase(const WCHAR* a, const WCHAR* b) { return lstrcmpiW(a, b); }

int LoadInto(HINSTANCE module, UINT id, char* out, int size) { return LoadStringA(module, id, out, size); }
int LoadInto(HINSTANCE module, UINT id, WCHAR* out, int size) { return LoadStringW(module, id, out, size); }

// Case mapping of a whole string; 8-bit text goes through UTF-16 so that double-byte
// code pages keep their pairs.
void MapCase(std::string& text, bool upper) {
    std::u16string wide = orv::AnsiToWide(text);
    // Each UTF-16 unit maps to one unit, so a letter whose capital form needs two letters cannot
    // grow.
    for (auto& c : wide) c = upper ? u16toupper(c) : u16tolower(c);
    text = orv::WideToAnsi(wide);
}

void MapCase(std::u16string& text, bool upper) {
    for (auto& c : text) c = upper ? u16toupper(c) : u16tolower(c);
}

}  // namespace

HINSTANCE AfxGetResourceHandle() { return g_resourceModule; }
void AfxSetResourceHandle(HINSTANCE module) { g_resourceModule = module; }

template <class Char>
CStringT<Char>::CStringT(const YCHAR* text) {
    // A null pointer gives an empty string.
    if (!text) return;
    *this = CStringT(text, static_cast<int>(Length(text)));
}

template <class Char>
CStringT<Char>::CStringT(const YCHAR* text, int length) {
    // YCHAR is the other character width, so this constructor converts. length counts units of the
    // source; the result may have another length, as a double-byte character becomes a single
    // UTF-16 unit.
    if (!text || length <= 0) return;
    if constexpr (std::is_same_v<Char, char>) text_ = Narrow(text, length);
    else text_ = Widen(text, length);
}

template <class Char>
Char CStringT<Char>::GetAt(int index) const {
    // An index equal to the length is refused too, so the terminator cannot be reached this way.
    if (index < 0 || index >= GetLength()) orv::mfc::Fault("CString index out of range");
    return text_[static_cast<size_t>(index)];
}

template <class Char>
void CStringT<Char>::SetAt(int index, Char ch) {
    if (index < 0 || index >= GetLength()) orv::mfc::Fault("CString index out of range");
    text_[static_cast<size_t>(index)] = ch;
}

template <class Char>
int CStringT<Char>::Compare(PCXSTR text) const {
    static const Char empty[1] = {0};
    // Null compares as an empty string. The result of the library call is then reduced to -1, 0 or
    // 1, so callers may test for these exact values.
    int order = text_.compare(text ? text : empty);
    return order < 0 ? -1 : order > 0 ? 1 : 0;
}

template <class Char>
int CStringT<Char>::CompareNoCase(PCXSTR text) const {
    static const Char empty[1] = {0};
    return CompareIgnoringCase(text_.c_str(), text ? text : empty);
}

template <class Char>
CStringT<Char> CStringT<Char>::Mid(int first, int count) const {
    // A negative first becomes 0 and count stays as it was, so Mid(-2, 3) of "hello" is "hel".
    first = std::max(first, 0);
    count = std::max(count, 0);
    // substr throws when it starts beyond the end, so that case is answered here. A count that is
    // too large is cut by substr itself: Mid(3, 10) of "hello" is "lo".
    if (first >= GetLength()) return CStringT();
    return CStringT(text_.substr(static_cast<size_t>(first), static_cast<size_t>(count)));
}

template <class Char>
CStringT<Char> CStringT<Char>::Right(int count) const {
    // The clamp keeps the subtraction below from wrapping when count exceeds the length.
    count = std::clamp(count, 0, GetLength());
    return CStringT(text_.substr(text_.size() - static_cast<size_t>(count)));
}

template <class Char>
CStringT<Char> CStringT<Char>::SpanIncluding(PCXSTR set) const {
    if (!set) return CStringT();
    // find_first_not_of gives npos when every character is in the set, and the minimum turns that
    // into the full length. "123abc" with the digits as the set gives position 3 and so "123".
    return Left(static_cast<int>(std::min(text_.find_first_not_of(set), text_.size())));
}

template <class Char>
CStringT<Char> CStringT<Char>::SpanExcluding(PCXSTR set) const {
    // With no set nothing can stop the span, so the whole string comes back, where SpanIncluding
    // gives an empty one.
    if (!set) return *this;
    return Left(static_cast<int>(std::min(text_.find_first_of(set), text_.size())));
}

template <class Char>
int CStringT<Char>::Find(Char ch, int start) const {
    // A start equal to the length is refused here, as no character is left there. The string
    // overload accepts it, because an empty text is found at the very end.
    if (start < 0 || start >= GetLength()) return -1;
    size_t at = text_.find(ch, static_cast<size_t>(start));
    return at == std::basic_string<Char>::npos ? -1 : static_cast<int>(at);
}

template <class Char>
int CStringT<Char>::Find(PCXSTR text, int start) const {
    if (!text || start < 0 || start > GetLength()) return -1;
    size_t at = text_.find(text, static_cast<size_t>(start));
    return at == std::basic_string<Char>::npos ? -1 : static_cast<int>(at);
}

template <class Char>
int CStringT<Char>::ReverseFind(Char ch) const {
    size_t at = text_.rfind(ch);
    return at == std::basic_string<Char>::npos ? -1 : static_cast<int>(at);
}

template <class Char>
int CStringT<Char>::FindOneOf(PCXSTR set) const {
    if (!set) return -1;
    size_t at = text_.find_first_of(set);
    return at == std::basic_string<Char>::npos ? -1 : static_cast<int>(at);
}

template <class Char>
CStringT<Char>& CStringT<Char>::MakeUpper() {
    MapCase(text_, true);
    return *this;
}

template <class Char>
CStringT<Char>& CStringT<Char>::MakeLower() {
    MapCase(text_, false);
    return *this;
}

template <class Char>
CStringT<Char>& CStringT<Char>::MakeReverse() {
    std::reverse(text_.begin(), text_.end());
    return *this;
}

template <class Char>
int CStringT<Char>::Replace(Char from, Char to) {
    int count = 0;
    for (auto& c : text_)
        if (c == from) {
            c = to;
            ++count;
        }
    return count;
}

template <class Char>
int CStringT<Char>::Replace(PCXSTR from, PCXSTR to) {
    // An empty search text would match at the same place for ever, so it is turned away first.
    if (!from || !*from) return 0;
    // A null replacement acts as an empty one, so the matches are simply removed.
    std::basic_string<Char> find(from), with(to ? to : std::basic_string<Char>().c_str());
    int count = 0;
    std::basic_string<Char> out;
    size_t at = 0;
    // The search goes on behind the match in the old text, so inserted text is never searched
    // again. In "aaa", replacing "aa" by "b" finds one match at 0, continues at 2 and gives "ba".
    for (size_t hit = text_.find(find); hit != std::basic_string<Char>::npos; hit = text_.find(find, at)) {
        out.append(text_, at, hit - at);
        out += with;
        at = hit + find.size();
        ++count;
    }
    // Without a match text_ is left alone. Otherwise the rest behind the last match is added
    // before the swap.
    if (count) {
        out.append(text_, at, std::basic_string<Char>::npos);
        text_.swap(out);
    }
    return count;
}

template <class Char>
int CStringT<Char>::Remove(Char ch) {
    size_t before = text_.size();
    // std::remove only moves the kept characters forward; the erase cuts off the leftover tail.
    text_.erase(std::remove(text_.begin(), text_.end(), ch), text_.end());
    return static_cast<int>(before - text_.size());
}

template <class Char>
int CStringT<Char>::Insert(int index, Char ch) {
    // An index out of range is moved to the nearer end, so -5 inserts at the front and 99 in a
    // short string appends.
    index = std::clamp(index, 0, GetLength());
    text_.insert(static_cast<size_t>(index), 1, ch);
    return GetLength();
}

template <class Char>
int CStringT<Char>::Insert(int index, PCXSTR text) {
    index = std::clamp(index, 0, GetLength());
    if (text) text_.insert(static_cast<size_t>(index), text);
    return GetLength();
}

template <class Char>
int CStringT<Char>::Delete(int index, int count) {
    // A negative index becomes 0 without shortening count, so Delete(-2, 3) removes the first
    // three characters.
    if (index < 0) index = 0;
    if (count > 0 && index < GetLength()) text_.erase(static_cast<size_t>(index), static_cast<size_t>(count));
    return GetLength();
}

template <class Char>
CStringT<Char>& CStringT<Char>::TrimLeft() {
    size_t at = 0;
    while (at < text_.size() && IsSpace(text_[at])) ++at;
    text_.erase(0, at);
    return *this;
}

template <class Char>
CStringT<Char>& CStringT<Char>::TrimRight() {
    size_t end = text_.size();
    while (end > 0 && IsSpace(text_[end - 1])) --end;
    // end may equal the size, which erase accepts as removing nothing.
    text_.erase(end);
    return *this;
}

template <class Char>
CStringT<Char>& CStringT<Char>::TrimLeft(PCXSTR set) {
    // When all characters are in the set, npos is brought down to the size and the string becomes
    // empty. An empty set gives position 0 and trims nothing.
    if (set) text_.erase(0, std::min(text_.find_first_not_of(set), text_.size()));
    return *this;
}

template <class Char>
CStringT<Char>& CStringT<Char>::TrimRight(PCXSTR set) {
    if (!set) return *this;
    size_t last = text_.find_last_not_of(set);
    // npos means that no character is to be kept, so the erase starts at 0. It is tested by name
    // and not left to last + 1 wrapping round.
    text_.erase(last == std::basic_string<Char>::npos ? 0 : last + 1);
    return *this;
}

template <class Char>
CStringT<Char>& CStringT<Char>::TrimLeft(Char ch) {
    // The character is made into a terminated set. A zero character gives an empty set, so nothing
    // is trimmed.
    Char set[2] = {ch, 0};
    return TrimLeft(set);
}

template <class Char>
CStringT<Char>& CStringT<Char>::TrimRight(Char ch) {
    Char set[2] = {ch, 0};
    return TrimRight(set);
}

template <class Char>
CStringT<Char>& CStringT<Char>::Trim() {
    // Trimming the right end first leaves fewer characters to move when the left end is erased.
    return TrimRight().TrimLeft();
}

template <class Char>
CStringT<Char>& CStringT<Char>::Trim(Char ch) {
    return TrimRight(ch).TrimLeft(ch);
}

template <class Char>
CStringT<Char>& CStringT<Char>::Trim(PCXSTR set) {
    return TrimRight(set).TrimLeft(set);
}

// Returns the next token and moves start behind its delimiter. For "a,b" and start 0 it gives "a"
// and start 2, then "b" and start 4, then an empty string and start -1. Only -1 marks the end, so
// callers test start before they use the result.
template <class Char>
CStringT<Char> CStringT<Char>::Tokenize(PCXSTR delimiters, int& start) const {
    if (start < 0 || start >= GetLength() || !delimiters) {
        start = -1;
        return CStringT();
    }
    // Leading delimiters are skipped, so several in a row never yield an empty token.
    size_t from = text_.find_first_not_of(delimiters, static_cast<size_t>(start));
    if (from == std::basic_string<Char>::npos) {
        start = -1;
        return CStringT();
    }
    size_t to = std::min(text_.find_first_of(delimiters, from), text_.size());
    // After a token that reaches the end, start becomes the length plus one. It is not -1 yet, so
    // the caller still accepts this last token.
    start = static_cast<int>(std::min(to + 1, text_.size() + 1));
    return CStringT(text_.substr(from, to - from));
}

template <class Char>
void CStringT<Char>::AppendFormatV(PCXSTR format, va_list args) {
    if (!format) return;
    // The printf family reports -1 when the text does not fit; grow until it does, within
    // a bound that keeps a runaway format from taking all memory.
    std::vector<Char> buffer(256);
    for (;;) {
        va_list copy;
        // Formatting uses up an argument list, so each attempt works on a fresh copy and args
        // stays usable for the next one.
        va_copy(copy, args);
        int written = FormatInto(buffer.data(), buffer.size(), format, copy);
        va_end(copy);
        // A result equal to the buffer size has no room for the terminator and counts as not
        // fitting. text_ changes only on success, so arguments that point into it stay valid while
        // they are formatted.
        if (written >= 0 && static_cast<size_t>(written) < buffer.size()) {
            text_.append(buffer.data(), static_cast<size_t>(written));
            return;
        }
        // The sizes run 256, 1024, 4096 and so on up to 2^28 units, and that last size is still
        // tried before the fault.
        if (buffer.size() >= (size_t(1) << 28)) orv::mfc::Fault("CString::Format result too large");
        buffer.resize(buffer.size() * 4);
    }
}

template <class Char>
void CStringT<Char>::FormatV(PCXSTR format, va_list args) {
    // The text is built in a separate object, so an argument may point into this string's old
    // text. A null format leaves the result empty and so clears the string.
    CStringT result;
    result.AppendFormatV(format, args);
    *this = std::move(result);
}

template <class Char>
void CStringT<Char>::Format(PCXSTR format, ...) {
    va_list args;
    va_start(args, format);
    FormatV(format, args);
    va_end(args);
}

template <class Char>
void CStringT<Char>::AppendFormat(PCXSTR format, ...) {
    va_list args;
    va_start(args, format);
    AppendFormatV(format, args);
    va_end(args);
}

#undef LoadString  // the member has one name in every character width (afx.h)
template <class Char>
BOOL CStringT<Char>::LoadString(UINT id) {
    // The platform cuts a resource text to the buffer, so at most 4095 units and the terminator
    // are taken.
    std::vector<Char> buffer(4096);
    int length = LoadInto(AfxGetResourceHandle(), id, buffer.data(), static_cast<int>(buffer.size()));
    // A missing resource and an empty one both give 0. The string then keeps its earlier text.
    if (length <= 0) return FALSE;
    text_.assign(buffer.data(), static_cast<size_t>(length));
    return TRUE;
}

template <class Char>
typename CStringT<Char>::PXSTR CStringT<Char>::GetBuffer(int minLength) {
    // The string really grows, so GetLength includes the added zeros until ReleaseBuffer is
    // called. The pointer holds only until the string is next changed.
    if (minLength > GetLength()) text_.resize(static_cast<size_t>(minLength));
    return text_.data();
}

template <class Char>
typename CStringT<Char>::PXSTR CStringT<Char>::GetBufferSetLength(int length) {
    text_.resize(static_cast<size_t>(std::max(length, 0)));
    return text_.data();
}

template <class Char>
void CStringT<Char>::ReleaseBuffer(int newLength) {
    // A negative length means up to the first zero. The zeros that GetBuffer added end the search
    // when the caller wrote less than it asked for.
    if (newLength < 0) newLength = static_cast<int>(Length(text_.c_str()));
    // This can shorten the string but never lengthen it.
    text_.resize(static_cast<size_t>(std::min(newLength, GetLength())));
}

// The member bodies above are in no header, so these two lines create the code that other sources
// link against.
template class CStringT<char>;
template class CStringT<WCHAR>;
