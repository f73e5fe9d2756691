// The page's side of the conversation in tests: every text the module
// posts, in order; and a Connector that keeps every ConnectParams it gets.
#ifndef SUPPORT_PLUGIN_PAGERECORDER_H
#define SUPPORT_PLUGIN_PAGERECORDER_H

#include <memory>
#include <string>
#include <vector>

#include "app/ConnectParams.h"
#include "app/Connector.h"
#include "messages/MessageSender.h"

namespace support {

class PageRecorder : public nacl::MessageSender {
 public:
  void postMessage(const std::string& text) override { posted.push_back(text); }
  // Everything posted, joined.
  std::string all() const;

  std::vector<std::string> posted;
};

class RecordingConnector : public nacl::Connector {
 public:
  void connect(const nacl::ConnectParams& params) override { calls.push_back(params); }

  std::vector<nacl::ConnectParams> calls;
};

// `sender` as the shared pointer the session's parts take, not owning it:
// the test keeps it alive.
inline std::shared_ptr<nacl::MessageSender> unowned(nacl::MessageSender* sender) {
  return std::shared_ptr<nacl::MessageSender>(std::shared_ptr<void>(), sender);
}

// The reasons of the application's error lines in `log`, in order: each
// line "Tolvane: Error: <file>: <line>: <function>: <reason>" gives
// <reason>; a line of any other form is kept whole, marked "unexpected: ".
std::vector<std::string> errorReasons(const std::string& log);

}  // namespace support

#endif  // SUPPORT_PLUGIN_PAGERECORDER_H
