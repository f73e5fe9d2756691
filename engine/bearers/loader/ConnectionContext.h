// bearerloader::ConnectionContext: the engine's side of one bearer
// connection, and the connection context the bearer passes back on every
// supporting call. It owns the connection's two buffer pools (reads: 65536
// bytes, 8 pooled; writes: 4096 bytes, 16 pooled), keeps the last completed
// read and write, and turns the bearer's asynchronous reads and writes into
// the non-blocking read() and write() of the engine's streams.
//
// Thread rule: everything runs on the viewer thread, except the bearer's end
// notices (connectEnd, readEnd, writeEnd: any thread, they touch no field)
// and the pool getters (any thread). Completions come back to the viewer
// thread as the on...Callback operations. The pools are shared with the
// bearer's threads: every allocation and purge holds the pool's lock.
//
// A breach of the protocol below (a start while in flight, a completion while
// idle, a count or range that does not match, a rest the bearer does not take
// whole, a synchronous read where an asynchronous one is required) is a
// throwing check (qov::AssertionFailureException) whose error line names the
// operation.
#ifndef BEARERLOADER_CONNECTIONCONTEXT_H
#define BEARERLOADER_CONNECTIONCONTEXT_H

#include <cstddef>

#include "QovBearer.h"
#include "common/IBuffer.h"
#include "common/IBufferAllocator.h"
#include "common/RefPtr.h"
#include "common/Uncopyable.h"

namespace bearerloader {

class BearerLoader;

class ConnectionContext : public qov::Uncopyable {
 public:
  ConnectionContext();
  // Purges both pools, destroys the bearer's connection when one exists,
  // then drops the held buffers and the pools. Never throws.
  ~ConnectionContext() override;

  // What the bearer asks of the engine (supporting entries 3 to 16),
  // implemented by the engine's socket.
  virtual char* getCommandStringField(const char* name, int32_t decode, size_t* length) = 0;
  virtual void setStatus(QovBearerConnectionStatus status) = 0;
  virtual void setTimer(int32_t milliseconds) = 0;
  virtual char* getBearerConfiguration() = 0;
  // The three ends: hand the completion to the viewer's control-message
  // queue, which brings it back as the matching on...Callback.
  virtual void connectEnd(QovBearerError result) = 0;
  virtual void readEnd(qov::IBuffer* buffer, size_t count) = 0;
  virtual void writeEnd(qov::IBuffer* buffer, size_t count) = 0;
  virtual QovBearerError getNativeContext(void** out) = 0;

  // True once the bearer created its connection for this context.
  bool hasConnection() const { return connection_ != nullptr; }

  // Calls into the bearer's connection; each returns the bearer's code.
  QovBearerError establish();
  QovBearerError getEventHandle(int32_t* handle, int32_t* flag);
  QovBearerError getActivity(QovBearerActivity* mask);
  // A text the caller frees through the bearer context, or null.
  char* getProperty(QovBearerProperty property);
  QovBearerError timerExpired();
  // Throw qovviewersdk::BearerException "setActivity"/"resetActivity" on a
  // non-zero code.
  void setActivity(QovBearerActivity bits);
  void resetActivity(QovBearerActivity bits);

  // Nothing for 0; otherwise throws qovviewersdk::BearerException with
  // `operation` and `code`.
  static void throwIfError(const char* operation, QovBearerError code);

  // Notices from the bearer (supporting entries 8, 10, 12, 14, 15).
  void connectBegin();
  void onReadBegin(size_t size);
  void onWriteBegin(size_t size);
  // The pool with a reference added for the caller.
  qov::IBufferAllocator* getReadBufferAllocator();
  qov::IBufferAllocator* getWriteBufferAllocator();

  // The ends, on the viewer thread. A connect failure throws
  // qovviewersdk::BearerException "onConnectEndCallback"; success records
  // status 4, sets the writable bit and starts the first read (a bearer that
  // refuses it throws BearerException "read"). A write that
  // ended partly sends its rest at once; if the bearer refuses, throws
  // qovviewersdk::BearerException "write" with its code.
  void onConnectEndCallback(QovBearerError result);
  void onReadEndCallback(qov::IBuffer* buffer, size_t count);
  void onWriteEndCallback(qov::IBuffer* buffer, size_t count);

  // On entry *length is the room in `buffer`, on return the bytes delivered.
  // Returns 0 with 0 bytes while a read is in flight; a completed chunk is
  // handed out whole and the next read started in the same call. 19 with
  // *length set to the room needed when the chunk does not fit; 6 after the
  // connection closed; 22 for a null argument or no room. A failure to start
  // the next read after a chunk was handed out is returned by the next call.
  QovBearerError read(unsigned char* buffer, size_t* length);
  // As read(), but the completed chunk is lent in place instead of copied:
  // *block receives the held buffer with a reference of the caller's own
  // (its range is the chunk, which the caller leaves unchanged), the context
  // lets go of it and starts the next read at once, into a buffer of the
  // pool. Returns 0 with *block null while a read is in flight; where read()
  // would hand the caller's room to the bearer's Read (no read started yet,
  // or no chunk held), offers the bearer room from the pool instead and
  // returns its code, *block null. 6 after the connection closed; 22 for a
  // null block. A failure to start the next read after a chunk was lent is
  // returned by the next call.
  QovBearerError lendRead(qov::RefPtr<qov::IBuffer>* block);
  // False only while lendRead() would return 0 with *block null and start
  // nothing: a read in flight and no failure to report.
  bool readReady() const {
    return pendingReadError_ != QovBearerErrorNone || readRequested_ == 0 || readIdle_;
  }
  // On entry *length is the number of bytes offered, on return the number
  // taken. Returns 0 with 0 taken while a write is in flight, and when the
  // unwritten rest of the last write was sent instead; 6 after the
  // connection closed; 22 for a null argument or no bytes.
  QovBearerError write(const unsigned char* buffer, size_t* length);
  // True while bytes taken by write() are not all reported written: a
  // write in flight, or the rest of a partial one still to go.
  bool writePending() const {
    return !writeIdle_ || (writeCount_ != 0 && writeBuffer_ && writeBuffer_->getRangeLength() != 0);
  }

 protected:
  // Destroys the bearer's connection now, when one exists, instead of in the
  // destructor: a derived context calls it first in its own destructor, so
  // no end notice from a bearer thread reaches a half-destroyed object.
  // Never throws.
  void destroyConnection();

 private:
  friend class BearerLoader;
  // Called once, when the bearer created the connection.
  void attach(QovConnection* connection, const QovBearerInterface* table);
  QovBearerError bearerRead(unsigned char* buffer, size_t* length);
  QovBearerError bearerWrite(const unsigned char* buffer, size_t* length);
  // A buffer of the read pool (it and its memory must exist: assertions).
  qov::RefPtr<qov::IBuffer> pooledReadBuffer();
  // Starts a read offering the bearer a buffer from the read pool; an
  // asynchronous bearer takes no bytes from it (assertion).
  QovBearerError startPooledRead();

  // Both null or both set.
  QovConnection* connection_;
  const QovBearerInterface* table_;
  // Set at construction, never changed: read from any thread.
  const qov::RefPtr<qov::IBufferAllocator> readAllocator_;
  const qov::RefPtr<qov::IBufferAllocator> writeAllocator_;
  // The last completed read; its range holds the bytes not handed out yet.
  // Set whenever readIdle_ and readCount_ != 0.
  qov::RefPtr<qov::IBuffer> readBuffer_;
  // The last completed write; its range holds the bytes not written yet.
  qov::RefPtr<qov::IBuffer> writeBuffer_;
  size_t readRequested_;  // 0 until the first read starts
  size_t readCount_;      // 0 while in flight and after the connection closed
  size_t writeRequested_;
  size_t writeCount_;
  bool readIdle_;
  bool writeIdle_;
  // A failure to start the next read after a chunk was handed out.
  QovBearerError pendingReadError_;
};

}  // namespace bearerloader

#endif  // BEARERLOADER_CONNECTIONCONTEXT_H
