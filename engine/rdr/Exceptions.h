// The byte streams' exceptions. Each is a plat::Exception value with a fixed
// text, thrown by value and caught by reference.
//
// BlockException is the resumable-parsing signal: a waiting read that runs
// out of input throws it after the stream has gone back to its checkpoint, and
// the step that read catches it and reports no progress (see InStream.h).
#ifndef RDR_EXCEPTIONS_H
#define RDR_EXCEPTIONS_H

#include "plat/Exception.h"

namespace rdr {

// No input can be had now; thrown after the stream is rewound.
class BlockException : public plat::Exception {
 public:
  BlockException() : plat::Exception("Reading from InStream would block") {}
};

// The data has ended for good (a memory block's end, a closed source).
class EndOfStream : public plat::Exception {
 public:
  EndOfStream() : plat::Exception("End of stream") {}
};

// A counted string is longer than the caller allows; its length is consumed.
class StringTooLongException : public plat::Exception {
 public:
  StringTooLongException() : plat::Exception("String exceeds maximum length") {}
};

// A read ran past the end of a framed message.
class EndOfMsg : public plat::Exception {
 public:
  EndOfMsg() : plat::Exception("End of message") {}
};

// A framed stream was used out of order; the text says how.
class FrameException : public plat::Exception {
 public:
  explicit FrameException(const char* text) : plat::Exception(text) {}
};

// A bounded memory output stream cannot take the next item.
class OutStreamFull : public plat::Exception {
 public:
  OutStreamFull() : plat::Exception("OutStream full") {}
};

class Base64DecodeException : public plat::Exception {
 public:
  Base64DecodeException() : plat::Exception("Illegal character in Base-64 encoded string") {}
};

// A state machine ran a state that has no function.
class NullStateException : public plat::Exception {
 public:
  NullStateException() : plat::Exception("Null state function called") {}
};

}  // namespace rdr

#endif  // RDR_EXCEPTIONS_H
