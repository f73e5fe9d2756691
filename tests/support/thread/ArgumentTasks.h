// Two tasks every executor test needs: the first task, which gives the
// executor its argument (as a session's set-up or the manager's start task
// does), and a task that runs a body with the argument (to hold the
// executor's thread, look at the argument, or wait until what was queued
// before has run). Header-only templates over the argument type.
#ifndef SUPPORT_THREAD_ARGUMENTTASKS_H
#define SUPPORT_THREAD_ARGUMENTTASKS_H

#include <functional>
#include <string>
#include <utility>

#include "thread/task/Task.h"

namespace support {

template <class A>
class SetArgumentTask : public thread::Task<A> {
 public:
  explicit SetArgumentTask(A value) : mValue(std::move(value)) {}
  std::string getTypeName() const override { return "SetupTask"; }
  void run(A& argument) override { argument = mValue; }

 private:
  A mValue;
};

template <class A>
class BodyTask : public thread::Task<A> {
 public:
  explicit BodyTask(std::function<void(A&)> body = [](A&) {}) : mBody(std::move(body)) {}
  std::string getTypeName() const override { return "BodyTask"; }
  void run(A& argument) override { mBody(argument); }

 private:
  std::function<void(A&)> mBody;
};

}  // namespace support

#endif  // SUPPORT_THREAD_ARGUMENTTASKS_H
