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

const char* __lsan_default_options(void) { return "intercept_tls_get_addr=0:print_suppressions=0"; }

/* fontconfig (2.14) loses the heap block of a string it builds once a path grows past the
 * 128 bytes its buffer holds in place: its cache and configuration folders below a deep home
 * (a build tree deep in a checkout, a machine root in a long network home) leave 192 to 768
 * bytes behind in every program that lists fonts. The block is fontconfig's own, reached
 * through no call of ours that could give it back, and its stack ends inside the library
 * (built without frame pointers), so the library is all a suppression can name. What it passed
 * over is not counted on the program's error output, which the tests read. */
const char* __lsan_default_suppressions(void);

const char* __lsan_default_suppressions(void) { return "leak:libfontconfig.so\n"; }
