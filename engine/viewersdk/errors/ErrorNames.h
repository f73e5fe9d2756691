// The printed names of QovViewerError codes: the name without the
// "QovViewerError" prefix ("InvalidParameter" for 23), as the engine's
// error-name entry answers it and its error log line prints it.
// Safe from any thread.
#ifndef QOVVIEWERSDK_ERRORNAMES_H
#define QOVVIEWERSDK_ERRORNAMES_H

#include "QovViewerSDK.h"

namespace qovviewersdk {

// The code is read as unsigned: null above 47 (so for every negative code)
// and for the reserved 10, 15, 22, 41 and 42. The text is static.
const char* viewerErrorName(QovViewerError code);

}  // namespace qovviewersdk

#endif  // QOVVIEWERSDK_ERRORNAMES_H
