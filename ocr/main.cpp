/*
 * Guards the standard streams first, then dispatches the invocation and returns emit's result.
 */
#include "ocr/cli.h"

int main(int argc, char** argv) {
    const zr::UniqueFd out = zr::ocr::guardStandardStreams();
    const zr::ocr::Invocation invocation = zr::ocr::invocationOf(argc, argv);
    return zr::ocr::emit(out, zr::ocr::dispatch(invocation));
}
