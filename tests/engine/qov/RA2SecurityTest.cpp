// The RA2 and RA2Rev security types driven by hand. A live run against the
// test server's RA2 exchange (over a socket pair, the server on a thread)
// shows what the server sees; its transcript is then replayed to fresh
// clients in every way it can arrive. With the platform random source
// scripted, a fresh client draws the same nonce, so the recorded server
// bytes fit every replay and the client's sealed bytes are the same each
// time.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "SecurityRig.h"
#include "plat/Exception.h"
#include "qov/CSecurityRA2.h"
#include "qov/CSecurityRA2Rev.h"
#include "rdr/MemOutStream.h"
#include "rfb/Exceptions.h"
#include "rfb/protocol/SecurityExceptions.h"
#include "rfbserver/Ra2Handshake.h"
#include "support/irt/FakeRandom.h"
#include "support/net/SocketStreams.h"
#include "support/rdr/ScriptedInStream.h"
#include "support/rdr/Splits.h"

namespace {

using secrig::Bytes;
using secrig::ScriptedPassphraseCheck;
using secrig::ScriptedPrompt;
using secrig::ScriptedVerifier;
using PromptMode = ScriptedPrompt::Mode;
using CheckMode = ScriptedPassphraseCheck::Mode;

constexpr int kKeyBits = 1024;  // both sides: keeps hundreds of replays quick
// 1024 bits give 128-byte blocks, which is how far the RSA block reaches in the client's bytes
// below.
constexpr size_t kKeySize = kKeyBits / 8;
const char kUser[] = "alice";
const char kPassword[] = "s3cret-pass";
const char kPassphrase[] = "tulip-orbit-42";

// Types 13 and 14 are built as CSecurityRA2Rev and go through the passphrase phase; every other
// type here uses CSecurityRA2.
bool isRa2Rev(int type) {
  return type == 13 || type == 14;
}

// Odd types are the ones whose security result is read through the sealed streams after the
// exchange.
bool isEncrypted(int type) {
  return type % 2 == 1;
}

// How the client side of a run behaves.
struct ClientPlan {
  // By default every prompt and check is answered at once, the passphrase is required, and the
  // server's identity is accepted on the first verifier call.
  PromptMode prompt = PromptMode::kAtOnce;
  CheckMode check = CheckMode::kAtOnce;
  bool passphraseRequired = true;
  bool hasCallback = true;
  std::string expectedPassphrase = kPassphrase;
  std::vector<int> verdicts = {rfb::IdentityVerifier::kAccepted};
  bool hasVerifier = true;
};

// The client's objects for one run, made afresh each time.
struct Client {
  Client(int type, const ClientPlan& plan)
      : keys(secrig::clientKeyForm(kKeyBits)),
        verifier(plan.verdicts),
        prompt(plan.prompt, kUser, kPassword),
        check(plan.check, plan.passphraseRequired, plan.expectedPassphrase) {
    // Without a verifier the connection has nothing to ask, and the client then fails with
    // "Identity verification failed".
    if (plan.hasVerifier) conn.verifier = &verifier;
    check.connection = &conn;
    // A missing callback is passed as null, which makes the RA2Rev client refuse the server.
    if (isRa2Rev(type))
      security.reset(new qov::CSecurityRA2Rev(type, plan.hasCallback ? &check : nullptr, keys));
    else
      security.reset(new qov::CSecurityRA2(type, &prompt, keys));
  }

  // One processMsg; "no input yet" counts as not done.
  bool attempt() {
    // rdr::BlockException signals that the input ran out in the middle of a message; it becomes
    // false so the caller can supply more bytes and call again.
    try {
      return security->processMsg(&conn);
    } catch (rdr::BlockException&) {
      return false;
    }
  }
  // Gives any answer that was kept for later; true when one was given.
  bool answerLate() { return prompt.answer() || check.decide(); }

  secrig::StoredKeyGetter keys;
  ScriptedVerifier verifier;
  ScriptedPrompt prompt;
  ScriptedPassphraseCheck check;
  secrig::BareConnection conn;
  std::unique_ptr<rfb::CSecurity> security;
};

// Records what passes through.
class RecordingSink : public rfbserver::ByteSink {
 public:
  explicit RecordingSink(rfbserver::ByteSink* inner) : inner_(inner) {}
  // Copies every byte before forwarding it, so the transcript holds exactly what went to the
  // transport.
  void write(const uint8_t* data, size_t n) override {
    bytes.insert(bytes.end(), data, data + n);
    inner_->write(data, n);
  }
  void flush() override { inner_->flush(); }
  void close() override { inner_->close(); }
  Bytes bytes;

 private:
  rfbserver::ByteSink* const inner_;
};

struct LiveRun {
  Bytes transcript;  // everything the server sent
  std::string clientError;
  std::string serverError;
  rfbserver::Ra2Record record;
  bool serverVerdictRead = false;
  std::string userSeen, passwordSeen;
  int lateAnswers = 0;
};

// The server: the RA2 exchange, its second phase, then a security result
// of 0, sealed exactly when the type stays sealed.
void serve(int fd, int type, uint8_t request, LiveRun* run) {
  rfbserver::FdTransport transport(fd, false);
  RecordingSink sink(&transport);
  try {
    rfbserver::Ra2Options options;
    options.identity = secrig::serverIdentity(0, kKeyBits);
    // A fixed server nonce keeps the server's bytes the same from run to run; it is 32 bytes for
    // types 129 and up and 16 otherwise.
    options.serverNonce = Bytes(type >= 129 ? 32 : 16, 0x5C);
    options.passphrase = rfbserver::Secret(kPassphrase);
    // The recording sink is passed as both output sinks, so plain and sealed bytes alike end up in
    // the transcript.
    rfbserver::Ra2Handshake handshake(type, options, &transport, &sink, &sink);
    handshake.run();
    if (isRa2Rev(type)) {
      handshake.runPassphrase();
      run->serverVerdictRead = true;
      run->record = handshake.record();
    } else {
      // A nonzero request byte makes the server read the user and then the password, each as a
      // one-byte length followed by that many bytes.
      handshake.sealedOut().write(&request, 1);
      handshake.sealedOut().flush();
      if (request != 0) {
        for (std::string* item : {&run->userSeen, &run->passwordSeen}) {
          uint8_t n;
          rfbserver::readExact(handshake.sealedIn(), &n, 1);
          item->assign(n, '\0');
          if (n > 0)
            rfbserver::readExact(handshake.sealedIn(), reinterpret_cast<uint8_t*>(&(*item)[0]), n);
        }
      }
      run->record = handshake.record();
    }
    const uint8_t ok[4] = {0, 0, 0, 0};
    // Odd types send the four zero bytes sealed; even types write them plain through the recording
    // sink.
    if (isEncrypted(type)) {
      handshake.sealedOut().write(ok, 4);
      handshake.sealedOut().flush();
    } else {
      sink.write(ok, 4);
    }
  } catch (const std::exception& e) {
    // A failure is recorded instead of escaping the thread, and the transcript up to that point is
    // still kept.
    run->serverError = e.what();
  }
  run->transcript = sink.bytes;
}

// A live run with the platform random source scripted, so that the
// transcript can be replayed.
LiveRun runLive(int type, const ClientPlan& plan = ClientPlan(), uint8_t request = 1) {
  secrig::clientKeyForm(kKeyBits);  // made before the random source is scripted
  int fds[2];
  EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
  // The client's end is made non-blocking so its reads do not wait on the server thread; attempt
  // then reports not done and the loop below waits for data.
  fcntl(fds[0], F_SETFL, fcntl(fds[0], F_GETFL) | O_NONBLOCK);
  LiveRun run;
  std::thread server(serve, fds[1], type, request, &run);
  {
    support::FakeRandom random;
    support::SocketInStream in(fds[0]);
    support::SocketOutStream out(fds[0]);
    Client client(type, plan);
    client.conn.setStreams(&in, &out);
    // The 20 s deadline keeps a stuck exchange from hanging the test.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    try {
      bool done = false;
      while (!done && std::chrono::steady_clock::now() < deadline) {
        done = client.attempt();
        if (done) break;
        // When nothing arrives within 20 ms, the client is waiting on its own prompt or check, so
        // a kept answer is given and counted.
        if (!support::waitReadable(fds[0], 20) && client.answerLate()) run.lateAnswers++;
      }
      EXPECT_TRUE(done) << "the exchange did not finish";
    } catch (plat::Exception& e) {
      run.clientError = e.what();
    }
    // A finished client lets the server send its result; a failed one
    // wakes the server up.
    if (!run.clientError.empty()) shutdown(fds[0], SHUT_RDWR);
    // The server thread is joined before the sockets are closed because it still uses fds[1].
    server.join();
  }
  close(fds[0]);
  close(fds[1]);
  return run;
}

// What a replay left behind, compared across arrival plans.
struct Replay {
  bool done = false;
  std::string error;
  std::vector<std::string> questions;
  std::vector<std::string> passphrases;
  size_t verifierCalls = 0;
  Bytes client;  // what the client wrote, its randomly padded RSA block zeroed
  bool resultSealed = false;
  int64_t result = -1;  // the security result read after the exchange

  // Every field is compared, so two arrival plans match only when they gave the same prompts, the
  // same writes and the same result.
  bool operator==(const Replay& o) const {
    return done == o.done && error == o.error && questions == o.questions &&
           passphrases == o.passphrases && verifierCalls == o.verifierCalls && client == o.client &&
           resultSealed == o.resultSealed && result == o.result;
  }
};

void PrintTo(const Replay& r, std::ostream* os) {
  *os << "done " << r.done << ", error '" << r.error << "', " << r.questions.size()
      << " questions, " << r.passphrases.size() << " passphrases, " << r.verifierCalls
      << " verifier calls, " << r.client.size() << " client bytes, result " << r.result
      << (r.resultSealed ? " sealed" : " plain");
}

// Offset and size of the client's RSA-encrypted nonce in what it writes.
constexpr size_t kNonceBlockAt = 4 + 2 * kKeySize + 2;

// Feeds the transcript in the chunk sizes listed in plan. processMsg is called once before any
// input, then again after each chunk until it reports done. Each fresh client draws the same
// scripted random values, so its sealed bytes fit the recorded server bytes.
Replay replay(int type, const Bytes& transcript, const support::Plan& plan,
              const ClientPlan& clientPlan = ClientPlan()) {
  support::FakeRandom random;
  support::ScriptedInStream in;
  rdr::MemOutStream out;
  Client client(type, clientPlan);
  client.conn.setStreams(&in, &out);
  Replay r;
  size_t at = 0;
  try {
    r.done = client.attempt();
    for (size_t n : plan) {
      in.arrive(transcript.data() + at, n);
      at += n;
      if (!r.done) r.done = client.attempt();
    }
    if (r.done) {
      // For encrypting types the connection's in stream is no longer `in` once the exchange is
      // done, so comparing against `in` tells whether the result was read sealed.
      r.resultSealed = client.conn.getInStream() != &in;
      r.result = client.conn.getInStream()->readU32();
    }
  } catch (plat::Exception& e) {
    r.error = e.what();
  }
  r.questions = client.prompt.questions;
  r.passphrases = client.check.seen;
  r.verifierCalls = client.verifier.keys.size();
  r.client.assign(out.data(), out.data() + out.length());
  // The padded block holds random bytes, so it is zeroed to let replays be compared; shorter
  // output from an exchange that stopped early is left as it is.
  if (r.client.size() >= kNonceBlockAt + kKeySize)
    std::fill(r.client.begin() + kNonceBlockAt, r.client.begin() + kNonceBlockAt + kKeySize, 0);
  return r;
}

// Payload sizes of the sealed messages the client wrote after its nonce.
std::vector<size_t> sealedPayloads(const Bytes& client) {
  std::vector<size_t> sizes;
  // The nonce block starts at 4 + 2 * 128 + 2 = 262 and ends at 390. Each sealed message after it
  // is a two-byte big-endian length, that many payload bytes and 16 more bytes, so a 20-byte
  // payload takes 38 bytes.
  size_t at = kNonceBlockAt + kKeySize;
  while (at + 2 <= client.size()) {
    const size_t n = (static_cast<size_t>(client[at]) << 8) | client[at + 1];
    sizes.push_back(n);
    at += 2 + n + 16;
  }
  // at must land exactly on the end; a partial message leaves it short of the end or past it.
  EXPECT_EQ(at, client.size()) << "the client's bytes after its nonce are not whole messages";
  return sizes;
}

class RA2TypeTest : public ::testing::TestWithParam<int> {};

TEST_P(RA2TypeTest, SameOutcomeForEverySplitOfTheServersBytes) {
  const int type = GetParam();
  // The live run supplies the transcript, and it must succeed with the server having matched the
  // client's hash and seen the credentials or the passphrase verdict.
  const LiveRun live = runLive(type);
  ASSERT_EQ(live.clientError, "");
  ASSERT_EQ(live.serverError, "");
  EXPECT_TRUE(live.record.clientHashMatched);
  if (isRa2Rev(type)) {
    EXPECT_TRUE(live.record.passphraseRequested);
    EXPECT_EQ(live.record.verdict, 'C');
  } else {
    EXPECT_EQ(live.userSeen, kUser);
    EXPECT_EQ(live.passwordSeen, kPassword);
  }

  const Replay whole = replay(type, live.transcript, {live.transcript.size()});
  EXPECT_TRUE(whole.done);
  EXPECT_EQ(whole.error, "");
  EXPECT_EQ(whole.verifierCalls, 1u);
  EXPECT_EQ(whole.result, 0);
  // Encrypting types read the security result sealed; the others plain.
  EXPECT_EQ(whole.resultSealed, isEncrypted(type));
  if (isRa2Rev(type)) {
    EXPECT_EQ(whole.passphrases, std::vector<std::string>{kPassphrase});
    // Key hash, 'P', 'C'.
    EXPECT_EQ(sealedPayloads(whole.client), (std::vector<size_t>{20, 1, 1}));
  } else {
    EXPECT_EQ(whole.questions, std::vector<std::string>{"user+password"});
    // The key-hash payload is 32 bytes for types 129 and up and 20 otherwise. The credentials
    // payload is 2 + 5 + 11 = 18, the string sizes without their NULs.
    const size_t hash = type >= 129 ? 32 : 20;
    EXPECT_EQ(sealedPayloads(whole.client),
              (std::vector<size_t>{hash, 2 + sizeof(kUser) - 1 + sizeof(kPassword) - 1}));
  }
  // Every split of the transcript length is replayed and each outcome must equal the others, which
  // is why Replay compares every field and zeroes the random block.
  support::expectSameForEverySplit(
      support::everySplit(live.transcript.size()),
      [&](const support::Plan& plan) { return replay(type, live.transcript, plan); });
}

// Each type runs as its own test, named "Type" followed by the number, such as Type129.
INSTANTIATE_TEST_SUITE_P(Types, RA2TypeTest, ::testing::Values(5, 6, 129, 130, 13, 14),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return "Type" + std::to_string(info.param);
                         });

TEST(CSecurityRA2Test, NothingRequestedSendsNothingAfterTheKeyHash) {
  // Request 0 makes the server skip the credentials, so the client sends only its 20-byte key hash
  // and never prompts.
  const LiveRun live = runLive(5, ClientPlan(), 0);
  ASSERT_EQ(live.clientError, "");
  const Replay r = replay(5, live.transcript, {live.transcript.size()});
  EXPECT_TRUE(r.done);
  EXPECT_TRUE(r.questions.empty());
  EXPECT_EQ(sealedPayloads(r.client), std::vector<size_t>{20});
}

TEST(CSecurityRA2Test, CredentialsAskedOnlyAfterTheKeyExchangeAndAnsweredLater) {
  ClientPlan plan;
  plan.prompt = PromptMode::kLater;
  const LiveRun live = runLive(6, plan);
  ASSERT_EQ(live.clientError, "");
  // The client waited once on its prompt during the live run, and the credentials still reached
  // the server.
  EXPECT_EQ(live.lateAnswers, 1);
  EXPECT_EQ(live.passwordSeen, kPassword);

  // Replayed: the question comes once the key exchange is over; the
  // object waits, the answer is sent as it comes, then it is done.
  support::FakeRandom random;
  support::ScriptedInStream in;
  rdr::MemOutStream out;
  Client client(6, plan);
  client.conn.setStreams(&in, &out);
  in.arrive(live.transcript);
  // All input is there, yet the client stops at the question, and a second call changes nothing
  // until the answer is given.
  EXPECT_FALSE(client.attempt());
  EXPECT_EQ(client.prompt.questions.size(), 1u);
  EXPECT_FALSE(client.attempt());
  const int64_t before = out.length();
  ASSERT_TRUE(client.prompt.answer());
  // The answer is written at once as one sealed message: a 2-byte length, the 18-byte payload (2 +
  // 5 + 11) and 16 more bytes.
  EXPECT_EQ(out.length(), before + 2 + 2 + 5 + 11 + 16);
  EXPECT_TRUE(client.attempt());
  // Type 6 is even, so the result is read plain.
  EXPECT_EQ(client.conn.getInStream(), &in);
}

TEST(CSecurityRA2Test, CancelledPromptEndsTheExchange) {
  ClientPlan plan;
  plan.prompt = PromptMode::kCancel;
  const LiveRun live = runLive(129, plan);
  // Cancelling ends the client with this message, and the server never received a user.
  EXPECT_EQ(live.clientError, "Authentication cancelled");
  EXPECT_EQ(live.userSeen, "");
}

TEST(CSecurityRA2Test, VerifierIsAskedOnEveryCallUntilItDecides) {
  const LiveRun live = runLive(5);
  ASSERT_EQ(live.clientError, "");
  struct Case {
    const char* name;
    std::vector<int> verdicts;
    bool hasVerifier;
    int falseCalls;  // calls answering "not yet" with all input there
    const char* error;
  };
  const Case cases[] = {
      {"at once", {rfb::IdentityVerifier::kAccepted}, true, 0, ""},
      {"pending twice", {3, 3, 0}, true, 2, ""},
      {"rejected after pending", {3, 5}, true, 1, "Identity verification failed"},
      {"no verifier", {}, false, 0, "Identity verification failed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ClientPlan plan;
    // The no-verifier case still gets a one-entry list, although that verifier is never attached
    // to the connection.
    plan.verdicts = c.verdicts.empty() ? std::vector<int>{0} : c.verdicts;
    plan.hasVerifier = c.hasVerifier;
    support::FakeRandom random;
    support::ScriptedInStream in;
    rdr::MemOutStream out;
    Client client(5, plan);
    client.conn.setStreams(&in, &out);
    in.arrive(live.transcript);
    std::string error;
    // Each false return with all input present is the verifier answering "not yet", and the count
    // must match the case.
    int falseCalls = 0;
    try {
      while (!client.attempt()) falseCalls++;
    } catch (plat::Exception& e) {
      error = e.what();
    }
    EXPECT_EQ(falseCalls, c.falseCalls);
    EXPECT_EQ(error, c.error);
    // The credentials are asked for only once the server is trusted.
    EXPECT_EQ(client.prompt.questions.size(), error.empty() ? 1u : 0u);
    if (c.hasVerifier) {
      // Every call passed type 5, and the last one passed the server's public key in wire form.
      EXPECT_EQ(client.verifier.types, std::vector<int>(client.verifier.keys.size(), 5));
      EXPECT_EQ(client.verifier.keys.back(), secrig::serverIdentity(0, kKeyBits)->publicWire());
    }
  }
}

TEST(CSecurityRA2RevTest, VerdictFromInsideTheCallbackEndsTheSameCall) {
  const struct {
    const char* name;
    const char* expected;
    const char* error;
    char serverVerdict;
  } cases[] = {
      {"accepted", kPassphrase, "", 'C'},
      {"rejected", "another-phrase", "Authentication failure", 'F'},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ClientPlan plan;
    plan.expectedPassphrase = c.expected;
    // In the rejected case the check expects a different phrase, so it refuses the server's; the
    // server records 'F' and the client fails.
    const LiveRun live = runLive(13, plan);
    EXPECT_EQ(live.clientError, c.error);
    EXPECT_TRUE(live.serverVerdictRead);
    EXPECT_TRUE(live.record.passphraseRequested);
    EXPECT_EQ(live.record.verdict, c.serverVerdict);

    const Replay r = replay(13, live.transcript, {live.transcript.size()}, plan);
    // The replay reaches done only when the verdict was 'C', while the passphrase is handed to the
    // check once either way.
    EXPECT_EQ(r.done, c.serverVerdict == 'C');
    EXPECT_EQ(r.error, c.error);
    EXPECT_EQ(r.passphrases, std::vector<std::string>{kPassphrase});
  }
}

TEST(CSecurityRA2RevTest, NoPassphraseRequiredSendsOnlyTheVerdict) {
  ClientPlan plan;
  plan.passphraseRequired = false;
  const LiveRun live = runLive(14, plan);
  ASSERT_EQ(live.clientError, "");
  EXPECT_FALSE(live.record.passphraseRequested);
  EXPECT_EQ(live.record.verdict, 'C');
  const Replay r = replay(14, live.transcript, {live.transcript.size()}, plan);
  EXPECT_TRUE(r.done);
  EXPECT_TRUE(r.passphrases.empty());
  // With no passphrase asked for, the client sends its key hash and one 1-byte verdict; type 14 is
  // even, so the result comes plain.
  EXPECT_EQ(sealedPayloads(r.client), (std::vector<size_t>{20, 1}));
  EXPECT_FALSE(r.resultSealed);
  EXPECT_EQ(r.result, 0);
}

TEST(CSecurityRA2RevTest, NoCallbackRefusesTheServer) {
  ClientPlan plan;
  plan.hasCallback = false;
  // Without a callback the client sends 'F', and the server never asks for the passphrase.
  const LiveRun live = runLive(13, plan);
  EXPECT_EQ(live.clientError, "Authentication failure");
  EXPECT_FALSE(live.record.passphraseRequested);
  EXPECT_EQ(live.record.verdict, 'F');
  const Replay r = replay(13, live.transcript, {live.transcript.size()}, plan);
  EXPECT_EQ(r.error, "Authentication failure");
  EXPECT_EQ(sealedPayloads(r.client), (std::vector<size_t>{20, 1}));
}

TEST(CSecurityRA2RevTest, LateVerdictsAndCancelledValidation) {
  ClientPlan plan;
  plan.check = CheckMode::kLater;
  const LiveRun live = runLive(14, plan);
  ASSERT_EQ(live.clientError, "");
  EXPECT_EQ(live.lateAnswers, 1);
  EXPECT_EQ(live.record.verdict, 'C');

  {
    support::FakeRandom random;
    support::ScriptedInStream in;
    rdr::MemOutStream out;
    Client client(14, plan);
    client.conn.setStreams(&in, &out);
    in.arrive(live.transcript);
    // Both calls stop at the pending check, and the passphrase is handed over once, not once per
    // call.
    EXPECT_FALSE(client.attempt());
    EXPECT_FALSE(client.attempt());
    EXPECT_EQ(client.check.seen, std::vector<std::string>{kPassphrase});
    // Still sealed while the verdict is pending; plain after the 'C'.
    EXPECT_NE(client.conn.getInStream(), &in);
    // decide sends 'C', and from then on the connection reads plain, so the result is taken
    // straight from `in`.
    ASSERT_TRUE(client.check.decide());
    EXPECT_EQ(client.conn.getInStream(), &in);
    EXPECT_TRUE(client.attempt());
    EXPECT_EQ(in.readU32(), 0u);
  }
  {
    // A late rejection: 'F', then every later call fails too.
    ClientPlan reject = plan;
    reject.expectedPassphrase = "another-phrase";
    support::FakeRandom random;
    support::ScriptedInStream in;
    rdr::MemOutStream out;
    Client client(14, reject);
    client.conn.setStreams(&in, &out);
    in.arrive(live.transcript);
    EXPECT_FALSE(client.attempt());
    const int64_t before = out.length();
    // The rejection writes one sealed 1-byte verdict, 2 + 1 + 16 = 19 bytes, and throws; the
    // object then stays failed for later calls.
    EXPECT_THROW(client.check.decide(), rfb::AuthFailureException);
    EXPECT_EQ(out.length(), before + 2 + 1 + 16);
    EXPECT_THROW(client.attempt(), rfb::AuthFailureException);
  }
  {
    ClientPlan cancel;
    cancel.check = CheckMode::kCancel;
    support::FakeRandom random;
    support::ScriptedInStream in;
    rdr::MemOutStream out;
    Client client(14, cancel);
    client.conn.setStreams(&in, &out);
    in.arrive(live.transcript);
    // A cancelled check throws from the same call that asked for it.
    EXPECT_THROW(client.attempt(), rfb::AuthCancelledException);
  }
}

// The server's passphrase as the client is given it: an empty one is
// handed on as empty text; one holding a NUL would reach the application cut
// short, so it is refused ('F') without being handed on.
TEST(CSecurityRA2RevTest, PassphrasesAtTheEdgesOfText) {
  const struct {
    const char* name;
    std::string serverPassphrase;
    std::string expected;  // what the check accepts
    std::vector<std::string> seen;
    const char* clientError;
    char verdict;
  } cases[] = {
      {"empty", "", "", {""}, "", 'C'},
      {"NUL inside", std::string("ab\0cd", 5), "ab", {}, "Authentication failure", 'F'},
      {"NUL first", std::string("\0tail", 5), "", {}, "Authentication failure", 'F'},
      {"NUL last", std::string("ab\0", 3), "ab", {}, "Authentication failure", 'F'},
  };
  // Each case runs its own server thread on a fresh socket pair, and the server keeps its default
  // nonce because nothing is replayed here.
  secrig::clientKeyForm(kKeyBits);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    fcntl(fds[0], F_SETFL, fcntl(fds[0], F_GETFL) | O_NONBLOCK);
    std::string serverError;
    char verdict = 0;
    std::thread server([&] {
      rfbserver::FdTransport transport(fds[1], false);
      try {
        rfbserver::Ra2Options options;
        options.identity = secrig::serverIdentity(0, kKeyBits);
        options.passphrase = rfbserver::Secret(c.serverPassphrase);
        rfbserver::Ra2Handshake handshake(13, options, &transport, &transport, &transport);
        handshake.run();
        handshake.runPassphrase();
        verdict = handshake.record().verdict;
      } catch (const std::exception& e) {
        serverError = e.what();
      }
    });
    ClientPlan plan;
    plan.expectedPassphrase = c.expected;
    std::vector<std::string> seen;
    std::string clientError;
    {
      support::SocketInStream in(fds[0]);
      support::SocketOutStream out(fds[0]);
      Client client(13, plan);
      client.conn.setStreams(&in, &out);
      try {
        while (!client.attempt()) support::waitReadable(fds[0], 20);
      } catch (plat::Exception& e) {
        clientError = e.what();
      }
      // seen is copied out before the Client is destroyed at the end of this block.
      seen = client.check.seen;
    }
    // The server thread is joined before the sockets are closed because it still uses fds[1].
    server.join();
    close(fds[0]);
    close(fds[1]);
    EXPECT_EQ(clientError, c.clientError);
    EXPECT_EQ(serverError, "");
    EXPECT_EQ(verdict, c.verdict);
    EXPECT_EQ(seen, c.seen);
  }
}

TEST(CSecurityRA2RevDeathTest, VerdictOutsideThePendingStateStopsTheModule) {
  secrig::StoredKeyGetter keys(secrig::clientKeyForm(kKeyBits));
  qov::CSecurityRA2Rev rev(13, nullptr, keys);
  secrig::BareConnection conn;
  // A fresh object has received nothing, so it is not waiting on a validation; handing it a result
  // fails the state assertion and ends the process.
  EXPECT_DEATH(rev.passphraseValidationResult(&conn, true),
               "Assertion 'PassphraseValidationPending == state' failed at .*CSecurityRA2Rev");
}

}  // namespace
