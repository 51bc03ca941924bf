// UTF-8 that arrives in pieces (reads of a file or a pipe): a character cut in two at the end of
// one piece is decoded whole with the next.
#pragma once

#include <string>
#include <string_view>

namespace zr::textfilter {

// How many bytes at the start of `bytes` can be decoded now: all of them, less a trailing
// beginning of a character whose remaining bytes may still come.
std::size_t decodableLength(std::string_view bytes);

class Utf8Pieces {
  public:
    // The characters of `piece` after what was held back from the one before; bytes that start
    // no whole character come out as U+FFFD, one each.
    std::u32string decode(std::string_view piece);
    // The end of the input: held-back bytes, which will never be whole now, as U+FFFD.
    std::u32string finish();

  private:
    std::string held_;
};

}  // namespace zr::textfilter
