/*
 * Picks the 3.x or 4.x reader from the handler's version, then lets Arrivals::run drive one step
 * that reads ServerInit once and then reads messages until the reader stops, counting them; an
 * engine exception ends the run early.
 */
#include "common/ReaderRun.h"

#include <memory>

#include "rfb/protocol/CMsgReaderV3.h"
#include "rfb/protocol/CMsgReaderV4.h"

namespace fuzz {

int runReader(rfb::CMsgHandler& handler, Arrivals& arrivals) {
  std::unique_ptr<rfb::CMsgReader> reader;
  if (handler.cp.isVersion4OrLater())
    reader.reset(new rfb::CMsgReaderV4(&handler, &arrivals.stream()));
  else
    reader.reset(new rfb::CMsgReaderV3(&handler, &arrivals.stream()));
  bool initialised = false;
  int messages = 0;
  try {
    arrivals.run([&] {
      if (!initialised) {
        if (!reader->readServerInit()) return false;
        initialised = true;
      }
      while (reader->readMsg()) ++messages;
      return false;
    });
  } catch (plat::Exception&) {
  }
  return messages;
}

}  // namespace fuzz
