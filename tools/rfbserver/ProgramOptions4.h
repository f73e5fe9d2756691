// The test program's options for the 4.x dialect and the RA2 family, kept
// apart from the 3.x options: security type names, the user name, where
// the passphrase and the server's private key come from. Secrets are read
// only from the environment or from files, never from the command line.
// Used once, on the program's main thread.
#ifndef RFBSERVER_PROGRAMOPTIONS4_H
#define RFBSERVER_PROGRAMOPTIONS4_H

#include <functional>
#include <string>
#include <vector>

#include "rfbserver/ServerConfig.h"
#include "rfbserver/ServerSession4.h"

namespace rfbserver {

class ProgramOptions4 {
 public:
  static const char* usage();

  // Takes --user, --passphrase-file and --key-file (value() fetches the
  // option's argument). Returns false for any other option.
  bool take(const std::string& arg, const std::function<std::string()>& value);
  // Turns a comma-separated list of security names (none, password, ra2,
  // ra2ne, ra2-256, ra2ne-256, ra2rev, ra2revne) into offers. Throws
  // std::invalid_argument naming an unknown one.
  std::vector<SecurityOffer> offers(const std::string& names) const;
  // Whether any offer needs the password (the challenge or RA2's second
  // phase) or the passphrase (RA2Rev).
  static bool needsPassword(const std::vector<SecurityOffer>& offers);
  static bool needsPassphrase(const std::vector<SecurityOffer>& offers);
  // The dialect settings: the passphrase from RFB_TEST_PASSPHRASE or the
  // passphrase file when wanted, the server key from the key file or a new
  // 2048-bit one. Sets the user name in config. Throws std::runtime_error
  // with a message for the user.
  Dialect4Config finish(ServerConfig& config, const std::vector<SecurityOffer>& offers) const;
  // Where the server key came from, for the start-up line.
  std::string keySource() const { return keyFile_.empty() ? "generated" : keyFile_; }

 private:
  std::string user_;
  std::string passphraseFile_;
  std::string keyFile_;
};

}  // namespace rfbserver

#endif  // RFBSERVER_PROGRAMOPTIONS4_H
