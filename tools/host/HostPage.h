// host::HostPage: the page that embeds the viewer instance in the host
// program. It posts "connect" and "start", shows each state by name, the
// desktop's size and name and, at the end, the error as one line in words
// (FailureText) with its numbers; it keeps what a page keeps (the client key
// in a private file, the server identity per host:port among the known
// servers) and follows the desktop's size with the view unless one was set. Questions (the server's identity, the
// credentials, a session without encryption) are answered on its prompt
// thread from the options or through the Prompter, so the loop goes on
// painting while someone thinks. A password from the file or the
// environment that the server refused is never sent again: the session's
// next question goes to the person, or, with no one to ask, ends it.
//
// Everything but the prompt thread runs on the browser's loop thread.
// stopPrompts must run before the browser goes; the page must outlive the
// instance.
#ifndef HOST_HOSTPAGE_H
#define HOST_HOSTPAGE_H

#include <json/value.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "browser/Browser.h"
#include "browser/Page.h"
#include "host/FailureText.h"
#include "host/HostOptions.h"
#include "host/KnownServers.h"
#include "host/Prompter.h"
#include "pp/Surface.h"
#include "util/WipedString.h"

namespace host {

class HostPage : public browser::Page {
 public:
  // Why the session did not end as asked.
  // kRefusedPassword: the server refused the password and no other came.
  // kPasswordFile: the password file named could not be read (or was not
  // private): a failure of the run, not a refusal.
  enum class Refusal {
    kNone,
    kIdentity,
    kSecurity,
    kCredentials,
    kRefusedPassword,
    kPasswordFile
  };

  HostPage(browser::Browser& browser, const HostOptions& options, Prompter& prompter,
           std::ostream& out);
  ~HostPage() override;

  HostPage(const HostPage&) = delete;
  HostPage& operator=(const HostPage&) = delete;

  // The instance this page embeds; before connect.
  void attach(PP_Instance instance) { instance_ = instance; }
  // Posts "connect" (with the client key from the key file and the known
  // identity of the server) and "start". Throws std::runtime_error when the
  // key file or the known servers cannot be read.
  void connect();
  // Posts "disconnect"; the end it brings is no error.
  void disconnect();
  // Posts one page request (no reply wanted).
  void post(const std::string& request, const Json::Value& args);
  // Ends the prompt thread: a question waiting is cancelled.
  void stopPrompts();

  void onMessage(const pp::Var& message) override;
  void onFlush(const pp::Surface& surface, pp::FlushCompletion completion) override;

  int state() const { return state_; }
  // How many state changes arrived, and the one at `index`.
  size_t stateCount() const { return states_.size(); }
  int stateAt(size_t index) const { return states_[index]; }
  bool connected() const { return connected_; }
  // A final state arrived and the error behind it was read.
  bool finished() const { return finished_; }
  int finalState() const { return finalState_; }
  int error() const { return error_; }
  Refusal refusal() const { return refusal_; }
  int updates() const { return updates_; }
  std::uint64_t flushes() const { return flushes_; }
  const pp::Surface& lastSurface() const { return lastSurface_; }

 private:
  using ResultHandler = std::function<void(const Json::Value& result)>;

  // Posts a request whose result goes to `handler` on the loop thread.
  void ask(const std::string& request, const Json::Value& args, ResultHandler handler);
  void onCallback(const std::string& name, const Json::Value& args);
  void onState(int state);
  void onFinal(int state);
  void storeKey(const Json::Value& args);
  // The session's end with `error`, as far as the page knows it: the
  // server, and the state it was in before a final one.
  SessionEnd endOf(int error) const;
  void storeIdentity(const Json::Value& args);

  // The answers, run on the prompt thread.
  void answerIdentity(int state, const std::string& fingerprint);
  // `attempt`: which password question in a row this is (1 the first);
  // from 2 on, the server refused the answer given last.
  void answerCredentials(bool needUser, int attempt);
  void answerSecurity(int bits);
  // On the prompt thread: records the refusal on the loop (and, without
  // credentials, ends the session there).
  void refuse(Refusal refusal);

  void runPrompts();
  void queuePrompt(std::function<void()> job);

  std::string server() const { return options_.host + ":" + std::to_string(options_.port); }
  std::string keyFile() const;
  void say(const std::string& line);
  // The live status line, redrawn in place at most five times a second.
  void showStatus();

  browser::Browser& browser_;
  const HostOptions& options_;
  Prompter& prompter_;
  std::ostream& out_;
  PP_Instance instance_ = 0;
  std::unique_ptr<KnownServers> known_;  // read by connect
  util::WipedString sentKey_;  // the client key the connect carried

  int nextId_ = 1;
  std::map<int, ResultHandler> pending_;
  int state_ = -1;
  std::vector<int> states_;
  bool connected_ = false;
  bool finished_ = false;
  bool ended_ = false;  // "disconnect" was posted
  int finalState_ = -1;
  int error_ = 0;
  Refusal refusal_ = Refusal::kNone;
  // The password questions in a row, and the end the last refusal means.
  int passwordAttempt_ = 0;
  SessionEnd lastRefusal_;
  int updates_ = 0;
  int width_ = 0, height_ = 0;
  std::uint64_t flushes_ = 0;
  pp::Surface lastSurface_;
  bool statusShown_ = false;
  std::chrono::steady_clock::time_point statusAt_;

  // On the prompt thread: the last password came from the file or the
  // environment; the server refused that one.
  bool lastFromSource_ = false;
  bool sourceRefused_ = false;

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> prompts_;
  bool stopping_ = false;
  std::thread promptThread_;
};

}  // namespace host

#endif  // HOST_HOSTPAGE_H
