/*
 * Holds one bearer handle and the interface table it filled; the constructor only zeroes the
 * table. A connection is created through the table's CreateConnection with the ConnectionContext
 * as its opaque context, then attached to that context together with a pointer to this loader's
 * table_.
 */
#include "bearers/loader/BearerLoader.h"

#include <cstring>

#include "bearers/loader/ConnectionContext.h"
#include "common/AssertionFailureException.h"

namespace bearerloader {

namespace {
constexpr int kMaxNameLength = 17;
}

BearerLoader::BearerLoader(BearerContext& context) : context_(context), bearer_(nullptr) {
  memset(&table_, 0, sizeof(table_));
}

bool BearerLoader::isValidBearerName(const char* name) {
  if (!name) return false;
  int n = 0;
  for (; name[n] != '\0'; ++n) {
    // The check comes before the character is read, so a 17-character name reaches its terminator
    // and passes, while an 18th character returns false.
    if (n == kMaxNameLength) return false;
    const char c = name[n];
    if (!(c == '_' || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
  }
  return n > 0;
}

QovBearerError BearerLoader::createConnection(ConnectionContext& context) {
  QOV_CHECK(bearer_);
  QovConnection* connection = nullptr;
  const QovBearerError code =
      table_.CreateConnection(bearer_, static_cast<void*>(&context), &connection);
  if (code != QovBearerErrorNone) return code;
  if (!connection) return QovBearerErrorFailed;
  context.attach(connection, &table_);
  return QovBearerErrorNone;
}

char* BearerLoader::getBearerProperty(QovBearerProperty property) {
  if (!bearer_) return nullptr;
  return table_.GetProperty(bearer_, property);
}

void BearerLoader::unload() {
  if (!bearer_) return;
  QovBearer* bearer = bearer_;
  // Cleared before DestroyBearer, so isLoaded() is false from here on and a repeated unload does
  // nothing, even if the call throws.
  bearer_ = nullptr;
  table_.DestroyBearer(bearer);
}

}  // namespace bearerloader
