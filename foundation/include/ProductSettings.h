// Lookups in the product key of either root, the administrator's "CustomSettings"
// overrides, and the TempFiles list of the spool files a job list holds open.
#pragma once

#include <windows.h>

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
