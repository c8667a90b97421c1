/*
 * Hands out lines from a fixed buffer that is refilled from the socket only once it is used up.
 * read_line copies pieces until a line feed, the size limit or the end of the stream stops it, and
 * bytes after the line feed stay buffered for the next call.
 */
#include "ograf/line_reader.h"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace qv::ograf {

LineReader::Outcome LineReader::read_line(std::string& line, std::size_t max_bytes) {
  line.clear();
  for (;;) {
    if (pos_ == end_) {
      // An empty result means the end of the stream, since a blank line still holds its line feed.
      if (eof_) return Outcome::kLine;
      if (!fill()) return Outcome::kError;
      continue;
    }
    const char* begin = buffer_.data() + pos_;
    const std::size_t available = end_ - pos_;
    const void* lf = std::memchr(begin, '\n', available);
    const std::size_t through_lf =
        lf ? static_cast<std::size_t>(static_cast<const char*>(lf) - begin) + 1 : available;
    const std::size_t take = std::min(through_lf, max_bytes - line.size());
    line.append(begin, take);
    pos_ += take;
    // Testing the line feed before the limit lets a line of exactly max_bytes pass: with a limit
    // of 4, "abc\n" is a line, while "abcd\n" is too long.
    if (lf && take == through_lf) return Outcome::kLine;
    if (line.size() >= max_bytes) return Outcome::kTooLong;
  }
}

bool LineReader::fill() {
  using std::chrono::milliseconds;
  for (;;) {
    const auto left = deadline_ - std::chrono::steady_clock::now();
    if (left <= std::chrono::steady_clock::duration::zero()) return false;
    // Round up, so that a wait below one millisecond does not turn into a busy loop.
    const auto wait = std::chrono::ceil<milliseconds>(left).count();
    pollfd pfd{fd_, POLLIN, 0};
    const int ready = ::poll(&pfd, 1, static_cast<int>(std::min<long long>(wait, 1 << 30)));
    if (ready < 0 && errno != EINTR) return false;
    if (ready <= 0) continue;

    // Not blocking here keeps the deadline in force when poll reports data that recv then does not
    // find; EAGAIN leads back to poll.
    const ssize_t n = ::recv(fd_, buffer_.data(), buffer_.size(), MSG_DONTWAIT);
    if (n > 0) {
      received_any_ = true;
      pos_ = 0;
      end_ = static_cast<std::size_t>(n);
      return true;
    }
    if (n == 0) {
      eof_ = true;
      return true;
    }
    if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) return false;
  }
}

}  // namespace qv::ograf
