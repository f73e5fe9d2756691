/*
 * Builds an image only once every check passes: main thread, a registered instance, a supported
 * format, a non-empty size and, when a browser core is present, a live instance and an accepted
 * plan. Any early return leaves all members at their defaults, so the image stays null. GetAddr32
 * then indexes the pooled block by row stride.
 */
#include "pp/ImageData.h"

#include <cstdint>

#include "pp/Embedder.h"
#include "pp/MainThread.h"
#include "pp/Module.h"
#include "pp/Resource.h"

namespace pp {

ImageData::ImageData() = default;

ImageData::ImageData(const InstanceHandle& instance, PP_ImageDataFormat format, const Size& size,
                     bool init_to_zero) {
  if (requireMainThread("ImageData") == nullptr) return;
  Module* module = Module::Get();
  if (module->InstanceForPPInstance(instance.pp_instance()) == nullptr) return;
  if (!IsImageDataFormatSupported(format) || size.IsEmpty()) return;
  Embedder* embedder = module->embedder();
  // Without a browser core, the requested size stands unchanged.
  Embedder::ImagePlan plan;
  plan.size = size;
  if (embedder != nullptr) {
    if (!embedder->isLiveInstance(instance.pp_instance())) return;
    plan = embedder->planImage(format, size);
    if (plan.fail || plan.size.IsEmpty() || plan.padding < 0 || plan.padding % 4 != 0) return;
  }
  // Computed in 64 bits so a wide image cannot overflow: width 1000 with no padding gives a stride
  // of 4000, and a height of 500 gives 2,000,000 bytes, well under kMaxBytes.
  const std::int64_t stride = std::int64_t{plan.size.width()} * 4 + plan.padding;
  const std::int64_t bytes = stride * plan.size.height();
  if (stride > INT32_MAX || bytes > kMaxBytes) return;
  // The id is taken only after the size checks; a zero id leaves the image null, since is_null
  // tests resource_.
  const PP_Resource resource = takeResourceId();
  if (resource == 0) return;
  // Unless init_to_zero is set, a reused block keeps the pixels of whichever image held it before.
  buffer_ = ImageBuffer::take(static_cast<std::size_t>(bytes), init_to_zero);
  resource_ = resource;
  format_ = format;
  size_ = plan.size;
  stride_ = static_cast<std::int32_t>(stride);
}

PP_ImageDataFormat ImageData::GetNativeImageDataFormat() {
  Module* module = Module::Get();
  Embedder* embedder = module != nullptr ? module->embedder() : nullptr;
  return embedder != nullptr ? embedder->nativeImageFormat() : PP_IMAGEDATAFORMAT_BGRA_PREMUL;
}

bool ImageData::IsImageDataFormatSupported(PP_ImageDataFormat format) {
  return format == PP_IMAGEDATAFORMAT_BGRA_PREMUL || format == PP_IMAGEDATAFORMAT_RGBA_PREMUL;
}

std::uint32_t* ImageData::GetAddr32(const Point& coord) const {
  if (!buffer_ || coord.x() < 0 || coord.y() < 0 || coord.x() >= size_.width() ||
      coord.y() >= size_.height()) {
    return nullptr;
  }
  // The row offset is counted in bytes (y × stride), then x advances in 32-bit words: with stride
  // 4000, point (3, 2) lands at byte 8012.
  return reinterpret_cast<std::uint32_t*>(buffer_->data() +
                                          static_cast<std::size_t>(coord.y()) * stride_) +
         coord.x();
}

}  // namespace pp
