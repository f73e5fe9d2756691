#include "viewersdk/params/LogParameter.h"

#include "viewersdk/logger/LogFilter.h"

namespace qovviewersdk {

LogParameter::LogParameter(const char* name, const char* defaultValue, bool hidden,
                           plat::ConfigParameter** listHead)
    : plat::StringParameter(name, defaultValue, hidden, listHead) {}

bool LogParameter::setParam(const char* text) {
  // A null text goes on to the base class's check.
  if (text && !LogFilter::parse(text, nullptr)) return false;
  return plat::StringParameter::setParam(text);
}

}  // namespace qovviewersdk
