// x-test-picture: shows the interoperability picture on an X display by
// making it the root window's background (which outlives this program),
// and optionally sets the known cursor on the root window and writes the
// expected cursor as a PNG file. Exit status 0 on success, 1 on failure,
// 2 for a bad command line.

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "toolbase/PngFile.h"
#include "xpicture/TestPicture.h"

namespace {

const char kUsage[] =
    "usage: x-test-picture [--display NAME] [--seed N] [--cursor] [--expected-cursor FILE]\n"
    "                      [--copy X,Y,W,H,DX,DY]\n"
    "Makes the test picture for seed N (default 1) the root window's background.\n"
    "--cursor sets the known cursor on the root window; --expected-cursor writes it as PNG.\n"
    "--copy moves a rectangle of the screen by DX,DY instead of drawing the picture.\n";

// Counts the zero bits below a channel mask's lowest set bit, for example 16 for 0xFF0000; a zero
// mask gives 0.
int shiftOf(unsigned long mask) {
  int shift = 0;
  while (mask && !(mask & 1)) {
    mask >>= 1;
    shift++;
  }
  return shift;
}

// Scales each 8-bit channel to the width of its mask with rounding and shifts it into place; for a
// 5-bit red mask 0xF800 the shift is 11 and the maximum 31, so 128 becomes (128*31+127)/255 = 16,
// placed at bit 11.
unsigned long pixelOf(const XVisualInfo& v, const uint8_t* rgb) {
  const unsigned long masks[3] = {v.red_mask, v.green_mask, v.blue_mask};
  unsigned long pixel = 0;
  for (int c = 0; c < 3; c++) {
    const int shift = shiftOf(masks[c]);
    const unsigned long max = masks[c] >> shift;
    pixel |= ((rgb[c] * max + 127) / 255) << shift;
  }
  return pixel;
}

int fail(const std::string& message) {
  fprintf(stderr, "x-test-picture: %s\n", message.c_str());
  return 1;
}

}  // namespace

// An unknown option, or one that needs a value but is the last argument, falls through to the
// usage text and exit status 2; later options of the same kind overwrite earlier ones.
int main(int argc, char** argv) {
  const char* displayName = nullptr;
  unsigned long seed = 1;
  bool cursor = false;
  std::string expectedCursor;
  bool copy = false;
  int copyArgs[6] = {0, 0, 0, 0, 0, 0};
  for (int i = 1; i < argc; i++) {
    const std::string arg = argv[i];
    const bool hasValue = i + 1 < argc;
    if (arg == "--display" && hasValue) {
      displayName = argv[++i];
    } else if (arg == "--seed" && hasValue) {
      char* end = nullptr;
      // Any character left after the digits makes the seed a command-line error.
      seed = strtoul(argv[++i], &end, 10);
      if (*end != '\0') return fprintf(stderr, "%s", kUsage), 2;
    } else if (arg == "--cursor") {
      cursor = true;
    } else if (arg == "--expected-cursor" && hasValue) {
      expectedCursor = argv[++i];
    } else if (arg == "--copy" && hasValue) {
      // Copy mode is on only when all six comma-separated integers parse.
      copy = sscanf(argv[++i], "%d,%d,%d,%d,%d,%d", &copyArgs[0], &copyArgs[1], &copyArgs[2],
                    &copyArgs[3], &copyArgs[4], &copyArgs[5]) == 6;
      if (!copy) return fprintf(stderr, "%s", kUsage), 2;
    } else if (arg == "-h" || arg == "--help") {
      printf("%s", kUsage);
      return 0;
    } else {
      fprintf(stderr, "%s", kUsage);
      return 2;
    }
  }

  // The expected cursor is written before any display is opened, and a write failure exits with
  // status 1 before the display is touched.
  if (!expectedCursor.empty()) {
    try {
      toolbase::writePng(expectedCursor, xpicture::cursorPicture(), true);
    } catch (const std::exception& e) {
      return fail(e.what());
    }
  }

  Display* display = XOpenDisplay(displayName);
  if (!display) return fail(std::string("cannot open display ") + XDisplayName(displayName));
  const int screen = DefaultScreen(display);
  const Window root = RootWindow(display, screen);
  const int width = DisplayWidth(display, screen), height = DisplayHeight(display, screen);

  // Copy mode skips the picture and the cursor. IncludeInferiors makes the copy take what child
  // windows show over the root, and the destination is the source corner moved by DX,DY.
  if (copy) {
    GC gc = XCreateGC(display, root, 0, nullptr);
    XSetSubwindowMode(display, gc, IncludeInferiors);
    XCopyArea(display, root, root, gc, copyArgs[0], copyArgs[1], copyArgs[2], copyArgs[3],
              copyArgs[0] + copyArgs[4], copyArgs[1] + copyArgs[5]);
    XFreeGC(display, gc);
    XSync(display, False);
    XCloseDisplay(display);
    return 0;
  }

  // pixelOf needs the visual's channel masks, so only a true-colour default visual is accepted.
  XVisualInfo wanted;
  wanted.visualid = XVisualIDFromVisual(DefaultVisual(display, screen));
  int found = 0;
  XVisualInfo* info = XGetVisualInfo(display, VisualIDMask, &wanted, &found);
  if (!info || found < 1 || info->c_class != TrueColor) {
    if (info) XFree(info);
    XCloseDisplay(display);
    return fail("the display's default visual is not true colour");
  }
  const int depth = DefaultDepth(display, screen);
  // The image starts with no data. The buffer is then allocated from the bytes_per_line that Xlib
  // chose for the depth and 32-bit padding, and XDestroyImage releases it with the image.
  XImage* image =
      XCreateImage(display, info->visual, depth, ZPixmap, 0, nullptr, width, height, 32, 0);
  if (!image) {
    XFree(info);
    XCloseDisplay(display);
    return fail("cannot make an image");
  }
  image->data = static_cast<char*>(malloc(static_cast<size_t>(image->bytes_per_line) * height));
  const toolbase::RgbaImage picture =
      xpicture::testPicture(width, height, static_cast<uint32_t>(seed));
  // XPutPixel handles the image's bits per pixel and byte order, so pixelOf only has to build the
  // pixel value.
  for (int y = 0; y < height; y++)
    for (int x = 0; x < width; x++) XPutPixel(image, x, y, pixelOf(*info, picture.at(x, y)));

  const Pixmap pixmap = XCreatePixmap(display, root, width, height, depth);
  GC gc = XCreateGC(display, pixmap, 0, nullptr);
  XPutImage(display, pixmap, gc, image, 0, 0, 0, 0, width, height);
  XFreeGC(display, gc);
  XDestroyImage(image);
  // XClearWindow repaints the whole root with the new background, because the background change
  // alone does not redraw it.
  XSetWindowBackgroundPixmap(display, root, pixmap);
  XClearWindow(display, root);

  if (cursor) {
    // Each bitmap is kCursorSide rows of kCursorSide / 8 bytes, 32 bytes for a 16-pixel side, as
    // cursorBitmaps expects.
    uint8_t source[xpicture::kCursorSide * xpicture::kCursorSide / 8];
    uint8_t mask[sizeof(source)];
    xpicture::cursorBitmaps(source, mask);
    const Pixmap sourceMap = XCreateBitmapFromData(display, root, reinterpret_cast<char*>(source),
                                                   xpicture::kCursorSide, xpicture::kCursorSide);
    const Pixmap maskMap = XCreateBitmapFromData(display, root, reinterpret_cast<char*>(mask),
                                                 xpicture::kCursorSide, xpicture::kCursorSide);
    XColor fg, bg;
    // Multiplying by 257 maps 0..255 onto X's 0..65535 exactly, since 255 * 257 = 65535.
    fg.red = static_cast<unsigned short>(xpicture::kCursorForeground[0] * 257);
    fg.green = static_cast<unsigned short>(xpicture::kCursorForeground[1] * 257);
    fg.blue = static_cast<unsigned short>(xpicture::kCursorForeground[2] * 257);
    bg.red = static_cast<unsigned short>(xpicture::kCursorBackground[0] * 257);
    bg.green = static_cast<unsigned short>(xpicture::kCursorBackground[1] * 257);
    bg.blue = static_cast<unsigned short>(xpicture::kCursorBackground[2] * 257);
    fg.flags = bg.flags = DoRed | DoGreen | DoBlue;
    const Cursor shape = XCreatePixmapCursor(display, sourceMap, maskMap, &fg, &bg,
                                             xpicture::kCursorHotX, xpicture::kCursorHotY);
    XDefineCursor(display, root, shape);
    // Servers that follow the cursor look again when the pointer moves.
    XWarpPointer(display, None, root, 0, 0, 0, 0, width / 2, height / 2);
    // The sync between the two warps sends them as separate moves, so the pointer really changes
    // position by one pixel.
    XSync(display, False);
    XWarpPointer(display, None, root, 0, 0, 0, 0, width / 2 + 1, height / 2 + 1);
    // The root window keeps the cursor it was given, so the program's cursor and bitmap handles
    // can be freed here.
    XFreeCursor(display, shape);
    XFreePixmap(display, sourceMap);
    XFreePixmap(display, maskMap);
  }
  XFree(info);
  // Keep the background pixmap after this program ends.
  XSetCloseDownMode(display, RetainPermanent);
  // The sync makes the server handle every request, including the close-down mode, before the
  // connection closes.
  XSync(display, False);
  XCloseDisplay(display);
  return 0;
}
