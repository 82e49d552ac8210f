// The shell's objects inside this library: the items that this platform's item-id lists
// hold, and the makers of the shell link and the shell folders.
#pragma once

#include <objbase.h>
#include <shlobj.h>

#include <string>
#include <vector>

namespace orv::shell {

// The first byte of an item says what it names; text follows in UTF-8 with a NUL.
enum class ItemKind : BYTE {
    kPath = 'F',     // a file or folder, by its full Windows path
    kSpecial = 'S',  // a virtual folder, by its CSIDL (one byte): the Printers folder
    kPrinter = 'P',  // a printer of the Printers folder, by its name
};

struct Item {
    ItemKind kind;
    std::u16string text;  // the path or the printer's name
    int special = 0;
};

// The items of a list, reading at most limit bytes (the terminator included); false for a
// list that runs past the limit or holds an item this platform does not know.
bool ParseList(LPCITEMIDLIST list, size_t limit, std::vector<Item>& items);
// A list made by the task allocator, or null when memory ran out.
LPITEMIDLIST BuildList(const std::vector<Item>& items);
// The size of a list without its terminator, stopping at limit bytes.
size_t ListBytes(LPCITEMIDLIST list, size_t limit = static_cast<size_t>(-1));

IUnknown* NewShellLink();
IShellFolder* NewPrintersFolder();

}  // namespace orv::shell
