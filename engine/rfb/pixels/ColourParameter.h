// Configuration parameters holding a colour, set and printed as hex text:
// "rrggbb" (rfb::ColourParameter) or "rrggbbaa"
// (rfb::ColourWithAlphaParameter). The embedding layer keeps its skin
// colours in them.
//
// Unlike the other kinds, a successful set does not tell the changed
// listener. No locks: the owner serialises access to its parameter set.
#ifndef RFB_COLOURPARAMETER_H
#define RFB_COLOURPARAMETER_H

#include "plat/ConfigParameter.h"
#include "rfb/pixels/Colour.h"

namespace rfb {

class ColourParameter : public plat::TypedParameter<Colour> {
 public:
  ColourParameter(const char* name, const Colour& defaultValue, bool hidden,
                  plat::ConfigParameter** listHead);

  // Exactly six hex digits, either case; anything else returns false and
  // keeps the value (a null text too).
  bool setParam(const char* text) override;
  void setValue(const Colour& value) { value_ = value; }
};

class ColourWithAlphaParameter : public plat::TypedParameter<ColourWithAlpha> {
 public:
  ColourWithAlphaParameter(const char* name, const ColourWithAlpha& defaultValue, bool hidden,
                           plat::ConfigParameter** listHead);

  // Exactly eight hex digits, either case, the last two being alpha;
  // anything else returns false and keeps the value (a null text too).
  bool setParam(const char* text) override;
  void setValue(const ColourWithAlpha& value) { value_ = value; }
};

}  // namespace rfb

#endif  // RFB_COLOURPARAMETER_H
