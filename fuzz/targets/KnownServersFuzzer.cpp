// The host's known-servers file: any text reads as entries, and storing an
// identity in it changes only what it must.
//
// Input: the server (counted), the identity (counted), then the file's text.
//
// Checked: after storing, the entries are the ones before with the server's
// identity set (a server or identity no line could carry is skipped);
// storing again changes nothing; every line of the text stays in its place
// but the one that held the server's identity last, or one line is added;
// the text grows by at most the new line and a line end.
#include <cstddef>
#include <cstdint>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "common/FuzzCheck.h"
#include "common/FuzzInput.h"
#include "host/KnownServers.h"

namespace {

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::FuzzInput in(data, size);
  const fuzz::Bytes serverBytes = in.counted();
  const fuzz::Bytes identityBytes = in.counted();
  const fuzz::Bytes textBytes = in.rest();
  const std::string server(serverBytes.begin(), serverBytes.end());
  const std::string identity(identityBytes.begin(), identityBytes.end());
  const std::string text(textBytes.begin(), textBytes.end());

  std::map<std::string, std::string> entries = host::KnownServers::entriesOf(text);
  if (!host::KnownServers::storable(server, identity)) return 0;
  const std::string stored = host::KnownServers::withEntry(text, server, identity);
  entries[server] = identity;
  FUZZ_CHECK(host::KnownServers::entriesOf(stored) == entries);
  FUZZ_CHECK(host::KnownServers::withEntry(stored, server, identity) == stored);
  FUZZ_CHECK(stored.size() <= text.size() + server.size() + identity.size() + 3);
  // Every line is kept in its place but the one replaced, or one is added.
  const std::vector<std::string> before = lines(text), after = lines(stored);
  size_t changed = 0;
  for (size_t i = 0; i < before.size() && i < after.size(); ++i) changed += before[i] != after[i];
  FUZZ_CHECK(after.size() == before.size() ? changed <= 1
                                            : after.size() == before.size() + 1 && changed == 0);
  return 0;
}
