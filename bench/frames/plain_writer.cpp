/*
 * Builds one record in memory and forks a child that writes it to a pipe the given number of
 * times, while the parent keeps the read end. The caller should drain the pipe before wait(),
 * since a child blocked on a full pipe does not exit. Either wait() or the destructor reaps the
 * child, and reaped_ keeps that from happening twice.
 */
#include "plain_writer.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "base/frame_record.h"

namespace qv::bench {
namespace {

// One whole record in one buffer; the pixels follow the test engine's flood pattern.
std::vector<unsigned char> make_record(int32_t width, int32_t height) {
  // Widening before the multiplication avoids int overflow: 30000 x 30000 x 4 is 3.6 billion,
  // beyond int32_t.
  const size_t pixel_bytes = static_cast<size_t>(width) * static_cast<size_t>(height) * 4;
  std::vector<unsigned char> record(base::kFrameHeaderSize + pixel_bytes);
  const auto header = base::encode_frame_header(width, height);
  std::memcpy(record.data(), header.data(), header.size());
  for (size_t i = 0; i < pixel_bytes; ++i) {
    record[base::kFrameHeaderSize + i] = static_cast<unsigned char>((i * 7 + i / 4093) & 0xFF);
  }
  return record;
}

// Runs in the forked child: only async-signal-safe calls from here on.
bool write_all(int fd, const unsigned char* data, size_t size) {
  // A write to a pipe may take only part of the data, so the loop goes on from where it stopped.
  while (size > 0) {
    const ssize_t n = write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

PlainWriterStart PlainWriter::start(int32_t width, int32_t height, int64_t count) {
  // Filled before the fork, so that the child need not allocate memory.
  const std::vector<unsigned char> record = make_record(width, height);
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return {nullptr, std::string("pipe: ") + std::strerror(errno)};
  const pid_t pid = fork();
  if (pid == 0) {
    // With no read end of its own, the child's writes fail once the parent closes its end, and do
    // not block for good.
    close(fds[0]);
    for (int64_t i = 0; i < count; ++i) {
      if (!write_all(fds[1], record.data(), record.size())) _exit(1);
    }
    _exit(0);
  }
  // The reader sees end of file only when no write end is left open, the parent's copy included.
  close(fds[1]);
  if (pid < 0) {
    close(fds[0]);
    return {nullptr, std::string("fork: ") + std::strerror(errno)};
  }
  std::unique_ptr<PlainWriter> writer(new PlainWriter());
  writer->pid_ = pid;
  writer->read_fd_ = fds[0];
  return {std::move(writer), {}};
}

PlainWriter::~PlainWriter() {
  if (!reaped_) {
    // The child may be blocked on a full pipe, so waiting without the kill could hang.
    kill(pid_, SIGKILL);
    int status = 0;
    waitpid(pid_, &status, 0);
  }
  if (read_fd_ >= 0) close(read_fd_);
}

bool PlainWriter::wait() {
  if (reaped_) return false;
  int status = 0;
  const pid_t r = waitpid(pid_, &status, 0);
  // Set whatever the result, so the destructor does not signal a pid that may already belong to
  // another process.
  reaped_ = true;
  return r == pid_ && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace qv::bench
