/*
 * Builds HostOptions from argv in one pass. Each option sets its field, and the single bare
 * argument is the server. Checks that involve more than one option run after the loop, so the
 * order of options does not matter to them. Every error is a toolbase::UsageError with a one-line
 * message, and hostUsage holds the matching help text.
 */
#include "host/HostOptions.h"

#include <cstdio>
#include <cstdlib>

#include "toolbase/CommandLine.h"

namespace host {

using toolbase::UsageError;

HostOptions parseHostOptions(int argc, const char* const* argv) {
  HostOptions o;
  bool haveServer = false;
  toolbase::Arguments args(argc, argv);
  // --help only sets a flag and parsing goes on, so a later bad option still throws. Only the
  // missing-server check below is skipped for it.
  while (args.next()) {
    const std::string& arg = args.name();
    if (arg == "--help" || arg == "-h") {
      o.help = true;
    } else if (arg == "--web") {
      o.web = true;
    } else if (arg == "--frame-trace") {
      o.frameTrace = args.value();
      // An empty value is refused here and for --accept and --out. --user and the other file names
      // accept an empty value as given; an empty key file means the default config file.
      if (o.frameTrace.empty()) throw UsageError("--frame-trace needs a file name");
    } else if (arg == "--view") {
      toolbase::sizeValue(arg, args.value(), &o.viewWidth, &o.viewHeight);
    } else if (arg == "--quality") {
      // The bounds given to integerValue are the four quality levels, 0 to 3.
      o.quality = toolbase::integerValue(arg, args.value(), 0, 3);
    } else if (arg == "--user") {
      o.user = args.value();
    } else if (arg == "--password-file") {
      o.passwordFile = args.value();
    } else if (arg == "--password-env") {
      o.passwordEnv = args.value();
    } else if (arg == "--password") {
      // The message names the current passwordEnv, so an earlier --password-env NAME shows NAME
      // instead of RFB_PASSWORD.
      throw UsageError("a password is never given on the command line: use --password-file or " +
                       o.passwordEnv);
    } else if (arg == "--accept") {
      o.acceptIdentity = args.value();
      if (o.acceptIdentity.empty()) throw UsageError("--accept needs a fingerprint");
    } else if (arg == "--allow-unencrypted") {
      o.allowUnencrypted = true;
    } else if (arg == "--authenticate-server") {
      o.authenticateServer = true;
    } else if (arg == "--key-file") {
      o.keyFile = args.value();
    } else if (arg == "--known-servers") {
      o.knownServersFile = args.value();
    } else if (arg == "--updates") {
      // At least one update is required, since 0 is the field's "not given" value.
      o.updates = toolbase::integerValue(arg, args.value(), 1, 1000000000);
    } else if (arg == "--seconds") {
      o.seconds = toolbase::secondsValue(arg, args.value(), 0.001);
    } else if (arg == "--timeout") {
      o.timeout = toolbase::secondsValue(arg, args.value(), 0.1);
    } else if (arg == "--out") {
      o.outFile = args.value();
      if (o.outFile.empty()) throw UsageError("--out needs a file name");
    } else if (arg == "--script") {
      o.scriptFile = args.value();
    } else if (arg == "--no-prompt") {
      o.prompt = false;
    } else if (arg == "--answers-from-stdin") {
      o.promptFromAnyInput = true;
    } else if (arg == "--verbose" || arg == "-v") {
      o.verbose = true;
    } else if (!arg.empty() && arg[0] == '-') {
      throw UsageError("unknown option " + arg);
    } else if (haveServer) {
      throw UsageError("one server only, not also \"" + arg + "\"");
    } else {
      toolbase::parseServerAddress(arg, &o.host, &o.port);
      haveServer = true;
    }
  }
  // --web and a server exclude each other. Without --web a server is required unless --help was
  // given, and --frame-trace requires --web, so "--frame-trace t.txt" alone fails on the server
  // check first.
  if (o.web && haveServer)
    throw UsageError("--web serves a page on which the server is chosen: give no HOST:PORT");
  if (!haveServer && !o.help && !o.web) throw UsageError("which server? give HOST:PORT");
  if (!o.frameTrace.empty() && !o.web) throw UsageError("--frame-trace goes with --web");
  return o;
}

std::string hostUsage() {
  // The defaults it states (quality 0, a 30-second timeout, frame.png, saving after the first
  // update) match the initial values in HostOptions.
  return "usage: rfb-host [options] HOST[:PORT]\n"
         "       rfb-host --web\n"
         "Runs the viewer module as a web page would: connects to the RFB server, answers\n"
         "its questions on the terminal or from the options, and saves what the module\n"
         "painted as a PNG file.\n"
         "  --view WxH             the view's size (default: the desktop's)\n"
         "  --quality 0-3          0 the server's own format (default); 1 ZRLE (a 4.x server:\n"
         "                         8-bit colour until the first whole frame); 2 ZRLE with\n"
         "                         8-bit colour; 3 the same, then JRLE in full colour once\n"
         "                         the line is fast (4.x servers only, else 0)\n"
         "  --user NAME            the user name, sent when the server asks for one\n"
         "  --password-file FILE   the password is the file's first line (the file yours,\n"
         "                         mode 600); else the RFB_PASSWORD variable\n"
         "                         (--password-env NAME), else asked\n"
         "  --accept FINGERPRINT   trust the server with this identity, ask nothing\n"
         "  --allow-unencrypted    accept a session without encryption\n"
         "  --authenticate-server  RA2Rev: the server shows its passphrase, checked against\n"
         "                         the password given (file, variable or terminal)\n"
         "  --key-file FILE        the client's own key (made 0600 when the module makes one)\n"
         "  --known-servers FILE   the identities trusted before, one HOST:PORT per line\n"
         "  --updates N            save the picture after N updates (default 1)\n"
         "  --seconds S            save the picture after S seconds\n"
         "  --timeout S            longest wait for the desktop (default 30)\n"
         "  --out FILE             the picture (default frame.png)\n"
         "  --script FILE          page requests to play once connected: key, keydown, keyup,\n"
         "                         text, pointer, click, clipboard, quality, view, wait,\n"
         "                         updates, state, snapshot, message (one a line)\n"
         "  --no-prompt            never ask on the terminal: what is not given is refused\n"
         "  --answers-from-stdin   read the answers from standard input, terminal or not\n"
         "  --verbose              print the module's log lines too\n"
         "  --web                  serve the page to a browser instead: prints the page's\n"
         "                         address on 127.0.0.1 with a per-launch token (keep it\n"
         "                         secret), serves until Ctrl-C; the page names the server,\n"
         "                         asks the questions and keeps the identities and the key\n"
         "                         (the other options do not apply)\n"
         "  --frame-trace FILE     with --web: a line for each moment of each frame's way\n"
         "                         to the page, stamped in microseconds (for measuring)\n"
         "Exit status: 0 done, 1 failure (also a password or key file that cannot be\n"
         "used), 2 bad command line (also a script that cannot be read), 3 the session\n"
         "failed, 4 authentication failed, 5 refused (identity or security), 6 timed\n"
         "out, 130 interrupted.\n";
}

}  // namespace host
