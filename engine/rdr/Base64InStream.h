// rdr::Base64InStream: decodes Base64 text read from another input stream.
// The standard alphabet ('A'-'Z', 'a'-'z', '0'-'9', '+', '/') with '='
// padding; in URL-safe mode '-' and '_' are accepted for '+' and '/' too.
// Any other byte, white space included, a pad in a group's first two places
// or a group cut off by the end of the source throws Base64DecodeException.
// The text ends at the first pad character or at the end of the source;
// after that reads throw EndOfStream without touching the source again.
//
// Decoded characters are committed (the source's setCheckpoint) whenever a
// fill produced bytes. The source is not owned and must outlive this stream.
// Owned by one thread; nothing is locked.
#ifndef RDR_BASE64INSTREAM_H
#define RDR_BASE64INSTREAM_H

#include "rdr/BufferedInStream.h"

namespace rdr {

class Base64InStream : public BufferedInStream {
 public:
  // Sets the source's checkpoint. A bufSize of 0 means BufferedInStream's
  // default.
  Base64InStream(InStream& source, bool urlSafe, size_t bufSize = 0);

 protected:
  size_t fillBuffer(uint8_t* dest, size_t maxLength) override;

 private:
  // Decodes one group of 4 characters into bytes[]; returns their number.
  size_t decodeGroup(const uint8_t* chars, uint8_t bytes[3]);

  InStream& source_;
  const bool urlSafe_;
  uint8_t pending_[3] = {};
  size_t pendingCount_ = 0;
  bool ended_ = false;
};

}  // namespace rdr

#endif  // RDR_BASE64INSTREAM_H
