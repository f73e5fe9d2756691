// fuzz_seeds <corpus dir> [target]: writes the seed corpora of every fuzz
// target (or of one) from the project's own writers and test server.
#include <cstdio>

#include "rdr/Random.h"
#include "seeds/SeedWriter.h"

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: %s <corpus dir> [target]\n", argv[0]);
    return 2;
  }
  rdr::impl::Random::initialise();
  const int written = fuzz::SeedWriter::writeAll(argv[1], argc == 3 ? argv[2] : nullptr);
  if (written == 0) {
    std::fprintf(stderr, "no such target\n");
    return 1;
  }
  std::printf("seeds written for %d targets\n", written);
  return 0;
}
