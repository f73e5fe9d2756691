// rfb-client: connects to an RFB server, asks for framebuffer updates in the
// chosen encodings and pixel format, and saves the frame buffer as a PNG
// file, printing what was negotiated and what arrived. By default it goes
// through the viewer engine's function table alone (EngineSession); with
// --direct it speaks the protocol itself (ClientSession). Errors are one
// line on stderr and exit status 1; a bad command line is exit status 2.

#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "plat/Exception.h"
#include "plat/LogSource.h"
#include "rfb/EncodingNames.h"
#include "rfb/decoders/Decoder.h"
#include "rfb/decoders/DecoderRegistry.h"
#include "rfb/pixels/PixelFormat.h"
#include "rfb/protocol/CSecurity.h"
#include "rfbclient/ClientConnection.h"
#include "rfbclient/ClientOptions.h"
#include "rfbclient/ClientSession.h"
#include "rfbclient/EngineSession.h"
#include "toolbase/PngFile.h"

using namespace rfbclient;
using toolbase::RgbaImage;
using toolbase::writePng;

namespace {

// The engine's log lines on stderr, for --verbose.
class StderrLogger : public plat::Logger {
 public:
  __attribute__((format(printf, 4, 0))) void write(int level, const char* source,
                                                   const char* format, va_list args) override {
    (void)level;
    fprintf(stderr, "rfb-client: %s: ", source);
    vfprintf(stderr, format, args);
    fputc('\n', stderr);
  }
};

std::string bytesText(int64_t bytes) {
  char text[32];
  if (bytes < 10000)
    snprintf(text, sizeof(text), "%lld bytes", static_cast<long long>(bytes));
  else if (bytes < 10000000)
    snprintf(text, sizeof(text), "%.1f kB", bytes / 1e3);
  else
    snprintf(text, sizeof(text), "%.1f MB", bytes / 1e6);
  return text;
}

std::string encodingText(int encoding) {
  const char* name = rfb::encodingName(encoding);
  return name ? name : "encoding " + std::to_string(encoding);
}

// The bytes both ways as counted, the rate received over the whole run, and
// the updates per second between the first frame and the last update.
std::string trafficText(int64_t received, int64_t sent, double seconds, int64_t updates,
                        double updateSeconds) {
  char text[160];
  int n = snprintf(text, sizeof(text), "%s received, %s sent in %.2f s (%.1f kB/s)",
                   bytesText(received).c_str(), bytesText(sent).c_str(), seconds,
                   seconds > 0 ? received / seconds / 1e3 : 0.0);
  if (updates > 1 && updateSeconds > 0 && n > 0 && static_cast<size_t>(n) < sizeof(text))
    snprintf(text + n, sizeof(text) - n, ", %.1f updates/s", (updates - 1) / updateSeconds);
  return text;
}

void printProgress(const ClientSession& session) {
  fprintf(stderr, "\r\033[Krfb-client: %lld updates, %s, %.1f s",
          static_cast<long long>(session.connection().counts().updates),
          bytesText(session.bytesReceived()).c_str(), session.elapsed());
  fflush(stderr);
}

void printReport(const ClientSession& session) {
  const ClientConnection& conn = session.connection();
  const rfb::ConnectionParameters& cp = conn.cp;
  std::ostringstream out;
  out << "server:      " << session.peer() << ", RFB " << cp.versionMajor << "." << cp.versionMinor;
  if (const rfb::CSecurity* security = conn.getSecurity())
    out << ", security " << rfb::secTypeName(security->getType()) << " ("
        << security->getDescription() << ")";
  out << "\n";
  if (!conn.serverIdentity().empty()) out << "identity:    " << conn.serverIdentity() << "\n";
  out << "desktop:     \"" << cp.desktopName << "\", " << cp.fbWidth << "x" << cp.fbHeight << "\n";
  out << "server pf:   " << rfb::PixelFormatText(conn.getServerPF()).text << "\n";
  out << "client pf:   " << rfb::PixelFormatText(cp.pixelFormat).text << "\n";
  out << "asked for:  ";
  for (int e : conn.encodingsSent()) out << " " << encodingText(e);
  out << "\n";
  const ClientConnection::Counts& counts = conn.counts();
  out << "received:    " << counts.updates << " update" << (counts.updates == 1 ? "" : "s");
  for (const auto& entry : counts.rects) {
    out << ", " << encodingText(entry.first) << " " << entry.second;
    auto pixels = counts.pixels.find(entry.first);
    if (pixels != counts.pixels.end()) out << " (" << pixels->second << " pixels)";
  }
  if (counts.colourMapEntries) out << ", " << counts.colourMapEntries << " colour-map entries";
  if (counts.cutTexts) out << ", " << counts.cutTexts << " clipboard texts";
  if (counts.bells) out << ", " << counts.bells << " bells";
  out << "\n";
  out << "traffic:     "
      << trafficText(session.bytesReceived(), session.bytesSent(), session.elapsed(),
                     counts.updates, session.updateSeconds())
      << "\n";
  std::cout << out.str();
}

void printCapabilities() {
  std::vector<int> encodings;
  rfb::DecoderRegistry::listEncodings(rfb::encodingRaw, true, encodings);
  std::cout << "encodings:";
  for (int e : encodings) std::cout << " " << rfb::encodingName(e);
  std::cout << "\nsecurity:";
  for (int type : ClientConnection::supportedSecurityTypes())
    std::cout << " " << securityShortName(type);
  std::cout << "\n";
}

// Runs the session with the progress line while stderr is a terminal and
// --quiet is not given; the line is cleared however the run ends.
template <typename Session>
void runShowingProgress(Session& session, const ClientOptions& options,
                        void (*print)(const Session&)) {
  const bool progress = !options.quiet && isatty(STDERR_FILENO);
  if (progress) session.setProgressCallback(print);
  try {
    session.run();
  } catch (...) {
    if (progress) fprintf(stderr, "\r\033[K");
    throw;
  }
  if (progress) fprintf(stderr, "\r\033[K");
}

// Saves the frame, and the cursor shape (`cursorImage` gives it, false when
// none came) and the server's last clipboard text where the options ask,
// saying each on a line.
void saveResults(const ClientOptions& options, const RgbaImage& frame,
                 const std::function<bool(RgbaImage*, int*, int*)>& cursorImage,
                 const std::string& cutText) {
  writePng(options.outFile, frame, false);
  std::cout << "saved:       " << options.outFile << " (" << frame.width << "x" << frame.height
            << ")\n";
  if (!options.cursorOutFile.empty()) {
    RgbaImage cursor;
    int hotX = 0, hotY = 0;
    if (cursorImage(&cursor, &hotX, &hotY)) {
      writePng(options.cursorOutFile, cursor, true);
      std::cout << "cursor:      " << options.cursorOutFile << " (" << cursor.width << "x"
                << cursor.height << ", hotspot " << hotX << "," << hotY << ")\n";
    } else {
      std::cout << "cursor:      none received\n";
    }
  }
  if (!options.cutTextOutFile.empty()) {
    std::ofstream file(options.cutTextOutFile, std::ios::binary | std::ios::trunc);
    file << cutText;
    if (!file.flush()) throw std::runtime_error("cannot write " + options.cutTextOutFile);
    std::cout << "clipboard:   " << options.cutTextOutFile << " (" << cutText.size()
              << " bytes)\n";
  }
}

void printEngineProgress(const EngineSession& session) {
  fprintf(stderr, "\r\033[Krfb-client: %lld updates, %s, %.1f s",
          static_cast<long long>(session.updates()), bytesText(session.bytesReceived()).c_str(),
          session.elapsed());
  fflush(stderr);
}

// The server's format in the words --direct prints it in.
std::string formatText(const QovPixelFormat& f) {
  const rfb::PixelFormat pf(f.bitsPerPixel, f.depth, f.bigEndian != 0, f.trueColour != 0,
                            f.redMax, f.greenMax, f.blueMax, f.redShift, f.greenShift,
                            f.blueShift);
  return rfb::PixelFormatText(pf).text;
}

int runThroughEngine(const ClientOptions& options) {
  ClientConnection::encodingsFor(options);
  EngineSession session(options);
  runShowingProgress(session, options, printEngineProgress);
  const EngineSession::Report& r = session.report();
  std::ostringstream out;
  out << "server:      " << options.host << ":" << options.port << " through the engine, RFB "
      << r.versionMajor << "." << r.versionMinor << ", security "
      << rfb::secTypeName(r.securityType) << "\n";
  if (!r.identity.empty()) out << "identity:    " << r.identity << "\n";
  out << "desktop:     \"" << r.desktopName << "\", " << r.width << "x" << r.height << "\n";
  out << "server pf:   " << formatText(r.serverFormat) << "\n";
  out << "received:    " << r.updates << " update" << (r.updates == 1 ? "" : "s")
      << ", last rectangle " << encodingText(r.lastEncoding);
  if (r.cutTexts) out << ", " << r.cutTexts << " clipboard texts";
  out << "\n";
  // The bytes are counted at the bearer; the engine's line speed is its
  // estimate from timing rectangles and pings (capped), and said to be one.
  char speed[96];
  snprintf(speed, sizeof(speed), "; line speed %.1f Mbit/s estimated by the engine",
           r.lineSpeed / 1e6);
  out << "traffic:     "
      << trafficText(r.bytesReceived, r.bytesSent, r.seconds, r.updates, r.updateSeconds)
      << speed << "\n";
  std::cout << out.str();
  saveResults(options, session.frameImage(),
              [&](RgbaImage* cursor, int* hotX, int* hotY) {
                return session.cursorImage(cursor, hotX, hotY);
              },
              r.lastCutText);
  return 0;
}

int run(const ClientOptions& options) {
  if (!options.direct) return runThroughEngine(options);
  // Asked for before connecting, so a bad list is a usage error.
  ClientConnection::encodingsFor(options);

  StderrLogger logger;
  if (options.verbosity > 0) plat::setThreadDefaultLogger(&logger);

  ClientSession session(options);
  runShowingProgress(session, options, printProgress);
  printReport(session);

  const ClientConnection& conn = session.connection();
  saveResults(options, conn.frameImage(),
              [&](RgbaImage* cursor, int* hotX, int* hotY) {
                plat::Point hotspot;
                if (!conn.cursorImage(cursor, &hotspot)) return false;
                *hotX = hotspot.x;
                *hotY = hotspot.y;
                return true;
              },
              conn.lastCutText());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  ClientOptions options;
  try {
    options = parseClientOptions(argc, argv);
    if (options.help) {
      std::cout << clientUsage();
      return 0;
    }
    if (options.list) {
      printCapabilities();
      return 0;
    }
    return run(options);
  } catch (const UsageError& e) {
    std::cerr << "rfb-client: " << e.what() << " (rfb-client --help lists the options)\n";
    return 2;
  } catch (const std::exception& e) {
    std::cerr << "rfb-client: " << e.what() << "\n";
  } catch (const plat::Exception& e) {
    std::cerr << "rfb-client: " << e.what() << "\n";
  }
  return 1;
}
