// The reference for the host's frame stream: a child process that writes `count` frame records
// of the same size and content as the test engine's flood into a fresh pipe with plain write(2)
// calls, then exits. Nothing else happens in it. The bench's main thread owns it; the
// destructor kills a writer that is still running.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>

namespace qv::bench {

class PlainWriter;

struct PlainWriterStart {
  std::unique_ptr<PlainWriter> writer;  // null when starting failed
  std::string error;
};

class PlainWriter {
 public:
  static PlainWriterStart start(int32_t width, int32_t height, int64_t count);
  ~PlainWriter();
  PlainWriter(const PlainWriter&) = delete;
  PlainWriter& operator=(const PlainWriter&) = delete;

  // The read end of the writer's pipe.
  int read_fd() const { return read_fd_; }
  // Waits for the exit; true when every record was written.
  bool wait();

 private:
  PlainWriter() = default;

  pid_t pid_ = -1;
  bool reaped_ = false;
  int read_fd_ = -1;
};

}  // namespace qv::bench
