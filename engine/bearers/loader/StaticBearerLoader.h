// bearerloader::StaticBearerLoader: the loader of a bearer linked into the
// program, reached through the initialise entry the application registered
// under its name. Nothing is loaded from outside the process.
#ifndef BEARERLOADER_STATICBEARERLOADER_H
#define BEARERLOADER_STATICBEARERLOADER_H

#include "bearers/loader/BearerLoader.h"

namespace bearerloader {

class StaticBearerLoader : public BearerLoader {
 public:
  // Loads the bearer: nothing happens for an invalid name or a null entry;
  // otherwise the entry is called with the full table sizes and the engine's
  // supporting table, and the outcome is logged through `context` ("Bearer
  // '<name>' loaded successfully" and the four properties, or
  // "QovBearerInitialize() returned NULL"). isLoaded() tells the result.
  StaticBearerLoader(const char* name, QovBearerInitialize entry, BearerContext& context);
  // Unloads the bearer.
  ~StaticBearerLoader() override;
};

}  // namespace bearerloader

#endif  // BEARERLOADER_STATICBEARERLOADER_H
