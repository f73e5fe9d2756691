// A session for tests of what drives a session: it answers the getters from
// values the test sets, writes down which getters were read (in order) and
// every handler call it receives, and ignores everything else (the inert
// zombie's answers).
//
// Handler calls are recorded from any thread (a task executor's); the values
// are set before the session is shared.
#ifndef TESTS_SESSION_SESSION_RECORDINGSESSION_H
#define TESTS_SESSION_SESSION_RECORDINGSESSION_H

#include <memory>
#include <string>
#include <vector>

#include "session/Cursor.h"
#include "session/ZombieSession.h"
#include "support/thread/SharedLog.h"

namespace sessiontest {

// The answers the getters give; a default one gives empty strings, zeros, QualityAutomatic,
// StateIdle and zeroed pixel formats.
struct SessionValues {
  std::string name;
  unsigned int encryptionBits = 0;
  viewer::SessionQuality quality = viewer::QualityAutomatic;
  std::string encoding;
  QovViewerError error = QovViewerErrorNone;
  QovBearerError bearerError = 0;
  unsigned int connectionTime = 0;
  viewer::SessionState state = viewer::StateIdle;
  int handle = 0;
  QovPixelFormat pixelFormat{};
  QovPixelFormat serverPixelFormat{};
  std::string closeReason;  // text property 30
};

// Derives from ZombieSession, so every method not overridden here keeps the zombie's behaviour;
// only the getters that go through read appear in reads().
class RecordingSession : public viewer::ZombieSession {
 public:
  // The values are moved into a const member, so they cannot change after construction.
  explicit RecordingSession(SessionValues values = SessionValues()) : mValues(std::move(values)) {}

  // Getters: the values, each read written down.
  std::string getName() override { return read("name", mValues.name); }
  unsigned int getEncryptionBits() override {
    return read("encryptionBits", mValues.encryptionBits);
  }
  viewer::SessionQuality getQuality() override { return read("quality", mValues.quality); }
  std::string getEncoding() override { return read("encoding", mValues.encoding); }
  QovViewerError getError() override { return read("error", mValues.error); }
  QovBearerError getBearerError() override { return read("bearerError", mValues.bearerError); }
  unsigned int getConnectionTime() override {
    return read("connectionTime", mValues.connectionTime);
  }
  viewer::SessionState getState() override { return read("state", mValues.state); }
  int getHandle() override { return read("handle", mValues.handle); }
  QovPixelFormat getPixelFormat() override { return read("pixelFormat", mValues.pixelFormat); }
  // This getter is const, which is why read is const and mReads is mutable.
  QovPixelFormat getServerPixelFormat() const override {
    return read("serverPixelFormat", mValues.serverPixelFormat);
  }
  // A live session's answers, unlike a zombie's.
  bool getRequiresUsername() override { return false; }
  bool getRequiresPassword() override { return false; }
  bool hasUsername() override { return true; }
  bool hasPassword() override { return true; }
  // Every numeric property reads as 9 and is not written to reads.
  int getProperty(QovViewerProperty) override { return 9; }
  // Only the connection-closed-reason property returns the test's closeReason; any other returns
  // "live". Each call is logged as a single "propertyString" read, without saying which property
  // was asked for.
  std::string getPropertyString(QovViewerProperty property) override {
    return read("propertyString", property == QovViewerPropertyConnectionClosedReason
                                      ? mValues.closeReason
                                      : std::string("live"));
  }
  // A fixed name, and not recorded as a read.
  std::string getUsername() override { return "ann"; }

  // Handlers.
  void commandStringConnection() override { hear("commandStringConnection"); }
  // Recorded as "sessionLog category|level|text", for example "sessionLog net|2|up".
  void sessionLog(const std::string& category, unsigned int level,
                  const std::string& text) override {
    hear("sessionLog " + category + "|" + std::to_string(level) + "|" + text);
  }
  // Both errors are written as decimal numbers, for example "sessionError 3 0".
  void sessionError(QovViewerError error, QovBearerError bearerError) override {
    hear("sessionError " + std::to_string(error) + " " + std::to_string(bearerError));
  }
  // Every format field goes into one string, so a test can compare the whole pixel format at once,
  // for example "serverInit 800x600 desk bpp32 depth24 be0 tc1 max255/255/255 shift16/8/0".
  void serverInit(unsigned short width, unsigned short height, const std::string& name,
                  const QovPixelFormat& format) override {
    hear("serverInit " + std::to_string(width) + "x" + std::to_string(height) + " " + name +
         " bpp" + std::to_string(format.bitsPerPixel) + " depth" + std::to_string(format.depth) +
         " be" + std::to_string(format.bigEndian) + " tc" + std::to_string(format.trueColour) +
         " max" + std::to_string(format.redMax) + "/" + std::to_string(format.greenMax) + "/" +
         std::to_string(format.blueMax) + " shift" + std::to_string(format.redShift) + "/" +
         std::to_string(format.greenShift) + "/" + std::to_string(format.blueShift));
  }
  void regionUpdate(short x, short y, short width, short height) override {
    hear("regionUpdate " + std::to_string(x) + "," + std::to_string(y) + "," +
         std::to_string(width) + "," + std::to_string(height));
  }
  // The bools print as 1 or 0, for example "credentials 1 0".
  void credentials(bool requiresUsername, bool requiresPassword) override {
    hear("credentials " + std::to_string(requiresUsername) + " " +
         std::to_string(requiresPassword));
  }
  void desktopResize(unsigned short width, unsigned short height) override {
    hear("desktopResize " + std::to_string(width) + "x" + std::to_string(height));
  }
  void verifyServerIdentity() override { hear("verifyServerIdentity"); }
  // The passphrase text itself goes into the record, so a test can compare it.
  void validatePassword(const util::WipedString& passphrase) override {
    hear("validatePassword " + passphrase.str());
  }
  void serverCutText(const std::string& text) override { hear("serverCutText " + text); }
  // The cursor must be non-null, since its size is read; it is kept in cursors before the call is
  // recorded.
  void postCursorUpdate(const std::shared_ptr<viewer::Cursor>& cursor) override {
    cursors.add(cursor);
    hear("postCursorUpdate " + std::to_string(cursor->getSize().width) + "x" +
         std::to_string(cursor->getSize().height));
  }
  // "gone " marks a delegate already expired when the call arrived; the state follows as a number,
  // for example "stateChanged gone 3".
  void stateChanged(const std::weak_ptr<viewer::SessionStateDelegate>& delegate,
                    viewer::SessionState state) override {
    hear(std::string("stateChanged ") + (delegate.expired() ? "gone " : "") +
         std::to_string(state));
  }

  // Getter names in the order they were read.
  std::vector<std::string> reads() const { return mReads.read(); }
  // Handler calls in the order they arrived.
  std::vector<std::string> calls() const { return mCalls.read(); }

  // The cursors postCursorUpdate received, in arrival order, held so a test can inspect them
  // afterwards.
  support::SharedLog<std::shared_ptr<viewer::Cursor>> cursors;

 private:
  // Logs the getter's name, then returns a copy of the value; it is const so const getters can use
  // it.
  template <class T>
  T read(const char* name, const T& value) const {
    mReads.add(name);
    return value;
  }
  void hear(std::string call) { mCalls.add(std::move(call)); }

  const SessionValues mValues;
  // Mutable so that const read can append to it.
  mutable support::SharedLog<std::string> mReads;
  support::SharedLog<std::string> mCalls;
};

}  // namespace sessiontest

#endif  // TESTS_SESSION_SESSION_RECORDINGSESSION_H
