// Fuzz target for the line splitting of the command reader. The input is cut into write chunks
// that reach run_command_reader through a pipe in packet mode, so each read(2) returns exactly
// one chunk and a run replays the same reads. The lines delivered must be those of a plain
// splitter: LF ends a line, a CR right before it is dropped, any other CR is kept, a last line
// without LF is delivered, and the first line that is not valid UTF-8 stops everything from
// itself on.
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <fuzzer/FuzzedDataProvider.h>

#include "control/command_channel.h"
#include "control/command_reader.h"
#include "fuzz_check.h"
#include "reference_utf8.h"

namespace {

// A packet takes one page-sized slot of the pipe whatever its length: 1 MiB holds 256 slots.
constexpr int kPipeBytes = 1 << 20;
constexpr std::size_t kMaxChunks = 200;
constexpr std::size_t kMaxChunkBytes = 300;

std::vector<std::string> reference_lines(std::string_view stream) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (;;) {
    const std::size_t lf = stream.find('\n', start);
    if (lf == std::string_view::npos) break;
    std::string_view line = stream.substr(start, lf - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!qv::fuzz::reference_valid_utf8(line)) return lines;
    lines.emplace_back(line);
    start = lf + 1;
  }
  const std::string_view last = stream.substr(start);
  if (!last.empty() && qv::fuzz::reference_valid_utf8(last)) lines.emplace_back(last);
  return lines;
}

// Writes each chunk with one write(2) into the pipe, which holds them all, then closes the
// writing end.
void write_chunks(int fd, const std::vector<std::string>& chunks) {
  for (const std::string& chunk : chunks) {
    const ssize_t n = ::write(fd, chunk.data(), chunk.size());
    // A chunk never exceeds PIPE_BUF, so it is one packet, written whole.
    QV_FUZZ_CHECK(n >= 0 && static_cast<std::size_t>(n) == chunk.size());
  }
  ::close(fd);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider provider(data, size);
  std::vector<std::string> chunks;
  std::string stream;
  while (provider.remaining_bytes() > 0 && chunks.size() < kMaxChunks) {
    const auto length = provider.ConsumeIntegralInRange<std::size_t>(1, kMaxChunkBytes);
    std::string chunk = provider.ConsumeBytesAsString(length);
    if (chunk.empty()) break;
    stream += chunk;
    chunks.push_back(std::move(chunk));
  }

  // Every chunk goes into the pipe before the reader starts, so nothing waits on anything.
  int fds[2];
  QV_FUZZ_CHECK(::pipe2(fds, O_DIRECT | O_CLOEXEC) == 0);
  QV_FUZZ_CHECK(::fcntl(fds[1], F_SETPIPE_SZ, kPipeBytes) >= kPipeBytes);
  // Packet mode is a status flag of the writing end: keep it while adding O_NONBLOCK, so that a
  // full pipe fails rather than hangs.
  const int flags = ::fcntl(fds[1], F_GETFL);
  QV_FUZZ_CHECK(flags >= 0 && (flags & O_DIRECT) != 0);
  QV_FUZZ_CHECK(::fcntl(fds[1], F_SETFL, flags | O_NONBLOCK) == 0);
  write_chunks(fds[1], chunks);
  auto [sender, receiver] = qv::control::make_command_channel();
  qv::control::run_command_reader(std::move(sender), fds[0]);
  ::close(fds[0]);

  std::vector<std::string> lines;
  for (;;) {
    qv::control::ReceiveResult got = receiver.try_receive();
    if (got.status != qv::control::ReceiveStatus::line) {
      // The reader has returned and its sender with it.
      QV_FUZZ_CHECK(got.status == qv::control::ReceiveStatus::disconnected);
      break;
    }
    lines.push_back(std::move(got.line));
  }
  QV_FUZZ_CHECK(lines == reference_lines(stream));
  return 0;
}
