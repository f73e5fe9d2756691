// rdr::InStreamV4, the 4.x framed stream, over frames that arrive in
// pieces, read by a reader of the fuzzer's choosing that starts a message
// before its first read and ends, skips or copies messages as its
// operations say.
//
// Input: arrival plan, read script (counted), then the framed bytes.
// Target operations: 0 startMsg, 1 atEndOfMsg, 2 endMsg, 3 skipMsg,
// 4 copyMsgTo (the message operations only inside a message, as their
// contract asks).
//
// With an empty script, message after message is read to its end: what
// comes out must be every frame's payload in order, as a plain reading of
// the frame headers gives it.
#include <algorithm>
#include <cstdint>

#include "common/Arrivals.h"
#include "common/FuzzCheck.h"
#include "common/FuzzInput.h"
#include "common/QuietLogger.h"
#include "common/ReadScript.h"
#include "rdr/InStreamV4.h"
#include "rdr/MemOutStream.h"

namespace {

// Every payload byte in order, the last frame possibly cut short.
fuzz::Bytes payloads(const fuzz::Bytes& framed) {
  fuzz::Bytes out;
  size_t i = 0;
  while (i + 2 <= framed.size()) {
    const size_t length = ((framed[i] << 8) | framed[i + 1]) & 0x7FFF;
    i += 2;
    const size_t n = std::min(length, framed.size() - i);
    out.insert(out.end(), framed.begin() + static_cast<std::ptrdiff_t>(i),
               framed.begin() + static_cast<std::ptrdiff_t>(i + n));
    i += n;
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::QuietLogger::install();
  fuzz::FuzzInput input(data, size);
  fuzz::Arrivals arrivals(input);
  fuzz::ReadScript script(input.counted());
  const fuzz::Bytes framed = input.rest();
  arrivals.add(framed);
  arrivals.close();

  rdr::InStreamV4 in(&arrivals.stream());
  rdr::MemOutStream copy;
  script.setBeforeRead([&] { in.startMsg(); });
  script.setTargetOps(
      [&](int number) {
        const int op = number % 5;
        if (op == 0) {
          in.startMsg();
          return true;
        }
        if (!in.inMsg()) return false;
        if (op == 1)
          in.atEndOfMsg();
        else if (op == 2)
          in.endMsg();
        else if (op == 3)
          in.skipMsg();
        else
          in.copyMsgTo(copy);
        return true;
      },
      [](int number) { return number % 5 != 1; });

  fuzz::Bytes out;
  const bool compare = script.empty();
  if (compare) script.record(&out);
  try {
    if (script.run(in, arrivals)) {
      // From here on, whole messages one after another, empty ones too.
      script.setBeforeRead([&] {
        for (;;) {
          in.startMsg();
          if (!in.atEndOfMsg()) return;
          in.endMsg();
        }
      });
      script.drain(in, arrivals);
    }
  } catch (plat::Exception&) {
  }
  if (compare) FUZZ_CHECK(out == payloads(framed));
  return 0;
}
