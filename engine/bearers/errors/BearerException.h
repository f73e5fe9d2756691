// qovviewersdk::BearerException: a bearer operation failed with a
// QovBearerError. The viewer thread reports it as the QovViewerError its code
// maps to. Also the names of the bearer codes and that mapping.
#ifndef QOVVIEWERSDK_BEAREREXCEPTION_H
#define QOVVIEWERSDK_BEAREREXCEPTION_H

#include "QovBearer.h"
#include "QovViewerSDK.h"
#include "plat/Exception.h"

namespace qovviewersdk {

// The code's name ("ConnectionRefused"); "<bearer-defined>" for the
// reserved 21 and for any code outside 0 to 24. Never null.
const char* bearerErrorName(QovBearerError code);

// The QovViewerError a connection ending with `code` reports; 9
// (Disconnected) for the reserved 21 and any code outside 0 to 24.
QovViewerError bearerErrorToViewerError(QovBearerError code);

class BearerException : public plat::ExceptionFmt {
 public:
  // Message "<operation>: <name of code> (<code>)".
  BearerException(const char* operation, QovBearerError code);

  const QovBearerError error;
};

// The mapping above applied to the exception's error.
QovViewerError bearerErrorToViewerError(const BearerException& e);

}  // namespace qovviewersdk

#endif  // QOVVIEWERSDK_BEAREREXCEPTION_H
