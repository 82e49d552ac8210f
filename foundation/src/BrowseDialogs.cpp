/*
 * Wraps the Windows dialogs that pick a folder, a file to open and a file to save, with the
 * caller's path buffer as both the starting value and the result. The two file functions build a
 * filter text, point an OPENFILENAME at local variables and run the dialog; those locals must live
 * until it returns. The caller's path is rewritten only after a successful choice, so cancelling
 * leaves it as it was. The save dialog also hands its hook a record through lCustData, by which
 * the hook reaches the caller's callback and the type list. Path buffers must hold MAX_PATH
 * characters.
 */
#include "BrowseDialogs.h"
#include <win/controls.h>

#include <commdlg.h>
#include <shlobj.h>
#include <tchar.h>

#include <string>

#include "OsLevels.h"
#include "PathFunctions.h"
#include "PrinterUtil.h"

namespace {

using tstring = std::basic_string<TCHAR>;

// SaveHook tries the first id and takes the second when the dialog has no such control.
constexpr int kNameField = 1148, kNewNameField = 1152;

// A field filled to its last character has no terminator, so the scan also stops at size.
tstring Bounded(const TCHAR* text, size_t size) {
    size_t n = 0;
    while (n < size && text[n]) ++n;
    return tstring(text, n);
}

// The search goes on behind the inserted text. Without that, replacing ";" by ";*." would find its
// own semicolon again and never end. find must not be empty, since an empty text is found
// everywhere.
tstring Replace(tstring text, const tstring& find, const tstring& with) {
    for (size_t at = 0; (at = text.find(find, at)) != tstring::npos; at += with.size()) text.replace(at, find.size(), with);
    return text;
}

// The record size: the newer one on Windows Me and on Windows 2000 and later.
DWORD RecordSize() {
    // A system that does not know the record size refuses to open the dialog, hence the choice at
    // run time.
    return OsLevel9x() >= 3 || OsLevelNT() >= 2 ? sizeof(OPENFILENAME) : OPENFILENAME_SIZE_VERSION_400;
}

// data is the path buffer that BrowseForFolder passed in lParam. TRUE tells the dialog that it is
// a path text and not an item list; an empty path leaves the dialog's own starting folder.
int CALLBACK StartFolder(HWND dialog, UINT message, LPARAM, LPARAM data) {
    if (message == BFFM_INITIALIZED && data && *reinterpret_cast<LPCTSTR>(data))
        SendMessage(dialog, BFFM_SETSELECTION, TRUE, data);
    return 0;
}

// With OFN_EXPLORER the hook receives a child window, so the dialog itself is its parent.
UINT_PTR CALLBACK OpenHook(HWND dialog, UINT message, WPARAM, LPARAM) {
    if (message == WM_INITDIALOG) SetForegroundWindow(GetParent(dialog));
    return 0;  // every name the dialog validated is accepted
}

// What the save dialog's hook needs: the caller's data, the types and the callback.
struct SaveHookData {
    // As the first member it lies exactly where lCustData points, in the record the callback gets
    // with WM_INITDIALOG.
    LPARAM userData;
    const BrowseFileType* types;
    int typeCount;
    BrowseHookCallback callback;
};

UINT_PTR CALLBACK SaveHook(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    // Messages that come before WM_INITDIALOG find no pointer stored here, so info and data may be
    // null below.
    auto* info = reinterpret_cast<OPENFILENAME*>(GetWindowLongPtr(dialog, DWLP_USER));
    const SaveHookData* data = info ? reinterpret_cast<const SaveHookData*>(info->lCustData) : nullptr;
    switch (message) {
    case WM_INITDIALOG: {
        info = reinterpret_cast<OPENFILENAME*>(lParam);
        // Later messages do not carry the OPENFILENAME, so its address is kept with the window.
        SetWindowLongPtr(dialog, DWLP_USER, lParam);
        data = reinterpret_cast<const SaveHookData*>(info->lCustData);
        if (data->callback) data->callback(dialog, message, wParam, lParam);
        HWND parent = GetParent(dialog);
        SetForegroundWindow(parent);
        CenterWindow(parent, FALSE);
        return 1;
    }
    case WM_NOTIFY: {
        UINT_PTR result = data && data->callback ? data->callback(dialog, message, wParam, lParam) : 0;
        auto* note = reinterpret_cast<OFNOTIFY*>(lParam);
        // By the time this notification arrives, nFilterIndex already holds the newly chosen type.
        if (note && note->hdr.code == CDN_TYPECHANGE && data && info) {
            HWND parent = GetParent(dialog);
            int field = GetDlgItem(parent, kNameField) ? kNameField : kNewNameField;
            TCHAR name[MAX_PATH];
            GetDlgItemText(parent, field, name, MAX_PATH);
            // nFilterIndex counts from 1: the second type gives 2 and so types[1]. An index of 0
            // becomes -1 and is passed over.
            int type = static_cast<int>(info->nFilterIndex) - 1;
            if (type >= 0 && type < data->typeCount) {
                // With "csv" as the new type, a typed "report.txt" becomes "report.csv".
                ChangeExtension(name, Bounded(data->types[type].extension, 128).c_str());
                SetDlgItemText(parent, field, name);
            }
            result = 1;
        }
        // The sender of WM_NOTIFY sees the answer of a dialog procedure only through
        // DWLP_MSGRESULT; without it the callback could not refuse a name.
        SetWindowLongPtr(dialog, DWLP_MSGRESULT, static_cast<LONG_PTR>(result));
        return result;
    }
    case WM_COMMAND:
    case WM_HSCROLL:
        if (data && data->callback) data->callback(dialog, message, MAKEWPARAM(LOWORD(wParam), HIWORD(wParam)), lParam);
        return 1;
    }
    return 0;
}

}  // namespace

// Each type gives two texts, the one shown and the pattern, each ended by a NUL. With spread,
// "Web" and "htm;html" give "Web (*.htm; *.html)" and "*.htm;*.html"; without it the extension is
// used as it stands.
tstring BuildBrowseFilter(const BrowseFileType* types, int typeCount, BOOL spread) {
    tstring filter;
    for (int i = 0; types && i < typeCount; ++i) {
        tstring extension = Bounded(types[i].extension, 128), description = Bounded(types[i].description, 128);
        tstring shown = spread ? Replace(extension, TEXT(";"), TEXT("; *.")) : extension;
        tstring pattern = spread ? Replace(extension, TEXT(";"), TEXT(";*.")) : extension;
        filter += description + TEXT(" (*.") + shown + TEXT(")");
        filter.push_back(0);
        filter += TEXT("*.") + pattern;
        filter.push_back(0);
    }
    // This extra NUL ends the list. With no types it stands beside the string's own terminator and
    // forms an empty list.
    filter.push_back(0);
    return filter;
}

BOOL BrowseForFolder(HWND owner, LPCTSTR title, LPTSTR path) {
    if (!path) return FALSE;
    BROWSEINFO info{};
    info.hwndOwner = owner;
    info.lpszTitle = title;
    // The new dialog style needs COM set up for a single-threaded apartment on the calling thread,
    // which is not done here.
    info.ulFlags = BIF_RETURNONLYFSDIRS | BIF_EDITBOX | BIF_NEWDIALOGSTYLE;
    info.lpfn = StartFolder;
    info.lParam = reinterpret_cast<LPARAM>(path);
    LPITEMIDLIST chosen = SHBrowseForFolder(&info);
    if (!chosen) return FALSE;
    // A choice without a path of the file system is no folder for the caller.
    TCHAR folder[MAX_PATH];
    // The path must be taken before the item list is released; the list belongs to this function
    // and goes back to the shell's allocator.
    BOOL found = SHGetPathFromIDList(chosen, folder);
    IMalloc* allocator = nullptr;
    if (SUCCEEDED(SHGetMalloc(&allocator))) allocator->Free(chosen);
    if (found) lstrcpyn(path, folder, MAX_PATH);
    return found;
}

BOOL BrowseOpenFile(HWND owner, LPCTSTR title, LPCTSTR initialDir, const BrowseFileType* types, int typeCount,
                    LPTSTR path) {
    if (!path) return FALSE;
    tstring filter = BuildBrowseFilter(types, typeCount, TRUE);
    TCHAR file[MAX_PATH];
    // The dialog edits this copy, which starts with the caller's path as the suggested name.
    lstrcpyn(file, path, MAX_PATH);
    OPENFILENAME info{};
    info.lStructSize = RecordSize();
    info.hwndOwner = owner;
    info.lpstrFilter = filter.c_str();
    info.nFilterIndex = 1;
    info.lpstrFile = file;
    info.nMaxFile = MAX_PATH;
    info.lpstrTitle = title;
    info.lpstrInitialDir = initialDir;
    info.Flags = OFN_ENABLESIZING | OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY |
                 OFN_ENABLEHOOK;
    info.lpfnHook = OpenHook;
    if (!GetOpenFileName(&info)) return FALSE;
    lstrcpyn(path, file, MAX_PATH);
    return TRUE;
}

BOOL BrowseSaveFile(HWND owner, LPCTSTR title, LPCTSTR initialDir, const BrowseFileType* types, int typeCount,
                    LPCTSTR defaultExtension, HINSTANCE templateInstance, LPCTSTR templateName,
                    BrowseHookCallback callback, LPARAM userData, LPTSTR path, int* typeIndex) {
    if (!path) return FALSE;
    tstring filter = BuildBrowseFilter(types, typeCount, FALSE);
    TCHAR file[MAX_PATH];
    lstrcpyn(file, path, MAX_PATH);
    SaveHookData data{userData, types, typeCount, callback};
    OPENFILENAME info{};
    info.lStructSize = RecordSize();
    info.hwndOwner = owner;
    info.lpstrFilter = filter.c_str();
    // The caller counts types from 0 and the dialog from 1, so index 0 is passed as 1 and turned
    // back after a successful save.
    info.nFilterIndex = typeIndex ? static_cast<DWORD>(*typeIndex + 1) : 1;
    info.lpstrFile = file;
    info.nMaxFile = MAX_PATH;
    info.lpstrTitle = title;
    info.lpstrInitialDir = initialDir;
    info.lpstrDefExt = defaultExtension;
    info.Flags = OFN_ENABLESIZING | OFN_EXPLORER | OFN_PATHMUSTEXIST | OFN_ENABLEHOOK | OFN_HIDEREADONLY |
                 OFN_OVERWRITEPROMPT;
    // A template is used only along with a callback, which receives the messages of its controls.
    if (templateInstance && templateName && callback) {
        info.Flags |= OFN_ENABLETEMPLATE;
        info.hInstance = templateInstance;
        info.lpTemplateName = templateName;
    }
    info.lCustData = reinterpret_cast<LPARAM>(&data);
    info.lpfnHook = SaveHook;
    if (!GetSaveFileName(&info)) return FALSE;
    lstrcpyn(path, file, MAX_PATH);
    if (typeIndex) *typeIndex = static_cast<int>(info.nFilterIndex) - 1;
    return TRUE;
}

// Edits the path in place from the position FindExtension answers, which must lie inside path
// because the distance to it is used as a length. An empty or null extension removes the old one.
void ChangeExtension(LPTSTR path, LPCTSTR extension) {
    if (!path || !*path) return;
    LPTSTR dot = const_cast<LPTSTR>(FindExtension(path));
    tstring tail;
    // "csv" and ".csv" give the same tail.
    if (extension && *extension) tail = extension[0] == '.' ? tstring(extension) : TEXT(".") + tstring(extension);
    // The caller's buffer holds MAX_PATH characters: a name that would not fit stays as it was.
    const size_t used = static_cast<size_t>(dot - path);
    if (used + tail.size() >= MAX_PATH) return;
    lstrcpyn(dot, tail.c_str(), static_cast<int>(MAX_PATH - used));
}
