// viewer::ScopedSDKString: holds one text the engine allocated (a parameter
// value, a text property, a generated key) and frees it through the table's
// QovViewerFreeString when it goes, so no engine text outlives the member
// that asked for it. The engine zeroes a text as it frees it.
//
// Used on one thread, within one scope.
#ifndef SDK_SCOPEDSDKSTRING_H
#define SDK_SCOPEDSDKSTRING_H

#include <string>

#include "util/Uncopyable.h"
#include "util/WipedString.h"

namespace viewer {

class ViewerSDK;

class ScopedSDKString : public util::Uncopyable {
 public:
  // Takes `text` (may be null) from the engine behind `sdk`.
  ScopedSDKString(const ViewerSDK& sdk, char* text);
  // Frees a non-null text through the table.
  ~ScopedSDKString() override;

  bool isValid() const { return mText != nullptr; }
  // A copy of the text; "" for null.
  std::string toString() const;
  // The same into a wiping string, for secrets.
  util::WipedString toWipedString() const;

 private:
  const ViewerSDK& mSDK;
  char* const mText;
};

}  // namespace viewer

#endif  // SDK_SCOPEDSDKSTRING_H
