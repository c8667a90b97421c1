/*
 * Reads a pipe until the expected number of records has arrived, timing each record by the reads
 * that brought its first and last bytes. Each read gets one timestamp, and its bytes go through
 * the parser in steps that may finish a header or a record. The first problem ends the drain with
 * a tally that holds the error and the counts so far; records_per_second then turns a tally into a
 * rate.
 */
#include "frame_stream_drain.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>
#include <vector>

#include "base/frame_record.h"

namespace qv::bench {
namespace {

// Larger than any pipe's default capacity, so one read takes all the pipe holds.
constexpr size_t kReadSize = 1 << 20;

double ms(std::chrono::steady_clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

}  // namespace

StreamTally drain_frame_stream(int fd, const ExpectedStream& expected) {
  using Clock = std::chrono::steady_clock;
  std::vector<char> buf(kReadSize);
  base::FrameRecordParser parser;
  StreamTally tally;
  Clock::time_point record_start;
  const int stall_ms = static_cast<int>(expected.stall_limit.count());

  while (tally.records < expected.records) {
    pollfd p{fd, POLLIN, 0};
    const int ready = poll(&p, 1, stall_ms);
    // An interrupted poll starts again with the full stall limit.
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) {
      tally.error = ready == 0 ? "no data for the stall limit" : std::strerror(errno);
      return tally;
    }
    const ssize_t n = read(fd, buf.data(), buf.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // End of file is an error here, because the loop runs only while records are still due.
      tally.error = n == 0 ? "stream ended early" : std::strerror(errno);
      return tally;
    }
    const Clock::time_point now = Clock::now();
    tally.bytes += static_cast<uint64_t>(n);
    std::string_view input(buf.data(), static_cast<size_t>(n));
    while (!input.empty()) {
      // Must come before next(), which moves the parser off the boundary. If one read holds the
      // tail of record 4 and the head of record 5, both get the same time and the gap is 0.
      if (parser.at_boundary()) record_start = now;
      const base::FrameStep step = parser.next(input);
      input.remove_prefix(step.used);
      const std::string record = "record " + std::to_string(tally.records);
      if (parser.broken()) {
        tally.error = record + ": " + base::describe(parser.error());
        return tally;
      }
      if (step.header_done &&
          (parser.header().width != expected.width || parser.header().height != expected.height)) {
        tally.error = record + ": size " + std::to_string(parser.header().width) + "x" +
                      std::to_string(parser.header().height);
        return tally;
      }
      if (!step.record_done) continue;
      // The first record only starts the clock: it has no predecessor to measure a gap from, and
      // its times are left out.
      if (tally.records == 0) {
        tally.first_done = now;
      } else {
        tally.transfer_ms.push_back(ms(now - record_start));
        tally.gap_ms.push_back(ms(record_start - tally.last_done));
      }
      tally.last_done = now;
      ++tally.records;
      // Only surplus bytes from the same read are noticed; nothing is read after the last expected
      // record.
      if (tally.records == expected.records && !input.empty()) {
        tally.error = "bytes after the last expected record";
        return tally;
      }
    }
  }
  return tally;
}

double records_per_second(const StreamTally& tally) {
  if (tally.records < 2) return 0;
  const std::chrono::duration<double> span = tally.last_done - tally.first_done;
  // Records completed by a single read share one timestamp, so the span can be zero.
  if (span.count() <= 0) return 0;
  // The span covers one interval fewer than there are records: 600 records over 10 s give 599 / 10
  // = 59.9.
  return static_cast<double>(tally.records - 1) / span.count();
}

}  // namespace qv::bench
