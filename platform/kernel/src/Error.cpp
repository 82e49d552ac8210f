// Last error and the system's error texts.
#include <win/error.h>
#include <win/environment.h>
#include <win/spool.h>

#include <cerrno>
#include <cstring>

namespace {

// Each thread has its own value, so a failure on one thread cannot overwrite the code another is
// about to read, and no lock is needed. It starts as 0, which is ERROR_SUCCESS, and keeps its
// value until the same thread calls SetLastError again.
thread_local DWORD t_lastError = 0;

// Pairs a code with its text. The text is stored without a line ending, which FormatSystemMessage
// adds, so a new entry must not bring its own. It must also stay plain ASCII, since the wide
// version is made by widening single bytes.
struct ErrorText {
    DWORD code;
    const char* text;
};

// The texts the platform reports, worded as the system's message table words them.
const ErrorText kErrorTexts[] = {
    {ERROR_SUCCESS, "The operation completed successfully."},
    {ERROR_INVALID_FUNCTION, "Incorrect function."},
    {ERROR_FILE_NOT_FOUND, "The system cannot find the file specified."},
    {ERROR_PATH_NOT_FOUND, "The system cannot find the path specified."},
    // The process or the system has as many files open as it may: said so, as nothing is wrong
    // with the file itself.
    {ERROR_TOO_MANY_OPEN_FILES, "The system cannot open the file: too many files are open."},
    {ERROR_ACCESS_DENIED, "Access is denied."},
    {ERROR_INVALID_HANDLE, "The handle is invalid."},
    {ERROR_NOT_ENOUGH_MEMORY, "Not enough memory resources are available to process this command."},
    {ERROR_INVALID_BLOCK, "The storage control block address is invalid."},
    {ERROR_BAD_FORMAT, "An attempt was made to load a program with an incorrect format."},
    {ERROR_INVALID_ACCESS, "The access code is invalid."},
    {ERROR_INVALID_DATA, "The data is invalid."},
    {ERROR_OUTOFMEMORY, "Not enough storage is available to complete this operation."},
    {ERROR_INVALID_DRIVE, "The system cannot find the drive specified."},
    {ERROR_CURRENT_DIRECTORY, "The directory cannot be removed."},
    {ERROR_NOT_SAME_DEVICE, "The system cannot move the file to a different disk drive."},
    {ERROR_NO_MORE_FILES, "There are no more files."},
    {ERROR_WRITE_PROTECT, "The media is write protected."},
    {ERROR_NOT_READY, "The device is not ready."},
    {ERROR_BAD_COMMAND, "The device does not recognize the command."},
    {ERROR_SEEK, "The drive cannot locate a specific area or track on the disk."},
    {ERROR_WRITE_FAULT, "The system cannot write to the specified device."},
    {ERROR_READ_FAULT, "The system cannot read from the specified device."},
    {ERROR_GEN_FAILURE, "A device attached to the system is not functioning."},
    {ERROR_SHARING_VIOLATION, "The process cannot access the file because it is being used by another process."},
    {ERROR_LOCK_VIOLATION,
     "The process cannot access the file because another process has locked a portion of the file."},
    {ERROR_HANDLE_EOF, "Reached the end of the file."},
    {ERROR_HANDLE_DISK_FULL, "The disk is full."},
    {ERROR_NOT_SUPPORTED, "The request is not supported."},
    {ERROR_BAD_NETPATH, "The network path was not found."},
    {ERROR_FILE_EXISTS, "The file exists."},
    {ERROR_CANNOT_MAKE, "The directory or file cannot be created."},
    {ERROR_INVALID_PARAMETER, "The parameter is incorrect."},
    {ERROR_BROKEN_PIPE, "The pipe has been ended."},
    {ERROR_OPEN_FAILED, "The system cannot open the device or file specified."},
    {ERROR_BUFFER_OVERFLOW, "The file name is too long."},
    {ERROR_DISK_FULL, "There is not enough space on the disk."},
    {ERROR_CALL_NOT_IMPLEMENTED, "This function is not supported on this system."},
    {ERROR_INSUFFICIENT_BUFFER, "The data area passed to a system call is too small."},
    {ERROR_INVALID_NAME, "The filename, directory name, or volume label syntax is incorrect."},
    {ERROR_INVALID_LEVEL, "The system call level is not correct."},
    {ERROR_MOD_NOT_FOUND, "The specified module could not be found."},
    {ERROR_DLL_INIT_FAILED, "A dynamic link library (DLL) initialization routine failed."},
    {ERROR_PROC_NOT_FOUND, "The specified procedure could not be found."},
    {ERROR_NEGATIVE_SEEK, "An attempt was made to move the file pointer before the beginning of the file."},
    {ERROR_DIR_NOT_EMPTY, "The directory is not empty."},
    {ERROR_BUSY, "The requested resource is in use."},
    {ERROR_NOT_LOCKED, "The segment is already unlocked."},
    {ERROR_ALREADY_EXISTS, "Cannot create a file when that file already exists."},
    {ERROR_FILENAME_EXCED_RANGE, "The filename or extension is too long."},
    {ERROR_BAD_PIPE, "The pipe state is invalid."},
    {ERROR_PIPE_BUSY, "All pipe instances are busy."},
    {ERROR_NO_DATA, "The pipe is being closed."},
    {ERROR_PIPE_NOT_CONNECTED, "No process is on the other end of the pipe."},
    {ERROR_MORE_DATA, "More data is available."},
    {ERROR_NO_MORE_ITEMS, "No more data is available."},
    {ERROR_DIRECTORY, "The directory name is invalid."},
    {ERROR_NOT_OWNER, "Attempt to release mutex not owned by caller."},
    {ERROR_PARTIAL_COPY, "Only part of a ReadProcessMemory or WriteProcessMemory request was completed."},
    {ERROR_INVALID_ADDRESS, "Attempt to access invalid address."},
    {ERROR_ARITHMETIC_OVERFLOW, "Arithmetic result exceeded 32 bits."},
    {ERROR_PIPE_CONNECTED, "There is a process on other end of the pipe."},
    {ERROR_OPERATION_ABORTED, "The I/O operation has been aborted because of either a thread exit or an application request."},
    {ERROR_CANCELLED, "The operation was canceled by the user."},
    {ERROR_IO_INCOMPLETE, "Overlapped I/O event is not in a signaled state."},
    {ERROR_IO_PENDING, "Overlapped I/O operation is in progress."},
    {ERROR_NOACCESS, "Invalid access to memory location."},
    {ERROR_CANTOPEN, "The configuration registry key could not be opened."},
    {ERROR_CANTREAD, "The configuration registry key could not be read."},
    {ERROR_CANTWRITE, "The configuration registry key could not be written."},
    {ERROR_BADDB, "The configuration registry database is corrupt."},
    {ERROR_REGISTRY_CORRUPT,
     "The registry is corrupted. The structure of one of the files containing registry data is corrupted, or the "
     "system's memory image of the file is corrupted, or the file could not be recovered because the alternate copy "
     "or log was absent or corrupted."},
    {ERROR_KEY_DELETED, "Illegal operation attempted on a registry key that has been marked for deletion."},
    {ERROR_SERVICE_DOES_NOT_EXIST, "The specified service does not exist as an installed service."},
    {ERROR_SERVICE_DISABLED,
     "The service cannot be started, either because it is disabled or because it has no enabled devices "
     "associated with it."},
    {ERROR_SERVICE_CANNOT_ACCEPT_CTRL, "The service cannot accept control messages at this time."},
    {ERROR_SERVICE_DEPENDENCY_FAIL, "The dependency service or group failed to start."},
    {ERROR_SERVICE_MARKED_FOR_DELETE, "The specified service has been marked for deletion."},
    {ERROR_SERVICE_DEPENDENCY_DELETED, "The dependency service does not exist or has been marked for deletion."},
    {RPC_S_SERVER_UNAVAILABLE, "The RPC server is unavailable."},
    {ERROR_INVALID_ACL, "The access control list (ACL) structure is invalid."},
    {ERROR_ALLOTTED_SPACE_EXCEEDED, "No more memory is available for security information updates."},
    {ERROR_NO_UNICODE_TRANSLATION,
     "No mapping for the Unicode character exists in the target multi-byte code page."},
    {ERROR_INVALID_WINDOW_HANDLE, "Invalid window handle."},
    {ERROR_CLASS_ALREADY_EXISTS, "Class already exists."},
    {ERROR_CLASS_DOES_NOT_EXIST, "Class does not exist."},
    {ERROR_TIMEOUT, "This operation returned because the timeout period expired."},
    {ERROR_SEM_TIMEOUT, "The semaphore timeout period has expired."},
    {ERROR_BAD_EXE_FORMAT, "The program is not a valid application."},
    {ERROR_TOO_MANY_POSTS, "Too many posts were made to a semaphore."},
    {ERROR_PIPE_LISTENING, "Waiting for a process to open the other end of the pipe."},
    {ERROR_FILE_INVALID, "The volume for a file has been externally altered so that the opened file is no longer valid."},
    {ERROR_NO_TOKEN, "An attempt was made to reference a token that does not exist."},
    {ERROR_DEPENDENT_SERVICES_RUNNING, "A stop control has been sent to a service that other running services are dependent on."},
    {ERROR_INVALID_SERVICE_CONTROL, "The requested control is not valid for this service."},
    {ERROR_SERVICE_ALREADY_RUNNING, "An instance of the service is already running."},
    {ERROR_SERVICE_NOT_ACTIVE, "The service has not been started."},
    {ERROR_NOT_ALL_ASSIGNED, "Not all privileges or groups referenced are assigned to the caller."},
    {ERROR_NO_SUCH_PRIVILEGE, "A specified privilege does not exist."},
    {ERROR_PRIVILEGE_NOT_HELD, "A required privilege is not held by the client."},
    {ERROR_NONE_MAPPED, "No mapping between account names and security IDs was done."},
    {ERROR_INVALID_SERVICE_ACCOUNT, "The account name is invalid or does not exist, or the password is invalid for the account name specified."},
    {ERROR_UNKNOWN_PRINTER_DRIVER, "The printer driver is unknown."},
    {ERROR_INVALID_PRINTER_NAME, "The printer name is invalid."},
    {ERROR_PRINTER_ALREADY_EXISTS, "The printer already exists."},
    {ERROR_INVALID_DATATYPE, "The specified datatype is invalid."},
    {ERROR_RESOURCE_DATA_NOT_FOUND, "The specified image file did not contain a resource section."},
    {ERROR_RESOURCE_TYPE_NOT_FOUND, "The specified resource type cannot be found in the image file."},
    {ERROR_RESOURCE_NAME_NOT_FOUND, "The specified resource name cannot be found in the image file."},
    {ERROR_UNKNOWN_PRINT_MONITOR, "The specified print monitor is unknown."},
    {ERROR_PRINT_CANCELLED, "The print job was deleted or cancelled."},
    {ERROR_BAD_DRIVER_LEVEL, "The system does not support the requested level of information."},
    {ERROR_ENVVAR_NOT_FOUND, "The environment variable is not set."},
    {ERROR_CAN_NOT_COMPLETE, "The function cannot be completed."},
    {ERROR_MESSAGE_SYNC_ONLY, "The message can be used only with synchronous operations."},
    {ERROR_INVALID_MENU_HANDLE, "The menu handle is not valid."},
    {ERROR_INVALID_HOOK_HANDLE, "The hook handle is not valid."},
    {ERROR_TLW_WITH_WSCHILD, "A top-level window cannot be made a child window."},
    {ERROR_CANNOT_CREATE_WINDOW, "The window could not be created."},
    {ERROR_CLASS_HAS_WINDOWS, "Windows of the class are still open."},
    {ERROR_INVALID_INDEX, "The index is not valid."},
    {ERROR_CLIPBOARD_NOT_OPEN, "The clipboard is not open."},
    {ERROR_CONTROL_ID_NOT_FOUND, "No control with that identifier was found."},
    {ERROR_INVALID_THREAD_ID, "The thread identifier is not valid."},
    {ERROR_MENU_ITEM_NOT_FOUND, "The menu item was not found."},
    {ERROR_PRINTER_DRIVER_ALREADY_INSTALLED, "The printer driver is already installed."},
    {ERROR_UNKNOWN_PORT, "The port is unknown."},
    {ERROR_UNKNOWN_PRINTPROCESSOR, "The print processor is unknown."},
    {ERROR_INVALID_PRIORITY, "The priority is not valid."},
    {ERROR_INVALID_PRINTER_COMMAND, "The printer command is not valid."},
    {ERROR_INVALID_ENVIRONMENT, "The environment named for the driver is not valid."},
    {ERROR_INVALID_PRINTER_STATE, "The printer is in a state that does not allow the operation."},
    {ERROR_BAD_DRIVER, "The printer driver is not a valid driver."},
    {ERROR_PRINTER_DRIVER_IN_USE, "The printer driver is in use by a printer."},
    {ERROR_SPL_NO_STARTDOC, "No document was started on the printer."},
    {ERROR_PRINT_MONITOR_ALREADY_INSTALLED, "The print monitor is already installed."},
    {ERROR_INVALID_PRINT_MONITOR, "The print monitor is not valid."},
    {ERROR_PRINT_MONITOR_IN_USE, "The print monitor is in use by a port."},
};

// Searches the table from the top, so entries need no particular order, but if a code were listed
// twice the first text would be used. Returns null for a code without an entry. The result points
// at a string literal, so it stays valid and must not be freed.
const char* FindErrorText(DWORD code) {
    for (const auto& e : kErrorTexts)
        if (e.code == code) return e.text;
    return nullptr;
}

// Shared body of FormatMessageA and FormatMessageW; Ch is the caller's character type, and size
// counts characters, not bytes. Returns the number of characters written without the terminator,
// or 0 after setting the last error. For ERROR_ACCESS_DENIED the text has 17 characters and the
// line ending 2, so the call returns 19 and needs a size of at least 20. On success the last error
// is not set here.
template <typename Ch>
DWORD FormatSystemMessage(DWORD flags, DWORD messageId, Ch* buffer, DWORD size) {
    // Only system texts written to the caller's own buffer are served. With
    // FORMAT_MESSAGE_ALLOCATE_BUFFER the buffer argument would really be the address of a pointer,
    // and copying characters there would overwrite it. FORMAT_MESSAGE_FROM_STRING would need the
    // source argument, which the callers do not pass on. Other flags are accepted and have no
    // effect.
    if (!(flags & FORMAT_MESSAGE_FROM_SYSTEM) || (flags & (FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_STRING))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const char* text = FindErrorText(messageId);
    if (!text) {
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);  // "message not found" on the system
        return 0;
    }
    // The system's texts end in CR LF; the texts are ASCII, so a plain copy serves both widths.
    std::string full = std::string(text) + "\r\n";
    // size must exceed the text length by at least one for the terminator, hence <= and not <.
    // Nothing has been written at this point, so a buffer that is too small keeps its contents;
    // the text is never cut short.
    if (!buffer || size <= full.size()) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    // Going through unsigned char keeps a byte from being sign-extended when Ch is wider than
    // char.
    for (size_t i = 0; i < full.size(); ++i) buffer[i] = static_cast<Ch>(static_cast<unsigned char>(full[i]));
    buffer[full.size()] = 0;
    return static_cast<DWORD>(full.size());
}

}  // namespace

// Reading does not reset the code, so repeated calls give the same answer until something on this
// thread sets another.
DWORD GetLastError() { return t_lastError; }

// Replaces the calling thread's code whatever it was. A caller that cleans up after a failure, and
// whose cleanup may set a code too, has to save the first one with GetLastError and put it back
// afterwards.
void SetLastError(DWORD code) { t_lastError = code; }

// The source pointer, the language identifier and the argument list are unnamed because they are
// not used: the text comes from the table in its one language, and no inserts are replaced. As
// messageId is passed by value, the usual call with GetLastError() as that argument has its code
// before any failure here can overwrite it.
DWORD FormatMessageA(DWORD flags, LPCVOID, DWORD messageId, DWORD, LPSTR buffer, DWORD size, va_list*) {
    return FormatSystemMessage(flags, messageId, buffer, size);
}

// size is in WCHAR units, so an array should be passed with its element count and not with its
// sizeof.
DWORD FormatMessageW(DWORD flags, LPCVOID, DWORD messageId, DWORD, LPWSTR buffer, DWORD size, va_list*) {
    return FormatSystemMessage(flags, messageId, buffer, size);
}

namespace orv {

// Translates a host errno value into the Win32 code that callers of the Windows functions test
// for. It only maps: neither errno nor the last error is touched, so it can also be used on a
// saved value. Several errno values share one code, so the translation cannot be reversed. A code
// returned from here should also have an entry in kErrorTexts, or FormatMessage will find no text
// for it.
DWORD Win32ErrorFromErrno(int err) {
    switch (err) {
        case 0: return ERROR_SUCCESS;
        // The host gives ENOENT both for a missing file and for a missing folder on the way to it,
        // so both arrive here as "file not found". ERROR_PATH_NOT_FOUND comes only from ENOTDIR,
        // where a part of the path used as a folder is something else.
        case ENOENT: return ERROR_FILE_NOT_FOUND;
        case ENOTDIR: return ERROR_PATH_NOT_FOUND;
        case EACCES:
        case EPERM:
        // The host reports EISDIR when a folder is opened for writing; Windows answers an attempt
        // to open a folder as a file with "access denied", so it joins the permission errors.
        case EISDIR: return ERROR_ACCESS_DENIED;
        // Told apart from a refusal: no permission would let the user write there.
        case EROFS: return ERROR_WRITE_PROTECT;
        // EEXIST becomes ERROR_ALREADY_EXISTS and not ERROR_FILE_EXISTS, so a caller that has to
        // report the latter must translate it itself.
        case EEXIST: return ERROR_ALREADY_EXISTS;
        case ENOTEMPTY: return ERROR_DIR_NOT_EMPTY;
        case EBADF: return ERROR_INVALID_HANDLE;
        case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
        case ENOSPC:
        // A used-up quota is reported like a full disk: in both cases the write failed for lack of
        // space.
        case EDQUOT: return ERROR_DISK_FULL;
        case EMFILE:
        // EMFILE is the limit of the process and ENFILE that of the whole system; the caller sees
        // one code for both.
        case ENFILE: return ERROR_TOO_MANY_OPEN_FILES;
        case ENAMETOOLONG: return ERROR_FILENAME_EXCED_RANGE;
        case EINVAL: return ERROR_INVALID_PARAMETER;
        case EXDEV: return ERROR_NOT_SAME_DEVICE;
        case EBUSY: return ERROR_BUSY;
        case EPIPE: return ERROR_BROKEN_PIPE;
        case ETIMEDOUT: return ERROR_TIMEOUT;
        // Non-blocking lock calls fail with EAGAIN when someone else holds the lock, which is what
        // this code expresses. Other non-blocking calls use EAGAIN as well, for instance a read
        // from an empty pipe, so a caller working with those should look at errno before
        // translating.
        case EAGAIN: return ERROR_LOCK_VIOLATION;
        case EIO: return ERROR_GEN_FAILURE;
        case ENOSYS:
        // On Linux ENOTSUP has the same value as EOPNOTSUPP, so it is covered here, and a case of
        // its own would not compile.
        case EOPNOTSUPP: return ERROR_NOT_SUPPORTED;
        // EFBIG means the file would pass a size limit, so this code can appear while the disk
        // still has free space.
        case EFBIG: return ERROR_DISK_FULL;
        case ELOOP: return ERROR_INVALID_NAME;
        // Unlisted values still yield a failure code, so an unknown errno can never be taken for
        // ERROR_SUCCESS. The result is the same as for EIO.
        default: return ERROR_GEN_FAILURE;
    }
}

namespace {
// Kept per thread like the last error, so installing a taker on one thread leaves the others
// without it. Null means none is installed, which is how every thread starts. The pointer is only
// stored: nothing here deletes the object.
thread_local ShortageTaker* t_shortageTaker = nullptr;
}  // namespace

// Installs taker for the calling thread and returns the one it replaces, so that uses can be
// nested: keep the result and pass it back when done. Passing null removes the current taker. The
// object must stay alive while it is installed, because GetThreadShortageTaker hands out the same
// pointer; put the previous one back before destroying it.
ShortageTaker* SetThreadShortageTaker(ShortageTaker* taker) {
    ShortageTaker* previous = t_shortageTaker;
    t_shortageTaker = taker;
    return previous;
}

// Returns null when the calling thread has no taker, so check the result before using it.
ShortageTaker* GetThreadShortageTaker() { return t_shortageTaker; }

// Records the current errno as this thread's last error and returns the code, so a caller can set
// and test it in one step. Call it straight after the host call that failed, because a later
// library call, even a successful one, may change errno. With errno at ENOSPC, both the result and
// GetLastError() are ERROR_DISK_FULL. If errno is 0, ERROR_SUCCESS is recorded, so call it only
// after a failure that sets errno.
DWORD SetLastErrorFromErrno() {
    DWORD code = Win32ErrorFromErrno(errno);
    SetLastError(code);
    return code;
}

}  // namespace orv
