#include "MemoryShortage.h"

#include <win/error.h>

#include "ErrorReport.h"

namespace {

thread_local CMemoryShortageCatch* t_innermostShortageCatch = nullptr;

}  // namespace

CMemoryShortageCatch::CMemoryShortageCatch() : outer_(t_innermostShortageCatch) { t_innermostShortageCatch = this; }

CMemoryShortageCatch::~CMemoryShortageCatch() { t_innermostShortageCatch = outer_; }

bool CMemoryShortageCatch::Take(LPCTSTR what) {
    CMemoryShortageCatch* innermost = t_innermostShortageCatch;
    if (!innermost) return false;
    if (!innermost->failed_) {
        innermost->failed_ = true;
        innermost->what_ = what ? what : TEXT("");
    }
    return true;
}

int ReportNoMemory(LPCTSTR what) {
    const int answer = CMemoryShortageCatch::Take(what) ? IDOK : ErrorBoxId(IDS_NO_MEMORY, what);
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return answer;
}
