// Seeds of the page-message target: every request the page can send, with
// valid arguments, the "connect" message, and a few of each refusal.
#include <string>
#include <vector>

#include "common/FuzzInput.h"
#include "requests/SessionManagerRequests.h"
#include "seeds/SeedWriter.h"

QV_FUZZ_SEEDS(page_message) {
  // Valid "args" of each session request, by index.
  const char* const args[nacl::kSessionManagerRequestCount] = {"[]",
                                                               "[]",
                                                               "[]",
                                                               "[]",
                                                               "[true]",
                                                               "[false]",
                                                               R"(["ann","secret"])",
                                                               "[100,200,1]",
                                                               "[3,65,1]",
                                                               "[2,233]",
                                                               R"(["caf\u00e9"])",
                                                               "[]",
                                                               "[2]",
                                                               "[]",
                                                               "[]",
                                                               "[]",
                                                               "[]",
                                                               "[5]",
                                                               "[19]",
                                                               R"(["PreferredEncoding","ZRLE"])",
                                                               "[true]",
                                                               "[]"};
  // One message for each session request, in index order, so that args[index] must stay in the
  // same order as the request names.
  std::vector<std::string> texts;
  for (int index = 0; index < nacl::kSessionManagerRequestCount; ++index) {
    // Builds, for example at index 4, {"request":"<name of 4>","id":4,"args":[true]}, so each id
    // equals its request's index.
    texts.push_back(R"({"request":")" + nacl::sessionManagerRequestName(index) + R"(","id":)" +
                    std::to_string(index) + R"(,"args":)" + args[index] + "}");
  }
  // The connection message carries its fields at the top level and has no id or args.
  texts.push_back(R"({"request":"connect","address":"host","port":5900,"username":"ann",)"
                  R"("signature":"ab:cd","rsaKey":"3082","quality":1})");
  // An id written as a float, with text after the closing brace.
  texts.push_back(R"({"request":"getError","id":3.0,"args":[]} // comment)");
  // An id given as a string, and an argument where the valid form has none.
  texts.push_back(R"({"request":"getError","id":"3","args":[1]})");
  // The same "args" key appears twice.
  texts.push_back(R"({"request":"start","args":[],"args":[]})");
  // A deeply nested array in place of the first argument.
  texts.push_back(R"({"request":"sendKeyEvent","id":1,"args":[[[[1]]],65,0]})");
  // An array at the top level instead of an object.
  texts.push_back(R"([{"request":"start"}])");

  int i = 0;
  for (const std::string& text : texts) {
    fuzz::InputBuilder b;
    // A leading byte that cycles through 0 to 4 comes before the JSON text; message-7, for
    // example, starts with 2.
    b.u8(static_cast<uint8_t>(i % 5)).append(text);
    out.seed("message-" + std::to_string(i++), b.bytes());
  }
}
