/* What the C translation unit ViewerSdkHeader.c reports of the viewer
 * boundary header as a C compiler lays it out, and two calls through the
 * callback record made from C. */
#ifndef TESTS_ENGINE_INCLUDE_VIEWERSDKHEADERC_H
#define TESTS_ENGINE_INCLUDE_VIEWERSDKHEADERC_H

#include <stddef.h>

#include "QovViewerSDK.h"

#ifdef __cplusplus
extern "C" {
#endif

struct CViewerLayout {
  size_t sdk;
  size_t callbacks;
  size_t pixelFormat;
  size_t pixelFormatRedMax;
  size_t pixelFormatBlueShift;
  size_t rectangle;
  size_t rectangleBottom;
  size_t touchDescriptor;
  size_t cursor;
  size_t cursorStride;
  size_t cursorWidth;
  size_t cursorHeight;
  size_t cursorHotSpotX;
  size_t cursorHotSpotY;
  size_t iterator;
  size_t iteratorCurrent;
};

void cViewerLayout(struct CViewerLayout* out);
/* Offsets by entry and slot number; (size_t)-1 outside the table. */
size_t cViewerEntryOffset(int n);
size_t cViewerCallbackOffset(int n);

/* Puts a C log callback into the record; it keeps what it was given. */
void cInstallLogCallback(QovViewerCallbacks* callbacks);
const char* cLoggedCategory(void);
int32_t cLoggedLevel(void);
const char* cLoggedText(void);
void* cLoggedContext(void);

/* Calls the record's lock callback from C with reason 2. */
void* cLockForUpdate(const QovViewerCallbacks* callbacks, QovViewer viewer, void* context,
                     const QovRectangle* area, int32_t* strideBytes);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* TESTS_ENGINE_INCLUDE_VIEWERSDKHEADERC_H */
