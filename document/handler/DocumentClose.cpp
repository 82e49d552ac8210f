// Closing the document window: the settings stored, and the PDF kept as an auto-saved
// document within the user's limits, or deleted when the user keeps none. A PDF that cannot
// be auto-saved is told to the caller, which keeps the document's jobs.
#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "ErrorReport.h"
#include "Help.h"
#include "NumberText.h"
#include "PathFunctions.h"
#include "PdfFile.h"
#include "PdfPropSheet.h"
#include "PreviewTab.h"
#include "ProductIdentity.h"
#include "ProductPaths.h"
#include "RegistryKey.h"
#include "StringIds.h"

namespace {

// The files the system auto-saved, kept in the user's key with the size and time of
// writing each had then: trimming the folder deletes only such a file that is still as
// the auto-save left it, never a document the user (or anyone) wrote there since.
const char kAutoSavedValue[] = "AutoSavedFiles";

struct AutoSaved {
    std::string path;
    ULONGLONG size = 0, written = 0;
    bool operator==(const AutoSaved& other) const { return size == other.size && written == other.written; }
};

// The file as it is now; false when it is not there.
bool Identify(const std::string& path, AutoSaved& out) {
    WIN32_FIND_DATAA data{};
    HANDLE find = FindFirstFileA(path.c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) return false;
    FindClose(find);
    out.path = path;
    out.size = ULONGLONG{data.nFileSizeHigh} << 32 | data.nFileSizeLow;
    out.written = ULONGLONG{data.ftLastWriteTime.dwHighDateTime} << 32 | data.ftLastWriteTime.dwLowDateTime;
    return true;
}

// Entries "path*size*written", separated by "|" (neither character is in a path). An
// entry without its size and time (written by an earlier version) cannot be told from a
// file the user put there, and is forgotten.
std::vector<AutoSaved> ReadAutoSaved() {
    CUserProductKey user(0);
    const std::string text = user.GetStringDefault(kAutoSavedValue, "");
    std::vector<AutoSaved> files;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('|', start);
        if (end == std::string::npos) end = text.size();
        const std::string entry = text.substr(start, end - start);
        start = end + 1;
        const size_t first = entry.find('*'), second = first == std::string::npos ? first : entry.find('*', first + 1);
        if (first == 0 || second == std::string::npos) continue;
        AutoSaved file;
        file.path = entry.substr(0, first);
        file.size = std::strtoull(entry.c_str() + first + 1, nullptr, 10);
        file.written = std::strtoull(entry.c_str() + second + 1, nullptr, 10);
        files.push_back(file);
    }
    return files;
}

void WriteAutoSaved(const std::vector<AutoSaved>& files) {
    std::string text;
    for (const AutoSaved& file : files)
        text += (text.empty() ? "" : "|") + file.path + "*" + std::to_string(file.size) + "*" + std::to_string(file.written);
    CUserProductKey user(1);
    if (text.empty()) user.DeleteValue(kAutoSavedValue);
    else user.SetString(kAutoSavedValue, text.c_str());
}

// Deletes the oldest auto-saved PDFs of the folder until at most `keep` remain; entries
// whose files are gone or were written since are forgotten.
void TrimAutoSaved(const char* folder, DWORD keep) {
    constexpr ULONGLONG kOtherFolder = ~ULONGLONG{0};
    std::vector<std::pair<ULONGLONG, AutoSaved>> present;
    for (const AutoSaved& known : ReadAutoSaved()) {
        AutoSaved now;
        char dir[MAX_PATH] = {};
        if (!Identify(known.path, now) || !(now == known) || !GetDirectoryOf(known.path.c_str(), dir)) continue;
        // Another folder's: kept, not counted.
        present.emplace_back(lstrcmpiA(dir, folder) != 0 ? kOtherFolder : known.written, known);
    }
    std::stable_sort(present.begin(), present.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    size_t counted = 0;
    for (const auto& entry : present) counted += entry.first != kOtherFolder;
    std::vector<AutoSaved> kept;
    for (const auto& entry : present) {
        if (entry.first != kOtherFolder && counted > keep) {
            if (DeleteFileQuiet(entry.second.path.c_str(), TRUE)) {
                --counted;
                continue;
            }
        }
        kept.push_back(entry.second);
    }
    WriteAutoSaved(kept);
}

void RememberAutoSaved(const std::string& path) {
    AutoSaved file;
    if (!Identify(path, file)) return;
    std::vector<AutoSaved> files = ReadAutoSaved();
    files.erase(std::remove_if(files.begin(), files.end(),
                               [&](const AutoSaved& known) { return lstrcmpiA(known.path.c_str(), path.c_str()) == 0; }),
                files.end());
    files.push_back(file);
    WriteAutoSaved(files);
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

BOOL CPdfPropSheet::ClosingSaves() {
    if (outputState_ == OUTPUT_SAVED) return FALSE;
    if (settingsTab_.HasWindow()) settingsTab_.TakeControls();
    return settingsTab_.Values().AutoSaveSessions != 0 && jobs_.GetNumJobs(FALSE) != 0;
}

void CPdfPropSheet::AutoSaveOnClose() {
    closeFailure_.clear();
    // A PDF the user saved is theirs: closing never deletes nor trims it.
    if (outputState_ == OUTPUT_SAVED) return;
    if (settingsTab_.HasWindow()) settingsTab_.TakeControls();
    const DWORD keep = settingsTab_.Values().AutoSaveSessions;
    if (keep == 0 || jobs_.GetNumJobs(FALSE) == 0) {
        // Auto-save is off, or the user deleted every page: no PDF is kept. Nothing is
        // waited for and no file is trimmed.
        CancelConversion(TRUE);
        return;
    }
    // Without an auto-save folder it can use, the conversion writes into the temporary
    // folder, where the PDF stays and the user is told to find it; nothing is trimmed there.
    char folder[MAX_PATH] = {};
    const bool inFolder = GetUserAutoSaveDir(folder) != FALSE;
    if (inFolder) TrimAutoSaved(folder, keep);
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
    if (!converted) {
        // No PDF is in place (the folder is full, say, or the user stopped the wait): the
        // jobs are kept, and the one who closes is told why.
        closeFailure_ = GetErrorText();
        return;
    }
    if (!inFolder) return;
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
