// The bounds of the OGraf file server, in one place. Anything on the machine can connect to
// the loopback port, so no request may hold a thread, a descriptor or memory without limit.
// Plain values, read by the accept thread and the connection threads; tests pass smaller ones.
#pragma once

#include <chrono>
#include <cstddef>

namespace qv::ograf {

struct ServerLimits {
  // Longest request line or header line, its line end included. A longer request line closes
  // the connection without an answer; a longer header line ends the header reading.
  std::size_t max_line_bytes = 8 * 1024;
  // Header lines read after the request line; the request is answered after this many.
  std::size_t max_header_lines = 100;
  // Time a connection gets to deliver its whole request head (request line and headers),
  // counted from the moment its thread starts.
  std::chrono::milliseconds request_timeout{5000};
  // Time an answer may go without the client taking a byte before it is abandoned; an answer
  // that keeps moving may take as long as it needs.
  std::chrono::milliseconds answer_stall_limit{30000};
  // Connection threads alive at once. At the cap the connection that has waited longest for
  // its request head is dropped; when every connection is being answered, the answer that has
  // run longest is cut once it has run for answer_preempt_after, and until then the accept
  // thread waits and further connections wait in the listen backlog.
  std::size_t max_connections = 64;
  // How long an answer keeps its slot against newcomers when every slot is being answered:
  // short enough that a graphic's request is late by no more, long enough that a browser's
  // ordinary requests finish first.
  std::chrono::milliseconds answer_preempt_after{2000};
  // Accept failures in a row after which each further failure is followed by a pause; a
  // failure for want of descriptors or memory always pauses.
  int accept_failures_before_pause = 4;
  std::chrono::milliseconds accept_failure_pause{10};
};

inline constexpr ServerLimits kServerLimits{};

}  // namespace qv::ograf
