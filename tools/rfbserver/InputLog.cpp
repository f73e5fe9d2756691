/*
 * Records client input as one text line each, written to a file or to standard output and flushed
 * at once. open() picks the stream and whether the log closes it. message() turns a client message
 * into a line through line(), which escapes clipboard text into a JSON-style string made only of
 * printable ASCII. Every line goes out through write(), which holds mutex_ so that lines from
 * different sessions never interleave.
 */
#include "rfbserver/InputLog.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace rfbserver {

namespace {

void appendEscape(std::string& out, uint32_t unit) {
  char buffer[8];
  std::snprintf(buffer, sizeof buffer, "\\u%04x", static_cast<unsigned>(unit));
  out += buffer;
}

// Appends one code point in JSON string form: the quote, backslash and three control characters
// get short escapes, printable ASCII is copied, and everything else is escaped.
void appendCodePoint(std::string& out, uint32_t c) {
  switch (c) {
    case '"':
      out += "\\\"";
      return;
    case '\\':
      out += "\\\\";
      return;
    case '\n':
      out += "\\n";
      return;
    case '\r':
      out += "\\r";
      return;
    case '\t':
      out += "\\t";
      return;
    default:
      break;
  }
  if (c >= 0x20 && c < 0x7f) {
    out += static_cast<char>(c);
  } else if (c < 0x10000) {
    appendEscape(out, c);
  } else {
    // Above the BMP, the code point is written as a surrogate pair: U+1F600 leaves 0xF600, giving
    // 0xD83D (0xD800 + 0x3D) and 0xDE00 (0xDC00 + 0x200).
    c -= 0x10000;
    appendEscape(out, 0xd800 + (c >> 10));
    appendEscape(out, 0xdc00 + (c & 0x3ff));
  }
}

// The next code point of UTF-8 text at `at`, advancing it; U+FFFD (one byte
// consumed) for anything malformed, overlong, a surrogate or past U+10FFFF.
uint32_t nextUtf8(const std::string& s, size_t& at) {
  const uint8_t b = static_cast<uint8_t>(s[at]);
  int more = 0;
  uint32_t c = 0, least = 0;
  if (b < 0x80) {
    ++at;
    return b;
  } else if ((b & 0xe0) == 0xc0) {
    more = 1, c = b & 0x1f, least = 0x80;
  } else if ((b & 0xf0) == 0xe0) {
    more = 2, c = b & 0x0f, least = 0x800;
  } else if ((b & 0xf8) == 0xf0) {
    more = 3, c = b & 0x07, least = 0x10000;
  } else {
    ++at;
    return 0xfffd;
  }
  // The sequence needs bytes at + 1 through at + more, so it must end before s.size(); a truncated
  // sequence yields U+FFFD and the next bytes are read on their own.
  if (at + more >= s.size()) {
    ++at;
    return 0xfffd;
  }
  for (int i = 1; i <= more; ++i) {
    const uint8_t n = static_cast<uint8_t>(s[at + i]);
    if ((n & 0xc0) != 0x80) {
      ++at;
      return 0xfffd;
    }
    c = (c << 6) | (n & 0x3f);
  }
  // Example: C3 A9 builds 0xE9, which is not below 0x80 and is kept as é. C0 80 builds 0, which is
  // overlong, so it gives U+FFFD, and the lone 0x80 after it also gives U+FFFD.
  if (c < least || c > 0x10ffff || (c >= 0xd800 && c < 0xe000)) {
    ++at;
    return 0xfffd;
  }
  at += 1 + more;
  return c;
}

}  // namespace

std::unique_ptr<InputLog> InputLog::open(const std::string& path) {
  // Standard output is not owned, so the destructor leaves it open.
  if (path == "-") return std::unique_ptr<InputLog>(new InputLog(stdout, false));
  std::FILE* file = std::fopen(path.c_str(), "w");
  if (file == nullptr)
    throw std::runtime_error("cannot write " + path + ": " + std::strerror(errno));
  return std::unique_ptr<InputLog>(new InputLog(file, true));
}

InputLog::InputLog(std::FILE* file, bool owned) : file_(file), owned_(owned) {}

InputLog::~InputLog() {
  if (owned_) std::fclose(file_);
}

// The fixed lines fit the 80-byte buffer even with 32-bit coordinates. Clipboard text is built in
// a std::string instead, since it has no length bound.
std::string InputLog::line(const ClientMessage& m, bool utf8) {
  char buffer[80];
  switch (m.type) {
    case clientmsg::kKeyEvent:
      std::snprintf(buffer, sizeof buffer, "KeyEvent down=%d key=0x%02x", m.down ? 1 : 0,
                    static_cast<unsigned>(m.key));
      return buffer;
    case clientmsg::kPointerEvent:
      std::snprintf(buffer, sizeof buffer, "PointerEvent x=%d y=%d mask=0x%02x", m.x, m.y,
                    static_cast<unsigned>(m.buttonMask));
      return buffer;
    case clientmsg::kClientCutText: {
      std::string out = "ClientCutText \"";
      for (size_t at = 0; at < m.text.size();)
        appendCodePoint(out, utf8 ? nextUtf8(m.text, at) : static_cast<uint8_t>(m.text[at++]));
      return out + "\"";
    }
    default:
      // Other message types give "", which message() takes as "write nothing".
      return "";
  }
}

void InputLog::connected() {
  write("Client connected");
}

void InputLog::disconnected() {
  write("Client disconnected");
}

void InputLog::message(const ClientMessage& m, bool utf8) {
  const std::string text = line(m, utf8);
  if (!text.empty()) write(text);
}

void InputLog::write(const std::string& text) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::fputs(text.c_str(), file_);
  std::fputc('\n', file_);
  // Flushing after every line lets a reader in another process see each line as soon as it is
  // logged.
  std::fflush(file_);
}

}  // namespace rfbserver
