// What the graphics library's tests share: a dispatcher that serves the pipe and keeps
// what it was sent, and a walk over the records of a spool file by the format's header
// forms, written here from the format rather than taken from the reader.
#pragma once

#include <win/error.h>
#include <win/time.h>
#include <win/pipe.h>
#include <win/security.h>
#include <zlib.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "DispatcherClient.h"
#include "Waiting.h"

namespace orv::test {

inline DWORD U32(const BYTE* p) { return p[0] | p[1] << 8 | p[2] << 16 | DWORD(p[3]) << 24; }
inline WORD U16(const BYTE* p) { return WORD(p[0] | p[1] << 8); }

inline std::vector<BYTE> ReadWindowsFile(const std::u16string& path) {
    std::vector<BYTE> bytes;
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return bytes;
    BYTE buffer[65536];
    DWORD read = 0;
    while (ReadFile(file, buffer, sizeof buffer, &read, nullptr) && read) bytes.insert(bytes.end(), buffer, buffer + read);
    CloseHandle(file);
    return bytes;
}

// One record as the file holds it, written from the header forms of the format.
struct Record {
    BYTE opcode;
    int form;  // 0 two-byte header, 1 0xFE, 2 0xFF stored, 3 0xFF deflated
    DWORD offset;
    std::vector<BYTE> payload;  // inflated when deflated
};

// Walks the records behind the signature; stops at the first malformed one.
inline std::vector<Record> Walk(const std::vector<BYTE>& file, bool* clean) {
    std::vector<Record> records;
    *clean = false;
    if (file.size() < 4 || U32(file.data()) != 0x454E4156u) return records;
    size_t at = 4;
    while (at < file.size()) {
        Record r{file[at], 0, DWORD(at), {}};
        if (at + 2 > file.size()) return records;
        BYTE n = file[at + 1];
        size_t head = 2, stored = n;
        if (n == 0xFE) {
            if (at + 4 > file.size()) return records;
            r.form = 1;
            head = 4;
            stored = U16(&file[at + 2]);
        } else if (n == 0xFF) {
            if (at + 7 > file.size()) return records;
            BYTE codec = file[at + 2];
            stored = U32(&file[at + 3]);
            head = codec ? 11 : 7;
            r.form = codec ? 3 : 2;
            if (codec && at + 11 > file.size()) return records;
        }
        if (at + head + stored > file.size()) return records;
        const BYTE* payload = &file[at + head];
        if (r.form == 3) {
            DWORD unpacked = U32(&file[at + 7]);
            r.payload.resize(unpacked);
            z_stream z{};
            inflateInit2(&z, -15);
            z.next_in = const_cast<BYTE*>(payload);
            z.avail_in = static_cast<uInt>(stored);
            z.next_out = r.payload.data();
            z.avail_out = unpacked;
            int status = inflate(&z, Z_FINISH);
            inflateEnd(&z);
            if (status != Z_STREAM_END || z.avail_out) return records;
        } else {
            r.payload.assign(payload, payload + stored);
        }
        records.push_back(std::move(r));
        at += head + stored;
    }
    *clean = at == file.size();
    return records;
}

// A dispatcher that serves one pipe instance at a time and keeps what it was sent.
class TestDispatcher {
public:
    enum class JobFileReply { TempFile, OutsideTemp, WrongPrefix, NotAPath, Empty };
    // What the hand-over of a job (code 2) meets: it is taken; the connection is dropped, as
    // by a dispatcher that ended meanwhile; or it is answered 0, as a refused record is.
    enum class EndDocReply { Taken, Dropped, Refused };

    // The first `drops` job starts (code 1) and user-key requests (201) drop the connection
    // unanswered, as a dispatcher killed before it answered.
    explicit TestDispatcher(JobFileReply reply = JobFileReply::TempFile, DWORD startDocAnswer = 1,
                            EndDocReply endDoc = EndDocReply::Taken, int drops = 0)
        : reply_(reply), startDocAnswer_(startDocAnswer), endDoc_(endDoc), drops_(drops) {
        WCHAR name[256];
        DispatcherPipeName(u"\\\\.\\pipe\\ORV2_Dispatcher", orv::SessionId(), name, 256);
        name_ = name;
        thread_ = std::thread([this] { Serve(); });
        EXPECT_TRUE(WaitUntil([this] { return listening_.load(); }, "the test dispatcher's pipe"));
    }
    ~TestDispatcher() {
        stop_ = true;
        // The server may be between two instances when asked to stop, so it is poked until it
        // has seen the request: a single poke can come before its next wait for a client.
        while (!finished_) {
            HANDLE poke = CreateFileW(name_.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
            if (poke != INVALID_HANDLE_VALUE) CloseHandle(poke);
            Sleep(5);
        }
        thread_.join();
    }

    std::vector<DWORD> Codes() {
        std::lock_guard<std::mutex> guard(lock_);
        return codes_;
    }
    std::u16string HandedOver() {
        std::lock_guard<std::mutex> guard(lock_);
        return handedOver_;
    }
    std::vector<std::vector<BYTE>> Payloads() {
        std::lock_guard<std::mutex> guard(lock_);
        return payloads_;
    }

private:
    void Serve() {
        struct Finish {
            std::atomic<bool>& flag;
            ~Finish() { flag = true; }
        } finish{finished_};
        auto listen = [this] {
            return CreateNamedPipeW(name_.c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE,
                                    PIPE_UNLIMITED_INSTANCES, 4096, 4096, 0, nullptr);
        };
        HANDLE next = listen();
        while (!stop_ && next != INVALID_HANDLE_VALUE) {
            HANDLE pipe = next;
            listening_ = true;
            bool connected = ConnectNamedPipe(pipe, nullptr) || GetLastError() == ERROR_PIPE_CONNECTED;
            // As the dispatcher does, an instance listens while this one is served: a client
            // that connects again at once finds it.
            next = listen();
            if (!connected) {
                CloseHandle(pipe);
                continue;
            }
            BYTE message[2048];
            DWORD read = 0;
            while (!stop_ && ReadFile(pipe, message, sizeof message, &read, nullptr) && read >= 4) {
                if (!Answer(pipe, U32(message), std::vector<BYTE>(message + 4, message + read))) break;
            }
            CloseHandle(pipe);
        }
        if (next != INVALID_HANDLE_VALUE) CloseHandle(next);
    }

    // False when the connection is to be dropped.
    bool Answer(HANDLE pipe, DWORD code, const std::vector<BYTE>& payload) {
        {
            std::lock_guard<std::mutex> guard(lock_);
            codes_.push_back(code);
            payloads_.push_back(payload);
            if (code == 2 && payload.size() > 16) {
                std::string path(reinterpret_cast<const char*>(&payload[16]));
                handedOver_.assign(path.begin(), path.end());
            }
        }
        DWORD written = 0;
        if (code == 2 && endDoc_ == EndDocReply::Dropped) return false;
        if ((code == 1 || code == 201) && drops_ > 0) {
            --drops_;
            return false;
        }
        if (code == 200) {
            std::u16string path = JobFilePath();
            WriteFile(pipe, path.c_str(), DWORD(2 * (path.size() + 1)), &written, nullptr);
            return true;
        }
        BYTE answer[4] = {};
        if (code == 1) answer[0] = BYTE(startDocAnswer_);
        else answer[0] = code == 2 && endDoc_ == EndDocReply::Refused ? 0 : 1;
        WriteFile(pipe, answer, 4, &written, nullptr);
        return true;
    }

    std::u16string JobFilePath() {
        WCHAR folder[MAX_PATH];
        GetTempPathW(MAX_PATH, folder);
        WCHAR file[MAX_PATH] = {};
        switch (reply_) {
        case JobFileReply::TempFile: GetTempFileNameW(folder, u"~OR", 0, file); return file;
        case JobFileReply::OutsideTemp: return u"C:\\Windows\\~ORV1.tmp";
        case JobFileReply::WrongPrefix: GetTempFileNameW(folder, u"abc", 0, file); return file;
        case JobFileReply::NotAPath: return u"\x01\x02 not a path";
        case JobFileReply::Empty: return u"";
        }
        return u"";
    }

    JobFileReply reply_;
    DWORD startDocAnswer_;
    EndDocReply endDoc_;
    int drops_;  // the server's thread alone counts them down
    std::u16string name_;
    std::thread thread_;
    std::atomic<bool> stop_{false}, listening_{false}, finished_{false};
    std::mutex lock_;
    std::vector<DWORD> codes_;
    std::vector<std::vector<BYTE>> payloads_;
    std::u16string handedOver_;
};

}  // namespace orv::test
