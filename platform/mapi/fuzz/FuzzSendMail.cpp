// Fuzz target: the e-mail writer behind Simple MAPI, loaded as callers load it, with a
// fuzzed subject, body, recipients and attachment (fields of the input cut at NUL bytes:
// subject, body, attachment name, attachment bytes, then name and address pairs). Every
// header line of the written message ends in CRLF and holds no other CR or LF, and each
// base64 part decodes to what was given.
#include <mapi.h>
#include <win/codepage.h>
#include <win/module.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "FuzzMachine.h"

namespace {

std::vector<std::string> Fields(const uint8_t* data, size_t size) {
    std::vector<std::string> out;
    if (size == 0) return {""};
    const char* text = reinterpret_cast<const char*>(data);
    for (size_t at = 0; at <= size && out.size() < 16;) {
        const size_t length = strnlen(text + at, size - at);
        out.emplace_back(text + at, length);
        at += length + 1;
    }
    return out;
}

std::string Decode64(const std::string& text) {
    std::string out;
    unsigned value = 0;
    int bits = 0;
    for (char c : text) {
        int v;
        if (c >= 'A' && c <= 'Z') v = c - 'A';
        else if (c >= 'a' && c <= 'z') v = c - 'a' + 26;
        else if (c >= '0' && c <= '9') v = c - '0' + 52;
        else if (c == '+') v = 62;
        else if (c == '/') v = 63;
        else if (c == '=' || c == '\r' || c == '\n') continue;
        else std::abort();  // no other character belongs in a base64 part
        value = value << 6 | static_cast<unsigned>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out += static_cast<char>(value >> bits & 0xFF);
        }
    }
    return out;
}

// Header lines end in CRLF; a CR or LF anywhere else would start a header of its own.
void CheckHeaderBlock(const std::string& block) {
    for (size_t i = 0; i < block.size(); ++i) {
        if (block[i] == '\r' && (i + 1 >= block.size() || block[i + 1] != '\n')) std::abort();
        if (block[i] == '\n' && (i == 0 || block[i - 1] != '\r')) std::abort();
    }
}

// The parts between the boundaries, each as its header block and its content.
std::vector<std::pair<std::string, std::string>> Parts(const std::string& message) {
    // The message's own header, at a line's start: a subject or a name may hold the same words.
    const std::string key = "\r\nContent-Type: multipart/mixed; boundary=\"";
    const size_t at = message.find(key);
    if (at == std::string::npos) std::abort();
    const std::string boundary = "\r\n--" + message.substr(at + key.size(), message.find('"', at + key.size()) - at - key.size());
    std::vector<std::pair<std::string, std::string>> parts;
    size_t start = message.find(boundary);
    while (start != std::string::npos && message.compare(start + boundary.size(), 2, "--") != 0) {
        const size_t head = start + boundary.size() + 2;
        const size_t blank = message.find("\r\n\r\n", head);
        if (blank == std::string::npos) std::abort();
        // A part's base64 ends in CRLF, which the boundary's own CRLF follows; an empty
        // part has the boundary right after its blank line.
        const size_t next = message.find(boundary, blank + 2);
        if (next == std::string::npos) std::abort();
        parts.emplace_back(message.substr(head, blank + 2 - head),
                           next >= blank + 4 ? message.substr(blank + 4, next - blank - 4) : std::string());
        start = next;
    }
    return parts;
}

std::string Native(const std::string& windowsPath) {
    std::string native;
    if (!orv::ToNativePath(windowsPath, native)) std::abort();
    return native;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static LPMAPISENDMAIL send = [] {
        orv::fuzz::ScratchMachineRoot();
        setenv("ORV2_HEADLESS", "1", 1);
        HMODULE library = LoadLibraryA("mapi32.dll");
        auto found = library ? reinterpret_cast<LPMAPISENDMAIL>(reinterpret_cast<void*>(GetProcAddress(library, "MAPISendMail")))
                             : nullptr;
        if (!found) std::abort();
        return found;
    }();
    std::vector<std::string> f = Fields(data, size);
    f.resize(std::max<size_t>(f.size(), 6));
    std::string& subject = f[0];
    std::string& body = f[1];
    std::string& attachmentName = f[2];
    const std::string& attachment = f[3];
    std::ofstream(Native("C:\\attachment.bin"), std::ios::binary | std::ios::trunc) << attachment;

    std::vector<MapiRecipDesc> recips;
    for (size_t i = 4; i + 1 < f.size(); i += 2)
        recips.push_back({0, MAPI_TO + static_cast<ULONG>(i / 2 % 3), f[i].data(), f[i + 1].data(), 0, nullptr});
    MapiFileDesc file{0, 0, ULONG(-1), const_cast<LPSTR>("C:\\attachment.bin"), attachmentName.data(), nullptr};
    MapiMessage message{};
    message.lpszSubject = subject.data();
    message.lpszNoteText = body.data();
    message.nRecipCount = static_cast<ULONG>(recips.size());
    message.lpRecips = recips.data();
    message.nFileCount = 1;
    message.lpFiles = &file;
    if (send(0, 0, &message, 0, 0) != SUCCESS_SUCCESS) return 0;  // a refused recipient, say

    const std::string outbox = Native(orv::UserProfilePath() + "\\Local Settings\\Application Data\\Mail\\Outbox");
    for (const auto& entry : std::filesystem::directory_iterator(outbox)) {
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::filesystem::remove(entry.path());
        const size_t blank = text.find("\r\n\r\n");
        if (blank == std::string::npos) std::abort();
        CheckHeaderBlock(text.substr(0, blank + 2));
        const auto parts = Parts(text);
        if (parts.size() != 2) std::abort();
        for (const auto& part : parts) CheckHeaderBlock(part.first);
        if (Decode64(parts[0].second) != orv::AnsiToUtf8(body.c_str())) std::abort();
        if (Decode64(parts[1].second) != attachment) std::abort();
    }
    return 0;
}
