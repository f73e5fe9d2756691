// The extension mechanism: announcements depending on the connection's
// state and dialect, the peer's enables replayed to late additions, one
// extension per name, removal with and without notice, routing of
// extension messages and Sync replies, and the two extensions every
// connection has ("RelPtrCtrl", "DesktopName").
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ClientWire.h"
#include "ConnectionRig.h"
#include "rdr/MemInStream.h"
#include "rfb/protocol/DesktopNameExtension.h"
#include "rfb/protocol/Extension.h"
#include "rfb/protocol/ExtensionMgr.h"
#include "rfb/protocol/RelPtrCtrlExtension.h"
#include "support/plat/CapturingLogger.h"

namespace {

using clientwire::Bytes;
using clientwire::cat;
using connrig::extensionState4;
using connrig::Rig;
using connrig::version;

// Notes every call in a shared log, prefixed with its name.
class RecordingExtension : public rfb::Extension {
 public:
  RecordingExtension(const char* name, std::vector<std::string>* log) : name_(name), log_(log) {}

  const char* getName() override { return name_; }
  // Reads one byte; answers false while `notYet` is above zero.
  bool handleMessage(rdr::InStream* is, rfb::CConnection*) override {
    const int v = is->readU8();
    note("message " + std::to_string(v));
    if (notYet > 0) {
      --notYet;
      return false;
    }
    return true;
  }
  void poll(rfb::CConnection*) override { note("poll"); }
  void syncReply(rfb::CConnection*, uint32_t id) override { note("sync " + std::to_string(id)); }
  void attached(rfb::CConnection*) override { note("attached"); }
  void detached(rfb::CConnection*) override { note("detached"); }
  void peerEnabled(rfb::CConnection*, const char* name) override {
    note(std::string("peerEnabled ") + name);
  }
  void peerDisabled(rfb::CConnection*, const char* name) override {
    note(std::string("peerDisabled ") + name);
  }

  int notYet = 0;

 private:
  void note(const std::string& what) { log_->push_back(std::string(name_) + " " + what); }
  const char* const name_;
  std::vector<std::string>* const log_;
};

// The server's side of a 4.1 (or 3.8) handshake with None, up to the
// security result; the connection is then in Initialisation with a writer.
Bytes handshakeTo(int major, int minor) {
  Bytes b = cat({version(major, minor), {1, 1}});
  clientwire::u32(b, 0);
  return b;
}

Bytes announcements4() {
  return cat({extensionState4("RelPtrCtrl", true), extensionState4("DesktopName", true)});
}

TEST(ExtensionTest, EveryConnectionHasRelPtrCtrlAndDesktopName) {
  Rig rig;
  const std::vector<rfb::Extension*>& all = rig.conn.getExtensionMgr().extensions();
  ASSERT_EQ(all.size(), 2u);
  EXPECT_STREQ(all[0]->getName(), "RelPtrCtrl");
  EXPECT_STREQ(all[1]->getName(), "DesktopName");
  EXPECT_EQ(all[0], rfb::RelPtrCtrlExtension::instance());
  EXPECT_EQ(all[1], rfb::DesktopNameExtension::instance());
}

// Before the security result nothing is announced; after it, one extension
// state per extension in order of addition, before ClientInit. A 3.x
// connection announces nothing.
TEST(ExtensionTest, AnnouncedAfterTheSecurityResultBeforeClientInit) {
  std::vector<std::string> log;
  RecordingExtension ext("Test", &log);
  Rig rig;
  rig.conn.initialiseProtocol();
  rig.conn.getExtensionMgr().addExtension(&ext);
  EXPECT_EQ(rig.out.length(), 0);
  EXPECT_EQ(log, (std::vector<std::string>{"Test attached"}));

  rig.feed(handshakeTo(4, 1));
  ASSERT_EQ(rig.error, "");
  EXPECT_EQ(rig.conn.getState(), rfb::CConnection::Initialisation);
  EXPECT_EQ(rig.out.bytes(), cat({version(4, 1),
                                  {1},
                                  announcements4(),
                                  extensionState4("Test", true),
                                  connrig::clientInit4(false)}));
  rig.conn.getExtensionMgr().removeExtension(&ext, false);

  Rig rig3;
  rig3.conn.initialiseProtocol();
  rig3.conn.getExtensionMgr().addExtension(&ext);
  rig3.feed(handshakeTo(3, 8));
  ASSERT_EQ(rig3.error, "");
  EXPECT_EQ(rig3.out.bytes(), cat({version(3, 8), {1}, {0}}));
  rig3.conn.getExtensionMgr().removeExtension(&ext, false);
}

// Added while the connection has a writer: announced at once, then told
// every name the server enabled earlier, in the set's (byte) order.
TEST(ExtensionTest, LateAdditionIsAnnouncedAndLearnsPeerEnables) {
  std::vector<std::string> log;
  RecordingExtension ext("Late", &log);
  Rig rig;
  rig.conn.initialiseProtocol();
  rig.feed(handshakeTo(4, 1));
  ASSERT_EQ(rig.error, "");
  rig.conn.peerExtensionState("RelPtr", true);
  rig.conn.peerExtensionState("Beta", true);
  rig.out.take();

  rig.conn.getExtensionMgr().addExtension(&ext);
  EXPECT_EQ(rig.out.bytes(), extensionState4("Late", true));
  EXPECT_TRUE(rig.out.allFlushed());
  EXPECT_EQ(log, (std::vector<std::string>{"Late attached", "Late peerEnabled Beta",
                                           "Late peerEnabled RelPtr"}));
  rig.conn.getExtensionMgr().removeExtension(&ext, false);
}

TEST(ExtensionTest, SecondExtensionOfTheSameNameIsIgnored) {
  std::vector<std::string> log;
  RecordingExtension first("Same", &log), second("Same", &log);
  Rig rig;
  rfb::ExtensionMgr& mgr = rig.conn.getExtensionMgr();
  mgr.addExtension(&first);
  mgr.addExtension(&second);
  EXPECT_EQ(mgr.findExtension("Same"), &first);
  EXPECT_EQ(mgr.extensions().size(), 3u);
  EXPECT_EQ(log, (std::vector<std::string>{"Same attached"}));
  EXPECT_EQ(mgr.findExtension("Other"), nullptr);
  EXPECT_EQ(mgr.findExtension(nullptr), nullptr);
  mgr.removeExtension(&first, false);
}

TEST(ExtensionTest, RemovalWithAndWithoutNotice) {
  std::vector<std::string> log;
  RecordingExtension quiet("Quiet", &log), loud("Loud", &log), stranger("Stranger", &log);
  Rig rig;
  rig.conn.initialiseProtocol();
  rig.feed(handshakeTo(4, 1));
  rfb::ExtensionMgr& mgr = rig.conn.getExtensionMgr();
  mgr.addExtension(&quiet);
  mgr.addExtension(&loud);
  rig.out.take();
  log.clear();

  mgr.removeExtension(&quiet, false);
  EXPECT_EQ(rig.out.length(), 0);
  mgr.removeExtension(&loud, true);
  EXPECT_EQ(rig.out.bytes(), extensionState4("Loud", false));
  mgr.removeExtension(&stranger, true);
  mgr.removeExtension(&loud, true);
  EXPECT_EQ(rig.out.bytes(), extensionState4("Loud", false));
  EXPECT_EQ(log, (std::vector<std::string>{"Quiet detached", "Loud detached"}));
  EXPECT_EQ(mgr.extensions().size(), 2u);
}

TEST(ExtensionTest, RemoveAllGoesFromLastToFirst) {
  std::vector<std::string> log;
  RecordingExtension a("A", &log), b("B", &log), c("C", &log);
  Rig rig;
  rig.conn.initialiseProtocol();
  rig.feed(handshakeTo(4, 1));
  rfb::ExtensionMgr& mgr = rig.conn.getExtensionMgr();
  for (RecordingExtension* e : {&a, &b, &c}) mgr.addExtension(e);
  rig.out.take();
  log.clear();

  mgr.removeAllExtensions(true);
  EXPECT_EQ(log, (std::vector<std::string>{"C detached", "B detached", "A detached"}));
  EXPECT_EQ(
      rig.out.bytes(),
      cat({extensionState4("C", false), extensionState4("B", false), extensionState4("A", false),
           extensionState4("DesktopName", false), extensionState4("RelPtrCtrl", false)}));
  EXPECT_TRUE(mgr.extensions().empty());
}

// The server's enables are recorded in the parameters and heard by every
// extension, whatever the name.
TEST(ExtensionTest, PeerStateIsRecordedAndHeardByEveryExtension) {
  std::vector<std::string> log;
  RecordingExtension a("A", &log), b("B", &log);
  Rig rig;
  rig.conn.getExtensionMgr().addExtension(&a);
  rig.conn.getExtensionMgr().addExtension(&b);
  log.clear();

  rig.conn.peerExtensionState("RelPtr", true);
  rig.conn.peerExtensionState("RelPtr", true);
  EXPECT_EQ(rig.conn.cp.peerEnabledExtensions, (std::set<std::string>{"RelPtr"}));
  rig.conn.peerExtensionState("RelPtr", false);
  rig.conn.peerExtensionState("Never", false);
  EXPECT_TRUE(rig.conn.cp.peerEnabledExtensions.empty());
  EXPECT_EQ(log, (std::vector<std::string>{"A peerEnabled RelPtr", "B peerEnabled RelPtr",
                                           "A peerEnabled RelPtr", "B peerEnabled RelPtr",
                                           "A peerDisabled RelPtr", "B peerDisabled RelPtr",
                                           "A peerDisabled Never", "B peerDisabled Never"}));
  rig.conn.getExtensionMgr().removeAllExtensions(false);
}

// Every distinct name the server enables is kept: a server naming ever new
// extensions is stopped at the bound instead of growing the set without
// end. Names already kept, disabling and re-enabling stay free.
TEST(ExtensionTest, PeerEnabledNamesAreBounded) {
  const size_t limit = rfb::CConnection::kMaxPeerExtensions;
  Bytes server = handshakeTo(4, 1);
  for (size_t i = 0; i < limit; ++i)
    server = cat({server, extensionState4("E" + std::to_string(i), true)});
  server = cat({server, extensionState4("E0", true), extensionState4("E1", false),
                extensionState4("Again", true)});
  Rig rig;
  rig.conn.initialiseProtocol();
  rig.feed(server);
  EXPECT_EQ(rig.error, "");
  EXPECT_EQ(rig.conn.cp.peerEnabledExtensions.size(), limit);
  EXPECT_EQ(rig.conn.cp.peerEnabledExtensions.count("Again"), 1u);

  rig.feed(extensionState4("OneTooMany", true));
  EXPECT_EQ(rig.error.rfind("ProtocolError: ", 0), 0u) << rig.error;
  EXPECT_EQ(rig.conn.cp.peerEnabledExtensions.size(), limit);
  EXPECT_EQ(rig.conn.cp.peerEnabledExtensions.count("OneTooMany"), 0u);
}

TEST(ExtensionTest, MessagesAreRoutedByName) {
  std::vector<std::string> log;
  RecordingExtension ext("Mine", &log);
  Rig rig;
  rig.conn.getExtensionMgr().addExtension(&ext);
  log.clear();
  const uint8_t payload[] = {7};

  rdr::MemInStream in1(payload, 1);
  ext.notYet = 2;
  EXPECT_FALSE(rig.conn.extensionMessage("Mine", &in1));
  rdr::MemInStream in2(payload, 1);
  EXPECT_FALSE(rig.conn.extensionMessage("Mine", &in2));
  rdr::MemInStream in3(payload, 1);
  EXPECT_TRUE(rig.conn.extensionMessage("Mine", &in3));
  EXPECT_EQ(log, (std::vector<std::string>{"Mine message 7", "Mine message 7", "Mine message 7"}));

  support::CapturingLogger logger;
  support::ScopedDefaultLogger scoped(&logger);
  rdr::MemInStream in4(payload, 1);
  EXPECT_TRUE(rig.conn.extensionMessage("Nobody", &in4));
  EXPECT_EQ(in4.pos(), 0) << "the payload is left for the reader to skip";
  bool logged = false;
  for (const support::LogLine& line : logger.lines())
    logged |= line.source == "ExtensionMgr" && line.text == "Ignoring extension message 'Nobody'";
  EXPECT_TRUE(logged);

  // Once removed, an extension hears no more, even right after a message;
  // a newcomer of the same name takes its messages.
  rig.conn.getExtensionMgr().removeExtension(&ext, false);
  RecordingExtension successor("Mine", &log);
  log.clear();
  rdr::MemInStream in5(payload, 1);
  EXPECT_TRUE(rig.conn.extensionMessage("Mine", &in5));
  EXPECT_EQ(in5.pos(), 0);
  rig.conn.getExtensionMgr().addExtension(&successor);
  log.clear();
  rdr::MemInStream in6(payload, 1);
  EXPECT_TRUE(rig.conn.extensionMessage("Mine", &in6));
  EXPECT_EQ(log, (std::vector<std::string>{"Mine message 7"}));
  rig.conn.getExtensionMgr().removeAllExtensions(false);
}

// A Sync request is answered with an ack; an ack reaches every extension.
// Polls need a writer.
TEST(ExtensionTest, SyncRepliesAndPolls) {
  std::vector<std::string> log;
  RecordingExtension a("A", &log), b("B", &log);
  Rig rig;
  rfb::ExtensionMgr& mgr = rig.conn.getExtensionMgr();
  mgr.addExtension(&a);
  mgr.addExtension(&b);
  log.clear();
  mgr.pollExtensions();
  EXPECT_TRUE(log.empty()) << "no writer yet";

  rig.conn.initialiseProtocol();
  rig.feed(handshakeTo(4, 1));
  rig.out.take();
  mgr.pollExtensions();
  rig.conn.sync(42, true);
  EXPECT_EQ(rig.out.length(), 0);
  rig.conn.sync(0x01020304, false);
  EXPECT_EQ(rig.out.bytes(), clientwire::frame({0, 20, 1, 2, 3, 4, 1}));
  EXPECT_EQ(log, (std::vector<std::string>{"A poll", "B poll", "A sync 42", "B sync 42"}));
  mgr.removeAllExtensions(false);
}

// "RelPtrCtrl" turns relative mode on for any nonzero byte; the server
// disabling "RelPtr" turns it off, disabling "RelPtrCtrl" itself does not.
// "DesktopName" renames the desktop. Both wait for their whole payload.
TEST(ExtensionTest, ConnectionWideExtensions) {
  struct Case {
    const char* name;
    const char* extension;
    Bytes payload;
    std::vector<std::string> events;
    std::string desktopName;
  } cases[] = {
      {"relative on", "RelPtrCtrl", {2}, {"relativePointer on"}, ""},
      {"relative off", "RelPtrCtrl", {0}, {"relativePointer off"}, ""},
      {"empty name", "DesktopName", {0}, {"name "}, ""},
      {"name", "DesktopName", {3, 'a', 'b', 'c'}, {"name abc"}, "abc"},
      {"longest name",
       "DesktopName",
       cat({{255}, Bytes(255, 'z')}),
       {"name " + std::string(255, 'z')},
       std::string(255, 'z')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    support::expectSameForEverySplit(
        support::everySplit(c.payload.size()), [&](const support::Plan& plan) {
          Rig rig;
          rig.conn.setName("before");
          rig.conn.events.clear();
          bool done = support::feedInChunks(rig.in, c.payload, plan, [&](rdr::InStream& in) {
            return rig.conn.extensionMessage(c.extension, &in);
          });
          EXPECT_TRUE(done);
          EXPECT_EQ(rig.in.avail(), 0u);
          return std::make_pair(rig.conn.events, rig.conn.cp.desktopName);
        });
    Rig rig;
    rig.in.arrive(c.payload);
    rig.conn.events.clear();
    EXPECT_TRUE(rig.conn.extensionMessage(c.extension, &rig.in));
    EXPECT_EQ(rig.conn.events, c.events);
    if (std::string(c.extension) == "DesktopName") {
      EXPECT_EQ(rig.conn.cp.desktopName, c.desktopName);
    }
  }

  Rig rig;
  rig.conn.peerExtensionState("RelPtrCtrl", false);
  rig.conn.peerExtensionState("RelPtr", true);
  EXPECT_TRUE(rig.conn.events.empty());
  rig.conn.peerExtensionState("RelPtr", false);
  EXPECT_EQ(rig.conn.events, (std::vector<std::string>{"relativePointer off"}));
}

}  // namespace
