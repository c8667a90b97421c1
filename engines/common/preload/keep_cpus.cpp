// Part of what the engines preload into the browser processes they start (Chromium's headless
// shell and its processes; WebKit's web and network processes, in the child hook): keeps each
// of their threads on the CPUs the host was given. A playout server pins each channel's host to
// cores of its own, and those processes inherit that; but some of their thread pools set their
// own affinity whatever they were given (SwiftShader's, which Chromium's GPU process runs for
// WebGL without a GPU, to CPUs 0, 1, ...; Mesa's shader-cache queue to every CPU), so a page ran
// on cores that belong to other channels. A thread asking for CPUs is given those of them the
// process started with, or all those it started with when it asked for none of them. Nothing
// else changes.
#include <dlfcn.h>
#include <pthread.h>
#include <sched.h>

#include <type_traits>

namespace {

cpu_set_t g_allowed;
bool g_known = false;

__attribute__((constructor)) void remember_allowed() {
  CPU_ZERO(&g_allowed);
  g_known = ::sched_getaffinity(0, sizeof g_allowed, &g_allowed) == 0 && CPU_COUNT(&g_allowed) > 0;
}

// What of `asked` the process may use.
cpu_set_t within_allowed(size_t size, const cpu_set_t* asked) {
  cpu_set_t given;
  CPU_ZERO(&given);
  const size_t bytes = size < sizeof given ? size : sizeof given;
  for (size_t cpu = 0; cpu < bytes * 8; ++cpu) {
    if (CPU_ISSET_S(cpu, size, asked) && CPU_ISSET(cpu, &g_allowed)) CPU_SET(cpu, &given);
  }
  return CPU_COUNT(&given) > 0 ? given : g_allowed;
}

// The system's own function `name` for `target` (a thread or a process), given what of `asked`
// the process may use.
static_assert(!std::is_same_v<pthread_t, pid_t>, "one looked-up function for each target type");
template <class Target>
int set_within_allowed(const char* name, Target target, size_t size, const cpu_set_t* asked) {
  using Real = int (*)(Target, size_t, const cpu_set_t*);
  // One instance for each function (their targets differ in type: pthread_t, pid_t).
  static const auto real = reinterpret_cast<Real>(::dlsym(RTLD_NEXT, name));
  if (real == nullptr) return 0;
  if (!g_known) return real(target, size, asked);
  const cpu_set_t given = within_allowed(size, asked);
  return real(target, sizeof given, &given);
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int pthread_setaffinity_np(pthread_t thread,
                                                                             size_t size,
                                                                             const cpu_set_t* set) {
  return set_within_allowed("pthread_setaffinity_np", thread, size, set);
}

extern "C" __attribute__((visibility("default"))) int sched_setaffinity(pid_t pid, size_t size,
                                                                        const cpu_set_t* set) {
  return set_within_allowed("sched_setaffinity", pid, size, set);
}
