#include <stdlib.h>

#include "ocr/cli.h"

// Each page gets its own worker thread; Tesseract's OpenMP threads on top of
// those only contend for the same cores (several times slower on a busy machine).
// libgomp reads OMP_THREAD_LIMIT once, in its own initialiser, which the loader
// runs before any constructor of ours but after the executable's pre-initialisers.
// A limit the caller set explicitly is kept.
static void limitOpenMpThreads(int, char**, char**) {
    setenv("OMP_THREAD_LIMIT", "1", 0);
}
__attribute__((section(".preinit_array"),
               used)) static void (*const preinitLimit)(int, char**, char**) = limitOpenMpThreads;

int main(int argc, char** argv) {
    zr::ocr::guardStandardStreams();
    zr::ocr::dispatch(argc, argv);
}
