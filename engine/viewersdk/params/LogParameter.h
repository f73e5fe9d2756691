// qovviewersdk::LogParameter: the "Log" text parameter. It accepts the empty
// text and any value the logger's filter parser (LogFilter) accepts, so a
// stored value always becomes the logger's filter. No locks: the owner
// serialises access.
#ifndef QOVVIEWERSDK_LOGPARAMETER_H
#define QOVVIEWERSDK_LOGPARAMETER_H

#include "plat/ConfigParameter.h"

namespace qovviewersdk {

class LogParameter : public plat::StringParameter {
 public:
  LogParameter(const char* name, const char* defaultValue, bool hidden,
               plat::ConfigParameter** listHead);

  // False, keeping the value, when LogFilter::parse refuses the text.
  bool setParam(const char* text) override;
};

}  // namespace qovviewersdk

#endif  // QOVVIEWERSDK_LOGPARAMETER_H
