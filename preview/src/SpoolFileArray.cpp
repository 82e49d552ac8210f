/*
 * Keeps the list of open jobs and translates job and page numbers between the full numbering and
 * the one that skips deleted items. A CSpoolFile wraps a handle of the renderer library; it and
 * the list each take a reference on that library, given back only after their handles are closed.
 * A job arrives as a single file or unpacked from a container, told apart by the first four bytes.
 * The list owns its jobs through raw pointers, so a page reference into it is valid only while the
 * job stays in the list.
 */
#include "SpoolFileArray.h"

#include <algorithm>
#include <cstring>

#include "ErrorReport.h"
#include "File.h"
#include "PackedEntry.h"
#include "PaperList.h"
#include "PathFunctions.h"
#include "ProductIdentity.h"
#include "ProductSettings.h"
#include "ProgressWnd.h"
#include "ReaderDll.h"
#include "VtFormat.h"
#include "StringIds.h"

namespace {

// The bound renderer, or null: callers answer their neutral value then.
CReaderDll* Reader() { return CReaderDll::Instance(); }

// Little-endian at any alignment: the bytes 01 02 00 00 give 0x0201. The top byte is cast before
// the shift, since 0x80 or more moved up by 24 would run into the sign bit of an int.
DWORD ReadU32(const BYTE* b) { return b[0] | b[1] << 8 | b[2] << 16 | static_cast<DWORD>(b[3]) << 24; }

}  // namespace

// ---- CSpoolFile ------------------------------------------------------------------------

CSpoolFile::CSpoolFile() : bound_(CReaderDll::Acquire() != 0) {}

CSpoolFile::CSpoolFile(void* handle) : CSpoolFile() { handle_ = handle; }

// Delegates to the default constructor so that this copy takes its own library reference, which
// its destructor gives back. Copying the members alone would release the library once too often.
CSpoolFile::CSpoolFile(const CSpoolFile& other) : CSpoolFile() { handle_ = other.handle_; }

// The target closes what it held and then borrows the handle: Attach clears owns_, so the handle
// must not be used here once its owner has closed it.
CSpoolFile& CSpoolFile::operator=(const CSpoolFile& other) {
    if (this != &other) Attach(other.handle_);
    return *this;
}

CSpoolFile::~CSpoolFile() {
    // The handle goes first: giving back the last reference deletes the reader object that
    // CloseFile is called through.
    Close();
    if (bound_) CReaderDll::Release();
}

// A job held before is closed even when the new open fails. Only a handle opened here is owned,
// and so closed in the renderer by Close.
BOOL CSpoolFile::Open(LPCSTR path, BOOL readWrite, BOOL deleteOnClose) {
    Close();
    if (!Reader() || !path) return FALSE;
    handle_ = Reader()->OpenFile(path, readWrite, deleteOnClose);
    owns_ = handle_ != nullptr;
    return owns_;
}

void CSpoolFile::Attach(void* handle) {
    Close();
    handle_ = handle;
    owns_ = FALSE;
}

// Can be called repeatedly, as the handle is cleared each time. A borrowed handle is forgotten,
// not closed.
void CSpoolFile::Close() {
    if (handle_ && owns_ && Reader()) Reader()->CloseFile(handle_);
    handle_ = nullptr;
    owns_ = FALSE;
}

BOOL CSpoolFile::IsFileDeleted() const { return Reader() ? Reader()->IsFileDeleted(handle_) : FALSE; }

int CSpoolFile::GetNumDeletedPages() const {
    if (!Reader()) return 0;
    // All pages less the undeleted ones: 10 against 7 gives 3.
    return static_cast<int>(Reader()->GetNumPages(handle_, TRUE) - Reader()->GetNumPages(handle_, FALSE));
}

BOOL CSpoolFile::DeleteAllPages() { return Reader() ? Reader()->DeleteAllPages(handle_) : FALSE; }
BOOL CSpoolFile::UndeleteAllPages() { return Reader() ? Reader()->UndeleteAllPages(handle_) : FALSE; }

// Takes a physical page number, counted with the deleted pages included. A negative one is refused
// before the cast, which would turn -1 into 4294967295.
BOOL CSpoolFile::DeletePage(int page) {
    return Reader() && page >= 0 ? Reader()->DeletePage(handle_, static_cast<DWORD>(page)) : FALSE;
}

BOOL CSpoolFile::UndeletePage(int page) {
    return Reader() && page >= 0 ? Reader()->UndeletePage(handle_, static_cast<DWORD>(page)) : FALSE;
}

BOOL CSpoolFile::IsDeletedPage(int page) const {
    return Reader() && page >= 0 ? Reader()->IsDeletedPage(handle_, static_cast<DWORD>(page)) : FALSE;
}

BOOL CSpoolFile::InsertPage(int page) { return Reader() ? Reader()->InsertPage(handle_, page) : FALSE; }

int CSpoolFile::GetNumPages(BOOL includeDeleted) const {
    return Reader() ? static_cast<int>(Reader()->GetNumPages(handle_, includeDeleted)) : 0;
}

BOOL CSpoolFile::IsBlankPage(int page, BOOL includeDeleted) const {
    if (!Reader()) return FALSE;
    const int physical = VisibleToPhysical(page, includeDeleted);
    return physical >= 0 ? Reader()->IsBlankPage(handle_, static_cast<DWORD>(physical)) : FALSE;
}

int CSpoolFile::GetOrientation(int page, BOOL includeDeleted) const {
    if (!Reader()) return 1;
    const int physical = VisibleToPhysical(page, includeDeleted);
    return physical >= 0 ? Reader()->GetOrientation(handle_, static_cast<DWORD>(physical)) : 1;
}

void CSpoolFile::GetPaperSize(int page, BOOL includeDeleted, short* paper, int size[2]) const {
    *paper = GetDefaultPaperNumber();
    // Both outputs hold the default paper and a zero size before the page is looked up, so a page
    // that cannot be resolved still leaves defined values.
    size[0] = size[1] = 0;
    if (!Reader()) return;
    const int physical = VisibleToPhysical(page, includeDeleted);
    if (physical >= 0) Reader()->GetPaperSize(handle_, static_cast<DWORD>(physical), paper, size);
}

LPCSTR CSpoolFile::GetFileName() const {
    LPCSTR name = Reader() ? Reader()->GetFileName(handle_) : nullptr;
    return name ? name : "";
}

LPCSTR CSpoolFile::GetJobName() const {
    LPCSTR name = Reader() ? Reader()->GetJobName(handle_) : nullptr;
    return name ? name : "";
}

BOOL CSpoolFile::SetJobName(LPCSTR name) { return Reader() ? Reader()->SetJobName(handle_, name) : FALSE; }

int CSpoolFile::GetModuleName(LPSTR buffer, int size) const {
    if (!buffer || size <= 0) return 0;
    // Terminated up front, so the buffer is a valid empty string even without a renderer.
    buffer[0] = '\0';
    return Reader() ? Reader()->GetModuleName(handle_, buffer, size) : 0;
}

DWORD CSpoolFile::GetFileSize() const { return Reader() ? Reader()->GetFileSize(handle_) : 0; }
DWORD CSpoolFile::GetFileVer() const { return Reader() ? Reader()->GetFileVer(handle_) : 0; }
WORD CSpoolFile::GetDriverVer() const { return Reader() ? Reader()->GetDriverVer(handle_) : 0; }
BOOL CSpoolFile::IsUnicode() const { return Reader() ? Reader()->IsUnicode(handle_) : FALSE; }
HANDLE CSpoolFile::GetFileHandle() const { return Reader() ? Reader()->GetFileHandle(handle_) : nullptr; }
const VtToc* CSpoolFile::GetToc() const { return Reader() ? Reader()->GetToc(handle_) : nullptr; }

WORD CSpoolFile::GetResolution() const {
    const VtToc* toc = GetToc();
    // 0 means that the resolution is not known; CSpoolFileArray::EnumFonts relies on it to avoid
    // dividing by it.
    return toc ? toc->resolution : 0;
}

BOOL CSpoolFile::EnumFonts(LOGFONTA* items, unsigned* count) const {
    return Reader() ? Reader()->EnumFonts(handle_, items, count) : FALSE;
}

HGLOBAL CSpoolFile::DetachEmbeddedFonts() { return Reader() ? Reader()->DetachEmbeddedFonts(handle_) : nullptr; }

// Counts the undeleted pages in front of this one. With page 1 of 0 to 3 deleted, page 3 gives 2
// and page 1 itself gives -1. With includeDeleted both numberings are the same and the number is
// returned without a range check.
int CSpoolFile::PhysicalToVisible(int page, BOOL includeDeleted) const {
    if (!Reader()) return -1;
    if (includeDeleted) return page;
    if (page < 0 || page >= GetNumPages(TRUE) || IsDeletedPage(page)) return -1;
    int visible = 0;
    for (int i = 0; i < page; ++i)
        if (!IsDeletedPage(i)) ++visible;
    return visible;
}

// The inverse of PhysicalToVisible: with page 1 of 0 to 3 deleted, visible page 1 gives physical
// page 2, and visible page 3 gives -1. With includeDeleted the number comes back unchecked here
// too.
int CSpoolFile::VisibleToPhysical(int page, BOOL includeDeleted) const {
    if (!Reader()) return -1;
    if (includeDeleted) return page;
    if (page < 0) return -1;
    const int total = GetNumPages(TRUE);
    for (int i = 0, visible = 0; i < total; ++i) {
        if (IsDeletedPage(i)) continue;
        if (visible++ == page) return i;
    }
    return -1;
}

// Returns 0 for every failure, so a caller cannot tell an unreadable file from one that is too
// short.
DWORD ReadJobFileSignature(LPCSTR path) {
    if (!path || !*path) return 0;
    // Sharing for writing lets the look succeed while another program still has the file open to
    // write it.
    HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 0;
    BYTE head[4] = {};
    DWORD got = 0;
    // A device has no size, and nothing is read from it.
    const BOOL read = GetFileSize(file, nullptr) >= 4 && ReadFile(file, head, 4, &got, nullptr);
    CloseHandle(file);
    return read && got == 4 ? ReadU32(head) : 0;
}

// ---- CSpoolFileArray -------------------------------------------------------------------

CSpoolFileArray::CSpoolFileArray() : bound_(CReaderDll::Acquire() != 0) {}

CSpoolFileArray::~CSpoolFileArray() {
    CloseAll();
    if (bound_) CReaderDll::Release();
}

// With deleteFlag the file is handed over: once the path is accepted, each refusal deletes it,
// while a file that loads is left to AddJob or LoadSession. The signature is written only on
// success, so the caller's variable keeps its value otherwise.
BOOL CSpoolFileArray::Open(LPCSTR path, BOOL readWrite, BOOL deleteFlag, DWORD* signature) {
    if (!path || !*path) return FALSE;
    File file;
    if (!file.OpenRead(path)) {
        if (deleteFlag) DeleteFileQuiet(path, TRUE);
        return FALSE;
    }
    BYTE head[4];
    DWORD got = 0, size = 0;
    // A device has no size: nothing is read from it, which could wait for ever.
    if (!file.GetSize(&size) || size < 4 || !file.Read(head, 4, &got) || got < 4) {
        // Too short to be anything of ours; a file handed over to the list still goes.
        ErrorBoxId(IDS_UNKNOWN_JOB_FILE, path);
        file.Close();
        if (deleteFlag) DeleteFileQuiet(path, FALSE);
        return FALSE;
    }
    const DWORD sig = ReadU32(head);
    BOOL ok = FALSE;
    if (sig == VT_SIGNATURE_VANC) {
        // The loader closes and deletes a container handed over with the delete flag.
        ok = LoadSession(file, readWrite, deleteFlag);
    } else if (sig == VT_SIGNATURE_VANE) {
        // AddJob opens the file by its path and may have to delete it, so this handle is let go
        // first.
        file.Close();
        ok = AddJob(path, readWrite, deleteFlag, -1);
    } else {
        ErrorBoxId(IDS_UNKNOWN_JOB_FILE, path);
        file.Close();
        if (deleteFlag) DeleteFileQuiet(path, FALSE);
    }
    if (ok && signature) *signature = sig;
    return ok;
}

BOOL CSpoolFileArray::AddJob(LPCSTR path, BOOL readWrite, BOOL deleteFlag, int position) {
    CSpoolFile* job = new (std::nothrow) CSpoolFile;
    if (!job) {
        ErrorBoxText(TEXT("could not create a CSpoolFile"));
        if (deleteFlag) DeleteFileQuiet(path, TRUE);
        return FALSE;
    }
    if (!job->Open(path, readWrite, deleteFlag)) {
        delete job;
        if (deleteFlag) DeleteFileQuiet(path, TRUE);
        return FALSE;
    }
    // A position outside the list appends. With three jobs, 1 inserts before the second, while -1,
    // 3 and 7 all end up last.
    if (position < 0 || position > static_cast<int>(jobs_.size()))
        jobs_.push_back(job);
    else
        jobs_.insert(jobs_.begin() + position, job);
    return TRUE;
}

void CSpoolFileArray::AddOpenedJob(std::unique_ptr<CSpoolFile> job) {
    if (!job) return;
    jobs_.push_back(job.get());
    // Released only after the list holds the pointer: if push_back throws for want of memory, the
    // unique_ptr still frees the job.
    job.release();
}

// Reads a container: signature at 0, version at 4, entry count at 8 and the location table from
// 12. Behind each entry's data stand a count and that many page numbers to delete. Entries become
// jobs on files of their own, so the container can be deleted at the end. A failure stops the
// loop, but jobs added before it stay in the list.
BOOL CSpoolFileArray::LoadSession(File& container, BOOL readWrite, BOOL deleteFlag) {
    char containerPath[MAX_PATH];
    lstrcpynA(containerPath, container.GetPath(), MAX_PATH);
    DWORD containerSize = 0;
    BYTE head[8];
    DWORD got = 0;
    // Starts behind the signature, which Open has already checked; the eight bytes are the version
    // and the entry count.
    const bool headOk = container.GetSize(&containerSize) && container.Seek(4, FILE_BEGIN) &&
                        container.Read(head, 8, &got) && got == 8;
    const DWORD version = headOk ? ReadU32(head) : 0;
    const DWORD count = headOk ? ReadU32(head + 4) : 0;
    // The version decides the size of a table record. The check below multiplies it in 64 bits, so
    // a count near 0xFFFFFFFF cannot wrap round to a size that seems to fit.
    const DWORD locSize = version == 1 ? sizeof(DataLoc) : sizeof(DataLoc2);
    // The location table has to fit in the file, so that a made-up count cannot run the
    // loop for long.
    if (!headOk || (version != 1 && version != 2) || uint64_t{12} + uint64_t{locSize} * count > containerSize) {
        ErrorBoxId(IDS_UNKNOWN_JOB_FILE, containerPath);
        if (deleteFlag) container.Delete(FALSE);
        return FALSE;
    }

    CUiProgressWnd progress(GetResourceInstance(), GetResourceInstance(), TEXT("Vo2Duv_ProgressWndClass"),
                            Identity().appTitle, 0, 0, FALSE);
    BOOL ok = TRUE;
    for (DWORD j = 0; j < count && ok; ++j) {
        progress.SetTextId(IDS_LOADING_ENTRY, static_cast<int>(j + 1), static_cast<int>(count));
        // Where this entry's deleted-page list starts: right after its data.
        DataLoc2 location;
        if (!ReadPackedLocation(container.GetHandle(), j, location)) {
            ErrorBoxId(IDS_UNKNOWN_JOB_FILE, containerPath);
            ok = FALSE;
            break;
        }
        // Kept in 64 bits, so that a position beyond the file is seen by the size check before the
        // seek narrows it to a LONG.
        const uint64_t listAt = uint64_t{location.offset} + location.length;

        char entryPath[MAX_PATH];
        if (!ExtractPackedEntry(container.GetHandle(), j, entryPath, &progress)) {
            ErrorBoxId(IDS_UNKNOWN_JOB_FILE, containerPath);
            ok = FALSE;
            break;
        }
        // AddJob deletes the extracted copy when it cannot take it.
        if (!AddJob(entryPath, readWrite, TRUE, -1)) {
            ok = FALSE;
            break;
        }
        // AddJob was given position -1, so the new job is the last one. From here on a failure
        // leaves it in the list.
        CSpoolFile* job = jobs_.back();

        BYTE word[4];
        if (listAt + 4 > containerSize || !container.Seek(static_cast<LONG>(listAt), FILE_BEGIN) ||
            !container.Read(word, 4, &got) || got != 4) {
            ok = FALSE;
            break;
        }
        const DWORD n = ReadU32(word);
        // This count marks the whole job as deleted; no page numbers are read after it.
        if (n == 0xFFFFFFFFu) {
            job->DeleteAllPages();
            continue;
        }
        // A list longer than the rest of the file is damaged: nothing of it is applied.
        if (uint64_t{n} * 4 > containerSize - (listAt + 4)) {
            ErrorBoxId(IDS_UNKNOWN_JOB_FILE, containerPath);
            ok = FALSE;
            break;
        }
        // The check above bounds this allocation by what is left of the file.
        std::vector<BYTE> pages(static_cast<size_t>(n) * 4);
        if (n && (!container.Read(pages.data(), static_cast<int>(pages.size()), &got) || got != pages.size())) {
            ok = FALSE;
            break;
        }
        const int total = job->GetNumPages(TRUE);
        for (DWORD k = 0; k < n; ++k) {
            const DWORD page = ReadU32(&pages[k * 4]);
            // A number past the last page is skipped and does not count as damage. Comparing
            // unsigned keeps 0xFFFFFFFF from passing as -1.
            if (page < static_cast<DWORD>(total)) job->DeletePage(static_cast<int>(page));
        }
    }
    progress.Destroy();
    if (deleteFlag) container.Delete(FALSE);
    return ok;
}

// Empties the list from the front. With detached, the vector gets one slot per job in list order,
// filled before the job is deleted, since afterwards there is no handle left to ask.
void CSpoolFileArray::CloseAll(std::vector<HGLOBAL>* detached, BOOL keepFiles) {
    const size_t n = jobs_.size();
    if (detached) detached->assign(n, nullptr);
    CTempFileList tempFiles;
    for (size_t k = 0; k < n; ++k) {
        CSpoolFile* job = jobs_.front();
        char name[MAX_PATH];
        // The name is copied because the renderer's string need not outlive the job, and it is
        // needed after the delete to remove the file.
        lstrcpynA(name, job->GetFileName(), MAX_PATH);
        // Taken out before the delete, so that the list does not point at a freed job in between.
        jobs_.erase(jobs_.begin());
        if (detached) (*detached)[k] = job->DetachEmbeddedFonts();
        delete job;
        if (name[0]) tempFiles.Remove(name, !keepFiles);
    }
}

int CSpoolFileArray::GetNumJobs(BOOL includeDeleted) const {
    if (includeDeleted) return static_cast<int>(jobs_.size());
    return static_cast<int>(std::count_if(jobs_.begin(), jobs_.end(), [](CSpoolFile* j) { return !j->IsFileDeleted(); }));
}

// Gives the array index of the n-th job in the chosen numbering, or -1. With job 1 of 0 to 2
// deleted, n = 1 gives index 2 and n = 2 gives -1.
int CSpoolFileArray::GetJobIndex(int n, BOOL includeDeleted) const {
    if (n < 0) return -1;
    if (includeDeleted) return n < static_cast<int>(jobs_.size()) ? n : -1;
    for (int i = 0; i < static_cast<int>(jobs_.size()); ++i) {
        if (jobs_[i]->IsFileDeleted()) continue;
        // n counts down over the undeleted jobs only and is 0 at the one wanted.
        if (n-- == 0) return i;
    }
    return -1;
}

CSpoolFile* CSpoolFileArray::GetJob(int n, BOOL includeDeleted) const {
    const int i = GetJobIndex(n, includeDeleted);
    return i >= 0 ? jobs_[i] : nullptr;
}

// The inverse of GetJobIndex. With jobs 0 and 2 of five deleted, index 3 has two deleted ones up
// to it and gives 1. An index past the end is taken as the last job, so 9 becomes 4 and gives 2;
// with includeDeleted it is returned as it is.
int CSpoolFileArray::ArrayToVisible(int i, BOOL includeDeleted) const {
    if (i < 0 || jobs_.empty()) return -1;
    if (includeDeleted) return i;
    i = std::min(i, static_cast<int>(jobs_.size()) - 1);
    if (jobs_[i]->IsFileDeleted()) return -1;
    int deleted = 0;
    for (int k = 0; k <= i; ++k)
        if (jobs_[k]->IsFileDeleted()) ++deleted;
    return i - deleted;
}

int CSpoolFileArray::GetTotalPages(BOOL includeDeleted) const {
    int total = 0;
    // Without includeDeleted a deleted job adds nothing, and the others add only their undeleted
    // pages.
    for (CSpoolFile* job : jobs_)
        if (includeDeleted || !job->IsFileDeleted()) total += job->GetNumPages(includeDeleted);
    return total;
}

// Treats the jobs as one run of pages. With jobs of 3 and 5 pages, p = 4 passes the first job,
// then 4 < 3 + 5 places it in the second as its page 1. The result holds the physical page number,
// and index is the place in the array, deleted jobs included.
BOOL CSpoolFileArray::FindPage(int p, BOOL includeDeleted, JobPage* out, int* index) const {
    if (out) *out = JobPage{};
    if (index) *index = -1;
    if (p < 0) return FALSE;
    int d = 0;
    for (int i = 0; i < static_cast<int>(jobs_.size()); ++i) {
        CSpoolFile* job = jobs_[i];
        if (!includeDeleted && job->IsFileDeleted()) continue;
        const int pages = job->GetNumPages(includeDeleted);
        if (p < d + pages) {
            if (out) *out = JobPage{job, job->VisibleToPhysical(p - d, includeDeleted)};
            if (index) *index = i;
            return TRUE;
        }
        // d is the number of pages in the jobs passed so far, so p - d counts from the start of
        // the next one. A job without pages cannot match and is stepped over.
        d += pages;
    }
    return FALSE;
}

BOOL CSpoolFileArray::MoveJob(int from, int to, BOOL includeDeleted) {
    const int a = GetJobIndex(from, includeDeleted), b = GetJobIndex(to, includeDeleted);
    if (a < 0 || b < 0) return FALSE;
    if (a != b) {
        CSpoolFile* job = jobs_[a];
        jobs_.erase(jobs_.begin() + a);
        // The index is used after the removal, so the job ends up exactly at b in both directions:
        // in A B C D, moving 0 to 2 gives B C A D and moving 3 to 1 gives A D B C. The shorter
        // list still has room for b as its end.
        jobs_.insert(jobs_.begin() + b, job);
    }
    return TRUE;
}

BOOL CSpoolFileArray::SwapJobs(int a, int b, BOOL includeDeleted) {
    const int i = GetJobIndex(a, includeDeleted), k = GetJobIndex(b, includeDeleted);
    if (i < 0 || k < 0) return FALSE;
    std::swap(jobs_[i], jobs_[k]);
    return TRUE;
}

void CSpoolFileArray::UndeleteAllJobs() {
    for (CSpoolFile* job : jobs_) job->UndeleteAllPages();
}

BOOL CSpoolFileArray::HasDeletions() const {
    return std::any_of(jobs_.begin(), jobs_.end(), [](CSpoolFile* j) { return j->IsFileDeleted() || j->HasDeletedPages(); });
}

// Without items only the number of records is wanted. With items, count holds the room on entry
// and the records written on return; on failure it keeps its old value, though items may be partly
// filled.
BOOL CSpoolFileArray::EnumFonts(BOOL includeDeleted, LOGFONTA* items, unsigned* count) const {
    if (!count) return FALSE;
    const unsigned room = items ? *count : 0;
    unsigned total = 0;
    for (CSpoolFile* job : jobs_) {
        if (!includeDeleted && job->IsFileDeleted()) continue;
        // Each job is offered the room left behind the records already written: with room for 10
        // and 4 written, it may add 6.
        unsigned n = items ? room - total : 0;
        const BOOL got = job->EnumFonts(items ? items + total : nullptr, &n);
        // The renderer answers FALSE to a call without records but still gives the count,
        // which is all a count needs.
        if (items && !got) return FALSE;
        if (items) {
            const WORD r = job->GetResolution();
            // A job without a resolution keeps its heights: there is nothing to scale by.
            for (unsigned k = 0; k < n && r; ++k) {
                LOGFONTA& font = items[total + k];
                const long h = font.lfHeight < 0 ? -static_cast<long>(font.lfHeight) : font.lfHeight;
                // Scales the height by 720 over the job's resolution, rounding up, and drops the
                // sign: at 600, a height of -33 gives (23760 + 599) / 600 = 40. This brings jobs
                // of different resolutions to one scale.
                font.lfHeight = static_cast<LONG>((h * 720 + r - 1) / r);
            }
        }
        total += n;
    }
    *count = total;
    return TRUE;
}

// Adds to the caller's map without clearing it. When two jobs hold the same name, the later job's
// value replaces the earlier one.
void CSpoolFileArray::GetEmbFaceNames(std::map<std::string, std::string>& names) const {
    CReaderDll* reader = Reader();
    if (!reader) return;
    for (CSpoolFile* job : jobs_) {
        if (job->IsFileDeleted()) continue;
        HGLOBAL block = reader->GetEmbFaceNames(job->GetHandle());
        if (!block) continue;
        // GlobalSize may report more than was asked for, so the size is only the outer limit and
        // the empty name marks the end.
        const SIZE_T size = GlobalSize(block);
        const char* p = static_cast<const char*>(GlobalLock(block));
        const char* end = p ? p + size : nullptr;
        // Pairs of NUL-terminated names, ended by an empty name; nothing is read past the block.
        while (p && p < end && *p) {
            // memchr stops at the end of the block, where strlen would run on if the terminator
            // were missing.
            const char* nameEnd = static_cast<const char*>(std::memchr(p, 0, end - p));
            if (!nameEnd) break;
            const char* value = nameEnd + 1;
            const char* valueEnd = value < end ? static_cast<const char*>(std::memchr(value, 0, end - value)) : nullptr;
            if (!valueEnd) break;
            // The bytes "A", NUL, "B", NUL, NUL store B under A and leave p on the last NUL, which
            // ends the loop.
            names[std::string(p, nameEnd)] = std::string(value, valueEnd);
            p = valueEnd + 1;
        }
        GlobalUnlock(block);
        // Freed for each job, so the block the reader returns has to be the caller's to free.
        GlobalFree(block);
    }
}

void* CSpoolFileArray::GetFirstHandle() const { return jobs_.empty() ? nullptr : jobs_.front()->GetHandle(); }

// ---- Lists ------------------------------------------------------------------------------

int CollectDistinctJobs(const JobPageList& pages, JobRefList& target) {
    target.clear();
    for (const JobPage& ref : pages) {
        if (!ref.job) continue;
        void* handle = ref.job->GetHandle();
        // Compared by handle, because the entries in target are separate CSpoolFile objects and
        // their addresses would never match. Pages of jobs A, B, A give the two entries A and B,
        // in order of first appearance.
        const bool held = std::any_of(target.begin(), target.end(), [&](const CSpoolFile& j) { return j.GetHandle() == handle; });
        if (!held) target.emplace_back(handle);
    }
    return static_cast<int>(target.size());
}

BOOL AllPagesDeleted(const JobPageList& pages) {
    // all_of is true for an empty list, so that case is answered first. A reference without a job
    // counts as not deleted.
    if (pages.empty()) return FALSE;
    return std::all_of(pages.begin(), pages.end(), [](const JobPage& r) { return r.job && r.job->IsDeletedPage(r.page); });
}

BOOL AnyPageDeleted(const JobPageList& pages) {
    return std::any_of(pages.begin(), pages.end(), [](const JobPage& r) { return r.job && r.job->IsDeletedPage(r.page); });
}

BOOL AllJobsDeleted(const JobRefList& jobs) {
    // As in AllPagesDeleted, an empty list must not pass as all deleted.
    if (jobs.empty()) return FALSE;
    return std::all_of(jobs.begin(), jobs.end(), [](const CSpoolFile& j) { return j.IsFileDeleted(); });
}

BOOL AnyJobHasDeletedPages(const JobRefList& jobs) {
    return std::any_of(jobs.begin(), jobs.end(), [](const CSpoolFile& j) { return j.HasDeletedPages(); });
}
