// Committing a job to the spool folder. A job is written as it arrives into a
// file no one else can see (unnamed where the file system allows, otherwise a
// ".pdf.part" file); only an accepted job becomes a final ".pdf", after its
// sidecar, and a rejected or failed one leaves nothing behind.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/fileio.h"

namespace zr::listener {

// A job being written. Removes its own part file, if it has one, unless committed.
struct PendingJob {
    UniqueFd fd;
    std::filesystem::path partFile;  // empty for an unnamed file
    std::int64_t written = 0;

    PendingJob() = default;
    PendingJob(PendingJob&&) = default;
    PendingJob& operator=(PendingJob&&) = delete;
    ~PendingJob() { discard(); }
    // Drops what was written; its disk space is freed at once.
    void discard();
};

// Opens a pending job in `spoolDir`, creating the folder (0700) when needed.
// `unnamed` false forces a part file.
Result<PendingJob> openPendingJob(const std::filesystem::path& spoolDir, bool unnamed = true);

// Appends bytes; an error when the file system refuses them.
Status appendToJob(PendingJob& job, std::string_view bytes);

// What the sidecar says of a job besides its length.
struct JobDescription {
    std::string title;  // empty when none is known
    double atMs = 0;    // ms since 1970
    std::string queue;
};

// Flushes the job, commits its sidecar (whole or absent) and then the job
// under `base` (a fresh spoolBaseName() when empty) in `spoolDir`, replacing
// nothing. The final ".pdf" name appears only with every byte behind it, also
// where the file system has no unnamed files: a crash leaves a ".pdf.part" at
// most. The final file's name (base name + ".pdf"), or the log line of the
// failure, whose code is EEXIST when a file of the final name is there already.
Result<std::string> commitJob(const std::filesystem::path& spoolDir, PendingJob& job,
                              const JobDescription& description, std::string base = {});

// Milliseconds since 1970, now.
double nowMs();

// yyyyMMdd-HHmmss-XXXXXXXX: local time and the first group of a random UUID.
std::string spoolBaseName();

// A random (version 4) UUID in its upper-case text form.
std::string randomUuid();

// The job sidecar's JSON text, or why it cannot be written.
Result<std::string> sidecarJson(const std::string& title, double atMs, const std::string& queue,
                                std::int64_t bytes);

// "[37, 80, 68, 70]" for the first four bytes of `job`.
std::string firstFourBytes(std::string_view job);

}  // namespace zr::listener
