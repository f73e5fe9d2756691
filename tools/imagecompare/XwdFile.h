// Reading the X server's own screen dumps (the XWD files `xwd` writes) as
// 8-bit RGBA, for comparing a received frame with what the server showed.
// True-colour and direct-colour Z-pixmaps of 8, 16, 24 and 32 bits per
// pixel in either byte order are read. Safe from any thread.
#ifndef IMAGECOMPARE_XWDFILE_H
#define IMAGECOMPARE_XWDFILE_H

#include <cstdint>
#include <string>
#include <vector>

#include "toolbase/RgbaImage.h"

namespace imagecompare {

// Decodes a whole XWD file held in memory. Throws std::runtime_error for
// anything malformed or of a kind not read (colour-mapped visuals, bitmaps),
// never reading outside `bytes`.
toolbase::RgbaImage decodeXwd(const std::vector<uint8_t>& bytes);

// Reads and decodes a file; errors name the file.
toolbase::RgbaImage readXwd(const std::string& path);

}  // namespace imagecompare

#endif  // IMAGECOMPARE_XWDFILE_H
