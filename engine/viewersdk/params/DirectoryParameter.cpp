/*
 * Refuses any non-empty text that does not name an existing directory at the moment it is set,
 * then stores the text through the string base.
 */
#include "viewersdk/params/DirectoryParameter.h"

#include <sys/stat.h>

namespace qovviewersdk {

DirectoryParameter::DirectoryParameter(const char* name, const char* defaultValue, bool hidden,
                                       plat::ConfigParameter** listHead)
    : plat::StringParameter(name, defaultValue, hidden, listHead) {}

bool DirectoryParameter::setParam(const char* text) {
  if (text && *text != '\0') {
    struct stat info;
    if (stat(text, &info) != 0 || !S_ISDIR(info.st_mode)) return false;
  }
  return plat::StringParameter::setParam(text);
}

}  // namespace qovviewersdk
