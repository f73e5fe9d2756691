// QovBearerImpl: the frame of a bearer plug-in -- one object per loaded
// bearer, behind the QovBearer handle the engine holds.
//
// A concrete bearer derives from it (and its connections from
// QovConnectionImpl) and never touches the boundary tables itself: the
// constructor fills the engine's interface table with the frame's static
// entries and keeps a private copy of the engine's supporting table. Guarded
// entries turn a standard exception into a log line and 11 (Failed), or null
// for the property entries; the two destroy entries are not guarded.
//
// The frame holds no lock. The supporting members may be called from any
// thread the concrete bearer needs; each passes the right context.
#ifndef QOVBEARERIMPL_H
#define QOVBEARERIMPL_H

#include <cstdarg>
#include <cstddef>
#include <string>

#include "QovBearer.h"

class QovBearerImpl {
 public:
  // Keeps `bearerContext` and a copy of `name`; fills entry i of `table`
  // when `tableSize` holds i + 1 whole entries (nothing beyond is written);
  // copies the whole entries of `support` that `supportSize` declares, up to
  // 17, into a zero-filled private table. Neither table may be null.
  QovBearerImpl(const char* name, void* bearerContext, QovBearerInterface* table, size_t tableSize,
                const QovBearerSupportingAPI* support, size_t supportSize);
  virtual ~QovBearerImpl();

  QovBearerImpl(const QovBearerImpl&) = delete;
  QovBearerImpl& operator=(const QovBearerImpl&) = delete;

  // A new connection for the engine's `connectionContext`, stored in *out.
  virtual QovBearerError doCreateConnection(void* connectionContext, QovConnection** out) = 0;
  // Property 0 gives a copy of the name, 3 a copy of "<development>", any
  // other null. Copies come from allocString().
  virtual char* doGetProperty(QovBearerProperty property);

  // The interface entries (0 to 2) of the bearer.
  static void destroy(QovBearer* bearer);
  static QovBearerError CreateConnection(QovBearer* bearer, void* connectionContext,
                                         QovConnection** out);
  static char* GetProperty(QovBearer* bearer, QovBearerProperty property);

  QovBearer* handle() { return reinterpret_cast<QovBearer*>(this); }
  static QovBearerImpl* fromHandle(QovBearer* bearer) {
    return reinterpret_cast<QovBearerImpl*>(bearer);
  }

  const std::string& name() const { return name_; }
  // The private copy; entries the engine did not declare are null, and a
  // bearer must not call them.
  const QovBearerSupportingAPI& supportingApi() const { return support_; }

  // Supporting entries 0, 1, 2, 3 and 16, results unchanged.
  void* allocate(size_t size);
  void free(void* block);
  // `text` is logged as it is, never used as a format.
  void log(const char* text);
  char* getCommandStringField(void* connectionContext, const char* name, int32_t decode,
                              size_t* length);
  QovBearerError getNativeContext(void* connectionContext, void** out);

  // A copy of `text` with its NUL in a block from allocate(), or null when
  // the block cannot be had.
  char* allocString(const char* text);
  // Formats at most 255 characters and passes them to log().
  void logf(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void vlogf(const char* format, va_list args) __attribute__((format(printf, 2, 0)));

  // Frees one block the engine allocated for the bearer when it goes out of
  // scope. Null is ignored.
  class ScopedAllocation {
   public:
    ScopedAllocation(QovBearerImpl* bearer, void* block) : bearer_(bearer), block_(block) {}
    ~ScopedAllocation() {
      if (block_) bearer_->free(block_);
    }
    ScopedAllocation(const ScopedAllocation&) = delete;
    ScopedAllocation& operator=(const ScopedAllocation&) = delete;

    void* get() const { return block_; }

   private:
    QovBearerImpl* const bearer_;
    void* const block_;
  };

 private:
  void* const bearerContext_;
  QovBearerSupportingAPI support_;
  const std::string name_;
};

#endif  // QOVBEARERIMPL_H
