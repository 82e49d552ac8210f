// The class library's core: CObject, CString and the collections. CString is CStringA
// (8-bit, ANSI code page) or CStringW (UTF-16) by TCHAR; both are binary-safe, keep
// their length and hold embedded NULs.
#pragma once

// The platform's services apart from windows and drawing (which afxwin.h adds): code written
// against the class library sees them all, as it would on the system, while a change to the
// window manager's or the drawing calls' headers does not reach code that only uses these.
#include <win/types.h>
#include <win/error.h>
#include <win/handles.h>
#include <win/memory.h>
#include <win/file.h>
#include <win/codepage.h>
#include <win/wstring.h>
#include <win/time.h>
#include <win/module.h>
#include <win/msgbox.h>
#include <win/locale.h>
#include <win/gdi.h>
#include <win/printdc.h>
#include <win/registry.h>
#include <win/environment.h>
#include <win/profile.h>
#include <win/version.h>
#include <win/gdirecords.h>
#include <win/crt.h>
#include <win/sync.h>
#include <win/process.h>
#include <win/pipe.h>
#include <win/security.h>
#include <win/services.h>
#include <win/spool.h>

#include <algorithm>
#include <cstdarg>
#include <list>
#include <memory>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

struct __POSITION {};
typedef __POSITION* POSITION;
#define BEFORE_START_POSITION ((POSITION)-1L)

namespace orv::mfc {
// A programming error (an index out of range): reported on stderr, then the process stops.
[[noreturn]] void Fault(const char* what);
}  // namespace orv::mfc

class CObject {
public:
    virtual ~CObject() = default;

protected:
    CObject() = default;
    CObject(const CObject&) = default;
    CObject& operator=(const CObject&) = default;
};

// ---- CString --------------------------------------------------------------------------

template <class Char>
class CStringT {
public:
    using XCHAR = Char;
    using PXSTR = Char*;
    using PCXSTR = const Char*;
    // The other width, converted through the ANSI code page.
    using YCHAR = std::conditional_t<std::is_same_v<Char, char>, WCHAR, char>;

    CStringT() = default;
    CStringT(const CStringT&) = default;
    CStringT(CStringT&&) noexcept = default;
    // Built in the member's own constructor: assigning into the empty string trips a false
    // -Wrestrict of GCC 12 in optimised builds.
    CStringT(PCXSTR text) : text_(text ? std::basic_string<Char>(text) : std::basic_string<Char>()) {}
    CStringT(PCXSTR text, int length)
        : text_(text && length > 0 ? std::basic_string<Char>(text, static_cast<size_t>(length)) : std::basic_string<Char>()) {}
    CStringT(Char ch, int repeat = 1) { if (repeat > 0) text_.assign(static_cast<size_t>(repeat), ch); }
    CStringT(const YCHAR* text);
    CStringT(const YCHAR* text, int length);
    CStringT(const CStringT<YCHAR>& other) : CStringT(other.GetString(), other.GetLength()) {}
    CStringT(const std::basic_string<Char>& text) : text_(text) {}

    CStringT& operator=(const CStringT&) = default;
    CStringT& operator=(CStringT&&) noexcept = default;
    CStringT& operator=(PCXSTR text) {
        text_ = text ? text : std::basic_string<Char>();
        return *this;
    }
    CStringT& operator=(Char ch) {
        text_.assign(1, ch);
        return *this;
    }
    CStringT& operator=(const YCHAR* text) { return *this = CStringT(text); }
    CStringT& operator=(const CStringT<YCHAR>& other) { return *this = CStringT(other); }

    CStringT& operator+=(const CStringT& other) {
        text_ += other.text_;
        return *this;
    }
    CStringT& operator+=(PCXSTR text) {
        if (text) text_ += text;
        return *this;
    }
    CStringT& operator+=(Char ch) {
        text_ += ch;
        return *this;
    }

    operator PCXSTR() const { return text_.c_str(); }
    PCXSTR GetString() const { return text_.c_str(); }
    int GetLength() const { return static_cast<int>(text_.size()); }
    bool IsEmpty() const { return text_.empty(); }
    void Empty() { text_.clear(); }
    Char GetAt(int index) const;
    void SetAt(int index, Char ch);
    Char operator[](int index) const { return GetAt(index); }
    const std::basic_string<Char>& Std() const { return text_; }

    int Compare(PCXSTR text) const;
    int CompareNoCase(PCXSTR text) const;
    int Collate(PCXSTR text) const { return Compare(text); }

    CStringT Mid(int first) const { return Mid(first, GetLength()); }
    CStringT Mid(int first, int count) const;
    CStringT Left(int count) const { return Mid(0, count); }
    CStringT Right(int count) const;
    CStringT SpanIncluding(PCXSTR set) const;
    CStringT SpanExcluding(PCXSTR set) const;

    int Find(Char ch, int start = 0) const;
    int Find(PCXSTR text, int start = 0) const;
    int ReverseFind(Char ch) const;
    int FindOneOf(PCXSTR set) const;

    CStringT& MakeUpper();
    CStringT& MakeLower();
    CStringT& MakeReverse();
    int Replace(Char from, Char to);
    int Replace(PCXSTR from, PCXSTR to);
    int Remove(Char ch);
    int Insert(int index, Char ch);
    int Insert(int index, PCXSTR text);
    int Delete(int index, int count = 1);
    CStringT& Trim();
    CStringT& Trim(Char ch);
    CStringT& Trim(PCXSTR set);
    CStringT& TrimLeft();
    CStringT& TrimLeft(Char ch);
    CStringT& TrimLeft(PCXSTR set);
    CStringT& TrimRight();
    CStringT& TrimRight(Char ch);
    CStringT& TrimRight(PCXSTR set);
    // The next token after `start` (which moves past it); empty and start -1 at the end.
    CStringT Tokenize(PCXSTR delimiters, int& start) const;

    // printf formatting with the platform's conventions (win/wstring.h).
    void Format(PCXSTR format, ...);
    void FormatV(PCXSTR format, va_list args);
    void AppendFormat(PCXSTR format, ...);
    void AppendFormatV(PCXSTR format, va_list args);
    // The string of a resource id from the resource module; FALSE when there is none. One
    // member under its own name whatever the character width of the caller: the platform's
    // LoadString macro would otherwise name it LoadStringW in a UTF-16 program, which the
    // library, built 8-bit, never defines.
#pragma push_macro("LoadString")
#undef LoadString
    BOOL LoadString(UINT id);
    BOOL LoadStringA(UINT id) { return LoadString(id); }
    BOOL LoadStringW(UINT id) { return LoadString(id); }
#pragma pop_macro("LoadString")

    // Direct access: the buffer holds at least `minLength` characters plus a NUL;
    // ReleaseBuffer(-1) takes the length up to the first NUL.
    PXSTR GetBuffer(int minLength = 0);
    PXSTR GetBufferSetLength(int length);
    void ReleaseBuffer(int newLength = -1);
    void Preallocate(int length) { text_.reserve(static_cast<size_t>(std::max(length, 0))); }

    friend CStringT operator+(const CStringT& a, const CStringT& b) {
        CStringT out(a);
        out += b;
        return out;
    }
    friend CStringT operator+(const CStringT& a, PCXSTR b) {
        CStringT out(a);
        out += b;
        return out;
    }
    friend CStringT operator+(PCXSTR a, const CStringT& b) {
        CStringT out(a);
        out += b;
        return out;
    }
    friend CStringT operator+(const CStringT& a, Char b) {
        CStringT out(a);
        out += b;
        return out;
    }
    friend CStringT operator+(Char a, const CStringT& b) {
        CStringT out(a);
        out += b;
        return out;
    }
    friend bool operator==(const CStringT& a, const CStringT& b) { return a.text_ == b.text_; }
    friend bool operator==(const CStringT& a, PCXSTR b) { return a.Compare(b) == 0; }
    friend bool operator==(PCXSTR a, const CStringT& b) { return b.Compare(a) == 0; }
    friend bool operator!=(const CStringT& a, const CStringT& b) { return !(a == b); }
    friend bool operator!=(const CStringT& a, PCXSTR b) { return !(a == b); }
    friend bool operator!=(PCXSTR a, const CStringT& b) { return !(b == a); }
    friend bool operator<(const CStringT& a, const CStringT& b) { return a.text_ < b.text_; }
    friend bool operator>(const CStringT& a, const CStringT& b) { return b.text_ < a.text_; }

private:
    std::basic_string<Char> text_;
};

extern template class CStringT<char>;
extern template class CStringT<WCHAR>;

typedef CStringT<char> CStringA;
typedef CStringT<WCHAR> CStringW;
typedef CStringT<TCHAR> CString;

namespace std {
template <class Char>
struct hash<CStringT<Char>> {
    size_t operator()(const CStringT<Char>& s) const { return hash<basic_string<Char>>()(s.Std()); }
};
}  // namespace std

// The resource module CString::LoadString reads; null means the program's own.
HINSTANCE AfxGetResourceHandle();
void AfxSetResourceHandle(HINSTANCE module);

// ---- arrays ---------------------------------------------------------------------------

template <class TYPE, class ARG_TYPE = const TYPE&>
class CArray : public CObject {
public:
    CArray() = default;
    CArray(const CArray&) = delete;  // copies go through Copy, as the class library has it
    CArray& operator=(const CArray&) = delete;

    INT_PTR GetSize() const { return static_cast<INT_PTR>(items_.size()); }
    INT_PTR GetCount() const { return GetSize(); }
    bool IsEmpty() const { return items_.empty(); }
    INT_PTR GetUpperBound() const { return GetSize() - 1; }
    // growBy is accepted for the callers' sake; storage grows geometrically anyway.
    void SetSize(INT_PTR size, INT_PTR growBy = -1) {
        (void)growBy;
        if (size < 0) orv::mfc::Fault("CArray::SetSize with a negative size");
        items_.resize(static_cast<size_t>(size));
    }
    void FreeExtra() { items_.shrink_to_fit(); }
    void RemoveAll() { items_.clear(); }

    const TYPE& GetAt(INT_PTR index) const { return items_[Checked(index)]; }
    TYPE& GetAt(INT_PTR index) { return items_[Checked(index)]; }
    void SetAt(INT_PTR index, ARG_TYPE value) { items_[Checked(index)] = value; }
    TYPE& ElementAt(INT_PTR index) { return items_[Checked(index)]; }
    const TYPE& ElementAt(INT_PTR index) const { return items_[Checked(index)]; }
    const TYPE* GetData() const { return items_.data(); }
    TYPE* GetData() { return items_.data(); }
    TYPE& operator[](INT_PTR index) { return ElementAt(index); }
    const TYPE& operator[](INT_PTR index) const { return ElementAt(index); }

    void SetAtGrow(INT_PTR index, ARG_TYPE value) {
        if (index < 0) orv::mfc::Fault("CArray::SetAtGrow with a negative index");
        if (index >= GetSize()) items_.resize(static_cast<size_t>(index) + 1);
        items_[static_cast<size_t>(index)] = value;
    }
    INT_PTR Add(ARG_TYPE value) {
        items_.push_back(value);
        return GetSize() - 1;
    }
    INT_PTR Append(const CArray& other) {
        INT_PTR first = GetSize();
        items_.insert(items_.end(), other.items_.begin(), other.items_.end());
        return first;
    }
    void Copy(const CArray& other) {
        if (&other != this) items_ = other.items_;
    }
    void InsertAt(INT_PTR index, ARG_TYPE value, INT_PTR count = 1) {
        if (index < 0 || count < 0) orv::mfc::Fault("CArray::InsertAt out of range");
        if (index > GetSize()) items_.resize(static_cast<size_t>(index));
        items_.insert(items_.begin() + index, static_cast<size_t>(count), value);
    }
    void InsertAt(INT_PTR start, const CArray* other) {
        if (!other || start < 0) orv::mfc::Fault("CArray::InsertAt out of range");
        std::vector<TYPE> copy = other->items_;
        if (start > GetSize()) items_.resize(static_cast<size_t>(start));
        items_.insert(items_.begin() + start, copy.begin(), copy.end());
    }
    void RemoveAt(INT_PTR index, INT_PTR count = 1) {
        if (index < 0 || count < 0 || index + count > GetSize()) orv::mfc::Fault("CArray::RemoveAt out of range");
        items_.erase(items_.begin() + index, items_.begin() + index + count);
    }

private:
    size_t Checked(INT_PTR index) const {
        if (index < 0 || index >= GetSize()) orv::mfc::Fault("CArray index out of range");
        return static_cast<size_t>(index);
    }
    std::vector<TYPE> items_;
};

class CDWordArray : public CArray<DWORD, DWORD> {};
class CWordArray : public CArray<WORD, WORD> {};
class CByteArray : public CArray<BYTE, BYTE> {};
class CUIntArray : public CArray<UINT, UINT> {};
class CPtrArray : public CArray<void*, void*> {};
class CStringArrayA : public CArray<CStringA, const char*> {};
class CStringArrayW : public CArray<CStringW, const WCHAR*> {};
typedef std::conditional_t<std::is_same_v<TCHAR, char>, CStringArrayA, CStringArrayW> CStringArray;

// ---- string map -----------------------------------------------------------------------

// Keys compare case-sensitively; enumeration visits entries in the order they were added.
template <class Char>
class CMapStringToStringT : public CObject {
public:
    using String = CStringT<Char>;
    using PCXSTR = const Char*;

    CMapStringToStringT() = default;
    CMapStringToStringT(const CMapStringToStringT&) = delete;
    CMapStringToStringT& operator=(const CMapStringToStringT&) = delete;

    INT_PTR GetCount() const { return static_cast<INT_PTR>(index_.size()); }
    INT_PTR GetSize() const { return GetCount(); }
    bool IsEmpty() const { return index_.empty(); }

    BOOL Lookup(PCXSTR key, String& value) const {
        auto found = index_.find(String(key));
        if (found == index_.end()) return FALSE;
        value = found->second->value;
        return TRUE;
    }
    BOOL LookupKey(PCXSTR key, PCXSTR& stored) const {
        auto found = index_.find(String(key));
        if (found == index_.end()) return FALSE;
        stored = found->second->key;
        return TRUE;
    }
    void SetAt(PCXSTR key, PCXSTR value) { (*this)[key] = value; }
    String& operator[](PCXSTR key) {
        String k(key);
        auto found = index_.find(k);
        if (found != index_.end()) return found->second->value;
        entries_.push_back(Entry{k, String()});
        index_[k] = std::prev(entries_.end());
        return entries_.back().value;
    }
    BOOL RemoveKey(PCXSTR key) {
        auto found = index_.find(String(key));
        if (found == index_.end()) return FALSE;
        entries_.erase(found->second);
        index_.erase(found);
        return TRUE;
    }
    void RemoveAll() {
        index_.clear();
        entries_.clear();
    }

    POSITION GetStartPosition() const {
        return entries_.empty() ? nullptr : ToPosition(&entries_.front());
    }
    void GetNextAssoc(POSITION& position, String& key, String& value) const {
        if (!position) orv::mfc::Fault("CMapStringToString::GetNextAssoc past the end");
        const Entry* entry = reinterpret_cast<const Entry*>(position);
        key = entry->key;
        value = entry->value;
        auto it = index_.find(entry->key);
        auto next = std::next(it->second);
        position = next == entries_.end() ? nullptr : ToPosition(&*next);
    }

private:
    struct Entry {
        String key;
        String value;
    };
    static POSITION ToPosition(const Entry* entry) { return reinterpret_cast<POSITION>(const_cast<Entry*>(entry)); }
    std::list<Entry> entries_;
    std::unordered_map<String, typename std::list<Entry>::iterator> index_;
};

typedef CMapStringToStringT<char> CMapStringToStringA;
typedef CMapStringToStringT<WCHAR> CMapStringToStringW;
typedef CMapStringToStringT<TCHAR> CMapStringToString;

// ---- CFile, CMemFile, CArchive ---------------------------------------------------------
// Files and archives report failures by result, never by exception: a short read or a
// failed write marks the archive failed (IsFailed), and every later read gives zeros.

class CFile : public CObject {
public:
    enum OpenFlags : UINT {
        modeRead = 0x0000,
        modeWrite = 0x0001,
        modeReadWrite = 0x0002,
        shareDenyNone = 0x0040,
        modeNoTruncate = 0x0100,
        modeCreate = 0x1000,
        typeBinary = 0x8000,
    };
    enum SeekPosition : UINT { begin = 0, current = 1, end = 2 };

    CFile() = default;
    explicit CFile(HANDLE file) : m_hFile(file) {}
    CFile(const CFile&) = delete;
    CFile& operator=(const CFile&) = delete;
    ~CFile() override;

    // Opens a file by name (modeCreate without modeNoTruncate empties it); FALSE with the
    // last error set on failure.
    BOOL Open(LPCSTR name, UINT flags);
    BOOL Open(LPCWSTR name, UINT flags);
    // The number of bytes read: fewer than asked only at the end of the file or on failure.
    virtual UINT Read(void* buffer, UINT count);
    virtual BOOL Write(const void* buffer, UINT count);
    // The new position, or (ULONGLONG)-1 on failure.
    virtual ULONGLONG Seek(LONGLONG offset, UINT from);
    virtual ULONGLONG GetPosition() const;
    virtual ULONGLONG GetLength() const;
    virtual void Close();

    HANDLE m_hFile = INVALID_HANDLE_VALUE;
};

// A file in memory that grows as it is written.
class CMemFile : public CFile {
public:
    CMemFile() = default;
    // A copy of the bytes, read from the start.
    CMemFile(const BYTE* bytes, UINT size) : bytes_(bytes, bytes + size) {}

    UINT Read(void* buffer, UINT count) override;
    BOOL Write(const void* buffer, UINT count) override;
    ULONGLONG Seek(LONGLONG offset, UINT from) override;
    ULONGLONG GetPosition() const override { return position_; }
    ULONGLONG GetLength() const override { return bytes_.size(); }
    void Close() override {}
    const std::vector<BYTE>& Bytes() const { return bytes_; }

private:
    std::vector<BYTE> bytes_;
    size_t position_ = 0;
};

// Little-endian values and strings buffered over a file. Strings are stored as the class
// library stores them: a length of one byte, or 0xFF and a WORD, or 0xFF 0xFFFF and a
// DWORD; a UTF-16 string is preceded by 0xFF 0xFFFE and counts characters.
class CArchive {
public:
    enum Mode : UINT { store = 0, load = 1 };

    CArchive(CFile* file, UINT mode);
    CArchive(const CArchive&) = delete;
    CArchive& operator=(const CArchive&) = delete;
    ~CArchive();

    BOOL IsLoading() const { return loading_; }
    BOOL IsStoring() const { return !loading_; }
    // A read came up short, a stored length was out of range, or a write failed.
    BOOL IsFailed() const { return failed_; }
    void SetFailed() { failed_ = TRUE; }
    CFile* GetFile() const { return file_; }

    // The number of bytes read; fewer than asked marks the archive failed.
    UINT Read(void* buffer, UINT count);
    BOOL Write(const void* buffer, UINT count);
    // Writes what is buffered to the file.
    BOOL Flush();
    void Close();

    CArchive& operator<<(BYTE value) { return Put(value); }
    CArchive& operator<<(WORD value) { return Put(value); }
    CArchive& operator<<(DWORD value) { return Put(value); }
    CArchive& operator<<(LONG value) { return Put(value); }
    CArchive& operator<<(ULONGLONG value) { return Put(value); }
    CArchive& operator<<(LONGLONG value) { return Put(value); }
    CArchive& operator<<(double value);
    CArchive& operator<<(const CStringA& text);
    CArchive& operator<<(const CStringW& text);

    CArchive& operator>>(BYTE& value) { return Get(value); }
    CArchive& operator>>(WORD& value) { return Get(value); }
    CArchive& operator>>(DWORD& value) { return Get(value); }
    CArchive& operator>>(LONG& value) { return Get(value); }
    CArchive& operator>>(ULONGLONG& value) { return Get(value); }
    CArchive& operator>>(LONGLONG& value) { return Get(value); }
    CArchive& operator>>(double& value);
    CArchive& operator>>(CStringA& text);
    CArchive& operator>>(CStringW& text);

private:
    // Values are laid out little-endian whatever the machine's order.
    template <class T>
    CArchive& Put(T value) {
        std::make_unsigned_t<T> bits = static_cast<std::make_unsigned_t<T>>(value);
        BYTE bytes[sizeof(T)];
        for (size_t i = 0; i < sizeof(T); ++i) bytes[i] = static_cast<BYTE>(bits >> (8 * i));
        Write(bytes, sizeof bytes);
        return *this;
    }
    template <class T>
    CArchive& Get(T& value) {
        BYTE bytes[sizeof(T)];
        std::make_unsigned_t<T> bits = 0;
        if (Read(bytes, sizeof bytes) == sizeof bytes)
            for (size_t i = 0; i < sizeof(T); ++i) bits |= static_cast<std::make_unsigned_t<T>>(bytes[i]) << (8 * i);
        value = static_cast<T>(bits);
        return *this;
    }
    // The count of a stored string and whether it is UTF-16; FALSE when the archive failed.
    BOOL ReadStringLength(ULONGLONG* length, BOOL* wide);
    void WriteStringLength(ULONGLONG length, BOOL wide);
    template <class Char>
    CArchive& ReadString(CStringT<Char>& text);

    CFile* file_;
    BOOL loading_;
    BOOL failed_ = FALSE;
    std::vector<BYTE> buffer_;
    size_t next_ = 0;  // loading: the next unread byte of the buffer
};
