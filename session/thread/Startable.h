// Something that can be started once.
#ifndef THREAD_STARTABLE_H
#define THREAD_STARTABLE_H

namespace thread {

class Startable {
 public:
  virtual ~Startable() = default;

  virtual void start() = 0;
};

}  // namespace thread

#endif  // THREAD_STARTABLE_H
