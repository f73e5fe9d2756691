// The control-message catalogue: each message's kind and copy rule, and
// what it does to the viewer or the connection when it runs (here inline,
// with no viewer thread).
#include "viewersdk/viewer/ControlMessages.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ViewerRig.h"
#include "support/viewersdk/TestApplication.h"
#include "viewersdk/viewer/PublicTypes.h"

namespace {

using rig::FakeConnection;
using rig::TestViewer;
using rig::TrackedBuffer;
namespace msg = qovviewersdk::ControlMessages;
using MessagePtr = std::unique_ptr<msg::Message>;

// Short names for the three message kinds keep the case tables compact; each test compares a
// message's kind field against them, and several check it again on the copy.
constexpr int32_t K0 = msg::KindSynchronous;
constexpr int32_t K1 = msg::KindSynchronousOutsideCallback;
constexpr int32_t K2 = msg::KindAsynchronous;

// Returns the address of a function-local static byte, so every call gives the same non-null
// handle; the tests only pass it through to extension messages.
QovExtension someExtension() {
  static char storage;
  return reinterpret_cast<QovExtension>(&storage);
}

// Never builds a bearer; only its address matters, since the registration checks compare it with
// what the registry returns.
QovBearer* bearerEntry(const char*, void*, QovBearerInterface*, size_t,
                       const QovBearerSupportingAPI*, size_t) {
  return nullptr;
}

// Does nothing; registering a skin-fetch callback only needs a function pointer of this type.
void skinFetch(QovViewer, void*, void*) {}

// Messages that act on the connection: kind, copy, and the calls they make
// with a connection that accepts input, one that does not, and none.
TEST(ControlMessagesForTheConnection, RunAsTheirKindSays) {
  // Static storage lets the capture-less lambdas below name it; the fake connection records a null
  // buffer as "null".
  static qov::IBuffer* const noBuffer = nullptr;
  // The fake connection prints these four fields as "1,2-3,4" in the update request it records.
  const QovRectangle area = {1, 2, 3, 4};
  // Two descriptors whose first fields are 7 and 9; the fake records the count and then each of
  // those fields, giving "touch 2 7 9".
  const QovTouchDescriptor touches[2] = {{{7}}, {{9}}};
  const QovPixelFormat format = qovviewersdk::toQovPixelFormat(rfb::PixelFormat::rgb565());
  // One catalogue entry: needsInput marks messages that reach the connection only while it accepts
  // input, and calls is what the fake records when the message does reach it.
  struct Case {
    const char* what;
    std::function<MessagePtr(QovViewerImplBase*)> make;
    int32_t kind;
    bool needsInput;
    std::vector<std::string> calls;
  };
  const Case cases[] = {
      {"LostFocus",
       [](QovViewerImplBase* v) { return MessagePtr(new msg::LostFocus(v)); },
       K1,
       true,
       {"lostFocus"}},
      {"SendDeviceKeyOrKeyEvent",
       [](QovViewerImplBase* v) {
         // The true flag is recorded as 1, and the 65 passes through unchanged.
         return MessagePtr(new msg::SendDeviceKeyOrKeyEvent(v, true, 65));
       },
       K1,
       false,
       {"deviceKeyOrKey 1 65"}},
      {"SendDeviceKeyEvent",
       [](QovViewerImplBase* v) { return MessagePtr(new msg::SendDeviceKeyEvent(v, 3, 7, true)); },
       K1,
       false,
       {"deviceKey 3 7 1"}},
      {"SendPointerEvent",
       [](QovViewerImplBase* v) { return MessagePtr(new msg::SendPointerEvent(v, 1, 10, 20)); },
       K1,
       false,
       {"pointer 1 10 20"}},
      {"SendKeyEvent",
       [](QovViewerImplBase* v) { return MessagePtr(new msg::SendKeyEvent(v, false, 0xff0d)); },
       K1,
       false,
       {"key 0 65293"}},
      {"SendTouchEvent",
       [&](QovViewerImplBase* v) { return MessagePtr(new msg::SendTouchEvent(v, touches, 2)); },
       K1,
       true,
       {"touch 2 7 9"}},
      {"SendExtensionMessage",
       [](QovViewerImplBase* v) {
         // The two bytes of "hi"; the fake records that the extension handle is set, then the
         // bytes.
         return MessagePtr(new msg::SendExtensionMessage(v, someExtension(), "hi", 2));
       },
       K1,
       false,
       {"extension set hi"}},
      {"FrameBufferUpdateRequest, a rectangle",
       [&](QovViewerImplBase* v) {
         // Incremental but not forced; the two flags are recorded as 1 and 0.
         return MessagePtr(new msg::FrameBufferUpdateRequest(v, &area, true, false));
       },
       K1,
       true,
       {"updateRequest 1,2-3,4 incremental=1 forced=0"}},
      {"FrameBufferUpdateRequest, forced, whole",
       [](QovViewerImplBase* v) {
         // A null rectangle asks for the whole frame buffer, which the fake records as "whole".
         return MessagePtr(new msg::FrameBufferUpdateRequest(v, nullptr, false, true));
       },
       K1,
       true,
       {"updateRequest whole incremental=0 forced=1"}},
      {"SendClientCutText",
       [](QovViewerImplBase* v) {
         // Length 5 with a send length of 3, so only the first three bytes, "hel", reach the
         // connection.
         return MessagePtr(new msg::SendClientCutText(v, "hello", 5, 3));
       },
       K1,
       true,
       {"cutText hel"}},
      {"EnableDisplayUpdates",
       [](QovViewerImplBase* v) { return MessagePtr(new msg::EnableDisplayUpdates(v, false)); },
       K1,
       true,
       {"enableDisplayUpdates 0"}},
      {"SetPixelFormat",
       [&](QovViewerImplBase* v) { return MessagePtr(new msg::SetPixelFormat(v, &format)); },
       K1,
       true,
       {"applyPixelFormatChoice"}},
      {"ServerInitFinish",
       [](QovViewerImplBase* v) { return MessagePtr(new msg::ServerInitFinish(v)); },
       K2,
       false,
       {"serverInitFinish"}},
      {"OnConnectEnd",
       [](QovViewerImplBase* v) { return MessagePtr(new msg::OnConnectEnd(v, 5)); },
       K2,
       false,
       {"connectEnd 5"}},
      {"OnReadEnd",
       [](QovViewerImplBase* v) { return MessagePtr(new msg::OnReadEnd(v, noBuffer, 10)); },
       K2,
       false,
       {"readEnd null 10"}},
      {"OnWriteEnd",
       [](QovViewerImplBase* v) { return MessagePtr(new msg::OnWriteEnd(v, noBuffer, 4)); },
       K2,
       false,
       {"writeEnd null 4"}},
      {"AsynchronousVerifyServerIdentityResult, rejected",
       [](QovViewerImplBase* v) {
         // A result of 0 reaches the connection as a rejection flagged 1; unlike the password
         // result below, this message is K1.
         return MessagePtr(new msg::AsynchronousVerifyServerIdentityResult(v, 0));
       },
       K1,
       false,
       {"serverRejected 1"}},
      {"AsynchronousValidatePasswordResult",
       [](QovViewerImplBase* v) {
         // The result 1 is passed through unchanged as "passphraseValid 1".
         return MessagePtr(new msg::AsynchronousValidatePasswordResult(v, 1));
       },
       K2,
       false,
       {"passphraseValid 1"}},
  };
  // Each case runs in three settings: 0 attaches a connection that accepts input, 1 attaches one
  // that refuses it, and 2 attaches none, so nothing can reach the fake.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (int setting = 0; setting < 3; ++setting) {
      FakeConnection connection;
      connection.input = setting == 0;
      TestViewer viewer(nullptr, 0);
      if (setting < 2) viewer.setConnection(&connection);
      MessagePtr message = c.make(&viewer);
      EXPECT_EQ(message->kind, c.kind);
      // copy() must return a message of the same kind, and the copy rather than the original is
      // executed, so each case also shows that the copy carries every argument its call needs.
      MessagePtr copy(message->copy());
      ASSERT_NE(copy, nullptr);
      EXPECT_EQ(copy->kind, c.kind);
      copy->execute();
      std::vector<std::string> expected;
      // Setting 0 expects every call, setting 1 only those of messages without needsInput, setting
      // 2 none; LostFocus, for example, expects {"lostFocus"} in setting 0 and an empty record in
      // settings 1 and 2.
      if (setting == 0 || (setting == 1 && !c.needsInput)) expected = c.calls;
      EXPECT_EQ(connection.calls(), expected) << "setting " << setting;
    }
  }
}

// Five K0 messages for which copy() returns null; the getters among them hand their result back
// through the message's own fields after execute().
TEST(ControlMessagesForTheViewer, GettersCannotBeCopied) {
  TestViewer viewer(nullptr, 0);
  const MessagePtr noCopy[] = {
      MessagePtr(new msg::AddSkinFetchCallback(&viewer, skinFetch, nullptr)),
      MessagePtr(new msg::SetSkin(&viewer, nullptr)),
      MessagePtr(new msg::GetProperty(&viewer, 0)),
      MessagePtr(new msg::GetPropertyString(&viewer, 30)),
      MessagePtr(new msg::GetParameter(&viewer, "Shared")),
  };
  for (const MessagePtr& m : noCopy) {
    EXPECT_EQ(m->kind, K0);
    EXPECT_EQ(m->copy(), nullptr);
  }
}

// Messages run inline against a viewer with no connection until one is attached further down, so
// most checks read the viewer's own state.
TEST(ControlMessagesForTheViewer, ActOnTheViewersState) {
  TestViewer viewer(nullptr, 0);
  FakeConnection connection;

  // Registration is K0; after execute() its error field holds 0 and the registry returns the very
  // entry point given.
  msg::RegisterBearer registration(&viewer, "PIPE", bearerEntry);
  EXPECT_EQ(registration.kind, K0);
  registration.execute();
  EXPECT_EQ(registration.error, 0);
  EXPECT_EQ(viewer.findRegisteredBearer("PIPE"), &bearerEntry);

  // A null skin is answered with QovViewerErrorNotImplemented in the message's error field.
  msg::SetSkin skin(&viewer, nullptr);
  skin.execute();
  EXPECT_EQ(skin.error, QovViewerErrorNotImplemented);

  // The first callback added gets id 1, which the removal message then names; with none left,
  // startSkinFetch() returns false.
  msg::AddSkinFetchCallback add(&viewer, skinFetch, nullptr);
  add.execute();
  EXPECT_EQ(add.id, 1u);
  msg::RemoveSkinFetchCallback remove(&viewer, 1);
  EXPECT_EQ(remove.kind, K1);
  remove.execute();
  EXPECT_FALSE(viewer.startSkinFetch());
  // Only the kind of the remove-all message is checked; it is never executed here.
  msg::RemoveAllSkinFetchCallbacks removeAll(&viewer);
  EXPECT_EQ(removeAll.kind, K1);

  // A successful set leaves error 0; the same name with a null value is refused with
  // QovViewerErrorInvalidParameter.
  msg::SetParameter set(&viewer, "KeyDownDelay", "20");
  EXPECT_EQ(set.kind, K0);
  set.execute();
  EXPECT_EQ(set.error, 0);
  msg::SetParameter refused(&viewer, "KeyDownDelay", nullptr);
  refused.execute();
  EXPECT_EQ(refused.error, QovViewerErrorInvalidParameter);
  // The name is matched without regard to case, so "keydowndelay" reads the value set through
  // "KeyDownDelay".
  msg::GetParameter get(&viewer, "keydowndelay");
  get.execute();
  // take() hands over the text, which the unique_ptr then owns and frees with delete[].
  std::unique_ptr<char[]> text(get.take());
  EXPECT_STREQ(text.get(), "20");
  // The private key parameter reads back as "<secret>", not as whatever text is stored.
  msg::GetParameter key(&viewer, "rsakeys");
  key.execute();
  EXPECT_STREQ(key.value.get(), "<secret>");

  // With no connection attached, the no-connection property reads 1.
  msg::GetProperty property(&viewer, QovViewerPropertyNoConnection);
  property.execute();
  EXPECT_EQ(property.value, 1);
  // The close reason is kept on the viewer and read back through the string property message.
  viewer.setConnectionClosed("bye", false);
  msg::GetPropertyString reason(&viewer, QovViewerPropertyConnectionClosedReason);
  reason.execute();
  EXPECT_STREQ(reason.value.get(), "bye");

  // Mask 255 at shift 24 is accepted, the message is K1 by default, and the viewer then reports an
  // alpha mask.
  msg::SetFrameBufferAlphaMask alpha(&viewer, 255, 24);
  EXPECT_EQ(alpha.kind, K1);
  alpha.execute();
  EXPECT_EQ(alpha.error, 0);
  EXPECT_TRUE(viewer.hasAlphaMask());
  // This message and the cut-text message both take an explicit kind as a last argument, and their
  // copies keep it.
  msg::SetFrameBufferAlphaMask alphaAsync(&viewer, 1, 3, K2);
  MessagePtr alphaCopy(alphaAsync.copy());
  EXPECT_EQ(alphaCopy->kind, K2) << "the copy keeps the kind it was given";
  msg::SendClientCutText cutAsync(&viewer, "x", 1, 1, K2);
  EXPECT_EQ(MessagePtr(cutAsync.copy())->kind, K2);

  // From here a connection is attached, yet the fake records no call for any of the messages
  // below.
  viewer.setConnection(&connection);
  // These scaling settings are refused with QovViewerErrorInvalidParameter; the next ones are
  // accepted and stored on the viewer exactly as given.
  msg::SetServerSideScaling badScaling(&viewer,
                                       qovviewersdk::ServerSideScalingSettings(1, 0, true));
  badScaling.execute();
  EXPECT_EQ(badScaling.error, QovViewerErrorInvalidParameter);
  msg::SetServerSideScaling scaling(&viewer, qovviewersdk::ServerSideScalingSettings(2, 3, false));
  scaling.execute();
  EXPECT_EQ(scaling.error, 0);
  EXPECT_TRUE(viewer.serverSideScaling() == qovviewersdk::ServerSideScalingSettings(2, 3, false));
  EXPECT_TRUE(connection.calls().empty()) << "applied only to a running session";

  // Clearing the flag is stored on the viewer, as displayUpdatesEnabled() then shows.
  msg::EnableDisplayUpdates updates(&viewer, false);
  updates.execute();
  EXPECT_FALSE(viewer.displayUpdatesEnabled());

  // Reset is K1; with no session running it records no error and leaves the attached connection
  // open.
  msg::Reset reset(&viewer);
  EXPECT_EQ(reset.kind, K1);
  reset.execute();
  EXPECT_EQ(viewer.error(), 0) << "no running session to reset";
  EXPECT_FALSE(connection.closed);
}

// Each case uses a fresh viewer: it tries one format, reads the choice back, and then restores the
// server's format with a null pointer.
TEST(ControlMessagesForTheViewer, PixelFormatChoiceIsValidatedAndReadBack) {
  struct Case {
    const char* what;
    QovPixelFormat format;
    QovViewerError result;
  };
  // Every refused variant below changes a single field of this rgb565 format.
  QovPixelFormat rgb565 = qovviewersdk::toQovPixelFormat(rfb::PixelFormat::rgb565());
  QovPixelFormat bpp12 = rgb565;
  bpp12.bitsPerPixel = 12;
  QovPixelFormat depth0 = rgb565;
  depth0.depth = 0;
  QovPixelFormat deep = rgb565;
  // Depth 17 exceeds the 16 bits per pixel that rgb565 has, which the copy test further down reads
  // back.
  deep.depth = 17;
  QovPixelFormat map2 = qovviewersdk::toQovPixelFormat(rfb::PixelFormat::colourMap8());
  // A colour-map format with its depth set to 2.
  map2.depth = 2;
  QovPixelFormat shifted = rgb565;
  // A red shift of 20 places that channel past the pixel's 16 bits.
  shifted.redShift = 20;
  const Case cases[] = {
      {"rgb565", rgb565, 0},
      {"12 bits per pixel", bpp12, QovViewerErrorInvalidParameter},
      {"depth 0", depth0, QovViewerErrorInvalidParameter},
      {"depth above bpp", deep, QovViewerErrorInvalidParameter},
      {"colour map of depth 2", map2, QovViewerErrorInvalidParameter},
      {"a channel outside the pixel", shifted, QovViewerErrorInvalidParameter},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestViewer viewer(nullptr, 0);
    // Before any choice is made, the getter reports no valid format.
    msg::GetPixelFormat before(&viewer);
    before.execute();
    EXPECT_FALSE(before.valid) << "a new viewer uses the server's format";
    msg::SetPixelFormat set(&viewer, &c.format);
    set.execute();
    EXPECT_EQ(set.error, c.result);
    msg::GetPixelFormat after(&viewer);
    after.execute();
    // The getter reports a format only when the set succeeded, and then one equal to the format
    // given, depth included.
    EXPECT_EQ(after.valid, c.result == 0);
    if (after.valid) {
      EXPECT_TRUE(qovviewersdk::toPixelFormat(after.pixelFormat) ==
                  qovviewersdk::toPixelFormat(c.format));
      EXPECT_EQ(after.pixelFormat.depth, c.format.depth);
    }
    // Setting null returns the viewer to the server's format, whether or not the case above was
    // accepted.
    msg::SetPixelFormat server(&viewer, nullptr);
    server.execute();
    msg::GetPixelFormat reset(&viewer);
    reset.execute();
    EXPECT_FALSE(reset.valid) << "null: the server's format again";
  }
}

// With a connection that may not choose the pixel format, the set still reports success, yet the
// viewer keeps the server's format and makes no call on the connection.
TEST(ControlMessagesForTheViewer, PixelFormatIsLeftAloneWhenTheServerDecides) {
  TestViewer viewer(nullptr, 0);
  FakeConnection connection;
  connection.mayChoosePixelFormat = false;
  viewer.setConnection(&connection);
  const QovPixelFormat rgb565 = qovviewersdk::toQovPixelFormat(rfb::PixelFormat::rgb565());
  msg::SetPixelFormat set(&viewer, &rgb565);
  set.execute();
  EXPECT_EQ(set.error, 0);
  EXPECT_TRUE(viewer.usesServerPixelFormat());
  EXPECT_TRUE(connection.calls().empty());
}

// Each copy is taken from a temporary that ends with its statement, and the sources are
// overwritten afterwards, so the checks pass only if every copy holds its own data.
TEST(ControlMessageCopies, OwnWhatTheOriginalOnlyReferenced) {
  TestViewer viewer(nullptr, 0);
  // Writable arrays, so their contents can be overwritten once the copies are taken.
  char name[] = "PIPE";
  char value[] = "42";
  char user[] = "user";
  char password[] = "secret";
  unsigned char data[] = {'a', 'b', 'c'};
  QovPixelFormat format = qovviewersdk::toQovPixelFormat(rfb::PixelFormat::rgb565());
  char cut[] = "cut";

  MessagePtr registration(msg::RegisterBearer(&viewer, name, bearerEntry).copy());
  MessagePtr parameter(msg::SetParameter(&viewer, "KeyDownDelay", value).copy());
  MessagePtr credentials(msg::AsynchronousCredentialsResult(&viewer, user, password, 0).copy());
  MessagePtr extension(msg::SendExtensionMessage(&viewer, someExtension(), data, 3).copy());
  MessagePtr pixelFormat(msg::SetPixelFormat(&viewer, &format).copy());
  // A null format stays null in the copy.
  MessagePtr noFormat(msg::SetPixelFormat(&viewer, nullptr).copy());
  MessagePtr cutText(msg::SendClientCutText(&viewer, cut, 3, 3).copy());
  // The originals' storage changes after the copies were taken.
  std::memset(name, 'x', 4);
  std::memset(value, '9', 2);
  std::memset(user, 'x', 4);
  std::memset(password, 'x', 6);
  std::memset(data, 'x', 3);
  // Changing the source's bits per pixel to 12 must not reach the copy, which still reads 16.
  format.bitsPerPixel = 12;
  std::memset(cut, 'x', 3);

  // Each copy is read through its concrete type to reach the fields.
  auto* r = static_cast<msg::RegisterBearer*>(registration.get());
  EXPECT_STREQ(r->name, "PIPE");
  auto* p = static_cast<msg::SetParameter*>(parameter.get());
  EXPECT_STREQ(p->value, "42");
  auto* c = static_cast<msg::AsynchronousCredentialsResult*>(credentials.get());
  EXPECT_STREQ(c->username, "user");
  EXPECT_STREQ(c->password, "secret");
  auto* e = static_cast<msg::SendExtensionMessage*>(extension.get());
  // The extension data has no terminating null, so exactly three bytes are compared.
  EXPECT_EQ(std::string(static_cast<const char*>(e->data), 3), "abc");
  auto* f = static_cast<msg::SetPixelFormat*>(pixelFormat.get());
  EXPECT_EQ(f->pixelFormat->bitsPerPixel, 16);
  EXPECT_EQ(static_cast<msg::SetPixelFormat*>(noFormat.get())->pixelFormat, nullptr);
  auto* t = static_cast<msg::SendClientCutText*>(cutText.get());
  EXPECT_EQ(std::string(t->text.data(), 3), "cut");

  // A copy of a copy is as independent.
  MessagePtr again(credentials->copy());
  // Freeing the first copy must leave the second copy's password intact.
  credentials.reset();
  EXPECT_STREQ(static_cast<msg::AsynchronousCredentialsResult*>(again.get())->password, "secret");
}

// A buffer completion holds a reference on its buffer, and so does each copy, until that message
// is destroyed.
TEST(ControlMessageCopies, BufferCompletionsHoldTheirBuffer) {
  TestViewer viewer(nullptr, 0);
  std::atomic<bool> freed{false};
  // TrackedBuffer sets freed once its last reference is released; the test starts out holding one
  // reference of its own.
  qov::IBuffer* buffer = new TrackedBuffer(&freed);
  MessagePtr copy;
  {
    msg::OnReadEnd message(&viewer, buffer, 100);
    buffer->release();  // the message's reference keeps it
    EXPECT_FALSE(freed);
    // The copy is taken inside the block, so the original is destroyed at the closing brace while
    // the copy lives on.
    copy.reset(message.copy());
  }
  EXPECT_FALSE(freed) << "the copy holds its own reference";
  FakeConnection connection;
  // The connection is attached only now; the copy still delivers its buffer, which the fake
  // records as "buffer" rather than "null".
  viewer.setConnection(&connection);
  copy->execute();
  EXPECT_EQ(connection.calls(), std::vector<std::string>{"readEnd buffer 100"});
  // Destroying the copy drops the last reference, so the buffer is freed.
  copy.reset();
  EXPECT_TRUE(freed);
}

TEST(ControlMessageCopies, BadLengthsCopyNothing) {
  TestViewer viewer(nullptr, 0);
  // A negative length is stored as 0 for both the length and the send length.
  msg::SendClientCutText negative(&viewer, "abc", -1, 2);
  EXPECT_EQ(negative.length, 0);
  EXPECT_EQ(negative.sendLength, 0);
  // Null text with a length of 5 also gives length 0.
  msg::SendClientCutText nullText(&viewer, nullptr, 5, 5);
  EXPECT_EQ(nullText.length, 0);
  // A send length of 10 is cut down to the text's length of 3.
  msg::SendClientCutText longer(&viewer, "abc", 3, 10);
  EXPECT_EQ(longer.sendLength, 3);
  // A null touch array with a count of 4 keeps no touches.
  msg::SendTouchEvent noTouches(&viewer, nullptr, 4);
  EXPECT_TRUE(noTouches.touches.empty());

  FakeConnection connection;
  viewer.setConnection(&connection);
  struct Case {
    int32_t length;
    const void* data;
    QovViewerError result;
  };
  // The cases fix the accepted lengths as 0 to 4096, with null data allowed only at length 0; -1,
  // 4097, and 5 with null data are refused.
  const std::string longest(4096, 'a');
  const Case cases[] = {
      {-1, "x", QovViewerErrorInvalidParameter},    {4097, "x", QovViewerErrorInvalidParameter},
      {5, nullptr, QovViewerErrorInvalidParameter}, {0, nullptr, QovViewerErrorNone},
      {4096, longest.c_str(), QovViewerErrorNone},
  };
  for (const Case& c : cases) {
    msg::SendExtensionMessage message(&viewer, someExtension(), c.data, c.length);
    message.execute();
    EXPECT_EQ(message.error, c.result) << c.length;
  }
  // With no connection, even a valid message is refused with QovViewerErrorIllegalWhileNotRunning.
  viewer.setConnection(nullptr);
  msg::SendExtensionMessage noConnection(&viewer, someExtension(), "x", 1);
  noConnection.execute();
  EXPECT_EQ(noConnection.error, QovViewerErrorIllegalWhileNotRunning);
}

}  // namespace
