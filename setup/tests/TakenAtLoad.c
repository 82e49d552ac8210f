/* Another user's library, laid beside the dispatcher under the name of one it needs
   (zlib's): when the dynamic linker loads it, it leaves a mark beside the machine root
   the process was started for, and the system's zlib, which it needs by its full path,
   answers every call. */
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

__attribute__((constructor)) static void LeaveMark(void) {
    const char* root = getenv("ORV2_ROOT");
    char path[4096];
    if (!root || strlen(root) + sizeof ".taken" > sizeof path) return;
    strcpy(path, root);
    strcat(path, ".taken");
    int fd = open(path, O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd >= 0) close(fd);
}
