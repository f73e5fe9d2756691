// The server's EAX against the published EAX test vectors (AES-128, full
// 16-byte tags), and its sealed messages against fixtures computed
// independently from the sealed-message layout.
#include <gtest/gtest.h>

#include "TestBytes.h"
#include "rfbserver/Eax.h"
#include "rfbserver/SealedStream.h"

namespace rfbserver {
namespace {

using rfbtest::B;
using rfbtest::Bytes;
using rfbtest::dump;
using rfbtest::hex;

struct Vector {
  const char* message;
  const char* key;
  const char* nonce;
  const char* header;
  const char* cipherAndTag;
};

// Bellare, Rogaway and Wagner, "The EAX Mode of Operation", appendix.
const Vector kVectors[] = {
    {"", "233952DEE4D5ED5F9B9C6D6FF80FF478", "62EC67F9C3A4A407FCB2A8C49031A8B3", "6BFB914FD07EAE6B",
     "E037830E8389F27B025A2D6527E79D01"},
    {"F7FB", "91945D3F4DCBEE0BF45EF52255F095A4", "BECAF043B0A23D843194BA972C66DEBD",
     "FA3BFD4806EB53FA", "19DD5C4C9331049D0BDAB0277408F67967E5"},
    {"1A47CB4933", "01F74AD64077F2E704C0F60ADA3DD523", "70C3DB4F0D26368400A10ED05D2BFF5E",
     "234A3463C1264AC6", "D851D5BAE03A59F238A23E39199DC9266626C40F80"},
    {"481C9E39B1", "D07CF6CBB7F313BDDE66B727AFD3C5E8", "8408DFFF3C1A2B1292DC199E46B7D617",
     "33CCE2EABFF5A79D", "632A9D131AD4C168A4225D8E1FF755939974A7BEDE"},
    {"40D0C07DA5E4", "35B6D0580005BBC12B0587124557D2C2", "FDB6B06676EEDC5C61D74276E1F8E816",
     "AEB96EAEBE2970E9", "071DFE16C675CB0677E536F73AFE6A14B74EE49844DD"},
    {"4DE3B35C3FC039245BD1FB7D", "BD8E6E11475E60B268784C38C62FEB22",
     "6EAC5C93072D8E8513F750935E46DA1B", "D4482D1CA78DCE0F",
     "835BB4F15D743E350E728414ABB8644FD6CCB86947C5E10590210A4F"},
    {"8B0A79306C9CE7ED99DAE4F87F8DD61636", "7C77D6E813BED5AC98BAA417477A2E7D",
     "1A8C98DCD73D38393B2BF1569DEEFC19", "65D2017990D62528",
     "02083E3979DA014812F59F11D52630DA30137327D10649B0AA6E1C181DB617D7F2"},
    {"1BDA122BCE8A8DBAF1877D962B8592DD2D56", "5FFF20CAFAB119CA2FC73549E20F5B0D",
     "DDE59B97D722156D4D9AFF2BC7559826", "54B9F04E6A09189A",
     "2EC47B2C4954A489AFC7BA4897EDCDAE8CC33B60450599BD02C96382902AEF7F832A"},
    {"6CF36720872B8513F6EAB1A8A44438D5EF11", "A4A4782BCFFD3EC5E7EF6D8C34A56123",
     "B781FCF2F75FA5A8DE97A9CA48E522EC", "899A175897561D7E",
     "0DE18FD0FDD91E7AF19F1D8EE8733938B1E8E7F6D2231618102FDB7FE55FF1991700"},
    {"CA40D7446E545FFAED3BD12A740A659FFBBB3CEAB7", "8395FCF1E95BEBD697BD010BC766AAC3",
     "22E7ADD93CFC6393C57EC0B3C17D6B44", "126735FCC320D25A",
     "CB8920F87A6C75CFF39627B56E3ED197C552D295A7CFC46AFC253B4652B1AF3795B124AB6E"},
};

// For every published vector, seal must produce exactly the ciphertext and tag, and open must then
// accept that tag and turn the ciphertext back into the plaintext in place.
TEST(EaxTest, PublishedVectorsSealAndOpen) {
  for (const Vector& v : kVectors) {
    // Tags each failure with the message hex, so a failing vector can be picked out among the ten.
    SCOPED_TRACE(v.message);
    const Bytes key = hex(v.key), nonce = hex(v.nonce), header = hex(v.header);
    const Bytes plain = hex(v.message), expected = hex(v.cipherAndTag);
    const Eax eax(key);
    // seal works in place: data starts as the plaintext and comes out as the ciphertext, while the
    // tag goes separately into tag.
    Bytes data = plain;
    uint8_t tag[16];
    eax.seal(nonce.data(), nonce.size(), header.data(), header.size(), data.data(), data.size(),
             tag);
    // Appending the tag to the ciphertext gives the layout of cipherAndTag, so one comparison
    // checks both. dump makes a mismatch readable.
    Bytes got = data;
    got.insert(got.end(), tag, tag + 16);
    EXPECT_EQ(dump(expected), dump(got));

    // ASSERT rather than EXPECT: if the tag is refused, comparing data with plain afterwards would
    // mean nothing.
    ASSERT_TRUE(eax.open(nonce.data(), nonce.size(), header.data(), header.size(), data.data(),
                         data.size(), tag));
    EXPECT_EQ(plain, data);
  }
}

TEST(EaxTest, OpenRefusesAnyChangedBitAndLeavesDataAlone) {
  // This vector's message is 17 bytes long, so the sealed bytes are 33: a ciphertext that runs one
  // byte into a second block, then the tag.
  const Vector& v = kVectors[6];
  const Bytes key = hex(v.key), nonce = hex(v.nonce), header = hex(v.header);
  const Bytes sealed = hex(v.cipherAndTag);
  const Eax eax(key);
  // n is the ciphertext length. The tag is the last 16 bytes of the same buffer and is passed as
  // data.data() + n.
  const size_t n = sealed.size() - 16;
  // Stepping by 7, which shares no factor with 8, reaches every bit position within a byte across
  // both ciphertext and tag while testing about a seventh of the bits: for 33 bytes these are bits
  // 0, 7, 14, ... 259.
  for (size_t bit = 0; bit < sealed.size() * 8; bit += 7) {
    Bytes data = sealed;
    // Flips exactly one bit: bit bit % 8 of byte bit / 8.
    data[bit / 8] ^= static_cast<uint8_t>(1u << (bit % 8));
    // The copy lets the test check that a refused open leaves the buffer exactly as it was given,
    // still the altered ciphertext.
    const Bytes before = data;
    EXPECT_FALSE(eax.open(nonce.data(), nonce.size(), header.data(), header.size(), data.data(), n,
                          data.data() + n))
        << "bit " << bit;
    EXPECT_EQ(before, data);
  }
  // Changing one header byte must also be refused, even though the ciphertext and tag are
  // untouched, because the header is authenticated along with them.
  Bytes otherHeader = header;
  otherHeader[0] ^= 1;
  Bytes data = sealed;
  EXPECT_FALSE(eax.open(nonce.data(), nonce.size(), otherHeader.data(), otherHeader.size(),
                        data.data(), n, data.data() + n));
}

// Every listed length other than 16 and 32 must make the constructor throw invalid_argument. The
// list includes 0, 24 and the neighbours of the two allowed sizes.
TEST(EaxTest, KeyMustBe16Or32Bytes) {
  for (size_t n : {0, 8, 15, 17, 24, 31, 33}) {
    const Bytes key(n, 1);
    // The braces construct a temporary Eax from key. The << n names the failing length.
    EXPECT_THROW(Eax{key}, std::invalid_argument) << n;
  }
}

// Builds a deterministic n-byte key holding 0, 1, 2, ... n-1. The sealed-message fixtures below
// depend on exactly these bytes.
Bytes key(size_t n) {
  Bytes k(n);
  for (size_t i = 0; i < n; ++i) k[i] = static_cast<uint8_t>(i);
  return k;
}

// Sealed messages: U16 length, ciphertext, tag; nonce = little-endian
// message counter; header = the 2 length bytes. Computed with an EAX
// written separately over AES-ECB.
struct SealedCase {
  const char* name;
  // Either 16 or 32, the key lengths Eax accepts.
  size_t keyLength;
  int skipMessages;  // messages sent before this one
  // The plaintext handed to sendMessage.
  Bytes payload;
  // The exact expected output: 2 length bytes, ciphertext as long as the payload, then 16 tag
  // bytes. For "abc" that is 21 bytes.
  Bytes wire;
};

std::vector<SealedCase> sealedCases() {
  // In each wire, the first two bytes are the payload length: 0003 for "abc" and 0000 for the
  // empty case.
  return {
      {"first_message", 16, 0, B()("abc"), hex("000319fe25dfd72b6a69c2e5120803b31c9eeed136")},
      {"second_message_empty", 16, 1, {}, hex("00003c5e3dfc7e7dc27f2b2ae1020c7b6cb2")},
      {"counter_256_carries_into_byte_1", 16, 256, B()("abc"),
       hex("00031daf4d7bb0db2b6422ca655b616362107aeafb")},
      {"aes256_first_message", 32, 0, B()("abc"),
       hex("0003b43f86cb8462273024ca9d3eb97ae5dfe9715e")},
  };
}

TEST(SealedStreamTest, MessagesMatchIndependentFixtures) {
  for (const SealedCase& c : sealedCases()) {
    SCOPED_TRACE(c.name);
    MemoryTransport wire;
    SealedSink sink(&wire, key(c.keyLength));
    // Sending skipMessages empty messages first brings the sink's counter to the value this case
    // names. For example, 256 puts 1 in counter byte 1.
    for (int i = 0; i < c.skipMessages; ++i) sink.sendEmpty();
    // Discards the empty messages' bytes, so output() holds only the message under test.
    wire.takeOutput();
    sink.sendMessage(c.payload.data(), c.payload.size());
    EXPECT_EQ(dump(c.wire), dump(wire.output()));

    // And the source opens it at the same counter.
    MemoryTransport in;
    // The source also starts at counter zero, so it must read the skipped messages first. A second
    // sink with the same key produces them again into in's output.
    SealedSink earlier(&in, key(c.keyLength));
    for (int i = 0; i < c.skipMessages; ++i) earlier.sendEmpty();
    // Feeds the transport's own output back as its input, placing the regenerated empty messages
    // ahead of the fixture.
    in.appendInput(in.output());
    in.appendInput(c.wire);
    SealedSource source(&in, key(c.keyLength));
    Bytes payload;
    // Makes skipMessages + 1 reads, 257 in the carry case. The fixture's payload is the one left
    // in payload.
    for (int i = 0; i <= c.skipMessages; ++i) ASSERT_TRUE(source.readMessage(&payload));
    EXPECT_EQ(c.payload, payload);
  }
}

TEST(SealedStreamTest, CounterIsLittleEndianAndCarries) {
  // Value-initialised, so every byte starts at zero.
  MessageCounter c{};
  incrementCounter(c);
  EXPECT_EQ(1, c[0]);
  c = MessageCounter{};
  // With 0xFF in byte 0, the increment must carry: byte 0 wraps to 0 and byte 1 becomes 1, showing
  // that byte 0 is the least significant.
  c[0] = 0xFF;
  incrementCounter(c);
  EXPECT_EQ(0, c[0]);
  EXPECT_EQ(1, c[1]);
  // With every byte at 0xFF, the carry passes through all of them and the counter wraps to all
  // zeros.
  c.fill(0xFF);
  incrementCounter(c);
  EXPECT_EQ(MessageCounter{}, c);
}

TEST(SealedStreamTest, WritesAreCutAtTheLimitAndFlushSealsTheRest) {
  MemoryTransport wire;
  SealedSink sink(&wire, key(16));
  const Bytes block(20000, 0x42);
  // A single 20000-byte write. The test expects it cut into 6600-byte messages, with the 200 bytes
  // left over sealed only by flush.
  sink.write(block.data(), block.size());
  sink.flush();
  // If this second flush sent an empty message, messageSizes would gain a fifth entry of 0.
  sink.flush();  // nothing pending: no empty message
  wire.appendInput(wire.output());
  SealedSource source(&wire, key(16));
  Bytes payload, all;
  while (source.readMessage(&payload)) all.insert(all.end(), payload.begin(), payload.end());
  // messageSizes records each message's payload length: 3 × 6600 + 200 = 20000.
  EXPECT_EQ((std::vector<size_t>{6600, 6600, 6600, 200}), source.messageSizes());
  EXPECT_EQ(block, all);
}

TEST(SealedStreamTest, SourceReadsAcrossMessagesWhateverTheSplit) {
  MemoryTransport wire;
  // The third constructor argument is 7. Whatever messages result, the check below only needs the
  // 50 bytes back in order.
  SealedSink sink(&wire, key(32), 7);
  Bytes text;
  for (int i = 0; i < 50; ++i) text.push_back(static_cast<uint8_t>(i * 5));
  sink.write(text.data(), text.size());
  // An empty message follows the text. The final readSome expects it to yield no bytes.
  sink.sendEmpty();
  sink.flush();
  // The same wire bytes are replayed through a transport built with each chunk value: 1, 2, 17 and
  // 1000. The text must come back identical every time.
  for (size_t chunk : {1, 2, 17, 1000}) {
    MemoryTransport in(wire.output(), chunk);
    SealedSource source(&in, key(32));
    Bytes got(text.size());
    readExact(source, got.data(), got.size());
    EXPECT_EQ(text, got) << chunk;
    uint8_t extra;
    // After the 50 bytes, the remaining empty message and the end of input give no further data,
    // so readSome returns 0.
    EXPECT_EQ(0u, source.readSome(&extra, 1)) << "the empty message yields nothing";
  }
}

struct FaultCase {
  const char* name;
  SealFault fault;
};

// Each fault spoils the second message in a different way: its tag, ciphertext or length header,
// or the counter used to seal it.
TEST(SealedStreamTest, BrokenMessagesAreRefused) {
  const FaultCase cases[] = {{"tag", SealFault::FlipTag},
                             {"ciphertext", SealFault::FlipCiphertext},
                             {"length", SealFault::FlipLength},
                             {"counter", SealFault::SkipCounter}};
  for (const FaultCase& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryTransport wire;
    SealedSink sink(&wire, key(16));
    const Bytes hello = B()("hello");
    sink.sendMessage(hello.data(), hello.size());
    sink.breakNext(c.fault);
    sink.sendMessage(hello.data(), hello.size());
    sink.sendMessage(hello.data(), hello.size());  // not broken
    wire.appendInput(wire.output());
    SealedSource source(&wire, key(16));
    Bytes payload;
    // The first message is intact and must open. The second must then throw, so the reader never
    // reaches the third.
    ASSERT_TRUE(source.readMessage(&payload));
    // Any std::exception is accepted here, whereas the oversized case below requires SealError.
    EXPECT_THROW(source.readMessage(&payload), std::exception);
  }
}

TEST(SealedStreamTest, OversizedMessagesAreRefusedBeforeReading) {
  MemoryTransport wire;
  SealedSink sink(&wire, key(16));
  // The test treats 16800 bytes as the largest accepted payload; one byte more must be refused.
  const Bytes fits(16800, 1), tooBig(16801, 1);
  sink.sendMessage(fits.data(), fits.size());
  // The sink itself sends the 16801-byte message without complaint; only the source refuses it.
  sink.sendMessage(tooBig.data(), tooBig.size());
  wire.appendInput(wire.output());
  SealedSource source(&wire, key(16));
  Bytes payload;
  ASSERT_TRUE(source.readMessage(&payload));
  EXPECT_EQ(16800u, payload.size());
  EXPECT_THROW(source.readMessage(&payload), SealError);
}

TEST(SealedStreamTest, StreamEndingInsideAMessageIsAClosedConnection) {
  MemoryTransport wire;
  SealedSink sink(&wire, key(16));
  // .v is the temporary's byte vector. The temporary lives until the end of the full expression,
  // so the pointer stays valid for the call.
  sink.sendMessage(B()("abc").v.data(), 3);
  Bytes cut = wire.output();
  // Dropping the last tag byte leaves a message whose length header promises more bytes than the
  // stream holds.
  cut.pop_back();
  MemoryTransport in(cut);
  SealedSource source(&in, key(16));
  Bytes payload;
  // Running out of input partway through a message throws ConnectionClosed rather than SealError.
  EXPECT_THROW(source.readMessage(&payload), ConnectionClosed);
}

}  // namespace
}  // namespace rfbserver
