// Windows paths as UTF-16 strings, as the shell's file dialogs and file operations handle them.
#pragma once

#include <win/file.h>

#include <string>

namespace orv::shell {

// `name` inside `folder`, with one backslash between them.
inline std::u16string Join(const std::u16string& folder, const std::u16string& name) {
    if (folder.empty()) return name;
    return folder.back() == u'\\' ? folder + name : folder + u'\\' + name;
}

inline bool IsFolder(const std::u16string& path) {
    DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

}  // namespace orv::shell
