// What the listener and the print backend agree on beyond the job's bytes.
#pragma once

namespace zr {

// Sent by the listener on a job's connection, once, after the job is committed to
// the spool or refused for good, just before it closes the connection. A backend
// that waits for it knows the job is not lost; the stock socket backend reads it
// as back-channel data and ignores it.
inline constexpr char kReceiptByte = '\x06';

}  // namespace zr
