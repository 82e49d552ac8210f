// The shell link: a shortcut's target (a path, or an item-id list such as a printer of the
// Printers folder), arguments, working folder, description, icon and show command, kept
// in a ".lnk"-named file of this platform's own format:
//
//   "ORVLNK1\n", then fields of (tag: 16 bits, length: 32 bits, that many bytes), ended
//   by the field of tag 0 and length 0. Numbers are little-endian, texts UTF-8 without a
//   NUL. A reader passes over tags it does not know, and refuses a file whose fields run
//   past its end or that has no end field.
#include <win/error.h>
#include <win/file.h>
#include <win/codepage.h>
#include <win/user.h>

#include <objbase.h>
#include <shlobj.h>

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "ShellObjects.h"

namespace orv::shell {

namespace {

// Keeps a shortcut in memory as a COM object and moves it to and from a tagged binary file. The
// 8-bit and the UTF-16 interface share one ShellLink, whose texts are held in UTF-16 and converted
// at the boundary by LinkTexts. Every new target passes through TakeItems, which keeps the item-id
// list and the plain path in step. Save turns the fields into bytes with Serialise and replaces
// the file by a rename; Load reads the whole file and lets Parse fill a scratch object, so a
// refused file leaves the link as it was.
constexpr char kMagic[8] = {'O', 'R', 'V', 'L', 'N', 'K', '1', '\n'};
// Load checks this before it allocates: 1048576 bytes still pass, one more is refused.
constexpr DWORD kLargestLink = 1 << 20;  // a link is small; anything larger is not one of ours

// These numbers are stored in files, so a value once used must keep its meaning. A new field needs
// a new number, which Parse in its present form skips.
enum Tag : WORD {
    kEnd = 0,
    kPath = 1,
    kItemIds = 2,
    kArguments = 3,
    kWorkingDirectory = 4,
    kDescription = 5,
    kIconPath = 6,
    kIconIndex = 7,
    kShowCommand = 8,
    kHotkey = 9,
};

// Lowest byte first whatever the machine's own order: 0x0102 in 2 bytes goes out as 02 01. Bytes
// of the value above the given count are dropped.
void PutNumber(std::vector<BYTE>& out, DWORD value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<BYTE>(value >> (8 * i)));
}

// The inverse of PutNumber. It checks no bounds, so the caller must know that many bytes are
// there; each byte is widened before the shift so the top one lands in bits 24 to 31.
DWORD GetNumber(const BYTE* at, int bytes) {
    DWORD value = 0;
    for (int i = 0; i < bytes; ++i) value |= static_cast<DWORD>(at[i]) << (8 * i);
    return value;
}

// The header is 6 bytes, 2 for the tag and 4 for the length, and Parse relies on that size. A null
// data pointer is fine with size 0, as the end field uses it.
void PutField(std::vector<BYTE>& out, Tag tag, const void* data, size_t size) {
    PutNumber(out, tag, 2);
    PutNumber(out, static_cast<DWORD>(size), 4);
    const BYTE* bytes = static_cast<const BYTE*>(data);
    out.insert(out.end(), bytes, bytes + size);
}

// An empty text writes no field at all; on reading, the missing field leaves the scratch link's
// text empty, so the result is the same.
void PutText(std::vector<BYTE>& out, Tag tag, const std::u16string& text) {
    if (text.empty()) return;
    std::string utf8 = WideToUtf8(text);
    PutField(out, tag, utf8.data(), utf8.size());
}

// Numbers take 4 bytes whatever their type in memory, since Parse refuses a number field of
// another length.
void PutInt(std::vector<BYTE>& out, Tag tag, DWORD value) {
    BYTE bytes[4];
    for (int i = 0; i < 4; ++i) bytes[i] = static_cast<BYTE>(value >> (8 * i));
    PutField(out, tag, bytes, 4);
}

// Copies text into a caller's buffer of size characters, cut to fit.
template <typename C>
void CopyOut(const std::basic_string<C>& text, C* out, int size) {
    // With no room even for the terminator nothing is written. Otherwise the result always ends in
    // NUL: "abcdef" into a size of 4 gives "abc".
    if (!out || size <= 0) return;
    size_t n = std::min(text.size(), static_cast<size_t>(size - 1));
    std::memcpy(out, text.data(), n * sizeof(C));
    out[n] = 0;
}

// A null text from a caller becomes an empty one, so passing null to a setter clears the field,
// except for SetPath, which refuses an empty path.
std::u16string Wide(LPCSTR text) { return text ? AnsiToWide(text) : std::u16string(); }
std::u16string Wide(LPCWSTR text) { return text ? std::u16string(text) : std::u16string(); }

// A text in the caller's characters: the code page's for 8-bit callers.
template <typename C>
std::basic_string<C> InChars(const std::u16string& text) {
    // Must be decided at compile time: the two branches return different string types, and only
    // one fits C.
    if constexpr (sizeof(C) == 1) return WideToAnsi(text);
    else return text;
}

// Declared early because LinkTexts returns a reference to it; the bodies that use its members
// stand below the full class.
class ShellLink;

// The texts of IShellLinkA and IShellLinkW, written once for both kinds of characters.
template <class Interface, typename C, class FindData>
class LinkTexts : public Interface {
public:
    HRESULT GetPath(C* file, int size, FindData* data, DWORD) override;
    HRESULT GetDescription(C* text, int size) override;
    HRESULT SetDescription(const C* text) override;
    HRESULT GetWorkingDirectory(C* text, int size) override;
    HRESULT SetWorkingDirectory(const C* text) override;
    HRESULT GetArguments(C* text, int size) override;
    HRESULT SetArguments(const C* text) override;
    HRESULT GetIconLocation(C* text, int size, int* index) override;
    HRESULT SetIconLocation(const C* text, int index) override;
    // Accepted without effect: no field of the link keeps a relative path.
    HRESULT SetRelativePath(const C*, DWORD) override { return S_OK; }
    HRESULT SetPath(const C* file) override;

private:
    // The way from either interface's half to the one object that holds the fields.
    ShellLink& Link();
};

// The methods both link interfaces declare alike, such as GetIDList, are overridden once here and
// serve both; those that differ in character type come from the two LinkTexts bases. The object is
// counted by reference and owns itemIds_, memory of the COM task allocator.
class ShellLink final : public LinkTexts<IShellLinkA, char, WIN32_FIND_DATAA>,
                        public LinkTexts<IShellLinkW, char16_t, WIN32_FIND_DATAW>,
                        public IPersistFile {
public:
    virtual ~ShellLink() { CoTaskMemFree(itemIds_); }

    // IUnknown
    HRESULT QueryInterface(REFIID iid, void** object) override {
        if (!object) return E_POINTER;
        *object = nullptr;
        // IUnknown is reachable through three bases, so the casts must name one. IID_IUnknown has
        // to give the same pointer on every call, because COM callers compare it to tell whether
        // two interfaces belong to one object.
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IShellLinkA))
            *object = static_cast<IShellLinkA*>(this);
        else if (IsEqualIID(iid, IID_IShellLinkW))
            *object = static_cast<IShellLinkW*>(this);
        else if (IsEqualIID(iid, IID_IPersistFile) || IsEqualIID(iid, IID_IPersist))
            *object = static_cast<IPersistFile*>(this);
        else
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++references_; }
    ULONG Release() override {
        // The count is taken into a local since the object may be gone by the return.
        ULONG left = --references_;
        if (left == 0) delete this;
        return left;
    }

    // Both
    HRESULT GetIDList(LPITEMIDLIST* list) override {
        // Hands out a copy that the caller frees with CoTaskMemFree. A link without a target
        // answers S_FALSE and a null list, which SUCCEEDED would let through, so callers must look
        // at the pointer.
        if (!list) return E_POINTER;
        *list = nullptr;
        if (!itemIds_) return S_FALSE;
        // ListBytes leaves out the two zero bytes that end a list, hence the 2 added here and in
        // SetIDList.
        size_t bytes = ListBytes(itemIds_) + 2;
        *list = static_cast<LPITEMIDLIST>(CoTaskMemAlloc(bytes));
        if (!*list) return E_OUTOFMEMORY;
        std::memcpy(*list, itemIds_, bytes);
        return S_OK;
    }
    HRESULT SetIDList(LPCITEMIDLIST list) override {
        std::vector<Item> items;
        // The caller's list is taken apart and built anew by TakeItems, so the link never holds
        // the caller's memory and a list that does not parse changes nothing.
        if (!list || !ParseList(list, ListBytes(list) + 2, items)) return E_INVALIDARG;
        return TakeItems(items) ? S_OK : E_OUTOFMEMORY;
    }
    HRESULT GetHotkey(WORD* hotkey) override {
        if (!hotkey) return E_POINTER;
        *hotkey = hotkey_;
        return S_OK;
    }
    HRESULT SetHotkey(WORD hotkey) override {
        hotkey_ = hotkey;
        dirty_ = true;
        return S_OK;
    }
    HRESULT GetShowCmd(int* show) override {
        if (!show) return E_POINTER;
        *show = show_;
        return S_OK;
    }
    HRESULT SetShowCmd(int show) override {
        show_ = show;
        dirty_ = true;
        return S_OK;
    }
    // Reports success without searching for a moved target or changing the link.
    HRESULT Resolve(HWND, DWORD) override { return S_OK; }

    // IPersistFile
    HRESULT GetClassID(CLSID* classId) override {
        if (!classId) return E_POINTER;
        *classId = CLSID_ShellLink;
        return S_OK;
    }
    // Both answers are success codes, so a caller has to compare with S_OK rather than use
    // SUCCEEDED.
    HRESULT IsDirty() override { return dirty_ ? S_OK : S_FALSE; }
    HRESULT Load(LPCOLESTR fileName, DWORD) override;
    HRESULT Save(LPCOLESTR fileName, BOOL remember) override;
    HRESULT SaveCompleted(LPCOLESTR) override { return S_OK; }
    HRESULT GetCurFile(LPOLESTR* fileName) override {
        // A link never loaded or saved under a name still allocates an empty string, answered with
        // S_FALSE; the caller frees it in both cases.
        if (!fileName) return E_POINTER;
        *fileName = static_cast<LPOLESTR>(CoTaskMemAlloc((file_.size() + 1) * sizeof(WCHAR)));
        if (!*fileName) return E_OUTOFMEMORY;
        std::memcpy(*fileName, file_.c_str(), (file_.size() + 1) * sizeof(WCHAR));
        return file_.empty() ? S_FALSE : S_OK;
    }

private:
    // Lets the text methods reach Out, Set and the private fields.
    template <class, typename, class>
    friend class LinkTexts;

    template <typename C>
    static HRESULT Out(const std::u16string& text, C* out, int size) {
        if (!out) return E_POINTER;
        CopyOut(InChars<C>(text), out, size);
        return S_OK;
    }
    // Each text setter ends here, so that no change escapes the dirty mark.
    HRESULT Set(std::u16string& field, std::u16string value) {
        field = std::move(value);
        dirty_ = true;
        return S_OK;
    }
    HRESULT SetPathW(const std::u16string& path) {
        if (path.empty()) return E_INVALIDARG;
        return TakeItems({{ItemKind::kPath, path, 0}}) ? S_OK : E_OUTOFMEMORY;
    }
    // The target as items; a path target also keeps its path.
    bool TakeItems(const std::vector<Item>& items) {
        // Built before the old list is freed: if this fails, the link keeps its former target and
        // its dirty mark.
        LPITEMIDLIST list = BuildList(items);
        if (!list) return false;
        CoTaskMemFree(itemIds_);
        itemIds_ = list;
        // Only a single path item gives a path. A printer or a longer list clears it, so GetPath
        // cannot return the path of an earlier target.
        path_ = items.size() == 1 && items[0].kind == ItemKind::kPath ? items[0].text : std::u16string();
        dirty_ = true;
        return true;
    }
    std::vector<BYTE> Serialise() const;
    bool Parse(const std::vector<BYTE>& bytes);

    // Starts at 1, the reference that belongs to whoever created the object; Release deletes it at
    // 0.
    std::atomic<ULONG> references_{1};
    std::u16string path_, arguments_, workingDirectory_, description_, iconPath_, file_;
    LPITEMIDLIST itemIds_ = nullptr;
    int iconIndex_ = 0;
    int show_ = SW_SHOWNORMAL;
    WORD hotkey_ = 0;
    bool dirty_ = false;
};

template <class Interface, typename C, class FindData>
ShellLink& LinkTexts<Interface, C, FindData>::Link() {
    return static_cast<ShellLink&>(*this);
}

template <class Interface, typename C, class FindData>
HRESULT LinkTexts<Interface, C, FindData>::GetPath(C* file, int size, FindData* data, DWORD) {
    // The find data is only zeroed, never filled from the file.
    if (data) std::memset(data, 0, sizeof(*data));
    CopyOut(InChars<C>(Link().path_), file, size);
    // S_FALSE tells the caller that the target is an item-id list without a path, or not set; the
    // buffer then holds an empty string.
    return Link().path_.empty() ? S_FALSE : S_OK;
}

template <class Interface, typename C, class FindData>
HRESULT LinkTexts<Interface, C, FindData>::GetDescription(C* text, int size) {
    return ShellLink::Out(Link().description_, text, size);
}

template <class Interface, typename C, class FindData>
HRESULT LinkTexts<Interface, C, FindData>::SetDescription(const C* text) {
    return Link().Set(Link().description_, Wide(text));
}

template <class Interface, typename C, class FindData>
HRESULT LinkTexts<Interface, C, FindData>::GetWorkingDirectory(C* text, int size) {
    return ShellLink::Out(Link().workingDirectory_, text, size);
}

template <class Interface, typename C, class FindData>
HRESULT LinkTexts<Interface, C, FindData>::SetWorkingDirectory(const C* text) {
    return Link().Set(Link().workingDirectory_, Wide(text));
}

template <class Interface, typename C, class FindData>
HRESULT LinkTexts<Interface, C, FindData>::GetArguments(C* text, int size) {
    return ShellLink::Out(Link().arguments_, text, size);
}

template <class Interface, typename C, class FindData>
HRESULT LinkTexts<Interface, C, FindData>::SetArguments(const C* text) {
    return Link().Set(Link().arguments_, Wide(text));
}

template <class Interface, typename C, class FindData>
HRESULT LinkTexts<Interface, C, FindData>::GetIconLocation(C* text, int size, int* index) {
    if (index) *index = Link().iconIndex_;
    return ShellLink::Out(Link().iconPath_, text, size);
}

template <class Interface, typename C, class FindData>
HRESULT LinkTexts<Interface, C, FindData>::SetIconLocation(const C* text, int index) {
    // Stored without a dirty mark of its own, since Set on the next line marks the link for both
    // values.
    Link().iconIndex_ = index;
    return Link().Set(Link().iconPath_, Wide(text));
}

template <class Interface, typename C, class FindData>
HRESULT LinkTexts<Interface, C, FindData>::SetPath(const C* file) {
    return Link().SetPathW(Wide(file));
}

// The smallest output, a link with nothing set, is 44 bytes: 8 for the magic, three number fields
// of 6 + 4 each, and 6 for the end field.
std::vector<BYTE> ShellLink::Serialise() const {
    std::vector<BYTE> out(kMagic, kMagic + sizeof(kMagic));
    // Stored beside the path, although a path target could be rebuilt from the path alone; a
    // printer target has only this field.
    if (itemIds_) PutField(out, kItemIds, itemIds_, ListBytes(itemIds_));
    PutText(out, kPath, path_);
    PutText(out, kArguments, arguments_);
    PutText(out, kWorkingDirectory, workingDirectory_);
    PutText(out, kDescription, description_);
    PutText(out, kIconPath, iconPath_);
    PutInt(out, kIconIndex, static_cast<DWORD>(iconIndex_));
    PutInt(out, kShowCommand, static_cast<DWORD>(show_));
    PutInt(out, kHotkey, hotkey_);
    PutField(out, kEnd, nullptr, 0);
    return out;
}

bool ShellLink::Parse(const std::vector<BYTE>& bytes) {
    if (bytes.size() < sizeof(kMagic) || std::memcmp(bytes.data(), kMagic, sizeof(kMagic)) != 0) return false;
    // Everything is collected here and moved over at the end field, so each early return leaves
    // this link untouched, and the destructor frees a list already built.
    ShellLink read;
    std::vector<Item> items;
    bool haveItems = false;
    size_t at = sizeof(kMagic);
    for (;;) {
        // The position never passes the end, so the subtraction cannot wrap. At 8 in a file of 14
        // bytes exactly the 6 of the end field remain.
        if (bytes.size() - at < 6) return false;  // no end field
        WORD tag = static_cast<WORD>(GetNumber(&bytes[at], 2));
        DWORD length = GetNumber(&bytes[at + 2], 4);
        at += 6;
        // Compared with what is left instead of added to the position, so a huge length cannot
        // wrap the sum.
        if (length > bytes.size() - at) return false;
        const BYTE* data = bytes.data() + at;
        at += length;
        // A text ends at its first NUL, as every caller of the getters sees it; a path
        // then makes a target list that holds all of it.
        auto text = [&] {
            const char* chars = reinterpret_cast<const char*>(data);
            return Utf8ToWide(std::string(chars, strnlen(chars, length)));
        };
        auto number = [&](DWORD& out) {
            if (length != 4) return false;
            out = GetNumber(data, 4);
            return true;
        };
        DWORD value = 0;
        switch (tag) {
        case kEnd:
            if (length != 0) return false;
            // The item ids win over a path field: TakeItems sets the path from them again, or
            // clears it. As the choice waits for the end field, the order of the two fields in the
            // file does not matter.
            if (haveItems && !read.TakeItems(items)) return false;
            if (!haveItems && !read.path_.empty() && !read.TakeItems({{ItemKind::kPath, read.path_, 0}})) return false;
            path_ = read.path_;
            arguments_ = read.arguments_;
            workingDirectory_ = read.workingDirectory_;
            description_ = read.description_;
            iconPath_ = read.iconPath_;
            iconIndex_ = read.iconIndex_;
            show_ = read.show_;
            hotkey_ = read.hotkey_;
            // The list changes owner: the old one is freed, and the scratch link's pointer is
            // cleared because its destructor would otherwise free the list now in use here.
            CoTaskMemFree(itemIds_);
            itemIds_ = read.itemIds_;
            read.itemIds_ = nullptr;
            return true;
        case kItemIds: {
            // The list is stored without its terminator; it must hold whole items.
            std::vector<BYTE> list(data, data + length);
            list.push_back(0);
            list.push_back(0);
            if (!ParseList(reinterpret_cast<LPCITEMIDLIST>(list.data()), list.size(), items)) return false;
            haveItems = true;
            break;
        }
        case kPath: read.path_ = text(); break;
        case kArguments: read.arguments_ = text(); break;
        case kWorkingDirectory: read.workingDirectory_ = text(); break;
        case kDescription: read.description_ = text(); break;
        case kIconPath: read.iconPath_ = text(); break;
        case kIconIndex:
            if (!number(value)) return false;
            read.iconIndex_ = static_cast<int>(value);
            break;
        case kShowCommand:
            if (!number(value)) return false;
            read.show_ = static_cast<int>(value);
            break;
        case kHotkey:
            if (!number(value)) return false;
            // Stored in 32 bits but kept in 16; the upper half is dropped.
            read.hotkey_ = static_cast<WORD>(value);
            break;
        default: break;  // a field of a later version
        }
    }
}

HRESULT ShellLink::Load(LPCOLESTR fileName, DWORD) {
    if (!fileName || !*fileName) return E_INVALIDARG;
    HANDLE file = CreateFileW(fileName, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return HRESULT_FROM_WIN32(GetLastError());
    DWORD high = 0;
    DWORD size = GetFileSize(file, &high);
    std::vector<BYTE> bytes;
    bool ok = high == 0 && size != INVALID_FILE_SIZE && size <= kLargestLink;
    if (ok) {
        bytes.resize(size);
        DWORD read = 0;
        ok = ReadFile(file, bytes.data(), size, &read, nullptr) && read == size;
    }
    CloseHandle(file);
    // A read that fails, a size over the limit and bytes that do not parse all give the same
    // error; only a failure to open reports its own.
    if (!ok || !Parse(bytes)) {
        SetLastError(ERROR_BAD_FORMAT);
        return HRESULT_FROM_WIN32(ERROR_BAD_FORMAT);
    }
    // Name and dirty mark change only after Parse has succeeded, so a failed Load keeps the
    // earlier file name too.
    file_ = fileName;
    dirty_ = false;
    return S_OK;
}

HRESULT ShellLink::Save(LPCOLESTR fileName, BOOL remember) {
    // A null name means the current file; with no current file there is nowhere to write, and the
    // call is refused.
    std::u16string target = fileName ? fileName : file_;
    if (target.empty()) return E_INVALIDARG;
    std::vector<BYTE> bytes = Serialise();
    // Written beside the target and renamed over it, so a failed save or a power cut leaves
    // the old link or the whole new one.
    std::u16string temporary = target + u".new";
    HANDLE file = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return HRESULT_FROM_WIN32(GetLastError());
    DWORD written = 0;
    BOOL ok = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
              written == bytes.size();
    // Fetched before CloseHandle, which may overwrite the thread's last error.
    DWORD error = ok ? 0 : GetLastError();
    CloseHandle(file);
    if (ok && !MoveFileExW(temporary.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        ok = FALSE;
        error = GetLastError();
    }
    if (!ok) {
        DeleteFileW(temporary.c_str());
        // A short write may leave no error code, and HRESULT_FROM_WIN32(0) would be S_OK, so a
        // zero is replaced by a write fault.
        return HRESULT_FROM_WIN32(error ? error : ERROR_WRITE_FAULT);
    }
    // Saving a copy under another name with remember false leaves both the current file and the
    // dirty mark, because the link's own file still lacks the changes.
    if (remember || !fileName) {
        file_ = target;
        dirty_ = false;
    }
    return S_OK;
}

}  // namespace

// The caller receives the first reference and must release it. When memory runs out the result is
// null, not an exception.
IUnknown* NewShellLink() { return static_cast<IShellLinkA*>(new (std::nothrow) ShellLink); }

}  // namespace orv::shell
