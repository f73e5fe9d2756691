/*
 * Coalesces boxes between the viewer thread and the session thread. merge stores the first box and
 * answers that a task is needed, then widens the stored box for later ones. The queued task's take
 * clears the flag and hands the combined box to a RegionUpdateTask.
 */
#include "session/RegionUpdateMerger.h"

#include <algorithm>
#include <utility>

#include "thread/Lock.h"

namespace viewer {

RegionUpdateMerger::Task::Task(std::shared_ptr<RegionUpdateMerger> merger)
    : mMerger(std::move(merger)) {}

std::string RegionUpdateMerger::Task::getTypeName() const { return "RegionUpdateTask"; }

void RegionUpdateMerger::Task::run(SessionTaskArgument& session) {
  // Taken even without a session, so a later box is not merged into nothing.
  const QovRectangle box = mMerger->take();
  RegionUpdateTask::fromBox(box).run(session);
}

std::shared_ptr<RegionUpdateMerger> RegionUpdateMerger::create() {
  return std::shared_ptr<RegionUpdateMerger>(new RegionUpdateMerger());
}

bool RegionUpdateMerger::merge(const QovRectangle& box) {
  RegionUpdateTask::fromBox(box);  // the checks, before anything is kept
  thread::Lock lock(mMutex);
  if (!mQueued) {
    mBox = box;
    mQueued = true;
    return true;
  }
  // Example: a queued box 10,10..20,20 merged with 15,5..30,18 becomes 10,5..30,20, the bounding
  // box of both, and no second task is queued.
  mBox.left = std::min(mBox.left, box.left);
  mBox.top = std::min(mBox.top, box.top);
  mBox.right = std::max(mBox.right, box.right);
  mBox.bottom = std::max(mBox.bottom, box.bottom);
  return false;
}

std::shared_ptr<RegionUpdateMerger::Task> RegionUpdateMerger::newTask() {
  return std::make_shared<Task>(shared_from_this());
}

QovRectangle RegionUpdateMerger::take() {
  thread::Lock lock(mMutex);
  mQueued = false;
  return mBox;
}

bool RegionUpdateMerger::isQueued() const {
  thread::Lock lock(mMutex);
  return mQueued;
}

}  // namespace viewer
