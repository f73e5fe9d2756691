/*
 * Default ViewerDelegate behaviour: every notification is ignored, error returns 0, and the two
 * requests the engine waits on are refused at once by calling the matching result command on the
 * Viewer it was given with false.
 */
#include "sdk/ViewerDelegate.h"

#include "sdk/Viewer.h"

namespace viewer {

ViewerDelegate::~ViewerDelegate() = default;

int32_t ViewerDelegate::error(Viewer&, QovViewerError) {
  return 0;
}
// Unlike the two refusals below, this default sends no asynchronousCredentialsResult, so any
// answer to a credentials request must come from an override.
void ViewerDelegate::credentials(Viewer&, bool, bool) {}
void ViewerDelegate::log(Viewer&, const std::string&, int32_t, const std::string&) {}
void ViewerDelegate::performanceResult(Viewer&, const std::string&) {}
void ViewerDelegate::serverInit(Viewer&, uint16_t, uint16_t, const std::string&,
                                const QovPixelFormat&) {}
void ViewerDelegate::desktopResize(Viewer&, uint16_t, uint16_t) {}
void ViewerDelegate::regionUpdateEnd(Viewer&, const QovRectangle&) {}
void ViewerDelegate::sessionProgress(Viewer&, int32_t) {}
void ViewerDelegate::serverCutText(Viewer&, const std::string&) {}
void ViewerDelegate::threadStarted(Viewer&) {}

// Fail closed: nothing here can judge the passphrase.
void ViewerDelegate::asynchronousValidatePassword(Viewer& viewer, const util::WipedString&) {
  // The refusal goes through the Viewer's own command, which forwards it to the engine.
  viewer.asynchronousValidatePasswordResult(false);
}

void ViewerDelegate::extensionEnabled(Viewer&, QovExtension, void*, bool) {}
void ViewerDelegate::extensionMessageReceived(Viewer&, QovExtension, void*, const unsigned char*,
                                              size_t) {}

// Fail closed: nothing here has checked the identity.
void ViewerDelegate::asynchronousVerifyServerIdentity(Viewer& viewer) {
  viewer.asynchronousVerifyServerIdentityResult(false);
}

void ViewerDelegate::cursorUpdate(Viewer&, const QovViewerCursor*) {}

}  // namespace viewer
