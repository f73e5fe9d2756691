/*
 * Runs one headless session from start to exit code. It loads the optional script, loads the
 * viewer module, and makes an instance with a HostPage, then calls connect. After that it drives
 * the browser loop through phases: wait for the desktop, run the script steps, wait for the
 * updates or the time asked for, post "disconnect" and wait for the final state. It keeps the last
 * painted surface from before the disconnect, saves it as a PNG, and turns refusals, errors and
 * timeouts into the exit status.
 */
#include "host/HostRun.h"

#include <chrono>
#include <exception>

#include "browser/Browser.h"
#include "host/HostPage.h"
#include "host/HostScript.h"
#include "instance/InstanceOptions.h"
#include "instance/ViewerModule.h"
#include "toolbase/CommandLine.h"
#include "toolbase/PngFile.h"

namespace host {

namespace {

// How long the session may take to end after "disconnect".
constexpr std::int64_t kDisconnectMs = 10000;
// How long a painted frame may take to reach the page after its update.
constexpr std::int64_t kPaintMs = 2000;

// Writes the surface as a PNG file; false, with the reason said, when it
// cannot.
bool savePicture(const pp::Surface& surface, const std::string& path, std::ostream& out) {
  // An empty image has width 0, which is how "nothing painted" is told apart.
  const toolbase::RgbaImage image = surfaceImage(surface);
  if (image.width == 0) {
    out << "rfb-host: nothing painted yet for " << path << std::endl;
    return false;
  }
  try {
    toolbase::writePng(path, image, false);
  } catch (const std::exception& e) {
    out << "rfb-host: " << e.what() << std::endl;
    return false;
  }
  out << "rfb-host: saved " << image.width << "x" << image.height << " in " << path << std::endl;
  return true;
}

}  // namespace

toolbase::RgbaImage surfaceImage(const pp::Surface& surface) {
  if (!surface.pixels || surface.size.width() <= 0 || surface.size.height() <= 0)
    return toolbase::RgbaImage();
  toolbase::RgbaImage image(surface.size.width(), surface.size.height());
  // Bits 8 to 15 are always green. For BGRA the byte at bits 16 to 23 is red, otherwise it is
  // blue: 0x00112233 gives R 0x11, B 0x33 in BGRA and R 0x33, B 0x11 otherwise. Alpha is forced
  // opaque.
  const bool bgra = surface.format == PP_IMAGEDATAFORMAT_BGRA_PREMUL;
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      const std::uint32_t p = surface.pixel(x, y);
      std::uint8_t* out = image.at(x, y);
      const std::uint8_t high = static_cast<std::uint8_t>(p >> 16);
      const std::uint8_t low = static_cast<std::uint8_t>(p);
      out[0] = bgra ? high : low;
      out[1] = static_cast<std::uint8_t>(p >> 8);
      out[2] = bgra ? low : high;
      out[3] = 0xff;
    }
  }
  return image;
}

HostRun::HostRun(const HostOptions& options, Prompter& prompter, std::ostream& out)
    : options_(options), prompter_(prompter), out_(out) {}

void HostRun::interrupt() { interrupt_.interrupt(); }

int HostRun::run() {
  int status = kExitDone;
  std::vector<ScriptStep> script;
  try {
    // A bad script ends the run before any browser or module is made.
    if (!options_.scriptFile.empty()) script = loadScript(options_.scriptFile);
  } catch (const toolbase::UsageError& e) {
    out_ << "rfb-host: " << e.what() << std::endl;
    return kExitUsage;
  }
  browser::Browser browser;
  const LoopInterrupt::Scope interruptible(interrupt_, browser.loop());

  nacl::InstanceOptions moduleOptions;
  if (!browser.loadModule([&] { return new nacl::ViewerModule(moduleOptions); })) {
    out_ << "rfb-host: the viewer module did not load" << std::endl;
    return kExitFailure;
  }
  HostPage page(browser, options_, prompter_, out_);
  const PP_Instance instance = browser.createInstance(page);
  if (instance == 0) {
    out_ << "rfb-host: the viewer module made no instance" << std::endl;
    return kExitFailure;
  }
  page.attach(instance);
  if (options_.viewWidth > 0)
    browser.changeView(instance, pp::Rect(0, 0, options_.viewWidth, options_.viewHeight));
  try {
    page.connect();
  } catch (const std::exception& e) {
    out_ << "rfb-host: " << e.what() << std::endl;
    page.stopPrompts();
    // The instance goes first because it refers to the page, which is destroyed when run returns.
    browser.destroyInstance(instance);  // before its page goes
    return kExitFailure;
  }

  pp::MainLoop& loop = browser.loop();
  const auto stop = [&] { return interrupt_.interrupted() || page.finished(); };
  // The desktop first.
  loop.runUntil([&] { return stop() || page.connected(); },
                static_cast<std::int64_t>(options_.timeout * 1000));
  // A timeout only counts when neither an interrupt nor an end stopped the wait.
  bool timedOut = !stop() && !page.connected();
  // The script, once the desktop is shown.
  for (const ScriptStep& step : script) {
    // Steps stop running as soon as the run is stopped or the session is no longer connected.
    if (stop() || !page.connected()) break;
    switch (step.kind) {
      case ScriptStep::Kind::kRequest:
        page.post(step.request, step.args);
        break;
      case ScriptStep::Kind::kMessage:
        browser.postMessage(instance, pp::Var(step.text));
        break;
      case ScriptStep::Kind::kView:
        browser.changeView(instance, pp::Rect(0, 0, step.width, step.height));
        break;
      case ScriptStep::Kind::kWait:
        loop.runUntil(stop, static_cast<std::int64_t>(step.seconds * 1000));
        break;
      case ScriptStep::Kind::kUpdates: {
        const int wanted = page.updates() + step.updates;
        if (!loop.runUntil([&] { return stop() || page.updates() >= wanted; },
                           static_cast<std::int64_t>(options_.timeout * 1000)))
          out_ << "rfb-host: script line " << step.line << ": timed out waiting for updates"
               << std::endl;
        break;
      }
      case ScriptStep::Kind::kState: {
        const size_t from = page.stateCount();
        // Looks only at states that arrived after this step began, and step.updates holds the
        // state number.
        const auto entered = [&] {
          for (size_t i = from; i < page.stateCount(); ++i)
            if (page.stateAt(i) == step.updates) return true;
          return false;
        };
        if (!loop.runUntil([&] { return stop() || entered(); },
                           static_cast<std::int64_t>(options_.timeout * 1000)))
          out_ << "rfb-host: script line " << step.line << ": timed out waiting for state "
               << step.updates << std::endl;
        break;
      }
      case ScriptStep::Kind::kSnapshot:
        // Lets pending flushes arrive, so the snapshot shows the latest frame.
        loop.runUntilIdle();
        if (!savePicture(page.lastSurface(), step.text, out_)) status = kExitFailure;
        break;
    }
  }
  loop.runUntilIdle();
  if (!stop() && page.connected()) {
    // Then the picture: after the updates asked for (and their paint), or
    // after the time asked for.
    if (options_.seconds > 0) {
      loop.runUntil(stop, static_cast<std::int64_t>(options_.seconds * 1000));
    } else {
      // With neither seconds nor updates given, one update is waited for.
      const int wanted = options_.updates > 0 ? options_.updates : 1;
      if (loop.runUntil([&] { return stop() || page.updates() >= wanted; },
                        static_cast<std::int64_t>(options_.timeout * 1000))) {
        const std::uint64_t flushes = page.flushes();
        // After the wanted update, up to kPaintMs more for one new frame, so the picture includes
        // that update.
        loop.runUntil([&] { return stop() || page.flushes() > flushes; }, kPaintMs);
      } else {
        timedOut = true;
      }
    }
  }
  if (timedOut) out_ << "rfb-host: timed out (--timeout " << options_.timeout << ")" << std::endl;
  if (interrupt_.interrupted()) out_ << "rfb-host: interrupted" << std::endl;

  // The picture: what the module painted last, taken before the end paints
  // the view black.
  const pp::Surface picture = page.connected() ? page.lastSurface() : pp::Surface();
  // The end: "disconnect", then the final state and its error.
  if (!page.finished()) {
    page.disconnect();
    // finished() also needs the error read in onFinal, not just the final state.
    if (!loop.runUntil([&] { return page.finished(); }, kDisconnectMs))
      out_ << "rfb-host: the session did not end after \"disconnect\"" << std::endl;
  }
  // The prompt thread ends before the browser goes, and the loop then runs any tasks refuse
  // queued.
  page.stopPrompts();
  loop.runUntilIdle();

  if (options_.verbose)
    out_ << "rfb-host: " << page.updates() << " updates, " << page.flushes() << " frames painted"
         << std::endl;
  // A surface exists only if the session had connected; otherwise no file is written.
  if (picture.pixels && !savePicture(picture, options_.outFile, out_)) status = kExitFailure;
  browser.destroyInstance(instance);
  browser.pumpUntilIdle();

  // Refusals come first, then the error numbers, then interruption and the session's end.
  if (page.refusal() == HostPage::Refusal::kRefusedPassword) return kExitAuthenticationFailed;
  if (page.refusal() == HostPage::Refusal::kPasswordFile) return kExitFailure;
  if (page.refusal() != HostPage::Refusal::kNone) return kExitRefused;
  if (page.error() == 7) return kExitAuthenticationFailed;
  if (page.error() == 8) return kExitRefused;
  if (interrupt_.interrupted()) return kExitInterrupted;
  // State 21, or never connecting, means a failed session, unless it timed out without reaching
  // 21.
  if (page.finalState() == 21 || !page.connected()) {
    return timedOut && page.finalState() != 21 ? kExitTimedOut : kExitSessionFailed;
  }
  if (timedOut) return kExitTimedOut;
  return status;
}

}  // namespace host
