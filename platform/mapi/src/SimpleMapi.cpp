// Simple MAPI over files: a message sent is written as an RFC 822 (MIME) file into the
// user's outbox folder, and handed to the desktop's mail program through xdg-email when
// one is set up. The outbox is the record of what was sent, so nothing depends on a mail
// program being there.
#include <mapi.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <win/places.h>
#include <win/userpath.h>
#include <win/durable.h>
#include <win/codepage.h>
#include <win/file.h>
#include <win/time.h>
#include <win/msgbox.h>
#include <win/process.h>

extern char** environ;

#define MAPI_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// Text handed in is in the ANSI code page; the message is UTF-8.
std::string Text(LPCSTR text) { return text ? orv::AnsiToUtf8(text) : std::string(); }

// A header value on one line: line breaks in a subject or an address would start new
// headers, so they become spaces.
std::string OneLine(std::string text) {
    for (char& c : text)
        if (c == '\r' || c == '\n') c = ' ';
    return text;
}

bool IsAscii(const std::string& text) {
    for (unsigned char c : text)
        if (c >= 0x80) return false;
    return true;
}

const char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Base64 in lines of 76 characters, each ended by CRLF (lineLength 0: one line, no end).
std::string Base64(const unsigned char* data, size_t size, size_t lineLength) {
    std::string out;
    out.reserve(size * 4 / 3 + size / 38 + 8);
    size_t column = 0;
    for (size_t i = 0; i < size; i += 3) {
        const unsigned value = data[i] << 16 | (i + 1 < size ? data[i + 1] << 8 : 0) | (i + 2 < size ? data[i + 2] : 0);
        out += kBase64[value >> 18 & 63];
        out += kBase64[value >> 12 & 63];
        out += i + 1 < size ? kBase64[value >> 6 & 63] : '=';
        out += i + 2 < size ? kBase64[value & 63] : '=';
        column += 4;
        if (lineLength && column >= lineLength) {
            out += "\r\n";
            column = 0;
        }
    }
    if (lineLength && column) out += "\r\n";
    return out;
}

std::string Base64(const std::string& text, size_t lineLength) {
    return Base64(reinterpret_cast<const unsigned char*>(text.data()), text.size(), lineLength);
}

// A header text: as it is when plain ASCII, else an encoded word.
std::string HeaderText(const std::string& text) {
    return IsAscii(text) ? text : "=?UTF-8?B?" + Base64(text, 0) + "?=";
}

// A recipient as a header names it: the address, with the display name when it differs.
std::string Mailbox(const MapiRecipDesc& recip) {
    std::string name = OneLine(Text(recip.lpszName));
    std::string address = OneLine(Text(recip.lpszAddress));
    if (address.size() > 5 && strncasecmp(address.c_str(), "SMTP:", 5) == 0) address.erase(0, 5);
    if (address.empty()) return name;
    if (name.empty() || name == address) return address;
    std::string quoted;
    for (char c : name) {
        if (c == '"' || c == '\\') quoted += '\\';
        quoted += c;
    }
    return (IsAscii(name) ? "\"" + quoted + "\"" : HeaderText(name)) + " <" + address + ">";
}

// The bare address of a recipient, for the mail program's command line.
std::string Address(const MapiRecipDesc& recip) {
    std::string address = OneLine(Text(recip.lpszAddress));
    if (address.size() > 5 && strncasecmp(address.c_str(), "SMTP:", 5) == 0) address.erase(0, 5);
    return address.empty() ? OneLine(Text(recip.lpszName)) : address;
}

std::string MimeType(const std::string& name) {
    const size_t dot = name.rfind('.');
    std::string ext = dot == std::string::npos ? "" : name.substr(dot + 1);
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (ext == "pdf") return "application/pdf";
    if (ext == "txt") return "text/plain";
    return "application/octet-stream";
}

// The attachment's file name parameter: quoted ASCII, else the RFC 2231 form.
std::string FileNameParameter(const std::string& name) {
    if (IsAscii(name) && name.find_first_of("\"\\") == std::string::npos) return "filename=\"" + name + "\"";
    std::string encoded = "filename*=UTF-8''";
    static const char hex[] = "0123456789ABCDEF";
    for (unsigned char c : name) {
        if (std::isalnum(c) || std::strchr("!#$&+-.^_`|~", c)) {
            encoded += static_cast<char>(c);
        } else {
            encoded += '%';
            encoded += hex[c >> 4];
            encoded += hex[c & 15];
        }
    }
    return encoded;
}

std::string DateHeader() {
    SYSTEMTIME now{};
    GetLocalTime(&now);
    static const char* days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    char text[64];
    std::snprintf(text, sizeof text, "%s, %d %s %04d %02d:%02d:%02d +0000", days[now.wDayOfWeek % 7], now.wDay,
                  months[(now.wMonth + 11) % 12], now.wYear, now.wHour, now.wMinute, now.wSecond);
    return text;
}

struct Attachment {
    std::string native;  // the file
    std::string name;    // as the message names it
};

// The native path of an attachment, and its name in the message (the one given, else
// the file's own).
ULONG ResolveAttachment(const MapiFileDesc& file, Attachment* out) {
    if (!file.lpszPathName || !*file.lpszPathName) return MAPI_E_ATTACHMENT_NOT_FOUND;
    if (!orv::ToNativePath(std::string(file.lpszPathName), out->native)) return MAPI_E_ATTACHMENT_NOT_FOUND;
    std::error_code ec;
    if (!std::filesystem::is_regular_file(out->native, ec)) return MAPI_E_ATTACHMENT_NOT_FOUND;
    if (access(out->native.c_str(), R_OK) != 0) return MAPI_E_ATTACHMENT_OPEN_FAILURE;
    std::string name = Text(file.lpszFileName);
    if (name.empty()) name = std::filesystem::path(out->native).filename().string();
    out->name = OneLine(name);
    return SUCCESS_SUCCESS;
}

// The user's outbox folder (native), created when missing.
std::string OutboxFolder() {
    std::string native;
    if (!orv::ToNativePath(orv::UserProfilePath() + "\\Local Settings\\Application Data\\Mail\\Outbox", native))
        return {};
    return orv::MakeMissingFolders(native) ? native : std::string();
}

// Writes the message whole into the outbox: beside its final name first, then moved into
// place, so a reader of the folder never sees half a message, nor finds one emptied by a
// power cut. A message not sure to outlive one is taken back, so that a failure means no
// message.
ULONG WriteToOutbox(const std::string& message, std::string* path) {
    const std::string folder = OutboxFolder();
    if (folder.empty()) return MAPI_E_FAILURE;
    static std::atomic<unsigned> counter{0};
    SYSTEMTIME now{};
    GetLocalTime(&now);
    char name[96];
    std::snprintf(name, sizeof name, "%04d%02d%02d-%02d%02d%02d-%d-%u.eml", now.wYear, now.wMonth, now.wDay, now.wHour,
                  now.wMinute, now.wSecond, static_cast<int>(getpid()), counter++);
    *path = folder + "/" + name;
    const std::string partial = folder + "/." + name + ".part";
    {
        // The user's alone, as the profile that holds it, whatever the umask.
        const int fd = open(partial.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
        bool written = fd >= 0 && fchmod(fd, 0600) == 0;
        for (size_t done = 0; written && done < message.size();) {
            const ssize_t n = write(fd, message.data() + done, message.size() - done);
            if (n < 0 && errno == EINTR) continue;
            written = n > 0;
            if (written) done += size_t(n);
        }
        if (fd >= 0 && close(fd) != 0) written = false;
        if (!written) {
            std::remove(partial.c_str());
            return MAPI_E_DISK_FULL;
        }
    }
    if (!orv::RenameIntoPlace(partial, *path)) {
        if (std::remove(partial.c_str()) != 0) std::remove(path->c_str());
        return MAPI_E_FAILURE;
    }
    return SUCCESS_SUCCESS;
}

// The desktop's mail program composes the message: each value is one argument of its
// own, never seen by a shell. False when there is none, or it refused the message.
bool HandToMailProgram(const std::vector<std::string>& to, const std::vector<std::string>& cc,
                       const std::vector<std::string>& bcc, const std::string& subject, const std::string& body,
                       const std::vector<Attachment>& files) {
    const char* display = std::getenv("DISPLAY");
    // Looked up by the platform's rule, never in the current folder.
    const std::string tool = orv::FindToolOnPath("xdg-email");
    if (!display || !*display || std::getenv("ORV2_HEADLESS") || tool.empty()) return false;
    std::vector<std::string> args{"xdg-email", "--utf8"};
    auto add = [&](const char* option, const std::string& value) {
        args.push_back(option);
        args.push_back(value);
    };
    if (!subject.empty()) add("--subject", subject);
    if (!body.empty()) add("--body", body);
    for (const auto& a : cc) add("--cc", a);
    for (const auto& a : bcc) add("--bcc", a);
    for (const auto& f : files) add("--attach", f.native);
    for (const auto& a : to) args.push_back(a);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t child = 0;
    if (posix_spawn(&child, tool.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return false;
    int status = 0;
    return waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

MAPI_EXPORT ULONG WINAPI MAPISendMail(LHANDLE, ULONG_PTR parent, lpMapiMessage message, FLAGS flags, ULONG) {
    if (!message) return MAPI_E_FAILURE;
    if (message->nRecipCount && !message->lpRecips) return MAPI_E_INVALID_RECIPS;
    if (message->nFileCount && !message->lpFiles) return MAPI_E_ATTACHMENT_NOT_FOUND;
    std::vector<std::string> headers[4], addresses[4];
    for (ULONG i = 0; i < message->nRecipCount; ++i) {
        const MapiRecipDesc& recip = message->lpRecips[i];
        if (recip.ulRecipClass < MAPI_TO || recip.ulRecipClass > MAPI_BCC) return MAPI_E_BAD_RECIPTYPE;
        const std::string mailbox = Mailbox(recip);
        if (mailbox.empty()) return MAPI_E_INVALID_RECIPS;
        headers[recip.ulRecipClass].push_back(mailbox);
        addresses[recip.ulRecipClass].push_back(Address(recip));
    }
    std::vector<Attachment> files(message->nFileCount);
    for (ULONG i = 0; i < message->nFileCount; ++i)
        if (ULONG error = ResolveAttachment(message->lpFiles[i], &files[i])) return error;

    const std::string subject = OneLine(Text(message->lpszSubject));
    std::string body = Text(message->lpszNoteText);
    std::string text = "Date: " + DateHeader() + "\r\n";
    if (message->lpOriginator) text += "From: " + Mailbox(*message->lpOriginator) + "\r\n";
    static const char* names[] = {nullptr, "To", "Cc", "Bcc"};
    for (int kind = MAPI_TO; kind <= MAPI_BCC; ++kind) {
        if (headers[kind].empty()) continue;
        text += std::string(names[kind]) + ": ";
        for (size_t i = 0; i < headers[kind].size(); ++i) text += (i ? ",\r\n " : "") + headers[kind][i];
        text += "\r\n";
    }
    if (!subject.empty()) text += "Subject: " + HeaderText(subject) + "\r\n";
    text += "MIME-Version: 1.0\r\nX-Unsent: 1\r\n";
    const std::string boundary = "=_orbisk_" + std::to_string(getpid()) + "_" + std::to_string(GetTickCount());
    text += "Content-Type: multipart/mixed; boundary=\"" + boundary + "\"\r\n\r\n";
    text += "This is a message in MIME format.\r\n";
    text += "--" + boundary + "\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: base64\r\n\r\n";
    text += Base64(body, 76);
    for (const Attachment& file : files) {
        std::ifstream in(file.native, std::ios::binary);
        std::vector<unsigned char> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (in.bad()) return MAPI_E_ATTACHMENT_OPEN_FAILURE;
        text += "--" + boundary + "\r\nContent-Type: " + MimeType(file.name) + "\r\nContent-Disposition: attachment; " +
                FileNameParameter(file.name) + "\r\nContent-Transfer-Encoding: base64\r\n\r\n";
        text += Base64(data.data(), data.size(), 76);
    }
    text += "--" + boundary + "--\r\n";

    std::string written;
    if (ULONG error = WriteToOutbox(text, &written)) return error;
    if (!HandToMailProgram(addresses[MAPI_TO], addresses[MAPI_CC], addresses[MAPI_BCC], subject, body, files) &&
        (flags & MAPI_DIALOG)) {
        // A caller that lets us talk to the user learns that nothing was sent yet, and where
        // the message waits.
        const std::string text = "No mail program is set up on this computer, so the message was not sent.\n\n"
                                 "It was saved with its attachments as\n" + orv::PathForUser(written) +
                                 "\n\nOpen that file with your mail program to send it.";
        MessageBoxW(reinterpret_cast<HWND>(parent), orv::Utf8ToWide(text).c_str(), u"E-mail",
                    MB_OK | MB_ICONINFORMATION);
    }
    return SUCCESS_SUCCESS;
}

MAPI_EXPORT ULONG WINAPI MAPILogon(ULONG_PTR, LPSTR, LPSTR, FLAGS, ULONG, LPLHANDLE session) {
    if (session) *session = 1;
    return SUCCESS_SUCCESS;
}

MAPI_EXPORT ULONG WINAPI MAPILogoff(LHANDLE, ULONG_PTR, FLAGS, ULONG) { return SUCCESS_SUCCESS; }

MAPI_EXPORT ULONG WINAPI MAPIFreeBuffer(LPVOID memory) {
    std::free(memory);
    return SUCCESS_SUCCESS;
}

// Address books and name resolution belong to a mail program; there is none here.
MAPI_EXPORT ULONG WINAPI MAPIAddress(LHANDLE, ULONG_PTR, LPSTR, ULONG, LPSTR, ULONG, lpMapiRecipDesc, FLAGS, ULONG,
                                     ULONG* newCount, lpMapiRecipDesc* newRecips) {
    if (newCount) *newCount = 0;
    if (newRecips) *newRecips = nullptr;
    return MAPI_E_NOT_SUPPORTED;
}

MAPI_EXPORT ULONG WINAPI MAPIDetails(LHANDLE, ULONG_PTR, lpMapiRecipDesc, FLAGS, ULONG) { return MAPI_E_NOT_SUPPORTED; }

MAPI_EXPORT ULONG WINAPI MAPIResolveName(LHANDLE, ULONG_PTR, LPSTR, FLAGS, ULONG, lpMapiRecipDesc* recip) {
    if (recip) *recip = nullptr;
    return MAPI_E_NOT_SUPPORTED;
}
