// zr-pdf: the print system's backend that puts each document into its owner's inbox.
//   zr-pdf                                      prints the device-discovery line
//   zr-pdf job-id user title copies options [file]
// CUPS runs it as root (it is installed executable by root alone) once per document, with the
// document on standard input or in `file`. It commits the document into the inbox of the job's
// user and ends; it never waits on a listener.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

#include "backend/commit_document.h"
#include "backend/device_uri.h"
#include "backend/outcome.h"
#include "backend/stop_signal.h"
#include "common/decimal.h"
#include "common/fileio.h"
#include "common/inbox.h"

namespace {

using namespace zr::backend;

// Lines for CUPS's log and the job's state ("INFO: ...", "ERROR: ...").
void report(const std::string& line) {
    std::cerr << line << std::endl;
}

int finish(Outcome outcome, const std::string& line) {
    report(line);
    return exitStatusFor(outcome);
}

std::string deviceUriText(const char* argv0) {
    if (const char* uri = std::getenv("DEVICE_URI"); uri && *uri) return uri;
    std::string fromArgv = argv0 ? argv0 : "";
    return fromArgv.find("://") != std::string::npos ? fromArgv : std::string();
}

}  // namespace

int main(int argc, char** argv) {
    // First of all, so that no SIGTERM is lost or ends the process half-way.
    auto stop = StopSignal::block();
    if (argc == 1) {
        std::cout << "direct " << kScheme << " \"Unknown\" \"Zerilon PDF (this computer)\""
                  << std::endl;
        return exitStatusFor(Outcome::Committed);
    }
    auto job = argc >= 2 ? zr::parseDecimal<std::int64_t>(argv[1]) : std::nullopt;
    if ((argc != 6 && argc != 7) || !job || *job < 1) {
        std::cerr << "Usage: " << kScheme << " job-id user title copies options [file]"
                  << std::endl;
        return exitStatusFor(Outcome::Stopped);
    }
    if (!stop) return finish(Outcome::BadSetup, "ERROR: " + stop.error());

    auto uri = parseDeviceUri(deviceUriText(argv[0]));
    if (!uri) return finish(Outcome::BadSetup, "ERROR: " + uri.error());
    if (geteuid() != 0)
        return finish(Outcome::BadSetup,
                      "ERROR: zr-pdf runs as uid " + std::to_string(geteuid()) +
                          " and cannot write into the users' inboxes: install it owned by root "
                          "with mode 0700, so that CUPS runs it as root");

    // Copies are left to the application that receives the document; it is committed once.
    zr::UniqueFd file;
    if (argc == 7) {
        auto opened = zr::openFile(argv[6], O_RDONLY);
        if (!opened)
            return finish(Outcome::Held, "ERROR: cannot open the print file: " + opened.error() +
                                             "; the job is held");
        file = std::move(*opened);
    }
    const char* queue = std::getenv("PRINTER");
    DocumentRequest request{*job,
                            argv[2],
                            argv[3],
                            argv[5],
                            queue ? queue : "",
                            file ? file.get() : STDIN_FILENO,
                            zr::inbox::rootFromEnvironment()};
    Ending ending = commitDocument(request, *stop);
    for (const std::string& line : ending.lines) report(line);
    return exitStatusFor(ending.outcome);
}
