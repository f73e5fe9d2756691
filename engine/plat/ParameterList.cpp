/*
 * Looks parameters up by walking from head through each one's next link, newest first.
 */
#include "plat/ParameterList.h"

#include "plat/StringUtils.h"

namespace plat {

ConfigParameter* ParameterList::find(const char* name) const {
  if (!name) return nullptr;
  for (ConfigParameter* p = head; p; p = p->getNext()) {
    if (equalsIgnoringAsciiCase(p->getName(), name)) return p;
  }
  return nullptr;
}

}  // namespace plat
