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
// the time, and the compression is nearly the same. Inputs can also be
// queued, so that the caller prepares the next while the threads deflate.
// The stream is raw deflate behind a zlib header written here, since zlib
// lets a dictionary be set mid-stream only on a raw stream; with one thread
// the bytes are those of a plain zlib stream.
#ifndef RFBSERVER_DEFLATER_H
#define RFBSERVER_DEFLATER_H

#include <zlib.h>

#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

namespace rfbserver {

class Deflater {
 public:
  explicit Deflater(int level = Z_DEFAULT_COMPRESSION);
  // Waits for the pieces being deflated (they read the callers' inputs).
  ~Deflater();
  Deflater(const Deflater&) = delete;
  Deflater& operator=(const Deflater&) = delete;

  // Threads that deflate large and queued inputs; 1, the default, deflates
  // everything on the caller's thread. They start at the first input they
  // take. Throws std::logic_error while inputs are queued.
  void setThreads(int threads);
  int threads() const { return threads_; }

  // Inputs shorter than this are not cut: each piece is at least half of it,
  // so a piece's dictionary lies inside the input.
  static constexpr size_t kParallelMin = 128 * 1024;

  // The compressed form of n bytes, ending at a sync-flush point. Throws
  // std::logic_error while inputs are queued.
  std::vector<uint8_t> compress(const uint8_t* data, size_t n);
  std::vector<uint8_t> compress(const std::vector<uint8_t>& data) {
    return compress(data.data(), data.size());
  }
  // The same appended to out; returns its length.
  size_t compress(const uint8_t* data, size_t n, std::vector<uint8_t>& out);

  // With more than one thread: queue() hands n bytes to the threads and
  // returns at once; they must stay unchanged until their take(). take()
  // appends the compressed form of the oldest input queued to out, once it
  // is ready, and returns its length. The stream is as compress() would
  // have made it of the same inputs in the same order. queue() throws
  // std::logic_error with one thread, take() with nothing queued.
  void queue(const uint8_t* data, size_t n);
  size_t take(std::vector<uint8_t>& out);
  size_t queued() const { return pending_.size(); }

 private:
  class Workers;
  void appendHeaderOnce(std::vector<uint8_t>& out);
  // Brings zs_'s window up to the history when inputs went to the threads.
  void syncWindow();
  // Keeps the stream's last input (at least its last 32 KiB) for the next
  // piece's dictionary.
  void remember(const uint8_t* data, size_t n);

  const int level_;
  z_stream zs_{};  // raw deflate
  bool headerSent_ = false;
  // The input zs_'s window lacks: what went to the threads since it was
  // last brought up to date.
  size_t unsynced_ = 0;
  int threads_ = 1;
  std::vector<uint8_t> history_;  // with more than one thread
  std::deque<std::vector<uint64_t>> pending_;  // each queued input's pieces
  std::unique_ptr<Workers> workers_;
};

}  // namespace rfbserver

#endif  // RFBSERVER_DEFLATER_H
