#include "host/KnownServers.h"

#include <fstream>
#include <sstream>
#include <utility>

#include "toolbase/KeyFile.h"

namespace host {

KnownServers::KnownServers(std::string path) : path_(std::move(path)) {
  std::ifstream in(path_);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string server, identity;
    if (!(fields >> server >> identity) || server[0] == '#') continue;
    entries_[server] = identity;
  }
}

std::string KnownServers::find(const std::string& server) const {
  const auto it = entries_.find(server);
  return it == entries_.end() ? std::string() : it->second;
}

void KnownServers::store(const std::string& server, const std::string& identity) {
  if (server.empty() || identity.empty() ||
      identity.find_first_of(" \t\r\n") != std::string::npos ||
      server.find_first_of(" \t\r\n") != std::string::npos)
    return;  // nothing a later run could read back
  if (find(server) == identity) return;
  entries_[server] = identity;
  std::string text;
  for (const auto& e : entries_) text += e.first + " " + e.second + "\n";
  text.pop_back();  // writeKeyFile ends the last line
  toolbase::writeKeyFile(path_, text.c_str());
}

}  // namespace host
