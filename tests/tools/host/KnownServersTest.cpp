// The known servers: one identity per host:port, replaced in place, read
// back by the next run; lines that are not entries are skipped.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "host/KnownServers.h"

namespace {

TEST(KnownServers, StoredIdentitiesAreFoundByTheNextRun) {
  char name[] = "/tmp/knownservers.XXXXXX";
  ASSERT_NE(mkdtemp(name), nullptr);
  const std::string path = std::string(name) + "/sub/known";
  {
    host::KnownServers known(path);  // no file yet
    EXPECT_EQ(known.find("a:1"), "");
    known.store("a:1", "sha256:aa");
    known.store("b:2", "sha256:bb");
    known.store("a:1", "sha256:cc");       // replaced
    known.store("c:3", "has space");       // never stored: it could not be read back
  }
  {
    std::ofstream(path, std::ios::app) << "\n# a comment\nonly-a-server\n";
    host::KnownServers known(path);
    EXPECT_EQ(known.find("a:1"), "sha256:cc");
    EXPECT_EQ(known.find("b:2"), "sha256:bb");
    EXPECT_EQ(known.find("c:3"), "");
    EXPECT_EQ(known.find("only-a-server"), "");
  }
  EXPECT_EQ(system(("rm -rf " + std::string(name)).c_str()), 0);
}

}  // namespace
