// A line per client input message (key, pointer, clipboard) and per client
// that connects or goes, written to a file or standard output and flushed at
// once, so a test driving a client from outside can read what arrived while
// the server runs:
//   KeyEvent down=1 key=0x61
//   PointerEvent x=10 y=20 mask=0x01
//   ClientCutText "text"        (the text as a JSON string, ASCII only)
//   Client connected / Client disconnected
//
// The log owns the file it opened (not standard output). Safe from any
// thread: each connection's session writes from its own.
#ifndef RFBSERVER_INPUTLOG_H
#define RFBSERVER_INPUTLOG_H

#include <cstdio>
#include <memory>
#include <mutex>
#include <string>

#include "rfbserver/ClientMessage.h"

namespace rfbserver {

class InputLog {
 public:
  // Opens path for writing ("-": standard output). Throws
  // std::runtime_error naming the file when it cannot.
  static std::unique_ptr<InputLog> open(const std::string& path);
  ~InputLog();
  InputLog(const InputLog&) = delete;
  InputLog& operator=(const InputLog&) = delete;

  // The line for an input message, "" for any other. Clipboard text is
  // Latin-1 unless utf8 (as the 4.1 dialect sends it); bytes that are not
  // UTF-8 there read as U+FFFD.
  static std::string line(const ClientMessage& m, bool utf8);

  void connected();
  void disconnected();
  void message(const ClientMessage& m, bool utf8);

 private:
  InputLog(std::FILE* file, bool owned);
  void write(const std::string& line);

  std::mutex mutex_;
  std::FILE* const file_;
  const bool owned_;
};

}  // namespace rfbserver

#endif  // RFBSERVER_INPUTLOG_H
