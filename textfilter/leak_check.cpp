// What a sanitizer build's leak checker is told, built into the program because under cupsd no
// option reaches it. Fontconfig, Pango, Cairo and the libraries under them keep their font
// caches for the life of the process and free them only through calls that race with Pango's
// font-loading thread; leaks of our own code still fail. Ordinary builds have none of this.
#if defined(__SANITIZE_ADDRESS__)

extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n"
           "leak:libpangoft2-1.0.so\n"
           "leak:libpango-1.0.so\n"
           "leak:libpangocairo-1.0.so\n"
           "leak:libcairo.so\n"
           "leak:libharfbuzz.so\n"
           "leak:libfreetype.so\n"
           "leak:libglib-2.0.so\n"
           "leak:libgobject-2.0.so\n";
}

// A report of suppressed leaks only would count as a sanitizer report in CI.
extern "C" const char* __lsan_default_options() {
    return "print_suppressions=0";
}

#endif
