// Whether a document that CUPS's filters handed over is whole: it is not empty, begins with
// "%PDF", and has "%%EOF" within its last kTailBytes bytes, as every PDF that pdftopdf writes
// does. A filter that was killed or ran out of memory leaves a document that fails one of
// these; fed the document in pieces, the check holds only its first and last bytes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/result.h"

namespace zr::backend {

// How far from the end "%%EOF" may stand: writers put a line end, or a few blanks, after it.
inline constexpr std::size_t kTailBytes = 1024;

class DocumentCheck {
  public:
    void add(std::string_view piece);
    std::int64_t bytes() const { return bytes_; }
    // Success, or why the document is not whole, in words for the job's state.
    Status verdict() const;

  private:
    std::int64_t bytes_ = 0;
    std::string head_;  // the first 4 bytes
    std::string tail_;  // the last kTailBytes bytes
};

}  // namespace zr::backend
