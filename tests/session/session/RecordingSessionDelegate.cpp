/*
 * Out-of-line bodies for the recording delegate. Each callback turns its arguments into a values
 * text and passes it, with a short tag, to hear. hear builds the call string, adds it with the
 * current thread's id to the test's record, and then runs hook. heardCalls drops the thread ids,
 * so a test can compare plain strings.
 */
#include "RecordingSessionDelegate.h"

namespace support {

// Copies out only the call text, in record order.
std::vector<std::string> heardCalls(const HeardRecord& record) {
  std::vector<std::string> out;
  for (const Heard& heard : record.read()) out.push_back(heard.call);
  return out;
}

void RecordingSessionDelegate::onDelegateAdded(const viewer::WeakSessionManager& manager,
                                               int handle) {
  hear("added", manager, handle, "");
}
void RecordingSessionDelegate::onSessionStarted(const viewer::WeakSessionManager& manager,
                                                int handle) {
  hear("started", manager, handle, "");
}
void RecordingSessionDelegate::onSessionStopped(const viewer::WeakSessionManager& manager,
                                                int handle) {
  hear("stopped", manager, handle, "");
}
void RecordingSessionDelegate::onLog(const viewer::WeakSessionManager& manager, int handle,
                                     const std::string& category, unsigned int level,
                                     const std::string& text) {
  // Values read "category|level|text", giving for example "log 7 net|2|up".
  hear("log", manager, handle, category + "|" + std::to_string(level) + "|" + text);
}
void RecordingSessionDelegate::onStateChanged(const viewer::WeakSessionManager& manager,
                                              int handle, viewer::SessionState state) {
  // The state is written as its number, for example "state 7 3".
  hear("state", manager, handle, std::to_string(state));
}
void RecordingSessionDelegate::onRegionUpdate(const viewer::WeakSessionManager& manager,
                                              int handle, short x, short y, short width,
                                              short height) {
  // Values read "x,y,width,height", for example "region 7 0,0,64,32".
  hear("region", manager, handle,
       std::to_string(x) + "," + std::to_string(y) + "," + std::to_string(width) + "," +
           std::to_string(height));
}
void RecordingSessionDelegate::onSizeChange(const viewer::WeakSessionManager& manager,
                                            int handle, unsigned short width,
                                            unsigned short height) {
  hear("size", manager, handle, std::to_string(width) + "x" + std::to_string(height));
}
void RecordingSessionDelegate::onServerClipboardChange(const viewer::WeakSessionManager& manager,
                                                       int handle, const std::string& text) {
  // The text is appended as is; an empty clipboard text leaves no values part, so the call reads
  // like "clipboard 7".
  hear("clipboard", manager, handle, text);
}
void RecordingSessionDelegate::onCursorUpdate(const viewer::WeakSessionManager& manager,
                                              int handle,
                                              const std::shared_ptr<viewer::Cursor>& cursor) {
  // The cursor must be non-null; only its width is recorded, and the cursor itself is kept in
  // cursors first.
  cursors.push_back(cursor);
  hear("cursor", manager, handle, std::to_string(cursor->getSize().width));
}

// For example, what "state", handle 3, a live manager and values "2" give "state 3 2".
void RecordingSessionDelegate::hear(const char* what, const viewer::WeakSessionManager& manager,
                                    int handle, const std::string& values) {
  std::string call = std::string(what) + " " + std::to_string(handle);
  if (manager.expired()) call += " !";
  if (!values.empty()) call += " " + values;
  mRecord.add(Heard{call, std::this_thread::get_id()});
  // hook runs only after add, so a hook that throws still leaves this call in the record.
  if (hook) hook(call);
}

}  // namespace support
