// Who may put a job into this user's spool over TCP: this user and root as such, and the print
// system's own user (a stock socket queue) only while every job the print system is printing to
// this listener's address is this user's.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "listener/jobname.h"
#include "listener/printqueue.h"
#include "listener/settings.h"

namespace zr::listener {

enum class SenderKind {
    trusted,      // this user, or root
    printSystem,  // the print system's user: admitted per job, see admitPrintSystem
    refused,      // anyone else
};

SenderKind senderKind(const Settings& settings, uid_t owner);

// Whether a printer with `deviceUri` sends to 127.0.0.1 at `port`: any scheme whose host is
// 127.0.0.1 (in any numeric form) or localhost and whose port is `port`.
bool sendsToListener(std::string_view deviceUri, std::int64_t port);

struct PrintSystemAdmission {
    bool admitted = false;
    // The job on the connection, when exactly one is printing to this address.
    std::optional<QueueJob> job;
    bool operator==(const PrintSystemAdmission&) const = default;
};

// The print system's connection to the listener on `port` is admitted only when at least one
// job is printing to that address and every such job is `userName`'s as the print system says
// (it names owners to themselves). A job whose printer's device URI it does not tell may be
// printing there, so it counts.
PrintSystemAdmission admitPrintSystem(const std::vector<PrintJob>& printing, std::int64_t port,
                                      const std::string& userName);

}  // namespace zr::listener
