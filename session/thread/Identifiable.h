// A thread of type T that has an identifier of type IdType.
#ifndef THREAD_IDENTIFIABLE_H
#define THREAD_IDENTIFIABLE_H

namespace thread {

template <typename T, typename IdType>
class Identifiable {
 public:
  virtual ~Identifiable() = default;

  virtual IdType getId() const = 0;
  // Whether the calling thread is this thread.
  virtual bool isCurrentThread() const = 0;
};

}  // namespace thread

#endif  // THREAD_IDENTIFIABLE_H
