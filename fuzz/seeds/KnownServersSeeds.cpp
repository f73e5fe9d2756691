// Seeds of the known-servers target: a new server, a changed identity, and
// files with comments, odd lines, extra fields and no last line end.
#include <string>
#include <vector>

#include "common/FuzzInput.h"
#include "seeds/SeedWriter.h"

QV_FUZZ_SEEDS(host_known_servers) {
  struct Seed {
    const char* server;
    const char* identity;
    const char* text;
  };
  const std::vector<Seed> seeds = {
      {"a:1", "sha256:aa", ""},
      {"a:1", "sha256:new", "# trusted by hand\n\na:1 sha256:old\nb:2 sha256:bb extra\r\n"},
      {"c:3", "sha256:cc", "a:1 sha256:aa\nlonely\n\tb:2\tsha256:bb"},
      {"a:1", "sha256:aa", "a:1 sha256:old\na:1 sha256:aa # the later one counts\n"},
  };
  int i = 0;
  for (const Seed& s : seeds) {
    fuzz::InputBuilder b;
    b.counted(fuzz::Bytes(s.server, s.server + std::string(s.server).size()));
    b.counted(fuzz::Bytes(s.identity, s.identity + std::string(s.identity).size()));
    b.append(std::string(s.text));
    out.seed("file-" + std::to_string(i++), b.bytes());
  }
}
