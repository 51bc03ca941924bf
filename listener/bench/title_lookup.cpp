// Times the listener's title lookup, one try at a time, against whatever print
// system CUPS_SERVER names: prints "<queue> <tries> <ms per try> <found>".
//   title_lookup QUEUE [TRIES]
#include <chrono>
#include <cstdio>
#include <string_view>

#include "common/decimal.h"
#include "listener/jobname.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: title_lookup QUEUE [TRIES]\n");
        return 2;
    }
    int tries = 50;
    if (argc > 2) {
        auto parsed = zr::parseDecimal<int>(argv[2]);
        tries = parsed.value_or(0);
        if (tries < 1) {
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
