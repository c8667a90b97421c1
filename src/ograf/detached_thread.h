// Starting detached threads as an error value, with no exception crossing: the task is moved
// to the heap and owned by the new thread, or destroyed at once when no thread could be made.
// Called by whichever thread spawns; nothing here ever joins a thread.
#pragma once

#include <pthread.h>

#include <cerrno>
#include <memory>
#include <new>
#include <string_view>
#include <utility>

namespace qv::ograf {

struct SpawnStatus {
  int error = 0;  // 0, or the error number of the failed thread creation
  bool ok() const { return error == 0; }
};

namespace detail {
template <class Task>
void* run_detached_task(void* arg) {
  const std::unique_ptr<Task> task(static_cast<Task*>(arg));
  (*task)();
  return nullptr;
}
}  // namespace detail

// Runs `task()` on a new detached thread, which destroys the task when it returns. When the
// thread cannot be created the task is destroyed here, releasing whatever it owned.
template <class Task>
SpawnStatus spawn_detached(Task task) {
  Task* owned = new (std::nothrow) Task(std::move(task));
  if (owned == nullptr) return {ENOMEM};
  pthread_t thread;
  const int error = ::pthread_create(&thread, nullptr, &detail::run_detached_task<Task>, owned);
  if (error != 0) {
    delete owned;
    return {error};
  }
  ::pthread_detach(thread);
  return {};
}

// Where this library's messages go: the host passes its standard-error writer, which holds the
// process-wide standard-error lock for the whole line, so that a message from a server thread
// never lands inside a console line the main thread is relaying.
using MessageWriter = void (*)(std::string_view line);

// Hands "qv-html-host: failed to spawn thread: " and the text of `error`, as one line ending
// in a line feed, to `write`.
void write_spawn_failure(int error, MessageWriter write);

}  // namespace qv::ograf
