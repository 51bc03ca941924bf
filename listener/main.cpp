#include "listener/startup.h"

int main(int, char** argv) {
    return zr::listener::runListener(argv[0]);
}
