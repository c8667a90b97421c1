#include "frame_stream_drain.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

namespace qv::bench {
namespace {

constexpr size_t kHeaderSize = 12;
// Larger than any pipe's default capacity, so one read takes all the pipe holds.
constexpr size_t kReadSize = 1 << 20;

int32_t le32(const unsigned char* p) {
  return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                              static_cast<uint32_t>(p[2]) << 16 |
                              static_cast<uint32_t>(p[3]) << 24);
}

std::string header_error(const unsigned char* h, const ExpectedStream& expected, int64_t index) {
  if (std::memcmp(h, "QVF1", 4) != 0) return "record " + std::to_string(index) + ": bad magic";
  const int32_t w = le32(h + 4);
  const int32_t hgt = le32(h + 8);
  if (w != expected.width || hgt != expected.height) {
    return "record " + std::to_string(index) + ": size " + std::to_string(w) + "x" +
           std::to_string(hgt);
  }
  return {};
}

double ms(std::chrono::steady_clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

}  // namespace

StreamTally drain_frame_stream(int fd, const ExpectedStream& expected) {
  using Clock = std::chrono::steady_clock;
  const uint64_t payload =
      static_cast<uint64_t>(expected.width) * static_cast<uint64_t>(expected.height) * 4;
  std::vector<unsigned char> buf(kReadSize);
  unsigned char header[kHeaderSize];
  size_t header_have = 0;
  uint64_t payload_left = 0;  // 0 with header_have == 0: between records
  StreamTally tally;
  Clock::time_point record_start;
  const int stall_ms = static_cast<int>(expected.stall_limit.count());

  while (tally.records < expected.records) {
    pollfd p{fd, POLLIN, 0};
    const int ready = poll(&p, 1, stall_ms);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) {
      tally.error = ready == 0 ? "no data for the stall limit" : std::strerror(errno);
      return tally;
    }
    const ssize_t n = read(fd, buf.data(), buf.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      tally.error = n == 0 ? "stream ended early" : std::strerror(errno);
      return tally;
    }
    const Clock::time_point now = Clock::now();
    tally.bytes += static_cast<uint64_t>(n);
    const unsigned char* at = buf.data();
    size_t left = static_cast<size_t>(n);
    while (left > 0) {
      if (payload_left == 0) {
        if (header_have == 0) record_start = now;
        const size_t take = std::min(left, kHeaderSize - header_have);
        std::memcpy(header + header_have, at, take);
        header_have += take;
        at += take;
        left -= take;
        if (header_have < kHeaderSize) break;
        tally.error = header_error(header, expected, tally.records);
        if (!tally.error.empty()) return tally;
        payload_left = payload;
        if (payload_left > 0) continue;
      }
      const auto take = static_cast<size_t>(std::min<uint64_t>(left, payload_left));
      at += take;
      left -= take;
      payload_left -= take;
      if (payload_left == 0) {
        header_have = 0;
        if (tally.records == 0) {
          tally.first_done = now;
        } else {
          tally.transfer_ms.push_back(ms(now - record_start));
          tally.gap_ms.push_back(ms(record_start - tally.last_done));
        }
        tally.last_done = now;
        ++tally.records;
        if (tally.records == expected.records && left > 0) {
          tally.error = "bytes after the last expected record";
          return tally;
        }
      }
    }
  }
  return tally;
}

double records_per_second(const StreamTally& tally) {
  if (tally.records < 2) return 0;
  const std::chrono::duration<double> span = tally.last_done - tally.first_done;
  if (span.count() <= 0) return 0;
  return static_cast<double>(tally.records - 1) / span.count();
}

}  // namespace qv::bench
