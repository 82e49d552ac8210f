// A thin layer over SQLite for the registry store: prepared statements that reset
// themselves, and transactions that roll back unless committed.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

namespace orv::reg {

// The prepared statements of one connection, kept for its lifetime: preparing costs more
// than running most of the store's queries. Clear before the connection closes.
class StatementCache {
public:
    StatementCache() = default;
    ~StatementCache() { Clear(); }
    StatementCache(const StatementCache&) = delete;
    StatementCache& operator=(const StatementCache&) = delete;

    void Use(sqlite3* db);
    sqlite3* db() const { return db_; }
    // Finalizes every statement kept; none may be in use.
    void Clear();
    // Lets go of them untouched: the connection is another process's (after a fork).
    void Abandon() {
        entries_.clear();
        db_ = nullptr;
    }

private:
    friend class Statement;
    struct Entry {
        sqlite3_stmt* stmt = nullptr;
        bool busy = false;
    };
    sqlite3* db_ = nullptr;
    std::unordered_map<std::string, Entry> entries_;
};

// A prepared statement; each use binds, steps and is reset by the next Bind or by the
// destructor. Failures are kept as the SQLite result code in rc().
class Statement {
public:
    Statement(sqlite3* db, std::string_view sql);
    // The cache's statement for `sql`, made once; one in use already (the same query
    // nested in itself) is stood in for by a statement of this object's own.
    Statement(StatementCache& cache, std::string_view sql);
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    bool ok() const { return stmt_ != nullptr; }
    int rc() const { return rc_; }

    Statement& Bind(int index, int64_t value);
    // Binds bytes as a BLOB; an empty range is an empty BLOB, never NULL.
    Statement& BindBlob(int index, const void* data, size_t size);
    Statement& BindBlob(int index, const std::u16string& text);
    Statement& BindBlob(int index, const std::string& bytes) { return BindBlob(index, bytes.data(), bytes.size()); }
    Statement& BindText(int index, const std::string& text);

    // Steps once: true while a row is available. Done() tells a clean end from an error.
    bool Step();
    bool Done() const { return rc_ == SQLITE_DONE; }
    // Runs a statement that returns no rows; true on success.
    bool Run();

    int64_t Int(int column) const;
    std::string Blob(int column) const;
    // A BLOB column holding UTF-16LE text.
    std::u16string Text16(int column) const;
    std::string Text(int column) const;
    bool IsNull(int column) const;

private:
    void ResetIfUsed();

    sqlite3_stmt* stmt_ = nullptr;
    StatementCache::Entry* cached_ = nullptr;
    int rc_ = SQLITE_OK;
    bool used_ = false;
};

// BEGIN (deferred for reads, immediate for writes) ... COMMIT; rolls back when not
// committed. Writers take the write lock at once so that a reader never has to upgrade,
// which in WAL mode could fail instead of waiting.
// A read inside a transaction that is open already joins it and leaves it open.
class Transaction {
public:
    Transaction(sqlite3* db, bool write);
    Transaction(StatementCache& cache, bool write);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    bool ok() const { return ok_; }
    int rc() const { return rc_; }
    bool Commit();

private:
    int Run(const char* sql);

    sqlite3* db_;
    StatementCache* cache_ = nullptr;
    bool ok_ = false;
    bool done_ = false;
    bool nested_ = false;  // a savepoint inside a write batch's transaction
    int rc_ = SQLITE_OK;
};

bool Exec(sqlite3* db, const char* sql);

}  // namespace orv::reg
