// What the listener and the print backend agree on beyond the job's bytes.
#pragma once

#include <cstdint>

namespace zr {

// The listener binds the first free port of this range on 127.0.0.1 and names it
// in its port file, where the backend reads it for each job.
inline constexpr std::uint16_t kPortLow = 9631;
inline constexpr std::uint16_t kPortHigh = 9640;

// The largest job a listener keeps; the backend does not send a larger one.
inline constexpr std::int64_t kMaxJobBytes = 536870912;

// Sent by the listener on a job's connection, once, after the job is committed to
// the spool or refused for good, just before it closes the connection. A backend
// that waits for it knows the job is not lost; the stock socket backend reads it
// as back-channel data and ignores it.
inline constexpr char kReceiptByte = '\x06';

}  // namespace zr
