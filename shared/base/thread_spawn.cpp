/*
 * Wraps pthread creation and joining, and words the message for a failed start.
 */
#include "base/thread_spawn.h"

namespace qv::base {
namespace detail {

int create_thread(void* (*entry)(void*), void* arg, bool detached, size_t stack_size,
                  pthread_t* thread) {
  pthread_attr_t attr;
  int error = ::pthread_attr_init(&attr);
  if (error != 0) return error;
  // pthread calls return their error number instead of setting errno; the first failure skips the
  // later steps and is returned after the attributes are destroyed.
  if (detached) error = ::pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  if (error == 0 && stack_size != 0) error = ::pthread_attr_setstacksize(&attr, stack_size);
  if (error == 0) error = ::pthread_create(thread, &attr, entry, arg);
  ::pthread_attr_destroy(&attr);
  return error;
}

}  // namespace detail

void JoinedThread::join() {
  // Clearing the flag first makes a repeated call, such as the destructor's after an explicit
  // join(), do nothing.
  if (!std::exchange(running_, false)) return;
  ::pthread_join(thread_, nullptr);
}

std::string spawn_failure_line(const Status& failure) {
  return "qv-html-host: failed to spawn thread: " + error_text(failure.error_number()) + "\n";
}

}  // namespace qv::base
