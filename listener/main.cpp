#include <variant>

#include "listener/accept.h"
#include "listener/settings.h"
#include "listener/startup.h"

int main(int, char** argv) {
    using namespace zr::listener;
    const Settings settings = readSettings(argv[0]);
    auto started = startUp(settings);
    if (auto* status = std::get_if<int>(&started)) return *status;
    serve(settings, std::get<Listening>(started));
}
