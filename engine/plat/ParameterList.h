// The head of an owner's intrusive list of parameters, newest first.
// Parameters link themselves in at construction (pass &list.head) and are
// owned elsewhere: the list frees nothing. Not synchronised.
#ifndef PLAT_PARAMETERLIST_H
#define PLAT_PARAMETERLIST_H

#include "plat/ConfigParameter.h"

namespace plat {

class ParameterList {
 public:
  ParameterList() : head(nullptr) {}
  ParameterList(const ParameterList&) = delete;
  ParameterList& operator=(const ParameterList&) = delete;

  // The first parameter, walking from the newest, whose name equals `name`
  // ignoring ASCII case; null when none (or `name` is null).
  ConfigParameter* find(const char* name) const;

  ConfigParameter* head;
};

}  // namespace plat

#endif  // PLAT_PARAMETERLIST_H
