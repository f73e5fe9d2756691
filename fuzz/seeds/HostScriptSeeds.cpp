// Seeds of the host-script target: each kind of step, and a few refusals.
#include <string>
#include <vector>

#include "common/FuzzInput.h"
#include "seeds/SeedWriter.h"

QV_FUZZ_SEEDS(host_script) {
  // The first text has one line for each kind of step; each later one is a single odd line: a
  // four-byte UTF-8 sequence ending in CRLF, a key with an extra word, a cut-off UTF-8 lead byte,
  // a zero view width and an unknown step word.
  const std::vector<std::string> texts = {
      "# every step\nkey 65\nkeydown 16 shift\nkeyup 16\ntext h\xc3\xa9llo\npointer 10 12 1\n"
      "click 5 6\nclipboard copied text\nquality 2\nview 640x480\nwait 0.5\nupdates 3\n"
      "state 17\nsnapshot a.png\nmessage {\"request\":\"start\",\"args\":[]}\n",
      "text \xf0\x9f\x98\x80\r\n",
      "key 65 shift extra\n",
      "text \xc3\n",
      "view 0x10\n",
      "fly away\n",
  };
  int i = 0;
  // Each text becomes one seed of raw bytes with no header, named by its position.
  for (const std::string& text : texts)
    out.seed("script-" + std::to_string(i++), fuzz::Bytes(text.begin(), text.end()));
}
