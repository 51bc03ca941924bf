// The listener's answers for a job it has taken: the receipt byte on a TCP connection, once the
// job is committed to the spool or refused for good, and the receipt line of the log.
#pragma once

#include <cstdint>
#include <string>

#include "common/result.h"

namespace zr::listener {

// Writes the receipt byte without waiting and without raising SIGPIPE; an error when it did not
// leave (the peer has gone away, which a sender that does not wait for it may well have).
Status sendReceipt(int fd);

// "작업 받음 <length> 바이트 · 이름=<title, or (없음)> → <spooled file>"
std::string receiptLine(std::int64_t length, const std::string& title,
                        const std::string& spooledName);

}  // namespace zr::listener
