// zr-pdf: the print system's backend for the queue that feeds zr-print-listener.
//   zr-pdf                                      prints the device-discovery line
//   zr-pdf job-id user title copies options [file]
// The device URI comes from DEVICE_URI (or argv[0], as the print system also
// passes it there). The job is read from the file, or standard input without one.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <thread>

#include "backend/deliver.h"
#include "backend/device_uri.h"
#include "backend/outcome.h"

namespace {

constexpr std::chrono::milliseconds kPauseBeforeRetry{500};

void report(const std::string& line) {
    std::cerr << line << std::endl;
}

std::string deviceUriText(const char* argv0) {
    if (const char* uri = std::getenv("DEVICE_URI"); uri && *uri) return uri;
    std::string fromArgv = argv0 ? argv0 : "";
    return fromArgv.find("://") != std::string::npos ? fromArgv : std::string();
}

}  // namespace

int main(int argc, char** argv) {
    using namespace zr::backend;
    if (argc == 1) {
        std::cout << "network " << kScheme << " \"Unknown\" \"Zerilon PDF (this computer)\""
                  << std::endl;
        return kBackendOk;
    }
    if (argc != 6 && argc != 7) {
        std::cerr << "Usage: " << kScheme << " job-id user title copies options [file]"
                  << std::endl;
        return kBackendFailed;
    }

    UriParse parsed = parseDeviceUri(deviceUriText(argv[0]));
    if (!parsed.uri) {
        report("ERROR: " + parsed.error);
        return exitStatusFor(Outcome::BadUri);
    }

    // The listener takes one PDF per connection, so copies are left to the
    // application that receives it; the job is sent once.
    int inputFd = 0;
    if (argc == 7) {
        inputFd = open(argv[6], O_RDONLY | O_CLOEXEC);
        if (inputFd < 0) {
            report(std::string("ERROR: cannot open the print file: ") + std::strerror(errno));
            return exitStatusFor(Outcome::BadInput);
        }
    }
    Outcome outcome = deliver(*parsed.uri, inputFd, report);
    if (argc == 7) close(inputFd);
    // The print system starts the next attempt at once; a peer that keeps closing
    // without a receipt must not get the job in a tight loop.
    if (outcome == Outcome::Reset || outcome == Outcome::ClosedWithoutReceipt)
        std::this_thread::sleep_for(kPauseBeforeRetry);
    report((outcome == Outcome::Delivered ? "INFO: " : "ERROR: ") + std::string(describe(outcome)));
    return exitStatusFor(outcome);
}
