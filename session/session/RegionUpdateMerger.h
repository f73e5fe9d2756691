// viewer::RegionUpdateMerger: lets the engine's viewer thread report changed
// boxes to the session thread without ever queueing more than one region
// update per session: while an update task is still queued, a new box is
// merged into its box (the bounding box of both) instead of being queued.
//
// The viewer thread calls merge; when it answers true the caller queues the
// merger's task (newTask). That task, when it runs on the session thread,
// takes the box out, which lets the next box queue a new task, and reports it
// as one regionUpdate.
//
// Safe from any thread: a small mutex guards the box and the queued flag.
#ifndef SESSION_REGIONUPDATEMERGER_H
#define SESSION_REGIONUPDATEMERGER_H

#include <memory>
#include <string>

#include "QovViewerSDK.h"
#include "session/SessionTask.h"
#include "thread/Mutex.h"
#include "util/Uncopyable.h"

namespace viewer {

class RegionUpdateMerger : public util::Uncopyable,
                           public std::enable_shared_from_this<RegionUpdateMerger> {
 public:
  // The queued update: reports the merged box once, as a RegionUpdateTask.
  class Task : public SessionTask {
   public:
    explicit Task(std::shared_ptr<RegionUpdateMerger> merger);
    std::string getTypeName() const override;  // "RegionUpdateTask"
    void run(SessionTaskArgument& session) override;

   private:
    const std::shared_ptr<RegionUpdateMerger> mMerger;
  };

  static std::shared_ptr<RegionUpdateMerger> create();

  // Checks `box` as RegionUpdateTask::fromBox does (util::Assertion
  // "regionUpdateEnd", nothing kept). Merges it into the box of the task
  // still queued and answers false, or keeps it and answers true: the caller
  // must queue newTask().
  bool merge(const QovRectangle& box);
  std::shared_ptr<Task> newTask();

  // The box waiting, taken out; the next merge then asks for a new task.
  QovRectangle take();
  // Whether a task with a box is queued.
  bool isQueued() const;

 private:
  RegionUpdateMerger() = default;

  mutable thread::Mutex mMutex;  // guards the two fields below
  bool mQueued = false;
  QovRectangle mBox = {0, 0, 0, 0};
};

}  // namespace viewer

#endif  // SESSION_REGIONUPDATEMERGER_H
