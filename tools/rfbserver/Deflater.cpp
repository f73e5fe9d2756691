#include "rfbserver/Deflater.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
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

// Threads that deflate pieces, each on a raw stream of its own primed with
// the piece's dictionary, in the order they were added.
class Deflater::Workers {
 public:
  struct Piece {
    const uint8_t* data = nullptr;
    size_t n = 0;
    // The input's, or ownDictionary's: a vector keeps its bytes where they
    // are when it moves.
    const uint8_t* dictionary = nullptr;
    size_t dictionaryLength = 0;
    std::vector<uint8_t> ownDictionary;
    std::vector<uint8_t> out;
    bool done = false;
    bool failed = false;
  };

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

  // Waits for the pieces being deflated; the others are dropped.
  ~Workers() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    for (std::thread& t : threads_) t.join();
    for (int i = 0; i < count_; ++i) deflateEnd(&streams_[i]);
  }

  uint64_t add(Piece piece) {
    uint64_t id = 0;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      pieces_.push_back(std::move(piece));
      id = firstId_ + pieces_.size() - 1;
    }
    wake_.notify_one();
    return id;
  }

  // The piece, once deflated; the caller reads it until release().
  Piece& await(uint64_t id) {
    std::unique_lock<std::mutex> lock(mutex_);
    Piece& p = pieces_[id - firstId_];
    done_.wait(lock, [&p] { return p.done; });
    return p;
  }

  // Forgets the pieces up to id, the oldest.
  void release(uint64_t id) {
    std::lock_guard<std::mutex> lock(mutex_);
    while (firstId_ <= id) {
      pieces_.pop_front();
      ++firstId_;
    }
  }

 private:
  void run(int i) {
    z_stream& zs = streams_[i];
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      wake_.wait(lock, [this] { return stop_ || nextId_ < firstId_ + pieces_.size(); });
      if (stop_) return;
      // A deque's elements stay where they are while others come and go.
      Piece& p = pieces_[nextId_++ - firstId_];
      lock.unlock();
      bool ok = true;
      try {
        ok = deflateReset(&zs) == Z_OK &&
             (p.dictionaryLength == 0 ||
              deflateSetDictionary(&zs, p.dictionary, static_cast<uInt>(p.dictionaryLength)) == Z_OK);
        if (ok) deflateFlushed(zs, p.data, p.n, p.out);
      } catch (const std::exception&) {
        ok = false;
      }
      lock.lock();
      p.failed = !ok;
      p.done = true;
      done_.notify_all();
    }
  }

  std::unique_ptr<z_stream[]> streams_;  // zlib keeps their addresses: never moved
  const int count_;
  std::vector<std::thread> threads_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable done_;
  std::deque<Piece> pieces_;
  uint64_t firstId_ = 0;  // pieces_.front()'s
  uint64_t nextId_ = 0;   // the next to deflate
  bool stop_ = false;
};

Deflater::Deflater(int level) : level_(level) {
  initRaw(zs_, level_);
}

Deflater::~Deflater() {
  workers_.reset();
  deflateEnd(&zs_);
}

void Deflater::setThreads(int threads) {
  if (!pending_.empty()) throw std::logic_error("deflate threads changed with inputs queued");
  threads = std::max(1, threads);
  if (threads == threads_) return;
  workers_.reset();
  // The history is kept only with threads: it would miss what one thread
  // deflates from now on.
  syncWindow();
  history_.clear();
  threads_ = threads;
}

void Deflater::syncWindow() {
  if (unsynced_ == 0) return;
  // zlib replaces the window with a dictionary of 32 KiB or more, and
  // appends a shorter one to it: either way it ends as the client's.
  const size_t keep = std::min({unsynced_, history_.size(), kWindow});
  if (deflateSetDictionary(&zs_, history_.data() + history_.size() - keep,
                           static_cast<uInt>(keep)) != Z_OK)
    throw std::runtime_error("deflate failed");
  unsynced_ = 0;
}

void Deflater::appendHeaderOnce(std::vector<uint8_t>& out) {
  if (headerSent_) return;
  appendZlibHeader(level_, out);
  headerSent_ = true;
}

void Deflater::remember(const uint8_t* data, size_t n) {
  if (n >= kWindow) {
    history_.assign(data + n - kWindow, data + n);
    return;
  }
  history_.insert(history_.end(), data, data + n);
  // Trimmed now and then, not at every input.
  if (history_.size() >= 2 * kWindow)
    history_.erase(history_.begin(), history_.end() - static_cast<ptrdiff_t>(kWindow));
}

std::vector<uint8_t> Deflater::compress(const uint8_t* data, size_t n) {
  std::vector<uint8_t> out;
  compress(data, n, out);
  return out;
}

size_t Deflater::compress(const uint8_t* data, size_t n, std::vector<uint8_t>& out) {
  if (!pending_.empty()) throw std::logic_error("deflate called with inputs queued");
  if (threads_ > 1 && n >= kParallelMin) {
    queue(data, n);
    return take(out);
  }
  const size_t start = out.size();
  appendHeaderOnce(out);
  syncWindow();
  deflateFlushed(zs_, data, n, out);
  if (threads_ > 1) remember(data, n);
  return out.size() - start;
}

void Deflater::queue(const uint8_t* data, size_t n) {
  if (threads_ < 2) throw std::logic_error("deflate queued with one thread");
  if (!workers_) workers_ = std::make_unique<Workers>(threads_, level_);
  const size_t pieces =
      n >= kParallelMin ? std::min<size_t>(threads_, n / (kParallelMin / 2)) : size_t{1};
  std::vector<uint64_t> ids;
  for (size_t k = 0; k < pieces; ++k) {
    const size_t begin = n / pieces * k;
    const size_t end = k + 1 == pieces ? n : n / pieces * (k + 1);
    Workers::Piece p;
    p.data = data + begin;
    p.n = end - begin;
    if (k == 0) {
      // What came before, as the client's window holds it.
      const size_t keep = std::min(history_.size(), kWindow);
      p.ownDictionary.assign(history_.end() - static_cast<ptrdiff_t>(keep), history_.end());
      p.dictionary = p.ownDictionary.data();
      p.dictionaryLength = keep;
    } else {
      p.dictionary = data + begin - kWindow;
      p.dictionaryLength = kWindow;
    }
    ids.push_back(workers_->add(std::move(p)));
  }
  pending_.push_back(std::move(ids));
  remember(data, n);
  unsynced_ += n;
}

size_t Deflater::take(std::vector<uint8_t>& out) {
  if (pending_.empty()) throw std::logic_error("nothing queued to deflate");
  const std::vector<uint64_t> ids = std::move(pending_.front());
  pending_.pop_front();
  const size_t start = out.size();
  appendHeaderOnce(out);
  bool failed = false;
  for (uint64_t id : ids) {
    Workers::Piece& p = workers_->await(id);
    failed = failed || p.failed;
    out.insert(out.end(), p.out.begin(), p.out.end());
  }
  workers_->release(ids.back());
  if (failed) throw std::runtime_error("deflate failed");
  return out.size() - start;
}

}  // namespace rfbserver
