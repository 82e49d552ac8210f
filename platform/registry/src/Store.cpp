#include "Store.h"

#include <win/error.h>
#include <win/handles.h>
#include <win/file.h>
#include <win/codepage.h>
#include <win/wstring.h>
#include <win/time.h>

#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>

#include "Sql.h"

namespace orv::reg {

namespace {

// "ORVR": marks a database as one of our registry files, so that RegLoadKey refuses
// any other SQLite file.
constexpr int64_t kApplicationId = 0x4F525652;
constexpr int kSchemaVersion = 1;
// How long a call waits for another process's write transaction before it fails.
constexpr int kBusyTimeoutMs = 15000;

// The hives loaded on this machine: every process attaches them, so a hive one process
// loads is seen by all until one of them unloads it.
const char kHiveTable[] =
    "CREATE TABLE IF NOT EXISTS main.hives(parent INTEGER NOT NULL, name BLOB NOT NULL, fold BLOB NOT NULL,"
    " path TEXT NOT NULL UNIQUE, PRIMARY KEY(parent, fold))";

const char16_t kLocalMachine[] = u"HKEY_LOCAL_MACHINE";
const char16_t kUsers[] = u"HKEY_USERS";

constexpr REGSAM kWriteRights = KEY_SET_VALUE | KEY_CREATE_SUB_KEY | KEY_CREATE_LINK | DELETE | WRITE_DAC | WRITE_OWNER;

bool IsPredefined(HKEY key) {
    auto v = reinterpret_cast<uintptr_t>(key);
    return v >= reinterpret_cast<uintptr_t>(HKEY_CLASSES_ROOT) &&
           v <= reinterpret_cast<uintptr_t>(HKEY_CURRENT_CONFIG);
}

REGSAM MapGeneric(REGSAM access) {
    REGSAM mapped = access & ~(GENERIC_READ | GENERIC_WRITE | GENERIC_EXECUTE | GENERIC_ALL | MAXIMUM_ALLOWED);
    if (access & GENERIC_READ) mapped |= KEY_READ;
    if (access & GENERIC_WRITE) mapped |= KEY_WRITE;
    if (access & GENERIC_EXECUTE) mapped |= KEY_EXECUTE;
    if (access & (GENERIC_ALL | MAXIMUM_ALLOWED)) mapped |= KEY_ALL_ACCESS;
    return mapped & ~(KEY_WOW64_32KEY | KEY_WOW64_64KEY);
}

int64_t Now() {
    FILETIME ft;
    GetSystemTimeAsFileTime(&ft);
    return static_cast<int64_t>((static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime);
}

FILETIME ToFileTime(int64_t t) {
    FILETIME ft;
    ft.dwLowDateTime = static_cast<DWORD>(static_cast<uint64_t>(t) & 0xFFFFFFFFu);
    ft.dwHighDateTime = static_cast<DWORD>(static_cast<uint64_t>(t) >> 32);
    return ft;
}

DWORD Clamp(int64_t n) { return n < 0 ? 0 : n > UINT32_MAX ? UINT32_MAX : static_cast<DWORD>(n); }

bool IsStringType(DWORD type) { return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ; }

// The ANSI size of string data: what the 8-bit calls hand out for it.
size_t AnsiDataSize(const std::string& data) {
    std::u16string text(data.size() / 2, u'\0');
    for (size_t i = 0; i < text.size(); ++i)
        text[i] = static_cast<char16_t>(static_cast<unsigned char>(data[2 * i]) |
                                        (static_cast<unsigned char>(data[2 * i + 1]) << 8));
    return orv::WideToAnsi(text).size() + (data.size() & 1);
}

int64_t FindRoot(sqlite3* db, const char16_t* name) {
    Statement s(db, "SELECT id FROM main.keys WHERE parent = 0 AND fold = ?");
    s.BindBlob(1, FoldName(name));
    return s.Step() ? s.Int(0) : 0;
}

int64_t AddKey(sqlite3* db, const std::string& schema, int64_t parent, const std::u16string& name, int64_t now) {
    Statement s(db, "INSERT INTO " + schema + ".keys(parent, name, fold, written) VALUES(?, ?, ?, ?)");
    s.Bind(1, parent).BindBlob(2, name).BindBlob(3, FoldName(name)).Bind(4, now);
    return s.Run() ? sqlite3_last_insert_rowid(db) : 0;
}

// The key at `path` below `parent`; its missing parts are made when `make` is set, else it
// is 0 when any is missing.
int64_t EnsurePath(sqlite3* db, int64_t parent, const std::u16string& path, int64_t now, bool make) {
    Statement s(db, "SELECT id FROM main.keys WHERE parent = ? AND fold = ?");
    for (const auto& part : SplitPath(path)) {
        s.Bind(1, parent).BindBlob(2, FoldName(part));
        if (s.Step())
            parent = s.Int(0);
        else if (!s.Done() || !make || !(parent = AddKey(db, "main", parent, part, now)))
            return 0;
    }
    return parent;
}

// The roots and the keys every machine has, and this user's own key under HKEY_USERS: made
// where missing when `make` is set, else only looked for (false when one is missing).
bool StandardKeys(sqlite3* db, bool make) {
    const int64_t now = Now();
    const int64_t hklm = EnsurePath(db, 0, kLocalMachine, now, make);
    const int64_t hku = EnsurePath(db, 0, kUsers, now, make);
    return hklm && hku && EnsurePath(db, hklm, u"SOFTWARE\\Classes", now, make) &&
           EnsurePath(db, hklm, u"SYSTEM\\CurrentControlSet\\Hardware Profiles\\Current", now, make) &&
           EnsurePath(db, hku, u".DEFAULT", now, make) &&
           EnsurePath(db, hku, orv::Utf8ToWide(CurrentUserSid()), now, make);
}

// Whether the tables and the standard keys are all there. Looked at in a read transaction,
// which never waits for another process's writing: with many programs starting at once,
// each taking the write lock only to find everything present made them queue for it.
bool IsLaidOut(sqlite3* db) {
    Transaction t(db, false);
    if (!t.ok()) return false;
    Statement tables(db,
                     "SELECT count(*) FROM main.sqlite_master"
                     " WHERE name IN ('keys', 'keys_child', 'vals', 'vals_name', 'hives')");
    return tables.Step() && tables.Int(0) == 5 && StandardKeys(db, false);
}

using Clock = std::chrono::steady_clock;

// While a connection is made, the end of the time it may take in all: its tries are
// many, and each may wait for a lock, which must not add up beyond it.
thread_local Clock::time_point t_connectDeadline = Clock::time_point::max();

// Once a lock has outlasted a whole wait, the process stops waiting the full time for it:
// a print makes many registry calls, and each waiting its own kBusyTimeoutMs for a lock
// another program keeps made a print hang for minutes before it failed. Until this process
// has the lock again (a connection made, a write begun) or kOutlastedForgetMs have passed,
// a call waits only kBusyGraceMs, which the short writes of programs working at once fit in.
constexpr int kBusyGraceMs = 500;
constexpr int kOutlastedForgetMs = 60000;
std::atomic<Clock::rep> g_outlastedAt{0};  // when a wait last ran out; 0 once the lock was had

bool OutlastedNow() {
    const Clock::rep at = g_outlastedAt.load(std::memory_order_relaxed);
    const Clock::duration since = Clock::now() - Clock::time_point(Clock::duration(at));
    return at != 0 && since < std::chrono::milliseconds(kOutlastedForgetMs);
}

void NoteLockOutlasted() {
    Clock::rep now = Clock::now().time_since_epoch().count();
    g_outlastedAt.store(now ? now : 1, std::memory_order_relaxed);
}

// How long a call may wait for another process's lock now.
std::chrono::milliseconds BusyWait() {
    return std::chrono::milliseconds(OutlastedNow() ? kBusyGraceMs : kBusyTimeoutMs);
}

// The error with which the file system of the database refused a lock at the last look (a
// network share without its lock service, say), 0 when it takes locks. SQLite takes such a
// refusal for a lock another program holds.
thread_local int t_locksRefused = 0;

int LocksRefused(const std::string& database) {
    const int fd = open(database.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    struct flock probe {};
    probe.l_type = F_RDLCK;
    probe.l_whence = SEEK_SET;
    const int error = fcntl(fd, F_GETLK, &probe) == 0 ? 0 : errno;
    close(fd);
    return error == ENOLCK || error == EOPNOTSUPP || error == ENOSYS || error == EINVAL ? error : 0;
}

// Another process's write is waited for in short steps. SQLite's own timeout sleeps up to
// 100 ms a step, so that with several programs printing at once a call went on sleeping
// long after the lock was free. Gives up once its wait (BusyWait) has passed, and at once
// when the file system refuses locks: no program holds them, and waiting changes nothing.
// `root` is the machine root of the connection.
int WaitWhileBusy(void* root, int count) {
    thread_local Clock::time_point since;
    thread_local std::chrono::milliseconds wait;
    if (count == 0) {
        since = Clock::now(), wait = BusyWait();
        t_locksRefused = LocksRefused(*static_cast<const std::string*>(root) + "/registry.db");
        if (t_locksRefused) return 0;
    }
    if (Clock::now() - since >= wait) {
        if (wait.count() == kBusyTimeoutMs) NoteLockOutlasted();
        return 0;
    }
    if (Clock::now() >= t_connectDeadline) return 0;
    usleep(count < 100 ? 1000 : 5000);
    return 1;
}

// Counts the forks that led to this process: a forked child must not use its parent's
// connection, and this is known without the system call that asking the process id is.
std::atomic<uint64_t> g_forks{0};

void CountFork() { g_forks.fetch_add(1, std::memory_order_relaxed); }

// A hive holds our tables and indexes and nothing else: a trigger or view in a file
// from elsewhere would run its SQL inside this process's changes.
bool HasOnlyOurSchema(sqlite3* db, const std::string& alias) {
    Statement s(db, "SELECT type, name FROM " + alias + ".sqlite_master");
    bool any = false;
    while (s.Step()) {
        std::string type = s.Text(0), name = s.Text(1);
        bool ours = (type == "table" && (name == "keys" || name == "vals" || name == "sqlite_sequence")) ||
                    (type == "index" && (name == "keys_child" || name == "vals_name"));
        if (!ours) return false;
        any = true;
    }
    return any && s.Done();
}

}  // namespace

void LockHad() { g_outlastedAt.store(0, std::memory_order_relaxed); }

bool LockOutlasted() { return OutlastedNow(); }

std::vector<std::u16string> SplitPath(const std::u16string& path) {
    std::vector<std::u16string> parts;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find(u'\\', start);
        if (end == std::u16string::npos) end = path.size();
        if (end > start) parts.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

std::string FoldName(const std::u16string& name) {
    std::string bytes;
    bytes.reserve(name.size() * 2);
    for (char16_t c : name) {
        char16_t u = u16toupper(c);
        bytes.push_back(static_cast<char>(u >> 8));
        bytes.push_back(static_cast<char>(u & 0xFF));
    }
    return bytes;
}

bool CreateSchema(sqlite3* db, const std::string& schema) {
    const std::string s = schema + ".";
    const std::string sql =
        "CREATE TABLE IF NOT EXISTS " + s +
        "keys(id INTEGER PRIMARY KEY AUTOINCREMENT, parent INTEGER NOT NULL, name BLOB NOT NULL,"
        " fold BLOB NOT NULL, readonly INTEGER NOT NULL DEFAULT 0, written INTEGER NOT NULL DEFAULT 0);"
        "CREATE UNIQUE INDEX IF NOT EXISTS " + s + "keys_child ON keys(parent, fold);"
        "CREATE TABLE IF NOT EXISTS " + s +
        "vals(id INTEGER PRIMARY KEY AUTOINCREMENT, key INTEGER NOT NULL, name BLOB NOT NULL,"
        " fold BLOB NOT NULL, type INTEGER NOT NULL, data BLOB NOT NULL);"
        "CREATE UNIQUE INDEX IF NOT EXISTS " + s + "vals_name ON vals(key, fold);"
        "PRAGMA " + s + "application_id = " + std::to_string(kApplicationId) + ";"
        "PRAGMA " + s + "user_version = " + std::to_string(kSchemaVersion) + ";";
    return Exec(db, sql.c_str());
}

Store& Store::Instance() {
    static Store* store = [] {
        pthread_atfork(nullptr, nullptr, CountFork);
        // No page cache is laid out ahead for a connection (by default twenty pages, each
        // touched at once): most connections read a few pages, and every page touched is a
        // page fault. Only possible before SQLite's first use in the process.
        sqlite3_config(SQLITE_CONFIG_PAGECACHE, nullptr, 0, 0);
        std::atexit(FlushAtExit);
        return new Store;  // never destroyed: handles may be closed during exit
    }();
    return *store;
}

// Every call is a batch of its own, so that its reads share one read transaction, with the
// look at the hives when that look needs one (not while nothing was committed: CheckHives).
Store::Lock::Lock() : lock_(Instance().mutex_), store_(&Instance()) { store_->Enter(); }

Store::Lock::~Lock() { store_->Leave(); }

void Store::Enter() {
    if (batchDepth_++ > 0) return;  // looked at when the outer batch began
    try {
        Follow();
        CheckHives();
    } catch (...) {
        Leave();
        throw;
    }
}

void Store::Leave() {
    if (--batchDepth_ == 0) LeaveBatchRead();
}

void Store::BeginBatch() {
    Store& store = Instance();
    std::unique_lock<std::recursive_mutex> lock(store.mutex_);
    store.Enter();
    lock.release();
}

void Store::EndBatch() {
    Store& store = Instance();
    store.Leave();
    store.mutex_.unlock();
}

void Store::BeginWriteBatch() {
    Store& store = Instance();
    std::unique_lock<std::recursive_mutex> lock(store.mutex_);
    store.Enter();
    lock.release();
    if (store.writeDepth_++ > 0) return;
    store.LeaveBatchRead();
    store.writeAbandoned_ = false;
    store.writeOpen_ = false;
    if (store.Connect() == ERROR_SUCCESS && sqlite3_get_autocommit(store.db_)) {
        Statement begin(store.cache_, "BEGIN IMMEDIATE");
        store.writeOpen_ = begin.Run();
        if (store.writeOpen_) LockHad();
    }
}

LSTATUS Store::EndWriteBatch(bool commit) {
    Store& store = Instance();
    LSTATUS rc = ERROR_SUCCESS;
    if (--store.writeDepth_ > 0) {
        store.writeAbandoned_ = store.writeAbandoned_ || !commit;
    } else if (store.writeOpen_) {
        store.writeOpen_ = false;
        if (commit && !store.writeAbandoned_) {
            Statement end(store.cache_, "COMMIT");
            if (!end.Run()) rc = store.SqlError(end.rc());
        } else {
            rc = ERROR_CANCELLED;
        }
        if (rc != ERROR_SUCCESS && store.db_ && !sqlite3_get_autocommit(store.db_)) {
            Statement undo(store.cache_, "ROLLBACK");
            undo.Run();
        }
    }
    store.Leave();
    store.mutex_.unlock();
    return rc;
}

void Store::EnterBatchRead() {
    if (batchDepth_ == 0 || batchRead_ || !db_ || !sqlite3_get_autocommit(db_)) return;
    Statement begin(cache_, "BEGIN");
    batchRead_ = begin.Run();
}

void Store::LeaveBatchRead() {
    if (!batchRead_) return;
    batchRead_ = false;
    if (db_ && !sqlite3_get_autocommit(db_)) {
        Statement end(cache_, "ROLLBACK");
        end.Run();
    }
}

uint64_t Store::Generation() {
    if (Connect() != ERROR_SUCCESS) return 0;
    // What this connection changed, and what each attached file's data version says
    // other connections changed.
    std::vector<int64_t> state{static_cast<int64_t>(connection_), sqlite3_total_changes64(db_)};
    // Nothing committed to any attached file since the last look: the same generation,
    // without a transaction.
    const std::string headers = WalIndexHeaders();
    if (!headers.empty() && headers == generationHeaders_ && generationState_.size() > state.size() &&
        std::equal(state.begin(), state.end(), generationState_.begin()))
        return generation_;
    generationHeaders_.clear();
    // Headers read before a transaction that begins here stand for what it reads; inside a
    // batch's older transaction they may not (a commit it does not see changed them).
    const bool fresh = sqlite3_get_autocommit(db_) != 0;
    EnterBatchRead();
    {
        Transaction t(cache_, false);
        if (!t.ok()) return 0;
        std::vector<int> schemas{0};
        for (const Hive& h : hives_) schemas.push_back(h.schema);
        for (int schema : schemas) {
            Statement s(cache_, "PRAGMA " + Schema(schema) + ".data_version");
            if (!s.Step()) return 0;
            state.push_back(schema);
            state.push_back(s.Int(0));
        }
    }
    if (state != generationState_) {
        generationState_ = std::move(state);
        ++generation_;
    }
    if (fresh) generationHeaders_ = headers;
    return generation_;
}

LSTATUS Store::Flush() {
    if (!db_ || writeDepth_ > 0) return ERROR_SUCCESS;
    const int64_t changes = sqlite3_total_changes64(db_);
    if (changes == flushedChanges_) return ERROR_SUCCESS;
    LeaveBatchRead();
    if (!sqlite3_get_autocommit(db_)) return ERROR_SUCCESS;
    int logged = 0, copied = 0;
    const int rc = sqlite3_wal_checkpoint_v2(db_, nullptr, SQLITE_CHECKPOINT_PASSIVE, &logged, &copied);
    if (rc == SQLITE_OK && copied == logged) flushedChanges_ = changes;
    // Another process's checkpoint at the same moment does the same work.
    return rc == SQLITE_OK || rc == SQLITE_BUSY || rc == SQLITE_LOCKED ? ERROR_SUCCESS : SqlError(rc);
}

LSTATUS Store::SyncLog() {
    if (!db_) return ERROR_SUCCESS;
    sqlite3_file* log = nullptr;
    // No log open: this connection committed nothing since its opening.
    if (sqlite3_file_control(db_, "main", SQLITE_FCNTL_JOURNAL_POINTER, &log) != SQLITE_OK || !log || !log->pMethods)
        return ERROR_SUCCESS;
    const int rc = log->pMethods->xSync(log, SQLITE_SYNC_NORMAL);
    return rc == SQLITE_OK ? ERROR_SUCCESS : SqlError(rc);
}

std::string Store::IntegrityProblems() {
    if (Connect() != ERROR_SUCCESS) return {};
    LeaveBatchRead();
    std::string problems;
    Statement check(cache_, "PRAGMA main.integrity_check(5)");
    while (check.Step()) {
        const std::string row = check.Text(0);
        if (row != "ok") problems += (problems.empty() ? "" : "; ") + row;
    }
    if (!check.Done() && problems.empty()) problems = sqlite3_errmsg(db_);
    return problems;
}

void Store::FlushAtExit() {
    Store& store = Instance();
    // A thread that holds the store while the process ends keeps it: its work is not waited for.
    std::unique_lock<std::recursive_mutex> lock(store.mutex_, std::try_to_lock);
    if (!lock.owns_lock() || store.forks_ != g_forks.load(std::memory_order_relaxed)) return;
    store.Flush();
}

void Store::Follow() {
    const std::string root = orv::MachineRoot();
    if (db_ && forks_ != g_forks.load(std::memory_order_relaxed)) {
        Disconnect(true);  // a forked child must not touch the parent's connection
    } else if (db_ && root != root_) {
        Disconnect(false);
    } else if (db_) {
        // A machine root removed and made again under the same name is another machine;
        // a database set aside by another process (it found it lost) is no longer the
        // registry, whatever this connection still reads from it; one cut to nothing (a
        // database once opened never is: its header is written as it is made) is lost,
        // which opening it again finds and tells.
        struct stat st;
        const bool gone = stat((root_ + "/registry.db").c_str(), &st) != 0;
        // What the log holds is not written back into a file cut to nothing as the
        // connection closes: it would look like a registry again, with most of it missing.
        if (!gone && st.st_size == 0) sqlite3_db_config(db_, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
        if (gone || st.st_ino != file_.st_ino || st.st_dev != file_.st_dev || st.st_size == 0) Disconnect(false);
    }
}

void Store::Disconnect(bool abandon) {
    if (abandon) {
        batchRead_ = false;
        cache_.Abandon();
    } else {
        LeaveBatchRead();
        cache_.Clear();
        sqlite3_close_v2(db_);
    }
    db_ = nullptr;
    hives_.clear();
    for (const auto& entry : handles_) orv::ReleaseHandleValue(entry.first);
    handles_.clear();
    hklm_ = hku_ = 0;
}

LSTATUS Store::Connect() {
    if (db_) return ERROR_SUCCESS;
    root_ = orv::MachineRoot();
    forks_ = g_forks.load(std::memory_order_relaxed);
    // Processes that meet a new database at once race to turn on WAL and to lay out the
    // tables; SQLite reports some of those collisions as busy without waiting, so the
    // whole opening is tried again until the busy timeout has passed.
    // The tries together are bounded by the clock: a try may itself wait for a lock.
    const std::chrono::milliseconds wait = BusyWait();
    const Clock::time_point deadline = Clock::now() + wait;
    t_connectDeadline = deadline;
    LSTATUS rc = ERROR_BUSY;
    failure_.clear();
    t_locksRefused = 0;
    for (bool first = true; rc == ERROR_BUSY && (first || Clock::now() < deadline); first = false) {
        if (!first) usleep(10000);
        rc = OpenDatabase();
        if (rc == ERROR_BUSY && first && !t_locksRefused) t_locksRefused = LocksRefused(root_ + "/registry.db");
        if (t_locksRefused) break;
    }
    t_connectDeadline = Clock::time_point::max();
    if (rc == ERROR_SUCCESS) LockHad();
    else if (rc == ERROR_BUSY && !t_locksRefused && wait.count() == kBusyTimeoutMs) NoteLockOutlasted();
    if (rc == ERROR_BUSY && t_locksRefused) {
        TellUnusable(root_ + "/registry.db", LocksRefusedText());
        return ERROR_NOT_SUPPORTED;
    }
    if (rc != ERROR_SUCCESS) {
        std::string why = failure_;
        if (why.empty() && rc == ERROR_BUSY)
            why = "another program held it locked for " + std::to_string(kBusyTimeoutMs / 1000) + " seconds";
        if (why.empty()) why = "error " + std::to_string(rc);
        TellUnusable(root_ + "/registry.db", "cannot be opened (" + why + ")");
    }
    return rc;
}

namespace {

// The settings are their user's: the database is made 0600 before SQLite makes it (its
// journal files take the database's mode), and one left readable by others is closed to them.
// The descriptor stays open for the caller (-1 when the file could not be opened), with the
// file's identity in `st`: while it is held, no other file can take that identity.
int KeepPrivate(const std::string& path, struct stat& st) {
    int fd = open(path.c_str(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0 && fstat(fd, &st) != 0) {
        close(fd);
        return -1;
    }
    if (fd >= 0 && st.st_uid == getuid() && (st.st_mode & 077)) fchmod(fd, 0600);
    return fd;
}

// The registry's tables in the database: none in a database cut to nothing.
int64_t CountOurTables(sqlite3* db) {
    Statement tables(db, "SELECT count(*) FROM main.sqlite_master WHERE name IN ('keys', 'vals', 'hives')");
    return tables.Step() ? tables.Int(0) : -1;
}

// Held while a process decides that the database is lost and sets it aside, so that of the
// processes that find it at once one does, and none takes the new database made meanwhile
// for the lost one. A lock on the machine root's folder: no file is added for it.
class RootLock {
public:
    explicit RootLock(const std::string& root) : fd_(open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
        while (fd_ >= 0 && flock(fd_, LOCK_EX | LOCK_NB) != 0) {
            if ((errno != EWOULDBLOCK && errno != EINTR) || Clock::now() >= t_connectDeadline) {
                close(fd_);
                fd_ = -1;
                break;
            }
            usleep(1000);
        }
    }
    ~RootLock() {
        if (fd_ >= 0) close(fd_);
    }
    RootLock(const RootLock&) = delete;
    RootLock& operator=(const RootLock&) = delete;
    bool Held() const { return fd_ >= 0; }

private:
    int fd_;
};

// A file under the database's name that is no registry database (damaged, or another
// program's) is never written to: it is moved aside with its journal, and the registry
// starts anew, which is said with the file's name and the cause. False when it could not
// be moved (then nothing is opened).
// The mark beside the database that it was made once: a database missing where the mark
// lies was lost, not yet made.
std::string MadeMark(const std::string& database) { return database + ".made"; }
std::string LossNotice(const std::string& database) { return database + ".lost"; }
// The same text, kept as long as it explains what is missing (until a printer is set up
// again), however often it was told.
std::string LossReason(const std::string& database) { return database + ".lost-reason"; }

void WritePrivateFile(const std::string& path, const std::string& text) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return;
    for (size_t done = 0; done < text.size();) {
        ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += size_t(n);
    }
    close(fd);
}

// Said on stderr, and kept for the program that reports to the user.
void ReportLoss(const std::string& database, const std::string& text) {
    std::fprintf(stderr, "registry: %s\n", text.c_str());
    WritePrivateFile(LossReason(database), text);
    WritePrivateFile(LossNotice(database), text);
}

bool SetAsideDamaged(const std::string& path, const std::string& cause, const char* how = "is damaged") {
    std::string aside = path + ".damaged";
    for (int n = 2; access(aside.c_str(), F_OK) == 0; ++n) aside = path + ".damaged-" + std::to_string(n);
    if (rename(path.c_str(), aside.c_str()) != 0) {
        // Another process set it aside first: the next open finds a new database.
        if (errno == ENOENT) return true;
        std::fprintf(stderr, "registry: the database %s %s (%s) and cannot be moved aside: %s\n", path.c_str(), how,
                     cause.c_str(), std::strerror(errno));
        return false;
    }
    for (const char* journal : {"-wal", "-shm"}) rename((path + journal).c_str(), (aside + journal).c_str());
    unlink(MadeMark(path).c_str());  // the new one is reported here, not as deleted
    ReportLoss(path, "the database " + path + " " + how + " (" + cause + "); it was kept as " + aside +
                         " and a new, empty registry started, so settings and printers made before are missing");
    return true;
}

}  // namespace

LSTATUS Store::OpenDatabase() {
    const std::string path = root_ + "/registry.db";
    // The mark is looked at first: it is written only once the database exists, so a
    // database made by another process between the two looks is never taken for lost.
    struct stat st {};
    const bool marked = stat(MadeMark(path).c_str(), &st) == 0;
    if (marked && stat(path.c_str(), &st) != 0) {
        // Made before and gone now (deleted with the root's other files kept): the new one
        // is empty, and its user must learn why the printers and settings are missing.
        // The mark goes first, so that of the processes opening at once only one reports.
        if (unlink(MadeMark(path).c_str()) == 0)
            ReportLoss(path, "the database " + path +
                                 " was deleted; a new, empty registry started, so settings and printers made before "
                                 "are missing");
    }
    struct stat opened {};
    const int held = KeepPrivate(path, opened);
    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                             nullptr);
    // The file SQLite opened is the one looked at, when the name still leads to it.
    struct stat now {};
    const bool same = held >= 0 && stat(path.c_str(), &now) == 0 && now.st_ino == opened.st_ino &&
                      now.st_dev == opened.st_dev;
    if (held >= 0) close(held);
    auto fail = [&](LSTATUS error, int code) {
        if (error != ERROR_BUSY && code != SQLITE_BUSY && code != SQLITE_LOCKED && db && sqlite3_errcode(db) != SQLITE_OK)
            failure_ = sqlite3_errmsg(db);
        sqlite3_close_v2(db);
        return code == SQLITE_BUSY || code == SQLITE_LOCKED ? static_cast<LSTATUS>(ERROR_BUSY) : error;
    };
    if (rc != SQLITE_OK) return fail(ERROR_CANTOPEN, rc);
    if (!same) return fail(ERROR_BUSY, SQLITE_OK);  // replaced meanwhile: looked at again
    sqlite3_busy_handler(db, WaitWhileBusy, &root_);
    sqlite3_extended_result_codes(db, 0);
    // Hive files of other users are loaded into this connection: their schema must not
    // be able to run anything or to corrupt the file on purpose.
    sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    sqlite3_db_config(db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
    // Damage found: the file goes aside and the open is tried again (as when busy).
    auto damaged = [&](const std::string& cause) {
        sqlite3_close_v2(db);
        db = nullptr;
        return SetAsideDamaged(path, cause) ? static_cast<LSTATUS>(ERROR_BUSY) : static_cast<LSTATUS>(ERROR_REGISTRY_CORRUPT);
    };
    auto isDamage = [](int code) { return code == SQLITE_NOTADB || code == SQLITE_CORRUPT; };
    // A database that was made once and now holds none of the registry's tables (cut to
    // nothing, or emptied) is lost as a deleted one is: were its tables laid out anew in
    // silence, the kept jobs it listed would be taken for abandoned and deleted. Looked at
    // before WAL is turned on, which a file cut short under a running program never lets
    // happen. Decided under the root's lock, with the mark and the tables looked at again:
    // a new database another process lays out meanwhile has its tables before its mark.
    if (access(MadeMark(path).c_str(), F_OK) == 0 && CountOurTables(db) == 0) {
        RootLock lock(root_);
        if (!lock.Held()) return fail(ERROR_BUSY, SQLITE_BUSY);
        if (stat(path.c_str(), &now) != 0 || now.st_ino != opened.st_ino || now.st_dev != opened.st_dev)
            return fail(ERROR_BUSY, SQLITE_BUSY);
        if (access(MadeMark(path).c_str(), F_OK) == 0 && CountOurTables(db) == 0) {
            const std::string size = std::to_string(now.st_size);
            sqlite3_close_v2(db);
            db = nullptr;
            return SetAsideDamaged(path, size + " bytes", "holds none of the registry's tables")
                       ? static_cast<LSTATUS>(ERROR_BUSY)
                       : static_cast<LSTATUS>(ERROR_REGISTRY_CORRUPT);
        }
    }
    // A commit reaches the disk at the next checkpoint; one that must outlive a power cut
    // when made is flushed by MakeRegistryDurable, so that a print does not wait for the
    // disk at every one of its commits.
    if (!Exec(db, "PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL")) {
        if (isDamage(sqlite3_errcode(db))) return damaged(sqlite3_errmsg(db));
        return fail(ERROR_CANTOPEN, sqlite3_errcode(db));
    }
    std::string damage;
    {
        Statement check(db, "PRAGMA main.application_id");
        int64_t app = check.Step() ? check.Int(0) : -1;
        Statement tables(db, "SELECT count(*) FROM main.sqlite_master");
        int64_t count = tables.Step() ? tables.Int(0) : -1;
        const int code = app < 0 ? check.rc() : tables.rc();
        if ((app < 0 || count < 0) && isDamage(code)) damage = sqlite3_errmsg(db);
        else if (app < 0 || count < 0) return fail(ERROR_CANTOPEN, code);
        else if (count > 0 && app != kApplicationId) {
            failure_ = "it is another program's database, not a registry";
            return fail(ERROR_REGISTRY_CORRUPT, SQLITE_OK);
        }
    }
    if (!damage.empty()) return damaged(damage);
    // A new database gets its tables, and a user who first uses this machine root their
    // own HKEY_USERS key. Processes that find something missing at once each make it in a
    // write transaction of their own, which looks again: what another made is kept.
    int code = SQLITE_OK;
    if (!IsLaidOut(db)) {
        Transaction t(db, true);
        bool ok = t.ok() && CreateSchema(db, "main") && Exec(db, kHiveTable) && StandardKeys(db, true) && t.Commit();
        if (!ok) code = t.rc() != SQLITE_OK ? t.rc() : sqlite3_errcode(db) != SQLITE_OK ? sqlite3_errcode(db) : SQLITE_ERROR;
    }
    if (code != SQLITE_OK) return fail(ERROR_CANTOPEN, code);
    if (access(MadeMark(path).c_str(), F_OK) != 0) WritePrivateFile(MadeMark(path), "");
    // Readable but not writable: every change would fail with only "access denied".
    if (sqlite3_db_readonly(db, "main") == 1)
        TellUnusable(path, "is read-only: settings, printers and the list of kept jobs cannot be changed");
    file_ = opened;
    db_ = db;
    cache_.Use(db);
    ++connection_;
    flushedChanges_ = 0;
    hivesVersion_ = -1;
    hivesHeader_.clear();
    hklm_ = FindRoot(db, kLocalMachine);
    hku_ = FindRoot(db, kUsers);
    SyncHives();
    return ERROR_SUCCESS;
}

int64_t Store::AttachHive(const std::string& alias, const std::string& path, LSTATUS& rc) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {  // ATTACH would make a new, empty file
        rc = ERROR_FILE_NOT_FOUND;
        return 0;
    }
    Statement attach(cache_, "ATTACH DATABASE ? AS " + alias);
    attach.BindText(1, path);
    if (!attach.Run()) {
        rc = attach.rc() == SQLITE_ERROR ? ERROR_TOO_MANY_OPEN_FILES : SqlError(attach.rc());
        return 0;
    }
    int64_t rootId = 0;
    {
        Statement check(cache_, "PRAGMA " + alias + ".application_id");
        if (check.Step() && check.Int(0) == kApplicationId && HasOnlyOurSchema(db_, alias)) {
            Exec(db_, ("PRAGMA " + alias + ".journal_mode = WAL").c_str());
            Statement top(cache_, "SELECT id FROM " + alias + ".keys WHERE parent = 0 ORDER BY id LIMIT 1");
            if (top.Step()) rootId = top.Int(0);
        }
    }  // finished before a detach, which an open statement would block
    if (!rootId) {
        Exec(db_, ("DETACH DATABASE " + alias).c_str());
        rc = ERROR_BAD_FORMAT;
    }
    return rootId;
}

void Store::CheckHives() {
    if (!db_) return;
    // Nothing committed to registry.db since the last look: the hives are as they were,
    // and the batch's transaction begins with its first read.
    const std::string header = WalIndexHeader(0);
    if (!header.empty() && header == hivesHeader_) return;
    hivesHeader_.clear();
    const bool fresh = sqlite3_get_autocommit(db_) != 0;  // as in Generation
    EnterBatchRead();  // the look is the first read of the batch's transaction
    int64_t version = -1;
    {
        Statement s(cache_, "PRAGMA main.data_version");
        if (s.Step()) version = s.Int(0);
    }
    if (version >= 0 && version == hivesVersion_) {
        if (fresh) hivesHeader_ = header;
        return;
    }
    LeaveBatchRead();
    if (SyncHives()) {
        hivesVersion_ = version;
        if (fresh) hivesHeader_ = header;
    }
}

// The two copies of the header at the start of a database's WAL index (its shared-memory
// file, as SQLite maps it for this connection). Every commit of any connection rewrites
// them, the copy that readers go by last: its change counter, frame count and checksums
// lie there, and a checkpoint that starts the log anew changes its salts. So bytes that
// read as at an earlier look mean that nothing was committed in between; a copy caught
// halfway through a rewrite reads as changed, which costs one transaction.
std::string Store::WalIndexHeader(int schema) {
    constexpr size_t kHeaderCopies = 2 * 48;
    sqlite3_file* file = nullptr;
    if (!db_ || sqlite3_file_control(db_, Schema(schema).c_str(), SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK ||
        !file || !file->pMethods || file->pMethods->iVersion < 2 || !file->pMethods->xShmMap)
        return {};
    volatile void* region = nullptr;
    if (file->pMethods->xShmMap(file, 0, 32 * 1024, 0, &region) != SQLITE_OK || !region) return {};
    __atomic_thread_fence(__ATOMIC_ACQUIRE);
    const auto* bytes = static_cast<const volatile char*>(region);
    std::string header(kHeaderCopies, '\0');
    for (size_t i = 0; i < kHeaderCopies; ++i) header[i] = bytes[i];
    return header;
}

std::string Store::WalIndexHeaders() {
    std::string headers = WalIndexHeader(0);
    for (const Hive& h : hives_) {
        const std::string header = headers.empty() ? std::string() : WalIndexHeader(h.schema);
        if (header.empty()) return {};
        headers += header;
    }
    return headers;
}

// Attaches the hives other processes loaded and lets go of those they unloaded. Runs
// outside any transaction: SQLite attaches and detaches only there. False when the list
// could not be read.
bool Store::SyncHives() {
    if (!db_) return false;
    struct Row {
        int64_t parent;
        std::u16string name;
        std::string fold, path;
    };
    std::vector<Row> rows;
    {
        Statement s(cache_, "SELECT parent, name, fold, path FROM main.hives");
        while (s.Step()) rows.push_back(Row{s.Int(0), s.Text16(1), s.Blob(2), s.Text(3)});
        if (!s.Done()) return false;  // busy or damaged: keep what is attached
    }
    auto listed = [&](const Hive& h) {
        return std::any_of(rows.begin(), rows.end(), [&](const Row& r) {
            return r.parent == h.mountParent && r.fold == h.fold && r.path == h.nativePath;
        });
    };
    for (auto it = hives_.begin(); it != hives_.end();) {
        if (!listed(*it) && Exec(db_, ("DETACH DATABASE " + Schema(it->schema)).c_str()))
            it = hives_.erase(it);
        else
            ++it;
    }
    for (const Row& r : rows) {
        bool attached = std::any_of(hives_.begin(), hives_.end(), [&](const Hive& h) {
            return h.mountParent == r.parent && h.fold == r.fold && h.nativePath == r.path;
        });
        if (attached) continue;
        int schema = nextSchema_++;
        LSTATUS rc = ERROR_SUCCESS;
        // A hive whose file went away or was damaged stays listed but unseen here.
        if (int64_t rootId = AttachHive(Schema(schema), r.path, rc))
            hives_.push_back(Hive{schema, r.parent, r.name, r.fold, r.path, rootId});
    }
    return true;
}

std::string Store::LocksRefusedText() {
    return std::string("lies on a file system that refuses file locks (") + std::strerror(t_locksRefused) +
           "), so settings, printers and the list of kept jobs cannot be read or changed safely there";
}

void Store::TellUnusable(const std::string& path, const std::string& what) {
    static std::mutex mutex;
    static std::set<std::string> told;
    const std::string text = "the registry database " + path + " " + what;
    std::lock_guard<std::mutex> lock(mutex);
    if (told.insert(text).second) std::fprintf(stderr, "registry: %s\n", text.c_str());
}

LSTATUS Store::SqlError(int rc) const {
    // Damage or a file that cannot be written found in use: said by the process that
    // finds it, by name, rather than only as a failed call.
    const std::string path = root_ + "/registry.db";
    if ((rc == SQLITE_BUSY || rc == SQLITE_LOCKED) && t_locksRefused) {
        TellUnusable(path, LocksRefusedText());
        return ERROR_NOT_SUPPORTED;
    }
    switch (rc) {
        case SQLITE_CORRUPT:
        case SQLITE_NOTADB:
            TellUnusable(path, std::string("is damaged (") + (db_ ? sqlite3_errmsg(db_) : "") + ")");
            break;
        case SQLITE_READONLY:
        case SQLITE_PERM:
            TellUnusable(path, "cannot be written (" + std::string(db_ ? sqlite3_errmsg(db_) : "") + ")");
            break;
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
            TellUnusable(path, "is locked by another program, so settings, printers and the list of kept jobs "
                               "cannot be changed now");
            break;
        case SQLITE_IOERR:
        case SQLITE_CANTOPEN:
            TellUnusable(path, std::string("cannot be read or written (") + (db_ ? sqlite3_errmsg(db_) : "") +
                                   ": " + std::strerror(db_ ? sqlite3_system_errno(db_) : 0) + ")");
            break;
        default:
            break;
    }
    switch (rc) {
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
            return ERROR_BUSY;
        case SQLITE_NOMEM:
            return ERROR_OUTOFMEMORY;
        case SQLITE_FULL:
            return ERROR_DISK_FULL;
        case SQLITE_READONLY:
        case SQLITE_PERM:
        case SQLITE_AUTH:
            return ERROR_ACCESS_DENIED;
        case SQLITE_CORRUPT:
        case SQLITE_NOTADB:
        case SQLITE_SCHEMA:
            return ERROR_REGISTRY_CORRUPT;
        default:
            return ERROR_CANTWRITE;
    }
}

std::string Store::Schema(int schema) const { return schema == 0 ? "main" : "h" + std::to_string(schema); }

const Store::Hive* Store::FindHive(int schema) const {
    for (const auto& h : hives_)
        if (h.schema == schema) return &h;
    return nullptr;
}

std::vector<const Store::Hive*> Store::MountsUnder(const KeyRef& ref) const {
    std::vector<const Hive*> list;
    if (ref.schema != 0) return list;
    for (const auto& h : hives_)
        if (h.mountParent == ref.id) list.push_back(&h);
    return list;
}

LSTATUS Store::Predefined(HKEY key, KeyRef& ref) {
    ref = KeyRef{0, 0};
    size_t matched = 0;
    if (key == HKEY_LOCAL_MACHINE) {
        ref.id = hklm_;
    } else if (key == HKEY_USERS) {
        ref.id = hku_;
    } else if (key == HKEY_CURRENT_USER) {
        return Walk(KeyRef{0, hku_}, {orv::Utf8ToWide(CurrentUserSid())}, matched, ref) == ERROR_SUCCESS &&
                       matched == 1
                   ? ERROR_SUCCESS
                   : ERROR_FILE_NOT_FOUND;
    } else if (key == HKEY_CLASSES_ROOT) {
        return Walk(KeyRef{0, hklm_}, {u"SOFTWARE", u"Classes"}, matched, ref) == ERROR_SUCCESS && matched == 2
                   ? ERROR_SUCCESS
                   : ERROR_FILE_NOT_FOUND;
    } else if (key == HKEY_CURRENT_CONFIG) {
        std::vector<std::u16string> parts = SplitPath(u"SYSTEM\\CurrentControlSet\\Hardware Profiles\\Current");
        return Walk(KeyRef{0, hklm_}, parts, matched, ref) == ERROR_SUCCESS && matched == parts.size()
                   ? ERROR_SUCCESS
                   : ERROR_FILE_NOT_FOUND;
    } else {
        return ERROR_INVALID_HANDLE;
    }
    return ref.id ? ERROR_SUCCESS : ERROR_REGISTRY_CORRUPT;
}

LSTATUS Store::Exists(const KeyRef& ref) {
    if (ref.schema != 0 && !FindHive(ref.schema)) return ERROR_KEY_DELETED;
    Statement s(cache_, "SELECT 1 FROM " + Schema(ref.schema) + ".keys WHERE id = ?");
    s.Bind(1, ref.id);
    if (s.Step()) return ERROR_SUCCESS;
    return s.Done() ? ERROR_KEY_DELETED : SqlError(s.rc());
}

LSTATUS Store::Resolve(HKEY key, KeyRef& ref, REGSAM* access) {
    if (LSTATUS rc = Connect()) return rc;
    if (IsPredefined(key)) {
        if (access) *access = KEY_ALL_ACCESS;
        return Predefined(key, ref);
    }
    auto it = handles_.find(reinterpret_cast<uintptr_t>(key));
    if (it == handles_.end()) return ERROR_INVALID_HANDLE;
    ref = it->second.ref;
    if (access) *access = it->second.access;
    return Exists(ref);
}

LSTATUS Store::Resolve(HKEY key, KeyRef& ref, REGSAM needed) {
    REGSAM access = 0;
    if (LSTATUS rc = Resolve(key, ref, &access)) return rc;
    return (access & needed) == needed ? ERROR_SUCCESS : ERROR_ACCESS_DENIED;
}

LSTATUS Store::ResolveForNotify(HKEY key, KeyRef& ref) {
    EnterBatchRead();
    if (LSTATUS rc = Connect()) return rc;
    Transaction t(cache_, false);
    return Resolve(key, ref, static_cast<REGSAM>(KEY_NOTIFY));
}

namespace {

// 64-bit FNV-1a over length-prefixed fields, so that no two field lists meet.
struct Fnv {
    uint64_t value = 1469598103934665603ull;
    void Bytes(const void* data, size_t size) {
        auto* p = static_cast<const unsigned char*>(data);
        for (size_t i = 0; i < size; ++i) value = (value ^ p[i]) * 1099511628211ull;
    }
    void Field(const std::string& bytes) {
        uint64_t size = bytes.size();
        Bytes(&size, sizeof size);
        Bytes(bytes.data(), bytes.size());
    }
    void Int(int64_t v) { Bytes(&v, sizeof v); }
};

}  // namespace

LSTATUS Store::Digest(const KeyRef& ref, bool subtree, DWORD filter, uint64_t& digest) {
    EnterBatchRead();
    if (LSTATUS rc = Connect()) return rc;
    Transaction t(cache_, false);
    if (!t.ok()) return SqlError(t.rc());
    Fnv fnv;
    LSTATUS exists = Exists(ref);
    if (exists == ERROR_KEY_DELETED) {
        digest = 0;
        return ERROR_SUCCESS;
    }
    if (exists) return exists;
    const std::string k = Schema(ref.schema) + ".keys", v = Schema(ref.schema) + ".vals";
    // The keys in view: the key and its children, or its whole tree.
    const std::string scope = "WITH RECURSIVE sub(id, depth) AS (SELECT ?1, 0 UNION ALL SELECT k.id, sub.depth + 1 FROM " +
                              k + " k JOIN sub ON k.parent = sub.id WHERE ?2 OR sub.depth = 0) ";
    if (filter & REG_NOTIFY_CHANGE_NAME) {
        Statement s(cache_, scope + "SELECT k.id, k.parent, k.fold FROM " + k +
                             " k JOIN sub ON k.id = sub.id WHERE sub.depth > 0 ORDER BY k.id");
        s.Bind(1, ref.id).Bind(2, subtree ? 1 : 0);
        while (s.Step()) {
            fnv.Int(s.Int(0));
            fnv.Int(s.Int(1));
            fnv.Field(s.Blob(2));
        }
        if (!s.Done()) return SqlError(s.rc());
    }
    if (filter & REG_NOTIFY_CHANGE_LAST_SET) {
        // Values of the key itself, or of every key of its tree.
        Statement s(cache_, scope + "SELECT v.key, v.fold, v.type, v.data FROM " + v +
                             " v JOIN sub ON v.key = sub.id WHERE ?2 OR sub.depth = 0 ORDER BY v.key, v.fold");
        s.Bind(1, ref.id).Bind(2, subtree ? 1 : 0);
        while (s.Step()) {
            fnv.Int(s.Int(0));
            fnv.Field(s.Blob(1));
            fnv.Int(s.Int(2));
            fnv.Field(s.Blob(3));
        }
        if (!s.Done()) return SqlError(s.rc());
    }
    // Never 0, which stands for a key that is gone.
    digest = fnv.value ? fnv.value : 1;
    return ERROR_SUCCESS;
}

// Inside a write transaction: the key still exists and may be changed.
LSTATUS Store::Writable(const KeyRef& ref) {
    if (LSTATUS rc = Exists(ref)) return rc;
    return IsProtected(ref) ? ERROR_ACCESS_DENIED : ERROR_SUCCESS;
}

LSTATUS Store::Child(const KeyRef& parent, const std::u16string& name, KeyRef& child, bool& found) {
    found = false;
    std::string fold = FoldName(name);
    for (const Hive* h : MountsUnder(parent)) {
        if (h->fold == fold) {
            child = KeyRef{h->schema, h->rootId};
            found = true;
            return ERROR_SUCCESS;
        }
    }
    Statement s(cache_, "SELECT id FROM " + Schema(parent.schema) + ".keys WHERE parent = ? AND fold = ?");
    s.Bind(1, parent.id).BindBlob(2, fold);
    if (s.Step()) {
        child = KeyRef{parent.schema, s.Int(0)};
        found = true;
        return ERROR_SUCCESS;
    }
    return s.Done() ? ERROR_SUCCESS : SqlError(s.rc());
}

LSTATUS Store::Walk(KeyRef ref, const std::vector<std::u16string>& parts, size_t& matched, KeyRef& found) {
    matched = 0;
    found = ref;
    for (const auto& part : parts) {
        KeyRef next;
        bool exists = false;
        if (LSTATUS rc = Child(found, part, next, exists)) return rc;
        if (!exists) break;
        found = next;
        ++matched;
    }
    return ERROR_SUCCESS;
}

bool Store::IsProtected(const KeyRef& ref) {
    // Walked up key by key through the primary key: a recursive query would build a
    // temporary table, with a page cache of its own, at every write. A key that cannot be
    // read, or a chain of parents that reaches no root (a damaged file), counts as protected:
    // refusing a write is safe.
    constexpr int kDeepestPath = 512;
    Statement s(cache_, "SELECT parent, readonly FROM " + Schema(ref.schema) + ".keys WHERE id = ?");
    int64_t id = ref.id;
    for (int depth = 0; depth < kDeepestPath; ++depth) {
        if (!s.Bind(1, id).Step() || s.Int(1) != 0) return true;
        id = s.Int(0);
        if (id == 0) return false;
    }
    return true;
}

bool Store::Touch(const KeyRef& ref) {
    Statement s(cache_, "UPDATE " + Schema(ref.schema) + ".keys SET written = ? WHERE id = ?");
    s.Bind(1, Now()).Bind(2, ref.id);
    return s.Run();
}

HKEY Store::NewHandle(const KeyRef& ref, REGSAM access) {
    uintptr_t value = orv::AllocateHandleValue();
    handles_[value] = Handle{ref, access};
    return reinterpret_cast<HKEY>(value);
}

LSTATUS Store::OpenKey(HKEY parent, const std::u16string& subKey, REGSAM access, bool create, HKEY* result,
                       DWORD* disposition) {
    if (create) {
        // A path that is there already is opened as it stands, in a read transaction:
        // programs that create their keys at every job would otherwise queue for the write
        // lock, and wait for one another's writes, to change nothing.
        LSTATUS rc = OpenKey(parent, subKey, access, false, result, disposition);
        if (rc != ERROR_FILE_NOT_FOUND) return rc;
        LeaveBatchRead();
    } else {
        EnterBatchRead();
    }
    if (!result) return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    KeyRef start;
    if (LSTATUS rc = Resolve(parent, start, nullptr)) return rc;
    std::vector<std::u16string> parts = SplitPath(subKey);
    for (const auto& p : parts)
        if (p.size() > ORV_REG_MAX_KEY_NAME) return ERROR_INVALID_PARAMETER;
    bool maximum = (access & MAXIMUM_ALLOWED) != 0;
    access = MapGeneric(access);

    Transaction t(cache_, create);
    if (!t.ok()) return SqlError(t.rc());
    size_t matched = 0;
    KeyRef key;
    if (LSTATUS rc = Walk(start, parts, matched, key)) return rc;
    DWORD how = REG_OPENED_EXISTING_KEY;
    if (matched < parts.size()) {
        if (!create) return ERROR_FILE_NOT_FOUND;
        if (IsProtected(key)) return ERROR_ACCESS_DENIED;
        int64_t now = Now();
        if (!Touch(key)) return SqlError(sqlite3_errcode(db_));
        for (size_t i = matched; i < parts.size(); ++i) {
            int64_t id = AddKey(db_, Schema(key.schema), key.id, parts[i], now);
            if (!id) return SqlError(sqlite3_errcode(db_));
            key.id = id;
        }
        how = REG_CREATED_NEW_KEY;
    } else if ((access & kWriteRights) && IsProtected(key)) {
        // MAXIMUM_ALLOWED asks for what may be had: on a read-only key, reading.
        if (!maximum) return ERROR_ACCESS_DENIED;
        access &= ~kWriteRights;
    }
    if (create && !t.Commit()) return SqlError(t.rc());
    *result = NewHandle(key, access);
    if (disposition) *disposition = how;
    return ERROR_SUCCESS;
}

LSTATUS Store::CloseKey(HKEY key) {
    if (IsPredefined(key)) return ERROR_SUCCESS;
    if (!handles_.erase(reinterpret_cast<uintptr_t>(key))) return ERROR_INVALID_HANDLE;
    orv::ReleaseHandleValue(reinterpret_cast<uintptr_t>(key));
    return ERROR_SUCCESS;
}

LSTATUS Store::QueryValue(HKEY key, const std::u16string& name, Value& value) {
    EnterBatchRead();
    KeyRef ref;
    if (LSTATUS rc = Connect()) return rc;
    Transaction t(cache_, false);
    if (LSTATUS rc = Resolve(key, ref, static_cast<REGSAM>(KEY_QUERY_VALUE))) return rc;
    Statement s(cache_, "SELECT name, type, data FROM " + Schema(ref.schema) + ".vals WHERE key = ? AND fold = ?");
    s.Bind(1, ref.id).BindBlob(2, FoldName(name));
    if (!s.Step()) return s.Done() ? ERROR_FILE_NOT_FOUND : SqlError(s.rc());
    value.name = s.Text16(0);
    value.type = static_cast<DWORD>(s.Int(1));
    value.data = s.Blob(2);
    return ERROR_SUCCESS;
}

LSTATUS Store::SetValue(HKEY key, const std::u16string& name, DWORD type, const void* data, size_t size) {
    LeaveBatchRead();
    if (name.size() > ORV_REG_MAX_VALUE_NAME) return ERROR_INVALID_PARAMETER;
    KeyRef ref;
    if (LSTATUS rc = Resolve(key, ref, KEY_SET_VALUE)) return rc;
    Transaction t(cache_, true);
    if (!t.ok()) return SqlError(t.rc());
    if (LSTATUS rc = Writable(ref)) return rc;
    Statement s(cache_, "INSERT INTO " + Schema(ref.schema) +
                         ".vals(key, name, fold, type, data) VALUES(?1, ?2, ?3, ?4, ?5)"
                         " ON CONFLICT(key, fold) DO UPDATE SET type = ?4, data = ?5");
    s.Bind(1, ref.id).BindBlob(2, name).BindBlob(3, FoldName(name)).Bind(4, type).BindBlob(5, data, size);
    if (!s.Run() || !Touch(ref)) return SqlError(sqlite3_errcode(db_));
    return t.Commit() ? ERROR_SUCCESS : SqlError(t.rc());
}

LSTATUS Store::DeleteValue(HKEY key, const std::u16string& name) {
    LeaveBatchRead();
    KeyRef ref;
    if (LSTATUS rc = Resolve(key, ref, KEY_SET_VALUE)) return rc;
    Transaction t(cache_, true);
    if (!t.ok()) return SqlError(t.rc());
    if (LSTATUS rc = Writable(ref)) return rc;
    Statement s(cache_, "DELETE FROM " + Schema(ref.schema) + ".vals WHERE key = ? AND fold = ?");
    s.Bind(1, ref.id).BindBlob(2, FoldName(name));
    if (!s.Run()) return SqlError(s.rc());
    if (sqlite3_changes(db_) == 0) return ERROR_FILE_NOT_FOUND;
    if (!Touch(ref)) return SqlError(sqlite3_errcode(db_));
    return t.Commit() ? ERROR_SUCCESS : SqlError(t.rc());
}

LSTATUS Store::DeleteKey(HKEY key, const std::u16string& subKey) {
    LeaveBatchRead();
    KeyRef start;
    REGSAM access = 0;
    if (LSTATUS rc = Resolve(key, start, &access)) return rc;
    std::vector<std::u16string> parts = SplitPath(subKey);
    // Without a subkey the handle's own key goes, which needs the right to delete it.
    if (parts.empty() && (IsPredefined(key) || !(access & DELETE))) return ERROR_ACCESS_DENIED;
    Transaction t(cache_, true);
    if (!t.ok()) return SqlError(t.rc());
    if (LSTATUS rc = Exists(start)) return rc;
    size_t matched = 0;
    KeyRef target;
    if (LSTATUS rc = Walk(start, parts, matched, target)) return rc;
    if (matched < parts.size()) return ERROR_FILE_NOT_FOUND;
    const std::string schema = Schema(target.schema);
    Statement parent(cache_, "SELECT parent FROM " + schema + ".keys WHERE id = ?");
    parent.Bind(1, target.id);
    if (!parent.Step()) return SqlError(parent.rc());
    int64_t parentId = parent.Int(0);
    // Roots of registry.db and of loaded hives are never deleted: hives go by RegUnLoadKey.
    if (parentId == 0 || IsProtected(target)) return ERROR_ACCESS_DENIED;
    if (!MountsUnder(target).empty()) return ERROR_ACCESS_DENIED;
    Statement children(cache_, "SELECT 1 FROM " + schema + ".keys WHERE parent = ? LIMIT 1");
    children.Bind(1, target.id);
    if (children.Step()) return ERROR_ACCESS_DENIED;
    if (!children.Done()) return SqlError(children.rc());
    Statement values(cache_, "DELETE FROM " + schema + ".vals WHERE key = ?");
    Statement row(cache_, "DELETE FROM " + schema + ".keys WHERE id = ?");
    if (!values.Bind(1, target.id).Run() || !row.Bind(1, target.id).Run() ||
        !Touch(KeyRef{target.schema, parentId}))
        return SqlError(sqlite3_errcode(db_));
    return t.Commit() ? ERROR_SUCCESS : SqlError(t.rc());
}

LSTATUS Store::EnumKey(HKEY key, DWORD index, std::u16string& name, FILETIME* lastWrite) {
    EnterBatchRead();
    KeyRef ref;
    if (LSTATUS rc = Connect()) return rc;
    Transaction t(cache_, false);
    if (LSTATUS rc = Resolve(key, ref, static_cast<REGSAM>(KEY_ENUMERATE_SUB_KEYS))) return rc;
    const std::string sql = "SELECT name, fold, written FROM " + Schema(ref.schema) + ".keys WHERE parent = ?";
    std::vector<const Hive*> mounts = MountsUnder(ref);
    if (mounts.empty()) {
        Statement s(cache_, sql + " ORDER BY fold LIMIT 1 OFFSET ?");
        s.Bind(1, ref.id).Bind(2, index);
        if (!s.Step()) return s.Done() ? ERROR_NO_MORE_ITEMS : SqlError(s.rc());
        name = s.Text16(0);
        if (lastWrite) *lastWrite = ToFileTime(s.Int(2));
        return ERROR_SUCCESS;
    }
    // Under a root with loaded hives the hives' names join the stored subkeys.
    struct Entry {
        std::string fold;
        std::u16string name;
        int64_t written;
    };
    std::vector<Entry> all;
    Statement s(cache_, sql);
    s.Bind(1, ref.id);
    while (s.Step()) all.push_back({s.Blob(1), s.Text16(0), s.Int(2)});
    if (!s.Done()) return SqlError(s.rc());
    for (const Hive* h : mounts) all.push_back({h->fold, h->name, 0});
    if (index >= all.size()) return ERROR_NO_MORE_ITEMS;
    std::sort(all.begin(), all.end(), [](const Entry& a, const Entry& b) { return a.fold < b.fold; });
    name = all[index].name;
    if (lastWrite) *lastWrite = ToFileTime(all[index].written);
    return ERROR_SUCCESS;
}

LSTATUS Store::EnumValue(HKEY key, DWORD index, Value& value) {
    EnterBatchRead();
    KeyRef ref;
    if (LSTATUS rc = Connect()) return rc;
    Transaction t(cache_, false);
    if (LSTATUS rc = Resolve(key, ref, static_cast<REGSAM>(KEY_QUERY_VALUE))) return rc;
    Statement s(cache_, "SELECT name, type, data FROM " + Schema(ref.schema) +
                         ".vals WHERE key = ? ORDER BY id LIMIT 1 OFFSET ?");
    s.Bind(1, ref.id).Bind(2, index);
    if (!s.Step()) return s.Done() ? ERROR_NO_MORE_ITEMS : SqlError(s.rc());
    value.name = s.Text16(0);
    value.type = static_cast<DWORD>(s.Int(1));
    value.data = s.Blob(2);
    return ERROR_SUCCESS;
}

LSTATUS Store::QueryInfo(HKEY key, bool ansi, KeyInfo& info) {
    EnterBatchRead();
    info = KeyInfo{};
    KeyRef ref;
    if (LSTATUS rc = Connect()) return rc;
    Transaction t(cache_, false);
    if (LSTATUS rc = Resolve(key, ref, static_cast<REGSAM>(KEY_QUERY_VALUE))) return rc;
    const std::string schema = Schema(ref.schema);
    {
        Statement s(cache_, "SELECT written FROM " + schema + ".keys WHERE id = ?");
        s.Bind(1, ref.id);
        if (!s.Step()) return SqlError(s.rc());
        info.lastWrite = ToFileTime(s.Int(0));
    }
    auto nameLength = [ansi](const std::u16string& name) -> size_t {
        return ansi ? orv::WideToAnsi(name).size() : name.size();
    };
    if (ansi || !MountsUnder(ref).empty()) {
        Statement s(cache_, "SELECT name FROM " + schema + ".keys WHERE parent = ?");
        s.Bind(1, ref.id);
        while (s.Step()) {
            ++info.subKeys;
            info.maxSubKeyLen = std::max<DWORD>(info.maxSubKeyLen, Clamp(nameLength(s.Text16(0))));
        }
        if (!s.Done()) return SqlError(s.rc());
        for (const Hive* h : MountsUnder(ref)) {
            ++info.subKeys;
            info.maxSubKeyLen = std::max<DWORD>(info.maxSubKeyLen, Clamp(nameLength(h->name)));
        }
    } else {
        Statement s(cache_, "SELECT count(*), coalesce(max(length(name)), 0) / 2 FROM " + schema +
                             ".keys WHERE parent = ?");
        s.Bind(1, ref.id);
        if (!s.Step()) return SqlError(s.rc());
        info.subKeys = Clamp(s.Int(0));
        info.maxSubKeyLen = Clamp(s.Int(1));
    }
    if (ansi) {
        Statement s(cache_, "SELECT name, type, data FROM " + schema + ".vals WHERE key = ?");
        s.Bind(1, ref.id);
        while (s.Step()) {
            ++info.values;
            info.maxValueNameLen = std::max<DWORD>(info.maxValueNameLen, Clamp(nameLength(s.Text16(0))));
            std::string data = s.Blob(2);
            size_t size = IsStringType(static_cast<DWORD>(s.Int(1))) ? AnsiDataSize(data) : data.size();
            info.maxValueLen = std::max<DWORD>(info.maxValueLen, Clamp(size));
        }
        if (!s.Done()) return SqlError(s.rc());
    } else {
        Statement s(cache_, "SELECT count(*), coalesce(max(length(name)), 0) / 2, coalesce(max(length(data)), 0) FROM " +
                             schema + ".vals WHERE key = ?");
        s.Bind(1, ref.id);
        if (!s.Step()) return SqlError(s.rc());
        info.values = Clamp(s.Int(0));
        info.maxValueNameLen = Clamp(s.Int(1));
        info.maxValueLen = Clamp(s.Int(2));
    }
    return ERROR_SUCCESS;
}

LSTATUS Store::LoadHive(HKEY root, const std::u16string& name, const std::string& nativePath) {
    LeaveBatchRead();
    if (root != HKEY_USERS && root != HKEY_LOCAL_MACHINE) return ERROR_INVALID_PARAMETER;
    if (name.empty() || name.find(u'\\') != std::u16string::npos || name.size() > ORV_REG_MAX_KEY_NAME)
        return ERROR_INVALID_PARAMETER;
    KeyRef mount;
    if (LSTATUS rc = Resolve(root, mount, nullptr)) return rc;
    struct stat st;
    if (stat(nativePath.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return ERROR_FILE_NOT_FOUND;
    char* real = realpath(nativePath.c_str(), nullptr);
    std::string canonical = real ? real : nativePath;
    free(real);
    for (const auto& h : hives_)
        if (h.nativePath == canonical) return ERROR_SHARING_VIOLATION;
    KeyRef existing;
    bool found = false;
    if (LSTATUS rc = Child(mount, name, existing, found)) return rc;
    if (found) return ERROR_ALREADY_EXISTS;

    int schema = nextSchema_++;
    const std::string alias = Schema(schema);
    LSTATUS rc = ERROR_SUCCESS;
    int64_t rootId = AttachHive(alias, canonical, rc);
    if (!rootId) return rc;
    // Listed for every process; another process that loaded the same name or file first wins.
    Statement add(cache_, "INSERT INTO main.hives(parent, name, fold, path) VALUES(?, ?, ?, ?)");
    add.Bind(1, mount.id).BindBlob(2, name).BindBlob(3, FoldName(name)).BindText(4, canonical);
    if (!add.Run()) {
        int code = add.rc();
        Exec(db_, ("DETACH DATABASE " + alias).c_str());
        if (code != SQLITE_CONSTRAINT) return SqlError(code);
        Statement same(cache_, "SELECT 1 FROM main.hives WHERE path = ?");
        same.BindText(1, canonical);
        return same.Step() ? ERROR_SHARING_VIOLATION : ERROR_ALREADY_EXISTS;
    }
    hives_.push_back(Hive{schema, mount.id, name, FoldName(name), canonical, rootId});
    return ERROR_SUCCESS;
}

LSTATUS Store::UnloadHive(HKEY root, const std::u16string& name) {
    LeaveBatchRead();
    if (root != HKEY_USERS && root != HKEY_LOCAL_MACHINE) return ERROR_INVALID_PARAMETER;
    KeyRef mount;
    if (LSTATUS rc = Resolve(root, mount, nullptr)) return rc;
    std::string fold = FoldName(name);
    auto it = std::find_if(hives_.begin(), hives_.end(),
                           [&](const Hive& h) { return h.mountParent == mount.id && h.fold == fold; });
    if (it == hives_.end()) return ERROR_INVALID_PARAMETER;
    // As on Windows, a hive with open keys stays loaded; the keys other processes hold
    // open are not known here, and read as deleted once the hive is gone.
    for (const auto& [value, handle] : handles_)
        if (handle.ref.schema == it->schema) return ERROR_ACCESS_DENIED;
    Statement remove(cache_, "DELETE FROM main.hives WHERE parent = ? AND fold = ?");
    remove.Bind(1, mount.id).BindBlob(2, fold);
    if (!remove.Run()) return SqlError(remove.rc());
    if (!Exec(db_, ("DETACH DATABASE " + Schema(it->schema)).c_str())) return SqlError(sqlite3_errcode(db_));
    hives_.erase(it);
    return ERROR_SUCCESS;
}

LSTATUS Store::SetReadOnly(HKEY key, const std::u16string& subKey, bool readOnly) {
    LeaveBatchRead();
    KeyRef start;
    if (LSTATUS rc = Resolve(key, start, nullptr)) return rc;
    Transaction t(cache_, true);
    if (!t.ok()) return SqlError(t.rc());
    std::vector<std::u16string> parts = SplitPath(subKey);
    size_t matched = 0;
    KeyRef target;
    if (LSTATUS rc = Walk(start, parts, matched, target)) return rc;
    if (matched < parts.size()) return ERROR_FILE_NOT_FOUND;
    Statement s(cache_, "UPDATE " + Schema(target.schema) + ".keys SET readonly = ? WHERE id = ?");
    if (!s.Bind(1, readOnly ? 1 : 0).Bind(2, target.id).Run()) return SqlError(s.rc());
    return t.Commit() ? ERROR_SUCCESS : SqlError(t.rc());
}

}  // namespace orv::reg
