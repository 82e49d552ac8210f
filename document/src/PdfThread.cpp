#include "PdfThread.h"

#include <win/codepage.h>
#include <win/file.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

#include "PathFunctions.h"
#include "ProductPaths.h"
#include "ProductSettings.h"
#include "TitleUtil.h"

namespace {

// Every thread's record has names of its own: two document windows of one process (for
// two printers) each convert with their own thread and must not read each other's state.
std::atomic<unsigned> g_serial{0};

int ToRecord(DWORD value) { return static_cast<int>(std::min<DWORD>(value, INT_MAX)); }

// Takes a record's lock for the life of the scope.
class StatusLock {
public:
    explicit StatusLock(CSharedCounter& counter) : counter_(counter), held_(counter.Lock() != 0) {}
    ~StatusLock() {
        if (held_) counter_.Unlock();
    }
    bool Held() const { return held_; }

private:
    CSharedCounter& counter_;
    bool held_;
};

}  // namespace

int PdfConvStatus::Percent() const {
    if (bytesTotal <= 0 || bytesDone <= 0) return 0;
    return static_cast<int>(std::min<int64_t>(int64_t{bytesDone} * 100 / bytesTotal, 100));
}

namespace {

// Room kept in a name for the number that makes it unique ("_99999").
constexpr int kUniqueSuffixRoom = 6;
// The longest name a native folder holds, in bytes of its UTF-8 spelling.
constexpr int kNativeNameMax = 255;

int Utf8Length(LPCSTR text, int length) {
    if (length <= 0) return 0;
    WCHAR wide[MAX_PATH];
    int units = MultiByteToWideChar(CP_ACP, 0, text, length, wide, MAX_PATH);
    return units > 0 ? WideCharToMultiByte(CP_UTF8, 0, wide, units, nullptr, 0, nullptr, nullptr) : length * 3;
}

// Cuts the name (never inside a character) so that with ".pdf" and a unique number it
// fits both the path limit after the folder and the native limit of one name.
bool FitName(LPSTR name, size_t folderLength) {
    const int extra = kUniqueSuffixRoom + 4;  // "_99999" ".pdf"
    const int room = MAX_PATH - 1 - static_cast<int>(folderLength) - 1 - extra;
    if (room <= 0) return false;
    LPSTR end = name;
    for (LPSTR next = CharNextA(end); *end; end = next, next = CharNextA(next)) {
        const int length = static_cast<int>(next - name);
        if (length > room || Utf8Length(name, length) + extra > kNativeNameMax) break;
    }
    *end = 0;
    return name[0] != 0;
}

// The highest number a name made from a title takes ("_99999").
constexpr int kLastUniqueNumber = 99999;

// Whether an entry of any kind holds the name: a symbolic link, dangling or not, holds its
// own, since a rename that never replaces a file could not take its place either. 1 taken,
// 0 free, -1 with the last error when the name cannot be looked up.
int NameTaken(const std::string& path) {
    std::string native;
    if (!orv::ToNativePath(path, native)) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return -1;
    }
    struct stat st;
    if (lstat(native.c_str(), &st) == 0) return 1;
    if (errno == ENOENT) return 0;
    SetLastError(errno == ENAMETOOLONG ? ERROR_FILENAME_EXCED_RANGE : ERROR_ACCESS_DENIED);
    return -1;
}

// A free one of "name.pdf", "name_1.pdf", ... "name_99999.pdf", found in a bounded number of
// lookups however full the folder is: the numbers double until one is free, and the step
// from a taken number to a free one is then halved down. A gap a deleted file left in an
// earlier run of numbers is passed over; a new PDF takes a number after its elders.
// Claimed (created) when asked: a name another writer took meanwhile makes it look again.
bool FreeName(LPSTR path, BOOL claim) {
    char folder[MAX_PATH];
    if (!GetDirectoryOf(path, folder) || !IsDirectory(folder)) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return false;
    }
    const std::string first = path, base(static_cast<LPCSTR>(path), FindExtension(path));
    const std::string extension = FindExtension(path);
    auto nameOf = [&](int n) { return n == 0 ? first : base + "_" + std::to_string(n) + extension; };
    if (nameOf(kLastUniqueNumber).size() >= MAX_PATH) {
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return false;
    }
    for (int attempt = 0; attempt < 100; ++attempt) {
        int taken = NameTaken(first);
        if (taken < 0) return false;
        int low = 0, high = 0;  // low: a number taken; high: a number free
        if (taken) {
            for (high = 1;; low = high, high = std::min(high * 2, kLastUniqueNumber)) {
                if ((taken = NameTaken(nameOf(high))) < 0) return false;
                if (!taken) break;
                if (high == kLastUniqueNumber) {
                    SetLastError(ERROR_FILENAME_EXCED_RANGE);
                    return false;
                }
            }
            while (high - low > 1) {
                const int middle = low + (high - low) / 2;
                if ((taken = NameTaken(nameOf(middle))) < 0) return false;
                (taken ? low : high) = middle;
            }
        }
        const std::string found = nameOf(high);
        if (claim) {
            HANDLE file =
                CreateFileA(found.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
            if (file == INVALID_HANDLE_VALUE) {
                if (GetLastError() == ERROR_FILE_EXISTS || GetLastError() == ERROR_ALREADY_EXISTS) continue;
                return false;
            }
            CloseHandle(file);
        }
        lstrcpynA(path, found.c_str(), MAX_PATH);
        return true;
    }
    SetLastError(ERROR_FILE_EXISTS);
    return false;
}

// A path as the user's file manager shows it.
std::string NativeText(LPCSTR path) {
    std::string native;
    return orv::ToNativePath(std::string(path), native) ? native : std::string(path);
}

}  // namespace

namespace {

// A free name made from the title in the folder.
int NameInFolder(LPCSTR folder, LPCSTR title, LPSTR output, BOOL claim) {
    output[0] = 0;
    char name[MAX_PATH];
    MakeFileNameFromTitle(title ? title : "", name);
    if (!FitName(name, std::strlen(folder))) {
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return 0;
    }
    std::strcat(name, ".pdf");
    if (!JoinPath(folder, name, output) || !FreeName(output, claim)) {
        output[0] = 0;
        return 0;
    }
    return static_cast<int>(std::strlen(output));
}

}  // namespace

int DefaultOutputPath(LPCSTR title, LPSTR output, BOOL claim) {
    output[0] = 0;
    char folder[MAX_PATH] = {};
    if (!GetUserAutoSaveDir(folder)) {
        const DWORD n = GetTempPathA(MAX_PATH, folder);
        if (n == 0 || n >= MAX_PATH) return 0;
    }
    return NameInFolder(folder, title, output, claim);
}

int ResolveOutputPath(LPCSTR requested, LPCSTR title, LPSTR output, BOOL claim) {
    std::string refused;
    if (!requested || !*requested || !UsableOutputFile(requested, refused))
        return DefaultOutputPath(title, output, claim);
    lstrcpynA(output, requested, MAX_PATH);
    return static_cast<int>(std::strlen(output));
}

BOOL MoveIntoFreeName(LPCSTR finished, LPCSTR title, LPSTR target, const std::function<void(LPCSTR)>& beforeRename,
                      int folderFd) {
    // Each try that finds its name taken looks for the next free one: another writer may
    // take names as fast, but never makes this one replace a file.
    for (int attempt = 0; attempt < 100; ++attempt) {
        if (beforeRename) beforeRename(target);
        if (folderFd >= 0 ? MoveWorkingFileAt(folderFd, finished, target, FALSE)
                          : MoveFileExA(finished, target, MOVEFILE_WRITE_THROUGH))
            return TRUE;
        if (GetLastError() != ERROR_ALREADY_EXISTS) return FALSE;
        // In the folder opened the next name is of that folder, whatever the settings say now.
        char folder[MAX_PATH] = {};
        if (folderFd >= 0 ? !GetDirectoryOf(target, folder) || !NameInFolder(folder, title, target, FALSE)
                          : !DefaultOutputPath(title, target, FALSE))
            return FALSE;
    }
    return FALSE;
}

CDocumentFolder::CDocumentFolder(LPCSTR folder, std::string& why) : fd_(OpenDocumentFolder(folder, why)) {}

CDocumentFolder::~CDocumentFolder() {
    if (fd_ >= 0) close(fd_);
}

CPdfThread::CPdfThread(const std::vector<PdfConvJob>& jobs, LPCSTR requested, const PdfDocSettings* settings,
                       const PdfLinkStyle* linkStyle, LPCSTR printerName)
    : jobs_(jobs), converter_(printerName ? printerName : "") {
    char path[MAX_PATH] = {};
    const CString title = settings ? settings->Title : CString();
    title_ = title;
    // The PDF is written beside its name and moved into place whole, so the name never
    // holds half a document or an empty one, also when the process ends midway. The file
    // it is written into is made at once: while it exists the conversion has its output.
    if (ResolveOutputPath(requested, title, path, FALSE)) {
        output_ = path;
        named_ = requested && *requested && lstrcmpiA(path, requested) == 0;
        // The folder is judged once and held: the file is made and named in the folder
        // judged, whatever its path leads to meanwhile.
        char folder[MAX_PATH] = {}, working[MAX_PATH] = {};
        std::string why;
        if (GetDirectoryOf(path, folder)) folder_ = std::make_unique<CDocumentFolder>(folder, why);
        if (folder_ && folder_->Fd() < 0)
            failure_ = "the folder " + NativeText(folder) + " is not used for the PDF: " + why;
        else if (folder_ && CreateWorkingFileAt(folder_->Fd(), folder, working, &workingHold_))
            working_ = working;
        else
            failure_ =
                "no file could be made in " + NativeText(folder) + ": " + CPdfConverter::SystemErrorReason(GetLastError());
    } else {
        failure_ = "the PDF file could not be named: " + CPdfConverter::SystemErrorReason(GetLastError());
    }
    settings_.CopyFrom(settings);
    if (linkStyle) {
        hasLinkStyle_ = TRUE;
        linkStyle_ = *linkStyle;
    }
    const unsigned serial = ++g_serial;
    char base[48];
    std::snprintf(base, sizeof base, "SharedMem_Vo2Duv_Status_%lu_%u", static_cast<unsigned long>(GetCurrentProcessId()),
                  serial);
    BuildObjectName(base, memoryName_, ORV_OBJECT_NAME_SIZE);
    std::snprintf(base, sizeof base, "Mutex_Vo2Duv_Status_%lu_%u", static_cast<unsigned long>(GetCurrentProcessId()),
                  serial);
    BuildObjectName(base, mutexName_, ORV_OBJECT_NAME_SIZE);
}

CPdfThread::~CPdfThread() {
    Stop(FALSE);
    // A thread that never ran leaves no file behind either.
    if (!placed_ && !working_.empty()) DeleteFileQuiet(working_.c_str(), TRUE);
    ReleaseWorkingFile();
}

void CPdfThread::ReleaseWorkingFile() {
    if (workingHold_ != INVALID_HANDLE_VALUE) CloseHandle(workingHold_);
    workingHold_ = INVALID_HANDLE_VALUE;
}

BOOL CPdfThread::CreateStatus() {
    if (!status_.CreateMutex(mutexName_, FALSE) ||
        !status_.CreateSharedMemory(memoryName_, PDF_STATUS_MEMORY_SIZE) || !status_.GetData())
        return FALSE;
    StatusLock lock(status_);
    if (!lock.Held()) return FALSE;
    auto* record = static_cast<PdfConvStatus*>(status_.GetData());
    std::memset(record, 0, sizeof *record);
    record->state = PDF_STATE_RUNNING;
    return TRUE;
}

BOOL CPdfThread::GetStatus(PdfConvStatus* status) {
    std::memset(status, 0, sizeof *status);
    if (!status_.GetData()) return FALSE;
    StatusLock lock(status_);
    if (!lock.Held()) return FALSE;
    std::memcpy(status, status_.GetData(), sizeof *status);
    return TRUE;
}

void CPdfThread::PublishStatus(const PdfConvProgress& progress) {
    if (!status_.GetData()) return;
    StatusLock lock(status_);
    if (!lock.Held()) return;
    auto* record = static_cast<PdfConvStatus*>(status_.GetData());
    record->shownVersion = progress.shownVersion;
    record->autoVersion = progress.autoVersion;
    record->encrypted = progress.encrypted;
    record->bytesDone = ToRecord(progress.bytesDone);
    record->bytesTotal = ToRecord(progress.bytesTotal);
    record->state = progress.state;
}

void CPdfThread::ReportProgress(PdfConvProgress progress) {
    // The converter is done once the PDF is complete; the conversion is done once it is in
    // place under its name, which Run tells.
    if (progress.state == PDF_STATE_FINISHED) progress.state = PDF_STATE_RUNNING;
    PublishStatus(progress);
}

int CPdfThread::Run() {
    result_ = 0;
    if (!working_.empty()) {
        // The bytes go into the folder judged too: the converter writes the working file
        // through the folder held (its entry in /proc), never through a path that could
        // lead elsewhere by now. A message names the file by its path all the same.
        const std::string native = NativeText(working_.c_str());
        const std::string held = "/proc/self/fd/" + std::to_string(folder_->Fd());
        struct stat through, judged;
        const bool viaHeld = stat(held.c_str(), &through) == 0 && fstat(folder_->Fd(), &judged) == 0 &&
                             through.st_dev == judged.st_dev && through.st_ino == judged.st_ino;
        const std::string name = held + native.substr(native.find_last_of('/'));
        const std::string writer = viaHeld ? orv::Utf8ToAnsi(orv::ToWindowsPath(name)) : working_;
        result_ = converter_.Convert(jobs_, writer.c_str(), this, &settings_, hasLinkStyle_ ? &linkStyle_ : nullptr);
        if (viaHeld && converter_.GetErrorText().find(held) != std::string::npos) {
            std::string told = converter_.GetErrorText();
            for (size_t at; (at = told.find(name)) != std::string::npos;) told.replace(at, name.size(), native);
            for (size_t at; (at = told.find(held)) != std::string::npos;)
                told.replace(at, held.size(), native.substr(0, native.find_last_of('/')));
            writtenFailure_ = told;
        }
    }
    char target[MAX_PATH] = {};
    lstrcpynA(target, GetOutputPath().c_str(), MAX_PATH);
    // A name the caller asked for is replaced; a name made from the title never replaces a
    // file that took it meanwhile (the next free one is taken).
    CPlacedJobList placed;
    auto record = [&](LPCSTR name) {
        for (const std::string& job : placedJobs_) placed.Record(job.c_str(), working_.c_str(), name);
    };
    // Private while it is written; in place, the PDF has the mode of any file the user makes.
    if (result_) GiveWorkingFileItsMode(workingHold_);
    if (result_ && named_) record(target);
    // Written through: the PDF's bytes and its name are on the disk before its jobs go.
    if (result_ && !(named_ ? MoveWorkingFileAt(folder_->Fd(), working_.c_str(), target, TRUE)
                            : MoveIntoFreeName(working_.c_str(), title_.c_str(), target, record, folder_->Fd()))) {
        failure_ = "the PDF file " + NativeText(target) + " could not be put in place: " +
                   CPdfConverter::SystemErrorReason(GetLastError());
        result_ = 0;
        for (const std::string& job : placedJobs_) placed.Forget(job.c_str());
    }
    if (!working_.empty()) DeleteFileQuiet(working_.c_str(), TRUE);
    ReleaseWorkingFile();
    {
        std::lock_guard<std::mutex> lock(outputLock_);
        output_ = result_ ? target : "";
    }
    placed_ = true;
    // Finished is told once the PDF is in place under its final name; a PDF that could
    // not be put there is a failed conversion.
    PdfConvProgress progress = converter_.GetProgress();
    if (!result_ && progress.state == PDF_STATE_FINISHED) progress.state = PDF_STATE_FAILED;
    PublishStatus(progress);
    return 0;
}

std::string CPdfThread::GetOutputPath() const {
    std::lock_guard<std::mutex> lock(outputLock_);
    return output_;
}

UINT CPdfThread::Finish() { return CWorkerThread::Finish(); }

BOOL ReadPdfStatus(LPCSTR memoryName, LPCSTR mutexName, PdfConvStatus* status) {
    std::memset(status, 0, sizeof *status);
    CSharedCounter counter;
    if (!counter.OpenMutex(mutexName) || !counter.OpenSharedMemory(memoryName) || !counter.GetData()) return FALSE;
    StatusLock lock(counter);
    if (!lock.Held()) return FALSE;
    std::memcpy(status, counter.GetData(), sizeof *status);
    return TRUE;
}
