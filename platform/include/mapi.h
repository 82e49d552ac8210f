// Simple MAPI: handing a message to the user's mail program. The platform's mapi32
// library writes each message sent as an RFC 822 file, attachments included, into the
// user's outbox folder, and gives it to the desktop's mail program (xdg-email) when one
// is set up. Callers load "mapi32.dll" and take the entry points by name.
#pragma once

#include <win/types.h>

// Wide enough to hold a pointer. LPLHANDLE is the out parameter through which a logon hands its
// session back; the other calls take that LHANDLE by value.
typedef ULONG_PTR LHANDLE, *LPLHANDLE;
typedef ULONG FLAGS;

#define SUCCESS_SUCCESS 0
#define MAPI_USER_ABORT 1
// Another name for the value 1, not a second error: a switch that lists both names as cases does
// not compile.
#define MAPI_E_USER_ABORT MAPI_USER_ABORT
#define MAPI_E_FAILURE 2
#define MAPI_E_LOGON_FAILURE 3
#define MAPI_E_DISK_FULL 4
#define MAPI_E_INSUFFICIENT_MEMORY 5
#define MAPI_E_ATTACHMENT_NOT_FOUND 11
#define MAPI_E_ATTACHMENT_OPEN_FAILURE 12
#define MAPI_E_UNKNOWN_RECIPIENT 14
#define MAPI_E_BAD_RECIPTYPE 15
#define MAPI_E_TEXT_TOO_LARGE 18
#define MAPI_E_INVALID_RECIPS 25
#define MAPI_E_ATTACHMENT_WRITE_FAILURE 13
#define MAPI_E_NOT_SUPPORTED 26

#define MAPI_ORIG 0
#define MAPI_TO 1
#define MAPI_CC 2
#define MAPI_BCC 3

// These are single bits and may be ORed into one FLAGS value: MAPI_LOGON_UI | MAPI_DIALOG is 0x9.
#define MAPI_LOGON_UI 0x00000001
#define MAPI_NEW_SESSION 0x00000002
#define MAPI_DIALOG 0x00000008

struct MapiRecipDesc {
    ULONG ulReserved;
    // One of MAPI_ORIG to MAPI_BCC. These are consecutive numbers, not bits: MAPI_BCC (3) equals
    // MAPI_TO | MAPI_CC, so compare with == and not with &.
    ULONG ulRecipClass;
    LPSTR lpszName;
    LPSTR lpszAddress;
    ULONG ulEIDSize;
    LPVOID lpEntryID;
};
typedef MapiRecipDesc* lpMapiRecipDesc;

struct MapiFileDesc {
    ULONG ulReserved;
    ULONG flFlags;
    ULONG nPosition;
    LPSTR lpszPathName;
    // By Simple MAPI convention this is the name the recipient sees, while lpszPathName says where
    // the data is read.
    LPSTR lpszFileName;
    LPVOID lpFileType;
};
typedef MapiFileDesc* lpMapiFileDesc;

struct MapiMessage {
    ULONG ulReserved;
    LPSTR lpszSubject;
    LPSTR lpszNoteText;
    LPSTR lpszMessageType;
    LPSTR lpszDateReceived;
    LPSTR lpszConversationID;
    FLAGS flFlags;
    lpMapiRecipDesc lpOriginator;
    // Gives the length of lpRecips. The array has no end marker, so the count must match it;
    // nFileCount does the same for lpFiles.
    ULONG nRecipCount;
    lpMapiRecipDesc lpRecips;
    ULONG nFileCount;
    lpMapiFileDesc lpFiles;
};
typedef MapiMessage* lpMapiMessage;

// A looked-up entry point has no type of its own, so these signatures must match the library's
// exactly. Text is LPSTR throughout, also in a UNICODE build.
typedef ULONG(WINAPI* LPMAPISENDMAIL)(LHANDLE session, ULONG_PTR uiParam, lpMapiMessage message, FLAGS flags,
                                      ULONG reserved);
typedef ULONG(WINAPI* LPMAPILOGON)(ULONG_PTR uiParam, LPSTR profile, LPSTR password, FLAGS flags, ULONG reserved,
                                   LPLHANDLE session);
typedef ULONG(WINAPI* LPMAPILOGOFF)(LHANDLE session, ULONG_PTR uiParam, FLAGS flags, ULONG reserved);
// By Simple MAPI convention this releases what the library allocated for its caller, such as the
// recipients returned by the address and resolve calls.
typedef ULONG(WINAPI* LPMAPIFREEBUFFER)(LPVOID memory);
typedef ULONG(WINAPI* LPMAPIADDRESS)(LHANDLE session, ULONG_PTR uiParam, LPSTR caption, ULONG editFields,
                                     LPSTR labels, ULONG recipCount, lpMapiRecipDesc recips, FLAGS flags,
                                     ULONG reserved, ULONG* newRecipCount, lpMapiRecipDesc* newRecips);
typedef ULONG(WINAPI* LPMAPIDETAILS)(LHANDLE session, ULONG_PTR uiParam, lpMapiRecipDesc recip, FLAGS flags,
                                     ULONG reserved);
typedef ULONG(WINAPI* LPMAPIRESOLVENAME)(LHANDLE session, ULONG_PTR uiParam, LPSTR name, FLAGS flags,
                                         ULONG reserved, lpMapiRecipDesc* recip);
