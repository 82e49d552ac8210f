// Closing the document window: the settings stored, and the PDF kept as an auto-saved
// document within the user's limits, or deleted.
#include <algorithm>
#include <string>
#include <vector>

#include "ErrorReport.h"
#include "Help.h"
#include "PathFunctions.h"
#include "PdfFile.h"
#include "PdfPropSheet.h"
#include "PreviewTab.h"
#include "ProductIdentity.h"
#include "ProductPaths.h"
#include "RegistryKey.h"
#include "TextUtil.h"

#define IDS_DOC_KEEP_LARGE 10256

namespace {

// The files the system auto-saved, kept in the user's key: trimming the folder deletes
// only these, never a document the user saved there.
const char kAutoSavedValue[] = "AutoSavedFiles";

std::vector<std::string> ReadAutoSaved() {
    CUserProductKey user(0);
    const std::string text = user.GetStringDefault(kAutoSavedValue, "");
    std::vector<std::string> paths;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('|', start);
        if (end == std::string::npos) end = text.size();
        if (end > start) paths.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return paths;
}

void WriteAutoSaved(const std::vector<std::string>& paths) {
    std::string text;
    for (const std::string& path : paths) text += (text.empty() ? "" : "|") + path;
    CUserProductKey user(1);
    if (text.empty()) user.DeleteValue(kAutoSavedValue);
    else user.SetString(kAutoSavedValue, text.c_str());
}

ULONGLONG LastWriteOf(const std::string& path) {
    WIN32_FIND_DATAA data{};
    HANDLE find = FindFirstFileA(path.c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) return 0;
    FindClose(find);
    return ULONGLONG{data.ftLastWriteTime.dwHighDateTime} << 32 | data.ftLastWriteTime.dwLowDateTime;
}

// Deletes the oldest auto-saved PDFs of the folder until at most `keep` remain; entries
// whose files are gone are forgotten.
void TrimAutoSaved(const char* folder, DWORD keep) {
    std::vector<std::pair<ULONGLONG, std::string>> present;
    for (const std::string& path : ReadAutoSaved()) {
        char dir[MAX_PATH] = {};
        if (!FileExists(path.c_str(), FALSE) || !GetDirectoryOf(path.c_str(), dir)) continue;
        if (lstrcmpiA(dir, folder) != 0) {
            present.emplace_back(~ULONGLONG{0}, path);  // another folder's: kept, not counted
            continue;
        }
        present.emplace_back(LastWriteOf(path), path);
    }
    std::stable_sort(present.begin(), present.end());
    size_t counted = 0;
    for (const auto& entry : present) counted += entry.first != ~ULONGLONG{0};
    std::vector<std::string> kept;
    for (const auto& entry : present) {
        if (entry.first != ~ULONGLONG{0} && counted > keep) {
            if (DeleteFileQuiet(entry.second.c_str(), TRUE)) {
                --counted;
                continue;
            }
        }
        kept.push_back(entry.second);
    }
    WriteAutoSaved(kept);
}

void RememberAutoSaved(const std::string& path) {
    std::vector<std::string> paths = ReadAutoSaved();
    for (const std::string& known : paths)
        if (lstrcmpiA(known.c_str(), path.c_str()) == 0) return;
    paths.push_back(path);
    WriteAutoSaved(paths);
}

}  // namespace

void CPdfPropSheet::RunCloseSteps() {
    if (previewTab_) previewTab_->StopRedraw();
    DeleteSharedHtmlHelp();
    if (settingsTab_.HasWindow()) settingsTab_.TakeControls();
    if (settingsTab_.Values().SaveSettingsOnClose) SaveTabSettings(FALSE);
    else settingsTab_.SaveSettings();
    AutoSaveOnClose();
}

void CPdfPropSheet::AutoSaveOnClose() {
    // A PDF the user saved is theirs: closing never deletes nor trims it.
    if (outputState_ == OUTPUT_SAVED) return;
    char folder[MAX_PATH] = {};
    if (!GetUserAutoSaveDir(folder)) {
        CancelConversion(TRUE);
        return;
    }
    if (settingsTab_.HasWindow()) settingsTab_.TakeControls();
    const DWORD keep = settingsTab_.Values().AutoSaveSessions;
    if (keep == 0) {
        // Auto-save is off: nothing is waited for and no file is trimmed.
        CancelConversion(TRUE);
        return;
    }
    TrimAutoSaved(folder, keep);
    // Unattended only while the auto-save waits: the writer asks nothing and the
    // passwords are not asked to be confirmed then, and only then.
    BOOL converted;
    {
        const int saved = g_unattended;
        const BOOL savedPrompts = CPdfFile::VersionPromptsSuppressed;
        g_unattended = 1;
        CPdfFile::VersionPromptsSuppressed = TRUE;  // the version the user set is kept
        converted = WaitForConversion(nullptr);
        CPdfFile::VersionPromptsSuppressed = savedPrompts;
        g_unattended = saved;
    }
    if (!converted) return;
    ULONGLONG size = 0;
    const ULONGLONG limit = settingsTab_.Values().GetAutoSaveMaxBytes();
    if (FileExists(outputPath_.c_str(), FALSE) && GetFileSizeOf(outputPath_.c_str(), &size) && size >= limit) {
        const CString sizeText = FormatByteSizeString(size);
        if (QuestionBoxId(IDS_DOC_KEEP_LARGE, sizeText.GetString(), Identity().appTitle) != IDYES) {
            CancelConversion(TRUE);
            return;
        }
    }
    char dir[MAX_PATH] = {};
    if (GetDirectoryOf(outputPath_.c_str(), dir) && lstrcmpiA(dir, folder) == 0) RememberAutoSaved(outputPath_);
    TrimAutoSaved(folder, keep);
}
