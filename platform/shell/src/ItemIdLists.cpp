// Item-id lists and the shell folders that name their items: the desktop, which holds the
// file system and the Printers folder, and the Printers folder, which lists the spooler's
// printers.
#include <win/codepage.h>
#include <win/spool.h>

#include <objbase.h>
#include <shlobj.h>
#include <win/spool.h>

#include <atomic>
#include <cstring>

#include "ShellObjects.h"

namespace orv::shell {

namespace {

// The size is put together from single bytes, low byte first, because an item may start at an odd
// address where a direct 16-bit read could be misaligned.
USHORT ReadSize(const BYTE* at) { return static_cast<USHORT>(at[0] | (at[1] << 8)); }

// data starts at the kind byte, after the item's size field, and size counts from there. The
// format is strict: a special item is exactly kind plus one id byte, a text item is kind,
// non-empty UTF-8 and one closing NUL. An unknown kind falls through to false.
bool ParseItem(const BYTE* data, size_t size, Item& item) {
    if (size < 2) return false;
    item = Item{static_cast<ItemKind>(data[0]), {}, 0};
    const char* text = reinterpret_cast<const char*>(data + 1);
    size_t room = size - 1;
    switch (item.kind) {
    case ItemKind::kSpecial:
        item.special = data[1];
        return size == 2;
    case ItemKind::kPath:
    case ItemKind::kPrinter: {
        // strnlen keeps the scan inside the item even if the NUL is missing; length then equals
        // room and the test below rejects it.
        size_t length = strnlen(text, room);
        if (length == 0 || length + 1 != room) return false;  // one NUL, at the end
        item.text = Utf8ToWide(std::string(text, length));
        return true;
    }
    }
    return false;
}

}  // namespace

// Counts the bytes of the items without the two-byte terminator, which is why callers add 2 before
// passing the result to ParseList. It stops at the terminator, at a size below 2 or at an item
// that would pass the limit, and doesn't look into the items.
size_t ListBytes(LPCITEMIDLIST list, size_t limit) {
    if (!list) return 0;
    const BYTE* at = reinterpret_cast<const BYTE*>(list);
    size_t total = 0;
    while (total + 2 <= limit) {
        USHORT cb = ReadSize(at + total);
        if (cb == 0 || cb < 2 || total + cb > limit) break;
        total += cb;
    }
    return total;
}

// A null list counts as an empty one and succeeds, so callers that need an item must check the
// count. On false, items may hold those parsed before the bad one and shouldn't be used.
bool ParseList(LPCITEMIDLIST list, size_t limit, std::vector<Item>& items) {
    items.clear();
    if (!list) return true;
    const BYTE* at = reinterpret_cast<const BYTE*>(list);
    size_t offset = 0;
    for (;;) {
        if (offset + 2 > limit) return false;
        USHORT cb = ReadSize(at + offset);
        if (cb == 0) return true;
        // Two size bytes and a kind byte are the least an item can have; this also keeps cb - 2
        // from wrapping below zero.
        if (cb < 3 || offset + cb > limit) return false;
        Item item;
        if (!ParseItem(at + offset + 2, cb - 2, item)) return false;
        items.push_back(std::move(item));
        offset += cb;
    }
}

// Writes the layout that ParseList reads: size, kind, data, and a zero size at the end. The
// Printers item has a 2-byte body, so cb is 4 and the whole list 6 bytes. The caller owns the
// block and frees it with ILFree; null means an item too long or no memory.
LPITEMIDLIST BuildList(const std::vector<Item>& items) {
    std::vector<BYTE> bytes;
    for (const Item& item : items) {
        std::vector<BYTE> body{static_cast<BYTE>(item.kind)};
        if (item.kind == ItemKind::kSpecial) {
            body.push_back(static_cast<BYTE>(item.special));
        } else {
            std::string text = WideToUtf8(item.text);
            body.insert(body.end(), text.begin(), text.end());
            body.push_back(0);
        }
        size_t cb = body.size() + 2;
        // The size field has 16 bits, so a longer item can't be expressed and the whole list is
        // refused rather than cut.
        if (cb > 0xFFFF) return nullptr;
        bytes.push_back(static_cast<BYTE>(cb & 0xFF));
        bytes.push_back(static_cast<BYTE>(cb >> 8));
        bytes.insert(bytes.end(), body.begin(), body.end());
    }
    bytes.push_back(0);
    bytes.push_back(0);
    void* list = CoTaskMemAlloc(bytes.size());
    if (list) std::memcpy(list, bytes.data(), bytes.size());
    return static_cast<LPITEMIDLIST>(list);
}

namespace {

// The text is copied, with its NUL, into task memory because the caller frees pOleStr with
// CoTaskMemFree and may keep it after the folder object is gone.
HRESULT TextToStrRet(const std::u16string& text, STRRET* name) {
    if (!name) return E_POINTER;
    auto* copy = static_cast<LPWSTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(WCHAR)));
    if (!copy) return E_OUTOFMEMORY;
    std::memcpy(copy, text.c_str(), (text.size() + 1) * sizeof(WCHAR));
    name->uType = STRRET_WSTR;
    name->pOleStr = copy;
    return S_OK;
}

// Reference counting shared by the objects here.
template <typename Interface>
class Object : public Interface {
public:
    virtual ~Object() = default;
    HRESULT QueryInterface(REFIID iid, void** object) override {
        if (!object) return E_POINTER;
        *object = nullptr;
        // An object answers to IUnknown and to the one interface its class returns from OwnIid.
        // For anything else the out pointer stays null and no reference is added.
        if (!IsEqualIID(iid, IID_IUnknown) && !IsEqualIID(iid, OwnIid())) return E_NOINTERFACE;
        *object = static_cast<Interface*>(this);
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++references_; }
    ULONG Release() override {
        ULONG left = --references_;
        if (left == 0) delete this;
        return left;
    }

protected:
    virtual const IID& OwnIid() const = 0;

private:
    // Starts at 1, so whoever creates the object already holds a reference and must Release it; an
    // extra AddRef after new would leak it.
    std::atomic<ULONG> references_{1};
};

class ItemEnumeration final : public Object<IEnumIDList> {
public:
    explicit ItemEnumeration(std::vector<Item> items) : items_(std::move(items)) {}
    HRESULT Next(ULONG count, LPITEMIDLIST* out, ULONG* fetched) override {
        if (!out) return E_POINTER;
        ULONG given = 0;
        while (given < count && next_ < items_.size()) {
            // Every item is handed out as its own one-item list, which the caller must free. If
            // building one fails, the position stays on that item and the call returns S_FALSE
            // with what was given so far.
            LPITEMIDLIST list = BuildList({items_[next_]});
            if (!list) break;
            out[given++] = list;
            ++next_;
        }
        if (fetched) *fetched = given;
        return given == count ? S_OK : S_FALSE;
    }
    HRESULT Skip(ULONG count) override {
        // The position is held at the end of the items, so next_ never exceeds items_.size().
        next_ = std::min(items_.size(), next_ + count);
        return next_ < items_.size() ? S_OK : S_FALSE;
    }
    HRESULT Reset() override {
        next_ = 0;
        return S_OK;
    }
    HRESULT Clone(IEnumIDList** copy) override {
        if (!copy) return E_POINTER;
        auto* made = new (std::nothrow) ItemEnumeration(items_);
        // The copy continues from the same position but then moves independently, as it has its
        // own items.
        if (made) made->next_ = next_;
        *copy = made;
        return made ? S_OK : E_OUTOFMEMORY;
    }

private:
    const IID& OwnIid() const override { return IID_IEnumIDList; }
    std::vector<Item> items_;
    size_t next_ = 0;
};

HRESULT Enumerate(std::vector<Item> items, IEnumIDList** out) {
    if (!out) return E_POINTER;
    *out = new (std::nothrow) ItemEnumeration(std::move(items));
    return *out ? S_OK : E_OUTOFMEMORY;
}

std::vector<Item> InstalledPrinters() {
    std::vector<Item> items;
    DWORD needed = 0, count = 0;
    const DWORD flags = PRINTER_ENUM_LOCAL | PRINTER_ENUM_CONNECTIONS;
    // The first call has no buffer and only asks for the size; the second fills a block of that
    // size. If nothing is needed or the second call fails, the list is empty and no error is
    // reported.
    EnumPrintersW(flags, nullptr, 4, nullptr, 0, &needed, &count);
    std::vector<BYTE> block(needed);
    if (!needed || !EnumPrintersW(flags, nullptr, 4, block.data(), needed, &needed, &count)) return items;
    // The names point into block, which is freed on return, so each is copied into its Item in the
    // loop.
    const auto* info = reinterpret_cast<const PRINTER_INFO_4W*>(block.data());
    for (DWORD i = 0; i < count; ++i)
        if (info[i].pPrinterName) items.push_back({ItemKind::kPrinter, info[i].pPrinterName, 0});
    return items;
}

class PrintersFolder final : public Object<IShellFolder> {
public:
    HRESULT ParseDisplayName(HWND, LPVOID, LPWSTR, ULONG*, LPITEMIDLIST*, ULONG*) override { return E_NOTIMPL; }
    HRESULT EnumObjects(HWND, DWORD flags, IEnumIDList** items) override {
        // Printers are not folders, so without SHCONTF_NONFOLDERS the caller gets a valid
        // enumeration with no items instead of an error.
        return Enumerate(flags & SHCONTF_NONFOLDERS ? InstalledPrinters() : std::vector<Item>{}, items);
    }
    HRESULT BindToObject(LPCITEMIDLIST, LPVOID, REFIID, LPVOID* object) override {
        if (object) *object = nullptr;
        return E_NOTIMPL;  // printers hold no items
    }
    HRESULT GetDisplayNameOf(LPCITEMIDLIST item, DWORD, STRRET* name) override {
        std::vector<Item> items;
        // The count test also turns away a null list, which ParseList accepts as empty.
        if (!ParseList(item, ListBytes(item) + 2, items) || items.size() != 1 || items[0].kind != ItemKind::kPrinter)
            return E_INVALIDARG;
        return TextToStrRet(items[0].text, name);
    }

private:
    const IID& OwnIid() const override { return IID_IShellFolder; }
};

class DesktopFolder final : public Object<IShellFolder> {
public:
    // The whole name becomes a single path item, and all of it is reported as eaten. Nothing here
    // checks that the path exists.
    HRESULT ParseDisplayName(HWND, LPVOID, LPWSTR name, ULONG* eaten, LPITEMIDLIST* item, ULONG*) override {
        if (!name || !item) return E_INVALIDARG;
        *item = ILCreateFromPathW(name);
        if (eaten) *eaten = static_cast<ULONG>(std::char_traits<char16_t>::length(name));
        return *item ? S_OK : E_OUTOFMEMORY;
    }
    HRESULT EnumObjects(HWND, DWORD flags, IEnumIDList** items) override {
        std::vector<Item> folders;
        if (flags & SHCONTF_FOLDERS) folders.push_back({ItemKind::kSpecial, {}, CSIDL_PRINTERS});
        return Enumerate(std::move(folders), items);
    }
    HRESULT BindToObject(LPCITEMIDLIST item, LPVOID, REFIID iid, LPVOID* object) override {
        if (!object) return E_POINTER;
        *object = nullptr;
        std::vector<Item> items;
        if (!ParseList(item, ListBytes(item) + 2, items)) return E_INVALIDARG;
        if (items.size() != 1 || items[0].kind != ItemKind::kSpecial || items[0].special != CSIDL_PRINTERS)
            return E_NOTIMPL;  // only the Printers folder is bound to on this platform
        IShellFolder* folder = NewPrintersFolder();
        if (!folder) return E_OUTOFMEMORY;
        // The new folder starts with one reference and a successful QueryInterface adds a second.
        // The Release below drops the first, leaving the caller's; if the interface was refused,
        // it deletes the folder.
        HRESULT result = folder->QueryInterface(iid, object);
        folder->Release();
        return result;
    }
    HRESULT GetDisplayNameOf(LPCITEMIDLIST item, DWORD flags, STRRET* name) override {
        std::vector<Item> items;
        if (!ParseList(item, ListBytes(item) + 2, items) || items.empty()) return E_INVALIDARG;
        // The last item decides the name. For the path "C:\docs\a.txt" that is "a.txt", or the
        // full path when SHGDN_FORPARSING is set.
        const Item& last = items.back();
        if (last.kind == ItemKind::kSpecial) return TextToStrRet(u"Printers", name);
        if (last.kind == ItemKind::kPrinter || (flags & SHGDN_FORPARSING)) return TextToStrRet(last.text, name);
        size_t slash = last.text.find_last_of(u"\\/");
        return TextToStrRet(slash == std::u16string::npos ? last.text : last.text.substr(slash + 1), name);
    }

private:
    const IID& OwnIid() const override { return IID_IShellFolder; }
};

}  // namespace

IShellFolder* NewPrintersFolder() { return new (std::nothrow) PrintersFolder; }

}  // namespace orv::shell

using namespace orv::shell;

HRESULT SHGetDesktopFolder(IShellFolder** folder) {
    if (!folder) return E_INVALIDARG;
    *folder = new (std::nothrow) DesktopFolder;
    return *folder ? S_OK : E_OUTOFMEMORY;
}

// The desktop is the root and so the empty list, just a terminator. Printers has no path and gets
// a special item; other folders are looked up and stored as a path item. The caller frees the
// list.
HRESULT SHGetSpecialFolderLocation(HWND owner, int folder, LPITEMIDLIST* list) {
    if (!list) return E_INVALIDARG;
    *list = nullptr;
    if (folder == CSIDL_DESKTOP) {
        *list = BuildList({});
    } else if (folder == CSIDL_PRINTERS) {
        *list = BuildList({{ItemKind::kSpecial, {}, CSIDL_PRINTERS}});
    } else {
        WCHAR path[MAX_PATH];
        HRESULT result = SHGetFolderPathW(owner, folder, nullptr, SHGFP_TYPE_CURRENT, path);
        if (FAILED(result)) return result;
        *list = BuildList({{ItemKind::kPath, path, 0}});
    }
    return *list ? S_OK : E_OUTOFMEMORY;
}

LPITEMIDLIST ILCreateFromPathW(LPCWSTR path) {
    if (!path || !*path) return nullptr;
    return BuildList({{ItemKind::kPath, path, 0}});
}

LPITEMIDLIST ILCreateFromPathA(LPCSTR path) {
    if (!path || !*path) return nullptr;
    return ILCreateFromPathW(orv::AnsiToWide(path).c_str());
}

// Must stay matched with the CoTaskMemAlloc in BuildList.
void ILFree(LPITEMIDLIST list) { CoTaskMemFree(list); }

// The buffer must hold MAX_PATH characters. It is made empty first, so a list that is refused
// leaves an empty string. Only a single path item has a path; a Printers or printer item gives
// FALSE.
BOOL SHGetPathFromIDListW(LPCITEMIDLIST list, LPWSTR path) {
    if (!path) return FALSE;
    path[0] = 0;
    std::vector<Item> items;
    if (!list || !ParseList(list, ListBytes(list) + 2, items)) return FALSE;
    // The empty list is the desktop, whose files live in the desktop directory.
    if (items.empty()) return SUCCEEDED(SHGetFolderPathW(nullptr, CSIDL_DESKTOPDIRECTORY, nullptr, 0, path));
    // A text of MAX_PATH - 1 characters, 259, is the longest that fits together with its NUL.
    if (items.size() != 1 || items[0].kind != ItemKind::kPath || items[0].text.size() >= MAX_PATH) return FALSE;
    std::memcpy(path, items[0].text.c_str(), (items[0].text.size() + 1) * sizeof(WCHAR));
    return TRUE;
}

BOOL SHGetPathFromIDListA(LPCITEMIDLIST list, LPSTR path) {
    if (!path) return FALSE;
    WCHAR wide[MAX_PATH];
    path[0] = 0;
    if (!SHGetPathFromIDListW(list, wide)) return FALSE;
    std::string ansi = orv::WideToAnsi(wide);
    // Checked again after conversion, because one UTF-16 character can take several bytes in the
    // 8-bit code page and a path that fitted may no longer do so.
    if (ansi.size() >= MAX_PATH) return FALSE;
    std::memcpy(path, ansi.c_str(), ansi.size() + 1);
    return TRUE;
}
