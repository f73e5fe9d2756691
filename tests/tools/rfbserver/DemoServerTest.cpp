// The still desktop end to end: the engine's client over loopback receives
// exactly the picture written as PNG, is sent no cursor shape to draw over
// it, and what it sends shows in the input log, in 3.8 (Latin-1 clipboard)
// and in the 4.1 dialect (UTF-8); keys, which that client cannot send, come
// as hand-made bytes in both.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "PatternServer.h"
#include "Ra2Client.h"
#include "TestBytes.h"
#include "rfb/EncodingNames.h"
#include "rfbclient/EngineSession.h"
#include "rfbserver/DemoServer.h"
#include "rfbserver/Listener.h"
#include "support/files/TempFolder.h"
#include "toolbase/PngFile.h"

namespace rfbserver {
namespace {

std::string fileText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(DemoServerTest, StillPictureAsWrittenAndInputAsLogged) {
  for (const int minor : {8, 1}) {
    const int major = minor == 8 ? 3 : 4;
    SCOPED_TRACE("version " + std::to_string(major) + "." + std::to_string(minor));
    support::TempFolder folder("rfb-client-test");
    ASSERT_FALSE(folder.path().empty());
    const std::string png = folder.path() + "/frame.png";
    const std::string logPath = folder.path() + "/input.log";
    const std::string textPath = folder.path() + "/clipboard.txt";
    std::ofstream(textPath) << "caf\xc3\xa9 \"1\"";

    ServerOptions options = ServerOptions::parse({"--still", "--geometry", "160x96"});
    options.config.versionMajor = major;
    options.config.versionMinor = minor;
    std::unique_ptr<InputLog> input = InputLog::open(logPath);
    DemoServer server(options.config, Dialect4Config(), options, input.get());
    server.writeStillFrame(png);
    Listener listener(0);
    std::thread serving([&] { listener.serve([&](int fd) { server.serve(fd); }); });

    rfbclient::ClientOptions client = rfbclienttest::quickOptions(listener.port());
    // Lossless, so every pixel must match.
    client.encodings = {rfb::encodingZRLE};
    client.pseudoEncodings = {rfb::pseudoEncodingCursor};
    client.sendTextFile = textPath;
    client.sendPointer = true;
    client.pointerX = 150;
    client.pointerY = 90;
    rfbclient::EngineSession session(client);
    session.run();
    // Stopping ends every connection and waits for it: the log is whole.
    listener.stop();
    serving.join();

    EXPECT_EQ(session.report().versionMajor, major);
    EXPECT_EQ(session.report().versionMinor, minor);
    const toolbase::RgbaImage written = toolbase::readPng(png);
    const toolbase::RgbaImage received = session.frameImage();
    ASSERT_EQ(written.width, 160);
    ASSERT_EQ(written.height, 96);
    ASSERT_EQ(received.width, written.width);
    ASSERT_EQ(received.height, written.height);
    int wrong = 0, transparent = 0;
    for (int y = 0; y < written.height; ++y)
      for (int x = 0; x < written.width; ++x) {
        if (written.at(x, y)[3] != 255) ++transparent;
        if (memcmp(written.at(x, y), received.at(x, y), 3) != 0) ++wrong;
      }
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(transparent, 0);
    toolbase::RgbaImage cursor;
    int hotX, hotY;
    EXPECT_FALSE(session.cursorImage(&cursor, &hotX, &hotY));

    EXPECT_EQ(fileText(logPath),
              "Client connected\n"
              "ClientCutText \"caf\\u00e9 \\\"1\\\"\"\n"
              "PointerEvent x=150 y=90 mask=0x00\n"
              "Client disconnected\n");
  }
}

// A desktop animated for a number of frames: a client that asks on is left
// with the last of them, the picture written. Also with the whole desktop
// changing, wide enough that each band's ZRLE data is deflated on several
// threads and inflated by the engine from its one stream.
TEST(DemoServerTest, AFewFramesThenTheLastAsWritten) {
  struct Case {
    std::vector<std::string> args;
    // The first picture, then the four frames; the engine counts one
    // update more for them in the 4.1 dialect.
    int updates;
  } cases[] = {
      {{"--geometry", "160x96"}, 5},
      {{"--geometry", "1280x192", "--whole-screen", "--deflate-threads", "3"}, 5},
      {{"--geometry", "1280x192", "--whole-screen", "--deflate-threads", "3", "--version", "4.1"},
       6},
  };
  for (const Case& c : cases) {
    const std::vector<std::string>& extra = c.args;
    SCOPED_TRACE(extra.back());
    support::TempFolder folder("rfb-client-test");
    ASSERT_FALSE(folder.path().empty());
    const std::string png = folder.path() + "/frame.png";
    std::vector<std::string> args{"--frames", "4", "--fps", "60"};
    args.insert(args.end(), extra.begin(), extra.end());
    ServerOptions options = ServerOptions::parse(args);
    DemoServer server(options.config, Dialect4Config(), options, nullptr);
    server.writeStillFrame(png);
    Listener listener(0);
    std::thread serving([&] { listener.serve([&](int fd) { server.serve(fd); }); });

    rfbclient::ClientOptions client = rfbclienttest::quickOptions(listener.port());
    client.encodings = {rfb::encodingZRLE};
    client.updates = c.updates;
    rfbclient::EngineSession session(client);
    session.run();
    listener.stop();
    serving.join();

    EXPECT_EQ(session.updates(), c.updates);
    const toolbase::RgbaImage written = toolbase::readPng(png);
    const toolbase::RgbaImage received = session.frameImage();
    ASSERT_EQ(received.width, written.width);
    ASSERT_EQ(received.height, written.height);
    int wrong = 0;
    int moved = 0;  // from the first picture
    for (int y = 0; y < written.height; ++y)
      for (int x = 0; x < written.width; ++x) {
        const uint8_t* p = written.at(x, y);
        wrong += memcmp(p, received.at(x, y), 3) != 0;
        moved += rgb(p[0], p[1], p[2]) != server.firstFrame().at(x, y);
      }
    EXPECT_EQ(wrong, 0);
    EXPECT_GT(moved, 0);
  }
}

TEST(DemoServerTest, HandMadeInputIsLoggedInBothDialects) {
  using rfbtest::B;
  using rfbtest::framed;
  struct Case {
    const char* name;
    int major, minor;
    std::vector<rfbtest::Bytes> client;  // everything the client sends, then it goes
  } cases[] = {
      {"3.8",
       3,
       8,
       {
           B()("RFB 003.008\n")({1})({1}),       // type None, ClientInit
           B()({4, 1, 0, 0, 0, 0, 0xff, 0xe1}),  // KeyEvent: Shift down
           B()({4, 0, 0, 0, 0, 0, 0, 0x61}),     // KeyEvent: a up
           B()({5, 1, 0, 10, 0, 20}),            // PointerEvent
           B()({6, 0, 0, 0, 0, 0, 0, 1, 0xe9}),  // ClientCutText, Latin-1
       }},
      {"4.1",
       4,
       1,
       {
           B()("RFB 004.001\n")({1})(framed(B()({0, 16, 1}))),    // None, ClientInit
           framed(B()({0, 4, 1, 0, 0, 0, 0, 0xff, 0xe1})),        // KeyEvent: Shift down
           framed(B()({0, 4, 0, 0, 0, 0, 0, 0, 0x61})),           // KeyEvent: a up
           framed(B()({0, 5, 1, 0, 10, 0, 20})),                  // PointerEvent
           framed(B()({0, 6, 0, 0, 0, 0, 0, 0, 2, 0xc3, 0xa9})),  // ClientCutText, UTF-8
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    support::TempFolder folder("rfb-client-test");
    ASSERT_FALSE(folder.path().empty());
    const std::string logPath = folder.path() + "/input.log";
    ServerOptions options = ServerOptions::parse({"--still", "--geometry", "64x64"});
    options.config.versionMajor = c.major;
    options.config.versionMinor = c.minor;
    std::unique_ptr<InputLog> input = InputLog::open(logPath);
    const DemoServer server(options.config, Dialect4Config(), options, input.get());
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    std::thread serving([&] { server.serve(fds[0]); });
    rfbtest::Bytes bytes;
    for (const rfbtest::Bytes& part : c.client) bytes.insert(bytes.end(), part.begin(), part.end());
    ASSERT_EQ(::send(fds[1], bytes.data(), bytes.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(bytes.size()));
    ::shutdown(fds[1], SHUT_WR);
    serving.join();
    ::close(fds[0]);
    ::close(fds[1]);
    EXPECT_EQ(fileText(logPath),
              "Client connected\n"
              "KeyEvent down=1 key=0xffe1\n"
              "KeyEvent down=0 key=0x61\n"
              "PointerEvent x=10 y=20 mask=0x01\n"
              "ClientCutText \"\\u00e9\"\n"
              "Client disconnected\n");
  }
}

// --drop-after-init: the connection ends right after the server's
// initialisation, with the client still there and nothing more read.
TEST(DemoServerTest, DropAfterInitEndsEachConnectionAfterItsInitialisation) {
  using rfbtest::B;
  using rfbtest::framed;
  support::TempFolder folder("rfb-client-test");
  ASSERT_FALSE(folder.path().empty());
  const std::string logPath = folder.path() + "/input.log";
  ServerOptions options =
      ServerOptions::parse({"--still", "--geometry", "64x64", "--version", "4.1",
                            "--drop-after-init"});
  std::unique_ptr<InputLog> input = InputLog::open(logPath);
  const DemoServer server(options.config, Dialect4Config(), options, input.get());
  int fds[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  std::thread serving([&] { server.serve(fds[0]); });
  // None, ClientInit, then a key that is never read.
  const rfbtest::Bytes bytes = B()("RFB 004.001\n")({1})(framed(B()({0, 16, 1})))(
      framed(B()({0, 4, 1, 0, 0, 0, 0, 0, 0x61})));
  ASSERT_EQ(::send(fds[1], bytes.data(), bytes.size(), MSG_NOSIGNAL),
            static_cast<ssize_t>(bytes.size()));
  serving.join();  // without the client going
  ::close(fds[0]);
  ::close(fds[1]);
  EXPECT_EQ(fileText(logPath), "Client connected\nClient disconnected\n");
}

}  // namespace
}  // namespace rfbserver
