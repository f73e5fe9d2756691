// The engine's QovBearerSupportingAPI: all 17 entries, over the bearer
// context (a bearerloader::BearerContext) and the connection context (a
// bearerloader::ConnectionContext) the engine handed the bearer. The table is
// constant and lives for the whole program.
#ifndef BEARERLOADER_SUPPORTINGAPI_H
#define BEARERLOADER_SUPPORTINGAPI_H

#include "QovBearer.h"

namespace bearerloader {

// Entries 8 to 13 ignore a null connection context, 14 and 15 give null and
// 16 gives 22 for it; the others require valid contexts.
const QovBearerSupportingAPI& supportingApi();

}  // namespace bearerloader

#endif  // BEARERLOADER_SUPPORTINGAPI_H
