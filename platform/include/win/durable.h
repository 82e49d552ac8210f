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

// Puts a file written whole beside its target in place under the target's name (native
// paths, replacing what is there): its bytes flushed, the rename, then the target's folder
// flushed (and the source's, where that is another). False with errno set and, where `why`
// is given, what failed and where in words ("the written file /a/b.tmp could not be
// flushed to the disk: Input/output error"). The source stays where the rename did not
// come; a folder that could not be flushed leaves the file in place, named but not sure to
// outlive a power cut, and that is told as a failure.
bool RenameIntoPlace(const std::string& from, const std::string& to, std::string* why = nullptr);
}  // namespace orv
