// rfb-test-server: serves a generated, animated desktop over RFB 3.x or the
// 4.x dialect on 127.0.0.1 until stopped (Ctrl-C or SIGTERM), for trying the
// viewer by hand. The password (and the RA2Rev passphrase), when wanted,
// come from the environment or from a file, never from the command line,
// where other users could read them.

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>

#include "rfbserver/DemoDesktop.h"
#include "rfbserver/Listener.h"
#include "rfbserver/ProgramOptions4.h"
#include "rfbserver/ServerSession4.h"

using namespace rfbserver;

namespace {

volatile sig_atomic_t gStopFd = -1;

void onSignal(int) {
  char byte = 1;
  if (gStopFd >= 0 && ::write(gStopFd, &byte, 1) < 0) {
  }
}

void usage(std::ostream& out) {
  out << "usage: rfb-test-server [--port N] [--geometry WxH] [--name TEXT]\n"
         "                       [--version 3.3|3.6|3.7|3.8|3.888|3.889|4.0|4.1]\n"
         "                       [--security NAME[,NAME...]] [--password-file FILE] [--fps N]\n"
         "                       [--user NAME] [--passphrase-file FILE] [--key-file PEM]\n"
         "                       [--palette-edges]\n"
         "Listens on 127.0.0.1 (default port 5900, 1024x768, version 3.8, no authentication).\n"
         "With --security password the password is read from the environment variable\n"
         "RFB_TEST_PASSWORD, or from the first line of --password-file.\n"
         "--palette-edges: TRLE, ZRLE and JRLE tiles reuse a palette before any was sent\n"
         "(raw pixels, plain runs) and point past the palette's end into slots an\n"
         "earlier palette filled, and 8-bit indices come with their top bit set.\n"
      << ProgramOptions4::usage();
}

[[noreturn]] void fail(const std::string& message) {
  std::cerr << "rfb-test-server: " << message << "\n";
  std::exit(2);
}

int number(const std::string& text, const char* what) {
  char* end = nullptr;
  long v = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0' || v < 0 || v > 65535) fail(std::string("bad ") + what);
  return static_cast<int>(v);
}

}  // namespace

int main(int argc, char** argv) {
  ServerConfig config;
  config.width = 1024;
  config.height = 768;
  int port = 5900;
  int fps = 10;
  EncodeOptions liveOptions;
  std::string security = "none";
  std::string passwordFile;
  ProgramOptions4 options4;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) fail("missing value after " + arg);
      return argv[++i];
    };
    if (arg == "--port") {
      port = number(value(), "port");
    } else if (arg == "--geometry") {
      std::string g = value();
      size_t x = g.find('x');
      if (x == std::string::npos) fail("geometry must be WxH");
      config.width = number(g.substr(0, x), "width");
      config.height = number(g.substr(x + 1), "height");
      if (config.width < 64 || config.height < 64 || config.width > 8192 || config.height > 8192)
        fail("geometry must be between 64x64 and 8192x8192");
    } else if (arg == "--name") {
      config.name = value();
    } else if (arg == "--version") {
      std::string v = value();
      size_t dot = v.find('.');
      if (dot == std::string::npos) fail("version must be M.m");
      config.versionMajor = number(v.substr(0, dot), "version");
      config.versionMinor = number(v.substr(dot + 1), "version");
      if (config.versionMajor < 3) fail("only versions 3.x and later are served");
    } else if (arg == "--security") {
      security = value();
    } else if (arg == "--password-file") {
      passwordFile = value();
    } else if (arg == "--fps") {
      fps = number(value(), "fps");
      if (fps < 1 || fps > 60) fail("fps must be 1 to 60");
    } else if (arg == "--palette-edges") {
      liveOptions.paletteEdges = true;
    } else if (options4.take(arg, value)) {
    } else if (arg == "--help" || arg == "-h") {
      usage(std::cout);
      return 0;
    } else {
      usage(std::cerr);
      return 2;
    }
  }

  std::vector<SecurityOffer> offers;
  try {
    offers = options4.offers(security);
  } catch (const std::exception& e) {
    fail(e.what());
  }
  if (ProgramOptions4::needsPassword(offers)) {
    std::string password;
    if (!passwordFile.empty()) {
      std::ifstream in(passwordFile);
      if (!in || !std::getline(in, password)) fail("cannot read the password file");
    } else if (const char* env = std::getenv("RFB_TEST_PASSWORD")) {
      password = env;
    } else {
      fail("the chosen security needs RFB_TEST_PASSWORD or --password-file");
    }
    config.password = Secret(password);
    std::fill(password.begin(), password.end(), '\0');
  }
  config.security = offers;
  Dialect4Config dialect;
  try {
    dialect = options4.finish(config, offers);
  } catch (const std::exception& e) {
    fail(e.what());
  }

  std::unique_ptr<Listener> listener;
  try {
    listener = std::make_unique<Listener>(port);
  } catch (const std::exception& e) {
    fail(e.what());
  }
  gStopFd = listener->stopFd();
  struct sigaction sa {};
  sa.sa_handler = onSignal;
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);

  const DemoDesktop desktop(config.width, config.height);
  const Image cursor = DemoDesktop::cursor();
  const auto start = std::chrono::steady_clock::now();
  const auto tick = std::chrono::milliseconds(1000 / fps);
  std::cerr << "rfb-test-server: listening on 127.0.0.1:" << listener->port() << ", "
            << config.width << "x" << config.height << ", version " << config.versionMajor << "."
            << config.versionMinor << ", security " << security
            << (dialect.ra2.identity ? ", server key " + options4.keySource() : "") << "\n";

  listener->serve([&](int fd) {
    FdTransport transport(fd, false);
    ServerSession4 session(config, dialect, &transport, &transport);
    try {
      HandshakeOutcome outcome = session.handshake();
      if (outcome != HandshakeOutcome::Ready) {
        std::cerr << "rfb-test-server: client " << fd << " "
                  << (outcome == HandshakeOutcome::Refused ? "refused" : "failed authentication")
                  << "\n";
        return;
      }
      std::cerr << "rfb-test-server: client " << fd << " connected (version "
                << session.handshakeRecord().clientMajor << "."
                << session.handshakeRecord().clientMinor << ")\n";
      auto next = std::chrono::steady_clock::now();
      desktop.render(0, session.framebuffer());
      session.setLiveOptions(liveOptions);
      session.serveLive(
          [&](Image& frame) {
            next += tick;
            std::this_thread::sleep_until(next);
            auto now = std::chrono::steady_clock::now();
            if (now > next + 10 * tick) next = now;  // fell behind: do not race to catch up
            desktop.render(
                std::chrono::duration_cast<std::chrono::milliseconds>(now - start).count(), frame);
            return true;
          },
          cursor, 0, 0);
      std::cerr << "rfb-test-server: client " << fd << " left\n";
    } catch (const std::exception& e) {
      std::cerr << "rfb-test-server: client " << fd << ": " << e.what() << "\n";
    }
  });
  listener->stop();
  std::cerr << "rfb-test-server: stopped\n";
  return 0;
}
