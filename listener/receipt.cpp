/*
 * Confirms a taken job in two ways: one byte sent back to the sender, and a line of text for the
 * log.
 */
#include "listener/receipt.h"

#include <sys/socket.h>

#include <cerrno>

#include "common/delivery.h"

namespace zr::listener {

Status sendReceipt(int fd) {
    ssize_t n;
    do n = send(fd, &zr::kReceiptByte, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
    while (n < 0 && errno == EINTR);
    if (n == 1) return {};
    // A send that returns 0 sets no errno, so EPIPE is reported instead.
    return errnoError("receipt", n < 0 ? errno : EPIPE);
}

std::string receiptLine(std::int64_t length, const std::string& title,
                        const std::string& spooledName) {
    return "작업 받음 " + std::to_string(length) +
           " 바이트 · 이름=" + (title.empty() ? std::string("(없음)") : title) + " → " +
           spooledName;
}

}  // namespace zr::listener
