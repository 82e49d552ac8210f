// Windows of other processes of this user and session. Each process with top-level windows
// serves a pipe named after its session and process id; FindWindow asks every such
// process, and messages to a window of another process (WM_COPYDATA with its data, or a
// message that carries no pointer) go over that process's pipe. The pipe layer lets only
// this user connect.
#include <win/error.h>
#include <win/process.h>
#include <win/pipe.h>
#include <win/security.h>
#include <win/startthread.h>
#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <thread>

#include "WindowTable.h"

namespace orv::user {

namespace {

constexpr char kFind = 'F';
constexpr char kSend = 'S';
constexpr char kPost = 'P';
constexpr DWORD kMaxRequest = 64u << 20;  // WM_COPYDATA of up to 64 MiB
// How long a search or a post waits for a process's answer. Each process answers from a
// thread of its own, at once; one that does not (stopped by a signal or a debugger, or
// hung) is taken to have no such window, as the modelled system never waits on the window's
// process for these calls, so one such process cannot hold every caller.
constexpr DWORD kAnswerWait = 3000;

std::string PipeName(DWORD pid) {
    return "\\\\.\\pipe\\orv2-windows-" + std::to_string(orv::SessionId()) + "-" + std::to_string(pid);
}

// Little-endian fields of a request or a reply.
struct Writer {
    std::string bytes;
    void U8(uint8_t v) { bytes.push_back(static_cast<char>(v)); }
    void U32(uint32_t v) {
        for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<char>(v >> (8 * i)));
    }
    void U64(uint64_t v) {
        for (int i = 0; i < 8; ++i) bytes.push_back(static_cast<char>(v >> (8 * i)));
    }
    void Text(const std::u16string* text) {
        U8(text ? 1 : 0);
        U32(text ? static_cast<uint32_t>(text->size()) : 0);
        if (text)
            for (char16_t c : *text) {
                bytes.push_back(static_cast<char>(c & 0xFF));
                bytes.push_back(static_cast<char>(c >> 8));
            }
    }
};

struct Reader {
    const std::string& bytes;
    size_t at = 0;
    bool ok = true;
    bool Need(size_t n) {
        ok = ok && n <= bytes.size() - at;
        return ok;
    }
    uint8_t U8() { return Need(1) ? static_cast<uint8_t>(bytes[at++]) : 0; }
    uint64_t Uint(int size) {
        if (!Need(static_cast<size_t>(size))) return 0;
        uint64_t v = 0;
        for (int i = 0; i < size; ++i) v |= static_cast<uint64_t>(static_cast<uint8_t>(bytes[at + i])) << (8 * i);
        at += static_cast<size_t>(size);
        return v;
    }
    uint32_t U32() { return static_cast<uint32_t>(Uint(4)); }
    uint64_t U64() { return Uint(8); }
    bool Text(std::u16string& text, bool& present) {
        present = U8() != 0;
        uint32_t length = U32();
        if (!Need(static_cast<size_t>(length) * 2)) return false;
        text.resize(length);
        for (uint32_t i = 0; i < length; ++i)
            text[i] = static_cast<char16_t>(static_cast<uint8_t>(bytes[at + 2 * i]) |
                                            (static_cast<uint8_t>(bytes[at + 2 * i + 1]) << 8));
        at += static_cast<size_t>(length) * 2;
        return true;
    }
};

// Messages whose parameters are plain values, safe to hand to another process as they are.
// WM_QUIT goes only by post: it ends the receiving thread's loop, it is never a call.
bool PlainMessage(UINT message, bool posted = false) {
    if (posted && message == WM_QUIT) return true;
    switch (message) {
        case WM_NULL:
        case WM_CLOSE:
        case WM_COMMAND:
        case WM_SYSCOMMAND:
        case WM_TIMER:
        case WM_QUERYENDSESSION:
        case WM_ENDSESSION: return true;
        default: return message >= WM_USER;
    }
}

// The reply to a request; `after` is what is left to do once the reply has been written.
std::string Answer(const std::string& request, std::function<void()>& after) {
    Reader in{request};
    Writer out;
    char kind = static_cast<char>(in.U8());
    if (kind == kFind) {
        std::u16string className, windowName;
        bool hasClass = false, hasName = false;
        if (!in.Text(className, hasClass) || !in.Text(windowName, hasName) || in.at != request.size()) return {};
        HWND found = FindLocalWindow(hasClass ? &className : nullptr, hasName ? &windowName : nullptr);
        out.U64(reinterpret_cast<uint64_t>(found));
        return out.bytes;
    }
    if (kind == kSend || kind == kPost) {
        HWND window = reinterpret_cast<HWND>(in.U64());
        UINT message = in.U32();
        WPARAM wParam = static_cast<WPARAM>(in.U64());
        LPARAM lParam = static_cast<LPARAM>(in.U64());
        uint32_t size = in.U32();
        if (!in.ok || !in.Need(size) || in.at + size != request.size()) return {};
        if (!IsLocalHandle(window) || !IsWindow(window)) {
            out.U8(0);
            out.U64(0);
            return out.bytes;
        }
        LRESULT result = 0;
        if (kind == kPost) {
            // Posted after the reply has gone: a WM_QUIT may end this process at once.
            bool accepted = PlainMessage(message, true) && size == 0;
            if (accepted) after = [=] { PostMessageW(window, message, wParam, lParam); };
            out.U8(accepted ? 1 : 0);
            out.U64(0);
            return out.bytes;
        }
        if (message == WM_COPYDATA) {
            // The data lives in this process for the length of the call, as the platform promises.
            std::string data = request.substr(in.at, size);
            COPYDATASTRUCT copy{static_cast<ULONG_PTR>(lParam), size, size ? data.data() : nullptr};
            result = SendMessageW(window, WM_COPYDATA, wParam, reinterpret_cast<LPARAM>(&copy));
        } else if (PlainMessage(message) && size == 0) {
            result = SendMessageW(window, message, wParam, lParam);
        } else {
            out.U8(0);
            out.U64(0);
            return out.bytes;
        }
        out.U8(1);
        out.U64(static_cast<uint64_t>(result));
        return out.bytes;
    }
    return {};
}

HANDLE NewInstance(const std::string& name) {
    return CreateNamedPipeA(name.c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE,
                            PIPE_UNLIMITED_INSTANCES, 4096, 4096, 0, nullptr);
}

void Serve(HANDLE pipe) {
    const std::string name = PipeName(GetCurrentProcessId());
    while (pipe != INVALID_HANDLE_VALUE) {
        bool connected = ConnectNamedPipe(pipe, nullptr) || GetLastError() == ERROR_PIPE_CONNECTED;
        // The next instance listens before this one is served and closed, so a client never
        // finds the pipe missing between two requests.
        HANDLE next = NewInstance(name);
        if (connected) {
            // One request per connection, read whole before it is answered.
            std::string request;
            char buffer[65536];
            for (;;) {
                DWORD got = 0;
                BOOL ok = ReadFile(pipe, buffer, sizeof buffer, &got, nullptr);
                request.append(buffer, got);
                if (request.size() > kMaxRequest + 64) break;
                if (ok) break;
                if (GetLastError() != ERROR_MORE_DATA) {
                    request.clear();
                    break;
                }
            }
            std::function<void()> after;
            std::string reply = request.empty() ? std::string() : Answer(request, after);
            DWORD written = 0;
            if (!reply.empty()) WriteFile(pipe, reply.data(), static_cast<DWORD>(reply.size()), &written, nullptr);
            if (after) after();
        }
        DisconnectNamedPipe(pipe);
        CloseHandle(pipe);
        // An instance that could not be made (no descriptor or memory left) is made again after
        // a pause, once the closed one gave its descriptor back: the windows stay within reach
        // rather than be lost to other programs for the rest of the process.
        for (bool told = false; next == INVALID_HANDLE_VALUE; told = true) {
            if (!told)
                std::fprintf(stderr, "orbisk2: this program's windows cannot be reached by other programs until a new "
                                     "instance of their pipe can be made (error %lu); trying again each second\n",
                             static_cast<unsigned long>(GetLastError()));
            std::this_thread::sleep_for(std::chrono::seconds(1));  // real time: the system's state, no test clock
            next = NewInstance(name);
        }
        pipe = next;
    }
}

// Sends one request to process `pid` and reads its reply; empty when it did not answer
// (within `answerWait` ms: then `*late` is set). `whileWorking`: the process is waited for
// as long as it works, and `answerWait` counts only while it neither answers nor works.
std::string Ask(DWORD pid, const std::string& request, DWORD answerWait, bool* late = nullptr,
                bool whileWorking = false) {
    if (late) *late = false;
    std::string name = PipeName(pid);
    HANDLE pipe = CreateFileA(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (pipe == INVALID_HANDLE_VALUE && WaitNamedPipeA(name.c_str(), 2000))
        pipe = CreateFileA(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (pipe == INVALID_HANDLE_VALUE) return {};
    DWORD mode = PIPE_READMODE_MESSAGE;
    SetNamedPipeHandleState(pipe, &mode, nullptr, nullptr);
    std::string reply;
    DWORD written = 0;
    if (WriteFile(pipe, request.data(), static_cast<DWORD>(request.size()), &written, nullptr) &&
        written == request.size()) {
        char buffer[64];
        DWORD got = 0;
        if (!(whileWorking ? orv::WaitForPeerAnswer(pipe, answerWait) : orv::WaitForPipeInput(pipe, answerWait))) {
            if (late) *late = GetLastError() == ERROR_TIMEOUT;
        } else if (ReadFile(pipe, buffer, sizeof buffer, &got, nullptr) || GetLastError() == ERROR_MORE_DATA) {
            reply.assign(buffer, got);
        }
    }
    CloseHandle(pipe);
    return reply;
}

// The processes of this user and session that serve their windows, except this one.
std::vector<DWORD> WindowProcesses() {
    std::vector<DWORD> pids;
    std::string folder = orv::MachineRoot() + "/run/pipes-" + std::to_string(getuid());
    std::string prefix = "orv2-windows-" + std::to_string(orv::SessionId()) + "-";
    DIR* dir = opendir(folder.c_str());
    if (!dir) return pids;
    while (dirent* entry = readdir(dir)) {
        std::string file = entry->d_name;
        if (file.compare(0, prefix.size(), prefix) != 0) continue;
        std::string digits = file.substr(prefix.size());
        if (digits.empty() || digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string::npos) continue;
        DWORD pid = static_cast<DWORD>(std::stoul(digits));
        if (pid == GetCurrentProcessId()) continue;
        if (kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) {
            unlink((folder + "/" + file).c_str());  // left by a process that was killed
            continue;
        }
        pids.push_back(pid);
    }
    closedir(dir);
    return pids;
}

}  // namespace

void ServeWindowsToOtherProcesses() {
    static std::once_flag once;
    // The first instance is made here, so the thread starts by waiting for a client and a
    // process that ends at once leaves it waiting rather than working through the exit.
    std::call_once(once, [] {
        HANDLE first = NewInstance(PipeName(GetCurrentProcessId()));
        if (orv::StartDetachedThread([first] { Serve(first); })) return;
        // No thread (the thread limit reached): the windows stay this process's own, and no
        // other process waits on a pipe nobody serves.
        if (first != INVALID_HANDLE_VALUE) CloseHandle(first);
        std::fprintf(stderr, "orbisk2: this program's windows cannot be reached by other programs: no thread could be "
                             "made for them\n");
    });
}

HWND FindRemoteWindow(const std::u16string* className, const std::u16string* windowName) {
    Writer request;
    request.U8(kFind);
    request.Text(className);
    request.Text(windowName);
    for (DWORD pid : WindowProcesses()) {
        std::string reply = Ask(pid, request.bytes, kAnswerWait);
        Reader in{reply};
        uint64_t found = in.U64();
        // Only a handle of the process that answered is believed.
        if (in.ok && found && (found >> 32) == pid) return reinterpret_cast<HWND>(static_cast<uintptr_t>(found));
    }
    return nullptr;
}

BOOL PostRemote(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (!PlainMessage(message, true)) {
        // Pointers mean nothing in another process.
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    Writer request;
    request.U8(kPost);
    request.U64(reinterpret_cast<uint64_t>(window));
    request.U32(message);
    request.U64(wParam);
    request.U64(static_cast<uint64_t>(lParam));
    request.U32(0);
    std::string reply = Ask(ProcessOfHandle(window), request.bytes, kAnswerWait);
    Reader in{reply};
    uint8_t delivered = in.U8();
    in.U64();
    if (!in.ok || !delivered) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    return TRUE;
}

LRESULT SendRemote(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT flags, DWORD timeout, bool* ok) {
    *ok = false;
    Writer request;
    request.U8(kSend);
    request.U64(reinterpret_cast<uint64_t>(window));
    request.U32(message);
    request.U64(wParam);
    if (message == WM_COPYDATA) {
        auto* copy = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
        if (!copy || copy->cbData > kMaxRequest || (copy->cbData && !copy->lpData)) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return 0;
        }
        request.U64(copy->dwData);
        request.U32(copy->cbData);
        request.bytes.append(static_cast<const char*>(copy->lpData), copy->cbData);
    } else if (PlainMessage(message)) {
        request.U64(static_cast<uint64_t>(lParam));
        request.U32(0);
    } else {
        // Pointers mean nothing in another process.
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // A sent message waits for its answer as long as the sender asked (without end for
    // SendMessage), as it does within a process. Asked not to time out a receiver that does
    // not hang, it waits while the receiving process works, and takes it for hung once it
    // is stopped, or neither answers nor works for the time-out.
    bool late = false;
    const bool whileWorking = (flags & SMTO_NOTIMEOUTIFNOTHUNG) != 0;
    std::string reply = Ask(ProcessOfHandle(window), request.bytes, timeout, &late, whileWorking);
    Reader in{reply};
    uint8_t delivered = in.U8();
    uint64_t result = in.U64();
    if (!in.ok || !delivered) {
        SetLastError(late ? ERROR_TIMEOUT : ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    *ok = true;
    return static_cast<LRESULT>(result);
}

}  // namespace orv::user
