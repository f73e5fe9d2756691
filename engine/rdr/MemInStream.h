// rdr::MemInStream: an input stream over a block of memory. Reading past the
// block's end throws EndOfStream. The block must outlive the stream; it is
// freed (delete[]) by the stream only when deleteWhenDone is set.
#ifndef RDR_MEMINSTREAM_H
#define RDR_MEMINSTREAM_H

#include "rdr/InStream.h"

namespace rdr {

class MemInStream : public InStream {
 public:
  MemInStream(const void* data, size_t length, bool deleteWhenDone = false);
  ~MemInStream() override;

  int64_t pos() const override { return cursor_ - start_; }

 protected:
  // Always throws EndOfStream.
  bool overrun(size_t itemSize) override;

 private:
  const uint8_t* const start_;
  const bool deleteWhenDone_;
};

}  // namespace rdr

#endif  // RDR_MEMINSTREAM_H
