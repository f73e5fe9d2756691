// support::EngineCall: one line of the fake engine's record: an entry of the
// table taking effect, or a callback into the application starting or
// returning.
#ifndef SUPPORT_SDK_ENGINECALL_H
#define SUPPORT_SDK_ENGINECALL_H

#include <string>
#include <thread>

#include "QovViewerSDK.h"

namespace support {

struct EngineCall {
  enum Kind { Entry, Callback, CallbackReturn };

  Kind kind = Entry;
  // The entry without its "QovViewer" / "Qov" prefix ("SetParameter",
  // "GenerateRSAKeys"), or the callback's slot name without "Callback"
  // ("serverInit", "lockRectangleEx").
  std::string name;
  // The arguments after the viewer, as text joined by ", " ("RSAKeys, 0a1b").
  // Texts are written as they are, null as "null".
  std::string args;
  QovViewer viewer = nullptr;
  std::thread::id caller;  // the thread that called the entry
  std::thread::id ranOn;   // where it took effect (the viewer thread when it waited)
};

}  // namespace support

#endif  // SUPPORT_SDK_ENGINECALL_H
