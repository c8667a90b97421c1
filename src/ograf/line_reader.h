// Buffered reader of LF-terminated lines from one connected socket, for the request head of
// the OGraf server. Owned by one connection thread. Every wait for data is bounded by one
// deadline shared by all lines, so a silent or trickling client cannot hold the thread; it
// never reads past what it needs and never closes the socket.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <string>

namespace qv::ograf {

class LineReader {
 public:
  // How a read ended: a plain three-way outcome, not a failure with a reason (base::Status).
  enum class Outcome {
    kLine,     // a line up to and including its LF, or what was left at the end of stream
    kTooLong,  // more than the given bytes without a LF; the line is unusable
    kError,    // the read failed or the deadline passed
  };

  LineReader(int fd, std::chrono::steady_clock::time_point deadline)
      : fd_(fd), deadline_(deadline) {}

  // Reads the next line into `line` (replacing its contents). At the end of stream the line
  // is whatever was left, possibly empty. A line may hold at most `max_bytes`, its LF
  // included.
  Outcome read_line(std::string& line, std::size_t max_bytes);

  // Whether any byte at all has come from the peer.
  bool received_any() const { return received_any_; }

 private:
  // Refills the empty buffer; false on a read error or timeout. At end of stream it
  // succeeds with nothing buffered and sets eof_.
  bool fill();

  int fd_;
  std::chrono::steady_clock::time_point deadline_;
  std::array<char, 8192> buffer_{};
  std::size_t pos_ = 0;
  std::size_t end_ = 0;
  bool eof_ = false;
  bool received_any_ = false;
};

}  // namespace qv::ograf
