// fuzz::SeedWriter: the seed generator's registry. Each target's seeds are
// made by a function registered with QV_FUZZ_SEEDS(<target>) from the
// project's own writers and the test server, in the target's input layout
// (see the target's file); the generator writes them to
// <dir>/<target>/<name>.
//
//   QV_FUZZ_SEEDS(rdr_base64) {
//     fuzz::InputBuilder b;
//     ...
//     out.seed("plain", b.bytes());
//   }
#ifndef FUZZ_SEEDS_SEEDWRITER_H
#define FUZZ_SEEDS_SEEDWRITER_H

#include <string>

#include "common/FuzzInput.h"

namespace fuzz {

class SeedWriter {
 public:
  using Maker = void (*)(SeedWriter& out);

  // Registers `maker` for `target`; returns a value for a static to hold.
  static int add(const char* target, Maker maker);

  // Writes every registered target's seeds (or only `only`'s when it is
  // not null) under `dir`, replacing the files there. Returns the number of
  // targets written.
  static int writeAll(const std::string& dir, const char* only);

  // Writes one seed of the current target.
  void seed(const std::string& name, const Bytes& bytes);

 private:
  explicit SeedWriter(std::string dir) : dir_(std::move(dir)) {}
  const std::string dir_;
};

}  // namespace fuzz

#define QV_FUZZ_SEEDS(target)                               \
  static void qvFuzzSeeds_##target(fuzz::SeedWriter& out);  \
  static const int qvFuzzSeedsRegistered_##target =         \
      fuzz::SeedWriter::add(#target, qvFuzzSeeds_##target); \
  static void qvFuzzSeeds_##target(fuzz::SeedWriter& out)

#endif  // FUZZ_SEEDS_SEEDWRITER_H
