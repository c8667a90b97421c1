// Frame streams for the tools' tests: records built by the frame-record codec the host writes
// with, and readers fed through a stream socket by a writer thread, as a real producer would feed
// them.
#pragma once

#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/frame_record.h"

namespace qv::frames {

// A record header with any width and height, usable or not.
inline std::string test_header(int32_t width, int32_t height) {
  const auto header = base::encode_frame_header(width, height);
  return {reinterpret_cast<const char*>(header.data()), header.size()};
}

inline std::vector<uint8_t> test_pixels(int32_t width, int32_t height, uint8_t seed) {
  std::vector<uint8_t> pixels(static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i * 13 + seed);
  return pixels;
}

inline std::string test_record(int32_t width, int32_t height, const std::vector<uint8_t>& pixels) {
  std::string record;
  base::append_frame_record(
      record, width, height,
      std::string_view(reinterpret_cast<const char*>(pixels.data()), pixels.size()));
  return record;
}

// A connected pair whose writing end a thread fills with `bytes` and then closes; a reader that
// stops early costs the writer an error, never a signal.
class FedPipe {
 public:
  explicit FedPipe(std::string bytes) : bytes_(std::move(bytes)) {
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds_) != 0) return;
    writer_ = std::thread([this] {
      size_t done = 0;
      while (done < bytes_.size()) {
        const ssize_t n = send(fds_[1], bytes_.data() + done, bytes_.size() - done, MSG_NOSIGNAL);
        if (n <= 0) break;
        done += static_cast<size_t>(n);
      }
      close(fds_[1]);
    });
  }
  ~FedPipe() {
    // Closing the reading end first lets a writer blocked on a full buffer finish.
    if (fds_[0] >= 0) close(fds_[0]);
    if (writer_.joinable()) writer_.join();
  }
  FedPipe(const FedPipe&) = delete;
  FedPipe& operator=(const FedPipe&) = delete;
  int read_fd() const { return fds_[0]; }

 private:
  std::string bytes_;
  int fds_[2] = {-1, -1};
  std::thread writer_;
};

}  // namespace qv::frames
