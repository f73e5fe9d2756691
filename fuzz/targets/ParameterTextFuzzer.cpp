// Settings text: every kind of configuration parameter (boolean, integer,
// enumeration, UTF-8 string, hexadecimal binary, the two colour kinds) and
// the short pixel format names, set from the same text. Stored settings
// come back from storage the user or another program could have edited.
//
// Input: the integer bounds (two U32), then the text (cut at its first
// NUL, as the setters receive C strings).
//
// Whatever a parameter accepts, its printed value must be accepted again
// and print the same; integers stay within their bounds; a pixel format
// name that parses gives a valid format.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "common/FuzzCheck.h"
#include "common/FuzzInput.h"
#include "common/QuietLogger.h"
#include "plat/ConfigParameter.h"
#include "plat/ParameterList.h"
#include "rfb/pixels/ColourParameter.h"
#include "rfb/pixels/PixelFormat.h"

namespace {

const char* const kNames[] = {"Auto", "Low", "Medium", "High", nullptr};

std::string printed(plat::ConfigParameter& p) {
  std::unique_ptr<char[]> text(p.getValueStr());
  return text ? std::string(text.get()) : std::string("(none)");
}

// A value accepted once prints as text that sets the same value.
void checkStable(plat::ConfigParameter& p, const char* text) {
  bool accepted = false;
  try {
    accepted = p.setParam(text);
  } catch (plat::Exception&) {
    return;  // refused loudly (the string kind's UTF-8 check)
  }
  if (!accepted) return;
  const std::string first = printed(p);
  bool again = false;
  FUZZ_MUST(again = p.setParam(first.c_str()));
  FUZZ_CHECK(again);
  FUZZ_CHECK(printed(p) == first);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::QuietLogger::install();
  fuzz::FuzzInput input(data, size);
  int low = static_cast<int>(input.u32());
  int high = static_cast<int>(input.u32());
  if (low > high) std::swap(low, high);
  fuzz::Bytes bytes = input.rest();
  bytes.push_back(0);
  const char* text = reinterpret_cast<const char*>(bytes.data());

  plat::ParameterList list;
  plat::BoolParameter flag("Flag", false, false, &list.head);
  plat::IntParameter number("Number", low, false, &list.head, low, high);
  plat::EnumParameter choice("Choice", "Medium", kNames, false, &list.head);
  plat::StringParameter name("Name", "", false, &list.head);
  plat::BinaryParameter blob("Blob", 0, nullptr, false, &list.head);
  rfb::ColourParameter colour("Colour", rfb::Colour(), false, &list.head);
  rfb::ColourWithAlphaParameter tint("Tint", rfb::ColourWithAlpha(), false, &list.head);

  for (plat::ConfigParameter* p = list.head; p != nullptr; p = p->getNext()) {
    checkStable(*p, text);
    FUZZ_CHECK(list.find(p->getName()) == p);
  }
  FUZZ_CHECK(number.getInt() >= low && number.getInt() <= high);
  FUZZ_CHECK(list.find(text) == nullptr || std::strlen(text) > 0);

  rfb::PixelFormat pf;
  if (pf.parse(text)) FUZZ_CHECK(pf.depthAndBppAreValid());
  return 0;
}
