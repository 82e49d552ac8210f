// The product's help: its help file, shown with the HTML Help viewer where there is one and
// otherwise with the desktop's handler for the file.
#pragma once

#include <win/types.h>

#include "Dll.h"
#include "StringIds.h"

// Loads the HTML Help library on first use and keeps it until destroyed.
class CHtmlHelp {
public:
    CHtmlHelp() = default;
    ~CHtmlHelp();
    CHtmlHelp(const CHtmlHelp&) = delete;
    CHtmlHelp& operator=(const CHtmlHelp&) = delete;

    // Nonzero when a help window exists afterwards.
    BOOL Display(LPCTSTR path, LPCTSTR topic);
    // Closes every help window of the process.
    void CloseAll();

private:
    using HtmlHelpFn = HWND (*)(HWND, LPCSTR, UINT, DWORD_PTR);
    CDll library_;
    HtmlHelpFn entry_ = nullptr;
};

// Opens the help file of the product identity from the printer-driver directory; message
// IDS_FILE_MISSING when the file is missing, IDS_NO_HELP when the product names none.
void ShowHelp(HWND owner);
// The process's shared help object, made by the first ".chm" request; deleted here when
// the handler unloads or the document window closes.
void DeleteSharedHtmlHelp();
