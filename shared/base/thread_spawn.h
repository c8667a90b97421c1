// Starting threads without exceptions: a detached thread runs a task that it owns, and a
// failure comes back as a Status carrying the system's error number. Called by whichever thread
// spawns; nothing here ever joins a thread. The one line the program writes when a thread cannot
// start is made here, so that it reads the same wherever that happens.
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
void* run_detached_task(void* arg) {
  const std::unique_ptr<Task> task(static_cast<Task*>(arg));
  (*task)();
  return nullptr;
}

// Creates a thread that is detached from birth (no window in which it runs undetached and
// unjoined); the error number of the failure, or 0.
int create_detached(void* (*entry)(void*), void* arg);

}  // namespace detail

// Runs `task()` on a new detached thread, which destroys the task when it returns. When no
// thread can be made the task is destroyed here, releasing whatever it owned, and the Status
// says why.
template <class Task>
Status spawn_detached(Task task) {
  Task* owned = new (std::nothrow) Task(std::move(task));
  if (owned == nullptr) return Status::from_errno("failed to spawn thread", ENOMEM);
  const int error = detail::create_detached(&detail::run_detached_task<Task>, owned);
  if (error != 0) {
    delete owned;
    return Status::from_errno("failed to spawn thread", error);
  }
  return {};
}

// "qv-html-host: failed to spawn thread: " and the system's text for the failure's error
// number, ending in a line feed.
std::string spawn_failure_line(const Status& failure);

}  // namespace qv::base
