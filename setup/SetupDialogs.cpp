#include "SetupDialogs.h"

#include <win/error.h>
#include <win/file.h>
#include <win/richedit.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "ErrorReport.h"
#include "ProductIdentity.h"
#include "StringIds.h"

namespace {

constexpr int kVersionChoiceDialog = 33;
constexpr int kLicenseDialog = 34;
constexpr int kFirstVersionBox = 89;
constexpr int kLicenseText = 320;

void UpdateOk(HWND dialog) {
    bool any = IsDlgButtonChecked(dialog, kFirstVersionBox) == BST_CHECKED ||
               IsDlgButtonChecked(dialog, kFirstVersionBox + 1) == BST_CHECKED;
    EnableWindow(GetDlgItem(dialog, IDOK), any);
}

// The text of a version's check box: the version found, its letter the number of its
// generation where the text shows it ("version &2.0"), as the template's own texts have it.
std::string VersionBoxText(const std::string& found, int index) {
    std::string text;
    for (char c : found) text += c == '&' ? std::string("&&") : std::string(1, c);
    const size_t digit = text.find(static_cast<char>('1' + index));
    if (digit != std::string::npos) text.insert(digit, "&");
    return text;
}

INT_PTR CALLBACK VersionChoiceProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* versions = reinterpret_cast<CInstalledVersions*>(GetWindowLongPtrA(dialog, DWLP_USER));
    switch (message) {
    case WM_INITDIALOG: {
        SetWindowLongPtrA(dialog, DWLP_USER, lParam);
        versions = reinterpret_cast<CInstalledVersions*>(lParam);
        BOOL focusMoved = FALSE;
        for (int index : {1, 0}) {
            if (!versions->Has(index)) continue;
            HWND box = GetDlgItem(dialog, kFirstVersionBox + index);
            SetWindowTextA(box, VersionBoxText(versions->text[index], index).c_str());
            EnableWindow(box, TRUE);
            SetFocus(box);
            focusMoved = TRUE;
        }
        UpdateOk(dialog);
        return !focusMoved;
    }
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case IDOK:
            for (int index : {0, 1}) {
                HWND box = GetDlgItem(dialog, kFirstVersionBox + index);
                if (IsWindowEnabled(box))
                    versions->chosen[index] = IsDlgButtonChecked(dialog, kFirstVersionBox + index) == BST_CHECKED;
            }
            EndDialog(dialog, IDOK);
            return TRUE;
        case IDCANCEL: EndDialog(dialog, IDCANCEL); return TRUE;
        default: UpdateOk(dialog); return TRUE;
        }
    }
    return FALSE;
}

// The agreement as the file holds it (RTF), handed to the rich edit control piece by piece.
struct LicenseData {
    std::string rtf;
    size_t read = 0;
};

DWORD CALLBACK StreamLicense(DWORD_PTR cookie, LPBYTE buffer, LONG size, LONG* done) {
    auto* data = reinterpret_cast<LicenseData*>(cookie);
    size_t n = std::min(static_cast<size_t>(std::max<LONG>(size, 0)), data->rtf.size() - data->read);
    std::memcpy(buffer, data->rtf.data() + data->read, n);
    data->read += n;
    *done = static_cast<LONG>(n);
    return 0;
}

INT_PTR CALLBACK LicenseProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_INITDIALOG: {
        auto* data = reinterpret_cast<LicenseData*>(lParam);
        char format[256] = {}, title[512] = {};
        GetWindowTextA(dialog, format, sizeof format);
        std::snprintf(title, sizeof title, format, Identity().appTitleFull);
        SetWindowTextA(dialog, title);
        HWND text = GetDlgItem(dialog, kLicenseText);
        EDITSTREAM stream{reinterpret_cast<DWORD_PTR>(data), 0, StreamLicense};
        SendMessageA(text, EM_STREAMIN, SF_RTF, reinterpret_cast<LPARAM>(&stream));
        SetFocus(text);
        MessageBeep(MB_OK);
        return FALSE;
    }
    case WM_MOUSEWHEEL:
        // The wheel goes to the focus: while a button holds it, the agreement still scrolls.
        SendMessageA(GetDlgItem(dialog, kLicenseText), WM_MOUSEWHEEL, wParam, lParam);
        SetWindowLongPtrA(dialog, DWLP_MSGRESULT, 0);
        return TRUE;
    case WM_COMMAND:
        if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) {
            EndDialog(dialog, LOWORD(wParam));
            return TRUE;
        }
        return FALSE;
    }
    return FALSE;
}

// A dialog waits for its user's answer, and without a display nobody can give one: the
// headless back end would wait for ever. Such a dialog is declined at once, and the user at
// the terminal is told why and how to run without questions. (Message boxes need no such
// care: headless they take their default button.)
bool DisplayForDialog(const char* dialog, const char* withoutQuestions) {
    if (orv::UsingX11()) return true;
    std::fprintf(stderr, "orvinst2: %s needs a display (DISPLAY) to be answered, so it was declined; %s\n", dialog,
                 withoutQuestions);
    return false;
}

}  // namespace

BOOL CInstalledVersions::ShowDialog(HWND owner) {
    if (!DisplayForDialog("the choice of the versions to remove",
                          "\"orvinst2 /uninstall /quiet\" removes them without questions"))
        return FALSE;
    MessageBeep(MB_OK);
    return DialogBoxParamA(GetResourceInstance(), MAKEINTRESOURCEA(kVersionChoiceDialog), owner, VersionChoiceProc,
                           reinterpret_cast<LPARAM>(this)) == IDOK;
}

BOOL ShowLicenseText(HWND owner, const std::string& path) {
    if (!FileThere(path)) return TRUE;
    std::string native;
    if (!orv::ToNativePath(path, native)) return TRUE;
    std::ifstream in(native, std::ios::binary);
    if (!in) {
        SetupError(IDS_FILE_OPEN_FAILED, {path, SystemErrorText(ERROR_FILE_NOT_FOUND)});
        return FALSE;
    }
    std::stringstream content;
    content << in.rdbuf();
    LicenseData data{content.str()};
    if (!DisplayForDialog("the licence agreement", "\"orvinst2 /quiet\" installs without questions")) return FALSE;
    return DialogBoxParamA(GetResourceInstance(), MAKEINTRESOURCEA(kLicenseDialog), owner, LicenseProc,
                           reinterpret_cast<LPARAM>(&data)) == IDOK;
}
