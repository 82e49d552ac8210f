// The dispatcher's named pipe: a listener thread hands each client to a connection
// thread of its own, which answers requests 200 (a new job file) and 201 (the user's key
// name) itself and passes every other message to the dispatcher window as WM_COPYDATA.
#pragma once

#include <win/file.h>

#include <mutex>
#include <vector>

#include "WorkerThread.h"

#define PIPE_MESSAGE_SIZE 2048

class CPipeConnectionThread : public CWorkerThread {
public:
    explicit CPipeConnectionThread(HANDLE pipe);
    ~CPipeConnectionThread() override;
    int Run() override;
    UINT Finish() override;
    // Answers 0 to end the connection.
    virtual int OnMessage(const BYTE* message, DWORD length);
    // Breaks a read that waits for a client that keeps its end open, so the thread ends.
    void Interrupt();

protected:
    // Writes a reply and flushes it; false when the write failed.
    bool Reply(const void* data, DWORD size);

private:
    void ClosePipe();

    std::mutex lock_;
    HANDLE pipe_;
    std::vector<BYTE> buffer_;
};

class CPipeServerThread : public CWorkerThread {
public:
    explicit CPipeServerThread(LPCSTR pipeName);
    ~CPipeServerThread() override;
    int Run() override;
    UINT Finish() override;
    virtual CPipeConnectionThread* CreateConnection(HANDLE pipe);
    // Called about once a second while no client comes.
    virtual void OnListenCycle() {}
    // Called on the thread, which then ends, when no instance of the pipe can be made (or
    // listen) after the first: `error` says why.
    virtual void OnPipeLost(DWORD /*error*/) {}
    // Makes the pipe's first instance before the thread starts, so that a pipe that cannot
    // be made is known at once; false with the cause as the last error (and no box).
    bool Listen();

private:
    bool StartListening();
    // Ends the thread: no client can reach this server any more.
    int Lost(DWORD error);
    int HandOver();
    void Reap(bool all);

    HANDLE pipe_ = INVALID_HANDLE_VALUE;
    bool listening_ = false;  // pipe_ waits for a client
    OVERLAPPED overlapped_{};
    bool firstInstance_ = true;
    std::vector<CPipeConnectionThread*> connections_;
    char pipeName_[256];
};

class CDispatcherPipeConnection : public CPipeConnectionThread {
public:
    CDispatcherPipeConnection(HANDLE pipe, HWND window) : CPipeConnectionThread(pipe), window_(window) {}
    ~CDispatcherPipeConnection() override {
        Interrupt();
        Stop(FALSE);
    }
    int OnMessage(const BYTE* message, DWORD length) override;
    UINT Finish() override;

private:
    HWND window_;
    std::vector<HANDLE> holds_;  // the job files made for the sender
};

class CDispatcherPipeServer : public CPipeServerThread {
public:
    explicit CDispatcherPipeServer(LPCSTR pipeName);
    ~CDispatcherPipeServer() override;
    CPipeConnectionThread* CreateConnection(HANDLE pipe) override;
    // A machine root removed (and perhaps made again) under the dispatcher ends it: its
    // objects, settings and jobs belong to a machine that is gone, and they would keep
    // the new machine's dispatcher from starting.
    void OnListenCycle() override;
    // A dispatcher no print can reach ends, as one whose pipe cannot be made at its start
    // does: it keeps its jobs for the next start, and the next print starts one that serves.
    void OnPipeLost(DWORD error) override;

private:
    std::string rootIdentity_;
    bool closing_ = false;
};
