// Libraries that keep what they allocate for the life of the process and never free it: not
// leaks of ours. Fontconfig keeps its font set; libdbus keeps the buffers of the connection Qt's
// X11 platform opens for the desktop's services. LeakSanitizer (the sanitizer build) reads this
// list at exit; other builds ignore it.
extern "C" __attribute__((used, visibility("default"))) const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n"
           "leak:libdbus-1.so\n";
}
