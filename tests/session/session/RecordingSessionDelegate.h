// A delegate of every session kind that writes each call it hears, as text
// with the thread it ran on, into a record the test owns (so the record
// outlives the delegate). Calls read "<what> <handle>[ !][ <values>]", "!"
// when the manager pointer is empty: "state 7 ! 6", "size 7 ! 640x480".
//
// `hook`, when set, runs after each call is recorded (a test's way to throw
// from inside a delegate).
#ifndef TESTS_SESSION_SESSION_RECORDINGSESSIONDELEGATE_H
#define TESTS_SESSION_SESSION_RECORDINGSESSIONDELEGATE_H

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "session/Cursor.h"
#include "session/SessionClipboardDelegate.h"
#include "session/SessionCursorDelegate.h"
#include "session/SessionFrameBufferDelegate.h"
#include "session/SessionLifecycleDelegate.h"
#include "session/SessionLogDelegate.h"
#include "session/SessionStateDelegate.h"
#include "support/thread/SharedLog.h"

namespace support {

// One recorded call: its text and the id of the thread it ran on, so a test can check which thread
// each delegate call came from.
struct Heard {
  std::string call;
  std::thread::id thread;
};
using HeardRecord = SharedLog<Heard>;

// The calls of `record`, in order.
inline std::vector<std::string> heardCalls(const HeardRecord& record) {
  // The call texts in record order, without thread ids.
  std::vector<std::string> out;
  for (const Heard& heard : record.read()) out.push_back(heard.call);
  return out;
}

// Implements all six delegate kinds in one object. Converted to the matching weak pointer, one
// instance can be registered as each kind, and every call it hears lands in the same record, in
// order.
class RecordingSessionDelegate : public viewer::SessionLifecycleDelegate,
                                 public viewer::SessionLogDelegate,
                                 public viewer::SessionStateDelegate,
                                 public viewer::SessionFrameBufferDelegate,
                                 public viewer::SessionClipboardDelegate,
                                 public viewer::SessionCursorDelegate {
 public:
  // record is held by reference, so it must outlive every call into the delegate; answer is
  // returned unchanged by getCallbackThread.
  RecordingSessionDelegate(HeardRecord& record, CallbackThread answer)
      : mRecord(record), mAnswer(answer) {}

  std::string getTypeName() const override { return "RecordingSessionDelegate"; }
  // Always the thread kind fixed at construction.
  CallbackThread getCallbackThread() override { return mAnswer; }

  void onDelegateAdded(const viewer::WeakSessionManager& manager, int handle) override;
  void onSessionStarted(const viewer::WeakSessionManager& manager, int handle) override;
  void onSessionStopped(const viewer::WeakSessionManager& manager, int handle) override;
  void onLog(const viewer::WeakSessionManager& manager, int handle, const std::string& category,
             unsigned int level, const std::string& text) override;
  void onStateChanged(const viewer::WeakSessionManager& manager, int handle,
                      viewer::SessionState state) override;
  void onRegionUpdate(const viewer::WeakSessionManager& manager, int handle, short x, short y,
                      short width, short height) override;
  void onSizeChange(const viewer::WeakSessionManager& manager, int handle, unsigned short width,
                    unsigned short height) override;
  void onServerClipboardChange(const viewer::WeakSessionManager& manager, int handle,
                               const std::string& text) override;
  void onCursorUpdate(const viewer::WeakSessionManager& manager, int handle,
                      const std::shared_ptr<viewer::Cursor>& cursor) override;

  // Cursors from onCursorUpdate in arrival order, held by shared_ptr so they stay alive for
  // inspection; a plain vector, apart from the record.
  std::vector<std::shared_ptr<viewer::Cursor>> cursors;
  // Called with the finished call text after it is recorded; left empty, nothing extra runs.
  std::function<void(const std::string& call)> hook;

 private:
  void hear(const char* what, const viewer::WeakSessionManager& manager, int handle,
            const std::string& values);

  // A reference to the test's record, not a copy, so calls remain readable after the delegate is
  // destroyed.
  HeardRecord& mRecord;
  const CallbackThread mAnswer;
};

inline void RecordingSessionDelegate::onDelegateAdded(const viewer::WeakSessionManager& manager,
                                                      int handle) {
  hear("added", manager, handle, "");
}
inline void RecordingSessionDelegate::onSessionStarted(const viewer::WeakSessionManager& manager,
                                                       int handle) {
  hear("started", manager, handle, "");
}
inline void RecordingSessionDelegate::onSessionStopped(const viewer::WeakSessionManager& manager,
                                                       int handle) {
  hear("stopped", manager, handle, "");
}
inline void RecordingSessionDelegate::onLog(const viewer::WeakSessionManager& manager, int handle,
                                            const std::string& category, unsigned int level,
                                            const std::string& text) {
  // Values read "category|level|text", for example "log 7 net|2|up".
  hear("log", manager, handle, category + "|" + std::to_string(level) + "|" + text);
}
inline void RecordingSessionDelegate::onStateChanged(const viewer::WeakSessionManager& manager,
                                                     int handle, viewer::SessionState state) {
  // The state is written as its number, for example "state 7 3".
  hear("state", manager, handle, std::to_string(state));
}
inline void RecordingSessionDelegate::onRegionUpdate(const viewer::WeakSessionManager& manager,
                                                     int handle, short x, short y, short width,
                                                     short height) {
  // Values read "x,y,width,height", for example "region 7 0,0,64,32".
  hear("region", manager, handle,
       std::to_string(x) + "," + std::to_string(y) + "," + std::to_string(width) + "," +
           std::to_string(height));
}
inline void RecordingSessionDelegate::onSizeChange(const viewer::WeakSessionManager& manager,
                                                   int handle, unsigned short width,
                                                   unsigned short height) {
  // Values read "widthxheight", for example "size 7 640x480".
  hear("size", manager, handle, std::to_string(width) + "x" + std::to_string(height));
}
inline void RecordingSessionDelegate::onServerClipboardChange(
    const viewer::WeakSessionManager& manager, int handle, const std::string& text) {
  // An empty text adds no values part, so the call reads "clipboard 7".
  hear("clipboard", manager, handle, text);
}
inline void RecordingSessionDelegate::onCursorUpdate(
    const viewer::WeakSessionManager& manager, int handle,
    const std::shared_ptr<viewer::Cursor>& cursor) {
  // The cursor must be non-null; it is kept before the call is recorded, and only its width goes
  // into the text.
  cursors.push_back(cursor);
  hear("cursor", manager, handle, std::to_string(cursor->getSize().width));
}

inline void RecordingSessionDelegate::hear(const char* what,
                                           const viewer::WeakSessionManager& manager, int handle,
                                           const std::string& values) {
  // The call starts as "<what> <handle>"; the manager mark and the values are added only when they
  // apply.
  std::string call = std::string(what) + " " + std::to_string(handle);
  if (manager.expired()) call += " !";
  // An empty values text adds nothing, not even a space.
  if (!values.empty()) call += " " + values;
  mRecord.add(Heard{call, std::this_thread::get_id()});
  // hook sees the call only after it is recorded, so a throwing hook still leaves the call in the
  // record.
  if (hook) hook(call);
}

}  // namespace support

#endif  // TESTS_SESSION_SESSION_RECORDINGSESSIONDELEGATE_H
