/*
 * Builds arrival plans and drives a parse step through them, treating only BlockException as
 * "needs more". One template feed serves both stream kinds, since each takes arrive(pointer,
 * length).
 */
#include "support/rdr/Splits.h"

#include <algorithm>
#include <random>

namespace support {

std::vector<Plan> everySplit(size_t length) {
  std::vector<Plan> plans;
  // everySplit(4) gives [4], [1, 3], [2, 2], [3, 1], [1, 1, 1, 1]; for length 2 the one-byte plan
  // would repeat [1, 1], and length 0 yields just [0].
  plans.push_back({length});
  for (size_t cut = 1; cut < length; ++cut) plans.push_back({cut, length - cut});
  if (length > 2) plans.push_back(Plan(length, 1));
  return plans;
}

std::vector<Plan> randomSplits(size_t length, int count, uint32_t seed, size_t maxChunk) {
  std::vector<Plan> plans;
  plans.push_back({length});
  std::mt19937 random(seed);
  // maxChunk 0 is treated as 1, so every chunk is at least one byte and the loop below ends.
  std::uniform_int_distribution<size_t> size(1, maxChunk ? maxChunk : 1);
  for (int i = 0; i < count; ++i) {
    Plan plan;
    for (size_t left = length; left > 0;) {
      // The last chunk is trimmed to what is left, so each plan sums exactly to length.
      size_t n = std::min(left, size(random));
      plan.push_back(n);
      left -= n;
    }
    plans.push_back(plan);
  }
  return plans;
}

std::string describe(const Plan& plan) {
  std::string text = "[";
  for (size_t i = 0; i < plan.size(); ++i) {
    if (i) text += ", ";
    text += std::to_string(plan[i]);
  }
  return text + "]";
}

namespace {
bool attempt(rdr::InStream& in, const ParseStep& step) {
  try {
    return step(in);
  } catch (rdr::BlockException&) {
    return false;
  }
}

template <typename Stream>
bool feed(Stream& in, const Bytes& input, const Plan& plan, const ParseStep& step) {
  // The step runs once before any arrival, so a parser that wrongly completes on no input is
  // caught.
  if (attempt(in, step)) return true;
  size_t at = 0;
  for (size_t n : plan) {
    // Clamped to the bytes left, so a plan summing past the input never reads beyond it; a
    // zero-size arrival still triggers another attempt.
    n = std::min(n, input.size() - at);
    in.arrive(input.data() + at, n);
    at += n;
    if (attempt(in, step)) return true;
  }
  return false;
}
}  // namespace

bool feedInChunks(ScriptedInStream& in, const Bytes& input, const Plan& plan,
                  const ParseStep& step) {
  return feed(in, input, plan, step);
}

bool feedInChunks(LentBlocksInStream& in, const Bytes& input, const Plan& plan,
                  const ParseStep& step) {
  return feed(in, input, plan, step);
}

}  // namespace support
