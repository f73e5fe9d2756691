/* The viewer boundary header compiled as C: its layout and a callback record
 * used from C. */
#include "ViewerSdkHeaderC.h"

/* Each QOV_ENTRY line in the .def file expands to that member's offset, so kEntryOffsets[n] holds
   the n-th listed entry. The macro is undefined straight after so the callback table can reuse the
   same pattern. */
#define QOV_ENTRY(n, member) offsetof(QovViewerSDK, member),
static const size_t kEntryOffsets[] = {
#include "ViewerSdkEntries.def"
};
#undef QOV_ENTRY

#define QOV_SLOT(n, member) offsetof(QovViewerCallbacks, member),
static const size_t kSlotOffsets[] = {
#include "ViewerSdkCallbacks.def"
};
#undef QOV_SLOT

void cViewerLayout(struct CViewerLayout* out) {
  out->sdk = sizeof(QovViewerSDK);
  out->callbacks = sizeof(QovViewerCallbacks);
  out->pixelFormat = sizeof(QovPixelFormat);
  out->pixelFormatRedMax = offsetof(QovPixelFormat, redMax);
  out->pixelFormatBlueShift = offsetof(QovPixelFormat, blueShift);
  out->rectangle = sizeof(QovRectangle);
  out->rectangleBottom = offsetof(QovRectangle, bottom);
  out->touchDescriptor = sizeof(QovTouchDescriptor);
  out->cursor = sizeof(QovViewerCursor);
  out->cursorStride = offsetof(QovViewerCursor, stride);
  out->cursorWidth = offsetof(QovViewerCursor, width);
  out->cursorHeight = offsetof(QovViewerCursor, height);
  out->cursorHotSpotX = offsetof(QovViewerCursor, hotSpotX);
  out->cursorHotSpotY = offsetof(QovViewerCursor, hotSpotY);
  out->iterator = sizeof(QovViewerParameterIterator);
  out->iteratorCurrent = offsetof(QovViewerParameterIterator, current);
}

/* Checks n against the array's element count and returns (size_t)-1 outside it, so the C++ test
   can ask for every listed entry number and compare the C-side offset. */
size_t cViewerEntryOffset(int n) {
  if (n < 0 || n >= (int)(sizeof kEntryOffsets / sizeof kEntryOffsets[0])) return (size_t)-1;
  return kEntryOffsets[n];
}

size_t cViewerCallbackOffset(int n) {
  if (n < 0 || n >= (int)(sizeof kSlotOffsets / sizeof kSlotOffsets[0])) return (size_t)-1;
  return kSlotOffsets[n];
}

/* File-scope record of the last logFromEngine call. The level starts at -1 so a reader can tell no
   call has happened yet. Only the pointers are stored, so the strings must outlive their use. */
static const char* loggedCategory;
static int32_t loggedLevel = -1;
static const char* loggedText;
static void* loggedContext;

static void logFromEngine(QovViewer viewer, void* context, const char* category, int32_t level,
                          const char* text) {
  (void)viewer;
  loggedContext = context;
  loggedCategory = category;
  loggedLevel = level;
  loggedText = text;
}

void cInstallLogCallback(QovViewerCallbacks* callbacks) {
  callbacks->logCallback = logFromEngine;
}
const char* cLoggedCategory(void) {
  return loggedCategory;
}
int32_t cLoggedLevel(void) {
  return loggedLevel;
}
const char* cLoggedText(void) {
  return loggedText;
}
void* cLoggedContext(void) {
  return loggedContext;
}

/* Calls through the record from C with the Update reason, so a C++ callback receives the arguments
   exactly as C passed them. */
void* cLockForUpdate(const QovViewerCallbacks* callbacks, QovViewer viewer, void* context,
                     const QovRectangle* area, int32_t* strideBytes) {
  return callbacks->lockRectangleExCallback(viewer, context, area, strideBytes,
                                            QovViewerLockRectangleReasonUpdate);
}
