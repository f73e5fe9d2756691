/*
 * Graphics2D copies share one State that holds the contents and the flush bookkeeping.
 * ReplaceContents moves an image's pixels into it. Flush takes the embedder's plan, marks the
 * flush pending and posts the shown surface to the page with a FlushCompletion whose last release
 * posts the completion. Posted tasks hold the State weakly, and flush numbers make a stale
 * completion do nothing.
 */
#include "pp/Graphics2D.h"

#include <utility>

#include "pp/Embedder.h"
#include "pp/FlushCompletion.h"
#include "pp/Instance.h"
#include "pp/MainLoop.h"
#include "pp/MainThread.h"
#include "pp/Module.h"
#include "pp/Resource.h"
#include "pp/Surface.h"

namespace pp {

namespace {

Embedder* currentEmbedder() {
  Module* module = Module::Get();
  return module != nullptr ? module->embedder() : nullptr;
}

}  // namespace

// Lives as long as a copy of the surface; completions and deliveries on their
// way reach it weakly and find nothing once it has gone.
struct Graphics2D::State {
  State(MainLoop& mainLoop, PP_Resource id, PP_Instance owner, const Size& extent, bool opaque)
      : loop(mainLoop), resource(id), instance(owner), size(extent), alwaysOpaque(opaque) {}

  // A surface destroyed with a flush pending still runs that flush's callback, with
  // PP_ERROR_ABORTED, on a later turn of the loop.
  ~State() {
    if (!pending) return;
    const CompletionCallback aborted = callback;
    loop.post([aborted](std::int32_t) { aborted.Run(PP_ERROR_ABORTED); }, PP_ERROR_ABORTED);
  }

  State(const State&) = delete;
  State& operator=(const State&) = delete;

  // The flush numbered `flush` has completed with `result`; the callback
  // runs last, as it may destroy the surface.
  void complete(std::uint64_t flush, std::int32_t result) {
    // A completion that is not for the latest flush, or that arrives when nothing is pending, does
    // nothing.
    if (!pending || flush != flushes) return;
    pending = false;
    // The callback is copied and pending is cleared first, because Run may destroy this State.
    const CompletionCallback done = callback;
    done.Run(result);
  }

  // The page's share of a flush: hands `shown` to the page of the instance
  // the surface is bound to, if it still is.
  void deliver(const Surface& shown, const FlushCompletion& completion) {
    Module* module = Module::Get();
    Embedder* embedder = module != nullptr ? module->embedder() : nullptr;
    if (embedder == nullptr || !embedder->isLiveInstance(instance)) return;
    Instance* owner = module->InstanceForPPInstance(instance);
    if (owner == nullptr || owner->bound_graphics_ != resource) return;
    embedder->deliverFlush(instance, shown, completion);
  }

  MainLoop& loop;
  const PP_Resource resource;
  const PP_Instance instance;
  const Size size;
  const bool alwaysOpaque;

  Surface contents;       // what the last ReplaceContents gave
  bool replaced = false;  // since the last flush
  bool pending = false;   // a flush waits for its completion
  std::uint64_t flushes = 0;
  CompletionCallback callback;  // the pending flush's
};

Graphics2D::Graphics2D() = default;

Graphics2D::Graphics2D(const InstanceHandle& instance, const Size& size, bool is_always_opaque) {
  MainLoop* loop = requireMainThread("Graphics2D");
  if (loop == nullptr || size.IsEmpty()) return;
  // Any failed check leaves state_ null, so pp_resource() returns 0 and Flush returns
  // PP_ERROR_BADRESOURCE.
  if (Module::Get()->InstanceForPPInstance(instance.pp_instance()) == nullptr) return;
  Embedder* embedder = currentEmbedder();
  if (embedder != nullptr && !embedder->isLiveInstance(instance.pp_instance())) return;
  const PP_Resource resource = takeResourceId();
  if (resource == 0) return;
  state_ = std::make_shared<State>(*loop, resource, instance.pp_instance(), size, is_always_opaque);
}

Graphics2D::~Graphics2D() = default;
Graphics2D::Graphics2D(const Graphics2D& other) = default;
Graphics2D& Graphics2D::operator=(const Graphics2D& other) = default;

PP_Resource Graphics2D::pp_resource() const {
  return state_ ? state_->resource : 0;
}

Size Graphics2D::size() const {
  return state_ ? state_->size : Size();
}

PP_Instance Graphics2D::instance() const {
  return state_ ? state_->instance : 0;
}

void Graphics2D::ReplaceContents(ImageData* image) {
  requireMainThread("Graphics2D::ReplaceContents");
  if (image == nullptr) return;
  ImageData taken;
  // The image is taken even when it is rejected below; the caller's ImageData is left
  // default-constructed either way.
  std::swap(taken, *image);
  // Only an image of exactly the surface's size is accepted.
  if (!state_ || taken.is_null() || taken.size() != state_->size) return;
  Surface& contents = state_->contents;
  contents.graphics = state_->resource;
  contents.size = taken.size_;
  contents.stride = taken.stride_;
  contents.format = taken.format_;
  contents.always_opaque = state_->alwaysOpaque;
  contents.pixels = std::move(taken.buffer_);
  state_->replaced = true;
}

std::int32_t Graphics2D::Flush(const CompletionCallback& callback) {
  requireMainThread("Graphics2D::Flush");
  if (!state_) return PP_ERROR_BADRESOURCE;
  // A callback without a function would mean blocking, which the main thread refuses.
  if (callback.pp_completion_callback().func == nullptr) return PP_ERROR_BLOCKS_MAIN_THREAD;
  if (state_->pending) return PP_ERROR_INPROGRESS;
  Embedder* embedder = currentEmbedder();
  const Embedder::FlushPlan plan = embedder != nullptr ? embedder->planFlush() : Embedder::FlushPlan();
  if (plan.mode == Embedder::FlushPlan::kFail) {
    // An error that is not below PP_OK_COMPLETIONPENDING would read as success or pending, so it
    // becomes PP_ERROR_FAILED.
    return plan.error < PP_OK_COMPLETIONPENDING ? plan.error : PP_ERROR_FAILED;
  }

  // A flush with no ReplaceContents since the last one still completes, but shows nothing.
  const bool show = state_->replaced;
  state_->replaced = false;
  const std::weak_ptr<State> weak = state_;
  MainLoop& loop = state_->loop;
  FlushCompletion completion;
  if (plan.mode != Embedder::FlushPlan::kSynchronous) {
    state_->pending = true;
    state_->callback = callback;
    const std::uint64_t flush = ++state_->flushes;
    const std::int64_t interval = plan.frameIntervalMs;
    // The loop is captured by reference, so every copy must be released while the loop lives.
    completion = FlushCompletion([weak, flush, &loop, interval] {
      loop.post(
          [weak, flush](std::int32_t result) {
            if (std::shared_ptr<State> state = weak.lock()) state->complete(flush, result);
          },
          PP_OK, interval);
    });
    // Only a plan from an embedder can be kHold, so embedder is not null here.
    if (plan.mode == Embedder::FlushPlan::kHold) embedder->holdFlush(completion);
  }
  if (show) {
    const Surface shown = state_->contents;
    loop.post([weak, shown, completion](std::int32_t result) {
      std::shared_ptr<State> state = weak.lock();
      // A task run with any result other than PP_OK, such as an abort, delivers nothing.
      if (state && result == PP_OK) state->deliver(shown, completion);
    });
  }
  // kSynchronous leaves completion empty and nothing pending. MayForce returns PP_OK for an
  // optional callback and, when a core exists, posts a required one.
  if (plan.mode == Embedder::FlushPlan::kSynchronous) return callback.MayForce(PP_OK);
  return PP_OK_COMPLETIONPENDING;
}

}  // namespace pp
