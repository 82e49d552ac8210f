// Names, paths and messages shared by every step of the setup.
#include <strings.h>

#include <cstdio>

#include "ErrorReport.h"
#include "Setup.h"

std::string Setup::PathIn(int kind, const std::string& name) const { return JoinWin(folders[kind], name); }

std::string DiskName(const std::string& windowsName) {
    size_t dot = windowsName.find_last_of(".\\");
    if (dot == std::string::npos || windowsName[dot] != '.') return windowsName;
    std::string ext = windowsName.substr(dot);
    if (strcasecmp(ext.c_str(), ".dll") == 0 || strcasecmp(ext.c_str(), ".drv") == 0)
        return windowsName.substr(0, dot) + ".so";
    if (strcasecmp(ext.c_str(), ".exe") == 0) return windowsName.substr(0, dot);
    return windowsName;
}

bool FileThere(const std::string& windowsPath) {
    DWORD attributes = GetFileAttributesA(windowsPath.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

std::string JoinWin(const std::string& folder, const std::string& name) {
    if (folder.empty()) return name;
    return folder.back() == '\\' ? folder + name : folder + "\\" + name;
}

std::string FileTitle(const std::string& path) {
    size_t slash = path.find_last_of("\\/");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool EqualNoCase(const std::string& a, const std::string& b) { return strcasecmp(a.c_str(), b.c_str()) == 0; }

std::string SystemErrorText(DWORD code) {
    std::string text = GetErrorText(code);
    return text.empty() ? " (error " + std::to_string(code) + ")" : text;
}

void SetupLog(UINT id, std::initializer_list<std::string> args) {
    std::vector<LPCSTR> list;
    for (const std::string& a : args) list.push_back(a.c_str());
    char text[2048] = {};
    FormatResStringV(text, sizeof text, id, list.data(), int(list.size()));
    std::string shown = text[0] ? std::string(text) : "message " + std::to_string(id);
    if (!text[0])
        for (const std::string& a : args) shown += " \"" + a + "\"";
    std::fprintf(stderr, "orvinst2: %s\n", shown.c_str());
}

int SetupMessage(UINT id, UINT style, std::initializer_list<std::string> args) {
    SetupLog(id, args);
    std::vector<LPCSTR> list;
    for (const std::string& a : args) list.push_back(a.c_str());
    return MessageBoxIdV(id, style, list.data(), int(list.size()));
}

void SetupError(UINT id, std::initializer_list<std::string> args) { SetupMessage(id, MB_ICONERROR, args); }
