// A small HTTP server on the loopback interface for tests that need a page, or a resource, that
// takes its time: each connection gets one answer, chosen by the request's target, after a delay
// or once the test releases it. Its own threads serve; any thread may release or stop it. No test
// framework.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/unique_fd.h"

namespace qv::support {

class TestHttpServer {
 public:
  struct Route {
    std::string path;  // "/held.png"; the query is not part of it
    int status = 200;
    std::string type = "text/html";
    std::string body;
    std::chrono::milliseconds delay{0};  // waited before answering
    bool held = false;                   // answered only once release() is called
  };

  // Unknown paths are answered 404 at once.
  explicit TestHttpServer(std::vector<Route> routes);
  // Answers whatever still waits (cut short) and joins every thread.
  ~TestHttpServer();
  TestHttpServer(const TestHttpServer&) = delete;
  TestHttpServer& operator=(const TestHttpServer&) = delete;

  // False when the listening socket could not be made.
  bool ok() const { return port_ != 0; }
  uint16_t port() const { return port_; }
  // "http://127.0.0.1:PORT" and the path.
  std::string url(std::string_view path) const;

  // Lets the held answers go.
  void release();

 private:
  void accept_loop();
  void answer(int fd);

  std::vector<Route> routes_;
  base::UniqueFd listener_;
  uint16_t port_ = 0;
  std::mutex lock_;
  std::condition_variable changed_;
  bool released_ = false;
  bool stopping_ = false;
  std::vector<std::thread> connections_;  // under lock_
  std::thread acceptor_;
};

}  // namespace qv::support
