/*
 * Shapes outgoing bytes over an inner sink. splitInto sets a cycle of piece sizes and closeAfter a
 * byte budget. write cuts each write into pieces and sends each through writePiece, which enforces
 * the budget.
 */
#include "rfbserver/ShapingSink.h"

#include <algorithm>

namespace rfbserver {

void ShapingSink::splitInto(std::vector<size_t> sizes, std::function<void()> betweenPieces) {
  // A 0 becomes 1 so pieceLeft_ is never 0 inside write and the loop always advances.
  for (size_t& s : sizes) s = std::max<size_t>(s, 1);
  sizes_ = std::move(sizes);
  between_ = std::move(betweenPieces);
  sizeIndex_ = 0;
  pieceLeft_ = sizes_.empty() ? 0 : sizes_[0];
}

void ShapingSink::closeAfter(uint64_t n) {
  // The limit counts from the bytes already sent.
  limit_ = sent_ + n;
}

void ShapingSink::close() {
  if (closed_) return;
  closed_ = true;
  inner_->close();
}

void ShapingSink::writePiece(const uint8_t* data, size_t n) {
  // >= means that exactly reaching the limit also closes: with 10 bytes left and a 10-byte piece,
  // all 10 go out, then the sink closes and throws.
  if (limit_ && sent_ + n >= *limit_) {
    size_t allowed = static_cast<size_t>(*limit_ - sent_);
    if (allowed > 0) inner_->write(data, allowed);
    sent_ += allowed;
    inner_->flush();
    close();
    throw ConnectionClosed("closed after the chosen number of bytes");
  }
  inner_->write(data, n);
  sent_ += n;
}

void ShapingSink::write(const uint8_t* data, size_t n) {
  if (closed_) throw ConnectionClosed("write after close");
  if (sizes_.empty()) {
    writePiece(data, n);
    return;
  }
  while (n > 0) {
    size_t take = std::min(n, pieceLeft_);
    writePiece(data, take);
    inner_->flush();
    data += take;
    n -= take;
    pieceLeft_ -= take;
    if (pieceLeft_ == 0) {
      // Sizes {1,3} with a 6-byte write give pieces 1, 3, 1, 1, and the next write finishes the
      // remaining 2 bytes of that 3-byte piece.
      sizeIndex_ = (sizeIndex_ + 1) % sizes_.size();
      pieceLeft_ = sizes_[sizeIndex_];
      if (n > 0 && between_) between_();
    }
  }
}

}  // namespace rfbserver
