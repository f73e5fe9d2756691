/*
 * Writes an RgbaImage as PNG through libpng's simplified interface and reads any PNG back as 8-bit
 * RGBA. Writing goes to "path.partial" and is renamed into place, with the temporary unlinked on
 * any failure. Reading checks the header's size before any pixel memory is allocated.
 */
#include "toolbase/PngFile.h"

#include <png.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace toolbase {

namespace {

// Larger pictures than any frame buffer the client accepts.
const int kMaxSide = 32768;

}  // namespace

void writePng(const std::string& path, const RgbaImage& image, bool withAlpha) {
  // The buffer must hold exactly width × height × 4 bytes; for example, a 2 × 3 image needs 24.
  if (image.width <= 0 || image.height <= 0 || image.width > kMaxSide || image.height > kMaxSide ||
      image.pixels.size() != static_cast<size_t>(image.width) * image.height * 4)
    throw std::runtime_error("cannot write " + path + ": no picture of a usable size");
  std::vector<uint8_t> rgb;
  const void* buffer = image.pixels.data();
  if (!withAlpha) {
    rgb.resize(static_cast<size_t>(image.width) * image.height * 3);
    // Keeps the first three of every four bytes: a 2 × 1 image gives 6 RGB bytes from 8 RGBA
    // bytes.
    for (size_t i = 0, n = rgb.size() / 3; i < n; i++) memcpy(&rgb[i * 3], &image.pixels[i * 4], 3);
    buffer = rgb.data();
  }
  png_image png;
  memset(&png, 0, sizeof(png));
  png.version = PNG_IMAGE_VERSION;
  png.width = static_cast<png_uint_32>(image.width);
  png.height = static_cast<png_uint_32>(image.height);
  png.format = withAlpha ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
  const std::string temporary = path + ".partial";
  // A row stride of 0 makes libpng take the rows as packed, from the width and format.
  if (!png_image_write_to_file(&png, temporary.c_str(), 0, buffer, 0, nullptr)) {
    // The message is copied out before png_image_free releases the struct.
    const std::string message = png.message;
    png_image_free(&png);
    unlink(temporary.c_str());
    throw std::runtime_error("cannot write " + path + ": " + message);
  }
  if (rename(temporary.c_str(), path.c_str()) != 0) {
    const int err = errno;
    unlink(temporary.c_str());
    throw std::runtime_error("cannot write " + path + ": " + strerror(err));
  }
}

RgbaImage readPng(const std::string& path) {
  png_image png;
  memset(&png, 0, sizeof(png));
  png.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&png, path.c_str())) {
    const std::string message = png.message;
    png_image_free(&png);
    throw std::runtime_error("cannot read " + path + ": " + message);
  }
  // Checked after the header is read but before the image is allocated, so an oversized picture
  // never claims memory.
  if (png.width == 0 || png.height == 0 || png.width > kMaxSide || png.height > kMaxSide) {
    png_image_free(&png);
    throw std::runtime_error("cannot read " + path + ": picture too large");
  }
  // Setting the format before the finish asks libpng to convert to RGBA, which matches the 4-byte
  // pixels allocated next.
  png.format = PNG_FORMAT_RGBA;
  RgbaImage image(static_cast<int>(png.width), static_cast<int>(png.height));
  if (!png_image_finish_read(&png, nullptr, image.pixels.data(), 0, nullptr)) {
    const std::string message = png.message;
    png_image_free(&png);
    throw std::runtime_error("cannot read " + path + ": " + message);
  }
  return image;
}

}  // namespace toolbase
