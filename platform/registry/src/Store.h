// The registry store of one process: the SQLite connection to <machine root>/registry.db,
// the hives loaded on the machine (listed in registry.db, attached to this connection),
// and the table of open key handles. Every entry point
// locks it, so threads of a process take turns; processes meet in the database, which runs
// in WAL mode with a busy timeout and does each change in one write transaction.
#pragma once

#include <sqlite3.h>
#include <sys/stat.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include <win/registry.h>

#include "Sql.h"

namespace orv::reg {

// A key in one of the attached databases: schema 0 is registry.db, n > 0 a loaded hive.
struct KeyRef {
    int schema = 0;
    int64_t id = 0;
};

struct KeyInfo {
    DWORD subKeys = 0;
    DWORD maxSubKeyLen = 0;
    DWORD values = 0;
    DWORD maxValueNameLen = 0;
    DWORD maxValueLen = 0;
    FILETIME lastWrite{};
};

struct Value {
    std::u16string name;
    DWORD type = REG_NONE;
    std::string data;
};

class Store {
public:
    // Locks the store for one call and makes sure it serves the current machine root.
    class Lock {
    public:
        Lock();
        ~Lock();
        Lock(const Lock&) = delete;
        Lock& operator=(const Lock&) = delete;
        Store& operator*() { return *store_; }
        Store* operator->() { return store_; }

    private:
        std::unique_lock<std::recursive_mutex> lock_;
        Store* store_;
    };

    // A stretch of calls of one thread served by one read transaction: the store stays
    // locked to the thread and its hives are not looked at again until the stretch ends.
    // A write ends the shared read; the next read begins another. Each Lock is one too.
    static void BeginBatch();
    static void EndBatch();
    // One write transaction for the thread's writes (a batch too), ended by EndWriteBatch:
    // committed when `commit` and every nested batch committed, else rolled back.
    static void BeginWriteBatch();
    static LSTATUS EndWriteBatch(bool commit);
    // Changes whenever a change to the registry may have been committed since the last
    // call, by this process or another; 0 when the registry cannot be read.
    uint64_t Generation();
    // Copies what this process committed from the write-ahead log into the database files
    // (registry.db and the hives), so that the file alone holds it: a copy or backup that
    // leaves the log out, or a log damaged later, loses nothing of it. Called when a program
    // has done a command's or a job's writes (RegFlushKey), and as the process exits. Frames
    // another process still reads are left for a later flush. Inside a transaction of this
    // thread it waits for the transaction's end.
    LSTATUS Flush();
    // Flushes the write-ahead log, which holds every commit of this connection: each is on
    // the disk once this returns.
    LSTATUS SyncLog();
    // SQLite's integrity check of registry.db: its first problems, empty when it is whole.
    std::string IntegrityProblems();

    LSTATUS OpenKey(HKEY parent, const std::u16string& subKey, REGSAM access, bool create, HKEY* result,
                    DWORD* disposition);
    LSTATUS CloseKey(HKEY key);
    LSTATUS QueryValue(HKEY key, const std::u16string& name, Value& value);
    LSTATUS SetValue(HKEY key, const std::u16string& name, DWORD type, const void* data, size_t size);
    LSTATUS DeleteValue(HKEY key, const std::u16string& name);
    LSTATUS DeleteKey(HKEY key, const std::u16string& subKey);
    LSTATUS EnumKey(HKEY key, DWORD index, std::u16string& name, FILETIME* lastWrite);
    LSTATUS EnumValue(HKEY key, DWORD index, Value& value);
    // In the 8-bit form the lengths are those of the ANSI names and data.
    LSTATUS QueryInfo(HKEY key, bool ansi, KeyInfo& info);
    LSTATUS LoadHive(HKEY root, const std::u16string& name, const std::string& nativePath);
    LSTATUS UnloadHive(HKEY root, const std::u16string& name);
    LSTATUS SetReadOnly(HKEY key, const std::u16string& subKey, bool readOnly);
    // The key behind a handle opened with KEY_NOTIFY.
    LSTATUS ResolveForNotify(HKEY key, KeyRef& ref);
    // A digest of what a change notification watches: the key's subkey names
    // (REG_NOTIFY_CHANGE_NAME) and its values (REG_NOTIFY_CHANGE_LAST_SET), with the whole
    // tree below it for a subtree. A key that is gone has its own digest.
    LSTATUS Digest(const KeyRef& ref, bool subtree, DWORD filter, uint64_t& digest);

private:
    struct Handle {
        KeyRef ref;
        REGSAM access = 0;
    };
    struct Hive {
        int schema = 0;
        int64_t mountParent = 0;  // the root key of registry.db it is loaded under
        std::u16string name;
        std::string fold;
        std::string nativePath;
        int64_t rootId = 0;
    };

    Store() = default;
    static Store& Instance();
    void Follow();  // reopens when the machine root or the process changed
    LSTATUS Connect();
    LSTATUS OpenDatabase();
    // The first look of a batch: the process and machine root, and the hives.
    void Enter();
    void Leave();
    // Syncs the hives when registry.db changed since they were last synced.
    void CheckHives();
    // The header of an attached file's WAL index as it reads now; empty when it cannot be
    // read (then nothing may be concluded from it).
    std::string WalIndexHeader(int schema);
    // Those of registry.db and every attached hive, one after another.
    std::string WalIndexHeaders();
    bool SyncHives();
    // The read transaction of a batch, begun by its first read.
    void EnterBatchRead();
    // Ends it before a write, which needs a transaction of its own.
    void LeaveBatchRead();
    // Attaches a hive file as `alias` and checks it is one of ours: the id of its root
    // key, or 0 with `rc` set (the file is detached again).
    int64_t AttachHive(const std::string& alias, const std::string& path, LSTATUS& rc);
    void Disconnect(bool abandon);

    std::string Schema(int schema) const;
    const Hive* FindHive(int schema) const;
    LSTATUS Resolve(HKEY key, KeyRef& ref, REGSAM* access);
    // Resolves a handle that must hold the needed rights.
    LSTATUS Resolve(HKEY key, KeyRef& ref, REGSAM needed);
    LSTATUS Writable(const KeyRef& ref);
    LSTATUS Predefined(HKEY key, KeyRef& ref);
    LSTATUS Child(const KeyRef& parent, const std::u16string& name, KeyRef& child, bool& found);
    LSTATUS Walk(KeyRef ref, const std::vector<std::u16string>& parts, size_t& matched, KeyRef& found);
    LSTATUS Exists(const KeyRef& ref);
    bool IsProtected(const KeyRef& ref);
    std::vector<const Hive*> MountsUnder(const KeyRef& ref) const;
    bool Touch(const KeyRef& ref);
    HKEY NewHandle(const KeyRef& ref, REGSAM access);
    LSTATUS SqlError(int rc) const;
    // Says on stderr, once a process, that the registry at `path` cannot be used and why.
    static void TellUnusable(const std::string& path, const std::string& what);
    static void FlushAtExit();
    // Why the last call could not use the registry when its file system refused locks.
    static std::string LocksRefusedText();

    std::recursive_mutex mutex_;
    sqlite3* db_ = nullptr;
    StatementCache cache_;
    int batchDepth_ = 0;
    bool batchRead_ = false;
    int writeDepth_ = 0;
    bool writeOpen_ = false;      // the write batch's transaction began
    bool writeAbandoned_ = false;  // a nested write batch ended without committing
    int64_t hivesVersion_ = -1;  // registry.db's data version when the hives were synced
    std::string hivesHeader_;    // registry.db's WAL index header then
    uint64_t connection_ = 0;    // counts connections made
    int64_t flushedChanges_ = 0;  // the connection's changes the last flush copied
    uint64_t generation_ = 1;
    std::vector<int64_t> generationState_;
    std::string generationHeaders_;  // every attached file's WAL index header then
    std::string root_;
    struct stat file_ {};   // the database file the connection was made to
    std::string failure_;   // why the last connection could not be made, when known
    uint64_t forks_ = 0;  // the forks that led to this process, when it connected
    int64_t hklm_ = 0;
    int64_t hku_ = 0;
    std::vector<Hive> hives_;
    int nextSchema_ = 1;
    std::unordered_map<uintptr_t, Handle> handles_;
};

// Splits a key path at backslashes, dropping empty parts (a trailing backslash).
std::vector<std::u16string> SplitPath(const std::u16string& path);
// The form names are compared in: each UTF-16 unit in upper case, stored big-endian so
// that byte order sorts as the units do.
std::string FoldName(const std::u16string& name);
// Answers the change notifications pending on a handle that has been closed.
void NotifyKeyClosed(HKEY key);
// Tells the store that this process had the lock another process kept past a whole wait:
// calls wait the full time for it again.
void LockHad();
// Whether a wait for another process's lock ran out lately and the lock was not had since.
bool LockOutlasted();
// Creates the tables of a registry database or hive; false on failure.
bool CreateSchema(sqlite3* db, const std::string& schema);

}  // namespace orv::reg
