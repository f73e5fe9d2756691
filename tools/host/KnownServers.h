// host::KnownServers: the server identities trusted before, one line each,
// "HOST:PORT FINGERPRINT". An identity is a digest of the server's public
// key, not a secret; the file is still written whole and private. A value
// owned by one thread.
#ifndef HOST_KNOWNSERVERS_H
#define HOST_KNOWNSERVERS_H

#include <map>
#include <string>

namespace host {

class KnownServers {
 public:
  // Reads `path`; a missing file is an empty list. Lines that are empty,
  // start with '#' or have no fingerprint are skipped.
  explicit KnownServers(std::string path);

  // The identity stored for "host:port", or "".
  std::string find(const std::string& server) const;
  // Stores (or replaces) the identity of "host:port" and rewrites the file.
  // Throws std::runtime_error when it cannot be written.
  void store(const std::string& server, const std::string& identity);

  const std::string& path() const { return path_; }

 private:
  std::string path_;
  std::map<std::string, std::string> entries_;
};

}  // namespace host

#endif  // HOST_KNOWNSERVERS_H
