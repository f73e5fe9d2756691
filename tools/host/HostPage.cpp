/*
 * Runs the page side of one viewer session: connect posts the client key and pinned identity, then
 * onMessage sends each reply to the handler ask stored under its id and each callback to
 * onCallback. State changes that need an answer go from the loop thread through queuePrompt to the
 * prompt thread, whose answer methods post their replies and use refuse to record a refusal back
 * on the loop. Key and password text is built in wiped storage, and posted copies are overwritten.
 * finished() becomes true only after onFinal has read the error behind a final state.
 */
#include "host/HostPage.h"

#include <json/reader.h>
#include <json/writer.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <utility>

#include "host/FailureText.h"
#include "plat/WipedString.h"
#include "session/SessionState.h"
#include "toolbase/KeyFile.h"
#include "toolbase/SecretSource.h"
#include "viewersdk/sdk/RSAKeyText.h"

namespace host {

namespace {

// The text properties the page reads.
constexpr int kServerIdentity = 19;
constexpr int kDesktopName = 28;
constexpr int kCloseReason = 30;
// The error of a session the server closed.
constexpr int kConnectionClosed = 12;
// The size of a client key the host makes.
constexpr int kClientKeyBits = 2048;

// Appends `text` as a JSON string to `out`, every copy in wiped storage.
void appendJsonString(util::WipedString* out, const char* text, size_t length) {
  out->append("\"", 1);
  for (size_t i = 0; i < length; ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '"' || c == '\\') {
      const char escaped[2] = {'\\', static_cast<char>(c)};
      out->append(escaped, 2);
    } else if (c < 0x20) {
      char escaped[8];
      snprintf(escaped, sizeof escaped, "\\u%04x", c);
      out->append(escaped, 6);
    } else {
      out->append(&text[i], 1);
    }
  }
  out->append("\"", 1);
}

// Writes on one line with no indentation, so connect can drop the closing brace as the last
// character.
std::string compact(const Json::Value& value) {
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "";
  return Json::writeString(builder, value);
}

// Overwrites the text a JSON string value holds; for values that carried a
// secret, before they are freed.
void wipeValue(const Json::Value& value) {
  // Overwrites the buffer the value itself holds, through const_cast, so the secret does not stay
  // behind when the message is freed.
  const char* begin = nullptr;
  const char* end = nullptr;
  if (value.isString() && value.getString(&begin, &end) && end > begin)
    util::wipeBytes(const_cast<char*>(begin), static_cast<size_t>(end - begin));
}

// A request's arguments: the one value given.
Json::Value argsOf(const Json::Value& value) {
  Json::Value args(Json::arrayValue);
  args.append(value);
  return args;
}

std::string stateName(int state) {
  return viewer::sessionStateName(static_cast<viewer::SessionState>(state));
}

}  // namespace

// The prompt thread starts here, and the header declares promptThread_ after the mutex, queue and
// stopping_ it reads, so those exist before runPrompts runs.
HostPage::HostPage(browser::Browser& browser, const HostOptions& options, Prompter& prompter,
                   std::ostream& out)
    : browser_(browser),
      options_(options),
      prompter_(prompter),
      out_(out),
      promptThread_([this] { runPrompts(); }) {}

HostPage::~HostPage() {
  stopPrompts();
}

std::string HostPage::keyFile() const {
  return options_.keyFile.empty() ? toolbase::defaultConfigFile("rfb-host", "client-key")
                                  : options_.keyFile;
}

void HostPage::say(const std::string& line) {
  // Carriage return plus erase-line clears a drawn status line, so the message starts on a clean
  // line. Clearing the flag lets the next showStatus draw at once.
  if (statusShown_) out_ << "\r\033[K";  // the status line gives way
  statusShown_ = false;
  out_ << "rfb-host: " << line << std::endl;
}

void HostPage::showStatus() {
  const auto now = std::chrono::steady_clock::now();
  // The first call always draws because statusShown_ starts false; later calls within 200 ms of
  // the last draw are dropped.
  if (statusShown_ && now - statusAt_ < std::chrono::milliseconds(200)) return;
  statusAt_ = now;
  statusShown_ = true;
  out_ << "\r\033[Krfb-host: " << width_ << "x" << height_ << ", " << updates_ << " updates, "
       << flushes_ << " frames painted" << std::flush;
}

void HostPage::connect() {
  // Built here, not in the constructor, so a failure to read the file shows up as an exception
  // from connect, which HostRun reports.
  known_.reset(new KnownServers(options_.knownServersFile.empty()
                                    ? toolbase::defaultConfigFile("rfb-host", "known-servers")
                                    : options_.knownServersFile));
  // The client key the page keeps. The module makes one when the page has
  // none and hands it back through "setRSAKey"; the host makes it itself so
  // that the first connection does not depend on that.
  plat::WipedString key;
  toolbase::loadOrCreateKeyFile(
      keyFile(), "rfb-host", [] { return qovviewersdk::generateRSAKeyText(kClientKeyBits); },
      [](char* text) {
        plat::WipedString wiped;
        wiped.replace(text);
      },
      &key);
  // Kept so storeKey can tell whether a key the module hands back differs from the one sent.
  sentKey_.assign(key.text(), strlen(key.text()));
  // Kept by the module for the session the connect makes.
  if (options_.authenticateServer) {
    // Posted before "connect" so that the session the connect makes picks up the parameter.
    Json::Value args(Json::arrayValue);
    args.append("AuthenticateServer");
    args.append("1");
    post("setParameter", args);
  }
  // The pinned identity: the one named on the command line, else the one
  // trusted before.
  const std::string signature =
      options_.acceptIdentity.empty() ? known_->find(server()) : options_.acceptIdentity;
  Json::Value head(Json::objectValue);
  head["request"] = "connect";
  head["address"] = options_.host;
  head["port"] = options_.port;
  head["username"] = options_.user;
  head["signature"] = signature;
  head["quality"] = options_.quality;
  // The key goes in last, written straight into wiped storage.
  std::string text = compact(head);
  text.pop_back();  // the closing brace
  util::WipedString message(text);
  message.append(",\"rsaKey\":", 10);
  appendJsonString(&message, sentKey_.data(), sentKey_.size());
  message.append("}", 1);
  {
    // postMessage needs a std::string, so the one plain copy is overwritten right after it is
    // posted.
    std::string posted = message.str();
    browser_.postMessage(instance_, pp::Var(posted));
    util::wipeBytes(&posted[0], posted.size());
  }
  say("connecting to " + server() + (signature.empty() ? "" : " (identity pinned)"));
  // "start" follows "connect" in the same order on the loop.
  post("start", Json::Value(Json::arrayValue));
}

void HostPage::disconnect() {
  ended_ = true;
  post("disconnect", Json::Value(Json::arrayValue));
}

void HostPage::post(const std::string& request, const Json::Value& args) {
  Json::Value message(Json::objectValue);
  message["request"] = request;
  message["args"] = args;
  browser_.postMessage(instance_, pp::Var(compact(message)));
}

void HostPage::ask(const std::string& request, const Json::Value& args, ResultHandler handler) {
  // Ids count up from 1; each handler waits in pending_ until a response with the same id arrives.
  const int id = nextId_++;
  pending_[id] = std::move(handler);
  Json::Value message(Json::objectValue);
  message["request"] = request;
  message["id"] = id;
  message["args"] = args;
  browser_.postMessage(instance_, pp::Var(compact(message)));
}

void HostPage::onMessage(const pp::Var& message) {
  // Messages that are not strings, do not parse or are not objects are dropped without a word.
  if (!message.is_string()) return;
  std::string text = message.AsString();
  Json::Value value;
  const bool parsed = Json::Reader().parse(text, value, false);
  // Wiped right after parsing, because the text can carry the client key.
  util::wipeBytes(&text[0], text.size());
  if (!parsed || !value.isObject()) return;
  const std::string type = value["type"].asString();
  if (type == "response") {
    // A response with a missing or non-integer id, or an id nobody waits for, is ignored.
    const auto it = value["id"].isInt() ? pending_.find(value["id"].asInt()) : pending_.end();
    if (it == pending_.end()) return;
    // Moved out and erased before it runs, so a handler that calls ask again can add to pending_
    // safely.
    ResultHandler handler = std::move(it->second);
    pending_.erase(it);
    handler(value["result"]);
  } else if (type == "callback" && value["name"].isString()) {
    const Json::Value& args = value["args"];
    // A missing or non-array args becomes an empty array; indexing it gives null, so the type
    // checks in onCallback fail instead of reading junk.
    onCallback(value["name"].asString(), args.isArray() ? args : Json::Value(Json::arrayValue));
    // Wiped after onCallback, so storeKey has already copied the key into wiped storage.
    if (value["name"] == "setRSAKey") wipeValue(args[0]);
  }
}

void HostPage::onFlush(const pp::Surface& surface, pp::FlushCompletion completion) {
  // The frame is taken; the plug-in may paint the next one.
  lastSurface_ = surface;
  ++flushes_;
  (void)completion;
}

void HostPage::onCallback(const std::string& name, const Json::Value& args) {
  if (name == "onStateChanged" && args[0].isInt()) {
    onState(args[0].asInt());
  } else if (name == "onSizeChanged" && args[0].isInt() && args[1].isInt()) {
    width_ = args[0].asInt();
    height_ = args[1].asInt();
    say("desktop " + std::to_string(width_) + "x" + std::to_string(height_));
    // The view follows the desktop only when no view size was given on the command line and the
    // size is positive.
    if (options_.viewWidth == 0 && width_ > 0 && height_ > 0)
      browser_.changeView(instance_, pp::Rect(0, 0, width_, height_));
  } else if (name == "onRegionUpdated") {
    ++updates_;
    if (options_.statusLine) showStatus();
  } else if (name == "setRSAKey") {
    storeKey(args);
  } else if (name == "setSessionKey") {
    storeIdentity(args);
  } else if (name == "setQuality" && args[0].isInt()) {
    // The level the session settled on, which a server may not allow.
    say("quality " + std::to_string(args[0].asInt()));
  } else if (name == "onServerClipboardChange" && args[0].isString()) {
    // Only the length is shown; the clipboard text itself is never printed.
    say("the server's clipboard: " + std::to_string(args[0].asString().size()) + " bytes");
  } else if (name == "onLog" && options_.verbose) {
    // category, level, text
    say("log: " + args[0].asString() + ": " + args[2].asString());
  }
}

void HostPage::onState(int state) {
  // After state 20 or 21, later states are neither recorded nor acted on.
  if (finalState_ >= 0) return;  // a final state is never left
  state_ = state;
  states_.push_back(state);
  say("state " + std::to_string(state) + " " + stateName(state));
  switch (state) {
    case 8:
    case 9:
    case 10:
      // The handler runs on the loop thread; only the question itself is queued for the prompt
      // thread.
      ask("getPropertyString", argsOf(kServerIdentity),
          [this, state](const Json::Value& result) {
            const std::string fingerprint = result.isString() ? result.asString() : "";
            queuePrompt([this, state, fingerprint] { answerIdentity(state, fingerprint); });
          });
      break;
    case 13:
      // Asked again after an authentication failure, the session still
      // holds its error: the answer given last was refused.
      ask("getRequiresUsername", Json::Value(Json::arrayValue), [this](const Json::Value& r) {
        const bool needUser = r.isBool() && r.asBool();
        ask("getError", Json::Value(Json::arrayValue), [this, needUser](const Json::Value& e) {
          const int error = e.isInt() ? e.asInt() : 0;
          ask("getBearerError", Json::Value(Json::arrayValue),
              [this, needUser, error](const Json::Value& b) {
                // What the session ends with when no other password comes.
                lastRefusal_ = endOf(error);
                lastRefusal_.bearerError = b.isInt() ? b.asInt() : 0;
                // passwordAttempt_ lives on the loop thread; the prompt job gets a copy in
                // attempt.
                passwordAttempt_ = nextPasswordAttempt(passwordAttempt_, error);
                const int attempt = passwordAttempt_;
                queuePrompt([this, needUser, attempt] { answerCredentials(needUser, attempt); });
              });
        });
      });
      break;
    case 15:
      ask("getEncryptionBits", Json::Value(Json::arrayValue), [this](const Json::Value& r) {
        const int bits = r.isInt() ? r.asInt() : 0;
        queuePrompt([this, bits] { answerSecurity(bits); });
      });
      break;
    case 17:
      // Set on entering 17, the state HostRun waits for before running the script.
      connected_ = true;
      ask("getPropertyString", argsOf(kDesktopName),
          [this](const Json::Value& r) {
            say("connected to \"" + (r.isString() ? r.asString() : std::string()) + "\", " +
                std::to_string(width_) + "x" + std::to_string(height_));
          });
      break;
    case 20:
    case 21:
      onFinal(state);
      break;
    default:
      break;
  }
}

void HostPage::onFinal(int state) {
  finalState_ = state;
  // Shared by the three handlers below. The last one reads the first two results by position, so
  // it relies on the replies coming back in the order the requests were posted: getError, then
  // getBearerError.
  auto results = std::make_shared<Json::Value>(Json::arrayValue);
  ask("getError", Json::Value(Json::arrayValue), [results](const Json::Value& r) {
    results->append(r);
  });
  ask("getBearerError", Json::Value(Json::arrayValue), [results](const Json::Value& r) {
    results->append(r);
  });
  ask("getPropertyString", argsOf(kCloseReason),
      [this, results, state](const Json::Value& r) {
        // If a reply is missing, indexing the array gives null and the value falls back to 0.
        error_ = (*results)[0].isInt() ? (*results)[0].asInt() : 0;
        SessionEnd end = endOf(error_);
        end.bearerError = (*results)[1].isInt() ? (*results)[1].asInt() : 0;
        // The engine keeps the last reason a server gave across the
        // session's reconnections: it explains only an end by that close.
        if (r.isString() && error_ == kConnectionClosed) end.reason = r.asString();
        // A session ended as asked says nothing more.
        const bool asked = ended_ || refusal_ != Refusal::kNone;
        // A line is printed for state 21, for any close reason, or for a non-zero error the page
        // did not bring about by posting "disconnect" or refusing.
        if (state == 21 || !end.reason.empty() || (error_ != 0 && !asked))
          say("error: " + failureLine(end));
        // Set last, so a loop that waits on finished() sees error_ already read.
        finished_ = true;
      });
}

SessionEnd HostPage::endOf(int error) const {
  SessionEnd end;
  end.error = error;
  end.host = options_.host;
  end.port = options_.port;
  // Walks backwards to the newest state that is not final: states 13, 15, 17, 20 give lastState
  // 17. If every state is final, lastState keeps its default.
  for (auto it = states_.rbegin(); it != states_.rend(); ++it) {
    if (!viewer::isFinalSessionState(static_cast<viewer::SessionState>(*it))) {
      end.lastState = *it;
      break;
    }
  }
  return end;
}

void HostPage::storeKey(const Json::Value& args) {
  const char* begin = nullptr;
  const char* end = nullptr;
  // A non-string or empty key is ignored.
  if (!args[0].isString() || !args[0].getString(&begin, &end) || begin == end) return;
  util::WipedString key(begin, static_cast<size_t>(end - begin));
  // The key that connect already sent is not written again.
  if (key == sentKey_) return;
  try {
    toolbase::writeKeyFile(keyFile(), key.c_str());
    // Updated only after a successful write, so if writing fails, the same key sent again is tried
    // again.
    sentKey_ = key;
    say("saved the client key in " + keyFile());
  } catch (const std::exception& e) {
    // Errors are reported, not thrown, because this runs from a message on the loop.
    say(e.what());
  }
}

void HostPage::storeIdentity(const Json::Value& args) {
  if (!known_ || !args[0].isString() || args[0].asString().empty()) return;
  try {
    // The file is written only when the identity stored for host:port differs.
    if (known_->find(server()) == args[0].asString()) return;
    known_->store(server(), args[0].asString());
    say("remembered the identity of " + server() + " in " + known_->path());
  } catch (const std::exception& e) {
    say(e.what());
  }
}

void HostPage::answerIdentity(int state, const std::string& fingerprint) {
  bool accept = false;
  // With --accept, only an exact match is accepted and nobody is asked.
  if (!options_.acceptIdentity.empty()) {
    accept = fingerprint == options_.acceptIdentity;
    if (!accept) prompter_.tell("rfb-host: the server's identity " + fingerprint +
                                " is not the one given with --accept");
  } else if (prompter_.interactive()) {
    prompter_.tell(std::string("rfb-host: ") +
                   (state == 9 ? "THE SERVER'S IDENTITY HAS CHANGED since it was trusted"
                               : "the server's identity is not known") +
                   "\n  " + server() + " presents " + fingerprint);
    accept = prompter_.askYesNo("Trust this server?");
  } else {
    prompter_.tell("rfb-host: the server's identity " + fingerprint +
                   " is not known; refused (give --accept " + fingerprint + " to trust it)");
  }
  // refuse queues its task on the loop before setAcceptServer is posted.
  if (!accept) refuse(Refusal::kIdentity);  // recorded before the answer arrives
  post("setAcceptServer", argsOf(accept));
}

void HostPage::answerCredentials(bool needUser, int attempt) {
  // A password from the file or the environment that the server refused is
  // not sent again: only a person can give another one.
  const bool refusedBefore = attempt > 1;
  // attempt 2 after a password from the file or the environment marks that source refused. Without
  // a terminal, the run then ends with kRefusedPassword; with one, the person is asked.
  if (refusedBefore) {
    if (lastFromSource_) sourceRefused_ = true;
    if (sourceRefused_ && !prompter_.interactive()) {
      refuse(Refusal::kRefusedPassword);
      return;
    }
    prompter_.tell("rfb-host: " + passwordRefusedNote(attempt));
  }
  std::string user = options_.user;
  if (needUser && user.empty() && !prompter_.askLine("User name: ", &user)) {
    prompter_.tell("rfb-host: the server asks for a user name: give --user");
    refuse(Refusal::kCredentials);
    return;
  }
  // With no user name wanted, an empty user name goes into setCredentials even when --user was
  // given.
  if (!needUser) user.clear();
  util::WipedString password;
  bool have = false;
  // Once the file or environment password has been refused, it is not read again, and only the
  // prompt can supply one.
  if (!sourceRefused_) {
    try {
      plat::WipedString loaded;
      have = toolbase::loadSecret(options_.passwordFile, options_.passwordEnv, &loaded);
      if (have) password.assign(loaded.text(), strlen(loaded.text()));
    } catch (const std::exception& e) {
      // The file named is the answer asked for: the run ends with why.
      prompter_.tell(std::string("rfb-host: ") + e.what());
      refuse(Refusal::kPasswordFile);
      return;
    }
  }
  lastFromSource_ = have;
  if (!have) {
    std::string prompt = needUser ? "Password" : "Password or passphrase";
    // On a retry the prompt shows the count, for example "(attempt 2 of N)", N being
    // kPasswordAttempts.
    if (refusedBefore)
      prompt += " (attempt " + std::to_string(attempt) + " of " +
                std::to_string(kPasswordAttempts) + ")";
    have = prompter_.askSecret(prompt + ": ", &password);
  }
  // Giving no answer after a refusal ends the run as a refused password, not as missing
  // credentials.
  if (!have && refusedBefore) {
    refuse(Refusal::kRefusedPassword);
    return;
  }
  if (!have) {
    prompter_.tell("rfb-host: the server asks for a password: give --password-file or set " +
                   options_.passwordEnv);
    refuse(Refusal::kCredentials);
    return;
  }
  // The credentials message is built straight into wiped storage; the posted copy is overwritten
  // after posting.
  util::WipedString message("{\"request\":\"setCredentials\",\"args\":[");
  appendJsonString(&message, user.data(), user.size());
  message.append(",", 1);
  appendJsonString(&message, password.data(), password.size());
  message.append("]}", 2);
  std::string posted = message.str();
  browser_.postMessage(instance_, pp::Var(posted));
  util::wipeBytes(&posted[0], posted.size());
}

void HostPage::answerSecurity(int bits) {
  // An encrypted session, or any session with --allow-unencrypted, is accepted without a question.
  bool accept = bits > 0 || options_.allowUnencrypted;
  if (bits > 0) {
    prompter_.tell("rfb-host: the session is encrypted (" + std::to_string(bits) + " bits)");
  } else if (!accept && prompter_.interactive()) {
    prompter_.tell("rfb-host: the session is NOT encrypted: what is typed and shown, passwords "
                   "included, can be read on the way");
    accept = prompter_.askYesNo("Go on without encryption?");
  }
  if (!accept && bits == 0)
    prompter_.tell("rfb-host: a session without encryption is refused (--allow-unencrypted "
                   "accepts it)");
  if (!accept) refuse(Refusal::kSecurity);
  post("setAcceptSecurity", argsOf(accept));
}

void HostPage::refuse(Refusal refusal) {
  // Runs on the loop thread, so refusal_ and disconnect are only touched there. A non-zero result
  // skips the task.
  browser_.loop().post([this, refusal](std::int32_t result) {
    if (result != 0) return;
    // Only the first refusal is kept.
    if (refusal_ == Refusal::kNone) refusal_ = refusal;
    if (refusal == Refusal::kRefusedPassword)
      say("error: " + describeFailure(lastRefusal_) + " The password given is not sent again. " +
          failureNumbers(lastRefusal_.error, lastRefusal_.bearerError));
    // For kIdentity and kSecurity, no disconnect is posted here; only the false answer posted by
    // the caller goes out.
    if (refusal == Refusal::kCredentials || refusal == Refusal::kRefusedPassword ||
        refusal == Refusal::kPasswordFile)
      disconnect();
  });
}

void HostPage::queuePrompt(std::function<void()> job) {
  std::lock_guard<std::mutex> lock(mutex_);
  // After stopPrompts, new questions are dropped.
  if (stopping_) return;
  prompts_.push_back(std::move(job));
  wake_.notify_one();
}

void HostPage::runPrompts() {
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !prompts_.empty(); });
      if (stopping_) return;
      job = std::move(prompts_.front());
      prompts_.pop_front();
    }
    // The job runs outside the lock, so queuePrompt from the loop never waits on a person typing.
    job();
  }
}

void HostPage::stopPrompts() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // After the first call the thread is joined and no longer joinable, so the destructor's call
    // does nothing.
    if (!promptThread_.joinable()) return;
    stopping_ = true;
    // Questions still queued never run; cancel() frees a job that is waiting for input, so join
    // can return.
    prompts_.clear();
  }
  prompter_.cancel();
  wake_.notify_all();
  promptThread_.join();
}

}  // namespace host
