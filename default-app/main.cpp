#include <cstdlib>

#include "default-app/default_app.h"

int main(int argc, char** argv) {
    // The one place the process ends; at once, since a worker may still wait inside GIO.
    std::_Exit(zr::defaultapp::start(argc, argv));
}
