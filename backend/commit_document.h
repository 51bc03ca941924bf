// One document from CUPS into its owner's inbox, start to end: the owner's account, the inbox
// folders, the per-user cap, the document read and checked, the entry committed. Returns how it
// ended and the lines that say so in the job's state; it never waits on anyone, so its time is
// bounded by the document's size.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "backend/outcome.h"
#include "backend/stop_signal.h"

namespace zr::backend {

struct DocumentRequest {
    std::int64_t job = 0;
    std::string user;
    std::string title;    // argv[3], whole
    std::string options;  // argv[5]
    std::string queue;    // PRINTER
    int inputFd = 0;
    std::filesystem::path root;  // the inbox root
};

struct Ending {
    Outcome outcome = Outcome::Committed;
    std::vector<std::string> lines;  // "INFO: ...", "ERROR: ...", "DEBUG: ..." for CUPS
};

Ending commitDocument(const DocumentRequest& request, const StopSignal& stop);

}  // namespace zr::backend
