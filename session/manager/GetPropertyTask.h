// The getter tasks: a read of one session property, run on the session's
// thread inside a thread::FutureCallableTask that carries the result back to
// the waiting caller; once the session has stopped, called directly on the
// caller's thread against its zombie. Every instance is named
// "GetPropertyTask".
//
// M is the ISession member read: without argument (GetPropertyTask0Arg) or
// with one QovViewerProperty (GetPropertyTask1Arg). Virtual members reach the
// object's own implementation, so a zombie answers for itself. The const
// server-pixel-format getter and the non-const pixel-format getter give two
// distinct instances.
//
// Small copyable values, written only by their constructors.
#ifndef MANAGER_GETPROPERTYTASK_H
#define MANAGER_GETPROPERTYTASK_H

#include <memory>
#include <string>

#include "QovViewerSDK.h"
#include "session/ISession.h"
#include "session/SessionTask.h"
#include "thread/task/CallableTask.h"
#include "util/Assertion.h"
#include "util/WipedString.h"

namespace viewer {

template <class R, class M>
class GetPropertyTask0Arg : thread::CallableTask<SessionTaskArgument, R> {
 public:
  explicit GetPropertyTask0Arg(M getter) : mGetter(getter) {}

  std::string getTypeName() const override { return "GetPropertyTask"; }
  // The session's answer; an empty session pointer is util::Assertion
  // ("call").
  R call(SessionTaskArgument& session) override {
    UTIL_CHECK(session);
    return ((*session).*mGetter)();
  }

 private:
  M mGetter;
};

template <class R, class M, class P = QovViewerProperty>
class GetPropertyTask1Arg : thread::CallableTask<SessionTaskArgument, R> {
 public:
  GetPropertyTask1Arg(M getter, P argument) : mGetter(getter), mArgument(argument) {}

  std::string getTypeName() const override { return "GetPropertyTask"; }
  R call(SessionTaskArgument& session) override {
    UTIL_CHECK(session);
    return ((*session).*mGetter)(mArgument);
  }

 private:
  M mGetter;
  P mArgument;
};

// The getter types in use.
using StateGetter = SessionState (ISession::*)();
using UnsignedGetter = unsigned int (ISession::*)();
using BearerErrorGetter = QovBearerError (ISession::*)();
using ErrorGetter = QovViewerError (ISession::*)();
using BoolGetter = bool (ISession::*)();
using StringGetter = std::string (ISession::*)();
using SecretGetter = util::WipedString (ISession::*)();
using PropertyStringGetter = std::string (ISession::*)(QovViewerProperty);
using PropertyGetter = int (ISession::*)(QovViewerProperty);
using ServerPixelFormatGetter = QovPixelFormat (ISession::*)() const;
using PixelFormatGetter = QovPixelFormat (ISession::*)();
using QualityGetter = SessionQuality (ISession::*)();
using FrameBufferGetter = std::shared_ptr<ViewerFrameBuffer> (ISession::*)();
using ZombieGetter = std::shared_ptr<ISession> (ISession::*)();

}  // namespace viewer

#endif  // MANAGER_GETPROPERTYTASK_H
