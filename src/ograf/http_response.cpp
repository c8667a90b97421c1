#include "ograf/http_response.h"

#include <sys/socket.h>
#include <sys/uio.h>

#include <array>
#include <cerrno>

namespace qv::ograf {

std::string response_head(std::string_view status, std::string_view content_type,
                          std::size_t body_length) {
  std::string head = "HTTP/1.1 ";
  head += status;
  head += "\r\nContent-Type: ";
  head += content_type;
  head += "\r\nContent-Length: ";
  head += std::to_string(body_length);
  head += "\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n";
  return head;
}

void write_response(base::UniqueFd connection, std::string_view status,
                    std::string_view content_type, std::string_view body) {
  const std::string head = response_head(status, content_type, body.size());
  // Head and body leave in one gather send: the byte stream is the same as two sends, and a
  // small body never waits behind the head for the peer's acknowledgement.
  std::array<iovec, 2> parts{{
      {const_cast<char*>(head.data()), head.size()},
      {const_cast<char*>(body.data()), body.size()},
  }};
  std::size_t first = 0;
  while (first < parts.size()) {
    if (parts[first].iov_len == 0) {
      ++first;
      continue;
    }
    msghdr message{};
    message.msg_iov = parts.data() + first;
    message.msg_iovlen = parts.size() - first;
    const ssize_t sent = ::sendmsg(connection.get(), &message, MSG_NOSIGNAL);
    if (sent < 0) {
      if (errno == EINTR) continue;
      return;
    }
    auto left = static_cast<std::size_t>(sent);
    while (first < parts.size() && left >= parts[first].iov_len) {
      left -= parts[first].iov_len;
      ++first;
    }
    if (left > 0) {
      parts[first].iov_base = static_cast<char*>(parts[first].iov_base) + left;
      parts[first].iov_len -= left;
    }
  }
}

}  // namespace qv::ograf
