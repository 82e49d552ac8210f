// Named pipes over Unix SOCK_SEQPACKET sockets: one listening socket per pipe name and
// process, shared by its instances; each instance holds one accepted connection.
#include <win/error.h>
#include <win/handles.h>
#include <win/codepage.h>
#include <win/time.h>
#include <win/sync.h>
#include <win/pipe.h>
#include <win/process.h>
#include <win/startthread.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <thread>
#include <vector>

#include "PrivateFiles.h"
#include "Waitable.h"

namespace orv {
namespace {

constexpr const char* kPrefix = "\\\\.\\pipe\\";

std::string PipeFolder(uid_t uid) { return MachineRoot() + "/run/pipes-" + std::to_string(uid); }

// The socket file of a pipe name: names are case-insensitive, so the file is named by
// the lower-case name with '/' escaped.
std::string SocketName(const std::string& utf8Name) {
    std::string name = utf8Name.substr(std::strlen(kPrefix)), file;
    for (unsigned char c : name) {
        if (c == '/' || c == '%') {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", c);
            file += hex;
        } else {
            file += static_cast<char>(c < 0x80 ? std::tolower(c) : c);
        }
    }
    return file;
}

// A socket's address. A socket's path holds at most 107 bytes, and a machine root in a deep
// home leaves a longer one: the socket is then reached through a descriptor of its folder
// (/proc/self/fd/N/name), which the address holds while it is used. The socket is the same
// file either way, so its mode and the peer checks are those of its folder and name.
class SocketAddress {
public:
    explicit SocketAddress(const std::string& path) {
        std::memset(&address_, 0, sizeof address_);
        address_.sun_family = AF_UNIX;
        std::string text = path;
        if (text.size() >= sizeof address_.sun_path) {
            const size_t slash = path.rfind('/');
            if (slash == std::string::npos || slash == 0) {
                error_ = ERROR_FILENAME_EXCED_RANGE;
                return;
            }
            folder_ = open(path.substr(0, slash).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
            if (folder_ < 0) {
                error_ = Win32ErrorFromErrno(errno);
                return;
            }
            text = "/proc/self/fd/" + std::to_string(folder_) + path.substr(slash);
            if (text.size() >= sizeof address_.sun_path) {
                error_ = ERROR_FILENAME_EXCED_RANGE;
                return;
            }
        }
        std::memcpy(address_.sun_path, text.c_str(), text.size());
        ok_ = true;
    }
    ~SocketAddress() {
        if (folder_ >= 0) close(folder_);
    }
    SocketAddress(const SocketAddress&) = delete;
    SocketAddress& operator=(const SocketAddress&) = delete;
    // False when the name cannot be reached: Error() says why.
    bool Ok() const { return ok_; }
    DWORD Error() const { return error_; }
    const sockaddr* Get() const { return reinterpret_cast<const sockaddr*>(&address_); }
    static constexpr socklen_t kSize = sizeof(sockaddr_un);

private:
    sockaddr_un address_;
    int folder_ = -1;
    bool ok_ = false;
    DWORD error_ = ERROR_SUCCESS;
};

// A pipe name's socket, shared by the name's instances in this process: bound while one of
// them lives, so that clients queue for the next free instance.
struct Listener {
    // The socket file is still this listener's (a machine root removed under the process
    // takes it away).
    bool Bound() const {
        struct stat st;
        return stat(path.c_str(), &st) == 0 && st.st_dev == device && st.st_ino == inode;
    }
    int fd = -1;
    std::string path;
    dev_t device = 0;
    ino_t inode = 0;
    int instances = 0;  // guarded by g_listenersLock
};

std::mutex g_listenersLock;
std::map<std::string, std::shared_ptr<Listener>>& Listeners() {
    static auto* listeners = new std::map<std::string, std::shared_ptr<Listener>>;
    return *listeners;
}

// The socket files go with the process when it ends normally; those of a process that was
// killed are removed by the next server of the name or by the window search.
void RemoveSocketFiles() {
    std::lock_guard<std::mutex> guard(g_listenersLock);
    for (const auto& [path, listener] : Listeners())
        if (listener->Bound()) unlink(path.c_str());
}

// Closes the listeners without instances whose socket file is gone.
void DropUnboundListeners() {
    for (auto it = Listeners().begin(); it != Listeners().end();) {
        if (it->second->instances == 0 && !it->second->Bound()) {
            close(it->second->fd);
            it = Listeners().erase(it);
        } else {
            ++it;
        }
    }
}

// A connection's socket. A read or write holds it while it waits in the socket, so a disconnect
// on another thread only shuts it down (which wakes them) and the last one out closes it: no
// call runs on a closed descriptor, nor on one the process has since given to another file.
struct Connection {
    explicit Connection(int socket) : fd(socket) {}
    ~Connection() { close(fd); }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    const int fd;
};

// One end of a connection; a server end also holds the listener it accepts from.
class PipeEnd : public StreamObject {
public:
    ~PipeEnd() override {
        Cancel();
        if (waiter.joinable()) waiter.join();
        close(cancel);
        if (listener) {
            // The name goes with its last instance: a client never waits on a name that no
            // instance will answer.
            std::lock_guard<std::mutex> guard(g_listenersLock);
            if (--listener->instances == 0) {
                if (listener->Bound()) unlink(listener->path.c_str());
                auto it = Listeners().find(listener->path);
                if (it != Listeners().end() && it->second == listener) Listeners().erase(it);
                close(listener->fd);
                listener->fd = -1;
            }
        }
    }
    BOOL Read(void* buffer, DWORD size, DWORD* done) override;
    BOOL Write(const void* buffer, DWORD size, DWORD* done) override;
    BOOL Flush() override {
        std::lock_guard<std::mutex> guard(lock);
        return connection ? TRUE : (SetLastError(ERROR_PIPE_NOT_CONNECTED), FALSE);
    }
    void Cancel() {
        uint64_t one = 1;
        [[maybe_unused]] ssize_t n = write(cancel, &one, sizeof one);
    }
    // Accepts one allowed client; false when cancelled or failed (last error set).
    bool Accept();

    // The error of a read or write on an end without a connection.
    DWORD NotConnected(DWORD clientError) const { return server ? ERROR_PIPE_LISTENING : clientError; }
    // Shuts the connection down and lets it go (lock held); calls inside it return at once.
    void Disconnect() {
        if (connection) shutdown(connection->fd, SHUT_RDWR);
        connection.reset();
        rest.clear();
    }

    std::mutex lock;
    std::shared_ptr<Connection> connection;
    int cancel = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    bool server = false;
    bool messageRead = true;
    std::shared_ptr<Listener> listener;
    std::vector<char> rest;  // the unread part of a message longer than a read
    std::thread waiter;      // an overlapped ConnectNamedPipe
};

bool PipeEnd::Accept() {
    for (;;) {
        pollfd fds[2] = {{listener->fd, POLLIN, 0}, {cancel, POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            SetLastErrorFromErrno();
            return false;
        }
        if (fds[1].revents) {
            uint64_t value;
            [[maybe_unused]] ssize_t n = read(cancel, &value, sizeof value);
            SetLastError(ERROR_OPERATION_ABORTED);
            return false;
        }
        int client = accept4(listener->fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) {
            if (errno == EINTR || errno == EAGAIN || errno == ECONNABORTED) continue;
            SetLastErrorFromErrno();
            return false;
        }
        ucred peer{};
        socklen_t length = sizeof peer;
        // Only the creating user and root are served, whatever the folder's mode says.
        if (getsockopt(client, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 ||
            (peer.uid != getuid() && peer.uid != 0)) {
            close(client);
            continue;
        }
        std::lock_guard<std::mutex> guard(lock);
        connection = std::make_shared<Connection>(client);
        return true;
    }
}

BOOL PipeEnd::Read(void* buffer, DWORD size, DWORD* done) {
    if (done) *done = 0;
    std::unique_lock<std::mutex> guard(lock);
    if (rest.empty()) {
        std::shared_ptr<Connection> socket = connection;
        if (!socket) {
            SetLastError(NotConnected(ERROR_BROKEN_PIPE));
            return FALSE;
        }
        guard.unlock();
        ssize_t length;
        do {
            length = recv(socket->fd, nullptr, 0, MSG_PEEK | MSG_TRUNC);
        } while (length < 0 && errno == EINTR);
        int error = errno;
        std::vector<char> message;
        ssize_t got = length;
        if (length > 0) {
            message.resize(static_cast<size_t>(length));
            do {
                got = recv(socket->fd, message.data(), message.size(), 0);
            } while (got < 0 && errno == EINTR);
            error = errno;
        }
        guard.lock();
        if (connection != socket) {
            // Disconnected (and perhaps connected again) while this read waited: what it read
            // belonged to the connection that went.
            SetLastError(NotConnected(ERROR_BROKEN_PIPE));
            return FALSE;
        }
        if (got <= 0) {
            // The peer's end (a zero-length message reads the same, and none is sent here).
            if (got < 0 && error != ECONNRESET)
                SetLastError(Win32ErrorFromErrno(error));
            else
                SetLastError(ERROR_BROKEN_PIPE);
            return FALSE;
        }
        message.resize(static_cast<size_t>(got));
        rest = std::move(message);
    }
    DWORD n = static_cast<DWORD>(std::min<size_t>(rest.size(), size));
    if (n) std::memcpy(buffer, rest.data(), n);
    rest.erase(rest.begin(), rest.begin() + n);
    if (done) *done = n;
    if (!rest.empty() && messageRead) {
        SetLastError(ERROR_MORE_DATA);
        return FALSE;
    }
    return TRUE;
}

BOOL PipeEnd::Write(const void* buffer, DWORD size, DWORD* done) {
    if (done) *done = 0;
    std::shared_ptr<Connection> socket;
    {
        std::lock_guard<std::mutex> guard(lock);
        socket = connection;
    }
    if (!socket) {
        SetLastError(NotConnected(ERROR_NO_DATA));
        return FALSE;
    }
    ssize_t sent;
    do {
        sent = send(socket->fd, buffer, size, MSG_NOSIGNAL);
    } while (sent < 0 && errno == EINTR);
    if (sent < 0) {
        int error = errno;
        std::lock_guard<std::mutex> guard(lock);
        if (connection != socket) {
            SetLastError(NotConnected(ERROR_NO_DATA));
            return FALSE;
        }
        SetLastError(error == EPIPE || error == ECONNRESET ? ERROR_NO_DATA : Win32ErrorFromErrno(error));
        return FALSE;
    }
    if (done) *done = static_cast<DWORD>(sent);
    return TRUE;
}

std::shared_ptr<PipeEnd> GetPipe(HANDLE h) {
    auto p = LookupHandleAs<PipeEnd>(h);
    if (!p) SetLastError(ERROR_INVALID_HANDLE);
    return p;
}

HANDLE CreatePipe(const std::string& name, DWORD openMode, DWORD pipeMode) {
    if (!IsPipeName(name) || name.size() <= std::strlen(kPrefix)) {
        SetLastError(ERROR_INVALID_NAME);
        return INVALID_HANDLE_VALUE;
    }
    std::string folder = PipeFolder(getuid()), why;
    int folderFd = OpenPrivateFolder(folder, why);
    if (folderFd < 0) {
        const DWORD error = errno == EACCES ? ERROR_ACCESS_DENIED : Win32ErrorFromErrno(errno);
        std::fprintf(stderr, "orbisk2: pipe %s not made: %s\n", name.c_str(), why.c_str());
        SetLastError(error);
        return INVALID_HANDLE_VALUE;
    }
    close(folderFd);
    std::string path = folder + "/" + SocketName(name);
    std::lock_guard<std::mutex> guard(g_listenersLock);
    DropUnboundListeners();
    std::shared_ptr<Listener> listener;
    if (auto it = Listeners().find(path); it != Listeners().end()) listener = it->second;
    if (listener && listener->instances > 0 && (openMode & FILE_FLAG_FIRST_PIPE_INSTANCE)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    if (!listener) {
        static std::once_flag atExit;
        std::call_once(atExit, [] { std::atexit(RemoveSocketFiles); });
        const SocketAddress address(path);
        if (!address.Ok()) {
            std::fprintf(stderr, "orbisk2: pipe %s not made: its socket %s cannot be reached (error %lu)\n",
                         name.c_str(), path.c_str(), static_cast<unsigned long>(address.Error()));
            SetLastError(address.Error());
            return INVALID_HANDLE_VALUE;
        }
        auto l = std::make_shared<Listener>();
        l->fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
        if (l->fd < 0) {
            SetLastErrorFromErrno();
            return INVALID_HANDLE_VALUE;
        }
        auto fail = [&l](DWORD error) {
            close(l->fd);
            SetLastError(error);
            return INVALID_HANDLE_VALUE;
        };
        if (bind(l->fd, address.Get(), address.kSize) != 0) {
            if (errno != EADDRINUSE) return fail(Win32ErrorFromErrno(errno));
            // A socket file is left: in use by another process, or left by one that ended.
            int probe = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
            bool live = connect(probe, address.Get(), address.kSize) == 0 || errno == EAGAIN;
            close(probe);
            if (live) return fail(ERROR_ACCESS_DENIED);
            unlink(path.c_str());
            if (bind(l->fd, address.Get(), address.kSize) != 0)
                return fail(Win32ErrorFromErrno(errno));
        }
        // The socket file is the user's alone, whatever the umask left of it (its folder is
        // too; the listener checks each peer besides).
        chmod(path.c_str(), 0600);
        struct stat st;
        if (listen(l->fd, 16) != 0 || stat(path.c_str(), &st) != 0) return fail(Win32ErrorFromErrno(errno));
        l->path = path;
        l->device = st.st_dev;
        l->inode = st.st_ino;
        Listeners()[path] = l;
        listener = l;
    }
    auto end = std::make_shared<PipeEnd>();
    // Without its cancel descriptor a wait for a client could never be broken: no instance.
    if (end->cancel < 0) {
        SetLastErrorFromErrno();
        if (listener->instances == 0) {
            unlink(listener->path.c_str());
            Listeners().erase(listener->path);
            close(listener->fd);
            listener->fd = -1;
        }
        return INVALID_HANDLE_VALUE;
    }
    ++listener->instances;
    end->server = true;
    end->listener = listener;
    end->messageRead = (pipeMode & PIPE_READMODE_MESSAGE) != 0;
    return InsertHandle(end);
}

std::string FindSocket(const std::string& name) {
    std::string file = SocketName(name);
    std::string own = PipeFolder(getuid()) + "/" + file;
    if (access(own.c_str(), F_OK) == 0 || getuid() != 0) return own;
    // Root serves every user: it looks in each user's folder.
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(MachineRoot() + "/run", ec)) {
        std::string candidate = entry.path().string() + "/" + file;
        if (entry.path().filename().string().rfind("pipes-", 0) == 0 && access(candidate.c_str(), F_OK) == 0)
            return candidate;
    }
    return own;
}

BOOL Connect(HANDLE pipe, LPOVERLAPPED overlapped) {
    auto p = GetPipe(pipe);
    if (!p) return FALSE;
    if (!p->server) {
        SetLastError(ERROR_INVALID_FUNCTION);
        return FALSE;
    }
    {
        std::lock_guard<std::mutex> guard(p->lock);
        if (p->connection) {
            SetLastError(ERROR_PIPE_CONNECTED);
            return FALSE;
        }
    }
    if (!overlapped) return p->Accept() ? TRUE : FALSE;
    if (p->waiter.joinable()) p->waiter.join();
    HANDLE event = overlapped->hEvent;
    if (event) ResetEvent(event);
    overlapped->Internal = ERROR_IO_PENDING;
    // The waiting thread holds the pipe end, not its handle: a close cancels the wait first.
    PipeEnd* end = p.get();
    const bool waiting = StartThread(p->waiter, [end, overlapped, event] {
        bool ok = end->Accept();
        overlapped->Internal = ok ? ERROR_SUCCESS : GetLastError();
        if (event) SetEvent(event);
    });
    if (!waiting) {
        // No thread to wait in: this call fails (ERROR_NOT_ENOUGH_MEMORY), nothing pending.
        overlapped->Internal = ERROR_NOT_ENOUGH_MEMORY;
        return FALSE;
    }
    SetLastError(ERROR_IO_PENDING);
    return FALSE;
}

}  // namespace

bool IsPipeName(const std::string& utf8Name) {
    if (utf8Name.size() < std::strlen(kPrefix)) return false;
    std::string head = utf8Name.substr(0, std::strlen(kPrefix));
    for (char& c : head) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return head == kPrefix;
}

HANDLE OpenPipeClient(const std::string& utf8Name, DWORD) {
    std::string path = FindSocket(utf8Name);
    const SocketAddress address(path);
    if (!address.Ok()) {
        SetLastError(address.Error());
        return INVALID_HANDLE_VALUE;
    }
    int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        SetLastErrorFromErrno();  // out of descriptors: no server's fault
        return INVALID_HANDLE_VALUE;
    }
    if (connect(fd, address.Get(), address.kSize) != 0) {
        int err = errno;
        close(fd);
        SetLastError(err == EACCES || err == EPERM ? ERROR_ACCESS_DENIED
                     : err == EAGAIN           ? ERROR_PIPE_BUSY
                                               : ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    auto end = std::make_shared<PipeEnd>();
    end->connection = std::make_shared<Connection>(fd);
    end->messageRead = false;  // a client reads bytes until it asks for messages
    return InsertHandle(end);
}

BOOL WaitForPipeInput(HANDLE pipe, DWORD timeout) {
    auto p = GetPipe(pipe);
    if (!p) return FALSE;
    std::shared_ptr<Connection> socket;
    {
        std::lock_guard<std::mutex> guard(p->lock);
        if (!p->rest.empty()) return TRUE;
        socket = p->connection;
    }
    // Without a connection the read fails at once, with its own error.
    if (!socket) return TRUE;
    // Real time: the peer is another process, which a fake clock does not move.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout);
    for (;;) {
        int wait = -1;
        if (timeout != INFINITE) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            wait = static_cast<int>(std::max<long long>(0, left.count()));
        }
        pollfd fd{socket->fd, POLLIN, 0};
        const int n = poll(&fd, 1, wait);
        if (n > 0) return TRUE;
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            SetLastErrorFromErrno();
            return FALSE;
        }
        SetLastError(ERROR_TIMEOUT);
        return FALSE;
    }
}

namespace {

// The process at the other end of a connection: the server's for a client end, the
// client's for a server end. 0 when it cannot be told.
DWORD PeerProcess(HANDLE pipe) {
    auto p = GetPipe(pipe);
    if (!p) return 0;
    std::lock_guard<std::mutex> guard(p->lock);
    ucred peer{};
    socklen_t length = sizeof peer;
    if (!p->connection || getsockopt(p->connection->fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0) return 0;
    return static_cast<DWORD>(peer.pid);
}

}  // namespace

BOOL WaitForPeerAnswer(HANDLE pipe, DWORD idleWait) {
    // How often the peer is looked at, how long it may be stopped, and how much processor
    // time a second shows it works (a waiting process's timers use a few milliseconds).
    constexpr DWORD kLook = 250, kStoppedWait = 2000, kWindow = 1000;
    constexpr ULONGLONG kWorkInWindow = 50;
    const DWORD peer = PeerProcess(pipe);
    if (!peer || idleWait == INFINITE) return WaitForPipeInput(pipe, idleWait);
    using Clock = std::chrono::steady_clock;
    auto since = [](Clock::time_point t) {
        return static_cast<DWORD>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count());
    };
    Clock::time_point worked = Clock::now(), window = worked, stoppedAt{};
    bool stopped = false;
    ProcessActivity activity;
    ULONGLONG windowCpu = GetProcessActivity(peer, &activity) ? activity.cpuMilliseconds : 0;
    for (;;) {
        if (WaitForPipeInput(pipe, kLook)) return TRUE;
        if (GetLastError() != ERROR_TIMEOUT) return FALSE;
        // A peer that has ended neither answers nor works; its connection ends at once.
        const bool alive = GetProcessActivity(peer, &activity);
        if (alive && activity.stopped) {
            if (!stopped) stoppedAt = Clock::now();
            stopped = true;
            if (since(stoppedAt) >= kStoppedWait) break;
        } else {
            stopped = false;
        }
        if (alive && activity.cpuMilliseconds >= windowCpu + kWorkInWindow) {
            worked = window = Clock::now();
            windowCpu = activity.cpuMilliseconds;
        } else if (since(window) >= kWindow) {
            window = Clock::now();
            windowCpu = alive ? activity.cpuMilliseconds : windowCpu;
        }
        if (since(worked) >= idleWait) break;
    }
    SetLastError(ERROR_TIMEOUT);
    return FALSE;
}

BOOL GetNamedPipeClientUid(HANDLE pipe, unsigned* uid) {
    auto p = GetPipe(pipe);
    if (!p || !uid) return FALSE;
    std::lock_guard<std::mutex> guard(p->lock);
    ucred peer{};
    socklen_t length = sizeof peer;
    if (!p->connection || getsockopt(p->connection->fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0) {
        SetLastError(ERROR_PIPE_NOT_CONNECTED);
        return FALSE;
    }
    *uid = peer.uid;
    return TRUE;
}

}  // namespace orv

HANDLE CreateNamedPipeA(LPCSTR name, DWORD openMode, DWORD pipeMode, DWORD, DWORD, DWORD, DWORD,
                        LPSECURITY_ATTRIBUTES) {
    return name ? orv::CreatePipe(orv::AnsiToUtf8(name), openMode, pipeMode) : INVALID_HANDLE_VALUE;
}
HANDLE CreateNamedPipeW(LPCWSTR name, DWORD openMode, DWORD pipeMode, DWORD, DWORD, DWORD, DWORD,
                        LPSECURITY_ATTRIBUTES) {
    return name ? orv::CreatePipe(orv::WideToUtf8(name), openMode, pipeMode) : INVALID_HANDLE_VALUE;
}

BOOL ConnectNamedPipe(HANDLE pipe, LPOVERLAPPED overlapped) { return orv::Connect(pipe, overlapped); }

BOOL GetOverlappedResult(HANDLE, LPOVERLAPPED overlapped, LPDWORD transferred, BOOL wait) {
    if (!overlapped) return FALSE;
    if (wait && overlapped->hEvent) WaitForSingleObject(overlapped->hEvent, INFINITE);
    if (overlapped->Internal == ERROR_IO_PENDING) {
        SetLastError(ERROR_IO_INCOMPLETE);
        return FALSE;
    }
    if (transferred) *transferred = 0;
    if (overlapped->Internal != ERROR_SUCCESS) {
        SetLastError(static_cast<DWORD>(overlapped->Internal));
        return FALSE;
    }
    return TRUE;
}

BOOL DisconnectNamedPipe(HANDLE pipe) {
    auto p = orv::GetPipe(pipe);
    if (!p) return FALSE;
    std::lock_guard<std::mutex> guard(p->lock);
    p->Disconnect();
    return TRUE;
}

BOOL CancelIo(HANDLE file) {
    auto p = orv::GetPipe(file);
    if (!p) return FALSE;
    p->Cancel();
    if (p->waiter.joinable()) p->waiter.join();
    uint64_t value;
    [[maybe_unused]] ssize_t n = read(p->cancel, &value, sizeof value);  // no cancel left for the next wait
    return TRUE;
}

namespace {

// A socket file outlives a server that was killed, and another user's socket bound to the
// same path in a mount namespace of their own shows in the kernel's table of sockets under
// that path: only a socket file that a connect reaches a live socket through is a pipe. The
// connect is made with a stream socket, which the kernel turns away from the pipe's
// (EPROTOTYPE) once it found it bound to the file, so no instance of the server is taken;
// a file no socket is bound to refuses it (ECONNREFUSED) and is stale.
bool Listening(const std::string& path) {
    const orv::SocketAddress address(path);
    if (!address.Ok()) return false;
    int probe = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (probe < 0) return false;
    bool live = connect(probe, address.Get(), address.kSize) != 0 && errno == EPROTOTYPE;
    close(probe);
    return live;
}

}  // namespace

static BOOL WaitPipe(const std::string& name, DWORD timeout) {
    ULONGLONG start = GetTickCount64();
    for (;;) {
        const std::string path = orv::FindSocket(name);
        if (Listening(path)) return TRUE;
        if (timeout != NMPWAIT_WAIT_FOREVER && GetTickCount64() - start >= (timeout ? timeout : 50)) {
            // No server ever made the pipe: as for a name no pipe has.
            SetLastError(ERROR_FILE_NOT_FOUND);
            return FALSE;
        }
        Sleep(10);  // on the one clock, so that a fake clock reaches the time-out too
    }
}
BOOL WaitNamedPipeA(LPCSTR name, DWORD timeout) { return name && WaitPipe(orv::AnsiToUtf8(name), timeout); }
BOOL WaitNamedPipeW(LPCWSTR name, DWORD timeout) { return name && WaitPipe(orv::WideToUtf8(name), timeout); }

BOOL SetNamedPipeHandleState(HANDLE pipe, LPDWORD mode, LPDWORD, LPDWORD) {
    auto p = orv::GetPipe(pipe);
    if (!p) return FALSE;
    std::lock_guard<std::mutex> guard(p->lock);
    if (mode) p->messageRead = (*mode & PIPE_READMODE_MESSAGE) != 0;
    return TRUE;
}

BOOL PeekNamedPipe(HANDLE pipe, LPVOID buffer, DWORD size, LPDWORD read, LPDWORD available, LPDWORD left) {
    auto p = orv::GetPipe(pipe);
    if (!p) return FALSE;
    std::lock_guard<std::mutex> guard(p->lock);
    std::vector<char> next = p->rest;
    if (next.empty() && p->connection) {
        ssize_t length = recv(p->connection->fd, nullptr, 0, MSG_PEEK | MSG_TRUNC | MSG_DONTWAIT);
        if (length > 0) {
            next.resize(static_cast<size_t>(length));
            recv(p->connection->fd, next.data(), next.size(), MSG_PEEK | MSG_DONTWAIT);
        }
    } else if (next.empty()) {
        SetLastError(ERROR_BROKEN_PIPE);
        return FALSE;
    }
    DWORD n = buffer ? static_cast<DWORD>(std::min<size_t>(next.size(), size)) : 0;
    if (n) std::memcpy(buffer, next.data(), n);
    if (read) *read = n;
    if (available) *available = static_cast<DWORD>(next.size());
    if (left) *left = static_cast<DWORD>(next.size() - n);
    return TRUE;
}

BOOL GetNamedPipeClientProcessId(HANDLE pipe, ULONG* clientProcessId) {
    auto p = orv::GetPipe(pipe);
    if (!p || !clientProcessId) return FALSE;
    std::lock_guard<std::mutex> guard(p->lock);
    ucred peer{};
    socklen_t length = sizeof peer;
    if (!p->connection || getsockopt(p->connection->fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0) {
        SetLastError(ERROR_PIPE_NOT_CONNECTED);
        return FALSE;
    }
    *clientProcessId = static_cast<ULONG>(peer.pid);
    return TRUE;
}
