// Events, mutexes and semaphores: one object type whose state lives in this process or,
// for named objects, in a block shared with other processes.
#pragma once

#include <cstdint>
#include <memory>

#include "Waitable.h"

namespace orv {

struct SyncState {
    // Event: a = manual reset, b = signalled, c = pulses so far, d = a pulse of an
    // auto-reset event not yet taken. Mutex: a = owner pid, b = owner tid, c = recursion
    // count. Semaphore: a = count, b = maximum.
    int32_t a = 0;
    int32_t b = 0;
    uint32_t c = 0;
    uint32_t d = 0;
};

// A named block shared between processes (Named.cpp).
class SharedBlock {
public:
    virtual ~SharedBlock() = default;
    virtual void* Data() = 0;
    virtual size_t Size() const = 0;
    virtual void Lock() = 0;
    virtual void Unlock() = 0;
    // The shared-memory descriptor; the data starts at kDataOffset in it.
    virtual int Fd() const = 0;
    // The word waiters of every process sleep on; moved after each change of the state.
    virtual std::atomic<uint32_t>* WakeWord() = 0;
    static constexpr size_t kDataOffset = 4096;
};

// Creates (create = true) or opens the block of a name. `init` fills a new block's data
// before any other process can see it. created tells whether the block is new. On failure
// null with the last error: ERROR_INVALID_HANDLE when the name holds another kind,
// ERROR_FILE_NOT_FOUND when opening a name that does not exist.
std::shared_ptr<SharedBlock> OpenNamedBlock(const std::string& utf8Name, NamedKind kind, size_t dataSize, bool create,
                                            void (*init)(void* data, const void* arg), const void* arg,
                                            bool& created);
class SyncObject : public Waitable {
public:
    SyncObject(NamedKind kind, std::shared_ptr<SharedBlock> shared);
    NamedKind Kind() const { return kind_; }
    SyncState& State() { return *state_; }
    void LockState() override {
        if (shared_) shared_->Lock();
    }
    void UnlockState() override {
        if (shared_) shared_->Unlock();
    }
    std::atomic<uint32_t>* WakeWord() override { return shared_ ? shared_->WakeWord() : nullptr; }
    std::chrono::milliseconds RecheckAfter(pid_t tid) override;
    bool IsSignalled(pid_t tid) override;
    bool Acquire(pid_t tid) override;
    uint32_t PulseMark() override { return kind_ == NamedKind::Event ? state_->c : 0; }
    bool Pulsed(uint32_t mark) override {
        return kind_ == NamedKind::Event && state_->c != mark && (state_->a || state_->d);
    }
    void TakePulse() override {
        if (!state_->a) state_->d = 0;
    }

private:
    NamedKind kind_;
    std::shared_ptr<SharedBlock> shared_;
    SyncState local_;
    SyncState* state_;
};

}  // namespace orv
