// Setting the engine's variables while other threads read the environment: every variable takes
// its value once, the rest stay, and a reader never sees some of a change without the rest.
#include "core/environment_update.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <string_view>
#include <thread>

namespace qv::webkit {
namespace {

int entries_named(std::string_view name) {
  int found = 0;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string_view entry(*e);
    if (entry.substr(0, entry.find('=')) == name) ++found;
  }
  return found;
}

TEST(EnvironmentUpdate, SetsAndReplacesEachVariableOnceAndKeepsTheRest) {
  ::setenv("QV_ENV_TEST_KEPT", "kept", 1);
  ::setenv("QV_ENV_TEST_REPLACED", "old", 1);
  ::unsetenv("QV_ENV_TEST_NEW");
  set_environment_at_once(
      {{"QV_ENV_TEST_REPLACED", "new value=with equals"}, {"QV_ENV_TEST_NEW", ""}});
  EXPECT_STREQ(std::getenv("QV_ENV_TEST_KEPT"), "kept");
  EXPECT_STREQ(std::getenv("QV_ENV_TEST_REPLACED"), "new value=with equals");
  ASSERT_NE(std::getenv("QV_ENV_TEST_NEW"), nullptr);
  EXPECT_STREQ(std::getenv("QV_ENV_TEST_NEW"), "");
  EXPECT_EQ(entries_named("QV_ENV_TEST_REPLACED"), 1);
  EXPECT_EQ(entries_named("QV_ENV_TEST_NEW"), 1);
  // Afterwards setenv works on as before.
  ::setenv("QV_ENV_TEST_NEW", "later", 1);
  EXPECT_STREQ(std::getenv("QV_ENV_TEST_NEW"), "later");
  EXPECT_EQ(entries_named("QV_ENV_TEST_NEW"), 1);
}

TEST(EnvironmentUpdate, VariablesTheDropSaysGoAndTheOthersStay) {
  set_environment_at_once({{"QV_ENV_DROP_A", "1"}, {"QV_ENV_DROP_B", "2"}, {"QV_ENV_KEEP", "3"}});
  set_environment_at_once({{"QV_ENV_SET", "4"}},
                          [](std::string_view name) { return name.starts_with("QV_ENV_DROP_"); });
  EXPECT_EQ(std::getenv("QV_ENV_DROP_A"), nullptr);
  EXPECT_EQ(std::getenv("QV_ENV_DROP_B"), nullptr);
  EXPECT_STREQ(std::getenv("QV_ENV_KEEP"), "3");
  EXPECT_STREQ(std::getenv("QV_ENV_SET"), "4");
  EXPECT_NE(std::getenv("PATH"), nullptr);
}

TEST(EnvironmentUpdate, AReaderOnAnotherThreadSeesEachChangeWhole) {
  // Round n sets FIRST and LAST to n together. A reader that finds FIRST at n must then find
  // LAST at n or later; one variable at a time (setenv) lets it find LAST behind.
  set_environment_at_once({{"QV_ENV_TEST_FIRST", "0"}, {"QV_ENV_TEST_LAST", "0"}});
  std::atomic<bool> done{false};
  std::atomic<int> reads{0};
  std::atomic<int> torn{0};
  std::thread reader([&] {
    while (!done.load()) {
      const char* first = std::getenv("QV_ENV_TEST_FIRST");
      const char* last = std::getenv("QV_ENV_TEST_LAST");
      const char* path = std::getenv("PATH");
      if (first == nullptr || last == nullptr || path == nullptr ||
          std::atoi(last) < std::atoi(first)) {
        ++torn;
      }
      ++reads;
    }
  });
  const int rounds = 2000;
  for (int n = 1; n <= rounds; ++n) {
    const std::string value = std::to_string(n);
    set_environment_at_once({{"QV_ENV_TEST_FIRST", value}, {"QV_ENV_TEST_LAST", value}});
    // Let the reader run between rounds on a machine with one free core.
    if (n % 100 == 0) {
      const int seen = reads.load();
      while (reads.load() == seen) std::this_thread::yield();
    }
  }
  done = true;
  reader.join();
  EXPECT_EQ(torn.load(), 0) << "of " << reads.load() << " reads";
  EXPECT_GT(reads.load(), 0);
  EXPECT_STREQ(std::getenv("QV_ENV_TEST_LAST"), std::to_string(rounds).c_str());
}

}  // namespace
}  // namespace qv::webkit
