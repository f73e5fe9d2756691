// rfbclient::ClientOptions: what one run of rfb-client is asked to do, and
// the parser that builds it from the command line. Secrets never come from
// the command line: the options only name the environment variable or the
// file that holds them. A plain value; no threads.
#ifndef RFBCLIENT_CLIENTOPTIONS_H
#define RFBCLIENT_CLIENTOPTIONS_H

#include <stdexcept>
#include <string>
#include <vector>

#include "rfb/pixels/PixelFormat.h"
#include "toolbase/CommandLine.h"

namespace rfbclient {

using toolbase::UsageError;
using toolbase::parseServerAddress;

struct ClientOptions {
  std::string host = "127.0.0.1";
  int port = 5900;

  // Security type numbers in order of preference; empty: every type the
  // client has.
  std::vector<int> securityTypes;
  // Where the password comes from: the file when set, else the variable.
  std::string passwordEnv = "RFB_PASSWORD";
  std::string passwordFile;
  // The user name for the types that ask for one (not a secret).
  std::string user;
  // The passphrase the server must present (RA2Rev): file, else variable.
  std::string passphraseEnv = "RFB_PASSPHRASE";
  std::string passphraseFile;
  // Fingerprints of server keys to trust ("sha256:..." as printed).
  std::vector<std::string> acceptedIdentities;
  // The client's own key for the RA2 family (either path); empty:
  // $XDG_CONFIG_HOME/rfb-client/client-key (toolbase::defaultConfigFile).
  std::string keyFile;

  // Real encodings to ask for, in order of preference; empty: every
  // encoding the client can decode, ZRLE first.
  std::vector<int> encodings;
  // Pseudo-encodings to announce after the real ones.
  std::vector<int> pseudoEncodings;
  // The pixel format to ask for; none: keep the server's own.
  bool setPixelFormat = false;
  rfb::PixelFormat pixelFormat;
  bool shared = true;

  // Stop after this many framebuffer updates (0: no limit) or this many
  // seconds (0: no limit); with neither given, one update.
  int updates = 0;
  double seconds = 0;
  // Longest wait for the connection itself (TCP).
  double connectTimeout = 10;
  // Longest silence from the server once connected: no byte for this long
  // ends the run, in the handshake or while an update is awaited (a timed
  // run that has its frame may stay quiet).
  double readTimeout = 30;

  std::string outFile = "frame.png";
  // Empty: not written.
  std::string cursorOutFile;
  std::string cutTextOutFile;
  // Text sent as the client's clipboard once the session is up.
  std::string sendTextFile;
  // A pointer move (no buttons) sent once the session is up.
  bool sendPointer = false;
  int pointerX = 0;
  int pointerY = 0;

  // Speak the protocol here instead of through the engine's function
  // table (the engine path offers fewer options).
  bool direct = false;

  // 0: summary only; 1: also the engine's log lines.
  int verbosity = 0;
  bool quiet = false;
  bool help = false;
  // Print what this build supports and stop.
  bool list = false;
};

// Parses argv[1..argc-1]. Throws UsageError for unknown options, missing or
// malformed values and names that do not exist.
ClientOptions parseClientOptions(int argc, const char* const* argv);

// The usage text, ending with a newline.
std::string clientUsage();

// The one line for a server silent for `seconds` (the read time-out),
// `awaitingUpdate` once the session is up.
std::string silenceText(double seconds, bool awaitingUpdate);

// The short name of a security type ("ra2ne"), or null.
const char* securityShortName(int type);

// A pixel format by name: "rgb888", "bgr233", "rgb565", "pal8" (see
// rfb::PixelFormat::parse), or the shorthands "32", "16" and "8" for
// rgb888, rgb565 and pal8. False when the name is not one of these.
bool pixelFormatByName(const std::string& name, rfb::PixelFormat* pf);

}  // namespace rfbclient

#endif  // RFBCLIENT_CLIENTOPTIONS_H
