#include "backend/staged_job.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <string>

namespace zr::backend {
namespace {

// An unnamed file where the file system offers one; otherwise a named one that
// is unlinked at once, so that no name of the job outlives this process.
Result<UniqueFd> privateFile(const std::filesystem::path& folder) {
    UniqueFd fd(open(folder.c_str(), O_RDWR | O_TMPFILE | O_CLOEXEC, 0600));
    if (fd) return fd;
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return errnoError(folder);
    std::string name = (folder / "zr-pdf-XXXXXX").string();
    fd = UniqueFd(mkostemp(name.data(), O_CLOEXEC));
    if (!fd) return errnoError(folder);
    unlink(name.c_str());
    return fd;
}

}  // namespace

Result<StagedJob> stageJob(int inputFd, const std::filesystem::path& folder,
                           std::int64_t maxBytes) {
    auto file = privateFile(folder);
    if (!file) return Error{"cannot make a temporary copy of the job: " + file.error()};
    StagedJob job;
    job.fd = std::move(*file);
    std::array<char, 65536> buffer;
    for (;;) {
        ssize_t n = read(inputFd, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return Error{errnoMessage("the print file", errno)};
        if (n == 0) return job;
        if (job.bytes + n > maxBytes) {
            job.overSize = true;
            return job;
        }
        if (!writeFull(job.fd.get(), {buffer.data(), static_cast<std::size_t>(n)}))
            return Error{"cannot make a temporary copy of the job: " + errnoMessage(folder, errno)};
        job.bytes += n;
    }
}

}  // namespace zr::backend
