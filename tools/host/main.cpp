// rfb-host: the viewer module run as a web page would run it, on the command
// line. See hostUsage() for what it does.
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <iostream>
#include <thread>

#include "host/HostOptions.h"
#include "host/HostRun.h"
#include "host/TerminalPrompter.h"
#include "host/WebRun.h"
#include "toolbase/CommandLine.h"

int main(int argc, char** argv) {
  host::HostOptions options;
  try {
    options = host::parseHostOptions(argc, argv);
  } catch (const toolbase::UsageError& e) {
    std::cerr << "rfb-host: " << e.what() << "\n" << host::hostUsage();
    return host::kExitUsage;
  }
  options.statusLine = isatty(STDERR_FILENO) == 1;
  if (options.help) {
    std::cout << host::hostUsage();
    return host::kExitDone;
  }

  // Ctrl-C and termination end the session cleanly: every thread leaves the
  // signals to one that waits for them.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGUSR1);  // the run's own end
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  signal(SIGPIPE, SIG_IGN);

  // Runs `run` with the signals turned into its interrupt.
  const auto runInterruptibly = [&signals](auto& run) {
    std::thread waiter([&] {
      for (;;) {
        int signal = 0;
        if (sigwait(&signals, &signal) != 0 || signal == SIGUSR1) return;
        run.interrupt();
      }
    });
    // The waiter is ended and joined however the run leaves, a throw
    // included: a joinable thread destroyed would abort the program.
    struct EndWaiter {
      std::thread& thread;
      ~EndWaiter() {
        pthread_kill(thread.native_handle(), SIGUSR1);
        thread.join();
      }
    } end{waiter};
    return run.run();
  };
  int status = host::kExitFailure;
  try {
    if (options.web) {
      host::WebRun run(std::cout, std::cerr, options.frameTrace);
      status = runInterruptibly(run);
    } else {
      host::TerminalPrompter prompter(options.prompt, options.promptFromAnyInput);
      host::HostRun run(options, prompter, std::cerr);
      status = runInterruptibly(run);
    }
  } catch (const std::exception& e) {
    std::cerr << "rfb-host: " << e.what() << std::endl;
  }
  return status;
}
