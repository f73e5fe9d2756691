// qovviewersdk::DirectoryParameter: a text parameter that accepts only the
// empty text or the path of an existing directory. Checked when set; the
// directory may go away afterwards. No locks: the owner serialises access.
#ifndef QOVVIEWERSDK_DIRECTORYPARAMETER_H
#define QOVVIEWERSDK_DIRECTORYPARAMETER_H

#include "plat/ConfigParameter.h"

namespace qovviewersdk {

class DirectoryParameter : public plat::StringParameter {
 public:
  DirectoryParameter(const char* name, const char* defaultValue, bool hidden,
                     plat::ConfigParameter** listHead);

  // False, keeping the value, unless the text is empty or names a directory.
  bool setParam(const char* text) override;
};

}  // namespace qovviewersdk

#endif  // QOVVIEWERSDK_DIRECTORYPARAMETER_H
