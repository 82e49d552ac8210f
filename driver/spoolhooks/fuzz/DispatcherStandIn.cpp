/*
 * Links in place of the real dispatcher client: connecting and starting succeed at once, and only
 * EndDoc leaves a trace outside the object.
 */
#include "DispatcherStandIn.h"

#include <DispatcherJob.h>

#include <fstream>

CDispatcherJob::~CDispatcherJob() = default;
int CDispatcherJob::Connect(bool) { return 1; }
int CDispatcherJob::StartDoc(HANDLE, bool, LPCWSTR, const DEVMODEW*, DWORD jobId, LPCWSTR) {
    jobId_ = jobId;
    return 1;
}
int CDispatcherJob::GetJobFileName(std::u16string& out) {
    out = orv::fuzz::kJobFile;
    return 1;
}
int CDispatcherJob::EndDoc(LPCWSTR path) {
    std::string note;
    // WasHandedOver tests just for this note's existence, so Abort must never write it.
    if (orv::ToNativePath(std::u16string(orv::fuzz::kHandedOverNote), note))
        std::ofstream(note, std::ios::binary | std::ios::trunc) << orv::WideToUtf8(path);
    jobId_ = 0;
    return 1;
}
void CDispatcherJob::Abort() { jobId_ = 0; }
void CDispatcherJob::Close() {}
