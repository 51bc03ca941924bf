#include "ocr/cli.h"

int main(int argc, char** argv) {
    zr::ocr::guardStandardStreams();
    zr::ocr::dispatch(argc, argv);
}
