/*
 * Copies the input into a file without a name, one buffer at a time. Each round waits for input or
 * a stop, reads, tests the limits, writes the piece and then counts it in the check. A stop or a
 * passed limit is a normal result told by its end value; errors are kept for failed system calls.
 */
#include "backend/document_stage.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/random.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <string>

namespace zr::backend {
namespace {

constexpr std::size_t kPiece = 65536;

// An unnamed file where the file system offers one; else a hidden name, unlinked at once.
Result<UniqueFd> unnamedFile(int folderFd) {
    auto unnamed = openUnnamedAt(folderFd, O_RDWR, 0600, "an unnamed file in the inbox");
    // Only a file system without unnamed files leads to the named fallback; any other error goes
    // back to the caller as it is.
    if (unnamed || !lacksUnnamedFiles(unnamed.errorCode())) return unnamed;
    UniqueFd fd;
    for (int attempt = 0; attempt < 8; ++attempt) {
        std::uint32_t random = 0;
        if (getrandom(&random, sizeof random, 0) != sizeof random) return errnoError("getrandom");
        const std::string name = ".stage-" + std::to_string(random);
        fd = UniqueFd(openat(folderFd, name.c_str(),
                             O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (fd) {
            unlinkat(folderFd, name.c_str(), 0);
            return fd;
        }
        // Only a name already taken is worth another random try.
        if (errno != EEXIST) return errnoError(name);
    }
    return errnoError("a staging file in the inbox", EEXIST);
}

// Waits for input or SIGTERM, whichever comes first; true when SIGTERM came.
bool stoppedWhileWaiting(int inputFd, const StopSignal& stop) {
    pollfd fds[2] = {{stop.fd(), POLLIN, 0}, {inputFd, POLLIN, 0}};
    for (;;) {
        int n = poll(fds, 2, -1);
        if (n < 0 && errno == EINTR) continue;
        // A poll that fails leaves the read to report; a pending stop always wins.
        return n > 0 && (fds[0].revents & POLLIN);
    }
}

}  // namespace

Result<StagedDocument> stageDocument(int inputFd, int folderFd, const StopSignal& stop,
                                     StageLimits limits) {
    auto file = unnamedFile(folderFd);
    if (!file)
        return Error{"cannot stage the document in the inbox: " + file.error(), file.errorCode()};
    StagedDocument staged;
    staged.fd = std::move(*file);
    std::array<char, kPiece> buffer;
    for (;;) {
        if (stoppedWhileWaiting(inputFd, stop)) {
            staged.end = StageEnd::Stopped;
            return staged;
        }
        ssize_t n = read(inputFd, buffer.data(), buffer.size());
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n < 0) return Error{errnoMessage("the document from CUPS", errno), errno};
        // The end value is still Complete from its initializer. Empty input also leaves here, and
        // it is the check's verdict that refuses it.
        if (n == 0) return staged;
        // The total is worked out before writing, so a piece that would pass a limit never reaches
        // the file. With a limit of 100 and 90 bytes held, 10 more are accepted and 11 are not.
        std::int64_t after = staged.check.bytes() + n;
        // This limit is tested before the room, so a document that passes both is reported as
        // OverSize, which cancels the job, and not as OverRoom, which holds it.
        if (after > limits.maxBytes) {
            staged.end = StageEnd::OverSize;
            return staged;
        }
        if (after > limits.room) {
            staged.end = StageEnd::OverRoom;
            return staged;
        }
        std::string_view piece(buffer.data(), static_cast<std::size_t>(n));
        if (auto written = writeFull(staged.fd.get(), piece, "the staged document"); !written)
            return written.failure();
        // Counted only after the write has succeeded, so the check's byte count equals what the
        // file holds.
        staged.check.add(piece);
    }
}

}  // namespace zr::backend
