/*
 * Runs SQL for the store through SQLite and reports failure by result code rather than by
 * exception. A Statement either prepares a handle of its own and finalizes it, or borrows one from
 * a StatementCache, whose busy flag keeps two objects from sharing it. A Transaction given a cache
 * sends its BEGIN, SAVEPOINT and COMMIT through such Statements too. Borrowing Statements must be
 * gone before the cache is cleared or moved to another connection.
 */
#include "Sql.h"

#include <cstring>

#include "Store.h"

namespace orv::reg {

Statement::Statement(sqlite3* db, std::string_view sql) {
    rc_ = sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &stmt_, nullptr);
    if (rc_ != SQLITE_OK) {
        sqlite3_finalize(stmt_);
        stmt_ = nullptr;
    }
}

Statement::Statement(StatementCache& cache, std::string_view sql) {
    if (!cache.db_) {
        rc_ = SQLITE_MISUSE;
        return;
    }
    std::string key(sql);
    auto it = cache.entries_.find(key);
    if (it != cache.entries_.end() && !it->second.busy) {
        cached_ = &it->second;
    } else {
        // Only a statement the cache will keep is prepared as persistent; a nested one lives no
        // longer than this object.
        rc_ = sqlite3_prepare_v3(cache.db_, sql.data(), static_cast<int>(sql.size()),
                                 it == cache.entries_.end() ? SQLITE_PREPARE_PERSISTENT : 0, &stmt_, nullptr);
        if (rc_ != SQLITE_OK) {
            sqlite3_finalize(stmt_);
            stmt_ = nullptr;
            return;
        }
        if (it != cache.entries_.end()) return;  // nested: this object's own
        // The pointer outlives later insertions: unordered_map does not move its elements when it
        // rehashes.
        cached_ = &cache.entries_.emplace(std::move(key), StatementCache::Entry{stmt_, false}).first->second;
    }
    cached_->busy = true;
    stmt_ = cached_->stmt;
}

Statement::~Statement() {
    if (!cached_) {
        sqlite3_finalize(stmt_);
        return;
    }
    // The reset ends a query left halfway, which could otherwise hold its read transaction open.
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
    cached_->busy = false;
}

void StatementCache::Use(sqlite3* db) {
    if (db != db_) Clear();
    db_ = db;
}

void StatementCache::Clear() {
    for (auto& [sql, entry] : entries_) sqlite3_finalize(entry.stmt);
    entries_.clear();
    db_ = nullptr;
}

void Statement::ResetIfUsed() {
    // Only the first Bind after a Step clears: in Bind(1, a).Bind(2, b) the second finds used_
    // false and keeps a. So after a Step every parameter must be bound again, or it is NULL.
    if (used_ && stmt_) {
        sqlite3_reset(stmt_);
        sqlite3_clear_bindings(stmt_);
        used_ = false;
    }
}

Statement& Statement::Bind(int index, int64_t value) {
    ResetIfUsed();
    if (stmt_) sqlite3_bind_int64(stmt_, index, value);
    return *this;
}

Statement& Statement::BindBlob(int index, const void* data, size_t size) {
    ResetIfUsed();
    static const char kEmpty = 0;
    // SQLite binds a null pointer as NULL, which the NOT NULL columns refuse, hence kEmpty.
    // SQLITE_TRANSIENT copies the bytes, so callers may pass a local buffer.
    if (stmt_) sqlite3_bind_blob64(stmt_, index, size ? data : &kEmpty, size, SQLITE_TRANSIENT);
    return *this;
}

Statement& Statement::BindBlob(int index, const std::u16string& text) {
    // UTF-16LE as stored on disk, independent of the host's byte order.
    std::string bytes;
    bytes.reserve(text.size() * 2);
    for (char16_t c : text) {
        bytes.push_back(static_cast<char>(c & 0xFF));
        bytes.push_back(static_cast<char>(c >> 8));
    }
    return BindBlob(index, bytes.data(), bytes.size());
}

Statement& Statement::BindText(int index, const std::string& text) {
    ResetIfUsed();
    if (stmt_) sqlite3_bind_text64(stmt_, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    return *this;
}

bool Statement::Step() {
    // rc_ keeps the error of the failed prepare, so Run returns false and rc() still gives the
    // cause.
    if (!stmt_) return false;
    used_ = true;
    rc_ = sqlite3_step(stmt_);
    return rc_ == SQLITE_ROW;
}

bool Statement::Run() {
    while (Step()) {
    }
    return Done();
}

int64_t Statement::Int(int column) const { return sqlite3_column_int64(stmt_, column); }

std::string Statement::Blob(int column) const {
    const void* p = sqlite3_column_blob(stmt_, column);
    int n = sqlite3_column_bytes(stmt_, column);
    if (!p || n <= 0) return {};
    return std::string(static_cast<const char*>(p), static_cast<size_t>(n));
}

std::u16string Statement::Text16(int column) const {
    const auto* p = static_cast<const unsigned char*>(sqlite3_column_blob(stmt_, column));
    int n = sqlite3_column_bytes(stmt_, column);
    std::u16string text;
    if (!p || n <= 0) return text;
    // An odd last byte is dropped: 5 bytes give 2 units. Bytes AC 20 read as 0x20AC.
    text.resize(static_cast<size_t>(n) / 2);
    for (size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char16_t>(p[2 * i] | (p[2 * i + 1] << 8));
    return text;
}

std::string Statement::Text(int column) const {
    const unsigned char* p = sqlite3_column_text(stmt_, column);
    // Text ends at its first NUL, and NULL reads as empty.
    return p ? std::string(reinterpret_cast<const char*>(p)) : std::string();
}

bool Statement::IsNull(int column) const { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }

Transaction::Transaction(sqlite3* db, bool write) : db_(db) {
    rc_ = Run(write ? "BEGIN IMMEDIATE" : "BEGIN");
    ok_ = rc_ == SQLITE_OK;
    if (ok_ && write) LockHad();
}

Transaction::Transaction(StatementCache& cache, bool write) : db_(cache.db()), cache_(&cache) {
    if (!write && db_ && !sqlite3_get_autocommit(db_)) {
        ok_ = done_ = true;  // joined: the outer transaction ends it
        return;
    }
    // A write inside the transaction of a write batch: a savepoint of it, so that a write
    // that fails halfway leaves nothing of itself in the batch.
    nested_ = write && db_ && !sqlite3_get_autocommit(db_);
    rc_ = Run(nested_ ? "SAVEPOINT one_write" : write ? "BEGIN IMMEDIATE" : "BEGIN");
    ok_ = rc_ == SQLITE_OK;
    if (ok_ && write && !nested_) LockHad();
}

int Transaction::Run(const char* sql) {
    if (!cache_) return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr);
    Statement s(*cache_, sql);
    s.Run();
    // Turns SQLITE_DONE into SQLITE_OK, so that both ways of running give the code callers compare
    // with.
    return s.rc() == SQLITE_DONE ? SQLITE_OK : s.rc();
}

Transaction::~Transaction() {
    // ROLLBACK TO undoes the changes but leaves the savepoint standing; RELEASE removes it, and
    // the outer transaction goes on.
    if (ok_ && !done_ && nested_) Run("ROLLBACK TO one_write"), Run("RELEASE one_write");
    else if (ok_ && !done_) Run("ROLLBACK");
}

bool Transaction::Commit() {
    if (!ok_ || done_) return false;
    rc_ = Run(nested_ ? "RELEASE one_write" : "COMMIT");
    // done_ stays false here, so the destructor still rolls back.
    if (rc_ != SQLITE_OK) return false;
    done_ = true;
    return true;
}

// Runs all statements in the text up to the first failure, whereas a Statement prepares just the
// first.
bool Exec(sqlite3* db, const char* sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

}  // namespace orv::reg
