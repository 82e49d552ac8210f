// Lookups in the product key of either root, the administrator's "CustomSettings"
// overrides, and the TempFiles list of the spool files a job list holds open.
#pragma once

#include <win/types.h>

#include "RegistryKey.h"

// The REG_DWORD value of the product key under HKEY_CURRENT_USER or HKEY_LOCAL_MACHINE,
// else the default; any other root gives the default without opening anything.
DWORD GetProductDword(HKEY root, LPCTSTR name, DWORD defaultValue);
// A REG_SZ or REG_EXPAND_SZ value (not expanded) into the buffer; its length, 0 with an
// empty buffer when missing, of another type, too long, or for any other root.
int GetProductString(HKEY root, LPCTSTR name, LPTSTR buffer, int size);
int GetProductStringHKLM(LPCTSTR name, LPTSTR buffer, int size);
// The machine's override wins over the user's; a machine value of another type gives
// the default.
DWORD GetCustomSetting(LPCTSTR name, DWORD defaultValue);

#define TEMPFILE_READ_WRITE 0x10000u
#define TEMPFILE_DELETE 0x20000u
// The job could not be read once: found unreadable again, it is moved aside.
#define TEMPFILE_UNREADABLE 0x40000u

class CTempFileList : public CRegistryKey {
public:
    CTempFileList();
    ~CTempFileList() override;
    void Add(LPCTSTR path, int position, BOOL readWrite, BOOL deleteFile);
    void Remove(LPCTSTR path, BOOL deleteFiles);
    void RemoveAll(BOOL deleteFiles);
    int CountExisting();
};

// Where the PDF of listed jobs goes: before the rename that puts a document's PDF in place,
// each of its job files is recorded with the file the PDF was written into and the name it
// is renamed to; the record goes with the jobs. A process killed between the rename and the
// jobs' end leaves the record, by which the next start finds the PDF in place (the working
// file gone, the name there) and ends the jobs instead of making the PDF a second time.
class CPlacedJobList : public CRegistryKey {
public:
    CPlacedJobList();
    ~CPlacedJobList() override;
    void Record(LPCTSTR jobFile, LPCTSTR working, LPCTSTR target);
    void Forget(LPCTSTR jobFile);
    // Deletes the job files whose PDF is in place and takes them off the TempFiles list;
    // forgets the records whose rename never came (their jobs stay listed) and those of
    // jobs gone. A record whose working file is still held stays: its writer runs. The
    // number of jobs ended.
    int EndPlacedJobs();
};

// What conversions killed midway leave, cleared by the dispatcher's start: the jobs whose
// PDF was put in place are ended (CPlacedJobList), then the working files nobody holds are
// deleted from the user's auto-save folder. The number of jobs ended.
int EndKilledConversions();
