// The input log's lines, which outside tests match exactly: keys and
// pointer masks in hexadecimal, clipboard text as an ASCII JSON string from
// Latin-1 or UTF-8 (malformed bytes replaced, never passed through); and
// each line readable in the file as soon as it is logged.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

#include "rfbserver/InputLog.h"
#include "support/files/TempFolder.h"

namespace rfbserver {
namespace {

ClientMessage key(bool down, uint32_t keysym) {
  ClientMessage m;
  m.type = clientmsg::kKeyEvent;
  m.down = down;
  m.key = keysym;
  return m;
}

ClientMessage pointer(int x, int y, int mask) {
  ClientMessage m;
  m.type = clientmsg::kPointerEvent;
  m.x = x;
  m.y = y;
  m.buttonMask = mask;
  return m;
}

ClientMessage cut(const std::string& text) {
  ClientMessage m;
  m.type = clientmsg::kClientCutText;
  m.text = text;
  return m;
}

TEST(InputLogTest, Lines) {
  ClientMessage request;
  request.type = clientmsg::kFramebufferUpdateRequest;
  struct Case {
    ClientMessage message;
    bool utf8;
    const char* line;
  } cases[] = {
      {key(true, 0x61), false, "KeyEvent down=1 key=0x61"},
      {key(false, 0xffe1), false, "KeyEvent down=0 key=0xffe1"},
      {key(true, 0x5), false, "KeyEvent down=1 key=0x05"},
      {key(true, 0x1008ff13), false, "KeyEvent down=1 key=0x1008ff13"},
      {pointer(10, 20, 1), false, "PointerEvent x=10 y=20 mask=0x01"},
      {pointer(0, 65535, 0x18), false, "PointerEvent x=0 y=65535 mask=0x18"},
      {cut(""), false, "ClientCutText \"\""},
      {cut("a \"b\" \\ c\nd\te\x01"), false, "ClientCutText \"a \\\"b\\\" \\\\ c\\nd\\te\\u0001\""},
      // Latin-1 before 4.1: every byte is its own code point.
      {cut("caf\xe9 \xff"), false, "ClientCutText \"caf\\u00e9 \\u00ff\""},
      {cut("caf\xc3\xa9"), true, "ClientCutText \"caf\\u00e9\""},
      {cut("\xe2\x82\xac \xf0\x9f\x98\x80"), true, "ClientCutText \"\\u20ac \\ud83d\\ude00\""},
      {cut("\x7f"), true, "ClientCutText \"\\u007f\""},
      // Malformed UTF-8: a stray continuation, a cut sequence at the end,
      // an overlong form, a surrogate, past U+10FFFF.
      {cut("a\x80z"), true, "ClientCutText \"a\\ufffdz\""},
      {cut("a\xe2\x82"), true, "ClientCutText \"a\\ufffd\\ufffd\""},
      {cut("\xc0\xaf"), true, "ClientCutText \"\\ufffd\\ufffd\""},
      {cut("\xed\xa0\x80"), true, "ClientCutText \"\\ufffd\\ufffd\\ufffd\""},
      {cut("\xf4\x90\x80\x80"), true, "ClientCutText \"\\ufffd\\ufffd\\ufffd\\ufffd\""},
      {request, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(InputLog::line(c.message, c.utf8), c.line);
  }
}

std::string fileText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(InputLogTest, EachLineIsInTheFileAtOnce) {
  support::TempFolder folder("input-log-test");
  ASSERT_FALSE(folder.path().empty());
  const std::string path = folder.path() + "/input.log";
  {
    std::unique_ptr<InputLog> log = InputLog::open(path);
    log->connected();
    EXPECT_EQ(fileText(path), "Client connected\n");
    log->message(key(true, 0x61), false);
    log->message(ClientMessage(), false);  // not input: no line
    log->message(cut("\xe9"), false);
    EXPECT_EQ(fileText(path),
              "Client connected\nKeyEvent down=1 key=0x61\nClientCutText \"\\u00e9\"\n");
    log->disconnected();
  }
  EXPECT_EQ(fileText(path),
            "Client connected\nKeyEvent down=1 key=0x61\nClientCutText \"\\u00e9\"\n"
            "Client disconnected\n");
  folder.remove();
  try {
    InputLog::open(path);
    ADD_FAILURE() << "opened a file in a folder that is gone";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
  }
}

}  // namespace
}  // namespace rfbserver
