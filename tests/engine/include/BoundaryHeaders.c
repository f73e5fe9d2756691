/* The boundary headers compiled as C: the layout a C bearer sees. */
#include <stddef.h>

#include "QovBearer.h"
#include "QovViewerSDK.h"

/* These give each function a prototype ahead of its definition. The C++ test redeclares the same
   six under extern "C" and compares each result with its own sizeof, offsetof or enum value. */
size_t cBearerInterfaceSize(void);
size_t cSupportingApiSize(void);
size_t cConnectionPropertyOffset(void);
size_t cNativeContextOffset(void);
int cViewerErrorBadPort(void);
int cBearerErrorConfigurationInvalid(void);

size_t cBearerInterfaceSize(void) {
  return sizeof(QovBearerInterface);
}
size_t cSupportingApiSize(void) {
  return sizeof(QovBearerSupportingAPI);
}
size_t cConnectionPropertyOffset(void) {
  return offsetof(QovBearerInterface, GetConnectionProperty);
}
size_t cNativeContextOffset(void) {
  return offsetof(QovBearerSupportingAPI, GetNativeContext);
}
int cViewerErrorBadPort(void) {
  return QovViewerErrorBadPort;
}
int cBearerErrorConfigurationInvalid(void) {
  return QovBearerErrorConfigurationInvalid;
}
