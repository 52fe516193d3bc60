// Linked into the print service's program only in the sanitizer build.
//
// PAPPL 1.3 never frees the web pages' footer (papplSystemDelete leaves it), and its pages
// cannot do without one: a page without it reads a null string. The one copy lives until the
// program ends; the leak check at exit is told so.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:papplSystemSetFooterHTML\n";
}
