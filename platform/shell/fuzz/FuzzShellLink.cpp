// Fuzz target: shell link files of any content loaded as the desktop's links are, and
// item-id lists as they arrive from a file or a caller. A loaded link answers every
// getter within the buffer it is given, terminated, with a prefix of the whole text; a
// link saved and loaded again answers the same.
#include <objbase.h>
#include <shlobj.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "../src/ShellObjects.h"
#include "FuzzMachine.h"

namespace {

struct Link {
    IShellLinkW* link = nullptr;
    IPersistFile* file = nullptr;
    Link() {
        if (CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                             reinterpret_cast<void**>(&link)) != S_OK ||
            link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)) != S_OK)
            std::abort();
    }
    ~Link() {
        file->Release();
        link->Release();
    }
};

// Everything a link answers, each text read whole.
struct Answers {
    std::u16string texts[5];
    int iconIndex = 0, show = 0;
    WORD hotkey = 0;
    std::vector<orv::shell::Item> items;
    bool operator==(const Answers& o) const {
        for (int i = 0; i < 5; ++i)
            if (texts[i] != o.texts[i]) return false;
        if (items.size() != o.items.size()) return false;
        for (size_t i = 0; i < items.size(); ++i)
            if (items[i].kind != o.items[i].kind || items[i].text != o.items[i].text ||
                items[i].special != o.items[i].special)
                return false;
        return iconIndex == o.iconIndex && show == o.show && hotkey == o.hotkey;
    }
};

// One getter with a buffer of `size` characters (guarded beyond it).
std::u16string Get(IShellLinkW* link, int which, int size, int* index) {
    std::vector<char16_t> buffer(size + 1, u'\x7F');
    switch (which) {
    case 0: link->GetPath(buffer.data(), size, nullptr, 0); break;
    case 1: link->GetArguments(buffer.data(), size); break;
    case 2: link->GetWorkingDirectory(buffer.data(), size); break;
    case 3: link->GetDescription(buffer.data(), size); break;
    default: link->GetIconLocation(buffer.data(), size, index); break;
    }
    if (buffer[size] != u'\x7F') std::abort();  // written past the buffer
    std::u16string text;
    for (int i = 0; i < size && buffer[i]; ++i) text += buffer[i];
    if (size > 0 && static_cast<int>(text.size()) == size) std::abort();  // not terminated
    return text;
}

Answers Ask(IShellLinkW* link, const std::vector<int>& sizes) {
    Answers a;
    constexpr int kWhole = 1 << 16;
    for (int which = 0; which < 5; ++which) {
        a.texts[which] = Get(link, which, kWhole, &a.iconIndex);
        for (int size : sizes) {
            const std::u16string part = Get(link, which, size, &a.iconIndex);
            if (a.texts[which].compare(0, part.size(), part) != 0) std::abort();
        }
        // Exactly the room the text needs with its NUL.
        const int exact = static_cast<int>(a.texts[which].size()) + 1;
        if (exact < kWhole && Get(link, which, exact, &a.iconIndex) != a.texts[which]) std::abort();
    }
    link->GetShowCmd(&a.show);
    link->GetHotkey(&a.hotkey);
    LPITEMIDLIST list = nullptr;
    if (link->GetIDList(&list) == S_OK && list) {
        if (!orv::shell::ParseList(list, orv::shell::ListBytes(list) + 2, a.items)) std::abort();
        CoTaskMemFree(list);
    }
    return a;
}

void LinkFile(const uint8_t* data, size_t size) {
    const std::string& root = orv::fuzz::ScratchMachineRoot();
    std::ofstream(root + "/drive_c/in.lnk", std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    Link first;
    if (first.file->Load(u"C:\\in.lnk", STGM_READ) != S_OK) return;
    const std::vector<int> sizes = {0, 1, 2, 3, 7, 260};
    const Answers read = Ask(first.link, sizes);
    if (first.file->Save(u"C:\\out.lnk", TRUE) != S_OK) std::abort();
    Link second;
    if (second.file->Load(u"C:\\out.lnk", STGM_READ) != S_OK) std::abort();
    if (!(Ask(second.link, {}) == read)) std::abort();
}

void ItemList(const uint8_t* data, size_t size) {
    // An exactly sized copy: the reader may look at no byte beyond the limit.
    std::vector<BYTE> bytes(data, data + size);
    std::vector<orv::shell::Item> items;
    if (bytes.empty() || !orv::shell::ParseList(reinterpret_cast<LPCITEMIDLIST>(bytes.data()), bytes.size(), items))
        return;
    LPITEMIDLIST rebuilt = orv::shell::BuildList(items);
    if (!rebuilt) std::abort();
    std::vector<orv::shell::Item> again;
    if (!orv::shell::ParseList(rebuilt, orv::shell::ListBytes(rebuilt) + 2, again) || again.size() != items.size())
        std::abort();
    for (size_t i = 0; i < items.size(); ++i)
        if (again[i].kind != items[i].kind || again[i].text != items[i].text || again[i].special != items[i].special)
            std::abort();
    CoTaskMemFree(rebuilt);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    if (data[0] & 1)
        ItemList(data + 1, size - 1);
    else
        LinkFile(data + 1, size - 1);
    return 0;
}
