/*
 * Interprets the operation string over a stream. step() walks the bytes from the current unit's
 * start, and runOp() performs one read and folds what it returns into sum_. unitStart_ moves past
 * a checkpoint, or a committing target operation, only once that operation has run. A later call
 * of step() therefore repeats only the unfinished unit. run() and drain() hand their loop to
 * Arrivals.
 */
#include "common/ReadScript.h"

#include <memory>

#include "common/FuzzCheck.h"

namespace fuzz {

namespace {

const size_t kSizes[16] = {0, 1, 2, 3, 4, 5, 7, 8, 15, 16, 17, 64, 255, 1024, 4096, 16384};
// Item shapes: the low two bits of k pick the item size, the high two bits the count. So k = 5
// asks for up to 7 items of 2 bytes.
const size_t kItemSizes[4] = {1, 2, 3, 4};
const size_t kItemCounts[4] = {1, 7, 100, 5000};

enum Kind {
  kCheckpoint,
  kU8,
  kU16,
  kU32,
  kBytes,
  kBytesInto,
  kSkip,
  kItems,
  kItemsWait,
  kCheck,
  kString,
  kRewind,
  kReposition,
  kTarget
};

}  // namespace

void ReadScript::touch(const uint8_t* p, size_t n) {
  for (size_t i = 0; i < n; ++i) sum_ = sum_ * 31 + p[i];
}

bool ReadScript::runOp(rdr::InStream& in, uint8_t b) {
  const int kind = b & 15;
  const int k = b >> 4;
  const size_t size = kSizes[k];
  // beforeRead_ runs before every stream operation, but not before checkpoints or target
  // operations.
  if (kind != kCheckpoint && kind < kTarget && beforeRead_) beforeRead_();
  switch (kind) {
    case kCheckpoint:
      in.setCheckpoint();
      return true;
    case kU8:
      sum_ += in.readU8();
      return true;
    case kU16:
      sum_ += in.readU16();
      return true;
    case kU32:
      sum_ += in.readU32();
      return true;
    case kBytes: {
      scratch_.resize(size);
      // The returned pointer may lie in the stream's own buffer rather than scratch_, so it is the
      // one that gets read.
      const uint8_t* p = in.readBytes(scratch_.data(), size);
      touch(p, size);
      return true;
    }
    case kBytesInto:
      scratch_.resize(size);
      in.readBytesInto(scratch_.data(), size);
      touch(scratch_.data(), size);
      return true;
    case kSkip:
      in.skip(size);
      return true;
    case kItems:
    case kItemsWait: {
      const size_t itemSize = kItemSizes[k & 3];
      const size_t wanted = kItemCounts[k >> 2];
      size_t n = wanted;
      scratch_.resize(itemSize);
      const uint8_t* p = kind == kItems ? in.readItems(scratch_.data(), itemSize, &n)
                                        : in.readItemsWait(scratch_.data(), itemSize, &n);
      if (p == nullptr) {
        // Only the non-waiting read may return null.
        FUZZ_CHECK(kind == kItems);
        return false;
      }
      // A read that returns data hands out at least one item and no more than were asked for.
      FUZZ_CHECK(n >= 1 && n <= wanted);
      touch(p, n * itemSize);
      return true;
    }
    case kCheck:
      if (size == 0) return true;
      if (!in.check(false, size)) return false;
      FUZZ_CHECK(in.avail() >= 1);
      // Reads everything available, which may be more than size bytes.
      touch(in.cursor(), in.avail());
      return true;
    case kString: {
      std::unique_ptr<char[]> text(in.readString(static_cast<uint32_t>(size)));
      for (const char* c = text.get(); *c != '\0'; ++c) sum_ += static_cast<uint8_t>(*c);
      return true;
    }
    case kRewind:
      if (in.isRewindable()) in.rewind();
      return true;
    case kReposition:
      // Moves to size bytes past the checkpoint. A checkpoint at 100 with k = 6 (size 7) moves to
      // 107.
      in.reposition(in.checkpointPos() + static_cast<int64_t>(size));
      return true;
    default:
      // Kinds 13-15 map to numbers 0..47: kind 14 with k = 3 is target operation 19.
      if (targetOp_) targetOp_((kind - kTarget) * 16 + k);
      return true;
  }
}

bool ReadScript::step(rdr::InStream& in) {
  for (size_t i = unitStart_; i < ops_.size(); ++i) {
    const uint8_t b = ops_[i];
    const int kind = b & 15;
    const bool commits = kind == kCheckpoint || (kind >= kTarget && commits_ &&
                                                 commits_((kind - kTarget) * 16 + (b >> 4)));
    // A committing target operation gets a checkpoint before it, so if it runs dry it is run again
    // on its own.
    if (commits && kind != kCheckpoint) {
      in.setCheckpoint();
      unitStart_ = i;
    }
    // The unit start is moved past a committing operation only after that operation has run.
    if (!runOp(in, b)) return false;
    FUZZ_CHECK(in.cursor() <= in.end());
    if (commits) unitStart_ = i + 1;
  }
  // The whole script has run, so any later call does nothing.
  unitStart_ = ops_.size();
  return true;
}

bool ReadScript::run(rdr::InStream& in, Arrivals& arrivals) {
  // Sets the first unit's start at the stream's current position.
  in.setCheckpoint();
  return arrivals.run([&] { return step(in); });
}

bool ReadScript::drain(rdr::InStream& in, Arrivals& arrivals) {
  return arrivals.run([&] {
    // Each pass sets a checkpoint that commits the previous pass's bytes. The loop ends only when
    // a read returns null or throws.
    for (;;) {
      in.setCheckpoint();
      if (beforeRead_) beforeRead_();
      // Asks for up to 4096 one-byte items per read.
      size_t n = 4096;
      uint8_t one;
      const uint8_t* p = in.readItems(&one, 1, &n);
      if (p == nullptr) return false;
      touch(p, n);
      if (record_ != nullptr) record_->insert(record_->end(), p, p + n);
    }
  });
}

}  // namespace fuzz
