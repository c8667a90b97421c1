/*
 * Gathers by trial the facts that decide whether Chromium's sandbox can start, using a forked
 * child and the helper's file mode, and judges them in a function that touches neither.
 */
#include "core/chromium_sandbox.h"

#include <sched.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

namespace qv::chromium {
namespace {

bool child_makes_user_namespace() {
  const pid_t pid = ::fork();
  if (pid < 0) return false;
  // _exit() skips the exit handlers and stdio buffers copied from the parent; the exit code alone
  // carries the answer.
  if (pid == 0) ::_exit(::unshare(CLONE_NEWUSER) == 0 ? 0 : 1);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return false;
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool setuid_helper_beside(const std::string& binary) {
  const size_t slash = binary.rfind('/');
  // The slash is kept, so "bin/chrome" gives "bin/chrome-sandbox"; a bare "chrome" gives
  // "chrome-sandbox" in the working directory.
  const std::string helper =
      (slash == std::string::npos ? std::string() : binary.substr(0, slash + 1)) + "chrome-sandbox";
  struct stat st {};
  return ::stat(helper.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == 0 &&
         (st.st_mode & S_ISUID) != 0 && (st.st_mode & S_IXOTH) != 0;
}

}  // namespace

bool sandbox_can_start(const SandboxFacts& facts) {
  return !facts.root && (facts.user_namespaces || facts.setuid_helper);
}

SandboxFacts probe_sandbox(const std::string& binary) {
  SandboxFacts facts;
  facts.root = ::geteuid() == 0;
  if (facts.root) return facts;  // nothing else matters
  facts.user_namespaces = child_makes_user_namespace();
  facts.setuid_helper = setuid_helper_beside(binary);
  return facts;
}

}  // namespace qv::chromium
