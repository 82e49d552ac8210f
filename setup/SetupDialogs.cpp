#include "SetupDialogs.h"

#include <fstream>
#include <sstream>

#include "ErrorReport.h"
#include "ProductIdentity.h"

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

INT_PTR CALLBACK VersionChoiceProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* versions = reinterpret_cast<InstalledVersions*>(GetWindowLongPtrA(dialog, DWLP_USER));
    switch (message) {
    case WM_INITDIALOG: {
        SetWindowLongPtrA(dialog, DWLP_USER, lParam);
        versions = reinterpret_cast<InstalledVersions*>(lParam);
        BOOL focusMoved = FALSE;
        for (int index : {1, 0}) {
            if (!versions->Has(index)) continue;
            HWND box = GetDlgItem(dialog, kFirstVersionBox + index);
            SetWindowTextA(box, versions->text[index].c_str());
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

// interim: the platform has no rich-edit control yet, so the agreement is shown as plain
// text: control words and groups of the RTF are left out, paragraphs kept.
std::string PlainTextOfRtf(const std::string& rtf) {
    std::string out;
    int skipDepth = 0, depth = 0;
    for (size_t i = 0; i < rtf.size(); ++i) {
        char c = rtf[i];
        if (c == '{') {
            ++depth;
            if (i + 2 < rtf.size() && rtf[i + 1] == '\\' && rtf[i + 2] == '*' && !skipDepth) skipDepth = depth;
        } else if (c == '}') {
            if (skipDepth == depth) skipDepth = 0;
            --depth;
        } else if (c == '\\') {
            size_t j = i + 1;
            if (j < rtf.size() && !isalpha(static_cast<unsigned char>(rtf[j]))) {
                if (!skipDepth && (rtf[j] == '\\' || rtf[j] == '{' || rtf[j] == '}')) out += rtf[j];
                i = j;
                continue;
            }
            while (j < rtf.size() && isalpha(static_cast<unsigned char>(rtf[j]))) ++j;
            std::string word = rtf.substr(i + 1, j - i - 1);
            while (j < rtf.size() && (isdigit(static_cast<unsigned char>(rtf[j])) || rtf[j] == '-')) ++j;
            if (j < rtf.size() && rtf[j] == ' ') ++j;
            if (!skipDepth && (word == "par" || word == "line")) out += "\r\n";
            if (word == "fonttbl" || word == "colortbl" || word == "stylesheet" || word == "info") skipDepth = depth;
            i = j - 1;
        } else if (c != '\r' && c != '\n' && !skipDepth && depth > 0) {
            out += c;
        }
    }
    return out;
}

struct LicenseData {
    std::string text;
};

INT_PTR CALLBACK LicenseProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_INITDIALOG: {
        auto* data = reinterpret_cast<LicenseData*>(lParam);
        char format[256] = {}, title[512] = {};
        GetWindowTextA(dialog, format, sizeof format);
        std::snprintf(title, sizeof title, format, Identity().appTitleFull);
        SetWindowTextA(dialog, title);
        HWND text = GetDlgItem(dialog, kLicenseText);
        SetWindowTextA(text, data->text.c_str());
        SetFocus(text);
        MessageBeep(MB_OK);
        return FALSE;
    }
    case WM_COMMAND:
        if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) {
            EndDialog(dialog, LOWORD(wParam));
            return TRUE;
        }
        return FALSE;
    }
    return FALSE;
}

}  // namespace

BOOL ShowVersionChoice(HWND owner, InstalledVersions& versions) {
    MessageBeep(MB_OK);
    return DialogBoxParamA(GetResourceInstance(), MAKEINTRESOURCEA(kVersionChoiceDialog), owner, VersionChoiceProc,
                           reinterpret_cast<LPARAM>(&versions)) == IDOK;
}

BOOL ShowLicenseText(HWND owner, const std::string& path) {
    if (!FileThere(path)) return TRUE;
    std::string native;
    if (!orv::ToNativePath(path, native)) return TRUE;
    std::ifstream in(native, std::ios::binary);
    if (!in) {
        SetupError(10021, {path, SystemErrorText(ERROR_FILE_NOT_FOUND)});
        return FALSE;
    }
    std::stringstream content;
    content << in.rdbuf();
    LicenseData data{PlainTextOfRtf(content.str())};
    return DialogBoxParamA(GetResourceInstance(), MAKEINTRESOURCEA(kLicenseDialog), owner, LicenseProc,
                           reinterpret_cast<LPARAM>(&data)) == IDOK;
}
