// Something whose end can be waited for.
#ifndef THREAD_JOINABLE_H
#define THREAD_JOINABLE_H

namespace thread {

class Joinable {
 public:
  virtual ~Joinable() = default;

  virtual void join() = 0;
};

}  // namespace thread

#endif  // THREAD_JOINABLE_H
