// toolbase::FileDescriptor: an open file's descriptor, closed however its
// scope is left. Owns the descriptor (-1: none); not copyable. One thread.
#ifndef TOOLBASE_FILEDESCRIPTOR_H
#define TOOLBASE_FILEDESCRIPTOR_H

#include <unistd.h>

namespace toolbase {

class FileDescriptor {
 public:
  // Takes `fd` as open() answered it; errno is left as open() set it.
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;

  int get() const { return fd_; }

 private:
  const int fd_;
};

}  // namespace toolbase

#endif  // TOOLBASE_FILEDESCRIPTOR_H
