/*
 * Sends the response when the guard is destroyed, but only if the response is valid; when the
 * scope is being left by an exception that began after the guard was built, the result is first
 * cleared to null.
 */
#include "messages/ResponseGuard.h"

#include <exception>

#include "messages/JsonPoster.h"
#include "messages/ResponseMessage.h"
#include "util/Log.h"

namespace nacl {

ResponseGuard::ResponseGuard(ResponseSender& sender, ResponseMessage& response)
    : mSender(sender), mResponse(response), mExceptionsAtStart(std::uncaught_exceptions()) {}

ResponseGuard::~ResponseGuard() {
  if (!mResponse.isValid()) return;
  try {
    // Comparing counts, rather than asking whether any exception is in flight, separates an
    // exception unwinding this scope from one already active when the guard was made.
    if (std::uncaught_exceptions() > mExceptionsAtStart) mResponse.clearResult();
    mSender.sendResponse(mResponse);
  } catch (...) {
    UTIL_LOG(util::kTagApplication, util::kLevelError, "response could not be sent");
  }
}

}  // namespace nacl
