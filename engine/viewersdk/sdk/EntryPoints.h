// The entries of the engine's function table (QovViewerSDK.h) and the
// table's filling. Each entry works on the calling thread (direct entries)
// or builds its control message on the stack and dispatches it through the
// viewer, which runs it, queues it or makes the caller wait as the message's
// kind and the calling thread say (ControlMessage.h).
//
// Boundary rules shared by every entry:
//  - nothing thrown inside crosses the table: the failure is logged in one
//    line and the entry answers 27 (Failed), null, 0 or nothing, as its
//    result type allows;
//  - a null viewer, name, text or record answers 23 (InvalidParameter),
//    null, 0 or nothing, without posting;
//  - what can be checked before a message is queued is checked first, so a
//    call made from inside a callback (whose message is queued and whose
//    result is lost) still gets its real error for those checks.
// Any thread, as the viewer's thread rule allows.
#ifndef QOVVIEWERSDK_ENTRYPOINTS_H
#define QOVVIEWERSDK_ENTRYPOINTS_H

#include <cstddef>

#include "QovViewerSDK.h"

namespace qovviewersdk {

// Stores entry n in `table` for every n whose pointer-sized word lies
// wholly inside the first `size` bytes; the rest is left as it is.
void fillEntryPoints(QovViewerSDK* table, size_t size);

}  // namespace qovviewersdk

#endif  // QOVVIEWERSDK_ENTRYPOINTS_H
