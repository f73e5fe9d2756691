/*
 * Plays the viewer SDK's engine for tests: initialize() hands out a table of entries whose
 * functions all reach the one live FakeEngine through gCurrent, record themselves as EngineCall
 * lines, and act on a FakeViewer looked up by handle. Entries that touch a viewer go through
 * FakeViewer::dispatch with a calling-rule kind, and record themselves only when they take effect,
 * so a call's ranOn shows which thread ran it. The engine owns the viewers, the strings it hands
 * out and the scripted settings, all guarded by mMutex, and mChanged wakes waitFor() whenever the
 * record, the viewers or the strings change. Only one FakeEngine may exist at a time, and it must
 * outlive every call into the table.
 */
#include "support/sdk/FakeEngine.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <iterator>
#include <cstring>
#include <sstream>
#include <utility>

#include "support/sdk/FakeSecurityTypes.h"

namespace support {

namespace {

// The engine the table's functions act on; set by the constructor and cleared by the destructor,
// and null while no engine exists, in which case entries record nothing and return their failure
// values.
std::atomic<FakeEngine*> gCurrent{nullptr};

// Argument text for the record.
void put(std::ostringstream& out, const char* text) {
  // Null texts show as "null", so a missing argument can be told apart from an empty one.
  out << (text ? text : "null");
}
void put(std::ostringstream& out, const std::string& text) {
  out << text;
}
void put(std::ostringstream& out, const void* p) {
  // Pointers show only whether they are set, never their value, so records compare equal across
  // runs.
  out << (p ? "ptr" : "null");
}
void put(std::ostringstream& out, int32_t value) {
  out << value;
}
void put(std::ostringstream& out, uint32_t value) {
  out << value;
}
void put(std::ostringstream& out, size_t value) {
  out << value;
}
void put(std::ostringstream& out, const QovPixelFormat* f) {
  if (f == nullptr) {
    out << "null";
    return;
  }
  // The uint8_t fields are widened to int so the stream prints them as numbers rather than
  // characters; a 32-bit true-colour little-endian format prints as "32/24 le tc 255,255,255
  // 16,8,0".
  out << int{f->bitsPerPixel} << "/" << int{f->depth} << (f->bigEndian ? " be" : " le")
      << (f->trueColour ? " tc " : " cm ") << f->redMax << "," << f->greenMax << "," << f->blueMax
      << " " << int{f->redShift} << "," << int{f->greenShift} << "," << int{f->blueShift};
}
void put(std::ostringstream& out, const QovRectangle* r) {
  if (r == nullptr) {
    out << "null";
    return;
  }
  // Printed in field order left, top, right, bottom, not as a width and height.
  out << "(" << r->left << ", " << r->top << ", " << r->right << ", " << r->bottom << ")";
}

// Ends the recursion of the join below once every argument has been written.
void join(std::ostringstream&) {}
template <class T, class... Rest>
void join(std::ostringstream& out, const T& first, const Rest&... rest) {
  put(out, first);
  // The separator goes only between arguments, so argsText(1, 2) gives "1, 2" and argsText() gives
  // "".
  if (sizeof...(rest) != 0) out << ", ";
  join(out, rest...);
}

template <class... T>
std::string argsText(const T&... values) {
  std::ostringstream out;
  join(out, values...);
  return out.str();
}

// The converters' small table: ASCII, Latin-1 and the euro sign map to
// keysyms of the same value.
bool mapped(int32_t value) {
  // For example 0x41 and 0xE9 are mapped and 0x7F and 0x100 are not.
  return (value >= 0x20 && value <= 0x7E) || (value >= 0xA0 && value <= 0xFF) || value == 0x20AC;
}

const char* encodingNameOf(int32_t encoding) {
  switch (encoding) {
    case 0:
      return "Raw";
    case 1:
      return "CopyRect";
    case 2:
      return "RRE";
    case 5:
      return "Hextile";
    case 15:
      return "TRLE";
    case 16:
      return "ZRLE";
    case 21:
      return "JPEG";
    case 22:
      return "JRLE";
    default:
      // Unknown encodings give null, which getEncodingName passes straight back to the caller.
      return nullptr;
  }
}

const char* errorNameOf(QovViewerError error) {
  switch (error) {
    case 0:
      return "None";
    case 1:
      return "DNSFailure";
    case 7:
      return "AuthenticationFailure";
    case 8:
      return "ServerIdentityVerificationFailed";
    case 11:
      return "Reset";
    case 12:
      return "ConnectionClosed";
    case 18:
      return "InvalidCommandString";
    case 23:
      return "InvalidParameter";
    case 27:
      return "Failed";
    case 34:
      return "IllegalWhileRunning";
    case 38:
      return "AlreadyExists";
    default:
      // Codes without a name here give null.
      return nullptr;
  }
}

}  // namespace

// Out-of-class definition of the static constexpr member, needed when it is odr-used before C++17.
constexpr std::chrono::seconds FakeEngine::kWaitLimit;
// The fixed text every successful GenerateRSAKeys returns, copied into a string the engine tracks.
const char FakeEngine::kGeneratedKey[] = "30820122300d06092a864886f70d0101";

// The table's entries: each finds the current engine and viewer, records
// itself and acts by FakeViewer's calling rule.
struct FakeEngineTable {
  using Kind = FakeViewer::Kind;

  // Read fresh on every call, so an entry reached after the engine is gone sees null instead of a
  // dangling pointer.
  static FakeEngine* engine() { return FakeEngine::current(); }

  // For entries with no viewer: records on the calling thread with a null viewer, and does nothing
  // when no engine exists.
  static void recordFree(const char* name, const std::string& args) {
    if (FakeEngine* e = engine())
      e->record(EngineCall::Entry, name, args, nullptr, std::this_thread::get_id());
  }

  // The lookup and the record of an unknown handle happen under one lock, so the "(unknown
  // viewer)" line lands in order with other threads' records; the returned pointer is used after
  // the lock is released.
  static FakeViewer* viewerOf(QovViewer v, const char* name, const std::string& args) {
    FakeEngine* e = engine();
    if (e == nullptr) return nullptr;
    std::lock_guard<std::mutex> lock(e->mMutex);
    FakeViewer* viewer = e->find(v);
    if (viewer == nullptr) {
      e->recordLocked(EngineCall::Entry, name, args + " (unknown viewer)", v,
                      std::this_thread::get_id());
    }
    return viewer;
  }

  // Runs `effect` on the viewer by the calling rule, recording the entry as
  // it takes effect. False for an unknown viewer or when it was queued to
  // run after the current callback.
  template <class Effect>
  static bool run(QovViewer v, Kind kind, const char* name, const std::string& args,
                  Effect effect) {
    FakeViewer* viewer = viewerOf(v, name, args);
    if (viewer == nullptr) return false;
    const std::thread::id caller = std::this_thread::get_id();
    FakeEngine& e = viewer->mEngine;
    // Everything is captured by value because, when the entry is queued, the lambda runs after
    // run() has returned; name is a string literal in every caller here, so copying the pointer is
    // enough.
    return viewer->dispatch(kind, [&e, viewer, v, name, args, caller, effect] {
      // Recorded inside the effect, so the record's ranOn is the thread that ran it and its
      // position in the log is when it took effect, not when it was called.
      e.record(EngineCall::Entry, name, args, v, caller);
      effect(*viewer);
    });
  }

  // A kind-1 entry with a result: 0 when queued inside a callback.
  template <class Effect>
  static QovViewerError request(QovViewer v, const char* name, const std::string& args,
                                Effect effect) {
    // Shared so that a queued effect can still write it after request() has returned; it keeps
    // InvalidParameter if the effect never runs.
    auto result = std::make_shared<QovViewerError>(QovViewerErrorInvalidParameter);
    if (!run(v, Kind::Request, name, args,
             [result, effect](FakeViewer& f) { *result = effect(f); }))
      return viewerKnown(v) ? QovViewerErrorNone : QovViewerErrorInvalidParameter;
    return *result;
  }

  static bool viewerKnown(QovViewer v) {
    FakeEngine* e = engine();
    if (e == nullptr) return false;
    std::lock_guard<std::mutex> lock(e->mMutex);
    return e->find(v) != nullptr;
  }

  // Only recorded; the engine itself is torn down by its destructor.
  static void uninitialize() { recordFree("SDKUninitialize", ""); }

  static char* allocString(const char* text, int32_t length) {
    // Recorded before the engine check, though recordFree itself does nothing without an engine.
    recordFree("AllocString", argsText(text, length));
    FakeEngine* e = engine();
    if (e == nullptr) return nullptr;
    if (text == nullptr) {
      // A null text with length n gives n + 1 zero bytes; a null text with a negative length gives
      // null.
      if (length < 0) return nullptr;
      char* zeros = e->allocString(nullptr, static_cast<size_t>(length));
      return zeros;
    }
    // A negative length means the text is NUL-terminated, so allocString("ab", -1) copies 2 bytes
    // and allocString("abcd", 2) copies "ab".
    const size_t n = length < 0 ? std::strlen(text) : static_cast<size_t>(length);
    return e->allocString(text, n);
  }

  static void freeString(char* text) {
    // Only whether the pointer was null is recorded; unknown pointers are counted by
    // FakeEngine::freeString, not rejected here.
    recordFree("FreeString", argsText(static_cast<const void*>(text)));
    if (FakeEngine* e = engine()) e->freeString(text);
  }

  static QovViewer create(const QovViewerCallbacks* callbacks, size_t size,
                          const QovPixelFormat* format) {
    FakeEngine* e = engine();
    if (e == nullptr) return nullptr;
    const std::string args = argsText(static_cast<const void*>(callbacks), size, format);
    // A missing or colour-map format creates no viewer; the attempt is still recorded, with a null
    // viewer.
    if (format == nullptr || !format->trueColour) {
      e->record(EngineCall::Entry, "Create", args, nullptr, std::this_thread::get_id());
      return nullptr;
    }
    QovViewerCallbacks record;
    // Zeroed first so callbacks the caller's shorter table leaves out stay null.
    std::memset(&record, 0, sizeof record);
    if (callbacks != nullptr) {
      const size_t bytes =
          (std::min(size, sizeof record) / QOV_VIEWER_ENTRY_SIZE) * QOV_VIEWER_ENTRY_SIZE;
      std::memcpy(&record, callbacks, bytes);
    }
    // Built before taking the lock, then inserted and recorded under one lock, so no other thread
    // sees the record before the viewer can be found.
    FakeViewer* viewer = new FakeViewer(*e, record, *format);
    std::lock_guard<std::mutex> lock(e->mMutex);
    e->mViewers.insert(viewer);
    e->mLastViewer = viewer;
    e->recordLocked(EngineCall::Entry, "Create", args, viewer->handle(),
                    std::this_thread::get_id());
    return viewer->handle();
  }

  static void destroy(QovViewer v) {
    FakeViewer* viewer = viewerOf(v, "Destroy", "");
    if (viewer == nullptr) return;
    FakeEngine& e = viewer->mEngine;
    // A viewer cannot be destroyed from its own callback; the call is recorded with a note and has
    // no effect.
    if (viewer->insideCallback()) {
      e.record(EngineCall::Entry, "Destroy", "ignored inside a callback", v,
               std::this_thread::get_id());
      return;
    }
    e.record(EngineCall::Entry, "Destroy", "", v, std::this_thread::get_id());
    // Stopped before removal and outside mMutex, because the viewer's effects take mMutex
    // themselves and joining while holding it could wait forever.
    viewer->resetAndJoin();
    {
      std::lock_guard<std::mutex> lock(e.mMutex);
      e.mViewers.erase(viewer);
      if (e.mLastViewer == viewer) e.mLastViewer = nullptr;
      // Wakes waitFor() callers watching viewers() or lastViewer().
      e.mChanged.notify_all();
    }
    // Deleted only after removal from mViewers, so no lookup can return it again.
    delete viewer;
  }

  static QovViewerError startWith(QovViewer v, const char* name, const std::string& args,
                                  const std::string& commandString) {
    FakeViewer* viewer = viewerOf(v, name, args);
    if (viewer == nullptr) return QovViewerErrorInvalidParameter;
    // Recorded on the calling thread and run directly, not through dispatch, so these starts
    // always take effect before the entry returns.
    viewer->mEngine.record(EngineCall::Entry, name, args, v, std::this_thread::get_id());
    return viewer->processCommandString(commandString);
  }

  static QovViewerError processCommandString(QovViewer v, const char* text) {
    return startWith(v, "ProcessCommandString", argsText(text), text ? text : "");
  }

  static QovViewerError connect(QovViewer v, const char* address) {
    // For example Connect(v, "host:1") processes "qovcmd:v=1;t=C;a=host:1"; a null address leaves
    // the text after "a=" empty.
    return startWith(v, "Connect", argsText(address),
                     std::string("qovcmd:v=1;t=C;a=") + (address ? address : ""));
  }

  static QovViewerError listen(QovViewer v, void* reserved, uint16_t port) {
    return startWith(v, "Listen", argsText(static_cast<const void*>(reserved), int32_t{port}),
                     "qovcmd:v=1;t=L;p=" + std::to_string(port == 0 ? 5500 : port));
  }

  static void reset(QovViewer v) {
    FakeViewer* viewer = viewerOf(v, "Reset", "");
    if (viewer == nullptr) return;
    viewer->mEngine.record(EngineCall::Entry, "Reset", "", v, std::this_thread::get_id());
    // Like the starts above, Reset bypasses dispatch and acts on the calling thread.
    viewer->reset();
  }

  static int32_t getProperty(QovViewer v, QovViewerProperty key) {
    // Stays 0 for an unknown viewer or when the read does not take effect.
    int32_t value = 0;
    run(v, Kind::Read, "GetProperty", argsText(key), [&value, key](FakeViewer& f) {
      std::lock_guard<std::mutex> lock(f.mEngine.mMutex);
      value = f.property(key);
    });
    return value;
  }

  static char* getPropertyString(QovViewer v, QovViewerProperty key) {
    char* text = nullptr;
    run(v, Kind::Read, "GetPropertyString", argsText(key), [&text, key](FakeViewer& f) {
      std::string value;
      {
        std::lock_guard<std::mutex> lock(f.mEngine.mMutex);
        // Property strings are engine-wide, set by setPropertyString, so every viewer reads the
        // same ones; an absent key gives null.
        const auto found = f.mEngine.mPropertyStrings.find(key);
        if (found == f.mEngine.mPropertyStrings.end()) return;
        value = found->second;
      }
      // Copied after releasing the lock, since allocString takes mMutex itself and std::mutex
      // cannot be locked twice by one thread.
      text = f.mEngine.allocString(value.data(), value.size());
    });
    return text;
  }

  static char* getParameter(QovViewer v, const char* name) {
    char* text = nullptr;
    const std::string key = name ? name : "";
    run(v, Kind::Read, "GetParameter", argsText(name), [&text, key](FakeViewer& f) {
      std::string value;
      {
        std::lock_guard<std::mutex> lock(f.mEngine.mMutex);
        // Parameters are per viewer; a name never set gives null, and a null name looks up the
        // empty name.
        const auto found = f.mParameters.find(key);
        if (found == f.mParameters.end()) return;
        value = found->second;
      }
      // As in getPropertyString, the copy is made once the lock is released.
      text = f.mEngine.allocString(value.data(), value.size());
    });
    return text;
  }

  static QovViewerError setParameter(QovViewer v, const char* name, const char* value) {
    if (name == nullptr || value == nullptr) {
      // A null name or value still goes through the viewer so the call is recorded, but changes
      // nothing.
      run(v, Kind::Read, "SetParameter", argsText(name, value), [](FakeViewer&) {});
      return QovViewerErrorInvalidParameter;
    }
    const std::string key = name, text = value;
    const bool known =
        run(v, Kind::Read, "SetParameter", argsText(name, value), [key, text](FakeViewer& f) {
          std::lock_guard<std::mutex> lock(f.mEngine.mMutex);
          // Setting an existing name replaces its value.
          f.mParameters[key] = text;
        });
    return known ? QovViewerErrorNone : QovViewerErrorInvalidParameter;
  }

  static const char* iterateParameterNames(QovViewer v, QovViewerParameterIterator* iterator,
                                           size_t size) {
    const char* name = nullptr;
    run(v, Kind::Read, "IterateParameterNames", argsText(static_cast<const void*>(iterator), size),
        [&name, iterator, size](FakeViewer& f) {
          // A null iterator or one smaller than the struct returns null and leaves the iterator as
          // it was.
          if (iterator == nullptr || size < sizeof *iterator) return;
          std::lock_guard<std::mutex> lock(f.mEngine.mMutex);
          const size_t index =
              iterator->started ? reinterpret_cast<uintptr_t>(iterator->current) : 0;
          // Past the end the iterator is reset and null returned: with parameters "a" and "b",
          // calls give "a", "b", then null, and a further call starts at "a" again.
          if (index >= f.mParameters.size()) {
            iterator->started = 0;
            iterator->current = nullptr;
            return;
          }
          auto it = f.mParameters.begin();
          std::advance(it, static_cast<std::ptrdiff_t>(index));
          name = it->first.c_str();
          iterator->started = 1;
          // Stores index + 1 so the next call reads the following name.
          iterator->current = reinterpret_cast<const void*>(static_cast<uintptr_t>(index + 1));
        });
    return name;
  }

  static void setContext(QovViewer v, void* context) {
    run(v, Kind::Read, "SetContext", argsText(static_cast<const void*>(context)),
        [context](FakeViewer& f) {
          std::lock_guard<std::mutex> lock(f.mEngine.mMutex);
          // The context is stored as given and never dereferenced.
          f.mContext = context;
        });
  }

  static void* getContext(QovViewer v) {
    void* context = nullptr;
    run(v, Kind::Read, "GetContext", "", [&context](FakeViewer& f) {
      std::lock_guard<std::mutex> lock(f.mEngine.mMutex);
      context = f.mContext;
    });
    return context;
  }

  static QovViewerError setPixelFormat(QovViewer v, const QovPixelFormat* format) {
    const bool has = format != nullptr;
    // The format is copied now because the effect may run after the caller's pointer is gone; a
    // null format clears the stored one.
    QovPixelFormat copy{};
    if (has) copy = *format;
    return request(v, "SetPixelFormat", argsText(format), [has, copy](FakeViewer& f) {
      std::lock_guard<std::mutex> lock(f.mEngine.mMutex);
      f.mHasPixelFormat = has;
      f.mPixelFormat = copy;
      return QovViewerErrorNone;
    });
  }

  static const QovPixelFormat* getPixelFormat(QovViewer v) {
    const QovPixelFormat* format = nullptr;
    run(v, Kind::Read, "GetPixelFormat", "", [&format](FakeViewer& f) {
      std::lock_guard<std::mutex> lock(f.mEngine.mMutex);
      if (!f.mHasPixelFormat) return;
      // Copied into a member so the returned pointer points at storage the viewer owns, not at the
      // effect's locals; null while no format is set.
      f.mPixelFormatOut = f.mPixelFormat;
      format = &f.mPixelFormatOut;
    });
    return format;
  }

  static int32_t platformUnicodeToKeysym(int32_t value) {
    recordFree("PlatformUnicodeToKeysym", argsText(value));
    // The platform converters answer the other way round from the plain ones: -1 for values the
    // table maps and the value itself for the rest, so 0x41 gives -1 and 0x100 gives 0x100.
    return mapped(value) ? -1 : value;
  }
  static int32_t platformKeysymToUnicode(int32_t value) {
    recordFree("PlatformKeysymToUnicode", argsText(value));
    return mapped(value) ? -1 : value;
  }
  static int32_t unicodeToKeysym(int32_t value) {
    recordFree("UnicodeToKeysym", argsText(value));
    // The plain converters return mapped values unchanged and -1 for the rest, so 0x20AC gives
    // 0x20AC and 0x7F gives -1.
    return mapped(value) ? value : -1;
  }
  static int32_t keysymToUnicode(int32_t value) {
    recordFree("KeysymToUnicode", argsText(value));
    return mapped(value) ? value : -1;
  }

  static void sendKeyEvent(QovViewer v, int32_t down, int32_t keysym) {
    // Input entries only record themselves; the effect is empty.
    run(v, Kind::Request, "SendKeyEvent", argsText(down, keysym), [](FakeViewer&) {});
  }
  static void sendPointerEvent(QovViewer v, int32_t mask, uint16_t x, uint16_t y) {
    run(v, Kind::Request, "SendPointerEvent", argsText(mask, int32_t{x}, int32_t{y}),
        [](FakeViewer&) {});
  }

  static char* generateRSAKeys(int32_t bits) {
    recordFree("GenerateRSAKeys", argsText(bits));
    FakeEngine* e = engine();
    if (e == nullptr) return nullptr;
    {
      std::lock_guard<std::mutex> lock(e->mMutex);
      // setGenerateRSAKeysFails(true) makes every later call return null while keeping the record.
      if (e->mGenerateFails) return nullptr;
    }
    // The caller owns the copy and must pass it to FreeString, or outstandingStrings() counts it.
    return e->allocString(FakeEngine::kGeneratedKey, std::strlen(FakeEngine::kGeneratedKey));
  }

  static void enableDisplayUpdates(QovViewer v, int32_t enable) {
    run(v, Kind::Request, "EnableDisplayUpdates", argsText(enable), [](FakeViewer&) {});
  }
  static void sendDeviceKeyEvent(QovViewer v, uint8_t code, int32_t value, uint8_t down) {
    run(v, Kind::Request, "SendDeviceKeyEvent", argsText(int32_t{code}, value, int32_t{down}),
        [](FakeViewer&) {});
  }
  // Every unnamed and reserved slot shares these two functions, so their records all read
  // "Unnamed" and cannot be told apart by name.
  static void doNothing() { recordFree("Unnamed", ""); }
  static QovViewerError notImplemented() {
    recordFree("Unnamed", "");
    return QovViewerErrorNotImplemented;
  }

  static QovViewerError setSecurityTypes(QovViewer v, const int32_t* types, int32_t count) {
    std::vector<int32_t> list;
    // Checked on the calling thread; a negative count, or a positive count with null types, fails.
    bool valid = count >= 0 && (count == 0 || types != nullptr);
    for (int32_t i = 0; valid && i < count; ++i) {
      // The loop stops after the first unknown type, but that type is still added to the list, so
      // the record shows it.
      valid = isKnownSecurityType(types[i]);
      list.push_back(types[i]);
    }
    std::string args;
    for (int32_t type : list) args += (args.empty() ? "" : " ") + std::to_string(type);
    // The record lists the types with spaces and then the count: types 1 and 2 with count 2 give
    // "1 2, 2", and count 0 gives "0".
    args += (args.empty() ? "" : ", ") + std::to_string(count);
    return request(v, "SetSecurityTypes", args, [valid, list](FakeViewer& f) {
      std::lock_guard<std::mutex> lock(f.mEngine.mMutex);
      // A running viewer refuses first, so an invalid list on a running viewer reports
      // IllegalWhileRunning.
      if (f.mRunning) return QovViewerErrorIllegalWhileRunning;
      if (!valid) return QovViewerErrorInvalidParameter;
      // An empty list installs the default set from fakeSecurityTypes().
      f.mSecurityTypes = list.empty() ? fakeSecurityTypes() : list;
      return QovViewerErrorNone;
    });
  }

  static void sendDeviceKeyOrKeyEvent(QovViewer v, int32_t down, int32_t keysym) {
    run(v, Kind::Request, "SendDeviceKeyOrKeyEvent", argsText(down, keysym), [](FakeViewer&) {});
  }
  static QovViewerError setSkin(QovViewer v, const void* skin) {
    // Recorded, then always NotImplemented, even for an unknown viewer.
    run(v, Kind::Read, "SetSkin", argsText(skin), [](FakeViewer&) {});
    return QovViewerErrorNotImplemented;
  }
  static uint32_t addSkinFetchCallback(QovViewer v, QovViewerSkinFetchCallback, void* data) {
    run(v, Kind::Read, "AddSkinFetchCallback", argsText(static_cast<const void*>(data)),
        [](FakeViewer&) {});
    // Always id 1, whatever the viewer or data.
    return 1;
  }
  static void removeSkinFetchCallback(QovViewer v, uint32_t id) {
    run(v, Kind::Request, "RemoveSkinFetchCallback", argsText(id), [](FakeViewer&) {});
  }
  static void removeAllSkinFetchCallbacks(QovViewer v) {
    run(v, Kind::Request, "RemoveAllSkinFetchCallbacks", "", [](FakeViewer&) {});
  }
  static void skinFetchCallbackComplete(QovViewer v, int32_t done) {
    run(v, Kind::Request, "SkinFetchCallbackComplete", argsText(done), [](FakeViewer&) {});
  }

  static void sendClientCutText(QovViewer v, const char* text, int32_t length) {
    const std::string copy =
        text && length > 0 ? std::string(text, static_cast<size_t>(length)) : "";
    run(v, Kind::Request, "SendClientCutText", argsText(copy, length), [](FakeViewer&) {});
  }
  static void requestFrameBufferUpdate(QovViewer v, const QovRectangle* area, int32_t incremental) {
    run(v, Kind::Request, "RequestFrameBufferUpdate", argsText(area, incremental),
        [](FakeViewer&) {});
  }
  static void frameBufferUpdateRequest(QovViewer v, const QovRectangle* area) {
    run(v, Kind::Request, "FrameBufferUpdateRequest", argsText(area), [](FakeViewer&) {});
  }

  static void credentialsResult(QovViewer v, int32_t cancel, const char* userName,
                                const char* password) {
    // Copied so the texts outlive the call when it runs later; null names and passwords reach the
    // viewer as empty strings, while the record still shows "null".
    const std::string user = userName ? userName : "", pass = password ? password : "";
    run(v, Kind::Request, "AsynchronousCredentialsResult", argsText(cancel, userName, password),
        [cancel, user, pass](FakeViewer& f) {
          f.answerCredentials(cancel, user.c_str(), pass.c_str());
        });
  }
  static void validatePasswordResult(QovViewer v, int32_t valid) {
    // NoWait, unlike the other answers, which use Request.
    run(v, Kind::NoWait, "AsynchronousValidatePasswordResult", argsText(valid),
        [valid](FakeViewer& f) { f.answerPassphrase(valid); });
  }
  static void verifyServerIdentityResult(QovViewer v, int32_t accepted) {
    run(v, Kind::Request, "AsynchronousVerifyServerIdentityResult", argsText(accepted),
        [accepted](FakeViewer& f) { f.answerIdentity(accepted); });
  }

  // Application extensions are not played by the fake.
  static QovViewerError registerExtension(QovViewer v, const char* name,
                                          QovViewerExtensionEnabledCallback,
                                          QovViewerExtensionMessageCallback, QovExtension*) {
    // Only recorded; the callbacks and the extension pointer are not stored.
    run(v, Kind::Read, "RegisterExtension", argsText(name), [](FakeViewer&) {});
    return QovViewerErrorNotImplemented;
  }
  static QovViewerError sendExtensionMessage(QovViewer v, QovExtension extension, const void*,
                                             size_t length) {
    run(v, Kind::Read, "SendExtensionMessage",
        argsText(static_cast<const void*>(extension), length), [](FakeViewer&) {});
    // A null extension is reported as InvalidParameter, any other as NotImplemented.
    return extension == nullptr ? QovViewerErrorInvalidParameter : QovViewerErrorNotImplemented;
  }
  static void setExtensionContext(QovViewer v, QovExtension, void*) {
    // Only recorded, without going through the viewer, so an unknown viewer gets no "(unknown
    // viewer)" note; the argument text shows only whether the handle was null.
    recordFree("SetExtensionContext", argsText(static_cast<const void*>(v)));
  }
  static void* getExtensionContext(QovViewer v, QovExtension) {
    recordFree("GetExtensionContext", argsText(static_cast<const void*>(v)));
    return nullptr;
  }

  static void frameBufferRendered(QovViewer v) {
    run(v, Kind::NoWait, "FrameBufferRendered", "", [](FakeViewer&) {});
  }
  static const char* getEncodingName(int32_t encoding) {
    recordFree("GetEncodingName", argsText(encoding));
    // Null for encodings encodingNameOf does not name.
    return encodingNameOf(encoding);
  }
  static const char* getErrorName(QovViewerError error) {
    recordFree("GetErrorName", argsText(error));
    return errorNameOf(error);
  }

  static QovViewerError registerBearer(QovViewer v, const char* name,
                                       QovBearerInitialize initialize) {
    if (name == nullptr || initialize == nullptr) {
      // A null name or initializer is recorded and refused.
      run(v, Kind::Read, "RegisterBearer", argsText(name), [](FakeViewer&) {});
      return QovViewerErrorInvalidParameter;
    }
    const std::string key = name;
    const bool known =
        run(v, Kind::Read, "RegisterBearer", argsText(name), [key, initialize](FakeViewer& f) {
          std::lock_guard<std::mutex> lock(f.mEngine.mMutex);
          // Registering a name again replaces its initializer.
          f.mBearers[key] = initialize;
        });
    return known ? QovViewerErrorNone : QovViewerErrorInvalidParameter;
  }

  static QovViewerError setServerSideScaling(QovViewer v, int32_t first, int32_t second,
                                             int32_t flag) {
    // Valid only when both values are zero or both are non-zero: (0, 0) and (2, 3) pass, (0, 3)
    // fails; flag is only recorded.
    const bool valid = (first == 0) == (second == 0);
    return request(v, "SetServerSideScaling", argsText(first, second, flag), [valid](FakeViewer&) {
      return valid ? QovViewerErrorNone : QovViewerErrorInvalidParameter;
    });
  }
  static QovViewerError setBearerConfiguration(QovViewer v, const char* name, const char* value) {
    // Name and value are only recorded; the result depends only on whether the viewer is running.
    return request(v, "SetBearerConfiguration", argsText(name, value), [](FakeViewer& f) {
      std::lock_guard<std::mutex> lock(f.mEngine.mMutex);
      return f.mRunning ? QovViewerErrorIllegalWhileRunning : QovViewerErrorNone;
    });
  }
  static QovViewerError setFrameBufferAlphaMask(QovViewer v, uint16_t max, uint8_t shift) {
    return request(v, "SetFrameBufferAlphaMask", argsText(int32_t{max}, int32_t{shift}),
                   [](FakeViewer&) { return QovViewerErrorNone; });
  }
  static void sendTouchEvent(QovViewer v, const QovTouchDescriptor*, int32_t count) {
    run(v, Kind::Request, "SendTouchEvent", argsText(count), [](FakeViewer&) {});
  }
  static void lostFocus(QovViewer v) {
    run(v, Kind::Request, "LostFocus", "", [](FakeViewer&) {});
  }

  static QovViewerError setNativeContext(QovViewer v, void* nativeContext) {
    // Stays InvalidParameter for an unknown viewer, whose effect never runs.
    QovViewerError result = QovViewerErrorInvalidParameter;
    run(v, Kind::Read, "SetNativeContext", argsText(static_cast<const void*>(nativeContext)),
        [&result, nativeContext](FakeViewer& f) {
          std::lock_guard<std::mutex> lock(f.mEngine.mMutex);
          if (nativeContext == nullptr) {
            result = QovViewerErrorInvalidParameter;
          } else if (f.mNativeContext != nullptr) {
            result = QovViewerErrorFailed;
          } else {
            f.mNativeContext = nativeContext;
            result = QovViewerErrorNone;
          }
        });
    return result;
  }

  static QovViewerSDK table() {
    QovViewerSDK t;
    // Zeroed so any field not assigned below is null.
    std::memset(&t, 0, sizeof t);
    t.QovViewerSDKUninitialize = uninitialize;
    t.QovViewerAllocString = allocString;
    t.QovViewerFreeString = freeString;
    t.QovViewerCreate = create;
    t.QovViewerDestroy = destroy;
    t.QovViewerConnect = connect;
    t.QovViewerReset = reset;
    t.QovViewerGetProperty = getProperty;
    t.QovViewerGetParameter = getParameter;
    t.QovViewerSetParameter = setParameter;
    t.QovViewerIterateParameterNames = iterateParameterNames;
    t.QovViewerSetContext = setContext;
    t.QovViewerGetContext = getContext;
    t.QovViewerSetPixelFormat = setPixelFormat;
    t.QovPlatformUnicodeToKeysym = platformUnicodeToKeysym;
    t.QovPlatformKeysymToUnicode = platformKeysymToUnicode;
    t.QovUnicodeToKeysym = unicodeToKeysym;
    t.QovKeysymToUnicode = keysymToUnicode;
    t.QovViewerSendKeyEvent = sendKeyEvent;
    t.QovViewerSendPointerEvent = sendPointerEvent;
    t.QovViewerGenerateRSAKeys = generateRSAKeys;
    t.QovViewerEnableDisplayUpdates = enableDisplayUpdates;
    t.QovViewerListen = listen;
    t.QovViewerProcessCommandString = processCommandString;
    t.QovViewerSendDeviceKeyEvent = sendDeviceKeyEvent;
    t.QovViewerUnnamed25 = doNothing;
    t.QovViewerUnnamed26 = doNothing;
    t.QovViewerSetSecurityTypes = setSecurityTypes;
    t.QovViewerSendDeviceKeyOrKeyEvent = sendDeviceKeyOrKeyEvent;
    t.QovViewerSetSkin = setSkin;
    t.QovViewerAddSkinFetchCallback = addSkinFetchCallback;
    t.QovViewerRemoveSkinFetchCallback = removeSkinFetchCallback;
    t.QovViewerRemoveAllSkinFetchCallbacks = removeAllSkinFetchCallbacks;
    t.QovViewerSkinFetchCallbackComplete = skinFetchCallbackComplete;
    t.QovViewerGetPropertyString = getPropertyString;
    t.QovViewerSendClientCutText = sendClientCutText;
    t.QovViewerRequestFrameBufferUpdate = requestFrameBufferUpdate;
    t.QovViewerFrameBufferUpdateRequest = frameBufferUpdateRequest;
    t.QovViewerAsynchronousCredentialsResult = credentialsResult;
    t.QovViewerAsynchronousValidatePasswordResult = validatePasswordResult;
    t.QovViewerRegisterExtension = registerExtension;
    t.QovViewerSendExtensionMessage = sendExtensionMessage;
    t.QovViewerUnnamed42 = notImplemented;
    t.QovViewerUnnamed43 = notImplemented;
    t.QovViewerUnnamed44 = notImplemented;
    t.QovViewerAsynchronousVerifyServerIdentityResult = verifyServerIdentityResult;
    t.QovViewerGetPixelFormat = getPixelFormat;
    t.QovViewerFrameBufferRendered = frameBufferRendered;
    t.QovViewerGetEncodingName = getEncodingName;
    t.QovViewerReserved49 = doNothing;
    t.QovViewerReserved50 = doNothing;
    t.QovViewerReserved51 = doNothing;
    t.QovViewerReserved52 = doNothing;
    t.QovViewerRegisterBearer = registerBearer;
    t.QovViewerSetExtensionContext = setExtensionContext;
    t.QovViewerGetExtensionContext = getExtensionContext;
    t.QovViewerSetServerSideScaling = setServerSideScaling;
    t.QovViewerSetBearerConfiguration = setBearerConfiguration;
    t.QovViewerReserved58 = doNothing;
    t.QovViewerSetFrameBufferAlphaMask = setFrameBufferAlphaMask;
    t.QovViewerGetErrorName = getErrorName;
    t.QovViewerSendTouchEvent = sendTouchEvent;
    t.QovViewerLostFocus = lostFocus;
    t.QovViewerSetNativeContext = setNativeContext;
    return t;
  }
};

FakeEngine::FakeEngine(Mode mode) : mMode(mode) {
  FakeEngine* expected = nullptr;
  // A second engine while one exists aborts the test run instead of letting two engines share the
  // table.
  if (!gCurrent.compare_exchange_strong(expected, this)) std::abort();  // one at a time
}

FakeEngine::~FakeEngine() {
  for (;;) {
    FakeViewer* viewer;
    {
      std::lock_guard<std::mutex> lock(mMutex);
      if (mViewers.empty()) break;
      // Each viewer is taken out under the lock and then stopped and deleted with the lock
      // released, as in destroy, since stopping it may need mMutex.
      viewer = *mViewers.begin();
      mViewers.erase(mViewers.begin());
    }
    viewer->resetAndJoin();
    delete viewer;
  }
  // Strings the application never freed are released here.
  for (auto& string : mStrings) delete[] string.first;
  // Cleared last, so viewers stopping above can still reach this engine through the table.
  gCurrent.store(nullptr);
}

FakeEngine* FakeEngine::current() {
  return gCurrent.load();
}

QovViewerError FakeEngine::initialize(QovViewerSDK* sdk, size_t size) {
  // Recorded only when an engine exists; the checks and the copy below run either way.
  FakeEngineTable::recordFree("SDKInitialize", argsText(static_cast<const void*>(sdk), size));
  // A table too small to hold the header, or larger than this build's struct, is refused and left
  // untouched.
  if (sdk == nullptr || size < QOV_VIEWER_SDK_HEADER_SIZE || size > sizeof(QovViewerSDK)) {
    return QovViewerErrorInvalidParameter;
  }
  const QovViewerSDK full = FakeEngineTable::table();
  std::memset(sdk, 0, size);
  // Partial entries are dropped: with room for the header, three entries and a few spare bytes,
  // entries is 3 and exactly the header and those three are copied.
  const size_t entries = (size - QOV_VIEWER_SDK_HEADER_SIZE) / QOV_VIEWER_ENTRY_SIZE;
  std::memcpy(sdk, &full, QOV_VIEWER_SDK_ENTRY_OFFSET(entries));
  FakeEngine* engine = current();
  // Without an engine the caller's table is filled but Failed is returned.
  if (engine == nullptr) return QovViewerErrorFailed;
  std::lock_guard<std::mutex> lock(engine->mMutex);
  // Returns what setInitializeResult chose, so tests can make initialization fail after the table
  // has been filled.
  return engine->mInitializeResult;
}

void FakeEngine::setInitializeResult(QovViewerError result) {
  std::lock_guard<std::mutex> lock(mMutex);
  mInitializeResult = result;
}

void FakeEngine::setScript(const Script& script) {
  std::lock_guard<std::mutex> lock(mMutex);
  // Replaces every queued script with this one.
  mScripts.assign(1, script);
}

void FakeEngine::addScript(const Script& script) {
  std::lock_guard<std::mutex> lock(mMutex);
  mScripts.push_back(script);
}

Script FakeEngine::nextScript() {
  // Takes no lock itself. With no scripts it gives a default Script.
  if (mScripts.empty()) return Script();
  Script script = mScripts.front();
  // The last script is never removed, so it repeats: after addScript(A) and addScript(B), calls
  // give A, B, B, B.
  if (mScripts.size() > 1) mScripts.erase(mScripts.begin());
  return script;
}

void FakeEngine::setProperty(QovViewerProperty key, int32_t value) {
  std::lock_guard<std::mutex> lock(mMutex);
  mProperties[key] = value;
}

void FakeEngine::setPropertyString(QovViewerProperty key, const std::string& text) {
  std::lock_guard<std::mutex> lock(mMutex);
  mPropertyStrings[key] = text;
}

void FakeEngine::clearPropertyString(QovViewerProperty key) {
  std::lock_guard<std::mutex> lock(mMutex);
  mPropertyStrings.erase(key);
}

void FakeEngine::setGenerateRSAKeysFails(bool fails) {
  std::lock_guard<std::mutex> lock(mMutex);
  mGenerateFails = fails;
}

std::vector<EngineCall> FakeEngine::calls() const {
  std::lock_guard<std::mutex> lock(mMutex);
  // A copy, so it stays stable while viewer threads keep recording.
  return mCalls;
}

std::vector<std::string> FakeEngine::callNames(EngineCall::Kind kind) const {
  std::lock_guard<std::mutex> lock(mMutex);
  std::vector<std::string> names;
  for (const EngineCall& call : mCalls) {
    if (call.kind == kind) names.push_back(call.name);
  }
  return names;
}

std::vector<EngineCall> FakeEngine::callsOf(const std::string& name) const {
  std::lock_guard<std::mutex> lock(mMutex);
  std::vector<EngineCall> found;
  for (const EngineCall& call : mCalls) {
    // Only Entry lines, so a callback with the same name is not returned.
    if (call.kind == EngineCall::Entry && call.name == name) found.push_back(call);
  }
  return found;
}

std::vector<FakeViewer*> FakeEngine::viewers() const {
  std::lock_guard<std::mutex> lock(mMutex);
  return std::vector<FakeViewer*>(mViewers.begin(), mViewers.end());
}

FakeViewer* FakeEngine::lastViewer() const {
  std::lock_guard<std::mutex> lock(mMutex);
  return mLastViewer;
}

int FakeEngine::outstandingStrings() const {
  std::lock_guard<std::mutex> lock(mMutex);
  return static_cast<int>(mStrings.size());
}

int FakeEngine::unknownFrees() const {
  std::lock_guard<std::mutex> lock(mMutex);
  return mUnknownFrees;
}

bool FakeEngine::waitFor(const std::function<bool()>& condition) {
  std::unique_lock<std::mutex> lock(mMutex);
  // The condition is checked under mMutex, so it may read engine members directly; false when
  // kWaitLimit passes first.
  return mChanged.wait_for(lock, kWaitLimit, condition);
}

bool FakeEngine::waitForCalls(const std::string& name, size_t count) {
  return waitFor([this, &name, count] {
    size_t seen = 0;
    for (const EngineCall& call : mCalls)
      seen += call.name == name && call.kind != EngineCall::CallbackReturn;
    return seen >= count;
  });
}

bool FakeEngine::waitForReturns(const std::string& name, size_t count) {
  return waitFor([this, &name, count] {
    size_t seen = 0;
    for (const EngineCall& call : mCalls)
      seen += call.name == name && call.kind == EngineCall::CallbackReturn;
    return seen >= count;
  });
}

void FakeEngine::record(EngineCall::Kind kind, const std::string& name, const std::string& args,
                        QovViewer viewer, std::thread::id caller) {
  std::lock_guard<std::mutex> lock(mMutex);
  recordLocked(kind, name, args, viewer, caller);
}

// The caller must hold mMutex.
void FakeEngine::recordLocked(EngineCall::Kind kind, const std::string& name,
                              const std::string& args, QovViewer viewer, std::thread::id caller) {
  EngineCall call;
  call.kind = kind;
  call.name = name;
  call.args = args;
  call.viewer = viewer;
  call.caller = caller;
  // ranOn is the thread recording the line; caller is the thread that made the call, and they
  // differ when the call took effect on the viewer thread.
  call.ranOn = std::this_thread::get_id();
  mCalls.push_back(std::move(call));
  // Wakes every waitFor() so it rechecks its condition against the new record.
  mChanged.notify_all();
}

// A linear search by handle; the caller must hold mMutex.
FakeViewer* FakeEngine::find(QovViewer viewer) {
  for (FakeViewer* known : mViewers) {
    if (known->handle() == viewer) return known;
  }
  return nullptr;
}

char* FakeEngine::allocString(const char* text, size_t length) {
  // Value-initialized with one extra byte, so the copy is always NUL-terminated, and a null text
  // gives length + 1 zero bytes.
  char* copy = new char[length + 1]();
  if (text != nullptr) std::memcpy(copy, text, length);
  std::lock_guard<std::mutex> lock(mMutex);
  // Keyed by the pointer, with its size, so freeString can recognise it and wipe the whole buffer.
  mStrings[copy] = length + 1;
  mChanged.notify_all();
  return copy;
}

void FakeEngine::freeString(char* text) {
  // Freeing null is allowed and not counted.
  if (text == nullptr) return;
  std::lock_guard<std::mutex> lock(mMutex);
  const auto found = mStrings.find(text);
  if (found == mStrings.end()) {
    // A pointer this engine did not hand out, or one freed before, is counted and left alone
    // instead of deleted.
    ++mUnknownFrees;
    return;
  }
  // The whole buffer, terminator included, is wiped before it is deleted.
  std::memset(text, 0, found->second);
  delete[] text;
  mStrings.erase(found);
  mChanged.notify_all();
}

}  // namespace support
