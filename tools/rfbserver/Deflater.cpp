#include "rfbserver/Deflater.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace rfbserver {

namespace {

constexpr int kWindowBits = 15;
constexpr size_t kWindow = size_t{1} << kWindowBits;
constexpr int kMemLevel = 8;  // deflateInit's own

static_assert(Deflater::kParallelMin / 2 >= kWindow, "a piece's dictionary lies in the input");

void initRaw(z_stream& zs, int level) {
  if (deflateInit2(&zs, level, Z_DEFLATED, -kWindowBits, kMemLevel, Z_DEFAULT_STRATEGY) != Z_OK)
    throw std::runtime_error("deflateInit failed");
}

// The two bytes zlib itself puts before a stream at this level (no
// dictionary), so that the raw stream reads as a zlib one.
void appendZlibHeader(int level, std::vector<uint8_t>& out) {
  if (level == Z_DEFAULT_COMPRESSION) level = 6;
  const unsigned levelFlags = level < 2 ? 0 : level < 6 ? 1 : level == 6 ? 2 : 3;
  unsigned header = ((Z_DEFLATED + ((kWindowBits - 8) << 4)) << 8) | (levelFlags << 6);
  header += 31 - header % 31;
  out.push_back(static_cast<uint8_t>(header >> 8));
  out.push_back(static_cast<uint8_t>(header));
}

// Deflates n bytes on zs up to a sync-flush point, appended to out.
void deflateFlushed(z_stream& zs, const uint8_t* data, size_t n, std::vector<uint8_t>& out) {
  zs.next_in = const_cast<Bytef*>(data);
  // zlib counts in uInt; feed huge inputs in pieces.
  size_t left = n;
  do {
    uInt take = left > 0x40000000 ? 0x40000000 : static_cast<uInt>(left);
    zs.avail_in = take;
    left -= take;
    int flush = left == 0 ? Z_SYNC_FLUSH : Z_NO_FLUSH;
    do {
      // Room for all of it at once as a rule (the bound, plus the flush's
      // marker), straight into out.
      const size_t room = std::max<size_t>(deflateBound(&zs, zs.avail_in) + 16, 16384);
      const size_t at = out.size();
      out.resize(at + room);
      zs.next_out = out.data() + at;
      zs.avail_out = static_cast<uInt>(room);
      int rc = deflate(&zs, flush);
      out.resize(at + (room - zs.avail_out));
      if (rc != Z_OK && rc != Z_BUF_ERROR) throw std::runtime_error("deflate failed");
    } while (zs.avail_out == 0 || zs.avail_in > 0);
  } while (left > 0);
}

}  // namespace

// Threads that deflate the pieces after the first of one input, each on a
// raw stream of its own, while the caller deflates the first.
class Deflater::Workers {
 public:
  Workers(int count, int level) : streams_(new z_stream[count]()), count_(count) {
    for (int i = 0; i < count_; ++i) {
      try {
        initRaw(streams_[i], level);
      } catch (...) {
        while (i-- > 0) deflateEnd(&streams_[i]);
        throw;
      }
    }
    for (int i = 0; i < count_; ++i) threads_.emplace_back([this, i] { run(i); });
  }

  ~Workers() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    for (std::thread& t : threads_) t.join();
    for (int i = 0; i < count_; ++i) deflateEnd(&streams_[i]);
  }

  // Starts pieces 1.. of data, piece k being [bounds[k], bounds[k + 1]).
  void start(const uint8_t* data, const std::vector<size_t>& bounds) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      data_ = data;
      bounds_ = bounds;
      if (outs_.size() < bounds.size() - 1) outs_.resize(bounds.size() - 1);
      next_ = 1;
      left_ = bounds.size() - 2;
      failed_ = false;
    }
    wake_.notify_all();
  }

  // Waits for the pieces started; appends them in order to out unless out
  // is null. Throws when one failed.
  void finish(std::vector<uint8_t>* out) {
    std::unique_lock<std::mutex> lock(mutex_);
    done_.wait(lock, [this] { return left_ == 0; });
    if (failed_) throw std::runtime_error("deflate failed");
    if (out == nullptr) return;
    for (size_t k = 1; k + 1 < bounds_.size(); ++k)
      out->insert(out->end(), outs_[k].begin(), outs_[k].end());
  }

 private:
  void run(int i) {
    z_stream& zs = streams_[i];
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      wake_.wait(lock, [this] { return stop_ || next_ + 1 < bounds_.size(); });
      if (stop_) return;
      const size_t k = next_++;
      const uint8_t* begin = data_ + bounds_[k];
      const size_t n = bounds_[k + 1] - bounds_[k];
      std::vector<uint8_t>& out = outs_[k];
      lock.unlock();
      bool ok = true;
      try {
        out.clear();
        // Primed with what precedes the piece, as the client's window
        // holds it when it gets there.
        ok = deflateReset(&zs) == Z_OK &&
             deflateSetDictionary(&zs, begin - kWindow, static_cast<uInt>(kWindow)) == Z_OK;
        if (ok) deflateFlushed(zs, begin, n, out);
      } catch (const std::exception&) {
        ok = false;
      }
      lock.lock();
      failed_ = failed_ || !ok;
      if (--left_ == 0) done_.notify_one();
    }
  }

  std::unique_ptr<z_stream[]> streams_;  // zlib keeps their addresses: never moved
  const int count_;
  std::vector<std::thread> threads_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable done_;
  const uint8_t* data_ = nullptr;
  std::vector<size_t> bounds_;
  size_t next_ = 0;  // the next piece to take
  size_t left_ = 0;  // pieces not yet done
  bool failed_ = false;
  bool stop_ = false;
  std::vector<std::vector<uint8_t>> outs_;  // by piece; kept for their room
};

Deflater::Deflater(int level) : level_(level) {
  initRaw(zs_, level_);
}

Deflater::~Deflater() {
  workers_.reset();
  deflateEnd(&zs_);
}

void Deflater::setThreads(int threads) {
  threads = std::max(1, threads);
  if (threads != threads_) workers_.reset();
  threads_ = threads;
}

std::vector<uint8_t> Deflater::compress(const uint8_t* data, size_t n) {
  std::vector<uint8_t> out;
  compress(data, n, out);
  return out;
}

size_t Deflater::compress(const uint8_t* data, size_t n, std::vector<uint8_t>& out) {
  const size_t start = out.size();
  if (!headerSent_) {
    appendZlibHeader(level_, out);
    headerSent_ = true;
  }
  const size_t pieces = threads_ > 1 && n >= kParallelMin
                            ? std::min<size_t>(threads_, n / (kParallelMin / 2))
                            : 1;
  if (pieces > 1)
    compressPieces(data, n, static_cast<int>(pieces), out);
  else
    deflateFlushed(zs_, data, n, out);
  return out.size() - start;
}

void Deflater::compressPieces(const uint8_t* data, size_t n, int pieces,
                              std::vector<uint8_t>& out) {
  if (!workers_) workers_ = std::make_unique<Workers>(threads_ - 1, level_);
  std::vector<size_t> bounds(pieces + 1);
  for (int k = 0; k <= pieces; ++k) bounds[k] = n / pieces * k;
  bounds[pieces] = n;
  workers_->start(data, bounds);
  try {
    deflateFlushed(zs_, data, bounds[1], out);
  } catch (...) {
    workers_->finish(nullptr);  // they read data: it must outlive them
    throw;
  }
  workers_->finish(&out);
  // The connection's stream carries on as if it had deflated everything:
  // its window is the input's last 32 KiB.
  if (deflateSetDictionary(&zs_, data + n - kWindow, static_cast<uInt>(kWindow)) != Z_OK)
    throw std::runtime_error("deflate failed");
}

}  // namespace rfbserver
