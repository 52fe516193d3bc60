// Fontconfig keeps its font set for the life of the process and never frees it: not a leak of
// ours. LeakSanitizer (the sanitizer build) reads this list at exit; other builds ignore it.
extern "C" __attribute__((used, visibility("default"))) const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}
