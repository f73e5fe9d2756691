/*
 * Forwards lock and unlock to the shared posix::Mutex, so copies act on one mutex.
 */
#include "thread/Mutex.h"

namespace thread {

Mutex::Mutex() : mImplementation(std::make_shared<posix::Mutex>()) {}

void Mutex::lock() {
  mImplementation->lock();
}

void Mutex::unlock() {
  mImplementation->unlock();
}

}  // namespace thread
