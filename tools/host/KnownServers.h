// host::KnownServers: the server identities trusted before, one line each,
// "HOST:PORT FINGERPRINT". An identity is a digest of the server's public
// key, not a secret; the file is still written whole and private, and a
// symbolic link in its place is refused (toolbase/KeyFile.h). Several runs
// may save to one file at once: each saves under the file's lock what it
// reads there then, so no run's entry is lost. A value owned by one thread.
#ifndef HOST_KNOWNSERVERS_H
#define HOST_KNOWNSERVERS_H

#include <map>
#include <string>

namespace host {

class KnownServers {
 public:
  // Reads `path`; a missing file is an empty list. Lines that are empty,
  // start with '#' or have no fingerprint are skipped (and kept in the
  // file); of two lines for one server, the later one counts. Throws
  // std::runtime_error when the file cannot be read.
  explicit KnownServers(std::string path);

  // The identity stored for "host:port", or "".
  std::string find(const std::string& server) const;
  // Stores (or replaces) the identity of "host:port" in the file as it is
  // now (withEntry), and takes every entry the file then holds. A server or
  // identity no line could carry is not stored. Throws std::runtime_error
  // when the file cannot be written.
  void store(const std::string& server, const std::string& identity);

  const std::string& path() const { return path_; }

  // Whether a line can carry this server and identity so that a later run
  // reads them back: neither empty nor with blanks, the server not starting
  // with '#'.
  static bool storable(const std::string& server, const std::string& identity);
  // What a file's text holds, server to identity, by the rules above.
  static std::map<std::string, std::string> entriesOf(const std::string& text);
  // `text` with `identity` stored for `server` (storable): the line that counts for it changed, or one added at the end;
  // every other line as it was, each ending with a line end. `text` itself
  // when it holds that identity already.
  static std::string withEntry(const std::string& text, const std::string& server,
                               const std::string& identity);

 private:
  std::string path_;
  std::map<std::string, std::string> entries_;
};

}  // namespace host

#endif  // HOST_KNOWNSERVERS_H
