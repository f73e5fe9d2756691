// The engine's function table without a running session: how much of the
// table a declared size fills, the direct entries, the boundary rules
// (null arguments, checks made before a message is posted) and the
// settings entries acting on an idle viewer.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "QovViewerSDK.h"
#include "viewersdk/sdk/CutTextLimit.h"

namespace {

// The width of one entry word. The table is a 16-byte header followed by one word per entry, so on
// a 64-bit build entry 2 starts at byte 32.
constexpr size_t P = sizeof(void (*)(void));

// EXPECT rather than ASSERT, so the table is still returned and used after a reported failure.
QovViewerSDK initialised() {
  QovViewerSDK sdk;
  EXPECT_EQ(QovViewerSDKInitialize(&sdk, sizeof sdk), QovViewerErrorNone);
  return sdk;
}

// The entry words of a table as raw pointers.
void* entryWord(const unsigned char* table, size_t n) {
  void* word;
  // The word is copied out of the raw bytes rather than cast, so no aligned read of a pointer from
  // a byte buffer is needed.
  std::memcpy(&word, table + 16 + n * P, P);
  return word;
}

TEST(TableInitialisation, FillsTheEntriesTheDeclaredSizeCoversWholly) {
  const size_t full = sizeof(QovViewerSDK);
  struct Case {
    size_t size;
    QovViewerError result;
    size_t entries;  // filled from entry 0
  };
  // A size below the 16-byte header is refused. Only whole entries are filled: 16+P+2 and 16+2P-1
  // still give one entry. One byte over the full size is refused.
  const Case cases[] = {
      {15, QovViewerErrorInvalidParameter, 0},
      {16, QovViewerErrorNone, 0},
      {16 + P, QovViewerErrorNone, 1},
      {16 + P + 2, QovViewerErrorNone, 1},
      {16 + 2 * P - 1, QovViewerErrorNone, 1},
      {full, QovViewerErrorNone, 64},
      {full + 1, QovViewerErrorInvalidParameter, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    // The buffer is 16 bytes longer than the table and filled with 0xAB, so any write past the
    // declared size, or by a refused call, shows as a changed byte.
    std::vector<unsigned char> memory(full + 16, 0xAB);
    const QovViewerError result =
        QovViewerSDKInitialize(reinterpret_cast<QovViewerSDK*>(memory.data()), c.size);
    EXPECT_EQ(result, c.result);
    if (result != QovViewerErrorNone) {
      // Refused: not a byte touched.
      for (unsigned char b : memory) ASSERT_EQ(b, 0xAB);
      continue;
    }
    // The header is always zeroed.
    for (size_t i = 0; i < 16; ++i) EXPECT_EQ(memory[i], 0) << i;
    for (size_t n = 0; n < c.entries; ++n) EXPECT_NE(entryWord(memory.data(), n), nullptr) << n;
    const size_t filledEnd = 16 + c.entries * P;
    // The rest of the declared size is zero; nothing past it is written.
    for (size_t i = filledEnd; i < c.size; ++i) EXPECT_EQ(memory[i], 0) << i;
    for (size_t i = c.size; i < memory.size(); ++i) EXPECT_EQ(memory[i], 0xAB) << i;
  }
}

TEST(TableInitialisation, NullTableIsRefusedAndInitialisingAgainWorks) {
  // A null table is refused. Two initialisations produce byte-identical tables, so initialising
  // again is harmless.
  EXPECT_EQ(QovViewerSDKInitialize(nullptr, sizeof(QovViewerSDK)), QovViewerErrorInvalidParameter);
  QovViewerSDK a = initialised();
  QovViewerSDK b = initialised();
  EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0);
}

TEST(DirectEntries, AllocStringAndFreeString) {
  QovViewerSDK sdk = initialised();
  struct Case {
    const char* text;
    int32_t length;
    bool isNull;
    std::string bytes;  // including the terminating NUL
  };
  // Length -1 copies up to the NUL, and a positive length copies that many bytes, even from a
  // longer text. Null text with length n gives n zero bytes plus the terminator; null text with a
  // negative length gives null.
  const Case cases[] = {
      {"abc", -1, false, std::string("abc\0", 4)},
      {"abcdef", 3, false, std::string("abc\0", 4)},
      {"abc", 0, false, std::string("\0", 1)},
      {nullptr, 4, false, std::string(5, '\0')},
      {nullptr, 0, false, std::string(1, '\0')},
      {nullptr, -1, true, ""},
      {nullptr, -7, true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text ? c.text : "null") + "/" + std::to_string(c.length));
    char* s = sdk.QovViewerAllocString(c.text, c.length);
    if (c.isNull) {
      EXPECT_EQ(s, nullptr);
      continue;
    }
    ASSERT_NE(s, nullptr);
    // Compares the terminator too, since c.bytes includes it.
    EXPECT_EQ(std::string(s, c.bytes.size()), c.bytes);
    sdk.QovViewerFreeString(s);
  }
  // FreeString accepts null.
  sdk.QovViewerFreeString(nullptr);
}

TEST(DirectEntries, KeysymAndUnicodeConversions) {
  QovViewerSDK sdk = initialised();
  struct Case {
    int32_t (*entry)(int32_t);
    const char* name;
    int32_t in;
    int32_t out;
  };
  // The standard pair maps printable characters and refuses control characters, out-of-range code
  // points and negatives. The platform pair does the opposite for the values shown: 0x19 and
  // 0xFFE1 pass through unchanged, while 0x41 gives -1. 0x104 and 0x1A1 map to each other.
  const Case cases[] = {
      {sdk.QovUnicodeToKeysym, "UnicodeToKeysym", 0x41, 0x41},
      {sdk.QovUnicodeToKeysym, "UnicodeToKeysym", 0x19, -1},
      {sdk.QovUnicodeToKeysym, "UnicodeToKeysym", 0x104, 0x1A1},
      {sdk.QovUnicodeToKeysym, "UnicodeToKeysym", 0x110000, -1},
      {sdk.QovUnicodeToKeysym, "UnicodeToKeysym", -5, -1},
      {sdk.QovKeysymToUnicode, "KeysymToUnicode", 0x1A1, 0x104},
      {sdk.QovKeysymToUnicode, "KeysymToUnicode", 0x41, 0x41},
      {sdk.QovKeysymToUnicode, "KeysymToUnicode", 0xFFE1, -1},
      {sdk.QovPlatformUnicodeToKeysym, "PlatformUnicodeToKeysym", 0x19, 0x19},
      {sdk.QovPlatformUnicodeToKeysym, "PlatformUnicodeToKeysym", 0x41, -1},
      {sdk.QovPlatformKeysymToUnicode, "PlatformKeysymToUnicode", 0x41, -1},
      {sdk.QovPlatformKeysymToUnicode, "PlatformKeysymToUnicode", 0xFFE1, 0xFFE1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.entry(c.in), c.out) << c.name << " " << std::hex << c.in;
  }
}

TEST(DirectEntries, EncodingAndErrorNames) {
  QovViewerSDK sdk = initialised();
  struct Case {
    const char* (*entry)(int32_t);
    int32_t in;
    const char* out;
  };
  // Encoding 16 is RFB's ZRLE. Unknown encodings and error numbers give null, including 10, which
  // lies inside the named range, and 48, just past 47.
  const Case cases[] = {
      {sdk.QovViewerGetEncodingName, 0, "Raw"},
      {sdk.QovViewerGetEncodingName, 16, "ZRLE"},
      {sdk.QovViewerGetEncodingName, 12345, nullptr},
      {sdk.QovViewerGetErrorName, 0, "None"},
      {sdk.QovViewerGetErrorName, 23, "InvalidParameter"},
      {sdk.QovViewerGetErrorName, 47, "BearerConfigurationInvalid"},
      {sdk.QovViewerGetErrorName, 10, nullptr},
      {sdk.QovViewerGetErrorName, 48, nullptr},
      {sdk.QovViewerGetErrorName, -1, nullptr},
  };
  for (const Case& c : cases) {
    const char* name = c.entry(c.in);
    if (!c.out) {
      EXPECT_EQ(name, nullptr) << c.in;
    } else {
      ASSERT_NE(name, nullptr) << c.in;
      EXPECT_STREQ(name, c.out);
    }
  }
}

TEST(DirectEntries, UnnamedAndReservedEntries) {
  QovViewerSDK sdk = initialised();
  // The void entries only have to be callable; the three unnamed ones that return a value report
  // NotImplemented.
  sdk.QovViewerUnnamed25();
  sdk.QovViewerUnnamed26();
  sdk.QovViewerReserved49();
  sdk.QovViewerReserved50();
  sdk.QovViewerReserved51();
  sdk.QovViewerReserved52();
  sdk.QovViewerReserved58();
  EXPECT_EQ(sdk.QovViewerUnnamed42(), QovViewerErrorNotImplemented);
  EXPECT_EQ(sdk.QovViewerUnnamed43(), QovViewerErrorNotImplemented);
  EXPECT_EQ(sdk.QovViewerUnnamed44(), QovViewerErrorNotImplemented);
}

TEST(CutTextLimit, CountsUtf8CharactersAndStopsAtMalformedBytes) {
  struct Case {
    std::string text;
    int32_t maxCharacters;
    int32_t bytes;
  };
  // The limit counts whole UTF-8 characters: "AéBC" with 3 gives 1+2+1 = 4 bytes. A limit of zero,
  // a negative limit or a large one sends all 5 bytes. Counting stops at the first malformed byte,
  // so a bad lead byte gives 0.
  const Case cases[] = {
      {"A\xC3\xA9"
       "BC",
       3, 4},
      {"A\xC3\xA9"
       "BC",
       0, 5},
      {"A\xC3\xA9"
       "BC",
       -2, 5},
      {"A\xC3\xA9"
       "BC",
       10, 5},
      {"\xFF"
       "abc",
       3, 0},
      {"ab\x80"
       "cd",
       5, 2},                              // lone continuation byte as a lead
      {"a\xE2\x82", 5, 1},                 // three-byte sequence cut by the end
      {"a\xC3(b", 5, 1},                   // second byte not 10xxxxxx
      {"\xF0\x9F\x98\x80z", 1, 4},         // four-byte character
      {"\xF8\x88\x80\x80\x80", 1, 0},      // five leading ones
      {"\xE2\x82\xAC\xE2\x82\xAC", 1, 3},  // one of two three-byte characters
      {"", 3, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(qovviewersdk::cutTextSendLength(c.text.data(), static_cast<int32_t>(c.text.size()),
                                              c.maxCharacters),
              c.bytes)
        << c.maxCharacters;
  }
  // Null text or a negative length sends nothing.
  EXPECT_EQ(qovviewersdk::cutTextSendLength(nullptr, 4, 3), 0);
  EXPECT_EQ(qovviewersdk::cutTextSendLength("abc", -1, 3), 0);
}

// Field by field: the record has a padding byte.
bool sameFormat(const QovPixelFormat& a, const QovPixelFormat& b) {
  // memcmp would also compare the padding byte, which need not match between two records.
  return a.bitsPerPixel == b.bitsPerPixel && a.depth == b.depth && a.bigEndian == b.bigEndian &&
         a.trueColour == b.trueColour && a.redMax == b.redMax && a.greenMax == b.greenMax &&
         a.blueMax == b.blueMax && a.redShift == b.redShift && a.greenShift == b.greenShift &&
         a.blueShift == b.blueShift;
}

class IdleViewer : public ::testing::Test {
 protected:
  // The viewer gets no callback record and is never started, so every entry here runs against an
  // idle viewer.
  void SetUp() override {
    sdk = initialised();
    v = sdk.QovViewerCreate(nullptr, 0, &format);
    ASSERT_NE(v, nullptr);
  }
  void TearDown() override { sdk.QovViewerDestroy(v); }

  // The returned string is freed at once and null is turned into "(null)", so a test can compare a
  // null result as text.
  std::string take(char* text) {
    std::string s = text ? text : "(null)";
    sdk.QovViewerFreeString(text);
    return s;
  }

  // 32 bits per pixel, depth 24, little-endian true colour, 8-bit channels with red shifted 16,
  // green 8 and blue 0.
  QovPixelFormat format = {32, 24, 0, 1, 255, 255, 255, 16, 8, 0};
  QovViewerSDK sdk;
  QovViewer v = nullptr;
};

TEST_F(IdleViewer, CreateRefusesMissingAndColourMapFormats) {
  // A null format and a colour-map format (true colour 0) are both refused. Destroy accepts null.
  EXPECT_EQ(sdk.QovViewerCreate(nullptr, 0, nullptr), nullptr);
  QovPixelFormat colourMap = {8, 8, 0, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(sdk.QovViewerCreate(nullptr, 0, &colourMap), nullptr);
  sdk.QovViewerDestroy(nullptr);
}

TEST_F(IdleViewer, NullViewerNameTextOrRecordIsRefusedWithoutPosting) {
  QovViewerSDK& s = sdk;
  QovViewerParameterIterator it = {0, nullptr};
  QovExtension ext = nullptr;
  EXPECT_EQ(s.QovViewerConnect(nullptr, "host"), QovViewerErrorInvalidParameter);
  EXPECT_EQ(s.QovViewerConnect(v, nullptr), QovViewerErrorInvalidParameter);
  EXPECT_EQ(s.QovViewerListen(nullptr, nullptr, 5500), QovViewerErrorInvalidParameter);
  EXPECT_EQ(s.QovViewerProcessCommandString(nullptr, "qovcmd:v=1;t=X"),
            QovViewerErrorInvalidParameter);
  EXPECT_EQ(s.QovViewerProcessCommandString(v, nullptr), QovViewerErrorInvalidParameter);
  // The value-returning entries answer 0 or null for a null viewer, and the error entries return
  // InvalidParameter.
  EXPECT_EQ(s.QovViewerGetProperty(nullptr, 0), 0);
  EXPECT_EQ(s.QovViewerGetPropertyString(nullptr, 30), nullptr);
  EXPECT_EQ(s.QovViewerGetParameter(nullptr, "Shared"), nullptr);
  EXPECT_EQ(s.QovViewerGetParameter(v, nullptr), nullptr);
  EXPECT_EQ(s.QovViewerSetParameter(nullptr, "Shared", "1"), QovViewerErrorInvalidParameter);
  EXPECT_EQ(s.QovViewerSetParameter(v, nullptr, "1"), QovViewerErrorInvalidParameter);
  EXPECT_EQ(s.QovViewerSetParameter(v, "Shared", nullptr), QovViewerErrorInvalidParameter);
  EXPECT_EQ(s.QovViewerIterateParameterNames(nullptr, &it, sizeof it), nullptr);
  EXPECT_EQ(s.QovViewerIterateParameterNames(v, nullptr, sizeof it), nullptr);
  EXPECT_EQ(s.QovViewerGetContext(nullptr), nullptr);
  s.QovViewerSetContext(nullptr, &it);
  EXPECT_EQ(s.QovViewerSetPixelFormat(nullptr, nullptr), QovViewerErrorInvalidParameter);
  EXPECT_EQ(s.QovViewerGetPixelFormat(nullptr), nullptr);
  EXPECT_EQ(s.QovViewerSetSecurityTypes(nullptr, nullptr, 0), QovViewerErrorInvalidParameter);
  EXPECT_EQ(s.QovViewerSetSkin(nullptr, nullptr), QovViewerErrorInvalidParameter);
  // 0 serves as the failure id, since real ids start at 1, as SettingsEntriesOnAnIdleViewer shows.
  EXPECT_EQ(s.QovViewerAddSkinFetchCallback(nullptr, nullptr, nullptr), 0u);
  EXPECT_EQ(s.QovViewerAddSkinFetchCallback(v, nullptr, nullptr), 0u);
  EXPECT_EQ(s.QovViewerRegisterExtension(nullptr, "a.b", nullptr, nullptr, &ext),
            QovViewerErrorInvalidParameter);
  EXPECT_EQ(s.QovViewerSendExtensionMessage(nullptr, nullptr, nullptr, 0),
            QovViewerErrorInvalidParameter);
  EXPECT_EQ(s.QovViewerRegisterBearer(nullptr, "B", nullptr), QovViewerErrorInvalidParameter);
  EXPECT_EQ(s.QovViewerRegisterBearer(v, nullptr, nullptr), QovViewerErrorInvalidParameter);
  EXPECT_EQ(s.QovViewerSetServerSideScaling(nullptr, 0, 0, 0), QovViewerErrorInvalidParameter);
  EXPECT_EQ(s.QovViewerSetBearerConfiguration(nullptr, "B", "x"), QovViewerErrorInvalidParameter);
  EXPECT_EQ(s.QovViewerSetBearerConfiguration(v, nullptr, "x"), QovViewerErrorInvalidParameter);
  EXPECT_EQ(s.QovViewerSetFrameBufferAlphaMask(nullptr, 0, 0), QovViewerErrorInvalidParameter);
  EXPECT_EQ(s.QovViewerSetNativeContext(nullptr, &it), QovViewerErrorInvalidParameter);
  // Entries answering nothing return quietly.
  s.QovViewerReset(nullptr);
  s.QovViewerSendKeyEvent(nullptr, 1, 0x41);
  s.QovViewerSendPointerEvent(nullptr, 1, 2, 3);
  s.QovViewerEnableDisplayUpdates(nullptr, 1);
  s.QovViewerSendDeviceKeyEvent(nullptr, 1, 2, 1);
  s.QovViewerSendDeviceKeyOrKeyEvent(nullptr, 1, 0x41);
  s.QovViewerRemoveSkinFetchCallback(nullptr, 1);
  s.QovViewerRemoveAllSkinFetchCallbacks(nullptr);
  s.QovViewerSkinFetchCallbackComplete(nullptr, 0);
  s.QovViewerSendClientCutText(nullptr, "abc", 3);
  s.QovViewerRequestFrameBufferUpdate(nullptr, nullptr, 1);
  s.QovViewerFrameBufferUpdateRequest(nullptr, nullptr);
  s.QovViewerAsynchronousCredentialsResult(nullptr, 0, "u", "p");
  s.QovViewerAsynchronousValidatePasswordResult(nullptr, 1);
  s.QovViewerAsynchronousVerifyServerIdentityResult(nullptr, 1);
  s.QovViewerFrameBufferRendered(nullptr);
  s.QovViewerSendTouchEvent(nullptr, nullptr, 0);
  s.QovViewerLostFocus(nullptr);
}

TEST_F(IdleViewer, ParametersByNameAndTheNameIterator) {
  EXPECT_EQ(sdk.QovViewerSetParameter(v, "MaxCutText", "12"), QovViewerErrorNone);
  EXPECT_EQ(take(sdk.QovViewerGetParameter(v, "MaxCutText")), "12");
  EXPECT_EQ(sdk.QovViewerSetParameter(v, "NoSuchParameter", "1"), QovViewerErrorInvalidParameter);
  EXPECT_EQ(take(sdk.QovViewerGetParameter(v, "NoSuchParameter")), "(null)");
  // A value that does not parse is refused just like an unknown name.
  EXPECT_EQ(sdk.QovViewerSetParameter(v, "MaxCutText", "twelve"), QovViewerErrorInvalidParameter);

  QovViewerParameterIterator it = {0, nullptr};
  // A declared record size one byte short is refused, and the record is left untouched.
  EXPECT_EQ(sdk.QovViewerIterateParameterNames(v, &it, sizeof it - 1), nullptr);
  EXPECT_EQ(it.started, 0);
  std::vector<std::string> names;
  while (const char* name = sdk.QovViewerIterateParameterNames(v, &it, sizeof it)) {
    names.push_back(name);
    // Guards against an iterator that never ends.
    ASSERT_LT(names.size(), 100u);
  }
  ASSERT_EQ(names.size(), 30u);
  EXPECT_EQ(names.front(), "DisconnectionLingerTimeout");
  EXPECT_EQ(names.back(), "Shared");
  // At the end the record is reset to its starting state, so the next call begins the walk again.
  EXPECT_EQ(it.started, 0);
  EXPECT_EQ(it.current, nullptr);
  // The next call starts again at the first name.
  EXPECT_STREQ(sdk.QovViewerIterateParameterNames(v, &it, sizeof it), "DisconnectionLingerTimeout");
  // A record that names no parameter of this viewer ends the walk.
  int stranger = 0;
  // A current pointer that is not one of this viewer's parameters ends the walk and clears
  // started.
  it.started = 1;
  it.current = &stranger;
  EXPECT_EQ(sdk.QovViewerIterateParameterNames(v, &it, sizeof it), nullptr);
  EXPECT_EQ(it.started, 0);
}

TEST_F(IdleViewer, GeneratedKeyIsReadBackAsTheClientKey) {
  // 1024, -1, 2047 and 2^20 bits are refused, while 0 is accepted and yields the key checked
  // below.
  EXPECT_EQ(sdk.QovViewerGenerateRSAKeys(1024), nullptr);
  EXPECT_EQ(sdk.QovViewerGenerateRSAKeys(-1), nullptr);
  EXPECT_EQ(sdk.QovViewerGenerateRSAKeys(2047), nullptr);
  EXPECT_EQ(sdk.QovViewerGenerateRSAKeys(1 << 20), nullptr);
  // No client key exists until RSAKeys is set.
  EXPECT_EQ(sdk.QovViewerGetPropertyString(v, QovViewerPropertyClientPublicKey), nullptr);
  char* keys = sdk.QovViewerGenerateRSAKeys(0);
  ASSERT_NE(keys, nullptr);
  const std::string text = keys;
  // The private key form of a 2048-bit key is 1412 bytes, in hexadecimal.
  EXPECT_EQ(text.size(), 2 * 1412u);
  EXPECT_EQ(text.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(sdk.QovViewerSetParameter(v, "RSAKeys", keys), QovViewerErrorNone);
  sdk.QovViewerFreeString(keys);

  const std::string publicKey =
      take(sdk.QovViewerGetPropertyString(v, QovViewerPropertyClientPublicKey));
  const std::string digest =
      take(sdk.QovViewerGetPropertyString(v, QovViewerPropertyClientKeyDigest));
  EXPECT_NE(publicKey, "(null)");
  EXPECT_NE(digest, "(null)");
  // The public half leads the private key form.
  EXPECT_EQ(text.compare(0, publicKey.size(), publicKey), 0);
  // The private key itself is not read back.
  EXPECT_NE(take(sdk.QovViewerGetParameter(v, "RSAKeys")), text);
}

TEST_F(IdleViewer, SettingsEntriesOnAnIdleViewer) {
  // Native context: once.
  int native = 0;
  // A null native context is refused, and a second context after one was set fails.
  EXPECT_EQ(sdk.QovViewerSetNativeContext(v, nullptr), QovViewerErrorInvalidParameter);
  EXPECT_EQ(sdk.QovViewerSetNativeContext(v, &native), QovViewerErrorNone);
  EXPECT_EQ(sdk.QovViewerSetNativeContext(v, &native), QovViewerErrorFailed);
  // Context.
  sdk.QovViewerSetContext(v, &native);
  EXPECT_EQ(sdk.QovViewerGetContext(v), &native);
  // Security types.
  const int32_t good[] = {2, 1};
  const int32_t bad[] = {2, 3};
  // A list that holds 3 is refused as a whole, while a null list of count 0 is accepted.
  EXPECT_EQ(sdk.QovViewerSetSecurityTypes(v, good, 2), QovViewerErrorNone);
  EXPECT_EQ(sdk.QovViewerSetSecurityTypes(v, bad, 2), QovViewerErrorInvalidParameter);
  EXPECT_EQ(sdk.QovViewerSetSecurityTypes(v, nullptr, 0), QovViewerErrorNone);
  // Skins are not implemented; skin-fetch ids count from 1.
  EXPECT_EQ(sdk.QovViewerSetSkin(v, &native), QovViewerErrorNotImplemented);
  QovViewerSkinFetchCallback fetch = [](QovViewer, void*, void*) {};
  // Ids count up from 1 per viewer.
  EXPECT_EQ(sdk.QovViewerAddSkinFetchCallback(v, fetch, nullptr), 1u);
  EXPECT_EQ(sdk.QovViewerAddSkinFetchCallback(v, fetch, nullptr), 2u);
  sdk.QovViewerRemoveSkinFetchCallback(v, 1);
  sdk.QovViewerRemoveAllSkinFetchCallbacks(v);
  // Scaling and the alpha mask.
  EXPECT_EQ(sdk.QovViewerSetServerSideScaling(v, 1, 0, 1), QovViewerErrorInvalidParameter);
  EXPECT_EQ(sdk.QovViewerSetServerSideScaling(v, 2, 3, 1), QovViewerErrorNone);
  // An alpha mask of (0,0) or (255,24) is accepted, while (254,24) is refused.
  EXPECT_EQ(sdk.QovViewerSetFrameBufferAlphaMask(v, 0, 0), QovViewerErrorNone);
  EXPECT_EQ(sdk.QovViewerSetFrameBufferAlphaMask(v, 254, 24), QovViewerErrorInvalidParameter);
  EXPECT_EQ(sdk.QovViewerSetFrameBufferAlphaMask(v, 255, 24), QovViewerErrorNone);
  // Bearers and their configuration.
  EXPECT_EQ(sdk.QovViewerSetBearerConfiguration(v, "", "x"), QovViewerErrorInvalidParameter);
  EXPECT_EQ(sdk.QovViewerSetBearerConfiguration(v, "B", "x"), QovViewerErrorNone);
  EXPECT_EQ(sdk.QovViewerRegisterBearer(v, "B", nullptr), QovViewerErrorNone);
  EXPECT_EQ(sdk.QovViewerRegisterBearer(v, "B", nullptr), QovViewerErrorAlreadyExists);
  // Starting: a command string without a bearer is refused at once.
  EXPECT_EQ(sdk.QovViewerProcessCommandString(v, "qovcmd:v=1"), QovViewerErrorInvalidCommandString);
  EXPECT_EQ(sdk.QovViewerProcessCommandString(v, "nonsense"), QovViewerErrorInvalidCommandString);
}

TEST_F(IdleViewer, PixelFormatIsCheckedBeforeItIsPostedAndReadBackPerViewer) {
  // Null means the viewer uses the server's format.
  EXPECT_EQ(sdk.QovViewerGetPixelFormat(v), nullptr);  // the server's format
  // Each is refused: 12 bits per pixel, depth 0, depth above bits per pixel, and a colour map of
  // depth 2.
  const QovPixelFormat invalid[] = {
      {12, 12, 0, 1, 15, 15, 15, 8, 4, 0},   // bits per pixel
      {16, 0, 0, 1, 31, 63, 31, 11, 5, 0},   // depth 0
      {16, 24, 0, 1, 31, 63, 31, 11, 5, 0},  // depth above bpp
      {8, 2, 0, 0, 0, 0, 0, 0, 0, 0},        // colour map of depth 2
  };
  for (const QovPixelFormat& f : invalid)
    EXPECT_EQ(sdk.QovViewerSetPixelFormat(v, &f), QovViewerErrorInvalidParameter);
  const QovPixelFormat rgb565 = {16, 16, 0, 1, 31, 63, 31, 11, 5, 0};
  ASSERT_EQ(sdk.QovViewerSetPixelFormat(v, &rgb565), QovViewerErrorNone);
  const QovPixelFormat* first = sdk.QovViewerGetPixelFormat(v);
  ASSERT_NE(first, nullptr);
  EXPECT_TRUE(sameFormat(*first, rgb565));
  // A second viewer keeps its own record.
  QovViewer other = sdk.QovViewerCreate(nullptr, 0, &format);
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(sdk.QovViewerSetPixelFormat(other, &format), QovViewerErrorNone);
  const QovPixelFormat* second = sdk.QovViewerGetPixelFormat(other);
  ASSERT_NE(second, nullptr);
  // Each viewer reads back its own record, so changing one leaves the other's 16-bit format in
  // place.
  EXPECT_NE(first, second);
  EXPECT_EQ(first->bitsPerPixel, 16);
  EXPECT_EQ(second->bitsPerPixel, 32);
  sdk.QovViewerDestroy(other);
  // Setting null returns the viewer to the server's format.
  EXPECT_EQ(sdk.QovViewerSetPixelFormat(v, nullptr), QovViewerErrorNone);
  EXPECT_EQ(sdk.QovViewerGetPixelFormat(v), nullptr);
}

TEST_F(IdleViewer, ExtensionMessageArgumentsAreCheckedBeforeNarrowing) {
  QovExtension ext = reinterpret_cast<QovExtension>(&format);  // never read
  const char data[8] = "abcdefg";
  struct Case {
    QovExtension extension;
    const void* data;
    size_t length;
    QovViewerError result;
  };
  // A null extension, null data with a non-zero length and any length above 4096 are refused.
  // 2^32+5 is refused even though its low 32 bits are 5. Null data of length 0 passes the checks
  // and is posted, and the idle viewer then answers IllegalWhileNotRunning.
  const Case cases[] = {
      {nullptr, data, 1, QovViewerErrorInvalidParameter},
      {ext, nullptr, 5, QovViewerErrorInvalidParameter},
      {ext, data, 4097, QovViewerErrorInvalidParameter},
      {ext, data, (static_cast<size_t>(1) << 32) + 5, QovViewerErrorInvalidParameter},
      {ext, data, static_cast<size_t>(-1), QovViewerErrorInvalidParameter},
      // Posted: the idle viewer has no connection.
      {ext, nullptr, 0, QovViewerErrorIllegalWhileNotRunning},
      {ext, data, 5, QovViewerErrorIllegalWhileNotRunning},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(sdk.QovViewerSendExtensionMessage(v, c.extension, c.data, c.length), c.result)
        << c.length;
  }
}

}  // namespace

namespace {

// The handlers do nothing; registration only needs them to be non-null.
void onEnabled(QovViewer, void*, QovExtension, void*, int32_t) {}
void onMessage(QovViewer, void*, QovExtension, void*, const unsigned char*, size_t) {}

TEST_F(IdleViewer, ExtensionsAreRegisteredAndKeepTheirContext) {
  QovExtension ext = reinterpret_cast<QovExtension>(&format);
  // A name without a dot is refused, and the refusal writes null through the out pointer.
  EXPECT_EQ(sdk.QovViewerRegisterExtension(v, "nodot", onEnabled, onMessage, &ext),
            QovViewerErrorInvalidParameter);
  EXPECT_EQ(ext, nullptr);
  // A null enable handler or a null out pointer is also refused.
  EXPECT_EQ(sdk.QovViewerRegisterExtension(v, "com.example.x", nullptr, onMessage, &ext),
            QovViewerErrorInvalidParameter);
  EXPECT_EQ(sdk.QovViewerRegisterExtension(v, "com.example.x", onEnabled, onMessage, nullptr),
            QovViewerErrorInvalidParameter);
  ASSERT_EQ(sdk.QovViewerRegisterExtension(v, "com.example.x", onEnabled, onMessage, &ext),
            QovViewerErrorNone);
  ASSERT_NE(ext, nullptr);
  QovExtension again = nullptr;
  // Registering the same name again gives AlreadyExists.
  EXPECT_EQ(sdk.QovViewerRegisterExtension(v, "com.example.x", onEnabled, onMessage, &again),
            QovViewerErrorAlreadyExists);
  // Reading with a null viewer gives null. The context set below through a null viewer is still
  // read back through v, so the context travels with the extension handle.
  EXPECT_EQ(sdk.QovViewerGetExtensionContext(nullptr, ext), nullptr);
  int word = 0;
  sdk.QovViewerSetExtensionContext(nullptr, ext, &word);
  EXPECT_EQ(sdk.QovViewerGetExtensionContext(v, ext), &word);
  EXPECT_EQ(sdk.QovViewerGetExtensionContext(v, nullptr), nullptr);
  // A null extension is ignored quietly.
  sdk.QovViewerSetExtensionContext(v, nullptr, &word);
  // Registration succeeded, but sending still needs a running session.
  EXPECT_EQ(sdk.QovViewerSendExtensionMessage(v, ext, "ab", 2),
            QovViewerErrorIllegalWhileNotRunning);
}

}  // namespace
