// Starting threads without exceptions, the one way host and engines start them: a thread runs a
// task that it owns, detached from birth or joined by its owner, and a failure comes back as a
// Status carrying the system's error number. The one line the program writes when a thread
// cannot start is made here, so that it reads the same wherever that happens.
#pragma once

#include <pthread.h>

#include <cerrno>
#include <memory>
#include <new>
#include <string>
#include <utility>

#include "base/status.h"

namespace qv::base {

namespace detail {

template <class Task>
void* run_owned_task(void* arg) {
  const std::unique_ptr<Task> task(static_cast<Task*>(arg));
  (*task)();
  return nullptr;
}

// Creates a thread running entry(arg): detached from birth (no window in which it runs
// undetached and unjoined) or joinable, with a stack of `stack_size` bytes (0: the system's
// default); the error number of the failure, or 0.
int create_thread(void* (*entry)(void*), void* arg, bool detached, size_t stack_size,
                  pthread_t* thread);

// Hands `task` to a new thread that owns it; when none can be made the task is destroyed here,
// releasing whatever it owned.
template <class Task>
Status start_owned(Task task, bool detached, size_t stack_size, pthread_t* thread) {
  Task* owned = new (std::nothrow) Task(std::move(task));
  if (owned == nullptr) return Status::from_errno("failed to spawn thread", ENOMEM);
  const int error = create_thread(&run_owned_task<Task>, owned, detached, stack_size, thread);
  if (error != 0) {
    delete owned;
    return Status::from_errno("failed to spawn thread", error);
  }
  return {};
}

}  // namespace detail

// Runs `task()` on a new detached thread, which destroys the task when it returns. When no
// thread can be made the task is destroyed here, releasing whatever it owned, and the Status
// says why.
template <class Task>
Status spawn_detached(Task task) {
  pthread_t thread;
  return detail::start_owned(std::move(task), true, 0, &thread);
}

// A thread its owner waits for: join(), or letting it go, returns once its task has. The owner
// tells the task to end first; nothing here does.
class JoinedThread {
 public:
  JoinedThread() = default;
  ~JoinedThread() { join(); }
  JoinedThread(JoinedThread&& other) noexcept
      : thread_(other.thread_), running_(std::exchange(other.running_, false)) {}
  JoinedThread& operator=(JoinedThread&& other) noexcept {
    if (this != &other) {
      join();
      thread_ = other.thread_;
      running_ = std::exchange(other.running_, false);
    }
    return *this;
  }
  JoinedThread(const JoinedThread&) = delete;
  JoinedThread& operator=(const JoinedThread&) = delete;

  // Runs `task()` on a new thread with a stack of `stack_size` bytes (0: the system's default).
  // When no thread can be made the task is destroyed here and the Status says why.
  template <class Task>
  static Result<JoinedThread> start(Task task, size_t stack_size = 0) {
    JoinedThread started;
    const Status status = detail::start_owned(std::move(task), false, stack_size, &started.thread_);
    if (!status.ok()) return status;
    started.running_ = true;
    return started;
  }

  bool running() const { return running_; }
  // Waits for the task to return; nothing when no thread runs.
  void join();

 private:
  pthread_t thread_{};
  bool running_ = false;
};

// "qv-html-host: failed to spawn thread: " and the system's text for the failure's error
// number, ending in a line feed.
std::string spawn_failure_line(const Status& failure);

}  // namespace qv::base
