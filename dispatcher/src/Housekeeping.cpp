#include "Housekeeping.h"

#include <strings.h>

#include <algorithm>

#include "ErrorReport.h"
#include "Identity.h"
#include "Installation.h"
#include "PathFunctions.h"
#include "ProductIdentity.h"
#include "ProductSettings.h"
#include "RegistryKey.h"

namespace {

std::string WithoutTrailingSlash(std::string path) {
    if (!path.empty() && path.back() == '\\') path.pop_back();
    return path;
}

// Closes a key of pending operations, deleting it when nothing is left in it.
void CloseEmptied(CRegistryKey& key, LPCSTR name) {
    bool empty = key.RefreshInfo() && key.IsEmpty();
    key.Close();
    if (!empty) return;
    CRegistryKey parent;
    if (parent.OpenWrite(HKEY_LOCAL_MACHINE, "%s", ORV_PRODUCT_KEY_PATH)) RegDeleteKeyA(parent.GetKey(), name);
}

}  // namespace

void DoPendingFileOperations() {
    CRegistryKey deletes;
    if (deletes.OpenWrite(HKEY_LOCAL_MACHINE, "%s\\Delete", ORV_PRODUCT_KEY_PATH)) {
        LPCSTR text = nullptr;
        std::vector<std::pair<std::string, std::string>> values;
        for (LPCSTR name = deletes.FirstString(&text); name; name = deletes.NextString(&text))
            values.emplace_back(name, text ? text : "");
        for (const auto& [name, path] : values) {
            bool done;
            if (strncasecmp(name.c_str(), "IfEmptyDir", 10) == 0) {
                RemoveDirectoryA(WithoutTrailingSlash(path).c_str());
                done = true;
            } else if (strncasecmp(name.c_str(), "Dir", 3) == 0) {
                std::string folder = WithoutTrailingSlash(path);
                DeleteDirectoryTree(folder.c_str(), TRUE);
                done = !IsDirectory(folder.c_str());
            } else {
                DeleteFileQuiet(path.c_str(), TRUE);
                done = !FileExists(path.c_str(), FALSE);
            }
            if (done) deletes.DeleteValue(name.c_str());
        }
        CloseEmptied(deletes, "Delete");
    }
    CRegistryKey renames;
    if (renames.OpenWrite(HKEY_LOCAL_MACHINE, "%s\\Rename", ORV_PRODUCT_KEY_PATH)) {
        LPCSTR text = nullptr;
        std::vector<std::pair<std::string, std::string>> values;
        for (LPCSTR name = renames.FirstString(&text); name; name = renames.NextString(&text))
            values.emplace_back(name, text ? text : "");
        for (const auto& [source, target] : values) {
            // The target is replaced in one step, so a failed move loses neither file; the
            // value then stays for the next start.
            bool keep = false;
            if (FileExists(source.c_str(), FALSE))
                keep = !MoveFileExA(source.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING);
            if (!keep) renames.DeleteValue(source.c_str());
        }
        CloseEmptied(renames, "Rename");
    }
}

bool CheckServerVersion(std::string&) {
    // interim: network printers of print servers are not offered by the spooler stand-in,
    // so no server holds another build.
    return true;
}

bool HasOldJobs() {
    CTempFileList list;
    return list.CountExisting() > 0;
}

std::vector<OldJob> RecoverOldJobs() {
    std::vector<OldJob> jobs;
    CTempFileList list;
    if (list.CountExisting() == 0) return jobs;
    if (QuestionBoxId(IDS_DISP_OLD_JOBS, Identity().appTitle) != IDYES) {
        list.RemoveAll(TRUE);
        return jobs;
    }
    DWORD flags = 0;
    for (LPCSTR name = list.FirstDword(&flags); name; name = list.NextDword(&flags))
        if (FileExists(name, FALSE)) jobs.push_back({name, flags});
    // Print order is the order number in the low 16 bits; the flags above it do not sort.
    std::stable_sort(jobs.begin(), jobs.end(),
                     [](const OldJob& a, const OldJob& b) { return (a.flags & 0xFFFF) < (b.flags & 0xFFFF); });
    list.RemoveAll(FALSE);
    return jobs;
}

void Recalc(bool machine, bool user) {
    // interim: the machine and user installation marks only; the shortcut and printer
    // parts of the migration follow.
    if (machine && IsUserAdmin() == 1) {
        CRegistryKey key;
        if (key.Create(HKEY_LOCAL_MACHINE, "%s", ORV_PRODUCT_KEY_PATH)) {
            DWORD version = key.GetDword("Version", 0);
            if (version != 0 && version != 512) key.DeleteValue("Version");
            if (key.GetDword("Version", 0) <= 274) CVtInstallation::InstallMachineSettings();
        }
    }
    if (user) {
        CRegistryKey key;
        if (key.Create(HKEY_CURRENT_USER, "%s", ORV_PRODUCT_KEY_PATH)) {
            DWORD version = key.GetDword("Version", 0);
            if (version != 0 && version != 512) key.DeleteValue("Installed");
            if (static_cast<LONG>(key.GetDword("Installed", 0)) <= 0) {
                key.SetDword("Installed", 1);
                key.SetDword("Version", 512);
            }
            CVtInstallation::InitUserFolders();
            key.SetDword("CheckServer", 1);
        }
    }
}
