// host::HostOptions: what one run of rfb-host is asked to do, and the parser
// that builds it from the command line. Secrets never come from the command
// line: the options only name the file or the environment variable that
// holds the password. A plain value; no threads.
#ifndef HOST_HOSTOPTIONS_H
#define HOST_HOSTOPTIONS_H

#include <string>

namespace host {

struct HostOptions {
  // Serve the page to a real browser over the loopback bridge instead of
  // playing the page here; the page then names the server.
  bool web = false;
  // With web: where each frame's moments are written (none when empty).
  std::string frameTrace;
  std::string host;
  int port = 5900;

  // The view's size; 0 x 0: follow the desktop's size.
  int viewWidth = 0;
  int viewHeight = 0;
  int quality = 0;  // 0 to 3, as the page asks for it

  std::string user;  // sent only when the server asks for a user name
  std::string passwordFile;
  std::string passwordEnv = "RFB_PASSWORD";
  // The one server identity accepted without asking (as the engine prints it).
  std::string acceptIdentity;
  bool allowUnencrypted = false;
  // Ask an RA2Rev server for its passphrase and check it against the one
  // given as the password ("AuthenticateServer").
  bool authenticateServer = false;
  // Empty: toolbase::defaultConfigFile("rfb-host", ...).
  std::string keyFile;
  std::string knownServersFile;

  // Picture once this many updates arrived, or after this many seconds; with
  // neither, after the first update.
  int updates = 0;
  double seconds = 0;
  double timeout = 30;  // longest wait for the desktop
  std::string outFile = "frame.png";
  std::string scriptFile;  // page requests to play once connected

  // Ask on the terminal; false when stdin is no terminal or --no-prompt.
  bool prompt = true;
  // Read answers from standard input even when it is no terminal.
  bool promptFromAnyInput = false;
  bool verbose = false;  // the module's log lines too
  // A live status line (when the output is a terminal; not an option).
  bool statusLine = false;
  bool help = false;
};

// Parses argv[1..argc-1]. Throws toolbase::UsageError with one line.
HostOptions parseHostOptions(int argc, const char* const* argv);

// The usage text, ending with a newline.
std::string hostUsage();

}  // namespace host

#endif  // HOST_HOSTOPTIONS_H
