/*
 * Implements the recording application behind QovViewerCallbacks: each free function below turns
 * its arguments into text and hands it to record() on the TestApplication found through the
 * context pointer. callbacks() builds a record holding only the functions whose slot bits are set.
 * record() logs under the mutex, wakes any waiter, then runs that slot's scripted action and throw
 * with no lock held. Lock and unlock calls are forwarded to the optional ArrayFrameBuffer. The
 * query methods copy the log under the lock and filter the copy, and the waits block on the
 * condition variable that record() signals.
 */
#include "support/viewersdk/TestApplication.h"

#include <cstdio>

namespace support {

namespace {

// The viewer must have been given context(); the pointer is cast without any check.
TestApplication* app(void* context) {
  return static_cast<TestApplication*>(context);
}

// Keeps null apart from text: null gives null, while "abc" gives "abc" wrapped in double quotes,
// and an empty string gives two quotes.
std::string text(const char* s) {
  return s ? "\"" + std::string(s) + "\"" : "null";
}

// Written as left,top-right,bottom, so the rectangle 1,2 to 30,40 reads "1,2-30,40"; snprintf
// truncates rather than overflowing the 64-byte buffer.
std::string rectangle(const QovRectangle& r) {
  char buffer[64];
  snprintf(buffer, sizeof buffer, "%d,%d-%d,%d", r.left, r.top, r.right, r.bottom);
  return buffer;
}

// A null format prints "null"; anything longer than 95 characters is truncated by snprintf.
std::string format(const QovPixelFormat* f) {
  if (!f) return "null";
  char buffer[96];
  snprintf(buffer, sizeof buffer, "bpp=%u depth=%u be=%u tc=%u max=%u,%u,%u shift=%u,%u,%u",
           f->bitsPerPixel, f->depth, f->bigEndian, f->trueColour, f->redMax, f->greenMax,
           f->blueMax, f->redShift, f->greenShift, f->blueShift);
  return buffer;
}

// Only the presence of the reserved pointer is noted, never its target.
void onError(QovViewer v, void* c, QovViewerError error, void* reserved) {
  app(c)->record(TestApplication::kError, "error",
                 "error=" + std::to_string(error) + (reserved ? " reserved" : ""), v, c);
}

void onServerInit(QovViewer v, void* c, uint16_t width, uint16_t height, const char* name,
                  const QovPixelFormat* pf) {
  app(c)->record(TestApplication::kServerInit, "serverInit",
                 std::to_string(width) + "x" + std::to_string(height) + " name=" + text(name) +
                     " " + format(pf),
                 v, c);
}

void onDesktopResize(QovViewer v, void* c, uint16_t width, uint16_t height) {
  app(c)->record(TestApplication::kDesktopResize, "desktopResize",
                 std::to_string(width) + "x" + std::to_string(height), v, c);
}

// Null category or line become empty strings, so args always keep the "category level text" shape
// that logTexts() splits on.
void onLog(QovViewer v, void* c, const char* category, int32_t level, const char* line) {
  app(c)->record(TestApplication::kLog, "log",
                 std::string(category ? category : "") + " " + std::to_string(level) + " " +
                     (line ? line : ""),
                 v, c);
}

// Printed as the hex of the unsigned bits, so -1 reads 0xffffffff; 16 bytes hold "0x" plus eight
// digits.
void onSessionProgress(QovViewer v, void* c, int32_t progress) {
  char buffer[16];
  snprintf(buffer, sizeof buffer, "0x%x", static_cast<unsigned>(progress));
  app(c)->record(TestApplication::kSessionProgress, "sessionProgress", buffer, v, c);
}

void onSkinFaceChanged(QovViewer v, void* c, const void* face, int32_t index, int32_t flags) {
  app(c)->record(TestApplication::kSkinFaceChanged, "skinFaceChanged",
                 std::string(face ? "face" : "null") + " " + std::to_string(index) + " " +
                     std::to_string(flags),
                 v, c);
}

// Copies exactly `length` bytes, so no terminator is needed and embedded NULs survive; "hello"
// with length 5 logs "5 hello", while a null pointer or a non-positive length logs only the
// number.
void onServerCutText(QovViewer v, void* c, const char* cut, int32_t length) {
  app(c)->record(TestApplication::kServerCutText, "serverCutText",
                 std::to_string(length) + " " +
                     (cut && length > 0 ? std::string(cut, static_cast<size_t>(length)) : ""),
                 v, c);
}

void onUpdateStart(QovViewer v, void* c) {
  app(c)->record(TestApplication::kFrameBufferUpdateStart, "updateStart", "", v, c);
}

// The count is always printed; a null array appends " null" and lists nothing, and a negative
// count also lists nothing.
void onUpdateEnd(QovViewer v, void* c, const QovRectangle* rectangles, int32_t count) {
  std::string args = std::to_string(count) + (rectangles ? "" : " null");
  for (int32_t i = 0; rectangles && i < count; ++i) args += " " + rectangle(rectangles[i]);
  app(c)->record(TestApplication::kFrameBufferUpdateEnd, "updateEnd", args, v, c);
}

void onCredentials(QovViewer v, void* c, int32_t user, int32_t password) {
  app(c)->record(TestApplication::kCredentials, "credentials",
                 "user=" + std::to_string(user) + " password=" + std::to_string(password), v, c);
}

void onValidatePassword(QovViewer v, void* c, const char* passphrase) {
  app(c)->record(TestApplication::kValidatePassword, "validatePassword", text(passphrase), v, c);
}

// Logs the stride value as it arrives, before the frame buffer writes it; both area and
// strideBytes are dereferenced unconditionally.
void* onLock(QovViewer v, void* c, const QovRectangle* area, int32_t* strideBytes,
             QovViewerLockRectangleReason reason) {
  app(c)->record(TestApplication::kLockRectangle, "lock",
                 rectangle(*area) + " reason=" + std::to_string(reason) +
                     " stride=" + std::to_string(*strideBytes),
                 v, c);
  // Null here, either with no frame buffer or when the buffer refuses, is the refusal the viewer
  // receives.
  return app(c)->lock(area, strideBytes, reason);
}

void onUnlock(QovViewer v, void* c, const QovRectangle* area, void* pixels,
              QovViewerLockRectangleReason reason) {
  app(c)->record(TestApplication::kUnlockRectangle, "unlock",
                 rectangle(*area) + " reason=" + std::to_string(reason) + (pixels ? "" : " null"),
                 v, c);
  app(c)->unlock(area, pixels, reason);
}

void onThreadStarted(QovViewer v, void* c) {
  app(c)->record(TestApplication::kThreadStarted, "threadStarted", "", v, c);
}

void onVerifyServerIdentity(QovViewer v, void* c) {
  app(c)->record(TestApplication::kVerifyServerIdentity, "verifyServerIdentity", "", v, c);
}

void onPerformanceResult(QovViewer v, void* c, const char* csv) {
  app(c)->record(TestApplication::kPerformanceResult, "performance", csv ? csv : "", v, c);
}

// The cursor pointer must be non-null; only its pixel pointer is checked.
void onCursorUpdate(QovViewer v, void* c, const QovViewerCursor* cursor) {
  app(c)->record(TestApplication::kCursorUpdate, "cursor",
                 std::to_string(cursor->width) + "x" + std::to_string(cursor->height) + " hot=" +
                     std::to_string(cursor->hotSpotX) + "," + std::to_string(cursor->hotSpotY) +
                     " stride=" + std::to_string(cursor->stride) + (cursor->pixels ? "" : " null"),
                 v, c);
}

}  // namespace

// The record starts zeroed, so every clear bit, and every bit with no enumerator such as 14 to 17,
// 20 and 21, leaves its field null even under kAllSlots.
QovViewerCallbacks TestApplication::callbacks(uint32_t slots) const {
  QovViewerCallbacks r = {};
  auto want = [slots](int slot) { return (slots & slotBit(slot)) != 0; };
  if (want(kError)) r.errorCallback = onError;
  if (want(kServerInit)) r.serverInitCallback = onServerInit;
  if (want(kDesktopResize)) r.desktopResizeCallback = onDesktopResize;
  if (want(kLog)) r.logCallback = onLog;
  if (want(kSessionProgress)) r.sessionProgressCallback = onSessionProgress;
  if (want(kSkinFaceChanged)) r.skinFaceChangedCallback = onSkinFaceChanged;
  if (want(kServerCutText)) r.serverCutTextCallback = onServerCutText;
  if (want(kFrameBufferUpdateStart)) r.frameBufferUpdateStartCallback = onUpdateStart;
  if (want(kFrameBufferUpdateEnd)) r.frameBufferUpdateEndCallback = onUpdateEnd;
  if (want(kCredentials)) r.credentialsCallback = onCredentials;
  if (want(kValidatePassword)) r.asynchronousValidatePasswordCallback = onValidatePassword;
  if (want(kLockRectangle)) r.lockRectangleExCallback = onLock;
  if (want(kUnlockRectangle)) r.unlockRectangleExCallback = onUnlock;
  if (want(kThreadStarted)) r.threadStartedCallback = onThreadStarted;
  if (want(kVerifyServerIdentity))
    r.asynchronousVerifyServerIdentityCallback = onVerifyServerIdentity;
  if (want(kPerformanceResult)) r.performanceResultCallback = onPerformanceResult;
  if (want(kCursorUpdate)) r.cursorUpdateCallback = onCursorUpdate;
  return r;
}

// actions_ and throws_ are read without the mutex, so set them before any callback can fire; slot
// is not range-checked against kSlotCount.
void TestApplication::setAction(int slot, std::function<void(QovViewer)> action) {
  actions_[slot] = std::move(action);
}

void TestApplication::throwIn(int slot) {
  throws_[slot] = true;
}

// The call is logged and waiters are woken before the action and the throw, so a test sees the
// call even when the action blocks or the slot throws.
void TestApplication::record(int slot, const char* name, const std::string& args, QovViewer viewer,
                             void* context) {
  {
    std::lock_guard<std::mutex> hold(mutex_);
    calls_.push_back(Call{slot, name, args, viewer, context, std::this_thread::get_id()});
  }
  // Notifying after the lock is released spares woken waiters from immediately blocking on the
  // mutex.
  changed_.notify_all();
  // The action runs with no lock held, so it may call calls() or a wait without deadlocking; it
  // runs before any throw.
  if (actions_[slot]) actions_[slot](viewer);
  if (throws_[slot]) throw Thrown{slot};
}

// Converts the rectangle field by field (left, top, right, bottom) into plat::Rect's constructor
// order.
void* TestApplication::lock(const QovRectangle* area, int32_t* strideBytes,
                            QovViewerLockRectangleReason reason) {
  if (!frameBuffer_) return nullptr;
  const plat::Rect r(area->left, area->top, area->right, area->bottom);
  return frameBuffer_->lockRectangle(r, strideBytes, reason);
}

void TestApplication::unlock(const QovRectangle* area, void* pixels,
                             QovViewerLockRectangleReason reason) {
  if (!frameBuffer_) return;
  const plat::Rect r(area->left, area->top, area->right, area->bottom);
  frameBuffer_->unlockRectangle(r, static_cast<uint8_t*>(pixels), reason);
}

// Returns a copy, so callers iterate without holding the lock while callbacks keep recording.
std::vector<TestApplication::Call> TestApplication::calls() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return calls_;
}

// Filters one snapshot; calls recorded after it was taken are not included.
std::vector<TestApplication::Call> TestApplication::callsOf(int slot) const {
  std::vector<Call> result;
  for (const Call& c : calls())
    if (c.slot == slot) result.push_back(c);
  return result;
}

size_t TestApplication::count(int slot) const {
  return callsOf(slot).size();
}

// -1 selects every call except kLog, any other value only that slot; "error" with args "error=11"
// gives "error error=11", and empty args give the bare name, such as "updateStart".
std::vector<std::string> TestApplication::lines(int slot) const {
  std::vector<std::string> result;
  for (const Call& c : calls()) {
    if (slot == -1 ? c.slot == kLog : c.slot != slot) continue;
    result.push_back(c.args.empty() ? c.name : c.name + " " + c.args);
  }
  return result;
}

std::vector<std::string> TestApplication::logTexts() const {
  std::vector<std::string> result;
  for (const Call& c : callsOf(kLog)) {
    // "category level text"
    const size_t first = c.args.find(' ');
    // Skips the first two space-separated fields: "net 2 hello world" yields "hello world", and
    // args with fewer than two spaces yield an empty string.
    const size_t second = first == std::string::npos ? first : c.args.find(' ', first + 1);
    result.push_back(second == std::string::npos ? "" : c.args.substr(second + 1));
  }
  return result;
}

// Only an exact whole-text match counts.
bool TestApplication::logged(const std::string& line) const {
  for (const std::string& t : logTexts())
    if (t == line) return true;
  return false;
}

// Clears only the log; actions and throws stay set, and no waiter is woken.
void TestApplication::clear() {
  std::lock_guard<std::mutex> hold(mutex_);
  calls_.clear();
}

// The count is recomputed under the lock on every wake-up; n of 0 succeeds at once.
bool TestApplication::waitForCount(int slot, size_t n, std::chrono::milliseconds timeout) const {
  return waitUntil(
      [slot, n](const std::vector<Call>& all) {
        size_t seen = 0;
        for (const Call& c : all)
          if (c.slot == slot) ++seen;
        return seen >= n;
      },
      timeout);
}

bool TestApplication::waitUntil(const std::function<bool(const std::vector<Call>&)>& done,
                                std::chrono::milliseconds timeout) const {
  std::unique_lock<std::mutex> hold(mutex_);
  // The predicate is tested before the first wait and again on each wake, so a condition that
  // already holds returns true immediately, and the final result is the predicate's value at
  // time-out.
  return changed_.wait_for(hold, timeout, [&] { return done(calls_); });
}

}  // namespace support
