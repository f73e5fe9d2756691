/*
 * Turns the 4.x program options into server settings. take records the user name, passphrase file
 * and key file paths as arguments arrive. offers maps a comma-separated name list onto security
 * offers through a fixed table. finish then uses those offers to decide whether a passphrase and a
 * server RSA key are needed, and loads them. needsPassword and needsPassphrase look only at offer
 * type numbers, so the expected order is take for each option, then offers, then finish with its
 * result.
 */
#include "rfbserver/ProgramOptions4.h"

#include <cstdlib>
#include <fstream>
#include <stdexcept>

namespace rfbserver {

namespace {

struct Named {
  const char* name;
  SecurityOffer offer;
};

// Each name maps to a wire type number and the credential kind it asks for. The RA2Rev names carry
// AuthKind::None because their passphrase goes the other way, from the server in
// Ra2Handshake::runPassphrase.
const Named kNames[] = {
    {"none", {1, AuthKind::None}},
    {"password", {2, AuthKind::Password}},
    {"ra2", {5, AuthKind::UserPassword}},
    {"ra2ne", {6, AuthKind::UserPassword}},
    {"ra2-256", {129, AuthKind::UserPassword}},
    {"ra2ne-256", {130, AuthKind::UserPassword}},
    {"ra2rev", {13, AuthKind::None}},
    {"ra2revne", {14, AuthKind::None}},
};

}  // namespace

const char* ProgramOptions4::usage() {
  return "Security names (comma-separated, offered in that order): none, password, ra2, ra2ne,\n"
         "ra2-256, ra2ne-256, ra2rev, ra2revne. RA2 types ask for --user NAME and the password;\n"
         "RA2Rev types send the passphrase from RFB_TEST_PASSPHRASE or --passphrase-file. The\n"
         "server's RSA key comes from --key-file (PEM) or is generated at start. A version of\n"
         "4.0 or later turns the framed 4.x dialect on.\n";
}

bool ProgramOptions4::take(const std::string& arg, const std::function<std::string()>& value) {
  if (arg == "--user") {
    user_ = value();
  } else if (arg == "--passphrase-file") {
    passphraseFile_ = value();
  } else if (arg == "--key-file") {
    keyFile_ = value();
  } else {
    return false;
  }
  return true;
}

std::vector<SecurityOffer> ProgramOptions4::offers(const std::string& names) const {
  std::vector<SecurityOffer> out;
  size_t at = 0;
  // The loop runs once more than there are commas: "ra2,none" yields ra2 then none, and at ends at
  // size + 1. An empty list or an empty item (a trailing comma, ",,") gives an empty name, which
  // is not in the table and throws. Repeated names are kept and offered twice.
  while (at <= names.size()) {
    const size_t comma = std::min(names.find(',', at), names.size());
    const std::string name = names.substr(at, comma - at);
    const Named* found = nullptr;
    for (const Named& n : kNames)
      if (name == n.name) found = &n;
    if (found == nullptr) throw std::invalid_argument("unknown security type '" + name + "'");
    out.push_back(found->offer);
    at = comma + 1;
  }
  return out;
}

bool ProgramOptions4::needsPassword(const std::vector<SecurityOffer>& offers) {
  for (const SecurityOffer& o : offers)
    if (o.type == 2 || ra2::isRa2(o.type)) return true;
  return false;
}

bool ProgramOptions4::needsPassphrase(const std::vector<SecurityOffer>& offers) {
  for (const SecurityOffer& o : offers)
    if (ra2::isRa2Rev(o.type)) return true;
  return false;
}

Dialect4Config ProgramOptions4::finish(ServerConfig& config,
                                       const std::vector<SecurityOffer>& offers) const {
  Dialect4Config d;
  config.userName = user_;
  if (needsPassphrase(offers)) {
    std::string text;
    if (!passphraseFile_.empty()) {
      std::ifstream in(passphraseFile_);
      // Only the first line of the file is used, without its newline; an empty file makes getline
      // fail and throws.
      if (!in || !std::getline(in, text))
        throw std::runtime_error("cannot read the passphrase file");
    } else if (const char* env = std::getenv("RFB_TEST_PASSPHRASE")) {
      text = env;
    } else {
      throw std::runtime_error("RA2Rev needs RFB_TEST_PASSPHRASE or --passphrase-file");
    }
    d.ra2.passphrase = Secret(text);
    // The local copy is zeroed once the Secret holds the text.
    std::fill(text.begin(), text.end(), '\0');
  }
  bool anyRa2 = false;
  // keyBits is nonzero for every type in 3..15 and 129..132, so none (1) and password (2) on their
  // own load or generate no key.
  for (const SecurityOffer& o : offers) anyRa2 = anyRa2 || ra2::keyBits(o.type) > 0;
  if (anyRa2) {
    // One identity for every connection, so a client can pin it.
    d.ra2.identity = keyFile_.empty() ? RsaKey::generate(2048) : RsaKey::fromPemFile(keyFile_);
    // A loaded key and a generated key are both held to the same RsaKey bounds that readClientKey
    // applies to client keys.
    if (d.ra2.identity->bits() < static_cast<int>(RsaKey::kMinBits) ||
        d.ra2.identity->bits() > static_cast<int>(RsaKey::kMaxBits))
      throw std::runtime_error("the server key must have 512 to 16384 bits");
  }
  return d;
}

}  // namespace rfbserver
