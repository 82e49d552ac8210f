// Jobs: a document's bytes are spooled into a file of the spool folder while the
// printer's spooler-hook library sees them; at the end, unless the job was cancelled or
// is held, they go to the port through its monitor. Job records live under the print
// keys so every process sees, pauses and cancels the same jobs.
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <win/spoolfiles.h>
#include <win/file.h>
#include <win/codepage.h>
#include <win/time.h>
#include <win/printdc.h>
#include <win/crt.h>
#include <win/sync.h>
#include <win/security.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>
#include <mutex>
#include <tuple>

#include "Spooler.h"

namespace orv::spooler {

// The document a handle is printing.
struct JobRun {
    DWORD id = 0;
    HANDLE file = INVALID_HANDLE_VALUE;
    HMODULE hook = nullptr;
    HANDLE hookJob = nullptr;
    PFN_DrvSplWritePrinter hookWrite = nullptr;
    PFN_DrvSplStartPage hookStartPage = nullptr;
    PFN_DrvSplEndPage hookEndPage = nullptr;
    PFN_DrvSplEndDoc hookEndDoc = nullptr;
    PFN_DrvSplAbort hookAbort = nullptr;
    PFN_DrvSplClose hookClose = nullptr;
    DWORD pages = 0;
    uint64_t size = 0;
};

PrinterHandle::PrinterHandle() = default;

PrinterHandle::~PrinterHandle() {
    if (job && job->file != INVALID_HANDLE_VALUE) CloseHandle(job->file);
}

namespace {

constexpr DWORD kChunk = 64 * 1024;

WString JobKey(DWORD id) { return WString(kJobsKey) + u"\\" + Utf8ToWide(std::to_string(id)); }

WString SpoolFile(DWORD id) {
    char name[32];
    snprintf(name, sizeof name, "%05u.SPL", id);
    return JoinPath(SpoolFolder(), Utf8ToWide(name));
}

WString UserName() {
    WCHAR name[256] = {};
    DWORD size = 256;
    return GetUserNameW(name, &size) ? WString(name) : WString();
}

// Names a living process for as long as it lives: its id and the moment it started (an id
// is given again to later processes); empty for a process that is gone or has ended.
std::string ProcessStamp(pid_t pid) {
    std::string text;
    const int fd = open(("/proc/" + std::to_string(pid) + "/stat").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};
    char buffer[1024];
    for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(n));
    close(fd);
    // After the name (which may hold anything, up to its last ")"): the state, then fields
    // 4 and on; the start time is field 22.
    const size_t end = text.rfind(')');
    if (end == std::string::npos || end + 2 >= text.size() || text[end + 2] == 'Z') return {};
    size_t at = end + 2;
    for (int field = 3; field < 22 && at != std::string::npos; ++field) {
        at = text.find(' ', at);
        if (at != std::string::npos) ++at;
    }
    if (at == std::string::npos) return {};
    const std::string start = text.substr(at, text.find(' ', at) - at);
    if (start.empty() || start.find_first_not_of("0123456789") != std::string::npos) return {};
    return std::to_string(pid) + "/" + start;
}

WString MachineName() {
    WCHAR name[256] = {};
    DWORD size = 256;
    return GetComputerNameW(name, &size) ? u"\\\\" + WString(name) : WString();
}

// One job's record, as kept under the print keys.
struct JobRecord {
    DWORD id = 0;
    WString printer, document, output, datatype, user, machine, driver;
    DWORD status = 0, priority = DEF_PRIORITY, pages = 0, size = 0, position = 0;
    SYSTEMTIME submitted{};
    std::vector<BYTE> devMode;
};

// A cancel is kept in a value of its own, which nothing else rewrites, so that a status
// change made at the same time by the job's writer or sender cannot lose it.
DWORD StatusOf(const Key& key) { return key.Dword(u"Status") | (key.Dword(u"Cancelled") ? JOB_STATUS_DELETING : 0); }

bool ReadJob(DWORD id, JobRecord& out) {
    RegistryReadBatch batch;  // one state of the record, in one transaction
    Key key;
    if (Key::Open(HKEY_LOCAL_MACHINE, JobKey(id), KEY_READ, key) != ERROR_SUCCESS) return false;
    out = JobRecord{};
    out.id = id;
    out.printer = key.String(u"Printer");
    out.document = key.String(u"Document");
    out.output = key.String(u"Output");
    out.datatype = key.String(u"Datatype");
    out.user = key.String(u"User");
    out.machine = key.String(u"Machine");
    out.driver = key.String(u"Driver");
    out.status = StatusOf(key);
    out.priority = key.Dword(u"Priority", DEF_PRIORITY);
    out.pages = key.Dword(u"Pages");
    out.size = key.Dword(u"Size");
    std::vector<BYTE> time;
    if (key.Binary(u"Submitted", time) && time.size() == sizeof(SYSTEMTIME))
        std::memcpy(&out.submitted, time.data(), sizeof(SYSTEMTIME));
    key.Binary(u"DevMode", out.devMode);
    if (!ValidDevModeW(out.devMode.data(), out.devMode.size())) out.devMode.clear();
    return true;
}

// The jobs of one printer in the order they were made.
std::vector<JobRecord> JobsOf(const WString& printer) {
    std::vector<JobRecord> out;
    RegistryReadBatch batch;
    Key jobs;
    if (Key::Open(HKEY_LOCAL_MACHINE, kJobsKey, KEY_READ, jobs) != ERROR_SUCCESS) return out;
    for (const WString& name : jobs.SubKeys()) {
        std::string digits = WideToUtf8(name);
        if (digits.empty() || digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string::npos) continue;
        JobRecord r;
        if (ReadJob(static_cast<DWORD>(std::stoul(digits)), r) && SameName(r.printer, printer)) out.push_back(std::move(r));
    }
    std::sort(out.begin(), out.end(), [](const JobRecord& a, const JobRecord& b) { return a.id < b.id; });
    for (size_t i = 0; i < out.size(); ++i) out[i].position = static_cast<DWORD>(i + 1);
    return out;
}

DWORD JobStatus(DWORD id, bool& exists) {
    Key key;
    exists = Key::Open(HKEY_LOCAL_MACHINE, JobKey(id), KEY_READ, key) == ERROR_SUCCESS;
    return exists ? StatusOf(key) : 0;
}

// Read and written in one transaction: another process's change between the two is not lost.
void ChangeStatus(DWORD id, DWORD set, DWORD clear) {
    orv::RegistryWriteBatch batch;
    Key key;
    if (Key::Open(HKEY_LOCAL_MACHINE, JobKey(id), KEY_ALL_ACCESS, key) != ERROR_SUCCESS) return;
    if (set & JOB_STATUS_DELETING) key.SetDword(u"Cancelled", 1);
    set &= ~JOB_STATUS_DELETING;
    if (set || clear) key.SetDword(u"Status", (key.Dword(u"Status") | set) & ~clear);
    batch.Commit();
}

void RemoveJob(DWORD id) {
    DeleteFileW(SpoolFile(id).c_str());
    DeleteTree(HKEY_LOCAL_MACHINE, JobKey(id));
}

// A new job record with the first free id; the registry decides which process gets an id.
// One transaction: other processes see the whole record or none, and printing programs
// wait for each other's writes once a job rather than once a value. 0 with the registry's
// error as the last error when it fails.
DWORD NewJob(const JobRecord& r) {
    orv::RegistryWriteBatch batch;
    Key jobs;
    if (LSTATUS status = Key::Create(HKEY_LOCAL_MACHINE, kJobsKey, jobs); status != ERROR_SUCCESS) {
        SetLastError(DWORD(status));
        return 0;
    }
    DWORD next = std::max<DWORD>(jobs.Dword(u"NextJobId", 1), 1);
    for (DWORD attempt = 0; attempt < 100000; ++attempt) {
        DWORD id = next + attempt;
        if (id == 0 || id > 99999) id = 1 + (id % 99999);
        Key key;
        DWORD disposition = 0;
        if (LSTATUS status = Key::Create(HKEY_LOCAL_MACHINE, JobKey(id), key, &disposition); status != ERROR_SUCCESS) {
            SetLastError(DWORD(status));
            return 0;
        }
        if (disposition != REG_CREATED_NEW_KEY) continue;
        jobs.SetDword(u"NextJobId", id + 1);
        key.SetString(u"Printer", r.printer);
        key.SetString(u"Document", r.document);
        key.SetString(u"Output", r.output);
        key.SetString(u"Datatype", r.datatype);
        key.SetString(u"User", r.user);
        key.SetString(u"Machine", r.machine);
        key.SetString(u"Driver", r.driver);
        key.SetDword(u"Status", r.status);
        key.SetDword(u"Priority", r.priority);
        // The process that writes the job: a job it never finished goes once it is gone.
        key.SetString(u"Process", Utf8ToWide(ProcessStamp(getpid())));
        key.SetBinary(u"Submitted", &r.submitted, sizeof r.submitted);
        if (!r.devMode.empty()) key.SetBinary(u"DevMode", r.devMode.data(), r.devMode.size());
        return batch.Commit() ? id : 0;
    }
    return 0;
}

// Serialises the sending of one job between processes.
class JobLock {
public:
    explicit JobLock(DWORD id) {
        WString name = u"orv.spooler.job." + Utf8ToWide(std::to_string(id));
        mutex_ = CreateMutexW(nullptr, FALSE, name.c_str());
        if (mutex_) WaitForSingleObject(mutex_, INFINITE);
    }
    ~JobLock() {
        if (mutex_) {
            ReleaseMutex(mutex_);
            CloseHandle(mutex_);
        }
    }
    JobLock(const JobLock&) = delete;
    JobLock& operator=(const JobLock&) = delete;

private:
    HANDLE mutex_ = nullptr;
};

// Writes a chunk to the port, as often as the monitor needs; false when it takes nothing.
bool WriteAll(LoadedMonitor& monitor, HANDLE port, BYTE* data, DWORD size) {
    while (size > 0) {
        DWORD written = 0;
        if (!monitor.table.pfnWritePort(port, data, size, &written) || written == 0) return false;
        written = std::min(written, size);  // a monitor that claims more than it was given took what it got
        data += written;
        size -= written;
    }
    return true;
}

// Sends a finished job to its port (or its output file), unless it is cancelled, held or
// still being written; removes it once sent or cancelled.
void SendJob(DWORD id) {
    JobLock lock(id);
    JobRecord job;
    if (!ReadJob(id, job)) return;
    if (job.status & (JOB_STATUS_DELETING | JOB_STATUS_DELETED)) {
        RemoveJob(id);
        return;
    }
    if (job.status & (JOB_STATUS_SPOOLING | JOB_STATUS_PAUSED | JOB_STATUS_PRINTING)) return;
    PrinterRecord printer;
    if (!ReadPrinter(job.printer, printer)) {
        RemoveJob(id);
        return;
    }
    if (printer.status & PRINTER_STATUS_PAUSED) return;
    if (!job.output.empty() && !SameName(job.user, UserName())) {
        // Printed to a file: only its owner's process writes where the owner asked; a
        // job resumed by someone else stays held in error until its owner resumes it.
        ChangeStatus(id, JOB_STATUS_ERROR, 0);
        return;
    }
    ChangeStatus(id, JOB_STATUS_PRINTING, 0);
    HANDLE in = CreateFileW(SpoolFile(id).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (in == INVALID_HANDLE_VALUE) {
        ChangeStatus(id, JOB_STATUS_ERROR, JOB_STATUS_PRINTING);
        return;
    }
    std::vector<BYTE> chunk(kChunk);
    bool ok = true;
    if (!job.output.empty()) {
        // Printed to a file: the bytes go there, not to the port.
        HANDLE out = CreateFileW(job.output.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        ok = out != INVALID_HANDLE_VALUE;
        DWORD got = 0;
        while (ok && ReadFile(in, chunk.data(), kChunk, &got, nullptr) && got > 0) {
            DWORD put = 0;
            ok = WriteFile(out, chunk.data(), got, &put, nullptr) && put == got;
        }
        if (out != INVALID_HANDLE_VALUE) CloseHandle(out);
    } else {
        std::vector<WString> ports = SplitCommas(printer.port);
        LoadedMonitor* monitor = ports.empty() ? nullptr : MonitorOfPort(ports.front());
        HANDLE port = nullptr;
        WString portName = ports.empty() ? WString() : ports.front();
        ok = monitor && monitor->table.pfnOpenPort(portName.data(), &port);
        if (ok) {
            WString printerName = job.printer, document = job.document, datatype = u"RAW";
            DOC_INFO_1W doc{document.data(), nullptr, datatype.data()};
            ok = !monitor->table.pfnStartDocPort ||
                 monitor->table.pfnStartDocPort(port, printerName.data(), id, 1, reinterpret_cast<LPBYTE>(&doc));
            if (ok) {
                DWORD got = 0;
                bool exists = true;
                while (ok && ReadFile(in, chunk.data(), kChunk, &got, nullptr) && got > 0) {
                    // A cancel from another process stops the sending between chunks.
                    if (JobStatus(id, exists) & JOB_STATUS_DELETING) break;
                    ok = WriteAll(*monitor, port, chunk.data(), got);
                }
                if (monitor->table.pfnEndDocPort) monitor->table.pfnEndDocPort(port);
            }
            monitor->table.pfnClosePort(port);
        }
    }
    CloseHandle(in);
    if (!ok) {
        ChangeStatus(id, JOB_STATUS_ERROR, JOB_STATUS_PRINTING);
        return;
    }
    if (printer.attributes & PRINTER_ATTRIBUTE_KEEPPRINTEDJOBS) ChangeStatus(id, JOB_STATUS_PRINTED, JOB_STATUS_PRINTING);
    else RemoveJob(id);
}

// The handle's printer and job, for a call that needs a running document.
PrinterHandle* PrintingHandle(HANDLE printer) {
    PrinterHandle* h = FindHandle(printer);
    if (!h) return nullptr;
    if (!h->job) {
        SetLastError(ERROR_SPL_NO_STARTDOC);
        return nullptr;
    }
    return h;
}

// The job lets go of its hook; the library stays loaded (see KeptHookLibrary).
void ReleaseHook(JobRun& job) {
    if (job.hookJob && job.hookClose) job.hookClose(job.hookJob);
    job.hookJob = nullptr;
    job.hook = nullptr;
}

// A hook library is loaded once and kept for the life of the process, as the spooler keeps
// the libraries it loads and as a printer's interface library is kept: a program that
// prints job after job would otherwise load the library and run its start-up for each.
HMODULE KeptHookLibrary(const WString& folder, const WString& name) {
    static std::mutex lock;
    static auto& kept = *new std::map<std::tuple<std::string, WString, WString>, HMODULE>;
    const auto id = std::make_tuple(orv::MachineRoot(), folder, name);  // a machine root of its own
    {
        std::lock_guard<std::mutex> guard(lock);
        if (auto found = kept.find(id); found != kept.end()) return found->second;
    }
    // Loaded outside the lock: the library's entry point may come back to the spooler.
    HMODULE module = LoadSpoolerLibrary(folder, name);
    if (!module) return nullptr;
    std::lock_guard<std::mutex> guard(lock);
    if (auto [at, added] = kept.emplace(id, module); !added) {
        FreeLibrary(module);  // another thread loaded it meanwhile
        return at->second;
    }
    return module;
}

// The printer's spooler-hook library, when its data names one.
void LoadHook(const WString& printer, const DriverRecord& driver, HANDLE handle, JobRun& job) {
    Key key, data;
    if (OpenPrinterKey(printer, false, key) != ERROR_SUCCESS ||
        Key::Open(key.get(), kDriverData, KEY_READ, data) != ERROR_SUCCESS)
        return;
    WString library = data.String(u"SPLUserModePrinterDriver");
    if (library.empty()) return;
    job.hook = KeptHookLibrary(DriverVersionDirectory(driver.environment, driver.version), library);
    if (!job.hook) return;
    auto start = Proc<PFN_DrvSplStartDoc>(job.hook, "DrvSplStartDoc");
    job.hookWrite = Proc<PFN_DrvSplWritePrinter>(job.hook, "DrvSplWritePrinter");
    job.hookStartPage = Proc<PFN_DrvSplStartPage>(job.hook, "DrvSplStartPage");
    job.hookEndPage = Proc<PFN_DrvSplEndPage>(job.hook, "DrvSplEndPage");
    job.hookEndDoc = Proc<PFN_DrvSplEndDoc>(job.hook, "DrvSplEndDoc");
    job.hookAbort = Proc<PFN_DrvSplAbort>(job.hook, "DrvSplAbort");
    job.hookClose = Proc<PFN_DrvSplClose>(job.hook, "DrvSplClose");
    // A hook that cannot take the job leaves it to the spooler alone.
    job.hookJob = start ? start(handle, job.id) : nullptr;
    if (!job.hookJob) ReleaseHook(job);
}

// The error code a program shows ("the media is write protected") does not say where: the
// folder and its cause are told in words beside it.
void TellUnspooled(int err) {
    std::string native;
    if (!ToNativePath(SpoolFolder(), native)) native = "of the machine root";
    std::fprintf(stderr, "spooler: the document cannot be printed: the spool folder %s cannot be written (%s)\n",
                 native.c_str(), std::strerror(err));
}

DWORD StartDoc(HANDLE printer, const WString& document, const WString& output, const WString& datatypeIn) {
    WString name, handleDatatype;
    std::vector<BYTE> devMode;
    {
        std::lock_guard<std::recursive_mutex> guard(HandleLock());
        PrinterHandle* h = FindHandle(printer);
        if (!h) return 0;
        if (h->server) {
            SetLastError(ERROR_INVALID_HANDLE);
            return 0;
        }
        if (!(h->access & PRINTER_ACCESS_USE) && !(h->access & PRINTER_ACCESS_ADMINISTER)) {
            SetLastError(ERROR_ACCESS_DENIED);
            return 0;
        }
        if (h->job) {
            SetLastError(ERROR_INVALID_PRINTER_STATE);
            return 0;
        }
        name = h->name;
        handleDatatype = h->datatype;
        devMode = h->devMode;
    }
    PrinterRecord r;
    if (!ReadPrinter(name, r)) return 0;
    WString datatype = !datatypeIn.empty() ? datatypeIn : !handleDatatype.empty() ? handleDatatype : WString(u"RAW");
    if (!SameName(datatype, u"RAW")) {
        SetLastError(ERROR_INVALID_DATATYPE);
        return 0;
    }
    DriverRecord driver;
    ReadDriver(kNtEnvironment, r.driver, driver);
    JobRecord record;
    record.printer = name;
    record.document = document.substr(0, 255);
    record.output = output;
    record.datatype = datatype;
    record.user = UserName();
    record.machine = MachineName();
    record.driver = r.driver;
    record.status = JOB_STATUS_SPOOLING;
    record.priority = DEF_PRIORITY;
    record.devMode = devMode.empty() ? GlobalDevMode(name) : devMode;
    GetSystemTime(&record.submitted);
    if (!MakeFolders(SpoolFolder())) {
        TellUnspooled(errno);
        return 0;
    }
    auto job = std::make_unique<JobRun>();
    job->id = NewJob(record);
    if (!job->id) {
        // A registry another program keeps locked, or lost, is no want of rights.
        if (!IsRegistryTrouble(GetLastError())) SetLastError(ERROR_ACCESS_DENIED);
        return 0;
    }
    job->file = CreateFileW(SpoolFile(job->id).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, 0, nullptr);
    // The spool folder is every user's; the job's content is its user's alone.
    if (job->file != INVALID_HANDLE_VALUE && fchmod(orv::FileDescriptor(job->file), 0600) != 0) {
        CloseHandle(job->file);
        job->file = INVALID_HANDLE_VALUE;
        SetLastError(ERROR_ACCESS_DENIED);
    }
    if (job->file == INVALID_HANDLE_VALUE) {
        DWORD error = GetLastError();
        if (error == ERROR_WRITE_PROTECT || error == ERROR_DISK_FULL) TellUnspooled(errno);
        RemoveJob(job->id);
        SetLastError(error);
        return 0;
    }
    DWORD id = job->id;
    {
        std::lock_guard<std::recursive_mutex> guard(HandleLock());
        PrinterHandle* h = FindHandle(printer);
        if (!h) {
            CloseHandle(job->file);
            RemoveJob(id);
            return 0;
        }
        h->job = std::move(job);
    }
    // The hook asks the spooler about this printer and job, so the job is in place first.
    JobRun* run;
    {
        std::lock_guard<std::recursive_mutex> guard(HandleLock());
        run = FindHandle(printer)->job.get();
    }
    LoadHook(name, driver, printer, *run);
    return id;
}

// The running job of a handle, or nullptr with the error set; the handle stays the caller's.
JobRun* RunningJob(HANDLE printer) {
    std::lock_guard<std::recursive_mutex> guard(HandleLock());
    PrinterHandle* h = PrintingHandle(printer);
    return h ? h->job.get() : nullptr;
}

std::unique_ptr<JobRun> TakeJob(HANDLE printer) {
    std::lock_guard<std::recursive_mutex> guard(HandleLock());
    PrinterHandle* h = PrintingHandle(printer);
    return h ? std::move(h->job) : nullptr;
}

void FinishSpooling(JobRun& job) {
    if (job.file != INVALID_HANDLE_VALUE) CloseHandle(job.file);
    job.file = INVALID_HANDLE_VALUE;
    orv::RegistryWriteBatch batch;
    Key key;
    if (Key::Open(HKEY_LOCAL_MACHINE, JobKey(job.id), KEY_ALL_ACCESS, key) != ERROR_SUCCESS) return;
    key.SetDword(u"Pages", job.pages);
    key.SetDword(u"Size", static_cast<DWORD>(std::min<uint64_t>(job.size, 0xFFFFFFFFu)));
    key.SetDword(u"Status", key.Dword(u"Status") & ~JOB_STATUS_SPOOLING);
    batch.Commit();
}

// Cancels a job: one still written or sent is marked for its writer or sender, which
// stops; any other goes at once.
void CancelJob(DWORD id) {
    bool exists = true;
    if (JobStatus(id, exists) & (JOB_STATUS_SPOOLING | JOB_STATUS_PRINTING)) {
        ChangeStatus(id, JOB_STATUS_DELETING, 0);
        return;
    }
    if (!exists) return;
    JobLock lock(id);  // not while another process sends it
    if (JobStatus(id, exists) & (JOB_STATUS_SPOOLING | JOB_STATUS_PRINTING)) ChangeStatus(id, JOB_STATUS_DELETING, 0);
    else if (exists) RemoveJob(id);
}

// ---- job records for callers ------------------------------------------------------------
template <typename C>
BOOL PackJobs(const std::vector<JobRecord>& jobs, DWORD level, LPBYTE buffer, DWORD size, LPDWORD needed,
              LPDWORD returned) {
    using J1 = ForChar<C, JOB_INFO_1A, JOB_INFO_1W>;
    using J2 = ForChar<C, JOB_INFO_2A, JOB_INFO_2W>;
    using DM = ForChar<C, DEVMODEA, DEVMODEW>;
    auto common = [](Packer<C>& p, auto& rec, const JobRecord& j) {
        rec.JobId = j.id;
        rec.pPrinterName = p.Str(j.printer);
        rec.pMachineName = p.Str(j.machine);
        rec.pUserName = p.Str(j.user);
        rec.pDocument = p.Str(j.document);
        rec.pDatatype = p.Str(j.datatype);
        rec.pStatus = nullptr;
        rec.Status = j.status;
        rec.Priority = j.priority;
        rec.Position = j.position;
        rec.TotalPages = j.pages;
        rec.PagesPrinted = (j.status & JOB_STATUS_PRINTED) ? j.pages : 0;
        rec.Submitted = j.submitted;
    };
    if (level == 1) return PackRecords<J1, C>(jobs, common, buffer, size, needed, returned);
    if (level == 2)
        return PackRecords<J2, C>(
            jobs,
            [&](Packer<C>& p, J2& rec, const JobRecord& j) {
                common(p, rec, j);
                rec.pNotifyName = p.Str(j.user);
                rec.pPrintProcessor = p.Str(u"winprint");
                rec.pParameters = p.Str(u"");
                rec.pDriverName = p.Str(j.driver);
                std::vector<BYTE> dm = j.devMode;
                if constexpr (sizeof(C) == 1) dm = DevModeToAnsi(dm);
                rec.pDevMode = static_cast<DM*>(p.Blob(dm));
                rec.Size = j.size;
            },
            buffer, size, needed, returned);
    SetLastError(ERROR_INVALID_LEVEL);
    return FALSE;
}

WString PrinterOfHandle(HANDLE printer, ACCESS_MASK* access) {
    std::lock_guard<std::recursive_mutex> guard(HandleLock());
    PrinterHandle* h = FindHandle(printer);
    if (!h) return {};
    if (h->server) {
        SetLastError(ERROR_INVALID_HANDLE);
        return {};
    }
    if (access) *access = h->access;
    return h->name;
}

template <typename C>
BOOL GetJobT(HANDLE printer, DWORD id, DWORD level, LPBYTE buffer, DWORD size, LPDWORD needed) {
    if (!needed) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *needed = 0;
    WString name = PrinterOfHandle(printer, nullptr);
    if (name.empty()) return FALSE;
    for (const JobRecord& j : JobsOf(name))
        if (j.id == id) return PackJobs<C>({j}, level, buffer, size, needed, nullptr);
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
}

template <typename C>
BOOL EnumJobsT(HANDLE printer, DWORD first, DWORD count, DWORD level, LPBYTE buffer, DWORD size, LPDWORD needed,
               LPDWORD returned) {
    if (!StartEnumeration(needed, returned)) return FALSE;
    WString name = PrinterOfHandle(printer, nullptr);
    if (name.empty()) return FALSE;
    std::vector<JobRecord> jobs = JobsOf(name);
    if (first >= jobs.size()) jobs.clear();
    else jobs.erase(jobs.begin(), jobs.begin() + first);
    if (jobs.size() > count) jobs.resize(count);
    return PackJobs<C>(jobs, level, buffer, size, needed, returned);
}

BOOL SetJobT(HANDLE printer, DWORD id, DWORD level, const WString* document, const DWORD* priority, DWORD command) {
    ACCESS_MASK access = 0;
    WString name = PrinterOfHandle(printer, &access);
    if (name.empty()) return FALSE;
    JobRecord job;
    if (!ReadJob(id, job) || !SameName(job.printer, name)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // The job's owner, or whoever administers the printer.
    if (!SameName(job.user, UserName()) && !(access & PRINTER_ACCESS_ADMINISTER)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    if (level != 0 && level != 1 && level != 2) {
        SetLastError(ERROR_INVALID_LEVEL);
        return FALSE;
    }
    if (level != 0) {
        Key key;
        if (Key::Open(HKEY_LOCAL_MACHINE, JobKey(id), KEY_ALL_ACCESS, key) != ERROR_SUCCESS) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        if (priority && (*priority < MIN_PRIORITY || *priority > MAX_PRIORITY)) {
            SetLastError(ERROR_INVALID_PRIORITY);
            return FALSE;
        }
        if (document) key.SetString(u"Document", document->substr(0, 255));
        if (priority) key.SetDword(u"Priority", *priority);
    }
    switch (command) {
    case 0: return TRUE;
    case JOB_CONTROL_CANCEL:
    case JOB_CONTROL_DELETE: CancelJob(id); return TRUE;
    case JOB_CONTROL_PAUSE: ChangeStatus(id, JOB_STATUS_PAUSED, 0); return TRUE;
    case JOB_CONTROL_RESUME:
    case JOB_CONTROL_RESTART:
        ChangeStatus(id, 0, JOB_STATUS_PAUSED | JOB_STATUS_ERROR);
        SendJob(id);
        return TRUE;
    default: SetLastError(ERROR_INVALID_PARAMETER); return FALSE;
    }
}

}  // namespace

void SendWaitingJobs(const WString& printer) {
    for (const JobRecord& job : JobsOf(printer)) SendJob(job.id);
}

void PurgeJobs(const WString& printer) {
    for (const JobRecord& job : JobsOf(printer)) CancelJob(job.id);
}

int RemoveAbandonedJobFiles() {
    int removed = 0;
    // Jobs of this user still being written by a process that is gone (killed while it
    // printed): no one will finish them, and their records would stay listed for good.
    std::vector<DWORD> abandoned;
    {
        RegistryReadBatch batch;
        Key jobs;
        if (Key::Open(HKEY_LOCAL_MACHINE, kJobsKey, KEY_READ, jobs) == ERROR_SUCCESS) {
            for (const WString& name : jobs.SubKeys()) {
                const std::string digits = WideToUtf8(name);
                if (digits.empty() || digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string::npos)
                    continue;
                Key key;
                if (Key::Open(jobs.get(), name, KEY_READ, key) != ERROR_SUCCESS) continue;
                const std::string stamp = WideToUtf8(key.String(u"Process"));
                const size_t slash = stamp.find('/');
                if (!(StatusOf(key) & JOB_STATUS_SPOOLING) || slash == std::string::npos || slash == 0 || slash > 9 ||
                    stamp.find_first_not_of("0123456789/") != std::string::npos ||
                    !SameName(key.String(u"User"), UserName()))
                    continue;
                if (ProcessStamp(static_cast<pid_t>(std::stol(stamp.substr(0, slash)))) != stamp)
                    abandoned.push_back(static_cast<DWORD>(std::stoul(digits)));
            }
        }
    }
    for (DWORD id : abandoned) {
        // Looked at again under the job's lock: the record may have changed meanwhile.
        JobLock lock(id);
        bool exists = false;
        if (!(JobStatus(id, exists) & JOB_STATUS_SPOOLING) || !exists) continue;
        RemoveJob(id);
        ++removed;
    }
    // A job's file is empty for a moment between its creation and the first bytes.
    constexpr time_t kQuietSeconds = 3600;
    std::string folder;
    if (!ToNativePath(SpoolFolder(), folder)) return removed;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        const std::string name = entry.path().filename().string();
        if (name.size() != 9 || !std::all_of(name.begin(), name.begin() + 5, ::isdigit) ||
            strcasecmp(name.c_str() + 5, ".spl") != 0)
            continue;
        const DWORD id = static_cast<DWORD>(std::stoul(name.substr(0, 5)));
        const std::string path = entry.path().string();
        // The folder is every user's: only this user's own files are looked at.
        struct stat st {};
        bool recorded = false;
        JobStatus(id, recorded);
        if (recorded || lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid() ||
            st.st_size != 0 || time(nullptr) - st.st_mtime < kQuietSeconds)
            continue;
        // Opened without sharing: a file its writer still holds is refused.
        const WString windowsPath = JoinPath(SpoolFolder(), Utf8ToWide(name));
        HANDLE file = CreateFileW(windowsPath.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        if (file == INVALID_HANDLE_VALUE) continue;
        CloseHandle(file);
        if (!DeleteFileW(windowsPath.c_str())) continue;
        ++removed;
        for (const char* extension : {".SHD", ".shd"}) {
            const std::string shadow = path.substr(0, path.size() - 4) + extension;
            struct stat shadowStat {};
            if (lstat(shadow.c_str(), &shadowStat) == 0 && S_ISREG(shadowStat.st_mode) && shadowStat.st_uid == geteuid())
                unlink(shadow.c_str());
        }
    }
    return removed;
}

}  // namespace orv::spooler

using namespace orv::spooler;

DWORD StartDocPrinterA(HANDLE printer, DWORD level, LPBYTE info) {
    if (level != 1) {
        SetLastError(ERROR_INVALID_LEVEL);
        return 0;
    }
    if (!info) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const auto& doc = *reinterpret_cast<DOC_INFO_1A*>(info);
    return StartDoc(printer, FromAnsi(doc.pDocName), FromAnsi(doc.pOutputFile), FromAnsi(doc.pDatatype));
}

DWORD StartDocPrinterW(HANDLE printer, DWORD level, LPBYTE info) {
    if (level != 1) {
        SetLastError(ERROR_INVALID_LEVEL);
        return 0;
    }
    if (!info) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const auto& doc = *reinterpret_cast<DOC_INFO_1W*>(info);
    return StartDoc(printer, FromWide(doc.pDocName), FromWide(doc.pOutputFile), FromWide(doc.pDatatype));
}

BOOL StartPagePrinter(HANDLE printer) {
    JobRun* job = RunningJob(printer);
    if (!job) return FALSE;
    ++job->pages;
    if (job->hookJob && job->hookStartPage) return job->hookStartPage(job->hookJob);
    return TRUE;
}

BOOL EndPagePrinter(HANDLE printer) {
    JobRun* job = RunningJob(printer);
    if (!job) return FALSE;
    if (job->hookJob && job->hookEndPage) return job->hookEndPage(job->hookJob);
    return TRUE;
}

BOOL WritePrinter(HANDLE printer, LPVOID data, DWORD size, LPDWORD written) {
    if (!written || (size && !data)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *written = 0;
    JobRun* job = RunningJob(printer);
    if (!job) return FALSE;
    bool exists = true;
    if ((JobStatus(job->id, exists) & JOB_STATUS_DELETING) || !exists) {
        SetLastError(ERROR_PRINT_CANCELLED);
        return FALSE;
    }
    DWORD taken = size;
    if (job->hookJob && job->hookWrite) {
        DWORD hookTook = 0;
        if (!job->hookWrite(job->hookJob, data, size, &hookTook)) return FALSE;
        taken = std::min(hookTook, size);
        // The hook may have taken the job over and cancelled it: it keeps the bytes.
        if ((JobStatus(job->id, exists) & JOB_STATUS_DELETING) || !exists) {
            *written = taken;
            return TRUE;
        }
    }
    DWORD put = 0;
    if (taken && (!WriteFile(job->file, data, taken, &put, nullptr) || put != taken)) {
        SetLastError(ERROR_DISK_FULL);
        return FALSE;
    }
    job->size += put;
    *written = taken;
    return TRUE;
}

BOOL EndDocPrinter(HANDLE printer) {
    JobRun* running = RunningJob(printer);
    if (!running) return FALSE;
    // The hook ends its document while the job is still this handle's: it may ask about it.
    if (running->hookJob && running->hookEndDoc) running->hookEndDoc(running->hookJob);
    ReleaseHook(*running);
    std::unique_ptr<JobRun> job = TakeJob(printer);
    if (!job) return FALSE;
    FinishSpooling(*job);
    SendJob(job->id);
    return TRUE;
}

BOOL AbortPrinter(HANDLE printer) {
    JobRun* running = RunningJob(printer);
    if (!running) return FALSE;
    if (running->hookJob && running->hookAbort) running->hookAbort(running->hookJob);
    ReleaseHook(*running);
    std::unique_ptr<JobRun> job = TakeJob(printer);
    if (!job) return FALSE;
    if (job->file != INVALID_HANDLE_VALUE) CloseHandle(job->file);
    JobLock lock(job->id);
    RemoveJob(job->id);
    return TRUE;
}

BOOL GetJobA(HANDLE printer, DWORD id, DWORD level, LPBYTE buffer, DWORD size, LPDWORD needed) {
    return GetJobT<char>(printer, id, level, buffer, size, needed);
}
BOOL GetJobW(HANDLE printer, DWORD id, DWORD level, LPBYTE buffer, DWORD size, LPDWORD needed) {
    return GetJobT<WCHAR>(printer, id, level, buffer, size, needed);
}
BOOL EnumJobsA(HANDLE printer, DWORD first, DWORD count, DWORD level, LPBYTE buffer, DWORD size, LPDWORD needed,
               LPDWORD returned) {
    return EnumJobsT<char>(printer, first, count, level, buffer, size, needed, returned);
}
BOOL EnumJobsW(HANDLE printer, DWORD first, DWORD count, DWORD level, LPBYTE buffer, DWORD size, LPDWORD needed,
               LPDWORD returned) {
    return EnumJobsT<WCHAR>(printer, first, count, level, buffer, size, needed, returned);
}

BOOL SetJobA(HANDLE printer, DWORD id, DWORD level, LPBYTE info, DWORD command) {
    WString document;
    DWORD priority = 0;
    bool given = info && (level == 1 || level == 2);
    if (given) {
        const auto* j1 = reinterpret_cast<JOB_INFO_1A*>(info);
        const auto* j2 = reinterpret_cast<JOB_INFO_2A*>(info);
        document = FromAnsi(level == 1 ? j1->pDocument : j2->pDocument);
        priority = level == 1 ? j1->Priority : j2->Priority;
    }
    return SetJobT(printer, id, level, given ? &document : nullptr, given ? &priority : nullptr, command);
}

BOOL SetJobW(HANDLE printer, DWORD id, DWORD level, LPBYTE info, DWORD command) {
    WString document;
    DWORD priority = 0;
    bool given = info && (level == 1 || level == 2);
    if (given) {
        const auto* j1 = reinterpret_cast<JOB_INFO_1W*>(info);
        const auto* j2 = reinterpret_cast<JOB_INFO_2W*>(info);
        document = FromWide(level == 1 ? j1->pDocument : j2->pDocument);
        priority = level == 1 ? j1->Priority : j2->Priority;
    }
    return SetJobT(printer, id, level, given ? &document : nullptr, given ? &priority : nullptr, command);
}
