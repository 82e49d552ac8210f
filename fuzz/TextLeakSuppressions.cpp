// LeakSanitizer's suppressions of a fuzz target that draws text, built into the target so
// that every run of it (a campaign, its seeds test) takes them without options. fontconfig
// keeps its configuration and caches for the life of the process, partly in blocks no
// pointer the leak checker scans leads to; libFuzzer's leak check after an input would
// take them for the input's leak and end the campaign.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
