// The decoder registry: what the client offers, and which encodings have a
// decoder.
#include <gtest/gtest.h>

#include <vector>

#include "rfb/decoders/Decoder.h"
#include "rfb/decoders/DecoderRegistry.h"

namespace {

// Consumes no input and reports every rectangle done, so the registry tests need no encoded data.
class NullDecoder : public rfb::Decoder {
 public:
  bool readRect(const plat::Rect&, rdr::InStream*, rfb::RenderingHandler*,
                const rfb::PixelFormat&) override {
    return true;
  }
};

rfb::Decoder* makeNull(rfb::DecoderContext*) {
  return new NullDecoder;
}

// Installs a registry of the given encodings for one test.
class RegistryTest : public testing::Test {
 protected:
  void install(const std::vector<int>& encodings) {
    rfb::DecoderRegistry::Registry r;
    for (int e : encodings) r[e] = makeNull;
    // replaceRegistry returns the registry it displaces. Keeping it lets TearDown put it back, so
    // each test should install only once.
    saved_ = rfb::DecoderRegistry::replaceRegistry(r);
    installed_ = true;
  }
  void TearDown() override {
    // Restores only after an install, so a test that never installs leaves the registry untouched.
    if (installed_) rfb::DecoderRegistry::replaceRegistry(saved_);
  }

  static std::vector<int> list(int preferred, bool copyRect) {
    std::vector<int> out;
    rfb::DecoderRegistry::listEncodings(preferred, copyRect, out);
    return out;
  }

 private:
  rfb::DecoderRegistry::Registry saved_;
  bool installed_ = false;
};

TEST_F(RegistryTest, OfferedEncodingsStartWithThePreferredOneAndItsEquivalents) {
  install({0, 2, 5, 16, 15, 21, 6, 22});
  // Traced: with preferred 16 and copyRect, the list is 16, then CopyRect 1, then equivalent 22,
  // then the remaining registered encodings in ascending order. Preferred 7 is unregistered and
  // has no equivalents, so only CopyRect leads.
  EXPECT_EQ(list(16, true), (std::vector<int>{16, 1, 22, 0, 2, 5, 6, 15, 21}));
  EXPECT_EQ(list(5, false), (std::vector<int>{5, 15, 0, 2, 6, 16, 21, 22}));
  EXPECT_EQ(list(7, true), (std::vector<int>{1, 0, 2, 5, 6, 15, 16, 21, 22}));
  EXPECT_EQ(list(22, false), (std::vector<int>{22, 16, 0, 2, 5, 6, 15, 21}));
}

TEST_F(RegistryTest, UnregisteredPreferredEncodingStillBringsItsEquivalentsFirst) {
  install({0, 15, 16});
  // 5 is not registered and is left out, but its equivalent 15 is registered and still comes
  // first.
  EXPECT_EQ(list(5, false), (std::vector<int>{15, 0, 16}));
  // The pre-filled -1 stays in front, showing that the output is appended rather than cleared.
  std::vector<int> out = {-1};
  rfb::DecoderRegistry::listEncodings(0, false, out);
  EXPECT_EQ(out, (std::vector<int>{-1, 0, 15, 16})) << "appends";
}

TEST_F(RegistryTest, CopyRectAndPseudoEncodingsHaveNoDecoder) {
  install({0, 2, 5, 16, 15, 21, 6, 22});
  // 3 and 7 simply are not in the installed registry, so they also yield null.
  for (int e : {1, -239, -311, -223, 3, 7})
    EXPECT_EQ(rfb::DecoderRegistry::createDecoder(e, nullptr), nullptr) << e;
  rfb::Decoder* d = rfb::DecoderRegistry::createDecoder(16, nullptr);
  EXPECT_NE(d, nullptr);
  delete d;
}

TEST_F(RegistryTest, RegisteringReplacesAndNullRemoves) {
  install({});
  rfb::DecoderRegistry::registerDecoder(40, makeNull);
  rfb::DecoderRegistry::registerDecoder(40, makeNull);
  // Registering 40 twice still lists it once, so a second registration replaces the first.
  EXPECT_EQ(list(0, false), std::vector<int>{40});
  rfb::DecoderRegistry::registerDecoder(40, nullptr);
  EXPECT_EQ(list(0, false), std::vector<int>{});
}

// Whatever is registered for real, CopyRect and the pseudo-encodings never
// have a decoder.
TEST(Registry, RealRegistryHasNoDecoderForCopyRectOrPseudoEncodings) {
  // Runs against the program's own registry, with no RegistryTest swap.
  for (int e : {1, -239, -311, -223})
    EXPECT_EQ(rfb::DecoderRegistry::createDecoder(e, nullptr), nullptr) << e;
}

}  // namespace
