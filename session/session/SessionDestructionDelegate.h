// Told, with its handle, that a session object has been destroyed. The
// session manager and its per-session records implement it; a handle of 0 is
// a programming error the implementation reports with util::Assertion.
#ifndef SESSION_SESSIONDESTRUCTIONDELEGATE_H
#define SESSION_SESSIONDESTRUCTIONDELEGATE_H

namespace viewer {

class SessionDestructionDelegate {
 public:
  virtual ~SessionDestructionDelegate() = default;

  virtual void sessionDidDestruct(int handle) = 0;
};

}  // namespace viewer

#endif  // SESSION_SESSIONDESTRUCTIONDELEGATE_H
