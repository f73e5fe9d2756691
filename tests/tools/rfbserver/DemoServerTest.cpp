// The still desktop end to end: the engine's client over loopback receives
// exactly the picture written as PNG, is sent no cursor shape to draw over
// it, and what it sends shows in the input log, in 3.8 (Latin-1 clipboard)
// and in the 4.1 dialect (UTF-8).
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "PatternServer.h"
#include "rfb/EncodingNames.h"
#include "rfbclient/EngineSession.h"
#include "rfbserver/DemoServer.h"
#include "rfbserver/Listener.h"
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
    rfbclienttest::TempFolder folder;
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
    server.writeFirstFrame(png);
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

}  // namespace
}  // namespace rfbserver
