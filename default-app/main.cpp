#include "default-app/default_app.h"

int main(int argc, char** argv) {
    return zr::defaultapp::start(argc, argv);
}
