/*
 * Loads a bearer linked into the program. It calls the registered entry with the loader's context,
 * its function table and the engine's supporting table, then logs the bearer's four text
 * properties and frees each text through the context. If logging throws, the constructor unloads
 * the bearer before rethrowing; otherwise the destructor unloads it.
 */
#include "bearers/loader/StaticBearerLoader.h"

#include "bearers/loader/SupportingApi.h"

namespace bearerloader {

namespace {

struct PropertyLabel {
  const char* label;
  QovBearerProperty property;
};

const PropertyLabel kLoggedProperties[] = {
    {"Name", QovBearerPropertyName},
    {"Full name", QovBearerPropertyFullName},
    {"Description", QovBearerPropertyDescription},
    {"Version", QovBearerPropertyVersion},
};

}  // namespace

StaticBearerLoader::StaticBearerLoader(const char* name, QovBearerInitialize entry,
                                       BearerContext& context)
    : BearerLoader(context) {
  if (!isValidBearerName(name) || !entry) return;
  // The context travels as an opaque pointer, and the supporting table's allocate, free and log
  // entries cast it back to a BearerContext.
  bearer_ = entry(name, static_cast<void*>(&context_), &table_, sizeof(table_), &supportingApi(),
                  sizeof(QovBearerSupportingAPI));
  if (!bearer_) {
    context_.logf("QovBearerInitialize() returned NULL");
    return;
  }
  try {
    context_.logf("Bearer '%s' loaded successfully", name);
    for (const PropertyLabel& p : kLoggedProperties) {
      char* text = getBearerProperty(p.property);
      try {
        context_.logf("  %s = %s", p.label, text ? text : "<none>");
      } catch (...) {
        // The property text is freed before the rethrow so a failing log line does not leak it;
        // the outer handler then unloads the bearer.
        context_.free(text);
        throw;
      }
      context_.free(text);
    }
  } catch (...) {
    // The destructor does not run for a constructor that throws.
    unload();
    throw;
  }
}

StaticBearerLoader::~StaticBearerLoader() {
  unload();
}

}  // namespace bearerloader
