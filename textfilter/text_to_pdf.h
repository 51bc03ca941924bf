// The filter's work: text read to its end, laid out page by page and written as a PDF. Memory
// stays at one page of text and one read, whatever the length; the caps below bound the time
// and the size of the PDF.
#pragma once

#include <cstddef>
#include <string_view>

#include "common/result.h"
#include "textfilter/text_settings.h"

namespace zr::textfilter {

struct TextLimits {
    std::size_t maxBytes = 0;
    long maxPages = 0;
};

// 64 MiB of text or 10000 pages, whichever comes first: a few minutes of work, a PDF well under
// the 512 MiB a listener takes.
inline constexpr TextLimits kTextLimits{64u << 20, 10000};

// Converts the text of `input` into a PDF on `output` (which should be a scratch file: on a
// failure part of a PDF may stand there). Bytes that are not UTF-8 become U+FFFD. The number of
// pages, or why not: a read or write error, or text beyond `limits`.
Result<long> convertText(int input, int output, const TextSettings& settings,
                         std::string_view title, TextLimits limits = kTextLimits);

}  // namespace zr::textfilter
