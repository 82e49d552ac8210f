#include "MemoryShortage.h"

#include <win/codepage.h>
#include <win/error.h>

#include "ErrorReport.h"

CMemoryShortageCatch::CMemoryShortageCatch() {
    taker_.take = &CMemoryShortageCatch::TakeHere;
    taker_.owner = this;
    outer_ = orv::SetThreadShortageTaker(&taker_);
}

CMemoryShortageCatch::~CMemoryShortageCatch() { orv::SetThreadShortageTaker(outer_); }

bool CMemoryShortageCatch::TakeHere(orv::ShortageTaker* self, const char* utf8What) {
    CMemoryShortageCatch* owner = static_cast<Taker*>(self)->owner;
    if (!owner->failed_) {
        owner->failed_ = true;
#ifdef UNICODE
        const std::u16string what = orv::Utf8ToWide(utf8What ? utf8What : "");
        owner->what_.assign(what.begin(), what.end());
#else
        owner->what_ = orv::Utf8ToAnsi(utf8What ? utf8What : "");
#endif
    }
    return true;
}

bool CMemoryShortageCatch::Take(LPCTSTR what) {
    orv::ShortageTaker* taker = orv::GetThreadShortageTaker();
    if (!taker || !taker->take) return false;
#ifdef UNICODE
    const std::string utf8 = what ? orv::WideToUtf8(std::u16string(reinterpret_cast<const char16_t*>(what))) : "";
#else
    const std::string utf8 = what ? orv::AnsiToUtf8(what) : "";
#endif
    return taker->take(taker, utf8.c_str());
}

int ReportNoMemory(LPCTSTR what) {
    const int answer = CMemoryShortageCatch::Take(what) ? IDOK : ErrorBoxId(IDS_NO_MEMORY, what);
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return answer;
}
