// A user's settings for one of the product's printers as named registry values, one per
// field of the settings record: the stored settings (the printer key's
// "PrinterDriverData") that the property pages write, and the fixed settings (values
// directly in the printer key) that an administrator places and that win over
// everything. Also the composition of a printer's effective settings and the
// publishing of a record as the spooler's default DEVMODE.
#pragma once

#include <win/gdirecords.h>

#include "Xdm.h"

// Flags of ReadXdmFromRegistry and LoadUserXdm.
#define XDM_READ_FOUND_ONLY 0x1  // mark exactly the values found
#define XDM_READ_FIXED 0x2       // the fixed settings instead of the stored ones

// Fills the record with the defaults and then with the values found. Values that no
// record can mean (see MergeDevModeIntoXdm) are passed over.
void ReadXdmFromRegistry(HKEY root, LPCTSTR printer, DWORD flags, XDM* xdm);
// Writes the marked fields as stored settings.
void WriteXdmToRegistry(HKEY root, LPCTSTR printer, const XDM* xdm);
void SaveUserXdm(LPCTSTR printer, const XDM* xdm);
// The stored settings with the fixed ones over them (or the fixed ones alone), of the
// current user or of the user whose HKEY_USERS key is named. A name that is not one key
// name, or that is not loaded, reads the current user's settings.
void LoadUserXdm(LPCTSTR userKey, LPCTSTR printer, DWORD flags, XDM* xdm);
// The effective settings: defaults, the spooler's DEVMODEs of the printer, the stored and
// fixed settings, the application's DEVMODE, and the fixed settings again.
void GetPrinterXdm(HANDLE printerHandle, LPCTSTR userKey, LPCTSTR printer, const DEVMODE* application, XDM* xdm);
// Publishes a record as the spooler's default DEVMODE for the user and/or the printer;
// each place is written only when its key exists.
void SaveDefaultDevMode(LPCTSTR printer, const DEVMODEA* devMode, BOOL toPrinter, BOOL toUser);
void StoreDefaultDevMode(LPCTSTR printer, const DEVMODEW* devMode, BOOL toPrinter, BOOL toUser);

// One value by the reading rules: a number from REG_DWORD or binary data of at most 4
// bytes, or from a text holding a decimal number; a text only when it fits the field
// with its terminator. 1 when read, with the bit set in *mask (mask may be null).
int RegReadWord(HKEY key, LPCTSTR name, WORD* field, DWORD* mask, DWORD bit);
int RegReadDword(HKEY key, LPCTSTR name, DWORD* field, DWORD* mask, DWORD bit);
int RegReadString(HKEY key, LPCTSTR name, LPTSTR field, int size, DWORD* mask, DWORD bit);
int RegWriteDword(HKEY key, LPCTSTR name, DWORD value);
int RegWriteString(HKEY key, LPCTSTR name, LPCTSTR text);
