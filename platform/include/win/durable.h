// Durable placing of files on Linux: an extension of the platform layer.
#pragma once

#include <string>

namespace orv {
// A file put in place by a rename keeps its bytes through a power cut only when they
// reached the disk before the rename named it, and the name only once its folder's entry
// did: flush the file, rename, flush the folder. MoveFileEx with MOVEFILE_WRITE_THROUGH
// does so; code that renames by itself (relative to a folder it opened, say) uses these.
// Each returns false with errno set; a file system that keeps nothing to flush counts as
// flushed.
bool FlushFileData(int fd);
bool FlushFolderAt(int folderFd);
// The folder that holds a native path (the path's last name is not looked at).
bool FlushFolderOf(const std::string& nativePath);
}  // namespace orv
