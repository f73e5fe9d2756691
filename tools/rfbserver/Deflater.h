// One zlib deflate stream that lasts for a whole connection, as the Zlib and
// ZRLE encodings (and JRLE's ZRLE segments, separately) require: each call
// compresses one rectangle's bytes and ends with a sync flush, so the client
// can inflate them at once while the dictionary carries on into the next
// rectangle. The stream is never finished. Used by one thread.
//
// With more than one thread, a large input is cut into pieces deflated at
// once, each on its own stream primed with the 32 KiB before it, and the
// pieces' flushed blocks follow each other in order: the client inflates
// the same bytes from one stream, a whole-screen change costs a fraction of
// the time, and the compression is nearly the same. The stream is raw
// deflate behind a zlib header written here, since zlib lets a dictionary
// be set mid-stream only on a raw stream; with one thread the bytes are
// those of a plain zlib stream.
#ifndef RFBSERVER_DEFLATER_H
#define RFBSERVER_DEFLATER_H

#include <zlib.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace rfbserver {

class Deflater {
 public:
  explicit Deflater(int level = Z_DEFAULT_COMPRESSION);
  ~Deflater();
  Deflater(const Deflater&) = delete;
  Deflater& operator=(const Deflater&) = delete;

  // Threads used at once for a large input (the caller's included); 1, the
  // default, deflates everything on the caller's thread. The other threads
  // start at the first input large enough to share.
  void setThreads(int threads);

  // Inputs shorter than this stay on one thread: each piece is at least
  // half of it, and a piece's dictionary lies inside the input.
  static constexpr size_t kParallelMin = 128 * 1024;

  // The compressed form of n bytes, ending at a sync-flush point.
  std::vector<uint8_t> compress(const uint8_t* data, size_t n);
  std::vector<uint8_t> compress(const std::vector<uint8_t>& data) {
    return compress(data.data(), data.size());
  }
  // The same appended to out; returns its length.
  size_t compress(const uint8_t* data, size_t n, std::vector<uint8_t>& out);

 private:
  class Workers;
  void compressPieces(const uint8_t* data, size_t n, int pieces, std::vector<uint8_t>& out);

  const int level_;
  z_stream zs_{};  // raw deflate
  bool headerSent_ = false;
  int threads_ = 1;
  std::unique_ptr<Workers> workers_;
};

}  // namespace rfbserver

#endif  // RFBSERVER_DEFLATER_H
