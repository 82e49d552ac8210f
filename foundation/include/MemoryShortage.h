// Memory that could not be had is the machine's state, not a fault of what was being
// worked on: it is told as a shortage, never as an internal error. While a
// CMemoryShortageCatch lives on a thread, a shortage reported on that thread shows no box of
// its own; the first is kept here, with what could not be allocated, for the caller to tell
// with what it was doing (and to keep its work for later rather than blame it). Catches
// nest: the innermost one on the thread takes the shortage, also one reported by another
// library of the process (a reader library with its own copy of this code).
#pragma once

#include <win/error.h>
#include <win/types.h>

#include <string>

class CMemoryShortageCatch {
public:
    CMemoryShortageCatch();
    ~CMemoryShortageCatch();
    CMemoryShortageCatch(const CMemoryShortageCatch&) = delete;
    CMemoryShortageCatch& operator=(const CMemoryShortageCatch&) = delete;

    bool Failed() const { return failed_; }
    // What could not be allocated first, in the words of the code that asked.
    const std::basic_string<TCHAR>& GetWhat() const { return what_; }

    // Given to this thread's innermost catch; false when no catch lives here.
    static bool Take(LPCTSTR what);

private:
    struct Taker : orv::ShortageTaker {
        CMemoryShortageCatch* owner = nullptr;
    };
    static bool TakeHere(orv::ShortageTaker* self, const char* utf8What);

    Taker taker_;
    orv::ShortageTaker* outer_ = nullptr;
    std::basic_string<TCHAR> what_;
    bool failed_ = false;
};

// Reports that the memory for `what` ("could not allocate the glyph list") could not be
// had: to the thread's innermost catch when one lives, else in a box that says memory ran
// short. The last error is ERROR_NOT_ENOUGH_MEMORY afterwards. Returns the box's answer (IDOK
// when caught).
int ReportNoMemory(LPCTSTR what);
