#include "control/command_reader.h"

#include "base/fd_wait.h"
#include "base/thread_spawn.h"
#include "base/utf8_text.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace qv::control {

namespace {

constexpr std::size_t kReadSize = 64 * 1024;

// Sends one complete line. False stops the reader: invalid UTF-8 or a receiver that is gone.
bool deliver(CommandSender& sender, std::string_view line) {
  if (!base::is_valid_utf8(line)) return false;
  return sender.send(std::string(line));
}

}  // namespace

void run_command_reader(CommandSender sender, int fd) {
  std::vector<char> chunk(kReadSize);
  std::string buffer;       // bytes read but not yet delivered, starting at a line start
  std::size_t scanned = 0;  // bytes of `buffer` already known to hold no LF
  for (;;) {
    ssize_t got;
    do {
      got = ::read(fd, chunk.data(), chunk.size());
      // An empty non-blocking pipe is no end of input.
      if (got < 0 && base::would_block(errno) && !base::wait_ready(fd, false)) return;
    } while (got < 0 && (errno == EINTR || base::would_block(errno)));
    if (got < 0) return;  // a read error ends input; the partial line is not sent
    if (got == 0) {
      // A last line without LF keeps every byte, a trailing CR included.
      if (!buffer.empty()) deliver(sender, buffer);
      return;
    }
    buffer.append(chunk.data(), static_cast<std::size_t>(got));

    std::size_t line_start = 0;
    for (;;) {
      const void* lf = std::memchr(buffer.data() + scanned, '\n', buffer.size() - scanned);
      if (lf == nullptr) break;
      const auto lf_at = static_cast<std::size_t>(static_cast<const char*>(lf) - buffer.data());
      std::size_t line_end = lf_at;
      if (line_end > line_start && buffer[line_end - 1] == '\r') --line_end;
      if (!deliver(sender, std::string_view(buffer).substr(line_start, line_end - line_start))) {
        return;
      }
      line_start = lf_at + 1;
      scanned = line_start;
    }
    buffer.erase(0, line_start);
    scanned = buffer.size();
  }
}

base::Status start_command_reader(CommandSender sender, int fd) {
  return base::spawn_detached(
      [sender = std::move(sender), fd]() mutable { run_command_reader(std::move(sender), fd); });
}

}  // namespace qv::control
