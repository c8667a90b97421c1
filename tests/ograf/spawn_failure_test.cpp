// A server thread that cannot be started is reported through the writer the host hands in (its
// standard-error writer, which holds the process-wide standard-error lock), never by a write of
// its own to standard error. Thread creation is made to fail by a default stack size larger
// than the address space. Each case runs in a child process whose standard error is a pipe;
// this program starts no thread before it forks.
#include <gtest/gtest.h>
#include <pthread.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include "base/thread_spawn.h"
#include "ograf/ograf_host.h"
#include "ograf/ograf_server.h"
#include "ograf_test_support.h"

namespace qv::ograf {
namespace {

constexpr std::string_view kMark = "[handed to the writer] ";
constexpr std::string_view kLead = "qv-html-host: failed to spawn thread: ";

// The writer the tests hand in: it marks what it is given, so a line that reaches standard
// error without it shows.
void marking_writer(std::string_view line) {
  const std::string text = std::string(kMark) + std::string(line);
  [[maybe_unused]] const ssize_t n = ::write(STDERR_FILENO, text.data(), text.size());
}

// From here on, every thread this process creates with default attributes fails to start.
bool make_thread_creation_fail() {
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return false;
  const bool ok = pthread_attr_setstacksize(&attr, size_t{1} << 48) == 0 &&
                  pthread_setattr_default_np(&attr) == 0;
  pthread_attr_destroy(&attr);
  return ok;
}

struct ChildResult {
  int status = -1;
  std::string err;
};

// Runs body in a child whose standard error is a pipe; its exit status and what it wrote there.
template <class Body>
ChildResult run_in_child(Body body) {
  ChildResult result;
  int err[2];
  if (::pipe(err) != 0) return result;
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(err[0]);
    ::dup2(err[1], STDERR_FILENO);
    ::_exit(body());
  }
  ::close(err[1]);
  char buf[4096];
  for (ssize_t n; (n = ::read(err[0], buf, sizeof buf)) > 0;) {
    result.err.append(buf, static_cast<size_t>(n));
  }
  ::close(err[0]);
  ::waitpid(pid, &result.status, 0);
  return result;
}

void expect_one_marked_line(const std::string& err) {
  const std::string lead = std::string(kMark) + std::string(kLead);
  ASSERT_EQ(err.rfind(lead, 0), 0u) << err;
  ASSERT_FALSE(err.empty());
  EXPECT_EQ(err.back(), '\n');
  EXPECT_EQ(err.find('\n'), err.size() - 1) << err;
  EXPECT_GT(err.size(), lead.size() + 1) << "no error text: " << err;
}

TEST(SpawnFailureTest, AtStartUpTheFailureComesBackToTheHostWithTheSystemsError) {
  testing::TempTree tree;
  tree.file("g.mjs", "export default class {}");
  const ChildResult child = run_in_child([&] {
    ::setenv("QV_HTML_OGRAF_DIR", tree.root().c_str(), 1);
    if (!make_thread_creation_fail()) return 3;
    const base::Result<std::optional<std::string>> url =
        start_ograf_host(1280, 720, 25, &marking_writer);
    if (url.ok() || url.status().error_number() == 0) return 4;
    // What the host writes before it ends: the server itself has written nothing.
    marking_writer(base::spawn_failure_line(url.status()));
    return 1;
  });
  ASSERT_TRUE(WIFEXITED(child.status)) << child.status;
  EXPECT_EQ(WEXITSTATUS(child.status), 1);
  expect_one_marked_line(child.err);
}

TEST(SpawnFailureTest, ForAConnectionTheLineGoesToTheWriterAndTheServerStopsAccepting) {
  testing::TempTree tree;
  const ChildResult child = run_in_child([&] {
    std::optional<OgrafServer> server = OgrafServer::open();
    if (!server) return 3;
    const std::optional<uint16_t> port = server->port();
    if (!port || !server->start(tree.root(), "page", &marking_writer).ok()) return 3;
    if (!make_thread_creation_fail()) return 3;
    const int first = testing::connect_loopback(*port);
    if (first < 0) return 5;
    // The accept thread fails to start the connection's thread and closes the listening socket,
    // after which connecting is refused.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
      const int fd = testing::connect_loopback(*port);
      if (fd < 0) return 0;
      ::close(fd);
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return 6;
  });
  ASSERT_TRUE(WIFEXITED(child.status)) << child.status;
  EXPECT_EQ(WEXITSTATUS(child.status), 0) << child.err;
  expect_one_marked_line(child.err);
}

}  // namespace
}  // namespace qv::ograf
