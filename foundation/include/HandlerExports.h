// The exports of a handler library as the dispatcher binds them by name, and the job
// record (`VtJob`) it hands to the job exports. A handler is a 32-bit id that the library
// maps to its object; the record is 1066 bytes, little-endian, read and written through
// the offsets below.
#pragma once

#include <win/types.h>

// What a handler may ask of the dispatcher: 202 the address of the printer-job wait
// thread's constructor, 204 delete the handler whose id is the argument, 206 whether the
// news the argument names (a NUL-terminated string) is told for the first time in the
// dispatcher's life (non-null) or was told before (null).
typedef void* (*DispatcherCallbackProc)(DWORD code, DWORD_PTR argument);
#define DISPATCHER_CALLBACK_JOB_WAIT_THREAD 202
#define DISPATCHER_CALLBACK_DELETE_HANDLER 204
#define DISPATCHER_CALLBACK_FIRST_TELLING 206

typedef DWORD (*PFN_CreateHandlerA)(LPCSTR printer, DispatcherCallbackProc callback, int mode, void* reserved,
                                    int* pageCount);
// CreateHandlerW for a printer's property sheet: `pages` is the sheet's first free
// PROPSHEETPAGEW slot and *pageCount comes in as the number of free slots (the room the
// library may fill) and goes out as the number of pages written there.
typedef DWORD (*PFN_CreateHandlerW)(LPCWSTR printer, DispatcherCallbackProc callback, int mode, void* pages,
                                    int* pageCount);
typedef void (*PFN_DeleteHandler)(DWORD handler);
typedef int (*PFN_IsHandlerActive)(DWORD handler);
// OnStartDocA, OnEndDocA and OnAbortDocA: the record is the caller's for the call only.
typedef int (*PFN_OnDocA)(DWORD handler, BYTE* job, int* result, int* mayDelete);
typedef int (*PFN_OnDispatcherStartup)(DispatcherCallbackProc callback, int machineHouse, int sessionHouse,
                                       int becomesDispatcher);
typedef void (*PFN_PreUnload)();
// The printer-job wait thread: printer name, job id, an array of item handles (each a
// global-memory block), the item count.
typedef void* (*PFN_CreatePrinterJobWaitThread)(LPCSTR printer, DWORD jobId, const DWORD_PTR* items, int count);

// The job record.
#define VTJOB_SIZE 1066
#define VTJOB_VERSION 1
#define VTJOB_OFFSET_VERSION 0
#define VTJOB_OFFSET_JOB_ID 4
#define VTJOB_OFFSET_KIND 8
#define VTJOB_OFFSET_BUILD 10
#define VTJOB_OFFSET_SHOWDLG 12
#define VTJOB_OFFSET_END_FLAG 16
#define VTJOB_OFFSET_DELETE_FLAG 20
#define VTJOB_OFFSET_HANDLER_WORD 24
#define VTJOB_OFFSET_DOC_NAME 28
#define VTJOB_DOC_NAME_SIZE 256
#define VTJOB_OFFSET_PRINTER 284
#define VTJOB_OFFSET_SPOOL_FILE 544
#define VTJOB_OFFSET_PDF_ACTION 804
#define VTJOB_OFFSET_EXEC 806
#define VTJOB_PATH_SIZE 260
