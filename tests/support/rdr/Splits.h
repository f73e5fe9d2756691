// Running a parser over every way its input can arrive.
//
// Every parser of the engine must give the same result whether its input
// arrives whole or in pieces, because each step rewinds to its checkpoint and
// is tried again when more bytes come. These helpers make that one test:
//
//   auto run = [&](const support::Plan& plan) {
//     support::ScriptedInStream in;
//     Recorder rec;                      // what the parser reports
//     Parser parser(in, rec);            // fresh state for every plan
//     EXPECT_TRUE(support::feedInChunks(in, input, plan,
//                                       [&](rdr::InStream&) { return parser.runAll(); }));
//     return rec.log;                    // anything with == and printable
//   };
//   support::expectSameForEverySplit(support::everySplit(input.size()), run);
//
// A step is one attempt: it parses as much as it can and returns true once
// the whole input is parsed, false when it needs more bytes. A
// rdr::BlockException escaping it counts as false (the stream is already
// back at its checkpoint). Other exceptions pass through.
#ifndef SUPPORT_RDR_SPLITS_H
#define SUPPORT_RDR_SPLITS_H

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "support/rdr/LentBlocksInStream.h"
#include "support/rdr/ScriptedInStream.h"

namespace support {

// Sizes of successive arrivals, adding up to the input's length.
using Plan = std::vector<size_t>;

// The whole input at once; then split in two at every byte boundary; then
// one byte at a time. The first plan is always the whole input.
std::vector<Plan> everySplit(size_t length);

// The whole input, then `count` plans of random arrivals of 1 to maxChunk
// bytes, reproducible from `seed`: for inputs too long for everySplit.
std::vector<Plan> randomSplits(size_t length, int count, uint32_t seed, size_t maxChunk = 64);

// "[3, 1, 4]".
std::string describe(const Plan& plan);

using ParseStep = std::function<bool(rdr::InStream& in)>;

// Delivers `input` to `in` in arrivals of the sizes in `plan` and runs
// `step` once after each arrival (before the first too, with nothing there).
// Returns true as soon as a step reports the parse complete, false when it
// is still incomplete after the last arrival.
bool feedInChunks(ScriptedInStream& in, const Bytes& input, const Plan& plan,
                  const ParseStep& step);
// The same with each arrival one lent block.
bool feedInChunks(LentBlocksInStream& in, const Bytes& input, const Plan& plan,
                  const ParseStep& step);

// Calls run(plan) for each plan and expects every result to equal the first
// plan's (the whole input); a failure names the plan.
template <typename Run>
void expectSameForEverySplit(const std::vector<Plan>& plans, Run run) {
  ASSERT_FALSE(plans.empty());
  const auto expected = run(plans.front());
  for (size_t i = 1; i < plans.size(); ++i) {
    SCOPED_TRACE("arrivals " + describe(plans[i]));
    EXPECT_EQ(expected, run(plans[i]));
  }
}

}  // namespace support

#endif  // SUPPORT_RDR_SPLITS_H
