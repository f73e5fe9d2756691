// A frame buffer whose every answer the test sets (width, height, stride,
// storage size, data) and whose read and write sides count their uses and
// run hooks on lock and unlock: the copy's refusals and its hold on the lock
// are seen through it.
#ifndef TESTS_PLUGIN_FRAMEBUFFER_FAKEFRAMEBUFFER_H
#define TESTS_PLUGIN_FRAMEBUFFER_FAKEFRAMEBUFFER_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "sdk/framebuffer/ViewerFrameBuffer.h"

namespace test {

class FakeFrameBuffer : public viewer::ViewerFrameBuffer {
 public:
  class Side : public thread::Lockable {
   public:
    void lock() override {
      ++locks;
      if (onLock) onLock();
    }
    void unlock() override {
      ++unlocks;
      if (onUnlock) onUnlock();
    }
    int locks = 0;
    int unlocks = 0;
    std::function<void()> onLock;
    std::function<void()> onUnlock;
  };

  // A width x height frame, `stride` bytes a row, storage of height x
  // stride bytes filled with `word`.
  FakeFrameBuffer(uint32_t w, uint32_t h, uint32_t s, uint32_t word = 0)
      : width(w), height(h), stride(s), pixels((size_t{h} * s + 3) / 4, word) {
    size = size_t{h} * s;
  }

  thread::Lockable& getReadLockable() override { return read; }
  thread::Lockable& getWriteLockable() override { return write; }
  uint32_t getWidth() override { return width; }
  uint32_t getHeight() override { return height; }
  uint32_t getStride() override { return stride; }
  void resize(uint16_t, uint16_t) override {}
  void* lockRectangleEx(const QovRectangle&, int32_t&, QovViewerLockRectangleReason) override {
    return nullptr;
  }
  void unlockRectangleEx(const QovRectangle&, void*, QovViewerLockRectangleReason) override {}
  QovPixelFormat getPixelFormat() override { return QovPixelFormat{}; }
  size_t getSize() override { return size; }
  uint8_t* getData() override {
    return pixels.empty() ? nullptr : reinterpret_cast<uint8_t*>(pixels.data());
  }

  // The word of pixel (x, y).
  uint32_t& at(uint32_t x, uint32_t y) { return pixels[size_t{y} * (stride / 4) + x]; }

  uint32_t width, height, stride;
  size_t size;
  std::vector<uint32_t> pixels;
  Side read, write;
};

}  // namespace test

#endif  // TESTS_PLUGIN_FRAMEBUFFER_FAKEFRAMEBUFFER_H
