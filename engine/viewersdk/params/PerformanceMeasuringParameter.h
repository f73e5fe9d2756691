// qovviewersdk::PerformanceMeasuringParameter: the "PerformanceMeasuring"
// text parameter, a ':'-separated list of metric names ("FramesRendered",
// "PixelThroughput", "CallbackCompletion", "InputToUpdate"), matched
// ignoring ASCII case and stored as given. No locks: the owner serialises
// access.
#ifndef QOVVIEWERSDK_PERFORMANCEMEASURINGPARAMETER_H
#define QOVVIEWERSDK_PERFORMANCEMEASURINGPARAMETER_H

#include "plat/ConfigParameter.h"

namespace qovviewersdk {

class PerformanceMeasuringParameter : public plat::StringParameter {
 public:
  PerformanceMeasuringParameter(const char* name, const char* defaultValue, bool hidden,
                                plat::ConfigParameter** listHead);

  // False, keeping the value, when any item (an empty one too) names no
  // metric; the empty text is accepted.
  bool setParam(const char* text) override;
};

}  // namespace qovviewersdk

#endif  // QOVVIEWERSDK_PERFORMANCEMEASURINGPARAMETER_H
