// One engine-side bearer connection over the scripted fake bearer: a loaded
// fake, a recording context with its connection, and short forms of the
// usual steps. Completions are reported by the fake and delivered on the
// calling thread, as the viewer thread would run them.
#ifndef TESTS_ENGINE_BEARERS_LOADER_CONNECTIONRIG_H
#define TESTS_ENGINE_BEARERS_LOADER_CONNECTIONRIG_H

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bearers/loader/StaticBearerLoader.h"
#include "support/bearers/FakeBearer.h"
#include "support/bearers/RecordingBearerContext.h"
#include "support/bearers/RecordingContext.h"

namespace rig {

class ConnectionRig {
 public:
  ConnectionRig() : loader("FAKE", &support::FakeBearer::initialize, bearerContext) {
    EXPECT_EQ(loader.createConnection(context), QovBearerErrorNone);
    fake = support::FakeBearer::lastConnection();
  }

  // Establish, and the connect completion with 0: the first read starts.
  void connect() {
    EXPECT_EQ(context.establish(), QovBearerErrorNone);
    fake->completeConnect(QovBearerErrorNone);
    EXPECT_EQ(context.deliver(), 1u);
  }
  void deliverRead(const std::string& bytes) {
    fake->completeRead(bytes);
    EXPECT_EQ(context.deliver(), 1u);
  }
  void deliverWrite(size_t count) {
    fake->completeWrite(count);
    EXPECT_EQ(context.deliver(), 1u);
  }
  // read() with `room` bytes of room; the bytes delivered go to *out.
  QovBearerError read(size_t room, size_t* length, std::string* out = nullptr) {
    buffer.assign(room, '\0');
    *length = room;
    QovBearerError code = context.read(reinterpret_cast<unsigned char*>(&buffer[0]), length);
    if (out && code == QovBearerErrorNone) out->assign(buffer.data(), *length);
    return code;
  }
  QovBearerError write(const std::string& bytes, size_t* taken) {
    *taken = bytes.size();
    return context.write(reinterpret_cast<const unsigned char*>(bytes.data()), taken);
  }
  QovBearerActivity activity() const { return fake->activity(); }

  support::RecordingBearerContext bearerContext;
  bearerloader::StaticBearerLoader loader;
  // Destroyed first: its connection goes before the loader's bearer.
  support::RecordingContext context;
  support::FakeConnection* fake = nullptr;
  std::string buffer;
};

// A recognisable byte pattern of length n.
inline std::string pattern(size_t n, int seed = 0) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 7 + seed) & 0xff);
  return s;
}

}  // namespace rig

#endif  // TESTS_ENGINE_BEARERS_LOADER_CONNECTIONRIG_H
