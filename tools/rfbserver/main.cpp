// rfb-test-server: serves a generated, animated desktop over RFB 3.x or the
// 4.x dialect on 127.0.0.1 until stopped (Ctrl-C or SIGTERM), for trying the
// viewer by hand; still, with its picture written out and the client's input
// logged, it is the fixed target of end-to-end tests. The password (and the
// RA2Rev passphrase), when wanted, come from the environment or from a file,
// never from the command line, where other users could read them.

#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "rfbserver/DemoServer.h"
#include "rfbserver/InputLog.h"
#include "rfbserver/Listener.h"
#include "rfbserver/ServerOptions.h"
#include "toolbase/CommandLine.h"

using namespace rfbserver;

namespace {

volatile sig_atomic_t gStopFd = -1;

void onSignal(int) {
  char byte = 1;
  if (gStopFd >= 0 && ::write(gStopFd, &byte, 1) < 0) {
  }
}

[[noreturn]] void fail(const std::string& message) {
  std::cerr << "rfb-test-server: " << message << "\n";
  std::exit(2);
}

}  // namespace

int main(int argc, char** argv) {
  ServerOptions options;
  try {
    options = ServerOptions::parse(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const toolbase::UsageError& e) {
    std::cerr << "rfb-test-server: " << e.what() << "\n";
    ServerOptions::usage(std::cerr);
    return 2;
  }
  if (options.help) {
    ServerOptions::usage(std::cout);
    return 0;
  }
  ServerConfig config = options.config;

  std::vector<SecurityOffer> offers;
  try {
    offers = options.options4.offers(options.security);
  } catch (const std::exception& e) {
    fail(e.what());
  }
  if (ProgramOptions4::needsPassword(offers)) {
    std::string password;
    if (!options.passwordFile.empty()) {
      std::ifstream in(options.passwordFile);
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
    dialect = options.options4.finish(config, offers);
  } catch (const std::exception& e) {
    fail(e.what());
  }

  std::unique_ptr<InputLog> input;
  std::unique_ptr<DemoServer> server;
  std::unique_ptr<Listener> listener;
  try {
    if (!options.logInput.empty()) input = InputLog::open(options.logInput);
    server = std::make_unique<DemoServer>(config, dialect, options, input.get());
    // Written before listening is announced: whoever waits for that line
    // finds the whole file.
    if (!options.frameOut.empty()) server->writeStillFrame(options.frameOut);
    listener = std::make_unique<Listener>(options.port);
  } catch (const std::exception& e) {
    fail(e.what());
  }
  gStopFd = listener->stopFd();
  struct sigaction sa {};
  sa.sa_handler = onSignal;
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);

  std::cerr << "rfb-test-server: listening on 127.0.0.1:" << listener->port() << ", "
            << config.width << "x" << config.height << ", version " << config.versionMajor << "."
            << config.versionMinor << ", security " << options.security
            << (dialect.ra2.identity ? ", server key " + options.options4.keySource() : "")
            << (options.still ? ", still" : "") << "\n";

  listener->serve([&](int fd) { server->serve(fd); });
  listener->stop();
  std::cerr << "rfb-test-server: stopped\n";
  return 0;
}
