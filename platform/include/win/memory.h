// Global memory blocks: moveable blocks that must be locked to be used, as the
// system's growable buffers and cross-module hand-overs expect.
#pragma once

#include <win/types.h>

#define GMEM_FIXED 0x0000
#define GMEM_MOVEABLE 0x0002
#define GMEM_NOCOMPACT 0x0010
#define GMEM_NODISCARD 0x0020
#define GMEM_ZEROINIT 0x0040
#define GMEM_MODIFY 0x0080
#define GMEM_DISCARDABLE 0x0100
#define GMEM_SHARE 0x2000
#define GMEM_DDESHARE 0x2000
#define GMEM_LOCKCOUNT 0x00FF
#define GMEM_INVALID_HANDLE 0x8000
#define GHND (GMEM_MOVEABLE | GMEM_ZEROINIT)
#define GPTR (GMEM_FIXED | GMEM_ZEROINIT)

// A fixed block's handle is its address; a moveable block's handle is a table entry
// whose data may move on GlobalReAlloc while it is unlocked.
HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes);
HGLOBAL GlobalReAlloc(HGLOBAL mem, SIZE_T bytes, UINT flags);
LPVOID GlobalLock(HGLOBAL mem);
BOOL GlobalUnlock(HGLOBAL mem);
HGLOBAL GlobalFree(HGLOBAL mem);
SIZE_T GlobalSize(HGLOBAL mem);
UINT GlobalFlags(HGLOBAL mem);
HGLOBAL GlobalHandle(LPCVOID pointer);

// Both sizes (SIZE_T)-1 on the current process: a program done with its work lets go of
// the memory it no longer uses (what the heap holds free, and the pages of mapped files
// it can read again), as far as the system can take it back. Any other sizes are kept
// to no purpose here and only answered TRUE.
BOOL SetProcessWorkingSetSize(HANDLE process, SIZE_T minimumBytes, SIZE_T maximumBytes);

HLOCAL LocalAlloc(UINT flags, SIZE_T bytes);
HLOCAL LocalFree(HLOCAL mem);
#define LMEM_FIXED 0x0000
#define LMEM_ZEROINIT 0x0040
#define LPTR (LMEM_FIXED | LMEM_ZEROINIT)

namespace orv {
// Caps the size of any one global block (0: no cap), so tests can see how callers
// survive an allocation or growth that fails.
void SetGlobalMemoryLimit(SIZE_T bytes);
// A hint for a buffer of megabytes that is about to be filled: its memory is backed by
// large pages where the system lends them, so filling it takes a page fault for every two
// megabytes instead of every four kilobytes. A buffer smaller than a large page is left
// as it is, and so is memory the system will not advise.
void AdviseLargeBuffer(void* data, SIZE_T bytes);
// Adds a function that lets go of what a library keeps and can make again (run, in the
// order added, by SetProcessWorkingSetSize before the heap gives its free memory back).
// It may be called on any thread, while others work.
void AddWorkingSetReleaser(void (*release)());
}  // namespace orv
