// Whether Chromium's own sandbox can start here, decided once at engine start, as the WebKit
// engine decides for bubblewrap. Chromium sandboxes its renderers in namespaces of their own
// (which needs a process that may make a user namespace) or through its setuid helper; it
// refuses to run as root with a sandbox at all. Where none can start, the browser gets
// `--no-sandbox`, as it would otherwise not start.
#pragma once

#include <string>

namespace qv::chromium {

struct SandboxFacts {
  bool root = false;             // the effective user is root
  bool user_namespaces = false;  // a process of this user may make a user namespace
  bool setuid_helper = false;    // chrome-sandbox beside the binary, owned by root, set-user-ID
};

// Pure: whether the browser may be started without `--no-sandbox`.
bool sandbox_can_start(const SandboxFacts& facts);

// What this process and machine allow: a child process tries to make a user namespace (a
// process with threads may not, so the caller's own answer would be wrong), and the helper's
// file is looked at beside `binary`.
SandboxFacts probe_sandbox(const std::string& binary);

}  // namespace qv::chromium
