/* Links TakenAtLoad to the system's zlib by its full path: this library's name is that path. */
void OrvSystemZlibName(void) {}
