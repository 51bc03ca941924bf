// zr-pdf: the print system's backend for the queue that feeds each user's
// zr-print-listener.
//   zr-pdf                                      prints the device-discovery line
//   zr-pdf job-id user title copies options [file]
// The device URI comes from DEVICE_URI (or argv[0], as the print system also
// passes it there). The job is read from the file, or standard input without
// one, and delivered to the listener of the job's user only. CUPS runs this
// program as root because it is installed executable by root alone; it needs
// root to read each user's port file with that user's rights.
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <thread>

#include "backend/backoff.h"
#include "backend/deliver.h"
#include "backend/device_uri.h"
#include "backend/outcome.h"
#include "backend/owner.h"
#include "backend/staged_job.h"

namespace {

using namespace zr::backend;
using Clock = std::chrono::steady_clock;

// A failure that no retry mends soon (the temporary folder full) is not
// retried at once, so that the print system's immediate re-run cannot spin.
constexpr std::chrono::seconds kPauseBeforeFailing{30};

// Lines for the print system's log and the job's state ("INFO: ...", "STATE: ...").
void report(const std::string& line) {
    std::cerr << line << std::endl;
}

std::string deviceUriText(const char* argv0) {
    if (const char* uri = std::getenv("DEVICE_URI"); uri && *uri) return uri;
    std::string fromArgv = argv0 ? argv0 : "";
    return fromArgv.find("://") != std::string::npos ? fromArgv : std::string();
}

// Whether `host` names this computer only; an error says why not.
zr::Status isThisComputer(const std::string& host) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (int error = getaddrinfo(host.c_str(), nullptr, &hints, &found); error != 0)
        return zr::Error{"the device URI's host \"" + host + "\" cannot be resolved (" +
                         gai_strerror(error) + "); use zr-pdf://localhost"};
    bool loopback = true;
    for (addrinfo* a = found; a; a = a->ai_next) {
        if (a->ai_family == AF_INET) {
            auto* in = reinterpret_cast<sockaddr_in*>(a->ai_addr);
            loopback = loopback && (ntohl(in->sin_addr.s_addr) >> 24) == 127;
        } else if (a->ai_family == AF_INET6) {
            auto* in6 = reinterpret_cast<sockaddr_in6*>(a->ai_addr);
            loopback = loopback && IN6_IS_ADDR_LOOPBACK(&in6->sin6_addr);
        }
    }
    freeaddrinfo(found);
    if (!loopback)
        return zr::Error{"the device URI's host \"" + host +
                         "\" is not this computer; zr-pdf delivers only to the listeners of this "
                         "computer: use zr-pdf://localhost"};
    return {};
}

std::string seconds(std::chrono::seconds s) {
    return std::to_string(s.count()) + " s";
}

// Tries until the owner's listener confirms the job or the URI's time-out passes.
Outcome deliverWithin(const std::string& user, const StagedJob& job, std::chrono::seconds limit) {
    const auto deadline = Clock::now() + limit;
    bool waiting = false;
    for (int failed = 1;; ++failed) {
        auto account = lookupAccount(user);
        Try attempt = account ? deliverOnce(*account, job)
                              : Try{TryEnd::NotSent, "waiting: " + account.error()};
        if (attempt.end == TryEnd::Delivered) {
            if (waiting) report("STATE: -connecting-to-device");
            report("INFO: " + user + "'s PDF listener confirmed the job");
            return Outcome::Delivered;
        }
        auto left = std::chrono::duration_cast<std::chrono::seconds>(deadline - Clock::now());
        if (left <= std::chrono::seconds::zero()) {
            if (waiting) report("STATE: -connecting-to-device");
            report("ERROR: " + attempt.why + "; gave up after " + seconds(limit) +
                   ", the job will be tried again");
            return Outcome::GaveUp;
        }
        auto pause = std::min(pauseAfter(failed), left);
        if (!waiting) report("STATE: +connecting-to-device");
        waiting = true;
        report("INFO: " + attempt.why + "; next try in " + seconds(pause));
        std::this_thread::sleep_for(pause);
    }
}

}  // namespace

int main(int argc, char** argv) {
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

    auto uri = parseDeviceUri(deviceUriText(argv[0]));
    if (!uri) {
        report("ERROR: " + uri.error());
        return exitStatusFor(Outcome::BadSetup);
    }
    if (auto here = isThisComputer(uri->host); !here) {
        report("ERROR: " + here.error());
        return exitStatusFor(Outcome::BadSetup);
    }
    const std::string user = argv[2];
    if (auto account = lookupAccount(user); account && !canActAs(*account)) {
        report("ERROR: zr-pdf runs as uid " + std::to_string(geteuid()) +
               " and cannot read the port file of " + user +
               ": install it owned by root with mode 0700, so that CUPS runs it as root");
        return exitStatusFor(Outcome::BadSetup);
    }

    // The listener takes one PDF per connection, so copies are left to the
    // application that receives it; the job is sent once.
    zr::UniqueFd file;
    if (argc == 7) {
        file = zr::UniqueFd(open(argv[6], O_RDONLY | O_CLOEXEC));
        if (!file) {
            report(std::string("ERROR: cannot open the print file: ") + std::strerror(errno));
            return exitStatusFor(Outcome::BadInput);
        }
    }
    const char* tmpdir = std::getenv("TMPDIR");
    auto job = stageJob(file ? file.get() : 0, tmpdir && *tmpdir == '/' ? tmpdir : "/tmp");
    file.reset();
    if (!job) {
        report("ERROR: " + job.error());
        std::this_thread::sleep_for(kPauseBeforeFailing);
        return exitStatusFor(Outcome::BadInput);
    }
    if (job->overSize) {
        report("ERROR: the job is larger than the PDF listener takes (" +
               std::to_string(zr::kMaxJobBytes) + " bytes); it is cancelled");
        return exitStatusFor(Outcome::TooLarge);
    }
    return exitStatusFor(deliverWithin(user, *job, uri->connectTimeout));
}
