/*
 * Checks the "PerformanceMeasuring" list against a fixed set of metric names before storing the
 * text unchanged.
 */
#include "viewersdk/params/PerformanceMeasuringParameter.h"

#include <memory>

#include "plat/StringUtils.h"
#include "plat/Tokenise.h"

namespace qovviewersdk {

namespace {

// Names are matched ignoring ASCII case, so "framesrendered" is accepted and kept in that
// spelling.
const char* const kMetrics[] = {"FramesRendered", "PixelThroughput", "CallbackCompletion",
                                "InputToUpdate"};

bool namesOnlyMetrics(const char* text) {
  std::unique_ptr<char[]> copy(plat::duplicateString(text));
  char* cursor = copy.get();
  while (cursor) {
    const char* item = plat::nextToken(&cursor, ':');
    bool known = false;
    for (const char* metric : kMetrics)
      known = known || plat::equalsIgnoringAsciiCase(item, metric);
    // One item that matches none of the names refuses the whole text, as with
    // "FramesRendered:Latency".
    if (!known) return false;
  }
  return true;
}

}  // namespace

PerformanceMeasuringParameter::PerformanceMeasuringParameter(const char* name,
                                                             const char* defaultValue, bool hidden,
                                                             plat::ConfigParameter** listHead)
    : plat::StringParameter(name, defaultValue, hidden, listHead) {}

bool PerformanceMeasuringParameter::setParam(const char* text) {
  // A null text goes on to the base class's check.
  if (text && *text != '\0' && !namesOnlyMetrics(text)) return false;
  return plat::StringParameter::setParam(text);
}

}  // namespace qovviewersdk
