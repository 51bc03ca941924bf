#include "backend/inbox_commit.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>

#include "common/fileio.h"

namespace zr::backend {
namespace {

constexpr std::size_t kPiece = 65536;
// A clash of random tokens is next to impossible; a few fresh ones settle it.
constexpr int kNameTries = 4;

// Removes the part file on every path that does not commit it.
class PartFile {
  public:
    PartFile(int folderFd, std::string name) : folderFd_(folderFd), name_(std::move(name)) {}
    PartFile(const PartFile&) = delete;
    PartFile& operator=(const PartFile&) = delete;
    ~PartFile() {
        if (!name_.empty()) unlinkat(folderFd_, name_.c_str(), 0);
    }
    const std::string& name() const { return name_; }
    void committed() { name_.clear(); }

  private:
    int folderFd_;
    std::string name_;
};

// Copies `bytes` bytes of `from` (from offset 0) to the end of `to`, in the kernel where it can.
Status copyDocument(int from, int to, std::int64_t bytes, const StopSignal& stop, bool& stopped) {
    loff_t offset = 0;
    bool kernelCopy = true;
    std::array<char, kPiece> buffer;
    while (offset < bytes) {
        if (stop.arrived()) {
            stopped = true;
            return {};
        }
        std::size_t want =
            static_cast<std::size_t>(std::min<std::int64_t>(bytes - offset, kPiece * 16));
        if (kernelCopy) {
            ssize_t n = copy_file_range(from, &offset, to, nullptr, want, 0);
            if (n > 0) continue;
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && errno != EXDEV && errno != ENOSYS && errno != EINVAL &&
                errno != EOPNOTSUPP)
                return errnoError("the inbox entry");
            kernelCopy = false;  // not offered here, or the staged file ended early: read it
        }
        ssize_t n = pread(from, buffer.data(), std::min(want, buffer.size()), offset);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errnoError("the staged document");
        if (n == 0) return Error{"the staged document ended early", EIO};
        if (auto w = writeFull(to, {buffer.data(), static_cast<std::size_t>(n)}, "the inbox entry");
            !w)
            return w;
        offset += n;
    }
    return {};
}

}  // namespace

Result<std::string> newToken() {
    std::uint32_t random = 0;
    if (getrandom(&random, sizeof random, 0) != sizeof random) return errnoError("getrandom");
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string token(8, '0');
    for (int i = 7; i >= 0; --i, random >>= 4) token[i] = kHex[random & 0xF];
    return token;
}

Result<Committed> commitEntry(int folderFd, const inbox::Header& header, int documentFd, uid_t uid,
                              gid_t gid, const StopSignal& stop) {
    auto token = newToken();
    if (!token) return token.failure();
    std::string name = inbox::entryName(header.job, header.document, *token);
    PartFile part(folderFd, "." + name + ".part");
    UniqueFd fd(openat(folderFd, part.name().c_str(),
                       O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd) {
        int code = errno;
        // Not ours to remove: the name was taken by something else.
        part.committed();
        return errnoError(part.name(), code);
    }
    if (fchown(fd.get(), uid, gid) != 0 || fchmod(fd.get(), 0600) != 0)
        return errnoError(part.name());
    if (auto w = writeFull(fd.get(), inbox::formatHeader(header), part.name()); !w)
        return w.failure();
    Committed result;
    if (auto c = copyDocument(documentFd, fd.get(), header.bytes, stop, result.stopped); !c)
        return c.failure();
    if (result.stopped) return result;
    if (fsync(fd.get()) != 0) return errnoError(part.name());
    if (auto closed = fd.close(part.name()); !closed) return closed.failure();
    // The last moment SIGTERM can still undo the job; from the rename on it is delivered.
    if (stop.arrived()) {
        result.stopped = true;
        return result;
    }
    for (int attempt = 1;; ++attempt) {
        if (renameat2(folderFd, part.name().c_str(), folderFd, name.c_str(), RENAME_NOREPLACE) == 0)
            break;
        if (errno != EEXIST || attempt == kNameTries) return errnoError(name);
        auto another = newToken();
        if (!another) return another.failure();
        name = inbox::entryName(header.job, header.document, *another);
    }
    part.committed();
    result.name = name;
    // The entry exists once this returns; a folder that will not flush cannot undo that.
    (void)fsync(folderFd);
    return result;
}

}  // namespace zr::backend
