// The formal verb ending as the Hangul model misreads it. Pure function over a
// line's text; no engine here.
#pragma once

#include <string>
#include <string_view>

namespace zr::ocr {

// `text` with each syllable that ends in ㅁ right before "니다" or "니까"
// written with ㅂ, as the formal ending is spelt ("갖춥니다", "큽니다"): the
// model takes the one small final for the other, and no word ends a syllable
// in ㅁ there, since a stem ending in a consonant takes "습니다" instead. Any
// other text as it is.
std::string withFormalEndings(std::string_view text);

}  // namespace zr::ocr
