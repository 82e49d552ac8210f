// The print spooler: printers, drivers, port monitors, ports and jobs, kept in the
// registry under the print keys so every process of the machine sees the same ones;
// and the entry points the spooler calls in a driver's interface library, its
// spooler-hook library and a port monitor.
#pragma once

#include <win/types.h>
#include <win/gdirecords.h>
#include <win/registry.h>

// The property sheets' records, which the spooler passes on without reading (win/prsht.h).
struct _PROPSHEETHEADERW;
struct _PROPSHEETPAGEW;
// Incomplete types are enough here, because SheetFunctions below holds pointers to them and
// nothing in this header needs their size. They have to stay at global scope, ahead of
// orv::spooler, which uses the names unqualified.
struct PropSheetPageObject;

#include <string>

#ifndef ORV_PSECURITY_DESCRIPTOR
#define ORV_PSECURITY_DESCRIPTOR
// An opaque pointer: the printer and job records that carry one give no length beside it. The
// guard macro lets another header supply the same typedef first.
typedef void* PSECURITY_DESCRIPTOR;
#endif

// ---- errors the spooler reports ---------------------------------------------------------
#ifndef ERROR_PRINT_CANCELLED
#define ERROR_PRINT_CANCELLED 63L
#endif
#ifndef ERROR_UNKNOWN_PORT
// Like its neighbours in this block, the code is guarded so that a definition from a header
// included earlier stands. The numbers are the Win32 ones, which callers compare with
// GetLastError().
#define ERROR_UNKNOWN_PORT 1796L
#endif
#ifndef ERROR_PRINTER_DRIVER_ALREADY_INSTALLED
#define ERROR_PRINTER_DRIVER_ALREADY_INSTALLED 1795L
#endif
#ifndef ERROR_UNKNOWN_PRINTER_DRIVER
#define ERROR_UNKNOWN_PRINTER_DRIVER 1797L
#endif
#ifndef ERROR_UNKNOWN_PRINTPROCESSOR
#define ERROR_UNKNOWN_PRINTPROCESSOR 1798L
#endif
#ifndef ERROR_INVALID_PRIORITY
#define ERROR_INVALID_PRIORITY 1800L
#endif
#ifndef ERROR_INVALID_PRINTER_NAME
#define ERROR_INVALID_PRINTER_NAME 1801L
#endif
#ifndef ERROR_PRINTER_ALREADY_EXISTS
#define ERROR_PRINTER_ALREADY_EXISTS 1802L
#endif
#ifndef ERROR_INVALID_PRINTER_COMMAND
#define ERROR_INVALID_PRINTER_COMMAND 1803L
#endif
#ifndef ERROR_INVALID_DATATYPE
#define ERROR_INVALID_DATATYPE 1804L
#endif
#ifndef ERROR_INVALID_ENVIRONMENT
#define ERROR_INVALID_ENVIRONMENT 1805L
#endif
#ifndef ERROR_PRINTER_DELETED
#define ERROR_PRINTER_DELETED 1905L
#endif
#ifndef ERROR_INVALID_PRINTER_STATE
#define ERROR_INVALID_PRINTER_STATE 1906L
#endif
#ifndef ERROR_UNKNOWN_PRINT_MONITOR
#define ERROR_UNKNOWN_PRINT_MONITOR 3000L
#endif
#ifndef ERROR_PRINTER_DRIVER_IN_USE
#define ERROR_PRINTER_DRIVER_IN_USE 3001L
#endif
#ifndef ERROR_SPOOL_FILE_NOT_FOUND
#define ERROR_SPOOL_FILE_NOT_FOUND 3002L
#endif
#ifndef ERROR_SPL_NO_STARTDOC
// Reports a broken call order: a page or data call reached a printer handle on which no
// StartDocPrinter is open.
#define ERROR_SPL_NO_STARTDOC 3004L
#endif
#ifndef ERROR_PRINT_MONITOR_ALREADY_INSTALLED
#define ERROR_PRINT_MONITOR_ALREADY_INSTALLED 3006L
#endif
#ifndef ERROR_INVALID_PRINT_MONITOR
#define ERROR_INVALID_PRINT_MONITOR 3007L
#endif
#ifndef ERROR_PRINT_MONITOR_IN_USE
#define ERROR_PRINT_MONITOR_IN_USE 3008L
#endif
#ifndef ERROR_PRINTER_HAS_JOBS_QUEUED
#define ERROR_PRINTER_HAS_JOBS_QUEUED 3009L
#endif
#ifndef ERROR_PRINTER_NOT_FOUND
#define ERROR_PRINTER_NOT_FOUND 3012L
#endif

// ---- access rights --------------------------------------------------------------------
#define SERVER_ACCESS_ADMINISTER 0x00000001
// The three kinds of object take separate bits: the server 0x1 and 0x2, a printer 0x4 and 0x8, a
// job 0x10 and 0x20. One mask can therefore be checked without knowing which kind of handle it
// came from.
#define SERVER_ACCESS_ENUMERATE 0x00000002
#define PRINTER_ACCESS_ADMINISTER 0x00000004
#define PRINTER_ACCESS_USE 0x00000008
#define JOB_ACCESS_ADMINISTER 0x00000010
#define JOB_ACCESS_READ 0x00000020
#define SERVER_ALL_ACCESS (0x000F0000 | SERVER_ACCESS_ADMINISTER | SERVER_ACCESS_ENUMERATE)
#define SERVER_READ (0x00020000 | SERVER_ACCESS_ENUMERATE)
// Works out as 0x000F0000 | 0x4 | 0x8 = 0x000F000C, so it includes PRINTER_ACCESS_ADMINISTER,
// which the read, write and execute masks below lack.
#define PRINTER_ALL_ACCESS (0x000F0000 | PRINTER_ACCESS_ADMINISTER | PRINTER_ACCESS_USE)
// Read, write and execute are the same value, 0x00020008. Code that looks at a granted mask can't
// tell which of the three the caller asked for.
#define PRINTER_READ (0x00020000 | PRINTER_ACCESS_USE)
#define PRINTER_WRITE (0x00020000 | PRINTER_ACCESS_USE)
#define PRINTER_EXECUTE (0x00020000 | PRINTER_ACCESS_USE)
#define JOB_ALL_ACCESS (0x000F0000 | JOB_ACCESS_ADMINISTER | JOB_ACCESS_READ)

// ---- printers -------------------------------------------------------------------------
#define PRINTER_ENUM_DEFAULT 0x00000001
#define PRINTER_ENUM_LOCAL 0x00000002
#define PRINTER_ENUM_CONNECTIONS 0x00000004
// Shares the value 4 with PRINTER_ENUM_CONNECTIONS, so the two can't be told apart in a flags
// argument or be separate cases of one switch.
#define PRINTER_ENUM_FAVORITE 0x00000004
#define PRINTER_ENUM_NAME 0x00000008
#define PRINTER_ENUM_REMOTE 0x00000010
#define PRINTER_ENUM_SHARED 0x00000020
#define PRINTER_ENUM_NETWORK 0x00000040

// Bits for the Attributes field of levels 2, 4 and 5. They combine, so test them with a mask: a
// shared local printer has 0x08 | 0x40 = 0x48 set, perhaps with others.
#define PRINTER_ATTRIBUTE_QUEUED 0x00000001
#define PRINTER_ATTRIBUTE_DIRECT 0x00000002
#define PRINTER_ATTRIBUTE_DEFAULT 0x00000004
#define PRINTER_ATTRIBUTE_SHARED 0x00000008
#define PRINTER_ATTRIBUTE_NETWORK 0x00000010
#define PRINTER_ATTRIBUTE_HIDDEN 0x00000020
#define PRINTER_ATTRIBUTE_LOCAL 0x00000040
#define PRINTER_ATTRIBUTE_ENABLE_DEVQ 0x00000080
#define PRINTER_ATTRIBUTE_KEEPPRINTEDJOBS 0x00000100
#define PRINTER_ATTRIBUTE_DO_COMPLETE_FIRST 0x00000200
#define PRINTER_ATTRIBUTE_WORK_OFFLINE 0x00000400
#define PRINTER_ATTRIBUTE_ENABLE_BIDI 0x00000800
#define PRINTER_ATTRIBUTE_RAW_ONLY 0x00001000
#define PRINTER_ATTRIBUTE_PUBLISHED 0x00002000

// Status values are bits and can be set together, while the PRINTER_CONTROL commands below are
// plain numbers, given one at a time: command 3 is a purge, not pause and resume combined.
#define PRINTER_STATUS_PAUSED 0x00000001
#define PRINTER_STATUS_ERROR 0x00000002
#define PRINTER_STATUS_PENDING_DELETION 0x00000004

#define PRINTER_CONTROL_PAUSE 1
#define PRINTER_CONTROL_RESUME 2
#define PRINTER_CONTROL_PURGE 3
#define PRINTER_CONTROL_SET_STATUS 4

// The optional third argument of OpenPrinterA: the data type and settings that jobs on the handle
// start from, and the access wanted.
typedef struct _PRINTER_DEFAULTSA {
    LPSTR pDatatype;
    LPDEVMODEA pDevMode;
    // Takes the SERVER_ or PRINTER_ access masks above. Changing a printer needs
    // PRINTER_ACCESS_ADMINISTER, so a handle opened for use alone won't do for that.
    ACCESS_MASK DesiredAccess;
} PRINTER_DEFAULTSA, *PPRINTER_DEFAULTSA, *LPPRINTER_DEFAULTSA;

typedef struct _PRINTER_DEFAULTSW {
    LPWSTR pDatatype;
    LPDEVMODEW pDevMode;
    ACCESS_MASK DesiredAccess;
} PRINTER_DEFAULTSW, *PPRINTER_DEFAULTSW, *LPPRINTER_DEFAULTSW;

// The printer calls pass their records as raw bytes, and the level argument alone says which
// record they are. Level 1 goes with PRINTER_INFO_1, level 2 with PRINTER_INFO_2 and so on; the
// compiler can't catch a mismatch.
typedef struct _PRINTER_INFO_1A {
    DWORD Flags;
    LPSTR pDescription;
    LPSTR pName;
    LPSTR pComment;
} PRINTER_INFO_1A, *PPRINTER_INFO_1A, *LPPRINTER_INFO_1A;

typedef struct _PRINTER_INFO_1W {
    DWORD Flags;
    LPWSTR pDescription;
    LPWSTR pName;
    LPWSTR pComment;
} PRINTER_INFO_1W, *PPRINTER_INFO_1W, *LPPRINTER_INFO_1W;

// The fullest printer record, and the one AddPrinter takes. In a record that was read, the strings
// and the settings lie in the caller's buffer behind the fixed part, so the pointers die with that
// buffer.
typedef struct _PRINTER_INFO_2A {
    LPSTR pServerName;
    LPSTR pPrinterName;
    LPSTR pShareName;
    LPSTR pPortName;
    LPSTR pDriverName;
    LPSTR pComment;
    LPSTR pLocation;
    LPDEVMODEA pDevMode;
    LPSTR pSepFile;
    LPSTR pPrintProcessor;
    LPSTR pDatatype;
    LPSTR pParameters;
    PSECURITY_DESCRIPTOR pSecurityDescriptor;
    DWORD Attributes;
    // Runs from MIN_PRIORITY to MAX_PRIORITY, 1 to 99, with the higher number served first.
    // DefaultPriority is what a job gets when it names none.
    DWORD Priority;
    DWORD DefaultPriority;
    // StartTime and UntilTime are minutes after midnight UTC, not clock values: 18:30 is 18 * 60 +
    // 30 = 1110.
    DWORD StartTime;
    DWORD UntilTime;
    DWORD Status;
    DWORD cJobs;
    DWORD AveragePPM;
} PRINTER_INFO_2A, *PPRINTER_INFO_2A, *LPPRINTER_INFO_2A;

typedef struct _PRINTER_INFO_2W {
    LPWSTR pServerName;
    LPWSTR pPrinterName;
    LPWSTR pShareName;
    LPWSTR pPortName;
    LPWSTR pDriverName;
    LPWSTR pComment;
    LPWSTR pLocation;
    LPDEVMODEW pDevMode;
    LPWSTR pSepFile;
    LPWSTR pPrintProcessor;
    LPWSTR pDatatype;
    LPWSTR pParameters;
    PSECURITY_DESCRIPTOR pSecurityDescriptor;
    DWORD Attributes;
    DWORD Priority;
    DWORD DefaultPriority;
    DWORD StartTime;
    DWORD UntilTime;
    DWORD Status;
    DWORD cJobs;
    DWORD AveragePPM;
} PRINTER_INFO_2W, *PPRINTER_INFO_2W, *LPPRINTER_INFO_2W;

// The printer's name comes first here, whereas level 2 starts with the server's. Reading one
// level's buffer through the other's type would swap the two names without any error.
typedef struct _PRINTER_INFO_4A {
    LPSTR pPrinterName;
    LPSTR pServerName;
    DWORD Attributes;
} PRINTER_INFO_4A, *PPRINTER_INFO_4A, *LPPRINTER_INFO_4A;

typedef struct _PRINTER_INFO_4W {
    LPWSTR pPrinterName;
    LPWSTR pServerName;
    DWORD Attributes;
} PRINTER_INFO_4W, *PPRINTER_INFO_4W, *LPPRINTER_INFO_4W;

typedef struct _PRINTER_INFO_5A {
    LPSTR pPrinterName;
    LPSTR pPortName;
    DWORD Attributes;
    // Both timeouts of this record are in milliseconds.
    DWORD DeviceNotSelectedTimeout;
    DWORD TransmissionRetryTimeout;
} PRINTER_INFO_5A, *PPRINTER_INFO_5A, *LPPRINTER_INFO_5A;

typedef struct _PRINTER_INFO_5W {
    LPWSTR pPrinterName;
    LPWSTR pPortName;
    DWORD Attributes;
    DWORD DeviceNotSelectedTimeout;
    DWORD TransmissionRetryTimeout;
} PRINTER_INFO_5W, *PPRINTER_INFO_5W, *LPPRINTER_INFO_5W;

// Level 8: the printer's settings for every user; level 9: the calling user's own.
typedef struct _PRINTER_INFO_8A {
    // Levels 8 and 9 are typedefs of one struct, so the type doesn't show whose settings are
    // meant. The level argument alone decides, and passing 8 for 9 would compile and address the
    // settings of every user.
    LPDEVMODEA pDevMode;
} PRINTER_INFO_8A, *PPRINTER_INFO_8A, *LPPRINTER_INFO_8A, PRINTER_INFO_9A, *PPRINTER_INFO_9A, *LPPRINTER_INFO_9A;

typedef struct _PRINTER_INFO_8W {
    LPDEVMODEW pDevMode;
} PRINTER_INFO_8W, *PPRINTER_INFO_8W, *LPPRINTER_INFO_8W, PRINTER_INFO_9W, *PPRINTER_INFO_9W, *LPPRINTER_INFO_9W;

// The handle comes back through `printer` and is meaningful only when the answer is TRUE. It is
// released with ClosePrinter, not CloseHandle.
BOOL OpenPrinterA(LPSTR printerName, LPHANDLE printer, LPPRINTER_DEFAULTSA defaults);
BOOL OpenPrinterW(LPWSTR printerName, LPHANDLE printer, LPPRINTER_DEFAULTSW defaults);
BOOL ClosePrinter(HANDLE printer);
// Usually called twice: first with a size of 0, which fails with ERROR_INSUFFICIENT_BUFFER and
// puts the bytes required in `needed`, then with a buffer of that size. The printer can change
// between the calls, so the second may come up short as well.
BOOL GetPrinterA(HANDLE printer, DWORD level, LPBYTE buffer, DWORD bufferSize, LPDWORD needed);
BOOL GetPrinterW(HANDLE printer, DWORD level, LPBYTE buffer, DWORD bufferSize, LPDWORD needed);
// Does one of two jobs: with level 0 it carries out the PRINTER_CONTROL command, and with another
// level it stores the record in `info`, with `command` set to 0.
BOOL SetPrinterA(HANDLE printer, DWORD level, LPBYTE info, DWORD command);
BOOL SetPrinterW(HANDLE printer, DWORD level, LPBYTE info, DWORD command);
// `needed` counts bytes and `returned` counts records. The buffer starts with an array of the
// level's record and the strings follow it, so step through it by record type and stop at
// `returned`, not at the end of the buffer.
BOOL EnumPrintersA(DWORD flags, LPSTR name, DWORD level, LPBYTE buffer, DWORD bufferSize, LPDWORD needed,
                   LPDWORD returned);
BOOL EnumPrintersW(DWORD flags, LPWSTR name, DWORD level, LPBYTE buffer, DWORD bufferSize, LPDWORD needed,
                   LPDWORD returned);
// Takes a level 2 record and answers an open handle to the new printer, null on failure. The
// handle has to be closed with ClosePrinter like one from OpenPrinter.
HANDLE AddPrinterA(LPSTR serverName, DWORD level, LPBYTE info);
HANDLE AddPrinterW(LPWSTR serverName, DWORD level, LPBYTE info);
// Works on an open handle, not a name. Deleting doesn't close the handle, so ClosePrinter still
// has to follow.
BOOL DeletePrinter(HANDLE printer);
BOOL AddPrinterConnectionA(LPSTR name);
BOOL AddPrinterConnectionW(LPWSTR name);
BOOL DeletePrinterConnectionA(LPSTR name);
BOOL DeletePrinterConnectionW(LPWSTR name);

// Unlike the BOOL calls above, the printer data calls answer an error code: 0 is ERROR_SUCCESS, so
// a plain truth test means failure. A short buffer gives ERROR_MORE_DATA, with the bytes required
// in `needed`.
DWORD GetPrinterDataA(HANDLE printer, LPSTR valueName, LPDWORD type, LPBYTE data, DWORD size, LPDWORD needed);
DWORD GetPrinterDataW(HANDLE printer, LPWSTR valueName, LPDWORD type, LPBYTE data, DWORD size, LPDWORD needed);
DWORD SetPrinterDataA(HANDLE printer, LPSTR valueName, DWORD type, LPBYTE data, DWORD size);
// `size` is in bytes even in the wide form, and for a string it includes the terminator: u"ab" is
// 3 characters of 2 bytes, so 6.
DWORD SetPrinterDataW(HANDLE printer, LPWSTR valueName, DWORD type, LPBYTE data, DWORD size);
DWORD DeletePrinterDataA(HANDLE printer, LPSTR valueName);
DWORD DeletePrinterDataW(HANDLE printer, LPWSTR valueName);

// The default printer is WIN.INI's [windows] Device entry ("name,WINSPOOL,port").
BOOL GetDefaultPrinterA(LPSTR buffer, LPDWORD size);
// `size` goes in as the buffer's length and comes back as the length required, both in characters
// with the terminator counted, unlike the byte counts of GetPrinter.
BOOL GetDefaultPrinterW(LPWSTR buffer, LPDWORD size);
// Takes the printer's name alone, not the whole "name,WINSPOOL,port" entry.
BOOL SetDefaultPrinterA(LPCSTR name);
BOOL SetDefaultPrinterW(LPCWSTR name);

// ---- drivers --------------------------------------------------------------------------
typedef struct _DRIVER_INFO_1A {
    LPSTR pName;
} DRIVER_INFO_1A, *PDRIVER_INFO_1A, *LPDRIVER_INFO_1A;

typedef struct _DRIVER_INFO_1W {
    LPWSTR pName;
} DRIVER_INFO_1W, *PDRIVER_INFO_1W, *LPDRIVER_INFO_1W;

// From level 2 on the record opens with cVersion, so the name is no longer the first field as it
// is in level 1.
typedef struct _DRIVER_INFO_2A {
    DWORD cVersion;
    LPSTR pName;
    LPSTR pEnvironment;
    LPSTR pDriverPath;
    LPSTR pDataFile;
    LPSTR pConfigFile;
} DRIVER_INFO_2A, *PDRIVER_INFO_2A, *LPDRIVER_INFO_2A;

typedef struct _DRIVER_INFO_2W {
    DWORD cVersion;
    LPWSTR pName;
    LPWSTR pEnvironment;
    LPWSTR pDriverPath;
    LPWSTR pDataFile;
    LPWSTR pConfigFile;
} DRIVER_INFO_2W, *PDRIVER_INFO_2W, *LPDRIVER_INFO_2W;

// pDependentFiles is a list of NUL-terminated names ended by an empty one.
typedef struct _DRIVER_INFO_3A {
    // The fields down to pConfigFile repeat level 2 in the same order; level 3 adds the help file,
    // the dependent files, the monitor and the default data type behind them.
    DWORD cVersion;
    LPSTR pName;
    LPSTR pEnvironment;
    LPSTR pDriverPath;
    LPSTR pDataFile;
    LPSTR pConfigFile;
    LPSTR pHelpFile;
    // Two names "a.dll" and "b.dll" take 6 + 6 + 1 = 13 characters with all terminators. A plain
    // string length stops after the first 5, so measure or copy the list by walking to the empty
    // name.
    LPSTR pDependentFiles;
    LPSTR pMonitorName;
    LPSTR pDefaultDataType;
} DRIVER_INFO_3A, *PDRIVER_INFO_3A, *LPDRIVER_INFO_3A;

typedef struct _DRIVER_INFO_3W {
    DWORD cVersion;
    LPWSTR pName;
    LPWSTR pEnvironment;
    LPWSTR pDriverPath;
    LPWSTR pDataFile;
    LPWSTR pConfigFile;
    LPWSTR pHelpFile;
    // Ended in the same way, but in 2-byte characters: a list of 13 characters occupies 26 bytes.
    LPWSTR pDependentFiles;
    LPWSTR pMonitorName;
    LPWSTR pDefaultDataType;
} DRIVER_INFO_3W, *PDRIVER_INFO_3W, *LPDRIVER_INFO_3W;

// Environments the spooler keeps drivers for; a null environment is this machine's.
#define ORV_ENVIRONMENT_NT "Windows NT x86"
// Both environment names are narrow literals, so a caller of a wide function has to pass a UTF-16
// copy.
#define ORV_ENVIRONMENT_9X "Windows 4.0"

// The driver's files should already be in the folder GetPrinterDriverDirectory gives for the same
// environment. The record names those files; it doesn't carry their contents.
BOOL AddPrinterDriverA(LPSTR serverName, DWORD level, LPBYTE info);
BOOL AddPrinterDriverW(LPWSTR serverName, DWORD level, LPBYTE info);
BOOL EnumPrinterDriversA(LPSTR serverName, LPSTR environment, DWORD level, LPBYTE buffer, DWORD bufferSize,
                         LPDWORD needed, LPDWORD returned);
BOOL EnumPrinterDriversW(LPWSTR serverName, LPWSTR environment, DWORD level, LPBYTE buffer, DWORD bufferSize,
                         LPDWORD needed, LPDWORD returned);
// Asks for the driver of one open printer, so it takes a printer handle where EnumPrinterDrivers
// takes a server name, and it has no `returned` count because the answer is a single record.
BOOL GetPrinterDriverA(HANDLE printer, LPSTR environment, DWORD level, LPBYTE buffer, DWORD bufferSize,
                       LPDWORD needed);
BOOL GetPrinterDriverW(HANDLE printer, LPWSTR environment, DWORD level, LPBYTE buffer, DWORD bufferSize,
                       LPDWORD needed);
// Needs the environment as well as the name, since one driver name can be installed for several. A
// driver that a printer still uses is refused with ERROR_PRINTER_DRIVER_IN_USE.
BOOL DeletePrinterDriverA(LPSTR serverName, LPSTR environment, LPSTR driverName);
BOOL DeletePrinterDriverW(LPWSTR serverName, LPWSTR environment, LPWSTR driverName);
// Level 1; the folder where a setup puts driver files before AddPrinterDriver takes them.
BOOL GetPrinterDriverDirectoryA(LPSTR serverName, LPSTR environment, DWORD level, LPBYTE buffer, DWORD bufferSize,
                                LPDWORD needed);
// The buffer receives a bare string, not a record with a pointer in it. Sizes are in bytes
// although the text is wide: a path of 20 characters needs (20 + 1) * 2 = 42.
BOOL GetPrinterDriverDirectoryW(LPWSTR serverName, LPWSTR environment, DWORD level, LPBYTE buffer,
                                DWORD bufferSize, LPDWORD needed);
BOOL GetPrintProcessorDirectoryA(LPSTR serverName, LPSTR environment, DWORD level, LPBYTE buffer,
                                 DWORD bufferSize, LPDWORD needed);
BOOL GetPrintProcessorDirectoryW(LPWSTR serverName, LPWSTR environment, DWORD level, LPBYTE buffer,
                                 DWORD bufferSize, LPDWORD needed);

// ---- port monitors and ports ----------------------------------------------------------
typedef struct _MONITOR_INFO_1A {
    LPSTR pName;
} MONITOR_INFO_1A, *PMONITOR_INFO_1A, *LPMONITOR_INFO_1A;

typedef struct _MONITOR_INFO_1W {
    LPWSTR pName;
} MONITOR_INFO_1W, *PMONITOR_INFO_1W, *LPMONITOR_INFO_1W;

// The record for installing a monitor: unlike level 1 it says which library implements it and for
// which environment.
typedef struct _MONITOR_INFO_2A {
    LPSTR pName;
    LPSTR pEnvironment;
    LPSTR pDLLName;
} MONITOR_INFO_2A, *PMONITOR_INFO_2A, *LPMONITOR_INFO_2A;

typedef struct _MONITOR_INFO_2W {
    LPWSTR pName;
    LPWSTR pEnvironment;
    LPWSTR pDLLName;
} MONITOR_INFO_2W, *PMONITOR_INFO_2W, *LPMONITOR_INFO_2W;

// Bits that combine in fPortType: a port that can be written and read has 0x1 | 0x2 = 0x3.
#define PORT_TYPE_WRITE 0x0001
#define PORT_TYPE_READ 0x0002
#define PORT_TYPE_REDIRECTED 0x0004
#define PORT_TYPE_NET_ATTACHED 0x0008

typedef struct _PORT_INFO_1A {
    LPSTR pName;
} PORT_INFO_1A, *PPORT_INFO_1A, *LPPORT_INFO_1A;

typedef struct _PORT_INFO_1W {
    LPWSTR pName;
} PORT_INFO_1W, *PPORT_INFO_1W, *LPPORT_INFO_1W;

typedef struct _PORT_INFO_2A {
    LPSTR pPortName;
    LPSTR pMonitorName;
    LPSTR pDescription;
    DWORD fPortType;
    DWORD Reserved;
} PORT_INFO_2A, *PPORT_INFO_2A, *LPPORT_INFO_2A;

typedef struct _PORT_INFO_2W {
    LPWSTR pPortName;
    LPWSTR pMonitorName;
    LPWSTR pDescription;
    DWORD fPortType;
    DWORD Reserved;
} PORT_INFO_2W, *PPORT_INFO_2W, *LPPORT_INFO_2W;

// Needs the level 2 record, because level 1 has a name and no library to load.
BOOL AddMonitorA(LPSTR serverName, DWORD level, LPBYTE info);
BOOL AddMonitorW(LPWSTR serverName, DWORD level, LPBYTE info);
BOOL DeleteMonitorA(LPSTR serverName, LPSTR environment, LPSTR monitorName);
BOOL DeleteMonitorW(LPWSTR serverName, LPWSTR environment, LPWSTR monitorName);
BOOL EnumMonitorsA(LPSTR serverName, DWORD level, LPBYTE buffer, DWORD bufferSize, LPDWORD needed,
                   LPDWORD returned);
BOOL EnumMonitorsW(LPWSTR serverName, DWORD level, LPBYTE buffer, DWORD bufferSize, LPDWORD needed,
                   LPDWORD returned);
// Lists ports of the installed monitors together; level 2 tells which monitor each belongs to. It
// follows the same two-call buffer pattern as EnumPrinters.
BOOL EnumPortsA(LPSTR serverName, DWORD level, LPBYTE buffer, DWORD bufferSize, LPDWORD needed, LPDWORD returned);
BOOL EnumPortsW(LPWSTR serverName, DWORD level, LPBYTE buffer, DWORD bufferSize, LPDWORD needed, LPDWORD returned);
// Takes a monitor's name, whereas DeletePort and ConfigurePort take a port's. The new port's name
// is no argument here, since asking for it is the monitor's part; `window` is the parent for its
// dialogs.
BOOL AddPortA(LPSTR serverName, HWND window, LPSTR monitorName);
BOOL AddPortW(LPWSTR serverName, HWND window, LPWSTR monitorName);
BOOL DeletePortA(LPSTR serverName, HWND window, LPSTR portName);
BOOL DeletePortW(LPWSTR serverName, HWND window, LPWSTR portName);
BOOL ConfigurePortA(LPSTR serverName, HWND window, LPSTR portName);
BOOL ConfigurePortW(LPWSTR serverName, HWND window, LPWSTR portName);

// ---- jobs -----------------------------------------------------------------------------
#define JOB_CONTROL_PAUSE 1
// Job commands are single numbers for SetJob's `command` argument and must not be combined: 1 | 2
// would be 3, a cancel.
#define JOB_CONTROL_RESUME 2
#define JOB_CONTROL_CANCEL 3
#define JOB_CONTROL_RESTART 4
#define JOB_CONTROL_DELETE 5
#define JOB_CONTROL_SENT_TO_PRINTER 6
#define JOB_CONTROL_LAST_PAGE_EJECTED 7

// Unlike the commands above, these are bits. A job paused while it is still spooling has 0x1 | 0x8
// = 0x9, so test with & and not with ==.
#define JOB_STATUS_PAUSED 0x00000001
#define JOB_STATUS_ERROR 0x00000002
#define JOB_STATUS_DELETING 0x00000004
#define JOB_STATUS_SPOOLING 0x00000008
#define JOB_STATUS_PRINTING 0x00000010
#define JOB_STATUS_OFFLINE 0x00000020
#define JOB_STATUS_PAPEROUT 0x00000040
#define JOB_STATUS_PRINTED 0x00000080
#define JOB_STATUS_DELETED 0x00000100
#define JOB_STATUS_BLOCKED_DEVQ 0x00000200
#define JOB_STATUS_USER_INTERVENTION 0x00000400
#define JOB_STATUS_RESTART 0x00000800
#define JOB_STATUS_COMPLETE 0x00001000

// The default equals the minimum, so a job left at it can be overtaken by one of higher priority
// and has nothing below it.
#define DEF_PRIORITY 1
#define MIN_PRIORITY 1
#define MAX_PRIORITY 99

// What StartDocPrinter is told about a new job, as level 1. A null pOutputFile sends the job to
// the printer's port; a name redirects it to that file.
typedef struct _DOC_INFO_1A {
    LPSTR pDocName;
    LPSTR pOutputFile;
    LPSTR pDatatype;
} DOC_INFO_1A, *PDOC_INFO_1A, *LPDOC_INFO_1A;

typedef struct _DOC_INFO_1W {
    LPWSTR pDocName;
    LPWSTR pOutputFile;
    LPWSTR pDatatype;
} DOC_INFO_1W, *PDOC_INFO_1W, *LPDOC_INFO_1W;

typedef struct _JOB_INFO_1A {
    DWORD JobId;
    LPSTR pPrinterName;
    LPSTR pMachineName;
    LPSTR pUserName;
    LPSTR pDocument;
    LPSTR pDatatype;
    // Free text that, when present, takes precedence over the Status bits; when it is null, the
    // state has to be read from Status.
    LPSTR pStatus;
    DWORD Status;
    DWORD Priority;
    DWORD Position;
    DWORD TotalPages;
    DWORD PagesPrinted;
    // In UTC, so convert it before showing it as local time.
    SYSTEMTIME Submitted;
} JOB_INFO_1A, *PJOB_INFO_1A, *LPJOB_INFO_1A;

typedef struct _JOB_INFO_1W {
    DWORD JobId;
    LPWSTR pPrinterName;
    LPWSTR pMachineName;
    LPWSTR pUserName;
    LPWSTR pDocument;
    LPWSTR pDatatype;
    LPWSTR pStatus;
    DWORD Status;
    DWORD Priority;
    DWORD Position;
    DWORD TotalPages;
    DWORD PagesPrinted;
    SYSTEMTIME Submitted;
} JOB_INFO_1W, *PJOB_INFO_1W, *LPJOB_INFO_1W;

// Not an extension of level 1: the first five fields agree, then pNotifyName stands where level 1
// has pDatatype. A level 2 buffer can't be read through the smaller type.
typedef struct _JOB_INFO_2A {
    DWORD JobId;
    LPSTR pPrinterName;
    LPSTR pMachineName;
    LPSTR pUserName;
    LPSTR pDocument;
    LPSTR pNotifyName;
    LPSTR pDatatype;
    LPSTR pPrintProcessor;
    LPSTR pParameters;
    LPSTR pDriverName;
    LPDEVMODEA pDevMode;
    LPSTR pStatus;
    PSECURITY_DESCRIPTOR pSecurityDescriptor;
    DWORD Status;
    DWORD Priority;
    DWORD Position;
    DWORD StartTime;
    DWORD UntilTime;
    DWORD TotalPages;
    // The job's size in bytes, while TotalPages counts pages.
    DWORD Size;
    SYSTEMTIME Submitted;
    // Milliseconds since the job began printing, a duration and not a time of day like StartTime
    // above.
    DWORD Time;
    DWORD PagesPrinted;
} JOB_INFO_2A, *PJOB_INFO_2A, *LPJOB_INFO_2A;

typedef struct _JOB_INFO_2W {
    DWORD JobId;
    LPWSTR pPrinterName;
    LPWSTR pMachineName;
    LPWSTR pUserName;
    LPWSTR pDocument;
    LPWSTR pNotifyName;
    LPWSTR pDatatype;
    LPWSTR pPrintProcessor;
    LPWSTR pParameters;
    LPWSTR pDriverName;
    LPDEVMODEW pDevMode;
    LPWSTR pStatus;
    PSECURITY_DESCRIPTOR pSecurityDescriptor;
    DWORD Status;
    DWORD Priority;
    DWORD Position;
    DWORD StartTime;
    DWORD UntilTime;
    DWORD TotalPages;
    DWORD Size;
    SYSTEMTIME Submitted;
    DWORD Time;
    DWORD PagesPrinted;
} JOB_INFO_2W, *PJOB_INFO_2W, *LPJOB_INFO_2W;

// StartDocPrinter answers the new job's id, 0 on failure.
DWORD StartDocPrinterA(HANDLE printer, DWORD level, LPBYTE docInfo);
// Opens a job on the handle. The order is StartDocPrinter, then StartPagePrinter, WritePrinter and
// EndPagePrinter for the pages, then EndDocPrinter, and ClosePrinter at the end. The id answered
// here is the jobId for GetJob and SetJob.
DWORD StartDocPrinterW(HANDLE printer, DWORD level, LPBYTE docInfo);
BOOL StartPagePrinter(HANDLE printer);
// `written` tells how many bytes were taken. A caller with more data than that has to go on from
// that offset, so check the count as well as the BOOL.
BOOL WritePrinter(HANDLE printer, LPVOID data, DWORD size, LPDWORD written);
BOOL EndPagePrinter(HANDLE printer);
BOOL EndDocPrinter(HANDLE printer);
// Gives up the current job instead of completing it, so it takes the place of EndDocPrinter on an
// error path.
BOOL AbortPrinter(HANDLE printer);
BOOL GetJobA(HANDLE printer, DWORD jobId, DWORD level, LPBYTE buffer, DWORD bufferSize, LPDWORD needed);
BOOL GetJobW(HANDLE printer, DWORD jobId, DWORD level, LPBYTE buffer, DWORD bufferSize, LPDWORD needed);
// With level 0 and a null `info` it carries out just the JOB_CONTROL command; with another level
// it also changes the job from the record.
BOOL SetJobA(HANDLE printer, DWORD jobId, DWORD level, LPBYTE info, DWORD command);
BOOL SetJobW(HANDLE printer, DWORD jobId, DWORD level, LPBYTE info, DWORD command);
// `firstJob` is a position in the queue counted from 0, not a job id, and `count` is the most jobs
// wanted: 0 and 10 ask for the first ten.
BOOL EnumJobsA(HANDLE printer, DWORD firstJob, DWORD count, DWORD level, LPBYTE buffer, DWORD bufferSize,
               LPDWORD needed, LPDWORD returned);
BOOL EnumJobsW(HANDLE printer, DWORD firstJob, DWORD count, DWORD level, LPBYTE buffer, DWORD bufferSize,
               LPDWORD needed, LPDWORD returned);

// ---- settings and capabilities, answered by the printer's interface library -----------
#define DM_UPDATE 1
#define DM_COPY 2
#define DM_PROMPT 4
#define DM_MODIFY 8
// The IN and OUT names are aliases of the four bits above, chosen by direction. Merging the
// caller's settings and returning the result is DM_IN_BUFFER | DM_OUT_BUFFER = 8 | 2 = 10; adding
// DM_IN_PROMPT makes it 14 and shows the dialog.
#define DM_IN_BUFFER DM_MODIFY
#define DM_IN_PROMPT DM_PROMPT
#define DM_OUT_BUFFER DM_COPY
#define DM_OUT_DEFAULT DM_UPDATE

// Capability numbers, one per call, not bits. The chosen one fixes what the output buffer holds,
// so the character pointer of DeviceCapabilities is often a cast from another array type.
#define DC_FIELDS 1
#define DC_PAPERS 2
// Fills an array of POINT in tenths of a millimetre, so A4 is 2100 by 2970.
#define DC_PAPERSIZE 3
#define DC_MINEXTENT 4
#define DC_MAXEXTENT 5
#define DC_BINS 6
#define DC_DUPLEX 7
#define DC_SIZE 8
#define DC_EXTRA 9
#define DC_VERSION 10
#define DC_DRIVER 11
// Each name has a fixed field of 24 characters: three bins need 72. A name that fills its field
// has no terminator, so bound the read by the field's width.
#define DC_BINNAMES 12
#define DC_ENUMRESOLUTIONS 13
#define DC_FILEDEPENDENCIES 14
#define DC_TRUETYPE 15
// Works like DC_BINNAMES but with fields of 64 characters, so the two can't share one stride.
#define DC_PAPERNAMES 16
#define DC_ORIENTATION 17
#define DC_COPIES 18
// The DCTT values are bits of the answer to DC_TRUETYPE, not further capability numbers.
#define DCTT_BITMAP 0x0000001L
#define DCTT_DOWNLOAD 0x0000002L
#define DCTT_SUBDEV 0x0000004L

// Values for the `mode` argument of DrvConvertDevMode.
#define CDM_CONVERT 0x01
#define CDM_CONVERT351 0x02
#define CDM_DRIVER_DEFAULT 0x04

// The size of the settings record when `mode` is 0; else fills `output` as the mode asks and
// answers IDOK (1), or IDCANCEL (2) when a prompt was cancelled; negative on failure.
LONG DocumentPropertiesA(HWND window, HANDLE printer, LPSTR deviceName, PDEVMODEA output, PDEVMODEA input,
                         DWORD mode);
// Ask for the size first, with mode 0, and allocate that much: a driver may keep private data
// behind the public record, so sizeof(DEVMODEW) can be too small. Then call again with
// DM_OUT_BUFFER.
LONG DocumentPropertiesW(HWND window, HANDLE printer, LPWSTR deviceName, PDEVMODEW output, PDEVMODEW input,
                         DWORD mode);
LONG AdvancedDocumentPropertiesA(HWND window, HANDLE printer, LPSTR deviceName, PDEVMODEA output,
                                 PDEVMODEA input);
LONG AdvancedDocumentPropertiesW(HWND window, HANDLE printer, LPWSTR deviceName, PDEVMODEW output,
                                 PDEVMODEW input);
// Shows the printer's device sheet: TRUE once the user pressed OK; FALSE with ERROR_CANCELLED
// on Cancel, or with the reason when no sheet could be shown.
BOOL PrinterProperties(HWND window, HANDLE printer);
// Finds the printer by name, without a handle. Called with a null output it gives the number of
// entries for the list capabilities, which sizes the buffer for a second call; -1 means failure.
int DeviceCapabilitiesA(LPCSTR device, LPCSTR port, WORD capability, LPSTR output, const DEVMODEA* settings);
int DeviceCapabilitiesW(LPCWSTR device, LPCWSTR port, WORD capability, LPWSTR output, const DEVMODEW* settings);

// ---- what the spooler calls in the libraries it loads ---------------------------------
// The interface library (the driver's configuration file).
#define PRINTER_EVENT_ADD_CONNECTION 1
// Goes into the `event` argument of DrvPrinterEvent, together with the flags below.
#define PRINTER_EVENT_DELETE_CONNECTION 2
#define PRINTER_EVENT_INITIALIZE 3
#define PRINTER_EVENT_DELETE 4
#define PRINTER_EVENT_CACHE_REFRESH 5
#define PRINTER_EVENT_CACHE_DELETE 6
#define PRINTER_EVENT_ATTRIBUTES_CHANGED 7
// A bit for DrvPrinterEvent's `flags`, not another event, though its value equals
// PRINTER_EVENT_ADD_CONNECTION. It tells the library that it must not show windows.
#define PRINTER_EVENT_FLAG_NO_UI 0x00000001

// What DocumentProperties hands to DrvDocumentPropertySheets when no sheet is shown
// (the first argument is null): answers the record size when fMode is 0 or pdmOut is null.
typedef struct _DOCUMENTPROPERTYHEADER {
    WORD cbSize;
    WORD Reserved;
    HANDLE hPrinter;
    LPWSTR pszPrinterName;
    PDEVMODEW pdmIn;
    PDEVMODEW pdmOut;
    // Bytes available at pdmOut. The library has to keep to it, since the record it writes can be
    // longer than sizeof(DEVMODEW).
    DWORD cbOut;
    // Holds the DM_ bits of DocumentProperties, and DM_NOPERMISSION may be added. As 0x40 is clear
    // of 1, 2, 4 and 8, a value of 0x4A still reads as input buffer, output buffer and no
    // permission.
    DWORD fMode;
} DOCUMENTPROPERTYHEADER, *PDOCUMENTPROPERTYHEADER;

// The counterpart for the device sheet. It has no settings records or mode, because that sheet
// concerns the printer itself and not a document's settings.
typedef struct _DEVICEPROPERTYHEADER {
    WORD cbSize;
    WORD Flags;
    HANDLE hPrinter;
    LPWSTR pszPrinterName;
} DEVICEPROPERTYHEADER, *PDEVICEPROPERTYHEADER;

// A caller without the right to change the printer's stored settings (DOCUMENTPROPERTYHEADER.fMode).
#define DM_NOPERMISSION 0x40

// The common property-sheet host: the spooler calls DrvDocumentPropertySheets and
// DrvDevicePropertySheets with a PROPSHEETUI_INFO for each reason; the library adds its
// pages and sets the sheet's result through the host's callback.
typedef LONG_PTR (*PFNCOMPROPSHEET)(HANDLE host, UINT function, LPARAM lParam1, LPARAM lParam2);
typedef struct _PROPSHEETUI_INFO {
    WORD cbSize;
    WORD Version;
    WORD Flags;
    WORD Reason;
    // The host's own handle, which the library passes back as the first argument of
    // pfnComPropSheet.
    HANDLE hComPropSheet;
    PFNCOMPROPSHEET pfnComPropSheet;
    LPARAM lParamInit;  // the DOCUMENTPROPERTYHEADER or DEVICEPROPERTYHEADER
    // Room for the library's own pointer or number: what it stores at the first reason it finds
    // again at later ones, and it frees it at PROPSHEETUI_REASON_DESTROY.
    ULONG_PTR UserData;
    ULONG_PTR Result;
} PROPSHEETUI_INFO, *PPROPSHEETUI_INFO;
// What `param` points to when the reason is PROPSHEETUI_REASON_SET_RESULT; at the initial reason
// `param` is the header from lParamInit. The library must look at the reason before casting.
typedef struct _SETRESULT_INFO {
    WORD cbSize;
    WORD wReserved;
    HANDLE hSetResult;
    LRESULT Result;
} SETRESULT_INFO, *PSETRESULT_INFO;
#define PROPSHEETUI_INFO_VERSION 0x0100
#define PROPSHEETUI_REASON_INIT 0
#define PROPSHEETUI_REASON_GET_INFO_HEADER 1
// The numbers don't give the order of the calls: destroy is 2 and set result 3, yet destroy comes
// last.
#define PROPSHEETUI_REASON_DESTROY 2
#define PROPSHEETUI_REASON_SET_RESULT 3
// Values for the `function` argument of the host's callback. The first adds a page that already
// exists as a handle, the second has the host make one from a wide page record.
#define CPSFUNC_ADD_HPROPSHEETPAGE 0
#define CPSFUNC_ADD_PROPSHEETPAGEW 1
#define CPSFUNC_GET_PAGECOUNT 8
#define CPSFUNC_SET_RESULT 9
// These differ from the dialog answers DocumentProperties gives. OK is 1 in both, but cancel is 0
// here and IDCANCEL, 2, there, so the result needs translating.
#define CPSUI_CANCEL 0
#define CPSUI_OK 1

// Strings and settings reach the interface library in their wide form, so a call that came in
// through an A function has to be converted first.
typedef BOOL (*PFN_DrvPrinterEvent)(LPWSTR printerName, int event, DWORD flags, LPARAM param);
// Unsigned, while DeviceCapabilities answers an int: a failure arrives as 0xFFFFFFFF and has to be
// compared as that or cast back to -1.
typedef DWORD (*PFN_DrvDeviceCapabilities)(HANDLE printer, LPWSTR deviceName, WORD capability, LPVOID output,
                                           PDEVMODEW settings);
// A null `sheetInfo` means no sheet is wanted and `param` is a DOCUMENTPROPERTYHEADER; otherwise
// `sheetInfo` is a PROPSHEETUI_INFO and `param` depends on its Reason.
typedef LONG (*PFN_DrvDocumentPropertySheets)(void* sheetInfo, LPARAM param);
typedef LONG (*PFN_DrvDevicePropertySheets)(void* sheetInfo, LPARAM param);
// `needed` works both ways: the size of the output buffer on entry, the size required or written
// on return.
typedef BOOL (*PFN_DrvConvertDevMode)(LPWSTR printerName, PDEVMODEW input, PDEVMODEW output, LPLONG needed,
                                      DWORD mode);
typedef BOOL (*PFN_PrinterProperties)(HWND window, HANDLE printer);

// Document events: GDI tells the interface library of a printer context's life and
// documents. The library answers DOCUMENTEVENT_QUERYFILTER with the events it wants; a
// failure answer to an event that comes before its operation (a PRE event, STARTDOCPRE)
// makes the operation fail.
#define DOCUMENTEVENT_CREATEDCPRE 1
#define DOCUMENTEVENT_CREATEDCPOST 2
#define DOCUMENTEVENT_RESETDCPRE 3
#define DOCUMENTEVENT_RESETDCPOST 4
#define DOCUMENTEVENT_STARTDOC 5
// Has the same value as DOCUMENTEVENT_STARTDOC, as ENDDOC and ENDDOCPRE share 8. Using both names
// as cases of one switch won't compile.
#define DOCUMENTEVENT_STARTDOCPRE 5
#define DOCUMENTEVENT_STARTPAGE 6
#define DOCUMENTEVENT_ENDPAGE 7
#define DOCUMENTEVENT_ENDDOC 8
#define DOCUMENTEVENT_ENDDOCPRE 8
#define DOCUMENTEVENT_ABORTDOC 9
#define DOCUMENTEVENT_DELETEDC 10
#define DOCUMENTEVENT_ESCAPE 11
#define DOCUMENTEVENT_ENDDOCPOST 12
#define DOCUMENTEVENT_STARTDOCPOST 13
#define DOCUMENTEVENT_QUERYFILTER 14
// Failure is nonzero, so a plain truth test would take it for success. Compare with the constant,
// or test for less than 0; an unsupported event is 0 and is no failure.
#define DOCUMENTEVENT_FAILURE (-1)
#define DOCUMENTEVENT_UNSUPPORTED 0
#define DOCUMENTEVENT_SUCCESS 1

// The output of DOCUMENTEVENT_QUERYFILTER: the library writes the event numbers it wants to
// aDocEventCall and their count to cElementsReturned. cElementsNeeded lets it say that the space
// was too small.
typedef struct _DOCEVENT_FILTER {
    UINT cbSize;
    UINT cElementsAllocated;
    UINT cElementsNeeded;
    UINT cElementsReturned;
    // Declared with one element but used as cElementsAllocated of them. The four counters take 16
    // bytes, so room for 5 events is 16 + 5 * 4 = 36 bytes, not sizeof the struct.
    DWORD aDocEventCall[1];
} DOCEVENT_FILTER, *PDOCEVENT_FILTER;

// The input of DOCUMENTEVENT_CREATEDCPRE.
typedef struct _DOCEVENT_CREATEDCPRE {
    LPWSTR pszDriver;
    LPWSTR pszDevice;
    PDEVMODEW pdm;
    // TRUE when an information context is being created, which can be queried but not drawn on.
    BOOL bIC;
} DOCEVENT_CREATEDCPRE, *PDCEVENT_CREATEDCPRE;

// The event decides what `in` and `out` point to, and the two sizes are in bytes.
// DOCUMENTEVENT_CREATEDCPRE, for one, brings a DOCEVENT_CREATEDCPRE as input.
typedef int (*PFN_DrvDocumentEvent)(HANDLE printer, HDC dc, int event, ULONG inSize, void* in, ULONG outSize,
                                    void* out);

// The spooler-hook library (printer data "SPLUserModePrinterDriver"): sees a job's bytes
// before the port does.
typedef HANDLE (*PFN_DrvSplStartDoc)(HANDLE printer, DWORD jobId);
// `job` is the handle DrvSplStartDoc answered, here and in the functions below; it isn't a printer
// handle or a job id.
typedef BOOL (*PFN_DrvSplWritePrinter)(HANDLE job, LPVOID data, DWORD size, LPDWORD written);
typedef BOOL (*PFN_DrvSplStartPage)(HANDLE job);
typedef BOOL (*PFN_DrvSplEndPage)(HANDLE job);
typedef BOOL (*PFN_DrvSplEndDoc)(HANDLE job);
typedef BOOL (*PFN_DrvSplAbort)(HANDLE job);
// The last call for a job, after DrvSplEndDoc or DrvSplAbort, and the place where the library
// releases what DrvSplStartDoc set up.
typedef BOOL (*PFN_DrvSplClose)(HANDLE job);

// A port monitor: its table, in the slot order the spooler expects.
typedef struct _MONITOR {
    // Monitors fill this table by position, so moving or inserting a slot would make the spooler
    // call the wrong function. By the monitor contract a slot can be null where a monitor lacks
    // the operation, so test a slot before calling it.
    BOOL (*pfnEnumPorts)(LPWSTR name, DWORD level, LPBYTE ports, DWORD size, LPDWORD needed, LPDWORD returned);
    BOOL (*pfnOpenPort)(LPWSTR name, LPHANDLE port);
    // For a monitor that sits on top of another one: `monitor` is the table of the monitor that
    // really drives the port, which this one calls to pass data on.
    BOOL (*pfnOpenPortEx)(LPWSTR portName, LPWSTR printerName, LPHANDLE port, struct _MONITOR* monitor);
    BOOL (*pfnStartDocPort)(HANDLE port, LPWSTR printerName, DWORD jobId, DWORD level, LPBYTE docInfo);
    // May take fewer bytes than offered. `written` tells how far it got, and the rest has to be
    // offered again.
    BOOL (*pfnWritePort)(HANDLE port, LPBYTE data, DWORD size, LPDWORD written);
    BOOL (*pfnReadPort)(HANDLE port, LPBYTE data, DWORD size, LPDWORD read);
    BOOL (*pfnEndDocPort)(HANDLE port);
    BOOL (*pfnClosePort)(HANDLE port);
    // The monitor's side of AddPort, with `window` as the parent for its dialog; pfnAddPortEx
    // takes the port from a record instead and needs no window.
    BOOL (*pfnAddPort)(LPWSTR name, HWND window, LPWSTR monitorName);
    BOOL (*pfnAddPortEx)(LPWSTR name, DWORD level, LPBYTE data, LPWSTR monitorName);
    BOOL (*pfnConfigurePort)(LPWSTR name, HWND window, LPWSTR portName);
    BOOL (*pfnDeletePort)(LPWSTR name, HWND window, LPWSTR portName);
    BOOL (*pfnGetPrinterDataFromPort)(HANDLE port, DWORD controlId, LPWSTR valueName, LPWSTR inBuffer,
                                      DWORD inSize, LPWSTR outBuffer, DWORD outSize, LPDWORD returned);
    BOOL (*pfnSetPortTimeOuts)(HANDLE port, void* timeouts, DWORD reserved);
    // Opens a separate handle for administration, which goes to pfnXcvDataPort and is released
    // with pfnXcvClosePort. It isn't interchangeable with the handle from pfnOpenPort.
    BOOL (*pfnXcvOpenPort)(LPCWSTR object, ACCESS_MASK access, LPHANDLE handle);
    // Answers an error code, with 0 for success, where the other slots answer BOOL. The request is
    // picked by the name in `dataName`, which also settles the layout of both buffers.
    DWORD (*pfnXcvDataPort)(HANDLE xcv, LPCWSTR dataName, PBYTE in, DWORD inSize, PBYTE out, DWORD outSize,
                            PDWORD needed);
    BOOL (*pfnXcvClosePort)(HANDLE xcv);
} MONITOR, *LPMONITOR;

typedef struct _MONITOREX {
    // The size of the MONITOR part alone, not of this whole record. It shows how many slots the
    // library's table has: 17 pointers of 8 bytes give 136 in a 64-bit process.
    DWORD dwMonitorSize;
    MONITOR Monitor;
} MONITOREX, *LPMONITOREX;

// The monitor's initialisation: InitializePrintMonitor answers its table; the older
// InitializeMonitorEx fills the caller's. `registryRoot` is the monitor's own key.
typedef LPMONITOREX (*PFN_InitializePrintMonitor)(LPWSTR registryRoot);
// Answers only success or failure, and the table passed has no size field, so the library can't
// see how many slots the caller's table has.
typedef BOOL (*PFN_InitializeMonitorEx)(LPWSTR registryRoot, LPMONITOR monitor);

#ifdef UNICODE
// The records are typedefs, so the suffix-free name is a real type. Units built with and without
// UNICODE see different types under it, so shared interfaces should spell out A or W.
typedef PRINTER_DEFAULTSW PRINTER_DEFAULTS;
typedef PRINTER_INFO_1W PRINTER_INFO_1;
typedef PRINTER_INFO_2W PRINTER_INFO_2;
typedef PRINTER_INFO_4W PRINTER_INFO_4;
typedef PRINTER_INFO_5W PRINTER_INFO_5;
typedef PRINTER_INFO_8W PRINTER_INFO_8;
typedef PRINTER_INFO_9W PRINTER_INFO_9;
typedef DRIVER_INFO_1W DRIVER_INFO_1;
typedef DRIVER_INFO_2W DRIVER_INFO_2;
typedef DRIVER_INFO_3W DRIVER_INFO_3;
typedef MONITOR_INFO_1W MONITOR_INFO_1;
typedef MONITOR_INFO_2W MONITOR_INFO_2;
typedef PORT_INFO_1W PORT_INFO_1;
typedef PORT_INFO_2W PORT_INFO_2;
typedef DOC_INFO_1W DOC_INFO_1;
typedef JOB_INFO_1W JOB_INFO_1;
typedef JOB_INFO_2W JOB_INFO_2;
// The functions are macros, which replace the word wherever it appears later: a member function
// called GetJob becomes GetJobW in code that includes this header. Functions without text
// arguments, such as ClosePrinter, have a single form and aren't listed.
#define OpenPrinter OpenPrinterW
#define GetPrinter GetPrinterW
#define SetPrinter SetPrinterW
#define EnumPrinters EnumPrintersW
#define AddPrinter AddPrinterW
#define AddPrinterConnection AddPrinterConnectionW
#define DeletePrinterConnection DeletePrinterConnectionW
#define GetPrinterData GetPrinterDataW
#define SetPrinterData SetPrinterDataW
#define DeletePrinterData DeletePrinterDataW
#define GetDefaultPrinter GetDefaultPrinterW
#define SetDefaultPrinter SetDefaultPrinterW
#define AddPrinterDriver AddPrinterDriverW
#define EnumPrinterDrivers EnumPrinterDriversW
#define GetPrinterDriver GetPrinterDriverW
#define DeletePrinterDriver DeletePrinterDriverW
#define GetPrinterDriverDirectory GetPrinterDriverDirectoryW
#define GetPrintProcessorDirectory GetPrintProcessorDirectoryW
#define AddMonitor AddMonitorW
#define DeleteMonitor DeleteMonitorW
#define EnumMonitors EnumMonitorsW
#define EnumPorts EnumPortsW
#define AddPort AddPortW
#define DeletePort DeletePortW
#define ConfigurePort ConfigurePortW
#define StartDocPrinter StartDocPrinterW
#define GetJob GetJobW
#define SetJob SetJobW
#define EnumJobs EnumJobsW
#define DocumentProperties DocumentPropertiesW
#define AdvancedDocumentProperties AdvancedDocumentPropertiesW
#define DeviceCapabilities DeviceCapabilitiesW
#else
// This list has to match the wide one entry for entry; a name added to one branch alone would
// break builds with the other setting.
typedef PRINTER_DEFAULTSA PRINTER_DEFAULTS;
typedef PRINTER_INFO_1A PRINTER_INFO_1;
typedef PRINTER_INFO_2A PRINTER_INFO_2;
typedef PRINTER_INFO_4A PRINTER_INFO_4;
typedef PRINTER_INFO_5A PRINTER_INFO_5;
typedef PRINTER_INFO_8A PRINTER_INFO_8;
typedef PRINTER_INFO_9A PRINTER_INFO_9;
typedef DRIVER_INFO_1A DRIVER_INFO_1;
typedef DRIVER_INFO_2A DRIVER_INFO_2;
typedef DRIVER_INFO_3A DRIVER_INFO_3;
typedef MONITOR_INFO_1A MONITOR_INFO_1;
typedef MONITOR_INFO_2A MONITOR_INFO_2;
typedef PORT_INFO_1A PORT_INFO_1;
typedef PORT_INFO_2A PORT_INFO_2;
typedef DOC_INFO_1A DOC_INFO_1;
typedef JOB_INFO_1A JOB_INFO_1;
typedef JOB_INFO_2A JOB_INFO_2;
#define OpenPrinter OpenPrinterA
#define GetPrinter GetPrinterA
#define SetPrinter SetPrinterA
#define EnumPrinters EnumPrintersA
#define AddPrinter AddPrinterA
#define AddPrinterConnection AddPrinterConnectionA
#define DeletePrinterConnection DeletePrinterConnectionA
#define GetPrinterData GetPrinterDataA
#define SetPrinterData SetPrinterDataA
#define DeletePrinterData DeletePrinterDataA
#define GetDefaultPrinter GetDefaultPrinterA
#define SetDefaultPrinter SetDefaultPrinterA
#define AddPrinterDriver AddPrinterDriverA
#define EnumPrinterDrivers EnumPrinterDriversA
#define GetPrinterDriver GetPrinterDriverA
#define DeletePrinterDriver DeletePrinterDriverA
#define GetPrinterDriverDirectory GetPrinterDriverDirectoryA
#define GetPrintProcessorDirectory GetPrintProcessorDirectoryA
#define AddMonitor AddMonitorA
#define DeleteMonitor DeleteMonitorA
#define EnumMonitors EnumMonitorsA
#define EnumPorts EnumPortsA
#define AddPort AddPortA
#define DeletePort DeletePortA
#define ConfigurePort ConfigurePortA
#define StartDocPrinter StartDocPrinterA
#define GetJob GetJobA
#define SetJob SetJobA
#define EnumJobs EnumJobsA
#define DocumentProperties DocumentPropertiesA
#define AdvancedDocumentProperties AdvancedDocumentPropertiesA
#define DeviceCapabilities DeviceCapabilitiesA
#endif

namespace orv::spooler {
// The graphics driver library of a printer added through the spooler (the full path of its
// driver file), for printer device contexts; false, with the cause as the last error, when
// there is no such printer or it cannot be read.
bool PrinterGraphicsDriver(const std::u16string& printer, std::u16string& driverPath);
// The interface library of a printer added through the spooler, loaded once and kept for
// the life of the process (never FreeLibrary it); null when the printer has none.
HMODULE LoadPrinterInterface(const std::u16string& printer);
// The property-sheet functions the spooler shows drivers' sheets with; the user-interface
// library registers them when it loads (it lies above the spooler).
struct SheetFunctions {
    // Takes the wide header, so sheets shown through here use UTF-16 text whichever form the
    // caller used.
    INT_PTR (*propertySheet)(const _PROPSHEETHEADERW* header);
    PropSheetPageObject* (*createPage)(const _PROPSHEETPAGEW* page);
    // For a page made by createPage that didn't end up in a sheet that was shown, since a sheet
    // disposes of its own pages when it closes.
    BOOL (*destroyPage)(PropSheetPageObject* page);
};
// Turns the dependency round: the spooler can't call the library above it directly, so that
// library hands its functions down. Until this has run the spooler has nothing to show a driver's
// sheet with.
bool RegisterSheetFunctions(const SheetFunctions& functions);
}  // namespace orv::spooler
