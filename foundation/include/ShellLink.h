// Shortcut files: ordinary shortcuts with an icon, shortcuts to a printer of the Printers
// folder, and which printer a shortcut points to; with the few item-id list helpers they
// need. The caller has initialised COM.
#pragma once

#include <win/types.h>

#include <shlobj.h>

// Nonzero when the link file was saved. Description, working folder, arguments and icon
// file may be null.
BOOL CreateShortcut(LPCTSTR target, LPCTSTR linkPath, LPCTSTR description, LPCTSTR workingDir, int showCommand,
                    LPCTSTR arguments, LPCTSTR iconFile, int iconIndex);
// Nonzero when a shortcut to the printer (its display name, exact case) was saved.
BOOL CreatePrinterShortcut(LPCTSTR printer, LPCTSTR linkPath);
// Nonzero when the link points into the Printers folder; the printer's display name goes
// to printer (size characters) when one is given.
BOOL GetPrinterShortcutTarget(LPCTSTR linkPath, LPTSTR printer, int size);

// The text of a shell STRRET, cut to size characters; a wide text is freed with the
// allocator. An offset text is read only within the item-id list.
void StrRetToText(IMalloc* allocator, LPCITEMIDLIST list, STRRET* text, LPTSTR out, int size);
// Bytes of the list's items, without the terminating zero.
UINT GetItemIdListSize(LPCITEMIDLIST list);
// The first list's items, then the second's, then the terminator; made by the allocator.
LPITEMIDLIST CombineItemIdLists(IMalloc* allocator, LPCITEMIDLIST first, LPCITEMIDLIST second);
// Nonzero when the list is at least as long as the prefix and begins with its bytes.
BOOL IsItemIdListPrefix(LPCITEMIDLIST list, LPCITEMIDLIST prefix);
