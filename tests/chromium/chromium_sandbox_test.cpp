// When the browser may start with its sandbox: never as root, and otherwise with either way of
// making one (user namespaces, or the setuid helper); and the probe of this process.
#include "core/chromium_sandbox.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

namespace qv::chromium {
namespace {

TEST(ChromiumSandbox, StartsWithEitherWayOfMakingOneButNeverAsRoot) {
  struct Case {
    SandboxFacts facts;
    bool can_start;
  };
  const Case cases[] = {
      {{.root = true, .user_namespaces = true, .setuid_helper = true}, false},
      {{.root = false, .user_namespaces = true, .setuid_helper = false}, true},
      {{.root = false, .user_namespaces = false, .setuid_helper = true}, true},
      {{.root = false, .user_namespaces = false, .setuid_helper = false}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(sandbox_can_start(c.facts), c.can_start)
        << c.facts.root << c.facts.user_namespaces << c.facts.setuid_helper;
  }
}

TEST(ChromiumSandbox, TheProbeKnowsWhoRunsIt) {
  const SandboxFacts facts = probe_sandbox("/nonexistent/chromium-headless-shell");
  EXPECT_EQ(facts.root, ::geteuid() == 0);
  EXPECT_FALSE(facts.setuid_helper) << "no helper beside a binary that is not there";
}

}  // namespace
}  // namespace qv::chromium
