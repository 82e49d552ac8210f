#include "ProductSettings.h"

#include <win/regbatch.h>
#include <win/wstring.h>

#include "PathFunctions.h"
#include "ProductPaths.h"

#include <string>
#include <vector>

namespace {

bool IsProductRoot(HKEY root) { return root == HKEY_CURRENT_USER || root == HKEY_LOCAL_MACHINE; }

}  // namespace

DWORD GetProductDword(HKEY root, LPCTSTR name, DWORD defaultValue) {
    if (!IsProductRoot(root)) return defaultValue;
    CRegistryKey key;
    if (!key.OpenRead(root, ORV_PRODUCT_KEY_PATH)) return defaultValue;
    return key.GetDword(name, defaultValue);
}

int GetProductString(HKEY root, LPCTSTR name, LPTSTR buffer, int size) {
    if (size < 1) return 0;
    buffer[0] = 0;
    if (!IsProductRoot(root)) return 0;
    CRegistryKey key;
    BYTE* data = nullptr;
    DWORD type = 0;
    if (!key.OpenRead(root, ORV_PRODUCT_KEY_PATH) || !key.QueryValue(name, &data, &type, nullptr)) return 0;
    if (type != REG_SZ && type != REG_EXPAND_SZ) return 0;
    LPCTSTR text = reinterpret_cast<LPCTSTR>(data);
    int length = lstrlen(text);
    if (length >= size) return 0;  // a cut value would be another one
    lstrcpyn(buffer, text, size);
    return length;
}

int GetProductStringHKLM(LPCTSTR name, LPTSTR buffer, int size) {
    return GetProductString(HKEY_LOCAL_MACHINE, name, buffer, size);
}

DWORD GetCustomSetting(LPCTSTR name, DWORD defaultValue) {
    for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
        CRegistryKey key;
        if (!key.OpenRead(root, TEXT("%s\\%s"), ORV_PRODUCT_KEY_PATH, TEXT("CustomSettings"))) continue;
        BYTE* data = nullptr;
        DWORD type = 0, size = 0;
        if (!key.QueryValue(name, &data, &type, &size)) continue;
        if (type != REG_DWORD || size < sizeof(DWORD)) return defaultValue;
        return *reinterpret_cast<const DWORD*>(data);
    }
    return defaultValue;
}

CTempFileList::CTempFileList() { Create(HKEY_CURRENT_USER, TEXT("%s\\%s"), ORV_PRODUCT_KEY_PATH, TEXT("TempFiles")); }

CTempFileList::~CTempFileList() { Close(); }

void CTempFileList::Add(LPCTSTR path, int position, BOOL readWrite, BOOL deleteFile) {
    if (!GetKey()) return;
    DWORD value = static_cast<DWORD>(position) & 0xFFFF;
    if (readWrite) value |= TEMPFILE_READ_WRITE;
    if (deleteFile) value |= TEMPFILE_DELETE;
    SetDword(path, value);
}

// A job taken off the list stays off after a power cut, so that it is never offered, and
// made, a second time.
void CTempFileList::Remove(LPCTSTR path, BOOL deleteFiles) {
    if (!GetKey() || !ValueExists(path)) return;
    if (deleteFiles && (GetDword(path, 0) & TEMPFILE_DELETE)) DeleteFileQuiet(path, TRUE);
    DeleteValue(path);
    orv::MakeRegistryDurable();
}

void CTempFileList::RemoveAll(BOOL deleteFiles) {
    if (!GetKey()) return;
    // From the last value to the first, so that deleting never skips one.
    DWORD value = 0;
    for (LPCTSTR name = LastDword(&value); name; name = PrevDword(&value)) {
        String path = name;
        if (deleteFiles && (value & TEMPFILE_DELETE)) DeleteFileQuiet(path.c_str(), TRUE);
        DeleteValue(path.c_str());
    }
    orv::MakeRegistryDurable();
}

int CTempFileList::CountExisting() {
    if (!GetKey()) return 0;
    int count = 0;
    DWORD value = 0;
    for (LPCTSTR name = LastDword(&value); name; name = PrevDword(&value))
        if (FileExists(name, FALSE)) ++count;
    return count;
}

namespace {

// A record's text: the working file and the target, parted by a character no Windows file
// name holds.
constexpr TCHAR kPlacedSeparator = '|';

// Two folder paths alike but for case and a closing backslash.
bool SamePath(LPCTSTR a, LPCTSTR b) {
    std::basic_string<TCHAR> x = a, y = b;
    for (auto* s : {&x, &y})
        while (s->size() > 3 && s->back() == '\\') s->pop_back();
    return lstrcmpi(x.c_str(), y.c_str()) == 0;
}

}  // namespace

CPlacedJobList::CPlacedJobList() { Create(HKEY_CURRENT_USER, TEXT("%s\\%s"), ORV_PRODUCT_KEY_PATH, TEXT("PlacedJobs")); }

CPlacedJobList::~CPlacedJobList() { Close(); }

void CPlacedJobList::Record(LPCTSTR jobFile, LPCTSTR working, LPCTSTR target) {
    if (!GetKey() || !jobFile || !*jobFile) return;
    String text = String(working) + kPlacedSeparator + target;
    // On the disk before the rename it tells of, which is: a start after a power cut finds
    // the PDF in place and ends its jobs instead of making it again.
    SetString(jobFile, text.c_str());
    orv::MakeRegistryDurable();
}

void CPlacedJobList::Forget(LPCTSTR jobFile) {
    if (GetKey() && jobFile && ValueExists(jobFile)) DeleteValue(jobFile);
}

int CPlacedJobList::EndPlacedJobs() {
    if (!GetKey()) return 0;
    struct Placed {
        String job, working, target;
    };
    std::vector<Placed> records;
    LPCTSTR text = nullptr;
    for (LPCTSTR name = FirstString(&text); name; name = NextString(&text)) {
        const String value = text ? text : TEXT("");
        const size_t cut = value.find(kPlacedSeparator);
        records.push_back({name, cut == String::npos ? String() : value.substr(0, cut),
                           cut == String::npos ? String() : value.substr(cut + 1)});
    }
    int ended = 0;
    CTempFileList list;
    for (const Placed& record : records) {
        if (!record.working.empty() && FileExists(record.working.c_str(), FALSE)) {
            // Opened without sharing: a working file its writer holds means the writer runs.
            HANDLE file = CreateFile(record.working.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                     FILE_ATTRIBUTE_NORMAL, nullptr);
            if (file == INVALID_HANDLE_VALUE) continue;
            CloseHandle(file);
        } else if (!record.target.empty() && FileExists(record.target.c_str(), FALSE) &&
                   FileExists(record.job.c_str(), FALSE)) {
            // A job file held open is read by the document window whose PDF that is, which
            // runs: it ends the job itself, and the record stays for a kill before then.
            HANDLE job = CreateFile(record.job.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
            if (job == INVALID_HANDLE_VALUE) continue;
            CloseHandle(job);
            // The rename came: the PDF is whole under its name, and the job is done. Its
            // record stays until the deletion is on the disk: a job that a power cut brings
            // back is then ended by the next start again, never made twice.
            if (DeleteFileQuiet(record.job.c_str(), TRUE)) {
                if (!FlushFolderOfFile(record.job.c_str())) continue;
                list.Remove(record.job.c_str(), FALSE);
                ++ended;
            }
        }
        DeleteValue(record.job.c_str());
    }
    return ended;
}

int EndKilledConversions() {
    const int ended = CPlacedJobList().EndPlacedJobs();
    // The temporary folder, where jobs wait, is no auto-save folder to clear, even where
    // the user named it so.
    TCHAR folder[MAX_PATH] = {}, temp[MAX_PATH] = {};
    const DWORD n = GetTempPath(MAX_PATH, temp);
    if (GetUserAutoSaveDir(folder) && n > 0 && n < MAX_PATH && !SamePath(folder, temp)) RemoveLeftWorkingFiles(folder);
    return ended;
}
