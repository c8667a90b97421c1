#include "base/thread_spawn.h"

namespace qv::base {
namespace detail {

int create_detached(void* (*entry)(void*), void* arg) {
  pthread_attr_t attr;
  int error = ::pthread_attr_init(&attr);
  if (error != 0) return error;
  error = ::pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  if (error == 0) {
    pthread_t thread;
    error = ::pthread_create(&thread, &attr, entry, arg);
  }
  ::pthread_attr_destroy(&attr);
  return error;
}

}  // namespace detail

std::string spawn_failure_line(const Status& failure) {
  return "qv-html-host: failed to spawn thread: " + error_text(failure.error_number()) + "\n";
}

}  // namespace qv::base
