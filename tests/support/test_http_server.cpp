/*
 * One thread accepts connections and starts another for each, which reads the request head, picks
 * a route, waits out its delay or hold, and sends one response. lock_ guards the two flags and the
 * list of threads, and changed_ wakes waiting answers when a flag is set. The routes stay as they
 * are once the acceptor runs, so connection threads read them without the lock.
 */
#include "test_http_server.h"

#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>

#include "loopback.h"

namespace qv::support {
namespace {

const char* reason_of(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 404:
      return "Not Found";
    default:
      return "Status";
  }
}

// The path of the request line's target ("GET /a.png?x=1 HTTP/1.1" gives "/a.png").
std::string path_of(std::string_view head) {
  const size_t start = head.find(' ');
  if (start == std::string_view::npos) return {};
  // The target ends at a space, a query or the line's end; without any of these the rest of the
  // text is taken.
  const size_t end = head.find_first_of(" ?\r\n", start + 1);
  return std::string(head.substr(start + 1, end == std::string_view::npos ? end : end - start - 1));
}

}  // namespace

TestHttpServer::TestHttpServer(std::vector<Route> routes) : routes_(std::move(routes)) {
  uint16_t port = 0;
  listener_ = base::UniqueFd(listen_loopback(16, port));
  // Without a listener port_ stays 0 and no thread is started.
  if (!listener_.valid()) return;
  port_ = port;
  acceptor_ = std::thread([this] { accept_loop(); });
}

TestHttpServer::~TestHttpServer() {
  {
    // The flag changes under the lock, so an answer cannot miss the wake-up between testing the
    // flag and going to sleep. The lock is let go before the joins because the threads take it
    // themselves.
    std::lock_guard<std::mutex> hold(lock_);
    stopping_ = true;
    changed_.notify_all();
  }
  // On Linux this makes a blocked accept4 fail, which ends accept_loop. The descriptor is closed
  // only after the joins, when the members are destroyed.
  if (listener_.valid()) ::shutdown(listener_.get(), SHUT_RDWR);
  if (acceptor_.joinable()) acceptor_.join();
  // The acceptor is gone: nobody adds a connection any more.
  for (std::thread& t : connections_) t.join();
}

std::string TestHttpServer::url(std::string_view path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

void TestHttpServer::release() {
  std::lock_guard<std::mutex> hold(lock_);
  // The flag is never set back, so held requests that arrive later wait for their delay only.
  released_ = true;
  changed_.notify_all();
}

void TestHttpServer::accept_loop() {
  for (;;) {
    const int fd = ::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) return;
    std::lock_guard<std::mutex> hold(lock_);
    connections_.emplace_back([this, fd] { answer(fd); });
  }
}

void TestHttpServer::answer(int fd) {
  const base::UniqueFd connection(fd);
  std::string head;
  char buffer[4096];
  // A browser may open a connection ahead of a request it never makes: the wait for a request
  // looks up now and then, so that stopping the server does not wait for the browser.
  const timeval look_up{0, 200 * 1000};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &look_up, sizeof look_up);
  while (head.find("\r\n\r\n") == std::string::npos) {
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
      std::lock_guard<std::mutex> hold(lock_);
      if (stopping_) return;
      continue;
    }
    // A close or an error ends the reading, and what has arrived is still answered; an empty head
    // gives an empty path.
    if (n <= 0) break;
    head.append(buffer, static_cast<size_t>(n));
  }
  const std::string path = path_of(head);
  Route route{.path = path, .status = 404, .type = "text/plain", .body = ""};
  for (const Route& r : routes_) {
    // The search runs to the end, so the last of several routes with the same path wins.
    if (r.path == path) route = r;
  }
  {
    std::unique_lock<std::mutex> hold(lock_);
    // The delay comes first and the hold after it; stopping cuts both short. Waiting gives up the
    // lock, so other connections go on.
    changed_.wait_for(hold, route.delay, [this] { return stopping_; });
    if (route.held) changed_.wait(hold, [this] { return released_ || stopping_; });
  }
  send_all(fd, "HTTP/1.1 " + std::to_string(route.status) + " " + reason_of(route.status) +
                   "\r\nContent-Type: " + route.type +
                   "\r\nContent-Length: " + std::to_string(route.body.size()) +
                   "\r\nConnection: close\r\n\r\n" + route.body);
}

}  // namespace qv::support
