// Named pipes: "\\.\pipe\NAME" is a Unix SOCK_SEQPACKET socket in a folder of the
// creating user (mode 0700) under the machine root's run/. Only that user and root may
// connect: the server checks each client's uid (SO_PEERCRED) and refuses others, also
// when the pipe's security attributes would allow everyone.
#pragma once

#include <string>

#include <win/file.h>
#include <win/types.h>

#define PIPE_ACCESS_INBOUND 0x00000001
#define PIPE_ACCESS_OUTBOUND 0x00000002
#define PIPE_ACCESS_DUPLEX 0x00000003
#define FILE_FLAG_FIRST_PIPE_INSTANCE 0x00080000
#define PIPE_TYPE_BYTE 0x00000000
#define PIPE_TYPE_MESSAGE 0x00000004
#define PIPE_READMODE_BYTE 0x00000000
#define PIPE_READMODE_MESSAGE 0x00000002
#define PIPE_WAIT 0x00000000
#define PIPE_NOWAIT 0x00000001
#define PIPE_UNLIMITED_INSTANCES 255
#define NMPWAIT_WAIT_FOREVER 0xFFFFFFFFu
#define NMPWAIT_USE_DEFAULT_WAIT 0x00000000u

HANDLE CreateNamedPipeA(LPCSTR name, DWORD openMode, DWORD pipeMode, DWORD maxInstances, DWORD outBufferSize,
                        DWORD inBufferSize, DWORD defaultTimeout, LPSECURITY_ATTRIBUTES security);
HANDLE CreateNamedPipeW(LPCWSTR name, DWORD openMode, DWORD pipeMode, DWORD maxInstances, DWORD outBufferSize,
                        DWORD inBufferSize, DWORD defaultTimeout, LPSECURITY_ATTRIBUTES security);
// Waits for a client. With an overlapped record the wait goes on in the background:
// FALSE with ERROR_IO_PENDING, and the record's event is set when a client came (or the
// wait was cancelled). A client that came before gives FALSE with ERROR_PIPE_CONNECTED.
BOOL ConnectNamedPipe(HANDLE pipe, LPOVERLAPPED overlapped);
BOOL DisconnectNamedPipe(HANDLE pipe);
BOOL WaitNamedPipeA(LPCSTR name, DWORD timeout);
BOOL WaitNamedPipeW(LPCWSTR name, DWORD timeout);
BOOL SetNamedPipeHandleState(HANDLE pipe, LPDWORD mode, LPDWORD maxCollection, LPDWORD collectTimeout);
BOOL PeekNamedPipe(HANDLE pipe, LPVOID buffer, DWORD size, LPDWORD read, LPDWORD available, LPDWORD leftThisMessage);
BOOL GetNamedPipeClientProcessId(HANDLE pipe, ULONG* clientProcessId);
BOOL CancelIo(HANDLE file);

#ifdef UNICODE
#define CreateNamedPipe CreateNamedPipeW
#define WaitNamedPipe WaitNamedPipeW
#else
#define CreateNamedPipe CreateNamedPipeA
#define WaitNamedPipe WaitNamedPipeA
#endif

namespace orv {
bool IsPipeName(const std::string& utf8Name);
// The client end of a pipe (CreateFile of a pipe name).
HANDLE OpenPipeClient(const std::string& utf8Name, DWORD access);
// The uid of the connected client of a server end.
BOOL GetNamedPipeClientUid(HANDLE pipe, unsigned* uid);
// Waits up to `timeout` ms (INFINITE: without end) until a message, or the end of the
// connection, can be read from the pipe end: a reader that must not hang on a peer that
// stopped answering waits here first. FALSE with ERROR_TIMEOUT when neither came.
BOOL WaitForPipeInput(HANDLE pipe, DWORD timeout);
// Waits for input for as long as the process at the other end works on its answer (its
// processor time grows): a busy peer is waited for, however long it takes. FALSE with
// ERROR_TIMEOUT once the peer is taken for hung: stopped (a signal, a debugger) for two
// seconds, or neither answering nor working for `idleWait` ms.
BOOL WaitForPeerAnswer(HANDLE pipe, DWORD idleWait);
}  // namespace orv
