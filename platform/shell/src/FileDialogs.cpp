// The open, save and folder dialogs: dialogs of this library's own templates over the file
// system, built from the standard controls, so they work headless (driven by messages)
// and on a display (by mouse and keyboard) alike.
#include <win/file.h>
#include <win/codepage.h>
#include <win/chartext.h>
#include <win/controls.h>
#include <win/gdidraw.h>

#include <commdlg.h>
#include <shlobj.h>

#include <dlfcn.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "WidePaths.h"

namespace {

using WString = std::u16string;
using orv::shell::IsFolder;
using orv::shell::Join;

// Runs modal dialogs over one list box and one name field, each with a request record on the
// caller's stack that the dialog reaches through DWLP_USER. The file dialogs copy an ANSI or wide
// OPENFILENAME into a wide FileRequest, let Accept check the chosen name, and write the result
// back once the dialog has ended with IDOK. The folder browser works the same way with a
// FolderRequest and answers an item-id list. Filling the list comes before telling the hook or
// callback, so these see the new folder. A script set for the process is run by a message posted
// during WM_INITDIALOG.
constexpr UINT kOpenDialog = 1536, kHookDialog = 1537, kFolderDialog = 1538;
constexpr int kTitleText = 1089;
constexpr UINT kRunScript = WM_APP + 0x3A1;  // posted once the dialog is up
// Item data of a folder row; file rows carry 0. Drawing and opening both go by this mark, never by
// the row's text.
constexpr LPARAM kFolderItem = 1;

// Kept for each thread, so a dialog on one thread does not change what CommDlgExtendedError
// answers on another.
thread_local DWORD t_lastError = 0;

std::mutex g_scriptLock;
orv::ShellDialogScript g_script;

// This library's module, whose dialog table holds the templates.
HINSTANCE ShellModule() {
    static HINSTANCE module = [] {
        Dl_info info{};
        if (!dladdr(reinterpret_cast<void*>(&ShellModule), &info) || !info.dli_fname) return HINSTANCE{};
        // RTLD_NOLOAD gives the handle of a library already loaded and raises its count, which the
        // dlclose below lowers again. The handle serves as the module whose templates are looked
        // up.
        void* handle = dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD);
        if (handle) dlclose(handle);  // the module stays loaded as long as this code runs
        return static_cast<HINSTANCE>(handle);
    }();
    return module;
}

void RunScript(HWND dialog) {
    orv::ShellDialogScript script;
    {
        // The script is copied under the lock and run outside it. It may therefore open another
        // dialog or set a new script, either of which takes this lock again.
        std::lock_guard<std::mutex> guard(g_scriptLock);
        script = g_script;
    }
    if (script) script(dialog);
}

WString Text(HWND dialog, int id) {
    HWND control = GetDlgItem(dialog, id);
    int length = control ? GetWindowTextLengthW(control) : 0;
    // GetWindowTextW writes a terminator too, so the buffer has one character more than the text;
    // the resize drops it afterwards. A missing control gives an empty string.
    WString text(static_cast<size_t>(length) + 1, u'\0');
    if (length) GetWindowTextW(control, text.data(), length + 1);
    text.resize(static_cast<size_t>(length));
    return text;
}

WString Trim(WString text) {
    size_t begin = text.find_first_not_of(u" \t");
    if (begin == WString::npos) return {};
    size_t end = text.find_last_not_of(u" \t");
    return text.substr(begin, end - begin + 1);
}

bool IsAbsolute(const WString& path) {
    // A drive such as "C:" or a leading double backslash counts as absolute; a single leading
    // backslash does not.
    return (path.size() >= 2 && path[1] == u':') || (path.size() >= 2 && path[0] == u'\\' && path[1] == u'\\');
}

bool IsRoot(const WString& folder) { return folder.size() <= 3 && folder.size() >= 2 && folder[1] == u':'; }

// "C:\a\b" gives "C:\a", and "C:\a" gives "C:\" rather than the bare "C:". A root, or a path
// without a backslash, is its own parent, so going up repeatedly stops there.
WString Parent(const WString& folder) {
    if (IsRoot(folder)) return folder;
    size_t slash = folder.find_last_of(u'\\');
    if (slash == WString::npos) return folder;
    WString parent = folder.substr(0, slash);
    return parent.size() == 2 && parent[1] == u':' ? parent + u"\\" : parent;
}

// "C:\a\b\" and "C:\a\.\b" become "C:\a\b"; the root keeps its backslash.
WString Normal(const WString& path) {
    WCHAR full[MAX_PATH];
    DWORD n = GetFullPathNameW(path.c_str(), MAX_PATH, full, nullptr);
    // A result of MAX_PATH or more means the buffer was too small and holds no path, so the path
    // is then kept as given, apart from trailing backslashes.
    WString out = n > 0 && n < MAX_PATH ? WString(full, n) : path;
    while (out.size() > 3 && out.back() == u'\\') out.pop_back();
    return out;
}

bool IsFile(const WString& path) {
    DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Folds A to Z only; other letters compare by their exact code in matching and sorting.
char16_t Lower(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; }

// Wildcards without case, in linear time: a star takes the fewest characters that let the rest match.
bool Matches(const WString& pattern, const WString& name) {
    size_t p = 0, n = 0, star = WString::npos, resume = 0;
    while (n < name.size()) {
        if (p < pattern.size() && (pattern[p] == u'?' || Lower(pattern[p]) == Lower(name[n]))) {
            ++p, ++n;
        } else if (p < pattern.size() && pattern[p] == u'*') {
            // Remembers the star and the place in the name where it began, at first letting it
            // take no character. Later mismatches come back to this point.
            star = p++;
            resume = n;
        } else if (star != WString::npos) {
            // Lets the latest star take one more character and tries the rest of the pattern
            // again. With "*ab" and "aab", the "b" fails against the second "a", the star takes
            // the first "a", and "ab" then matches.
            p = star + 1;
            n = ++resume;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == u'*') ++p;
    // "*.*" takes names without a dot, as the platform's family does.
    return p == pattern.size() || pattern.compare(p, WString::npos, u".*") == 0;
}

// Patterns are separated by semicolons and trimmed, so "*.c; *.h" takes "x.h" by its second part.
// Empty parts match nothing, and so does an empty list.
bool MatchesAny(const WString& patterns, const WString& name) {
    size_t at = 0;
    for (;;) {
        size_t end = patterns.find(u';', at);
        WString one = Trim(patterns.substr(at, end == WString::npos ? WString::npos : end - at));
        if (!one.empty() && Matches(one, name)) return true;
        if (end == WString::npos) return false;
        at = end + 1;
    }
}

struct Entry {
    WString name;
    bool folder;
};

std::vector<Entry> ListFolder(const WString& folder, const WString& patterns, bool files) {
    std::vector<Entry> entries;
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW(Join(folder, u"*").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) return entries;
    do {
        WString name = data.cFileName;
        if (name == u"." || name == u"..") continue;
        bool folderEntry = data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY;
        // Patterns apply to files alone. Folders are listed whatever the filter, or the user could
        // not move through them.
        if (folderEntry || (files && MatchesAny(patterns, name))) entries.push_back({name, folderEntry});
    } while (FindNextFileW(find, &data));
    FindClose(find);
    // Folders come first, then names without regard to ASCII case. Names that differ only in case
    // count as equal here, so their order among themselves is not fixed.
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        if (a.folder != b.folder) return a.folder;
        return std::lexicographical_compare(a.name.begin(), a.name.end(), b.name.begin(), b.name.end(),
                                            [](char16_t x, char16_t y) { return Lower(x) < Lower(y); });
    });
    return entries;
}

// A path as its user knows it: the native path it stands for, else the path itself.
WString Shown(const WString& folder) {
    std::string native;
    return orv::ToNativePath(folder, native) ? orv::Utf8ToWide(native) : folder;
}

// Fills the list with "..", the subfolders and the files, each folder marked as one by its
// item data (drawn with a folder before its name); answers nothing.
void FillList(HWND dialog, const WString& folder, const WString& patterns, bool files) {
    HWND list = GetDlgItem(dialog, ORV_FILE_LIST);
    SendMessageW(list, LB_RESETCONTENT, 0, 0);
    auto add = [&](const WString& text, LPARAM data) {
        // The list box answers the index where it put the row, and the mark must go to that row. A
        // negative index is an error and gets no mark.
        LRESULT index = SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
        if (index >= 0) SendMessageW(list, LB_SETITEMDATA, static_cast<WPARAM>(index), data);
    };
    // A root has no parent, so it gets no ".." row.
    if (!IsRoot(folder)) add(u"..", kFolderItem);
    for (const Entry& entry : ListFolder(folder, patterns, files)) add(entry.name, entry.folder ? kFolderItem : 0);
    SetDlgItemTextW(dialog, ORV_FILE_FOLDER, Shown(folder).c_str());
}

// A closed folder, 14 x 11 pixels, its top-left corner at (x, y).
void DrawFolder(HDC dc, int x, int y) {
    HBRUSH fill = CreateSolidBrush(RGB(240, 200, 90)), edge = CreateSolidBrush(RGB(160, 120, 30));
    // The body begins one pixel row above the tab's lower edge and is painted later, so it covers
    // that edge and the two shapes join.
    const RECT tab{x, y, x + 6, y + 3}, body{x, y + 2, x + 14, y + 11};
    FillRect(dc, &tab, fill);
    FrameRect(dc, &tab, edge);
    FillRect(dc, &body, fill);
    FrameRect(dc, &body, edge);
    DeleteObject(fill);
    DeleteObject(edge);
}

// A row of the list: a folder shows a folder before its name, a file its name in line.
void DrawListRow(const DRAWITEMSTRUCT& item) {
    // An item of -1 stands for a list without rows, where there is no text to fetch. Owner-drawn
    // controls other than list boxes are left alone.
    if (item.CtlType != ODT_LISTBOX || item.itemID == static_cast<UINT>(-1)) return;
    HDC dc = item.hDC;
    RECT row = item.rcItem;
    const bool selected = item.itemState & ODS_SELECTED;
    FillRect(dc, &row, GetSysColorBrush(selected ? COLOR_HIGHLIGHT : COLOR_WINDOW));
    if (item.itemData == static_cast<ULONG_PTR>(kFolderItem))
        DrawFolder(dc, row.left + 2, (row.top + row.bottom - 11) / 2);
    LRESULT length = SendMessageW(item.hwndItem, LB_GETTEXTLEN, item.itemID, 0);
    WString text(static_cast<size_t>(std::max<LRESULT>(length, 0)) + 1, u'\0');
    if (length > 0) SendMessageW(item.hwndItem, LB_GETTEXT, item.itemID, reinterpret_cast<LPARAM>(text.data()));
    text.resize(static_cast<size_t>(std::max<LRESULT>(length, 0)));
    // The text starts at 20 for files as well as folders, so names line up: the folder picture
    // covers 2 to 16 and leaves a gap of 4.
    RECT label{row.left + 20, row.top, row.right, row.bottom};
    const COLORREF old = SetTextColor(dc, GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
    const int mode = SetBkMode(dc, TRANSPARENT);
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &label, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
    // The drawing context belongs to the sender of the message, so its background mode and text
    // colour are put back.
    SetBkMode(dc, mode);
    SetTextColor(dc, old);
    if (item.itemState & ODS_FOCUS) DrawFocusRect(dc, &row);
}

// The list's selected item: its name and whether it is a folder; false without a selection.
bool SelectedItem(HWND dialog, WString& name, bool& folder) {
    HWND list = GetDlgItem(dialog, ORV_FILE_LIST);
    LRESULT index = SendMessageW(list, LB_GETCURSEL, 0, 0);
    if (index < 0) return false;
    LRESULT length = SendMessageW(list, LB_GETTEXTLEN, static_cast<WPARAM>(index), 0);
    if (length < 0) return false;
    // LB_GETTEXT writes a terminator beyond the length it reports, so the string is made one
    // longer for the call and cut back afterwards.
    name.assign(static_cast<size_t>(length) + 1, u'\0');
    SendMessageW(list, LB_GETTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(name.data()));
    name.resize(static_cast<size_t>(length));
    folder = SendMessageW(list, LB_GETITEMDATA, static_cast<WPARAM>(index), 0) == kFolderItem;
    return true;
}

// ---- open and save -----------------------------------------------------------------------

struct Filter {
    WString description;
    WString patterns;
};

// The caller's record in either text form; the dialog works on wide copies.
struct FileRequest {
    bool save = false;
    void* caller = nullptr;  // the caller's OPENFILENAMEA or OPENFILENAMEW, handed to the hook
    bool ansi = false;
    DWORD flags = 0;
    DWORD maxFile = 0;  // the caller's room for the name, its terminator included
    WString title, initialDir, defaultExt, file;
    std::vector<Filter> filters;
    int type = 0;
    HINSTANCE templateModule = nullptr;
    // Either a resource number in pointer form or a pointer into a string that RunFileDialog keeps
    // alive until the dialog ends.
    LPCWSTR templateName = nullptr;
    LPOFNHOOKPROC hook = nullptr;
    // State of the open dialog.
    WString folder, pattern;
    HWND hookDialog = nullptr;
    WString result;
};

// A typed pattern comes first, then the selected filter. Without filters the type is 0 and the
// list empty, so "*.*" applies.
WString Patterns(const FileRequest& r) {
    if (!r.pattern.empty()) return r.pattern;
    return r.type < static_cast<int>(r.filters.size()) ? r.filters[static_cast<size_t>(r.type)].patterns : u"*.*";
}

// Tells the hook; its DWLP_MSGRESULT is the answer.
LRESULT Notify(HWND dialog, FileRequest& r, UINT code) {
    if (!r.hookDialog) return 0;
    // Local copies back the pointer in the notification, so the name is valid only during the
    // SendMessage. Accept fills r.result just before CDN_FILEOK, the one code whose answer is
    // used.
    WString file = r.result;
    std::string ansiFile = orv::WideToAnsi(file);
    union {
        OFNOTIFYA a;
        OFNOTIFYW w;
    } note{};
    note.w.hdr = NMHDR{dialog, 0, code};
    if (r.ansi) {
        note.a.lpOFN = static_cast<LPOPENFILENAMEA>(r.caller);
        note.a.pszFile = ansiFile.data();
    } else {
        note.w.lpOFN = static_cast<LPOPENFILENAMEW>(r.caller);
        note.w.pszFile = file.data();
    }
    // Cleared first, so an answer left from an earlier notification cannot be taken for a refusal
    // of this one.
    SetWindowLongPtrW(r.hookDialog, DWLP_MSGRESULT, 0);
    SendMessageW(r.hookDialog, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&note));
    return GetWindowLongPtrW(r.hookDialog, DWLP_MSGRESULT);
}

// Written while the dialog is still open, so a hook told of CDN_TYPECHANGE finds the new number in
// the caller's own record.
void SetCallerFilterIndex(FileRequest& r) {
    DWORD index = static_cast<DWORD>(r.type + 1);
    if (r.ansi) static_cast<LPOPENFILENAMEA>(r.caller)->nFilterIndex = index;
    else static_cast<LPOPENFILENAMEW>(r.caller)->nFilterIndex = index;
}

// A typed pattern stays in force across folders. The hook is told last, when the list and the
// folder label already show the new place.
void Navigate(HWND dialog, FileRequest& r, const WString& folder) {
    r.folder = Normal(folder);
    FillList(dialog, r.folder, Patterns(r), true);
    Notify(dialog, r, CDN_FOLDERCHANGE);
}

int Box(HWND dialog, const WString& text, UINT type) {
    WCHAR title[256];
    GetWindowTextW(dialog, title, 256);
    return MessageBoxW(dialog, text.c_str(), title, type);
}

// The name in the field: a folder is opened, a pattern filters, a file is checked and taken.
void Accept(HWND dialog, FileRequest& r) {
    // The order of the steps matters: folders and patterns only change the list, and what is left
    // is treated as a file name. Each refusal returns with the dialog still open, so the user can
    // correct the field.
    WString name = Trim(Text(dialog, ORV_FILE_NAME_FIELD));
    // With an empty field, OK opens the selected folder if there is one and otherwise does
    // nothing.
    if (name.empty()) {
        WString item;
        bool folder = false;
        if (SelectedItem(dialog, item, folder) && folder)
            Navigate(dialog, r, item == u".." ? Parent(r.folder) : Join(r.folder, item));
        return;
    }
    if (name[0] == u'/') name = orv::ToWindowsPathW(orv::WideToUtf8(name));  // a native path
    WString full = IsAbsolute(name) ? name : Join(r.folder, name);
    // Goes through Parent, so ".." at a root stays at the root.
    if (name == u"..") full = Parent(r.folder);
    if (IsFolder(full)) {
        // The field is emptied because the typed folder has been used; left there, it would be
        // joined to the new folder at the next OK.
        SetDlgItemTextW(dialog, ORV_FILE_NAME_FIELD, u"");
        Navigate(dialog, r, full);
        return;
    }
    if (name.find_first_of(u"*?") != WString::npos) {
        r.pattern = name;
        FillList(dialog, r.folder, Patterns(r), true);
        return;
    }
    full = Normal(full);
    size_t slash = full.find_last_of(u'\\');
    WString fileName = slash == WString::npos ? full : full.substr(slash + 1);
    // With the extension "txt", "notes" becomes "notes.txt" but "notes.v2" stays as it is. Text is
    // only added at the end, so the backslash position found above still holds for the parent
    // below.
    if (r.save && !r.defaultExt.empty() && fileName.find(u'.') == WString::npos) full += u"." + r.defaultExt;
    // A backslash at index 2 belongs to the root and is kept: "C:\a.txt" has the parent "C:\",
    // while "C:\a\b.txt" has "C:\a".
    WString parent = slash == WString::npos ? r.folder : full.substr(0, slash == 2 ? 3 : slash);
    if ((r.flags & OFN_PATHMUSTEXIST) && !IsFolder(parent)) {
        Box(dialog, Shown(full) + u"\nThe folder does not exist.\nCheck the path and try again.", MB_OK | MB_ICONWARNING);
        return;
    }
    if (!r.save && (r.flags & OFN_FILEMUSTEXIST) && !IsFile(full)) {
        Box(dialog, Shown(full) + u"\nFile not found.\nCheck the file name and try again.", MB_OK | MB_ICONWARNING);
        return;
    }
    // An 8-bit caller takes the name in the ANSI code page and in a buffer of its size: a
    // name it cannot take whole is told here, where the user can change it, never cut or
    // given with "?" in place of a character.
    if (r.ansi) {
        const WString missing = orv::CharactersOutside(full);
        if (!missing.empty()) {
            WString listed;
            for (size_t i = 0; i < missing.size(); ++i) {
                if (!listed.empty()) listed += u' ';
                listed += missing[i];
                // A high surrogate takes its partner along, so no space falls between the two
                // halves of one character.
                if (missing[i] >= 0xD800 && missing[i] <= 0xDBFF && i + 1 < missing.size()) listed += missing[++i];
            }
            Box(dialog, Shown(full) + u"\nThe name holds characters the code page " +
                            orv::Utf8ToWide(std::to_string(GetACP())) + u" of this system cannot keep: " + listed +
                            u"\nChoose a name without them.", MB_OK | MB_ICONWARNING);
            return;
        }
    }
    // Counted in the caller's units, bytes for ANSI and UTF-16 units for wide text. "C:\a.txt" has
    // 8 and needs room for 9 with its terminator. RunFileDialog turns away a room of 0, so the
    // subtraction in the message cannot wrap.
    const size_t length = r.ansi ? orv::WideToAnsi(full).size() : full.size();
    if (length + 1 > r.maxFile) {
        Box(dialog, Shown(full) + u"\nThe name is too long: it takes " + orv::Utf8ToWide(std::to_string(length)) +
                        (r.ansi ? u" bytes" : u" characters") + u", and there is room for " +
                        orv::Utf8ToWide(std::to_string(r.maxFile - 1)) + u".\nChoose a shorter name or folder.",
            MB_OK | MB_ICONWARNING);
        return;
    }
    // Asked after the other checks, so nobody confirms replacing a file whose name is then refused
    // for its length or characters. No is the default button.
    if (r.save && (r.flags & OFN_OVERWRITEPROMPT) && IsFile(full) &&
        Box(dialog, Shown(full) + u" already exists.\nDo you want to replace it?",
            MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2) != IDYES)
        return;
    // Set before the notification, which carries it to the hook, and cleared again on refusal so
    // that no refused name remains as a result.
    r.result = full;
    if (Notify(dialog, r, CDN_FILEOK)) {  // the hook refuses the name
        r.result.clear();
        return;
    }
    EndDialog(dialog, IDOK);
}

// Runs inside WM_INITDIALOG and fills the controls before the hook window exists, so the first
// thing the hook hears by WM_NOTIFY is CDN_INITDONE, with the list in place.
void InitFileDialog(HWND dialog, FileRequest& r) {
    SetWindowTextW(dialog, r.title.empty() ? (r.save ? u"Save As" : u"Open") : r.title.c_str());
    if (r.save) SetDlgItemTextW(dialog, IDOK, u"&Save");
    HWND types = GetDlgItem(dialog, ORV_FILE_TYPES);
    for (const Filter& f : r.filters)
        SendMessageW(types, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(f.description.c_str()));
    SendMessageW(types, CB_SETCURSEL, static_cast<WPARAM>(r.type), 0);
    // The given name may bring its folder.
    WString name = r.file;
    size_t slash = name.find_last_of(u'\\');
    WString folder = r.initialDir;
    if (slash != WString::npos) {
        WString given = name.substr(0, slash == 2 ? 3 : slash);
        // The folder in the proposed name wins over the initial one only if it is absolute and
        // exists. The name loses its folder part either way: "C:\a\b.txt" proposes "b.txt".
        if (IsAbsolute(given) && IsFolder(given)) folder = given;
        name = name.substr(slash + 1);
    }
    // Falls back to the current directory, and to the root of C: if that cannot be read into the
    // buffer.
    if (folder.empty() || !IsFolder(folder)) {
        WCHAR current[MAX_PATH];
        DWORD n = GetCurrentDirectoryW(MAX_PATH, current);
        folder = n > 0 && n < MAX_PATH ? WString(current, n) : u"C:\\";
    }
    SetDlgItemTextW(dialog, ORV_FILE_NAME_FIELD, name.c_str());
    r.folder = Normal(folder);
    FillList(dialog, r.folder, Patterns(r), true);
    if (r.flags & OFN_ENABLEHOOK && r.hook) {
        bool own = (r.flags & OFN_ENABLETEMPLATE) && r.templateModule && r.templateName;
        r.hookDialog = CreateDialogParamW(own ? r.templateModule : ShellModule(),
                                          own ? r.templateName : MAKEINTRESOURCEW(kHookDialog), dialog,
                                          reinterpret_cast<DLGPROC>(r.hook), reinterpret_cast<LPARAM>(r.caller));
        // The stand-in for a hook without a template of its own holds no control: shown, it
        // would lie over the dialog's corner and paint its face over the label there.
        if (r.hookDialog && own) ShowWindow(r.hookDialog, SW_SHOW);
    }
    Notify(dialog, r, CDN_INITDONE);
}

INT_PTR CALLBACK FileDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    // Null until WM_INITDIALOG stores the request, which is why that case uses lParam and why
    // WM_COMMAND turns away commands that arrive earlier, such as those sent while the controls
    // are created.
    auto* r = reinterpret_cast<FileRequest*>(GetWindowLongPtrW(dialog, DWLP_USER));
    switch (message) {
    case WM_INITDIALOG:
        SetWindowLongPtrW(dialog, DWLP_USER, lParam);
        InitFileDialog(dialog, *reinterpret_cast<FileRequest*>(lParam));
        // Posted, not sent, so the script runs from the modal loop after the initialization has
        // returned.
        PostMessageW(dialog, kRunScript, 0, 0);
        // The name field first, as users expect, its proposed name selected (through the
        // dialog manager) so that a name typed replaces it.
        SendMessageW(dialog, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(GetDlgItem(dialog, ORV_FILE_NAME_FIELD)), TRUE);
        // FALSE tells the dialog manager to keep the focus set above and not move it to the first
        // control.
        return FALSE;
    case kRunScript:
        RunScript(dialog);
        return TRUE;
    case WM_DRAWITEM:
        DrawListRow(*reinterpret_cast<const DRAWITEMSTRUCT*>(lParam));
        return TRUE;
    case WM_COMMAND: {
        if (!r) return FALSE;
        const int id = LOWORD(wParam), code = HIWORD(wParam);
        if (id == IDOK) {
            // Enter on a folder of the list opens it.
            WString item;
            bool folder = false;
            // Clicking the OK button moves the focus to it, so this branch is for Enter pressed in
            // the list. A selected file goes on to Accept, which reads the name field.
            if (GetFocus() == GetDlgItem(dialog, ORV_FILE_LIST) && SelectedItem(dialog, item, folder) && folder)
                Navigate(dialog, *r, item == u".." ? Parent(r->folder) : Join(r->folder, item));
            else
                Accept(dialog, *r);
        } else if (id == IDCANCEL) {
            EndDialog(dialog, IDCANCEL);
        } else if (id == ORV_FILE_LIST && (code == LBN_SELCHANGE || code == LBN_DBLCLK)) {
            WString item;
            bool folder = false;
            if (!SelectedItem(dialog, item, folder)) return TRUE;
            // A single click on a folder leaves the name field alone, so a proposed name survives
            // browsing. A file's name is copied to the field first, because Accept reads it from
            // there on a double click.
            if (folder && code == LBN_DBLCLK) {
                Navigate(dialog, *r, item == u".." ? Parent(r->folder) : Join(r->folder, item));
            } else if (!folder) {
                SetDlgItemTextW(dialog, ORV_FILE_NAME_FIELD, item.c_str());
                Notify(dialog, *r, CDN_SELCHANGE);
                if (code == LBN_DBLCLK) Accept(dialog, *r);
            }
        } else if (id == ORV_FILE_TYPES && code == CBN_SELCHANGE) {
            LRESULT type = SendMessageW(GetDlgItem(dialog, ORV_FILE_TYPES), CB_GETCURSEL, 0, 0);
            if (type >= 0) r->type = static_cast<int>(type);
            // Choosing a type ends a typed pattern, which would otherwise still hide the new
            // filter.
            r->pattern.clear();
            SetCallerFilterIndex(*r);
            FillList(dialog, r->folder, Patterns(*r), true);
            Notify(dialog, *r, CDN_TYPECHANGE);
        }
        return TRUE;
    }
    }
    return FALSE;
}

// The filter's pairs of description and patterns, each ended by a NUL, the list by a second.
template <typename C>
std::vector<Filter> ReadFilters(const C* filter) {
    // "Text\0*.txt\0\0" gives one filter. The texts are copied, so the caller's block is not
    // needed afterwards, and a null pointer gives no filters.
    std::vector<Filter> filters;
    auto widen = [](const C* text) -> WString {
        if constexpr (sizeof(C) == 1) {
            return orv::AnsiToWide(reinterpret_cast<const char*>(text));
        } else {
            return WString(reinterpret_cast<const char16_t*>(text));
        }
    };
    for (const C* at = filter; at && *at;) {
        WString description = widen(at);
        at += std::char_traits<C>::length(at) + 1;
        if (!*at) break;  // a description without patterns ends the list
        WString patterns = widen(at);
        at += std::char_traits<C>::length(at) + 1;
        filters.push_back({description, patterns});
    }
    return filters;
}

// Serves both record forms, with the text conversions chosen at compile time. Answers TRUE only
// when the whole name has been written to the caller's buffer.
template <typename Info>
BOOL RunFileDialog(Info* info, bool save) {
    t_lastError = 0;
    // Records that end before pvReserved are accepted, since none of the later fields is read
    // here. The size is checked before the other fields, and the buffer must have room for at
    // least a terminator.
    if (!info || info->lStructSize < offsetof(Info, pvReserved) || !info->lpstrFile || info->nMaxFile == 0) {
        t_lastError = info && info->lStructSize < offsetof(Info, pvReserved) ? CDERR_STRUCTSIZE : CDERR_INITIALIZATION;
        return FALSE;
    }
    constexpr bool ansi = std::is_same_v<Info, OPENFILENAMEA>;
    auto widen = [](auto text) -> WString {
        if (!text) return {};
        if constexpr (ansi) return orv::AnsiToWide(text);
        else return WString(text);
    };
    FileRequest r;
    r.save = save;
    r.caller = info;
    r.ansi = ansi;
    r.flags = info->Flags;
    r.maxFile = info->nMaxFile;
    r.title = widen(info->lpstrTitle);
    r.initialDir = widen(info->lpstrInitialDir);
    r.defaultExt = widen(info->lpstrDefExt);
    // The caller's buffer is read only up to its size.
    size_t length = 0;
    while (length < info->nMaxFile && info->lpstrFile[length]) ++length;
    if constexpr (ansi) r.file = orv::AnsiToWide(std::string(info->lpstrFile, length));
    else r.file = WString(info->lpstrFile, length);
    r.filters = ReadFilters(info->lpstrFilter);
    // The caller counts from 1, so 2 becomes type 1. An index of 0 or past the end leaves the
    // first filter selected.
    if (info->nFilterIndex > 0 && info->nFilterIndex <= r.filters.size()) r.type = static_cast<int>(info->nFilterIndex) - 1;
    r.hook = info->Flags & OFN_ENABLEHOOK ? info->lpfnHook : nullptr;
    r.templateModule = info->hInstance;
    // Declared outside the branch below because the request keeps a pointer into it while the
    // dialog runs.
    WString templateName;
    if (IS_INTRESOURCE(info->lpTemplateName)) {
        r.templateName = reinterpret_cast<LPCWSTR>(info->lpTemplateName);
    } else {
        templateName = widen(info->lpTemplateName);
        r.templateName = templateName.c_str();
    }
    INT_PTR answer = DialogBoxParamW(ShellModule(), MAKEINTRESOURCEW(kOpenDialog), info->hwndOwner, FileDialogProc,
                                     reinterpret_cast<LPARAM>(&r));
    // The dialog could not be created at all, unlike a cancel, which also answers FALSE but leaves
    // the error at 0.
    if (answer == -1) {
        t_lastError = CDERR_FINDRESFAILURE;
        return FALSE;
    }
    if (answer != IDOK || r.result.empty()) return FALSE;
    info->nFilterIndex = static_cast<DWORD>(r.type + 1);
    using C = std::remove_pointer_t<decltype(info->lpstrFile)>;
    std::basic_string<C> out;
    if constexpr (ansi) out = orv::WideToAnsi(r.result);
    else out = r.result;
    // Accept has already measured the name against the room noted at the start; this reads the
    // caller's field again before copying into the buffer.
    if (out.size() + 1 > info->nMaxFile) {
        // The size the name needs, in the buffer's first characters, as the platform's family does.
        const WORD needed = static_cast<WORD>(std::min<size_t>(out.size() + 1, 0xFFFF));
        // An ANSI buffer of a single byte cannot hold the two-byte size, so it is left untouched
        // and only the error tells.
        if (info->nMaxFile * sizeof(C) >= sizeof(needed)) std::memcpy(info->lpstrFile, &needed, sizeof(needed));
        t_lastError = FNERR_BUFFERTOOSMALL;
        return FALSE;
    }
    std::memcpy(info->lpstrFile, out.c_str(), (out.size() + 1) * sizeof(C));
    size_t slash = out.find_last_of(C('\\'));
    size_t fileStart = slash == std::basic_string<C>::npos ? 0 : slash + 1;
    size_t dot = out.find_last_of(C('.'));
    // Both offsets count from the start of the buffer: "C:\a\b.txt" gives 5 for the name and 7 for
    // the extension. A dot in a folder's name lies before the name and does not count, which
    // leaves the extension at 0.
    info->nFileOffset = static_cast<WORD>(fileStart);
    info->nFileExtension = static_cast<WORD>(dot != std::basic_string<C>::npos && dot >= fileStart ? dot + 1 : 0);
    if (info->lpstrFileTitle && info->nMaxFileTitle > 0) {
        // The title is cut to the room given and always terminated, unlike the full name, which is
        // never cut.
        size_t n = std::min(out.size() - fileStart, static_cast<size_t>(info->nMaxFileTitle - 1));
        std::memcpy(info->lpstrFileTitle, out.c_str() + fileStart, n * sizeof(C));
        info->lpstrFileTitle[n] = 0;
    }
    return TRUE;
}

// ---- the folder browser -------------------------------------------------------------------

struct FolderRequest {
    BFFCALLBACK callback = nullptr;
    LPARAM data = 0;
    WString title;
    WString folder;
    WString result;
};

void Call(HWND dialog, FolderRequest& r, UINT message, LPARAM param) {
    if (r.callback) r.callback(dialog, message, param, r.data);
}

// Moves to a folder and shows it in the list and the name field, so that OK without further typing
// takes this folder.
void BrowseTo(HWND dialog, FolderRequest& r, const WString& folder) {
    r.folder = Normal(folder);
    FillList(dialog, r.folder, {}, false);
    SetDlgItemTextW(dialog, ORV_FILE_NAME_FIELD, Shown(r.folder).c_str());
    // Made for this one notification and freed right after it; a callback that wants to keep the
    // list must copy it.
    LPITEMIDLIST list = ILCreateFromPathW(r.folder.c_str());
    Call(dialog, r, BFFM_SELCHANGED, reinterpret_cast<LPARAM>(list));
    ILFree(list);
}

INT_PTR CALLBACK FolderDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* r = reinterpret_cast<FolderRequest*>(GetWindowLongPtrW(dialog, DWLP_USER));
    switch (message) {
    case WM_INITDIALOG: {
        SetWindowLongPtrW(dialog, DWLP_USER, lParam);
        r = reinterpret_cast<FolderRequest*>(lParam);
        SetDlgItemTextW(dialog, kTitleText, r->title.c_str());
        WCHAR current[MAX_PATH];
        DWORD n = GetCurrentDirectoryW(MAX_PATH, current);
        BrowseTo(dialog, *r, n > 0 && n < MAX_PATH ? WString(current, n) : u"C:\\");
        // Comes after the current directory has been shown, so a callback that answers with
        // BFFM_SETSELECTION replaces that starting place.
        Call(dialog, *r, BFFM_INITIALIZED, 0);
        PostMessageW(dialog, kRunScript, 0, 0);
        return TRUE;
    }
    case kRunScript:
        RunScript(dialog);
        return TRUE;
    case WM_DRAWITEM:
        DrawListRow(*reinterpret_cast<const DRAWITEMSTRUCT*>(lParam));
        return TRUE;
    case BFFM_SETSELECTIONW:
    case BFFM_SETSELECTIONA: {
        if (!r || !lParam) return TRUE;
        WString path;
        // A wParam of zero means that lParam is an item-id list; otherwise it is text in the form
        // the message names. A path that is not an existing folder leaves the dialog where it is.
        if (!wParam) {
            WCHAR text[MAX_PATH];
            if (SHGetPathFromIDListW(reinterpret_cast<LPCITEMIDLIST>(lParam), text)) path = text;
        } else if (message == BFFM_SETSELECTIONA) {
            path = orv::AnsiToWide(reinterpret_cast<LPCSTR>(lParam));
        } else {
            path = reinterpret_cast<LPCWSTR>(lParam);
        }
        if (!path.empty() && IsFolder(path)) BrowseTo(dialog, *r, path);
        return TRUE;
    }
    case WM_COMMAND: {
        if (!r) return FALSE;
        const int id = LOWORD(wParam), code = HIWORD(wParam);
        WString item;
        bool folder = false;
        if (id == IDOK) {
            // No check of the folder mark is needed, because this dialog lists no files. Opening a
            // folder refills the list and clears its selection, so the next Enter goes on to take
            // the folder.
            if (GetFocus() == GetDlgItem(dialog, ORV_FILE_LIST) && SelectedItem(dialog, item, folder)) {
                BrowseTo(dialog, *r, item == u".." ? Parent(r->folder) : Join(r->folder, item));
                return TRUE;
            }
            WString typed = Trim(Text(dialog, ORV_FILE_NAME_FIELD));
            // BrowseTo may have put a native path in the field, so even an untouched field can
            // need turning back into a Windows path.
            if (!typed.empty() && typed[0] == u'/') typed = orv::ToWindowsPathW(orv::WideToUtf8(typed));
            WString full = typed.empty() ? r->folder : IsAbsolute(typed) ? typed : Join(r->folder, typed);
            if (!IsFolder(full)) {
                WCHAR title[256];
                GetWindowTextW(dialog, title, 256);
                MessageBoxW(dialog, (full + u"\nThe folder does not exist.").c_str(), title, MB_OK | MB_ICONWARNING);
                return TRUE;
            }
            r->result = Normal(full);
            EndDialog(dialog, IDOK);
        } else if (id == IDCANCEL) {
            EndDialog(dialog, IDCANCEL);
        } else if (id == ORV_FILE_LIST && code == LBN_DBLCLK && SelectedItem(dialog, item, folder)) {
            BrowseTo(dialog, *r, item == u".." ? Parent(r->folder) : Join(r->folder, item));
        }
        return TRUE;
    }
    }
    return FALSE;
}

// Answers null on cancel or failure and otherwise a new item-id list, which passes to the caller
// of the public function.
LPITEMIDLIST RunFolderDialog(HWND owner, const WString& title, BFFCALLBACK callback, LPARAM data, WString& name) {
    FolderRequest r;
    r.callback = callback;
    r.data = data;
    r.title = title;
    INT_PTR answer = DialogBoxParamW(ShellModule(), MAKEINTRESOURCEW(kFolderDialog), owner, FolderDialogProc,
                                     reinterpret_cast<LPARAM>(&r));
    if (answer != IDOK || r.result.empty()) return nullptr;
    size_t slash = r.result.find_last_of(u'\\');
    // "C:\a\b" is named "b". For a root nothing follows the backslash, so the whole "C:\" is its
    // name.
    name = slash == WString::npos || slash + 1 == r.result.size() ? r.result : r.result.substr(slash + 1);
    return ILCreateFromPathW(r.result.c_str());
}

}  // namespace

BOOL GetOpenFileNameA(LPOPENFILENAMEA info) { return RunFileDialog(info, false); }
BOOL GetOpenFileNameW(LPOPENFILENAMEW info) { return RunFileDialog(info, false); }
BOOL GetSaveFileNameA(LPOPENFILENAMEA info) { return RunFileDialog(info, true); }
BOOL GetSaveFileNameW(LPOPENFILENAMEW info) { return RunFileDialog(info, true); }
DWORD CommDlgExtendedError() { return t_lastError; }

LPITEMIDLIST SHBrowseForFolderW(LPBROWSEINFOW info) {
    if (!info) return nullptr;
    WString name;
    LPITEMIDLIST list =
        RunFolderDialog(info->hwndOwner, info->lpszTitle ? info->lpszTitle : u"", info->lpfn, info->lParam, name);
    if (list && info->pszDisplayName) {
        // The record gives no size for this buffer; by the API's contract it holds MAX_PATH
        // characters, so one is kept for the terminator.
        size_t n = std::min(name.size(), static_cast<size_t>(MAX_PATH - 1));
        std::memcpy(info->pszDisplayName, name.c_str(), n * sizeof(WCHAR));
        info->pszDisplayName[n] = 0;
    }
    return list;
}

LPITEMIDLIST SHBrowseForFolderA(LPBROWSEINFOA info) {
    if (!info) return nullptr;
    WString name;
    LPITEMIDLIST list = RunFolderDialog(info->hwndOwner, info->lpszTitle ? orv::AnsiToWide(info->lpszTitle) : u"",
                                        info->lpfn, info->lParam, name);
    if (list && info->pszDisplayName) {
        std::string ansi = orv::WideToAnsi(name);
        size_t n = std::min(ansi.size(), static_cast<size_t>(MAX_PATH - 1));
        std::memcpy(info->pszDisplayName, ansi.c_str(), n);
        info->pszDisplayName[n] = 0;
    }
    return list;
}

namespace orv {
void SetShellDialogScript(ShellDialogScript script) {
    // Pairs with the copy in RunScript: a script already running works on its own copy, and the
    // new one is used from the next dialog message on. An empty script turns the mechanism off.
    std::lock_guard<std::mutex> guard(g_scriptLock);
    g_script = std::move(script);
}
}  // namespace orv
