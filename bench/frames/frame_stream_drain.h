// Drains a stream of "QVF1" frame records from a pipe, as the host's parent does: checks every
// 12-byte header (magic, width, height), counts the bytes, and notes when each record has been
// read completely. Runs on one reader thread per stream; it never writes to the descriptor or
// closes it, and never keeps the pixels.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace qv::bench {

struct StreamTally {
  int64_t records = 0;                               // complete records with the expected header
  uint64_t bytes = 0;                                // everything read, headers included
  std::chrono::steady_clock::time_point first_done;  // the first record fully read
  std::chrono::steady_clock::time_point last_done;   // the last record fully read
  // Per record after the first, in ms: from its first byte read to its last (transfer), and
  // from the previous record's last byte to its first (the pipe standing empty in between).
  std::vector<double> transfer_ms;
  std::vector<double> gap_ms;
  std::string error;  // empty: the stream was as expected
};

struct ExpectedStream {
  int32_t width = 0;
  int32_t height = 0;
  int64_t records = 0;                            // the drain returns once this many have arrived
  std::chrono::milliseconds stall_limit{10'000};  // no byte for this long ends the drain
};

StreamTally drain_frame_stream(int fd, const ExpectedStream& expected);

// Records per second between the first and the last complete record; 0 for fewer than two.
double records_per_second(const StreamTally& tally);

}  // namespace qv::bench
