// The three simple security types driven by hand over scripted streams: no
// authentication, the password challenge and the user-name-and-password
// exchange. Each must give the same answer however the server's bytes
// arrive, ask the verifier and the prompt exactly as promised, refuse the
// server when the verifier is missing or does not accept at once, and
// write the reply as soon as the answer comes, now or later.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "SecurityRig.h"
#include "crypto/DesKeySchedule.h"
#include "qov/CSecurityNone.h"
#include "qov/CSecurityQovAuth.h"
#include "qov/CSecurityUserPasswd.h"
#include "rdr/MemOutStream.h"
#include "rfb/Exceptions.h"
#include "rfb/protocol/SecurityExceptions.h"
#include "rfbserver/PasswordChallenge.h"
#include "support/rdr/ScriptedInStream.h"
#include "support/rdr/Splits.h"

namespace {

using secrig::Bytes;
using secrig::ScriptedPrompt;
using secrig::ScriptedVerifier;
using Mode = ScriptedPrompt::Mode;

// Reads two hex digits at a time. A trailing odd digit is dropped, and std::stoi throws on a
// non-hex pair.
Bytes fromHex(const std::string& hex) {
  Bytes out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    out.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return out;
}

Bytes challengeBytes() {
  Bytes c(16);
  // The fixed challenge is the bytes 0 to 15, one DES block per half.
  for (int i = 0; i < 16; i++) c[i] = static_cast<uint8_t>(i);
  return c;
}

Bytes written(const rdr::MemOutStream& out) {
  return Bytes(out.data(), out.data() + out.length());
}

// A connection over a scripted input and a recording output.
struct Bench {
  // The members are built in order in, out, conn, so both streams exist before setStreams. The
  // connection is destroyed before the streams it points at.
  Bench() { conn.setStreams(&in, &out); }
  support::ScriptedInStream in;
  rdr::MemOutStream out;
  secrig::BareConnection conn;
};

// processMsg, with "no input yet" counted as not done.
bool attempt(rfb::CSecurity& security, rfb::CConnection& conn) {
  try {
    return security.processMsg(&conn);
  } catch (rdr::BlockException&) {
    return false;
  }
}

// --- No authentication ---

struct NoneCase {
  const char* name;
  bool hasVerifier;
  int answer;
  bool accepted;
};

TEST(CSecurityNoneTest, RefusedUnlessTheVerifierAcceptsTheEmptyIdentityAtOnce) {
  // Only an immediate kAccepted passes. kPending is treated as a refusal, just like a rejection or
  // a missing verifier.
  const NoneCase cases[] = {
      {"accepted", true, rfb::IdentityVerifier::kAccepted, true},
      {"no verifier", false, 0, false},
      {"pending", true, rfb::IdentityVerifier::kPending, false},
      {"rejected", true, 1, false},
  };
  for (const NoneCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case uses a fresh bench and verifier, so the recorded questions belong to that case
    // alone.
    Bench bench;
    ScriptedVerifier verifier({c.answer});
    if (c.hasVerifier) bench.conn.verifier = &verifier;
    qov::CSecurityNone none;
    if (c.accepted) {
      EXPECT_TRUE(none.processMsg(&bench.conn));
    } else {
      try {
        none.processMsg(&bench.conn);
        ADD_FAILURE() << "the server was accepted";
      } catch (rfb::IdentityVerificationFailedException& e) {
        EXPECT_STREQ(e.what(), "Identity verification failed");
      }
    }
    // No authentication must neither read the server nor write a reply, whatever the verdict.
    EXPECT_EQ(bench.out.length(), 0);
    EXPECT_EQ(bench.in.fills(), 0);
    if (c.hasVerifier) {
      EXPECT_EQ(verifier.types, std::vector<int>{1});
      // The verifier is asked with security type 1 and a zero-length key.
      EXPECT_EQ(verifier.keys, std::vector<Bytes>{Bytes()});
    }
  }
}

// --- Password challenge ---

TEST(DesKeyScheduleTest, ChallengeResponsesMatchFixedVectors) {
  const struct {
    const char* password;
    const char* response;
  } cases[] = {
      {"password", "b8fd0e4f3ef7d9a47130bc2e197f04e2"},
      {"passwordXY", "b8fd0e4f3ef7d9a47130bc2e197f04e2"},  // cut to 8 bytes
      {"", "491e890de9ace932838a49792f2213f3"},            // the all-zero key
      {"\x80", "491e890de9ace932838a49792f2213f3"},        // bit 7 is dropped
      {"a", "449407fb6f71bd517aca76866568a4e2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.password);
    uint8_t key[8] = {};
    // Copies at most 8 bytes and stops at the terminating NUL. This is why "passwordXY" gives the
    // same response as "password".
    for (size_t i = 0; i < 8 && c.password[i]; i++) key[i] = static_cast<uint8_t>(c.password[i]);
    crypto::DesKeySchedule schedule;
    crypto::desSetKeyMirrored(key, schedule);
    Bytes block = challengeBytes();
    // The 16-byte challenge is encrypted as two independent 8-byte blocks with the same schedule.
    crypto::desEncryptBlock(schedule, block.data(), block.data(), true);
    crypto::desEncryptBlock(schedule, block.data() + 8, block.data() + 8, true);
    EXPECT_EQ(block, fromHex(c.response));
    // Passing false decrypts. Undoing both halves must restore the challenge, which checks that
    // the schedule works in both directions.
    crypto::desEncryptBlock(schedule, block.data(), block.data(), false);
    crypto::desEncryptBlock(schedule, block.data() + 8, block.data() + 8, false);
    EXPECT_EQ(block, challengeBytes());
  }
}

TEST(DesKeyScheduleTest, OnlyBitZeroSetBecomesOnlyBitSeven) {
  // The key byte 0x01 is used as 0x80: the same response as a key made of
  // 0x80 unmirrored, computed by the test server's own DES code.
  const rfbserver::Challenge challenge = [] {
    rfbserver::Challenge c{};
    // Uses i·17, so the bytes run 0x00, 0x11, … 0xFF and every byte has high and low bits set,
    // unlike challengeBytes().
    for (int i = 0; i < 16; i++) c[i] = static_cast<uint8_t>(i * 17);
    return c;
  }();
  for (const char* password : {"\x01", "\x01\x02\x40\x7f", "Correct-Horse-7", "\x7f\x7f\x7f\x7f"}) {
    SCOPED_TRACE(password);
    uint8_t key[8] = {};
    for (size_t i = 0; i < 8 && password[i]; i++) key[i] = static_cast<uint8_t>(password[i]);
    crypto::DesKeySchedule schedule;
    crypto::desSetKeyMirrored(key, schedule);
    Bytes block(challenge.begin(), challenge.end());
    crypto::desEncryptBlock(schedule, block.data(), block.data(), true);
    crypto::desEncryptBlock(schedule, block.data() + 8, block.data() + 8, true);
    // The expected value comes from the test server's separate implementation, not from a stored
    // vector.
    const rfbserver::Challenge expected = rfbserver::PasswordChallenge::expectedResponse(
        challenge, rfbserver::Secret(std::string(password)));
    EXPECT_EQ(block, Bytes(expected.begin(), expected.end()));
  }
}

struct ChallengeRun {
  bool done = false;
  std::string error;
  Bytes reply;
  std::vector<std::string> questions;
  // Used to compare each split's run with the others. All four fields must match, including the
  // error text.
  bool operator==(const ChallengeRun& o) const {
    return done == o.done && error == o.error && reply == o.reply && questions == o.questions;
  }
};

// Lets gtest print a ChallengeRun readably when runs differ.
void PrintTo(const ChallengeRun& r, std::ostream* os) {
  *os << "done " << r.done << " error '" << r.error << "' reply " << r.reply.size() << " bytes, "
      << r.questions.size() << " questions";
}

TEST(CSecurityQovAuthTest, AnswersTheChallengeHoweverItArrives) {
  const Bytes challenge = challengeBytes();
  auto run = [&](const support::Plan& plan) {
    // Everything is rebuilt per run, so no split inherits state from another.
    Bench bench;
    ScriptedVerifier verifier;
    bench.conn.verifier = &verifier;
    ScriptedPrompt prompt(Mode::kAtOnce, "ignored", "password");
    qov::CSecurityQovAuth auth(2, &prompt);
    ChallengeRun r;
    try {
      r.done = support::feedInChunks(bench.in, challenge, plan,
                                     [&](rdr::InStream&) { return auth.processMsg(&bench.conn); });
    } catch (plat::Exception& e) {
      r.error = e.what();
    }
    r.reply = written(bench.out);
    r.questions = prompt.questions;
    // Every run, however it is split, asks the verifier exactly once with type 2.
    EXPECT_EQ(verifier.types, std::vector<int>{2});
    return r;
  };
  // One chunk holding all 16 bytes is the reference run.
  const support::Plan whole = {challenge.size()};
  const ChallengeRun first = run(whole);
  EXPECT_TRUE(first.done);
  EXPECT_EQ(first.error, "");
  EXPECT_EQ(first.reply, fromHex("b8fd0e4f3ef7d9a47130bc2e197f04e2"));
  EXPECT_EQ(first.questions, std::vector<std::string>{"password"});
  // Each split from everySplit goes through the same run lambda.
  support::expectSameForEverySplit(support::everySplit(challenge.size()), run);
}

TEST(CSecurityQovAuthTest, RefusedBeforeThePasswordIsAskedUnlessTheVerifierAcceptsAtOnce) {
  const struct {
    const char* name;
    bool hasVerifier;
    int answer;
  } cases[] = {
      {"no verifier", false, 0},
      {"pending", true, rfb::IdentityVerifier::kPending},
      {"rejected", true, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Bench bench;
    // The verifier is consulted before the prompt. Its refusal must stop the exchange before any
    // question is asked.
    ScriptedVerifier verifier({c.answer});
    if (c.hasVerifier) bench.conn.verifier = &verifier;
    // kAtOnce would record a question if one were asked, so an empty questions list proves none
    // was.
    ScriptedPrompt prompt(Mode::kAtOnce, "", "password");
    qov::CSecurityQovAuth auth(2, &prompt);
    bench.in.arrive(challengeBytes());
    try {
      auth.processMsg(&bench.conn);
      ADD_FAILURE() << "the server was accepted";
    } catch (plat::Exception& e) {
      EXPECT_STREQ(e.what(), "Server signature mismatch");
    }
    EXPECT_TRUE(prompt.questions.empty());
    EXPECT_EQ(bench.out.length(), 0);
  }
}

TEST(CSecurityQovAuthTest, LateAnswerIsWrittenWhenItComes) {
  Bench bench;
  ScriptedVerifier verifier;
  bench.conn.verifier = &verifier;
  ScriptedPrompt prompt(Mode::kLater, "", "password");
  qov::CSecurityQovAuth auth(2, &prompt);
  // Nothing yet: no question, no reply.
  EXPECT_FALSE(attempt(auth, bench.conn));
  EXPECT_TRUE(prompt.questions.empty());
  bench.in.arrive(challengeBytes());
  EXPECT_FALSE(auth.processMsg(&bench.conn));
  // A second call while waiting does not ask again, leaving exactly one question.
  EXPECT_FALSE(auth.processMsg(&bench.conn));
  EXPECT_EQ(prompt.questions.size(), 1u);
  EXPECT_EQ(bench.out.length(), 0);
  // The reply is written from inside the answer callback, before processMsg runs again.
  ASSERT_TRUE(prompt.answer());
  EXPECT_EQ(written(bench.out), fromHex("b8fd0e4f3ef7d9a47130bc2e197f04e2"));
  // Only after the reply was written does processMsg report done.
  EXPECT_TRUE(auth.processMsg(&bench.conn));
  // A second answer is ignored.
  auth.userPasswdReady(nullptr, "other");
  EXPECT_EQ(bench.out.length(), 16);
}

TEST(CSecurityQovAuthTest, CancelledPromptPassesThroughAndNothingIsSent) {
  Bench bench;
  ScriptedVerifier verifier;
  bench.conn.verifier = &verifier;
  ScriptedPrompt prompt(Mode::kCancel, "", "password");
  qov::CSecurityQovAuth auth(2, &prompt);
  bench.in.arrive(challengeBytes());
  EXPECT_THROW(auth.processMsg(&bench.conn), rfb::AuthCancelledException);
  // After the cancel, processMsg neither throws again nor reports done.
  EXPECT_FALSE(auth.processMsg(&bench.conn));
  EXPECT_EQ(bench.out.length(), 0);
}

TEST(CSecurityQovAuthTest, NoPromptIsACancelledPrompt) {
  Bench bench;
  ScriptedVerifier verifier;
  bench.conn.verifier = &verifier;
  qov::CSecurityQovAuth auth(2, nullptr);
  bench.in.arrive(challengeBytes());
  // A null prompt gives the same exception as a cancelling prompt.
  EXPECT_THROW(auth.processMsg(&bench.conn), rfb::AuthCancelledException);
  EXPECT_EQ(bench.out.length(), 0);
}

TEST(CSecurityQovAuthTest, NullPasswordIsTheEmptyPassword) {
  Bench bench;
  ScriptedVerifier verifier;
  bench.conn.verifier = &verifier;
  ScriptedPrompt prompt(Mode::kAtOnce, "", "");
  prompt.answerNull = true;
  qov::CSecurityQovAuth auth(2, &prompt);
  bench.in.arrive(challengeBytes());
  EXPECT_TRUE(auth.processMsg(&bench.conn));
  // A null password gives the same reply as the empty password in the DES vectors above.
  EXPECT_EQ(written(bench.out), fromHex("491e890de9ace932838a49792f2213f3"));
}

TEST(CSecurityQovAuthTest, AnswerBeforeTheQuestionIsIgnoredAndTypeIsAlwaysTwo) {
  Bench bench;
  // Constructed with 7, yet getType() must still report 2. The bench's connection is never
  // attached here.
  qov::CSecurityQovAuth auth(7, nullptr);
  // No challenge has been read, so an early answer has nothing to reply to and is dropped.
  auth.userPasswdReady(nullptr, "password");
  EXPECT_EQ(bench.out.length(), 0);
  EXPECT_EQ(auth.getType(), 2);
}

// --- User name and password ---

struct FieldsCase {
  const char* name;
  uint8_t request;
  const char* question;  // null: nothing asked
  Bytes reply;
};

Bytes field(const std::string& text) {
  // A one-byte length followed by the text. Callers keep text within 255 bytes, because a longer
  // length would not fit the byte.
  Bytes out(1 + text.size());
  out[0] = static_cast<uint8_t>(text.size());
  std::copy(text.begin(), text.end(), out.begin() + 1);
  return out;
}

Bytes concat(const Bytes& a, const Bytes& b) {
  Bytes out = a;
  out.insert(out.end(), b.begin(), b.end());
  return out;
}

TEST(CSecurityUserPasswdTest, RepliesWithWhatTheRequestAsksFor) {
  // Request 0 asks nothing and sends nothing. 2 and 3 send an empty field for the item not asked.
  // Any other value, such as 4 or 255, is treated like 1.
  const FieldsCase cases[] = {
      {"nothing", 0, nullptr, {}},
      {"both", 1, "user+password", concat(field("alice"), field("s3cret"))},
      {"password only", 2, "password", concat(field(""), field("s3cret"))},
      {"user only", 3, "user", concat(field("alice"), field(""))},
      {"unknown value means both", 4, "user+password", concat(field("alice"), field("s3cret"))},
      {"255 means both", 255, "user+password", concat(field("alice"), field("s3cret"))},
  };
  for (const FieldsCase& c : cases) {
    SCOPED_TRACE(c.name);
    Bench bench;
    ScriptedPrompt prompt(Mode::kAtOnce, "alice", "s3cret");
    qov::CSecurityUserPasswd up(5, &prompt);
    // Before the request byte arrives, the first attempt is not done.
    EXPECT_FALSE(attempt(up, bench.conn));
    // The trailing 0xEE shows whether more than the request byte is consumed.
    bench.in.arrive(Bytes{c.request, 0xEE});
    EXPECT_TRUE(up.processMsg(&bench.conn));
    // A second call after completion reports done again, without reading or writing more.
    EXPECT_TRUE(up.processMsg(&bench.conn));
    EXPECT_EQ(written(bench.out), c.reply);
    if (c.question)
      EXPECT_EQ(prompt.questions, std::vector<std::string>{c.question});
    else
      EXPECT_TRUE(prompt.questions.empty());
    // Only the request byte was taken.
    EXPECT_EQ(bench.in.readU8(), 0xEE);
  }
}

TEST(CSecurityUserPasswdTest, LongItemsAreCutAndNullItemsAreEmpty) {
  {
    Bench bench;
    // 300 and 256 bytes both exceed one length byte, so each is cut to its first 255.
    const std::string user(300, 'u'), password(256, 'p');
    ScriptedPrompt prompt(Mode::kAtOnce, user, password);
    qov::CSecurityUserPasswd up(5, &prompt);
    bench.in.arrive(Bytes{1});
    EXPECT_TRUE(up.processMsg(&bench.conn));
    EXPECT_EQ(written(bench.out),
              concat(field(user.substr(0, 255)), field(password.substr(0, 255))));
  }
  {
    Bench bench;
    ScriptedPrompt prompt(Mode::kAtOnce, "alice", "s3cret");
    // Null items become zero-length fields, giving just two zero length bytes.
    prompt.answerNull = true;
    qov::CSecurityUserPasswd up(5, &prompt);
    bench.in.arrive(Bytes{1});
    EXPECT_TRUE(up.processMsg(&bench.conn));
    EXPECT_EQ(written(bench.out), (Bytes{0, 0}));
  }
}

TEST(CSecurityUserPasswdTest, LateAnswerAndCancel) {
  {
    Bench bench;
    ScriptedPrompt prompt(Mode::kLater, "alice", "s3cret");
    qov::CSecurityUserPasswd up(5, &prompt);
    // Request 2 asks for the password only, so the user field in the late reply is empty.
    bench.in.arrive(Bytes{2});
    EXPECT_FALSE(up.processMsg(&bench.conn));
    EXPECT_FALSE(up.processMsg(&bench.conn));
    EXPECT_EQ(prompt.questions.size(), 1u);
    EXPECT_EQ(bench.out.length(), 0);
    ASSERT_TRUE(prompt.answer());
    EXPECT_EQ(written(bench.out), concat(field(""), field("s3cret")));
    EXPECT_TRUE(up.processMsg(&bench.conn));
  }
  {
    Bench bench;
    ScriptedPrompt prompt(Mode::kCancel, "alice", "s3cret");
    qov::CSecurityUserPasswd up(5, &prompt);
    bench.in.arrive(Bytes{1});
    EXPECT_THROW(up.processMsg(&bench.conn), rfb::AuthCancelledException);
    EXPECT_FALSE(up.processMsg(&bench.conn));
    // The cancel did not end the wait, so a later answer is still written straight away.
    up.userPasswdReady("late", "late");  // still awaited: written now
    EXPECT_EQ(written(bench.out), concat(field("late"), field("late")));
  }
  {
    Bench bench;
    // With no prompt, the exchange is cancelled as soon as the request byte is read, and nothing
    // is written.
    qov::CSecurityUserPasswd up(5, nullptr);
    bench.in.arrive(Bytes{1});
    EXPECT_THROW(up.processMsg(&bench.conn), rfb::AuthCancelledException);
    EXPECT_EQ(bench.out.length(), 0);
  }
}

}  // namespace
