// Times the listener's title lookup, one try at a time, against whatever print
// system CUPS_SERVER names: prints "<queue> <tries> <ms per try> <found>".
//   title_lookup QUEUE [TRIES]
#include <charconv>
#include <chrono>
#include <cstdio>
#include <string_view>

#include "listener/jobname.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: title_lookup QUEUE [TRIES]\n");
        return 2;
    }
    int tries = 50;
    if (argc > 2) {
        std::string_view arg = argv[2];
        auto [end, ec] = std::from_chars(arg.data(), arg.data() + arg.size(), tries);
        if (ec != std::errc() || end != arg.data() + arg.size() || tries < 1) {
            std::fprintf(stderr, "title_lookup: TRIES must be a whole number of at least 1\n");
            return 2;
        }
    }
    int found = 0;
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < tries; ++i) found += zr::listener::currentJobName(argv[1]).has_value();
    std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
    std::printf("%s %d %.2f %d\n", argv[1], tries, took.count() / tries, found);
    return 0;
}
