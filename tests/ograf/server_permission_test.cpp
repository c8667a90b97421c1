// A file the server may not read is answered 500 with an empty body. Tests run as root, who
// reads anything, so the server runs in a child process that has become an unprivileged
// user, and so do the requests: the server answers its own user only. This program starts no
// thread before it forks.
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <optional>
#include <string>

#include "ograf/ograf_server.h"
#include "ograf_test_support.h"

namespace qv::ograf {
namespace {

constexpr uid_t kNobody = 65534;

// The server child: runs until the pipe to it closes; stopped and reaped when destroyed.
class ServerChild {
 public:
  // Serves `package_dir` in a child that dropped to the unprivileged user when running as
  // root; the port it listens on, or nothing.
  std::optional<uint16_t> start(const std::string& package_dir) {
    int to_child[2], from_child[2];
    if (::pipe(to_child) != 0 || ::pipe(from_child) != 0) return std::nullopt;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(to_child[1]);
      ::close(from_child[0]);
      run_child(package_dir, to_child[0], from_child[1]);
    }
    ::close(to_child[0]);
    ::close(from_child[1]);
    to_child_ = to_child[1];
    uint16_t port = 0;
    const bool got = ::read(from_child[0], &port, sizeof port) == sizeof port;
    ::close(from_child[0]);
    if (pid_ < 0 || !got || port == 0) return std::nullopt;
    return port;
  }

  ~ServerChild() {
    if (to_child_ >= 0) ::close(to_child_);
    if (pid_ > 0) {
      int status = 0;
      ::waitpid(pid_, &status, 0);
    }
  }

 private:
  [[noreturn]] static void run_child(const std::string& package_dir, int from_parent,
                                     int to_parent) {
    uint16_t port = 0;
    if (::geteuid() == 0) {
      if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) {
        ::_exit(2);
      }
    }
    if (std::optional<OgrafServer> server = OgrafServer::open()) {
      port = server->port().value_or(0);
      if (!server->start(package_dir, "page", &testing::report_to_stderr).ok()) port = 0;
    }
    if (::write(to_parent, &port, sizeof port) != sizeof port) ::_exit(3);
    char byte;
    while (::read(from_parent, &byte, 1) > 0) {
    }
    ::_exit(0);
  }

  pid_t pid_ = -1;
  int to_child_ = -1;
};

// The answer to GET `target`, asked by a process of the server child's user.
std::optional<std::string> get_as_server_user(uint16_t port, const char* target) {
  if (::geteuid() != 0) return testing::get(port, target);
  int answer_pipe[2];
  if (::pipe(answer_pipe) != 0) return std::nullopt;
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(answer_pipe[0]);
    if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) {
      ::_exit(2);
    }
    const std::optional<std::string> answer = testing::get(port, target);
    for (std::size_t at = 0; answer && at < answer->size();) {
      const ssize_t n = ::write(answer_pipe[1], answer->data() + at, answer->size() - at);
      if (n <= 0) ::_exit(1);
      at += static_cast<std::size_t>(n);
    }
    ::_exit(answer ? 0 : 1);
  }
  ::close(answer_pipe[1]);
  std::string answer;
  char buffer[4096];
  ssize_t n;
  while ((n = ::read(answer_pipe[0], buffer, sizeof buffer)) > 0) {
    answer.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(answer_pipe[0]);
  int status = 0;
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) ||
      WEXITSTATUS(status) != 0) {
    return std::nullopt;
  }
  return answer;
}

TEST(ServerPermissionTest, AnUnreadableFileGets500WithAnEmptyBody) {
  testing::TempTree tree;
  ASSERT_FALSE(tree.root().empty());
  // The unprivileged user must be able to reach the package, not to read the one file.
  ASSERT_EQ(::chmod(tree.root().c_str(), 0755), 0);
  tree.dir("pkg", 0755);
  tree.file("pkg/open.js", "readable");
  tree.file("pkg/locked.js", "secret", 0);
  tree.dir("pkg/closed", 0);
  tree.file("pkg/closed/inside.js", "behind a closed directory");
  char* canonical = ::realpath(tree.path("pkg").c_str(), nullptr);
  ASSERT_NE(canonical, nullptr);
  const std::string package_dir = canonical;
  std::free(canonical);

  ServerChild child;
  const std::optional<uint16_t> port = child.start(package_dir);
  ASSERT_TRUE(port.has_value());

  // The readable file shows that the child reaches the package at all.
  EXPECT_EQ(get_as_server_user(*port, "/open.js"),
            testing::expected_response("200 OK", "text/javascript", "readable"));
  EXPECT_EQ(get_as_server_user(*port, "/locked.js"),
            "HTTP/1.1 500 Internal Server Error\r\nContent-Type: text/plain\r\n"
            "Content-Length: 0\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n");
  // A directory that cannot be searched hides its files: there is nothing to resolve.
  EXPECT_EQ(get_as_server_user(*port, "/closed/inside.js"), testing::kNotFound);
  ::chmod(tree.path("pkg/closed").c_str(), 0755);
}

}  // namespace
}  // namespace qv::ograf
