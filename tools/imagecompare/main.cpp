// image-compare: compares a received picture with a reference pixel for
// pixel, allowing for the channel precision of the format it travelled in,
// or with the reference as the page scales it into a view of another size.
// Either file may be a PNG or an XWD screen dump. Exit status 0 when they
// match, 1 when they differ or cannot be read, 2 for a bad command line.

#include <fstream>
#include <iostream>
#include <stdexcept>
#include <string>

#include "imagecompare/ImageCompare.h"
#include "imagecompare/XwdFile.h"
#include "toolbase/CommandLine.h"
#include "toolbase/PngFile.h"

namespace {

const char kUsage[] =
    "usage: image-compare [--channel-max R,G,B|FORMAT] [--alpha] [--scale N | --view WxH]\n"
    "                     [--tolerance T] REFERENCE IMAGE\n"
    "Each file is a PNG or an XWD screen dump. --channel-max gives the channel maxima of\n"
    "the pixel format the image travelled in (e.g. 31,63,31 or rgb565; default 255).\n"
    "--alpha compares transparency too. --scale N: the image shows the reference N times\n"
    "larger each way (each reference pixel an N x N square). --view WxH: the image is a\n"
    "view of that size showing the reference as the page scales it (area averaging, the\n"
    "whole picture centred between opaque black bars), compared exactly. --tolerance T:\n"
    "a channel may also differ by up to T (a scaler's rounding; default 0).\n";

// Chooses the reader from the first four bytes: the PNG signature goes to readPng, anything else
// to the XWD decoder, which throws for what it cannot read; a file under four bytes fails here as
// unreadable.
toolbase::RgbaImage load(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  char magic[4] = {0, 0, 0, 0};
  in.read(magic, 4);
  if (!in) throw std::runtime_error("cannot read " + path);
  if (magic[0] == '\x89' && magic[1] == 'P' && magic[2] == 'N' && magic[3] == 'G')
    return toolbase::readPng(path);
  return imagecompare::readXwd(path);
}

}  // namespace

int main(int argc, char** argv) {
  imagecompare::CompareRule rule;
  std::string files[2];
  int nFiles = 0;
  int viewWidth = 0, viewHeight = 0;
  for (int i = 1; i < argc; i++) {
    const std::string arg = argv[i];
    // Each option that takes a value checks i + 1 < argc; one given last without its value falls
    // to the final else, printing usage with status 2.
    if (arg == "--channel-max" && i + 1 < argc) {
      if (!imagecompare::parseChannelMax(argv[++i], &rule)) {
        std::cerr << "image-compare: bad --channel-max \"" << argv[i] << "\"\n";
        return 2;
      }
    } else if ((arg == "--scale" || arg == "--tolerance") && i + 1 < argc) {
      const std::string value = argv[++i];
      const bool scale = arg == "--scale";
      // At most three digits keeps std::stoi from throwing or overflowing; scale must be 1..16 and
      // tolerance 0..255, so "0" passes only for --tolerance.
      if (value.empty() || value.size() > 3 ||
          value.find_first_not_of("0123456789") != std::string::npos ||
          std::stoi(value) < (scale ? 1 : 0) || std::stoi(value) > (scale ? 16 : 255)) {
        std::cerr << "image-compare: bad " << arg << " \"" << value << "\"\n";
        return 2;
      }
      (scale ? rule.scale : rule.tolerance) = std::stoi(value);
    } else if (arg == "--view" && i + 1 < argc) {
      try {
        // A malformed size arrives as UsageError and becomes status 2 like the other command-line
        // errors.
        toolbase::sizeValue(arg, argv[++i], &viewWidth, &viewHeight);
      } catch (const toolbase::UsageError& e) {
        std::cerr << "image-compare: " << e.what() << "\n";
        return 2;
      }
    } else if (arg == "--alpha") {
      rule.alpha = true;
    } else if (arg == "-h" || arg == "--help") {
      std::cout << kUsage;
      return 0;
    } else if (!arg.empty() && arg[0] != '-' && nFiles < 2) {
      files[nFiles++] = arg;
    } else {
      std::cerr << kUsage;
      return 2;
    }
  }
  // Exactly two files are needed, and --view cannot be combined with a --scale other than 1
  // because the scaled view is compared pixel for pixel.
  if (nFiles != 2 || (viewWidth != 0 && rule.scale != 1)) {
    std::cerr << kUsage;
    return 2;
  }
  try {
    // With --view, the reference is first scaled into the view size and then compared under the
    // same rule as an unscaled one.
    const toolbase::RgbaImage expected =
        viewWidth != 0 ? imagecompare::scaledToView(load(files[0]), viewWidth, viewHeight)
                       : load(files[0]);
    const toolbase::RgbaImage got = load(files[1]);
    const imagecompare::CompareResult result = imagecompare::compareImages(expected, got, rule);
    std::cout << result.describe(expected, got) << "\n";
    return result.matches() ? 0 : 1;
  } catch (const std::exception& e) {
    std::cerr << "image-compare: " << e.what() << "\n";
    return 1;
  }
}
