/*
 * Parses rfb-test-server's command line into ServerOptions: each known flag sets a field of the
 * options or of their ServerConfig, and integerValue checks numbers against a range. Any flag not
 * known here goes to options4, and one it does not take either raises UsageError. The constructor
 * sets a 1024x768 desktop, in place of ServerConfig's 640x480. deflateThreadsToUse turns an unset
 * thread count into one drawn from the process's CPU affinity.
 */
#include "rfbserver/ServerOptions.h"

#include <sched.h>

#include <algorithm>

#include "toolbase/CommandLine.h"

namespace rfbserver {

using toolbase::integerValue;
using toolbase::UsageError;

ServerOptions::ServerOptions() {
  config.width = 1024;
  config.height = 768;
}

// options4's own usage text is appended after these lines.
void ServerOptions::usage(std::ostream& out) {
  out << "usage: rfb-test-server [--port N] [--geometry WxH] [--name TEXT]\n"
         "                       [--version 3.3|3.6|3.7|3.8|3.888|3.889|4.0|4.1]\n"
         "                       [--security NAME[,NAME...]] [--password-file FILE] [--fps N]\n"
         "                       [--user NAME] [--passphrase-file FILE] [--key-file PEM]\n"
         "                       [--palette-edges] [--still] [--frames N] [--whole-screen]\n"
         "                       [--frame-out PNG] [--log-input FILE|-] [--drop-after-init]\n"
         "                       [--deflate-threads N]\n"
         "Listens on 127.0.0.1 (default port 5900, 1024x768, version 3.8, no authentication).\n"
         "With --security password the password is read from the environment variable\n"
         "RFB_TEST_PASSWORD, or from the first line of --password-file.\n"
         "--palette-edges: TRLE, ZRLE and JRLE tiles reuse a palette before any was sent\n"
         "(raw pixels, plain runs) and point past the palette's end into slots an\n"
         "earlier palette filled, and 8-bit indices come with their top bit set.\n"
         "--still: the first picture stays (no animation, no cursor shape).\n"
         "--frames N: N frames of the animation, drawn at 1..N frame intervals whatever the\n"
         "clock says, then the last stays.\n"
         "--whole-screen: the whole desktop changes every frame.\n"
         "--frame-out PNG: writes the picture a client is left with there (RGBA) before\n"
         "listening: the first, or with --frames the last.\n"
         "--log-input FILE|-: a line per client key, pointer and clipboard message, and\n"
         "per client connected or gone, flushed at once (- for standard output).\n"
         "--drop-after-init: each connection is closed right after the server's\n"
         "initialisation message.\n"
         "--deflate-threads N: threads that deflate one large Zlib or ZRLE rectangle at\n"
         "once (default: one per core the server may run on, at most 4).\n"
      << ProgramOptions4::usage();
}

int ServerOptions::deflateThreadsToUse() const {
  // A count from --deflate-threads (parse allows 1 to 16) is used as it is. Example of the other
  // path: a process allowed 8 cores gets 4, one pinned to 2 gets 2, and a failing
  // sched_getaffinity gives 1.
  if (deflateThreads > 0) return deflateThreads;
  // The cores it may run on, not the machine's: a server pinned to two
  // gains nothing from four threads.
  cpu_set_t cores;
  CPU_ZERO(&cores);
  const int count = sched_getaffinity(0, sizeof cores, &cores) == 0 ? CPU_COUNT(&cores) : 1;
  return std::clamp(count, 1, 4);
}

ServerOptions ServerOptions::parse(const std::vector<std::string>& args) {
  ServerOptions o;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // value consumes the next argument by advancing i, so flags that take no value never call it;
    // it throws when the arguments run out.
    auto value = [&]() -> std::string {
      if (i + 1 >= args.size()) throw UsageError("missing value after " + arg);
      return args[++i];
    };
    if (arg == "--port") {
      o.port = integerValue(arg, value(), 0, 65535);
    } else if (arg == "--geometry") {
      const std::string g = value();
      // Splits at the first 'x'. Example: "800x600" gives a width of 800 and a height of 600, and
      // each must lie between 64 and 8192.
      const size_t x = g.find('x');
      if (x == std::string::npos) throw UsageError("--geometry must be WxH, not \"" + g + "\"");
      o.config.width = integerValue("--geometry's width", g.substr(0, x), 64, 8192);
      o.config.height = integerValue("--geometry's height", g.substr(x + 1), 64, 8192);
    } else if (arg == "--name") {
      o.config.name = value();
    } else if (arg == "--version") {
      const std::string v = value();
      // Splits at the first dot. Example: "3.889" gives major 3 and minor 889. Only the M.m form
      // and the ranges are checked, so a version like 3.6 is offered as given.
      const size_t dot = v.find('.');
      if (dot == std::string::npos) throw UsageError("--version must be M.m, not \"" + v + "\"");
      o.config.versionMajor = integerValue("--version", v.substr(0, dot), 3, 65535);
      o.config.versionMinor = integerValue("--version", v.substr(dot + 1), 0, 65535);
    } else if (arg == "--security") {
      // Kept as the raw text NAME[,NAME...].
      o.security = value();
    } else if (arg == "--password-file") {
      o.passwordFile = value();
    } else if (arg == "--fps") {
      o.fps = integerValue(arg, value(), 1, 60);
    } else if (arg == "--palette-edges") {
      o.live.paletteEdges = true;
    } else if (arg == "--still") {
      o.still = true;
    } else if (arg == "--frames") {
      o.frames = integerValue(arg, value(), 1, 1000000);
    } else if (arg == "--whole-screen") {
      o.wholeScreen = true;
    } else if (arg == "--frame-out") {
      o.frameOut = value();
    } else if (arg == "--log-input") {
      o.logInput = value();
    } else if (arg == "--drop-after-init") {
      o.dropAfterInit = true;
    } else if (arg == "--deflate-threads") {
      o.deflateThreads = integerValue(arg, value(), 1, 16);
    } else if (arg == "--help" || arg == "-h") {
      o.help = true;
    } else if (!o.options4.take(arg, value)) {
      throw UsageError("unknown option " + arg);
    }
  }
  return o;
}

}  // namespace rfbserver
