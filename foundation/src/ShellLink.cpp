/*
 * Writes shell link files for ordinary targets and for printers, and reads back which printer a
 * link names. A printer has no file path here, so its link holds an item-id list: the printers
 * folder's list followed by the printer's own. Reading goes the other way, checking for that
 * folder prefix and asking the folder to name what follows it. The calling thread must have COM
 * initialized, since nothing here does it.
 */
#include "ShellLink.h"
#include <win/codepage.h>

#include <objbase.h>
#include <tchar.h>

#include <cstring>
#include <string>

#include "StringUtil.h"

namespace {

using tstring = std::basic_string<TCHAR>;

// Releases an interface when it goes out of scope.
template <typename T>
struct Ref {
    T* p = nullptr;
    ~Ref() {
        if (p) p->Release();
    }
    // Overwrites the pointer without releasing an earlier one, so pass it only while the Ref is
    // still empty.
    void** out() { return reinterpret_cast<void**>(&p); }
};

// Frees an item-id list with the shell allocator when it goes out of scope.
struct ItemIds {
    IMalloc* allocator;
    LPITEMIDLIST p = nullptr;
    ~ItemIds() {
        if (p && allocator) allocator->Free(p);
    }
};

// IPersistFile takes wide file names in both builds, so only the ANSI build has to convert.
std::u16string WidePath(LPCTSTR path) {
#ifdef UNICODE
    return path;
#else
    return orv::AnsiToWide(path);
#endif
}

// The offset and inline forms of a STRRET hold ANSI text even in a Unicode build.
tstring TextFromAnsi(const std::string& text) {
#ifdef UNICODE
    return orv::AnsiToWide(text);
#else
    return text;
#endif
}

// A link object with its file interface; false when either cannot be had.
bool MakeLink(Ref<IShellLink>& link, Ref<IPersistFile>& file) {
    // The query runs only once the link exists, and a failed query still leaves the link to its
    // Ref for release.
    return SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLink, link.out())) &&
           SUCCEEDED(link.p->QueryInterface(IID_IPersistFile, file.out()));
}

}  // namespace

// Only creating the link, setting its target and saving it decide the result. A null optional
// argument leaves its field unset, and a failure to set an optional field is ignored.
BOOL CreateShortcut(LPCTSTR target, LPCTSTR linkPath, LPCTSTR description, LPCTSTR workingDir, int showCommand,
                    LPCTSTR arguments, LPCTSTR iconFile, int iconIndex) {
    if (!target || !linkPath) return FALSE;
    Ref<IShellLink> link;
    Ref<IPersistFile> file;
    if (!MakeLink(link, file)) return FALSE;
    if (FAILED(link.p->SetPath(target))) return FALSE;
    if (description) link.p->SetDescription(description);
    if (workingDir) link.p->SetWorkingDirectory(workingDir);
    link.p->SetShowCmd(showCommand);
    if (arguments) link.p->SetArguments(arguments);
    if (iconFile) link.p->SetIconLocation(iconFile, iconIndex);
    return SUCCEEDED(file.p->Save(WidePath(linkPath).c_str(), TRUE));
}

// Finds the printer by walking the printers folder and comparing display names in exact case.
// Names are cut to 255 characters by the buffer, so a longer printer name cannot match. FALSE also
// when no item matches.
BOOL CreatePrinterShortcut(LPCTSTR printer, LPCTSTR linkPath) {
    if (!printer || !linkPath) return FALSE;
    IMalloc* allocator = nullptr;
    if (FAILED(SHGetMalloc(&allocator))) return FALSE;
    Ref<IShellFolder> desktop, printers;
    Ref<IShellLink> link;
    Ref<IPersistFile> file;
    ItemIds folder{allocator};
    if (FAILED(SHGetDesktopFolder(&desktop.p)) || !MakeLink(link, file) ||
        FAILED(SHGetSpecialFolderLocation(nullptr, CSIDL_PRINTERS, &folder.p)) ||
        FAILED(desktop.p->BindToObject(folder.p, nullptr, IID_IShellFolder, printers.out())))
        return FALSE;
    Ref<IEnumIDList> items;
    if (FAILED(printers.p->EnumObjects(nullptr, SHCONTF_NONFOLDERS, &items.p)) || !items.p) return FALSE;
    BOOL saved = FALSE;
    for (;;) {
        // Declared inside the loop so that each fetched list is freed on every way out of a round,
        // the continues included.
        ItemIds item{allocator};
        ULONG fetched = 0;
        if (items.p->Next(1, &item.p, &fetched) != S_OK || fetched != 1) break;
        STRRET name{};
        TCHAR text[256];
        if (FAILED(printers.p->GetDisplayNameOf(item.p, SHGDN_FOREDITING, &name))) continue;
        StrRetToText(allocator, item.p, &name, text, 256);
        if (lstrcmp(text, printer) != 0) continue;
        // The enumerated list is relative to the printers folder, while a link needs one that
        // starts at the desktop, so the folder's list goes in front.
        ItemIds full{allocator, CombineItemIdLists(allocator, folder.p, item.p)};
        saved = full.p && SUCCEEDED(link.p->SetIDList(full.p)) &&
                SUCCEEDED(file.p->Save(WidePath(linkPath).c_str(), TRUE));
        break;
    }
    return saved;
}

// With a null printer this only tests whether the link points into the printers folder. Otherwise
// the buffer is emptied first, so a failure leaves no old text in it. GetIDList must return
// exactly S_OK, because its other success code means the link has no list.
BOOL GetPrinterShortcutTarget(LPCTSTR linkPath, LPTSTR printer, int size) {
    if (printer && size > 0) printer[0] = 0;
    if (!linkPath) return FALSE;
    IMalloc* allocator = nullptr;
    if (FAILED(SHGetMalloc(&allocator))) return FALSE;
    Ref<IShellLink> link;
    Ref<IPersistFile> file;
    ItemIds target{allocator}, folder{allocator};
    if (!MakeLink(link, file) || FAILED(file.p->Load(WidePath(linkPath).c_str(), STGM_READ)) ||
        link.p->GetIDList(&target.p) != S_OK ||
        FAILED(SHGetSpecialFolderLocation(nullptr, CSIDL_PRINTERS, &folder.p)))
        return FALSE;
    if (!IsItemIdListPrefix(target.p, folder.p)) return FALSE;
    if (!printer) return TRUE;
    Ref<IShellFolder> desktop, printers;
    if (FAILED(SHGetDesktopFolder(&desktop.p)) ||
        FAILED(desktop.p->BindToObject(folder.p, nullptr, IID_IShellFolder, printers.out())))
        return FALSE;
    // What follows the prefix is the printer's list relative to its folder: with folder items of
    // 20 and 30 bytes it starts at byte 50. It points into the target list, so it must not be
    // freed by itself.
    auto rest = reinterpret_cast<LPCITEMIDLIST>(reinterpret_cast<const BYTE*>(target.p) + GetItemIdListSize(folder.p));
    STRRET name{};
    if (FAILED(printers.p->GetDisplayNameOf(rest, SHGDN_FOREDITING, &name))) return FALSE;
    StrRetToText(allocator, rest, &name, printer, size);
    return TRUE;
}

// Given a buffer, this leaves terminated text in it, empty for an unknown type and cut to size - 1
// characters when too long. A wide string is consumed: its pointer is cleared after the free, so a
// second call cannot free it again.
void StrRetToText(IMalloc* allocator, LPCITEMIDLIST list, STRRET* text, LPTSTR out, int size) {
    if (!out || size <= 0) return;
    out[0] = 0;
    if (!text) return;
    tstring value;
    switch (text->uType) {
    case STRRET_WSTR:
        if (text->pOleStr) {
#ifdef UNICODE
            value = text->pOleStr;
#else
            value = orv::WideToAnsi(text->pOleStr);
#endif
            if (allocator) allocator->Free(text->pOleStr);
            text->pOleStr = nullptr;
        }
        break;
    case STRRET_OFFSET: {
        // The text lies inside the list: never read past the list's end.
        size_t bytes = list ? GetItemIdListSize(list) : 0;
        // An offset at or beyond the end yields empty text. In a list of 40 bytes, offset 34
        // allows at most 6 bytes to be read, terminator or not.
        if (text->uOffset < bytes) {
            const char* at = reinterpret_cast<const char*>(list) + text->uOffset;
            value = TextFromAnsi(std::string(at, strnlen(at, bytes - text->uOffset)));
        }
        break;
    }
    case STRRET_CSTR:
        value = TextFromAnsi(std::string(text->cStr, strnlen(text->cStr, sizeof(text->cStr))));
        break;
    default: break;
    }
    lstrcpyn(out, value.c_str(), size);
}

// Counts the bytes of the items without the closing zero size: items of 20 and 30 bytes give 50,
// with the terminator at byte 50. A null list counts as empty.
UINT GetItemIdListSize(LPCITEMIDLIST list) {
    if (!list) return 0;
    const BYTE* at = reinterpret_cast<const BYTE*>(list);
    UINT total = 0;
    for (;;) {
        USHORT cb = 0;
        // Copied out because an item may start at an odd address.
        std::memcpy(&cb, at + total, sizeof(cb));
        if (cb == 0) return total;
        total += cb;
    }
}

// The caller owns the result and must free it with the same allocator. Null inputs count as empty,
// so two of them give a list of just the two terminator bytes.
LPITEMIDLIST CombineItemIdLists(IMalloc* allocator, LPCITEMIDLIST first, LPCITEMIDLIST second) {
    if (!allocator) return nullptr;
    UINT a = GetItemIdListSize(first), b = GetItemIdListSize(second);
    auto* list = static_cast<BYTE*>(allocator->Alloc(a + b + 2));
    if (!list) return nullptr;
    if (a) std::memcpy(list, first, a);
    if (b) std::memcpy(list + a, second, b);
    list[a + b] = list[a + b + 1] = 0;
    return reinterpret_cast<LPITEMIDLIST>(list);
}

// Comparing bytes is enough because each item starts with its own size, so equal bytes end at an
// item boundary in both lists. An empty prefix matches any list but null.
BOOL IsItemIdListPrefix(LPCITEMIDLIST list, LPCITEMIDLIST prefix) {
    UINT n = GetItemIdListSize(prefix);
    if (n == 0) return list != nullptr;
    return GetItemIdListSize(list) >= n && std::memcmp(list, prefix, n) == 0;
}
