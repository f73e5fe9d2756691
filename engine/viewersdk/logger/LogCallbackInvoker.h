// qovviewersdk::LogCallbackInvoker: where an SDKLogger hands the lines its
// filter admits -- the viewer, which passes them to the application's log
// callback. Tests implement it to capture lines.
#ifndef QOVVIEWERSDK_LOGCALLBACKINVOKER_H
#define QOVVIEWERSDK_LOGCALLBACKINVOKER_H

namespace qovviewersdk {

class LogCallbackInvoker {
 public:
  virtual ~LogCallbackInvoker() {}

  // One admitted, formatted line. Called with the process-wide log mutex
  // held, on the thread that logged; may throw, and the exception reaches
  // the code that logged. Lines logged from inside this call on the same
  // thread are dropped.
  virtual void invokeLogCallback(const char* category, int level, const char* text) = 0;
};

}  // namespace qovviewersdk

#endif  // QOVVIEWERSDK_LOGCALLBACKINVOKER_H
