/*
 * Builds the steps of a fake viewer script. Each factory sets the step type and packs its
 * arguments into the integer fields a and b, or into the text, category, rectangles, pixels,
 * format and cursor record, in the layout FakeViewer::play reads back. Fields a factory does not
 * set keep their defaults.
 */
#include "support/sdk/ScriptStep.h"

namespace support {

namespace {

// Fields not passed stay zero, so for example a Hold step carries a and b of 0.
ScriptStep make(ScriptStep::Type type, int32_t a = 0, int32_t b = 0) {
  ScriptStep step;
  step.type = type;
  step.a = a;
  step.b = b;
  return step;
}

}  // namespace

ScriptStep ScriptStep::threadStarted() {
  return make(ThreadStarted);
}
ScriptStep ScriptStep::identity() {
  return make(Identity);
}

ScriptStep ScriptStep::credentials(bool userNameRequired, bool passwordRequired) {
  // Passed on to the credentials callback as 1 or 0 in the same order.
  return make(Credentials, userNameRequired ? 1 : 0, passwordRequired ? 1 : 0);
}

ScriptStep ScriptStep::passphrase(const std::string& passphrase) {
  ScriptStep step = make(Passphrase);
  step.text = passphrase;
  return step;
}

ScriptStep ScriptStep::serverInit(uint16_t width, uint16_t height, const std::string& name,
                                  const QovPixelFormat& format) {
  ScriptStep step = make(ServerInit, width, height);
  step.text = name;
  step.format = format;
  return step;
}

ScriptStep ScriptStep::desktopResize(uint16_t width, uint16_t height) {
  return make(DesktopResize, width, height);
}

ScriptStep ScriptStep::rectangle(const QovRectangle& area, QovViewerLockRectangleReason reason,
                                 uint8_t fill) {
  // Reason goes in a and the fill byte in b; the single area is what drawRectangle reads from the
  // front of rectangles.
  ScriptStep step = make(Rectangle, reason, fill);
  step.rectangles.push_back(area);
  return step;
}

ScriptStep ScriptStep::updateEnd(const std::vector<QovRectangle>& changed) {
  ScriptStep step = make(UpdateEnd);
  step.rectangles = changed;
  return step;
}

ScriptStep ScriptStep::log(const std::string& category, int32_t level, const std::string& text) {
  ScriptStep step = make(Log, level);
  step.category = category;
  step.text = text;
  return step;
}

ScriptStep ScriptStep::cutText(const std::string& text) {
  ScriptStep step = make(CutText);
  step.text = text;
  return step;
}

ScriptStep ScriptStep::cursor(const std::vector<uint8_t>& pixels, int32_t stride, uint16_t width,
                              uint16_t height, int16_t hotSpotX, int16_t hotSpotY) {
  ScriptStep step = make(Cursor);
  // Only the pixel bytes are stored here; play points the record at them at play time, since the
  // vector's storage moves whenever the step is copied.
  step.pixels = pixels;
  step.cursorRecord.stride = stride;
  step.cursorRecord.width = width;
  step.cursorRecord.height = height;
  step.cursorRecord.hotSpotX = hotSpotX;
  step.cursorRecord.hotSpotY = hotSpotY;
  return step;
}

ScriptStep ScriptStep::property(QovViewerProperty key, int32_t value) {
  return make(Property, key, value);
}

ScriptStep ScriptStep::hold() {
  return make(Hold);
}
ScriptStep ScriptStep::error(QovViewerError code) {
  // Code goes in a; playing this step decides the run's error unless one was decided already.
  return make(Error, code);
}

}  // namespace support
