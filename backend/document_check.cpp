/*
 * Judges a document fed in pieces of any size. Each piece updates a byte count, the opening bytes
 * and a sliding tail, and the verdict is drawn from these three once the last piece is in.
 */
#include "backend/document_check.h"

#include <algorithm>

namespace zr::backend {
namespace {

constexpr std::string_view kSignature = "%PDF";
constexpr std::string_view kEndMark = "%%EOF";

}  // namespace

void DocumentCheck::add(std::string_view piece) {
    bytes_ += static_cast<std::int64_t>(piece.size());
    // The signature may be spread over pieces: after "%P", only two more bytes are taken from the
    // next one.
    if (head_.size() < kSignature.size())
        head_.append(piece.substr(0, kSignature.size() - head_.size()));
    if (piece.size() >= kTailBytes) {
        tail_.assign(piece.substr(piece.size() - kTailBytes));
        return;
    }
    tail_.append(piece);
    // Joining before trimming keeps an end mark that straddles two pieces. With 1000 bytes held
    // and 100 added, the oldest 76 go.
    if (tail_.size() > kTailBytes) tail_.erase(0, tail_.size() - kTailBytes);
}

Status DocumentCheck::verdict() const {
    if (bytes_ == 0)
        return Error{
            "the document is empty: the filter before zr-pdf made nothing (it may have "
            "been killed or run out of memory)"};
    if (head_ != kSignature)
        return Error{"the document does not begin with %PDF (" + std::to_string(bytes_) +
                     " bytes): it is not the PDF the queue's filters make"};
    if (tail_.find(kEndMark) == std::string::npos)
        return Error{"the document is cut off: " + std::to_string(bytes_) +
                     " bytes with no %%EOF at their end (the filter before zr-pdf may have been "
                     "killed or run out of memory)"};
    return {};
}

}  // namespace zr::backend
