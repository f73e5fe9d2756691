// Reading and writing PNG files through libpng's simplified interface.
// Failures throw std::runtime_error with one line naming the file. Safe
// from any thread for distinct files.
#ifndef TOOLBASE_PNGFILE_H
#define TOOLBASE_PNGFILE_H

#include <string>

#include "toolbase/RgbaImage.h"

namespace toolbase {

// Writes the image as 8-bit RGB (alpha dropped) or RGBA. The file appears
// whole or not at all: it is written beside its final name and renamed.
// An empty image is refused.
void writePng(const std::string& path, const RgbaImage& image, bool withAlpha);

// Reads any PNG as 8-bit RGBA (no alpha channel reads as opaque).
RgbaImage readPng(const std::string& path);

}  // namespace toolbase

#endif  // TOOLBASE_PNGFILE_H
