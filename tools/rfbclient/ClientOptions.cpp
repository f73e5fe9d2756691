/*
 * Turns rfb-client's command line into a ClientOptions. parseClientOptions walks the arguments
 * with toolbase::Arguments and maps each option onto a field. Security, encoding and pixel-format
 * names are checked against the tables and helpers here, so a bad name fails at parse time. After
 * the loop it fills in the default pseudo-encodings, checks a given --pseudo list against what the
 * engine path can ask for, and chooses one update when no stop condition was given. The other
 * exported functions give the usage text, the silence message, short security names and
 * pixel-format lookup.
 */
#include "rfbclient/ClientOptions.h"

#include <strings.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "rfb/EncodingNames.h"
#include "toolbase/CommandLine.h"

namespace rfbclient {

using toolbase::integerValue;
using toolbase::secondsValue;

namespace {

// A name accepted on the command line and the protocol number it stands for.
struct Named {
  const char* name;
  int number;
};

// Short names first; the protocol's own names are accepted too.
const Named kSecurityNames[] = {
    {"none", 1},      {"password", 2},    {"ra2", 5},     {"ra2ne", 6},
    {"ra2-256", 129}, {"ra2ne-256", 130}, {"ra2rev", 13}, {"ra2revne", 14},
};

// The only real encodings --encodings accepts; any other number from rfb::encodingNum is refused
// as unknown.
const int kRealEncodings[] = {
    rfb::encodingRaw,     rfb::encodingCopyRect, rfb::encodingRRE,
    rfb::encodingHextile, rfb::encodingZlib,     rfb::encodingTRLE,
    rfb::encodingZRLE,    rfb::encodingJPEG,     rfb::encodingJRLE,
};
// The pseudo-encodings --pseudo accepts. In this order it is also the list used when --pseudo is
// not given.
const int kPseudoEncodings[] = {rfb::pseudoEncodingDesktopSize, rfb::pseudoEncodingCursor,
                                rfb::pseudoEncodingCursorWithAlpha};

// A linear search of a fixed array, its length taken from the array's type.
template <size_t N>
bool contains(const int (&list)[N], int value) {
  for (int v : list)
    if (v == value) return true;
  return false;
}

// Through the engine the desktop size is always asked for, and the two
// cursor kinds together exactly when this program takes cursor shapes; any
// other list needs this program's own protocol client.
void requireEngineCanAsk(const std::vector<int>& pseudo, const std::string& text) {
  // Accepts a list only when it holds desktopsize and holds either both cursor kinds or neither.
  // Example: "desktopsize,cursor" has cursor but not cursorwithalpha and is refused, and "none"
  // (an empty list) lacks desktopsize and is refused too.
  auto has = [&](int e) { return std::find(pseudo.begin(), pseudo.end(), e) != pseudo.end(); };
  const bool cursor = has(rfb::pseudoEncodingCursor);
  if (has(rfb::pseudoEncodingDesktopSize) && cursor == has(rfb::pseudoEncodingCursorWithAlpha))
    return;
  throw UsageError("--pseudo " + text +
                   " needs --direct: through the engine desktopsize is always asked for, and "
                   "cursor and cursorwithalpha both or neither");
}

// getline drops a final empty field, so a trailing comma adds it back. Example: "zrle,,raw," gives
// "zrle", "", "raw", "". Empty items then fail as unknown names. An empty text gives no items,
// which trips the callers' empty-list errors.
std::vector<std::string> splitList(const std::string& text) {
  std::vector<std::string> items;
  std::string item;
  std::istringstream in(text);
  while (std::getline(in, item, ',')) items.push_back(item);
  if (!text.empty() && text.back() == ',') items.push_back("");
  return items;
}

// Tries the short names first, without regard to case, and then the protocol's own names through
// rfb::secTypeNum. A protocol name is accepted only when its number is also in kSecurityNames, so
// types missing from that table are refused.
int securityByName(const std::string& name) {
  for (const Named& n : kSecurityNames)
    if (strcasecmp(n.name, name.c_str()) == 0) return n.number;
  const int number = rfb::secTypeNum(name.c_str());
  for (const Named& n : kSecurityNames)
    if (n.number == number) return number;
  throw UsageError("unknown security type \"" + name + "\"");
}

std::vector<int> encodingList(const std::string& text, bool pseudo) {
  std::vector<int> list;
  // "none" turns off every pseudo-encoding. It returns before the empty-list check, and it is
  // accepted only in this exact form, not inside a longer list.
  if (pseudo && strcasecmp(text.c_str(), "none") == 0) return list;
  for (const std::string& name : splitList(text)) {
    const int number = rfb::encodingNum(name.c_str());
    const bool known =
        pseudo ? contains(kPseudoEncodings, number) : contains(kRealEncodings, number);
    if (!known)
      throw UsageError(std::string("unknown ") + (pseudo ? "pseudo-encoding" : "encoding") + " \"" +
                       name + "\"");
    // Repeats are refused even when spelt differently, since the comparison is on the number.
    for (int earlier : list)
      if (earlier == number) throw UsageError("encoding \"" + name + "\" named twice");
    list.push_back(number);
  }
  if (list.empty()) throw UsageError("empty encoding list");
  return list;
}

}  // namespace

// Returns the first table entry with this number, so the short name wins over any other spelling;
// any type outside the table gives null.
const char* securityShortName(int type) {
  for (const Named& n : kSecurityNames)
    if (n.number == type) return n.name;
  return nullptr;
}

bool pixelFormatByName(const std::string& name, rfb::PixelFormat* pf) {
  std::string full = name;
  if (name == "32") full = "rgb888";
  if (name == "16") full = "rgb565";
  if (name == "8") full = "pal8";
  rfb::PixelFormat parsed;
  // Parsing into a local leaves *pf untouched when the name is refused or its depth and bits per
  // pixel do not fit together.
  if (!parsed.parse(full.c_str()) || !parsed.depthAndBppAreValid()) return false;
  *pf = parsed;
  return true;
}

// %g drops needless digits. Example: a read time-out of 30 gives "nothing from the server for 30
// s".
std::string silenceText(double seconds, bool awaitingUpdate) {
  char text[96];
  snprintf(text, sizeof text, "nothing from the server for %g s%s", seconds,
           awaitingUpdate ? " while waiting for a framebuffer update" : "");
  return text;
}

std::string clientUsage() {
  return "usage: rfb-client [options] [HOST[:PORT]]\n"
         "Connects to an RFB server (default 127.0.0.1:5900), asks for framebuffer updates\n"
         "and saves the frame buffer as a PNG file, printing what was negotiated and received.\n"
         "It goes through the viewer engine's function table and browser bearer unless\n"
         "--direct is given. Through the engine, --encodings sets the encoding asked for\n"
         "first (zrle, trle, raw, jpeg or jrle), the rest being the engine's; --pseudo takes\n"
         "desktopsize with both cursor kinds or neither (other lists need --direct); the\n"
         "bytes are counted at the bearer and the engine's line speed estimate is printed\n"
         "beside them, marked as estimated.\n"
         "  --out FILE             PNG file to write (default frame.png)\n"
         "  --updates N            stop after N framebuffer updates (default 1)\n"
         "  --seconds S            stop after S seconds (with --updates, whichever comes first)\n"
         "  --encodings LIST       encodings to ask for, most wanted first: raw, copyrect, rre,\n"
         "                         hextile, zlib, trle, zrle, jpeg, jrle (default: every one\n"
         "                         this build decodes, zrle first)\n"
         "  --pseudo LIST          desktopsize, cursor, cursorwithalpha, or none (default: all)\n"
         "  --pixel-format NAME    server (default), rgb888, bgr888, rgb565, rgb555, bgr233,\n"
         "                         pal8 ... (rgbABC/bgrABC: channel bits; palN: colour map);\n"
         "                         32, 16 and 8 are short for rgb888, rgb565 and pal8\n"
         "  --security LIST        none, password, ra2, ra2ne, ra2-256, ra2ne-256, ra2rev,\n"
         "                         ra2revne, most wanted first (default: every type this\n"
         "                         build has)\n"
         "  --user NAME            user name, for the types that ask for one\n"
         "  --password-file FILE   the password: the first line of FILE (yours, mode 600)\n"
         "  --password-env VAR     ... or the value of VAR (default RFB_PASSWORD)\n"
         "  --passphrase-file FILE the passphrase the server must show (ra2rev)\n"
         "  --passphrase-env VAR   ... or the value of VAR (default RFB_PASSPHRASE)\n"
         "  --accept-identity FP   trust the server key with this fingerprint (sha256:HEX),\n"
         "                         as the first attempt prints it\n"
         "  --key-file FILE        this client's own key for the ra2 types, made on first\n"
         "                         use and kept readable by its owner only (default\n"
         "                         ~/.config/rfb-client/client-key)\n"
         "  --exclusive            ask the server to drop its other clients\n"
         "  --send-text FILE       send the text of FILE as the client's clipboard\n"
         "  --pointer X,Y          move the server's pointer to X,Y once connected\n"
         "  --cut-text-out FILE    save the server's last clipboard text\n"
         "  --cursor-out FILE      save the last cursor shape as a PNG file\n"
         "  --connect-timeout S    give up connecting after S seconds (default 10)\n"
         "  --read-timeout S       give up after S seconds without data once connected,\n"
         "                         in the handshake as while an update is awaited\n"
         "                         (default 30; a --seconds run that has its frame may\n"
         "                         stay quiet)\n"
         "  -v, --verbose          log the protocol engine's lines on stderr\n"
         "  -q, --quiet            no progress line\n"
         "  --direct               speak the protocol in this program, not through the engine\n"
         "  --list                 print the encodings and security types this build has\n"
         "  -h, --help             this text\n"
         "Passwords never go on the command line.\n";
}

// A later option replaces an earlier one of the same kind; only --accept-identity adds to a list.
ClientOptions parseClientOptions(int argc, const char* const* argv) {
  ClientOptions o;
  bool haveServer = false;
  bool pseudoGiven = false;
  std::string pseudoText;
  toolbase::Arguments args(argc, argv);
  while (args.next()) {
    const std::string& arg = args.name();
    if (arg == "-h" || arg == "--help") {
      // The flag options take no value; noValue is called for each of them before the flag is set.
      args.noValue();
      o.help = true;
    } else if (arg == "--list") {
      args.noValue();
      o.list = true;
    } else if (arg == "--direct") {
      args.noValue();
      o.direct = true;
    } else if (arg == "-v" || arg == "--verbose") {
      args.noValue();
      o.verbosity = 1;
    } else if (arg == "-q" || arg == "--quiet") {
      args.noValue();
      o.quiet = true;
    } else if (arg == "--out") {
      o.outFile = args.value();
      if (o.outFile.empty()) throw UsageError("--out needs a file name");
    } else if (arg == "--updates") {
      // A count below 1 is refused here, so "no limit" is reached only by leaving --updates out
      // and giving --seconds.
      o.updates = integerValue(arg, args.value(), 1, 1000000000);
    } else if (arg == "--seconds") {
      // Times shorter than a millisecond are refused, which keeps toMs in ClientSession from
      // turning them into a zero wait.
      o.seconds = secondsValue(arg, args.value(), 0.001);
    } else if (arg == "--encodings") {
      o.encodings = encodingList(args.value(), false);
    } else if (arg == "--pseudo") {
      pseudoText = args.value();
      o.pseudoEncodings = encodingList(pseudoText, true);
      pseudoGiven = true;
    } else if (arg == "--pixel-format") {
      const std::string name = args.value();
      if (name == "server") {
        o.setPixelFormat = false;
      } else if (pixelFormatByName(name, &o.pixelFormat)) {
        o.setPixelFormat = true;
      } else {
        throw UsageError("unknown pixel format \"" + name + "\"");
      }
    } else if (arg == "--security") {
      // Clearing first lets a repeated --security replace the earlier list rather than extend it.
      o.securityTypes.clear();
      for (const std::string& name : splitList(args.value())) {
        const int type = securityByName(name);
        for (int earlier : o.securityTypes)
          if (earlier == type) throw UsageError("security type \"" + name + "\" named twice");
        o.securityTypes.push_back(type);
      }
      if (o.securityTypes.empty()) throw UsageError("empty security type list");
    } else if (arg == "--user") {
      o.user = args.value();
    } else if (arg == "--password-file") {
      o.passwordFile = args.value();
    } else if (arg == "--password-env") {
      o.passwordEnv = args.value();
    } else if (arg == "--passphrase-file") {
      o.passphraseFile = args.value();
    } else if (arg == "--passphrase-env") {
      o.passphraseEnv = args.value();
    } else if (arg == "--key-file") {
      o.keyFile = args.value();
      if (o.keyFile.empty()) throw UsageError("--key-file needs a file name");
    } else if (arg == "--accept-identity") {
      o.acceptedIdentities.push_back(args.value());
    } else if (arg == "--exclusive") {
      args.noValue();
      // --exclusive is the only way to clear `shared`, which is true by default.
      o.shared = false;
    } else if (arg == "--send-text") {
      o.sendTextFile = args.value();
    } else if (arg == "--pointer") {
      const std::string text = args.value();
      // Splits at the first comma; each half must be an integer from 0 to 65535.
      const size_t comma = text.find(',');
      if (comma == std::string::npos) throw UsageError("--pointer needs X,Y, not \"" + text + "\"");
      o.pointerX = integerValue(arg, text.substr(0, comma), 0, 65535);
      o.pointerY = integerValue(arg, text.substr(comma + 1), 0, 65535);
      o.sendPointer = true;
    } else if (arg == "--cut-text-out") {
      o.cutTextOutFile = args.value();
    } else if (arg == "--cursor-out") {
      o.cursorOutFile = args.value();
    } else if (arg == "--connect-timeout") {
      o.connectTimeout = secondsValue(arg, args.value(), 0.001);
    } else if (arg == "--read-timeout") {
      o.readTimeout = secondsValue(arg, args.value(), 0.001);
    } else if (arg == "--password" || arg == "--passphrase") {
      // Refused outright, with the user pointed at the file and variable forms, so no secret is
      // ever taken from argv.
      throw UsageError(arg + " is not accepted: other users can read the command line; use " + arg +
                       "-file or " + arg + "-env");
    } else if (!arg.empty() && arg[0] == '-') {
      // Anything starting with '-' that matched no option lands here, a lone "-" included.
      throw UsageError("unknown option " + arg);
    } else {
      // Any argument without a leading dash is the server address, and only one may be given.
      if (haveServer) throw UsageError("more than one server given: \"" + arg + "\"");
      parseServerAddress(arg, &o.host, &o.port);
      haveServer = true;
    }
  }
  // Without --pseudo, every pseudo-encoding is asked for. A given list is checked against the
  // engine only on the engine path, and not for --help or --list, which make no connection.
  if (!pseudoGiven)
    o.pseudoEncodings.assign(std::begin(kPseudoEncodings), std::end(kPseudoEncodings));
  else if (!o.direct && !o.help && !o.list)
    requireEngineCanAsk(o.pseudoEncodings, pseudoText);
  // With neither --updates nor --seconds, the run stops after one update. With only --seconds,
  // updates stays 0 and the clock alone ends the run.
  if (o.updates == 0 && o.seconds == 0) o.updates = 1;
  return o;
}

}  // namespace rfbclient
