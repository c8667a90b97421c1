#include "host/stop_signals.h"

#include <signal.h>

#include <initializer_list>

namespace qv::host {
namespace {

volatile sig_atomic_t g_stop_signalled = 0;

void note_stop(int /*signal*/) {
  g_stop_signalled = 1;
}

}  // namespace

void catch_stop_signals() {
  struct sigaction action {};
  action.sa_handler = &note_stop;
  sigemptyset(&action.sa_mask);
  // Reads and waits go on after the handler; the disposition goes back to the default with the
  // first signal, so that a second one ends the host at once.
  action.sa_flags = static_cast<int>(SA_RESTART | SA_RESETHAND);
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) sigaction(signal, &action, nullptr);
}

bool stop_signalled() {
  return g_stop_signalled != 0;
}

}  // namespace qv::host
