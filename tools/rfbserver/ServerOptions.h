// rfb-test-server's command line: what the desktop looks like, where the
// server listens, which security it offers, and the switches that make it
// usable as a fixed target for end-to-end tests (a still picture written out
// as PNG, a line per client input message). Secrets never come from here:
// only the names of files holding them. A plain value; parse once on the
// main thread.
#ifndef RFBSERVER_SERVEROPTIONS_H
#define RFBSERVER_SERVEROPTIONS_H

#include <ostream>
#include <string>
#include <vector>

#include "rfbserver/ProgramOptions4.h"
#include "rfbserver/RectEncoder.h"
#include "rfbserver/ServerConfig.h"

namespace rfbserver {

struct ServerOptions {
  ServerOptions();

  // Parses the arguments after the program's name. Throws
  // toolbase::UsageError saying what is wrong (an unknown option, a missing
  // or bad value).
  static ServerOptions parse(const std::vector<std::string>& args);
  static void usage(std::ostream& out);

  ServerConfig config;  // 1024 x 768, version 3.8 unless told otherwise
  int port = 5900;
  int fps = 10;
  EncodeOptions live;
  std::string security = "none";
  std::string passwordFile;
  ProgramOptions4 options4;
  // The picture never changes after the first one (no animation and no
  // cursor shape drawn over it), so a client's copy can be compared with
  // one file.
  bool still = false;
  // When above 0, the animation runs that many frames, drawn at 1, 2 ... N
  // frame intervals whatever the clock says, and then the last stays as a
  // still one: a changing desktop whose end is known.
  int frames = 0;
  // The whole desktop changes every frame (its background moves a step
  // each), for measuring a viewer's pace at its heaviest.
  bool wholeScreen = false;
  // Where the picture a client is left with (the first, or with frames the
  // last) goes as PNG before listening is announced.
  std::string frameOut;
  // Where the input lines go ("-": standard output).
  std::string logInput;
  // Each connection is closed right after the server's initialisation: a
  // server that fails every connection once the client has been let in.
  bool dropAfterInit = false;
  // Threads that deflate one large Zlib or ZRLE rectangle at once; 0: one
  // for each core the server may run on, at most 4.
  int deflateThreads = 0;
  bool help = false;

  // deflateThreads with 0 resolved.
  int deflateThreadsToUse() const;
};

}  // namespace rfbserver

#endif  // RFBSERVER_SERVEROPTIONS_H
