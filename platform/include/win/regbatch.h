// Reading the registry in bulk, and knowing whether it changed: for code that reads many
// values at once or keeps what it read, and for the program that tells its user that the
// whole registry was lost.
#pragma once

#include <cstdint>
#include <string>

namespace orv {

// While one lives, the registry calls of this thread read one state of the registry in
// one transaction, at a fraction of the cost of separate calls. The registry calls of
// other threads wait until it ends, so it covers a short stretch of reads. A write by
// this thread ends the shared read, and later reads see the write. Batches nest.
class RegistryReadBatch {
public:
    RegistryReadBatch();
    ~RegistryReadBatch();
    RegistryReadBatch(const RegistryReadBatch&) = delete;
    RegistryReadBatch& operator=(const RegistryReadBatch&) = delete;
};

// While one lives, the registry writes of this thread are one transaction: kept together
// when Commit succeeds, and none of them kept without it; other processes see all of them
// or none, and their writes wait once instead of between every two. The registry calls of
// other threads wait until it ends, so it covers a short stretch of calls. Batches nest:
// the outer one's Commit keeps what the inner ones committed. When the transaction cannot
// begin (another process held the write lock too long), each write is made on its own,
// as without a batch.
class RegistryWriteBatch {
public:
    RegistryWriteBatch();
    ~RegistryWriteBatch();
    RegistryWriteBatch(const RegistryWriteBatch&) = delete;
    RegistryWriteBatch& operator=(const RegistryWriteBatch&) = delete;
    // False, with the cause as the last error, when the writes are not kept.
    bool Commit();

private:
    bool ended_ = false;
};

// A number that is the same in two calls only when no change to the registry was
// committed in between, by this process or any other; 0 when the registry cannot be read
// (and nothing kept should be trusted). What is kept from the registry is good while
// this number stays what it was when it was read.
uint64_t RegistryGeneration();

// Puts on the disk what this process committed so far (its write-ahead log flushed), for a
// change the system acts on as if it outlived a power cut (a job taken off the list of kept
// jobs, the record of where a job's PDF goes). Other commits reach the disk at the next
// checkpoint. False, with the last error, when the flush failed.
bool MakeRegistryDurable();

// Runs SQLite's integrity check over the registry database of this machine root, which finds
// damage in pages that no call reads: empty when it is whole (or cannot be opened, which its
// opening tells), else a sentence naming the database and the first problems found.
std::string RegistryIntegrityProblems();

// Whether another program kept the registry locked past a whole wait of this process, and
// the process has not had the lock since: what it cannot do now waits on that program.
bool RegistryLockedByAnother();

// The registry database of this machine root, once made, that was later found deleted or
// damaged was started anew and empty; every process that finds it says so on stderr, and
// the text waits here for one program that reports to its user. Empty when there is
// nothing to tell; taken once.
std::string TakeRegistryLossNotice();
// The same text, taken or not: what explains why keys made before (printers, settings) are
// missing, until a printer is set up again (EndRegistryLoss). Empty when there is none.
std::string RegistryLossNotice();
// A printer was set up after the loss: a printer missing from then on is no longer
// explained by it.
void EndRegistryLoss();

}  // namespace orv
