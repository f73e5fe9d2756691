// qovviewersdk::IllegalBeforeServerInitException: an operation that needs
// the server's initialisation was asked for before it arrived. The viewer
// thread reports it as QovViewerErrorIllegalBeforeServerInit.
#ifndef QOVVIEWERSDK_ILLEGALBEFORESERVERINITEXCEPTION_H
#define QOVVIEWERSDK_ILLEGALBEFORESERVERINITEXCEPTION_H

#include "plat/Exception.h"

namespace qovviewersdk {

class IllegalBeforeServerInitException : public plat::Exception {
 public:
  IllegalBeforeServerInitException() : plat::Exception("Illegal before server initialisation") {}
};

}  // namespace qovviewersdk

#endif  // QOVVIEWERSDK_ILLEGALBEFORESERVERINITEXCEPTION_H
