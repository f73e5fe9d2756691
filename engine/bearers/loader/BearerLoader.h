// bearerloader::BearerLoader: one loaded bearer -- its handle and the
// interface table it filled. Shared by every viewer and connection that uses
// the bearer's name; nothing in it changes after loading, so calls through
// the table need no lock. A connection created through a loader must be
// destroyed before the loader is.
#ifndef BEARERLOADER_BEARERLOADER_H
#define BEARERLOADER_BEARERLOADER_H

#include "QovBearer.h"
#include "bearers/loader/BearerContext.h"
#include "common/Uncopyable.h"

namespace bearerloader {

class ConnectionContext;

class BearerLoader : public qov::Uncopyable {
 public:
  ~BearerLoader() override {}

  // 1 to 17 characters, each 'A'-'Z', '0'-'9' or '_'. Null is invalid.
  static bool isValidBearerName(const char* name);

  // True when a bearer is loaded; false for good after a failed load.
  bool isLoaded() const { return bearer_ != nullptr; }

  // A new bearer connection for `context` (interface entry 1). On success
  // the context holds the connection and this loader's table; a success
  // without a handle gives 11 (Failed). Other codes come back unchanged and
  // leave the context without a connection. Requires a loaded bearer.
  QovBearerError createConnection(ConnectionContext& context);

  // The bearer's property text (interface entry 2), or null when none or
  // when no bearer is loaded. The caller frees it with the context's free().
  char* getBearerProperty(QovBearerProperty property);

  // Destroys the bearer (interface entry 0) when one is loaded.
  void unload();

  BearerContext& context() const { return context_; }

 protected:
  // `context` must outlive the loader. The table starts all null.
  explicit BearerLoader(BearerContext& context);

  BearerContext& context_;
  QovBearer* bearer_;
  QovBearerInterface table_;
};

}  // namespace bearerloader

#endif  // BEARERLOADER_BEARERLOADER_H
