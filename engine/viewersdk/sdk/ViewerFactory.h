// The engine object behind each new QovViewer handle. The table's create
// entry asks createViewer for it; tests install their own factory to drive
// the table over a viewer of their making.
//
// setViewerFactory is not synchronised with createViewer: install a factory
// while no viewer is being created.
#ifndef QOVVIEWERSDK_VIEWERFACTORY_H
#define QOVVIEWERSDK_VIEWERFACTORY_H

#include <cstddef>

#include "QovViewerSDK.h"
#include "rfb/pixels/PixelFormat.h"

namespace qovviewersdk {

typedef QovViewerImplBase* (*ViewerFactory)(const QovViewerCallbacks* callbacks,
                                            size_t callbacksSize,
                                            const rfb::PixelFormat& frameBufferFormat);

// Makes `factory` the one createViewer uses (null: the platform viewer) and
// returns the one it replaces.
ViewerFactory setViewerFactory(ViewerFactory factory);

// A new viewer from the installed factory; throws what it throws (out of
// memory among others).
QovViewerImplBase* createViewer(const QovViewerCallbacks* callbacks, size_t callbacksSize,
                                const rfb::PixelFormat& frameBufferFormat);

}  // namespace qovviewersdk

#endif  // QOVVIEWERSDK_VIEWERFACTORY_H
