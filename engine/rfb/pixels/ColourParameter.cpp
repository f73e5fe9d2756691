/*
 * Each constructor lets the base register the parameter, then stores the default in value_.
 * setParam refuses a null text before parsing and otherwise hands the text and value_ to
 * parseColour.
 */
#include "rfb/pixels/ColourParameter.h"

namespace rfb {

ColourParameter::ColourParameter(const char* name, const Colour& defaultValue, bool hidden,
                                 plat::ConfigParameter** listHead)
    : plat::TypedParameter<Colour>(name, hidden, listHead) {
  value_ = defaultValue;
}

bool ColourParameter::setParam(const char* text) {
  return text && parseColour(text, &value_);
}

ColourWithAlphaParameter::ColourWithAlphaParameter(const char* name,
                                                   const ColourWithAlpha& defaultValue, bool hidden,
                                                   plat::ConfigParameter** listHead)
    : plat::TypedParameter<ColourWithAlpha>(name, hidden, listHead) {
  value_ = defaultValue;
}

bool ColourWithAlphaParameter::setParam(const char* text) {
  return text && parseColour(text, &value_);
}

}  // namespace rfb
