// The job list of a document: CSpoolFile is one job (a spool file opened through the page
// renderer library), CSpoolFileArray the ordered jobs of a document. The list counts pages
// over all jobs, maps document page numbers to a job and a page, keeps wholly deleted jobs
// and deleted pages (they stay in the files and can be restored), gathers the jobs' fonts,
// opens files by their signature (a spool file "VANE" or a packed job container "VANC")
// and owns the job files' lifetime. It never parses a spool file itself: every question
// goes to the renderer through CReaderDll, and without a bound renderer every job answers
// its neutral value.
#pragma once

#include <win/file.h>
#include <win/spool.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

class File;
struct VtToc;

#define VT_SIGNATURE_VANE 0x454E4156u  // "VANE": one spool file
#define VT_SIGNATURE_VANC 0x434E4156u  // "VANC": a packed job container

// Size of the font records EnumFonts fills (LOGFONTA).
#define JOB_FONT_RECORD_SIZE 60

// One job: a renderer handle, owned (opened here, closed here) or only referred to.
// Visible page numbers count the pages that are not deleted; physical ones every page of
// the file. Functions taking includeDeleted treat both as the same when it is set.
class CSpoolFile {
public:
    CSpoolFile();
    // Refers to a handle opened elsewhere; never closes it.
    explicit CSpoolFile(void* handle);
    // A copy refers to the same handle without owning it (job reference lists).
    CSpoolFile(const CSpoolFile& other);
    CSpoolFile& operator=(const CSpoolFile& other);
    ~CSpoolFile();

    // Closes an earlier handle, then opens the file; the renderer deletes a file opened with
    // deleteOnClose when it is closed. 1 on success.
    BOOL Open(LPCSTR path, BOOL readWrite, BOOL deleteOnClose);
    // Closes an earlier handle and refers to this one, not owned.
    void Attach(void* handle);
    void Close();
    void* GetHandle() const { return handle_; }
    BOOL IsOwner() const { return owns_; }

    BOOL IsFileDeleted() const;
    BOOL HasDeletedPages() const { return GetNumDeletedPages() > 0; }
    int GetNumDeletedPages() const;
    // Job-level delete and restore.
    BOOL DeleteAllPages();
    BOOL UndeleteAllPages();
    // Physical page numbers.
    BOOL DeletePage(int page);
    BOOL UndeletePage(int page);
    BOOL IsDeletedPage(int page) const;
    BOOL InsertPage(int page);

    int GetNumPages(BOOL includeDeleted) const;
    // Visible page numbers (physical ones with includeDeleted).
    BOOL IsBlankPage(int page, BOOL includeDeleted) const;
    // 1 portrait, 2 landscape; 1 without a binding.
    int GetOrientation(int page, BOOL includeDeleted) const;
    // The paper code (the system's default paper until the renderer says otherwise) and the
    // paper's width and height in the job's device units (zero when unknown).
    void GetPaperSize(int page, BOOL includeDeleted, short* paper, int size[2]) const;

    // Windows path of the spool file; "" without one.
    LPCSTR GetFileName() const;
    LPCSTR GetJobName() const;
    BOOL SetJobName(LPCSTR name);
    // The printing program's module name into the buffer (emptied first); its length.
    int GetModuleName(LPSTR buffer, int size) const;
    DWORD GetFileSize() const;
    DWORD GetFileVer() const;
    WORD GetDriverVer() const;
    BOOL IsUnicode() const;
    HANDLE GetFileHandle() const;
    const VtToc* GetToc() const;
    // Units per inch of the job's document header; 0 when the job has none.
    WORD GetResolution() const;
    // Up to *count font records into items, *count = the number of fonts; items NULL counts.
    BOOL EnumFonts(LOGFONTA* items, unsigned* count) const;
    // The renderer's block of the embedded fonts it let go of (NULL when none).
    HGLOBAL DetachEmbeddedFonts();

    // -1 for a page beyond the file or a deleted page (without includeDeleted).
    int PhysicalToVisible(int page, BOOL includeDeleted) const;
    // -1 for a visible page beyond the visible pages, so that no caller mistakes "none" for
    // page 0.
    int VisibleToPhysical(int page, BOOL includeDeleted) const;

private:
    bool bound_ = false;  // holds a reference on the renderer binding
    void* handle_ = nullptr;
    BOOL owns_ = FALSE;
};

// A page of a document: a job and a physical page of it. Two references without a job
// are equal whatever their pages.
struct JobPage {
    CSpoolFile* job = nullptr;
    int page = -1;
    bool operator==(const JobPage& other) const {
        if (!job && !other.job) return true;
        return job == other.job && page == other.page;
    }
    bool operator!=(const JobPage& other) const { return !(*this == other); }
};

using JobPageList = std::vector<JobPage>;
// Distinct jobs, each a non-owning CSpoolFile.
using JobRefList = std::vector<CSpoolFile>;

// The ordered jobs of a document. Jobs are owned by the array; a job is visible unless it
// is wholly deleted, and visible job n is the n-th such job.
class CSpoolFileArray {
public:
    CSpoolFileArray();
    // Closes every job (CloseAll), then lets go of the binding.
    ~CSpoolFileArray();
    CSpoolFileArray(const CSpoolFileArray&) = delete;
    CSpoolFileArray& operator=(const CSpoolFileArray&) = delete;

    // Opens a file by its signature: a spool file becomes one job at the end, a container
    // adds all its entries. With deleteFlag the list owns the file: a spool file is
    // deleted with its job, a container (or a file of unknown kind) once read. The
    // signature read goes to *signature. 1 on success.
    BOOL Open(LPCSTR path, BOOL readWrite, BOOL deleteFlag, DWORD* signature = nullptr);
    // Opens one spool file as a job at position (-1: the end). On failure nothing is added
    // and, with deleteFlag, the file is deleted. 1 on success.
    BOOL AddJob(LPCSTR path, BOOL readWrite, BOOL deleteFlag, int position = -1);
    // Takes a job opened elsewhere (on another thread, say) at the end of the list.
    void AddOpenedJob(std::unique_ptr<CSpoolFile> job);
    // Appends every entry of the open container (read from its start) as a job, restoring
    // wholly deleted jobs and deleted pages. The entries are extracted to temporary files
    // that go with their jobs. TRUE when every entry was added; jobs added before a failure
    // stay. With deleteFlag the container file is deleted afterwards.
    BOOL LoadSession(File& container, BOOL readWrite, BOOL deleteFlag);
    // Closes every job (files opened with delete-on-close go with them) and takes each
    // file off the user's TempFiles list, deleting a file the list owned unless the files
    // are to be kept. *detached, when given, receives per job the result of its
    // embedded-font detach.
    void CloseAll(std::vector<HGLOBAL>* detached = nullptr, BOOL keepFiles = FALSE);

    int GetNumJobs(BOOL includeDeleted) const;
    // Array index of visible job n (n itself with includeDeleted); -1 when none.
    int GetJobIndex(int n, BOOL includeDeleted) const;
    CSpoolFile* GetJob(int n, BOOL includeDeleted) const;
    // Visible number of the job at array index i: -1 for a negative index or a wholly
    // deleted job; an index beyond the list is taken as the last job.
    int ArrayToVisible(int i, BOOL includeDeleted) const;
    int GetTotalPages(BOOL includeDeleted) const;
    // The job and physical page of document page p; *index (optional) the job's array
    // index. 0 (with the empty reference and index -1) when there is no such page.
    BOOL FindPage(int p, BOOL includeDeleted, JobPage* out, int* index = nullptr) const;
    // Visible job numbers; 0 when either is not a job.
    BOOL MoveJob(int from, int to, BOOL includeDeleted);
    BOOL SwapJobs(int a, int b, BOOL includeDeleted);
    void UndeleteAllJobs();
    BOOL HasDeletions() const;
    // The fonts of all jobs (wholly deleted ones with includeDeleted): items (room for
    // *count records) or NULL to count; heights in 720ths of an inch. *count = the number
    // of fonts. 1 on success.
    BOOL EnumFonts(BOOL includeDeleted, LOGFONTA* items, unsigned* count) const;
    // The embedded face-name pairs of all visible jobs; a later pair replaces an earlier one.
    void GetEmbFaceNames(std::map<std::string, std::string>& names) const;
    // Renderer handle of the first job; NULL when the list is empty.
    void* GetFirstHandle() const;

private:
    bool bound_ = false;
    std::vector<CSpoolFile*> jobs_;
};

// The signature a job file begins with (VT_SIGNATURE_VANE, VT_SIGNATURE_VANC or another);
// 0 when fewer than four bytes can be read. Nothing is read from a device.
DWORD ReadJobFileSignature(LPCSTR path);

// Empties target and appends the job of each page reference that target does not hold
// yet; target's count.
int CollectDistinctJobs(const JobPageList& pages, JobRefList& target);
// Over page references (an empty list answers FALSE).
BOOL AllPagesDeleted(const JobPageList& pages);
BOOL AnyPageDeleted(const JobPageList& pages);
// Over jobs: every job wholly deleted (FALSE for an empty list); some job with deleted pages.
BOOL AllJobsDeleted(const JobRefList& jobs);
BOOL AnyJobHasDeletedPages(const JobRefList& jobs);
