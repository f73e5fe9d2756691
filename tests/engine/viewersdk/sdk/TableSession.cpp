/*
 * Wraps one viewer that is made and driven only through the SDK function table. The constructor
 * fills the table, creates the viewer with the test application's callbacks, then registers
 * bearers and sets parameters. It also installs the canned answers the application sends back when
 * the viewer asks for them. Each wrapper below forwards to the table with the stored handle, and
 * the wait helpers scan the calls the application has recorded. The destructor destroys the viewer
 * before the browser host goes, so the viewer never outlives the native context it was given.
 */
#include "TableSession.h"

#include <gtest/gtest.h>

#include <cstring>

#include "bearers/nacltcp/QovBearerNaclTcpSocket.h"
#include "rfbclient/BrowserHost.h"
#include "rfbserver/Transport.h"
#include "support/bearers/PipeBearer.h"
#include "support/session/TestKeys.h"
#include "viewersdk/viewer/QovViewerImplBase.h"

namespace tablesession {

using support::TestApplication;

namespace {

// Shared by every session and given to QovViewerCreate; it is independent of the frame buffer's
// own rfb format.
const QovPixelFormat kFrameFormat = {32, 24, 0, 1, 255, 255, 255, 16, 8, 0};

}  // namespace

// Only the size differs from a default-constructed Options.
TableSession::Options TableSession::Options::sized(int width, int height) {
  Options options;
  options.width = width;
  options.height = height;
  return options;
}

TableSession::TableSession() : TableSession(Options()) {}

// app_ takes frameBuffer_'s address, which works because frameBuffer_ is declared, and so built,
// first.
TableSession::TableSession(const Options& options)
    : frameBuffer_(options.width, options.height, rfb::PixelFormat::littleEndianBGRA32(), 0),
      app_(&frameBuffer_),
      viewer_(nullptr) {
  // sdk_ is empty until this call, so it must come before any other table call.
  EXPECT_EQ(QovViewerSDKInitialize(&sdk_, sizeof sdk_), QovViewerErrorNone);
  const QovViewerCallbacks callbacks = app_.callbacks();
  viewer_ = sdk_.QovViewerCreate(&callbacks, sizeof callbacks, &kFrameFormat);
  EXPECT_NE(viewer_, nullptr);
  sdk_.QovViewerSetContext(viewer_, app_.context());
  // The link goes both ways; destroy clears the clock's side before the viewer is destroyed.
  if (options.testClock) {
    viewer_->setClock(&clock_);
    clock_.setViewer(viewer_);
  }
  EXPECT_EQ(sdk_.QovViewerRegisterBearer(viewer_, support::PipeBearer::kName,
                                         &support::PipeBearer::initialize),
            QovViewerErrorNone);
  if (options.tcp) {
    browser_.reset(new rfbclient::BrowserHost());
    // The native context is set before NACL_TCP is registered.
    EXPECT_EQ(sdk_.QovViewerSetNativeContext(viewer_, browser_->nativeContext()),
              QovViewerErrorNone);
    EXPECT_EQ(sdk_.QovViewerRegisterBearer(viewer_, "NACL_TCP", QovBearerNaclTcpSocketInitialize),
              QovViewerErrorNone);
  }
  if (options.clientKey) {
    EXPECT_TRUE(set("RSAKeys", support::clientKeyHex().c_str()));
  }
  // The actions capture a pointer to the table and copies of the options, because the Options
  // reference may be a temporary such as Options::sized(...) that is gone by the time a callback
  // fires.
  const QovViewerSDK* sdk = &sdk_;
  const int32_t accept = options.acceptServer ? 1 : 0;
  app_.setAction(TestApplication::kVerifyServerIdentity, [sdk, accept](QovViewer v) {
    sdk->QovViewerAsynchronousVerifyServerIdentityResult(v, accept);
  });
  const std::string user = options.user, password = options.password;
  const int32_t cancel = options.cancelCredentials ? 1 : 0;
  // The user and password are passed even when cancel is 1.
  app_.setAction(TestApplication::kCredentials, [sdk, user, password, cancel](QovViewer v) {
    sdk->QovViewerAsynchronousCredentialsResult(v, cancel, user.c_str(), password.c_str());
  });
  const int32_t valid = options.passphraseValid ? 1 : 0;
  app_.setAction(TestApplication::kValidatePassword, [sdk, valid](QovViewer v) {
    sdk->QovViewerAsynchronousValidatePasswordResult(v, valid);
  });
}

TableSession::~TableSession() {
  destroy();
  browser_.reset();
}

void TableSession::destroy() {
  // Clearing the clock first means moving it after destruction cannot reach a freed viewer.
  clock_.setViewer(nullptr);
  sdk_.QovViewerDestroy(viewer_);
  viewer_ = nullptr;
}

bool TableSession::set(const char* name, const char* value) {
  return sdk_.QovViewerSetParameter(viewer_, name, value) == QovViewerErrorNone;
}

QovViewerError TableSession::setSecurityTypes(const std::vector<int32_t>& types) {
  return sdk_.QovViewerSetSecurityTypes(viewer_, types.data(), static_cast<int32_t>(types.size()));
}

QovViewerError TableSession::start(const std::string& commandString) {
  return sdk_.QovViewerProcessCommandString(viewer_, commandString.c_str());
}

int32_t TableSession::property(QovViewerProperty key) {
  return sdk_.QovViewerGetProperty(viewer_, key);
}

std::string TableSession::propertyString(QovViewerProperty key) {
  char* text = sdk_.QovViewerGetPropertyString(viewer_, key);
  const std::string s = text ? text : "(null)";
  sdk_.QovViewerFreeString(text);
  return s;
}

bool TableSession::waitEnded(size_t n, std::chrono::milliseconds timeout) {
  return app_.waitForCount(TestApplication::kError, n, timeout);
}

bool TableSession::waitEstablished(size_t n, std::chrono::milliseconds timeout) {
  return app_.waitUntil(
      [n](const std::vector<TestApplication::Call>& calls) {
        // Counts every progress call whose args are 0xf000, so n = 2 waits for the second
        // establishment.
        size_t seen = 0;
        for (const TestApplication::Call& c : calls)
          if (c.slot == TestApplication::kSessionProgress && c.args == "0xf000") ++seen;
        return seen >= n;
      },
      timeout);
}

bool TableSession::waitUpdates(size_t n, std::chrono::milliseconds timeout) {
  return app_.waitForCount(TestApplication::kFrameBufferUpdateEnd, n, timeout);
}

int TableSession::error(size_t n) const {
  const std::vector<TestApplication::Call> errors = app_.callsOf(TestApplication::kError);
  // n counts from 1. The number is the text after the first '=': args "code=12" give 12.
  if (errors.size() < n) return -1;
  const std::string& args = errors[n - 1].args;
  return std::stoi(args.substr(args.find('=') + 1));
}

uint32_t TableSession::pixel(int x, int y) {
  uint32_t value;
  // The buffer is BGRA little-endian, so on a little-endian host the bytes B, G, R, A load as
  // 0xAARRGGBB; masking drops alpha.
  std::memcpy(&value, frameBuffer_.at(x, y), 4);
  return value & 0xFFFFFF;
}

std::vector<rfbserver::ClientMessage> commonMessages(const rfbserver::ServerSession4& session,
                                                     const rfbserver::MessageLog& log) {
  // Unframed sessions log common messages directly; framed ones keep only entries of types 0 to 6,
  // taken as their common part.
  if (!session.framed()) return log.all();
  std::vector<rfbserver::ClientMessage> out;
  for (const rfbserver::ClientMessage4& m : session.log4().all())
    if (m.type >= 0 && m.type <= 6) out.push_back(m.common);
  return out;
}

}  // namespace tablesession
