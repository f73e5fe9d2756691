#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "rdr/Exceptions.h"
#include "rdr/InStreamV4.h"
#include "rdr/MemInStream.h"
#include "rdr/MemOutStream.h"
#include "rdr/OutStreamV4.h"
#include "rdr/ZlibInStream.h"
#include "support/rdr/ScriptedInStream.h"
#include "support/rdr/Splits.h"

namespace {

using support::Bytes;
using support::ScriptedInStream;

// Screen-like content: runs, a gradient and noise, so the compressed data
// has literals, short and long matches.
Bytes rectPixels(size_t n, uint32_t seed) {
  Bytes b(n);
  uint32_t x = seed * 2654435761u + 1;
  for (size_t i = 0; i < n; ++i) {
    x = x * 1103515245u + 12345u;
    switch ((i / 97 + seed) % 3) {
      case 0:
        b[i] = static_cast<uint8_t>(seed);
        break;
      case 1:
        b[i] = static_cast<uint8_t>(i);
        break;
      default:
        b[i] = static_cast<uint8_t>(x >> 24);
        break;
    }
  }
  return b;
}

// One compressed stream, flushed (Z_SYNC_FLUSH) at the end of every
// rectangle, as a server's encoder writes it.
class Deflater {
 public:
  Deflater() {
    zs_.zalloc = Z_NULL;
    zs_.zfree = Z_NULL;
    zs_.opaque = Z_NULL;
    EXPECT_EQ(Z_OK, deflateInit(&zs_, 6));
  }
  ~Deflater() { deflateEnd(&zs_); }

  Bytes rect(const Bytes& data, int flush = Z_SYNC_FLUSH) {
    Bytes out(deflateBound(&zs_, data.size()) + 64);
    zs_.next_in = const_cast<uint8_t*>(data.data());
    zs_.avail_in = static_cast<uInt>(data.size());
    zs_.next_out = out.data();
    zs_.avail_out = static_cast<uInt>(out.size());
    int rc = deflate(&zs_, flush);
    // Nothing to flush after an earlier flush is no progress, not an error.
    EXPECT_TRUE(rc == Z_OK || rc == Z_STREAM_END || (rc == Z_BUF_ERROR && data.empty()));
    EXPECT_EQ(0u, zs_.avail_in);
    out.resize(out.size() - zs_.avail_out);
    return out;
  }

 private:
  z_stream zs_ = {};
};

// zlib's own inflate over the whole compressed stream in one call.
Bytes inflateOneShot(const Bytes& compressed, size_t outLength) {
  z_stream zs = {};
  EXPECT_EQ(Z_OK, inflateInit(&zs));
  Bytes out(outLength);
  zs.next_in = const_cast<uint8_t*>(compressed.data());
  zs.avail_in = static_cast<uInt>(compressed.size());
  zs.next_out = out.data();
  zs.avail_out = static_cast<uInt>(out.size());
  int rc = inflate(&zs, Z_SYNC_FLUSH);
  EXPECT_TRUE(rc == Z_OK || rc == Z_STREAM_END);
  EXPECT_EQ(0u, zs.avail_out);
  inflateEnd(&zs);
  return out;
}

void append(Bytes& to, const Bytes& from) {
  to.insert(to.end(), from.begin(), from.end());
}

void appendU32(Bytes& to, uint32_t v) {
  to.insert(to.end(), {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)});
}

// Compressed rectangles, and what inflating them as one stream gives.
struct Rects {
  std::vector<size_t> sizes;
  std::vector<Bytes> compressed;
  Bytes inflated;

  explicit Rects(std::vector<size_t> rectSizes) : sizes(std::move(rectSizes)) {
    Deflater deflater;
    Bytes all;
    size_t total = 0;
    for (size_t i = 0; i < sizes.size(); ++i) {
      // Every other rectangle repeats its predecessor, so it decodes only
      // with the dictionary the earlier rectangles built.
      uint32_t seed = static_cast<uint32_t>(i - i % 2);
      compressed.push_back(deflater.rect(rectPixels(sizes[i], seed)));
      append(all, compressed.back());
      total += sizes[i];
    }
    inflated = inflateOneShot(all, total);
  }

  // Given pixels, each rectangle ended with `flush`.
  Rects(const std::vector<Bytes>& pixels, int flush) {
    Deflater deflater;
    for (const Bytes& p : pixels) {
      sizes.push_back(p.size());
      compressed.push_back(deflater.rect(p, flush));
      append(inflated, p);
    }
  }
};

// Decodes rectangles as the Zlib and ZRLE decoders do, resumably: attach,
// read the pixels in units, drain what is left of the compressed data.
// 3.x: each rectangle is a U32 length and that many compressed bytes.
// 4.x: each rectangle is one framed message, attached without a limit.
class RectDecoder {
 public:
  RectDecoder(rdr::InStream& in, rdr::InStreamV4* framed, const std::vector<size_t>& sizes,
              size_t unit, size_t zlibBufSize = 0)
      : in_(in), framed_(framed), sizes_(sizes), unit_(unit), zis_(zlibBufSize) {}

  bool step() {
    while (rect_ < sizes_.size()) {
      if (state_ == 0) {
        if (framed_) {
          framed_->startMsg();
          zis_.setUnderlying(framed_, rdr::ZlibInStream::kNoLimit);
        } else {
          zis_.setUnderlying(&in_, in_.readU32());
        }
        in_.setCheckpoint();
        state_ = 1;
        read_ = 0;
      }
      if (state_ == 1) {
        while (read_ < sizes_[rect_]) {
          size_t n = std::min(unit_, sizes_[rect_] - read_);
          Bytes unit(n);
          zis_.readBytesInto(unit.data(), n);
          zis_.setCheckpoint();
          append(out_, unit);
          read_ += n;
        }
        state_ = 2;
      }
      if (framed_) {
        while (!framed_->atEndOfMsg()) zis_.reset();
        framed_->endMsg();
      } else {
        while (zis_.hasBudget()) zis_.reset();
      }
      state_ = 0;
      ++rect_;
    }
    return true;
  }

  const Bytes& out() const { return out_; }
  const rdr::ZlibInStream& zlib() const { return zis_; }

 private:
  rdr::InStream& in_;
  rdr::InStreamV4* const framed_;
  const std::vector<size_t> sizes_;
  const size_t unit_;
  rdr::ZlibInStream zis_;
  size_t rect_ = 0;
  int state_ = 0;
  size_t read_ = 0;
  Bytes out_;
};

Bytes wire3x(const Rects& rects) {
  Bytes wire;
  for (const Bytes& c : rects.compressed) {
    appendU32(wire, static_cast<uint32_t>(c.size()));
    append(wire, c);
  }
  return wire;
}

Bytes wire4x(const Rects& rects) {
  rdr::MemOutStream sink;
  rdr::OutStreamV4 out(&sink);
  for (const Bytes& c : rects.compressed) {
    out.startMsg();
    // Frame boundaries inside the compressed data.
    for (size_t at = 0; at < c.size(); at += 7) {
      out.writeBytes(c.data() + at, std::min<size_t>(7, c.size() - at));
      if (at % 21 == 14) out.flush();
    }
    out.endMsg(false);
  }
  return Bytes(sink.data(), sink.data() + sink.length());
}

Bytes decode(const Bytes& wire, const std::vector<size_t>& sizes, bool framed,
             const support::Plan& plan, size_t unit, size_t zlibBufSize = 0) {
  ScriptedInStream source;
  rdr::InStreamV4 v4(&source);
  rdr::InStream& in = framed ? static_cast<rdr::InStream&>(v4) : source;
  RectDecoder decoder(in, framed ? &v4 : nullptr, sizes, unit, zlibBufSize);
  EXPECT_TRUE(
      support::feedInChunks(source, wire, plan, [&](rdr::InStream&) { return decoder.step(); }));
  EXPECT_EQ(0u, source.avail()) << "compressed data left unread";
  return decoder.out();
}

TEST(ZlibInStream, RectanglesDecodeAsOneShotInflateAtEverySplit) {
  Rects rects({40, 1, 40, 0, 300, 64});
  for (bool framed : {false, true}) {
    SCOPED_TRACE(framed ? "4.x, framed" : "3.x, budgets");
    Bytes wire = framed ? wire4x(rects) : wire3x(rects);
    auto run = [&](const support::Plan& plan) {
      return decode(wire, rects.sizes, framed, plan, 16);
    };
    EXPECT_EQ(rects.inflated, run({wire.size()}));
    support::expectSameForEverySplit(support::everySplit(wire.size()), run);
  }
}

TEST(ZlibInStream, LargeRectanglesDecodeAsOneShotInflateInRandomArrivals) {
  // 16385 is a ZRLE tile of 32-bit pixels with its sub-encoding byte: it
  // must fit after a checkpoint in the default buffer.
  Rects rects({200000, 16385, 70000, 5, 100000});
  for (bool framed : {false, true}) {
    SCOPED_TRACE(framed ? "4.x, framed" : "3.x, budgets");
    Bytes wire = framed ? wire4x(rects) : wire3x(rects);
    for (size_t unit : {size_t(16385), size_t(1000), size_t(3)}) {
      SCOPED_TRACE("unit " + std::to_string(unit));
      auto run = [&](const support::Plan& plan) {
        return decode(wire, rects.sizes, framed, plan, unit);
      };
      EXPECT_EQ(rects.inflated, run({wire.size()}));
      support::expectSameForEverySplit(support::randomSplits(wire.size(), 3, 11, 5000), run);
    }
  }
}

TEST(ZlibInStream, SmallOutputBufferDecodesTheSame) {
  Rects rects({5000, 300, 9000});
  Bytes wire = wire3x(rects);
  EXPECT_EQ(rects.inflated, decode(wire, rects.sizes, false, {wire.size()}, 64, 100));
  EXPECT_EQ(rects.inflated,
            decode(wire, rects.sizes, false, support::Plan(wire.size(), 1), 64, 100));
}

// Found by fuzzing: when inflate fills the window while the compressed data
// is all consumed, the rest of its output is held inside zlib and needs no
// more input. A server that ends its rectangles with a partial flush (whose
// few bits inflate takes in early) made the stream wait for input that never
// came, and run out of budget.
TEST(ZlibInStream, OutputHeldInsideInflateComesWithoutMoreInput) {
  struct Case {
    std::string pattern;
    size_t size;
    size_t bufSize;
    size_t unit;
  };
  const std::vector<Case> cases = {
      {std::string(1, '\0'), 17030, 0, 1000},
      {std::string(1, '\0'), 17030, 0, 16800},
      {"ab", 5000, 17, 8},
      {"ab", 5000, 17, 17},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.size) + " bytes, buffer " + std::to_string(c.bufSize) +
                 ", unit " + std::to_string(c.unit));
    Bytes pixels(c.size);
    for (size_t i = 0; i < c.size; ++i)
      pixels[i] = static_cast<uint8_t>(c.pattern[i % c.pattern.size()]);
    const Rects rects({pixels}, Z_PARTIAL_FLUSH);
    for (bool framed : {false, true}) {
      SCOPED_TRACE(framed ? "4.x, framed" : "3.x, budgets");
      Bytes wire = framed ? wire4x(rects) : wire3x(rects);
      EXPECT_EQ(rects.inflated,
                decode(wire, rects.sizes, framed, {wire.size()}, c.unit, c.bufSize));
    }
  }
}

TEST(ZlibInStream, TheDictionaryRunsOnAcrossSetUnderlying) {
  Rects rects({500, 500});  // the second repeats the first
  Bytes first = rects.compressed[0], second = rects.compressed[1];
  ASSERT_LT(second.size(), first.size() / 4) << "the second rectangle should be back-references";

  rdr::ZlibInStream zis;
  rdr::MemInStream a(first.data(), first.size());
  zis.setUnderlying(&a, static_cast<uint32_t>(first.size()));
  Bytes out(1000);
  zis.readBytesInto(out.data(), 500);
  rdr::MemInStream b(second.data(), second.size());
  zis.setUnderlying(&b, static_cast<uint32_t>(second.size()));
  zis.readBytesInto(out.data() + 500, 500);
  EXPECT_EQ(rects.inflated, out);
  EXPECT_EQ(1000, zis.pos());

  // A fresh inflater cannot decode the second rectangle alone.
  rdr::ZlibInStream fresh;
  rdr::MemInStream c(second.data(), second.size());
  fresh.setUnderlying(&c, static_cast<uint32_t>(second.size()));
  try {
    fresh.readBytesInto(out.data(), 500);
    ADD_FAILURE() << "no exception";
  } catch (plat::Exception& e) {
    EXPECT_STREQ("ZlibInStream: inflate failed", e.what());
  }
}

TEST(ZlibInStream, ABudgetLimitsWhatInflateIsFed) {
  Deflater deflater;
  Bytes compressed = deflater.rect(rectPixels(2000, 2));
  ASSERT_GT(compressed.size(), 20u);
  rdr::MemInStream source(compressed.data(), compressed.size());
  rdr::ZlibInStream zis;
  zis.setUnderlying(&source, 10);
  Bytes out(2000);
  try {
    zis.readBytesInto(out.data(), out.size());
    ADD_FAILURE() << "no exception";
  } catch (plat::Exception& e) {
    EXPECT_STREQ("ZlibInStream: exceeded bytesIn", e.what());
  }
  EXPECT_EQ(10, source.pos());
  EXPECT_EQ(0u, zis.bytesIn());
  EXPECT_FALSE(zis.hasBudget());
}

// Budgets from the wire are unsigned 32-bit counts: however large, a budget
// only bounds what inflate is fed; it never lets inflate read past the
// source's window. The source here ends exactly at the end of its heap block,
// so a read past it is caught by AddressSanitizer.
TEST(ZlibInStream, HugeBudgetsNeverReadPastTheSource) {
  Deflater deflater;
  Bytes data = rectPixels(3000, 3);
  Bytes compressed = deflater.rect(data);
  const uint32_t n = static_cast<uint32_t>(compressed.size());
  for (uint32_t budget : {0xFFFFFFFFu, 0xFFFFFFFEu, 0x80000000u, 0x80000001u, n, n + 1}) {
    SCOPED_TRACE(budget);
    std::unique_ptr<uint8_t[]> block(new uint8_t[compressed.size()]);
    std::copy(compressed.begin(), compressed.end(), block.get());
    rdr::MemInStream source(block.get(), compressed.size());
    rdr::ZlibInStream zis;
    zis.setUnderlying(&source, budget);
    Bytes out(data.size());
    zis.readBytesInto(out.data(), out.size());
    EXPECT_EQ(data, out);
    EXPECT_EQ(static_cast<int64_t>(n), source.pos());
    EXPECT_EQ(budget - n, zis.bytesIn());
    EXPECT_FALSE(zis.unlimited());
    // More output needs more input than the source has: its end (or the
    // budget's), not a read beyond it.
    if (budget == n) {
      EXPECT_THROW(zis.readU8(), plat::Exception);
    } else {
      EXPECT_THROW(zis.readU8(), rdr::EndOfStream);
    }
    EXPECT_EQ(static_cast<int64_t>(n), source.pos());
  }
}

TEST(ZlibInStream, BadDataAndMisuseGiveClearErrors) {
  Deflater deflater;
  Bytes good = deflater.rect(rectPixels(100, 4));
  Bytes corrupt = good;
  corrupt[0] ^= 0xFF;  // the zlib header
  Deflater finisher;
  Bytes finished = finisher.rect(rectPixels(100, 4), Z_FINISH);
  finished.push_back(0);  // input after the end of the compressed stream

  struct Case {
    const char* name;
    Bytes compressed;
    size_t read;
    const char* error;
  } cases[] = {
      {"corrupt data", corrupt, 1, "ZlibInStream: inflate failed"},
      {"stream end", finished, 101, "ZlibInStream: inflate failed"},
      {"zero budget", {}, 1, "ZlibInStream: exceeded bytesIn"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    rdr::MemInStream source(c.compressed.data(), c.compressed.size());
    rdr::ZlibInStream zis;
    zis.setUnderlying(&source, static_cast<uint32_t>(c.compressed.size()));
    Bytes out(c.read);
    try {
      zis.readBytesInto(out.data(), out.size());
      ADD_FAILURE() << "no exception";
    } catch (plat::Exception& e) {
      EXPECT_STREQ(c.error, e.what());
    }
  }

  rdr::ZlibInStream unattached;
  try {
    unattached.readU8();
    ADD_FAILURE() << "no exception";
  } catch (plat::Exception& e) {
    EXPECT_STREQ("ZlibInStream overrun: no underlying stream", e.what());
  }
}

TEST(ZlibInStream, ShortInputRewindsToTheCheckpointAndResetWaits) {
  Deflater deflater;
  Bytes data = rectPixels(1000, 5);
  Bytes compressed = deflater.rect(data);
  ScriptedInStream source;
  rdr::ZlibInStream zis;
  zis.setUnderlying(&source, static_cast<uint32_t>(compressed.size()));
  EXPECT_THROW(zis.reset(), rdr::BlockException);
  EXPECT_FALSE(zis.check(false, 1));

  source.arrive(compressed.data(), compressed.size() / 2);
  Bytes out(data.size());
  zis.readBytesInto(out.data(), 10);
  zis.setCheckpoint();
  EXPECT_THROW(zis.readBytesInto(out.data() + 10, data.size() - 10), rdr::BlockException);
  EXPECT_EQ(10, zis.pos()) << "back at the checkpoint";
  EXPECT_EQ(0u, source.avail()) << "compressed input is consumed as it is inflated";
  source.arrive(compressed.data() + compressed.size() / 2,
                compressed.size() - compressed.size() / 2);
  zis.readBytesInto(out.data() + 10, data.size() - 10);
  EXPECT_EQ(data, out);
  EXPECT_EQ(1000, zis.pos());
}

TEST(ZlibInStream, DefaultBufferHoldsAZrleTileAfterACheckpoint) {
  rdr::ZlibInStream zis;
  EXPECT_EQ(16800u, zis.bufSize());
  Deflater deflater;
  Bytes data = rectPixels(3 * 16385 + 1, 6);
  Bytes compressed = deflater.rect(data);
  rdr::MemInStream source(compressed.data(), compressed.size());
  zis.setUnderlying(&source, rdr::ZlibInStream::kNoLimit);
  EXPECT_TRUE(zis.unlimited());
  zis.readU8();  // tiles start part-way into the buffer
  for (int tile = 0; tile < 3; ++tile) {
    zis.setCheckpoint();
    ASSERT_TRUE(zis.check(false, 16385));
    EXPECT_GE(zis.avail(), 16385u);
    zis.skip(16385);
  }
  EXPECT_EQ(3 * 16385 + 1, zis.pos());
}

}  // namespace

namespace {

// An endless compressed stream from one block of memory: the zlib header,
// then the same stored (uncompressed) block of 65535 bytes for ever, so an
// inflating stream can be pushed past 2^31 bytes of output cheaply. It keeps
// nothing for a rewind.
class EndlessStoredBlocks : public rdr::InStream {
 public:
  EndlessStoredBlocks() : block_(5 + 65535, 0xCD) {
    block_[0] = 0x00;  // not final, stored; the rest of the byte is padding
    block_[1] = 0xFF;  // LEN 65535, then NLEN
    block_[2] = 0xFF;
    block_[3] = 0x00;
    block_[4] = 0x00;
    cursor_ = checkpoint_ = header_;
    end_ = header_ + sizeof(header_);
    rewindable_ = false;
  }
  int64_t pos() const override { return 0; }

 protected:
  bool overrun(size_t) override {
    if (cursor_ == end_) {
      cursor_ = checkpoint_ = block_.data();
      end_ = cursor_ + block_.size();
    }
    return true;
  }

 private:
  const uint8_t header_[2] = {0x78, 0x01};
  Bytes block_;
};

TEST(ZlibInStream, PositionsRunPast2To31Bytes) {
  EndlessStoredBlocks source;
  rdr::ZlibInStream zis(1 << 20);
  zis.setUnderlying(&source, rdr::ZlibInStream::kNoLimit);
  const int64_t target = (int64_t(1) << 31) + 4321;
  while (zis.pos() < target) {
    int64_t left = target - zis.pos();
    zis.skip(static_cast<size_t>(std::min<int64_t>(left, 1 << 19)));
    zis.setCheckpoint();
  }
  EXPECT_EQ(target, zis.pos());
  EXPECT_EQ(target, zis.checkpointPos());
  EXPECT_EQ(0xCD, zis.readU8());
}

}  // namespace
