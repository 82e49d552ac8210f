/*
 * Opens the product's help file and closes the help windows again. ShowHelp finds the file, tries
 * the HTML viewer for a .chm and otherwise leaves it to the shell. The viewer is one shared
 * CHtmlHelp, created on first need, which loads its library when something is first displayed.
 */
#include "Help.h"

#include <win/codepage.h>
#include <win/wstring.h>
#include <win/user.h>

#include <memory>
#include <string>

#include "ErrorReport.h"
#include "PathFunctions.h"
#include "ProductIdentity.h"
#include "ProductPaths.h"
#include "WindowUtil.h"

namespace {

constexpr UINT kDisplayToc = 1, kCloseAll = 0x12;

std::unique_ptr<CHtmlHelp>& SharedHelp() {
    static std::unique_ptr<CHtmlHelp> help;
    return help;
}

std::string Ansi(LPCTSTR text) {
#ifdef UNICODE
    return orv::WideToAnsi(text ? text : u"");
#else
    return text ? text : "";
#endif
}

}  // namespace

CHtmlHelp::~CHtmlHelp() {
    // Windows must be closed while the library is still loaded, because entry_ points into it.
    CloseAll();
    library_.Free();
}

BOOL CHtmlHelp::Display(LPCTSTR path, LPCTSTR topic) {
    if (!entry_) {
        if (!library_.Load(TEXT("hhctrl.ocx"), TRUE)) return FALSE;
        entry_ = library_.GetProc<HtmlHelpFn>("HtmlHelpA");
        if (!entry_) {
            library_.Free();
            return FALSE;
        }
    }
    // The entry point takes 8-bit text, so both strings are converted and kept in locals that
    // outlive the call.
    std::string file = Ansi(path), page = Ansi(topic);
    HWND window = entry_(GetDesktopWindow(), file.c_str(), kDisplayToc, reinterpret_cast<DWORD_PTR>(page.c_str()));
    return window && IsWindow(window);
}

void CHtmlHelp::CloseAll() {
    if (!entry_) return;
    entry_(nullptr, nullptr, kCloseAll, 0);
    entry_ = nullptr;
}

void ShowHelp(HWND owner) {
    const ProductIdentity& id = Identity();
    TCHAR path[MAX_PATH];
    if (!id.helpFile[0] || GetDriverDir(id.helpFile, path) <= 0) {
        InfoBoxId(IDS_NO_HELP, id.appTitle);
        return;
    }
    if (!FileExists(path, FALSE)) {
        ErrorBoxId(IDS_FILE_MISSING, id.helpFile);
        return;
    }
    LPCTSTR extension = FindExtension(path);
    if (lstrcmpi(extension, TEXT(".chm")) == 0) {
        if (!SharedHelp()) SharedHelp() = std::make_unique<CHtmlHelp>();
        if (SharedHelp()->Display(path, TEXT("getting_started.html"))) return;
    }
    // The old help format has no viewer on this system: like any other file, and like a
    // help file the viewer cannot show, it goes to the desktop's handler for it.
    ShellOpen(path, owner);
}

// Runs the destructor, which closes the windows and frees the library. A later ShowHelp creates a
// new object.
void DeleteSharedHtmlHelp() { SharedHelp().reset(); }
