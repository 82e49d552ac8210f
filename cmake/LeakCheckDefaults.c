/* Linked into every program of the trees built with the address sanitizer: the leak
 * checker's defaults, which options given in the environment still override.
 *
 * A library loaded while a program runs (a printer driver and the libraries it needs) gets
 * its thread-local data in a block the C library takes from the heap. The checker keeps a
 * note of such blocks, and sizes one by the two words in front of it when it begins 16 bytes
 * into a page: a header the C library no longer writes. There lies the sanitizer heap's own
 * header instead, so the check at the program's end walked a range of nonsense and died
 * ("Tracer caught signal 11"), whenever the heap happened to put such a block there. The
 * note sizes no other block (it walks none of them), so it adds nothing: the checker finds
 * the blocks as it finds any block of the heap. */
const char* __lsan_default_options(void);

const char* __lsan_default_options(void) { return "intercept_tls_get_addr=0"; }
